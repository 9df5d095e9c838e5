// What the readers refuse and why, and the kinds of valid objects other systems send that they
// must take: JPEG 2000, 32-bit grey, objects without pixels, MPEG elementary streams.
#include "BadInputs.h"
#include "DamagedCorpus.h"
#include "ImageFixtures.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/DicomStructure.h"
#include "dicomnet/MovieDecoder.h"
#include "dicomnet/MovieSyntax.h"
#include "dicomnet/Thumbnail.h"
#include "support/LanguageDbFixture.h"
#include "support/Peers.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace torvelle;
namespace fx = torvelle::fixtures;

namespace {

// The file is closed when the local QFile goes out of scope, so its bytes are complete by the time
// the caller hands the path to a reader. An existing file of that name is overwritten.
QString Write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Gives a 64 x 48 image that can be written as a DICOM file. Failures are recorded by the
// expectations, while the returned pointer is set either way. The UID is the same for each image,
// so tests tell their files apart by path.
std::unique_ptr<DicomImage> ImportedTiff(const QString& path, fx::TiffKind kind) {
    EXPECT_TRUE(fx::WriteTiff(path, 64, 48, kind));
    auto image = std::make_unique<DicomImage>();
    DicomError error;
    EXPECT_TRUE(ImportFile(*image, path, ImportFormat::Tiff, error));
    image->setSopInstanceUid(QStringLiteral("1.2.3.4"));
    image->setText(tags::SopClassUid, QString::fromLatin1(uids::SecondaryCaptureImageStorage));
    return image;
}

// An image built in code: rows x columns of 32-bit grey values.
DicomImage Gray32(int columns, int rows, bool isSigned, const std::vector<qint64>& values) {
    DicomImage image;
    image.setSopInstanceUid(QStringLiteral("1.2.3.32"));
    image.setText(tags::SopClassUid, QStringLiteral("1.2.840.10008.5.1.4.1.1.7.2"));
    image.setText(tags::SamplesPerPixel, "1");
    image.setText(tags::PhotometricInterpretation, "MONOCHROME2");
    image.setText(tags::Rows, QString::number(rows));
    image.setText(tags::Columns, QString::number(columns));
    image.setText(tags::BitsAllocated, "32");
    image.setText(tags::BitsStored, "32");
    // The high bit, one less than the bits stored: 31 for 32 bits.
    image.setText(Tag{0x0028, 0x0102}, "31");
    // Pixel representation: 1 means two's complement, 0 unsigned.
    image.setText(Tag{0x0028, 0x0103}, isSigned ? "1" : "0");
    QByteArray bytes;
    for (qint64 v : values) {
        // The values come as 64-bit numbers so that one list type can hold both -30000 and
        // 3000000000. The cast keeps the low 32 bits: -5 becomes 0xFFFFFFFB, which a signed image
        // reads back as -5. The bytes are appended in the machine's own order.
        const quint32 word = static_cast<quint32>(v);
        bytes.append(reinterpret_cast<const char*>(&word), 4);
    }
    image.setBytes(tags::PixelData, bytes);
    return image;
}

} // namespace

// Covers the two things the walk over the elements refuses, wrong order and too many of them, and
// between them a large file in good order that must still read.
TEST(DicomStructure, ElementsOutOfOrderAreRefusedBeforeTheToolkitParsesThem) {
    QTemporaryDir dir;
    // 2 MB of 200,000 elements in descending order: minutes for DCMTK, nothing for the walk.
    const QByteArray hostile = badinputs::OutOfOrderElements(200000);
    // Guards the input itself: 200,000 elements have to take at least ten bytes each, or the test
    // would no longer show that a big file is refused quickly.
    EXPECT_GE(hostile.size(), 2000000);
    DicomError error;
    EXPECT_FALSE(ReadDicomFile(Write(dir, "disorder.dcm", hostile), error));
    EXPECT_EQ(error.reason, DicomFailure::Damaged);
    // The reason alone would also fit other damage; the wording shows that the order was what got
    // the file refused.
    EXPECT_TRUE(error.description.contains("out of order")) << error.description.toStdString();
    // The same number in order is a large file, not a damaged one; too many is refused.
    EXPECT_TRUE(ReadDicomFile(Write(dir, "many.dcm", badinputs::ManyElements(100000)), error))
        << error.description.toStdString();
    // Cleared so that a text left over from the earlier refusal cannot satisfy the check below.
    // The next file holds just one element more than the limit.
    error = {};
    EXPECT_FALSE(
        ReadDicomFile(Write(dir, "toomany.dcm", badinputs::ManyElements(kMaxElements + 1)), error));
    EXPECT_TRUE(error.description.contains("more than")) << error.description.toStdString();
}

// Each case pairs an input with the reason it must give. The reason matters to callers because
// lasting() is derived from it: a lasting failure will not go away by trying again, a passing one
// may.
TEST(DicomRead, RefusesWhatItCannotHoldWithAReasonThatTellsLastingFromPassing) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.dcm");
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. A reader that opened the path before looking at its type would hang this test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        DicomFailure reason;
    };
    // The pixel cases declare far more than they hold: 48 x 65535 pixels of one bit need 6 bytes a
    // row, 393,210 in all, against 3 KB. 60000 x 60000 is 3.6 billion pixels, so the refusal must
    // come from comparing sizes, before a buffer of that size is asked for.
    const Case cases[] = {
        {"missing", dir.filePath("gone.dcm"), DicomFailure::CannotRead},
        {"a FIFO, without waiting for a writer", fifo, DicomFailure::NotAnImage},
        {"no DICOM at all", Write(dir, "text.dcm", QByteArray(300, 'x')), DicomFailure::NotAnImage},
        {"nested too deep", Write(dir, "deep.dcm", badinputs::NestedSequences(100)),
         DicomFailure::Damaged},
        {"pixel data shorter than its header", Write(dir, "short.dcm", badinputs::ShortPixelData()),
         DicomFailure::PixelsDoNotFit},
        {"48 x 65535 pixels of 1 bit in 3 KB",
         Write(dir, "onebit.dcm", badinputs::OneBitImageLongerThanItsPixels()),
         DicomFailure::PixelsDoNotFit},
        {"60000 x 60000 in 466 bytes", Write(dir, "huge.dcm", badinputs::HugeDeclaredImage()),
         DicomFailure::PixelsDoNotFit},
    };
    for (const Case& c : cases) {
        DicomError error;
        EXPECT_FALSE(ReadDicomFile(c.path, error)) << c.name;
        EXPECT_EQ(error.reason, c.reason) << c.name << ": " << error.description.toStdString();
        // The error's own answer has to agree with the free function for the same reason, so that
        // the two cannot drift apart.
        EXPECT_EQ(error.lasting(), IsLastingFailure(c.reason)) << c.name;
    }
    // Writing where nothing can be written is a passing failure.
    DicomImage image;
    image.setSopInstanceUid(QStringLiteral("1.2.3"));
    DicomError error;
    // The parent folders do not exist and the writer is not expected to create them. Since they
    // may appear later, the failure counts as passing.
    EXPECT_FALSE(WriteDicomFile(image, dir.filePath("no/such/folder/x.dcm"), {}, error));
    EXPECT_EQ(error.reason, DicomFailure::CannotWrite);
    EXPECT_FALSE(error.lasting());
}

TEST(DicomRead, AnImageHeaderWithoutPixelsOrWithTooFewFragmentsIsRefused) {
    QTemporaryDir dir;
    auto image = ImportedTiff(dir.filePath("g.tif"), fx::TiffKind::Grey8);
    ASSERT_TRUE(image);
    DicomError error;
    // Rows and columns, but the pixel data gone.
    image->remove(tags::PixelData);
    // The writer accepts an image without its pixels; it is the reader that must refuse it. An
    // object with no image header at all is a different case and does read, as the
    // ObjectsWithoutPixels tests show.
    ASSERT_TRUE(WriteDicomFile(*image, dir.filePath("nopixels.dcm"), {}, error));
    EXPECT_FALSE(ReadDicomFile(dir.filePath("nopixels.dcm"), error));
    EXPECT_EQ(error.reason, DicomFailure::PixelsDoNotFit);
    // Five frames declared, one compressed fragment held.
    auto frames = ImportedTiff(dir.filePath("f.tif"), fx::TiffKind::Grey8);
    frames->setText(tags::NumberOfFrames, "5");
    const QString native = dir.filePath("frames.dcm");
    // One frame is declared while the file is compressed, which matches the pixels held. The count
    // is raised to 5 afterwards in the finished file, so header and fragments disagree there
    // without the encoder having seen it.
    frames->setText(tags::NumberOfFrames, "1");
    ASSERT_TRUE(WriteDicomFile(*frames, native, uids::JpegLossless, error));
    fx::RunTool("dcmodify", {"-nb", "-i", "(0028,0008)=5", native});
    // Cleared so that the reason checked below can come from this read alone.
    error = {};
    EXPECT_FALSE(ReadDicomFile(native, error));
    EXPECT_EQ(error.reason, DicomFailure::PixelsDoNotFit) << error.description.toStdString();
}

// The tool gdcmconv plays the other system: an uncompressed file is written, recoded to JPEG 2000
// outside our code, and then read, decoded and written uncompressed again. Grey in 8 and 16 bits
// and colour take the same path.
TEST(Jpeg2000, LosslessAndLossyFilesOfOtherSystemsDecodeAndCanBeWrittenUncompressed) {
    QTemporaryDir dir;
    for (const auto kind : {fx::TiffKind::Grey8, fx::TiffKind::Grey16, fx::TiffKind::Rgb}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto image = ImportedTiff(dir.filePath("s.tif"), kind);
        ASSERT_TRUE(image);
        // Decoded before anything is written, this is the reference for the format, the byte count
        // and, when lossless, the values.
        const auto original = image->decodeFrame();
        ASSERT_TRUE(original);
        const QString plain = dir.filePath("plain.dcm");
        DicomError error;
        ASSERT_TRUE(WriteDicomFile(*image, plain, {}, error));
        for (const bool lossy : {false, true}) {
            const QString j2k = dir.filePath(lossy ? "lossy.dcm" : "lossless.dcm");
            // The option goes in front of the file names, giving --lossy --j2k plain.dcm
            // lossy.dcm. Without it gdcmconv compresses losslessly.
            QStringList arguments{"--j2k", plain, j2k};
            if (lossy)
                arguments.prepend("--lossy");
            fx::RunTool("gdcmconv", arguments);
            auto read = ReadDicomFile(j2k, error);
            ASSERT_TRUE(read) << error.description.toStdString();
            EXPECT_EQ(read->transferSyntax(), lossy ? uids::Jpeg2000 : uids::Jpeg2000Lossless);
            const auto decoded = read->decodeFrame(0, &error);
            ASSERT_TRUE(decoded) << error.description.toStdString();
            EXPECT_EQ(decoded->format, original->format);
            // This size and the format are what a lossy picture can be held to; its values may
            // differ from the original.
            ASSERT_EQ(decoded->bytes.size(), original->bytes.size());
            if (!lossy) {
                // Compared as a plain condition, so a mismatch is reported without printing
                // thousands of bytes.
                EXPECT_TRUE(decoded->bytes == original->bytes);
            }
            // Sent to an archive that takes only uncompressed pixels, it is decoded whole.
            auto uncompressed = dir.filePath("uncompressed.dcm");
            ASSERT_TRUE(WriteDicomFile(*read, uncompressed, uids::ExplicitVrLittleEndian, error))
                << error.description.toStdString();
            auto again = ReadDicomFile(uncompressed, error);
            ASSERT_TRUE(again);
            // Compared with the decoded JPEG 2000 picture and not with the original, so equality
            // is required in the lossy round too: writing uncompressed must lose nothing further.
            EXPECT_EQ(again->decodeFrame()->bytes, decoded->bytes);
            // Writing in another syntax must leave the image in memory as it was read, since the
            // caller may go on to store or send it in its own syntax.
            EXPECT_EQ(read->transferSyntax(), lossy ? uids::Jpeg2000 : uids::Jpeg2000Lossless);
        }
    }
}

// Both files have a readable DICOM header, so the mismatch comes out when the frame is decoded: in
// one the header declares another height than the codestream, in the other the codestream is
// garbage after its main header.
TEST(Jpeg2000, ACodestreamThatIsNotThePictureOfItsHeaderIsRefused) {
    QTemporaryDir dir;
    auto image = ImportedTiff(dir.filePath("s.tif"), fx::TiffKind::Grey8);
    const QString plain = dir.filePath("plain.dcm");
    DicomError error;
    ASSERT_TRUE(WriteDicomFile(*image, plain, {}, error));
    const QString j2k = dir.filePath("j2k.dcm");
    fx::RunTool("gdcmconv", {"--j2k", plain, j2k});
    const QString taller = dir.filePath("taller.dcm");
    QFile::copy(j2k, taller);
    // The header now says 96 rows while the codestream still holds 48. The option -nb keeps
    // dcmodify from leaving a backup file.
    fx::RunTool("dcmodify", {"-nb", "-m", "(0028,0010)=96", taller});
    QByteArray bytes = fx::ReadFileBytes(j2k);
    // Garbage from the first tile's header on.
    const qsizetype tile = bytes.indexOf(QByteArray("\xFF\x90", 2));
    // 0xFF 0x90 is the JPEG 2000 marker that starts a tile part. What lies before it, the
    // codestream's main header included, stays intact, so the size it states still agrees with the
    // DICOM header.
    ASSERT_GT(tile, 0);
    // The filling is a fixed pattern and therefore the same in each run: 7919 is odd, so the low
    // byte goes through 256 different values before it repeats. The last 16 bytes of the file are
    // left as they were.
    for (qsizetype i = tile; i < bytes.size() - 16; ++i)
        bytes[i] = static_cast<char>((i * 7919) & 0xFF);
    const QString garbage = Write(dir, "garbage.dcm", bytes);
    for (const QString& path : {taller, garbage}) {
        auto read = ReadDicomFile(path, error);
        // Reading must succeed here, otherwise the refusal below would not be the decoder's.
        ASSERT_TRUE(read) << error.description.toStdString();
        error = {};
        EXPECT_FALSE(read->decodeFrame(0, &error)) << path.toStdString();
        // The file itself is at fault, so decoding it again later cannot help.
        EXPECT_TRUE(error.lasting()) << error.description.toStdString();
    }
}

// A 32-bit image is decoded to 16-bit grey plus a slope and an intercept. What must survive is the
// value computed from the three, not the stored number.
TEST(Gray32, PixelsDecodeWithTheirValuesKeptThroughTheRescale) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool isSigned;
        std::vector<qint64> values;
        double tolerance; // in the file's units
    };
    // The first two ranges span 10,001 and 50,001 values, which fit into the 65,536 steps of 16
    // bits, so no error is allowed. The third spans 3,000,000,000, and 3e9 / 65535 makes one step
    // about 45,777 wide; a value may be off by at most that.
    const Case cases[] = {
        {"a narrow range, exactly", false, {70000, 70001, 70100, 75000, 80000, 70000}, 0},
        {"negative values", true, {-30000, -5, 0, 12, 20000, -3}, 0},
        {"a range wider than 16 bits", false, {0, 1, 1000000, 3000000000, 7, 65536}, 3e9 / 65535},
    };
    for (const Case& c : cases) {
        DicomImage image = Gray32(3, 2, c.isSigned, c.values);
        DicomError error;
        ASSERT_TRUE(WriteDicomFile(image, dir.filePath("g32.dcm"), {}, error));
        auto read = ReadDicomFile(dir.filePath("g32.dcm"), error);
        ASSERT_TRUE(read) << c.name << error.description.toStdString();
        const auto pixels = read->decodeFrame(0, &error);
        ASSERT_TRUE(pixels) << c.name << error.description.toStdString();
        // Required before the loop, which reads the pixels through gray16().
        ASSERT_EQ(pixels->format, PixelData::Format::Gray16);
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(pixels->gray16()[i] * pixels->rescaleSlope + pixels->rescaleIntercept,
                        static_cast<double>(c.values[i]), c.tolerance)
                << c.name << " pixel " << i;
        // Seen and cut like any grey image.
        Log log(dir.filePath("Logs"));
        EXPECT_TRUE(ExportFile(*read, dir.filePath("g32.jpg"), log)) << c.name;
        // The cut starts at column 1 of row 0, so its first pixel is the second value of the case.
        // That is why it is compared with values[1] below.
        auto cut = read->subImage(1, 0, 2, 2, 1.0, 0, &error);
        ASSERT_TRUE(cut) << c.name;
        const auto cutPixels = cut->decodeFrame();
        ASSERT_TRUE(cutPixels);
        // The cut is converted back with its own slope and intercept, which need not equal those
        // of the full image.
        EXPECT_NEAR(cutPixels->gray16()[0] * cutPixels->rescaleSlope + cutPixels->rescaleIntercept,
                    static_cast<double>(c.values[1]), c.tolerance)
            << c.name;
    }
}

// Objects with no image in them are written, read back and exported. Their SOP class must lead to
// the right kind, and the kind to the right word on the picture.
TEST(ObjectsWithoutPixels, ReadAndGetAThumbnailThatNamesTheirKind) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    struct Case {
        const char* sopClass;
        const char* modality;
        DicomObjectKind kind;
    };
    // The last entry belongs to none of the named kinds and must fall back to Other instead of
    // being refused.
    const Case cases[] = {
        {"1.2.840.10008.5.1.4.1.1.88.33", "SR", DicomObjectKind::Report},
        {"1.2.840.10008.5.1.4.1.1.481.5", "RTPLAN", DicomObjectKind::Plan},
        {"1.2.840.10008.5.1.4.1.1.9.1.1", "ECG", DicomObjectKind::Waveform},
        {"1.2.840.10008.5.1.4.1.1.11.1", "PR", DicomObjectKind::Presentation},
        {"1.2.840.10008.5.1.4.1.1.104.1", "DOC", DicomObjectKind::Document},
        {"1.2.840.10008.5.1.4.1.1.66", "REG", DicomObjectKind::Other},
    };
    // The six words differ from one another; equal words would give equal pictures and break the
    // comparison in the loop.
    ObjectKindNames names;
    names.report = QStringLiteral("Befund");
    names.plan = QStringLiteral("Plan");
    names.waveform = QStringLiteral("Kurve");
    names.presentation = QStringLiteral("Darstellung");
    names.document = QStringLiteral("Dokument");
    names.other = QStringLiteral("Objekt");
    QImage first;
    for (const Case& c : cases) {
        // Carries no rows, columns or pixel data, which is what sets it apart from the damaged
        // image header refused earlier in this file.
        DicomImage object;
        object.setSopInstanceUid(QStringLiteral("1.2.3.9"));
        object.setText(tags::SopClassUid, QString::fromLatin1(c.sopClass));
        object.setText(tags::Modality, QString::fromLatin1(c.modality));
        object.setPatientName(QStringLiteral("Smith^Bella"));
        DicomError error;
        const QString path = dir.filePath("object.dcm");
        ASSERT_TRUE(WriteDicomFile(object, path, {}, error));
        auto read = ReadDicomFile(path, error);
        ASSERT_TRUE(read) << c.modality << error.description.toStdString();
        EXPECT_FALSE(read->hasPixels());
        EXPECT_EQ(read->kind(), c.kind) << c.modality;
        // Named by modality so that each case has a thumbnail file of its own, while object.dcm is
        // overwritten.
        const QString thumbnail = dir.filePath(QStringLiteral("%1.jpg").arg(c.modality));
        ASSERT_TRUE(ExportFile(*read, thumbnail, log, names)) << c.modality;
        const QImage picture(thumbnail);
        // The same 100 x 100 size that an image in an unsupported layout gets for its kind
        // picture.
        EXPECT_EQ(picture.size(), QSize(100, 100));
        // The name is drawn: every kind looks different.
        if (first.isNull())
            first = picture;
        else
            EXPECT_NE(picture, first) << c.modality;
    }
    // Having no pixels is normal for these objects, so drawing the kind picture must not be logged
    // as an error.
    EXPECT_EQ(fx::ReadFileBytes(log.errorLogPath()), QByteArray());
}

TEST(ObjectsWithoutPixels, TheNamesOfTheirKindsComeInTheOperatorsLanguage) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    // Pairs a language number with the word for a report in that language. The remaining kinds are
    // checked below just for having a name.
    const std::pair<int, const char*> cases[] = {{0, "Befund"}, {1, "Report"}, {2, "Rapport"}};
    for (const auto& [language, report] : cases) {
        LanguageDatabase db(test::BuiltLanguageDb(), language, log);
        const ObjectKindNames names = LoadObjectKindNames(db);
        EXPECT_EQ(names.of(DicomObjectKind::Report), report);
        for (DicomObjectKind kind :
             {DicomObjectKind::Plan, DicomObjectKind::Waveform, DicomObjectKind::Presentation,
              DicomObjectKind::Document, DicomObjectKind::Other})
            EXPECT_FALSE(names.of(kind).isEmpty()) << language;
        // An image shows its own pixels, so its kind has no word to draw.
        EXPECT_TRUE(names.of(DicomObjectKind::Image).isEmpty());
    }
}

// One MPEG-2 movie is put into three containers. Two of them must be recognised with the same
// facts, and the third must be turned away although its pictures are the same.
TEST(MovieDecoder, OpensProgramAndElementaryStreamsOnly) {
    QTemporaryDir dir;
    const QString program = dir.filePath("program.mpg");
    ASSERT_TRUE(fx::WriteMpeg2(program, 352, 288, 12, 30));
    const QString elementary = dir.filePath("elementary.mpg");
    // The option -c copy moves the coded pictures over without recoding them, so frame count, rate
    // and profile must come out the same whatever the container.
    fx::RunTool("ffmpeg", {"-loglevel", "quiet", "-i", program, "-c", "copy", "-f", "mpeg2video",
                           elementary});
    const QString transport = dir.filePath("transport.mpg");
    fx::RunTool("ffmpeg",
                {"-loglevel", "quiet", "-i", program, "-c", "copy", "-f", "mpegts", transport});
    struct Case {
        QString path;
        const char* container;
    };
    // The second member is FFmpeg's name for the format: mpeg is a program stream, mpegvideo a
    // bare elementary stream.
    for (const Case& c : {Case{program, "mpeg"}, Case{elementary, "mpegvideo"}}) {
        DicomError error;
        const auto facts = ProbeMovieFile(c.path, error);
        ASSERT_TRUE(facts) << c.container << error.description.toStdString();
        EXPECT_EQ(facts->container, c.container);
        EXPECT_EQ(facts->codec, "mpeg2video");
        EXPECT_EQ(facts->frames, 12);
        EXPECT_DOUBLE_EQ(facts->frameRate, 30.0);
        EXPECT_TRUE(facts->mainProfileAtMainLevel());
        // The stream imports as a movie whatever its container.
        DicomImage movie;
        ASSERT_TRUE(ImportFile(movie, c.path, ImportFormat::Movie, error));
        EXPECT_EQ(movie.frameCount(), 12);
        // A whole rate is stored without decimals: 30.0 becomes "30".
        EXPECT_EQ(movie.text(tags::CineRate), "30");
    }
    // Another container is no movie of ours, even when it holds MPEG-2.
    DicomError error;
    EXPECT_FALSE(ProbeMovieFile(transport, error));
    // FFmpeg could open this file, so the refusal has to come from limiting the containers, not
    // from a failed decode.
    EXPECT_EQ(error.reason, DicomFailure::NotAnImage);
}

// A playlist is text that names further files to open. Behind a movie's name it must be refused by
// its content, and the segment it names must stay untouched, which the kernel is asked to witness.
TEST(MovieDecoder, APlaylistNamedLikeAMovieFailsAtOnceAndReadsNoOtherFile) {
    QTemporaryDir dir;
    const QString segment = dir.filePath("segment0.mpg");
    ASSERT_TRUE(fx::WriteMpeg2(segment, 64, 48, 5, 25));
    // Non-blocking, so that reading the events at the end returns at once when there are none; a
    // blocking read would wait for ever in just the case that passes.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch is set after the segment has been written, so that the fixture's own opening of it
    // is not counted.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(segment).constData(), IN_OPEN | IN_ACCESS),
              0);
    for (const char* end : {"#EXT-X-ENDLIST\n", ""}) { // finished, and live for ever
        // The segment is named by its full path and really exists, so a demuxer that followed the
        // playlist would succeed in opening it and leave an event.
        const QByteArray playlist = QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n") +
                                    QFile::encodeName(segment) + "\n" + end;
        const QString path = Write(dir, "playlist.mpg", playlist);
        DicomError error;
        EXPECT_FALSE(ProbeMovieFile(path, error));
        EXPECT_EQ(error.reason, DicomFailure::NotAnImage);
        DicomImage image;
        EXPECT_FALSE(ImportFile(image, path, ImportFormat::Movie, error));
        // A refused import must not leave pixel data behind in the caller's image.
        EXPECT_FALSE(image.exists(tags::PixelData));
    }
    char events[4096];
    // With no event waiting, the read gives -1. A positive count would mean that the segment was
    // opened or read.
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the segment was opened";
    ::close(watch);
}

TEST(MovieDecoder, AStoredStreamPlaysFrameByFrameAndStartsAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("m.mpg");
    ASSERT_TRUE(fx::WriteMpeg2(path, 64, 48, 7, 25));
    DicomError error;
    // The decoder is fed the bytes of the stream, not a path, as it is when the movie comes out of
    // a DICOM object.
    auto decoder = MovieDecoder::openStream(fx::ReadFileBytes(path), error);
    ASSERT_TRUE(decoder) << error.description.toStdString();
    // The second round repeats the checks after a rewind, which must bring back the first frame
    // and the full count.
    for (int round = 0; round < 2; ++round) {
        // Starts at 1 because the first frame is already decoded when the stream is opened or
        // rewound; next() then succeeds six times for seven frames.
        int frames = 1;
        EXPECT_EQ(decoder->frame().width, 64);
        EXPECT_EQ(decoder->frame().format, PixelData::Format::Rgb24);
        while (decoder->next())
            ++frames;
        EXPECT_EQ(frames, 7);
        ASSERT_TRUE(decoder->rewind(&error));
    }
}

TEST(ImportLimits, APictureLargerThanTheBoundIsRefusedBeforeItIsDecoded) {
    QTemporaryDir dir;
    // 65500 x 21862 declared in a few hundred bytes: refused by the bound, nothing allocated.
    const QString jpeg = dir.filePath("p.jpg");
    ASSERT_TRUE(fx::WriteJpeg(jpeg, 64, 48));
    const QString huge =
        Write(dir, "huge.jpg", badinputs::JpegClaimingHugeSize(fx::ReadFileBytes(jpeg)));
    DicomImage image;
    DicomError error;
    // The file is a real small JPEG whose header claims the huge size. The refusal must name the
    // default bound of 16384 pixels a side, which shows that it was the limit that stopped it and
    // not a failed decode.
    EXPECT_FALSE(ImportFile(image, huge, ImportFormat::Jpeg, error));
    EXPECT_EQ(error.reason, DicomFailure::TooLarge);
    EXPECT_TRUE(error.description.contains("16384")) << error.description.toStdString();
    // Tests the edge of the bound with the real 64 x 48 picture: a limit of 63 refuses it for its
    // longer side, and 64 accepts it, so a side equal to the limit is still allowed.
    ImportLimits small;
    small.maxPictureSide = 63;
    EXPECT_FALSE(ImportFile(image, jpeg, ImportFormat::Jpeg, small, error));
    EXPECT_EQ(error.reason, DicomFailure::TooLarge);
    small.maxPictureSide = 64;
    EXPECT_TRUE(ImportFile(image, jpeg, ImportFormat::Jpeg, small, error));
}

// MP4 and QuickTime are accepted for H.264 alone. Other codecs in them are refused as unsupported,
// which tells the user more than being told that the file is no movie.
TEST(MovieDecoder, OpensH264InMp4AndQuickTimeAndRefusesOtherCodecsThereWithTheReason) {
    TORVELLE_NEEDS_PROGRAMS("ffmpeg");
    QTemporaryDir dir;
    const QString mp4 = dir.filePath("h264.mp4");
    ASSERT_TRUE(fx::WriteH264Mp4(mp4, 320, 240, 10, 25));
    const QString quickTime = dir.filePath("h264.mov");
    // Copies the coded stream into a QuickTime file, the container being chosen by the ending, so
    // both files must give the same facts.
    fx::RunTool("ffmpeg", {"-loglevel", "quiet", "-i", mp4, "-c", "copy", quickTime});
    for (const QString& path : {mp4, quickTime}) {
        DicomError error;
        const auto facts = ProbeMovieFile(path, error);
        ASSERT_TRUE(facts) << path.toStdString() << error.description.toStdString();
        EXPECT_EQ(facts->codec, "h264");
        EXPECT_EQ(facts->frames, 10);
        EXPECT_DOUBLE_EQ(facts->frameRate, 25.0);
        EXPECT_EQ(SyntaxThatFits(*facts), MovieSyntax::H264High41);
        DicomImage movie;
        ASSERT_TRUE(ImportFile(movie, path, ImportFormat::Movie, error));
        // The syntax is stored with the imported object and has to match what SyntaxThatFits chose
        // from the facts.
        EXPECT_EQ(movie.transferSyntax(), uids::H264HighLevel41);
        EXPECT_EQ(movie.frameCount(), 10);
        // The stored stream is an elementary stream that decodes frame by frame on its own.
        const auto last = DecodeMovieFrame(movie.movieStream(), 9, &error);
        // Frames count from 0, so index 9 is the last of the ten. Getting it shows that the stored
        // stream can be decoded to its end without the container's index.
        ASSERT_TRUE(last) << error.description.toStdString();
        EXPECT_EQ(last->width, 320);
    }
    struct Other {
        const char* codec;
        const char* file;
    };
    // MPEG-2 is among the refused ones here although it is accepted in a program stream: what is
    // allowed depends on the container as well as on the codec.
    for (const Other& other : {Other{"mpeg4", "part2.mp4"}, Other{"mjpeg", "motion.mov"},
                               Other{"mpeg2video", "mpeg2.mp4"}}) {
        const QString path = dir.filePath(other.file);
        ASSERT_TRUE(fx::WriteFfmpegMovie(path, 64, 48, 25, other.codec)) << other.codec;
        DicomError error;
        DicomImage movie;
        // The format is left to be detected, so this also shows that detection still ends in the
        // specific reason.
        EXPECT_FALSE(ImportFile(movie, path, ImportFormat::Auto, error)) << other.codec;
        EXPECT_EQ(error.reason, DicomFailure::Unsupported) << other.codec;
        EXPECT_TRUE(error.description.contains("not H.264")) << error.description.toStdString();
    }
}

TEST(MovieSyntax, AStreamIsKeptOnlyWithinItsSyntaxLimits) {
    // Profiles and levels use FFmpeg's numbers. For MPEG-2, profile 4 is Main, level 8 Main and
    // level 4 High; for H.264, 41 means level 4.1, and 578 is baseline (66) plus the flag 512 for
    // constrained. At main level 720 x 576 at 25 comes to 10,368,000 pixels a second, and the same
    // size at 30 to 12,441,600, which is too many.
    struct Case {
        const char* codec;
        int profile, level, width, height;
        double rate;
        MovieSyntax syntax;
    } cases[] = {
        {"mpeg2video", 4, 8, 720, 576, 25, MovieSyntax::Mpeg2MainLevel},
        {"mpeg2video", 4, 8, 720, 480, 29.97, MovieSyntax::Mpeg2MainLevel},
        {"mpeg2video", 4, 8, 720, 576, 30, MovieSyntax::None},
        {"mpeg2video", 4, 8, 720, 576, 50, MovieSyntax::None},
        {"mpeg2video", 4, 8, 719, 576, 25, MovieSyntax::None},
        {"mpeg2video", 4, 4, 1920, 1080, 25, MovieSyntax::Mpeg2HighLevel},
        {"mpeg2video", 4, 4, 1280, 720, 60, MovieSyntax::Mpeg2HighLevel},
        {"mpeg2video", 4, 4, 1024, 768, 25, MovieSyntax::None},
        {"mpeg2video", 4, 4, 1920, 1080, 50, MovieSyntax::None},
        {"mpeg1video", -1, -1, 352, 288, 25, MovieSyntax::None},
        {"h264", 100, 41, 1920, 1080, 30, MovieSyntax::H264High41},
        {"h264", 77, 31, 1280, 720, 60, MovieSyntax::H264High41},
        {"h264", 578, 30, 640, 480, 30, MovieSyntax::H264High41},
        {"h264", 66, 30, 640, 480, 30, MovieSyntax::None}, // baseline may use what High lacks
        {"h264", 100, 42, 1920, 1080, 60, MovieSyntax::None},
        {"h264", 100, 51, 3840, 2160, 30, MovieSyntax::None},
        {"h264", 110, 41, 1280, 720, 25, MovieSyntax::None}, // High 10
    };
    for (const Case& c : cases) {
        MovieFacts facts;
        facts.codec = c.codec;
        facts.profile = c.profile;
        facts.level = c.level;
        facts.width = c.width;
        facts.height = c.height;
        facts.frameRate = c.rate;
        // Fixed for all the cases, so that the outcome depends on the columns of the table alone.
        facts.yuv420 = true;
        EXPECT_EQ(SyntaxThatFits(facts), c.syntax)
            << c.codec << " " << c.width << "x" << c.height << "@" << c.rate;
    }
    // A recoded picture keeps its size where the level allows it, is scaled down where not.
    EXPECT_EQ(H264SizeFor(QSize(720, 576), 30), QSize(720, 576));
    // One pixel over in both directions gives even sides again; 4:2:0 colour is stored at half the
    // width and height.
    EXPECT_EQ(H264SizeFor(QSize(721, 577), 25), QSize(720, 576));
    EXPECT_EQ(H264SizeFor(QSize(1920, 1080), 30), QSize(1920, 1080));
    // Level 4.1 allows 245,760 macroblocks of 16 x 16 a second. 1920 x 1080 takes 120 x 68 = 8,160
    // of them, 244,800 at 30 frames but 489,600 at 60, so at 60 the picture has to shrink to 4,096
    // or fewer.
    const QSize fast = H264SizeFor(QSize(1920, 1080), 60);
    EXPECT_TRUE(FitsH264Level41(fast.width(), fast.height(), 60));
    // Keeps the scaling from going further than needed: 1280 x 720 takes 3,600 macroblocks and
    // would still fit at 60.
    EXPECT_GT(fast.width(), 1200);
    // The tolerance leaves room for rounding the sides to whole numbers.
    EXPECT_NEAR(double(fast.width()) / fast.height(), 16.0 / 9.0, 0.02);
    EXPECT_EQ(H264SizeFor(QSize(3840, 2160), 25), QSize(1920, 1080));
    // At 100,000 frames a second the level leaves about two macroblocks a frame. No usable picture
    // fits, and an empty size says so.
    EXPECT_TRUE(H264SizeFor(QSize(640, 480), 100000).isEmpty());
}

// A damaged MP4 file is turned away by the check of its index, before FFmpeg reads it, with what
// is wrong in words; none is left to the demuxer's allocation or its reading to the time limit.
TEST(MovieDecoder, ADamagedMp4FileIsRefusedForWhatIsWrongWithItsIndex) {
    QTemporaryDir dir;
    // Maps the name of a damage in the corpus to words that the refusal must contain. Both are
    // matched as text, so renaming a damage or rewording a message has to be followed here.
    const std::pair<const char*, const char*> reasons[] = {
        {"MP4 cut inside its index", "index is cut off"},
        {"MP4 cut before its index", "it was not"},
        {"MP4 whose sample sizes claim a billion frames", "claims 1000000000 frames"},
        {"MP4 whose sample times claim a billion frames", "claims 1000000000 frames"},
        {"MP4 whose chunk table points past the end", "points past the end"},
        {"MP4 whose sample sizes reach past the end", "points past the end"},
    };
    // Counts which of the damages the corpus really delivered.
    std::map<std::string, int> seen;
    for (const corpus::DamagedFile& file : corpus::WriteDamagedCorpus(dir.path())) {
        for (const auto& [damage, reason] : reasons) {
            // The corpus can hold damaged files that have no entry in the table; they are passed
            // over.
            if (file.damage != QLatin1String(damage))
                continue;
            SCOPED_TRACE(damage);
            ++seen[damage];
            DicomError error;
            DicomImage movie;
            EXPECT_FALSE(ImportFile(movie, file.path, ImportFormat::Auto, error));
            EXPECT_EQ(error.reason, DicomFailure::Damaged);
            EXPECT_TRUE(error.description.contains(QLatin1String(reason)))
                << error.description.toStdString();
        }
    }
    // Without this the test would pass when no file matched. A damage that was renamed or dropped
    // from the corpus leaves its entry out of the map, and the sizes differ.
    EXPECT_EQ(seen.size(), std::size(reasons));
}
