// The drop corpus: good files of each kind made first, then cut short, overwritten, patched to
// lie about themselves or replaced by what is no picture at all, each way with seeded offsets,
// and named as careless or hostile senders name files.
#include "DropCorpus.h"

#include "ImageFixtures.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/UidGenerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <random>
#include <unistd.h>

namespace torvelle::corpus {

namespace {

using Random = std::mt19937;

// Both bounds can be drawn, so callers pass the last allowed value and not a count, and low must
// not exceed high. Every draw moves the generator on, so an added, dropped or reordered call
// changes all that follows for the same seed.
int Uniform(Random& random, int low, int high) { // inclusive
    return std::uniform_int_distribution<int>(low, high)(random);
}

QByteArray RandomBytes(Random& random, int count) {
    QByteArray bytes(count, '\0');
    for (char& b : bytes)
        b = static_cast<char>(Uniform(random, 0, 255));
    return bytes;
}

struct Bases {
    QByteArray jpeg;
    QByteArray tiff;
    QByteArray dicom;
    qsizetype dicomPixels = 0; // offset of the pixel data's value
    QByteArray movie;
};

// Wraps the JPEG at this path as an ultrasound DICOM file and returns its bytes, with pixelsAt set
// to where the pixel data's value begins. A failed import or write, or a missing pixel data tag,
// gives an empty array. The temporary folder goes away on return, so the bytes are read back
// before that.
QByteArray DicomBase(const QString& jpeg, qsizetype& pixelsAt) {
    DicomImage image;
    DicomError error;
    if (!ImportFile(image, jpeg, ImportFormat::Jpeg, error))
        return {};
    const QString uid = UidGenerator().newUid();
    image.setSopInstanceUid(uid);
    image.setText(tags::SopClassUid, QString::fromLatin1(uids::UltrasoundImageStorage));
    image.setStudyInstanceUid(UidGenerator().newUid());
    image.setSeriesInstanceUid(UidGenerator().newUid());
    image.setPatientName(QStringLiteral("Corpus^Rex"));
    image.setPatientId(QStringLiteral("666"));
    image.setText(tags::Modality, QStringLiteral("US"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("base.dcm"));
    if (!WriteDicomFile(image, path, QString(), error))
        return {};
    QByteArray bytes = fixtures::ReadFileBytes(path);
    // These four bytes are the pixel data tag (7FE0,0010) in little-endian order.
    pixelsAt = bytes.lastIndexOf(QByteArray("\xe0\x7f\x10\x00", 4));
    // The value starts 12 bytes after the tag's first byte: tag 4, VR 2, reserved 2, length 4. A
    // tag found at 1000 gives 1012. The comma expression moves the offset first and then yields
    // the bytes.
    return pixelsAt < 0 ? QByteArray() : (pixelsAt += 12, bytes);
}

// Writes one good file of each kind and keeps only its bytes, so the damages can cut and patch
// copies without touching the disk. The DICOM base is built from the JPEG's path, so it has to be
// made while the temporary folder still exists.
Bases MakeBases() {
    QTemporaryDir dir;
    Bases bases;
    const QString jpeg = dir.filePath(QStringLiteral("b.jpg"));
    const QString tiff = dir.filePath(QStringLiteral("b.tif"));
    const QString movie = dir.filePath(QStringLiteral("b.mpg"));
    fixtures::WriteJpeg(jpeg, 64, 48);
    fixtures::WriteTiff(tiff, 40, 30, fixtures::TiffKind::Grey8);
    fixtures::WriteMpeg2(movie, 64, 48, 5, 25);
    bases.jpeg = fixtures::ReadFileBytes(jpeg);
    bases.tiff = fixtures::ReadFileBytes(tiff);
    bases.movie = fixtures::ReadFileBytes(movie);
    bases.dicom = DicomBase(jpeg, bases.dicomPixels);
    return bases;
}

// The offset of the first JPEG marker of a kind (0xC0 frame, 0xDA scan), or the size.
qsizetype JpegMarker(const QByteArray& jpeg, unsigned char marker) {
    const qsizetype at = jpeg.indexOf(QByteArray("\xff", 1) + char(marker));
    return at < 0 ? jpeg.size() : at;
}

// One way to spoil a file. make gets the good bases as const and returns new content, so one
// damage cannot spoil the base of the next.
struct Damage {
    const char* what;
    const char* extensions; // chosen from, separated by "|"
    bool raw;
    std::function<QByteArray(const Bases&, Random&)> make;
};

// WriteDamagedDrops walks this table by index, so its order and length are part of what a seed
// gives: an entry put in the middle shifts the files after it.
std::vector<Damage> Damages() {
    return {
        {"random bytes", "jpg|JPEG|tif|TIFF|dcm|DCM", false,
         [](const Bases&, Random& r) { return RandomBytes(r, Uniform(r, 16, 4096)); }},
        {"zeros", "jpg|tif|mpg|dcm", false,
         [](const Bases&, Random& r) { return QByteArray(Uniform(r, 1, 2048), '\0'); }},
        {"a text", "jpg|Jpg|tiff|dcm|mpg", false,
         [](const Bases&, Random& r) {
             return QByteArray("This is the report, not a picture.\n").repeated(Uniform(r, 1, 40));
         }},
        {"a JPEG cut before its picture", "jpg|jpeg", false,
         [](const Bases& b, Random& r) {
             // The cut falls at least one byte before the scan marker, so no coded picture data is
             // kept. The lower bound of 2 keeps the start-of-image marker, and the file still
             // begins as a JPEG.
             return b.jpeg.left(Uniform(r, 2, int(JpegMarker(b.jpeg, 0xDA)) - 1));
         }},
        {"a JPEG whose frame claims no rows", "jpg", false,
         [](const Bases& b, Random&) {
             QByteArray bytes = b.jpeg;
             const qsizetype sof = JpegMarker(bytes, 0xC0);
             // After the two marker bytes come the length (2 bytes), the precision (1), the rows
             // at +5 and +6, and the columns at +7 and +8. JpegMarker returns the size when there
             // is no such marker, which makes this test fail and leaves the bytes alone.
             if (sof + 8 < bytes.size())
                 bytes[sof + 5] = bytes[sof + 6] = '\0';
             return bytes;
         }},
        {"a JPEG header on random bytes", "jpg|JPG", false,
         [](const Bases& b, Random& r) {
             return b.jpeg.left(20) + RandomBytes(r, Uniform(r, 64, 2048));
         }},
        {"a TIFF cut short", "tif|tiff", false,
         [](const Bases& b, Random& r) { return b.tiff.left(Uniform(r, 4, 8)); }},
        {"a TIFF whose directory lies beyond its end", "tif|TIF", false,
         [](const Bases& b, Random& r) {
             QByteArray bytes = b.tiff;
             // Bytes 4 to 7 of a TIFF hold the offset of its first directory. This one lies 1 to
             // 1048576 bytes past the file's size and is stored low byte first: 0x00012345 becomes
             // 45 23 01 00.
             const quint32 offset = quint32(bytes.size() + Uniform(r, 1, 1 << 20));
             for (int i = 0; i < 4; ++i)
                 bytes[4 + i] = char((offset >> (8 * i)) & 0xFF);
             return bytes;
         }},
        {"a DICOM file cut inside its pixel data", "dcm|DCM", false,
         [](const Bases& b, Random& r) {
             // The cut leaves at least one byte of the pixel data's value and drops at least the
             // file's last byte, so the header elements before it stay whole.
             return b.dicom.left(Uniform(r, int(b.dicomPixels) + 1, int(b.dicom.size()) - 1));
         }},
        {"a DICOM preamble on random bytes", "dcm", false,
         [](const Bases&, Random& r) {
             // A DICOM file opens with a 128-byte preamble and the letters DICM, so the content
             // passes a check of its signature and fails only once its elements are read.
             return QByteArray(128, '\0') + "DICM" + RandomBytes(r, Uniform(r, 8, 2048));
         }},
        {"a DICOM file whose first element claims more bytes than the file has", "dcm", false,
         [](const Bases& b, Random& r) {
             QByteArray bytes = b.dicom;
             // The length of (0002,0000), right after "DICM", tag and VR.
             bytes[138] = char(Uniform(r, 0x80, 0xFF));
             // This is the high byte of the little-endian length, so together with the byte before
             // it the element claims 0xFF80 to 0xFFFF, that is 65408 to 65535 bytes.
             bytes[139] = char(0xFF);
             return bytes;
         }},
        {"a DICOM file whose elements are out of order", "dcm", false,
         [](const Bases& b, Random& r) {
             // The data set after the meta header, with elements of a falling tag order.
             QByteArray bytes = b.dicom.left(132 + 12 + 4);
             // Counting down makes the tags fall: a start of 50 gives (0010,2032) first and
             // (0010,2001) last, while DICOM requires rising tags.
             for (int i = Uniform(r, 50, 400); i > 0; --i) {
                 const quint16 group = 0x0010, element = quint16(0x2000 + i);
                 // One explicit VR element of ten bytes: group and element low byte first, the VR
                 // LO, a two-byte length of 2, and the value x padded with a blank because DICOM
                 // values have an even length.
                 const char item[] = {char(group & 0xFF), char(group >> 8), char(element & 0xFF),
                                      char(element >> 8), 'L', 'O', 2, 0, 'x', ' '};
                 bytes += QByteArray(item, sizeof item);
             }
             return bytes;
         }},
        {"a streaming playlist named as a movie", "mpg|MPG", false,
         [](const Bases&, Random& r) {
             // The content is a playlist that names another file, so a reader that goes by content
             // and not by extension meets a reference where it expects a movie.
             return QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n/etc/passwd\n")
                 .repeated(Uniform(r, 1, 3));
         }},
        {"random bytes as a movie", "mpg|MPG", false,
         [](const Bases&, Random& r) { return RandomBytes(r, Uniform(r, 16, 4096)); }},
        {"a movie cut inside its first picture", "mpg", false,
         [](const Bases& b, Random& r) { return b.movie.left(Uniform(r, 4, 40)); }},
        {"a raw frame of the wrong size", "raw|RAW", true,
         [](const Bases&, Random& r) { return RandomBytes(r, Uniform(r, 1, 65536)); }},
    };
}

// Names as senders make them: blanks, quotes, shell and path characters, other scripts, very
// long ones, leading dashes and dots, and bytes that are not UTF-8.
QByteArray HostileName(Random& random, int n, const QByteArray& extension) {
    static const QByteArray stems[] = {
        "scan",
        "Scan 0001",
        "-rf",
        "--help",
        ".hidden",
        "Müller Åsa",
        "\xe5\x90\x8d\xe5\x89\x8d", // 名前
        "it's \"quoted\"",
        "semi;colon&amp|pipe",
        "$(touch pwned)",
        "back\\slash",
        "new\nline",
        "tab\there",
        " leading blank",
        "trailing blank ",
        "x.jpg.done.jpg",
        "a~1.2.3.importing",
        "Latin1 \xe9t\xe9",   // not UTF-8
        "bad \xff\xfe bytes", // not UTF-8
        "cut \xc3 half",      // not UTF-8
    };
    QByteArray stem = stems[Uniform(random, 0, int(std::size(stems)) - 1)];
    // The range has 21 values, so about one name in 21 gets the long stem. With n = 12 and jpeg it
    // is 200 + 1 + 2 + 1 + 4 = 208 bytes, below the usual limit of 255 for a file name.
    if (Uniform(random, 0, 20) == 0)
        stem = QByteArray(200, 'L');
    // The number keeps names apart within one run even when the stem repeats. No stem holds a
    // slash, so the file stays directly in the folder.
    return stem + "_" + QByteArray::number(n) + "." + extension;
}

// Goes through the POSIX calls because the name is raw bytes: a trip through QString could alter
// those that are not UTF-8. A short write counts as a failure.
bool WriteBytesNamed(const QByteArray& folder, const QByteArray& name, const QByteArray& content) {
    const QByteArray path = folder + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

} // namespace

std::vector<DamagedDrop> WriteDamagedDrops(const QString& folder, int count, std::uint32_t seed) {
    QDir().mkpath(folder);
    const Bases bases = MakeBases();
    const std::vector<Damage> damages = Damages();
    Random random(seed);
    std::vector<DamagedDrop> drops;
    const QByteArray dir = QFile::encodeName(folder);
    for (int n = 0; n < count; ++n) {
        // Takes the damages in turn, so the first 16 drops show each kind once and drop 16 starts
        // again with random bytes.
        const Damage& damage = damages[size_t(n) % damages.size()];
        const QList<QByteArray> extensions = QByteArray(damage.extensions).split('|');
        const QByteArray extension = extensions[Uniform(random, 0, int(extensions.size()) - 1)];
        const QByteArray name = HostileName(random, n, extension);
        // The draws for one drop come in a fixed order: extension, name, content. A file that
        // could not be written is left out of the list, which can therefore be shorter than count.
        if (WriteBytesNamed(dir, name, damage.make(bases, random)))
            drops.push_back({name, QString::fromLatin1(damage.what), damage.raw});
    }
    return drops;
}

QStringList WriteGoodDrops(const QString& folder, int count) {
    QDir().mkpath(folder);
    QStringList paths;
    for (int n = 0; n < count; ++n) {
        const QString path = QDir(folder).filePath(QStringLiteral("good_%1.jpg").arg(n));
        // Widths repeat after 7 files and heights after 5, so a pair of sizes returns only after
        // 35: n = 0 gives 64 by 48, n = 8 gives 65 by 51.
        if (fixtures::WriteJpeg(path, 64 + n % 7, 48 + n % 5))
            paths.append(path);
    }
    return paths;
}

} // namespace torvelle::corpus
