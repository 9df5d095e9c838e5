// Image creation, file writing and thumbnails, beside DCMTK's img2dcm converting the same JPEG.
#include "ImageFixtures.h"
#include "acquisition/CreateDicomImage.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/Thumbnail.h"
#include "dicomnet/UidGenerator.h"

#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace torvelle;

namespace {

struct Setup {
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    UidGenerator uids;
    ImageCreationContext context;
    PatientInfo patient;
    QString jpeg = dir.filePath("frame.jpg");
    QString tiff = dir.filePath("detector.tif");

    Setup() {
        fixtures::WriteJpeg(jpeg, 1024, 768, false, 90);
        fixtures::WriteTiff(tiff, 2304, 3200, fixtures::TiffKind::Grey16);
        patient.ownerName = QStringLiteral("Müller");
        patient.patientName = QStringLiteral("Åsa");
        patient.patientId = QStringLiteral("V-1");
        patient.birthDate = QStringLiteral("17.12.2008");
        patient.sex = QStringLiteral("F");
        context.studyDate = QStringLiteral("20081217");
        context.studyTime = QStringLiteral("101500");
    }
    static Setup& get() {
        static Setup setup;
        return setup;
    }
};

void CreateAndWrite(benchmark::State& state, const QString& source) {
    Setup& s = Setup::get();
    const QString study = s.uids.newUid();
    const QString out = s.dir.filePath("out.dcm");
    for (auto _ : state) {
        auto image = CreateDicomImage(source, 1, 1, study, s.uids.newUid(), "20081217", "101600",
                                      s.patient, s.context, s.uids, s.log);
        DicomError error;
        if (!image || !WriteDicomFile(*image, out, TransferSyntaxForCreatedImage(*image), error))
            state.SkipWithError("creation failed");
    }
}

void BM_CreateDicomImageAndWrite_Jpeg1024x768(benchmark::State& state) {
    CreateAndWrite(state, Setup::get().jpeg);
}
BENCHMARK(BM_CreateDicomImageAndWrite_Jpeg1024x768)->Unit(benchmark::kMillisecond);

void BM_CreateDicomImageAndWrite_Tiff16_2304x3200(benchmark::State& state) {
    CreateAndWrite(state, Setup::get().tiff);
}
BENCHMARK(BM_CreateDicomImageAndWrite_Tiff16_2304x3200)->Unit(benchmark::kMillisecond);

void Thumbnail(benchmark::State& state, const QString& source) {
    Setup& s = Setup::get();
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

// The whole program, start-up included, as a site would run it on the same file.
void BM_Img2dcmProcess_Jpeg1024x768(benchmark::State& state) {
    Setup& s = Setup::get();
    const QString out = s.dir.filePath("img2dcm.dcm");
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("img2dcm"), {s.jpeg, out});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            state.SkipWithError("img2dcm failed");
    }
}
BENCHMARK(BM_Img2dcmProcess_Jpeg1024x768)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
