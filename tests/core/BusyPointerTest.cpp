#include "core/ui/BusyPointer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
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
    runner.await([&](const CancelToken&) {
        QThread::msleep(50);
        jobDone = true;
    });
    EXPECT_TRUE(window.keysAfterJob.empty());
    QTest::qWait(50);
    ASSERT_EQ(window.keysAfterJob.size(), 1u);
    EXPECT_TRUE(window.keysAfterJob.front());
}

TEST(BusyPointer, ThePointerIsTheBusyOneWhileAJobRuns) {
    BusyPointer pointer;
    JobRunner runner(&pointer);
    Qt::CursorShape seen = Qt::ArrowCursor;
    QTimer::singleShot(10, [&] {
        if (QApplication::overrideCursor())
            seen = QApplication::overrideCursor()->shape();
    });
    runner.await([](const CancelToken&) { QThread::msleep(60); });
    EXPECT_EQ(seen, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
