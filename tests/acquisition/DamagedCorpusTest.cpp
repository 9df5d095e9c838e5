// The readers against the seeded corpus of damaged files: no image, one log line and a lasting
// reason for every file, never a crash or a hang.
#include "DamagedCorpus.h"

#include "ImageFixtures.h"
#include "acquisition/CreateDicomImage.h"
#include "acquisition/RawToTiff.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/Thumbnail.h"
#include "dicomnet/UidGenerator.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace torvelle;

namespace {

// Runs each damaged file through the reader its kind names and checks how the failure is reported.
// DICOM files go through a local helper that reads, decodes and exports a thumbnail, while
// pictures, movies and raw frames go straight to the conversion functions. One log is shared by
// the whole run, so the second test judges each file by how much the log grew. The first test
// checks that two runs of the corpus writer agree.
const QString kLocation = QStringLiteral("MainForm ImportDicom");

// What the import does with a DICOM file before it stores it: read, decode the first frame of
// an image, make the thumbnail; the first failure is logged once.
DicomError ReadDicomAsTheImportDoes(const QString& path, const QString& thumbnail, Log& log) {
    DicomError error;
    std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
    // A failed decode drops the image but keeps the error, so it is logged below like a failed
    // read. An image without pixels skips the decode and still has to pass the thumbnail step.
    if (image && image->hasPixels() && !image->decodeFrame(0, &error))
        image.reset();
    if (image && !ExportFile(*image, thumbnail, log))
        error.set(-1, QStringLiteral("no thumbnail"), DicomFailure::None);
    else if (image)
        error = {};
    // A failed thumbnail keeps its image and so adds no line here; ExportFile was given the log
    // itself.
    if (error.failed() && !image)
        log.LogError(error.number, error.description, kLocation);
    return error;
}

} // namespace

TEST(DamagedCorpus, IsTheSameForTheSameSeedAndAFewHundredFilesOfEveryKind) {
    QTemporaryDir a, b;
    const auto first = corpus::WriteDamagedCorpus(a.path());
    const auto second = corpus::WriteDamagedCorpus(b.path());
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(first.size(), second.size());
    EXPECT_GE(first.size(), 200u);
    EXPECT_LE(first.size(), 600u);
    std::map<corpus::Reader, int> kinds;
    for (size_t i = 0; i < first.size(); ++i) {
        ++kinds[first[i].reader];
        EXPECT_EQ(fixtures::ReadFileBytes(first[i].path), fixtures::ReadFileBytes(second[i].path))
            << first[i].damage.toStdString();
    }
    // The map has an entry only for a reader that occurred, so its size counts the distinct kinds.
    EXPECT_EQ(kinds.size(), 4u);
}

TEST(DamagedCorpus, EveryFileGivesNoImageAndOneLogLineWithALastingReason) {
    QTemporaryDir dir;
    const auto files = corpus::WriteDamagedCorpus(dir.filePath(QStringLiteral("scans")));
    Log log(dir.filePath(QStringLiteral("Logs")), 64 * 1024 * 1024);
    UidGenerator uids;
    ImageCreationContext context;
    PatientInfo patient;
    patient.ownerName = QStringLiteral("Smith");
    patient.patientName = QStringLiteral("Bella");
    const QString thumbnail = dir.filePath(QStringLiteral("thumb.jpg"));
    qsizetype lines = 0;
    for (const corpus::DamagedFile& file : files) {
        SCOPED_TRACE(
            (QFileInfo(file.path).fileName() + QStringLiteral(": ") + file.damage).toStdString());
        // Fresh for each file, so a reason left by the file before cannot satisfy the check below.
        DicomError failure;
        switch (file.reader) {
        case corpus::Reader::Dicom:
            failure = ReadDicomAsTheImportDoes(file.path, thumbnail, log);
            EXPECT_TRUE(failure.failed()) << "a damaged DICOM file gave an image";
            break;
        case corpus::Reader::Picture:
        case corpus::Reader::Movie:
            EXPECT_FALSE(CreateDicomImage(file.path, 1, 1, uids.newUid(), uids.newUid(),
                                          QStringLiteral("20240101"), QStringLiteral("120000"),
                                          patient, context, uids, log, nullptr, &failure));
            break;
        case corpus::Reader::RawFrame: {
            const QString tiff = file.path + QStringLiteral(".tif");
            // At 16 bits a full frame is 2304 * 3200 * 2 = 14745600 bytes.
            EXPECT_NE(RAW2TIFF(file.path, tiff, 2304, 3200, 16, 1, 0), 1);
            EXPECT_FALSE(QFile::exists(tiff));
            continue; // the raw conversion's failure is the hot folder's to log
        }
        }
        EXPECT_TRUE(failure.lasting()) << "reason " << static_cast<int>(failure.reason) << ": "
                                       << failure.description.toStdString();
        const qsizetype now = fixtures::ReadFileBytes(log.errorLogPath()).count("\r\n");
        EXPECT_EQ(now - lines, 1) << "log lines for one file";
        // Moves on even after a failed check, so one file's surplus or missing line is not charged
        // to the next: with 41 lines before and 43 after, this file fails and the next starts from
        // 43.
        lines = now;
    }
}
