/*
 * Cuts rectangles out of displayed images and checks the new DICOM objects, their attributes as
 * well as their pixels. The fixture gets its sources either through CreateDicomImage or as
 * datasets built by hand, and sends both through a write and a read, so the tests start from what
 * a file holds. A request joins such an image with a rectangle in panel pixels and a view
 * placement, and CutROI answers with the new image, the source rectangle it used and an error
 * text. The window of the source's display is an input too and has to be set before the cut.
 * Clamping and shutter removal are also tested on their own.
 */
#include "study/CutRoi.h"

#include "ImageFixtures.h"
#include "acquisition/CreateDicomImage.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"
#include "support/QtPrint.h"
#include "viewer/DisplayWindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace torvelle;
namespace fx = torvelle::fixtures;

namespace {

// The dropped CT carries both, and a cut must have neither: shutter edges are positions in the
// source's pixel grid and would mask the wrong area of a smaller image.
constexpr Tag kShutterShape{0x0018, 0x1600};
constexpr Tag kShutterLeft{0x0018, 0x1602};
// Where a derived object names the image it was made from.
constexpr Tag kSourceImageSequence{0x0008, 0x2112};

// The order of the members matters: log takes its path from dir, so dir must be built first.
// Destruction runs the other way, so the log is gone before its directory is removed.
struct CutFixture : ::testing::Test {
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    UidGenerator uids;
    // The viewer area that drawn rectangles refer to; Request fits images into it.
    const QRect panel{0, 0, 800, 600};

    // An image made as acquisition makes it, stored and read back as the viewer loads it.
    ViewerImagePtr Acquired(const QString& name, const std::function<bool(const QString&)>& make) {
        // Two calls in one test may use the same name, as the flat panel and colour grab cases do,
        // so make must also succeed when the picture already exists.
        const QString picture = dir.filePath(name);
        EXPECT_TRUE(make(picture));
        PatientInfo patient;
        patient.ownerName = QStringLiteral("Miller");
        patient.patientName = QStringLiteral("Rex");
        patient.patientId = QStringLiteral("4711");
        patient.sex = QStringLiteral("M");
        patient.bodyPart = QStringLiteral("ABDOMEN");
        ImageCreationContext context;
        context.studyDate = QStringLiteral("20261201");
        context.studyTime = QStringLiteral("101500");
        context.captureFrameRate = 25;
        std::unique_ptr<DicomImage> image =
            CreateDicomImage(picture, 1, 1, uids.newUid(), uids.newUid(), "20261201", "101600",
                             patient, context, uids, log);
        EXPECT_TRUE(image);
        // EXPECT_TRUE lets the function run on, and the ASSERT macros can't be used in a function
        // that returns a value. The null goes to the caller, which has to check it.
        if (!image)
            return nullptr;
        return Stored(*image, TransferSyntaxForCreatedImage(*image));
    }
    ViewerImagePtr Stored(const DicomImage& image, const QString& syntax = {}) {
        // Named by instance UID, so objects with different UIDs can share the directory.
        const QString path = dir.filePath(image.sopInstanceUid() + ".dcm");
        DicomError error;
        EXPECT_TRUE(WriteDicomFile(image, path, syntax, error)) << error.description.toStdString();
        std::shared_ptr<DicomImage> read = ReadDicomFile(path, error);
        EXPECT_TRUE(read) << error.description.toStdString();
        // The viewer image holds the object read from the file, not the one passed in. A failed
        // read gives null.
        return read ? std::make_shared<ViewerImage>(read, path) : nullptr;
    }
    // A CT slice dropped into the hot folder from another system: signed 12-bit values with a
    // rescale, the CT modules, a shutter and another maker's private block in group 0019.
    ViewerImagePtr DroppedCt() {
        DicomImage ct;
        auto put = [&](Tag tag, const char* value) { ct.setText(tag, QString::fromLatin1(value)); };
        put(tags::SopClassUid, "1.2.840.10008.5.1.4.1.1.2");
        ct.setSopInstanceUid(uids.newUid());
        ct.setStudyInstanceUid(uids.newUid());
        ct.setSeriesInstanceUid(uids.newUid());
        put(tags::Modality, "CT");
        put(tags::PatientName, "Miller^Rex");
        put(tags::PatientId, "4711");
        put(Tag{0x0018, 0x0060}, "120");              // KVP
        put(Tag{0x0020, 0x0032}, "-100\\-100\\20");   // image position
        put(Tag{0x0020, 0x0037}, "1\\0\\0\\0\\1\\0"); // image orientation
        put(Tag{0x0020, 0x0052}, "1.2.3.4.5");        // frame of reference
        put(Tag{0x0018, 0x0050}, "2.5");              // slice thickness
        put(tags::PixelSpacing, "0.5\\0.5");
        put(Tag{0x0028, 0x1052}, "-1024");
        put(Tag{0x0028, 0x1053}, "1");
        // The edges, left 4, right 60, upper 4 and lower 40, lie inside the 64 x 48 image, so the
        // source really has a masked border.
        put(kShutterShape, "RECTANGULAR");
        put(kShutterLeft, "4");
        put(Tag{0x0018, 0x1604}, "60");
        put(Tag{0x0018, 0x1606}, "4");
        put(Tag{0x0018, 0x1608}, "40");
        // This creator makes the group 0019 value below another maker's, and a cut has to carry it
        // over unchanged.
        put(tags::PrivateCreator, "OTHER_MAKER_01");
        put(tags::OriginalMark, "their own value");
        put(tags::SamplesPerPixel, "1");
        put(tags::PhotometricInterpretation, "MONOCHROME2");
        put(tags::Rows, "48");
        put(tags::Columns, "64");
        put(tags::BitsAllocated, "16");
        put(tags::BitsStored, "12");
        // High bit 11 goes with 12 stored bits, and the 1 below marks the values as signed.
        put(Tag{0x0028, 0x0102}, "11");
        put(Tag{0x0028, 0x0103}, "1");
        QByteArray pixels(64 * 48 * 2, Qt::Uninitialized);
        auto* v = reinterpret_cast<std::int16_t*>(pixels.data());
        // Runs from -1024 to 1023 and then starts again. Neighbours in a row differ by 1 and rows
        // by 64, so a cut that is one column or row off shows wrong values. Pixel (12, 8) is
        // number 8 * 64 + 12 = 524 and holds -500.
        for (int i = 0; i < 64 * 48; ++i)
            v[i] = std::int16_t(i % 2048 - 1024);
        ct.setBytes(tags::PixelData, pixels);
        return Stored(ct, QString::fromLatin1(uids::ExplicitVrLittleEndian));
    }
    // An 8-bit photograph of another system with only what its own class needs.
    ViewerImagePtr DroppedPhoto() {
        DicomImage xc;
        auto put = [&](Tag tag, const char* value) { xc.setText(tag, QString::fromLatin1(value)); };
        put(tags::SopClassUid, "1.2.840.10008.5.1.4.1.1.77.1.4"); // VL photographic image
        xc.setSopInstanceUid(uids.newUid());
        xc.setStudyInstanceUid(uids.newUid());
        xc.setSeriesInstanceUid(uids.newUid());
        put(tags::Modality, "XC");
        put(tags::PatientName, "Miller^Rex");
        put(Tag{0x0018, 0x0015}, "KIDNEY");
        put(Tag{0x0020, 0x0060}, "L");
        put(tags::SamplesPerPixel, "1");
        put(tags::PhotometricInterpretation, "MONOCHROME2");
        put(tags::Rows, "48");
        put(tags::Columns, "64");
        put(tags::BitsAllocated, "8");
        put(tags::BitsStored, "8");
        put(Tag{0x0028, 0x0102}, "7");
        put(Tag{0x0028, 0x0103}, "0");
        QByteArray pixels(64 * 48, Qt::Uninitialized);
        // Values 0 to 250. As 251 is no multiple of the width 64, rows start at different values:
        // row 1 at 64, row 4 at 256 - 251 = 5.
        for (int i = 0; i < pixels.size(); ++i)
            pixels[i] = char(i % 251);
        xc.setBytes(tags::PixelData, pixels);
        return Stored(xc, QString::fromLatin1(uids::ExplicitVrLittleEndian));
    }
    // The image fitted to the panel unless a placement is given.
    RoiRequest Request(const ViewerImagePtr& image, QRect drawn,
                       std::optional<ViewTransform> shown = {}) {
        ViewTransform view = shown.value_or(ViewTransform{});
        if (!shown) {
            const FitValues fit = ComputeFit(image->size(), 0, panel.size());
            view.zoom = fit.zoom;
            view.scrollX = fit.scrollX;
            view.scrollY = fit.scrollY;
        }
        // Set for a given placement too, so tests may leave the source size out of their
        // ViewTransform.
        view.source = image->size();
        return {image, drawn, panel, view};
    }
    QString Validate(const DicomImage& cut) {
        // The prefix keeps this copy apart from a file that Stored writes for the same UID.
        const QString path = dir.filePath("cut-" + cut.sopInstanceUid() + ".dcm");
        DicomError error;
        EXPECT_TRUE(
            WriteDicomFile(cut, path, QString::fromLatin1(uids::ExplicitVrLittleEndian), error))
            << error.description.toStdString();
        // Returns the report of the external dciodvfy program as text. It judges nothing itself;
        // callers search the text for "Error".
        return fx::RunTool("dciodvfy", {path});
    }
};

// Turns one pixel into an int so that cut and source compare alike in any of the formats. Rows are
// taken as packed without padding, and x and y must lie inside the image.
int Value(const PixelData& px, int x, int y) {
    const std::size_t k = std::size_t(y) * px.width + x;
    switch (px.format) {
    case PixelData::Format::Gray16:
        // The buffer holds unsigned words. Signed data must be reinterpreted first, or -1024 would
        // come out as 64512.
        return px.isSigned ? int(std::int16_t(px.gray16()[k])) : int(px.gray16()[k]);
    case PixelData::Format::Rgb24:
        // Packs the three channels into one number, so a difference in any of them shows.
        return px.bytes[k * 3] << 16 | px.bytes[k * 3 + 1] << 8 | px.bytes[k * 3 + 2];
    default:
        return px.bytes[k];
    }
}

} // namespace

TEST_F(CutFixture, EveryCutIsAValidDerivedObjectWhateverItsSourceAndTheConfiguredClass) {
    struct Case {
        const char* what;
        // A function rather than an image, so each source is made when its case runs and its
        // failures appear under that case's trace.
        std::function<ViewerImagePtr()> source;
        CutSettings settings;
        const char* expectedClass;
        const char* expectedModality;
    };
    const CutSettings us;
    const CutSettings sc{QStringLiteral("OT"), QStringLiteral("1.2.840.10008.5.1.4.1.1.7")};
    const CutSettings ct{QStringLiteral("CT"), QStringLiteral("1.2.840.10008.5.1.4.1.1.2")};
    const CutSettings movieChoice{QStringLiteral("MPG2"),
                                  QStringLiteral("1.2.840.10008.5.1.4.1.1.6.1")};
    auto flatPanel = [this] {
        return Acquired("detector.tif", [](const QString& p) {
            return fx::WriteTiff(p, 96, 128, fx::TiffKind::Grey16);
        });
    };
    auto grab = [this] {
        return Acquired("grab.jpg", [](const QString& p) { return fx::WriteJpeg(p, 160, 120); });
    };
    auto greyGrab = [this] {
        return Acquired("grey.jpg",
                        [](const QString& p) { return fx::WriteJpeg(p, 160, 120, true); });
    };
    auto movie = [this] {
        return Acquired("clip.mpg",
                        [](const QString& p) { return fx::WriteMpeg2(p, 160, 120, 5, 25); });
    };
    auto dropped = [this] { return DroppedCt(); };
    auto dropped8 = [this] { return DroppedPhoto(); };
    // The pixels decide the class, not the configuration alone: the 16-bit sources become
    // Secondary Capture even where US or CT is configured, and the dropped CT does not stay a CT
    // object. The configured modality survives this, except that the movie choice MPG2 becomes US.
    const Case cases[] = {
        {"16-bit flat panel, US configured", flatPanel, us, uids::SecondaryCaptureImageStorage,
         "US"},
        {"16-bit flat panel, CT configured", flatPanel, ct, uids::SecondaryCaptureImageStorage,
         "CT"},
        {"colour grab", grab, us, uids::UltrasoundImageStorage, "US"},
        {"colour grab, SC configured", grab, sc, uids::SecondaryCaptureImageStorage, "OT"},
        {"grey grab", greyGrab, us, uids::UltrasoundImageStorage, "US"},
        {"movie, MPG2 chosen", movie, movieChoice, uids::UltrasoundImageStorage, "US"},
        {"dropped CT", dropped, us, uids::SecondaryCaptureImageStorage, "US"},
        {"dropped 8-bit photograph", dropped8, us, uids::UltrasoundImageStorage, "US"},
        {"dropped CT, CT configured", dropped, ct, uids::SecondaryCaptureImageStorage, "CT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ViewerImagePtr source = c.source();
        ASSERT_TRUE(source);
        // The sign of the width carries the inversion. The cut must store the plain width 300 with
        // the centre 90, as checked below.
        SetSignedWindow(source->display(), -300, 90); // shown inverted at the moment of the cut
        // Spans x 300 to 500 and y 200 to 350 and so covers the middle of the 800 x 600 panel,
        // where a fitted image lies whatever its proportions.
        const QRect drawn(300, 200, 200, 150);
        CutResult result = CutROI(Request(source, drawn), c.settings, uids, log);
        ASSERT_TRUE(result.image) << result.error.toStdString();
        const DicomImage& cut = *result.image;
        const QString report = Validate(cut);
        EXPECT_FALSE(report.contains("Error")) << report.toStdString();
        EXPECT_EQ(cut.sopClassUid(), c.expectedClass);
        // The flag must report a replaced class, as for the flat panel with US configured, and
        // stay false where the configured one was used.
        EXPECT_EQ(result.classChanged, c.settings.sopClass != c.expectedClass);
        EXPECT_EQ(cut.modality(), c.expectedModality);
        EXPECT_TRUE(cut.text(tags::ImageType).startsWith("DERIVED\\"));
        const std::optional<DicomAttribute> sources = cut.attribute(kSourceImageSequence);
        ASSERT_TRUE(sources);
        ASSERT_EQ(sources->value.items.size(), 1u);
        QStringList referenced;
        // Gathers the texts of the one item whatever their tags, then looks for both UIDs among
        // them. Both sides are trimmed because DICOM pads values to an even length.
        for (const DicomAttribute& a : sources->value.items[0].attributes)
            referenced << a.value.text.trimmed();
        EXPECT_TRUE(referenced.contains(source->dicom().sopInstanceUid().trimmed()));
        EXPECT_TRUE(referenced.contains(source->dicom().sopClassUid().trimmed()));
        // A new instance in the same study and series, so the cut is filed beside its source.
        EXPECT_NE(cut.sopInstanceUid(), source->dicom().sopInstanceUid());
        EXPECT_EQ(cut.studyInstanceUid(), source->dicom().studyInstanceUid());
        EXPECT_EQ(cut.seriesInstanceUid(), source->dicom().seriesInstanceUid());
        EXPECT_EQ(cut.text(tags::PatientName), source->dicom().text(tags::PatientName));
        EXPECT_EQ(cut.text(tags::WindowWidth), "300");
        EXPECT_EQ(cut.text(tags::WindowCenter), "90");
        EXPECT_FALSE(cut.exists(kShutterShape));
        EXPECT_FALSE(cut.exists(kShutterLeft));
        EXPECT_EQ(cut.frameCount(), 1);
        EXPECT_FALSE(cut.isMovie());
        // In our own private block the cut must have the mark present but empty. In all other
        // cases its text must equal the source's, which covers the other maker's value.
        if (source->dicom().text(tags::PrivateCreator) == "Quarnel")
            EXPECT_TRUE(cut.exists(tags::OriginalMark) && cut.text(tags::OriginalMark).isEmpty());
        else
            EXPECT_EQ(cut.text(tags::OriginalMark), source->dicom().text(tags::OriginalMark));
        // Read back as the viewer reads every stored image.
        std::optional<PixelData> pixels = cut.decodeFrame(0);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(QSize(pixels->width, pixels->height), result.sourceRect.size());
    }
}

TEST_F(CutFixture, TheCutHoldsTheSourcePixelsUnderTheRectangleAtFullResolution) {
    const ViewerImagePtr source = DroppedCt();
    ViewTransform half;
    half.zoom = 0.5;
    // 20 x 10 viewer pixels at a zoom of a half from (6, 4): source columns 12 to 51.
    CutResult result = CutROI(Request(source, QRect(6, 4, 20, 10), half), {}, uids, log);
    ASSERT_TRUE(result.image);
    // 20 / 0.5 = 40 columns and 10 / 0.5 = 20 rows: the size counts source pixels, not the viewer
    // pixels drawn.
    EXPECT_EQ(result.image->columns(), 40);
    EXPECT_EQ(result.image->rows(), 20);
    const PixelData cut = *result.image->decodeFrame(0);
    const PixelData& px = source->pixels();
    // Samples rows 0, 7 and 14 and columns 0, 13, 26 and 39, the last column included. The first
    // sample compares with source pixel (12, 8).
    for (int y = 0; y < 20; y += 7)
        for (int x = 0; x < 40; x += 13)
            EXPECT_EQ(Value(cut, x, y), Value(px, 12 + x, 8 + y)) << x << "," << y;
}

TEST_F(CutFixture, ATurnedOrMirroredDisplayCutsTheSameSourcePixelsUnturned) {
    const ViewerImagePtr source = DroppedCt(); // 64 x 48
    // Rotation counts quarter turns. Mirrored, x 10 with width 20 becomes 64 - 10 - 20 = 34; the
    // half turn also takes y 5 with height 8 to 48 - 5 - 8 = 35. After one quarter turn the
    // display is 48 x 64 and its rows run along the source's columns, so y 10 with height 20 gives
    // source x 34, and x 5 stays as source y 5.
    struct Case {
        int rotation, flip;
        QRect drawn; // viewer pixels at zoom 1, no scroll
        QRect expected;
    } cases[] = {
        {0, 0, {10, 5, 20, 8}, {10, 5, 20, 8}}, {0, 1, {10, 5, 20, 8}, {34, 5, 20, 8}},
        {1, 0, {5, 10, 8, 20}, {34, 5, 20, 8}}, {2, 0, {10, 5, 20, 8}, {34, 35, 20, 8}},
        {3, 2, {5, 10, 8, 20}, {10, 5, 20, 8}},
    };
    for (const Case& c : cases) {
        ViewTransform view;
        view.rotation = c.rotation;
        view.flip = c.flip;
        CutResult result = CutROI(Request(source, c.drawn, view), {}, uids, log);
        ASSERT_TRUE(result.image) << c.rotation << c.flip;
        EXPECT_EQ(result.sourceRect, c.expected) << c.rotation << " " << c.flip;
        const PixelData cut = *result.image->decodeFrame(0);
        // The cut's first pixel is the source pixel at the rectangle's corner, so the display's
        // turn or mirroring is not carried into the pixels.
        EXPECT_EQ(Value(cut, 0, 0), Value(source->pixels(), c.expected.x(), c.expected.y()));
    }
}

TEST_F(CutFixture, TheRectangleIsClampedToTheDisplayedImage) {
    ViewTransform shown;
    // ClampCutRectangle is called directly here, without Request, so the source size has to be set
    // by hand.
    shown.source = QSize(400, 300);
    shown.zoom = 0.5;    // displayed 200 x 150
    shown.scrollX = -50; // the image's left edge at panel x 50
    // The image starts at panel x 50. A start at 30 moves there and the width shrinks by the same
    // 20, from 40 to 20. Sizes are capped at the displayed 200 x 150, or 150 x 200 after a quarter
    // turn. A drag up and to the left arrives with negative sizes and is turned round first: 100 -
    // 40 = 60. Entirely outside, the width becomes 0 rather than negative.
    struct Case {
        const char* what;
        int rotation;
        QRect drawn;
        QRect expected;
    } cases[] = {
        {"inside", 0, {60, 10, 40, 30}, {60, 10, 40, 30}},
        {"starting left of the image", 0, {30, 10, 40, 30}, {50, 10, 20, 30}},
        {"wider than the image", 0, {60, 10, 500, 30}, {60, 10, 200, 30}},
        {"taller than the image", 0, {60, 10, 40, 400}, {60, 10, 40, 150}},
        {"dragged up and to the left", 0, {100, 40, -40, -30}, {60, 10, 40, 30}},
        {"quarter turn: height by the columns", 1, {60, 0, 500, 500}, {60, 0, 150, 200}},
        {"outside", 0, {10, 10, 30, 30}, {50, 10, 0, 30}},
    };
    for (const Case& c : cases) {
        shown.rotation = c.rotation;
        EXPECT_EQ(ClampCutRectangle(c.drawn, shown), c.expected) << c.what;
    }
}

TEST_F(CutFixture, ARectangleBesideTheImageCutsNothingAndIsLogged) {
    const ViewerImagePtr source = DroppedCt();
    ViewTransform view;
    view.zoom = 1;
    view.scrollX = -300; // the image starts at panel x 300
    // The rectangle ends at panel x 60, well before the image, so nothing is left after clamping.
    CutResult result = CutROI(Request(source, QRect(10, 10, 50, 50), view), {}, uids, log);
    EXPECT_FALSE(result.image);
    // The log object is still alive, so the entry must have reached the file by the time CutROI
    // returns.
    QFile errors(log.errorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errors.readAll().contains("CutROI"));
}

TEST_F(CutFixture, TheCutOpensInvertedExactlyWhenItsSourceWasShownInverted) {
    // The source's stored inversion is the one of its last save; the cut takes the shown one.
    struct Case {
        const char* what;
        const char* creator; // of the source's group 0019; empty: none
        int storedInversion;
        bool shownInverted;
        bool opensInverted;
    } cases[] = {
        {"ours, inverted since the last save", "Quarnel", 0, true, true},
        {"ours, inversion undone since the last save", "Quarnel", 1, false, false},
        {"no private block, inverted", "", 0, true, true},
        {"no private block, upright", "", 0, false, false},
        {"another maker's block, inverted: not ours to write", "OTHER_MAKER_01", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of its own, so the attributes can be changed and the object stored again; it
        // outlives the temporary viewer image it comes from.
        std::unique_ptr<DicomImage> source = DroppedPhoto()->dicom().clone();
        source->remove(tags::PrivateCreator);
        // Tests the first character: the empty text means no block, and then no inversion state is
        // written either.
        if (*c.creator) {
            source->setText(tags::PrivateCreator, QString::fromLatin1(c.creator));
            source->setInt16(tags::InversionState, qint16(c.storedInversion));
        }
        const ViewerImagePtr shown =
            Stored(*source, QString::fromLatin1(uids::ExplicitVrLittleEndian));
        ASSERT_TRUE(shown);
        // In the first two cases this contradicts the stored state on purpose, so a cut that
        // copied the stored value would fail.
        SetSignedWindow(shown->display(), c.shownInverted ? -120 : 120, 60);
        CutResult result = CutROI(Request(shown, QRect(300, 200, 100, 80)), {}, uids, log);
        ASSERT_TRUE(result.image);
        EXPECT_FALSE(Validate(*result.image).contains("Error"));
        // Written and read again, so the inversion checked below comes from the cut's file and not
        // from the object in memory.
        const ViewerImagePtr cut = Stored(*result.image);
        ASSERT_TRUE(cut);
        EXPECT_EQ(IsInverted(cut->display()), c.opensInverted);
        EXPECT_EQ(WindowWidthMagnitude(cut->display()), 120);
        // Expects the source's creator where there was one, "Quarnel" where the cut had to add a
        // block for the inversion, and otherwise none.
        EXPECT_EQ(cut->dicom().text(tags::PrivateCreator).trimmed(),
                  *c.creator || c.shownInverted
                      ? QString::fromLatin1(*c.creator ? c.creator : "Quarnel")
                      : QString());
    }
}

TEST_F(CutFixture, AMoviesCutIsAStillOfTheFrameItShows) {
    struct Case {
        const char* file;
        // A plain function pointer is enough because the lambdas capture nothing; Acquired wraps
        // it in its std::function.
        bool (*write)(const QString&);
    } cases[] = {
        {"clip.mpg", [](const QString& p) { return fx::WriteMpeg2(p, 160, 120, 8, 25); }},
        {"clip.mp4", [](const QString& p) { return fx::WriteH264Mp4(p, 160, 120, 8, 25); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ViewerImagePtr movie = Acquired(QString::fromLatin1(c.file), c.write);
        ASSERT_TRUE(movie);
        RoiRequest request = Request(movie, QRect(300, 200, 200, 150));
        // Counted from 0, as in decodeFrame, so this is the sixth frame. It must lie inside the
        // clip and differ from frame 0, the one a cut that ignored the request would show.
        request.frame = 5;
        CutResult result = CutROI(request, {}, uids, log);
        ASSERT_TRUE(result.image) << result.error.toStdString();
        EXPECT_FALSE(Validate(*result.image).contains("Error"));
        const std::optional<DicomAttribute> sources = result.image->attribute(kSourceImageSequence);
        ASSERT_TRUE(sources && sources->value.items.size() == 1);
        const std::optional<PixelData> frame = movie->dicom().decodeFrame(5);
        const std::optional<PixelData> first = movie->dicom().decodeFrame(0);
        const std::optional<PixelData> cut = result.image->decodeFrame(0);
        ASSERT_TRUE(frame && first && cut);
        const QRect& r = result.sourceRect;
        // Collected over all bytes and checked once after the loops, so a wrong cut gives one
        // failure instead of thousands.
        bool sameAsShown = true, sameAsFirst = true;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width() * 3; ++x) {
                // x counts bytes, three to a pixel, and the cut's rows are r.width() * 3 bytes
                // long.
                const std::uint8_t v = cut->bytes[std::size_t(y) * r.width() * 3 + x];
                // The same byte in the whole frame. With a width of 160 and r starting at (10, 2),
                // the first one is (2 * 160 + 10) * 3 = 990.
                const std::size_t at = (std::size_t(y + r.y()) * frame->width + r.x()) * 3 + x;
                sameAsShown = sameAsShown && v == frame->bytes[at];
                sameAsFirst = sameAsFirst && v == first->bytes[at];
            }
        EXPECT_TRUE(sameAsShown);
        EXPECT_FALSE(sameAsFirst); // the synthetic clip moves from frame to frame
        bool referencesFrame = false;
        // DICOM counts frames from 1, so frame 5 has to be referenced as "6". The tag is compared
        // too, so a 6 elsewhere in the item doesn't count.
        for (const DicomAttribute& a : sources->value.items[0].attributes)
            referencesFrame = referencesFrame || (a.tag == Tag{0x0008, 0x1160} &&
                                                  a.value.text.trimmed() == QLatin1String("6"));
        EXPECT_TRUE(referencesFrame);
    }
}

TEST(RemoveShutterAttributes, RemovesTheEightShutterAttributesAndNothingElse) {
    DicomImage image;
    // The shape takes a word and the others a number. The elements have gaps between them, so they
    // are listed one by one.
    for (std::uint16_t e : {0x1600, 0x1602, 0x1604, 0x1606, 0x1608, 0x1610, 0x1612, 0x1620})
        image.setText(Tag{0x0018, e}, e == 0x1600 ? "CIRCULAR" : "1");
    image.setText(Tag{0x0018, 0x1622}, "0"); // shutter presentation value stays
    RemoveShutterAttributes(image);
    RemoveShutterAttributes(image); // absent ones are no failure
    for (std::uint16_t e : {0x1600, 0x1602, 0x1604, 0x1606, 0x1608, 0x1610, 0x1612, 0x1620})
        EXPECT_FALSE(image.exists(Tag{0x0018, e})) << std::hex << e;
    // 1622 comes right after the last removed element, so a removal by a range drawn too wide
    // would fail here.
    EXPECT_TRUE(image.exists(Tag{0x0018, 0x1622}));
}
