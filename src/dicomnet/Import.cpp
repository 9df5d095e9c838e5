// Importing pictures (JPEG, BMP, TIFF) as uncompressed pixels and MPEG-2 movies as one
// fragment, with every declared size checked before anything is allocated.
#include "DicomImageData.h"
#include "FileAccess.h"
#include "PixelOps.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/H264Encoding.h"
#include "dicomnet/MovieDecoder.h"
#include "dicomnet/MovieSyntax.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <cstdarg>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <numeric>
#include <tiffio.h>
#include <unistd.h>

namespace torvelle {

namespace {

// Refuses a file above kMaxImageBytes before its buffer is allocated; JPEG files and MPEG-2 movies
// come in this way.
bool ReadWholeFile(const QString& path, QByteArray& bytes, DicomError& error) {
    return ReadRegularFile(path, kMaxImageBytes, bytes, error);
}

// A picture larger than the bound a side is refused before anything is decoded.
bool WithinBound(const QString& kind, qint64 width, qint64 height, const ImportLimits& limits,
                 DicomError& error) {
    // A side equal to the limit still passes. Zero or negative sides pass too, so callers have to
    // catch those themselves.
    if (width <= limits.maxPictureSide && height <= limits.maxPictureSide)
        return true;
    error.set(-1,
              QStringLiteral("%1: the picture of %2 x %3 pixels is larger than %4 pixels a side")
                  .arg(kind)
                  .arg(width)
                  .arg(height)
                  .arg(limits.maxPictureSide),
              DicomFailure::TooLarge);
    return false;
}

// Reads four bytes, lowest first; the caller makes sure that at + 3 lies inside b. The detour
// through unsigned char keeps bytes from 0x80 up from being sign-extended into the higher ones.
// The bytes 36 00 00 00 (hex) give 54.
quint32 Le32(const QByteArray& b, int at) {
    return static_cast<quint32>(static_cast<unsigned char>(b[at])) |
           static_cast<quint32>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<quint32>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<quint32>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Qt's reader fills a short file up with black; an uncompressed bitmap must hold every row.
bool BmpHoldsAllRows(const QByteArray& head, qint64 fileSize, const ImportLimits& limits,
                     DicomError& error) {
    // 30 bytes reach to the end of the bit count at offsets 28 and 29, the last field needed
    // without a further length check.
    if (head.size() < 30)
        return true; // the reader reports it
    const quint32 offset = Le32(head, 10);
    const qint64 width = static_cast<qint32>(Le32(head, 18));
    // A negative height marks a bitmap stored from the top row down; its size is what counts here.
    // The value is widened to 64 bits before abs, since the lowest 32-bit number has no positive
    // counterpart.
    const qint64 height = std::abs(static_cast<qint64>(static_cast<qint32>(Le32(head, 22))));
    const int bitCount = static_cast<unsigned char>(head[28]) | static_cast<unsigned char>(head[29])
                                                                    << 8;
    const quint32 compression = head.size() >= 34 ? Le32(head, 30) : 0;
    // These bounds also keep the products below far inside 64 bits. A negative width gets past
    // them and is left to the reader, as the row check asks for width > 0.
    if (width > 65535 || height > 65535 || bitCount > 64) {
        error.set(-1,
                  QStringLiteral("BMP: the picture declares %1 x %2 pixels of %3 bits")
                      .arg(width)
                      .arg(height)
                      .arg(bitCount),
                  DicomFailure::Damaged);
        return false;
    }
    if (!WithinBound(QStringLiteral("BMP"), width, height, limits, error))
        return false;
    // Only uncompressed pixels (0) and those with bit fields (3) have rows of a fixed length; for
    // other codings the size cannot be worked out from the header.
    if (compression != 0 && compression != 3)
        return true;
    // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits: (120 + 31) /
    // 32 = 4 words, so 16 bytes for 15 bytes of pixels.
    const qint64 stride = ((width * bitCount + 31) / 32) * 4;
    if (width > 0 && offset + stride * height > fileSize) {
        error.set(-1, QStringLiteral("BMP: the file ends before its last row"),
                  DicomFailure::Damaged);
        return false;
    }
    return true;
}

// --- BMP through Qt's reader, size checked from the header first.
std::optional<PixelData> DecodeBmp(const QString& path, const ImportLimits& limits,
                                   DicomError& error) {
    RegularFile regular;
    if (!regular.open(path, error))
        return std::nullopt;
    // The file header of 14 bytes and the common info header of 40. pread leaves the file position
    // at the start, where the reader below has to begin.
    QByteArray head(54, '\0');
    const ssize_t got = ::pread(regular.fd(), head.data(), static_cast<size_t>(head.size()), 0);
    // A failed read leaves an empty head, which passes the row check, so the failure surfaces in
    // the reader instead.
    head.resize(got > 0 ? static_cast<qsizetype>(got) : 0);
    if (!BmpHoldsAllRows(head, regular.size(), limits, error))
        return std::nullopt;
    // Read through the descriptor checked above, so a FIFO can never hold the reader.
    QFile file;
    // The descriptor stays the property of regular, which is declared before file and reader and
    // so outlives both. Without DontCloseHandle it would be closed twice.
    if (!file.open(regular.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        error.set(-1, QStringLiteral("BMP: cannot read %1").arg(path), DicomFailure::CannotRead);
        return std::nullopt;
    }
    QImageReader reader(&file, "bmp");
    reader.setAutoTransform(false);
    // The size comes from the header without decoding, so that the limits below apply before the
    // pixels are allocated.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        error.set(-1, QStringLiteral("BMP: %1").arg(reader.errorString()), DicomFailure::Damaged);
        return std::nullopt;
    }
    if (!WithinBound(QStringLiteral("BMP"), size.width(), size.height(), limits, error))
        return std::nullopt;
    // Counted at 4 bytes a pixel, the 32-bit layout, whatever depth the file has; a grey picture
    // is thus held to the same bound as a colour one.
    if (static_cast<qint64>(size.width()) * size.height() * 4 > kMaxImageBytes) {
        error.set(-1,
                  QStringLiteral("BMP: the picture declares %1 x %2 pixels, too big")
                      .arg(size.width())
                      .arg(size.height()),
                  DicomFailure::TooLarge);
        return std::nullopt;
    }
    // Qt counts this limit in megabytes, hence the division.
    reader.setAllocationLimit(static_cast<int>(kMaxImageBytes / (1024 * 1024)));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        error.set(-1, QStringLiteral("BMP: %1").arg(reader.errorString()), DicomFailure::Damaged);
        return std::nullopt;
    }
    PixelData out;
    out.width = image.width();
    out.height = image.height();
    out.bitsStored = 8;
    if (image.isGrayscale()) {
        image = image.convertToFormat(QImage::Format_Grayscale8);
        out.format = PixelData::Format::Gray8;
        // out.bytes holds rows without padding, while QImage aligns its scan lines to 4 bytes: a
        // grey row of 5 pixels takes 8 bytes there and 5 here. That is why the rows are copied one
        // by one.
        out.bytes.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
        for (int y = 0; y < out.height; ++y)
            std::memcpy(out.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width),
                        image.constScanLine(y), static_cast<size_t>(out.width));
    } else {
        image = image.convertToFormat(QImage::Format_RGB888);
        out.format = PixelData::Format::Rgb24;
        const size_t stride = static_cast<size_t>(out.width) * 3;
        out.bytes.resize(stride * static_cast<size_t>(out.height));
        for (int y = 0; y < out.height; ++y)
            std::memcpy(out.bytes.data() + static_cast<size_t>(y) * stride, image.constScanLine(y),
                        stride);
    }
    return out;
}

// --- TIFF through libtiff, with per-file error handlers and an allocation bound.
int CollectTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    // user is the QString that DecodeTiff registered. The first message is kept, as later ones
    // tend to be consequences of it; DecodeTiff shows it in place of its own text.
    auto* message = static_cast<QString*>(user);
    if (message->isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *message = QString::fromLocal8Bit(module ? module : "") + QStringLiteral(": ") +
                   QString::fromLocal8Bit(text);
    }
    // A result other than 0 tells libtiff that the message is dealt with, so its global handler is
    // not called as well.
    return 1;
}

// Swallows warnings: a warning does not make the picture fail, and the 1 keeps libtiff from
// passing it on to its global handler.
int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// A small file that declares a huge picture must not cost the memory and time of one: the
// strips (or tiles) must lie inside the file and could hold the picture, uncompressed exactly,
// compressed at most 4096 to 1 (a blank 16-bit detector frame deflates about 1000 to 1).
bool StripsCanHold(TIFF* tiff, qint64 fileSize, qint64 rawBytes) {
    const bool tiled = TIFFIsTiled(tiff);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    // libtiff owns both arrays and keeps them as long as the TIFF is open, so they are not freed
    // here.
    uint64_t* offsets = nullptr;
    uint64_t* sizes = nullptr;
    if (count == 0 ||
        !TIFFGetField(tiff, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) ||
        !offsets || !sizes)
        return false;
    qint64 total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Compared by subtraction, because offset + size could wrap around in 64 bits and look
        // small. In a file of 1000 bytes a strip at 900 may hold 100 bytes at most.
        if (offsets[i] > static_cast<uint64_t>(fileSize) ||
            sizes[i] > static_cast<uint64_t>(fileSize) - offsets[i])
            return false;
        total += static_cast<qint64>(sizes[i]);
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // For a million raw bytes an uncompressed file must hold a million bytes of strips, a
    // compressed one at least 245 (245 * 4096 = 1,003,520).
    const qint64 ratio = compression == COMPRESSION_NONE ? 1 : 4096;
    return total * ratio >= rawBytes;
}

// Lets unique_ptr close the TIFF, and with it the descriptor, on the many early returns of
// DecodeTiff.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

std::optional<PixelData> DecodeTiff(const QString& path, const ImportLimits& limits,
                                    DicomError& error) {
    RegularFile file;
    if (!file.open(path, error))
        return std::nullopt;
    const qint64 fileSize = file.size();
    // Declared before tiff and therefore destroyed after it: the error handler writes here through
    // a pointer, and closing the file can still report an error.
    QString message;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, CollectTiffError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
    // libtiff closes the descriptor with the TIFF, or at once when it cannot open it.
    std::unique_ptr<TIFF, TiffCloser> tiff(
        TIFFFdOpenExt(file.release(), QFile::encodeName(path).constData(), "r", options));
    // libtiff takes over the settings while it opens the file, so the options can go whether or
    // not that succeeded.
    TIFFOpenOptionsFree(options);
    // libtiff's own message, when there is one, replaces the given reason text; the failure kind
    // stays the one passed in.
    auto fail = [&](const QString& why, DicomFailure reason = DicomFailure::Damaged) {
        error.set(-1, QStringLiteral("TIFF: ") + (message.isEmpty() ? why : message), reason);
        return std::nullopt;
    };
    if (!tiff)
        return fail(QStringLiteral("cannot open the file"));
    // Both stay 0 when the file lacks the tag, and the check for empty pictures below then refuses
    // it.
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK,
             planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    // This tag has no default in libtiff, so a file without it is judged by its samples: three or
    // more mean RGB, fewer mean grey with black at 0.
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // Rows and Columns are 16-bit numbers in DICOM, so 65535 is the largest side that can be
    // stored whatever the caller's limits allow.
    if (width == 0 || height == 0 || width > 65535 || height > 65535)
        return fail(QStringLiteral("the picture declares %1 x %2 pixels").arg(width).arg(height));
    if (!WithinBound(QStringLiteral("TIFF"), width, height, limits, error))
        return std::nullopt;
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    // The size of the result, not of the file: 16-bit grey keeps 2 bytes a pixel, other grey takes
    // 1 and colour 3. A colour picture of 4000 x 3000 needs 36,000,000 bytes.
    const int outSamples = grey ? 1 : 3;
    const int outBytes = grey && bits == 16 ? 2 : 1;
    if (static_cast<qint64>(width) * height * outSamples * outBytes > kMaxImageBytes)
        return fail(
            QStringLiteral("the picture of %1 x %2 pixels is too big").arg(width).arg(height),
            DicomFailure::TooLarge);
    if (format == SAMPLEFORMAT_IEEEFP)
        return fail(QStringLiteral("floating-point samples are not supported"),
                    DicomFailure::Unsupported);
    // Here the raw size follows the file's own samples and bits: a bilevel picture of 1000 x 1000
    // has 125,000 bytes, though it is later unpacked to a byte a pixel.
    if (!StripsCanHold(tiff.get(), fileSize,
                       static_cast<qint64>(width) * height * samples * std::max<int>(bits, 1) / 8))
        return fail(QStringLiteral("the file is too short for a picture of %1 x %2 pixels")
                        .arg(width)
                        .arg(height));

    PixelData out;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    // The layouts whose scan lines can be copied or looked up directly: striped 8- or 16-bit grey,
    // 8-bit RGB, and palettes of 4 or 8 bits. A layout added here needs a matching branch below.
    const bool plainLayout = !TIFFIsTiled(tiff.get()) && photometric != PHOTOMETRIC_YCBCR &&
                             ((grey && (bits == 8 || bits == 16) && samples >= 1) ||
                              (photometric == PHOTOMETRIC_RGB && bits == 8 && samples >= 3) ||
                              (palette && (bits == 8 || bits == 4) && samples == 1));
    if (!plainLayout) {
        // Tiled, YCbCr, bilevel and other layouts: libtiff's RGBA reader does them all.
        if (grey && bits == 16)
            return fail(QStringLiteral("tiled 16-bit pictures are not supported"),
                        DicomFailure::Unsupported);
        std::vector<uint32_t> rgba(static_cast<size_t>(width) * height);
        // The orientation argument puts the top row first. With the last argument 0 libtiff goes
        // on after a bad strip, so the message is checked too: a reported error fails the picture
        // even if the call succeeds.
        if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT,
                                       0) ||
            !message.isEmpty())
            return fail(QStringLiteral("the picture cannot be decoded"));
        out.format = PixelData::Format::Rgb24;
        out.bitsStored = 8;
        out.bytes.resize(rgba.size() * 3);
        for (size_t i = 0; i < rgba.size(); ++i) {
            out.bytes[i * 3] = static_cast<std::uint8_t>(TIFFGetR(rgba[i]));
            out.bytes[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(rgba[i]));
            out.bytes[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(rgba[i]));
        }
        // Grey comes out of the RGBA reader with red, green and blue equal, so the red byte of
        // each pixel is enough.
        if (grey) {
            // A bilevel or 2/4-bit grey picture: keep it grey.
            PixelData g = out;
            g.format = PixelData::Format::Gray8;
            g.bytes.resize(rgba.size());
            for (size_t i = 0; i < rgba.size(); ++i)
                g.bytes[i] = out.bytes[i * 3];
            return g;
        }
        return out;
    }
    // With interleaved samples a scan line holds the samples of the whole row; with separate
    // planes it holds one sample a pixel. The copies below depend on that difference.
    const tmsize_t lineSize = TIFFScanlineSize(tiff.get());
    if (lineSize <= 0)
        return fail(QStringLiteral("the picture has no scan lines"));
    std::vector<std::uint8_t> line(static_cast<size_t>(lineSize));
    const size_t pixelsPerRow = width;
    if (grey) {
        out.format = bits == 16 ? PixelData::Format::Gray16 : PixelData::Format::Gray8;
        out.bitsStored = bits;
        out.isSigned = bits == 16 && format == SAMPLEFORMAT_INT;
        // Rows lie one after another without padding, at 1 or 2 bytes a pixel. libtiff returns
        // 16-bit samples in the machine's byte order, so they can be copied as they are.
        out.bytes.resize(pixelsPerRow * height * static_cast<size_t>(outBytes));
        const size_t rowBytes = pixelsPerRow * static_cast<size_t>(outBytes);
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0)
                return fail(QStringLiteral("the picture ends early"));
            std::uint8_t* row = out.bytes.data() + y * rowBytes;
            // Interleaved extra samples, such as an alpha channel, are skipped by taking the first
            // of each pixel. With separate planes the call above has read plane 0 alone, so the
            // plain copy does.
            if (planar == PLANARCONFIG_CONTIG && samples > 1) {
                for (size_t x = 0; x < pixelsPerRow; ++x)
                    std::memcpy(row + x * static_cast<size_t>(outBytes),
                                line.data() + x * samples * static_cast<size_t>(outBytes),
                                static_cast<size_t>(outBytes));
            } else {
                // The shorter length counts, so that a scan line smaller than the row is not read
                // past its end.
                std::memcpy(row, line.data(), std::min(rowBytes, line.size()));
            }
        }
        // In these files 0 is white, so the scale is mirrored: an 8-bit 10 becomes 245, and a
        // 16-bit 0 becomes 65535.
        if (photometric == PHOTOMETRIC_MINISWHITE) {
            // Stored as the usual grey scale, the lowest value black.
            if (bits == 8)
                for (auto& b : out.bytes)
                    b = static_cast<std::uint8_t>(255 - b);
            else {
                auto* p = reinterpret_cast<std::uint16_t*>(out.bytes.data());
                for (size_t i = 0; i < pixelsPerRow * height; ++i)
                    p[i] = static_cast<std::uint16_t>(0xFFFF - p[i]);
                out.isSigned = false;
            }
        }
        return out;
    }
    out.format = PixelData::Format::Rgb24;
    out.bitsStored = 8;
    out.bytes.resize(pixelsPerRow * height * 3);
    if (palette) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red)
            return fail(QStringLiteral("the palette is missing"));
        // The three colour tables have one entry for each possible index: 256 for 8 bits, 16 for 4
        // bits. They belong to libtiff.
        const size_t entries = size_t(1) << bits;
        // Some writers store 8-bit palette entries; libtiff's own readers guess the same way.
        bool eightBit = true;
        // One entry of 256 or more in any colour proves a 16-bit palette and ends the search.
        for (size_t i = 0; i < entries && eightBit; ++i)
            eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
        // A 16-bit entry keeps its high byte, so 0xFFFF becomes 255; an 8-bit entry is taken as it
        // is, since the shift would turn it into 0.
        auto scale = [eightBit](uint16_t v) {
            return static_cast<std::uint8_t>(eightBit ? v : v >> 8);
        };
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0)
                return fail(QStringLiteral("the picture ends early"));
            std::uint8_t* row = out.bytes.data() + y * pixelsPerRow * 3;
            for (size_t x = 0; x < pixelsPerRow; ++x) {
                // Two 4-bit pixels share a byte, the left one in the high half: 0xA3 gives index
                // 10 for an even x and 3 for the odd one after it.
                const size_t index =
                    bits == 8 ? line[x] : ((line[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F);
                row[x * 3] = scale(red[index]);
                row[x * 3 + 1] = scale(green[index]);
                row[x * 3 + 2] = scale(blue[index]);
            }
        }
        return out;
    }
    for (uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = out.bytes.data() + y * pixelsPerRow * 3;
        // Interleaved pixels start with red, green and blue; the step of samples bytes passes over
        // what follows them, such as alpha.
        if (planar == PLANARCONFIG_CONTIG) {
            if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0)
                return fail(QStringLiteral("the picture ends early"));
            for (size_t x = 0; x < pixelsPerRow; ++x)
                std::memcpy(row + x * 3, line.data() + x * samples, 3);
        } else {
            // Separate planes: the row is read once for each colour, and s picks both the plane
            // and the byte of the pixel it fills. Planes after the third are not read.
            for (uint16_t s = 0; s < 3; ++s) {
                if (TIFFReadScanline(tiff.get(), line.data(), y, s) < 0)
                    return fail(QStringLiteral("the picture ends early"));
                for (size_t x = 0; x < pixelsPerRow; ++x)
                    row[x * 3 + s] = line[x];
            }
        }
    }
    return out;
}

// --- Movies through the movie decoder: the stream as it came when it fits a movie syntax (a
// program stream whole, an MP4 file's H.264 as its elementary stream), otherwise recoded to
// H.264 within Level 4.1; the geometry, frame rate and frame count those of the stored stream.
bool ImportMovie(DicomImage& image, const QString& path, const ImportLimits& limits,
                 DicomError& error) {
    const std::optional<MovieFacts> facts = ProbeMovieFile(path, error);
    if (!facts)
        return false;
    if (!WithinBound(QStringLiteral("Movie"), facts->width, facts->height, limits, error))
        return false;
    // Decides how the stream is obtained: MPEG-2 is stored as the whole file, fitting H.264 is
    // copied out of its container, the rest is recoded. size and frames start with the probed
    // values and are handed to the steps that can change them.
    MovieSyntax syntax = SyntaxThatFits(*facts);
    QByteArray stream;
    QSize size(facts->width, facts->height);
    int frames = facts->frames;
    if (syntax == MovieSyntax::Mpeg2MainLevel || syntax == MovieSyntax::Mpeg2HighLevel) {
        if (!ReadWholeFile(path, stream, error))
            return false;
    } else if (syntax == MovieSyntax::H264High41) {
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openFile(path, error);
        if (!decoder || !decoder->copyElementaryStream(stream, frames, error))
            return false;
    } else {
        if (!RecodeToH264(path, *facts, stream, size, frames, error))
            return false;
        // The recoded stream is H.264, so the syntax is replaced; the transfer syntax and the
        // compression method written below are derived from it.
        syntax = MovieSyntax::H264High41;
    }
    if (stream.size() > kMaxMovieStreamBytes) {
        error.set(-1, QStringLiteral("Movie: the movie is too big for one fragment"),
                  DicomFailure::TooLarge);
        return false;
    }
    // A fragment has an even length; a zero after the last unit changes no stream.
    if (stream.size() % 2 == 1)
        stream.append('\0');
    // The image is untouched up to here: a movie that cannot be read, copied or recoded, or is too
    // big, leaves its data set as it was.
    DcmDataset& dataset = image.data().dataset();
    for (const DcmTagKey& key : {DCM_PixelData, DCM_PlanarConfiguration})
        dataset.findAndDeleteElement(key);
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, 3);
    dataset.putAndInsertString(DCM_PhotometricInterpretation, "YBR_PARTIAL_420");
    dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    dataset.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(size.height()));
    dataset.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(size.width()));
    dataset.putAndInsertUint16(DCM_BitsAllocated, 8);
    dataset.putAndInsertUint16(DCM_BitsStored, 8);
    dataset.putAndInsertUint16(DCM_HighBit, 7);
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    dataset.putAndInsertString(DCM_NumberOfFrames, QByteArray::number(frames).constData());
    dataset.putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_FrameTime);
    // Removed first, since they are written again only when the stream states a rate or has pixels
    // that are not square; values of an earlier image would otherwise stay.
    for (const DcmTagKey& key :
         {DCM_FrameTime, DCM_CineRate, DCM_RecommendedDisplayFrameRate, DCM_PixelAspectRatio})
        dataset.findAndDeleteElement(key);
    // The stream's own rate, so that the movie plays at the speed it was recorded with.
    if (facts->frameRate > 0) {
        // CineRate and the display rate are whole numbers, FrameTime is exact: 29.97 frames a
        // second give a rate of 30 and a frame time of 33.366700 ms.
        const QByteArray perSecond = QByteArray::number(std::lround(facts->frameRate));
        dataset.putAndInsertString(
            DCM_FrameTime, QByteArray::number(1000.0 / facts->frameRate, 'f', 6).constData());
        dataset.putAndInsertString(DCM_CineRate, perSecond.constData());
        dataset.putAndInsertString(DCM_RecommendedDisplayFrameRate, perSecond.constData());
    }
    // Square pixels are what DICOM assumes when the attribute is absent, so the ratio is written
    // only for others.
    if (facts->pixelAspectWidth > 0 && facts->pixelAspectWidth != facts->pixelAspectHeight) {
        // Vertical to horizontal size of a pixel.
        const int common = std::gcd(facts->pixelAspectWidth, facts->pixelAspectHeight);
        // The order is turned round against the movie's width to height: pixels of 32:30 have the
        // common divisor 2 and are written as 15\16.
        dataset.putAndInsertString(DCM_PixelAspectRatio,
                                   QByteArray::number(facts->pixelAspectHeight / common)
                                       .append('\\')
                                       .append(QByteArray::number(facts->pixelAspectWidth / common))
                                       .constData());
    }
    dataset.putAndInsertString(DCM_LossyImageCompression, "01");
    dataset.putAndInsertString(DCM_LossyImageCompressionMethod, CompressionMethodOf(syntax));

    auto fragments = std::make_unique<DcmPixelSequence>(DCM_PixelSequenceTag);
    fragments->insert(new DcmPixelItem(DCM_PixelItemTag)); // the empty offset table
    // The whole stream goes into one fragment, not one per frame, and its length must be even,
    // which the padding above ensures.
    auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
    fragment->putUint8Array(reinterpret_cast<const Uint8*>(stream.constData()),
                            static_cast<Uint32>(stream.size()));
    fragments->insert(fragment);
    auto pixelData = std::make_unique<DcmPixelData>(DCM_PixelData);
    // The stream is registered as pixel data already encoded in this transfer syntax. The pixel
    // data element takes over the sequence, hence the release.
    pixelData->putOriginalRepresentation(
        DcmXfer(TransferSyntaxOf(syntax).toLatin1().constData()).getXfer(), nullptr,
        fragments.release());
    // With true an element of the same tag is replaced. The data set owns the new element only
    // after a successful insert, so the unique_ptr lets go after the status check and deletes it
    // on failure.
    const OFCondition status = dataset.insert(pixelData.get(), true);
    if (status.bad()) {
        SetError(&error, status, QStringLiteral("cannot store the movie"));
        return false;
    }
    pixelData.release();
    // Centre 128 with width 256 spans the full range of 8-bit samples, so the movie is shown
    // without a change of contrast.
    image.display().windowLevel = 128;
    image.display().windowWidth = 256;
    return true;
}

// Tells the format from the first bytes, not from the file name; Auto means that none matched.
// Bytes past the end of a short head read as 0. TIFF has its 42 in byte 2 or 3 depending on the
// byte order, MPEG begins with a pack (0xBA) or sequence (0xB3) start code, and MP4 has "ftyp"
// after a 4-byte box size.
ImportFormat Sniff(const QByteArray& head) {
    const auto byte = [&](int i) {
        return i < head.size() ? static_cast<unsigned char>(head[i]) : 0;
    };
    if (byte(0) == 0xFF && byte(1) == 0xD8)
        return ImportFormat::Jpeg;
    if (byte(0) == 'B' && byte(1) == 'M')
        return ImportFormat::Bmp;
    if ((byte(0) == 'I' && byte(1) == 'I' && byte(2) == 42) ||
        (byte(0) == 'M' && byte(1) == 'M' && byte(3) == 42))
        return ImportFormat::Tiff;
    if (byte(0) == 0 && byte(1) == 0 && byte(2) == 1 && (byte(3) == 0xBA || byte(3) == 0xB3))
        return ImportFormat::Movie;
    if (head.mid(4, 4) == "ftyp")
        return ImportFormat::Movie;
    return ImportFormat::Auto;
}

} // namespace

bool ImportFile(DicomImage& image, const QString& path, ImportFormat format, DicomError& error) {
    return ImportFile(image, path, format, ImportLimits(), error);
}

// Fills image from a picture or movie file. Auto is settled by a look at the content, a movie goes
// its own way through ImportMovie, and pictures are decoded into a scratch data set, given a
// window over their range and then moved into the image.
bool ImportFile(DicomImage& image, const QString& path, ImportFormat format,
                const ImportLimits& limits, DicomError& error) {
    if (format == ImportFormat::Auto) {
        // This descriptor serves the look at the first bytes and is closed at the end of the
        // block; the decoder chosen afterwards opens the path again and repeats the checks.
        RegularFile file;
        if (!file.open(path, error))
            return false;
        std::uint8_t head[16] = {};
        const ssize_t got = ::pread(file.fd(), head, sizeof head, 0);
        format = Sniff(QByteArray(reinterpret_cast<const char*>(head), got > 0 ? int(got) : 0));
        if (format == ImportFormat::Auto) {
            error.set(-1, QStringLiteral("%1 is in no format that can be imported").arg(path),
                      DicomFailure::NotAnImage);
            return false;
        }
    }
    if (format == ImportFormat::Movie)
        return ImportMovie(image, path, limits, error);

    // The pixels are built in a scratch data set and moved over only when complete, so that a
    // failure leaves the image as it was.
    DcmItem scratch;
    PixelData layout;
    double centre = 0, width = 0;
    if (format == ImportFormat::Jpeg) {
        QByteArray bytes;
        if (!ReadWholeFile(path, bytes, error))
            return false;
        // Decoded straight into the pixel data element: one pass over the pixels, no copy.
        std::uint8_t* buffer = nullptr;
        // Called with the picture's layout, this makes the pixel element in scratch and returns
        // its memory to be decoded into. buffer keeps the address, so that the window can be
        // worked out from the finished pixels.
        const auto target = [&](const PixelData& l) {
            buffer = StorePixelBuffer(scratch, l, &error);
            return buffer;
        };
        if (!DecodeJpegInto(bytes, target, layout, limits.maxPictureSide, &error))
            return false;
        FullRangeWindow(layout, buffer, centre, width);
    } else {
        std::optional<PixelData> pixels = format == ImportFormat::Bmp
                                              ? DecodeBmp(path, limits, error)
                                              : DecodeTiff(path, limits, error);
        if (!pixels)
            return false;
        // The window must be worked out before StorePixels, which is given the pixels by move.
        FullRangeWindow(*pixels, centre, width);
        if (!StorePixels(scratch, std::move(*pixels), &error))
            return false;
    }
    // From here on the image changes; decoding and storing, the steps that report failures, are
    // behind.
    DcmDataset& dataset = image.data().dataset();
    // What an earlier movie or palette image left behind would describe the new pixels wrongly,
    // such as a frame count above 1 for a single picture. The new pixel elements do not replace
    // these tags by themselves.
    for (const DcmTagKey& key :
         {DCM_NumberOfFrames, DCM_FrameIncrementPointer, DCM_FrameTime, DCM_PlanarConfiguration,
          DCM_RedPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableDescriptor,
          DCM_BluePaletteColorLookupTableDescriptor, DCM_RedPaletteColorLookupTableData,
          DCM_GreenPaletteColorLookupTableData, DCM_BluePaletteColorLookupTableData})
        dataset.findAndDeleteElement(key);
    // remove hands over the first element without deleting it, so the count falls until scratch is
    // empty, and the pixel memory moves along uncopied. With true the image's old element of the
    // same tag is replaced.
    while (scratch.card() > 0) {
        DcmElement* element = scratch.remove(static_cast<unsigned long>(0));
        dataset.insert(element, true);
    }
    // lround rounds halves away from zero, so a centre of 127.5 becomes 128. The same whole
    // numbers go into the data set and the display state, which keeps the two in step.
    const qint32 level = static_cast<qint32>(std::lround(centre));
    const qint32 wide = static_cast<qint32>(std::lround(width));
    image.setInt32(tags::WindowCenter, level);
    image.setInt32(tags::WindowWidth, wide);
    image.display().windowLevel = level;
    image.display().windowWidth = wide;
    // BMP and TIFF pictures get no such entry, as nothing read here tells whether they were ever
    // compressed with loss.
    if (format == ImportFormat::Jpeg) {
        // Decoded, but what the pixels went through stays on record.
        dataset.putAndInsertString(DCM_LossyImageCompression, "01");
        dataset.putAndInsertString(DCM_LossyImageCompressionMethod, "ISO_10918_1");
    }
    return true;
}

} // namespace torvelle
