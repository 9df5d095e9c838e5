// A bad day in the watched folder, measured through the real main window and its once-a-second
// poll: 1,000 damaged files of every kind among 50 good pictures. Reports how long the flood
// takes, where every file went, the log lines, the process's peak memory, whether anything is
// read again, and how soon a fresh picture dropped afterwards is stored, beside the same fresh
// picture in an empty folder in the same run (the reference).
//
//   drop_flood_bench [damaged files] [good files]
#include "BenchWindow.h"
#include "DamagedCorpus.h"
#include "ImageFixtures.h"
#include "app/Composition.h"
#include "app/ImportWiring.h"
#include "app/LibrarySetUp.h"
#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace torvelle;

namespace {

struct Window : bench::Window {
    Window() {
        PatientFieldModel& fields = ws->patient.fields();
        fields.setValue(PatientField::OwnerName, QStringLiteral("Müller"));
        fields.setValue(PatientField::PatientId, QStringLiteral("4711"));
        fields.setValue(PatientField::PatientName, QStringLiteral("Åsa"));
        // The poll on its own timer, once a second, as in the running workstation.
        parts->importPoll().start();
    }
    int count(const QString& folder, const QString& pattern = QString()) const {
        return int(QDir(folder)
                       .entryList(pattern.isEmpty() ? QStringList() : QStringList{pattern},
                                  QDir::Files | QDir::Hidden | QDir::System)
                       .size());
    }
    int stored() const { return count(ws->paths.dcmImg(), QStringLiteral("*.dcm")); }
    int errorLines() const {
        QFile log(ws->log.errorLogPath());
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("\r\n")) : 0;
    }
};

// Runs the event loop until condition holds; the milliseconds it took, or -1 after limitMs.
qint64 WaitUntil(const std::function<bool()>& condition, qint64 limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return timer.elapsed();
}

// A picture as a device drops it: written beside the folder, then renamed in.
void DropFresh(const Window& w, const QString& name) {
    const QString staged = w.dir.filePath(name);
    fixtures::WriteJpeg(staged, 1024, 768);
    QFile::rename(staged, w.ws->paths.scans() + QLatin1Char('/') + name);
}

qint64 FreshPictureMs(Window& w, const QString& name) {
    const int before = w.stored();
    DropFresh(w, name);
    return WaitUntil([&] { return w.stored() > before; }, 60000);
}

long PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv) {
    SetUpLibraries();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int damaged = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int good = argc > 2 ? std::atoi(argv[2]) : 50;

    qint64 reference = 0;
    {
        Window empty;
        reference = FreshPictureMs(empty, QStringLiteral("fresh.jpg"));
    }

    Window w;
    // Written straight into the folder: the poll runs only from the event loop, so it sees them
    // all at once, as when a copy of a folder lands.
    const std::vector<corpus::DamagedDrop> drops =
        corpus::WriteDamagedDrops(w.ws->paths.scans(), damaged);
    const QStringList goodFiles = corpus::WriteGoodDrops(w.ws->paths.scans(), good);
    int raw = 0, renamed = 0;
    for (const corpus::DamagedDrop& drop : drops) {
        raw += drop.raw ? 1 : 0;
        renamed += QFile::encodeName(QFile::decodeName(drop.name)) == drop.name ? 0 : 1;
    }
    // One more picture lands a moment after the flood, as a grab during it would.
    DropFresh(w, QStringLiteral("during.jpg"));
    const QString during = w.ws->paths.scans() + QStringLiteral("/during.jpg");
    qint64 duringMs = -1;
    QElapsedTimer flood;
    flood.start();
    const qint64 handled = WaitUntil(
        [&] {
            if (duringMs < 0 && !QFileInfo::exists(during))
                duringMs = flood.elapsed();
            return w.stored() >= goodFiles.size() + 1 && w.count(w.ws->paths.scans()) == 0;
        },
        600000);
    const qint64 floodMs = flood.elapsed();
    const int lines = w.errorLines();
    const int inFailed = w.count(w.ws->paths.scansFailed());
    const int inRawFailed = w.count(w.ws->paths.rawFailed());
    const int leftInScans = w.count(w.ws->paths.scans());
    const int storedGood = w.stored() - 1;

    // Nothing is read again: five more polls import, convert or fail nothing.
    int readAgain = 0;
    for (int i = 0; i < 5; ++i) {
        const PollReport report = w.parts->importPoll().tick();
        readAgain += report.imported + report.failed + report.converted;
    }
    const qint64 after = FreshPictureMs(w, QStringLiteral("fresh.jpg"));
    const long peak = PeakMegabytes();

    std::printf("drop flood: %d damaged files (%d raw frames) among %d good pictures\n",
                int(drops.size()), raw, int(goodFiles.size()));
    std::printf("  handled in            %8lld ms%s\n", static_cast<long long>(floodMs),
                handled < 0 ? " (not finished within 10 minutes)" : "");
    std::printf("  stored                %8d   (good pictures %d)\n", storedGood,
                int(goodFiles.size()));
    std::printf("  in scans/failed       %8d\n", inFailed);
    std::printf("  in RAW/failed         %8d   (raw frames %d)\n", inRawFailed, raw);
    std::printf("  left in scans         %8d\n", leftInScans);
    std::printf("  error log lines       %8d   (one a damaged file, %d, and one a name that is "
                "not UTF-8, %d)\n",
                lines, int(drops.size()), renamed);
    std::printf("  read again in 5 polls %8d\n", readAgain);
    std::printf("  peak memory           %8ld MB (limit 1024)\n", peak);
    std::printf("fresh picture after the flood: %lld ms to stored (limit 3000)\n",
                static_cast<long long>(after));
    std::printf("fresh picture dropped with the flood: %lld ms to stored\n",
                static_cast<long long>(duringMs));
    std::printf("fresh picture, empty folder (reference, same run): %lld ms to stored\n",
                static_cast<long long>(reference));
    return 0;
}
