#include "core/ui/BusyPointer.h"

#include "support/Wait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

using namespace torvelle;

namespace {

// Records each key and whether the job had already returned when the key arrived.
class KeyRecorder : public QWidget {
public:
    std::atomic<bool>* jobDone = nullptr;
    std::vector<bool> keysAfterJob;

protected:
    void keyPressEvent(QKeyEvent*) override { keysAfterJob.push_back(jobDone->load()); }
};

// A job's wait for what the user-interface thread does meanwhile, with a time-out.
void WaitInJob(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(15000);
    while (!condition() && !deadline.hasExpired())
        QThread::msleep(1);
}

} // namespace

// The operator's keys and clicks wait while the workstation waits for a job: the step reads as
// one, and nothing the operator does runs in its middle.
TEST(BusyPointer, AnAwaitShowsTheBusyPointerAndHoldsInputUntilTheJobIsDone) {
    BusyPointer pointer;
    JobRunner runner(&pointer);
    std::atomic<bool> jobDone{false};
    KeyRecorder window;
    window.jobDone = &jobDone;
    window.setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.setFocus();
    // Queued as a window system queues it, to be taken by the next pass of the event loop.
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window.windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The job ends only after the waiting loop has made a few passes, each of which would
    // have delivered the key had it not been held.
    std::atomic<int> passes{0};
    std::function<void()> pass = [&] {
        if (++passes < 3)
            QTimer::singleShot(0, pass);
    };
    QTimer::singleShot(0, pass);
    runner.await([&](const CancelToken&) {
        WaitInJob([&] { return passes >= 3; });
        jobDone = true;
    });
    EXPECT_EQ(passes, 3);
    EXPECT_TRUE(window.keysAfterJob.empty());
    ASSERT_TRUE(test::WaitFor([&] { return !window.keysAfterJob.empty(); }));
    ASSERT_EQ(window.keysAfterJob.size(), 1u);
    EXPECT_TRUE(window.keysAfterJob.front());
}

TEST(BusyPointer, ThePointerIsTheBusyOneWhileAJobRuns) {
    BusyPointer pointer;
    JobRunner runner(&pointer);
    Qt::CursorShape seen = Qt::ArrowCursor;
    std::atomic<bool> looked{false};
    QTimer::singleShot(0, [&] {
        if (QApplication::overrideCursor())
            seen = QApplication::overrideCursor()->shape();
        looked = true;
    });
    runner.await([&](const CancelToken&) { WaitInJob([&] { return looked.load(); }); });
    EXPECT_TRUE(looked);
    EXPECT_EQ(seen, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
