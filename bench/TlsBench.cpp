// C-STORE over TLS beside DCMTK's own storescu +tls in the same run: 200 640 x 480 RGB images from
// stored files over one association into storescp +tls, with certificates of a clinic's own CA
// made at the start. Both sides send the same files with Nagle off (storescu: TCP_NODELAY=1).
#include "NetFixtures.h"
#include "TlsPeers.h"
#include "app/LibrarySetUp.h"
#include "dicomnet/UidGenerator.h"
#include "dicomnet/net/StoreScu.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace torvelle;

namespace {

// Both benchmarks refuse to run unless exactly this many files were written, and the arrival check
// and the rate counter use the same number.
constexpr int kImages = 200;

struct Corpus {
    test::Certificates certificates;
    QTemporaryDir sources;
    // /dev/shm is held in memory on Linux, so storing the received files does not add disk time to
    // either side.
    QTemporaryDir received{QStringLiteral("/dev/shm/torvelle-tls-bench-XXXXXX")};
    QStringList files;

    Corpus() {
        test::ImageRecipe recipe;
        recipe.width = 640;
        recipe.height = 480;
        const std::shared_ptr<DicomImage> image = test::MakeImage(sources.path(), recipe);
        const UidGenerator uids;
        for (int i = 0; image && i < kImages; ++i) {
            // One image object is written again and again, so each pass needs its own instance
            // UID; without it all the files would be the same instance to the receiver.
            image->setSopInstanceUid(uids.newUid());
            const QString path = test::WriteImage(
                *image, QDir(sources.path()).filePath(QStringLiteral("image%1.dcm").arg(i)));
            // A failed write only leaves the list short; the benchmarks notice by comparing its
            // size with kImages.
            if (!path.isEmpty())
                files << path;
        }
    }
    void clearReceived() const {
        QDir dir(received.path());
        for (const QString& name : dir.entryList(QDir::Files))
            dir.remove(name);
    }
};

// Between two sends, off the clock: storescp holds every image, and its folder is emptied.
bool EveryImageArrived(benchmark::State& state, const Corpus& corpus,
                       const test::TlsStorescp& peer) {
    state.PauseTiming();
    // The test is for equality with one send's worth of images, so the folder has to be emptied
    // after each send, whatever the outcome.
    const bool all = peer.received() == kImages;
    corpus.clearReceived();
    if (!all) {
        // SkipWithError does not leave the benchmark loop by itself, so the false returned here
        // makes the caller break.
        state.SkipWithError("storescp did not receive every image");
        return false;
    }
    state.ResumeTiming();
    return true;
}

Corpus& TheCorpus() {
    // Built on the first call, ahead of any timed loop, then shared, so both benchmarks send
    // identical files with the same certificates.
    static Corpus corpus;
    return corpus;
}

void StoreOursOverTls(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    if (!corpus.certificates.ok() || corpus.files.size() != kImages) {
        state.SkipWithError("no certificates or images");
        return;
    }
    const test::TlsStorescp peer(corpus.certificates, QStringLiteral("archive"), true,
                                 corpus.received.path());
    std::vector<StoreItem> items;
    for (const QString& file : corpus.files)
        items.push_back(StoreItem::File(file));
    for (auto _ : state) {
        const StoreReport report =
            StoreImages(test::SecureTarget(corpus.certificates, peer.port()), items);
        // An empty tlsPeer fails the run even when all images were stored, so a send that reports
        // no TLS peer is not counted as a TLS result.
        if (report.storedCount() != kImages || report.association.tlsPeer.isEmpty()) {
            state.SkipWithError(DescribeNetResult(report.association).toStdString().c_str());
            break;
        }
        if (!EveryImageArrived(state, corpus, peer))
            break;
    }
    // The library multiplies the value by the iterations and divides by the time: at 0.5 s per
    // iteration, 200 images give 400 per second.
    state.counters["images_per_second"] =
        benchmark::Counter(double(kImages), benchmark::Counter::kIsIterationInvariantRate);
}

void StoreWithStorescuOverTls(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    if (!corpus.certificates.ok() || corpus.files.size() != kImages) {
        state.SkipWithError("no certificates or images");
        return;
    }
    const test::TlsStorescp peer(corpus.certificates, QStringLiteral("archive"), true,
                                 corpus.received.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    const test::Certificates& c = corpus.certificates;
    for (auto _ : state) {
        // A new process for each iteration, started on the clock, so the time includes launching
        // storescu as well as its send.
        QProcess storescu;
        storescu.setProcessEnvironment(environment);
        storescu.setProcessChannelMode(QProcess::ForwardedChannels);
        storescu.start(QStringLiteral("storescu"),
                       QStringList{"+tls", c.path("station.key"), c.path("station.pem"), "+cf",
                                   c.path("ca.pem"), "-aec", "SECURE", "127.0.0.1",
                                   QString::number(peer.port())} +
                           corpus.files);
        // False after ten minutes or when storescu could not be started; the exit code is then not
        // looked at.
        if (!storescu.waitForFinished(600000) || storescu.exitCode() != 0) {
            state.SkipWithError("storescu +tls failed");
            break;
        }
        if (!EveryImageArrived(state, corpus, peer))
            break;
    }
    state.counters["images_per_second"] =
        benchmark::Counter(double(kImages), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Wall-clock time is needed because storescu works in another process, whose CPU time this one's
// would not include.
BENCHMARK(StoreOursOverTls)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(StoreWithStorescuOverTls)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetUpLibraries();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
