// The DICOM log window: live lines, Save Log, in front of the main window.
#include "dicomnet/ui/LoggingForm.h"

#include "ImageFixtures.h"
#include "NetFixtures.h"
#include "TestScp.h"
#include "dicomnet/net/NetworkLog.h"
#include "dicomnet/net/Verify.h"
#include "dicomnet/ui/DicomLogView.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Drives the log window through its buttons and its save slot, with a NetworkLog behind it and a
// temporary folder for the files. Failed saves are reported through a callback that Saves
// supplies, so a test can count titles and texts without a dialog opening. The callback holds the
// address of its Saves object, which therefore has to outlive the form, as does the log. That is
// why both are declared before the form in the tests that use them.
struct Saves {
    QStringList titles, texts;
    LoggingForm::ShowError recorder() {
        return [this](QWidget*, const QString& title, const QString& text) {
            titles << title;
            texts << text;
        };
    }
};

} // namespace

TEST(LoggingForm, ShowsTheNetworkTrafficAsItHappens) {
    TestScp peer({});
    NetworkLog log;
    QTemporaryDir dir;
    Saves saves;
    QPointer<LoggingForm> form = new LoggingForm(log, dir.path(), saves.recorder());
    form->show();

    // The echo blocks until the peer has answered, so it runs on its own thread while this one
    // keeps the event loop turning for the window to receive lines.
    auto echo = std::async(std::launch::async, [&] {
        return Echo(LocalTarget(QString::fromStdString(peer.aet()), peer.port()));
    });
    // At most 500 waits of 10 ms, about five seconds. The release is the last line an echo logs,
    // so the loop leaves early once the whole exchange is on view.
    for (int i = 0; i < 500 && !form->logView()->toPlainText().contains(
                                   QLatin1String("Releasing Association"));
         ++i)
        QTest::qWait(10);

    EXPECT_TRUE(echo.get().succeeded());
    EXPECT_TRUE(form->logView()->toPlainText().contains(QLatin1String("Sending Echo Request")));
    // Without a parent nothing else deletes the form, and it must go before the log and the
    // recorder it was given.
    delete form;
}

TEST(LoggingForm, SaveLogWritesTheFileAndClearsTheLog) {
    NetworkLog log;
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("Dicomlogs"));
    Saves saves;
    LoggingForm form(log, logs, saves.recorder());
    // A fixed clock makes the file name predictable: 8 January 2009, 14:30:05 becomes
    // Log_20090801_143005.log, with the day before the month.
    form.now = [] { return QDateTime(QDate(2009, 1, 8), QTime(14, 30, 5)); };
    form.logView()->appendLine(QStringLiteral("first"));
    form.logView()->appendLine(QStringLiteral("second"));

    QTest::mouseClick(form.saveButton(), Qt::LeftButton);

    EXPECT_TRUE(saves.titles.isEmpty());
    EXPECT_EQ(
        fixtures::ReadFileBytes(QDir(logs).filePath(QStringLiteral("Log_20090801_143005.log"))),
        QByteArray("first\r\nsecond\r\n"));
    // A successful save empties the view; the failing save in the next test has to leave its line
    // there.
    EXPECT_EQ(form.logView()->lineCount(), 0);
}

TEST(LoggingForm, AFailedSaveTellsWhyAndKeepsTheLines) {
    NetworkLog log;
    QTemporaryDir dir;
    // A file where the folder should be: neither the folder nor the log can be made.
    const QString logs = dir.filePath(QStringLiteral("Dicomlogs"));
    QFile blocker(logs);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Saves saves;
    LoggingForm form(log, logs, saves.recorder());
    form.logView()->appendLine(QStringLiteral("kept"));

    form.cmdSaveLog_Click();

    EXPECT_EQ(saves.titles, QStringList{QStringLiteral("Save Dicomlog")});
    EXPECT_FALSE(saves.texts.value(0).isEmpty());
    EXPECT_EQ(form.logView()->lineCount(), 1);
}

TEST(LoggingForm, StaysInFrontWithoutTakingTheFocusAndGoesAwayOnClose) {
    NetworkLog log;
    QTemporaryDir dir;
    QWidget main;
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    main.setWindowIcon(QIcon(icon));
    // On the heap because closing deletes the form; the QPointer turns null when that happens. The
    // error callback is empty since nothing is saved here.
    QPointer<LoggingForm> form = new LoggingForm(log, dir.path(), {}, &main);

    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form->isWindow());
    EXPECT_TRUE(form->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_TRUE(form->closeButton()->isDefault());

    form->show();
    QTest::mouseClick(form->closeButton(), Qt::LeftButton);
    // A deferred deletion waits for the event loop, which does not run here, so the pending event
    // is delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}
