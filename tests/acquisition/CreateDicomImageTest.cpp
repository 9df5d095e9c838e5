#include "acquisition/CreateDicomImage.h"

#include "ImageFixtures.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/Thumbnail.h"
#include "dicomnet/UidGenerator.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace torvelle;
namespace fx = torvelle::fixtures;

namespace {

using fx::ReadFileBytes;
using fx::RunTool;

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

struct Creation {
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    UidGenerator uids;
    ImageCreationContext context;
    QString studyUid = uids.newUid();

    Creation() {
        context.studyDate = QStringLiteral("20081217");
        context.studyTime = QStringLiteral("101500");
        context.captureFrameRate = 25;
    }
    std::unique_ptr<DicomImage> create(const QString& path, const PatientInfo& patient = Patient(),
                                       QString* extension = nullptr) {
        return CreateDicomImage(path, 1, 1, studyUid, uids.newUid(), QStringLiteral("20081217"),
                                QStringLiteral("101600"), patient, context, uids, log, extension);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    QByteArray errorLog() const { return ReadFileBytes(log.errorLogPath()); }
    // Writes the image as the importer does and returns the file's path.
    QString store(const DicomImage& image) {
        const QString path = file(image.sopInstanceUid() + ".dcm");
        DicomError error;
        EXPECT_TRUE(WriteDicomFile(image, path, TransferSyntaxForCreatedImage(image), error))
            << error.description.toStdString();
        return path;
    }
};

} // namespace

struct SourceCase {
    const char* fileName;
    std::function<bool(const QString&)> make;
    const char* extension;
    const char* sopClass;
    const char* syntax;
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
    EXPECT_EQ(image->modality(), "US");
    EXPECT_EQ(image->sopClassUid(), s.sopClass);
    EXPECT_EQ(image->studyInstanceUid(), c.studyUid);
    EXPECT_EQ(image->patientName(), QStringLiteral("Müller^Åsa"));
    EXPECT_EQ(image->patientBirthDate(), "20081217");
    EXPECT_EQ(image->text(tags::OriginalMark), "Original");
    EXPECT_EQ(image->text(tags::PrivateCreator), "Quarnel");
    EXPECT_EQ(image->text(tags::InstanceNumber), "1");
    EXPECT_EQ(image->text(tags::PixelSpacing), "0.127\\0.127");
    EXPECT_EQ(image->text(tags::WindowWidth).toInt(), image->display().windowWidth);
    const QString stored = c.store(*image);
    const QString report = RunTool("dciodvfy", {stored});
    EXPECT_FALSE(report.contains("Error")) << report.toStdString();
    DicomError error;
    auto read = ReadDicomFile(stored, error);
    ASSERT_TRUE(read) << error.description.toStdString();
    EXPECT_EQ(read->transferSyntax(), s.syntax);
    EXPECT_EQ(read->patientName(), QStringLiteral("Müller^Åsa"));
    // Every kind gets its thumbnail, movies from their first frame.
    const QString thumbnail = c.file("thumb.jpg");
    EXPECT_TRUE(ExportFile(*read, thumbnail, c.log));
    EXPECT_EQ(QImage(thumbnail).size(), ThumbnailSize(read->columns(), read->rows()));
    EXPECT_EQ(c.errorLog(), QByteArray());
}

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
                   "TIF", uids::SecondaryCaptureImageStorage, uids::ExplicitVrLittleEndian},
        SourceCase{"noextension", [](const QString& p) { return fx::WriteJpeg(p, 64, 48); },
                   "NOEXTENSION", uids::UltrasoundImageStorage, uids::ExplicitVrLittleEndian},
        SourceCase{"clip.mpg", [](const QString& p) { return fx::WriteMpeg2(p, 352, 288, 5, 25); },
                   "MPG", uids::UltrasoundMultiFrameImageStorage, uids::Mpeg2MainLevel},
        SourceCase{"hd.mpg", [](const QString& p) { return fx::WriteMpeg2(p, 1280, 720, 3, 25); },
                   "MPG", uids::UltrasoundMultiFrameImageStorage, uids::Mpeg2HighLevel}),
    [](const auto& info) {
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
    const QString dump = RunTool("dcmdump", {"+U8", stored});
    EXPECT_TRUE(dump.contains(QStringLiteral("[Müller^Åsa]"))) << dump.toStdString();
    EXPECT_TRUE(RunTool("dcmdump", {stored}).contains(QStringLiteral("[ISO_IR 100]")));
    for (const QString& uid :
         {image->sopInstanceUid(), image->seriesInstanceUid(), image->studyInstanceUid()}) {
        EXPECT_TRUE(dump.contains("[" + uid + "]"));
        EXPECT_TRUE(RunTool("gdcmdump", {stored}).contains("[" + uid + "]"));
    }
    // gdcm's raw value of the name is the Latin-1 text; its pixel bytes are ours.
    const QString raw = c.file("name.raw");
    RunTool("gdcmraw", {"-t", "10,10", "-i", stored, "-o", raw});
    EXPECT_EQ(QString::fromLatin1(ReadFileBytes(raw)).trimmed(), QStringLiteral("Müller^Åsa"));
    const QString pixels = c.file("pixels.raw");
    RunTool("gdcmraw", {"-t", "7fe0,10", "-i", stored, "-o", pixels});
    const auto decoded = image->decodeFrame();
    ASSERT_TRUE(decoded);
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
    EXPECT_EQ(image->text(tags::ContentDate).size(), 8);
    EXPECT_EQ(image->text(tags::ContentTime).size(), 6);
    EXPECT_EQ(image->text(tags::AcquisitionDate), image->text(tags::ContentDate));
    EXPECT_EQ(image->text(tags::SeriesNumber), "2");
    EXPECT_EQ(image->text(tags::AcquisitionNumber), "3");
    EXPECT_EQ(image->text(tags::InstanceNumber), "3");
    EXPECT_EQ(image->text(tags::InstitutionName), QStringLiteral("Tierklinik Süd"));
    EXPECT_EQ(image->text(tags::PatientSex), "F");
    // Empty rows add nothing: no accession number, body part or description value.
    auto plain = c.create(source);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text(tags::AccessionNumber), "");
    EXPECT_FALSE(plain->exists(tags::BodyPartExamined));
    EXPECT_FALSE(plain->exists(tags::StudyDescription));
}

TEST(CreateDicomImage, AMovieTakesItsFrameTimeFromTheCaptureRate) {
    Creation c;
    const QString source = c.file("clip.mpg");
    ASSERT_TRUE(fx::WriteMpeg2(source, 352, 288, 6, 30));
    struct Case {
        double rate;
        const char* frameTime;
    };
    // Without a capture rate the stream's own rate (30 a second) stays.
    for (const Case& k : {Case{25, "40.000000"}, Case{0, "33.333333"}}) {
        c.context.captureFrameRate = k.rate;
        auto image = c.create(source);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->isMovie());
        EXPECT_EQ(image->text(tags::FrameTime), k.frameTime);
        EXPECT_EQ(image->frameCount(), 6);
    }
}

TEST(CreateDicomImage, TwoImagesInTheSameSecondShareOnlyTheStudy) {
    Creation c;
    const QString source = c.file("frame.jpg");
    ASSERT_TRUE(fx::WriteJpeg(source, 32, 32));
    auto first = c.create(source);
    auto second = c.create(source);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->sopInstanceUid(), second->sopInstanceUid());
    EXPECT_NE(first->seriesInstanceUid(), second->seriesInstanceUid());
    EXPECT_EQ(first->studyInstanceUid(), second->studyInstanceUid());
}

TEST(CreateDicomImage, AMissingFileIsLoggedAsTheImportThatFailed) {
    Creation c;
    const QString missing = c.file("gone.jpg");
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
    for (const char* name : {"broken.jpg", "broken.tif", "broken.bmp", "broken.mpg", "broken"}) {
        QFile file(c.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2000, '\x5A'));
        file.close();
        EXPECT_FALSE(c.create(c.file(name))) << name;
    }
    const QByteArray log = c.errorLog();
    EXPECT_EQ(log.count("\r\n"), 5);
    EXPECT_EQ(log.count("\tMainForm CreateDicomImage\r\n"), 5);
}

TEST(SourceExtension, IsTheTextAfterTheLastDotInUpperCase) {
    EXPECT_EQ(SourceExtensionOf("/x/a.b.JPEG"), "JPEG");
    EXPECT_EQ(SourceExtensionOf("/x.y/name"), "NAME");
    EXPECT_EQ(SourceExtensionOf("clip.mpg"), "MPG");
}
