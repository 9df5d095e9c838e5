// Per-frame costs of the capture path at the size the options choose first, 704 x 576.
#include "acquisition/capture/GstVideoCapture.h"
#include "app/LibrarySetUp.h"
#include "acquisition/capture/MpegRecorder.h"
#include "acquisition/capture/SyntheticScanner.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace torvelle;

// The scanner's time moves on by 0.04 s a frame, the step of 25 frames a second, so successive
// iterations draw different moments. The image lives outside the loop and is handed back to each
// render call.
static void SyntheticScannerFrame(benchmark::State& state) {
    SyntheticScanner scanner(QSize(704, 576));
    QImage frame;
    double t = 0;
    for (auto _ : state) {
        scanner.render(t, QDateTime::currentDateTime(), frame);
        t += 0.04;
    }
}
BENCHMARK(SyntheticScannerFrame)->Unit(benchmark::kMillisecond);

// Building the scanner's tables, which every start of the preview on it does.
static void SyntheticScannerSetUp(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SyntheticScanner(QSize(704, 576)).size());
}
BENCHMARK(SyntheticScannerSetUp)->Unit(benchmark::kMillisecond);

static void Mpeg2EncodeFrame(benchmark::State& state) {
    QTemporaryDir dir;
    SyntheticScanner scanner(QSize(704, 576));
    // One second of frames is drawn before the timed loop, so the figure is the encoder's without
    // the scanner's. The index wraps round: write number 25 gets frame 0 again.
    std::vector<QImage> frames;
    for (int i = 0; i < 25; ++i)
        frames.push_back(scanner.render(i / 25.0, QDateTime::currentDateTime()));
    MpegRecorder recorder;
    QString error;
    recorder.open(dir.filePath("bench.mpg"), QSize(704, 576), 25, &error);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(recorder.write(frames[i++ % frames.size()]));
    // Finishing the file comes after the loop and so stays out of the time per frame.
    recorder.finish();
}
BENCHMARK(Mpeg2EncodeFrame)->Unit(benchmark::kMillisecond);

static void JpegOfOneFrame(benchmark::State& state) {
    SyntheticScanner scanner(QSize(704, 576));
    const QImage frame = scanner.render(0, QDateTime::currentDateTime());
    for (auto _ : state) {
        // A new byte array for each pass, so every JPEG starts from an empty buffer and pays for
        // its growth.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        frame.save(&buffer, "JPEG", 92);
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(JpegOfOneFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    SetUpLibraries();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
