#include "core/JobRunner.h"

#include "support/Wait.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace torvelle;
using torvelle::test::WaitFor;

namespace {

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
    context.reset();
    release = true;
    ASSERT_TRUE(WaitFor([&] { return job.isFinished(); }));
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
            while (!cancel.requested() && steps < 100000) {
                ++steps;
                QThread::usleep(100);
            }
            return int(steps);
        },
        [&](int done) { reported = done; });
    ASSERT_TRUE(WaitFor([&] { return steps > 3; }));
    job.cancel();
    ASSERT_TRUE(WaitFor([&] { return reported.has_value(); }));
    EXPECT_LT(*reported, 100000);
}

TEST(JobRunner, DestroyingTheRunnerCancelsItsJobsAndWaitsForThem) {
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
    heartbeat.start(0);
    bool busyDuringJob = false;
    const int result = [&] {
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
