// The import of a settled picture through the real main window: from the JPEG in the watched
// folder to its stored file, database row and strip slot shown; the same until the viewer has
// painted it (at once, and in quality), with and without the secondary display; a poll of 200
// files; a picture renamed into the watched folder until its thumbnail is painted in the strip;
// and a grab of the live video (F2) until its thumbnail is painted in the strip.
#include "BenchWindow.h"
#include "ImageFixtures.h"
#include "acquisition/capture/GstVideoCapture.h"
#include "app/CaptureWiring.h"
#include "app/Composition.h"
#include "app/ImportWiring.h"
#include "app/LibrarySetUp.h"
#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/ViewerWiring.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"
#include "database/PatientFieldModel.h"
#include "study/ui/StripWidget.h"
#include "viewer/ui/SecondaryDisplay.h"
#include "viewer/ui/ViewerWidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace torvelle;

namespace {

struct Window : bench::Window {
    using bench::Window::Window;
    ImportWiring& import() { return parts->import(); }
};

void BM_ImportSettledJpeg1024x768(benchmark::State& state) {
    Window w;
    const QString source = w.dir.filePath("frame.jpg");
    fixtures::WriteJpeg(source, 1024, 768);
    const QString drop = w.ws->paths.scans() + "/frame.jpg";
    for (auto _ : state) {
        state.PauseTiming();
        QFile::copy(source, drop);
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.import().ImportTIFF(drop));
        state.PauseTiming();
        QFile::remove(drop);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportSettledJpeg1024x768)->Unit(benchmark::kMillisecond)->Iterations(100);

// The work beyond the poll until the operator sees the new image: the import as above, then
// the viewer's paint (its fast frame) and its quality frame, sampled on the viewer's helper
// threads as soon as asked (no waiting for the input to rest). Arg 1: with the secondary
// display, whose copy travels on a thread of its own; its time until it shows the image is
// ms_secondary.
void BM_ImportSettledJpeg1024x768_Shown(benchmark::State& state) {
    Window w;
    const bool secondary = state.range(0) != 0;
    w.ws->settings.secDisp = secondary;
    ViewerWidget& widget = *w.parts->viewer().viewerWidget();
    SecondaryDisplay& display = w.parts->viewer().secondary();
    widget.setQualityDelay(0);
    const QString source = w.dir.filePath("frame.jpg");
    fixtures::WriteJpeg(source, 1024, 768);
    const QString drop = w.ws->paths.scans() + "/frame.jpg";
    qint64 fast = 0, quality = 0, secondaryShown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::copy(source, drop);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(w.import().ImportTIFF(drop));
        widget.repaint();
        fast += timer.nsecsElapsed();
        while (widget.qualityPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        widget.repaint();
        quality += timer.nsecsElapsed();
        state.PauseTiming();
        while (display.busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        secondaryShown += timer.nsecsElapsed();
        QFile::remove(drop);
        state.ResumeTiming();
    }
    const double n = double(state.iterations()) * 1e6;
    state.counters["ms_fast_shown"] = fast / n;
    state.counters["ms_quality_shown"] = quality / n;
    if (secondary)
        state.counters["ms_secondary"] = secondaryShown / n;
}
BENCHMARK(BM_ImportSettledJpeg1024x768_Shown)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

void BM_PollOfTwoHundredJpegs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Window w;
        for (int i = 0; i < 200; ++i)
            fixtures::WriteJpeg(w.ws->paths.scans() + QStringLiteral("/f%1.jpg").arg(i), 1024, 768);
        w.import().Timer1_Timer(); // records the files
        state.ResumeTiming();
        w.import().Timer1_Timer(); // imports them
    }
}
BENCHMARK(BM_PollOfTwoHundredJpegs)->Unit(benchmark::kMillisecond)->Iterations(2);

// A settled JPEG copied into the watched folder (written on the same disk, then renamed in, as a
// scanner's share does) until its thumbnail is painted in the strip: the watch's looks, the
// import, the record and the slot, with the running poll of the main window.
void BM_DropToThumbnailShown(benchmark::State& state) {
    Window w;
    const QStringList patient = {"Miller", "110", "Rex", "01.02.2020", "M"};
    for (int row = 0; row < patient.size(); ++row)
        w.ws->patient.fields().setValue(PatientField(row), patient[row]);
    const QString source = w.dir.filePath("frame.jpg");
    fixtures::WriteJpeg(source, 1024, 768);
    w.parts->importPoll().start();
    StudyStrip& strip = w.parts->viewer().strip();
    StripWidget& stripWidget = *w.parts->viewer().stripWidget();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString staged = w.dir.filePath(QStringLiteral("staged%1.jpg").arg(n));
        const QString drop = w.ws->paths.scans() + QStringLiteral("/drop%1.jpg").arg(n++);
        QFile::copy(source, staged);
        const int before = strip.thumbnailCount();
        state.ResumeTiming();
        QFile::rename(staged, drop);
        QElapsedTimer limit;
        limit.start();
        while (strip.thumbnailCount() == before && limit.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        stripWidget.repaint();
        if (strip.thumbnailCount() == before)
            state.SkipWithError("the dropped picture did not reach the strip");
    }
}
BENCHMARK(BM_DropToThumbnailShown)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// F2 on the live video until the operator sees the grab's thumbnail: the frame written into the
// watched folder, taken at once (no settling, no waiting for the next second), stored, recorded
// and its slot painted.
void BM_GrabToThumbnailShown(benchmark::State& state) {
    Window w(true);
    const QStringList patient = {"Miller", "110", "Rex", "01.02.2020", "M"};
    for (int row = 0; row < patient.size(); ++row)
        w.ws->patient.fields().setValue(PatientField(row), patient[row]);
    w.parts->importPoll().start();
    GstVideoCapture& video = w.parts->capture()->capture();
    QElapsedTimer warmUp;
    warmUp.start();
    while (video.framesReceived() < 10 && warmUp.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QAction* grab = w.parts->form().action(Command::FileGrabFrame);
    StudyStrip& strip = w.parts->viewer().strip();
    StripWidget& stripWidget = *w.parts->viewer().stripWidget();
    for (auto _ : state) {
        const int before = strip.thumbnailCount();
        QElapsedTimer limit;
        limit.start();
        grab->trigger();
        while (strip.thumbnailCount() == before && limit.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        stripWidget.repaint();
        if (strip.thumbnailCount() == before)
            state.SkipWithError("the grab did not reach the strip");
        state.PauseTiming();
        // Grabs of the foot switch come at most once a second; the next one as the live video
        // goes on.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GrabToThumbnailShown)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    SetUpLibraries();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
