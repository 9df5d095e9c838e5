// Print figures: a four-panel film of 2304 x 3200 16-bit detector images, from opening the
// preview and from pressing Print to dcmprscp's answer. The reference is DCMTK's storescu
// sending the film's bytes (four 8-bit 2304 x 3200 images) to storescp over one association in
// the same run: the transfer a print cannot be faster than.
#include "NetFixtures.h"
#include "PrintPeers.h"
#include "StoredImages.h"
#include "app/LibrarySetUp.h"
#include "dicomnet/DicomFiles.h"
#include "print/FilmJob.h"
#include "print/PrintPreview.h"
#include "viewer/OverlayLabels.h"
#include "viewer/Viewer.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace torvelle;

namespace {

constexpr int kWidth = 2304, kHeight = 3200;
const QSize kPreviewSize(420, 540); // the dialog's preview viewer

struct Fixture {
    QTemporaryDir dir;
    Viewer main;
    std::unique_ptr<test::DcmprscpPrinter> printer;
    bool ready = false;

    Fixture() {
        main.setGrid(2, 2);
        main.setSize({1600, 1200});
        for (int i = 0; i < 4; ++i) {
            test::StoredImageOptions options;
            options.kind = test::StoredImageOptions::Kind::Grey16;
            options.width = kWidth;
            options.height = kHeight;
            options.windowCenter = QStringLiteral("2000");
            options.windowWidth = QStringLiteral("3000");
            const QString path = test::WriteStoredImage(dir.path(), options);
            DicomError error;
            std::unique_ptr<DicomImage> dicom = ReadDicomFile(path, error);
            if (!dicom)
                return;
            auto image =
                std::make_shared<ViewerImage>(std::shared_ptr<DicomImage>(std::move(dicom)));
            image->labels() =
                CreateOverlayLabels(image->dicom(), kWidth, kHeight, image->display().windowWidth,
                                    image->display().windowLevel, 0.18, 600);
            main.append(image);
        }
        printer = std::make_unique<test::DcmprscpPrinter>(test::PermissivePrinter());
        ready = printer->started();
    }

    PrintJob job() const {
        PrintJob job;
        job.printer = {{QLatin1String(test::DcmprscpPrinter::kAet), QStringLiteral("127.0.0.1"),
                        QString::number(printer->port())},
                       QStringLiteral("TORVELLE"),
                       {}};
        job.columns = 2;
        job.rows = 2;
        job.filmSizeId = QStringLiteral("14INX17IN");
        job.magnificationType = QStringLiteral("CUBIC");
        return job;
    }

    FilmPlan plan(Viewer& preview) const {
        preview.setSize(kPreviewSize);
        return SnapshotPreview(preview, {});
    }
};

// The film, made once for all benchmarks; null (and the benchmark skipped) when it cannot be.
Fixture* Film(benchmark::State& state) {
    static Fixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("no fixture");
        return nullptr;
    }
    return &fixture;
}

constexpr std::int64_t kFilmBytes = 4LL * kWidth * kHeight;

void Print(benchmark::State& state, const PrintJob& job) {
    const PrintResult result = PrintFilms(job);
    if (!result.ok())
        state.SkipWithError(result.description().toStdString().c_str());
}

void BM_OpenPreview(benchmark::State& state) {
    Fixture* f = Film(state);
    if (!f)
        return;
    for (auto _ : state) {
        Viewer preview;
        BuildPrintPreview(f->main, preview);
        preview.setSize(kPreviewSize);
        for (int n = 1; n <= 4; ++n)
            benchmark::DoNotOptimize(RenderPreviewImage(*preview.image(n), preview.panelSize()));
    }
}

void BM_RenderFilm(benchmark::State& state) {
    Fixture* f = Film(state);
    if (!f)
        return;
    Viewer preview;
    BuildPrintPreview(f->main, preview);
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeFilmSheets(f->plan(preview)));
}

// The reference: storescu sends the film's bytes, as four 8-bit images of the film's size, to
// storescp; the run fails unless all four arrive.
void BM_StorescuSendsTheFilmsBytes(benchmark::State& state) {
    QTemporaryDir sources;
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        test::StoredImageOptions options;
        options.kind = test::StoredImageOptions::Kind::Grey8;
        options.width = kWidth;
        options.height = kHeight;
        files.append(test::WriteStoredImage(sources.path(), options));
    }
    QTemporaryDir received{QStringLiteral("/dev/shm/torvelle-bench-XXXXXX")};
    const test::Storescp storescp(QStringLiteral("STORESCP"), received.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess storescu;
        storescu.setProcessEnvironment(environment);
        storescu.start(QStringLiteral("storescu"),
                       QStringList{QStringLiteral("-aec"), QStringLiteral("STORESCP"),
                                   QStringLiteral("127.0.0.1"), QString::number(storescp.port())} +
                           files);
        if (!storescu.waitForFinished(600000) || storescu.exitCode() != 0)
            state.SkipWithError("storescu failed");
        state.PauseTiming();
        QDir folder(received.path());
        if (folder.entryList(QDir::Files).size() != 4)
            state.SkipWithError("storescp did not receive the four images");
        for (const QString& name : folder.entryList(QDir::Files))
            folder.remove(name);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFilmBytes);
}

// The same film, rendered before, sent and printed: the print's transfer without the rendering.
void BM_TransferRenderedFilm(benchmark::State& state) {
    Fixture* f = Film(state);
    if (!f)
        return;
    Viewer preview;
    BuildPrintPreview(f->main, preview);
    PrintJob job = f->job();
    job.sheets = MakeFilmSheets(f->plan(preview));
    for (auto _ : state)
        Print(state, job);
    state.SetBytesProcessed(state.iterations() * kFilmBytes);
}

// From the press of Print to the printer's answer: the preview's copy, the four film images at
// full size, the association and the printing.
void BM_PrintFromPressToAnswer(benchmark::State& state) {
    Fixture* f = Film(state);
    if (!f)
        return;
    Viewer preview;
    BuildPrintPreview(f->main, preview);
    for (auto _ : state) {
        PrintJob job = f->job();
        job.sheets = MakeFilmSheets(f->plan(preview));
        Print(state, job);
    }
    state.SetBytesProcessed(state.iterations() * kFilmBytes);
}

BENCHMARK(BM_OpenPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderFilm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferRenderedFilm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StorescuSendsTheFilmsBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_PrintFromPressToAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    // Fonts for the labels drawn into the films; no screen is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    SetUpLibraries();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
