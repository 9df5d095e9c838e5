// Peak memory of one large JPEG taken in as the hot folder takes it: created as a DICOM image,
// written, read back, given its thumbnail and decoded as the viewer decodes it. Prints the peak
// resident size after each step beside the size of the decoded picture. Run: large_import_peak
// <folder> [side, 15000].
#include "acquisition/CreateDicomImage.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/DicomLibraries.h"
#include "dicomnet/Thumbnail.h"
#include "dicomnet/UidGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <sys/resource.h>
#include <vector>
// libjpeg's header needs size_t and FILE first.
#include <jpeglib.h>

using namespace torvelle;

namespace {

// Written a row at a time, so making the picture costs no memory worth counting.
bool WriteLargeJpeg(const QString& path, int side) {
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(side);
    info.image_height = static_cast<JDIMENSION>(side);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(side) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < side; ++x) {
            row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(x / 64);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(y / 64);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>((x + y) / 128);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void Report(const char* step) {
    std::printf("%-34s peak %8.1f MB\n", step, PeakMegabytes());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetUpDicomLibraries();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder> [side]\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const int side = argc > 2 ? std::atoi(argv[2]) : 15000;
    const QString jpeg = dir.filePath(QStringLiteral("large.jpg"));
    if (!WriteLargeJpeg(jpeg, side))
        return 1;
    std::printf("picture %d x %d, %lld bytes as JPEG, %.1f MB decoded\n", side, side,
                static_cast<long long>(QFileInfo(jpeg).size()),
                static_cast<double>(side) * side * 3 / (1024.0 * 1024.0));
    Report("start");
    Log log(dir.filePath(QStringLiteral("Logs")));
    UidGenerator uids;
    ImageCreationContext context;
    PatientInfo patient;
    patient.ownerName = QStringLiteral("Miller");
    patient.patientName = QStringLiteral("Rex");
    auto image = CreateDicomImage(jpeg, 1, 1, uids.newUid(), uids.newUid(), "20240101", "120000",
                                  patient, context, uids, log);
    Report("created");
    if (!image)
        return 1;
    const QString stored = dir.filePath(QStringLiteral("large.dcm"));
    DicomError error;
    if (!WriteDicomFile(*image, stored, TransferSyntaxForCreatedImage(*image), error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description));
        return 1;
    }
    Report("written");
    image.reset();
    auto read = ReadDicomFile(stored, error);
    Report("read back");
    if (!read)
        return 1;
    if (!ExportFile(*read, dir.filePath(QStringLiteral("large_thumb.jpg")), log))
        return 1;
    Report("thumbnail");
    // What the viewer does next: the first frame decoded into pixels of its own.
    if (!read->decodeFrame(0, &error))
        return 1;
    Report("decoded for the viewer");
    return 0;
}
