#include "app/CaptureWiring.h"

#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/ui/CaptureController.h"
#include "acquisition/ui/CaptureTexts.h"
#include "acquisition/ui/Picture2.h"
#include "app/ImportWiring.h"
#include "app/ViewerWiring.h"
#include "database/PatientFieldModel.h"
#include "dicomnet/DicomFiles.h"
#include "support/MainWindowFixture.h"
#include "support/Wait.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void FillPatient(Workstation& ws) {
    const QStringList values = {"Miller", "110", "Rex", "01.02.2020", "M"};
    for (int row = 0; row < values.size(); ++row)
        ws.patient.fields().setValue(PatientField(row), values[row]);
}

// The folder goes after the window that lives in it.
struct Folder {
    TestProgramFolder folder;
};

// A shown main window with live video on a program folder with its folders and database, and
// the five patient fields filled.
struct PatientWindow : Folder, MainWindow {
    PatientWindow() : MainWindow(folder, true) {
        FillPatient(*ws);
        show({1100, 800});
    }
    CaptureWiring& wiring() { return *parts->capture(); }
};

} // namespace

TEST(CaptureWiring, TheMainWindowShowsLiveVideoAndTheMenuGrabsAFrameOfThePatientIntoScans) {
    TestProgramFolder folder;
    MainWindow window(folder, true);
    MainForm& form = window.form();
    CaptureWiring& wiring = *window.parts->capture();
    for (Command command :
         {Command::SonoGrabFrame, Command::SonoStartRecording, Command::SonoStopRecording,
          Command::SonoLiveVideo, Command::SonoSend, Command::SonoFullScreen})
        EXPECT_TRUE(form.button(command)->isEnabled()) << InfoOf(command).objectName;
    EXPECT_TRUE(form.action(Command::FileGrabFrame)->isEnabled());

    window.show({1100, 800});
    Picture2& picture = wiring.controller().picture();
    // The preview branch paints before the full-size branch has its first frame to grab.
    ASSERT_TRUE(WaitFor(
        [&] { return !picture.frame().isNull() && !wiring.capture().currentFrame().isNull(); }));
    EXPECT_EQ(form.viewerArea()->currentWidget(), &picture);

    // Without the five patient fields nothing is written (the message box is answered).
    wiring.controller().setMessageBox([](QMessageBox::Icon, const QString&, const QString&,
                                         QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    form.action(Command::FileGrabFrame)->trigger();
    EXPECT_FALSE(QFile::exists(folder.file("scans/quarnel.jpg")));
    FillPatient(*window.ws);
    form.action(Command::FileGrabFrame)->trigger();
    EXPECT_EQ(QImageReader(folder.file("scans/quarnel.jpg")).size(), QSize(704, 576));

    // Showing a stored image brings the viewer to the front and stops the live video.
    emit window.parts->viewer().storedImageToBeShown();
    EXPECT_NE(form.viewerArea()->currentWidget(), &picture);
    EXPECT_FALSE(wiring.capture().previewRunning());
    form.close();
}

TEST(CaptureWiring, AGrabAndARecordingOfThePatientBecomeItsStillImageAndMovieImage) {
    PatientWindow window;
    ASSERT_TRUE(window.prepared);
    Workstation& ws = *window.ws;
    MainForm& form = window.form();
    CaptureWiring& wiring = window.wiring();
    ImportWiring& import = window.parts->import();
    ImportPoll& poll = import.poll();
    poll.start();
    ASSERT_TRUE(WaitFor([&] { return wiring.capture().framesReceived() > 2; }));
    auto pollTwice = [&] { // the first sees the file, the second finds it settled
        import.Timer1_Timer();
        import.Timer1_Timer();
    };
    auto stored = [&] { return QDir(ws.paths.dcmImg()).entryList({"*.dcm"}, QDir::Files); };

    form.action(Command::FileGrabFrame)->trigger();
    pollTwice();
    ASSERT_EQ(stored().size(), 1);
    DicomError error;
    auto still = ReadDicomFile(ws.paths.dcmImg() + "/" + stored().front(), error);
    ASSERT_TRUE(still) << error.description.toStdString();
    EXPECT_EQ(still->patientName(), "Miller^Rex");
    EXPECT_FALSE(still->isMovie());
    // The status line tells what the import stored, once it has.
    const CaptureTexts texts = LoadCaptureTexts(ws.language);
    EXPECT_TRUE(WaitFor([&] { return form.statusText() == texts.imageStored.arg(1); }))
        << form.statusText().toStdString();

    form.button(Command::SonoStartRecording)->click();
    EXPECT_FALSE(poll.isOn());
    const qint64 recorded = wiring.capture().framesReceived();
    ASSERT_TRUE(WaitFor([&] { return wiring.capture().framesReceived() > recorded + 25; }));
    form.button(Command::SonoStopRecording)->click();
    EXPECT_TRUE(poll.isOn());
    const QString movie = ws.paths.movies() + "/Miller^Rex0.mpg";
    ASSERT_TRUE(QFile::exists(movie));
    // The finished movie is handed to the import by itself and becomes a movie image; the
    // recording stays in Movies.
    ASSERT_TRUE(WaitFor([&] {
        pollTwice();
        return stored().size() == 2;
    }));
    EXPECT_TRUE(QFile::exists(movie));
    EXPECT_TRUE(WaitFor([&] { return form.statusText() == texts.movieStored; }))
        << form.statusText().toStdString();
    int movies = 0;
    for (const QString& name : stored()) {
        auto image = ReadDicomFile(ws.paths.dcmImg() + "/" + name, error);
        ASSERT_TRUE(image) << error.description.toStdString();
        if (image->isMovie()) {
            ++movies;
            EXPECT_EQ(image->transferSyntax(), "1.2.840.10008.1.2.4.100");
            EXPECT_EQ(image->patientName(), "Miller^Rex");
            EXPECT_FALSE(image->movieStream().isEmpty());
        }
    }
    EXPECT_EQ(movies, 1);
    form.close();
}

TEST(CaptureWiring, TheProgramStartsTheLivePreviewAndStopsItWhenClosed) {
    TestProgramFolder folder;
    QProcess process;
    torvelle::test::StartWorkstation(process, folder);
    const QString debugLog = folder.file("Logs/Debug.log");
    QDeadlineTimer deadline(20000);
    while (!ReadText(debugLog).contains("OnPreviewStarted\tvideo size: 704 x576") &&
           !deadline.hasExpired())
        process.waitForFinished(50);
    EXPECT_TRUE(ReadText(debugLog).contains("OnPreviewStarted\tcurrent frame rate: 25.00 fps."));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_TRUE(ReadText(debugLog).contains("OnInactive\t-(done.)"));
}

TEST(CaptureWiring, ClosingTheWindowDuringARecordingLeavesTheImportPollOff) {
    PatientWindow window;
    ASSERT_TRUE(window.prepared);
    MainForm& form = window.form();
    CaptureWiring& wiring = window.wiring();
    ImportPoll& poll = window.parts->importPoll();
    poll.start();
    ASSERT_TRUE(WaitFor([&] { return wiring.capture().framesReceived() > 2; }));
    form.button(Command::SonoStartRecording)->click();
    ASSERT_TRUE(wiring.capture().recording());

    form.close();
    // The end of the recording must not bring the poll back while the program ends.
    EXPECT_FALSE(wiring.capture().recording());
    EXPECT_FALSE(poll.isOn());
}

TEST(CaptureWiring, TheMenusOpenAndTheirKeysWorkSoF2GrabsAFrame) {
    PatientWindow window;
    ASSERT_TRUE(window.prepared);
    MainForm& form = window.form();
    form.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window.wiring().capture().framesReceived() > 2; }));
    for (QAction* menu : form.menuBar()->actions())
        EXPECT_TRUE(menu->isEnabled()) << menu->text().toStdString();
    QTest::keyClick(form.imageComment(), Qt::Key_F2);
    EXPECT_TRUE(QFile::exists(window.folder.file("scans/quarnel.jpg")));
    form.close();
}

// A vet on the foot switch grabs about once a second; ten grabs half a second apart are ten
// images of the patient in the study, none lost to another.
TEST(CaptureWiring, TenGrabsHalfASecondApartAreTenImagesOfThePatient) {
    PatientWindow window;
    ASSERT_TRUE(window.prepared);
    Workstation& ws = *window.ws;
    window.parts->importPoll().start();
    ASSERT_TRUE(WaitFor([&] { return window.wiring().capture().framesReceived() > 2; }));
    QAction* grab = window.form().action(Command::FileGrabFrame);
    for (int i = 0; i < 10; ++i) {
        grab->trigger();
        QTest::qWait(500); // the operator's pace, not a wait for a result
    }
    StudyStrip& strip = window.parts->viewer().strip();
    ASSERT_TRUE(WaitFor([&] { return strip.thumbnailCount() == 10; }))
        << strip.thumbnailCount() << " images";
    QSet<QString> studies;
    for (int n = 1; n <= 10; ++n) {
        DicomError error;
        auto image = ReadDicomFile(strip.slot(n).filePath, error);
        ASSERT_TRUE(image) << error.description.toStdString();
        EXPECT_EQ(image->patientName(), "Miller^Rex");
        EXPECT_EQ(image->patientId(), "110");
        studies.insert(image->studyInstanceUid());
    }
    EXPECT_EQ(studies.size(), 1);
    EXPECT_EQ(QDir(ws.paths.dcmImg()).entryList({"*.dcm"}, QDir::Files).size(), 10);
    EXPECT_TRUE(QDir(ws.paths.scans()).entryList(QDir::Files).isEmpty());
    window.form().close();
}

// A grab during a recording reaches the strip at once, not at Stop, and its content time is
// the moment of the grab, not that of its import.
TEST(CaptureWiring, AGrabDuringARecordingIsShownAtOnceWithTheMomentOfTheGrab) {
    PatientWindow window;
    ASSERT_TRUE(window.prepared);
    Workstation& ws = *window.ws;
    MainForm& form = window.form();
    CaptureWiring& wiring = window.wiring();
    ImportPoll& poll = window.parts->importPoll();
    poll.start();
    ASSERT_TRUE(WaitFor([&] { return wiring.capture().framesReceived() > 2; }));
    form.button(Command::SonoStartRecording)->click();
    ASSERT_TRUE(wiring.capture().recording());
    ASSERT_FALSE(poll.isOn());
    // The clock says 09:00:00 when the grab is taken, and goes on (to the real time) after.
    const QDateTime grabbedAt(QDate::currentDate(), QTime(9, 0, 0));
    ws.patient.now = [grabbedAt] { return grabbedAt; };
    form.action(Command::FileGrabFrame)->trigger();
    ws.patient.now = [] { return QDateTime::currentDateTime(); };
    StudyStrip& strip = window.parts->viewer().strip();
    ASSERT_TRUE(WaitFor([&] { return strip.thumbnailCount() == 1; }));
    EXPECT_TRUE(wiring.capture().recording()); // still recording
    DicomError error;
    auto grab = ReadDicomFile(strip.slot(1).filePath, error);
    ASSERT_TRUE(grab) << error.description.toStdString();
    for (Tag tag : {tags::ContentTime, tags::AcquisitionTime})
        EXPECT_EQ(grab->text(tag).trimmed(), "090000");
    EXPECT_EQ(grab->text(tags::ContentDate).trimmed(), grabbedAt.toString("yyyyMMdd"));
    form.button(Command::SonoStopRecording)->click();
    form.close();
}
