// Byte-level builders of the damaged files.
#include "BadInputs.h"

#include <QtEndian>

namespace torvelle::badinputs {

namespace {

// Builds damaged DICOM files in memory, byte by byte, and damages one kind of JPEG. The small
// writers append tags, lengths and values in little endian; Header gives the valid start of a Part
// 10 file, and the public builders append a data set whose structure or sizes are wrong. Elements
// land in the file in the order of the calls, as nothing sorts them.
void U16(QByteArray& out, quint16 v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}
// Low half first: 0x12345678 becomes 78 56 34 12.
void U32(QByteArray& out, quint32 v) {
    U16(out, static_cast<quint16>(v & 0xFFFF));
    U16(out, static_cast<quint16>(v >> 16));
}
// Explicit VR little endian element with a short length.
void Short(QByteArray& out, quint16 g, quint16 e, const char* vr, const QByteArray& value) {
    U16(out, g);
    U16(out, e);
    out.append(vr, 2);
    U16(out, static_cast<quint16>(value.size()));
    out.append(value);
}
// Writes only the 12-byte head with a 4-byte length. The caller appends the value, so the length
// may claim anything; 0xFFFFFFFF means undefined.
void Long(QByteArray& out, quint16 g, quint16 e, const char* vr, quint32 length) {
    U16(out, g);
    U16(out, e);
    out.append(vr, 2);
    U16(out, 0);
    U32(out, length);
}
QByteArray Us(quint16 v) {
    QByteArray b;
    U16(b, v);
    return b;
}
QByteArray Even(QByteArray text) {
    if (text.size() % 2)
        text.append('\0');
    return text;
}

// Preamble, "DICM" and a meta group declaring explicit VR little endian.
QByteArray Header() {
    // Built apart first, because the element in front of it, (0002,0000), holds its size: 92 bytes
    // here, which makes the whole header 128 + 4 + 12 + 92 = 236 bytes.
    QByteArray body;
    Long(body, 0x0002, 0x0001, "OB", 2);
    body.append("\0\1", 2);
    Short(body, 0x0002, 0x0002, "UI", Even("1.2.840.10008.5.1.4.1.1.7"));
    Short(body, 0x0002, 0x0003, "UI", Even("1.2.3.4"));
    Short(body, 0x0002, 0x0010, "UI", Even("1.2.840.10008.1.2.1"));
    QByteArray out(128, '\0');
    out.append("DICM");
    QByteArray length;
    U32(length, static_cast<quint32>(body.size()));
    Short(out, 0x0002, 0x0000, "UL", length);
    out.append(body);
    return out;
}

// One grey sample per pixel, with all allocated bits in use: 16 bits give a high bit of 15. The
// tags ascend, and the pixel data is left to the caller.
QByteArray ImagePixelModule(quint16 rows, quint16 columns, quint16 bits) {
    QByteArray out;
    Short(out, 0x0008, 0x0016, "UI", Even("1.2.840.10008.5.1.4.1.1.7"));
    Short(out, 0x0008, 0x0018, "UI", Even("1.2.3.4"));
    Short(out, 0x0028, 0x0002, "US", Us(1));
    Short(out, 0x0028, 0x0004, "CS", Even("MONOCHROME2"));
    Short(out, 0x0028, 0x0010, "US", Us(rows));
    Short(out, 0x0028, 0x0011, "US", Us(columns));
    Short(out, 0x0028, 0x0100, "US", Us(bits));
    Short(out, 0x0028, 0x0101, "US", Us(bits));
    Short(out, 0x0028, 0x0102, "US", Us(static_cast<quint16>(bits - 1)));
    Short(out, 0x0028, 0x0103, "US", Us(0));
    return out;
}

} // namespace

QByteArray NestedSequences(int depth) {
    QByteArray out = Header();
    Short(out, 0x0008, 0x0018, "UI", Even("1.2.3.4"));
    for (int i = 0; i < depth; ++i) {
        Long(out, 0x0040, 0x0275, "SQ", 0xFFFFFFFF); // request attributes sequence
        U16(out, 0xFFFE);
        U16(out, 0xE000);
        U32(out, 0xFFFFFFFF);
    }
    // Closes what the first loop opened, innermost first: the item's end, then its sequence's end,
    // both with length zero.
    for (int i = 0; i < depth; ++i) {
        U16(out, 0xFFFE);
        U16(out, 0xE00D);
        U32(out, 0);
        U16(out, 0xFFFE);
        U16(out, 0xE0DD);
        U32(out, 0);
    }
    return out;
}

QByteArray HugeDeclaredImage() {
    QByteArray out = Header();
    out.append(ImagePixelModule(60000, 60000, 16));
    // What is left of 466 bytes after the 236 of the header, the 140 of the pixel module and the
    // 12-byte element head: 78, where the image declares 7.2 GB.
    const int pixels = 466 - out.size() - 12;
    Long(out, 0x7FE0, 0x0010, "OW", static_cast<quint32>(pixels));
    out.append(QByteArray(pixels, '\x11'));
    return out;
}

// 64 x 64 pixels of 8 bits need 4096 bytes. The element's own length of 100 is true, so only the
// image attributes contradict it.
QByteArray ShortPixelData() {
    QByteArray out = Header();
    out.append(ImagePixelModule(64, 64, 8));
    Long(out, 0x7FE0, 0x0010, "OB", 100);
    out.append(QByteArray(100, '\x40'));
    return out;
}

namespace {

QByteArray PrivateElements(int count, bool descending) {
    QByteArray out = Header();
    Short(out, 0x0008, 0x0016, "UI", Even("1.2.840.10008.5.1.4.1.1.7"));
    Short(out, 0x0008, 0x0018, "UI", Even("1.2.3.4"));
    // Private groups 0x0009 to 0x00FF, elements 0x1000 to 0x1FFF: count distinct tags.
    for (int i = 0; i < count; ++i) {
        // Groups advance by two to stay odd, as private groups must: n = 4095 is (0009,1FFF) and n
        // = 4096 is (000B,1000).
        const int n = descending ? count - 1 - i : i;
        Short(out, static_cast<quint16>(0x0009 + 2 * (n / 4096)),
              static_cast<quint16>(0x1000 + n % 4096), "LO", QByteArray("AB"));
    }
    return out;
}

} // namespace

QByteArray OutOfOrderElements(int count) {
    return PrivateElements(count, true);
}

QByteArray ManyElements(int count) {
    return PrivateElements(count, false);
}

// 65535 rows of 48 bits need 6 bytes each, 393210 in all; the element holds 3072.
QByteArray OneBitImageLongerThanItsPixels() {
    QByteArray out = Header();
    out.append(ImagePixelModule(65535, 48, 1));
    Long(out, 0x7FE0, 0x0010, "OB", 3072);
    out.append(QByteArray(3072, '\x55'));
    return out;
}

QByteArray JpegClaimingHugeSize(QByteArray jpeg) {
    // Frame header: FF C0, length (2), precision (1), rows (2), columns (2).
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    // No baseline frame header, or one cut before its columns end, gives an empty array.
    if (sof < 0 || sof + 9 > jpeg.size())
        return {};
    // JPEG numbers have the high byte first: 21862 is 55 66.
    jpeg[sof + 5] = static_cast<char>(21862 >> 8);
    jpeg[sof + 6] = static_cast<char>(21862 & 0xFF);
    jpeg[sof + 7] = static_cast<char>(65500 >> 8);
    jpeg[sof + 8] = static_cast<char>(65500 & 0xFF);
    return jpeg;
}

} // namespace torvelle::badinputs
