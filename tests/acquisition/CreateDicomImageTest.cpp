/*
 * These tests run CreateDicomImage from source file to finished DICOM object. A fixture writes a
 * picture or movie into a temporary directory, Creation passes it on with a patient and an
 * ImageCreationContext, and the image is checked in memory and often again after it was stored, by
 * external DICOM tools or by reading the file back. Refused sources are checked through the null
 * result, the DicomError and the lines in the error log. Tests steer creation by changing the
 * context between cases, and as each test builds its own Creation, UIDs, files and log lines are
 * counted from a fresh start.
 */
#include "acquisition/CreateDicomImage.h"

#include "ImageFixtures.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/Thumbnail.h"
#include "dicomnet/UidGenerator.h"
#include "support/Peers.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace torvelle;
namespace fx = torvelle::fixtures;

namespace {

using fx::ReadFileBytes;
using fx::RunTool;

// The umlauts and the ring lie outside ASCII but inside Latin-1, so a wrong character set shows in
// the names. The birth date is given as day.month.year and has to come out in the DICOM form:
// 17.12.2008 becomes 20081217.
PatientInfo Patient() {
    PatientInfo patient;
    patient.ownerName = QStringLiteral("Müller");
    patient.patientName = QStringLiteral("Åsa");
    patient.patientId = QStringLiteral("V-1042");
    patient.birthDate = QStringLiteral("17.12.2008");
    patient.sex = QStringLiteral("F");
    patient.institutionName = QStringLiteral("Tierklinik Süd");
    return patient;
}

// The order of the members matters: the log's path is built from dir and studyUid is drawn from
// uids, so both must be declared after what they use. Destruction runs the other way, so the log
// is gone before the directory is removed.
struct Creation {
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    UidGenerator uids;
    ImageCreationContext context;
    QString studyUid = uids.newUid();

    Creation() {
        // Study date and time reach the image through the context, while the series date and time
        // are arguments of the call. The times differ (101500 and 101600), so the two sources can
        // be told apart.
        context.studyDate = QStringLiteral("20081217");
        context.studyTime = QStringLiteral("101500");
        context.captureFrameRate = 25;
    }
    // For reads in tests that do not look at the error themselves.
    DicomError lastError;

    // Each call draws a new series UID but keeps studyUid, so several images from one Creation are
    // separate series of one study. The result is null when creation fails; extension and failure
    // are optional outputs handed through unchanged.
    std::unique_ptr<DicomImage> create(const QString& path, const PatientInfo& patient = Patient(),
                                       QString* extension = nullptr,
                                       DicomError* failure = nullptr) {
        // The first number is the image's, the second the series'; both are 1 here, so a test that
        // must tell them apart calls CreateDicomImage itself.
        return CreateDicomImage(path, 1, 1, studyUid, uids.newUid(), QStringLiteral("20081217"),
                                QStringLiteral("101600"), patient, context, uids, log, extension,
                                failure);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    QByteArray errorLog() const { return ReadFileBytes(log.errorLogPath()); }
    // Writes the image as the importer does and returns the file's path.
    QString store(const DicomImage& image) {
        // Named by the SOP Instance UID, so images of one test do not overwrite each other. A
        // failed write is recorded with EXPECT because ASSERT cannot be used in a function that
        // returns a value; the path is returned even then, and the reader of the file meets the
        // failure next.
        const QString path = file(image.sopInstanceUid() + ".dcm");
        DicomError error;
        EXPECT_TRUE(WriteDicomFile(image, path, TransferSyntaxForCreatedImage(image), error))
            << error.description.toStdString();
        return path;
    }
};

} // namespace

// One source and what must come of it. make writes the file at the path it is given and returns
// false when it could not. The modality is US unless a row says otherwise, which only the 16-bit
// TIFF does.
struct SourceCase {
    // Also the source of the test's name, so it must stay unique after its dots are replaced.
    const char* fileName;
    std::function<bool(const QString&)> make;
    const char* extension;
    const char* sopClass;
    const char* syntax;
    const char* modality = "US";
};

class CreatedImage : public testing::TestWithParam<SourceCase> {};

TEST_P(CreatedImage, IsAValidObjectOfItsClassWithThePatientAndStudy) {
    Creation c;
    const SourceCase& s = GetParam();
    const QString source = c.file(QString::fromUtf8(s.fileName));
    ASSERT_TRUE(s.make(source));
    QString extension;
    auto image = c.create(source, Patient(), &extension);
    ASSERT_TRUE(image) << c.errorLog().toStdString();
    EXPECT_EQ(extension, s.extension);
    EXPECT_EQ(image->modality(), s.modality);
    EXPECT_EQ(image->sopClassUid(), s.sopClass);
    EXPECT_EQ(image->studyInstanceUid(), c.studyUid);
    // The owner stands in the family name component and the animal in the given name component,
    // joined by a caret.
    EXPECT_EQ(image->patientName(), QStringLiteral("Müller^Åsa"));
    EXPECT_EQ(image->patientBirthDate(), "20081217");
    EXPECT_EQ(image->text(tags::OriginalMark), "Original");
    EXPECT_EQ(image->text(tags::PrivateCreator), "Quarnel");
    EXPECT_EQ(image->text(tags::InstanceNumber), "1");
    // No invented calibration: only the detector's own frames carry a spacing.
    EXPECT_FALSE(image->exists(tags::PixelSpacing));
    // The Manufacturer. The next two are Software Versions and Study ID, of which only the
    // presence of a value is fixed.
    EXPECT_EQ(image->text(Tag{0x0008, 0x0070}), "Torvelle");
    EXPECT_FALSE(image->text(Tag{0x0018, 0x1020}).isEmpty());
    EXPECT_FALSE(image->text(Tag{0x0020, 0x0010}).isEmpty());
    // The window written as text must be the one the image is displayed with.
    EXPECT_EQ(image->text(tags::WindowWidth).toInt(), image->display().windowWidth);
    const QString stored = c.store(*image);
    // Only the word Error fails the test; dciodvfy's warnings are let through.
    const QString report = RunTool("dciodvfy", {stored});
    EXPECT_FALSE(report.contains("Error")) << report.toStdString();
    DicomError error;
    // From here on the file is examined instead of the object in memory, so the syntax and the
    // name must have survived the writing.
    auto read = ReadDicomFile(stored, error);
    ASSERT_TRUE(read) << error.description.toStdString();
    EXPECT_EQ(read->transferSyntax(), s.syntax);
    EXPECT_EQ(read->patientName(), QStringLiteral("Müller^Åsa"));
    // Every kind gets its thumbnail, movies from their first frame.
    const QString thumbnail = c.file("thumb.jpg");
    EXPECT_TRUE(ExportFile(*read, thumbnail, c.log));
    // The expected size follows from columns and rows alone, which holds because the context names
    // no capture format here and the pixels count as square.
    EXPECT_EQ(QImage(thumbnail).size(), ThumbnailSize(read->columns(), read->rows()));
    // Checked last, so that it covers the creation and the thumbnail export alike.
    EXPECT_EQ(c.errorLog(), QByteArray());
}

// The rows pair each source with its class and syntax: 8-bit pictures become ultrasound images,
// the 16-bit TIFF a secondary capture, and movies multi-frame ultrasound, at main level for 352 x
// 288 and at high level for 1280 x 720. The file without an extension holds a JPEG and must be
// recognised although its name says nothing; its whole name in upper case is then reported as the
// extension.
INSTANTIATE_TEST_SUITE_P(
    Sources, CreatedImage,
    testing::Values(
        SourceCase{"frame.jpg", [](const QString& p) { return fx::WriteJpeg(p, 640, 480); }, "JPG",
                   uids::UltrasoundImageStorage, uids::ExplicitVrLittleEndian},
        SourceCase{"a.b.JPEG", [](const QString& p) { return fx::WriteJpeg(p, 64, 48, true); },
                   "JPEG", uids::UltrasoundImageStorage, uids::ExplicitVrLittleEndian},
        SourceCase{"scan.bmp", [](const QString& p) { return fx::WriteBmp(p, 64, 48); }, "BMP",
                   uids::UltrasoundImageStorage, uids::ExplicitVrLittleEndian},
        SourceCase{"grey.tif",
                   [](const QString& p) { return fx::WriteTiff(p, 64, 48, fx::TiffKind::Grey8); },
                   "TIF", uids::UltrasoundImageStorage, uids::ExplicitVrLittleEndian},
        SourceCase{"palette.tiff",
                   [](const QString& p) { return fx::WriteTiff(p, 64, 48, fx::TiffKind::Palette); },
                   "TIFF", uids::UltrasoundImageStorage, uids::ExplicitVrLittleEndian},
        SourceCase{"detector.tif",
                   [](const QString& p) { return fx::WriteTiff(p, 96, 128, fx::TiffKind::Grey16); },
                   "TIF", uids::SecondaryCaptureImageStorage, uids::ExplicitVrLittleEndian, "OT"},
        SourceCase{"noextension", [](const QString& p) { return fx::WriteJpeg(p, 64, 48); },
                   "NOEXTENSION", uids::UltrasoundImageStorage, uids::ExplicitVrLittleEndian},
        SourceCase{"clip.mpg", [](const QString& p) { return fx::WriteMpeg2(p, 352, 288, 5, 25); },
                   "MPG", uids::UltrasoundMultiFrameImageStorage, uids::Mpeg2MainLevel},
        SourceCase{"hd.mpg", [](const QString& p) { return fx::WriteMpeg2(p, 1280, 720, 3, 25); },
                   "MPG", uids::UltrasoundMultiFrameImageStorage, uids::Mpeg2HighLevel}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in the name of a parameter, so
        // a.b.JPEG becomes a_b_JPEG.
        std::string name = info.param.fileName;
        for (char& ch : name)
            if (ch == '.')
                ch = '_';
        return name;
    });

TEST(CreateDicomImage, RoundTripsThroughDcmdumpAndGdcmWithTheSamePatientUidsAndPixels) {
    Creation c;
    const QString source = c.file("frame.jpg");
    ASSERT_TRUE(fx::WriteJpeg(source, 64, 48));
    auto image = c.create(source);
    ASSERT_TRUE(image);
    const QString stored = c.store(*image);
    // With +U8 dcmdump converts the text to UTF-8, which lets it be compared with the name; the
    // second run leaves the option out and shows the character set as the file states it.
    const QString dump = RunTool("dcmdump", {"+U8", stored});
    EXPECT_TRUE(dump.contains(QStringLiteral("[Müller^Åsa]"))) << dump.toStdString();
    EXPECT_TRUE(RunTool("dcmdump", {stored}).contains(QStringLiteral("[ISO_IR 100]")));
    for (const QString& uid :
         {image->sopInstanceUid(), image->seriesInstanceUid(), image->studyInstanceUid()}) {
        // The brackets dcmdump and gdcmdump put round a value make this a match of the whole UID
        // and not of the beginning of a longer one.
        EXPECT_TRUE(dump.contains("[" + uid + "]"));
        EXPECT_TRUE(RunTool("gdcmdump", {stored}).contains("[" + uid + "]"));
    }
    // gdcm's raw value of the name is the Latin-1 text; its pixel bytes are ours.
    const QString raw = c.file("name.raw");
    // The tag is given in hexadecimal: 10,10 is the patient's name. DICOM pads text to an even
    // length, which trimmed() would take off again; Müller^Åsa is ten bytes in Latin-1 and needs
    // no padding.
    RunTool("gdcmraw", {"-t", "10,10", "-i", stored, "-o", raw});
    EXPECT_EQ(QString::fromLatin1(ReadFileBytes(raw)).trimmed(), QStringLiteral("Müller^Åsa"));
    const QString pixels = c.file("pixels.raw");
    RunTool("gdcmraw", {"-t", "7fe0,10", "-i", stored, "-o", pixels});
    const auto decoded = image->decodeFrame();
    ASSERT_TRUE(decoded);
    // The comparison is byte for byte. A picture of 64 x 48 has an even number of bytes, so no
    // padding byte is added to the value in the file.
    EXPECT_EQ(ReadFileBytes(pixels),
              QByteArray(reinterpret_cast<const char*>(decoded->bytes.data()),
                         static_cast<qsizetype>(decoded->bytes.size())));
}

TEST(CreateDicomImage, WritesTheTableOfAttributes) {
    Creation c;
    const QString source = c.file("frame.jpg");
    ASSERT_TRUE(fx::WriteJpeg(source, 64, 48));
    PatientInfo patient = Patient();
    patient.ownerName = QStringLiteral("Miller");
    patient.patientName = QStringLiteral("Rex");
    patient.accessionNumber = QStringLiteral("ACC7");
    patient.bodyPart = QStringLiteral("ABDOMEN");
    patient.description = QStringLiteral("Kontrolle");
    // Called directly, since create() fixes the numbers, the series UID and the series date. Image
    // number 3 and series number 2 differ, as do series date and study date, so a value written to
    // the wrong attribute is noticed.
    auto image = CreateDicomImage(source, 3, 2, c.studyUid, QStringLiteral("1.2.3.4"),
                                  QStringLiteral("20081218"), QStringLiteral("111213"), patient,
                                  c.context, c.uids, c.log);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->patientName(), "Miller^Rex");
    EXPECT_EQ(image->seriesInstanceUid(), "1.2.3.4");
    EXPECT_EQ(image->text(tags::AccessionNumber), "ACC7");
    EXPECT_EQ(image->text(tags::BodyPartExamined), "ABDOMEN");
    EXPECT_EQ(image->text(tags::StudyDescription), "Kontrolle");
    EXPECT_EQ(image->text(tags::StudyDate), "20081217");
    EXPECT_EQ(image->text(tags::StudyTime), "101500");
    EXPECT_EQ(image->text(tags::SeriesDate), "20081218");
    EXPECT_EQ(image->text(tags::SeriesTime), "111213");
    // Only the form is fixed for the content date and time: eight digits for yyyymmdd, six for
    // hhmmss.
    EXPECT_EQ(image->text(tags::ContentDate).size(), 8);
    EXPECT_EQ(image->text(tags::ContentTime).size(), 6);
    EXPECT_EQ(image->text(tags::AcquisitionDate), image->text(tags::ContentDate));
    EXPECT_EQ(image->text(tags::SeriesNumber), "2");
    // The image number 3 goes into two attributes, the acquisition number and the instance number.
    EXPECT_EQ(image->text(tags::AcquisitionNumber), "3");
    EXPECT_EQ(image->text(tags::InstanceNumber), "3");
    EXPECT_EQ(image->text(tags::InstitutionName), QStringLiteral("Tierklinik Süd"));
    EXPECT_EQ(image->text(tags::PatientSex), "F");
    // Empty rows add nothing: no accession number, body part or description value.
    auto plain = c.create(source);
    ASSERT_TRUE(plain);
    // text() is empty for an absent attribute as well as for one present without a value. The
    // accession number may be either; the other two must be absent, hence exists().
    EXPECT_EQ(plain->text(tags::AccessionNumber), "");
    EXPECT_FALSE(plain->exists(tags::BodyPartExamined));
    EXPECT_FALSE(plain->exists(tags::StudyDescription));
}

TEST(CreateDicomImage, AMovieTakesItsFrameTimeAndCineRateFromItsOwnStream) {
    Creation c;
    struct Case {
        int streamRate;
        double captureRate;
        // In milliseconds with six decimals: 1000 / 30 gives 33.333333 and 1000 / 25 gives
        // 40.000000.
        const char* frameTime;
        const char* cineRate;
    };
    // A movie dropped at 30 frames a second plays at 30, whatever the capture runs at.
    for (const Case& k : {Case{30, 25, "33.333333", "30"}, Case{30, 0, "33.333333", "30"},
                          Case{25, 30, "40.000000", "25"}}) {
        // The name depends on the stream rate alone, so the first two cases write the same
        // clip30.mpg.
        const QString source = c.file(QStringLiteral("clip%1.mpg").arg(k.streamRate));
        ASSERT_TRUE(fx::WriteMpeg2(source, 352, 288, 6, k.streamRate));
        // In each case this differs from the stream's rate, so a frame time taken from the context
        // would show at once. Zero is tried as well.
        c.context.captureFrameRate = k.captureRate;
        auto image = c.create(source);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->isMovie());
        EXPECT_EQ(image->text(tags::FrameTime), k.frameTime) << k.streamRate;
        EXPECT_EQ(image->text(tags::CineRate), k.cineRate) << k.streamRate;
        EXPECT_EQ(image->text(tags::RecommendedDisplayFrameRate), k.cineRate) << k.streamRate;
        EXPECT_EQ(image->frameCount(), 6);
    }
}

TEST(CreateDicomImage, GrabsAndMoviesOfAnalogueVideoGetTheirPixelAspect) {
    Creation c;
    struct Case {
        QSize capture;
        QSize picture;
        bool movie;
        const char* aspect; // Pixel Aspect Ratio; empty: square
        QSize thumbnail;
    };
    // The ratio is the pixel's height to its width. With 11\12 the 704 columns are as wide as 704
    // * 12 / 11 = 768 square ones, and 768 x 576 shrinks to 100 x 75. With 11\10 the 720 columns
    // count as about 654.5, which gives 100 x 73. The last case has no capture format, so 704 x
    // 576 keeps square pixels and its height is 576 * 100 / 704, rounded to 82.
    const Case cases[] = {
        {{704, 576}, {704, 576}, false, "11\\12", {100, 75}},
        {{720, 480}, {720, 480}, false, "11\\10", {100, 73}},
        {{704, 576}, {704, 576}, true, "11\\12", {100, 75}},
        {{720, 480}, {720, 480}, true, "11\\10", {100, 73}},
        {{640, 480}, {640, 480}, false, "", {100, 75}},
        // A dropped picture of another size than the capture's keeps square pixels.
        {{704, 576}, {640, 480}, false, "", {100, 75}},
        {{}, {704, 576}, false, "", {100, 82}},
    };
    for (const Case& k : cases) {
        // Each picture is made with and without a pitch in the context; the results must be the
        // same.
        for (const QString& pitch : {QStringLiteral("0.127"), QString()}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 in %3x%4 %5, pitch %6")
                             .arg(k.picture.width())
                             .arg(k.picture.height())
                             .arg(k.capture.width())
                             .arg(k.capture.height())
                             .arg(k.movie ? "movie" : "grab", pitch)
                             .toStdString());
            const QString source = c.file(k.movie ? "grab.mpg" : "grab.jpg");
            // The cases share two file names, so the picture of an earlier case is removed before
            // the new one is written.
            QFile::remove(source);
            ASSERT_TRUE(k.movie
                            ? fx::WriteMpeg2(source, k.picture.width(), k.picture.height(), 3, 25)
                            : fx::WriteJpeg(source, k.picture.width(), k.picture.height()));
            // The context outlives the case, so both fields are set anew on each pass.
            c.context.captureFormat = k.capture;
            c.context.pixelPitch = pitch;
            auto image = c.create(source);
            ASSERT_TRUE(image);
            // The pitch is the detector's, never a video frame's: the shape is the ratio alone.
            EXPECT_FALSE(image->exists(tags::PixelSpacing));
            EXPECT_EQ(image->text(tags::PixelAspectRatio), k.aspect);
            const QString stored = c.store(*image);
            const QString report = RunTool("dciodvfy", {stored});
            EXPECT_FALSE(report.contains("Error")) << report.toStdString();
            auto read = ReadDicomFile(stored, c.lastError);
            ASSERT_TRUE(read);
            const QString thumbnail = c.file("thumb.jpg");
            // The thumbnail is made from the file read back, so its shape also shows that the
            // aspect ratio was stored and is used.
            ASSERT_TRUE(ExportFile(*read, thumbnail, c.log));
            EXPECT_EQ(QImage(thumbnail).size(), k.thumbnail);
        }
    }
}

TEST(CreateDicomImage, TheDetectorsFrameCarriesItsPitchAndTheXrayModalityOfTheOptions) {
    TORVELLE_NEEDS_PROGRAMS("dciodvfy");
    Creation c;
    const QString source = c.file("frame.tif");
    ASSERT_TRUE(fx::WriteTiff(source, 96, 128, fx::TiffKind::Grey16));
    struct Case {
        bool detectorFrame;
        const char* optionsModality;
        const char* modality;
    };
    // CR is kept, DR becomes the DICOM modality DX, and anything that is no X-ray modality, the
    // empty text included, becomes OT. The last row shows that the modality does not depend on
    // detectorFrame, while the spacing below does.
    const Case cases[] = {{true, "CR", "CR"},
                          {true, "DR", "DX"},
                          {true, "US", "OT"},
                          {true, "", "OT"},
                          {false, "CR", "CR"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.optionsModality);
        c.context.detectorFrame = k.detectorFrame;
        c.context.xrayModality = QString::fromLatin1(k.optionsModality);
        auto image = c.create(source);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->modality(), k.modality);
        // Row and column spacing, separated by a backslash. The test sets no pixelPitch, so 0.127
        // is what comes out of a context left as it was built.
        const char* spacing = k.detectorFrame ? "0.127\\0.127" : "";
        EXPECT_EQ(image->text(tags::PixelSpacing), spacing);
        // The secondary-capture class has no Imager Pixel Spacing; Pixel Spacing is its place.
        EXPECT_FALSE(image->exists(Tag{0x0018, 0x1164}));
        const QString report = RunTool("dciodvfy", {c.store(*image)});
        EXPECT_FALSE(report.contains("Error")) << report.toStdString();
        // dciodvfy reports an attribute foreign to the class as a warning, which the search for
        // Error would miss.
        EXPECT_FALSE(report.contains("not present in standard DICOM IOD")) << report.toStdString();
    }
}

TEST(CreateDicomImage, APictureBeyondTheBoundIsRefusedBeforeItIsDecoded) {
    Creation c;
    // The bound applies to each side and is itself allowed: 512 x 512 is created, while 513 in
    // either direction is refused.
    c.context.maxPictureSide = 512;
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        bool created;
    };
    // Width and height are exceeded separately and in different formats, so a check missing for
    // one side or one reader shows.
    const Case cases[] = {
        {"wide.jpg", [](const QString& p) { return fx::WriteJpeg(p, 600, 40); }, false},
        {"high.tif",
         [](const QString& p) { return fx::WriteTiff(p, 40, 513, fx::TiffKind::Grey16); }, false},
        {"wide.bmp", [](const QString& p) { return fx::WriteBmp(p, 513, 8); }, false},
        {"fits.jpg", [](const QString& p) { return fx::WriteJpeg(p, 512, 512); }, true},
    };
    // Counted in the loop, so the number of log lines expected below follows the table.
    int refused = 0;
    for (const Case& k : cases) {
        const QString source = c.file(QString::fromLatin1(k.name));
        ASSERT_TRUE(k.make(source));
        DicomError failure;
        auto image = c.create(source, Patient(), nullptr, &failure);
        EXPECT_EQ(image != nullptr, k.created) << k.name;
        if (!k.created) {
            ++refused;
            EXPECT_EQ(failure.reason, DicomFailure::TooLarge) << k.name;
            EXPECT_TRUE(failure.lasting());
            EXPECT_TRUE(failure.description.contains("512 pixels a side"))
                << failure.description.toStdString();
        }
    }
    // One line for each refused picture.
    EXPECT_EQ(c.errorLog().count("\tMainForm CreateDicomImage\r\n"), refused);
}

TEST(CreateDicomImage, WritesTheBodyPartAsACodeAndLateralityOnlyWhereAPairedPartNeedsIt) {
    Creation c;
    const QString source = c.file("frame.jpg");
    ASSERT_TRUE(fx::WriteJpeg(source, 64, 48));
    struct Case {
        const char* bodyPart; // as the operator's list gives it
        const char* stored;
        bool laterality; // present (empty: the side is not known)
    };
    // The text is put in upper case and the hyphen, which a DICOM code string may not hold,
    // becomes an underscore; VORDERLAUF_LINKS just fills the 16 characters allowed. Laterality is
    // left out only for parts known to be unpaired. Paired, missing and unknown parts all get it.
    const Case cases[] = {
        {"ABDOMEN", "ABDOMEN", false},
        {"Abdomen", "ABDOMEN", false},
        {"Heart", "HEART", false},
        {"Kidney", "KIDNEY", true},
        {"Thorax", "THORAX", true},
        {"", "", true},
        {"Vorderlauf-links", "VORDERLAUF_LINKS", true},
    };
    for (const Case& k : cases) {
        PatientInfo patient = Patient();
        patient.bodyPart = QString::fromUtf8(k.bodyPart);
        auto image = c.create(source, patient);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->text(tags::BodyPartExamined), k.stored) << k.bodyPart;
        EXPECT_EQ(image->exists(tags::Laterality), k.laterality) << k.bodyPart;
        // Empty in both situations, absent or present without a value. The side is not derived
        // from the text either, not even from the last row's.
        EXPECT_EQ(image->text(tags::Laterality), "") << k.bodyPart;
        const QString report = RunTool("dciodvfy", {c.store(*image)});
        EXPECT_FALSE(report.contains("Error")) << k.bodyPart << report.toStdString();
    }
}

TEST(CreateDicomImage, TwoImagesInTheSameSecondShareOnlyTheStudy) {
    Creation c;
    const QString source = c.file("frame.jpg");
    ASSERT_TRUE(fx::WriteJpeg(source, 32, 32));
    auto first = c.create(source);
    // The series UIDs differ because create() draws one for each call; the SOP Instance UID is the
    // one CreateDicomImage has to make new by itself.
    auto second = c.create(source);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->sopInstanceUid(), second->sopInstanceUid());
    EXPECT_NE(first->seriesInstanceUid(), second->seriesInstanceUid());
    EXPECT_EQ(first->studyInstanceUid(), second->studyInstanceUid());
}

TEST(CreateDicomImage, AMissingFileIsLoggedAsTheImportThatFailed) {
    Creation c;
    const QString missing = c.file("gone.jpg");
    // Nothing can be opened here, and the log line differs from that of an unreadable picture: it
    // names the file and carries no MainForm. Fields are separated by tabs and the line ends in CR
    // LF.
    EXPECT_FALSE(c.create(missing));
    const QByteArray log = c.errorLog();
    EXPECT_EQ(log.count("\r\n"), 1);
    EXPECT_TRUE(log.contains(
        ("\t0\tFile does not exists " + missing + " (import failed)\tCreateDicomImage\r\n")
            .toUtf8()))
        << log.toStdString();
}

TEST(CreateDicomImage, AnUnreadablePictureGivesNothingAndOneLogEntry) {
    Creation c;
    // The same bytes go under each name, so every choice of reader by extension, and the case
    // without one, has to reject them.
    for (const char* name : {"broken.jpg", "broken.tif", "broken.bmp", "broken.mpg", "broken"}) {
        QFile file(c.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2000, '\x5A'));
        file.close();
        DicomError failure;
        EXPECT_FALSE(c.create(c.file(name), Patient(), nullptr, &failure)) << name;
        EXPECT_TRUE(failure.lasting()) << name << failure.description.toStdString();
    }
    const QByteArray log = c.errorLog();
    // Both counts are 5, so each failure leaves exactly one line and no reader adds another of its
    // own.
    EXPECT_EQ(log.count("\r\n"), 5);
    EXPECT_EQ(log.count("\tMainForm CreateDicomImage\r\n"), 5);
}

TEST(CreateDicomImage, AFifoNamedLikeAPictureOrMovieFailsAtOnceInsteadOfWaitingForAWriter) {
    Creation c;
    for (const char* name : {"fifo.jpg", "fifo.tif", "fifo.bmp", "fifo.mpg", "fifo"}) {
        const QString path = c.file(name);
        // Opening a FIFO for reading normally blocks until someone opens it for writing, and
        // nobody does here, so a plain open would hang the test. Mode 0600 lets the owner read it,
        // so the refusal does not come from missing permissions.
        ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        DicomError failure;
        EXPECT_FALSE(c.create(path, Patient(), nullptr, &failure)) << name;
        EXPECT_EQ(failure.reason, DicomFailure::NotAnImage) << name;
    }
    EXPECT_EQ(c.errorLog().count("\tMainForm CreateDicomImage\r\n"), 5);
}

TEST(SourceExtension, IsTheTextAfterTheLastDotInUpperCase) {
    EXPECT_EQ(SourceExtensionOf("/x/a.b.JPEG"), "JPEG");
    // A dot in a directory's name does not count; without a dot in the file name, the whole name
    // is taken.
    EXPECT_EQ(SourceExtensionOf("/x.y/name"), "NAME");
    EXPECT_EQ(SourceExtensionOf("clip.mpg"), "MPG");
}
