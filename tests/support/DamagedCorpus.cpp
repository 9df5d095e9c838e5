// The damaged corpus: valid files of each kind made first, then damaged in the ways a bad day
// in a clinic damages them (cut short, headers that lie, elements out of order, files that are
// no pictures at all), each way a few times with seeded offsets and values; for the watched
// folder, named as careless or hostile senders name files.
#include "DamagedCorpus.h"

#include "BadInputs.h"
#include "ImageFixtures.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/DicomLibraries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <unistd.h>

namespace torvelle::corpus {

namespace {

namespace fx = torvelle::fixtures;

using Random = std::mt19937;

// Makes the whole damaged corpus in memory and writes it out in one of two ways. MakeDamaged runs
// the Damage functions in a fixed order over one Writer, which holds both the seeded generator and
// the list of results. They all draw from that one generator, so adding, removing or moving a draw
// changes the random values of everything after it. WriteDamagedCorpus writes the files under
// plain numbered names, while WriteDamagedDrops mixes the damages and gives them hostile names.
// WriteGoodDrops is separate and makes valid pictures only.
int Uniform(Random& random, int low, int high) { // inclusive
    return std::uniform_int_distribution<int>(low, high)(random);
}

// One draw for each byte, so a change of count also moves all later draws. The draws are of int
// because the standard distribution does not take char types.
QByteArray RandomBytes(Random& random, int count) {
    QByteArray bytes(count, '\0');
    for (char& b : bytes)
        b = static_cast<char>(Uniform(random, 0, 255));
    return bytes;
}

// Overwrites two bytes in place, so the file keeps its length and only the number in it changes.
// Both at and at + 1 have to lie inside the array.
void PutU16(QByteArray& bytes, qsizetype at, quint16 value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutU32(QByteArray& bytes, qsizetype at, quint32 value) {
    PutU16(bytes, at, static_cast<quint16>(value & 0xFFFF));
    PutU16(bytes, at + 2, static_cast<quint16>(value >> 16));
}

// The casts through unsigned char matter where char is signed: a low byte of 0xE0 would otherwise
// become negative and set all the high bits of the result.
quint16 U16(const QByteArray& bytes, qsizetype at) {
    return static_cast<quint16>(static_cast<unsigned char>(bytes[at]) |
                                static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// One element of the top level of an explicit VR little endian Part 10 file.
struct Element {
    qsizetype offset = 0;      // of its tag
    qsizetype valueOffset = 0; // of its value
    qint64 length = 0;         // of its value; -1 undefined
    // Group in the high half, element in the low half: (0028,0010) is 0x00280010, the form Find
    // and the constants below use.
    quint32 tag = 0;
    bool longForm = false; // 4-byte length
};

// Walks from element to element by their lengths, without looking into sequences. It needs
// undamaged explicit VR little endian input, as the bases are; a wrong length would make it read
// tags out of the middle of a value.
std::vector<Element> TopLevelElements(const QByteArray& bytes) {
    std::vector<Element> list;
    // 128 bytes of preamble and the 4 of "DICM".
    qsizetype pos = 132;
    while (pos + 8 <= bytes.size()) {
        Element e;
        e.offset = pos;
        e.tag = quint32(U16(bytes, pos)) << 16 | U16(bytes, pos + 2);
        const QByteArray vr = bytes.mid(pos + 4, 2);
        // These types have two reserved bytes after the VR and then a 4-byte length. An OW element
        // at 1000 has its length at 1008 and its value at 1012; a US element there has a 2-byte
        // length at 1006 and its value at 1008.
        e.longForm = QByteArrayList{"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                    "SV", "UC", "UN", "UR", "UT", "UV"}
                         .contains(vr);
        if (e.longForm) {
            const quint32 length = quint32(U16(bytes, pos + 8)) | quint32(U16(bytes, pos + 10))
                                                                      << 16;
            e.valueOffset = pos + 12;
            // The length 0xFFFFFFFF means undefined and becomes -1, which is why the field is
            // signed and wider than 32 bits.
            e.length = length == 0xFFFFFFFFu ? -1 : qint64(length);
        } else {
            e.valueOffset = pos + 8;
            e.length = U16(bytes, pos + 6);
        }
        list.push_back(e);
        if (e.length < 0)
            break; // encapsulated pixel data: the rest is its fragments
        pos = e.valueOffset + e.length;
    }
    return list;
}

// Returns the first match or null. The pointer leads into the vector, so the vector has to outlive
// it and must not grow meanwhile.
const Element* Find(const std::vector<Element>& elements, quint32 tag) {
    for (const Element& e : elements)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

constexpr quint32 kRows = 0x00280010;
constexpr quint32 kBitsAllocated = 0x00280100;
constexpr quint32 kPixelData = 0x7FE00010;

// One damaged file before it is written.
struct Damaged {
    // The reader the file is meant for, whatever its bytes really are.
    Reader reader;
    QString damage;
    QString extension; // in lower case
    QByteArray bytes;
};

// Shared by all Damage functions: they draw from its generator and add their results to its list.
class Writer {
public:
    explicit Writer(std::uint32_t seed) : random_(seed) {}

    // A reference, so that all users advance the same sequence. A copy would give the same numbers
    // again to the next function.
    Random& random() { return random_; }

    void add(Reader reader, const QString& damage, const QString& extension,
             const QByteArray& bytes) {
        files_.push_back({reader, damage, extension, bytes});
    }

    // Moves the list out, so it is called once, after the last add.
    std::vector<Damaged> take() { return std::move(files_); }

private:
    Random random_;
    std::vector<Damaged> files_;
};

// The valid DICOM files the damage starts from: grey, colour, 16-bit, JPEG, RLE, a movie.
std::vector<QByteArray> DicomBases(const QString& scratch) {
    std::vector<QByteArray> bases;
    // How one base is made: a source picture or movie, the format it is imported as, and the
    // transfer syntax it is written with. All the syntaxes used encode the data set in explicit VR
    // little endian, as TopLevelElements needs.
    struct Base {
        std::function<bool(const QString&)> make;
        ImportFormat format;
        const char* syntax;
    };
    const Base list[] = {
        {[](const QString& p) { return fx::WriteTiff(p, 64, 48, fx::TiffKind::Grey8); },
         ImportFormat::Tiff, uids::ExplicitVrLittleEndian},
        {[](const QString& p) { return fx::WriteTiff(p, 40, 30, fx::TiffKind::Rgb); },
         ImportFormat::Tiff, uids::ExplicitVrLittleEndian},
        {[](const QString& p) { return fx::WriteTiff(p, 48, 32, fx::TiffKind::Grey16); },
         ImportFormat::Tiff, uids::ExplicitVrLittleEndian},
        {[](const QString& p) { return fx::WriteTiff(p, 40, 30, fx::TiffKind::Rgb); },
         ImportFormat::Tiff, uids::JpegBaseline},
        {[](const QString& p) { return fx::WriteTiff(p, 64, 48, fx::TiffKind::Grey8); },
         ImportFormat::Tiff, uids::Rle},
        {[](const QString& p) { return fx::WriteMpeg2(p, 64, 48, 3, 25); }, ImportFormat::Movie,
         uids::Mpeg2MainLevel},
    };
    int n = 0;
    for (const Base& base : list) {
        const QString source = scratch + QStringLiteral("/base%1").arg(n);
        // The increment comes after the number is used, so source and DICOM file share it, while
        // the UID below takes the next one: base0 gets 1.2.3.1.
        const QString dicom = scratch + QStringLiteral("/base%1.dcm").arg(n++);
        DicomImage image;
        DicomError error;
        // A base that cannot be made is left out, so the list may be shorter than the table.
        if (!base.make(source) || !ImportFile(image, source, base.format, error))
            continue;
        image.setSopInstanceUid(QStringLiteral("1.2.3.%1").arg(n));
        image.setText(tags::SopClassUid, QString::fromLatin1(uids::UltrasoundImageStorage));
        image.setPatientName(QStringLiteral("Smith^Bella"));
        if (WriteDicomFile(image, dicom, QString::fromLatin1(base.syntax), error))
            bases.push_back(fx::ReadFileBytes(dicom));
    }
    return bases;
}

// Each round damages every usable base and adds files that need no base or only the first one.
// With all six bases usable a round gives 6 x 7 + 7 = 49 files, and four rounds with the two fixed
// files at the end give 198.
void DamageDicom(Writer& w, const std::vector<QByteArray>& bases) {
    Random& r = w.random();
    const auto dicom = [&](const QString& damage, const QByteArray& bytes) {
        w.add(Reader::Dicom, damage, QStringLiteral("dcm"), bytes);
    };
    for (int round = 0; round < 4; ++round) {
        for (const QByteArray& base : bases) {
            // The offsets found here are used on copies of base. Each damage starts from a new
            // copy, so a file has one kind of damage and the offsets stay right.
            const std::vector<Element> elements = TopLevelElements(base);
            const Element* pixels = Find(elements, kPixelData);
            const Element* rows = Find(elements, kRows);
            const Element* bits = Find(elements, kBitsAllocated);
            if (!pixels || !rows || !bits)
                continue;
            // Cut short inside the pixel data (a copy that did not finish).
            dicom(QStringLiteral("cut inside the pixel data"),
                  base.left(Uniform(r, int(pixels->valueOffset) + 1, int(base.size()) - 1)));
            // A header that claims more rows than the pixels hold.
            QByteArray taller = base;
            // A factor of at least 2 makes the claim too large: 48 rows become 96 to 19200. The
            // bound of 65535 keeps the product inside the two bytes of the value; without it 164
            // rows times 400 would wrap round to 64.
            PutU16(taller, rows->valueOffset,
                   static_cast<quint16>(
                       std::min(65535, U16(base, rows->valueOffset) * Uniform(r, 2, 400))));
            dicom(QStringLiteral("more rows than pixels"), taller);
            // Bits allocated that no image has or that the pixels cannot hold.
            QByteArray odd = base;
            static const quint16 kBits[] = {0, 3, 12, 24, 32, 64, 65, 255};
            // Only Bits Allocated changes; Bits Stored and High Bit keep their values and may now
            // contradict it.
            PutU16(odd, bits->valueOffset, kBits[Uniform(r, 0, 7)]);
            dicom(QStringLiteral("bits allocated that do not fit"), odd);
            // The pixel data element claims more bytes than the file has.
            QByteArray longer = base;
            // Pixel data has the long form, so its 4-byte length lies right before the value. In a
            // compressed base this replaces the undefined length by a definite one that is too
            // large.
            PutU32(longer, pixels->valueOffset - 4,
                   static_cast<quint32>(base.size() + Uniform(r, 1, 1 << 20)));
            dicom(QStringLiteral("pixel data longer than the file"), longer);
            // Two neighbouring elements of the data set swapped.
            std::vector<const Element*> dataset;
            // The meta group stays in place, so the file is still recognised and its transfer
            // syntax found; the damage is to the data set alone.
            for (const Element& e : elements)
                if (e.tag >> 16 != 0x0002 && e.tag != kPixelData)
                    dataset.push_back(&e);
            if (dataset.size() >= 2) {
                // The last index drawn is size - 2, so that i + 1 still names an element.
                const size_t i = size_t(Uniform(r, 0, int(dataset.size()) - 2));
                const Element& a = *dataset[i];
                const Element& b = *dataset[i + 1];
                // The two elements are neighbours in the file, so a ends where b begins and this
                // slice is the whole of a, head and value.
                const QByteArray first = base.mid(a.offset, b.offset - a.offset);
                const QByteArray second = base.mid(b.offset, b.valueOffset + b.length - b.offset);
                // What was before, a, b, after becomes before, b, a, after. The length of the file
                // does not change, only the order of the tags.
                QByteArray swapped =
                    base.left(a.offset) + second + first + base.mid(b.valueOffset + b.length);
                dicom(QStringLiteral("two elements out of order"), swapped);
                // Gives before, a, a, b, after: the second copy has the same tag and value, and
                // the file grows by the size of a.
                QByteArray twice = base.left(b.offset) + first + base.mid(b.offset);
                dicom(QStringLiteral("an element given twice"), twice);
            }
            // The image attributes without their pixel data.
            dicom(QStringLiteral("no pixel data"), base.left(pixels->offset));
        }
        dicom(QStringLiteral("sequences nested too deep"),
              badinputs::NestedSequences(Uniform(r, 65, 300)));
        dicom(QStringLiteral("elements out of order"),
              badinputs::OutOfOrderElements(Uniform(r, 2, 20000)));
        dicom(QStringLiteral("1-bit pixels longer than the file"),
              badinputs::OneBitImageLongerThanItsPixels());
        dicom(QStringLiteral("huge image in a small file"), badinputs::HugeDeclaredImage());
        dicom(QStringLiteral("pixel data shorter than declared"), badinputs::ShortPixelData());
        // At least 8 bytes, so noise[1] exists. It is the high byte of a little endian group
        // number, and not being zero it makes the first group 0x0100 or higher.
        QByteArray noise = RandomBytes(r, Uniform(r, 8, 4000));
        noise[1] = static_cast<char>(Uniform(r, 1, 255)); // no group a data set starts with
        dicom(QStringLiteral("random bytes"), noise);
        // Cut where the last element found begins, so the open sequence takes its place and the
        // file ends inside it with no delimiter.
        QByteArray sequence = bases.front().left(TopLevelElements(bases.front()).back().offset);
        sequence.append(QByteArray::fromHex("40007502"
                                            "53510000"
                                            "ffffffff" // an open sequence
                                            "feff00e0"
                                            "ffffffff" // an open item
                                            "10001000"
                                            "504e0600"));
        sequence.append("AB^CD ");
        dicom(QStringLiteral("a sequence without its end"), sequence);
    }
    dicom(QStringLiteral("empty"), QByteArray());
    dicom(QStringLiteral("preamble only"), QByteArray(128, '\0') + "DICM");
}

// Twelve pictures of random size, each damaged in up to five ways. The scratch file is written
// over in each round, so its bytes are read before the next one.
void DamageJpeg(Writer& w, const QString& scratch) {
    Random& r = w.random();
    for (int round = 0; round < 12; ++round) {
        const QString source = scratch + QStringLiteral("/p.jpg");
        fx::WriteJpeg(source, Uniform(r, 16, 200), Uniform(r, 16, 150), round % 3 == 0);
        const QByteArray jpeg = fx::ReadFileBytes(source);
        const auto picture = [&](const QString& damage, const QByteArray& bytes) {
            w.add(Reader::Picture, damage, QStringLiteral("jpg"), bytes);
        };
        // At least three bytes go: the two of the end marker and one or more before it.
        picture(QStringLiteral("cut short"), jpeg.left(Uniform(r, 2, int(jpeg.size()) - 3)));
        const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
        if (scan > 0) {
            // The first twelve bytes from the start-of-scan marker on stay, so a decoder gets as
            // far as the scan before it meets the noise.
            QByteArray garbage = jpeg.left(scan + 12);
            garbage.append(RandomBytes(r, Uniform(r, 10, 3000)));
            picture(QStringLiteral("scan of random bytes"), garbage);
        }
        const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
        if (frame > 0) {
            QByteArray empty = jpeg;
            // The rows lie 5 bytes after the start of the marker, behind marker, length and
            // precision, high byte first.
            empty[frame + 5] = 0;
            empty[frame + 6] = 0;
            picture(QStringLiteral("no rows"), empty);
            QByteArray huge = jpeg;
            // From one more than 16384 up to the most that two bytes hold. Only the rows are
            // changed; the columns stay as they were.
            const int side = Uniform(r, 16385, 65535);
            huge[frame + 5] = static_cast<char>(side >> 8);
            huge[frame + 6] = static_cast<char>(side & 0xFF);
            picture(QStringLiteral("larger than the bound"), huge);
        }
        picture(QStringLiteral("text named like a picture"),
                QByteArray("These are the notes of the day, not a picture.\n").repeated(3));
    }
}

void DamageTiffAndBmp(Writer& w, const QString& scratch) {
    Random& r = w.random();
    const fx::TiffKind kinds[] = {fx::TiffKind::Grey8, fx::TiffKind::Grey16, fx::TiffKind::Rgb,
                                  fx::TiffKind::Palette};
    // Eight rounds take each of the four TIFF kinds twice.
    for (int round = 0; round < 8; ++round) {
        const QString tif = scratch + QStringLiteral("/p.tif");
        fx::WriteTiff(tif, Uniform(r, 8, 120), Uniform(r, 8, 90), kinds[round % 4]);
        const QByteArray tiff = fx::ReadFileBytes(tif);
        // At least the 8-byte TIFF header stays and at least about half of the file is lost.
        w.add(Reader::Picture, QStringLiteral("TIFF cut short"), QStringLiteral("tif"),
              tiff.left(Uniform(r, 8, int(tiff.size()) / 2)));
        // The length is given because the text ends in a zero byte that belongs to the header;
        // counted as a C string it would be three bytes.
        QByteArray header("II*\0", 4);
        header.append(RandomBytes(r, Uniform(r, 4, 600)));
        w.add(Reader::Picture, QStringLiteral("TIFF header of random bytes"), QStringLiteral("tif"),
              header);
        const QString bmp = scratch + QStringLiteral("/p.bmp");
        // Colour only: the grey bitmap of the fixtures is quantised differently each time.
        fx::WriteBmp(bmp, Uniform(r, 8, 120), Uniform(r, 8, 90));
        const QByteArray bitmap = fx::ReadFileBytes(bmp);
        w.add(Reader::Picture, QStringLiteral("BMP cut short"), QStringLiteral("bmp"),
              bitmap.left(Uniform(r, 2, int(bitmap.size()) - 2)));
        QByteArray wide = bitmap;
        // The width field of a BMP starts at byte 18, after the 14-byte file header and the 4-byte
        // size of the info header.
        PutU32(wide, 18, static_cast<quint32>(Uniform(r, 16385, 1 << 30)));
        w.add(Reader::Picture, QStringLiteral("BMP wider than the bound"), QStringLiteral("bmp"),
              wide);
        QByteArray depth = bitmap;
        // Bits per pixel are the two bytes at 28. The range starts at 65, so no depth in use can
        // be drawn by chance.
        PutU16(depth, 28, static_cast<quint16>(Uniform(r, 65, 65535)));
        w.add(Reader::Picture, QStringLiteral("BMP of impossible depth"), QStringLiteral("bmp"),
              depth);
    }
}

void DamageMovies(Writer& w, const QString& scratch) {
    Random& r = w.random();
    const QString mpg = scratch + QStringLiteral("/m.mpg");
    // One movie serves all rounds; the rounds differ only in what they draw.
    fx::WriteMpeg2(mpg, 64, 48, 5, 25);
    const QByteArray movie = fx::ReadFileBytes(mpg);
    // The start code of a picture in an MPEG video stream.
    const qsizetype picture = movie.indexOf(QByteArray("\0\0\1\0", 4));
    const auto add = [&](const QString& damage, const QByteArray& bytes) {
        w.add(Reader::Movie, damage, QStringLiteral("mpg"), bytes);
    };
    for (int round = 0; round < 8; ++round) {
        // A missing start code gives -1 and skips this damage. Otherwise at most 8 bytes from the
        // code on are kept: the code itself and four bytes after it.
        if (picture > 4)
            add(QStringLiteral("cut before its first picture"),
                movie.left(Uniform(r, 4, int(picture) + 8)));
        QByteArray noise("\0\0\1\xBA", 4);
        noise.append(RandomBytes(r, Uniform(r, 100, 20000)));
        add(QStringLiteral("random bytes after a pack header"), noise);
        QByteArray noVideo;
        // The count is drawn once, when the loop starts, and then runs down, so 1 to 50 equal
        // packs are appended.
        for (int i = Uniform(r, 1, 50); i > 0; --i)
            noVideo.append(QByteArray::fromHex("000001ba440004000401018967f8"));
        add(QStringLiteral("program stream without video"), noVideo);
        // A playlist names other files and, while it is live, is read again for ever.
        QByteArray playlist("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n");
        for (int i = Uniform(r, 1, 5); i > 0; --i)
            playlist.append("#EXTINF:4.0,\n../../outside" + QByteArray::number(i) + ".ts\n");
        // Even rounds end the list and odd rounds leave it live; the same test picks the damage
        // name below, so the two have to stay in step.
        if (round % 2 == 0)
            playlist.append("#EXT-X-ENDLIST\n");
        add(round % 2 == 0 ? QStringLiteral("finished HLS playlist")
                           : QStringLiteral("live HLS playlist"),
            playlist);
    }
}

void DamageRawFrames(Writer& w) {
    Random& r = w.random();
    // 14,745,600 bytes, far above the 200,000 that a random size can reach, so no draw can hit the
    // right size.
    const int frame = 2304 * 3200 * 2;
    for (int round = 0; round < 6; ++round) {
        // Drawn in round 0 as well, though replaced there by a frame two bytes short, 14,745,598.
        // Skipping that draw would shift all the values after it.
        int size = Uniform(r, 0, 200000);
        if (round == 0)
            size = frame - 2;
        w.add(Reader::RawFrame, QStringLiteral("raw frame of the wrong size"),
              QStringLiteral("raw"), RandomBytes(r, size));
    }
}

// The damages a watched folder sees beside those above: files of nothing at all named as any
// kind, headers that point past the end, playlists naming files of the system.
void DamageAsDropped(Writer& w, const QByteArray& dicom, const QString& scratch) {
    Random& r = w.random();
    const QString jpg = scratch + QStringLiteral("/d.jpg");
    const QString tif = scratch + QStringLiteral("/d.tif");
    const QString mpg = scratch + QStringLiteral("/d.mpg");
    fx::WriteJpeg(jpg, 64, 48);
    fx::WriteTiff(tif, 40, 30, fx::TiffKind::Grey8);
    fx::WriteMpeg2(mpg, 64, 48, 5, 25);
    const QByteArray jpeg = fx::ReadFileBytes(jpg);
    const QByteArray tiff = fx::ReadFileBytes(tif);
    const QByteArray movie = fx::ReadFileBytes(mpg);
    const struct {
        Reader reader;
        const char* extension;
    } kinds[] = {{Reader::Picture, "jpg"},
                 {Reader::Picture, "tif"},
                 {Reader::Movie, "mpg"},
                 {Reader::Dicom, "dcm"}};
    // The dicom argument may be empty; the two damages that edit it are then left out, and the
    // others are made all the same.
    for (int round = 0; round < 4; ++round) {
        for (const auto& kind : kinds)
            w.add(kind.reader, QStringLiteral("zeros"), QLatin1String(kind.extension),
                  QByteArray(Uniform(r, 1, 2048), '\0'));
        // The JPEG name is left out because DamageJpeg already makes a text called jpg.
        for (const auto& kind : kinds)
            if (kind.reader != Reader::Picture || QLatin1String(kind.extension) == "tif")
                w.add(
                    kind.reader, QStringLiteral("a text"), QLatin1String(kind.extension),
                    QByteArray("This is the report, not a picture.\n").repeated(Uniform(r, 1, 40)));
        w.add(Reader::Picture, QStringLiteral("a JPEG header on random bytes"),
              QStringLiteral("jpg"), jpeg.left(20) + RandomBytes(r, Uniform(r, 64, 2048)));
        QByteArray pastEnd = tiff;
        // Bytes 4 to 7 of a TIFF hold the offset of its first directory; the new one lies at least
        // one byte past the last.
        PutU32(pastEnd, 4, quint32(tiff.size() + Uniform(r, 1, 1 << 20)));
        w.add(Reader::Picture, QStringLiteral("a TIFF whose directory lies beyond its end"),
              QStringLiteral("tif"), pastEnd);
        w.add(Reader::Dicom, QStringLiteral("a DICOM preamble on random bytes"),
              QStringLiteral("dcm"),
              QByteArray(128, '\0') + "DICM" + RandomBytes(r, Uniform(r, 8, 2048)));
        if (dicom.size() > 140) {
            // The length of (0002,0000), right after "DICM", tag and VR.
            QByteArray longer = dicom;
            // Low byte 0x80 to 0xFF and high byte 0xFF make a length of 65408 to 65535, where the
            // true value has 4 bytes.
            longer[138] = char(Uniform(r, 0x80, 0xFF));
            longer[139] = char(0xFF);
            w.add(Reader::Dicom,
                  QStringLiteral("a first element that claims more bytes than the file has"),
                  QStringLiteral("dcm"), longer);
            // The data set after the meta header, with elements of a falling tag order.
            QByteArray falling = dicom.left(132 + 12 + 4);
            // i runs down, and the element number with it: from 0x2190 at the highest to 0x2001,
            // each tag lower than the one before.
            for (int i = Uniform(r, 50, 400); i > 0; --i) {
                const quint16 group = 0x0010, element = quint16(0x2000 + i);
                const char item[] = {char(group & 0xFF),
                                     char(group >> 8),
                                     char(element & 0xFF),
                                     char(element >> 8),
                                     'L',
                                     'O',
                                     2,
                                     0,
                                     'x',
                                     ' '};
                // The size is passed because the item contains zero bytes and has no terminator,
                // so it cannot be read as a C string.
                falling += QByteArray(item, sizeof item);
            }
            w.add(Reader::Dicom, QStringLiteral("elements of a falling tag order"),
                  QStringLiteral("dcm"), falling);
        }
        w.add(Reader::Movie, QStringLiteral("a streaming playlist naming a system file"),
              QStringLiteral("mpg"),
              QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n/etc/passwd\n")
                  .repeated(Uniform(r, 1, 3)));
        w.add(Reader::Movie, QStringLiteral("random bytes as a movie"), QStringLiteral("mpg"),
              RandomBytes(r, Uniform(r, 16, 4096)));
        // 4 to 40 bytes, hardly more than the first headers of the stream.
        w.add(Reader::Movie, QStringLiteral("a movie cut inside its first bytes"),
              QStringLiteral("mpg"), movie.left(Uniform(r, 4, 40)));
    }
}

// Big-endian, as MP4 boxes hold their numbers.
void PutBe32(QByteArray& bytes, qsizetype at, quint32 value) {
    // The highest byte goes first: 1'000'000'000, which is 0x3B9ACA00, is written as 3B 9A CA 00.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// MP4 files as a recording cut short, a broken writer or a crafted file leaves them: the index
// cut off or missing, claiming a billion frames, its tables pointing past the end.
void DamageMp4(Writer& w, const QString& scratch) {
    Random& r = w.random();
    const QString path = scratch + QStringLiteral("/m.mp4");
    fx::WriteH264Mp4(path, 64, 48, 5, 25);
    const QByteArray movie = fx::ReadFileBytes(path);
    // A box begins with its 4-byte size, and its type follows, so the box starts 4 bytes before
    // the name. A name that is not found gives -1 - 4 = -5, which the check below catches.
    const qsizetype moov = movie.indexOf("moov") - 4;
    const qsizetype stsz = movie.indexOf("stsz") - 4;
    const qsizetype stts = movie.indexOf("stts") - 4;
    const qsizetype stco = movie.indexOf("stco") - 4;
    if (moov < 8 || stsz < 0 || stts < 0 || stco < 0)
        return;
    const auto add = [&](const QString& damage, const QByteArray& bytes) {
        w.add(Reader::Movie, damage, QStringLiteral("mp4"), bytes);
    };
    for (int round = 0; round < 4; ++round) {
        // Keeps the 8-byte head of the index box and at least one byte of its content, and loses
        // at least the last byte of the file.
        add(QStringLiteral("MP4 cut inside its index"),
            movie.left(Uniform(r, int(moov) + 9, int(movie.size()) - 1)));
        // Cut at the start of the index box at the latest, so not even its head is left.
        add(QStringLiteral("MP4 cut before its index"), movie.left(Uniform(r, 40, int(moov))));
        QByteArray billion = movie;
        // In the sample size box the count comes after size, type, version with flags and the
        // common sample size, 4 bytes each. The box itself does not grow, so it cannot hold a
        // billion entries.
        PutBe32(billion, stsz + 16, 1'000'000'000);
        add(QStringLiteral("MP4 whose sample sizes claim a billion frames"), billion);
        QByteArray times = movie;
        // Here offset 16 is the sample count of the first entry, behind the number of entries.
        PutBe32(times, stts + 16, 1'000'000'000);
        add(QStringLiteral("MP4 whose sample times claim a billion frames"), times);
        QByteArray past = movie;
        // The first chunk offset, also behind the number of entries; it counts from the start of
        // the file, so the file's size plus one or more is past its end.
        PutBe32(past, stco + 16, quint32(movie.size() + Uniform(r, 1, 1 << 30)));
        add(QStringLiteral("MP4 whose chunk table points past the end"), past);
        QByteArray sizes = movie;
        // The table of sizes starts at 20 with 4 bytes for each frame; 0 to 4 picks one of the
        // five frames, which then claims 1 MB to 1 GB.
        PutBe32(sizes, stsz + 20 + 4 * Uniform(r, 0, 4), quint32(Uniform(r, 1 << 20, 1 << 30)));
        add(QStringLiteral("MP4 whose sample sizes reach past the end"), sizes);
    }
}

std::vector<Damaged> MakeDamaged(std::uint32_t seed) {
    // Comes before DicomBases, which imports and writes DICOM files.
    SetUpDicomLibraries();
    // Holds only sources and intermediate files. The results are kept as bytes in memory, so the
    // folder can go when this function returns.
    QTemporaryDir scratch;
    Writer writer(seed);
    const std::vector<QByteArray> bases = DicomBases(scratch.path());
    DamageDicom(writer, bases);
    DamageJpeg(writer, scratch.path());
    DamageTiffAndBmp(writer, scratch.path());
    DamageMovies(writer, scratch.path());
    DamageMp4(writer, scratch.path());
    DamageRawFrames(writer);
    DamageAsDropped(writer, bases.empty() ? QByteArray() : bases.front(), scratch.path());
    return writer.take();
}

// Takes the path as raw bytes and uses the POSIX calls, because a name that is not UTF-8 would not
// come through a QString unchanged. Returns true only if a single write took the whole content.
bool WriteBytesNamed(const QByteArray& path, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Names as senders make them: blanks, quotes, shell and path characters, other scripts, very
// long ones, leading dashes and dots, and bytes that are not UTF-8.
QByteArray HostileName(Random& random, int n, const QByteArray& extension) {
    // The \x bytes are written as they are. Some stems also look like options, commands or marked
    // files to a careless program.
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
    // About one name in 21 is very long instead. With number and extension it still stays below
    // the 255 bytes that common file systems allow.
    if (Uniform(random, 0, 20) == 0)
        stem = QByteArray(200, 'L');
    // The number keeps names apart when a stem is drawn again: Scan 0001 for drop 7 may become
    // Scan 0001_7.JPG.
    return stem + "_" + QByteArray::number(n) + "." + extension;
}

// The spellings of an extension the watched folder takes; none for a kind it does not take.
QList<QByteArray> DropSpellings(const QString& extension) {
    // Expects the lower case form that Damaged keeps. A bmp falls through to the empty list, which
    // keeps those files out of the drops.
    if (extension == QLatin1String("jpg"))
        return {"jpg", "JPG", "Jpg", "jpeg", "JPEG"};
    if (extension == QLatin1String("tif"))
        return {"tif", "TIF", "tiff", "TIFF"};
    if (extension == QLatin1String("dcm"))
        return {"dcm", "DCM"};
    if (extension == QLatin1String("mpg"))
        return {"mpg", "MPG"};
    if (extension == QLatin1String("mp4"))
        return {"mp4", "MP4", "mov", "m4v"};
    if (extension == QLatin1String("raw"))
        return {"raw", "RAW"};
    return {};
}

} // namespace

std::vector<DamagedFile> WriteDamagedCorpus(const QString& folder, std::uint32_t seed) {
    QDir().mkpath(folder);
    std::vector<DamagedFile> files;
    for (const Damaged& d : MakeDamaged(seed)) {
        QString name = d.damage;
        // Leaves letters and digits only, so the description is a plain file name; the unchanged
        // text goes into the returned list.
        for (QChar& c : name)
            if (!c.isLetterOrNumber())
                c = QLatin1Char('_');
        // The count of files so far, padded to three digits, makes the name unique: a first file
        // may be 000_cut_inside_the_pixel_data.dcm.
        const QString path = QDir(folder).filePath(QStringLiteral("%1_%2.%3")
                                                       .arg(files.size(), 3, 10, QLatin1Char('0'))
                                                       .arg(name, d.extension));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(d.bytes);
        files.push_back({path, d.reader, d.damage});
    }
    return files;
}

std::vector<DamagedDrop> WriteDamagedDrops(const QString& folder, int count, std::uint32_t seed) {
    QDir().mkpath(folder);
    // The files grouped by damage and kind, in the corpus's order; drop n takes the next file of
    // group n modulo their number.
    std::vector<std::vector<Damaged>> groups;
    std::map<QString, size_t> groupOf;
    for (Damaged& d : MakeDamaged(seed)) {
        // An empty file is one still being written: the folder waits for it.
        if (DropSpellings(d.extension).isEmpty() || d.bytes.isEmpty())
            continue;
        // The extension is part of the key because one damage, such as zeros, exists for several
        // kinds.
        const QString key = d.damage + QLatin1Char('.') + d.extension;
        // A new key gets the index of the group appended next; a known key keeps its old index and
        // the offered one is ignored. The map is only for looking up, so the groups stay in order
        // of first appearance.
        const auto [at, added] = groupOf.emplace(key, groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(std::move(d));
    }
    std::vector<DamagedDrop> drops;
    if (groups.empty())
        return drops;
    // A second generator from the same seed, used for spellings and names only, so that count has
    // no influence on the corpus.
    Random random(seed);
    const QByteArray dir = QFile::encodeName(folder);
    for (int n = 0; n < count; ++n) {
        // With 3 groups, drops 0, 1 and 2 take the first file of each, drop 3 the second file of
        // group 0, and so on. A group that is used up starts again, so count may exceed the
        // corpus, and a small count still covers many damages.
        const std::vector<Damaged>& group = groups[size_t(n) % groups.size()];
        const Damaged& d = group[(size_t(n) / groups.size()) % group.size()];
        const QList<QByteArray> spellings = DropSpellings(d.extension);
        const QByteArray extension = spellings[Uniform(random, 0, int(spellings.size()) - 1)];
        const QByteArray name = HostileName(random, n, extension);
        // Only files written whole are reported, so the list may be shorter than count.
        if (WriteBytesNamed(dir + '/' + name, d.bytes))
            drops.push_back({name,
                             d.damage + QStringLiteral(" (.") + d.extension + QLatin1Char(')'),
                             d.reader == Reader::RawFrame});
    }
    return drops;
}

QStringList WriteGoodDrops(const QString& folder, int count) {
    QDir().mkpath(folder);
    QStringList paths;
    for (int n = 0; n < count; ++n) {
        const QString path = QDir(folder).filePath(QStringLiteral("good_%1.jpg").arg(n));
        // The width runs through 64 to 70 and the height through 48 to 52, so a pair of sizes
        // comes back only after 35 files. A picture that could not be written is missing from the
        // result.
        if (fx::WriteJpeg(path, 64 + n % 7, 48 + n % 5))
            paths.append(path);
    }
    return paths;
}

} // namespace torvelle::corpus
