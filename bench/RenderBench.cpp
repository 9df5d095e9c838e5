// Rendering figures of the viewer beside DCMTK's own scaling and windowing of the same pixels:
// the pure rendering (window drag frames, the fast frame and the quality frame after a change
// of geometry, the first frame of a new image), then the same through the viewer widget (mouse
// moves in, painted frames out, one and four panels), the wheel step, showing a new 1024 x 768
// image, and one region-of-interest cut to its stored file; a movie's frames as it plays.
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/UidGenerator.h"
#include "study/CutRoi.h"
#include "viewer/MouseTools.h"
#include "viewer/PanelRender.h"
#include "viewer/Render.h"
#include "viewer/RenderParts.h"
#include "viewer/ui/ViewerWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <random>

using namespace torvelle;

namespace {

// The grey image fits the panel below only when reduced (1000 / 3200 = 0.3125 in height), while
// the colour image has room to be enlarged (1000 / 768 = 1.3), so the two sets exercise both
// directions of scaling.
constexpr int kGreyWidth = 2304, kGreyHeight = 3200;
constexpr int kColourWidth = 1024, kColourHeight = 768;
// The pure renders, the DCMTK fits and the widget all use this one panel size; their figures can
// be compared only as long as they share it.
const QSize kPanel(1600, 1000);

// A detector-like frame: smooth anatomy plus noise, 14 bits used.
const PixelData& GreyImage() {
    // Built once, on the first call, and kept for the whole run. The callers pass it as an
    // argument to their helper, so it is made before any timed loop starts.
    static const PixelData px = [] {
        PixelData p;
        p.format = PixelData::Format::Gray16;
        p.width = kGreyWidth;
        p.height = kGreyHeight;
        p.bitsStored = 14;
        p.bytes.resize(std::size_t(kGreyWidth) * kGreyHeight * 2);
        // The samples are written as 16-bit words in the machine's own byte order; Dataset() reads
        // the same buffer back as words.
        auto* v = reinterpret_cast<std::uint16_t*>(p.bytes.data());
        // The fixed seed gives the same noise on every run, so the pixels do not vary between two
        // runs that are compared.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(0, 255);
        // The largest sample is 11999 + 2000 + 255 = 14254, below the 16384 that 14 bits can hold.
        // For x = 100, y = 50 the ramp gives 300 + 100 + 2000 = 2400, plus noise of 0 to 255.
        for (int y = 0; y < kGreyHeight; ++y)
            for (int x = 0; x < kGreyWidth; ++x)
                v[std::size_t(y) * kGreyWidth + x] =
                    std::uint16_t((x * 3 + y * 2) % 12000 + 2000 + noise(rng));
        return p;
    }();
    return px;
}

// Interleaved RGB bytes from a formula, with no random numbers, made once like the grey image.
const PixelData& ColourImage() {
    static const PixelData px = [] {
        PixelData p;
        p.format = PixelData::Format::Rgb24;
        p.width = kColourWidth;
        p.height = kColourHeight;
        p.bytes.resize(std::size_t(kColourWidth) * kColourHeight * 3);
        // Each byte keeps the low eight bits of the mix: for i = 1000, 7000 xor 1 is 7001, which
        // is stored as 89. The shifted term changes every 512 bytes and breaks up the plain repeat
        // of i * 7.
        for (std::size_t i = 0; i < p.bytes.size(); ++i)
            p.bytes[i] = std::uint8_t((i * 7) ^ (i >> 9));
        return p;
    }();
    return px;
}

// Parameters that show the image fitted into kPanel. The rotation counts quarter turns and must go
// into both the view and ComputeFit, because a turned image has its sides exchanged and so needs
// another zoom and scroll.
RenderParams FittedParams(const PixelData& px, RenderQuality quality, int rotation = 0) {
    RenderParams r;
    r.view.source = QSize(px.width, px.height);
    r.view.rotation = rotation;
    const FitValues fit = ComputeFit(r.view.source, rotation, kPanel);
    r.view.zoom = fit.zoom;
    r.view.scrollX = fit.scrollX;
    r.view.scrollY = fit.scrollY;
    r.quality = quality;
    // A wide window at the middle of the grey ramp, the same 8000 / 8000 that ImageOf() stores as
    // the image's window. WindowDrag replaces both values every frame.
    r.windowWidth = 8000;
    r.windowLevel = 8000;
    return r;
}

// ---- the pure rendering ----

// The rows of a render in parts on helper threads beside the caller, as the viewer widget
// renders; null: one thread.
const RunParts* InParts(bool parts) {
    // Both statics are made on the first call, even one with parts false, and later calls only
    // choose the pointer, so the call is cheap enough to stand inside a timed loop. The pool is
    // declared before the runner that uses it and is therefore destroyed after it.
    static QThreadPool pool;
    static const RunParts run = [] {
        pool.setMaxThreadCount(RenderHelperCount());
        return PoolRunner(pool);
    }();
    return parts ? &run : nullptr;
}

// A drag: the geometry stays, the window changes every frame. A frame that stays the same under
// another window would measure nothing: that fails.
void WindowDrag(benchmark::State& state, const PixelData& px, RenderQuality quality) {
    // One cache serves all frames of the drag, so whatever does not depend on the window can be
    // reused; the renders before the loop fill it outside the timing.
    RenderCache cache;
    RenderParams r = FittedParams(px, quality);
    const QImage before = RenderImage(px, r, kPanel, &cache);
    RenderParams other = r;
    other.windowWidth = 2000;
    other.windowLevel = 3000;
    // The comparison is of pixels, not of image handles. Both renders go through the same cache,
    // so a cache that returned the old frame for a new window would be caught here too.
    if (RenderImage(px, other, kPanel, &cache) == before) {
        state.SkipWithError("the window does not change this image's frame");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        // The width runs from 6000 to 7960 in 50 steps and the level from 7000 to 8080 in 37; as
        // 50 and 37 share no factor, a pair comes back only after 1850 frames. At step 60 the
        // width is 6000 + 10 * 40 = 6400 and the level 7000 + 23 * 30 = 7690.
        r.windowWidth = 6000 + (step % 50) * 40;
        r.windowLevel = 7000 + (step % 37) * 30;
        ++step;
        QImage out = RenderImage(px, r, kPanel, &cache);
        // Handing the pixel pointer to the benchmark library keeps the compiler from dropping the
        // render. constBits() is used because bits() could detach and copy the image.
        benchmark::DoNotOptimize(out.constBits());
    }
}

// A new geometry of an image already shown (a zoom step, a turn): the image's working copies
// are at hand, the samples are new.
void GeometryChange(benchmark::State& state, const PixelData& px, RenderQuality quality,
                    int rotation, bool parts = false) {
    // This cache lives through all iterations, unlike the null one of FirstRender; that is the
    // whole difference between the two measurements.
    RenderCache cache;
    RenderParams r = FittedParams(px, quality, rotation);
    const double fit = r.view.zoom;
    // The untimed first render fills the cache, so the loop does not pay for work done once per
    // image.
    RenderImage(px, r, kPanel, &cache);
    int step = 0;
    for (auto _ : state) {
        // The zoom goes from 1.00 to 1.19 times the fit and starts again after 20 steps; step 25
        // gives 1.05. Two frames in a row never share a zoom, so the samples of the frame before
        // cannot serve the next.
        r.view.zoom = fit * (1.0 + 0.01 * (step++ % 20));
        QImage out = RenderImage(px, r, kPanel, &cache, InParts(parts));
        benchmark::DoNotOptimize(out.constBits());
    }
}

// The first frame of a new image: nothing made before.
void FirstRender(benchmark::State& state, const PixelData& px, RenderQuality quality, int rotation,
                 bool parts = false) {
    // Only the parameters are worked out ahead; they depend on the image's size and not on its
    // pixels.
    const RenderParams r = FittedParams(px, quality, rotation);
    for (auto _ : state) {
        // The null cache means that no iteration can leave anything for the next, so every one
        // counts as a first frame.
        QImage out = RenderImage(px, r, kPanel, nullptr, InParts(parts));
        benchmark::DoNotOptimize(out.constBits());
    }
}

// The functions from here to the movie only fix the pixels, the quality, the rotation and the use
// of threads; the work and the timing are in the three helpers above.
void BM_Grey16_WindowDrag_Fast(benchmark::State& s) {
    WindowDrag(s, GreyImage(), RenderQuality::Fast);
}
void BM_Grey16_WindowDrag_Quality(benchmark::State& s) {
    WindowDrag(s, GreyImage(), RenderQuality::Quality);
}
void BM_Grey16_GeometryChange_Fast(benchmark::State& s) {
    GeometryChange(s, GreyImage(), RenderQuality::Fast, 0);
}
void BM_Grey16_GeometryChange_Quality(benchmark::State& s) {
    GeometryChange(s, GreyImage(), RenderQuality::Quality, 0);
}
// Rotation 1 is a quarter turn: the 2304 x 3200 image lies 3200 wide and 2304 high, so rows of the
// frame run along columns of the stored pixels.
void BM_Grey16Turned_GeometryChange_Fast(benchmark::State& s) {
    GeometryChange(s, GreyImage(), RenderQuality::Fast, 1);
}
void BM_Grey16Turned_GeometryChange_Quality(benchmark::State& s) {
    GeometryChange(s, GreyImage(), RenderQuality::Quality, 1);
}
void BM_Colour_GeometryChange_Fast(benchmark::State& s) {
    GeometryChange(s, ColourImage(), RenderQuality::Fast, 0);
}
void BM_Colour_GeometryChange_Quality(benchmark::State& s) {
    GeometryChange(s, ColourImage(), RenderQuality::Quality, 0);
}
void BM_Grey16_FirstRender_Fast(benchmark::State& s) {
    FirstRender(s, GreyImage(), RenderQuality::Fast, 0);
}
void BM_Grey16_FirstRender_Quality(benchmark::State& s) {
    FirstRender(s, GreyImage(), RenderQuality::Quality, 0);
}
void BM_Grey16Turned_FirstRender_Quality(benchmark::State& s) {
    FirstRender(s, GreyImage(), RenderQuality::Quality, 1);
}
void BM_Colour_FirstRender_Quality(benchmark::State& s) {
    FirstRender(s, ColourImage(), RenderQuality::Quality, 0);
}
// The same in parts on four threads, as the widget and its quality worker render.
void BM_Grey16_GeometryChange_Fast_InParts(benchmark::State& s) {
    GeometryChange(s, GreyImage(), RenderQuality::Fast, 0, true);
}
void BM_Grey16_GeometryChange_Quality_InParts(benchmark::State& s) {
    GeometryChange(s, GreyImage(), RenderQuality::Quality, 0, true);
}
void BM_Grey16Turned_GeometryChange_Fast_InParts(benchmark::State& s) {
    GeometryChange(s, GreyImage(), RenderQuality::Fast, 1, true);
}
void BM_Grey16Turned_GeometryChange_Quality_InParts(benchmark::State& s) {
    GeometryChange(s, GreyImage(), RenderQuality::Quality, 1, true);
}
void BM_Colour_GeometryChange_Fast_InParts(benchmark::State& s) {
    GeometryChange(s, ColourImage(), RenderQuality::Fast, 0, true);
}
void BM_Colour_GeometryChange_Quality_InParts(benchmark::State& s) {
    GeometryChange(s, ColourImage(), RenderQuality::Quality, 0, true);
}
void BM_Grey16_FirstRender_Fast_InParts(benchmark::State& s) {
    FirstRender(s, GreyImage(), RenderQuality::Fast, 0, true);
}
void BM_Grey16_FirstRender_Quality_InParts(benchmark::State& s) {
    FirstRender(s, GreyImage(), RenderQuality::Quality, 0, true);
}
void BM_Grey16Turned_FirstRender_Quality_InParts(benchmark::State& s) {
    FirstRender(s, GreyImage(), RenderQuality::Quality, 1, true);
}
void BM_Colour_FirstRender_Quality_InParts(benchmark::State& s) {
    FirstRender(s, ColourImage(), RenderQuality::Quality, 0, true);
}

// A movie playing: every frame new pixels of a PAL-sized colour video (704 x 576) enlarged into
// the panel, nothing kept from the frame before.
void MovieFrame(benchmark::State& state, RenderQuality quality, bool parts) {
    // Two frames that differ in their bytes (the first byte is 0 in one and 31 in the other) are
    // enough, since they alternate and each frame therefore follows a different one.
    PixelData frames[2];
    for (int k = 0; k < 2; ++k) {
        PixelData& p = frames[k];
        p.format = PixelData::Format::Rgb24;
        p.width = 704;
        p.height = 576;
        p.bytes.resize(std::size_t(p.width) * p.height * 3);
        for (std::size_t i = 0; i < p.bytes.size(); ++i)
            p.bytes[i] = std::uint8_t((i * 7 + k * 31) ^ (i >> 9));
    }
    // One set of parameters serves both frames because they have the same size; frames of
    // different sizes would need a fit each.
    const RenderParams r = FittedParams(frames[0], quality);
    RenderCache cache;
    int step = 0;
    for (auto _ : state) {
        // Without this the cache could carry work from one frame into the next. Clearing is part
        // of the timed work, as is filling the cache again.
        cache.clear();
        // The lowest bit of the counter picks the frame: 0, 1, 0, 1 and so on.
        QImage out = RenderImage(frames[step++ & 1], r, kPanel, &cache, InParts(parts));
        benchmark::DoNotOptimize(out.constBits());
    }
}
void BM_MovieFrame_Fast(benchmark::State& s) {
    MovieFrame(s, RenderQuality::Fast, false);
}
void BM_MovieFrame_Quality(benchmark::State& s) {
    MovieFrame(s, RenderQuality::Quality, false);
}
void BM_MovieFrame_Quality_InParts(benchmark::State& s) {
    MovieFrame(s, RenderQuality::Quality, true);
}

// ---- DCMTK with the same pixels in a data set built in memory ----

std::unique_ptr<DcmDataset> Dataset(const PixelData& px) {
    // The data set describes the pixels just as the viewer's PixelData does: three interleaved
    // 8-bit samples for colour, one unsigned 16-bit sample with 14 bits used for grey. The
    // attributes must agree with the buffer, as DCMTK reads the pixels by them.
    auto ds = std::make_unique<DcmDataset>();
    const bool colour = px.isColor();
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_PhotometricInterpretation, colour ? "RGB" : "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, colour ? 3 : 1);
    // Planar configuration has a meaning only with more than one sample per pixel; 0 says that the
    // samples lie as RGBRGB, the layout of ColourImage().
    if (colour)
        ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_Rows, Uint16(px.height));
    ds->putAndInsertUint16(DCM_Columns, Uint16(px.width));
    ds->putAndInsertUint16(DCM_BitsAllocated, colour ? 8 : 16);
    ds->putAndInsertUint16(DCM_BitsStored, colour ? 8 : 14);
    // The high bit is counted from zero and is one less than the bits stored: 7 for 8 bits, 13 for
    // 14.
    ds->putAndInsertUint16(DCM_HighBit, colour ? 7 : 13);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // The two calls count their length in elements, not bytes: the colour array passes its byte
    // count, the grey one half of it, 14745600 / 2 = 7372800 words.
    if (colour)
        ds->putAndInsertUint8Array(DCM_PixelData, px.bytes.data(), Uint32(px.bytes.size()));
    else
        ds->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(px.bytes.data()),
                                    Uint32(px.bytes.size() / 2));
    return ds;
}

void BM_Dcmtk_Grey16_WindowFullImage(benchmark::State& state) {
    // The data set is declared before the image made from it, so it outlives the image, which
    // refers to it. The leading :: on the image's type picks DCMTK's DicomImage, as the viewer's
    // namespace has a class of the same name.
    auto ds = Dataset(GreyImage());
    ::DicomImage image(ds.get(), EXS_LittleEndianExplicit);
    int step = 0;
    for (auto _ : state) {
        // DCMTK takes the centre first and the width second, the reverse of the order in which
        // RenderParams is filled above.
        image.setWindow(8000 + (step % 37) * 30, 6000 + (step % 50) * 40);
        ++step;
        // getOutputData(8) renders the full 2304 x 3200 image to 8 bits. The buffer belongs to the
        // image, so it is not freed here.
        benchmark::DoNotOptimize(image.getOutputData(8));
    }
}

// The same work as the viewer's drag: the image scaled once to the fitted size (as the viewer
// keeps its reduced copy), then a new window on those pixels every frame.
void BM_Dcmtk_Grey16_WindowScaledImage(benchmark::State& state) {
    const PixelData& px = GreyImage();
    auto ds = Dataset(px);
    ::DicomImage image(ds.get(), EXS_LittleEndianExplicit);
    const FitValues fit = ComputeFit({px.width, px.height}, 0, kPanel);
    // The caller owns the scaled image, hence the unique_ptr. It is made before the loop, so that
    // only the window and the output are timed; the last argument asks for interpolation, and the
    // sizes are cut down to whole pixels.
    std::unique_ptr<::DicomImage> scaled(
        image.createScaledImage(static_cast<unsigned long>(px.width * fit.zoom),
                                static_cast<unsigned long>(px.height * fit.zoom), 1));
    int step = 0;
    for (auto _ : state) {
        scaled->setWindow(8000 + (step % 37) * 30, 6000 + (step % 50) * 40);
        ++step;
        benchmark::DoNotOptimize(scaled->getOutputData(8));
    }
}

// createScaledImage (interpolated) to the fitted size, then the window: DCMTK's frame of a
// new geometry. turned: rotated a quarter first, as the turned display needs.
void DcmtkScaleAndWindow(benchmark::State& state, const PixelData& px, int rotation) {
    auto ds = Dataset(px);
    ::DicomImage image(ds.get(), EXS_LittleEndianExplicit);
    const FitValues fit = ComputeFit({px.width, px.height}, rotation, kPanel);
    // The target size is that of the image after the turn, because the scaling below works on the
    // turned image: with rotation 1, 2304 x 3200 becomes 3200 x 2304 before the zoom is applied.
    const QSize oriented = OrientedSize({px.width, px.height}, rotation);
    const auto w = static_cast<unsigned long>(oriented.width() * fit.zoom);
    const auto h = static_cast<unsigned long>(oriented.height() * fit.zoom);
    int step = 0;
    for (auto _ : state) {
        std::unique_ptr<::DicomImage> turned;
        const ::DicomImage* from = &image;
        // The turn is made anew in every iteration and so counts in the frame's time. Without
        // rotation the source is the original image and turned stays null; from only points and
        // owns nothing.
        if (rotation) {
            turned.reset(image.createRotatedImage(90 * rotation));
            from = turned.get();
        }
        std::unique_ptr<::DicomImage> scaled(from->createScaledImage(w, h, 1 /*interpolate*/));
        // DCMTK's window applies to monochrome images only, so colour is scaled and output without
        // one.
        if (!px.isColor())
            scaled->setWindow(8000 + (step % 37) * 30, 6000 + (step % 50) * 40);
        ++step;
        benchmark::DoNotOptimize(scaled->getOutputData(8));
    }
}
void BM_Dcmtk_Grey16_ScaleAndWindow(benchmark::State& s) {
    DcmtkScaleAndWindow(s, GreyImage(), 0);
}
void BM_Dcmtk_Grey16Turned_RotateScaleAndWindow(benchmark::State& s) {
    DcmtkScaleAndWindow(s, GreyImage(), 1);
}
void BM_Dcmtk_Colour_Scale(benchmark::State& s) {
    DcmtkScaleAndWindow(s, ColourImage(), 0);
}

// ---- through the viewer widget ----

// A DICOM image holding the pixels, as a stored file would give it.
std::shared_ptr<torvelle::DicomImage> ImageOf(const PixelData& px) {
    // Each call makes a separate image with its own copy of the pixels and its own instance UID,
    // so four panels hold four images and not one shown four times.
    auto image = std::make_shared<torvelle::DicomImage>();
    const bool colour = px.isColor();
    image->setText(tags::SopClassUid, QString::fromLatin1(uids::SecondaryCaptureImageStorage));
    image->setSopInstanceUid(UidGenerator().newUid());
    image->setPatientName(QStringLiteral("Miller^Rex"));
    image->setPatientId(QStringLiteral("4711"));
    image->setText(tags::PatientBirthDate, QStringLiteral("20071224"));
    image->setText(tags::Modality, QStringLiteral("US"));
    image->setText(tags::InstitutionName, QStringLiteral("Clinic"));
    image->setText(tags::InstanceNumber, QStringLiteral("7"));
    image->setText(tags::StudyDate, QStringLiteral("20261218"));
    image->setText(tags::StudyTime, QStringLiteral("101500"));
    image->setText(tags::SamplesPerPixel, colour ? "3" : "1");
    image->setText(tags::PhotometricInterpretation, colour ? "RGB" : "MONOCHROME2");
    // Tag (0028,0006) is the planar configuration; as in Dataset(), it is written for colour only.
    if (colour)
        image->setText(Tag{0x0028, 0x0006}, "0");
    image->setText(tags::Rows, QString::number(px.height));
    image->setText(tags::Columns, QString::number(px.width));
    image->setText(tags::BitsAllocated, colour ? "8" : "16");
    image->setText(tags::BitsStored, colour ? "8" : "14");
    // (0028,0102) is the high bit and (0028,0103) the pixel representation, where 0 means unsigned
    // samples.
    image->setText(Tag{0x0028, 0x0102}, colour ? "7" : "13");
    image->setText(Tag{0x0028, 0x0103}, "0");
    image->setText(tags::WindowCenter, "8000");
    image->setText(tags::WindowWidth, "8000");
    // This QByteArray constructor copies the bytes, so the image does not depend on the lifetime
    // of px.
    image->setBytes(tags::PixelData, QByteArray(reinterpret_cast<const char*>(px.bytes.data()),
                                                qsizetype(px.bytes.size())));
    return image;
}

// A viewer on a real widget with its mouse tools, filled with one or four copies of an image. The
// members are built in the order they are declared and each uses those above it, so they must not
// be reordered; on destruction the widget goes first and the temporary folder, which holds the
// log, last.
struct Screen {
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    Viewer main;
    Viewer magnifier;
    ViewerContext ctx{main, magnifier, log};
    MouseTools tools{ctx};
    ViewerWidget widget{main};

    // Expects 1 or 4 panels: 4 gives a grid of 2 x 2, any other number a single panel.
    Screen(const PixelData& px, int panels) {
        widget.resize(kPanel);
        widget.setMouseTools(&tools);
        // No delay before the quality frame, so that ms_quality measures the work and not a
        // waiting time.
        widget.setQualityDelay(0);
        widget.show();
        // Runs the event loop until the window is exposed or the wait times out. A timeout gives a
        // warning only, and the benchmark goes on.
        if (!QTest::qWaitForWindowExposed(&widget))
            qWarning("the viewer was not shown");
        main.setGrid(panels == 4 ? 2 : 1, panels == 4 ? 2 : 1);
        // The list has to be in place before the loop, which appends one entry to it for every
        // image, in the same order as the images.
        ctx.SetDisplayStateList(std::make_shared<DisplayStateList>());
        for (int k = 0; k < panels; ++k) {
            auto image = std::make_shared<ViewerImage>(ImageOf(px));
            image->setNormalFrame();
            main.append(image);
            ctx.displayStateList()->append({});
        }
        // Fits once the grid and all images are there, and before the labels are made, since these
        // take the zoom from the image's display.
        ctx.FitAll();
        // The sixteen overlay texts every loaded image carries.
        for (const ViewerImagePtr& image : main.images())
            image->labels() =
                CreateOverlayLabels(image->dicom(), image->columns(), image->rows(), 8000, 8000,
                                    image->display().zoom, main.panelSize().height());
        ctx.labelSlots = kLoadedLabelSlots;
        // Leaves no quality frame pending, so the first timed iteration does not pay for setting
        // up.
        settle();
    }
    // Paints at once, runs the event loop until no quality frame is pending, then paints again so
    // that the finished frame is on the widget. It returns only when the quality work is done.
    void settle() {
        widget.repaint();
        while (widget.qualityPending())
            QTest::qWait(1);
        widget.repaint();
    }
    // The move names no button as changed and passes the held ones separately, which is how Qt
    // describes a drag. sendEvent() returns after the widget has handled the event, so the event
    // may live on the stack.
    void move(QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, QPointF(pos), widget.mapToGlobal(QPointF(pos)),
                          Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
};

// 100 mouse moves of a right-button drag through the widget, each painted before the next.
void WidgetWindowDrag(benchmark::State& state, const PixelData& px, int panels) {
    Screen screen(px, panels);
    const QPoint start = screen.main.grid().panelRect(0).center();
    constexpr int kMoves = 100;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        // The press opens the drag before the timer starts, so ms_per_frame and fps leave it out.
        QTest::mousePress(&screen.widget, Qt::RightButton, {}, start);
        QElapsedTimer timer;
        timer.start();
        // The pointer stays within 39 and 29 pixels of the start. The offsets repeat only after
        // 120 moves, so all 100 positions differ: k = 40 gives (0, 10), k = 60 gives (20, 0).
        for (int k = 1; k <= kMoves; ++k) {
            screen.move(start + QPoint(k % 40, k % 30), Qt::RightButton);
            // repaint() paints before it returns; update() would let Qt merge several moves into
            // one painted frame.
            screen.widget.repaint();
        }
        nanoseconds += timer.nsecsElapsed();
        // The release and the quality frame after it are kept out of the benchmark's time too, and
        // settling here keeps that work out of the next drag.
        state.PauseTiming();
        QTest::mouseRelease(&screen.widget, Qt::RightButton, {}, start);
        screen.settle();
        state.ResumeTiming();
    }
    // With 10 iterations there are 1000 frames; if they took 5e9 ns together, that is 5 ms per
    // frame and 200 frames per second.
    const double frames = double(state.iterations()) * kMoves;
    state.counters["ms_per_frame"] = nanoseconds / frames / 1e6;
    state.counters["fps"] = frames / (nanoseconds / 1e9);
}
void BM_Widget_WindowDrag_Grey16_1Panel(benchmark::State& s) {
    WidgetWindowDrag(s, GreyImage(), 1);
}
void BM_Widget_WindowDrag_Grey16_4Panels(benchmark::State& s) {
    WidgetWindowDrag(s, GreyImage(), 4);
}
void BM_Widget_WindowDrag_Colour_1Panel(benchmark::State& s) {
    WidgetWindowDrag(s, ColourImage(), 1);
}
void BM_Widget_WindowDrag_Colour_4Panels(benchmark::State& s) {
    WidgetWindowDrag(s, ColourImage(), 4);
}

// One wheel step through the widget: its frame on the user-interface thread (ms_ui, what
// the operator waits for), then the quality frame from the worker (ms_quality, until shown).
void WidgetWheelStep(benchmark::State& state, const PixelData& px) {
    Screen screen(px, 1);
    const QPoint at = screen.main.grid().panelRect(0).center();
    qint64 ui = 0, quality = 0;
    int step = 0;
    for (auto _ : state) {
        // The sign changes every four steps: steps 0 to 3 send -120, steps 4 to 7 send 120, and so
        // on, so the zoom does not wander off in a long run. 120 is one notch of a common wheel in
        // Qt's units.
        const int delta = (step++ / 4) % 2 ? 120 : -120; // four in, four out
        QElapsedTimer timer;
        timer.start();
        QWheelEvent wheel(QPointF(at), screen.widget.mapToGlobal(QPointF(at)), {}, {0, delta},
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&screen.widget, &wheel);
        screen.widget.repaint();
        // The timer runs on after this reading, so ms_quality includes ms_ui: with 8 and 30 ms,
        // the quality frame came 22 ms after the first one.
        ui += timer.nsecsElapsed();
        // Events are processed while waiting, so that a result from the worker can reach this
        // thread. The loop also means that no step starts while the frame of the step before is
        // pending.
        while (screen.widget.qualityPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        screen.widget.repaint();
        quality += timer.nsecsElapsed();
    }
    state.counters["ms_ui"] = ui / double(state.iterations()) / 1e6;
    state.counters["ms_quality"] = quality / double(state.iterations()) / 1e6;
}
void BM_Widget_WheelStep_Grey16(benchmark::State& s) {
    WidgetWheelStep(s, GreyImage());
}
void BM_Widget_WheelStep_Colour(benchmark::State& s) {
    WidgetWheelStep(s, ColourImage());
}

// A 1024 x 768 colour image read from its stored file into the viewer and painted once: the
// viewer's part of showing a settled import (ms_ui), and until its quality frame is shown.
void BM_Widget_ShowNewImage_Colour1024x768(benchmark::State& state) {
    Screen screen(ColourImage(), 1);
    const QString path = screen.dir.filePath("import.dcm");
    DicomError error;
    // The file is written once before the loop, and every iteration loads it again by its path.
    WriteDicomFile(*ImageOf(ColourImage()), path, {}, error);
    qint64 ui = 0, quality = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Each turn gets a fresh list, set before the loading as in Screen's constructor, so
        // entries of the turn before do not pile up.
        screen.ctx.SetDisplayStateList(std::make_shared<DisplayStateList>());
        screen.ctx.LoadImages2(path);
        screen.ctx.ApplyStoredImageSettings();
        screen.widget.repaint();
        // As with the wheel step, both readings come from one timer, and the second includes the
        // first.
        ui += timer.nsecsElapsed();
        while (screen.widget.qualityPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        screen.widget.repaint();
        quality += timer.nsecsElapsed();
    }
    state.counters["ms_ui"] = ui / double(state.iterations()) / 1e6;
    state.counters["ms_quality"] = quality / double(state.iterations()) / 1e6;
}

// One 1000 x 1000 cut of the 16-bit image to its stored file.
void BM_Cut1000x1000_Grey16_ToStoredFile(benchmark::State& state) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    const auto source = std::make_shared<ViewerImage>(ImageOf(GreyImage()));
    // At zoom 1 one pixel of the view stands for one of the image, so the rectangle of 1000 x 1000
    // is not rescaled. It covers x from 100 to 1099 and y from 200 to 1199, inside the 2304 x 3200
    // source.
    ViewTransform view;
    view.source = source->size();
    view.zoom = 1;
    const RoiRequest request{source, QRect(100, 200, 1000, 1000), QRect(QPoint(0, 0), kPanel),
                             view};
    const UidGenerator uids;
    for (auto _ : state) {
        CutResult cut = CutROI(request, {}, uids, log);
        DicomError error;
        // The file is named after the UID of the cut, so the path is known only after the cut is
        // made.
        const QString path = dir.filePath(cut.image->sopInstanceUid() + ".dcm");
        benchmark::DoNotOptimize(WriteDicomFile(*cut.image, path, {}, error));
        // The file is removed outside the timing; a cut of 16-bit pixels takes about 2 MB, and a
        // long run would otherwise fill the temporary folder.
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

} // namespace

// These macros register the functions while the program's static objects are set up, before main()
// runs; a benchmark without such a line is compiled but never run.
BENCHMARK(BM_Grey16_WindowDrag_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_WindowDrag_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_GeometryChange_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_GeometryChange_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16Turned_GeometryChange_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16Turned_GeometryChange_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_GeometryChange_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_GeometryChange_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_FirstRender_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_FirstRender_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16Turned_FirstRender_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_FirstRender_Quality)->Unit(benchmark::kMillisecond);
// For the runs in parts, compare the wall time: by default the library's CPU time counts the
// calling thread alone and leaves out the helpers.
BENCHMARK(BM_Grey16_GeometryChange_Fast_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_GeometryChange_Quality_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16Turned_GeometryChange_Fast_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16Turned_GeometryChange_Quality_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_GeometryChange_Fast_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_GeometryChange_Quality_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_FirstRender_Fast_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_FirstRender_Quality_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16Turned_FirstRender_Quality_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_FirstRender_Quality_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieFrame_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieFrame_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieFrame_Quality_InParts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_Grey16_WindowFullImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_Grey16_WindowScaledImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_Grey16_ScaleAndWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_Grey16Turned_RotateScaleAndWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_Colour_Scale)->Unit(benchmark::kMillisecond);
// For the widget runs, read the counters ms_per_frame, fps, ms_ui and ms_quality; the library's
// own time is per iteration, which for a drag means 100 moves.
BENCHMARK(BM_Widget_WindowDrag_Grey16_1Panel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Widget_WindowDrag_Grey16_4Panels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Widget_WindowDrag_Colour_1Panel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Widget_WindowDrag_Colour_4Panels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Widget_WheelStep_Grey16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Widget_WheelStep_Colour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Widget_ShowNewImage_Colour1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cut1000x1000_Grey16_ToStoredFile)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when it is constructed. A value
    // already set in the environment is kept, so the same program can also be run on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QApplication and not a QGuiApplication, because the viewer widget needs the widgets
    // module's application object.
    QApplication app(argc, argv);
    // Takes the benchmark library's own options, such as a filter, out of the arguments.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
