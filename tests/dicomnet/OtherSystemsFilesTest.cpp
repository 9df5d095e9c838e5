// The files other systems send: every object of pydicom's test corpus whose pixels a standard
// toolkit decodes reads, decodes its first frame and gets a thumbnail of its own pixels.
#include "ImageFixtures.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomImage.h"
#include "dicomnet/Thumbnail.h"
#include "support/Peers.h"
#include "support/StoredImages.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;

namespace {

// Debian's python3-pydicom ships the corpus (MIT licensed); it is a build dependency of the tests.
QString CorpusFile(const char* name) {
    return QDir(QStringLiteral(TORVELLE_PYDICOM_TEST_FILES)).filePath(QString::fromLatin1(name));
}

// The corpus files whose pixels pydicom 2.3 decodes with numpy alone.
const char* const kDecodable[] = {
    "693_J2KI.dcm", "CT_small.dcm", "ExplVR_BigEnd.dcm", "J2K_pixelrep_mismatch.dcm",
    "JPEG2000.dcm", "MR_small.dcm", "MR_small_RLE.dcm", "MR_small_bigendian.dcm",
    "MR_small_expb.dcm", "MR_small_implicit.dcm", "MR_small_jp2klossless.dcm",
    "MR_small_padded.dcm", "SC_jpeg_no_color_transform.dcm", "SC_jpeg_no_color_transform_2.dcm",
    "SC_rgb_dcmtk_+eb+cr.dcm", "SC_rgb_dcmtk_+eb+cy+n1.dcm", "SC_rgb_dcmtk_+eb+cy+n2.dcm",
    "SC_rgb_dcmtk_+eb+cy+np.dcm", "SC_rgb_dcmtk_+eb+cy+s2.dcm", "SC_rgb_dcmtk_+eb+cy+s4.dcm",
    "SC_rgb_gdcm_KY.dcm", "SC_rgb_jpeg.dcm", "SC_rgb_jpeg_app14_dcmd.dcm", "SC_rgb_jpeg_dcmd.dcm",
    "SC_rgb_jpeg_dcmtk.dcm", "SC_rgb_jpeg_lossy_gdcm.dcm", "SC_rgb_rle.dcm", "SC_rgb_rle_16bit.dcm",
    "SC_rgb_rle_16bit_2frame.dcm", "SC_rgb_rle_2frame.dcm", "SC_rgb_rle_32bit.dcm",
    "SC_rgb_rle_32bit_2frame.dcm", "SC_rgb_small_odd.dcm", "SC_rgb_small_odd_jpeg.dcm",
    "SC_ybr_full_422_uncompressed.dcm", "image_dfl.dcm", "liver_1frame.dcm",
    "liver_expb_1frame.dcm", "rtdose.dcm", "rtdose_1frame.dcm", "rtdose_expb.dcm",
    "rtdose_expb_1frame.dcm", "rtdose_rle.dcm", "rtdose_rle_1frame.dcm",
    // DCMTK decodes JPEG Extended 12-bit, though pydicom's numpy handler does not.
    "JPEG-lossy.dcm"};

class CorpusFile_ : public testing::TestWithParam<const char*> {};

TEST_P(CorpusFile_, ReadsDecodesAndGetsAThumbnailOfItsPixels) {
    const QString path = CorpusFile(GetParam());
    ASSERT_TRUE(QFileInfo::exists(path))
        << "python3-pydicom's test files are missing: " << path.toStdString();
    DicomError error;
    const std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
    ASSERT_TRUE(image) << error.description.toStdString();
    ASSERT_TRUE(image->hasPixels());
    const std::optional<PixelData> frame = image->decodeFrame(0, &error);
    ASSERT_TRUE(frame) << error.description.toStdString();
    EXPECT_GT(frame->width, 0);
    // A decode leaves the object as it was: the next one (the thumbnail's, the viewer's) works.
    ASSERT_TRUE(image->decodeFrame(0, &error)) << error.description.toStdString();

    QTemporaryDir dir;
    Log log = Log::Collecting();
    const QString thumbnail = dir.filePath(QStringLiteral("t.jpg"));
    ASSERT_TRUE(ExportFile(*image, thumbnail, log))
        << (log.collected().isEmpty() ? std::string()
                                      : log.collected().first().description.toStdString());
    EXPECT_TRUE(log.collected().isEmpty());
    EXPECT_FALSE(QImage(thumbnail).isNull());

    // Stored as it came, the copy reads back with the same pixels.
    const QString copy = dir.filePath(QStringLiteral("copy.dcm"));
    ASSERT_TRUE(WriteDicomFile(*image, copy, QString(), error)) << error.description.toStdString();
    const std::unique_ptr<DicomImage> back = ReadDicomFile(copy, error);
    ASSERT_TRUE(back) << error.description.toStdString();
    const std::optional<PixelData> again = back->decodeFrame(0, &error);
    ASSERT_TRUE(again) << error.description.toStdString();
    EXPECT_EQ(again->bytes, frame->bytes);
}

// The first frame as pydicom decodes it, in the layout the viewer shows: grey as it is, colour
// as 8-bit RGB.
QByteArray PydicomFrame(const QString& path) {
    const QString script = QStringLiteral(R"(
import sys, warnings, numpy
warnings.simplefilter("ignore")
import pydicom
from pydicom.pixel_data_handlers.util import convert_color_space
ds = pydicom.dcmread(sys.argv[1])
a = ds.pixel_array
if getattr(ds, "NumberOfFrames", 1) > 1:
    a = a[0]
if ds.SamplesPerPixel == 3:
    if ds.PhotometricInterpretation.startswith("YBR_FULL"):
        a = convert_color_space(a, "YBR_FULL", "RGB")
    if ds.BitsAllocated > 8:
        a = a >> (ds.BitsStored - 8)
    a = a.astype(numpy.uint8)
sys.stdout.buffer.write(numpy.ascontiguousarray(a).tobytes())
)");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

// The layouts a conversion of our own unpacks: the pixels are the ones pydicom decodes (colour
// within the rounding of the YBR conversion).
TEST(PydicomCorpusPixels, PackedAndWideLayoutsDecodeToThePixelsPydicomReads) {
    for (const char* name : {"SC_ybr_full_422_uncompressed.dcm", "liver_1frame.dcm",
                             "liver_expb_1frame.dcm", "SC_rgb_rle_32bit.dcm", "image_dfl.dcm"}) {
        SCOPED_TRACE(name);
        DicomError error;
        const std::unique_ptr<DicomImage> image = ReadDicomFile(CorpusFile(name), error);
        ASSERT_TRUE(image) << error.description.toStdString();
        const std::optional<PixelData> frame = image->decodeFrame(0, &error);
        ASSERT_TRUE(frame) << error.description.toStdString();
        const QByteArray expected = PydicomFrame(CorpusFile(name));
        ASSERT_EQ(size_t(expected.size()), frame->bytes.size());
        int worst = 0;
        for (size_t i = 0; i < frame->bytes.size(); ++i)
            worst =
                std::max(worst, std::abs(int(frame->bytes[i]) -
                                         int(static_cast<unsigned char>(expected[qsizetype(i)]))));
        EXPECT_LE(worst, frame->format == PixelData::Format::Rgb24 ? 2 : 0);
    }
}

// A valid file with long and deep sequences, written by pydicom and recoded by DCMTK's dcmconv
// into explicit (+e) or undefined (-e) lengths of its sequences and items.
QString WriteSequenceFile(const QString& dir, const QString& lengths) {
    const QString made = dir + QStringLiteral("/made.dcm");
    const QString script = QStringLiteral(R"(
import sys
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
ds = Dataset()
ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
ds.SOPInstanceUID = generate_uid()
ds.PatientName = "Seq^Test"
ds.PatientID = "S1"
# Fifty items, each with a text of its own.
items = []
for n in range(50):
    item = Dataset()
    item.CodeValue = str(n)
    item.CodeMeaning = "meaning %d of a long list" % n
    items.append(item)
ds.ProcedureCodeSequence = Sequence(items)
# Twenty-five levels of nesting.
inner = Dataset()
inner.CodeValue = "deepest"
for level in range(25):
    outer = Dataset()
    outer.CodeValue = str(level)
    outer.ConceptCodeSequence = Sequence([inner])
    inner = outer
ds.ContentSequence = Sequence([inner])
ds.Rows = 4
ds.Columns = 4
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = "MONOCHROME2"
ds.BitsAllocated = 8
ds.BitsStored = 8
ds.HighBit = 7
ds.PixelRepresentation = 0
ds.PixelData = bytes(range(16))
ds.file_meta = FileMetaDataset()
ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
ds.is_little_endian = True
ds.is_implicit_VR = False
ds.save_as(sys.argv[1], write_like_original=False)
)");
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, made}),
        0);
    const QString recoded = dir + QStringLiteral("/sequences") + lengths + QStringLiteral(".dcm");
    EXPECT_EQ(QProcess::execute(QStringLiteral("dcmconv"), {lengths, made, recoded}), 0);
    return recoded;
}

// The check measures what the file holds, whichever length form its sequences take, and every
// file the workstation writes from such an object it reads back with the same sequences.
TEST(OtherSystemsSequences, LongAndDeepSequencesOfEitherLengthFormReadAndReadBackWhenWritten) {
    TORVELLE_NEEDS_PROGRAMS("dcmconv", "dcmdump");
    QTemporaryDir dir;
    for (const QString& lengths : {QStringLiteral("+e"), QStringLiteral("-e")}) {
        SCOPED_TRACE(lengths.toStdString());
        const QString path = WriteSequenceFile(dir.path(), lengths);
        DicomError error;
        std::unique_ptr<DicomImage> image = ReadDicomFile(path, error);
        ASSERT_TRUE(image) << error.description.toStdString();
        for (const char* syntax : {"", uids::ExplicitVrLittleEndian, uids::ImplicitVrLittleEndian,
                                   uids::ExplicitVrBigEndian}) {
            SCOPED_TRACE(syntax);
            const QString written = dir.filePath(QStringLiteral("written.dcm"));
            ASSERT_TRUE(WriteDicomFile(*image, written, QString::fromLatin1(syntax), error))
                << error.description.toStdString();
            const std::unique_ptr<DicomImage> back = ReadDicomFile(written, error);
            ASSERT_TRUE(back) << error.description.toStdString();
            EXPECT_EQ(fixtures::RunTool(QStringLiteral("dcmdump"),
                                        {QStringLiteral("+P"), QStringLiteral("0008,0100"),
                                         QStringLiteral("+s"), written})
                          .count(QStringLiteral("(0008,0100)")),
                      50 + 26);
            ASSERT_TRUE(back->decodeFrame(0, &error));
        }
    }
}

TEST(OtherSystemsThumbnails, AnObjectInALayoutTheViewerCannotShowGetsItsKindPictureAndTheReason) {
    QTemporaryDir dir;
    DicomError error;
    const std::unique_ptr<DicomImage> image =
        ReadDicomFile(test::WriteImageTheViewerCannotShow(dir.path()), error);
    ASSERT_TRUE(image) << error.description.toStdString();
    Log log = Log::Collecting();
    const QString thumbnail = dir.filePath(QStringLiteral("t.jpg"));
    ASSERT_TRUE(ExportFile(*image, thumbnail, log));
    EXPECT_EQ(QImage(thumbnail).size(), QSize(100, 100));
    ASSERT_EQ(log.collected().size(), 1);
    EXPECT_TRUE(log.collected().first().description.contains(QStringLiteral("4:2:2")))
        << log.collected().first().description.toStdString();
}

INSTANTIATE_TEST_SUITE_P(PydicomCorpus, CorpusFile_, testing::ValuesIn(kDecodable),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
