// A measured run of the live preview at 704 x 576, 25 frames a second, shown in the video
// window: the frame rate the window gets, the process's CPU use, and the delay from Grab to
// the JPEG file in the watched folder; then the same while recording. Usage: capture_measure
// [seconds] [grabs]
#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/ui/Picture2.h"
#include "core/Log.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace torvelle;

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop as the program does: asleep until something arrives.
void RunFor(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int grabs = argc > 2 ? std::max(1, atoi(argv[2])) : 50;
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    GstVideoCapture capture(log, false);
    Picture2 picture;
    picture.resize(828, 953);
    picture.show();
    int shown = 0;
    QObject::connect(&capture, &VideoCapture::frameReady, &picture, [&](const QImage& frame) {
        picture.setFrame(frame);
        picture.repaint(); // paint now, as the window would on screen
        ++shown;
    });
    capture.setVideoSize(704, 576);
    capture.startPreview();
    RunFor(1000); // let it settle

    const int shownBefore = shown;
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunFor(seconds * 1000);
    const double elapsed = wall.elapsed() / 1000.0;
    const double fps = (shown - shownBefore) / elapsed;
    const double cpu = (CpuSeconds() - cpuBefore) / elapsed * 100.0;
    std::printf("preview %dx%d: %.2f frames/s shown in the window, CPU %.1f %% of one core "
                "(%d cores here)\n",
                capture.videoSize().width(), capture.videoSize().height(), fps, cpu,
                QThread::idealThreadCount());

    QDir().mkpath(dir.filePath("scans"));
    const QString target = dir.filePath("scans/quarnel.jpg");
    std::vector<double> delays;
    for (int i = 0; i < grabs; ++i) {
        QFile::remove(target);
        RunFor(40); // a new frame between grabs
        QElapsedTimer t;
        t.start();
        const bool ok = capture.captureFrameToFile(VideoCapture::kFormatJpeg, target);
        const bool there = QFileInfo::exists(target);
        const double ms = t.nsecsElapsed() / 1e6;
        if (ok && there)
            delays.push_back(ms);
    }
    std::sort(delays.begin(), delays.end());
    if (!delays.empty())
        std::printf("grab to JPEG file: median %.2f ms, max %.2f ms over %zu grabs (%lld bytes)\n",
                    delays[delays.size() / 2], delays.back(), delays.size(),
                    QFileInfo(target).size());

    // The same while recording MPEG-2 into the temporary folder.
    const QString movie = dir.filePath("Movies/measure.mpg");
    QDir().mkpath(dir.filePath("Movies"));
    capture.setRecordingOptions({}, movie);
    capture.startRecording();
    const int recordedBefore = shown;
    const double cpuRecording = CpuSeconds();
    wall.restart();
    RunFor(seconds * 1000);
    const double recordedFor = wall.elapsed() / 1000.0;
    capture.stopRecording();
    std::printf("while recording: %.2f frames/s shown, CPU %.1f %% of one core, %.1f Mbit/s "
                "written\n",
                (shown - recordedBefore) / recordedFor,
                (CpuSeconds() - cpuRecording) / recordedFor * 100.0,
                QFileInfo(movie).size() * 8 / recordedFor / 1e6);
    capture.stopPreview();
    return 0;
}
