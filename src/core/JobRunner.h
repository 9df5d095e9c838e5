// Work that can take seconds, run off the user-interface thread on a small pool of threads.
#pragma once

#include "core/Cancel.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace torvelle {

// How to use the runner
//
// A job is a callable taking a `const CancelToken&` and returning its result by value. It runs
// on a pool thread, so it must touch no widget and no state of the workstation: it captures
// copies of what it needs (paths, a settings value struct, a cloned image) and hands everything
// back through its result. The error log (`Log`) is safe from any thread and may be written; a
// job of await may hold it by reference (await returns only after the job), a job of run holds
// only what lives as long as the runner. A job must not throw; one that does is reported with
// qCritical and gives a default result.
//
// Run, and take the result on the user-interface thread when it is there:
//
//     JobHandle job = runner.run(this, [path](const CancelToken&) { return Read(path); },
//                                [this](Picture picture) { show(picture); });
//
//   `done` runs on the runner's thread (the user-interface thread) through its event loop, as a
//   queued signal would; it does not run when `context` (never null) was destroyed meanwhile.
//   The handle cancels the job (below); a window that must not wait for a job it no longer
//   needs keeps the handle and cancels it in its destructor.
//
// Run, and show how far the job has come (a progress bar):
//
//     runner.run(this,
//                [files](const CancelToken&, const JobProgress& progress) {
//                    for (int i = 0; i < files.size(); ++i) {
//                        Export(files[i]);
//                        progress(i + 1, files.size());
//                    }
//                    return true;
//                },
//                [this](int value, int maximum) { bar_->setRange(0, maximum);
//                                                 bar_->setValue(value); },
//                [this](bool ok) { finish(ok); });
//
//   The job calls `progress` on its own thread as often as it likes; `onProgress` runs on the
//   runner's thread like `done`, with the newest value: values the window has not taken yet
//   are replaced by newer ones, so a fast job does not flood the event loop. The last value a
//   job reports always arrives, and before `done`.
//
// Wait for the result while the window keeps painting:
//
//     Picture picture = runner.await([path](const CancelToken&) { return Read(path); });
//
//   The busy pointer shows and the event loop runs without user input (mouse and keys wait
//   until the job is done), so to the operator the step is one step and nothing the operator
//   does runs in its middle. Timers and queued signals do run meanwhile: a part whose timer must
//   not act in the middle of another step asks busy() (the import poll does) and waits for
//   idle(). Called on any other thread than the runner's, await runs the job at once on the
//   calling thread.
//
// Wait for the result and let the operator stop the job:
//
//     Answer answer = runner.await([node](const CancelToken& cancel) { return Ask(node, cancel); },
//                                  cancelPrompt);
//
//   As await above, but the offer (a small window with a Cancel button, `core/ui/CancelPrompt.h`)
//   is handed the job's handle. Input is held until the offer is shown; from then on it takes
//   input itself and is modal over the other windows, so its Cancel is the one thing the
//   operator can reach. The job ends as a cancelled job does and its result is returned.
//
// Cancel: `job.cancel()`; destroying the runner cancels every job and waits for them. A job asks
// `cancel.requested()` between its steps and returns early; its result is still delivered, so
// the caller can tell the operator what happened. A job that waits on a peer hands the token to
// the network call (Echo, QueryWorklist, PrintFilms), which breaks off a blocking wait at once.
//
// The busy pointer over several steps that belong together: `JobRunner::BusyScope busy(runner);`

// Shows the operator that the workstation is busy: the busy pointer, for example.
class BusyIndicator {
public:
    virtual ~BusyIndicator() = default;
    virtual void showBusy(bool busy) = 0;
};

// What lets the operator stop an awaited job (a Cancel button). Called on the runner's thread.
class CancelOffer {
public:
    virtual ~CancelOffer() = default;
    // The await has begun; cancelling job stops it.
    virtual void offer(JobHandle job) = 0;
    // The job has returned.
    virtual void withdraw() = 0;
    // The offer is on screen and modal: input may run, it reaches the offer only.
    virtual bool takesInput() const = 0;
};

// How far a job has come: value of maximum. Called on the job's thread.
using JobProgress = std::function<void(int value, int maximum)>;

class JobRunner : public QObject {
    Q_OBJECT
public:
    // threads 0: a few threads, no more than the machine has cores. indicator may be null.
    explicit JobRunner(BusyIndicator* indicator = nullptr, int threads = 0,
                       QObject* parent = nullptr);
    ~JobRunner() override;

    template <typename Job, typename Done> JobHandle run(QObject* context, Job job, Done done);
    template <typename Job, typename OnProgress, typename Done>
    JobHandle run(QObject* context, Job job, OnProgress onProgress, Done done);

    template <typename Job> auto await(Job job) -> std::invoke_result_t<Job&, const CancelToken&>;
    template <typename Job>
    auto await(Job job, CancelOffer& offer) -> std::invoke_result_t<Job&, const CancelToken&>;

    // How many jobs have started and not yet returned.
    int activeJobs() const;

    // An await or a busy scope is running; idle() follows when the last one ends.
    bool busy() const { return busyDepth_ > 0; }

    class BusyScope {
    public:
        explicit BusyScope(JobRunner& runner) : runner_(runner) { runner_.beginBusy(); }
        ~BusyScope() { runner_.endBusy(); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        JobRunner& runner_;
    };

signals:
    void idle();

private:
    // Runs work on the pool; deliver then runs on this object's thread unless it was destroyed.
    JobHandle start(std::function<void(const CancelToken&)> work, std::function<void()> deliver);
    // A progress callable for a job: hands the newest value to onProgress on this object's
    // thread while context lives.
    JobProgress relayProgress(QObject* context, std::function<void(int, int)> onProgress);
    // Runs the event loop without user input until delivered is set; with an offer, input runs
    // while the offer takes it.
    void waitFor(const std::shared_ptr<bool>& delivered, const CancelOffer* offer = nullptr);
    template <typename Job>
    auto awaitWith(Job job, CancelOffer* offer) -> std::invoke_result_t<Job&, const CancelToken&>;
    bool onOwnThread() const;
    void beginBusy();
    void endBusy();

    QThreadPool pool_;
    BusyIndicator* indicator_;
    int busyDepth_ = 0;
    std::vector<std::weak_ptr<JobControl>> jobs_;
};

template <typename Job, typename Done>
JobHandle JobRunner::run(QObject* context, Job job, Done done) {
    using Result = std::invoke_result_t<Job&, const CancelToken&>;
    // std::function wants copies; a job may own what it works on (a cloned image).
    auto shared = std::make_shared<Job>(std::move(job));
    auto sharedDone = std::make_shared<Done>(std::move(done));
    QPointer<QObject> receiver(context);
    if constexpr (std::is_void_v<Result>) {
        return start([shared](const CancelToken& cancel) { (*shared)(cancel); },
                     [receiver, sharedDone] {
                         if (receiver)
                             (*sharedDone)();
                     });
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        return start(
            [shared, result](const CancelToken& cancel) { result->emplace((*shared)(cancel)); },
            [receiver, sharedDone, result] {
                if (receiver)
                    (*sharedDone)(result->has_value() ? std::move(**result) : Result{});
            });
    }
}

template <typename Job, typename OnProgress, typename Done>
JobHandle JobRunner::run(QObject* context, Job job, OnProgress onProgress, Done done) {
    JobProgress progress = relayProgress(context, std::move(onProgress));
    return run(
        context,
        [job = std::move(job), progress](const CancelToken& cancel) mutable {
            return job(cancel, progress);
        },
        std::move(done));
}

template <typename Job>
auto JobRunner::await(Job job) -> std::invoke_result_t<Job&, const CancelToken&> {
    return awaitWith(std::move(job), nullptr);
}

template <typename Job>
auto JobRunner::await(Job job, CancelOffer& offer)
    -> std::invoke_result_t<Job&, const CancelToken&> {
    return awaitWith(std::move(job), &offer);
}

template <typename Job>
auto JobRunner::awaitWith(Job job, CancelOffer* offer)
    -> std::invoke_result_t<Job&, const CancelToken&> {
    using Result = std::invoke_result_t<Job&, const CancelToken&>;
    if (!onOwnThread())
        return job(CancelToken());
    BusyScope busyScope(*this);
    auto shared = std::make_shared<Job>(std::move(job));
    auto delivered = std::make_shared<bool>(false);
    auto result =
        std::make_shared<std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>>>();
    JobHandle handle = start(
        [shared, result](const CancelToken& cancel) {
            if constexpr (std::is_void_v<Result>) {
                (*shared)(cancel);
                result->emplace(true);
            } else {
                result->emplace((*shared)(cancel));
            }
        },
        [delivered] { *delivered = true; });
    if (offer)
        offer->offer(handle);
    waitFor(delivered, offer);
    if (offer)
        offer->withdraw();
    if constexpr (!std::is_void_v<Result>)
        return result->has_value() ? std::move(**result) : Result{};
}

} // namespace torvelle
