#include "core/JobRunner.h"

#include "support/Wait.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace torvelle;
using torvelle::test::WaitFor;

namespace {

// Counts the calls for on and off separately, so a test can tell one long busy period from several
// short ones.
struct CountingIndicator : BusyIndicator {
    int shown = 0;
    int hidden = 0;
    bool busy = false;
    void showBusy(bool on) override {
        busy = on;
        ++(on ? shown : hidden);
    }
};

} // namespace

TEST(JobRunner, AJobRunsOffTheUserInterfaceThreadAndItsResultComesBackOnIt) {
    JobRunner runner;
    QObject context;
    QThread* jobThread = nullptr;
    QThread* doneThread = nullptr;
    // Zero means that nothing has arrived yet, which is why the job returns something else.
    int result = 0;
    runner.run(
        &context,
        [&jobThread](const CancelToken&) {
            jobThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            doneThread = QThread::currentThread();
            result = value;
        });
    ASSERT_TRUE(WaitFor([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_NE(jobThread, QThread::currentThread());
    EXPECT_EQ(doneThread, QThread::currentThread());
}

TEST(JobRunner, ResultsThatOwnTheirDataArriveWhole) {
    JobRunner runner;
    QObject context;
    std::unique_ptr<std::string> arrived;
    // The job owns a unique_ptr and returns another, so neither the job nor its result can be
    // copied. The test compiles only while the runner moves both all the way.
    auto owned = std::make_unique<std::string>("stream");
    runner.run(
        &context,
        [owned = std::move(owned)](const CancelToken&) {
            return std::make_unique<std::string>(*owned + " decoded");
        },
        [&](std::unique_ptr<std::string> value) { arrived = std::move(value); });
    ASSERT_TRUE(WaitFor([&] { return arrived != nullptr; }));
    EXPECT_EQ(*arrived, "stream decoded");
}

TEST(JobRunner, NoResultReachesAContextThatIsGone) {
    JobRunner runner;
    auto context = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    bool delivered = false;
    JobHandle job = runner.run(
        context.get(),
        [&release](const CancelToken&) {
            while (!release)
                QThread::msleep(1);
        },
        [&delivered] { delivered = true; });
    EXPECT_EQ(runner.activeJobs(), 1);
    // The job is held in its loop until the context has been destroyed, so its result is certain
    // to come too late.
    context.reset();
    release = true;
    ASSERT_TRUE(WaitFor([&] { return job.isFinished(); }));
    EXPECT_EQ(runner.activeJobs(), 0);
    // Gives a wrongly queued delivery its chance to run; without this pass the check below could
    // succeed too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(JobRunner, ACancelledJobStopsBetweenItsStepsAndStillReports) {
    JobRunner runner;
    QObject context;
    std::atomic<int> steps{0};
    std::optional<int> reported;
    JobHandle job = runner.run(
        &context,
        [&steps](const CancelToken& cancel) {
            // Cancelling only sets a request, which the job has to look at between its steps.
            // Uncancelled, it would end by itself after 100000 steps of at least 100 microseconds,
            // about ten seconds.
            while (!cancel.requested() && steps < 100000) {
                ++steps;
                QThread::usleep(100);
            }
            return int(steps);
        },
        [&](int done) { reported = done; });
    // Waits until the job is under way, so that the cancel meets a running job and not one that
    // has yet to start.
    ASSERT_TRUE(WaitFor([&] { return steps > 3; }));
    job.cancel();
    ASSERT_TRUE(WaitFor([&] { return reported.has_value(); }));
    EXPECT_LT(*reported, 100000);
}

TEST(JobRunner, DestroyingTheRunnerCancelsItsJobsAndWaitsForThem) {
    // Both flags live outside the block because the job still writes them while the runner is
    // being destroyed.
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> returned{false};
    {
        JobRunner runner;
        QObject context;
        std::atomic<bool> started{false};
        runner.run(
            &context,
            [&](const CancelToken& cancel) {
                started = true;
                while (!cancel.requested())
                    QThread::msleep(1);
                sawCancel = true;
                returned = true;
            },
            [] {});
        ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    }
    // Read without any wait: the runner's destructor must have cancelled the job and seen it
    // return before the block was left.
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(returned);
}

TEST(JobRunner, AnAwaitShowsTheBusyPointerOnceAndKeepsTimersRunning) {
    CountingIndicator indicator;
    JobRunner runner(&indicator);
    int idles = 0;
    QObject::connect(&runner, &JobRunner::idle, [&] { ++idles; });
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    // An interval of zero fires on each pass of the event loop, so the ticks show that the loop
    // kept turning during the two sleeps.
    heartbeat.start(0);
    bool busyDuringJob = false;
    const int result = [&] {
        // The scope spans both awaits and joins them into one busy period: one show, one hide, one
        // idle. It ends with the lambda, before the counts are checked.
        JobRunner::BusyScope scope(runner);
        runner.await([](const CancelToken&) { QThread::msleep(30); });
        return runner.await([&](const CancelToken&) {
            busyDuringJob = indicator.busy;
            QThread::msleep(30);
            return 7;
        });
    }();
    heartbeat.stop();
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(busyDuringJob);
    EXPECT_EQ(indicator.shown, 1);
    EXPECT_EQ(indicator.hidden, 1);
    EXPECT_FALSE(runner.busy());
    EXPECT_EQ(idles, 1);
    EXPECT_GT(ticks, 2);
}

namespace {

// Stands in for the Cancel button: takes input once shown, cancels from a timer as a click would.
struct TimedCancel : CancelOffer {
    int cancelAfterMs = 20;
    int offered = 0;
    int withdrawn = 0;
    bool shown = false;
    JobHandle job;
    // Timers bound to this object are dropped when the offer is destroyed, so their lambdas never
    // run with a dangling this.
    QObject timers; // the timers go with the offer
    void offer(JobHandle handle) override {
        ++offered;
        job = handle;
        QTimer::singleShot(5, &timers, [this] { shown = true; });
        QTimer::singleShot(cancelAfterMs, &timers, [this] { job.cancel(); });
    }
    void withdraw() override {
        ++withdrawn;
        shown = false;
    }
    bool takesInput() const override { return shown; }
};

} // namespace

// The operator's Cancel reaches a job the window waits for: the job stops between its steps,
// its result still comes back, and the offer goes once the job has returned.
TEST(JobRunner, AnAwaitWithAnOfferIsCancelledByItAndReturnsTheJobsResult) {
    CountingIndicator indicator;
    JobRunner runner(&indicator);
    TimedCancel offer;
    // The offer cancels after some 20 ms, while the loop would need at least five seconds to
    // finish by itself. The returned count tells the two endings apart.
    const int steps = runner.await(
        [](const CancelToken& cancel) {
            int done = 0;
            for (; done < 5000 && !cancel.requested(); ++done)
                QThread::msleep(1);
            return done;
        },
        offer);
    EXPECT_LT(steps, 5000);
    EXPECT_EQ(offer.offered, 1);
    EXPECT_EQ(offer.withdrawn, 1);
    EXPECT_TRUE(offer.job.cancelled());
    EXPECT_EQ(indicator.shown, 1);
    EXPECT_EQ(indicator.hidden, 1);

    // A job that ends before anyone cancels: its result, the offer withdrawn, nothing cancelled.
    TimedCancel late;
    // A minute is far longer than this job takes, so the cancel never fires.
    late.cancelAfterMs = 60000;
    EXPECT_EQ(runner.await([](const CancelToken&) { return 3; }, late), 3);
    EXPECT_EQ(late.withdrawn, 1);
    EXPECT_FALSE(late.job.cancelled());
}

// On a thread other than the runner's, await calls the job directly: the thread ids match and the
// indicator is not touched.
TEST(JobRunner, AnAwaitOffTheUserInterfaceThreadRunsTheJobWhereItIs) {
    CountingIndicator indicator;
    JobRunner runner(&indicator);
    std::thread::id ranOn;
    std::thread other([&] {
        runner.await([&](const CancelToken&) { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::this_thread::get_id());
    });
    other.join();
    EXPECT_EQ(indicator.shown, 0);
}

// A job started from another thread would race with the runner's list of jobs and its
// delivery: the mistake ends the program at once instead of now and then corrupting it.
TEST(JobRunnerDeathTest, AJobStartedOffTheRunnersThreadStopsTheProgram) {
    // In this style the test program is started anew for the statement that should die, instead of
    // only being forked, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    JobRunner runner;
    QObject context;
    EXPECT_DEATH(
        {
            std::thread other([&] {
                runner.run(
                    &context, [](const CancelToken&) {}, [] {});
            });
            other.join();
        },
        "not the runner's");
}

TEST(JobRunner, ProgressReachesTheContextsThreadInOrderAndTheLastValueBeforeTheResult) {
    JobRunner runner;
    QObject context;
    std::vector<int> seen;
    std::vector<QThread*> threads;
    int maximumSeen = 0;
    bool resultAfterLast = false;
    bool done = false;
    // Enough steps for reports to overtake their delivery. Values may therefore be skipped, and
    // the test asks for rising order and the last value, not for all 5000.
    constexpr int kSteps = 5000;
    runner.run(
        &context,
        [](const CancelToken&, const JobProgress& progress) {
            for (int i = 1; i <= kSteps; ++i)
                progress(i, kSteps);
            return kSteps;
        },
        [&](int value, int maximum) {
            seen.push_back(value);
            threads.push_back(QThread::currentThread());
            maximumSeen = maximum;
        },
        [&](int) {
            // Looked at inside the result callback, since a check after the wait could not tell
            // which of the two came first.
            resultAfterLast = !seen.empty() && seen.back() == kSteps;
            done = true;
        });
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_TRUE(resultAfterLast) << "the last value arrives, and before the result";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(maximumSeen, kSteps);
    for (QThread* thread : threads)
        EXPECT_EQ(thread, QThread::currentThread());
}

TEST(JobRunner, AFastJobsProgressIsGatheredWhileTheWindowIsBusy) {
    JobRunner runner;
    QObject context;
    std::atomic<bool> reported{false};
    int deliveries = 0;
    int last = 0;
    JobHandle job = runner.run(
        &context,
        [&reported](const CancelToken&, const JobProgress& progress) {
            for (int i = 1; i <= 1000; ++i)
                progress(i, 1000);
            reported = true;
        },
        [&](int value, int) {
            ++deliveries;
            last = value;
        },
        [] {});
    // The user-interface thread takes nothing while the job reports everything.
    while (!reported)
        QThread::msleep(1);
    ASSERT_TRUE(WaitFor([&] { return last == 1000; }));
    EXPECT_LE(deliveries, 2) << "values not yet taken are replaced by newer ones";
}

TEST(JobRunner, NoProgressReachesAContextThatIsGone) {
    JobRunner runner;
    auto context = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    int deliveries = 0;
    JobHandle job = runner.run(
        context.get(),
        [&release](const CancelToken&, const JobProgress& progress) {
            // The report is made only after the context is gone, so this covers a progress call
            // that starts late, not one already queued.
            while (!release)
                QThread::msleep(1);
            progress(1, 1);
        },
        [&](int, int) { ++deliveries; }, [] {});
    context.reset();
    release = true;
    ASSERT_TRUE(WaitFor([&] { return job.isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 0);
}
