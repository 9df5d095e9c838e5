// Image creation, file writing and thumbnails, beside DCMTK's img2dcm converting the same JPEG;
// the refusal of a hostile file and the decoders of what other systems send.
#include "BadInputs.h"
#include "ImageFixtures.h"
#include "acquisition/CreateDicomImage.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/DicomLibraries.h"
#include "dicomnet/Thumbnail.h"
#include "dicomnet/UidGenerator.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace torvelle;

namespace {

// Holds what the benchmarks share: a temporary directory, the source pictures and movie, the
// patient and study data, and the UID generator. The first benchmark to call get() builds it,
// which also sets up the DICOM libraries before anything uses them. CreateAndWrite and Thumbnail
// take a source path from it and time either creation with writing or the thumbnail alone, while
// the remaining benchmarks prepare their own input in its directory. dir must stay the first
// member, because the initialisers of log and the three paths use it.
struct Setup {
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    UidGenerator uids;
    ImageCreationContext context;
    PatientInfo patient;
    QString jpeg = dir.filePath("frame.jpg");
    QString tiff = dir.filePath("detector.tif");
    QString movie = dir.filePath("clip.mpg");

    Setup() {
        SetUpDicomLibraries();
        fixtures::WriteJpeg(jpeg, 1024, 768, false, 90);
        fixtures::WriteTiff(tiff, 2304, 3200, fixtures::TiffKind::Grey16);
        fixtures::WriteMpeg2(movie, 704, 576, 50, 25);
        patient.ownerName = QStringLiteral("Müller");
        patient.patientName = QStringLiteral("Åsa");
        patient.patientId = QStringLiteral("V-1");
        // The patient's birth date is text in day.month.year order, while the study date and time
        // below use DICOM's compact digits without separators.
        patient.birthDate = QStringLiteral("17.12.2008");
        patient.sex = QStringLiteral("F");
        context.studyDate = QStringLiteral("20081217");
        context.studyTime = QStringLiteral("101500");
    }
    static Setup& get() {
        // A function-local static, so the fixtures are written once per run and the cost falls
        // before the timed loop of whichever benchmark comes first.
        static Setup setup;
        return setup;
    }
};

void CreateAndWrite(benchmark::State& state, const QString& source) {
    Setup& s = Setup::get();
    // One study UID serves all rounds, while the other UID is drawn anew in each round and so is
    // part of the measured time.
    const QString study = s.uids.newUid();
    const QString out = s.dir.filePath("out.dcm");
    for (auto _ : state) {
        auto image = CreateDicomImage(source, 1, 1, study, s.uids.newUid(), "20081217", "101600",
                                      s.patient, s.context, s.uids, s.log);
        DicomError error;
        // The order of the tests matters: image is dereferenced for the write and for choosing its
        // transfer syntax, so it must be checked first. Every round writes to the same path, so
        // the directory does not grow with the iterations.
        if (!image || !WriteDicomFile(*image, out, TransferSyntaxForCreatedImage(*image), error))
            state.SkipWithError("creation failed");
    }
}

void BM_CreateDicomImageAndWrite_Jpeg1024x768(benchmark::State& state) {
    CreateAndWrite(state, Setup::get().jpeg);
}
// No iteration count is set, so the library repeats the loop until the timing is long enough to be
// steady.
BENCHMARK(BM_CreateDicomImageAndWrite_Jpeg1024x768)->Unit(benchmark::kMillisecond);

void BM_CreateDicomImageAndWrite_Tiff16_2304x3200(benchmark::State& state) {
    CreateAndWrite(state, Setup::get().tiff);
}
BENCHMARK(BM_CreateDicomImageAndWrite_Tiff16_2304x3200)->Unit(benchmark::kMillisecond);

void Thumbnail(benchmark::State& state, const QString& source) {
    Setup& s = Setup::get();
    // Created once outside the loop, so decoding the source and building the image are not
    // counted. A failed creation is reported from inside the loop, where image is tested before it
    // is used.
    auto image = CreateDicomImage(source, 1, 1, s.uids.newUid(), s.uids.newUid(), "20081217",
                                  "101600", s.patient, s.context, s.uids, s.log);
    const QString out = s.dir.filePath("thumb.jpg");
    for (auto _ : state)
        if (!image || !ExportFile(*image, out, s.log))
            state.SkipWithError("thumbnail failed");
}

void BM_ExportFileThumbnail_Jpeg1024x768(benchmark::State& state) {
    Thumbnail(state, Setup::get().jpeg);
}
BENCHMARK(BM_ExportFileThumbnail_Jpeg1024x768)->Unit(benchmark::kMillisecond);

void BM_ExportFileThumbnail_Tiff16_2304x3200(benchmark::State& state) {
    Thumbnail(state, Setup::get().tiff);
}
BENCHMARK(BM_ExportFileThumbnail_Tiff16_2304x3200)->Unit(benchmark::kMillisecond);

void BM_CreateDicomImageAndWrite_Mpeg2_704x576x50(benchmark::State& state) {
    // The movie takes the same path as the still pictures, so its time covers reading the clip,
    // building the image and writing the file, and compares directly with theirs.
    CreateAndWrite(state, Setup::get().movie);
}
BENCHMARK(BM_CreateDicomImageAndWrite_Mpeg2_704x576x50)->Unit(benchmark::kMillisecond);

// A 2 MB file of 200,000 elements out of order: DCMTK alone parses it for minutes.
void BM_ReadDicomFile_Refuses200000ElementsOutOfOrder(benchmark::State& state) {
    Setup& s = Setup::get();
    const QString path = s.dir.filePath("disorder.dcm");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(badinputs::OutOfOrderElements(200000));
    // Closing flushes the buffered bytes, so the reader below finds the whole file on disk.
    file.close();
    for (auto _ : state) {
        DicomError error;
        // Success is reversed here: a file that is read counts as the error, and the measured time
        // is that of reaching the refusal.
        if (ReadDicomFile(path, error))
            state.SkipWithError("the file was read");
    }
}
BENCHMARK(BM_ReadDicomFile_Refuses200000ElementsOutOfOrder)->Unit(benchmark::kMillisecond);

// A lossless JPEG 2000 picture as another system sends it, read and its frame decoded.
void BM_ReadAndDecode_Jpeg2000Lossless_1024x768(benchmark::State& state) {
    Setup& s = Setup::get();
    auto image = CreateDicomImage(s.jpeg, 1, 1, s.uids.newUid(), s.uids.newUid(), "20081217",
                                  "101600", s.patient, s.context, s.uids, s.log);
    const QString plain = s.dir.filePath("plain.dcm");
    const QString j2k = s.dir.filePath("j2k.dcm");
    DicomError error;
    // The picture is first stored as plain.dcm because the converter works from file to file;
    // creation, writing and conversion all stay outside the timed loop.
    if (!image || !WriteDicomFile(*image, plain, {}, error)) {
        state.SkipWithError("no picture");
        return;
    }
    fixtures::RunTool(QStringLiteral("gdcmconv"), {QStringLiteral("--j2k"), plain, j2k});
    for (auto _ : state) {
        // The file is read again in every round, so each decode starts from a new object and
        // cannot reuse a frame decoded earlier.
        auto read = ReadDicomFile(j2k, error);
        if (!read || !read->decodeFrame(0, &error))
            state.SkipWithError("the picture does not decode");
    }
}
BENCHMARK(BM_ReadAndDecode_Jpeg2000Lossless_1024x768)->Unit(benchmark::kMillisecond);

// The whole program, start-up included, as a site would run it on the same file.
void BM_Img2dcmProcess_Jpeg1024x768(benchmark::State& state) {
    Setup& s = Setup::get();
    const QString out = s.dir.filePath("img2dcm.dcm");
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("img2dcm"), {s.jpeg, out});
        // A program that cannot be started, one that runs over 30 seconds and one that exits with
        // an error all end here.
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            state.SkipWithError("img2dcm failed");
    }
}
BENCHMARK(BM_Img2dcmProcess_Jpeg1024x768)->Unit(benchmark::kMillisecond);

} // namespace

// The generated main prepares nothing for these benchmarks, so each of them has to go through
// Setup::get() before it touches a DICOM file.
BENCHMARK_MAIN();
