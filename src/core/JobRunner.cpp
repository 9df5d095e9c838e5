#include "core/JobRunner.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <exception>
#include <mutex>

namespace torvelle {

namespace {

// Enough to read one file while another is written; the machine's other work keeps the rest.
constexpr int kDefaultThreads = 4;

// The newest progress of one job, kept until the user-interface thread takes it. At most one
// delivery is queued at a time; it takes whatever is newest when it runs, so the last value is
// never lost and is delivered before the job's result, which is queued after it.
class ProgressMailbox {
public:
    // True when no delivery is queued yet: the caller queues one.
    bool put(int value, int maximum) {
        std::lock_guard lock(mutex_);
        value_ = value;
        maximum_ = maximum;
        return !std::exchange(queued_, true);
    }
    std::pair<int, int> take() {
        std::lock_guard lock(mutex_);
        queued_ = false;
        return {value_, maximum_};
    }

private:
    std::mutex mutex_;
    int value_ = 0;
    int maximum_ = 0;
    bool queued_ = false;
};

} // namespace

JobRunner::JobRunner(BusyIndicator* indicator, int threads, QObject* parent)
    : QObject(parent), indicator_(indicator) {
    pool_.setMaxThreadCount(
        threads > 0 ? threads : std::clamp(QThread::idealThreadCount(), 1, kDefaultThreads));
    pool_.setObjectName(QStringLiteral("JobRunner"));
}

JobRunner::~JobRunner() {
    for (const std::weak_ptr<JobControl>& weak : jobs_)
        if (std::shared_ptr<JobControl> control = weak.lock())
            control->cancel();
    pool_.waitForDone();
}

int JobRunner::activeJobs() const {
    return int(std::count_if(jobs_.begin(), jobs_.end(), [](const std::weak_ptr<JobControl>& weak) {
        const std::shared_ptr<JobControl> control = weak.lock();
        return control && !control->finished;
    }));
}

bool JobRunner::onOwnThread() const {
    return QThread::currentThread() == thread() && QCoreApplication::instance();
}

JobHandle JobRunner::start(std::function<void(const CancelToken&)> work,
                           std::function<void()> deliver) {
    // The list of jobs and the delivery belong to the runner's thread; a job started from any
    // other would race with them, so it stops the program where the mistake is made.
    if (QThread::currentThread() != thread())
        qFatal("JobRunner::run called from a thread that is not the runner's");
    auto control = std::make_shared<JobControl>();
    std::erase_if(jobs_, [](const std::weak_ptr<JobControl>& weak) { return weak.expired(); });
    jobs_.push_back(control);
    pool_.start([this, control, work = std::move(work), deliver = std::move(deliver)] {
        try {
            work(CancelToken(control));
        } catch (const std::exception& e) {
            qCritical("A job ended with an exception: %s", e.what());
        } catch (...) {
            qCritical("A job ended with an exception");
        }
        control->finished = true;
        // The runner waits for its jobs before it goes, so it is there to take the delivery;
        // a delivery still queued when it goes is dropped with it.
        QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
    });
    return JobHandle(control);
}

JobProgress JobRunner::relayProgress(QObject* context, std::function<void(int, int)> onProgress) {
    if (!onProgress)
        return [](int, int) {};
    auto mailbox = std::make_shared<ProgressMailbox>();
    auto shown = std::make_shared<std::function<void(int, int)>>(std::move(onProgress));
    QPointer<QObject> receiver(context);
    return [this, mailbox, shown, receiver](int value, int maximum) {
        if (!mailbox->put(value, maximum))
            return;
        QMetaObject::invokeMethod(
            this,
            [mailbox, shown, receiver] {
                const auto [newest, of] = mailbox->take();
                if (receiver)
                    (*shown)(newest, of);
            },
            Qt::QueuedConnection);
    };
}

void JobRunner::waitFor(const std::shared_ptr<bool>& delivered, const CancelOffer* offer) {
    // The delivery is a queued call to this object and wakes the loop; one pass at a time, as
    // an await started from a timer meanwhile may end before or after this one. An offer that
    // appears posts its own events, which wake the loop for its first pass with input.
    while (!*delivered)
        QCoreApplication::processEvents(offer && offer->takesInput()
                                            ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents
                                            : QEventLoop::ExcludeUserInputEvents |
                                                  QEventLoop::WaitForMoreEvents);
    // The input held meanwhile waits in the window system's queue, which the event loop looks
    // at again only when woken: otherwise a click would wait for the next mouse move.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

void JobRunner::beginBusy() {
    if (busyDepth_++ == 0 && indicator_)
        indicator_->showBusy(true);
}

void JobRunner::endBusy() {
    if (--busyDepth_ > 0)
        return;
    if (indicator_)
        indicator_->showBusy(false);
    emit idle();
}

} // namespace torvelle
