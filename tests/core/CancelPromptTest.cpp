#include "core/ui/CancelPrompt.h"

#include "support/Wait.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::WaitFor;

namespace {

// A job that runs until it is cancelled, or gives up after ten seconds.
int RunUntilCancelled(const CancelToken& cancel) {
    int steps = 0;
    for (; steps < 10000 && !cancel.requested(); ++steps)
        QThread::msleep(1);
    return steps;
}

} // namespace

// The operator clicks Cancel in the window that appeared over the main window: the job stops,
// the window says it is stopping until the job has returned, and then it goes.
TEST(CancelPrompt, ClickingCancelStopsTheAwaitedJobAndTheWindowGoesWithIt) {
    QWidget main;
    main.show();
    JobRunner runner;
    CancelPrompt prompt(&main, QStringLiteral("Send"), QStringLiteral("Sending ..."),
                        QStringLiteral("Abbrechen"), QStringLiteral("Stopping ..."), 20);
    QString shownText;
    QString stoppingText;
    bool modal = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* window = prompt.window();
        if (!window || !window->isVisible() || !shownText.isEmpty())
            return;
        modal = window->isModal() || window->windowModality() == Qt::ApplicationModal;
        shownText = window->findChild<QLabel*>(QStringLiteral("CancelPromptText"))->text();
        auto* cancel = window->findChild<QPushButton*>(QStringLiteral("CancelPromptCancel"));
        EXPECT_EQ(cancel->text(), QStringLiteral("Abbrechen"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        stoppingText = window->findChild<QLabel*>(QStringLiteral("CancelPromptText"))->text();
    });
    poll.start(5);
    const int steps = runner.await(RunUntilCancelled, prompt);
    poll.stop();
    EXPECT_LT(steps, 10000);
    EXPECT_TRUE(modal);
    EXPECT_EQ(shownText, QStringLiteral("Sending ..."));
    EXPECT_EQ(stoppingText, QStringLiteral("Stopping ..."));
    EXPECT_EQ(prompt.window(), nullptr);
}

// Escape and the close button also cancel; a job done within the delay shows no window at all.
TEST(CancelPrompt, EscapeCancelsAndAQuickJobShowsNoWindow) {
    JobRunner runner;
    CancelPrompt prompt(nullptr, QStringLiteral("Verify"), QStringLiteral("Verifying ..."),
                        QStringLiteral("Cancel"), QStringLiteral("Stopping ..."), 10);
    QTimer poll;
    bool pressed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* window = prompt.window();
        if (window && window->isVisible() && !pressed) {
            pressed = true;
            QTest::keyClick(window, Qt::Key_Escape);
        }
    });
    poll.start(5);
    EXPECT_LT(runner.await(RunUntilCancelled, prompt), 10000);
    EXPECT_TRUE(pressed);

    CancelPrompt slow(nullptr, QStringLiteral("Verify"), QStringLiteral("Verifying ..."),
                      QStringLiteral("Cancel"), QStringLiteral("Stopping ..."), 60000);
    bool everShown = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        everShown = everShown || (slow.window() && slow.window()->isVisible());
    });
    EXPECT_EQ(runner.await(
                  [](const CancelToken&) {
                      QThread::msleep(30);
                      return 1;
                  },
                  slow),
              1);
    poll.stop();
    EXPECT_FALSE(everShown);
}
