/*
 * Drives the capture controller by buttons, keys and device events and checks the files in scans
 * and Movies, the import poll's switch, the messages and the status lines. The fixture replaces
 * the message box, the status bar and the patient source with members that the tests read or
 * change. Finished grabs and movies leave the controller through handedToImport, where several
 * tests pick them up, as no import runs here. Frames arrive over time, so tests wait for them
 * before relying on a picture or a movie. Further tests cover the placing of frames, the recording
 * mark and the translated texts.
 */
#include "acquisition/ui/CaptureController.h"

#include "FakeCaptureDevice.h"
#include "ProbeMovie.h"
#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/ui/CaptureTexts.h"
#include "acquisition/ui/Picture2.h"
#include "core/AppPaths.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "support/QtPrint.h"
#include "support/Wait.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::ProbeMovie;
using torvelle::test::WaitFor;

namespace {

// One message box as the controller asked for it, recorded instead of shown. Its title and buttons
// are not kept.
struct ShownMessage {
    QMessageBox::Icon icon;
    QString text;
};

// The order of the members matters: paths needs dir, log needs paths, and the capture and the poll
// need the log. The controller comes last and so is destroyed first, while the objects its context
// refers to still exist.
class CaptureControllerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    AppPaths paths{dir.path()};
    Log log{paths.logs()};
    Settings settings;
    MessageTable messages;
    GstVideoCapture capture{log, false};
    QMainWindow window;
    // Created without a parent; SetUp makes it the window's central widget, which hands its
    // ownership to the window. dv0 passes to this stack in the same way.
    QStackedWidget* viewerArea = new QStackedWidget;
    // Stands for the viewer's page: ShowStoredImage must bring it to the front, and the live video
    // must cover it.
    QWidget* dv0 = new QWidget;
    // The import poll's switch, over a poll whose timer never comes during a test.
    JobRunner runner;
    // Never called: the poll never runs.
    struct NoImport : ImportSink {
        ImportResult importPicture(const DroppedFile&, DropKind) override { return {}; }
        ImportResult importDicom(const DroppedFile&) override { return {}; }
        void deleteOldestImage() override {}
        qint64 availableBytes() override { return HotFolderPoll::kFreeSpaceFloor; }
        void showStatus(const QString&) override {}
        void reportSetAside(const QString&, const QString&) override {}
        bool maintainStore() override { return false; }
    } noImport;
    HotFolderPoll hotFolder{paths, QString(), messages, log, runner, noImport};
    ImportPoll importPoll{hotFolder, runner, 3600000};
    // The controller asks for the patient through a callback, so a test can change this after the
    // controller is made and the next button press sees it.
    PatientInfo patient;
    bool viewerHasImages = false;
    int sends = 0;
    std::vector<ShownMessage> shown;
    QStringList statusTexts;
    // What the replaced message box returns. Set it to Cancel before an action whose question is
    // to be refused.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::unique_ptr<CaptureController> controller;

    void SetUp() override {
        LogCaptureEvents(capture, log);
        // Message 5 is shown by Send when no archive is set. Message 7 is the start of a text that
        // the missing field's title completes, as in "Please enter Title3".
        messages.set(5, QStringLiteral("No archive configured."));
        messages.set(7, QStringLiteral("Please enter"));
        viewerArea->addWidget(dv0);
        window.setCentralWidget(viewerArea);
        // The poll starts switched on, which is what the tests on recording compare against.
        importPoll.start();
        setPatient("Miller", "Rex");
        controller = makeController(capture);
        window.resize(800, 600);
    }

    // Takes the capture as a parameter so that a test can run a controller on a second capture
    // with fake cards. Controllers made here share the fixture's patient, settings, poll and
    // recorded messages, so what one of them shows appears in the same lists.
    std::unique_ptr<CaptureController> makeController(VideoCapture& videoCapture) {
        CaptureContext context{log,
                               paths,
                               settings,
                               messages,
                               QStringLiteral("Torvelle"),
                               videoCapture,
                               *viewerArea,
                               importPoll,
                               [this] { return patient; },
                               [](int row) { return QStringLiteral("Title%1").arg(row + 1); },
                               [this] { return viewerHasImages; },
                               &window};
        context.setStatusText = [this](const QString& text) { statusTexts << text; };
        auto made = std::make_unique<CaptureController>(std::move(context), runner);
        QObject::connect(made.get(), &CaptureController::sendRequested, [this] { ++sends; });
        // A real message box would wait for a click and block the test; this one records the call
        // and answers at once.
        made->setMessageBox([this](QMessageBox::Icon icon, const QString&, const QString& text,
                                   QMessageBox::StandardButtons) {
            shown.push_back({icon, text});
            return answer;
        });
        return made;
    }

    // Starts from an empty patient and fills the five fields that a grab requires, so a call also
    // restores a field that a test has cleared.
    void setPatient(const QString& owner, const QString& name) {
        patient = {};
        patient.ownerName = owner;
        patient.patientId = QStringLiteral("110");
        patient.patientName = name;
        patient.birthDate = QStringLiteral("01.02.2020");
        patient.sex = QStringLiteral("M");
    }
    // Gives an empty text when the log cannot be opened, so a count of entries is then 0.
    QString debugLog() const {
        QFile f(log.debugLogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Counts from the moment of the call, not from the start of the preview: with 10 frames
    // received and a count of 6, it waits for the 16th. Returns false if they do not come in time.
    bool waitForFrames(int count) {
        const qint64 target = capture.framesReceived() + count;
        return WaitFor([&] { return capture.framesReceived() >= target; });
    }
    // The name that a grab gets while no other grab is waiting in scans; further ones get a
    // number, as in quarnel_9.jpg.
    QString grabFile() const { return paths.file(QStringLiteral("scans/quarnel.jpg")); }
    QString movieFile(const QString& name) const { return paths.file("Movies/" + name); }
    // Makes one short movie of at least six frames for the current patient. A failed ASSERT leaves
    // only this helper, so the calling test goes on to its own checks. The movie is handed to the
    // import after the stop, so callers that need it there must wait for the signal.
    void record() {
        controller->pressButton(CaptureController::StartRec);
        ASSERT_TRUE(capture.recording());
        ASSERT_TRUE(waitForFrames(6));
        controller->pressButton(CaptureController::StopRec);
    }
};

} // namespace

TEST_F(CaptureControllerTest, TheLiveVideoCoversTheViewerOnceThePreviewIsSetUp) {
    controller->PreviewSetUp(true);
    EXPECT_EQ(viewerArea->currentWidget(), &controller->picture());
    // The frames come at the size the window shows them at.
    Picture2& picture = controller->picture();
    // The first frames may still have another size, so the test waits until one matches the area
    // that a 704 by 576 picture takes up in the widget.
    ASSERT_TRUE(WaitFor([&] {
        return !picture.frame().isNull() &&
               picture.frame().size() ==
                   Picture2::FrameRect(QSize(704, 576), picture.size()).size();
    }));
    // Leaving the live video also stops the preview; it does not run on behind the viewer.
    controller->ShowStoredImage();
    EXPECT_EQ(viewerArea->currentWidget(), dv0);
    EXPECT_FALSE(capture.previewRunning());
}

TEST_F(CaptureControllerTest, AGrabNeedsTheFivePatientFieldsAndWritesTheFrameIntoScans) {
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    // A pointer to the field and the title that must be named when it is empty. The titles follow
    // the rows: row 0 is Title1, row 4 is Title5.
    struct Case {
        QString PatientInfo::*field;
        QString title;
    } cases[] = {{&PatientInfo::ownerName, "Title1"},
                 {&PatientInfo::patientId, "Title2"},
                 {&PatientInfo::patientName, "Title3"},
                 {&PatientInfo::birthDate, "Title4"},
                 {&PatientInfo::sex, "Title5"}};
    for (const Case& c : cases) {
        // Refilled in each round so that exactly one field is missing; otherwise the field cleared
        // in the round before would be reported again.
        setPatient("Miller", "Rex");
        patient.*c.field = QString();
        shown.clear();
        EXPECT_FALSE(controller->Grab(CaptureController::GrabOrigin::Menu));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Please enter " + c.title);
        EXPECT_EQ(shown[0].icon, QMessageBox::Information);
        // The patient is checked before anything is written, so a refused grab leaves no file
        // behind.
        EXPECT_FALSE(QFile::exists(grabFile()));
    }
    setPatient("Miller", "Rex");
    shown.clear();
    EXPECT_TRUE(controller->Grab(CaptureController::GrabOrigin::FootSwitch));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(QImageReader(grabFile()).size(), QSize(704, 576));
}

// A frame that cannot be written: the operator reads why nothing was grabbed.
TEST_F(CaptureControllerTest, AGrabThatCannotBeWrittenSaysSoInTheStatusBar) {
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    // With a plain file in its place the folder can be neither used nor created again. Unlike
    // withdrawn permissions, this also stops a test run as root.
    QDir(paths.scans()).removeRecursively();
    QFile blocker(paths.scans()); // a file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setPatient("Miller", "Rex");
    EXPECT_FALSE(controller->Grab(CaptureController::GrabOrigin::FootSwitch));
    EXPECT_FALSE(QFile::exists(grabFile()));
    // The whole list is compared, so the reason must appear once and with no other line beside it.
    EXPECT_EQ(statusTexts, QStringList{CaptureTexts().frameNotGrabbed});
    QFile::remove(paths.scans());
}

// The operator grabs looking at the animal: whatever the screen shows (a stored image, or no
// live video started yet), every way of grabbing brings the live video back and grabs it.
TEST_F(CaptureControllerTest, AGrabWhileAStoredImageIsShownGoesBackToLiveAndGrabs) {
    setPatient("Miller", "Rex");
    for (auto origin :
         {CaptureController::GrabOrigin::FootSwitch, CaptureController::GrabOrigin::Menu,
          CaptureController::GrabOrigin::Button}) {
        SCOPED_TRACE(int(origin));
        controller->PreviewSetUp(true);
        ASSERT_TRUE(waitForFrames(2));
        controller->ShowStoredImage();
        ASSERT_EQ(viewerArea->currentWidget(), dv0);
        ASSERT_FALSE(capture.previewRunning());
        // Emptied in each round, so the file found afterwards comes from this origin's grab and
        // has the first name again. The grab must also create the folder anew.
        QDir(paths.scans()).removeRecursively();
        statusTexts.clear();
        EXPECT_TRUE(controller->Grab(origin));
        EXPECT_EQ(viewerArea->currentWidget(), &controller->picture());
        // The grab is accepted before the live video is back, and its file may follow only when a
        // frame has arrived. That is why the file is waited for here, while the return value is
        // checked at once.
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(grabFile()); }));
        EXPECT_EQ(QImageReader(grabFile()).size(), QSize(704, 576));
        EXPECT_TRUE(capture.previewRunning());
        EXPECT_FALSE(statusTexts.contains(CaptureTexts().frameNotGrabbed));
    }
    // Never started: the same.
    auto fresh = makeController(capture);
    // The first controller left the preview of the shared capture running. It is stopped so that
    // the new controller, which never set one up, has to start it by itself.
    capture.stopPreview();
    QDir(paths.scans()).removeRecursively();
    EXPECT_TRUE(fresh->Grab(CaptureController::GrabOrigin::FootSwitch));
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(grabFile()); }));
}

TEST_F(CaptureControllerTest, OnlyTheGrabButtonNotesThatTheImportPollIsRunning) {
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    // These two grab as well but must leave no cmdSono_Click entry, so the count after the button
    // press is the button's alone.
    controller->Grab(CaptureController::GrabOrigin::Menu);
    controller->Grab(CaptureController::GrabOrigin::FootSwitch);
    EXPECT_FALSE(debugLog().contains("cmdSono_Click"));
    controller->pressButton(CaptureController::GrabFrame);
    EXPECT_EQ(debugLog().count("cmdSono_Click\tTimer läuft"), 1);
    // Marks a recording for the poll only, which switches it off; the capture itself is not
    // recording. The next press then adds no entry and the count stays 1.
    importPoll.setRecording(true);
    controller->pressButton(CaptureController::GrabFrame);
    EXPECT_EQ(debugLog().count("cmdSono_Click\tTimer läuft"), 1);
}

TEST_F(CaptureControllerTest, MoviesAreNumberedPerPatientAndThePollIsOffWhileRecording) {
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    controller->pressButton(CaptureController::StartRec);
    // The switch is checked straight after the press: the poll must be off from the start of the
    // recording, not only once frames are written.
    EXPECT_FALSE(importPoll.isOn());
    ASSERT_TRUE(waitForFrames(6));
    controller->pressButton(CaptureController::StartRec); // already recording: no new movie
    EXPECT_EQ(controller->lastMovieFile(), movieFile("Miller^Rex0.mpg"));
    ASSERT_TRUE(waitForFrames(2));
    controller->pressButton(CaptureController::StopRec);
    EXPECT_TRUE(importPoll.isOn());
    // The second movie of the same patient gets the next number, 1, as no other patient came in
    // between.
    record();
    EXPECT_TRUE(ProbeMovie(movieFile("Miller^Rex0.mpg")));
    EXPECT_TRUE(ProbeMovie(movieFile("Miller^Rex1.mpg")));
    // A capture button pressed for another patient in between starts the numbers again.
    setPatient("Smith", "Bella");
    // The Movie button records nothing; pressing it is enough to make Smith^Bella the remembered
    // patient. Back at Miller^Rex the count starts at 0 again instead of going on at 2.
    controller->pressButton(CaptureController::Movie);
    setPatient("Miller", "Rex");
    record();
    EXPECT_EQ(controller->lastMovieFile(), movieFile("Miller^Rex0.mpg"));
    EXPECT_FALSE(QFile::exists(movieFile("Miller^Rex2.mpg")));
}

TEST_F(CaptureControllerTest, IncompletePatientDataStartsNoRecordingAndLeavesThePollOn) {
    controller->PreviewSetUp(true);
    // The sex is the fifth required field, hence Title5 below.
    patient.sex.clear();
    controller->pressButton(CaptureController::StartRec);
    EXPECT_FALSE(capture.recording());
    // The poll may be switched off only once a recording is going to start; a refused one would
    // otherwise leave it off with no StopRec to follow.
    EXPECT_TRUE(importPoll.isOn());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Please enter Title5");
}

TEST_F(CaptureControllerTest, StopRecSwitchesThePollOnEvenWithoutARecording) {
    // Switches the poll off although nothing is being recorded, the state that StopRec has to
    // undo.
    importPoll.setRecording(true);
    controller->pressButton(CaptureController::StopRec);
    EXPECT_TRUE(importPoll.isOn());
    // No preview was set up in this test: StopRec itself brings the live video on.
    EXPECT_TRUE(capture.previewRunning());
}

TEST_F(CaptureControllerTest, ARecordingEndedByAFullDiskShowsItAndTurnsThePollBackOn) {
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    // The movie's name leads to a device that is always full.
    QDir().mkpath(paths.movies());
    // On Linux each write to /dev/full fails as on a disk without space. The link must bear the
    // name that the first movie of this patient gets, so that the recording writes through it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), movieFile("Miller^Rex0.mpg")));
    controller->pressButton(CaptureController::StartRec);
    // Nobody presses StopRec here; the failed write has to end the recording.
    ASSERT_TRUE(WaitFor([&] { return !capture.recording(); }));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text, "DISK FULL!");
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(importPoll.isOn());
    EXPECT_FALSE(controller->picture().recordingMark());
    // A movie that failed is not handed to the study.
    QSignalSpy handed(controller.get(), &CaptureController::handedToImport);
    // The press comes after the recording has ended by itself. The 300 ms give a wrongly started
    // copy time to report before its absence is accepted.
    controller->pressButton(CaptureController::StopRec);
    EXPECT_FALSE(handed.wait(300));
}

TEST_F(CaptureControllerTest, ARecordingThatCannotStartLeavesThePollOn) {
    test::RegisterFakeCaptureDevices();
    // A capture of its own that sees the plugged fake devices. It is declared before its
    // controller, so the controller is destroyed first.
    GstVideoCapture cardCapture(log, true);
    void* card = test::PlugFakeCaptureDevice(QStringLiteral("Taken Card"), false, false);
    // A plugged device appears in the list only after a while, so the recording must not be tried
    // before it is there.
    ASSERT_TRUE(WaitFor([&] { return cardCapture.videoSources().contains("Taken Card"); }));
    std::unique_ptr<CaptureController> cardController = makeController(cardCapture);
    cardController->pressButton(CaptureController::StartRec);
    EXPECT_FALSE(cardCapture.recording());
    // The grabs of the patient must still be imported.
    EXPECT_TRUE(importPoll.isOn());
    test::PullFakeCaptureDevice(card);
}

TEST_F(CaptureControllerTest, SendDoesNothingForAnEmptyViewerAndAsksForTheFirstArchive) {
    // With an empty viewer the press ends before the archive is looked at: no message 5, although
    // no archive is set either.
    controller->pressButton(CaptureController::Send);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(sends, 0);
    viewerHasImages = true;
    // Message 5 ends the press without remembering the patient, so the movie count goes on.
    record();
    setPatient("Smith", "Bella");
    controller->pressButton(CaptureController::Send);
    // Now there are images, so the press gets as far as the archive check and stops there.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "No archive configured.");
    // Smith^Bella pressed Send, but the refused press does not count: the counter still holds the
    // patient of the last recording.
    EXPECT_EQ(controller->movieCounter().lastKey(), "Miller^Rex");
    // Filling the first place in the list is enough for Send to go through. Only then does the
    // press reach the signal and remember the patient.
    settings.archives[0] = {QStringLiteral("ARCHIVE"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("104")};
    controller->pressButton(CaptureController::Send);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(controller->movieCounter().lastKey(), "Smith^Bella");
}

TEST_F(CaptureControllerTest, F2OnTheGrabButtonGrabsOnceAndF3OnMovieShowsTheLiveVideo) {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    auto* grab = new QPushButton(QStringLiteral("Grab Frame"));
    auto* movie = new QPushButton(QStringLiteral("Movie"));
    auto* other = new QPushButton(QStringLiteral("Stop Rec."));
    layout->addWidget(grab);
    layout->addWidget(movie);
    layout->addWidget(other);
    // The viewer moves into the panel before the panel becomes the central widget, because
    // QMainWindow deletes the central widget it replaces.
    layout->addWidget(viewerArea);
    window.setCentralWidget(panel);
    auto* menuGrab = new QAction(QStringLiteral("Grab Frame ..."), &window);
    // Has the same key as the grab button's own handling, so the count of this action tells which
    // of the two received F2.
    menuGrab->setShortcut(Qt::Key_F2);
    window.addAction(menuGrab);
    QSignalSpy menuGrabs(menuGrab, &QAction::triggered);
    controller->attachButton(grab, CaptureController::GrabFrame);
    controller->attachButton(movie, CaptureController::Movie);
    controller->attachButton(other, CaptureController::StopRec);
    window.show();
    window.activateWindow();
    // Shortcuts work only in the active window, so without this wait the menu's F2 could miss its
    // key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));

    grab->setFocus();
    QTest::keyClick(grab, Qt::Key_F2);
    // One entry in the log and no triggered action: the button takes the key itself and keeps it
    // from the menu, or one press would grab twice.
    EXPECT_EQ(debugLog().count("cmdSono_Click"), 1);
    EXPECT_EQ(menuGrabs.count(), 0);
    EXPECT_TRUE(QFile::exists(grabFile()));

    viewerArea->setCurrentWidget(dv0);
    movie->setFocus();
    QTest::keyClick(movie, Qt::Key_F2); // F2 on another element is the menu's
    EXPECT_EQ(menuGrabs.count(), 1);
    QTest::keyClick(movie, Qt::Key_F3);
    EXPECT_EQ(viewerArea->currentWidget(), &controller->picture());

    viewerArea->setCurrentWidget(dv0);
    other->setFocus();
    // Stop Rec. is attached like the others, which shows that the keys depend on the button's role
    // and not on being attached.
    QTest::keyClick(other, Qt::Key_F3); // ignored elsewhere
    EXPECT_EQ(viewerArea->currentWidget(), dv0);
}

TEST_F(CaptureControllerTest, EventsOfTheComponentShowTheirMessages) {
    controller->PreviewSetUp(true);
    // The signal is sent by hand, so the capture itself keeps running and can still deliver the
    // frames awaited below.
    emit capture.deviceLost();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "DEVICE LOST!");
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    // The text also stays in the picture area, where it can be read after the message box is
    // closed.
    EXPECT_EQ(controller->picture().message(), "DEVICE LOST!");
    EXPECT_TRUE(debugLog().contains("OnDeviceLost\tDEVICE LOST!"));

    // A recording that asks first starts on OK and is dropped on Cancel.
    ASSERT_TRUE(waitForFrames(2));
    for (auto [button, recording] :
         {std::pair{QMessageBox::Ok, true}, {QMessageBox::Cancel, false}}) {
        shown.clear();
        answer = button;
        // These options make the capture ask before it records. The options and the file are set
        // again in each round, ahead of the start.
        capture.setRecordingOptions({true, 0, 0, true, true},
                                    dir.filePath(QStringLiteral("ask.mpg")));
        // The question is answered inside this call by the fixture's answer, so the result can be
        // read right after it.
        capture.startRecording();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Ready to start recording!");
        EXPECT_EQ(capture.recording(), recording);
        capture.stopRecording();
    }
}

TEST_F(CaptureControllerTest, FullScreenShowsTheVideoAloneUntilTheOperatorLeaves) {
    controller->PreviewSetUp(true);
    controller->pressButton(CaptureController::FullScreen);
    EXPECT_TRUE(capture.fullScreen());
    // Finds the window by its object name among the top-level widgets. Hidden ones are passed
    // over, as a window that was left may still be waiting for its deletion.
    const auto shownFullScreen = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "Picture2FullScreen" && w->isVisible())
                return qobject_cast<Picture2*>(w);
        return static_cast<Picture2*>(nullptr);
    };
    Picture2* full = shownFullScreen();
    ASSERT_NE(full, nullptr);
    // Also without a window manager, which would otherwise leave it at its default size.
    EXPECT_EQ(full->geometry(), full->screen()->geometry());
    ASSERT_TRUE(WaitFor([&] { return !full->frame().isNull(); }));
    EXPECT_EQ(full->hint(), CaptureTexts().leaveFullScreen);
    ASSERT_TRUE(WaitFor([&] { return full->hint().isEmpty(); }, 8000)); // only a short while

    // The capture keys work here as in the main window.
    QSignalSpy handed(controller.get(), &CaptureController::handedToImport);
    // The key goes to the full-screen window, not to the main window's buttons, and the grab is
    // handed over before the key press returns.
    QTest::keyClick(full, Qt::Key_F2);
    ASSERT_EQ(handed.count(), 1);
    // The grab is seen there at once (the status bar is hidden), and its number once stored.
    EXPECT_FALSE(full->note().isEmpty());
    // Plays the part of the import, which reports the image number once the grab is stored: false
    // stands for a picture, 4 for its number.
    controller->showStored(false, 4);
    EXPECT_EQ(full->note(), CaptureTexts().imageStored.arg(4));
    EXPECT_EQ(handed.at(0).at(0).toString(), grabFile());
    EXPECT_EQ(QImageReader(grabFile()).size(), QSize(704, 576));
    // F3 asks for live video, which is already showing, so full screen must not be left.
    QTest::keyClick(full, Qt::Key_F3);
    EXPECT_TRUE(capture.fullScreen());
    EXPECT_TRUE(capture.previewRunning());
    // The recording's keys work there too, and the mark with its time shows in full screen.
    QTest::keyClick(full, Qt::Key_F7);
    ASSERT_TRUE(WaitFor([&] { return capture.recording(); }));
    ASSERT_TRUE(WaitFor([&] { return full->recordingMark(); }));
    EXPECT_TRUE(full->recordingText().startsWith("REC 0:0")) << full->recordingText().toStdString();
    QTest::keyClick(full, Qt::Key_F8);
    ASSERT_TRUE(WaitFor([&] { return !capture.recording() && !full->recordingMark(); }));
    // Escape and a double click leave; the window goes once the event that left is done,
    // and the next full screen is a new window that is left the same way.
    const std::function<void(Picture2*)> ways[] = {
        [](Picture2* w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](Picture2* w) { QTest::mouseDClick(w, Qt::LeftButton); },
    };
    for (const auto& leave : ways) {
        // Becomes null when the window is deleted, so the test can ask about it without touching a
        // dead object.
        QPointer<Picture2> window = full;
        leave(full);
        EXPECT_FALSE(capture.fullScreen());
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        // The deletion is put off until the event that left full screen is over, and no event loop
        // runs here to carry it out. It is therefore sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        // Each round ends in full screen again, so the next way has a window to leave. The one
        // opened by the last round is left after the loop.
        controller->pressButton(CaptureController::FullScreen);
        full = shownFullScreen();
        ASSERT_NE(full, nullptr);
    }
    QTest::keyClick(full, Qt::Key_Escape);
    EXPECT_FALSE(capture.fullScreen());
}

TEST_F(CaptureControllerTest, SettingThePreviewUpAgainKeepsTheRunningPreview) {
    // Listens before the first set-up so that the first start is counted too.
    QSignalSpy started(&capture, &VideoCapture::previewStarted);
    controller->PreviewSetUp(true);
    ASSERT_TRUE(WaitFor([&] { return started.count() == 1; }));
    // Every resize of the main window sets the preview up again.
    for (int i = 0; i < 5; ++i)
        controller->PreviewSetUp(i % 2 == 0);
    // The frames show that the preview is still alive, and the count that it was not restarted,
    // which would make the picture flicker at each resize.
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(started.count(), 1);
    // A changed input does restart it.
    settings.videoIn = 0;
    controller->PreviewSetUp(false);
    ASSERT_TRUE(WaitFor([&] { return started.count() == 2; }));
}

TEST_F(CaptureControllerTest, TheVideoWindowOptionsMoveTheVideoIntoAWindowOfItsOwnAndBack) {
    controller->PreviewSetUp(true);
    VideoWindowOptions options;
    options.embedded = false;
    options.stayOnTop = true;
    // 480 by 200 has not the shape of the video, so the size check below shows that the window
    // follows the options and not the frame.
    options.placement = QRect(20, 20, 480, 200);
    capture.setWindowOptions(options);
    // Looks for the window anew at each call, since it goes away when the video is embedded again.
    // Gives null when no visible one exists.
    auto ownWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "Picture2Window" && w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_NE(ownWindow(), nullptr);
    EXPECT_EQ(ownWindow()->size(), QSize(480, 200));
    EXPECT_TRUE(ownWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    options.embedded = true;
    capture.setWindowOptions(options);
    EXPECT_EQ(ownWindow(), nullptr);
}

TEST(Picture2, TheFrameIsPlacedByTheAspectMode) {
    using Aspect = VideoWindowOptions::Aspect;
    // Take a frame of 800 by 600 in a widget of 400 by 400. Box uses the smaller scale, 400/800,
    // giving 400 by 300 with (400 - 300) / 2 = 50 above. Pan uses the larger, 400/600, giving 533
    // by 400, so the left edge lies at -66 and both sides are cut off. Stretch fills the widget
    // and ignores the shape. An empty frame gives an empty rectangle, without a division by zero.
    struct Case {
        QSize frame, widget;
        Aspect aspect;
        QRect placed;
    } cases[] = {
        {{704, 576}, {704, 576}, Aspect::Box, {0, 0, 704, 576}},
        {{800, 600}, {400, 400}, Aspect::Box, {0, 50, 400, 300}},
        {{800, 600}, {400, 400}, Aspect::Pan, {-66, 0, 533, 400}},
        {{800, 600}, {400, 400}, Aspect::Stretch, {0, 0, 400, 400}},
        {{0, 0}, {400, 400}, Aspect::Box, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Picture2::FrameRect(c.frame, c.widget, c.aspect), c.placed) << c.frame.width();
}

TEST_F(CaptureControllerTest, QuickGrabsAreEachHandedToTheImportUnderANameOfTheirOwn) {
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    QSignalSpy handed(controller.get(), &CaptureController::handedToImport);
    // A foot switch pressed faster than the import takes the files.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(controller->Grab(CaptureController::GrabOrigin::FootSwitch));
        // Waits for one new frame only; the files of the earlier grabs are still lying in scans.
        ASSERT_TRUE(waitForFrames(1));
    }
    ASSERT_EQ(handed.count(), 10);
    QSet<QString> placed;
    for (const QList<QVariant>& signal : handed)
        placed.insert(signal.at(0).toString());
    // A set drops equal names, so a size of 10 means that no grab reused the name of another.
    EXPECT_EQ(placed.size(), 10);
    for (const QString& path : placed)
        EXPECT_EQ(QImageReader(path).size(), QSize(704, 576)) << path.toStdString();
    EXPECT_EQ(handed.at(0).at(0).toString(), grabFile());
    // The first grab has no number, so the tenth ends in 9.
    EXPECT_EQ(handed.at(9).at(0).toString(), paths.file("scans/quarnel_9.jpg"));
    // Only the grabs are in the folder, nothing half written.
    EXPECT_EQ(QDir(paths.scans()).entryList(QDir::Files | QDir::Hidden).size(), 10);
}

TEST_F(CaptureControllerTest, StopRecHandsACopyOfTheMovieToTheImportAndKeepsItInMovies) {
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    QSignalSpy handed(controller.get(), &CaptureController::handedToImport);
    record();
    // Unlike a grab, the movie is handed over after StopRec has returned, so its signal is waited
    // for.
    ASSERT_TRUE(handed.wait(10000));
    const QString placed = handed.at(0).at(0).toString();
    EXPECT_EQ(placed, paths.file("scans/Miller^Rex0.mpg"));
    QFile movie(movieFile("Miller^Rex0.mpg")), copy(placed);
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Equal bytes show that the copy was complete when it was announced; the import could
    // otherwise read half a movie.
    EXPECT_EQ(copy.readAll(), movie.readAll());
    EXPECT_TRUE(handed.at(0).at(1).toBool()); // a movie
    // Stored only once the import has taken it.
    EXPECT_TRUE(statusTexts.isEmpty());
    // The next movie of the patient goes beside the one the import has not taken yet.
    record();
    ASSERT_TRUE(handed.wait(10000));
    EXPECT_EQ(handed.at(1).at(0).toString(), paths.file("scans/Miller^Rex1.mpg"));
    EXPECT_TRUE(ProbeMovie(handed.at(1).at(0).toString()));
    // Called by hand in place of the import. The number appears only in the text for a picture; a
    // movie is reported without it.
    controller->showStored(false, 4);
    EXPECT_EQ(statusTexts.last(), "Image 4 stored");
    controller->showStored(true, 5);
    EXPECT_EQ(statusTexts.last(), "Movie stored");
}

TEST_F(CaptureControllerTest, WithTheH264CompressorSetTheMovieIsAnMp4FileHandedToTheImport) {
    // Changed after the controller was made and still in effect, so the setting is read when a
    // recording starts and not kept from the construction.
    settings.videoCompressor = 1;
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    QSignalSpy handed(controller.get(), &CaptureController::handedToImport);
    record();
    EXPECT_EQ(controller->lastMovieFile(), movieFile("Miller^Rex0.mp4"));
    ASSERT_TRUE(handed.wait(10000));
    EXPECT_EQ(handed.at(0).at(0).toString(), paths.file("scans/Miller^Rex0.mp4"));
    const auto movie = ProbeMovie(movieFile("Miller^Rex0.mp4"));
    ASSERT_TRUE(movie);
    // The content is checked as well as the extension, since a renamed MPEG-2 file would pass the
    // name checks above.
    EXPECT_EQ(movie->codec, "h264");
}

TEST_F(CaptureControllerTest, MoviesRecordedOneAfterTheOtherReachTheImportInTheirOrder) {
    controller->PreviewSetUp(true);
    ASSERT_TRUE(waitForFrames(2));
    QSignalSpy handed(controller.get(), &CaptureController::handedToImport);
    // The second recording ends while the first movie may still be on its way.
    for (int i = 0; i < 3; ++i)
        record();
    ASSERT_TRUE(WaitFor([&] { return handed.count() == 3; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(handed.at(i).at(0).toString(),
                  paths.file(QStringLiteral("scans/Miller^Rex%1.mpg").arg(i)));
    EXPECT_TRUE(statusTexts.isEmpty()); // nothing is stored before the import has it
}

TEST_F(CaptureControllerTest, TheLostDeviceComingBackResumesThePreviewWithAStatusLine) {
    test::RegisterFakeCaptureDevices();
    GstVideoCapture cardCapture(log, true);
    // The last argument tells apart devices of the same name; A1 is the one that is lost and comes
    // back later. The returned pointer is needed to pull the device again.
    void* card = test::PlugFakeCaptureDevice("Fake Camera", false, true, "A1");
    ASSERT_TRUE(WaitFor([&] { return cardCapture.videoSources().contains("Fake Camera"); }));
    std::unique_ptr<CaptureController> cardController = makeController(cardCapture);
    QSignalSpy handed(cardController.get(), &CaptureController::handedToImport);
    QSignalSpy lost(&cardCapture, &VideoCapture::deviceLost);
    cardController->PreviewSetUp(true);
    ASSERT_TRUE(WaitFor([&] { return cardCapture.framesReceived() > 3; }));

    // Pulled during a recording: what was recorded stays playable and reaches the study.
    cardController->pressButton(CaptureController::StartRec);
    ASSERT_TRUE(cardCapture.recording());
    const qint64 before = cardCapture.framesReceived();
    // Lets more than five frames into the recording first, so that there is something to play once
    // the device is gone.
    ASSERT_TRUE(WaitFor([&] { return cardCapture.framesReceived() > before + 5; }));
    test::PullFakeCaptureDevice(card);
    // Both signals are awaited together because the test relies on neither coming first. Nobody
    // pressed StopRec: the loss itself ends the movie and hands it over.
    ASSERT_TRUE(WaitFor([&] { return lost.count() == 1 && handed.count() == 1; }));
    EXPECT_FALSE(cardCapture.previewRunning());
    EXPECT_TRUE(importPoll.isOn());
    EXPECT_TRUE(ProbeMovie(handed.at(0).at(0).toString()));
    EXPECT_EQ(cardController->picture().message(), "DEVICE LOST!");

    // Another camera of the same model is not the one that went.
    void* other = test::PlugFakeCaptureDevice("Fake Camera", false, true, "B2");
    ASSERT_TRUE(WaitFor([&] { return cardCapture.videoSources().size() == 1; }));
    // Lets events still queued for the new device be handled; only then does a preview that is
    // still off mean something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cardCapture.previewRunning());

    // Cleared so that the comparison below sees only what the return of the device adds.
    statusTexts.clear();
    card = test::PlugFakeCaptureDevice("Fake Camera", false, true, "A1");
    ASSERT_TRUE(WaitFor([&] { return cardCapture.previewRunning(); }));
    ASSERT_TRUE(WaitFor([&] { return cardController->picture().message().isEmpty(); }));
    EXPECT_EQ(statusTexts, QStringList{"Fake Camera is back: live video resumed"});
    // It is again the first source, so the next preview set-up stays on it.
    cardController->PreviewSetUp(false);
    // Counts from here on, because frames received before the new set-up would prove nothing about
    // it.
    const qint64 resumed = cardCapture.framesReceived();
    ASSERT_TRUE(WaitFor([&] { return cardCapture.framesReceived() > resumed + 3; }));
    EXPECT_EQ(cardCapture.activeDeviceName(), "Fake Camera");
    EXPECT_EQ(cardCapture.videoSources().size(), 2);

    // Once the operator has left the live video, a returning device waits for it.
    test::PullFakeCaptureDevice(card);
    ASSERT_TRUE(WaitFor([&] { return lost.count() == 2; }));
    // The operator turns to the stored images while the device is missing, which withdraws the
    // wish for live video. The return of A1 is then noticed in the list but starts no preview.
    cardController->ShowStoredImage();
    card = test::PlugFakeCaptureDevice("Fake Camera", false, true, "A1");
    ASSERT_TRUE(WaitFor([&] { return cardCapture.videoSources().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(cardCapture.previewRunning());
    test::PullFakeCaptureDevice(card);
    test::PullFakeCaptureDevice(other);
}

TEST(CaptureTexts, TheStatusLinesAndTheHintComeInTheThreeLanguages) {
    const CaptureTexts builtIn;
    // Indexed by the language number that the database is opened with: 0 German, 1 English, 2
    // Swedish.
    CaptureTexts byLanguage[3];
    for (int language = 0; language < 3; ++language) {
        QTemporaryDir dir;
        Log log(dir.filePath("Logs"));
        LanguageDatabase db(QStringLiteral(TORVELLE_BUILT_APP_DIR "/GUI/guilang.dat"), language,
                            log);
        byLanguage[language] = LoadCaptureTexts(db);
    }
    // Pointers to the members let one loop compare each text across the languages. A text added to
    // CaptureTexts is checked only once it is listed here.
    const QString CaptureTexts::*fields[] = {
        &CaptureTexts::imageStored,     &CaptureTexts::movieStored, &CaptureTexts::movieNotStored,
        &CaptureTexts::frameNotGrabbed, &CaptureTexts::deviceBack,  &CaptureTexts::leaveFullScreen,
        &CaptureTexts::deviceLost,      &CaptureTexts::diskFull,    &CaptureTexts::readyToRecord};
    for (const auto field : fields) {
        // English is the built-in text; German (0) and Swedish (2) are their own.
        EXPECT_EQ(byLanguage[1].*field, builtIn.*field);
        EXPECT_NE(byLanguage[0].*field, builtIn.*field) << (builtIn.*field).toStdString();
        EXPECT_NE(byLanguage[2].*field, builtIn.*field) << (builtIn.*field).toStdString();
        // German and Swedish must also differ from each other, so a column copied from one to the
        // other is noticed.
        EXPECT_NE(byLanguage[0].*field, byLanguage[2].*field);
        // A number or a device name goes where the English text has it.
        for (const CaptureTexts& texts : byLanguage)
            EXPECT_EQ((texts.*field).contains("%1"), (builtIn.*field).contains("%1"));
    }
    // Without the language database the built-in texts stay.
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    // The folder is new and empty, so the file does not exist. Asking for German shows that the
    // English built-in text is what remains.
    LanguageDatabase missing(dir.filePath("GUI/guilang.dat"), 0, log);
    EXPECT_EQ(LoadCaptureTexts(missing).movieStored, builtIn.movieStored);
}

// Pictures of the live video in full screen with its hint, one per language, for a person to
// look at: TORVELLE_SCREENSHOT_DIR=/tmp/shots capture_tests --gtest_filter='*Screenshots*'
TEST_F(CaptureControllerTest, ScreenshotsOfTheFullScreenHintInEveryLanguage) {
    const QString shots = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    // Skipped rather than passed, so a normal run shows that no pictures were made.
    if (shots.isEmpty())
        GTEST_SKIP() << "TORVELLE_SCREENSHOT_DIR is not set";
    controller->PreviewSetUp(true);
    controller->pressButton(CaptureController::FullScreen);
    Picture2* full = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Picture2FullScreen" && w->isVisible())
            full = qobject_cast<Picture2*>(w);
    ASSERT_NE(full, nullptr);
    // Waits for a frame of the final size, so that the picture does not show the hint over an
    // empty area or a frame meant for a smaller one.
    ASSERT_TRUE(WaitFor([&] {
        return full->frame().size() == Picture2::FrameRect(QSize(704, 576), full->size()).size();
    }));
    const char* names[] = {"de", "en", "sv"};
    for (int language = 0; language < 3; ++language) {
        Log textLog(dir.filePath("TextLogs"));
        LanguageDatabase db(QStringLiteral(TORVELLE_BUILT_APP_DIR "/GUI/guilang.dat"), language,
                            textLog);
        const CaptureTexts texts = LoadCaptureTexts(db);
        // The hint is set directly for each language, as the controller's own texts do not change
        // during the test.
        full->setHint(texts.leaveFullScreen);
        EXPECT_TRUE(full->grab().save(shots + "/fullscreen-hint-" + names[language] + ".png"));
        // A recording of 1:05 and the note of a stored grab, as the operator sees them there.
        full->setHint({});
        full->setRecording(true, QDateTime::currentDateTime().addSecs(-65));
        full->flashNote(texts.imageStored.arg(7));
        EXPECT_TRUE(
            full->grab().save(shots + "/fullscreen-recording-grab-" + names[language] + ".png"));
        // Ends the mark, so the hint picture of the next language is taken without it.
        full->setRecording(false);
    }
}

// The recording mark counts the time recorded in minutes and seconds from the recording's
// start, also for a window opened in its middle; a grab's note goes again after a moment.
TEST(Picture2Marks, TheRecordingMarkCountsItsTimeAndAGrabNoteGoesAgain) {
    Picture2 picture;
    const QDateTime now = QDateTime::currentDateTime();
    const std::pair<int, const char*> cases[] = {
        {0, "REC 0:00"}, {9, "REC 0:09"}, {65, "REC 1:05"}, {3600, "REC 60:00"}};
    for (const auto& [seconds, text] : cases) {
        // The start is moved back instead of waiting: a start 65 seconds ago must read 1:05.
        // Minutes are not turned into hours, so 3600 seconds read 60:00.
        picture.setRecording(true, now.addSecs(-seconds));
        EXPECT_EQ(picture.recordingText(), QString::fromLatin1(text));
    }
    picture.setRecording(false);
    EXPECT_FALSE(picture.recordingMark());
    picture.flashNote(QStringLiteral("Image 3 stored"));
    EXPECT_EQ(picture.note(), "Image 3 stored");
    // No call clears the note; it has to vanish by itself within the three seconds allowed here.
    EXPECT_TRUE(WaitFor([&] { return picture.note().isEmpty(); }, 3000));
}
