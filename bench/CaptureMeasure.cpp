// Measured runs of the live video beside an ffmpeg reference in the same run: the frame rate the
// video window gets, CPU use with the preview in a window of a chosen size and while recording,
// the delay from Grab to the JPEG file, and (with --program) the whole workstation under the
// current display. Each figure is repeated and its median reported.
//
// Usage: capture_measure [--seconds N] [--repeat N] [--grabs N] [--window WxH] [--program]
//                        [--no-reference]
#include "acquisition/capture/GstVideoCapture.h"
#include "app/LibrarySetUp.h"
#include "acquisition/ui/Picture2.h"
#include "core/Log.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace torvelle;

namespace {

struct Options {
    int seconds = 10;
    int repeat = 3;
    int grabs = 30;
    QSize window{1920, 1080};
    bool program = false;
    bool reference = true;
};

Options ParseOptions(const QStringList& args) {
    Options o;
    for (int i = 1; i + 1 < args.size(); ++i) {
        const QString& a = args[i];
        const QString& v = args[i + 1];
        if (a == "--seconds")
            o.seconds = std::max(1, v.toInt());
        else if (a == "--repeat")
            o.repeat = std::max(1, v.toInt());
        else if (a == "--grabs")
            o.grabs = std::max(1, v.toInt());
        else if (a == "--window" && v.contains('x'))
            o.window = QSize(v.section('x', 0, 0).toInt(), v.section('x', 1, 1).toInt());
    }
    o.program = args.contains("--program");
    o.reference = !args.contains("--no-reference");
    return o;
}

double CpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop as the program does: asleep until something arrives.
void RunFor(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a program to its end and returns its CPU use in per cent of one core over its wall time.
double ChildCpuPercent(const QStringList& command) {
    std::vector<QByteArray> bytes;
    for (const QString& a : command)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return cpu / (wall.elapsed() / 1000.0) * 100.0;
}

// ffmpeg producing the same 704 x 576, 25 frames a second stream in real time and converting
// it to the preview's picture format; with encode, also encoding it as the recorder does.
QStringList FfmpegReference(const QString& ffmpeg, int seconds, bool encode) {
    QStringList c = {ffmpeg,
                     "-nostdin",
                     "-v",
                     "error",
                     "-re",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc2=size=704x576:rate=25",
                     "-t",
                     QString::number(seconds)};
    if (encode)
        c << "-c:v"
          << "mpeg2video"
          << "-b:v"
          << "8M"
          << "-maxrate"
          << "9.8M"
          << "-bufsize"
          << "1835008"
          << "-g"
          << "12"
          << "-bf"
          << "2"
          << "-f"
          << "vob"
          << "-y"
          << "/dev/null";
    else
        c << "-vf"
          << "format=bgra"
          << "-f"
          << "null"
          << "-";
    return c;
}

struct CaptureFigures {
    double fps = 0, cpu = 0, recordingFps = 0, recordingCpu = 0, grabMs = 0;
    QSize frame;
};

// The capture path as the main window drives it: frames into a video window of the given size
// that tells the component its size, painted as they come.
CaptureFigures MeasureCapture(const Options& o, const QString& folder) {
    Log log(folder + "/Logs");
    GstVideoCapture capture(log, false);
    Picture2 picture;
    QObject::connect(&picture, &Picture2::resized, &capture,
                     [&](const QSize& size) { capture.setDisplaySize(size); });
    picture.resize(o.window);
    picture.show();
    int shown = 0;
    QSize frameSize;
    QObject::connect(&capture, &VideoCapture::frameReady, &picture, [&](const QImage& frame) {
        picture.setFrame(frame);
        frameSize = frame.size();
        ++shown;
    });
    capture.setVideoSize(704, 576);
    capture.setDisplaySize(picture.size());
    capture.startPreview();
    RunFor(1500); // let it settle

    CaptureFigures f;
    auto measure = [&](double& fps, double& cpu) {
        const int before = shown;
        const double cpuBefore = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        RunFor(o.seconds * 1000);
        const double elapsed = wall.elapsed() / 1000.0;
        fps = (shown - before) / elapsed;
        cpu = (CpuSeconds() - cpuBefore) / elapsed * 100.0;
    };
    measure(f.fps, f.cpu);
    f.frame = frameSize;

    QDir().mkpath(folder + "/scans");
    std::vector<double> delays;
    for (int i = 0; i < o.grabs; ++i) {
        const QString target = folder + QStringLiteral("/scans/grab%1.jpg").arg(i);
        RunFor(40); // a new frame between grabs
        QElapsedTimer t;
        t.start();
        if (!capture.captureFrameToFile(VideoCapture::kFormatJpeg, target).isEmpty() &&
            QFileInfo::exists(target))
            delays.push_back(t.nsecsElapsed() / 1e6);
    }
    f.grabMs = Median(delays);

    QDir().mkpath(folder + "/Movies");
    capture.setRecordingOptions({}, folder + "/Movies/measure.mpg");
    capture.startRecording();
    measure(f.recordingFps, f.recordingCpu);
    capture.stopRecording();
    capture.stopPreview();
    return f;
}

void CopyInstallation(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = QDir(from).relativeFilePath(file);
        if (rel.startsWith("torvelle") || rel.startsWith("dcmImg") || rel.startsWith("Logs") ||
            rel == "local.mdb" || rel.startsWith("scans") || rel.startsWith("Movies"))
            continue;
        QDir().mkpath(QFileInfo(to + "/" + rel).path());
        QFile::copy(file, to + "/" + rel);
    }
}

double ProcessCpuSeconds(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in brackets and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The built workstation on a program folder of its own under the current display, its live
// video running in the maximised main window.
double MeasureProgram(const Options& o, const QString& folder) {
    CopyInstallation(QStringLiteral(TORVELLE_BUILT_APP_DIR), folder);
    const QByteArray exe = QByteArrayLiteral(TORVELLE_BUILT_APP_DIR "/torvelle");
    const QByteArray dir = folder.toLocal8Bit();
    qputenv("XDG_CONFIG_HOME", (folder + "/config").toLocal8Bit());
    char* argv[] = {const_cast<char*>(exe.constData()), const_cast<char*>("--app-dir"),
                    const_cast<char*>(dir.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    QElapsedTimer started;
    started.start();
    auto previewStarted = [&] {
        QFile log(folder + "/Logs/Debug.log");
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("OnPreviewStarted");
    };
    while (!previewStarted() && started.elapsed() < 30000)
        QThread::msleep(100);
    QThread::msleep(3000); // start-up and the first paints are over
    const double before = ProcessCpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(o.seconds * 1000);
    const double cpu = (ProcessCpuSeconds(pid) - before) / (wall.elapsed() / 1000.0) * 100.0;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return previewStarted() ? cpu : -1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetUpLibraries();
    const Options o = ParseOptions(app.arguments());
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    std::vector<double> refConvert, refEncode, fps, cpu, recFps, recCpu, grab, program;
    QSize frame;
    for (int r = 0; r < o.repeat; ++r) {
        if (o.reference && !ffmpeg.isEmpty()) {
            refConvert.push_back(ChildCpuPercent(FfmpegReference(ffmpeg, o.seconds, false)));
            refEncode.push_back(ChildCpuPercent(FfmpegReference(ffmpeg, o.seconds, true)));
        }
        QTemporaryDir dir;
        const CaptureFigures f = MeasureCapture(o, dir.path());
        fps.push_back(f.fps);
        cpu.push_back(f.cpu);
        recFps.push_back(f.recordingFps);
        recCpu.push_back(f.recordingCpu);
        grab.push_back(f.grabMs);
        frame = f.frame;
        if (o.program) {
            QTemporaryDir programDir;
            program.push_back(MeasureProgram(o, programDir.path()));
        }
        std::printf(
            "run %d: ffmpeg convert %.1f %%, ffmpeg encode %.1f %% | preview %.1f %% "
            "(%.2f fps), recording %.1f %% (%.2f fps), grab %.2f ms%s\n",
            r + 1, refConvert.empty() ? 0 : refConvert.back(),
            refEncode.empty() ? 0 : refEncode.back(), f.cpu, f.fps, f.recordingCpu, f.recordingFps,
            f.grabMs,
            o.program ? qPrintable(QStringLiteral(" | program %1 %").arg(program.back(), 0, 'f', 1))
                      : "");
        std::fflush(stdout);
    }
    std::printf("\nmedians over %d runs of %d s, video window %dx%d (frames shown %dx%d), %d "
                "cores:\n",
                o.repeat, o.seconds, o.window.width(), o.window.height(), frame.width(),
                frame.height(), QThread::idealThreadCount());
    if (!refConvert.empty())
        std::printf("  ffmpeg producing and converting 704x576 at 25 fps: %5.1f %% of one core\n"
                    "  ffmpeg also encoding MPEG-2 at 8 Mbit/s:            %5.1f %% of one core\n",
                    Median(refConvert), Median(refEncode));
    std::printf("  live preview (capture, scaling, painting):          %5.1f %% of one core, "
                "%.2f frames/s\n"
                "  while recording:                                    %5.1f %% of one core, "
                "%.2f frames/s (+%.1f)\n"
                "  grab to JPEG file:                                  %5.2f ms\n",
                Median(cpu), Median(fps), Median(recCpu), Median(recFps),
                Median(recCpu) - Median(cpu), Median(grab));
    if (o.program)
        std::printf("  whole workstation with live video:                  %5.1f %% of one core\n",
                    Median(program));
    return 0;
}
