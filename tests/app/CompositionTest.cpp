// The parts of the workstation put together: every command found by its type, the commands of
// features still to come disabled with a word why, and the shutdown never in the middle of a
// step.
#include "app/Composition.h"

#include "app/Commands.h"
#include "app/ImportWiring.h"
#include "app/MainForm.h"
#include "app/ViewerWiring.h"
#include "database/SearchResultModel.h"
#include "database/Statements.h"
#include "database/ui/DatabaseTab.h"
#include "support/MainWindowFixture.h"
#include "support/StoredImages.h"
#include "support/Wait.h"
#include "viewer/ui/SecondaryDisplay.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

QString NameOf(Command command) {
    return QLatin1String(InfoOf(command).objectName);
}

// What a feature still to come will take; everything else is taken at the composition.
const QList<Command> kNotBuiltYet = {};

// Stored movies play in the viewer, so Play and Stop Movie work without live video too.
const QList<Command> kLiveVideo = {
    Command::FileGrabFrame, Command::FileStartRecording, Command::FileStopRecording,
    Command::SonoGrabFrame, Command::SonoStartRecording, Command::SonoStopRecording,
    Command::SonoLiveVideo, Command::SonoSend,           Command::SonoFullScreen,
    Command::ViewOptions,
};

// A command is driven by a menu action or by a button, so the button is asked once there is no
// action. The button is used unchecked: the command passed in must have one of the two.
bool Enabled(const CommandRegistry& commands, Command command) {
    if (QAction* act = commands.action(command))
        return act->isEnabled();
    return commands.button(command)->isEnabled();
}

QString ToolTip(const CommandRegistry& commands, Command command) {
    if (QAction* act = commands.action(command))
        return act->toolTip();
    return commands.button(command)->toolTip();
}

} // namespace

// The window has one control of the table's kind and name for every command, and no menu entry
// or button that is not a command.
TEST(Composition, EveryCommandHasItsOneControlAndEveryControlIsACommand) {
    TestProgramFolder folder;
    // The second argument switches live video on, so the commands that depend on it are bound too.
    MainWindow window(folder, true);
    MainForm& form = window.form();
    CommandRegistry& commands = form.commands();
    // Collects each command's control as a set. Two commands sharing one control would leave it
    // smaller than the command count, which the size check after the loop catches.
    QSet<QObject*> controls;
    for (const CommandInfo& info : kCommands) {
        QObject* control = commands.control(info.command);
        ASSERT_NE(control, nullptr) << info.objectName;
        EXPECT_EQ(control->objectName(), QLatin1String(info.objectName));
        const bool isButton = qobject_cast<QPushButton*>(control) != nullptr;
        EXPECT_EQ(isButton, info.control == CommandControl::Button) << info.objectName;
        controls.insert(control);
    }
    EXPECT_EQ(controls.size(), kCommandCount);
    // The database tab carries out its own controls (search, its pop-up menu).
    const QObject* databaseTab = &window.parts->databaseTab();
    // Walks up the parent chain beginning with the object itself, so a control nested at any depth
    // inside the tab counts as the tab's.
    auto ownedByTab = [databaseTab](const QObject* object) {
        for (const QObject* o = object; o; o = o->parent())
            if (o == databaseTab)
                return true;
        return false;
    };
    // The search goes through the whole object tree. Titles of submenus, separators, unnamed
    // actions and those Qt names itself with "qt_" carry no command and are passed over.
    for (QAction* act : form.findChildren<QAction*>())
        if (!act->menu() && !act->isSeparator() && !act->objectName().isEmpty() &&
            !act->objectName().startsWith("qt_") && !ownedByTab(act)) {
            EXPECT_TRUE(controls.contains(act)) << act->objectName().toStdString();
        }
    // Buttons get no exemption for a missing name: outside the database tab, even an unnamed push
    // button fails here.
    for (QPushButton* button : form.findChildren<QPushButton*>())
        if (!ownedByTab(button)) {
            EXPECT_TRUE(controls.contains(button)) << button->objectName().toStdString();
        }
    EXPECT_TRUE(commands.faults().isEmpty()) << commands.faults().join(", ").toStdString();
}

TEST(Composition, TheCommandsOfFeaturesStillToComeAreDisabledAndSaySoInTheChosenLanguage) {
    struct Case {
        bool liveVideo;
        int language;
        const char* tooltip;
    } cases[] = {
        {true, 1, "Not available yet"},
        {true, 0, "Noch nicht verfügbar"},
        {true, 2, "Ännu inte tillgänglig"},
        {false, 1, "Not available yet"},
    };
    for (const Case& c : cases) {
        TestProgramFolder folder;
        // The language goes in through the settings text, so it is already chosen when the window
        // is built.
        MainWindow window(folder, c.liveVideo,
                          "[GUI]\nLanguage=" + QByteArray::number(c.language) + "\n");
        window.parts->LoadMainWindow();
        CommandRegistry& commands = window.form().commands();
        // With live video the expected list is empty, so each command must be enabled and none may
        // show the text. Without it the ten live video commands are expected to be unbound.
        const QList<Command> expected = c.liveVideo ? kNotBuiltYet : kNotBuiltYet + kLiveVideo;
        const QList<Command> unbound = commands.unbound();
        // Compared as sets, because the order in which the registry lists its unbound commands
        // does not matter.
        EXPECT_EQ(QSet<Command>(unbound.begin(), unbound.end()),
                  QSet<Command>(expected.begin(), expected.end()))
            << c.language;
        for (int i = 0; i < kCommandCount; ++i) {
            // The cast relies on the command values running from 0 to kCommandCount - 1 without a
            // gap.
            const Command command = Command(i);
            const bool comes = expected.contains(command);
            EXPECT_EQ(Enabled(commands, command), !comes) << NameOf(command).toStdString();
            // Comparing the equality with the flag checks both directions: a command still to come
            // must show exactly this text, and a working one must not.
            EXPECT_EQ(ToolTip(commands, command) == QString::fromUtf8(c.tooltip), comes)
                << NameOf(command).toStdString() << " " << c.language;
        }
        window.form().close();
    }
}

TEST(Composition, ACommandTakenTwiceOrWithoutItsControlIsAFault) {
    CommandRegistry commands;
    QAction exit(QStringLiteral("Exit"));
    commands.add(Command::FileExit, &exit);
    int exits = 0;
    // The first binding wins. The two after it are refused: one because the command is already
    // taken, the other because FileOpen was never added with a control.
    commands.bind(Command::FileExit, &exit, [&] { ++exits; });
    commands.bind(Command::FileExit, &exit, [&] { exits += 10; });
    commands.bind(Command::FileOpen, &exit, [] {});
    // Exit is a menu action, so there is no button to hand out. The claim gives null and counts as
    // the third fault.
    EXPECT_EQ(commands.claimButton(Command::FileExit), nullptr);
    exit.trigger();
    // One trigger tells the handlers apart: 1 means the first alone ran, 10 would mean the second
    // had replaced it, and 11 that both ran.
    EXPECT_EQ(exits, 1);
    ASSERT_EQ(commands.faults().size(), 3);
    EXPECT_TRUE(commands.faults()[0].contains("mnuExit"));
    EXPECT_TRUE(commands.faults()[1].contains("mnuFileOpen"));
    commands.disableUnbound(QStringLiteral("later"));
    // Disabling the unbound commands must leave a bound one alone, even one with faults recorded
    // against it.
    EXPECT_TRUE(exit.isEnabled());
    EXPECT_GT(commands.faults().size(), 3); // every other command has no control here
}

// A termination signal may come while a step waits for a job; the shutdown then runs once the
// step is over, never in its middle.
TEST(Composition, ACloseDuringAWaitForAJobShutsDownOnceTheWaitIsOver) {
    TestProgramFolder folder;
    MainWindow window(folder);
    window.parts->LoadMainWindow();
    ImportPoll& poll = window.parts->importPoll();
    ASSERT_TRUE(poll.isOn());
    QSignalSpy finished(window.parts.get(), &Composition::shutdownFinished);
    bool shutDownDuringWait = true;
    // A zero timer fires once events are processed, and the next place that happens is inside the
    // await below. That puts the close request in the middle of the step.
    QTimer::singleShot(0, [&] { window.parts->requestClose(); });
    // The job sleeps long enough for the timer to fire while the wait is still running.
    window.parts->runner().await([](const CancelToken&) { QThread::msleep(100); });
    // Read straight after the await returns, before events are processed again, so a shutdown seen
    // here would have run inside the wait.
    shutDownDuringWait = !finished.isEmpty();
    EXPECT_FALSE(shutDownDuringWait);
    // The request is only remembered so far: the window stays up until events run again in the
    // WaitFor below.
    EXPECT_TRUE(window.form().isVisible());
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(window.form().isVisible());
    EXPECT_FALSE(poll.isOn());
    EXPECT_EQ(finished.size(), 1);
}

// The options dialog is made once and then shown again as the operator left it.
TEST(Composition, TheOptionsEntryOpensOneOptionsDialogPerRun) {
    TestProgramFolder folder;
    MainWindow window(folder, true);
    window.parts->LoadMainWindow();
    QList<QWidget*> opened;
    for (int i = 0; i < 2; ++i) {
        // Queued before the trigger, because the trigger does not return while the modal dialog is
        // open. The lambda runs in the dialog's own event loop and closes it, which lets the
        // trigger return.
        QTimer::singleShot(0, [&] {
            WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened << modal;
                modal->close();
            }
        });
        window.form().action(Command::ViewOptions)->trigger();
    }
    ASSERT_EQ(opened.size(), 2);
    EXPECT_STREQ(opened[0]->metaObject()->className(), "torvelle::OptionForm");
    // The same pointer both times shows that one dialog was reused. It also has to outlive its
    // closing, since both entries are used after the dialog was closed.
    EXPECT_EQ(opened[0], opened[1]);
}

// The secondary display switched off in the options closes at once, its image gone.
TEST(Composition, TheSecondaryDisplaySwitchedOffInTheOptionsCloses) {
    TestProgramFolder folder;
    MainWindow window(folder, true, "[GUI]\nSecDisp=1\n");
    window.parts->LoadMainWindow();
    const QString path = test::WriteStoredImage(window.ws->paths.dcmImg(), {});
    ASSERT_FALSE(path.isEmpty());
    SecondaryDisplay& secondary = window.parts->viewer().secondary();
    // The spy is set up before the image is opened, so a signal sent during the call is not
    // missed.
    QSignalSpy shown(&secondary, &SecondaryDisplay::imageShown);
    window.parts->viewer().study().CreateThumbnailImage(path);
    // The signal may have come already, and then wait() would run into its timeout waiting for
    // another one. The count is therefore looked at first.
    ASSERT_TRUE(shown.count() == 1 || shown.wait(5000));
    ASSERT_TRUE(secondary.window() && secondary.window()->isVisible());
    // Set only after OK was clicked, so a dialog without the expected controls fails the assertion
    // below instead of passing unnoticed.
    bool answered = false;
    QTimer::singleShot(0, [&] {
        WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        QWidget* options = QApplication::activeModalWidget();
        auto* box = options ? options->findChild<QCheckBox*>("chkSecDisp") : nullptr;
        auto* ok = options ? options->findChild<QPushButton*>("cmdOK") : nullptr;
        // Without the check box or the button the dialog is still closed, otherwise the trigger
        // below would never return.
        if (!box || !ok) {
            if (options)
                options->close();
            return;
        }
        box->setChecked(false);
        ok->click();
        answered = true;
    });
    window.form().action(Command::ViewOptions)->trigger();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(window.ws->settings.secDisp);
    // Either outcome will do: the window may be gone altogether or merely hidden.
    EXPECT_FALSE(secondary.window() && secondary.window()->isVisible());
    EXPECT_EQ(secondary.viewer().count(), 0);
}

// The DICOM log window speaks the interface language.
TEST(Composition, TheDicomLogWindowSpeaksTheInterfaceLanguage) {
    const struct {
        int language;
        const char* title;
        const char* save;
        const char* close;
    } cases[] = {{0, "DICOM-Protokoll", "Protokoll speichern", "Schließen"},
                 {2, "DICOM-logg", "Spara logg", "Stäng"}};
    for (const auto& c : cases) {
        TestProgramFolder folder;
        MainWindow window(folder, false,
                          "[GUI]\nLanguage=" + QByteArray::number(c.language) + "\n");
        ASSERT_TRUE(window.prepared);
        // The trigger is called without a timer to answer it, so the log window must open without
        // blocking.
        window.form().action(Command::ViewDicomLog)->trigger();
        QWidget* log = window.parts->loggingWindow();
        ASSERT_TRUE(log);
        EXPECT_EQ(log->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(log->findChild<QPushButton*>("cmdSaveLog")->text(), QString::fromUtf8(c.save));
        EXPECT_EQ(log->findChild<QPushButton*>("cmdClose")->text(), QString::fromUtf8(c.close));
        // Pictures are saved only when the variable names a folder. Each language gets its own
        // file, such as dicom-log-2.png for Swedish.
        if (const QString shots = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR"); !shots.isEmpty())
            log->grab().save(shots + QStringLiteral("/dicom-log-%1.png").arg(c.language));
        log->close();
    }
}

// A header click in the main window writes the sort keys on the job runner, with the busy
// pointer, and lists the patients in the column's order.
TEST(Composition, AHeaderClickWritesTheSortKeysOnTheRunnerAndSorts) {
    TestProgramFolder folder;
    MainWindow window(folder);
    window.parts->LoadMainWindow();
    PatientDatabase& db = window.ws->patient.database();
    ASSERT_TRUE(db.EnsureOpen("test"));
    // Inserted in an order that is neither ascending nor descending, so the check at the end
    // cannot pass on rows left as they were stored.
    for (const char* owner : {"Dahl", "Berg", "Carlsson"})
        ASSERT_TRUE(InsertPatient(db, {owner, "Rex", owner, "", "M"}, "test"));
    db.close();
    DatabaseTab& tab = window.parts->databaseTab();
    window.ws->settings.searchByPatient = true;
    tab.LoadSearchMode();
    tab.cmdSearch_click();
    ASSERT_EQ(tab.results().rowCount(), 3);
    bool waited = false;
    // Connected after the search, so that work done for listing the patients does not count as the
    // header click's.
    QObject::connect(&window.parts->runner(), &JobRunner::idle, [&] { waited = true; });
    tab.ColumnHeaderClick(SearchResultModel::OwnerColumn);
    EXPECT_TRUE(waited);
    const SearchResultModel& rows = tab.results();
    ASSERT_EQ(rows.rowCount(), 3);
    // With three rows, Berg first and Dahl last leaves Carlsson in the middle, so two checks
    // settle the ascending order.
    EXPECT_EQ(rows.row(0).ownerName, "Berg");
    EXPECT_EQ(rows.row(2).ownerName, "Dahl");
}
