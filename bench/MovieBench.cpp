// Recording in H.264 beside MPEG-2 and beside FFmpeg's own command-line H.264 encoder: a minute
// of the synthetic scanner at 704 x 576 and 25 frames a second, its bytes, the PSNR of the
// decoded movie against the source frames and the CPU the encoding took; and the playback decoder
// on a 1080p H.264 stream beside ffmpeg decoding the same stream.
#include "acquisition/capture/MpegRecorder.h"
#include "acquisition/capture/SyntheticScanner.h"
#include "app/LibrarySetUp.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/MovieDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <sys/resource.h>

using namespace torvelle;

namespace {

// SourceFrames renders picture i for the time i / 25 s, and both the recorder and ffmpeg are given
// this rate, so the movies compared run at the same speed.
constexpr int kFps = 25;
constexpr int kSeconds = 60;
// 25 * 60 = 1500 frames. Report refuses a movie that decodes to any other count. kDistinct has to
// divide this number, or the looped ffmpeg input would be shorter than the recorder's.
constexpr int kFrames = kFps * kSeconds;
// Twelve seconds of the scanner rendered once and played in a loop: a minute of distinct frames
// would hold 2.4 GB of pictures.
constexpr int kDistinct = 300;
// One picture takes 704 * 576 * 4 = 1,622,016 bytes, so the 300 kept ones take about 487 MB.
// FfmpegH264 repeats this size as the text 704x576, so both have to change together.
const QSize kSize(704, 576);

// The pictures are rendered at the first call and kept until the process ends. Whoever calls first
// pays for the rendering, which is why Record calls it before it reads the CPU clock.
const std::vector<QImage>& SourceFrames() {
    static const std::vector<QImage> frames = [] {
        SyntheticScanner scanner(kSize);
        // A fixed start that advances 40 ms a picture, so the last one, 299, is given 10:00:11.960
        // whenever the benchmark runs.
        const QDateTime at(QDate(2026, 12, 18), QTime(10, 0));
        std::vector<QImage> made;
        // Format_RGB32 is relied on twice: Psnr reads the rows as QRgb, and FfmpegH264 writes the
        // bytes out as bgra, which is how that format lies in memory on a little-endian machine.
        for (int i = 0; i < kDistinct; ++i)
            made.push_back(scanner.render(double(i) / kFps, at.addMSecs(i * 1000 / kFps))
                               .convertToFormat(QImage::Format_RGB32));
        return made;
    }();
    return frames;
}

// User and system time together. RUSAGE_SELF covers all threads of this process, RUSAGE_CHILDREN
// the child processes that have ended and been waited for. The totals only grow, so callers take
// the difference of two readings.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The PSNR over every colour sample of the decoded movie against the frames it was made from;
// frames counts what decoded.
double Psnr(const QString& movie, int& frames) {
    DicomError error;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openFile(movie, error);
    frames = 0;
    // A movie that does not open leaves frames at 0, which Report turns into an error.
    if (!decoder)
        return 0;
    double squares = 0;
    qint64 samples = 0;
    // An opened decoder already holds its first picture, so frame() is read before next() is
    // called for the first time.
    do {
        const PixelData& got = decoder->frame();
        // Frame 300 is compared with picture 0 again, the same loop the encoders were fed. The
        // match goes by position alone: one lost picture would set every later one against the
        // wrong source.
        const QImage& source = SourceFrames()[size_t(frames % kDistinct)];
        if (got.width != source.width() || got.height != source.height())
            return 0;
        for (int y = 0; y < got.height; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            // Decoded rows are packed at three bytes a pixel without padding, so row 1 starts at
            // byte 704 * 3 = 2112. The source rows go through constScanLine instead.
            const std::uint8_t* out = got.bytes.data() + size_t(y) * got.width * 3;
            for (int x = 0; x < got.width; ++x) {
                const int d[3] = {qRed(in[x]) - out[3 * x], qGreen(in[x]) - out[3 * x + 1],
                                  qBlue(in[x]) - out[3 * x + 2]};
                // The largest sum for one pixel is 3 * 255 * 255 = 195,075, which an int holds;
                // the running total is a double.
                squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            }
        }
        // One frame adds 704 * 576 * 3 = 1,216,512 samples and 1500 frames about 1.82 billion,
        // close to the limit of a 32-bit int.
        samples += qint64(got.width) * got.height * 3;
        ++frames;
    } while (decoder->next());
    // The mean squared error is set against the peak value 255: an error of 4 gives 10 *
    // log10(65025 / 4), about 42.1 dB. Identical pictures have no error and give infinity.
    return samples ? 10 * std::log10(255.0 * 255.0 / (squares / double(samples))) : 0;
}

void Report(benchmark::State& state, const QString& movie, double cpu) {
    int frames = 0;
    const double psnr = Psnr(movie, frames);
    // The count is checked before any figure is set, because the PSNR and bit rate of a movie cut
    // short could not be compared with those of a whole one.
    if (frames != kFrames) {
        state.SkipWithError(QStringLiteral("%1 frames decode, not %2")
                                .arg(frames)
                                .arg(kFrames)
                                .toUtf8()
                                .constData());
        return;
    }
    const qint64 bytes = QFileInfo(movie).size();
    state.counters["MB"] = double(bytes) / 1e6;
    // Bytes to bits over the nominal minute: 60,000,000 bytes give 8 Mbit/s.
    state.counters["Mbit/s"] = double(bytes) * 8 / kSeconds / 1e6;
    state.counters["PSNR_dB"] = psnr;
    state.counters["cpu_s"] = cpu;
    state.counters["frames"] = frames;
}

// The recorder as a recording runs it: frames in, a file out; the CPU of every thread.
void Record(benchmark::State& state, MovieCodec codec) {
    // The folder goes with the movie in it when the function returns, so Report has to run before
    // that.
    QTemporaryDir dir;
    const QString movie =
        dir.filePath(QStringLiteral("bench.") + MpegRecorder::FileExtension(codec));
    const auto& frames = SourceFrames();
    double cpu = 0;
    for (auto _ : state) {
        const double before = CpuSeconds(RUSAGE_SELF);
        MpegRecorder recorder;
        QString error;
        if (!recorder.open(movie, kSize, kFps, &error, codec)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        for (int i = 0; i < kFrames; ++i)
            recorder.write(frames[size_t(i % kDistinct)]);
        // finish lies inside the measured span, so work the recorder still has to do after the
        // last write is counted, and the file is complete before Report opens it.
        if (recorder.finish() != MpegRecorder::Status::Ok) {
            state.SkipWithError(recorder.errorText().toUtf8().constData());
            return;
        }
        cpu = CpuSeconds(RUSAGE_SELF) - before;
    }
    Report(state, movie, cpu);
}

void RecordMpeg2At8Mbit(benchmark::State& state) {
    Record(state, MovieCodec::Mpeg2);
}
void RecordH264(benchmark::State& state) {
    Record(state, MovieCodec::H264);
}

// The reference: the ffmpeg program encoding the same frames with libx264 at the recorder's
// settings (High Profile, Level 4.1, the recorder's preset, tuning and quality), reading them raw.
void FfmpegH264(benchmark::State& state) {
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.bgra"));
    {
        // The inner block closes the file, which flushes it, before ffmpeg starts reading it.
        QFile file(raw);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the frames");
            return;
        }
        for (const QImage& frame : SourceFrames())
            file.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
    }
    const QString movie = dir.filePath(QStringLiteral("ffmpeg.mp4"));
    double cpu = 0;
    for (auto _ : state) {
        // The children's total grows when waitForFinished has collected the ended ffmpeg. Taking
        // the difference leaves out children that ran earlier.
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        QProcess ffmpeg;
        // -stream_loop counts the replays after the first pass: 1500 / 300 - 1 = 4. The options
        // before -i describe the raw input, which has no header to tell its size, format or rate.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                                "error",
                                                "-y",
                                                "-stream_loop",
                                                QString::number(kFrames / kDistinct - 1),
                                                "-f",
                                                "rawvideo",
                                                "-pix_fmt",
                                                "bgra",
                                                "-s",
                                                "704x576",
                                                "-framerate",
                                                QString::number(kFps),
                                                "-i",
                                                raw,
                                                "-c:v",
                                                "libx264",
                                                "-preset",
                                                "faster",
                                                "-tune",
                                                "psnr",
                                                "-crf",
                                                "17",
                                                "-profile:v",
                                                "high",
                                                "-level",
                                                "4.1",
                                                "-pix_fmt",
                                                "yuv420p",
                                                "-g",
                                                "50",
                                                movie});
        // waitForFinished is also true for an encoder that ended with an error, so the exit code
        // is checked as well.
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError(ffmpeg.readAllStandardError().constData());
            return;
        }
        cpu = CpuSeconds(RUSAGE_CHILDREN) - before;
    }
    Report(state, movie, cpu);
}

// Playback's decoder on a minute of 1080p H.264 at 25 frames a second, stored as the import
// stores it: frames decoded a second of wall time (25 are needed) beside ffmpeg decoding the
// same elementary stream.
QString FullHdStream(const QString& dir) {
    // The test picture runs for 20 seconds, so 20 * 25 = 500 frames, the count both decoding
    // benchmarks work with.
    const QString mp4 = dir + QStringLiteral("/full.mp4");
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25",
                       "-t", "20", "-c:v", "libx264", "-preset", "faster", "-pix_fmt", "yuv420p",
                       mp4});
    DicomImage movie;
    DicomError error;
    if (!ImportFile(movie, mp4, ImportFormat::Movie, error))
        return {};
    const QString stream = dir + QStringLiteral("/full.h264");
    // The file closes as the function returns, so the stream is on disk before a caller opens the
    // path. An empty path tells the caller that there is no movie.
    QFile file(stream);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(movie.movieStream());
    return stream;
}

void PlaybackDecoder1080p(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = FullHdStream(dir.path());
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no 1080p movie");
        return;
    }
    // Read into memory ahead of the loop, so the time holds no disk access for the stream.
    const QByteArray stream = file.readAll();
    int frames = 0;
    for (auto _ : state) {
        DicomError error;
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openStream(stream, error);
        // Opening yields the first picture, so the count starts at 1 and each successful next()
        // adds one.
        frames = decoder ? 1 : 0;
        while (decoder && decoder->next())
            ++frames;
    }
    if (frames != 20 * kFps) {
        state.SkipWithError("the movie did not decode to its end");
        return;
    }
    // This counter type multiplies by the iterations and divides by the time: 500 frames in 2.5 s
    // show as 200.
    state.counters["fps"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}

void FfmpegDecode1080p(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = FullHdStream(dir.path());
    for (auto _ : state) {
        QProcess ffmpeg;
        // RGB frames as the viewer gets them.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-pix_fmt", "rgb24",
                                                "-threads", "1", "-f", "null", "-"});
        if (path.isEmpty() || !ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg did not decode the movie");
            return;
        }
    }
    // ffmpeg's frames are not counted here; the fixed 500 rests on its exit code.
    state.counters["fps"] =
        benchmark::Counter(20 * kFps, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// One iteration is set for each benchmark, since the library would otherwise choose the number of
// repeats itself. Real time matters for encoders and child processes that work outside the calling
// thread.
BENCHMARK(RecordMpeg2At8Mbit)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(RecordH264)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(FfmpegH264)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(PlaybackDecoder1080p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(FfmpegDecode1080p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is made, so the variable has to be set
    // before it. With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    SetUpLibraries();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
