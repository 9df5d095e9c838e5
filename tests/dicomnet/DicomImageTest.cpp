/*
 * Exercises DicomImage and the functions around it: picture and movie import, DICOM file writing
 * and reading, frame decoding, sub-images, thumbnails, stored display state, UIDs and study
 * orders. Typically a fixture writes a small source with computable pixel values into a temporary
 * directory, Imported() turns it into an image, and WrittenAndRead() sends that through a file so
 * that checks see the stored form. DCMTK command line tools serve as a second opinion, making
 * files in other encodings or dumping what was written. A separate group feeds damaged or
 * oversized input and expects an error and no usable pixels.
 */
#include "dicomnet/DicomImage.h"

#include "BadInputs.h"
#include "ImageFixtures.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/MovieDecoder.h"
#include "dicomnet/PatientAttributes.h"
#include "dicomnet/Thumbnail.h"
#include "dicomnet/UidGenerator.h"
#include "support/Peers.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace torvelle;
namespace fx = torvelle::fixtures;

namespace {

using fx::ReadFileBytes;
using fx::RunTool;

// The assertion leaves only this helper, not the calling test. The file is closed by the
// destructor of QFile, so the bytes are on disk by the time a caller opens the path again.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns null after recording a failure, because ASSERT macros need a function that returns void.
// Callers therefore have to assert on the result before using it.
std::unique_ptr<DicomImage> Imported(const QString& path, ImportFormat format) {
    auto image = std::make_unique<DicomImage>();
    DicomError error;
    if (!ImportFile(*image, path, format, error)) {
        ADD_FAILURE() << error.description.toStdString();
        return nullptr;
    }
    // The instance UID and the class are set here, after the import, so each image this helper
    // returns has an identity. The class is ultrasound for movies and stills alike; a test that
    // cares about the class has to set its own.
    image->setSopInstanceUid(UidGenerator().newUid());
    image->setText(tags::SopClassUid, QString::fromLatin1(uids::UltrasoundImageStorage));
    return image;
}

// Uses EXPECT because it returns a value, so a failed write is recorded and the read is still
// tried. The result is null when the read fails, so callers assert on it. An empty syntax names no
// particular transfer syntax.
std::unique_ptr<DicomImage> WrittenAndRead(const DicomImage& image, const QString& path,
                                           const QString& syntax = {}) {
    DicomError error;
    EXPECT_TRUE(WriteDicomFile(image, path, syntax, error)) << error.description.toStdString();
    auto read = ReadDicomFile(path, error);
    EXPECT_TRUE(read) << error.description.toStdString();
    return read;
}

} // namespace

// One source format and what its import must yield. The name is both the file name in the
// temporary directory and, with its dot replaced, the name of the test. The strings are bare
// pointers and have to be literals or otherwise outlive the test run.
struct PictureCase {
    const char* name;
    ImportFormat format;
    std::function<bool(const QString&)> make;
    const char* photometric;
    int bits;
    bool lossy;
};

class PictureImport : public testing::TestWithParam<PictureCase> {};

// The dimensions 64 and 48 are fixed here, so each make function in the list below has to write a
// picture of exactly that size.
TEST_P(PictureImport, GivesUncompressedPixelsWithTheRightLayoutAndWindow) {
    QTemporaryDir dir;
    const PictureCase& c = GetParam();
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    ASSERT_TRUE(c.make(path));
    auto image = Imported(path, c.format);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->columns(), 64);
    EXPECT_EQ(image->rows(), 48);
    EXPECT_EQ(image->text(tags::PhotometricInterpretation), c.photometric);
    EXPECT_EQ(image->text(tags::BitsAllocated).toInt(), c.bits);
    // Only JPEG sources count as lossy. For the others both attributes must read as empty text,
    // since a lossy mark on a bitmap would be a false statement about the picture.
    EXPECT_EQ(image->text(tags::LossyImageCompression), c.lossy ? "01" : "");
    EXPECT_EQ(image->text(Tag{0x0028, 0x2114}), c.lossy ? "ISO_10918_1" : "");
    // Holds for JPEG sources too: their pixels are unpacked during import, so the two lossy
    // attributes above are what still tells of the earlier compression.
    EXPECT_EQ(image->transferSyntax(), uids::ExplicitVrLittleEndian);
    const auto pixels = image->decodeFrame();
    ASSERT_TRUE(pixels);
    // The initial window spans the values present.
    EXPECT_GT(image->display().windowWidth, 1);
    // The window exists twice, as display state and as attributes that go into the file. Import
    // has to fill both with the same numbers, or the picture would look different after a save.
    EXPECT_EQ(image->text(tags::WindowWidth).toInt(), image->display().windowWidth);
    EXPECT_EQ(image->text(tags::WindowCenter).toInt(), image->display().windowLevel);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PictureImport,
    testing::Values(
        PictureCase{"colour.jpg", ImportFormat::Jpeg,
                    [](const QString& p) { return fx::WriteJpeg(p, 64, 48); }, "RGB", 8, true},
        PictureCase{"grey.jpg", ImportFormat::Jpeg,
                    [](const QString& p) { return fx::WriteJpeg(p, 64, 48, true); }, "MONOCHROME2",
                    8, true},
        PictureCase{"colour.bmp", ImportFormat::Bmp,
                    [](const QString& p) { return fx::WriteBmp(p, 64, 48); }, "RGB", 8, false},
        PictureCase{"grey.bmp", ImportFormat::Bmp,
                    [](const QString& p) { return fx::WriteBmp(p, 64, 48, true); }, "MONOCHROME2",
                    8, false},
        PictureCase{"grey8.tif", ImportFormat::Tiff,
                    [](const QString& p) { return fx::WriteTiff(p, 64, 48, fx::TiffKind::Grey8); },
                    "MONOCHROME2", 8, false},
        PictureCase{"grey16.tif", ImportFormat::Tiff,
                    [](const QString& p) { return fx::WriteTiff(p, 64, 48, fx::TiffKind::Grey16); },
                    "MONOCHROME2", 16, false},
        PictureCase{"rgb.tif", ImportFormat::Tiff,
                    [](const QString& p) { return fx::WriteTiff(p, 64, 48, fx::TiffKind::Rgb); },
                    "RGB", 8, false},
        PictureCase{
            "palette.tif", ImportFormat::Tiff,
            [](const QString& p) { return fx::WriteTiff(p, 64, 48, fx::TiffKind::Palette); }, "RGB",
            8, false},
        PictureCase{"sniffed.bin", ImportFormat::Auto,
                    [](const QString& p) { return fx::WriteJpeg(p, 64, 48); }, "RGB", 8, true}),
    [](const auto& info) {
        // Test names in GoogleTest may hold only letters, digits and underscores, so colour.jpg
        // becomes colour_jpg. Two names differing only in dot and underscore would collide.
        QString name = QString::fromLatin1(info.param.name);
        return name.replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    });

// Each case pairs a TIFF layout with a check on one or more pixels whose value follows from the
// position, so swapped axes, a wrong row stride or a wrong channel order show up as a wrong
// number.
TEST(TiffImport, KeepsTheExactValuesOfEveryKind) {
    QTemporaryDir dir;
    struct Case {
        fx::TiffKind kind;
        std::function<void(const PixelData&)> check;
    };
    const Case cases[] = {
        {fx::TiffKind::Grey16,
         [](const PixelData& p) {
             ASSERT_EQ(p.format, PixelData::Format::Gray16);
             // Row 5, column 9 holds 9 * 7 + 5 * 13 = 128. The largest value, at column 63 and row
             // 47, is 441 + 611 = 1052, so the modulus never wraps at this size and the window
             // width below comes to 1053, counting both ends.
             EXPECT_EQ(p.gray16()[5 * 64 + 9], (9 * 7 + 5 * 13) % 4096);
             EXPECT_EQ(p.windowWidth, 63 * 7 + 47 * 13 + 1); // the values present
         }},
        {fx::TiffKind::Grey8,
         [](const PixelData& p) {
             EXPECT_EQ(p.bytes[3 * 64 + 2], static_cast<uint8_t>(2 + 3 * 64));
         }},
        {fx::TiffKind::Grey8MinIsWhite,
         [](const PixelData& p) {
             EXPECT_FALSE(p.monochrome1);
             // The file counts white as zero, and the import turns the samples round instead of
             // flagging the image as inverted: 194 at this position becomes 255 - 194 = 61.
             EXPECT_EQ(p.bytes[3 * 64 + 2],
                       static_cast<uint8_t>(255 - static_cast<uint8_t>(2 + 3 * 64)));
         }},
        {fx::TiffKind::Rgb,
         [](const PixelData& p) {
             ASSERT_EQ(p.format, PixelData::Format::Rgb24);
             // Three bytes per pixel, rows without padding: (7 * 64 + 11) * 3 = 1377. Red holds
             // the column, green the row and blue their sum, which makes any exchange of channels
             // visible.
             const size_t at = (7 * 64 + 11) * 3;
             EXPECT_EQ(p.bytes[at], 11);
             EXPECT_EQ(p.bytes[at + 1], 7);
             EXPECT_EQ(p.bytes[at + 2], 18);
         }},
        {fx::TiffKind::Palette,
         [](const PixelData& p) {
             // Index 2 + 3 * 64 = 194: red 194, green 61, blue (194 * 3) % 256.
             const size_t at = (3 * 64 + 2) * 3;
             EXPECT_EQ(p.bytes[at], 194);
             EXPECT_EQ(p.bytes[at + 1], 61);
             EXPECT_EQ(p.bytes[at + 2], (194 * 3) % 256);
         }},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("p%1.tif").arg(static_cast<int>(c.kind)));
        ASSERT_TRUE(fx::WriteTiff(path, 64, 48, c.kind));
        auto image = Imported(path, ImportFormat::Tiff);
        ASSERT_TRUE(image);
        // Through a file and back, so the stored form is what is checked.
        auto read = WrittenAndRead(*image, dir.filePath(QStringLiteral("p.dcm")));
        ASSERT_TRUE(read);
        const auto pixels = read->decodeFrame();
        ASSERT_TRUE(pixels);
        // The assertions inside a check leave only that lambda, so after a fatal failure in one
        // kind the loop still goes on to the next.
        c.check(*pixels);
    }
}

// Every syntax used here is lossless or uncompressed, which is why the bytes are compared for
// equality. Each file is written from the same uncompressed image in memory, so an error in one
// encoding can't carry over into the next.
TEST(DicomFile, EveryCommonTransferSyntaxDecodesToTheSamePixels) {
    QTemporaryDir dir;
    for (const auto kind : {fx::TiffKind::Grey8, fx::TiffKind::Grey16, fx::TiffKind::Rgb}) {
        const QString tif = dir.filePath(QStringLiteral("s.tif"));
        ASSERT_TRUE(fx::WriteTiff(tif, 64, 48, kind));
        auto image = Imported(tif, ImportFormat::Tiff);
        ASSERT_TRUE(image);
        const auto original = image->decodeFrame();
        ASSERT_TRUE(original);
        // The literal UID is JPEG lossless without the restriction to first-order prediction that
        // the JpegLossless syntax usually stands beside; both must decode alike. The big-endian
        // entry matters most for Grey16, where a missed byte swap changes the values.
        for (const char* syntax :
             {uids::ExplicitVrLittleEndian, uids::ImplicitVrLittleEndian, uids::ExplicitVrBigEndian,
              uids::JpegLossless, "1.2.840.10008.1.2.4.57", uids::Rle}) {
            // Adds the syntax to the message of any failure in this round; the assertions
            // themselves don't name it.
            SCOPED_TRACE(syntax);
            auto read = WrittenAndRead(*image, dir.filePath(QStringLiteral("t.dcm")),
                                       QString::fromLatin1(syntax));
            ASSERT_TRUE(read);
            EXPECT_EQ(read->transferSyntax(), syntax);
            const auto decoded = read->decodeFrame();
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->format, original->format);
            EXPECT_EQ(decoded->bytes, original->bytes);
        }
        // JPEG-LS, lossless, as DCMTK's own tool writes it.
        const QString plain = dir.filePath(QStringLiteral("plain.dcm"));
        const QString jls = dir.filePath(QStringLiteral("jls.dcm"));
        // All kinds share this path. Without the removal, a failing tool run would leave the file
        // of the previous kind in place, and the test would read that one.
        QFile::remove(jls);
        DicomError error;
        // The tool needs an uncompressed file as its input, so the image is first written with no
        // syntax asked for.
        ASSERT_TRUE(WriteDicomFile(*image, plain, {}, error));
        RunTool(QStringLiteral("dcmcjpls"), {QStringLiteral("--encode-lossless"), plain, jls});
        auto read = ReadDicomFile(jls, error);
        ASSERT_TRUE(read) << error.description.toStdString();
        EXPECT_EQ(read->transferSyntax(), "1.2.840.10008.1.2.4.80");
        const auto decoded = read->decodeFrame();
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->bytes, original->bytes);
    }
}

// These files come from another encoder, so the decoder is tested against streams that the writer
// of this library didn't produce.
TEST(DicomFile, JpegBaselineAndExtendedFilesFromDcmtkToolsDecode) {
    QTemporaryDir dir;
    const QString tif = dir.filePath(QStringLiteral("s.tif"));
    ASSERT_TRUE(fx::WriteTiff(tif, 64, 48, fx::TiffKind::Rgb));
    auto image = Imported(tif, ImportFormat::Tiff);
    ASSERT_TRUE(image);
    const QString plain = dir.filePath(QStringLiteral("plain.dcm"));
    DicomError error;
    ASSERT_TRUE(WriteDicomFile(*image, plain, {}, error));
    for (const char* option : {"--encode-baseline", "--encode-extended"}) {
        const QString out = dir.filePath(QStringLiteral("jpeg.dcm"));
        // Both options write to the same name; the old output goes first so that a failed second
        // run can't be mistaken for a success.
        QFile::remove(out);
        RunTool(QStringLiteral("dcmcjpeg"), {QString::fromLatin1(option), plain, out});
        auto read = ReadDicomFile(out, error);
        ASSERT_TRUE(read) << option << error.description.toStdString();
        const auto pixels = read->decodeFrame();
        ASSERT_TRUE(pixels) << option;
        // The decoder has to hand out RGB whatever colour model the JPEG stream holds inside, or
        // the red check below would compare against a luma value.
        EXPECT_EQ(pixels->format, PixelData::Format::Rgb24);
        EXPECT_EQ(pixels->width, 64);
        // Lossy, but close: pixel (11, 7) is (11, 7, 18).
        EXPECT_NEAR(pixels->bytes[(7 * 64 + 11) * 3], 11, 12) << option;
    }
}

// The image is put together attribute by attribute, without an import, because the import of a
// palette TIFF already resolves it to RGB and would never reach the lookup tables.
TEST(DicomFile, PaletteColourPixelsDecodeThroughTheirLookupTables) {
    QTemporaryDir dir;
    DicomImage image;
    image.setSopInstanceUid(QStringLiteral("1.2.3"));
    image.setText(tags::SamplesPerPixel, "1");
    image.setText(tags::PhotometricInterpretation, "PALETTE COLOR");
    image.setText(tags::Rows, "2");
    image.setText(tags::Columns, "4");
    image.setText(tags::BitsAllocated, "8");
    image.setText(tags::BitsStored, "8");
    // Completes the description of the samples: the highest bit is 7 for 8 stored bits, and 0
    // marks them as unsigned. Were they signed, index 0x80 would be taken for a negative number.
    image.setText(Tag{0x0028, 0x0102}, "7");
    image.setText(Tag{0x0028, 0x0103}, "0");
    QByteArray red, green, blue;
    for (int i = 0; i < 256; ++i) {
        const auto word = [](QByteArray& table, int value) {
            // Multiplying by 257 repeats the value in both bytes, 32 becoming 0x2020. The 8-bit
            // result is then exactly 32 whether the decoder takes the high byte or scales the
            // whole range.
            const quint16 v = static_cast<quint16>(value * 257);
            // Low byte first. With equal halves the order can't change a colour, but the table is
            // compared byte for byte at the end.
            table.append(static_cast<char>(v & 0xFF));
            table.append(static_cast<char>(v >> 8));
        };
        word(red, i);
        word(green, 255 - i);
        word(blue, (i * 2) % 256);
    }
    // Each descriptor says 256 entries, first entry for index 0, 16 bits per entry, which matches
    // the 512 bytes that every table has.
    for (quint16 element : {0x1101, 0x1102, 0x1103})
        image.setText(Tag{0x0028, element}, "256\\0\\16");
    image.setBytes(Tag{0x0028, 0x1201}, red);
    image.setBytes(Tag{0x0028, 0x1202}, green);
    image.setBytes(Tag{0x0028, 0x1203}, blue);
    // The length has to be given because the first index is zero and would otherwise end the
    // string. Eight bytes fill the 4 columns by 2 rows.
    image.setBytes(tags::PixelData, QByteArray("\x00\x01\x02\x03\x10\x20\x40\x80", 8));
    auto read = WrittenAndRead(image, dir.filePath("palette.dcm"));
    ASSERT_TRUE(read);
    DicomError error;
    const auto pixels = read->decodeFrame(0, &error);
    ASSERT_TRUE(pixels) << error.description.toStdString();
    ASSERT_EQ(pixels->format, PixelData::Format::Rgb24);
    // Pixel 5 holds index 0x20: red 32, green 223, blue 64.
    EXPECT_EQ(pixels->bytes[15], 32);
    EXPECT_EQ(pixels->bytes[16], 223);
    EXPECT_EQ(pixels->bytes[17], 64);
    // Word-valued attributes come out of the iteration with their bytes, as a copy needs.
    const auto table = read->attribute(Tag{0x0028, 0x1202});
    // Asserted before use: the lookup gives an empty result for a missing attribute, and the lines
    // below dereference it.
    ASSERT_TRUE(table);
    EXPECT_EQ(table->vr, "OW");
    EXPECT_EQ(table->value.bytes, green);
}

// Covers the attribute access without any file: a setter called twice replaces the value instead
// of adding a second one.
TEST(DicomImageAttributes, AddReplaceRemoveAndIterateInTagOrder) {
    DicomImage image;
    EXPECT_FALSE(image.exists(tags::PatientId));
    EXPECT_FALSE(image.attribute(tags::PatientId));
    image.setPatientId(QStringLiteral("P1"));
    image.setPatientId(QStringLiteral("P2"));
    EXPECT_EQ(image.patientId(), "P2");
    image.setInt16(tags::SeriesNumber, 7);
    EXPECT_EQ(image.text(tags::SeriesNumber), "7");
    // The value representation follows the tag and not the setter: Series Number is an integer
    // string, so the 16-bit 7 is kept as text and reported as IS.
    EXPECT_EQ(image.attribute(tags::SeriesNumber)->vr, "IS");
    image.setFloat32(tags::EdgeStrength, 0.5f);
    EXPECT_EQ(image.text(tags::EdgeStrength), "0.5");
    image.setText(tags::Modality, QStringLiteral("US"));
    const auto list = image.attributes();
    // A strict comparison of neighbours proves the order and also that no tag appears twice. It
    // starts at 1 because each step looks back at the one before.
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1].tag, list[i].tag);
    // The test never set a character set; it's there anyway and comes first, as its tag
    // (0008,0005) is lower than those of the attributes set above.
    EXPECT_EQ(list.front().tag, tags::SpecificCharacterSet);
    image.remove(tags::PatientId);
    // The second removal finds nothing and has to be harmless.
    image.remove(tags::PatientId);
    EXPECT_FALSE(image.exists(tags::PatientId));
}

// Dotted dates are read day first, so 1.2.2019 is the first of February and gets its zeros. A date
// that doesn't exist, such as 31.02.2008, and plain words give empty text, never a nearby date.
TEST(BirthDate, TheOperatorsTextBecomesADicomDate) {
    const std::pair<const char*, const char*> cases[] = {{"17.12.2008", "20081217"},
                                                         {"1.2.2019", "20190201"},
                                                         {"2008-12-17", "20081217"},
                                                         {"20081217", "20081217"},
                                                         {"", ""},
                                                         {"31.02.2008", ""},
                                                         {"Rex", ""}};
    for (const auto& [text, date] : cases)
        EXPECT_EQ(DicomDateFromText(QString::fromLatin1(text)), date) << text;
}

// Builds three levels: a sequence in the image, one item in it, and in that item another sequence
// with two items. A writer or reader that stops after one level loses the inner code.
TEST(DicomImageAttributes, NestedSequencesSurviveAFile) {
    QTemporaryDir dir;
    DicomImage image;
    image.setSopInstanceUid(QStringLiteral("1.2.3"));
    DicomItem inner;
    inner.attributes.push_back({Tag{0x0008, 0x0100}, {}, {}, DicomValue::fromText("T-D4000")});
    DicomItem outer;
    // The higher tag goes in first on purpose, so that the order checked after reading is the work
    // of the library and not of this test.
    outer.attributes.push_back(
        {Tag{0x0008, 0x2218}, {}, {}, DicomValue::fromItems({inner, inner})});
    outer.attributes.push_back({Tag{0x0008, 0x0104}, {}, {}, DicomValue::fromText("Bauch")});
    ASSERT_TRUE(image.setSequence(Tag{0x0040, 0x0555}, {outer}));
    auto read = WrittenAndRead(image, dir.filePath("seq.dcm"));
    ASSERT_TRUE(read);
    const auto sequence = read->attribute(Tag{0x0040, 0x0555});
    ASSERT_TRUE(sequence);
    ASSERT_EQ(sequence->value.kind, DicomValue::Kind::Sequence);
    ASSERT_EQ(sequence->value.items.size(), 1u);
    const auto& attributes = sequence->value.items[0].attributes;
    ASSERT_EQ(attributes.size(), 2u);
    // Items keep their attributes in tag order: (0008,0104) before (0008,2218).
    EXPECT_EQ(attributes[0].value.text, "Bauch");
    ASSERT_EQ(attributes[1].value.items.size(), 2u);
    EXPECT_EQ(attributes[1].value.items[1].attributes[0].value.text, "T-D4000");
}

// Simulates the full disk with a limit on file size. The complete file is written first to learn
// its length, and the second write of the same image then gets 300 bytes less than it needs.
TEST(DicomFile, AWriteWhoseLastBytesDoNotFitOnTheDiskFailsAndLeavesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(fx::WriteJpeg(dir.filePath("in.jpg"), 256, 256));
    auto image = Imported(dir.filePath("in.jpg"), ImportFormat::Jpeg);
    ASSERT_TRUE(image);
    DicomError error;
    ASSERT_TRUE(WriteDicomFile(*image, dir.filePath("full.dcm"), {}, error));
    const qint64 size = QFileInfo(dir.filePath("full.dcm")).size();
    // A disk that is full a few hundred bytes before the end: only the final flush fails.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // without special rights.
    rlimit small = before;
    small.rlim_cur = rlim_t(size - 300);
    // Crossing the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write call fails with an error instead, so this has to come before the limit is
    // lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteDicomFile(*image, dir.filePath("cut.dcm"), {}, error);
    // The limit applies to the whole process, so it's lifted before any check runs; otherwise it
    // could also cut off other files, such as a test report. The signal handler comes back only
    // after that.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(QFile::exists(dir.filePath("cut.dcm")));
    // Neither the final name nor the one with the .part suffix may remain, since a cut file under
    // either name could be picked up later.
    EXPECT_FALSE(QFile::exists(dir.filePath("cut.dcm.part")));
}

// ISO_IR 100 is Latin-1 and ISO_IR 192 is UTF-8. A plain ASCII name fits both and is expected to
// take the first; Cyrillic and Japanese names have no Latin-1 form and need the second.
TEST(CharacterSets, LatinOneNamesAreWrittenAsIsoIr100AndOthersAsUtf8) {
    QTemporaryDir dir;
    struct Case {
        QString name;
        const char* charset;
    };
    const Case cases[] = {{QStringLiteral("Müller^Åsa"), "ISO_IR 100"},
                          {QStringLiteral("Miller^Rex"), "ISO_IR 100"},
                          {QStringLiteral("Иванов^Рекс"), "ISO_IR 192"},
                          {QStringLiteral("山田^ポチ"), "ISO_IR 192"}};
    for (const Case& c : cases) {
        DicomImage image;
        image.setSopInstanceUid(QStringLiteral("1.2.3"));
        image.setPatientName(c.name);
        const QString path = dir.filePath("cs.dcm");
        auto read = WrittenAndRead(image, path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->patientName(), c.name);
        // Reading back gives the right name under any charset that can hold it, so the declared
        // one is looked up in a dump of the file itself.
        EXPECT_TRUE(RunTool("dcmdump", {path}).contains(QString::fromLatin1(c.charset)));
        // The writer left the image as it was.
        EXPECT_EQ(image.patientName(), c.name);
    }
}

// ISO_IR 144 is the 8-bit Cyrillic set. The reader has to convert by what the file declares;
// taking the bytes as Latin-1 or UTF-8 would give a different name.
TEST(CharacterSets, AFileInAnotherDeclaredSetIsReadAsUnicode) {
    QTemporaryDir dir;
    DicomImage image;
    image.setSopInstanceUid(QStringLiteral("1.2.3"));
    image.setPatientName(QStringLiteral("Иванов^Рекс"));
    const QString utf8 = dir.filePath("utf8.dcm");
    DicomError error;
    ASSERT_TRUE(WriteDicomFile(image, utf8, {}, error));
    const QString cyrillic = dir.filePath("cyrillic.dcm");
    RunTool("dcmconv", {"--convert-to-charset", "ISO_IR 144", utf8, cyrillic});
    // Makes sure that the conversion took place. If the tool had left the file in UTF-8, the check
    // of the name would pass without testing anything.
    ASSERT_TRUE(RunTool("dcmdump", {cyrillic}).contains("ISO_IR 144"));
    auto read = ReadDicomFile(cyrillic, error);
    ASSERT_TRUE(read) << error.description.toStdString();
    EXPECT_EQ(read->patientName(), QStringLiteral("Иванов^Рекс"));
}

// The arguments are left, top, width, height and scale. Attributes such as the patient ID go along
// with the cut.
TEST(SubImage, CopiesTheRectanglePixelForPixelAndScales) {
    QTemporaryDir dir;
    const QString tif = dir.filePath("g.tif");
    ASSERT_TRUE(fx::WriteTiff(tif, 64, 48, fx::TiffKind::Grey16));
    auto image = Imported(tif, ImportFormat::Tiff);
    ASSERT_TRUE(image);
    image->setPatientId(QStringLiteral("PX"));
    auto cut = image->subImage(10, 5, 20, 8, 1.0);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->columns(), 20);
    EXPECT_EQ(cut->rows(), 8);
    EXPECT_EQ(cut->patientId(), "PX");
    const auto pixels = cut->decodeFrame();
    ASSERT_TRUE(pixels);
    // Pixel (3, 2) of the cut is pixel (13, 7) of the source: 13 * 7 + 7 * 13 = 182. The row
    // stride is now 20 and no longer 64.
    EXPECT_EQ(pixels->gray16()[2 * 20 + 3], ((10 + 3) * 7 + (5 + 2) * 13) % 4096);
    auto half = image->subImage(0, 0, 64, 48, 0.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->columns(), 32);
    EXPECT_EQ(half->rows(), 24);
    // A rectangle reaching past the edge is clipped; one outside gives nothing.
    auto clipped = image->subImage(60, 40, 20, 20, 1.0);
    ASSERT_TRUE(clipped);
    // Columns 60 to 63 are all that is left of the 20 asked for.
    EXPECT_EQ(clipped->columns(), 4);
    // Column 70 lies beyond the width of 64, so nothing remains to cut and the result is null.
    EXPECT_FALSE(image->subImage(70, 0, 5, 5, 1.0));
}

// The halves tell the rounding rules apart: 200x5 gives 2.5 and 200x3 gives 1.5, and both become
// 2, while 8x1 gives 12.5 and becomes 12. 1000x1 would give 0.1 and is held at 1, as a picture
// needs at least one row. Small images are enlarged, so the longer side is 100 there as well.
TEST(Thumbnail, SizeKeepsTheLongerSideAt100AndRoundsHalvesToEven) {
    struct Case {
        int columns, rows, width, height;
    };
    const Case cases[] = {{480, 640, 75, 100}, {640, 480, 100, 75}, {512, 512, 100, 100},
                          {200, 5, 100, 2},    {200, 3, 100, 2},    {8, 1, 100, 12},
                          {1000, 1, 100, 1},   {3, 200, 2, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailSize(c.columns, c.rows), QSize(c.width, c.height))
            << c.columns << "x" << c.rows;
}

TEST(Thumbnail, ExportFileWritesAJpegOfThatSizeOrLogsOnce) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    const QString jpg = dir.filePath("s.jpg");
    ASSERT_TRUE(fx::WriteJpeg(jpg, 480, 640));
    auto image = Imported(jpg, ImportFormat::Jpeg);
    ASSERT_TRUE(image);
    const QString thumb = dir.filePath("thumb.jpg");
    ASSERT_TRUE(ExportFile(*image, thumb, log));
    // 480 * 100 / 640 = 75, with the height as the longer side.
    EXPECT_EQ(QImage(thumb).size(), QSize(75, 100));
    // An image without pixels can't be exported. The call has to return false and leave no file
    // behind.
    DicomImage empty;
    EXPECT_FALSE(ExportFile(empty, dir.filePath("none.jpg"), log));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.jpg")));
    const QByteArray entries = ReadFileBytes(log.errorLogPath());
    // Every entry ends with a carriage return and line feed, so their count is the number of
    // entries. One means that the successful export wrote nothing and the failed one didn't report
    // twice.
    EXPECT_EQ(entries.count("\r\n"), 1);
    EXPECT_TRUE(entries.contains("\tMainForm  ExportFile"));
}

// The window is changed only in the display state and never stored as attributes, so the test
// fails if the export takes its window from the dataset.
TEST(JpegExport, WritesTheWindowedFirstFrame) {
    QTemporaryDir dir;
    const QString tif = dir.filePath("g.tif");
    ASSERT_TRUE(fx::WriteTiff(tif, 64, 48, fx::TiffKind::Grey16));
    auto image = Imported(tif, ImportFormat::Tiff);
    ASSERT_TRUE(image);
    image->display().windowLevel = 100;
    image->display().windowWidth = 2;
    DicomError error;
    const QString out = dir.filePath("e.jpg");
    ASSERT_TRUE(ExportJpeg(*image, out, 100, error));
    // Loaded again from disk, so the checks see the encoded picture. JPEG may shift a value
    // slightly, hence limits near black and white and not exactly 0 and 255.
    const QImage picture(out);
    ASSERT_EQ(picture.size(), QSize(64, 48));
    // Value 0 at (0, 0) lies below the narrow window: black; (30, 20) holds 470: white.
    EXPECT_LT(qGray(picture.pixel(0, 0)), 10);
    EXPECT_GT(qGray(picture.pixel(30, 20)), 245);
}

// The pattern allows digits in dotted components and forbids leading zeros, so 1.02 would fail
// while 1.0 passes. Together with the limit of 64 characters this is what DICOM demands of a UID.
TEST(Uids, AreUniqueAndWellFormedWithAndWithoutRoot) {
    const QRegularExpression form(QStringLiteral("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*$"));
    for (const QString& root : {QString(), QStringLiteral("1.2.826.0.1.3680043.9.9999")}) {
        // One generator makes all UIDs of a round, so the test also covers many calls in quick
        // succession, where a value taken from the clock alone would repeat.
        UidGenerator generator(root);
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString uid = generator.newUid();
            EXPECT_LE(uid.size(), 64);
            EXPECT_TRUE(form.match(uid).hasMatch()) << uid.toStdString();
            // Without a root the UIDs fall under 2.25, the arc for UIDs derived from UUIDs, which
            // needs no registration.
            EXPECT_TRUE(uid.startsWith(root.isEmpty() ? QStringLiteral("2.25.") : root + "."));
            seen.insert(uid);
        }
        // A set drops duplicates, so a size of 1000 after 1000 insertions proves that all differ.
        EXPECT_EQ(seen.size(), 1000);
    }
}

// The display state reaches the file only through storeDisplayAttributes(), which has to run
// before the write.
TEST(DisplayAttributes, AreStoredAndAppliedBack) {
    QTemporaryDir dir;
    DicomImage image;
    image.setSopInstanceUid(QStringLiteral("1.2.3"));
    image.display().windowLevel = 40;
    image.display().windowWidth = 400;
    image.display().rotationState = 1;
    image.display().flipState = 3;
    image.display().edgeStrength = 0.75f;
    image.display().edgeLength = 5;
    image.storeDisplayAttributes();
    auto read = WrittenAndRead(image, dir.filePath("d.dcm"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->display().windowWidth, 400);
    EXPECT_EQ(read->display().windowLevel, 40);
    // The window is already there after reading, as checked above. Rotation, flip and edge values
    // are checked after this call, which takes them from the attributes into the display state.
    read->applyStoredDisplayAttributes();
    EXPECT_EQ(read->display().rotationState, 1);
    EXPECT_EQ(read->display().flipState, 3);
    EXPECT_FLOAT_EQ(read->display().edgeStrength, 0.75f);
    EXPECT_EQ(read->display().edgeLength, 5);
}

// Inversion can arrive as a flag or as a negative window width. Both have to end in the same form:
// width 400 and the flag set. DICOM allows no negative width, so the sign mustn't reach a newly
// stored file.
TEST(DisplayAttributes, AnInvertedImageKeepsAPositiveWidthAndComesBackInverted) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        qint32 width;      // as the display holds it
        bool inverted;     // the display's flag
        bool storeDisplay; // false: the width written as it is, as earlier versions did
        bool readInverted;
    };
    const Case cases[] = {
        {"flagged", 400, true, true, true},
        {"negative width of a caller that inverts by the sign", -400, false, true, true},
        {"plain", 400, false, true, false},
        {"file of an earlier version with a negative width", -400, false, false, true},
    };
    for (const Case& c : cases) {
        DicomImage image;
        image.setSopInstanceUid(QStringLiteral("1.2.3"));
        image.display().windowLevel = 40;
        image.display().windowWidth = c.width;
        image.display().inverted = c.inverted;
        if (c.storeDisplay) {
            image.storeDisplayAttributes();
        } else {
            // Goes round storeDisplayAttributes() to get the negative width into the file
            // unchanged.
            image.setInt32(tags::WindowCenter, 40);
            image.setInt32(tags::WindowWidth, c.width);
        }
        const QString path = dir.filePath("i.dcm");
        auto read = WrittenAndRead(image, path);
        ASSERT_TRUE(read) << c.name;
        // Only images stored through the display state have a normalized width in the file. The
        // last case holds -400 there, and its sign is resolved on reading.
        if (c.storeDisplay) {
            EXPECT_EQ(read->text(tags::WindowWidth), "400") << c.name;
        }
        EXPECT_EQ(read->display().windowWidth, 400) << c.name;
        // Checked without a call to applyStoredDisplayAttributes(): the inversion is known as soon
        // as the file is read, like the window.
        EXPECT_EQ(read->display().inverted, c.readInverted) << c.name;
        // Saved again as read, the state holds; the width stays valid for every other reader.
        read->storeDisplayAttributes();
        // The second round catches a state that flips back or gets lost with each save. For the
        // last case it's also the step that replaces the negative width in the file with 400.
        auto again = WrittenAndRead(*read, dir.filePath("again.dcm"));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->text(tags::WindowWidth), "400") << c.name;
        EXPECT_EQ(again->display().inverted, c.readInverted) << c.name;
    }
}

// Private elements have a meaning only together with the creator that reserved their block. The
// same tag under another creator can hold anything, so its 1 mustn't turn the picture negative.
TEST(DisplayAttributes, AnotherMakersElementAtTheInversionTagIsNotTakenForIt) {
    QTemporaryDir dir;
    DicomImage image;
    image.setSopInstanceUid(QStringLiteral("1.2.3"));
    image.setText(tags::PrivateCreator, QStringLiteral("OTHER_MAKER"));
    image.setInt16(tags::InversionState, 1);
    image.setInt32(tags::WindowCenter, 40);
    image.setInt32(tags::WindowWidth, 400);
    auto read = WrittenAndRead(image, dir.filePath("o.dcm"));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->display().inverted);
}

// In DICOM, elements (gggg,0010) to (gggg,00FF) are slots for creator names, and the creator in
// slot 10 reserves (gggg,1000) to (gggg,10FF). Old files have values in (0019,0020) to
// (0019,0025), inside the slots. Reading has to accept that layout, and saving has to move it to
// (0019,1020) to (0019,1025).
TEST(DisplayAttributes, AFileWrittenTheOldWayKeepsItsStateAndIsSavedInsideTheReservedBlock) {
    TORVELLE_NEEDS_PROGRAMS("dcmdump");
    QTemporaryDir dir;
    DicomImage old;
    old.setSopInstanceUid(QStringLiteral("1.2.3"));
    old.setInt32(tags::WindowCenter, 40);
    old.setInt32(tags::WindowWidth, 400);
    // What earlier versions wrote: the values right after the creator, among the creator slots.
    old.setText(tags::PrivateCreator, QString::fromLatin1(kPrivateCreatorName));
    // The values differ from each other where possible, so a mix-up of two elements shows:
    // strength 2.5, edge length 3, rotation 2, flip 1. The last element, 0025, carries the
    // inversion.
    old.setFloat32(Tag{0x0019, 0x0020}, 2.5f);
    old.setInt16(Tag{0x0019, 0x0021}, 3);
    old.setInt32(Tag{0x0019, 0x0022}, 2);
    old.setInt32(Tag{0x0019, 0x0023}, 1);
    old.setText(Tag{0x0019, 0x0024}, QString::fromLatin1(kOriginalMarkValue));
    old.setInt16(Tag{0x0019, 0x0025}, 1);
    auto read = WrittenAndRead(old, dir.filePath("old.dcm"));
    ASSERT_TRUE(read);
    read->applyStoredDisplayAttributes();
    EXPECT_TRUE(read->display().inverted);
    EXPECT_EQ(read->display().rotationState, 2);
    EXPECT_EQ(read->display().flipState, 1);
    EXPECT_EQ(read->display().edgeLength, 3);
    EXPECT_FLOAT_EQ(read->display().edgeStrength, 2.5f);
    // Asked for under the current tag although it was written at (0019,0024), so the mark has to
    // have moved along with the display values.
    EXPECT_EQ(read->text(tags::OriginalMark), QString::fromLatin1(kOriginalMarkValue));

    read->storeDisplayAttributes();
    const QString saved = dir.filePath("saved.dcm");
    DicomError error;
    ASSERT_TRUE(WriteDicomFile(*read, saved, QString(), error));
    // The dump shows the tags as they are in the file. Reading with the library wouldn't do, since
    // it accepts both layouts and would hide an old element left behind.
    const QString dump = fx::RunTool(QStringLiteral("dcmdump"), {saved});
    for (const char* gone :
         {"(0019,0020)", "(0019,0021)", "(0019,0022)", "(0019,0023)", "(0019,0024)", "(0019,0025)"})
        EXPECT_FALSE(dump.contains(QLatin1String(gone))) << gone;
    for (const char* kept : {"(0019,0010)", "(0019,1020)", "(0019,1021)", "(0019,1022)",
                             "(0019,1023)", "(0019,1024)", "(0019,1025)"})
        EXPECT_TRUE(dump.contains(QLatin1String(kept))) << kept;
}

// With the slot taken by someone else there is no place for our private values, so the rotation
// isn't stored at all and the foreign elements stay untouched. The window still goes in, because
// its attributes are standard ones and need no creator.
TEST(DisplayAttributes, AnotherMakersBlockAtTheCreatorSlotIsLeftAsItIs) {
    DicomImage image;
    image.setText(tags::PrivateCreator, QStringLiteral("OTHER_MAKER"));
    image.setText(tags::OriginalMark, QStringLiteral("theirs"));
    image.display().windowLevel = 40;
    image.display().windowWidth = 400;
    image.display().rotationState = 1;
    image.storeDisplayAttributes();
    EXPECT_EQ(image.text(tags::PrivateCreator), QStringLiteral("OTHER_MAKER"));
    EXPECT_EQ(image.text(tags::OriginalMark), QStringLiteral("theirs"));
    EXPECT_FALSE(image.exists(tags::RotationState));
    EXPECT_EQ(image.text(tags::WindowWidth), QStringLiteral("400"));
}

TEST(Thumbnail, AnInvertedImageGetsAnInvertedThumbnail) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    const QString tif = dir.filePath("g.tif");
    ASSERT_TRUE(fx::WriteTiff(tif, 64, 48, fx::TiffKind::Grey8));
    auto image = Imported(tif, ImportFormat::Tiff);
    ASSERT_TRUE(image);
    // Each call exports the image again with its display state at that moment, so the plain
    // picture has to be taken before the flag is set.
    const auto brightness = [&](const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(ExportFile(*image, path, log));
        return qGray(QImage(path).pixel(1, 1));
    };
    const int plain = brightness("plain.jpg");
    image->display().inverted = true;
    const int inverted = brightness("inverted.jpg");
    EXPECT_LT(plain, 40); // the top left corner holds the lowest values
    // The limit mirrors the one above: 255 - 40 = 215.
    EXPECT_GT(inverted, 215);
}

// 352x288 fits the main level of MPEG-2, while 1280x720 exceeds its 720x576 and needs the high
// level. The syntax has to follow the stream, as a receiver decides by it whether it can play the
// movie.
TEST(Movie, MainLevelStreamsGetTheMainLevelSyntaxAndLargerOnesTheHighLevel) {
    QTemporaryDir dir;
    struct Case {
        int width, height;
        const char* syntax;
    };
    for (const Case& c :
         {Case{352, 288, uids::Mpeg2MainLevel}, Case{1280, 720, uids::Mpeg2HighLevel}}) {
        const QString mpg = dir.filePath("m.mpg");
        // Ten frames at 25 per second, so one frame lasts 1000 / 25 = 40 milliseconds, which is
        // the frame time expected below.
        ASSERT_TRUE(fx::WriteMpeg2(mpg, c.width, c.height, 10, 25));
        auto image = Imported(mpg, ImportFormat::Movie);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->transferSyntax(), c.syntax);
        EXPECT_EQ(image->columns(), c.width);
        EXPECT_EQ(image->rows(), c.height);
        EXPECT_EQ(image->frameCount(), 10);
        EXPECT_EQ(image->text(tags::FrameTime), "40.000000");
        // Asked for the main-level syntax, a high-level stream keeps its own label.
        auto read = WrittenAndRead(*image, dir.filePath("m.dcm"), uids::Mpeg2MainLevel);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->transferSyntax(), c.syntax);
        QByteArray stream = ReadFileBytes(mpg);
        // DICOM values have an even length. A stream with an odd number of bytes comes back with
        // one zero byte added, so the expected bytes get the same padding.
        if (stream.size() % 2)
            stream.append('\0');
        EXPECT_EQ(read->movieStream(), stream);
        // The first frame decodes for thumbnails and stills: luma x + y, chroma grey-blue.
        const auto first = read->decodeFrame();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->format, PixelData::Format::Rgb24);
        EXPECT_EQ(first->width, c.width);
        EXPECT_EQ(first->height, c.height);
        // Frames count from 0 to 9, so 10 is the first index past the end and has to give nothing
        // instead of the last picture.
        EXPECT_FALSE(read->decodeFrame(10));
    }
}

// Three ways to hold no picture: no bytes at all, 5000 equal bytes, and a start code with just two
// bytes after it. The decoder has to stop at the end of the data and say why.
TEST(Movie, AStreamWithoutPicturesDecodesToNothing) {
    for (const QByteArray& stream :
         {QByteArray(), QByteArray(5000, '\x47'), QByteArray::fromHex("000001b3ffff")}) {
        DicomError error;
        EXPECT_FALSE(DecodeMovieFrame(stream, 0, &error).has_value());
        EXPECT_TRUE(error.failed());
    }
}

// One damaged input. The function gets the temporary directory because several cases first write a
// good file there and then spoil its bytes.
struct BadFile {
    const char* name;
    ImportFormat format; // Auto: read as DICOM
    std::function<QByteArray(const QString& dir)> bytes;
};

class BadInput : public testing::TestWithParam<BadFile> {};

// An import has to fail outright. A DICOM file may fail at either of two points, on reading or on
// decoding, and both report through the same error object, so the checks at the end hold for each
// path.
TEST_P(BadInput, GivesNoImageAndAnError) {
    QTemporaryDir dir;
    const BadFile& c = GetParam();
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    WriteAll(path, c.bytes(dir.path()));
    DicomError error;
    if (c.format == ImportFormat::Auto) {
        auto image = ReadDicomFile(path, error);
        if (image) {
            // Readable structure, but its pixels cannot be had.
            EXPECT_FALSE(image->decodeFrame(0, &error));
            EXPECT_FALSE(image->subImage(0, 0, 10, 10, 1.0));
        }
    } else {
        DicomImage image;
        EXPECT_FALSE(ImportFile(image, path, c.format, error));
        // A failed import mustn't leave pixels in the image, or a caller that goes on with it
        // would show or send a partial picture.
        EXPECT_FALSE(image.exists(tags::PixelData));
    }
    EXPECT_TRUE(error.failed());
    EXPECT_FALSE(error.description.isEmpty());
}

// Keeps the leading part and rounds down: 0.5 of 1001 bytes leaves 500.
QByteArray Truncated(const QByteArray& bytes, double keep) {
    return bytes.left(static_cast<qsizetype>(bytes.size() * keep));
}

// Returns the bytes of the file that make wrote, or an empty array when make reports failure.
QByteArray Made(const QString& dir, const std::function<bool(const QString&)>& make) {
    const QString path = dir + "/source";
    return make(path) ? ReadFileBytes(path) : QByteArray();
}

// Gets a real file by way of the library's own import and writer; the truncated case then cuts its
// bytes.
QByteArray DicomOf(const QString& dir) {
    const QString tif = dir + "/d.tif";
    fx::WriteTiff(tif, 64, 48, fx::TiffKind::Grey8);
    DicomImage image;
    DicomError error;
    ImportFile(image, tif, ImportFormat::Tiff, error);
    WriteDicomFile(image, dir + "/d.dcm", {}, error);
    return ReadFileBytes(dir + "/d.dcm");
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    testing::Values(
        BadFile{"truncated_jpeg", ImportFormat::Jpeg,
                [](const QString& d) {
                    return Truncated(Made(d, [](auto& p) { return fx::WriteJpeg(p, 256, 256); }),
                                     0.5);
                }},
        BadFile{"jpeg_claiming_65500x21862", ImportFormat::Jpeg,
                [](const QString& d) {
                    // The start is a valid small JPEG, so what is wrong is the size it claims. At
                    // 65500x21862 with three bytes per pixel the buffer would need 4,295,883,000
                    // bytes, just over 2^32; in 32 bits that wraps to 915,704, far too little for
                    // the picture.
                    return badinputs::JpegClaimingHugeSize(
                        Made(d, [](auto& p) { return fx::WriteJpeg(p, 64, 48); }));
                }},
        BadFile{"garbage_jpeg", ImportFormat::Jpeg,
                [](const QString&) { return QByteArray("\xFF\xD8\xFF\xE0garbage", 12); }},
        BadFile{"truncated_tiff", ImportFormat::Tiff,
                [](const QString& d) {
                    return Truncated(Made(d,
                                          [](auto& p) {
                                              return fx::WriteTiff(p, 64, 48, fx::TiffKind::Grey16);
                                          }),
                                     0.5);
                }},
        BadFile{"tiff_header_only", ImportFormat::Tiff,
                [](const QString&) { return QByteArray("II*\0\x08\0\0\0", 8); }},
        BadFile{"truncated_bmp", ImportFormat::Bmp,
                [](const QString& d) {
                    return Truncated(Made(d, [](auto& p) { return fx::WriteBmp(p, 64, 48); }), 0.3);
                }},
        BadFile{"random_mpeg", ImportFormat::Movie,
                [](const QString&) {
                    // The length is given because the bytes start with zeros. The filling is
                    // computed, 0 for the first byte and 138 for the second, so a failure can be
                    // repeated exactly.
                    QByteArray b("\0\0\1\xBA", 4);
                    for (int i = 0; i < 5000; ++i)
                        b.append(static_cast<char>((i * 7919) % 251));
                    return b;
                }},
        BadFile{"truncated_mpeg", ImportFormat::Movie,
                [](const QString& d) {
                    return Truncated(
                        Made(d, [](auto& p) { return fx::WriteMpeg2(p, 64, 48, 5, 25); }), 0.02);
                }},
        BadFile{"truncated_dicom", ImportFormat::Auto,
                [](const QString& d) { return Truncated(DicomOf(d), 0.6); }},
        BadFile{"dicom_10000_nested_sequences", ImportFormat::Auto,
                [](const QString&) { return badinputs::NestedSequences(10000); }},
        BadFile{"dicom_466_bytes_declaring_60000x60000", ImportFormat::Auto,
                [](const QString&) { return badinputs::HugeDeclaredImage(); }},
        BadFile{"dicom_pixel_data_shorter_than_declared", ImportFormat::Auto,
                [](const QString&) { return badinputs::ShortPixelData(); }},
        BadFile{"not_dicom_at_all", ImportFormat::Auto,
                [](const QString&) { return QByteArray(300, 'x'); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The bad input cases expect an error, which a faulty generator would cause as well. Reading a
// nesting of 20 shows that the generated structure is sound and that it's the depth of 10000 that
// gets refused.
TEST(BadInputFiles, AreTheSizesTheirNamesSay) {
    EXPECT_EQ(badinputs::HugeDeclaredImage().size(), 466);
    // A modest nesting depth is fine; only the deep one is refused.
    QTemporaryDir dir;
    WriteAll(dir.filePath("n.dcm"), badinputs::NestedSequences(20));
    DicomError error;
    EXPECT_TRUE(ReadDicomFile(dir.filePath("n.dcm"), error)) << error.description.toStdString();
}

// Inputs found by fuzzing, kept under tests/data and named after what they broke.
TEST(KeptReproductions, GiveNoImageAndReturnPromptly) {
    struct Case {
        const char* file;
        ImportFormat format; // Auto: read as DICOM
    };
    const Case cases[] = {
        {"dicom_jpeg_header_looping_dcmtk_bit_depth_scan.dcm", ImportFormat::Auto},
        {"bmp_header_overflowing_row_size.bmp", ImportFormat::Bmp}};
    for (const Case& c : cases) {
        const QString path =
            QStringLiteral(TORVELLE_TEST_DATA_DIR "/") + QString::fromLatin1(c.file);
        // A missing file would also give an error and so pass the checks below without testing
        // anything.
        ASSERT_TRUE(QFile::exists(path)) << c.file;
        DicomError error;
        if (c.format == ImportFormat::Auto) {
            auto image = ReadDicomFile(path, error);
            if (image) {
                // The result doesn't matter; the call has to come back from walking the damaged
                // dataset before decoding is tried.
                image->attributes();
                EXPECT_FALSE(image->decodeFrame(0, &error)) << c.file;
            }
        } else {
            DicomImage image;
            EXPECT_FALSE(ImportFile(image, path, c.format, error)) << c.file;
        }
        EXPECT_TRUE(error.failed()) << c.file;
    }
}
// Unlike the lossless syntaxes, this one changes the pixels, so the comparison is by tolerance and
// the image in memory has to be shown untouched.
TEST(DicomFile, GreyAndColourPicturesCanBeWrittenAsLossyJpeg) {
    QTemporaryDir dir;
    for (const auto kind : {fx::TiffKind::Grey8, fx::TiffKind::Rgb}) {
        const QString tif = dir.filePath("s.tif");
        ASSERT_TRUE(fx::WriteTiff(tif, 64, 48, kind));
        auto image = Imported(tif, ImportFormat::Tiff);
        ASSERT_TRUE(image);
        const auto original = image->decodeFrame();
        ASSERT_TRUE(original);
        // Taken before the write, so that attributes added to the image in memory on the way, such
        // as a lossy mark, would change the count.
        const auto before = image->attributes(false);
        auto read = WrittenAndRead(*image, dir.filePath("j.dcm"), uids::JpegBaseline);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->transferSyntax(), uids::JpegBaseline);
        // The same instance, sent or written lossy; the image in memory is left as it was.
        EXPECT_EQ(read->sopInstanceUid(), image->sopInstanceUid());
        EXPECT_EQ(image->attributes(false).size(), before.size());
        EXPECT_EQ(image->transferSyntax(), uids::ExplicitVrLittleEndian);
        const auto decoded = read->decodeFrame();
        ASSERT_TRUE(decoded);
        // Equal sizes are asserted first, since the loop uses one index for both arrays.
        ASSERT_EQ(decoded->bytes.size(), original->bytes.size());
        // A step of 97 leaves remainder 1 when divided by 3, so successive samples move through
        // red, green and blue in turn. That makes 96 samples for the 9216 bytes of the colour
        // picture and 32 for the 3072 of the grey one.
        for (size_t i = 0; i < decoded->bytes.size(); i += 97)
            EXPECT_NEAR(decoded->bytes[i], original->bytes[i], 24) << i;
    }
}

// An ordered study is known after a restart only from its stored images: what the order wrote
// into a file reads back as the same order, and an image of a study without one reads as none.
TEST(StudyOrderOf, AnOrderWrittenIntoAStoredImageReadsBackTheSame) {
    QTemporaryDir dir;
    StudyOrder full;
    full.accessionNumber = "A-17";
    full.requestedProcedureId = "RP-2";
    full.scheduledProcedureStepId = "SPS-9";
    full.referringPhysicianName = "Nowak^Zofia";
    full.patientSpeciesDescription = "Canine";
    full.patientBreedDescription = "Beagle";
    full.responsiblePerson = "Brien^Mary";
    full.responsiblePersonRole = "OWNER";
    StudyOrder stepOnly;
    stepOnly.scheduledProcedureStepId = "SPS-1";
    StudyOrder accessionOnly; // the operator's own accession number is no order
    accessionOnly.accessionNumber = "A-1";
    // What is written and what is read back are separate, because an accession number alone goes
    // in and no order comes out.
    const struct {
        const char* what;
        StudyOrder written, read;
    } cases[] = {{"a full order", full, full},
                 {"only a step", stepOnly, stepOnly},
                 {"only an accession number", accessionOnly, {}},
                 {"no order", {}, {}}};
    for (const auto& c : cases) {
        DicomImage image;
        // This image isn't built by Imported(), so it has to get its class and instance UID here.
        ASSERT_TRUE(image.setText(tags::SopClassUid, uids::SecondaryCaptureImageStorage));
        image.setSopInstanceUid("1.2.826.0.1.3680043.9.7433.9.1");
        DicomError error;
        ASSERT_TRUE(PutStudyOrder(image, c.written, &error)) << error.description.toStdString();
        // For the case with only an accession number, the number is set straight on the image, as
        // if the operator had typed it. The file then holds it for certain, and reading still has
        // to give an empty order.
        if (c.written.isEmpty() && !c.written.accessionNumber.isEmpty())
            image.setText(tags::AccessionNumber, c.written.accessionNumber);
        const std::unique_ptr<DicomImage> read = WrittenAndRead(image, dir.filePath("order.dcm"));
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(StudyOrderOf(*read), c.read) << c.what;
    }
}
