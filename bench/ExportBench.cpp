// The e-mail export's long steps: ExportJPEG of 20 stored images (colour 1024 x 768 and 16-bit
// 2304 x 3200) and the zip of their pictures, beside DCMTK's dcmj2pnm --write-jpeg converting the
// same files, one process a file, in the same run.
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"
#include "export/JpegExport.h"
#include "export/ZipArchive.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>
#include <tiffio.h>

using namespace torvelle;

namespace {

// Synthetic frames are written as JPEG or TIFF, imported, and stored as DICOM files in a
// StoredSet. The colour set and the grey set are each built at first use and then shared by the
// three measurements that run on it. ExportJpegOf, CreateZipOf and Dcmj2pnmOf stop early unless
// they have exactly kImages inputs, time their own step in the loop, and report the output size as
// a counter. The BM_ functions only pair a measurement with a set, and main creates the Qt
// application before any of them runs, because the colour frames are drawn with text.
constexpr int kImages = 20;

// A detector-like frame: smooth anatomy plus noise, 14 bits used, as a 16-bit TIFF.
bool WriteDetectorTiff(const QString& path, int seed) {
    constexpr int width = 2304, height = 3200;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // The seed is the image's index in its set, so the noise differs from one picture to the next
    // but repeats from run to run of the same build.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 60);
    std::vector<std::uint16_t> line(width);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width / 2.0) / width, dy = (y - height / 2.0) / height;
            // At the centre (x 1152, y 1600) body is 9000 + 2000 = 11000 and ribs about -702,
            // giving some 10298 before noise. At the corner (0, 0) dx and dy are both -0.5, so
            // body is 9000 * exp(-3) + 2000, about 2448, and ribs are off because |dx| is not
            // below 0.3.
            const double body = 9000 * std::exp(-(dx * dx + dy * dy) * 6) + 2000;
            const double ribs = 800 * std::sin(y / 90.0) * (std::abs(dx) < 0.3 ? 1 : 0);
            // Clamping comes before the cast: 16383 is the largest 14-bit value, and a negative
            // double converted to an unsigned type would be undefined.
            line[std::size_t(x)] =
                std::uint16_t(std::clamp(body + ribs + noise(rng), 0.0, 16383.0));
        }
        ok = TIFFWriteScanline(tiff, line.data(), std::uint32_t(y), 0) >= 0;
    }
    // Reached after a failed scanline too, since the loop ends on ok rather than returning, so the
    // handle is released either way.
    TIFFClose(tiff);
    return ok;
}

// An ultrasound-like colour frame: a speckled sector on black, a colour box, texts.
bool WriteUltrasoundJpeg(const QString& path, int seed) {
    QImage frame(1024, 768, QImage::Format_RGB888);
    frame.fill(Qt::black);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> speckle(0, 255);
    for (int y = 80; y < 700; ++y)
        for (int x = 0; x < 1024; ++x) {
            // The angle is measured from straight down, with the sector's tip at (512, 40). Rows
            // start at 80, so y - 40 stays positive, and the limit of 0.7 radians opens the sector
            // about 40 degrees to each side.
            const double angle = std::atan2(x - 512.0, y - 40.0);
            if (std::abs(angle) < 0.7) {
                // Brightness fades with depth: the strongest speckle, 255, becomes 228 in row 80
                // and 20 in row 699. The factor stays positive because the rows end before 760.
                const int v = speckle(rng) * (760 - y) / 760;
                frame.setPixel(x, y, qRgb(v, v, v));
            }
        }
    QPainter painter(&frame);
    painter.fillRect(QRect(420, 300, 160, 120), QColor(200, 40, 30, 120));
    painter.setPen(Qt::white);
    painter.drawText(20, 30, QStringLiteral("Rex  Thorax  7.5 MHz"));
    // Painting has to be finished before the image is saved; the painter would otherwise still be
    // active on it.
    painter.end();
    return frame.save(path, "JPEG", 95);
}

// The stored files: made once for the whole run.
struct StoredSet {
    QTemporaryDir dir;
    QStringList files;
    bool colour;
    // A failed step returns early and leaves files shorter than kImages, which is how the
    // measurements learn of it. The source file is overwritten in each round, while the stored
    // files stay apart because each is named by its own new UID. They live as long as dir, which
    // removes them when the set is destroyed.
    explicit StoredSet(bool isColour) : colour(isColour) {
        const QString source = dir.filePath(colour ? "source.jpg" : "source.tif");
        for (int i = 0; i < kImages; ++i) {
            if (!(colour ? WriteUltrasoundJpeg(source, i) : WriteDetectorTiff(source, i)))
                return;
            DicomImage image;
            DicomError error;
            if (!ImportFile(image, source, colour ? ImportFormat::Jpeg : ImportFormat::Tiff, error))
                return;
            const QString uid = UidGenerator().newUid();
            image.setSopInstanceUid(uid);
            image.setText(tags::SopClassUid, QString::fromLatin1(uids::UltrasoundImageStorage));
            const QString path = dir.filePath(uid + QStringLiteral(".dcm"));
            if (!WriteDicomFile(image, path, QString(), error))
                return;
            files.append(path);
        }
    }
};

// The set is built on the first call, which comes from inside a benchmark but before its timed
// loop, so making the files is not measured. A run filtered to the grey benchmarks never builds
// the colour set.
const StoredSet& Colour() {
    static const StoredSet set(true);
    return set;
}
const StoredSet& Grey16() {
    static const StoredSet set(false);
    return set;
}

void ExportJpegOf(benchmark::State& state, const StoredSet& set) {
    if (set.files.size() != kImages) {
        state.SkipWithError("the stored images could not be made");
        return;
    }
    QTemporaryDir exportDir;
    // Declared after exportDir, so the log is destroyed before the directory that holds its files
    // is removed.
    Log log(exportDir.filePath("Logs"));
    QDateTime now = QDateTime::currentDateTime();
    qint64 bytes = 0;
    for (auto _ : state) {
        const JpegExportResult result = ExportJPEG(set.files, {}, exportDir.path(), now, log);
        // Checking, adding up sizes and deleting the folder are kept out of the measured time.
        // Deleting also stops the pictures of earlier rounds from piling up on disk.
        state.PauseTiming();
        if (result.pictures.size() != kImages)
            state.SkipWithError("not every picture was written");
        for (const QString& picture : result.pictures)
            bytes += QFileInfo(picture).size();
        QDir(result.folder).removeRecursively();
        // Each round exports under a time one second later than the last, so no two rounds share a
        // timestamp however fast they run.
        now = now.addSecs(1);
        state.ResumeTiming();
    }
    // Mean size of one picture: 104,857,600 bytes over 5 rounds are 102,400 kB, and divided by 5
    // and by 20 that is 1024 kB.
    state.counters["picture_kB"] =
        benchmark::Counter(double(bytes) / 1024 / double(state.iterations()) / kImages);
}

void CreateZipOf(benchmark::State& state, const StoredSet& set) {
    QTemporaryDir exportDir;
    Log log(exportDir.filePath("Logs"));
    // The pictures are exported once, before the loop, so the rounds time the archiving alone and
    // all work on the same input.
    const JpegExportResult pictures =
        ExportJPEG(set.files, {}, exportDir.path(), QDateTime::currentDateTime(), log);
    if (pictures.pictures.size() != kImages) {
        state.SkipWithError("the pictures could not be made");
        return;
    }
    for (auto _ : state) {
        if (CreateZIP(pictures.folder, pictures.pictures, log) != kZipComplete)
            state.SkipWithError("the archive could not be written");
    }
    // This is the size of the one archive on disk after the last round, not a sum, so it is not
    // divided by the iterations.
    state.counters["archive_MB"] =
        benchmark::Counter(double(QFileInfo(pictures.folder + "/images.zip").size()) / 1024 / 1024);
}

// DCMTK's converter with the file's window, at the same JPEG quality, one process a file as a
// script would run it.
void Dcmj2pnmOf(benchmark::State& state, const StoredSet& set) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dcmj2pnm"));
    if (program.isEmpty() || set.files.size() != kImages) {
        state.SkipWithError("dcmj2pnm or the stored images are missing");
        return;
    }
    QTemporaryDir out;
    // Grey pictures with the file's window, as ExportJPEG takes it; colour ones with the chroma
    // halved both ways, as libjpeg's default that ExportJPEG writes.
    const QStringList arguments =
        set.colour ? QStringList{"--write-jpeg", "--compr-quality", "100", "--sample-411"}
                   : QStringList{"--write-jpeg", "--compr-quality", "100", "--use-window", "1"};
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QString& file : set.files) {
            QProcess process;
            process.start(program, arguments + QStringList{file, out.filePath("picture.jpg")});
            // waitForFinished is also false when the program could not be started, so this covers
            // a failed start, a run over two minutes and an error exit.
            if (!process.waitForFinished(120000) || process.exitCode() != 0)
                state.SkipWithError("dcmj2pnm failed");
            // The next conversion writes to the same path, so the size is taken right after each
            // file.
            bytes += QFileInfo(out.filePath("picture.jpg")).size();
        }
    }
    state.counters["picture_kB"] =
        benchmark::Counter(double(bytes) / 1024 / double(state.iterations()) / kImages);
}

void BM_ExportJPEG_20Colour1024x768(benchmark::State& state) {
    ExportJpegOf(state, Colour());
}
void BM_Dcmj2pnm_20Colour1024x768(benchmark::State& state) {
    Dcmj2pnmOf(state, Colour());
}
void BM_CreateZIP_20Colour1024x768(benchmark::State& state) {
    CreateZipOf(state, Colour());
}
void BM_ExportJPEG_20Grey16_2304x3200(benchmark::State& state) {
    ExportJpegOf(state, Grey16());
}
void BM_Dcmj2pnm_20Grey16_2304x3200(benchmark::State& state) {
    Dcmj2pnmOf(state, Grey16());
}
void BM_CreateZIP_20Grey16_2304x3200(benchmark::State& state) {
    CreateZipOf(state, Grey16());
}

// The rounds are fixed because each one already handles 20 images: 5 rounds make 100 colour
// pictures, and 3 rounds make 60 of the larger grey ones.
BENCHMARK(BM_ExportJPEG_20Colour1024x768)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Dcmj2pnm_20Colour1024x768)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CreateZIP_20Colour1024x768)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportJPEG_20Grey16_2304x3200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Dcmj2pnm_20Grey16_2304x3200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CreateZIP_20Grey16_2304x3200)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // The colour frames are drawn with texts, which need fonts and so a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argv first, and the benchmark library then reads what is
    // left.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
