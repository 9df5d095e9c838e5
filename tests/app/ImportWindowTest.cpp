// The road of a dropped file through the real poll of a main window on a temporary folder.
#include "app/DatabaseStartup.h"
#include "app/ImportWiring.h"
#include "app/ViewerWiring.h"
#include "core/Texts.h"
#include "database/FreeSpace.h"
#include "dicomnet/DicomFiles.h"
#include "study/StoreReconciliation.h"
#include "support/AnswerBox.h"
#include "support/DatabaseLock.h"
#include "support/ImageFixtures.h"
#include "support/MainWindowFixture.h"
#include "support/StoredImages.h"
#include "support/Wait.h"
#include "viewer/ViewerContext.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace torvelle;
using torvelle::test::TestProgramFolder;

namespace {

class ImportWindow : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        import = &parts->import();
        PatientFieldModel& fields = ws->patient.fields();
        fields.setValue(PatientField::OwnerName, "Müller");
        fields.setValue(PatientField::PatientId, "4711");
        fields.setValue(PatientField::PatientName, "Åsa");
        fields.setValue(PatientField::BirthDate, "01.02.2019");
        fields.setValue(PatientField::Sex, "F");
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        QSqlDatabase::removeDatabase("import-test");
    }
    // Two ticks: the first sees the files, the second finds them unchanged and takes them.
    void PollTwice() {
        import->Timer1_Timer();
        import->Timer1_Timer();
    }
    QStringList Stored(const char* pattern) const {
        return QDir(ws->paths.dcmImg()).entryList({pattern}, QDir::Files);
    }
    int ImageRows() {
        const QString n = Value("SELECT COUNT(*) FROM Images");
        return n.isEmpty() ? -1 : n.toInt();
    }
    // One column of the first row a query gives; empty when it gives none.
    QString Value(const QString& sql) {
        QSqlDatabase db = QSqlDatabase::contains("import-test")
                              ? QSqlDatabase::database("import-test")
                              : QSqlDatabase::addDatabase("QSQLITE", "import-test");
        db.setDatabaseName(ws->paths.localDb());
        db.open();
        QSqlQuery q(db);
        q.exec(sql);
        const QString value = q.next() ? q.value(0).toString() : QString();
        db.close();
        return value;
    }
    int ErrorLines() const {
        return int(fixtures::ReadFileBytes(ws->log.errorLogPath()).count("\r\n"));
    }
    StudyStrip& strip() { return parts->viewer().strip(); }

    ImportWiring* import = nullptr;
};

} // namespace

TEST_F(ImportWindow, ASettledJpegBecomesAStoredImageOfThePatientWithThumbnailSlotAndRow) {
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/frame.jpg", 1024, 768));
    PollTwice();
    const QStringList dicom = Stored("*.dcm");
    ASSERT_EQ(dicom.size(), 1);
    EXPECT_EQ(Stored("*.jpg").size(), 1);
    EXPECT_TRUE(QDir(ws->paths.scans()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(strip().thumbnailCount(), 1);
    EXPECT_EQ(ImageRows(), 1);
    DicomError error;
    auto image = ReadDicomFile(ws->paths.dcmImg() + "/" + dicom.front(), error);
    ASSERT_TRUE(image) << error.description.toStdString();
    EXPECT_EQ(image->text(tags::PatientName), "Müller^Åsa");
    EXPECT_EQ(image->text(tags::PatientId), "4711");
    EXPECT_EQ(image->text(tags::StudyInstanceUid), ws->patient.CurrentStudyUID);
    EXPECT_EQ(dicom.front(), image->sopInstanceUid() + ".dcm");
    EXPECT_EQ(ErrorLines(), 0) << fixtures::ReadFileBytes(ws->log.errorLogPath()).toStdString();
}

// A dropped picture that joined the study is named in the status bar (German here) once the poll
// has finished with it, a DICOM file by its patient.
TEST_F(ImportWindow, AnImportedFileIsNamedInTheStatusBar) {
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/frame.jpg", 320, 240));
    PollTwice();
    ASSERT_TRUE(test::WaitFor([&] { return form->statusText() == "Bild 1 importiert: frame.jpg"; }))
        << form->statusText().toStdString();
    const QString dicom = test::WriteStoredImage(ws->paths.scans(), {});
    ASSERT_FALSE(dicom.isEmpty());
    PollTwice();
    // A DICOM file is named by whose image it is: it may be another patient's.
    ASSERT_TRUE(test::WaitFor([&] {
        return form->statusText() == "Bild von 4711, Miller, Rex gespeichert – anderer Patient, "
                                     "nicht in der Bildleiste";
    })) << form->statusText().toStdString();
}

TEST_F(ImportWindow, TwoHundredFilesAreAllImportedOnceWhileTheWindowKeepsTakingEvents) {
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + QString("/f%1.jpg").arg(i), 64, 48));
    int ticksDuringImport = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticksDuringImport; });
    heartbeat.start(0);
    PollTwice();
    heartbeat.stop();
    EXPECT_EQ(Stored("*.dcm").size(), 200);
    EXPECT_EQ(ImageRows(), 200);
    EXPECT_EQ(strip().thumbnailCount(), 200);
    EXPECT_TRUE(QDir(ws->paths.scans()).entryList(QDir::Files).isEmpty());
    EXPECT_GT(ticksDuringImport, 200); // the event loop ran between the files
    PollTwice();
    EXPECT_EQ(ImageRows(), 200);
}

TEST_F(ImportWindow, ADicomFileWhoseNameIsStoredGetsANewUidAndTheOldFileIsUntouched) {
    const QString existing = test::WriteStoredImage(ws->paths.dcmImg());
    const QByteArray before = fixtures::ReadFileBytes(existing);
    const QString name = QFileInfo(existing).fileName();
    ASSERT_TRUE(QFile::copy(existing, ws->paths.scans() + "/" + name));
    PollTwice();
    EXPECT_EQ(fixtures::ReadFileBytes(existing), before);
    EXPECT_EQ(Stored("*.dcm").size(), 2);
    EXPECT_EQ(ImageRows(), 1);
    EXPECT_TRUE(QDir(ws->paths.scans()).entryList(QDir::Files).isEmpty());
}

// Compressed pixels survive the new UID: the stored copy decodes to the dropped file's pixels.
TEST_F(ImportWindow, ACompressedDicomFileWhoseUidIsStoredKeepsItsPixelsUnderTheNewUid) {
    for (const char* name : {"SC_rgb_jpeg_dcmtk.dcm", "SC_rgb_rle.dcm", "MR_small_RLE.dcm"}) {
        SCOPED_TRACE(name);
        const QString source =
            QDir(QStringLiteral(TORVELLE_PYDICOM_TEST_FILES)).filePath(QString::fromLatin1(name));
        DicomError error;
        const std::unique_ptr<DicomImage> original = ReadDicomFile(source, error);
        ASSERT_TRUE(original) << error.description.toStdString();
        const std::optional<PixelData> pixels = original->decodeFrame(0, &error);
        ASSERT_TRUE(pixels);
        const QString existing = ws->paths.dcmImg() + "/" + original->sopInstanceUid() + ".dcm";
        QFile::remove(existing);
        ASSERT_TRUE(QFile::copy(source, existing));
        const QStringList before = Stored("*.dcm");
        ASSERT_TRUE(QFile::copy(source, ws->paths.scans() + "/" + name));
        PollTwice();
        QStringList added = Stored("*.dcm");
        for (const QString& file : before)
            added.removeAll(file);
        ASSERT_EQ(added.size(), 1);
        const std::unique_ptr<DicomImage> stored =
            ReadDicomFile(ws->paths.dcmImg() + "/" + added.first(), error);
        ASSERT_TRUE(stored) << error.description.toStdString();
        EXPECT_NE(stored->sopInstanceUid(), original->sopInstanceUid());
        const std::optional<PixelData> kept = stored->decodeFrame(0, &error);
        ASSERT_TRUE(kept) << error.description.toStdString();
        EXPECT_EQ(kept->bytes, pixels->bytes);
        EXPECT_TRUE(QDir(ws->paths.scans()).entryList(QDir::Files).isEmpty());
    }
    // Shown one after the other and left: no false word of damage or of a thumbnail that
    // could not be written.
    const QByteArray errors = fixtures::ReadFileBytes(ws->log.errorLogPath());
    EXPECT_FALSE(errors.contains("damaged")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Cannot write")) << errors.toStdString();
}

TEST_F(ImportWindow, AValidDicomFileTheViewerCannotShowIsStoredAndRecordedWithItsKindThumbnail) {
    QTemporaryDir elsewhere;
    const QString made = test::WriteImageTheViewerCannotShow(elsewhere.path());
    ASSERT_FALSE(made.isEmpty());
    ASSERT_TRUE(QFile::copy(made, ws->paths.scans() + "/other.dcm"));
    PollTwice();
    EXPECT_EQ(Stored("*.dcm"), QStringList{QFileInfo(made).fileName()});
    EXPECT_EQ(Stored("*.jpg").size(), 1);
    EXPECT_EQ(ImageRows(), 1);
    EXPECT_TRUE(QDir(ws->paths.scans() + "/failed").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(fixtures::ReadFileBytes(ws->log.errorLogPath()).contains("4:2:2"));
}

// Only the detector's own frame has a known physical spacing; a 16-bit picture from elsewhere
// is filed under the same X-ray modality without one.
TEST_F(ImportWindow, ARawDetectorFrameCarriesThePitchAndAPictureOfTheSameKindNone) {
    ws->settings.modalityHandle = QStringLiteral("CR");
    ws->settings.pixelPitch = QStringLiteral("0.139");
    QByteArray frame(2304 * 3200 * 2, '\0');
    for (qsizetype i = 0; i < frame.size(); i += 2)
        frame[i] = char(i / 2 % 251);
    QFile raw(ws->paths.scans() + "/frame.raw");
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(frame);
    raw.close();
    for (int tick = 0; tick < 4 && Stored("*.dcm").isEmpty(); ++tick)
        import->Timer1_Timer();
    const QStringList fromDetector = Stored("*.dcm");
    ASSERT_EQ(fromDetector.size(), 1);
    ASSERT_TRUE(
        fixtures::WriteTiff(ws->paths.scans() + "/other.tif", 96, 128, fixtures::TiffKind::Grey16));
    PollTwice();
    QStringList fromElsewhere = Stored("*.dcm");
    fromElsewhere.removeAll(fromDetector.first());
    ASSERT_EQ(fromElsewhere.size(), 1);
    DicomError error;
    const auto detector = ReadDicomFile(ws->paths.dcmImg() + "/" + fromDetector.first(), error);
    const auto picture = ReadDicomFile(ws->paths.dcmImg() + "/" + fromElsewhere.first(), error);
    ASSERT_TRUE(detector && picture);
    EXPECT_EQ(detector->text(tags::PixelSpacing), "0.139\\0.139");
    EXPECT_EQ(detector->modality(), "CR");
    EXPECT_FALSE(picture->exists(tags::PixelSpacing));
    EXPECT_EQ(picture->modality(), "CR");
}

TEST_F(ImportWindow, ADicomFileWithoutPatientIdIsRecordedUnderAGeneratedIdTheSearchFinds) {
    QTemporaryDir elsewhere;
    test::StoredImageOptions options;
    options.patientId.clear();
    options.patientName = QStringLiteral("Lindqvist^Fido");
    for (int n = 0; n < 2; ++n) {
        const QString made = test::WriteStoredImage(elsewhere.path(), options);
        ASSERT_FALSE(made.isEmpty());
        ASSERT_TRUE(QFile::copy(made, ws->paths.scans() + "/" + QFileInfo(made).fileName()));
    }
    PollTwice();
    ASSERT_EQ(Stored("*.dcm").size(), 2);
    const QString id = Value("SELECT PATID FROM Patient WHERE LastName = 'Lindqvist'");
    EXPECT_TRUE(id.startsWith("NOID-")) << id.toStdString();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Patient WHERE LastName = 'Lindqvist'"), "1");
    // Both images under that patient, where the search goes from a patient to its images.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Images WHERE FKeyPatID1 = '" + id + "'"), "2");
    const QByteArray errors = fixtures::ReadFileBytes(ws->log.errorLogPath());
    EXPECT_FALSE(errors.contains("no patid found")) << errors.toStdString();
    EXPECT_EQ(errors.count(id.toUtf8()), 1) << errors.toStdString();
}

TEST_F(ImportWindow, ADicomFileWhoseInstanceUidIsAPathGetsANewUidAndTouchesNothingOutside) {
    test::StoredImageOptions options;
    options.sopInstanceUid = "../Export/victim";
    const QString dropped = test::WriteStoredImage(folder.file("in"), options);
    ASSERT_FALSE(dropped.isEmpty());
    folder.write("Export/victim.jpg", "keep me");
    ASSERT_TRUE(QFile::copy(dropped, ws->paths.scans() + "/outside.dcm"));
    PollTwice();
    EXPECT_EQ(fixtures::ReadFileBytes(folder.file("Export/victim.jpg")), "keep me");
    const QStringList dicom = Stored("*.dcm");
    ASSERT_EQ(dicom.size(), 1);
    DicomError error;
    auto image = ReadDicomFile(ws->paths.dcmImg() + "/" + dicom.front(), error);
    ASSERT_TRUE(image) << error.description.toStdString();
    EXPECT_EQ(dicom.front(), image->sopInstanceUid() + ".dcm");
    EXPECT_EQ(Stored("*.jpg"), QStringList{image->sopInstanceUid() + ".jpg"});
    EXPECT_EQ(ImageRows(), 1);
}

// Files that are no pictures can never be imported: each goes to scans/failed with one log line,
// the others are imported, and the operator reads where it went.
TEST_F(ImportWindow, BrokenFilesGoToScansFailedWithOneLineEachAndDoNotHoldUpTheOthers) {
    folder.write("scans/broken.dcm", QByteArray(600, 'x'));
    folder.write("scans/broken.jpg", "\xff\xd8\xff not really a jpeg");
    folder.write("scans/empty.jpg", "");
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/good.jpg", 64, 48));
    PollTwice();
    EXPECT_EQ(ErrorLines(), 2) << fixtures::ReadFileBytes(ws->log.errorLogPath()).toStdString();
    for (int i = 0; i < 3; ++i)
        import->Timer1_Timer();
    EXPECT_EQ(ErrorLines(), 2);
    EXPECT_EQ(Stored("*.dcm").size(), 1);
    EXPECT_EQ(QDir(ws->paths.scansFailed()).entryList(QDir::Files),
              (QStringList{"broken.dcm", "broken.jpg"}));
    EXPECT_EQ(QDir(ws->paths.scans()).entryList(QDir::Files), QStringList{"empty.jpg"});
    EXPECT_TRUE(form->statusText().contains("scans/failed")) << qPrintable(form->statusText());
}

TEST_F(ImportWindow, ADicomFileThatCannotBeStoredIsRetriedButLoggedOnlyOnce) {
    const QString dropped = test::WriteStoredImage(folder.file("in"));
    ASSERT_TRUE(QFile::copy(dropped, ws->paths.scans() + "/retry.dcm"));
    // The store is no folder: every attempt to store the file fails.
    ASSERT_TRUE(QDir(ws->paths.dcmImg()).removeRecursively());
    folder.write("dcmImg", "not a folder");
    PollTwice();
    const int errors = ErrorLines();
    EXPECT_GT(errors, 0);
    for (int i = 0; i < 3; ++i)
        import->Timer1_Timer();
    EXPECT_EQ(ErrorLines(), errors)
        << fixtures::ReadFileBytes(ws->log.errorLogPath()).toStdString();
    EXPECT_TRUE(QFile::exists(ws->paths.scans() + "/retry.dcm"));
}

TEST_F(ImportWindow, ADicomFileDroppedWithAnOldFileTimeIsTodaysImageForTheAgeRule) {
    const QString dropped = test::WriteStoredImage(folder.file("in"));
    const QString name = QFileInfo(dropped).fileName();
    ASSERT_TRUE(QFile::copy(dropped, ws->paths.scans() + "/" + name));
    {
        // Copied with its time kept, as a copy from a stick or a share often is.
        QFile copy(ws->paths.scans() + "/" + name);
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.setFileTime(QDateTime::currentDateTime().addDays(-30),
                                     QFileDevice::FileModificationTime));
    }
    PollTwice();
    ASSERT_EQ(Stored("*.dcm"), QStringList{name});
    ws->settings.autoDelete = true;
    ws->settings.studyDelete = 1;
    RunStartupRetention(*ws);
    EXPECT_EQ(Stored("*.dcm"), QStringList{name});
    EXPECT_EQ(ImageRows(), 1);
}

TEST_F(ImportWindow, ADicomFileOfAnyNameIsStoredUnderItsUidSoItsSaveReplacesIt) {
    const QString dropped = test::WriteStoredImage(folder.file("in"));
    const QString stored = QFileInfo(dropped).fileName(); // named by its UID
    ASSERT_TRUE(QFile::copy(dropped, ws->paths.scans() + "/scan001.dcm"));
    PollTwice();
    EXPECT_EQ(Stored("*.dcm"), QStringList{stored});
    // The next image saves the one shown so far over its stored file, not beside it.
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/next.jpg", 64, 48));
    PollTwice();
    EXPECT_EQ(Stored("*.dcm").size(), 2);
    EXPECT_TRUE(Stored("*.dcm").contains(stored));
    EXPECT_EQ(ImageRows(), 2);
}

TEST_F(ImportWindow, ADicomFileWithoutItsFileHeaderIsStoredWithOne) {
    const QString stored = test::WriteStoredImage(folder.file("in"));
    const QString bare = ws->paths.scans() + "/bare.dcm";
    // A bare data set, as older devices write it: no preamble, no file meta information.
    fixtures::RunTool("dcmconv", {"--write-dataset", "--write-xfer-implicit", stored, bare});
    ASSERT_NE(fixtures::ReadFileBytes(bare).mid(128, 4), "DICM");
    PollTwice();
    const QStringList dicom = Stored("*.dcm");
    ASSERT_EQ(dicom.size(), 1);
    EXPECT_EQ(fixtures::ReadFileBytes(ws->paths.dcmImg() + "/" + dicom.front()).mid(128, 4),
              "DICM");
    EXPECT_EQ(ImageRows(), 1);
}

// The database is held by another process while a frame is imported: the image is stored and
// shown, the operator sees that it is not recorded, and it is recorded once the database can be
// written again.
TEST_F(ImportWindow, AnImageStoredWhileTheDatabaseIsLockedIsRecordedOnceItIsFree) {
    StoreKeeper& keeper = import->storeKeeper();
    QDateTime now = QDateTime::currentDateTime();
    keeper.clock = [&] { return now; };
    auto warning = [&] { return form->findChild<QLabel*>("StatusBar1_Store"); };
    ASSERT_NE(warning(), nullptr);
    EXPECT_FALSE(warning()->isVisible());
    {
        test::DatabaseLock lock(ws->paths.localDb());
        ASSERT_TRUE(lock.held());
        ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/frame.jpg", 64, 48));
        PollTwice();
        EXPECT_EQ(Stored("*.dcm").size(), 1);
        EXPECT_EQ(strip().thumbnailCount(), 1);
        EXPECT_TRUE(QDir(ws->paths.scans()).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(warning()->isVisible());
        EXPECT_EQ(warning()->text(), import->storeWarning());
        // A second frame is stored without trying the database again.
        ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/second.jpg", 64, 48));
        PollTwice();
        EXPECT_EQ(Stored("*.dcm").size(), 2);
    }
    now = now.addSecs(StoreKeeper::kProbeIntervalSeconds);
    import->Timer1_Timer();
    EXPECT_EQ(ImageRows(), 2);
    EXPECT_FALSE(warning()->isVisible());
}

// A dropped DICOM file of the current patient joins the strip but leaves the study as it is;
// once the operator presses its thumbnail its study is taken, with its date and time, and new
// images join it with the next series numbers after the study's own.
TEST_F(ImportWindow, ImagesJoinTheStudyOfADroppedFileOnceItsThumbnailIsPressed) {
    test::StoredImageOptions earlier;
    earlier.patientName = "Müller^Åsa";
    earlier.studyUid = "1.2.826.0.1.7";
    earlier.seriesNumber = "3";
    const QString dropped = test::WriteStoredImage(folder.file("in"), earlier);
    ASSERT_TRUE(QFile::copy(dropped, ws->paths.scans() + "/from-archive.dcm"));
    PollTwice();
    ASSERT_EQ(strip().thumbnailCount(), 1);
    EXPECT_EQ(ws->patient.CurrentStudyUID, "");
    parts->viewer().study().ImgPrev_MouseDown(1, Qt::LeftButton);
    EXPECT_EQ(ws->patient.CurrentStudyUID, "1.2.826.0.1.7");
    EXPECT_EQ(ws->patient.CurrentStudyDate, "20261218");
    EXPECT_EQ(ws->patient.CurrentStudyTime, "101500");
    for (const char* name : {"a.jpg", "b.jpg"}) {
        ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/" + name, 64, 48));
        PollTwice();
    }
    QList<int> series;
    for (const QString& file : Stored("*.dcm")) {
        DicomError error;
        auto image = ReadDicomFile(ws->paths.dcmImg() + "/" + file, error);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->studyInstanceUid(), "1.2.826.0.1.7");
        EXPECT_EQ(image->text(tags::StudyDate), "20261218") << qPrintable(file);
        EXPECT_EQ(image->text(tags::StudyTime), "101500") << qPrintable(file);
        series.append(image->text(tags::SeriesNumber).toInt());
    }
    std::sort(series.begin(), series.end());
    EXPECT_EQ(series, (QList<int>{3, 4, 5}));
}

// The animal on the table keeps its images whatever file comes in: a DICOM file of another
// patient (or of this one, from an old study) is stored and recorded as its own, and the next
// image is still the current patient's, in the current study.
TEST_F(ImportWindow, ADroppedDicomFileNeverChangesWhoseTheNextImageIs) {
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/first.jpg", 64, 48));
    PollTwice();
    ASSERT_EQ(strip().thumbnailCount(), 1);
    const QString study = ws->patient.CurrentStudyUID;
    ASSERT_FALSE(study.isEmpty());

    // patient name, ID, whether the strip shows it, the status line's patient
    struct Case {
        QString name;
        QString id;
        bool inStrip;
        QString whose;
    };
    const Case cases[] = {
        {"Gill^Bella", "0815", false, "0815, Gill, Bella"},
        {"Müller^Åsa", "4711", true, "4711, Müller, Åsa"}, // an old study of this animal
        {"MÜLLER^ÅSA", "4711", true, "4711, MÜLLER, ÅSA"}, // as other systems write names
        {"Müller^Åsa", "4712", false, "4712, Müller, Åsa"},
    };
    int shownCount = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whose.toStdString());
        test::StoredImageOptions other;
        other.patientName = c.name;
        other.patientId = c.id;
        other.studyUid = "1.2.826.0.1.2024";
        const QString dropped = test::WriteStoredImage(folder.file("in"), other);
        ASSERT_TRUE(QFile::copy(dropped, ws->paths.scans() + "/other.dcm"));
        PollTwice();
        ASSERT_EQ(Stored("*.dcm").filter(QFileInfo(dropped).fileName()).size(), 1);
        shownCount += c.inStrip ? 1 : 0;
        EXPECT_EQ(strip().thumbnailCount(), shownCount);
        EXPECT_TRUE(QFile::exists(ws->paths.thumbnail(QFileInfo(dropped).completeBaseName())));
        EXPECT_EQ(ws->patient.CurrentStudyUID, study);
        EXPECT_EQ(ws->patient.fields().value(PatientField::PatientId), "4711");
        EXPECT_EQ(ws->patient.fields().value(PatientField::OwnerName), "Müller");
        ASSERT_TRUE(test::WaitFor([&] { return parts->form().statusText().contains(c.whose); }))
            << parts->form().statusText().toStdString();
        QString otherText = "Image of %1 stored – another patient, not shown in the strip";
        QString ownText = "Image of %1 stored";
        LoadTitleTexts(ws->language, {{"StatusOtherPatientStored", &otherText},
                                      {"StatusPatientImageStored", &ownText}});
        EXPECT_EQ(parts->form().statusText(), (c.inStrip ? ownText : otherText).arg(c.whose));
        // Its row names its own patient, who is registered.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "import-test");
        db.setDatabaseName(ws->paths.localDb());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.exec("SELECT FKeyPatID1, StudyDate FROM Images WHERE InstanceUID = '" +
               QFileInfo(dropped).completeBaseName() + "'");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), c.id);
        EXPECT_EQ(q.value(1).toString(), "2026-12-18");
        q.exec("SELECT count(*) FROM Patient WHERE PATID = '" + c.id + "'");
        ASSERT_TRUE(q.next());
        EXPECT_GE(q.value(0).toInt(), 1);
        db.close();
    }
    // The next image is the animal's on the table, in its study.
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/next.jpg", 64, 48));
    PollTwice();
    DicomError error;
    auto next = ReadDicomFile(strip().slot(strip().thumbnailCount()).filePath, error);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->patientId(), "4711");
    EXPECT_EQ(next->patientName(), "Müller^Åsa");
    EXPECT_EQ(next->studyInstanceUid(), study);
}

// The operator and the archives tell the images of a study apart by their number: 1, 2, 3 in
// the order they were made, shown as "Image # n" ("Bild Nr. n" in this German window); a new study
// starts again at 1, and a study taken up from its stored images goes on after their highest
// number.
TEST_F(ImportWindow, TheImagesOfAStudyAreNumberedInTheOrderTheyAreMadeAndShowTheirNumber) {
    auto grab = [&](const QString& name) {
        EXPECT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/" + name, 64, 48));
        PollTwice();
        DicomError error;
        auto image = ReadDicomFile(strip().slot(strip().thumbnailCount()).filePath, error);
        EXPECT_TRUE(image);
        const ViewerImagePtr shown = parts->viewer().viewer().mainViewer().currentImage();
        EXPECT_TRUE(shown);
        // The overlay's image number label, in the window's language.
        const QString label = shown ? shown->labels()[14].text : QString();
        EXPECT_EQ(label, "Bild Nr. " + image->text(tags::InstanceNumber).trimmed());
        return image ? image->text(tags::InstanceNumber).trimmed().toInt() : -1;
    };
    QList<int> numbers;
    for (int i = 0; i < 3; ++i)
        numbers.append(grab(QString("a%1.jpg").arg(i)));
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3}));
    const QString firstStudy = ws->patient.CurrentStudyUID;
    const QString second = strip().slot(2).filePath;

    parts->viewer().study().clearStudy();
    numbers = {grab("b0.jpg"), grab("b1.jpg")};
    EXPECT_EQ(numbers, (QList<int>{1, 2}));

    // Back in the first study through one of its images, as after a restart.
    parts->viewer().study().clearStudy();
    ASSERT_TRUE(parts->viewer().study().CreateThumbnailImage(second));
    ASSERT_EQ(ws->patient.CurrentStudyUID, firstStudy);
    EXPECT_EQ(grab("c0.jpg"), 4);
}

TEST_F(ImportWindow, TheSeriesOfANewStudyAreNumberedFromOneInTheOrderTheyAreMade) {
    QList<int> series;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + QString("/f%1.jpg").arg(i), 64, 48));
        PollTwice();
        const QString path = strip().slot(strip().thumbnailCount()).filePath;
        DicomError error;
        auto image = ReadDicomFile(path, error);
        ASSERT_TRUE(image);
        series.append(image->text(tags::SeriesNumber).toInt());
    }
    EXPECT_EQ(series, (QList<int>{1, 2, 3}));
    // A new study starts again at one.
    parts->viewer().study().clearStudy();
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/next.jpg", 64, 48));
    PollTwice();
    DicomError error;
    auto image = ReadDicomFile(strip().slot(strip().thumbnailCount()).filePath, error);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->text(tags::SeriesNumber), "1");
}

// A link dropped as a DICOM file: its content is stored as a file of the store, the link goes,
// and what it points to outside the program folder is neither moved nor touched.
TEST_F(ImportWindow, ADicomLinkIsStoredByItsContentAndTheFileOutsideIsUntouched) {
    QTemporaryDir outside;
    const QString target = test::WriteStoredImage(outside.path());
    const QByteArray before = fixtures::ReadFileBytes(target);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(QFile::link(target, ws->paths.scans() + "/link.dcm"));
    PollTwice();
    const QStringList stored = Stored("*.dcm");
    ASSERT_EQ(stored.size(), 1);
    const QFileInfo info(ws->paths.dcmImg() + "/" + stored.front());
    EXPECT_FALSE(info.isSymLink());
    EXPECT_TRUE(info.isFile());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_EQ(fixtures::ReadFileBytes(target), before);
    EXPECT_EQ(QFileInfo(target).lastModified(), old);
    EXPECT_TRUE(QDir(ws->paths.scans()).entryList(QDir::Files | QDir::System).isEmpty());
    EXPECT_EQ(ImageRows(), 1);
}

// A full disk is a passing cause: the frame waits in the folder, the operator is told, and it
// is stored once the disk has room.
TEST_F(ImportWindow, AFrameThatDoesNotFitOnTheDiskWaitsAndTheOperatorIsTold) {
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/large.jpg", 1024, 768));
    import->Timer1_Timer();
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 256 * 1024; // the stored image is 2.3 MB
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    import->Timer1_Timer();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(Stored("*.dcm").isEmpty());
    EXPECT_EQ(QDir(ws->paths.scans()).entryList(QDir::Files), QStringList{"large.jpg"});
    EXPECT_TRUE(QDir(ws->paths.scansFailed()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(import->storeWarning().isEmpty());
    EXPECT_TRUE(
        QDir(ws->paths.dcmImg()).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    // The next stored file shows the store takes files again; the frame goes in after it.
    ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/small.jpg", 64, 48));
    PollTwice();
    import->Timer1_Timer();
    EXPECT_EQ(Stored("*.dcm").size(), 2);
    EXPECT_TRUE(import->storeWarning().isEmpty());
    EXPECT_TRUE(QDir(ws->paths.scans()).entryList(QDir::Files).isEmpty());
}

// With "Keep images not yet archived" the space rule passes over the old images no archive has,
// and the operator reads how many it kept, whether or not it found an archived one to delete.
TEST_F(ImportWindow, TheSpaceRuleKeepsUnarchivedImagesAndSaysHowManyItKept) {
    ws->settings.keepUnarchived = true;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/" + name, 64, 48));
        PollTwice();
    }
    const QStringList stored = Stored("*.dcm");
    ASSERT_EQ(stored.size(), 3);
    // Stored two days ago, in this order; only the newest is archived.
    const QDateTime past = QDateTime::currentDateTime().addDays(-2);
    for (int i = 0; i < 3; ++i) {
        QFile file(ws->paths.dcmImg() + "/" + stored[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past.addSecs(i * 60), QFileDevice::FileModificationTime));
    }
    const QString archived = QFileInfo(stored[2]).completeBaseName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "import-test");
        db.setDatabaseName(ws->paths.localDb());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec("UPDATE Images SET Archived = 1 WHERE InstanceUID = '" + archived + "'"));
        db.close();
    }
    QString kept;
    LoadTitleTexts(ws->language, {{"StatusKeptUnarchived", &kept}});
    ASSERT_FALSE(kept.isEmpty());
    ws->freeSpace = std::make_unique<FixedFreeSpace>(1000);

    import->Timer1_Timer(); // the archived image goes
    EXPECT_EQ(Stored("*.dcm").size(), 2);
    EXPECT_FALSE(QFile::exists(ws->paths.storedImage(archived)));
    EXPECT_EQ(form->statusText(), kept.arg(2));
    import->Timer1_Timer(); // nothing left it may delete
    EXPECT_EQ(Stored("*.dcm").size(), 2);
    EXPECT_EQ(form->statusText(), kept.arg(2));
}

// The operator's view of a locked database and of a file set aside, in every language; pictures
// to look at with TORVELLE_SCREENSHOT_DIR=/tmp/shots app_tests --gtest_filter='*StoreWarning*'.
TEST(ImportWindowTexts, TheStoreWarningAndTheSetAsideNoteInEveryLanguage) {
    struct Case {
        int language;
        const char* database;
        const char* setAside;
    } cases[] = {
        {0, "Datenbank nicht beschreibbar", "kann nicht importiert werden"},
        {1, "Database not writable", "cannot be imported"},
        {2, "Databasen går inte att skriva", "kan inte importeras"},
    };
    const QString shots = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    for (const Case& c : cases) {
        TestProgramFolder folder;
        test::MainWindow window(folder, false,
                                "[GUI]\nLanguage=" + QByteArray::number(c.language) + "\n");
        ASSERT_TRUE(window.prepared);
        window.parts->LoadMainWindow();
        ImportWiring& import = window.parts->import();
        test::DatabaseLock lock(window.ws->paths.localDb());
        ASSERT_TRUE(lock.held());
        ASSERT_TRUE(fixtures::WriteJpeg(window.ws->paths.scans() + "/frame.jpg", 640, 480));
        folder.write("scans/notes.jpg", "not a picture");
        import.Timer1_Timer();
        import.Timer1_Timer();
        EXPECT_TRUE(import.storeWarning().startsWith(QString::fromUtf8(c.database)))
            << qPrintable(import.storeWarning());
        EXPECT_TRUE(window.form().statusText().contains(QString::fromUtf8(c.setAside)))
            << qPrintable(window.form().statusText());
        if (!shots.isEmpty()) {
            window.form().showNormal();
            window.form().resize(1600, 900);
            QDir().mkpath(shots);
            window.form().grab().save(
                QDir(shots).filePath(QStringLiteral("store-warning-%1.png").arg(c.language)));
        }
        lock.release();
    }
}

// What the operator did to the shown image (window, turn, mirror, inversion, comment) is in its
// stored file whichever way the image leaves the viewer; in two panels both panels' changes.
TEST_F(ImportWindow, EveryWayOutOfTheViewerKeepsWhatTheOperatorDidToTheShownImage) {
    enum class Way { OtherThumbnail, SameThumbnail, NewStudy, ImageList, Remove, Exit, TwoPanels };
    const std::pair<Way, const char*> ways[] = {{Way::OtherThumbnail, "another thumbnail"},
                                                {Way::SameThumbnail, "the same thumbnail"},
                                                {Way::NewStudy, "New Study"},
                                                {Way::ImageList, "the image list"},
                                                {Way::Remove, "Remove"},
                                                {Way::Exit, "exit"},
                                                {Way::TwoPanels, "two panels"}};
    auto run = [this](Command command) {
        if (QPushButton* b = form->button(command))
            b->click();
        else
            form->action(command)->trigger();
    };
    for (const auto& [way, what] : ways) {
        SCOPED_TRACE(what);
        // A workstation of its own for each way, on a folder that outlives it.
        TestProgramFolder caseFolder;
        auto caseWindow = std::make_unique<test::MainWindow>(caseFolder);
        ASSERT_TRUE(caseWindow->prepared);
        ws = caseWindow->ws.get();
        parts = caseWindow->parts.get();
        form = &parts->form();
        import = &parts->import();
        ws->patient.fields().setValue(PatientField::PatientId, "4711");
        caseWindow->show();
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            ASSERT_TRUE(fixtures::WriteJpeg(ws->paths.scans() + "/" + name, 64, 48));
            PollTwice();
        }
        ASSERT_EQ(strip().thumbnailCount(), 3);
        const QString first = strip().slot(1).filePath, second = strip().slot(2).filePath;
        const QString elsewhere = strip().slot(3).filePath;
        ViewerContext& viewer = parts->viewer().viewer();
        parts->viewer().study().ImgPrev_MouseDown(1, Qt::LeftButton);
        if (way == Way::TwoPanels) {
            run(Command::LayoutTwoPanels);
            ASSERT_GE(viewer.mainViewer().count(), 2);
            viewer.selectImage(viewer.mainViewer().images()[1], true);
            run(Command::ToolFlipHorizontal); // the second panel's image
            viewer.selectImage(viewer.mainViewer().images()[0], true);
        }
        run(Command::ToolRotateLeft);
        run(Command::ToolInvert);
        form->imageComment()->setText("Leber, Schnitt 2");
        switch (way) {
        case Way::OtherThumbnail:
        case Way::TwoPanels:
            parts->viewer().study().ImgPrev_MouseDown(3, Qt::LeftButton);
            break;
        case Way::SameThumbnail:
            parts->viewer().study().ImgPrev_MouseDown(1, Qt::LeftButton);
            break;
        case Way::NewStudy:
            run(Command::PatientNewStudy);
            break;
        case Way::ImageList:
            ASSERT_TRUE(parts->viewer().study().OpenStoredImage(elsewhere));
            break;
        case Way::Remove: {
            // Remove asks first; Yes.
            test::AnsweredBox asked;
            const auto answer = test::AnswerTheBox(QMessageBox::Yes, asked);
            parts->viewer().study().ImgPrev_MouseDown(3, Qt::RightButton);
            run(Command::StripRemove);
            EXPECT_FALSE(asked.text.isEmpty());
            break;
        }
        case Way::Exit:
            form->close();
            break;
        }
        DicomError error;
        auto saved = ReadDicomFile(first, error);
        ASSERT_TRUE(saved) << error.description.toStdString();
        EXPECT_EQ(saved->text(tags::RotationState).trimmed(), "1");
        EXPECT_EQ(saved->text(tags::InversionState).trimmed(), "1");
        EXPECT_EQ(saved->text(tags::ImageComments), "Leber, Schnitt 2");
        if (way == Way::TwoPanels) {
            auto other = ReadDicomFile(second, error);
            ASSERT_TRUE(other);
            EXPECT_EQ(other->text(tags::FlipState).trimmed(), "1");
            EXPECT_EQ(other->text(tags::ImageComments), ""); // the box is the first panel's
        }
        EXPECT_TRUE(QDir(ws->paths.exportDir()).entryList({"*.dcm"}, QDir::Files).isEmpty());
        caseWindow.reset();
    }
}
