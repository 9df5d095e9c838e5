// Decoding frames into plain pixels and storing plain pixels, with every size checked first.
#include "PixelOps.h"

#include "DicomImageData.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/MovieDecoder.h"
#include "dicomnet/MovieSyntax.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

namespace torvelle {

namespace {

// Reads the first value of an element as Latin-1 text and trims it, so that the blanks DICOM pads
// strings with do not defeat later comparisons such as photometric == "MONOCHROME1". A missing or
// unreadable element gives an empty string and cannot be told from an empty one.
QString Text(DcmItem& item, const DcmTagKey& key) {
    OFString value;
    if (item.findAndGetOFString(key, value).bad())
        return {};
    return QString::fromLatin1(value.c_str()).trimmed();
}

// Parses a decimal string. A missing element, text that is no number, infinity and NaN all give
// the fallback, so callers can calculate with the result without checking it again.
double Number(DcmItem& item, const DcmTagKey& key, double fallback) {
    OFString value;
    // Index 0 picks the first of several values: a Window Center of "40\400" reads as 40.
    if (item.findAndGetOFString(key, value, 0).bad())
        return fallback;
    bool ok = false;
    const double number = QString::fromLatin1(value.c_str()).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : fallback;
}

// The fallback hides why there is no value: a data set without Rows and one with Rows 0 look the
// same to a caller that passes 0.
Uint16 Ushort(DcmItem& item, const DcmTagKey& key, Uint16 fallback) {
    Uint16 value = fallback;
    if (item.findAndGetUint16(key, value).bad())
        return fallback;
    return value;
}

// Rounds to the nearest integer and limits it to a byte: 254.6 becomes 255, -3.2 becomes 0.
// Without the limit the cast would wrap, and a slightly too bright 256 would turn black.
std::uint8_t Clamp8(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Converts interleaved full-range YCbCr to RGB in place; p must hold pixels * 3 bytes. For Y 100,
// Cb 128, Cr 178 the differences are 0 and 50, which gives R 170, G 64, B 100.
void YbrToRgb(std::uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 3) {
        // Both colour differences are stored with an offset of 128, so 128 means no colour: a
        // pixel with Cb = Cr = 128 comes out as R = G = B = Y.
        const double y = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
        const std::uint8_t r = Clamp8(y + 1.402 * cr);
        const std::uint8_t g = Clamp8(y - 0.344136 * cb - 0.714136 * cr);
        const std::uint8_t b = Clamp8(y + 1.772 * cb);
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
}

// A palette colour lookup: descriptor (entries, first value, bits) and its data.
bool ReadPalette(DcmItem& item, const DcmTagKey& descriptorKey, const DcmTagKey& dataKey,
                 std::vector<std::uint8_t>& table, int& first) {
    // The array that is found belongs to the data set's element: it is read here and not freed.
    const Uint16* values = nullptr;
    unsigned long count = 0;
    // The descriptor is US or SS; as text both read the same.
    int descriptor[3] = {0, 0, 0};
    for (unsigned long i = 0; i < 3; ++i) {
        OFString text;
        bool ok = false;
        if (item.findAndGetOFString(descriptorKey, text, i).bad())
            return false;
        // The mask folds a signed first value into the unsigned range in which ExpandPalette reads
        // the samples: "-1024" becomes 64512, and a 16-bit sample with those same bits (0xFC00)
        // finds entry 0.
        descriptor[i] = QString::fromLatin1(text.c_str()).toInt(&ok) & 0xFFFF;
        if (!ok)
            return false;
    }
    const int entries = descriptor[0], firstValue = descriptor[1], bits = descriptor[2];
    // The count is a 16-bit number and cannot say 65536, so DICOM writes a full table's length as
    // 0. This also keeps n at 1 or more, so a table is never empty.
    const int n = entries == 0 ? 65536 : entries;
    first = firstValue;
    if (item.findAndGetUint16Array(dataKey, values, &count).bad() || !values)
        return false;
    table.resize(static_cast<size_t>(n));
    // The number of words tells the two ways of storing a table apart: 256 entries in 256 words
    // have a word each, 256 entries in 128 words are packed in pairs.
    if (count >= static_cast<unsigned long>(n)) {
        // One 16-bit word an entry; 8-bit tables keep their value in the low byte.
        for (int i = 0; i < n; ++i) {
            const Uint16 v = values[i];
            // Reduces an entry to 8 bits. A 16-bit entry 0xFF00 keeps its high byte, 0xFF. In an
            // 8-bit table 0x00C8 gives 0xC8 from the low byte, and a value above 0xFF, such as
            // 0xC8C8, is taken from its high byte.
            table[static_cast<size_t>(i)] =
                static_cast<std::uint8_t>(bits <= 8 && v <= 0xFF ? v : v >> 8);
        }
    } else if (bits <= 8 && count * 2 >= static_cast<unsigned long>(n)) {
        // Entries packed two to a word.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
        // Entry i is byte i as the words lie in memory. An odd table needs its last word only
        // half: 255 entries fit in 128 words.
        for (int i = 0; i < n; ++i)
            table[static_cast<size_t>(i)] = bytes[i];
    } else {
        // A table shorter than its descriptor says is refused, since filling n entries from it
        // would read past its end.
        return false;
    }
    return true;
}

// Turns palette indices into interleaved RGB by looking each one up in three separate tables, each
// with its own length and first value. The caller must have set out.width and out.height, and raw
// must hold that many samples of 8 or 16 bits. out is changed only once all three tables have been
// read.
bool ExpandPalette(DcmItem& item, const std::vector<std::uint8_t>& raw, int bitsAllocated,
                   PixelData& out, DicomError* error) {
    std::vector<std::uint8_t> red, green, blue;
    int firstR = 0, firstG = 0, firstB = 0;
    if (!ReadPalette(item, DCM_RedPaletteColorLookupTableDescriptor,
                     DCM_RedPaletteColorLookupTableData, red, firstR) ||
        !ReadPalette(item, DCM_GreenPaletteColorLookupTableDescriptor,
                     DCM_GreenPaletteColorLookupTableData, green, firstG) ||
        !ReadPalette(item, DCM_BluePaletteColorLookupTableDescriptor,
                     DCM_BluePaletteColorLookupTableData, blue, firstB)) {
        SetErrorText(error, QStringLiteral("the palette colour lookup tables are missing"),
                     DicomFailure::PixelsDoNotFit);
        return false;
    }
    const size_t pixels = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    out.format = PixelData::Format::Rgb24;
    out.bitsStored = 8;
    out.bytes.resize(pixels * 3);
    auto look = [](const std::vector<std::uint8_t>& table, int first, int value) {
        // An index below the first mapped value takes the first entry, one past the end the last.
        // With first 100 and 256 entries, 40 gives entry 0, 120 gives entry 20 and 500 gives entry
        // 255.
        const int index = std::clamp(value - first, 0, static_cast<int>(table.size()) - 1);
        return table[static_cast<size_t>(index)];
    };
    for (size_t i = 0; i < pixels; ++i) {
        int value =
            bitsAllocated == 16 ? reinterpret_cast<const std::uint16_t*>(raw.data())[i] : raw[i];
        out.bytes[i * 3] = look(red, firstR, value);
        out.bytes[i * 3 + 1] = look(green, firstG, value);
        out.bytes[i * 3 + 2] = look(blue, firstB, value);
    }
    return true;
}

// Walks the marker segments of a JPEG or JPEG-LS stream up to its first scan. DCMTK 3.6.7's
// bit-depth scan loops for ever on some malformed headers, so they must not reach it.
// The frame headers of JPEG (baseline to lossless) and JPEG-LS: they carry the picture's size.
bool IsFrameHeader(Uint8 marker) {
    // Three codes in the range C0 to CF are no frame headers and carry no size: C4 defines Huffman
    // tables, C8 is reserved and CC sets arithmetic coding conditions. F7 is the frame header of
    // JPEG-LS.
    return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) ||
           marker == 0xF7;
}

// Also checks that the stream is a picture of rows x columns: a decoder given a smaller one
// fills the rest of the frame with whatever it likes.
bool JpegHeaderIsSane(const Uint8* data, size_t size, int rows, int columns) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    bool sized = false;
    size_t pos = 2;
    // At the top of each turn pos stands on a marker. The four bytes asked for are FF, the marker
    // code and a two-byte length. Each turn moves pos forward by at least two bytes or returns, so
    // the walk ends on any input.
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return false;
        while (pos + 1 < size && data[pos + 1] == 0xFF)
            ++pos; // fill bytes
        // Skipping fill bytes has moved pos, so the room for the code and the length must be
        // checked again before they are read.
        if (pos + 4 > size)
            return false;
        const Uint8 marker = data[pos + 1];
        // The restart markers D0 to D7 and the marker 01 stand alone. Reading a length after them
        // would take the next marker's bytes for one.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        // A second start of image, an end of image or a stuffed zero has no place before the first
        // scan.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x00)
            return false;
        // The length is big-endian and counts its own two bytes but not the marker's, so a value
        // under 2 is impossible. Checking it against size here lets the segment be read and
        // skipped without leaving the buffer.
        const size_t length = static_cast<size_t>(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2 || pos + 2 + length > size)
            return false;
        if (IsFrameHeader(marker)) {
            // Seven bytes hold the length (2), the sample precision (1), the height (2) and the
            // width (2), which is as far as data[pos + 8] reaches.
            if (length < 7)
                return false;
            // The height comes before the width, both big-endian: 04 38 is 1080. A stream that
            // leaves its height at 0, to be given later, is refused as well, since rows is above 0
            // by the time this is called.
            const int height = data[pos + 5] << 8 | data[pos + 6];
            const int width = data[pos + 7] << 8 | data[pos + 8];
            if (height != rows || width != columns)
                return false;
            sized = true;
        }
        // Entropy-coded data follows the scan header and is not made of segments, so the walk must
        // stop here. The stream passes only if a frame header with the right size came first.
        if (marker == 0xDA)
            return sized;
        pos += 2 + length;
    }
    return false;
}

// Puts the number together byte by byte, so that neither the alignment of p nor the byte order of
// the machine matters: 40 00 00 00 reads as 64.
quint32 ReadLe32(const Uint8* p) {
    return static_cast<quint32>(p[0]) | static_cast<quint32>(p[1]) << 8 |
           static_cast<quint32>(p[2]) << 16 | static_cast<quint32>(p[3]) << 24;
}

// The bytes a PackBits segment of RLE pixel data decodes to.
size_t RleDecodedLength(const Uint8* data, size_t size) {
    // Only counts and writes nothing, so a segment can be measured before a decoder gets a buffer
    // to fill.
    size_t out = 0;
    for (size_t pos = 0; pos < size;) {
        // The control byte is signed. 0 to 127 is followed by n + 1 bytes to copy, -1 to -127 by
        // one byte to repeat 1 - n times, and -128 does nothing. The six bytes 02 a b c FD x
        // decode to 3 + 4 = 7 bytes, as FD is -3.
        const int n = static_cast<signed char>(data[pos]);
        if (n >= 0) {
            out += static_cast<size_t>(n) + 1;
            pos += static_cast<size_t>(n) + 2;
        } else {
            if (n != -128)
                out += static_cast<size_t>(1 - n);
            pos += n == -128 ? 1 : 2;
        }
    }
    return out;
}

// An RLE frame is one fragment: a 64-byte header with the segment count and the offsets of the
// segments, one a byte plane. DCMTK 3.6.7 reads far outside the fragment when they lie, and
// fills a frame whose segments decode short with whatever it likes.
bool RleFragmentIsSane(const Uint8* data, size_t size, int segmentsExpected, size_t planeBytes) {
    if (!data || size < 64)
        return false;
    const quint32 segments = ReadLe32(data);
    // The 64-byte header has room for the count and 15 offsets. The number of segments must equal
    // samples times bytes per sample: 2 for 16-bit grey, 3 for 8-bit RGB.
    if (segments < 1 || segments > 15 || static_cast<int>(segments) != segmentsExpected)
        return false;
    quint32 previous = 0;
    for (quint32 i = 0; i < segments; ++i) {
        const quint32 offset = ReadLe32(data + 4 + 4 * i);
        // The first segment must follow the header directly and each later one must start after
        // the one before it, inside the fragment. Thus the end - begin computed below is always
        // positive: 64, 900 and 1700 pass in a fragment of 2500 bytes, 64, 900 and 900 do not.
        if ((i == 0 && offset != 64) || (i > 0 && offset <= previous) || offset >= size)
            return false;
        previous = offset;
    }
    for (quint32 i = 0; i < segments; ++i) {
        const quint32 begin = ReadLe32(data + 4 + 4 * i);
        // A segment ends where the next one begins, and the last one at the end of the fragment,
        // which may include a padding byte. That is why the decoded length is only required to
        // reach planeBytes, not to equal it.
        const quint32 end = i + 1 < segments ? ReadLe32(data + 8 + 4 * i) : quint32(size);
        if (RleDecodedLength(data + begin, end - begin) < planeBytes)
            return false;
    }
    return true;
}

bool IsJpeg2000(E_TransferSyntax xfer) {
    return xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000;
}

// Asks by UID, so that MovieSyntax stays the one place that lists the movie transfer syntaxes.
bool IsMovie(E_TransferSyntax xfer) {
    return IsMovieTransferSyntax(QString::fromLatin1(DcmXfer(xfer).getXferID()));
}

// Checks the compressed stream against the header before a DCMTK decoder sees it; uncompressed
// data passes at once. RLE is checked segment by segment, JPEG and JPEG-LS by their headers, JPEG
// 2000 only by its opening bytes. Movies must not come here, as their stream opens with none of
// these; DecodeFrameView handles them earlier.
bool FragmentsAreSane(DcmPixelData& pixelData, E_TransferSyntax xfer, int frames, int rleSegments,
                      int rows, int columns) {
    const DcmXfer syntax(xfer);
    if (!syntax.isEncapsulated())
        return true;
    if (xfer == EXS_RLELossless) {
        DcmPixelSequence* fragments = nullptr;
        const DcmRepresentationParameter* parameter = nullptr;
        // Item 0 of the sequence is the offset table, and RLE has one fragment a frame after it: 3
        // frames need at least 4 items.
        if (pixelData.getEncapsulatedRepresentation(xfer, parameter, fragments).bad() ||
            !fragments || fragments->card() < static_cast<unsigned long>(frames) + 1)
            return false;
        // Goes through every frame, not just the one asked for, so one damaged frame makes the
        // whole image undecodable.
        for (unsigned long i = 1; i <= static_cast<unsigned long>(frames); ++i) {
            DcmPixelItem* item = nullptr;
            Uint8* data = nullptr;
            if (fragments->getItem(item, i).bad() || !item || item->getUint8Array(data).bad() ||
                !RleFragmentIsSane(data, item->getLength(), rleSegments,
                                   static_cast<size_t>(rows) * static_cast<size_t>(columns)))
                return false;
        }
        return true;
    }
    DcmPixelSequence* fragments = nullptr;
    const DcmRepresentationParameter* parameter = nullptr;
    if (pixelData.getEncapsulatedRepresentation(xfer, parameter, fragments).bad() || !fragments)
        return false;
    // Fewer than two items means an offset table and no picture data.
    if (fragments->card() < 2)
        return false;
    // A JPEG frame may be spread over several fragments, so their number cannot be held against
    // the number of frames. Instead, each fragment that opens a picture is checked by itself.
    for (unsigned long i = 1; i < fragments->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        if (fragments->getItem(item, i).bad() || !item || item->getUint8Array(data).bad())
            return false;
        const size_t length = item->getLength();
        if (IsJpeg2000(xfer)) {
            // The codec checks the codestream against the header; the first fragment must open
            // one (SOC, or the signature box of a JP2 file).
            if (i == 1 && !(data && length >= 2 &&
                            ((data[0] == 0xFF && data[1] == 0x4F) ||
                             (length >= 8 && data[4] == 'j' && data[5] == 'P'))))
                return false;
            continue;
        }
        // A frame starts with a fragment that opens with SOI; the first fragment must.
        const bool opensFrame = data && length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
        if (i == 1 && !opensFrame)
            return false;
        // The fragment that opens a frame must hold all its headers up to the first scan.
        // Fragments that continue a frame have no header and pass unchecked.
        if (opensFrame && !JpegHeaderIsSane(data, length, rows, columns))
            return false;
    }
    return true;
}

} // namespace

namespace {

// What the header of a data set says about its pixels.
struct PixelHeader {
    // Rows and columns stay 0 when the header lacks them. DecodeFrameView and PixelDataMisfit test
    // for that before they use them in a size.
    int rows = 0;
    int columns = 0;
    int samples = 1;
    int bitsAllocated = 0;
    int bitsStored = 0;
    bool isSigned = false;
    // 0 is R G B pixel by pixel, 1 is a whole plane of each colour after the other. It is heeded
    // only for uncompressed data.
    int planar = 0;
    int frames = 1;
    // What the file says. A decoder may hand back another colour model, so DecodeFrameView keeps
    // its own copy that it can replace.
    QString photometric;
};

// Gathers the fields without judging them: zero sizes or more stored than allocated bits come back
// as they are, and the callers must refuse them.
PixelHeader ReadPixelHeader(DcmItem& dataset) {
    PixelHeader h;
    h.rows = Ushort(dataset, DCM_Rows, 0);
    h.columns = Ushort(dataset, DCM_Columns, 0);
    h.samples = Ushort(dataset, DCM_SamplesPerPixel, 1);
    h.bitsAllocated = Ushort(dataset, DCM_BitsAllocated, 0);
    // Without Bits Stored the full allocated width is assumed, so no bits are masked away later.
    h.bitsStored = Ushort(dataset, DCM_BitsStored, static_cast<Uint16>(h.bitsAllocated));
    h.isSigned = Ushort(dataset, DCM_PixelRepresentation, 0) == 1;
    h.planar = Ushort(dataset, DCM_PlanarConfiguration, 0);
    h.photometric = Text(dataset, DCM_PhotometricInterpretation);
    // The count is stored as text. Zero, negative, unreadable and huge counts are taken as a
    // single frame, and the upper bound keeps the cast within an int.
    const double frames = Number(dataset, DCM_NumberOfFrames, 1);
    h.frames = frames >= 1 && frames < 1e9 ? static_cast<int>(frames) : 1;
    return h;
}

// 32-bit grey values kept in 16 bits for the viewer and the exporters: shifted by their lowest
// value and, when their range is wider than 16 bits, scaled; the rescale slope and intercept
// carry both, so the values a window is set on stay the file's.
void NarrowGray32(const std::vector<std::uint8_t>& raw, const PixelHeader& h, PixelData& out) {
    // Two passes: the first finds the lowest and highest value, the second writes the shifted and
    // scaled ones. raw must hold four bytes a pixel, and out must already have the file's rescale
    // slope and intercept, as they are adjusted at the end.
    const size_t pixels = static_cast<size_t>(h.rows) * static_cast<size_t>(h.columns);
    const auto* words = reinterpret_cast<const std::uint32_t*>(raw.data());
    const int stored = std::clamp(h.bitsStored, 1, 32);
    const std::uint64_t mask = stored == 32 ? 0xFFFFFFFFull : (1ull << stored) - 1;
    auto value = [&](size_t i) -> qint64 {
        const std::uint64_t v = words[i] & mask;
        // Extends the sign from the highest stored bit. With 24 bits stored, 0xFFFFFF becomes
        // 16777215 - 16777215 - 1 = -1.
        if (h.isSigned && (v >> (stored - 1)) & 1)
            return static_cast<qint64>(v) - static_cast<qint64>(mask) - 1;
        return static_cast<qint64>(v);
    };
    // Starts from the first pixel, not from 0, so that values far from zero do not widen the range
    // and lose precision to scaling.
    qint64 lowest = pixels ? value(0) : 0, highest = lowest;
    for (size_t i = 1; i < pixels; ++i) {
        const qint64 v = value(i);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    const qint64 range = highest - lowest;
    // A range up to 65535 is only shifted and stays exact. A wider one is divided so that its
    // highest value lands on 65535: a range of 131070 gives a step of 2.
    const double step = range > 65535 ? static_cast<double>(range) / 65535.0 : 1.0;
    out.format = PixelData::Format::Gray16;
    out.bitsStored = 16;
    // Subtracting the lowest value leaves nothing below zero, so the result is unsigned even for
    // signed input.
    out.isSigned = false;
    out.bytes.resize(pixels * 2);
    auto* target = reinterpret_cast<std::uint16_t*>(out.bytes.data());
    for (size_t i = 0; i < pixels; ++i)
        target[i] = static_cast<std::uint16_t>(
            step == 1.0 ? value(i) - lowest
                        : std::lround(static_cast<double>(value(i) - lowest) / step));
    // The intercept must be changed before the slope, as lowest counts in the old slope's units.
    // With slope 2, intercept 10, lowest 1000 and step 3 they become 6 and 2010: a pixel of 1012
    // is stored as 4, and 4 * 6 + 2010 = 2034 = 1012 * 2 + 10.
    out.rescaleIntercept += static_cast<double>(lowest) * out.rescaleSlope;
    out.rescaleSlope *= step;
}

// A decoded frame's samples in the plain layouts: palette colour expanded, grey masked to its
// stored bits (sign-extended when signed) and 32-bit grey narrowed to 16, colour interleaved as
// RGB. raw becomes out.bytes where it can, so a frame is copied at most once.
bool ConvertRawFrame(DcmItem& dataset, std::vector<std::uint8_t>&& raw, const PixelHeader& h,
                     const QString& photometric, bool encapsulated, PixelData& out,
                     DicomError* error) {
    // photometric is passed beside h because a decoder or DecodePackedFrame may have changed the
    // colour model since the header was read.
    const size_t pixels = static_cast<size_t>(h.rows) * static_cast<size_t>(h.columns);
    if (photometric == QLatin1String("PALETTE COLOR") && h.samples == 1) {
        if (h.bitsAllocated == 32) {
            SetErrorText(error, QStringLiteral("32-bit palette colour is not supported"),
                         DicomFailure::Unsupported);
            return false;
        }
        if (!ExpandPalette(dataset, raw, h.bitsAllocated, out, error))
            return false;
        // Colour is not windowed; a width of 0 says that there is no window.
        out.windowWidth = 0;
        return true;
    }
    if (h.samples == 1) {
        out.monochrome1 = photometric == QLatin1String("MONOCHROME1");
        if (h.bitsAllocated == 32) {
            NarrowGray32(raw, h, out);
            return true;
        }
        if (h.bitsAllocated == 8) {
            out.format = PixelData::Format::Gray8;
            // The decode buffer may be longer than the frame, by a padding byte for instance.
            // Cutting it keeps bytes at exactly width * height.
            raw.resize(pixels);
            out.bytes = std::move(raw);
            // Bits above the stored ones are not part of the value and are cleared: with 6 bits
            // stored the mask is 0x3F.
            if (h.bitsStored < 8) {
                const std::uint8_t mask = static_cast<std::uint8_t>((1u << h.bitsStored) - 1);
                for (auto& b : out.bytes)
                    b &= mask;
            }
            return true;
        }
        out.format = PixelData::Format::Gray16;
        raw.resize(pixels * 2);
        out.bytes = std::move(raw);
        if (h.bitsStored < 16) {
            auto* p = reinterpret_cast<std::uint16_t*>(out.bytes.data());
            const std::uint16_t mask = static_cast<std::uint16_t>((1u << h.bitsStored) - 1);
            const std::uint16_t sign = static_cast<std::uint16_t>(1u << (h.bitsStored - 1));
            for (size_t i = 0; i < pixels; ++i) {
                std::uint16_t v = p[i] & mask;
                // Fills the upper bits of a negative value, so that it reads correctly as int16_t.
                // With 12 bits stored, 0x0FFE has the sign bit 0x0800 set and becomes 0xFFFE,
                // which is -2.
                if (h.isSigned && (v & sign))
                    v = static_cast<std::uint16_t>(v | ~mask);
                p[i] = v;
            }
        }
        return true;
    }
    // Colour: make it interleaved 8-bit RGB.
    out.format = PixelData::Format::Rgb24;
    out.bitsStored = 8;
    out.isSigned = false;
    out.windowWidth = 0;
    const int sampleBytes = std::max(1, h.bitsAllocated / 8);
    const bool wide = sampleBytes > 1;
    // Keeps the top eight of the stored bits: 12 stored bits are shifted by 4, so 0x0FFF becomes
    // 0xFF.
    const int shift = wide ? std::max(0, h.bitsStored - 8) : 0;
    // 8-bit interleaved samples already have the wanted layout and are moved, not copied. Decoders
    // hand back interleaved pixels whatever the header's planar configuration says, so it counts
    // only for uncompressed data.
    if (!wide && (h.planar == 0 || encapsulated)) {
        raw.resize(pixels * 3);
        out.bytes = std::move(raw);
    } else {
        out.bytes.resize(pixels * 3);
        auto sampleAt = [&](size_t index) -> std::uint8_t {
            if (!wide)
                return raw[index];
            if (sampleBytes == 4)
                return static_cast<std::uint8_t>(
                    reinterpret_cast<const std::uint32_t*>(raw.data())[index] >> shift);
            return static_cast<std::uint8_t>(
                reinterpret_cast<const std::uint16_t*>(raw.data())[index] >> shift);
        };
        // Each colour is a plane of its own: in a frame of 100 pixels, the blue of pixel 3 is
        // sample 2 * 100 + 3 = 203.
        if (h.planar == 1 && !encapsulated) {
            for (size_t i = 0; i < pixels; ++i)
                for (size_t c = 0; c < 3; ++c)
                    out.bytes[i * 3 + c] = sampleAt(c * pixels + i);
        } else {
            for (size_t i = 0; i < pixels * 3; ++i)
                out.bytes[i] = sampleAt(i);
        }
    }
    // Comes last because YbrToRgb works on 8-bit interleaved pixels. The prefix also matches
    // YBR_FULL_422, whose samples are at full resolution by now.
    if (photometric.startsWith(QLatin1String("YBR_FULL")))
        YbrToRgb(out.bytes.data(), pixels);
    return true;
}

// Colour with one blue and one red difference for each two pixels of a row.
bool IsSubsampled(const PixelHeader& h) {
    return h.samples == 3 && h.photometric == QLatin1String("YBR_FULL_422");
}

// Uncompressed pixels packed tighter than one sample a byte: bilevel frames (1 bit allocated, a
// frame's bits following the previous frame's without padding) become 8-bit grey of 0 and 1,
// 4:2:2 colour (Y Y Cb Cr for each two pixels) becomes RGB.
std::optional<FrameView> DecodePackedFrame(DcmItem& dataset, DcmElement& element,
                                           const PixelHeader& h, int frame, DicomError* error) {
    // Needs 64 bits: 65535 x 65535 pixels are 4,294,836,225, more than an int holds.
    const std::uint64_t pixels = std::uint64_t(h.rows) * std::uint64_t(h.columns);
    const bool bilevel = h.bitsAllocated == 1;
    if (!bilevel && h.bitsAllocated != 8) {
        SetErrorText(
            error, QStringLiteral("4:2:2 colour of %1 bits is not supported").arg(h.bitsAllocated),
            DicomFailure::Unsupported);
        return std::nullopt;
    }
    const std::uint64_t frameBits = bilevel ? pixels : pixels * 2 * 8;
    // Counts all frames up to the wanted one in bits and rounds up to bytes only at the end, as
    // bilevel frames are not padded. The second frame of 10 x 10 bits ends at bit 200 and needs 25
    // bytes.
    const std::uint64_t neededBytes = (frameBits * std::uint64_t(frame + 1) + 7) / 8;
    Uint8* packed = nullptr;
    if (element.getUint8Array(packed).bad() || !packed || element.getLength() < neededBytes) {
        SetErrorText(error,
                     QStringLiteral("the pixel data holds %1 bytes, %2 are needed")
                         .arg(element.getLength())
                         .arg(neededBytes),
                     DicomFailure::PixelsDoNotFit);
        return std::nullopt;
    }
    std::vector<std::uint8_t> raw;
    PixelHeader layout = h;
    QString photometric = h.photometric;
    if (bilevel) {
        raw.resize(pixels);
        const std::uint64_t first = pixels * std::uint64_t(frame);
        // A frame may begin in the middle of a byte, and the lowest bit of a byte is the first
        // pixel. Frame 1 of 10 x 10 pixels starts at bit 100, which is bit 4 of byte 12.
        for (std::uint64_t i = 0; i < pixels; ++i) {
            const std::uint64_t bit = first + i;
            raw[i] = (packed[bit / 8] >> (bit % 8)) & 1;
        }
        // From here on layout describes the unpacked bytes, not the file; with the file's 1 bit
        // allocated, ConvertRawFrame would treat them as 16-bit samples.
        layout.bitsAllocated = 8;
        layout.bitsStored = 1;
    } else {
        raw.resize(pixels * 3);
        const std::uint8_t* row = packed + pixels * 2 * std::uint64_t(frame);
        for (std::uint64_t pair = 0; pair < pixels / 2; ++pair) {
            const std::uint8_t* in = row + pair * 4;
            std::uint8_t* outPixels = raw.data() + pair * 6;
            // Both pixels of a pair get the same colour differences: the input 10 20 30 40 (Y Y Cb
            // Cr) becomes 10 30 40 and 20 30 40.
            const std::uint8_t values[6] = {in[0], in[2], in[3], in[1], in[2], in[3]};
            std::memcpy(outPixels, values, sizeof values);
        }
        layout.planar = 0;
        // Under this name ConvertRawFrame takes the bytes as full-resolution YCbCr and turns them
        // into RGB.
        photometric = QStringLiteral("YBR_FULL");
    }
    FrameView view;
    PixelData& out = view.layout;
    out.width = h.columns;
    out.height = h.rows;
    out.bitsStored = layout.bitsStored;
    out.isSigned = false;
    out.rescaleSlope = Number(dataset, DCM_RescaleSlope, 1.0);
    out.rescaleIntercept = Number(dataset, DCM_RescaleIntercept, 0.0);
    // A slope of 0 would map every stored value to the intercept and leave a flat picture.
    if (out.rescaleSlope == 0)
        out.rescaleSlope = 1.0;
    out.windowCenter = Number(dataset, DCM_WindowCenter, 0.0);
    out.windowWidth = std::abs(Number(dataset, DCM_WindowWidth, 0.0));
    if (bilevel && out.windowWidth == 0) {
        out.windowCenter = 0.5;
        out.windowWidth = 1;
    }
    if (!ConvertRawFrame(dataset, std::move(raw), layout, photometric, false, out, error))
        return std::nullopt;
    // The pixels move from layout to storage, and data is set after that. Moving a vector keeps
    // its buffer, so the pointer stays right when the view is handed on.
    view.storage = std::move(out.bytes);
    out.bytes.clear();
    view.data = view.storage.data();
    return view;
}

} // namespace

// Checks the header first, then the data's size, and decodes only when both agree; frame counts
// from 0. The view's data points either into its own storage or, for the common uncompressed
// layouts, straight into the data set. In that case storage is empty, and the data set must
// outlive the view with its pixel data unchanged.
std::optional<FrameView> DecodeFrameView(DcmDataset& dataset, int frame, DicomError* error) {
    const PixelHeader h = ReadPixelHeader(dataset);
    const int rows = h.rows, columns = h.columns, samples = h.samples;
    const int bitsAllocated = h.bitsAllocated, bitsStored = h.bitsStored;
    const bool isSigned = h.isSigned;
    const int planar = h.planar, frames = h.frames;
    QString photometric = h.photometric;

    if (rows <= 0 || columns <= 0) {
        SetErrorText(error, QStringLiteral("the image has no rows or columns"),
                     DicomFailure::PixelsDoNotFit);
        return std::nullopt;
    }
    const bool bilevel = samples == 1 && bitsAllocated == 1;
    // Bits that no image of these samples is stored in are a damaged header; samples other
    // than grey and colour (retired layouts) are valid but not shown.
    const bool bitsFit =
        (bitsAllocated == 8 || bitsAllocated == 16 || bitsAllocated == 32 || bilevel) &&
        bitsStored >= 1 && bitsStored <= bitsAllocated;
    if ((samples != 1 && samples != 3) || !bitsFit) {
        SetErrorText(error,
                     QStringLiteral("unsupported pixel layout: %1 samples, %2 bits allocated, %3 "
                                    "stored")
                         .arg(samples)
                         .arg(bitsAllocated)
                         .arg(bitsStored),
                     bitsFit ? DicomFailure::Unsupported : DicomFailure::PixelsDoNotFit);
        return std::nullopt;
    }
    if (frame < 0 || frame >= frames) {
        SetErrorText(error, QStringLiteral("the image has no frame %1").arg(frame + 1),
                     DicomFailure::PixelsDoNotFit);
        return std::nullopt;
    }
    // The first cast makes the whole product 64-bit: 65535 x 65535 pixels of 3 samples of 4 bytes
    // are 51,538,034,700 bytes.
    const qint64 frameBytes = static_cast<qint64>(rows) * columns * samples * (bitsAllocated / 8);
    if (frameBytes > kMaxImageBytes) {
        SetErrorText(
            error, QStringLiteral("the image of %1 x %2 pixels is too big").arg(columns).arg(rows),
            DicomFailure::TooLarge);
        return std::nullopt;
    }
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() || !element) {
        SetErrorText(error, QStringLiteral("the image has no pixel data"),
                     DicomFailure::PixelsDoNotFit);
        return std::nullopt;
    }
    // The element under this tag need not be of DCMTK's pixel data class, and only that class can
    // name its representation and fragments.
    auto* pixelData = dynamic_cast<DcmPixelData*>(element);
    if (!pixelData) {
        SetErrorText(error, QStringLiteral("the pixel data has an unusable value representation"),
                     DicomFailure::PixelsDoNotFit);
        return std::nullopt;
    }
    // Asks for the form in which the pixels are held now; all branches below depend on it.
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixelData->getCurrentRepresentationKey(xfer, parameter);
    const bool encapsulated = DcmXfer(xfer).isEncapsulated();
    // Of the compressed codings only RLE holds bilevel or 32-bit colour pixels.
    if (encapsulated && xfer != EXS_RLELossless &&
        (bilevel || (samples == 3 && bitsAllocated == 32))) {
        SetErrorText(
            error,
            QStringLiteral("compressed pixels cannot hold %1 bits a sample").arg(bitsAllocated),
            DicomFailure::PixelsDoNotFit);
        return std::nullopt;
    }
    // A movie is a single stream in item 1, after the offset table, and holds all frames. It must
    // be taken out here, as the JPEG and RLE checks further down would refuse it.
    if (IsMovie(xfer)) {
        DcmPixelSequence* fragments = nullptr;
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        if (pixelData->getEncapsulatedRepresentation(xfer, parameter, fragments).bad() ||
            !fragments || fragments->card() < 2 || fragments->getItem(item, 1).bad() || !item ||
            item->getUint8Array(data).bad() || !data) {
            SetErrorText(error, QStringLiteral("the movie has no stream"),
                         DicomFailure::PixelsDoNotFit);
            return std::nullopt;
        }
        // fromRawData does not copy: the array only refers to the fragment, which the data set
        // keeps alive during the call.
        std::optional<PixelData> picture =
            DecodeMovieFrame(QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                     static_cast<qsizetype>(item->getLength())),
                             frame, error);
        if (!picture)
            return std::nullopt;
        // The stream carries a size of its own. If it differs from Rows and Columns, width and
        // height would no longer describe the picture that the header promises.
        if (picture->width != columns || picture->height != rows) {
            SetErrorText(error,
                         QStringLiteral("the movie's frames are %1 x %2 pixels, its header says "
                                        "%3 x %4")
                             .arg(picture->width)
                             .arg(picture->height)
                             .arg(columns)
                             .arg(rows),
                         DicomFailure::PixelsDoNotFit);
            return std::nullopt;
        }
        FrameView view;
        // The bytes must be taken out before the rest of the picture is moved; the other way round
        // they would end up in layout and storage would stay empty.
        view.storage = std::move(picture->bytes);
        view.layout = std::move(*picture);
        view.data = view.storage.data();
        return view;
    }
    if (encapsulated && DcmXfer(xfer).isReferenced()) {
        SetErrorText(error, QStringLiteral("pixels kept outside the file are not supported"),
                     DicomFailure::Unsupported);
        return std::nullopt;
    }
    // These two layouts have no whole byte for each sample, so frameBytes does not describe them.
    // DecodePackedFrame does its own length check.
    if (!encapsulated && (bilevel || IsSubsampled(h)))
        return DecodePackedFrame(dataset, *element, h, frame, error);
    if (!encapsulated) {
        const qint64 available = element->getLength();
        // All frames up to the wanted one must be there: frame 2 of 512 x 512 pixels at 16 bits
        // needs 3 * 524,288 = 1,572,864 bytes. Later frames may be missing.
        if (available < frameBytes * (frame + 1)) {
            SetErrorText(error,
                         QStringLiteral("the pixel data holds %1 bytes, %2 are needed")
                             .arg(available)
                             .arg(frameBytes * (frame + 1)),
                         DicomFailure::PixelsDoNotFit);
            return std::nullopt;
        }
    }
    // Other subsampled colour is decoded only from compressed data, which the decoders hand back
    // at full resolution.
    if (!encapsulated && (photometric.startsWith(QLatin1String("YBR_")) &&
                          photometric != QLatin1String("YBR_FULL"))) {
        SetErrorText(error, QStringLiteral("unsupported photometric interpretation ") + photometric,
                     DicomFailure::Unsupported);
        return std::nullopt;
    }
    Uint32 decodedSize = 0;
    // Must run before the calls below let a codec look at the stream. The expected RLE segments
    // are one for each byte of each sample: 16-bit RGB has 3 * 2 = 6.
    if (encapsulated &&
        !FragmentsAreSane(*pixelData, xfer, frames, samples * (bitsAllocated / 8), rows, columns)) {
        SetErrorText(error, QStringLiteral("the compressed pixel data is damaged or does not fit "
                                           "the image's rows and columns"));
        return std::nullopt;
    }
    if (encapsulated) {
        // A decoded size below frameBytes is refused because ConvertRawFrame reads a full frame
        // from the buffer. A larger one is accepted and cut there.
        if (element->getUncompressedFrameSize(&dataset, decodedSize).bad() ||
            decodedSize > kMaxImageBytes || decodedSize < frameBytes) {
            SetErrorText(error, QStringLiteral("the compressed image has an unusable size"),
                         DicomFailure::PixelsDoNotFit);
            return std::nullopt;
        }
    } else {
        decodedSize = static_cast<Uint32>(frameBytes);
    }

    FrameView view;
    PixelData& out = view.layout;
    out.width = columns;
    out.height = rows;
    out.bitsStored = bitsStored;
    out.isSigned = isSigned;
    // Slope and intercept must be set before ConvertRawFrame runs, since narrowing 32-bit grey
    // adjusts them.
    out.rescaleSlope = Number(dataset, DCM_RescaleSlope, 1.0);
    out.rescaleIntercept = Number(dataset, DCM_RescaleIntercept, 0.0);
    out.windowCenter = Number(dataset, DCM_WindowCenter, 0.0);
    // A negative width would mean an inverted picture to ExportWindow and WindowTo8Bit, so only
    // its size is taken from the file.
    out.windowWidth = std::abs(Number(dataset, DCM_WindowWidth, 0.0));
    if (out.rescaleSlope == 0)
        out.rescaleSlope = 1.0;
    const bool colour = samples == 3 && photometric != QLatin1String("PALETTE COLOR");

    Uint8* native = nullptr;
    // native points at the element's own memory. Compressed data and data sets read as big-endian
    // leave it unused and go through getUncompressedFrame.
    const bool inMemory = !encapsulated && dataset.getOriginalXfer() != EXS_BigEndianExplicit &&
                          element->getUint8Array(native).good() && native;
    const std::uint8_t* frameStart =
        inMemory ? native + static_cast<size_t>(frameBytes) * static_cast<size_t>(frame) : nullptr;
    // The common layouts are used where they lie: no copy of a large image for its thumbnail.
    if (inMemory && photometric != QLatin1String("PALETTE COLOR")) {
        // Direct use needs every allocated bit to be stored. With fewer, the spare bits must be
        // masked, and that has to happen in a copy, as these bytes belong to the data set.
        if (samples == 1 && bitsAllocated == 8 && bitsStored == 8) {
            out.format = PixelData::Format::Gray8;
            out.monochrome1 = photometric == QLatin1String("MONOCHROME1");
            view.data = frameStart;
            return view;
        }
        if (samples == 1 && bitsAllocated == 16 && bitsStored == 16) {
            out.format = PixelData::Format::Gray16;
            out.monochrome1 = photometric == QLatin1String("MONOCHROME1");
            view.data = frameStart;
            return view;
        }
        // Only interleaved RGB can be shown as it lies; planar or YCbCr pixels have to be
        // rearranged or converted in a copy.
        if (colour && bitsAllocated == 8 && planar == 0 && photometric == QLatin1String("RGB")) {
            out.format = PixelData::Format::Rgb24;
            out.bitsStored = 8;
            out.isSigned = false;
            out.windowWidth = 0;
            view.data = frameStart;
            return view;
        }
    }
    std::vector<std::uint8_t> raw;
    OFString colourModel;
    if (inMemory) {
        raw.assign(frameStart, frameStart + static_cast<size_t>(frameBytes));
    } else {
        // DCMTK wants a buffer of even length, so a frame of 9 bytes gets 10. ConvertRawFrame
        // drops the extra byte.
        raw.resize(decodedSize + (decodedSize & 1));
        // 0 lets DCMTK find the frame's first fragment by itself.
        Uint32 startFragment = 0;
        const OFCondition status =
            element->getUncompressedFrame(&dataset, static_cast<Uint32>(frame), startFragment,
                                          raw.data(), static_cast<Uint32>(raw.size()), colourModel);
        if (status.bad()) {
            SetError(error, status, QStringLiteral("the pixels cannot be decoded"));
            // Set after SetError, so that running out of memory is told apart from a damaged
            // stream whatever reason SetError has left.
            if (error)
                error->reason = status == EC_MemoryExhausted ? DicomFailure::OutOfMemory
                                                             : DicomFailure::Damaged;
            return std::nullopt;
        }
    }
    // The decoder names the colours it delivered. A YCbCr JPEG that it has already turned into RGB
    // must not be converted a second time.
    if (encapsulated && !colourModel.empty())
        photometric = QString::fromLatin1(colourModel.c_str());
    if (!ConvertRawFrame(dataset, std::move(raw), h, photometric, encapsulated, out, error))
        return std::nullopt;
    view.storage = std::move(out.bytes);
    out.bytes.clear();
    view.data = view.storage.data();
    return view;
}

// Compares the header with the length or the fragments of the pixel data without decoding
// anything. It returns the first contradiction as text, or an empty string when there is none. It
// accepts more than DecodeFrameView can show, such as 64-bit samples or 4 samples a pixel, because
// those are consistent too.
QString PixelDataMisfit(DcmDataset& dataset) {
    const PixelHeader h = ReadPixelHeader(dataset);
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() || !element) {
        const bool otherPixels =
            dataset.tagExists(DCM_FloatPixelData) || dataset.tagExists(DCM_DoubleFloatPixelData);
        // Objects with floating point pixels also have rows and columns but keep their values
        // under other tags, so they are no misfit.
        if (h.rows > 0 && h.columns > 0 && !otherPixels)
            return QStringLiteral("the image has rows and columns but no pixel data");
        return {}; // an object without pixels
    }
    if (h.rows <= 0 || h.columns <= 0)
        return QStringLiteral("pixel data without rows or columns");
    // One bit or whole bytes up to 64 bits pass; 12 bits allocated, for example, do not.
    if (h.bitsAllocated == 0 || h.bitsAllocated > 64 ||
        (h.bitsAllocated != 1 && h.bitsAllocated % 8 != 0))
        return QStringLiteral("pixel data of %1 bits a sample").arg(h.bitsAllocated);
    if (h.bitsStored < 1 || h.bitsStored > h.bitsAllocated)
        return QStringLiteral("%1 bits stored in %2 allocated")
            .arg(h.bitsStored)
            .arg(h.bitsAllocated);
    if (h.samples < 1 || h.samples > 4)
        return QStringLiteral("pixel data of %1 samples a pixel").arg(h.samples);
    auto* pixelData = dynamic_cast<DcmPixelData*>(element);
    if (!pixelData)
        return QStringLiteral("pixel data with an unusable value representation");
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixelData->getCurrentRepresentationKey(xfer, parameter);
    if (DcmXfer(xfer).isEncapsulated()) {
        DcmPixelSequence* fragments = nullptr;
        if (pixelData->getEncapsulatedRepresentation(xfer, parameter, fragments).bad() ||
            !fragments || fragments->card() < 2)
            return QStringLiteral("compressed pixel data without fragments");
        // Every frame of a picture has a fragment of its own at least; a movie is one stream.
        const unsigned long pieces = fragments->card() - 1;
        if (!IsMovie(xfer) && pieces < static_cast<unsigned long>(h.frames))
            return QStringLiteral("%1 frames in %2 fragments").arg(h.frames).arg(pieces);
        return {};
    }
    // Subsampled colour holds two values a pixel.
    const bool subsampled = h.samples == 3 && h.photometric.endsWith(QLatin1String("_422"));
    const std::uint64_t valuesPerFrame = std::uint64_t(h.rows) * std::uint64_t(h.columns) *
                                         (subsampled ? 2u : std::uint64_t(h.samples));
    // Sums up bits over all frames and rounds up once: 3 bilevel frames of 10 x 10 pixels are 300
    // bits, so 38 bytes.
    const std::uint64_t needed =
        (valuesPerFrame * std::uint64_t(h.bitsAllocated) * std::uint64_t(h.frames) + 7) / 8;
    const std::uint64_t held = element->getLength();
    // Only too few bytes are a misfit; more are accepted, since DICOM pads an odd length to an
    // even one.
    if (held < needed)
        return QStringLiteral("the pixel data holds %1 bytes, its header needs %2")
            .arg(held)
            .arg(needed);
    return {};
}

// Gives the caller a picture that owns its pixels and no longer depends on the data set. It copies
// only when the view points into the data set; decoded pixels are moved.
std::optional<PixelData> DecodeFrame(DcmDataset& dataset, int frame, DicomError* error) {
    std::optional<FrameView> view = DecodeFrameView(dataset, frame, error);
    if (!view)
        return std::nullopt;
    PixelData out = std::move(view->layout);
    // Tells the two kinds of view apart: data at the start of a filled storage means the view owns
    // its pixels.
    if (!view->storage.empty() && view->data == view->storage.data()) {
        out.bytes = std::move(view->storage);
    } else {
        const size_t length = static_cast<size_t>(out.width) * static_cast<size_t>(out.height) *
                              static_cast<size_t>(out.bytesPerPixel());
        out.bytes.assign(view->data, view->data + length);
    }
    return out;
}

// Describes one frame in the data set and returns the memory for its pixels, which the caller must
// fill with width * height * bytesPerPixel() bytes. The memory belongs to the new element and is
// valid while that stays in the data set. layout.bytes is not looked at, and the rescale and
// window elements stay as they were. Null means failure.
std::uint8_t* StorePixelBuffer(DcmItem& dataset, const PixelData& layout, DicomError* error) {
    // Rows and Columns are 16-bit numbers; a larger size would be cut off when written.
    if (layout.width <= 0 || layout.height <= 0 || layout.width > 65535 || layout.height > 65535) {
        SetErrorText(error, QStringLiteral("no pixels to store"), DicomFailure::PixelsDoNotFit);
        return nullptr;
    }
    // Whatever described the previous pixels must go, or a Number of Frames of 20, say, would
    // contradict the single frame stored here. This happens after the size check, so a refused
    // layout leaves the data set untouched.
    for (const DcmTagKey& key :
         {DCM_NumberOfFrames, DCM_FrameIncrementPointer, DCM_FrameTime, DCM_PlanarConfiguration,
          DCM_RedPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableDescriptor,
          DCM_BluePaletteColorLookupTableDescriptor, DCM_RedPaletteColorLookupTableData,
          DCM_GreenPaletteColorLookupTableData, DCM_BluePaletteColorLookupTableData, DCM_PixelData})
        dataset.findAndDeleteElement(key);
    const bool colour = layout.isColor();
    const bool wide = layout.format == PixelData::Format::Gray16;
    const Uint16 bits = wide ? 16 : 8;
    // 8-bit formats are always written with 8 stored bits, whatever layout.bitsStored says; 16-bit
    // grey keeps its own number, limited to 1 to 16.
    const Uint16 stored = wide ? static_cast<Uint16>(std::clamp(layout.bitsStored, 1, 16)) : 8;
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, colour ? 3 : 1);
    dataset.putAndInsertString(DCM_PhotometricInterpretation, colour               ? "RGB"
                                                              : layout.monochrome1 ? "MONOCHROME1"
                                                                                   : "MONOCHROME2");
    if (colour)
        dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    dataset.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(layout.height));
    dataset.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(layout.width));
    dataset.putAndInsertUint16(DCM_BitsAllocated, bits);
    dataset.putAndInsertUint16(DCM_BitsStored, stored);
    // The values sit in the lowest bits, so the high bit follows from their number: 12 stored bits
    // end at bit 11.
    dataset.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(stored - 1));
    dataset.putAndInsertUint16(DCM_PixelRepresentation, layout.isSigned && wide ? 1 : 0);
    const size_t length = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height) *
                          static_cast<size_t>(layout.bytesPerPixel());
    auto element = std::make_unique<DcmPixelData>(DcmTag(DCM_PixelData, wide ? EVR_OW : EVR_OB));
    std::uint8_t* buffer = nullptr;
    OFCondition status;
    // 16-bit samples are created as words, not bytes, so that DCMTK can put them in the byte order
    // of the file it writes.
    if (wide) {
        Uint16* words = nullptr;
        status = element->createUint16Array(static_cast<Uint32>(length / 2), words);
        buffer = reinterpret_cast<std::uint8_t*>(words);
    } else {
        status = element->createUint8Array(static_cast<Uint32>(length), buffer);
    }
    // The data set takes ownership only when the insertion succeeds. Until then the unique_ptr
    // holds the element and frees it on each failure, hence the release() further down and not
    // here.
    if (status.good() && buffer)
        status = dataset.insert(element.get(), true);
    if (status.bad() || !buffer) {
        SetError(error, status.bad() ? status : EC_MemoryExhausted,
                 QStringLiteral("cannot store the pixels"));
        if (error)
            error->reason = DicomFailure::OutOfMemory;
        return nullptr;
    }
    element.release();
    return buffer;
}

// Copies one frame into the memory StorePixelBuffer provides. Too few bytes are refused before the
// data set is changed; surplus bytes are ignored.
bool StorePixels(DcmItem& dataset, PixelData&& pixels, DicomError* error) {
    // A negative width or height counts as 0, as casting it to size_t would give a huge length.
    const size_t length = static_cast<size_t>(std::max(0, pixels.width)) *
                          static_cast<size_t>(std::max(0, pixels.height)) *
                          static_cast<size_t>(pixels.bytesPerPixel());
    if (pixels.empty() || pixels.bytes.size() < length) {
        SetErrorText(error, QStringLiteral("no pixels to store"), DicomFailure::PixelsDoNotFit);
        return false;
    }
    std::uint8_t* buffer = StorePixelBuffer(dataset, pixels, error);
    if (!buffer)
        return false;
    std::memcpy(buffer, pixels.bytes.data(), length);
    return true;
}

namespace {

// Footprint of every output column or row in source pixels: [begin, end).
std::vector<std::pair<int, int>> Spans(int origin, int length, int outLength) {
    std::vector<std::pair<int, int>> list(static_cast<size_t>(outLength));
    for (int i = 0; i < outLength; ++i) {
        // Each span begins where the one before it ends, so shrinking uses every source pixel
        // once: 10 pixels to 4 gives [0,2), [2,5), [5,7), [7,10). The product is taken in 64 bits.
        const int begin = origin + static_cast<int>(static_cast<qint64>(i) * length / outLength);
        int end = origin + static_cast<int>(static_cast<qint64>(i + 1) * length / outLength);
        // A span has at least one pixel, which enlarging depends on and which keeps the averaging
        // from dividing by 0: 2 pixels to 5 begin at 0, 0, 0, 1, 1.
        list[static_cast<size_t>(i)] = {begin, std::max(end, begin + 1)};
    }
    return list;
}

// Area averaging (or nearest neighbour when enlarging) of samples of type T, channels per
// pixel. Source rows are summed into one accumulator row, so memory is read once, in order.
template <class T, class Sum>
void ResampleSamples(const T* src, int srcWidth, int channels, int x, int y, int width, int height,
                     T* dst, int outWidth, int outHeight) {
    // The rectangle must lie inside the source and both output sizes must be above 0, as nothing
    // is checked from here on. CutAndScale sees to both.
    const auto xs = Spans(x, width, outWidth);
    const auto ys = Spans(y, height, outHeight);
    const size_t srcStride = static_cast<size_t>(srcWidth) * static_cast<size_t>(channels);
    const size_t dstStride = static_cast<size_t>(outWidth) * static_cast<size_t>(channels);
    // Shrinking in one direction is enough to need averaging; in the other direction the spans may
    // then be a single pixel wide. An unchanged size takes the plain copying path.
    const bool shrinking = width > outWidth || height > outHeight;
    if (!shrinking) {
        for (int oy = 0; oy < outHeight; ++oy) {
            const T* row = src + static_cast<size_t>(ys[static_cast<size_t>(oy)].first) * srcStride;
            T* out = dst + static_cast<size_t>(oy) * dstStride;
            for (int ox = 0; ox < outWidth; ++ox) {
                const T* p = row + static_cast<size_t>(xs[static_cast<size_t>(ox)].first) *
                                       static_cast<size_t>(channels);
                for (int c = 0; c < channels; ++c)
                    out[static_cast<size_t>(ox) * static_cast<size_t>(channels) +
                        static_cast<size_t>(c)] = p[c];
            }
        }
        return;
    }
    const size_t spanBegin = static_cast<size_t>(x) * static_cast<size_t>(channels);
    const size_t spanLength = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // One sum for each sample of the rectangle's width, reset for each output row. It begins at
    // the rectangle's left edge, which is why x is subtracted from sx when it is read.
    std::vector<Sum> accumulator(spanLength);
    for (int oy = 0; oy < outHeight; ++oy) {
        const auto [y0, y1] = ys[static_cast<size_t>(oy)];
        std::fill(accumulator.begin(), accumulator.end(), Sum(0));
        for (int sy = y0; sy < y1; ++sy) {
            const T* row = src + static_cast<size_t>(sy) * srcStride + spanBegin;
            for (size_t i = 0; i < spanLength; ++i)
                accumulator[i] += static_cast<Sum>(row[i]);
        }
        T* out = dst + static_cast<size_t>(oy) * dstStride;
        for (int ox = 0; ox < outWidth; ++ox) {
            const auto [x0, x1] = xs[static_cast<size_t>(ox)];
            const Sum count = static_cast<Sum>(y1 - y0) * static_cast<Sum>(x1 - x0);
            for (int c = 0; c < channels; ++c) {
                Sum sum = 0;
                for (int sx = x0; sx < x1; ++sx)
                    sum += accumulator[static_cast<size_t>(sx - x) * static_cast<size_t>(channels) +
                                       static_cast<size_t>(c)];
                // Rounds to the nearest value on both sides of zero. Integer division cuts towards
                // zero, so negative sums need half the count subtracted: -7 over 4 pixels gives
                // (-7 - 2) / 4 = -2, where adding would give -1.
                const Sum rounded =
                    sum >= 0 ? (sum + count / 2) / count : (sum - count / 2) / count;
                out[static_cast<size_t>(ox) * static_cast<size_t>(channels) +
                    static_cast<size_t>(c)] = static_cast<T>(rounded);
            }
        }
    }
}

} // namespace

PixelData Resample(const PixelData& source, int x, int y, int width, int height, int outWidth,
                   int outHeight) {
    return Resample(source, source.bytes.data(), x, y, width, height, outWidth, outHeight);
}

// source supplies only the description here and data the pixels, so a view into a data set can be
// resampled without copying it first. The result keeps the rescale and window values, because
// averaging leaves the samples on the same scale.
PixelData Resample(const PixelData& source, const std::uint8_t* data, int x, int y, int width,
                   int height, int outWidth, int outHeight) {
    PixelData out;
    out.format = source.format;
    out.bitsStored = source.bitsStored;
    out.isSigned = source.isSigned;
    out.monochrome1 = source.monochrome1;
    out.rescaleSlope = source.rescaleSlope;
    out.rescaleIntercept = source.rescaleIntercept;
    out.windowCenter = source.windowCenter;
    out.windowWidth = source.windowWidth;
    out.width = outWidth;
    out.height = outHeight;
    out.bytes.resize(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) *
                     static_cast<size_t>(source.bytesPerPixel()));
    if (source.format == PixelData::Format::Gray16) {
        auto* dst = reinterpret_cast<std::uint16_t*>(out.bytes.data());
        // Signed samples must be averaged as signed: -1 and 1 give 0, but read as unsigned they
        // are 65535 and 1 and would give 32768.
        if (source.isSigned)
            ResampleSamples<std::int16_t, qint64>(
                reinterpret_cast<const std::int16_t*>(data), source.width, 1, x, y, width, height,
                reinterpret_cast<std::int16_t*>(dst), outWidth, outHeight);
        else
            ResampleSamples<std::uint16_t, qint64>(reinterpret_cast<const std::uint16_t*>(data),
                                                   source.width, 1, x, y, width, height, dst,
                                                   outWidth, outHeight);
        return out;
    }
    // A 32-bit sum is enough for about 16.8 million 8-bit source pixels in one output pixel
    // (4,294,967,295 / 255).
    ResampleSamples<std::uint8_t, std::uint32_t>(data, source.width, source.bytesPerPixel(), x, y,
                                                 width, height, out.bytes.data(), outWidth,
                                                 outHeight);
    return out;
}

std::optional<PixelData> CutAndScale(const PixelData& source, int x, int y, int width, int height,
                                     double scale, DicomError* error) {
    return CutAndScale(source, source.bytes.data(), x, y, width, height, scale, error);
}

// Clips the rectangle to the image and scales what is left, so the result can be smaller than
// width * scale. In an image 100 pixels wide, x = -10 and width 50 leave columns 0 to 39, and a
// scale of 0.5 makes them 20.
std::optional<PixelData> CutAndScale(const PixelData& source, const std::uint8_t* data, int x,
                                     int y, int width, int height, double scale,
                                     DicomError* error) {
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    // Added in 64 bits, since x + width may exceed an int before it is limited to the image.
    const int right =
        static_cast<int>(std::min<qint64>(source.width, static_cast<qint64>(x) + width));
    const int bottom =
        static_cast<int>(std::min<qint64>(source.height, static_cast<qint64>(y) + height));
    // Writing !(scale > 0) also catches NaN, which scale <= 0 would let through.
    if (right <= left || bottom <= top || !(scale > 0) || !std::isfinite(scale)) {
        SetErrorText(error, QStringLiteral("the rectangle lies outside the image"),
                     DicomFailure::None);
        return std::nullopt;
    }
    const double outW = std::nearbyint((right - left) * scale);
    const double outH = std::nearbyint((bottom - top) * scale);
    // Tested as doubles, before the casts to int, which are undefined for values out of range.
    // 65535 is the most that Rows and Columns can say.
    if (outW < 1 || outH < 1 || outW > 65535 || outH > 65535 ||
        outW * outH * source.bytesPerPixel() > static_cast<double>(kMaxImageBytes)) {
        SetErrorText(error, QStringLiteral("the scaled rectangle has an unusable size"),
                     DicomFailure::TooLarge);
        return std::nullopt;
    }
    return Resample(source, data, left, top, right - left, bottom - top, static_cast<int>(outW),
                    static_cast<int>(outH));
}

void FullRangeWindow(const PixelData& pixels, double& centre, double& width) {
    FullRangeWindow(pixels, pixels.bytes.data(), centre, width);
}

// Finds a window that shows every value of the picture, in rescaled units. Colour and missing
// pixels get 128 and 256, which leaves 8-bit values unchanged.
void FullRangeWindow(const PixelData& layout, const std::uint8_t* data, double& centre,
                     double& width) {
    const PixelData& pixels = layout;
    if (pixels.isColor() || !data || pixels.width <= 0 || pixels.height <= 0) {
        centre = 128;
        width = 256;
        return;
    }
    int lowest = 0, highest = 0;
    const size_t count = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
    if (pixels.format == PixelData::Format::Gray8) {
        const auto [lo, hi] = std::minmax_element(data, data + count);
        lowest = *lo;
        highest = *hi;
    } else if (pixels.isSigned) {
        const auto* p = reinterpret_cast<const std::int16_t*>(data);
        const auto [lo, hi] = std::minmax_element(p, p + count);
        lowest = *lo;
        highest = *hi;
    } else {
        const auto* p = reinterpret_cast<const std::uint16_t*>(data);
        const auto [lo, hi] = std::minmax_element(p, p + count);
        lowest = *lo;
        highest = *hi;
    }
    const double low = lowest * pixels.rescaleSlope + pixels.rescaleIntercept;
    const double high = highest * pixels.rescaleSlope + pixels.rescaleIntercept;
    // A window of width w reaches from black to white over w - 1 steps, hence the 1: values from 0
    // to 255 give width 256 and centre 128. A negative slope makes high the smaller end, so both
    // the difference and the start are taken without regard to order.
    width = std::abs(high - low) + 1;
    centre = std::min(low, high) + width / 2;
}

void ExportWindow(const ImageDisplay& display, const PixelData& pixels, double& centre,
                  double& width) {
    ExportWindow(display, pixels, pixels.bytes.data(), centre, width);
}

// Chooses the window in three steps: the one set on the display, the one the image brings along,
// the full range of its values. A width of 0 means not set at each step. Inversion is returned as
// a negative width, which is how WindowTo8Bit expects it.
void ExportWindow(const ImageDisplay& display, const PixelData& layout, const std::uint8_t* data,
                  double& centre, double& width) {
    centre = display.windowLevel;
    width = std::abs(display.windowWidth);
    if (width == 0) {
        // The centre is replaced together with the width, as the centre of one window means
        // nothing with the width of another.
        centre = layout.windowCenter;
        width = std::abs(layout.windowWidth);
    }
    if (width == 0)
        FullRangeWindow(layout, data, centre, width);
    // A display still holding the older signed width counts as inverted as well.
    if (display.inverted != (display.windowWidth < 0))
        width = -width;
}

// Applies rescale, window and inversion to grey pixels, where a negative width inverts. The grey
// result has the default slope, no window and no monochrome1, because all of it is already in the
// bytes and must not be applied again.
PixelData WindowTo8Bit(const PixelData& pixels, double centre, double width) {
    if (pixels.isColor()) {
        // Colour ignores the window but follows the inversion, as the viewer shows it.
        PixelData out = pixels;
        if (width < 0)
            for (auto& b : out.bytes)
                b = static_cast<std::uint8_t>(255 - b);
        return out;
    }
    // MONOCHROME1 is already shown with its lowest value white, so inverting such a picture
    // cancels out and leaves low values black.
    const bool inverted = (width < 0) != pixels.monochrome1;
    const double w = std::max(1.0, std::abs(width));
    auto map = [&](double stored) {
        const double value = stored * pixels.rescaleSlope + pixels.rescaleIntercept;
        // The linear window function of DICOM. With centre 40 and width 400, -160 gives (-160 -
        // 39.5) / 399 + 0.5 = 0 and 239 gives 1, so black and white lie 399 apart.
        double out = ((value - (centre - 0.5)) / (w - 1) + 0.5) * 255.0;
        // At width 1 the formula divides by zero. The step at centre - 0.5 replaces its result
        // before Clamp8 would have to round an infinity or NaN.
        if (w <= 1)
            out = value < centre - 0.5 ? 0 : 255;
        std::uint8_t v = Clamp8(out);
        return inverted ? static_cast<std::uint8_t>(255 - v) : v;
    };
    PixelData out;
    out.format = PixelData::Format::Gray8;
    out.width = pixels.width;
    out.height = pixels.height;
    const size_t count = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
    out.bytes.resize(count);
    if (pixels.format == PixelData::Format::Gray8) {
        // The mapping is worked out once for each possible value and then looked up, which spares
        // the floating point work for each pixel.
        std::uint8_t table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = map(i);
        for (size_t i = 0; i < count; ++i)
            out.bytes[i] = table[pixels.bytes[i]];
        return out;
    }
    // Indexed by the bare 16 bits of a pixel, signed or not. For signed pixels entry 0xFFFF is
    // therefore worked out for -1, and the loop below can read both kinds through gray16().
    std::vector<std::uint8_t> table(65536);
    for (int i = 0; i < 65536; ++i)
        table[static_cast<size_t>(i)] = map(pixels.isSigned ? static_cast<std::int16_t>(i) : i);
    const std::uint16_t* p = pixels.gray16();
    for (size_t i = 0; i < count; ++i)
        out.bytes[i] = table[p[i]];
    return out;
}

} // namespace torvelle
