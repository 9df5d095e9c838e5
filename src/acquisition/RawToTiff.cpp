#include "acquisition/RawToTiff.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <cstdarg>
#include <tiffio.h>
#include <vector>

namespace torvelle {

namespace {

// A conversion failure is reported by its result; libtiff's own words for it are dropped. The
// handlers belong to this file only: the process-wide ones stay as they are, also for other
// threads that use libtiff meanwhile.
int IgnoreTiffMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // handled: the process-wide handler is not called
}

TIFF* OpenQuietly(const QString& path, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, IgnoreTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffMessage, nullptr);
    TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), mode, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

bool WriteTiff(const QString& path, const std::vector<quint16>& pixels, int width, int height) {
    TIFF* tif = OpenQuietly(path, "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    bool ok = true;
    for (int row = 0; ok && row < height; ++row)
        ok = TIFFWriteScanline(tif, const_cast<quint16*>(pixels.data()) + qsizetype(row) * width,
                               row, 0) == 1;
    // The last strip and the directory are written only now; TIFFClose cannot report that
    // they did not fit on the disk, the flush can.
    ok = ok && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return ok;
}

} // namespace

int RAW2TIFF(const QString& rawPath, const QString& tiffPath, int width, int height,
             int bitsPerPixel, int littleEndian, int flags) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || bitsPerPixel != 16 ||
        flags != 0)
        return kRawNotAFrame;
    const qint64 expected = qint64(width) * height * 2;
    QFile raw(rawPath);
    if (!raw.open(QIODevice::ReadOnly))
        return kRawCannotRead;
    if (raw.size() != expected)
        return kRawNotAFrame;
    std::vector<quint16> pixels(size_t(width) * height);
    if (raw.read(reinterpret_cast<char*>(pixels.data()), expected) != expected)
        return kRawCannotRead;
    const bool swap = (littleEndian != 0) != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    if (swap)
        for (quint16& p : pixels)
            p = quint16((p >> 8) | (p << 8));
    // Written under a temporary name, so the import never sees a half-written picture.
    const bool written = WriteFileAtomically(tiffPath, [&](const QString& temporary) {
        return WriteTiff(temporary, pixels, width, height);
    });
    return written ? kRawConverted : kRawCannotWrite;
}

} // namespace torvelle
