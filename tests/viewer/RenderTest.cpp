/*
 * Checks the geometry that places an image in a panel and the renderer that draws it there. The
 * geometry tests compare fits, scroll offsets and coordinate mappings with worked numbers. The
 * render tests build small or patterned PixelData in memory, describe the view and window in
 * RenderParams, and compare the resulting QImage with Qt's own transformations, with hand-computed
 * values, or with a second render that uses neither cache nor threads. That plain render is the
 * yardstick for the cache, thread and adopted-sample tests, so its own correctness rests on the
 * comparisons with Qt and with known values.
 */
#include "viewer/Render.h"

#include "support/QtPrint.h"
#include "viewer/RenderParts.h"
#include "viewer/ViewGeometry.h"

#include <QThreadPool>
#include <QTransform>
#include <gtest/gtest.h>

using namespace torvelle;

namespace {

// A grey image whose pixel (x, y) holds 10 + 20 * (y * w + x): every pixel tells where it is.
PixelData CountingImage(int w, int h) {
    // Values fit a byte up to index 12, which holds 250; index 13 wraps to 14. Tests that compare
    // grey values use at most eight pixels, so theirs stay in plain order.
    PixelData p;
    p.format = PixelData::Format::Gray8;
    p.width = w;
    p.height = h;
    for (int i = 0; i < w * h; ++i)
        p.bytes.push_back(std::uint8_t(10 + 20 * i));
    return p;
}

// A window of 256 at level 128 maps 0..255 onto itself, so at zoom 1 the stored 8-bit values come
// out unchanged and can be compared directly.
RenderParams Identity(int w, int h) {
    RenderParams r;
    r.windowWidth = 256;
    r.windowLevel = 128;
    r.view.source = QSize(w, h);
    r.view.zoom = 1;
    return r;
}

// For a pixel with equal red, green and blue, qGray returns just that value, so nothing is lost in
// the weighting.
int Grey(const QImage& img, int x, int y) {
    return qGray(img.pixel(x, y));
}

} // namespace

// The zoom is the smaller of the two panel-to-image ratios, and a negative scroll is the margin
// before the picture. 3200 high in 1000 gives 0.3125, so 2304 becomes 720 wide and (720 - 1600) /
// 2 = -440. Turned once, the image is 3200 x 2304 and the margin of 105.6 rounds to 106. An image
// without size gets zoom 1 and no scroll.
TEST(ViewGeometry, FitShowsTheWholeTurnedImageCentred) {
    struct Case {
        QSize source;
        int rotation;
        QSize panel;
        double zoom;
        int scrollX, scrollY;
    } cases[] = {
        {{2304, 3200}, 0, {1600, 1000}, 0.3125, -440, 0},
        {{2304, 3200}, 1, {1600, 1000}, 1000.0 / 2304, -106, 0},
        {{1024, 768}, 0, {800, 1000}, 800.0 / 1024, 0, -200},
        {{0, 0}, 0, {800, 600}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const FitValues fit = ComputeFit(c.source, c.rotation, c.panel);
        EXPECT_DOUBLE_EQ(fit.zoom, c.zoom)
            << c.source.width() << "x" << c.source.height() << " r" << c.rotation;
        EXPECT_EQ(fit.scrollX, c.scrollX)
            << c.source.width() << "x" << c.source.height() << " r" << c.rotation;
        EXPECT_EQ(fit.scrollY, c.scrollY)
            << c.source.width() << "x" << c.source.height() << " r" << c.rotation;
    }
}

// The overlay's corners are kept free beside or above and below the picture, whichever leaves
// it larger, and it stays as near the centre as they let it.
TEST(ViewGeometry, AFitClearOfTheOverlayCoversNoCornerAndKeepsThePictureAsLargeAsItCan) {
    // The overlay cases start from a 704 x 576 picture and four blocks of 90 x 55. In a 700 x 515
    // panel, room beside allows a zoom of 520 / 704 = 0.739, room above and below only 405 / 576 =
    // 0.703, so the picture goes between the side blocks.
    const QSize pal(704, 576);
    const QSize block(90, 55);
    const OverlayRoom corners{block, block, block, block};
    struct Case {
        const char* what;
        int rotation;
        QSize panel;
        OverlayRoom room;
        double zoom;
        int scrollX, scrollY;
        bool clear = true;
    } cases[] = {
        {"no overlay: the plain fit", 0, {700, 515}, {}, 515.0 / 576, -35, 0},
        // Beside the picture leaves 520 of 700 pixels; above and below, 405 of 515.
        {"a quarter of 1920 x 1080", 0, {700, 515}, corners, 520.0 / 704, -90, -45},
        // The fitted picture leaves bands above and below that hold the texts already.
        {"a quarter of 1280 x 1024", 0, {400, 455}, corners, 400.0 / 704, 0, -64},
        // Only the upper left corner: the picture moves right, only as far as it must.
        {"one corner", 0, {700, 515}, {{100, 60}, {}, {}, {}}, 600.0 / 704, -100, -12},
        // A line too long to leave beside the picture: the band above it, the lower corners
        // beside it.
        {"a long name", 0, {700, 515}, {{400, 55}, block, block, block}, 520.0 / 704, -90, -55},
        // A turned picture is fitted as it is shown: standing, it leaves the corners free.
        {"a quarter turn", 1, {700, 515}, corners, 515.0 / 704, -139, 0},
        // Room for both would leave a postage stamp: the plain fit.
        {"a tiny panel", 0, {160, 120}, corners, 120.0 / 576, -7, 0, false},
    };
    for (const Case& c : cases) {
        const FitValues fit = ComputeFit(pal, c.rotation, c.panel, 1, c.room);
        EXPECT_NEAR(fit.zoom, c.zoom, 1e-9) << c.what;
        EXPECT_EQ(fit.scrollX, c.scrollX) << c.what;
        EXPECT_EQ(fit.scrollY, c.scrollY) << c.what;
        // The fit is turned back into a panel rectangle through the same transform a view uses, so
        // the checks below cover zoom and scroll together and not just the numbers in the table.
        ViewTransform t;
        t.source = pal;
        t.rotation = c.rotation;
        t.zoom = fit.zoom;
        t.scrollX = fit.scrollX;
        t.scrollY = fit.scrollY;
        const QRect picture = CoveredPanelRect(t, c.panel);
        const QSize whole = OrientedSize(pal, c.rotation);
        // CoveredPanelRect gives only the part inside the panel, so a picture pushed over an edge
        // would come out narrower or lower than its zoomed size. One pixel is allowed for
        // rounding.
        EXPECT_NEAR(picture.width(), whole.width() * fit.zoom, 1) << c.what << ": cut off";
        EXPECT_NEAR(picture.height(), whole.height() * fit.zoom, 1) << c.what << ": cut off";
        const QSize& p = c.panel;
        // Each block sits flush in its own corner: the right and bottom ones start at the panel's
        // size less their own.
        const QRect room[] = {
            {QPoint(0, 0), c.room.topLeft},
            {QPoint(p.width() - c.room.topRight.width(), 0), c.room.topRight},
            {QPoint(0, p.height() - c.room.bottomLeft.height()), c.room.bottomLeft},
            {QPoint(p.width() - c.room.bottomRight.width(),
                    p.height() - c.room.bottomRight.height()),
             c.room.bottomRight},
        };
        for (const QRect& corner : room)
            if (c.clear) {
                // A corner without text has an invalid size and so an invalid rectangle, which is
                // passed over. The tiny panel is exempt: two 55-pixel blocks would leave 10 of its
                // 120 rows, so the plain fit is expected to run under the texts.
                EXPECT_FALSE(corner.isValid() && picture.intersects(corner))
                    << c.what << ": covers a corner";
            }
    }
}

TEST(ViewGeometry, AQuarterTurnAnticlockwiseMovesTheTopRightCornerToTheTopLeft) {
    ViewTransform t;
    t.source = QSize(40, 30);
    t.rotation = 1;
    // The 40 x 30 image becomes 30 wide and 40 high, so the old top left corner lands at the
    // bottom left, (0, 40).
    EXPECT_EQ(SourceToOriented(t, {40, 0}), QPointF(0, 0));
    EXPECT_EQ(SourceToOriented(t, {0, 0}), QPointF(0, 40));
    // Mirroring applies before the turn.
    t.flip = 1;
    // The mirror first carries (0, 0) to (40, 0), and the turn then brings that to (0, 0). Turning
    // first would give another corner.
    EXPECT_EQ(SourceToOriented(t, {0, 0}), QPointF(0, 0));
}

TEST(ViewGeometry, PanelAndSourceCoordinatesAreInverseForEveryOrientation) {
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int flip = 0; flip < 4; ++flip) {
            // A zoom that is no whole number and scrolls of opposite sign make a swapped axis or a
            // lost offset show up in the round trip.
            ViewTransform t{QSize(300, 200), rotation, flip, 1.7, -13, 25};
            const QPointF p(123.25, 77.5);
            const QPointF back = SourceToPanel(t, PanelToSource(t, p));
            EXPECT_NEAR(back.x(), p.x(), 1e-9) << rotation << flip;
            EXPECT_NEAR(back.y(), p.y(), 1e-9) << rotation << flip;
        }
}

TEST(ViewGeometry, ZoomingKeepsTheImageCentreOnTheScreen) {
    // Going from 1.0 to 1.1 adds 100 pixels to a length of 1000, half of them on each side, so the
    // scroll moves by 50. Zooming back must return exactly to 0.
    EXPECT_EQ(ScrollAfterZoom(0, 1000, 1.0, 1.1), 50);
    EXPECT_EQ(ScrollAfterZoom(50, 1000, 1.1, 1.0), 0);
}

TEST(ViewGeometry, APressOnTheLeftEdgeOfTheSecondColumnBelongsToIt) {
    // Panels are 400 x 300 and numbered row by row, so (400, 300) is row 1, column 1, which is 1 *
    // 2 + 1 = 3. The grid's right edge at 800 is already outside and gives -1.
    const PanelGrid grid{QSize(800, 600), 2, 2};
    EXPECT_EQ(grid.panelAt({400, 10}), 1);
    EXPECT_EQ(grid.panelAt({399, 10}), 0);
    EXPECT_EQ(grid.panelAt({400, 300}), 3);
    EXPECT_EQ(grid.panelAt({800, 10}), -1);
    EXPECT_EQ(grid.panelAt({-1, 10}), -1);
}

// The renderer's turned and mirrored pixels must match Qt's own transformation of the image.
TEST(Render, RotationAndMirroringMatchTheReferenceTransformation) {
    // The reference keeps each value in the red channel alone, which is why the comparison reads
    // qRed there and the grey value on the rendered side.
    const PixelData px = CountingImage(3, 2);
    QImage reference(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reference.setPixel(x, y, qRgb(px.bytes[y * 3 + x], 0, 0));
    for (RenderQuality quality : {RenderQuality::Fast, RenderQuality::Quality})
        for (int rotation = 0; rotation < 4; ++rotation)
            for (int flip = 0; flip < 4; ++flip) {
                RenderParams r = Identity(3, 2);
                r.view.rotation = rotation;
                r.view.flip = flip;
                r.quality = quality;
                const QSize o = OrientedSize({3, 2}, rotation);
                const QImage out = RenderImage(px, r, o);
                // Bit 0 of flip mirrors left to right and bit 1 top to bottom, before the turn.
                // Qt's positive angles run clockwise on the screen while rotation counts
                // anticlockwise quarters, hence the minus sign.
                const QImage mirrored = reference.mirrored(flip & 1, flip & 2)
                                            .transformed(QTransform().rotate(-90 * rotation));
                // The loops below use the rendered size for both images, so equal sizes must be
                // sure before any pixel is read.
                ASSERT_EQ(out.size(), mirrored.size());
                for (int y = 0; y < o.height(); ++y)
                    for (int x = 0; x < o.width(); ++x)
                        EXPECT_EQ(Grey(out, x, y), qRed(mirrored.pixel(x, y)))
                            << "rotation " << rotation << " flip " << flip << " at " << x << ","
                            << y;
            }
}

// Sizes with edges beyond the register blocks of the transposes; the larger one is turned
// through a turned copy of the frame, the smaller one by transposing its samples.
TEST(Render, TurnedAndMirroredImagesOfEveryKindMatchTheReferenceTransformation) {
    for (const QSize size : {QSize(37, 21), QSize(263, 259)}) {
        const int w = size.width(), h = size.height();
        std::vector<PixelData> images(3);
        for (PixelData& p : images) {
            p.width = w;
            p.height = h;
        }
        images[0].format = PixelData::Format::Gray8;
        images[1].format = PixelData::Format::Gray16;
        images[2].format = PixelData::Format::Rgb24;
        QImage reference(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = (x * 7 + y * 11) % 256;
                images[0].bytes.push_back(std::uint8_t(v));
                images[1].bytes.push_back(std::uint8_t(v)); // 16-bit v, little endian
                images[1].bytes.push_back(0);
                // The three channels differ from one another, so a swapped channel order cannot
                // pass unseen.
                for (int c : {v, 255 - v, (v * 3) % 256})
                    images[2].bytes.push_back(std::uint8_t(c));
                reference.setPixel(x, y, qRgb(v, 255 - v, (v * 3) % 256));
            }
        for (const PixelData& px : images)
            for (RenderQuality quality : {RenderQuality::Fast, RenderQuality::Quality})
                for (int rotation = 0; rotation < 4; ++rotation)
                    for (int flip = 0; flip < 4; ++flip) {
                        // The 16-bit values stay below 256 too, so the one identity window serves
                        // all three formats.
                        RenderParams r = Identity(w, h);
                        r.view.rotation = rotation;
                        r.view.flip = flip;
                        r.quality = quality;
                        const QImage out = RenderImage(px, r, OrientedSize(size, rotation));
                        const QImage turned = reference.mirrored(flip & 1, flip & 2)
                                                  .transformed(QTransform().rotate(-90 * rotation));
                        ASSERT_EQ(out.size(), turned.size());
                        // The reference carries the grey value v in red and other values in green
                        // and blue, so grey images are compared in red only. Both masks leave out
                        // the unused top byte of RGB32.
                        const QRgb mask = px.isColor() ? 0xffffffu : 0xff0000u;
                        for (int y = 0; y < out.height(); ++y) {
                            const auto* got = reinterpret_cast<const QRgb*>(out.constScanLine(y));
                            const auto* want =
                                reinterpret_cast<const QRgb*>(turned.constScanLine(y));
                            // ASSERT ends the test at the first wrong pixel; the larger size has
                            // 68117 of them in each orientation, and one broken turn would flood
                            // the output.
                            for (int x = 0; x < out.width(); ++x)
                                ASSERT_EQ(got[x] & mask, want[x] & mask)
                                    << w << " " << int(px.format) << " " << rotation << flip << " "
                                    << x << "," << y;
                        }
                    }
    }
}

// The image's cache keeps reduced, turned and packed copies and samples: with it or without
// it every render is the same, whatever changed since the last one.
TEST(Render, RendersWithTheImagesCacheEqualFreshOnesThroughEveryChange) {
    PixelData grey;
    grey.format = PixelData::Format::Gray16;
    grey.width = 300;
    grey.height = 200;
    grey.bytes.resize(300 * 200 * 2);
    // The pointer is taken after the resize, since growing the vector could move its storage.
    auto* v = reinterpret_cast<std::uint16_t*>(grey.bytes.data());
    for (int i = 0; i < 300 * 200; ++i)
        v[i] = std::uint16_t((i * 37) % 4096);
    PixelData colour;
    colour.format = PixelData::Format::Rgb24;
    colour.width = 150;
    colour.height = 100;
    for (int i = 0; i < 150 * 100 * 3; ++i)
        colour.bytes.push_back(std::uint8_t((i * 13) ^ (i >> 7)));
    // The steps change different things at a time: the second only quality and window, the third
    // only the rotation, the fourth nearly everything. The last repeats the first, so a leftover
    // from the views in between would show.
    struct Step {
        int rotation, flip;
        double zoom;
        int scrollX;
        bool fast, invert;
        int width;
    } steps[] = {{0, 0, 0.3, -10, false, false, 4000}, {0, 0, 0.3, -10, true, false, 3000},
                 {1, 0, 0.3, -10, true, false, 3000},  {1, 2, 0.21, 5, false, true, 3000},
                 {3, 1, 1.7, 40, false, false, 2000},  {2, 3, 0.7, 0, true, false, 1000},
                 {0, 0, 0.3, -10, false, false, 4000}};
    for (const PixelData* px : {&grey, &colour}) {
        // One cache lives through all the steps of an image, since each step must cope with what
        // the earlier ones left in it. The other image starts with its own.
        RenderCache cache;
        for (const Step& s : steps) {
            RenderParams r;
            r.view = {QSize(px->width, px->height), s.rotation, s.flip, s.zoom, s.scrollX, 3};
            r.quality = s.fast ? RenderQuality::Fast : RenderQuality::Quality;
            r.invert = s.invert;
            r.windowWidth = s.width;
            r.windowLevel = 1800;
            const QImage cached = RenderImage(*px, r, {120, 90}, &cache);
            EXPECT_EQ(cached, RenderImage(*px, r, {120, 90}))
                << px->isColor() << " " << s.rotation << s.flip << " " << s.zoom;
        }
    }
}

// Rows rendered in parts on several threads make the same picture as one thread does.
TEST(Render, RenderingInPartsOnAPoolGivesTheSamePicture) {
    // inParts is handed to every threaded render below, so the pool has to outlive the loop.
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    const RunParts inParts = PoolRunner(pool);
    PixelData grey;
    grey.format = PixelData::Format::Gray16;
    grey.width = 700;
    grey.height = 500;
    grey.bytes.resize(700 * 500 * 2);
    for (std::size_t i = 0; i < grey.bytes.size(); ++i)
        grey.bytes[i] = std::uint8_t((i * 29) ^ (i >> 11));
    // The copied bytes stay and only the added ones are 77, so the first 700000 bytes, about 333
    // rows, are patterned and the rest is flat.
    PixelData colour = grey;
    colour.format = PixelData::Format::Rgb24;
    colour.bytes.resize(700 * 500 * 3, 77);
    struct View {
        int rotation, flip;
        double zoom;
        bool fast;
    } views[] = {{0, 0, 0.55, false}, {1, 1, 0.55, false}, {3, 0, 0.2, false}, {2, 2, 1.9, false},
                 {1, 0, 1.9, false},  {0, 3, 0.7, true},   {1, 2, 0.3, true}};
    for (const PixelData* px : {&grey, &colour})
        for (const View& v : views) {
            RenderParams r;
            r.view = {QSize(700, 500), v.rotation, v.flip, v.zoom, -15, 20};
            r.quality = v.fast ? RenderQuality::Fast : RenderQuality::Quality;
            r.windowWidth = 40000;
            r.windowLevel = 30000;
            // With a new cache for each view, the sampling itself is done in parts and not taken
            // from an earlier view.
            RenderCache cache;
            EXPECT_EQ(RenderImage(*px, r, {400, 300}, &cache, &inParts),
                      RenderImage(*px, r, {400, 300}))
                << px->isColor() << " " << v.rotation << v.flip << " " << v.zoom;
        }
}

// A sample made on another thread, adopted by the cache, gives the render a fresh one gives.
TEST(Render, AnAdoptedSampleServesTheRenderItWasMadeFor) {
    PixelData px;
    px.format = PixelData::Format::Gray16;
    px.width = 640;
    px.height = 480;
    px.bytes.resize(640 * 480 * 2);
    for (std::size_t i = 0; i < px.bytes.size(); ++i)
        px.bytes[i] = std::uint8_t(i * 31);
    RenderParams r;
    r.view = {QSize(640, 480), 1, 0, 0.4, -20, -30};
    r.windowWidth = 30000;
    r.windowLevel = 20000;
    RenderCache cache;
    EXPECT_FALSE(cache.holds(px, r, {300, 300}));
    // SamplePixels is given the frames of the same cache that then adopts its result. The sample
    // belongs to these pixels, this view and this panel size, which is what holds asks about.
    cache.adopt(SamplePixels(px, r, {300, 300}, cache.frames));
    EXPECT_TRUE(cache.holds(px, r, {300, 300}));
    EXPECT_EQ(RenderImage(px, r, {300, 300}, &cache), RenderImage(px, r, {300, 300}));
    // Another zoom needs other samples, so the adopted one must no longer count as held.
    r.view.zoom = 0.5;
    EXPECT_FALSE(cache.holds(px, r, {300, 300}));
}

TEST(Render, NonSquarePixelsKeepTheirShape) {
    // A 4 x 2 image of pixels twice as wide as high fills 8 x 2 screen pixels at zoom 1.
    PixelData px = CountingImage(4, 2);
    RenderParams r = Identity(4, 2);
    r.view.aspect = 2;
    r.quality = RenderQuality::Fast;
    const QImage out = RenderImage(px, r, {8, 2});
    // Two screen columns share one source column, so x / 2 picks it, and the 4 skips the first
    // row.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(Grey(out, x, 1), px.bytes[4 + x / 2]) << x;
    // With the aspect of 12 / 11 the picture is 768 x 576 in shape. The height limits it in a 1600
    // x 1000 panel, and 768 * 1000 / 576 is 1333 wide.
    const FitValues fit = ComputeFit({704, 576}, 0, {1600, 1000}, 12.0 / 11.0);
    EXPECT_NEAR(fit.zoom * 576, 1000, 1e-9);
    EXPECT_EQ(std::lround(fit.zoom * 704 * 12.0 / 11.0), 1333); // 4:3 on the screen
}

// The result is horizontal over vertical, so 11\12 gives 12 / 11. Blanks around the numbers are
// accepted. Zero, text that is no number, and a ratio as extreme as 100 fall back to square
// pixels.
TEST(ViewGeometry, PixelAspectRatioIsReadAsVerticalThenHorizontal) {
    struct Case {
        const char* text;
        double aspect;
    } cases[] = {{"11\\12", 12.0 / 11}, {"1\\1", 1},        {"", 1}, {"0\\1", 1}, {"abc", 1},
                 {"1\\100", 1},         {" 10 \\ 11 ", 1.1}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PixelAspectFromText(c.text), c.aspect) << c.text;
}

TEST(Render, TheWindowMapsModalityValuesAndInversionTurnsItOver) {
    PixelData px;
    px.format = PixelData::Format::Gray16;
    px.isSigned = true;
    px.width = 3;
    px.height = 1;
    // The intercept shifts stored values before the window applies; without it the first case
    // would show other greys.
    px.rescaleIntercept = -1024;
    const std::int16_t values[3] = {0, 1024, 2048}; // modality -1024, 0, 1024
    px.bytes.resize(6);
    std::memcpy(px.bytes.data(), values, 6);
    // The expected greys follow the DICOM linear window, ((v - (L - 0.5)) / (W - 1) + 0.5) * 255.
    // For 1024 at W 400, L 1000 this is (24.5 / 399 + 0.5) * 255 = 143. Value 0 at W 2049, L 0
    // gives 127.56, rounded to 128, and inversion makes it 255 - 128 = 127.
    struct Case {
        int width, level;
        bool invert;
        int expected[3];
    } cases[] = {
        {2049, 0, false, {0, 128, 255}},
        {2049, 0, true, {255, 127, 0}},
        {2, 0, false, {0, 255, 255}},
        {400, 1000, false, {0, 0, 143}},
    };
    for (const Case& c : cases) {
        RenderParams r = Identity(3, 1);
        r.invert = c.invert;
        r.windowWidth = c.width;
        r.windowLevel = c.level;
        const QImage out = RenderImage(px, r, {3, 1});
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Grey(out, x, 0), c.expected[x]) << "W " << c.width << " L " << c.level;
    }
}

TEST(Render, ReducingAveragesTheCoveredPixelsInQualityModeAndSamplesInFastMode) {
    PixelData px;
    px.format = PixelData::Format::Gray8;
    px.width = 2;
    px.height = 2;
    // The mean is 400 / 4 = 100. The top row holds 0 and 200, so a sample taken there would give
    // either of those.
    px.bytes = {0, 200, 100, 100};
    RenderParams r = Identity(2, 2);
    r.view.zoom = 0.5;
    r.quality = RenderQuality::Quality;
    EXPECT_EQ(Grey(RenderImage(px, r, {1, 1}), 0, 0), 100);
    r.quality = RenderQuality::Fast;
    EXPECT_EQ(Grey(RenderImage(px, r, {1, 1}), 0, 0), 100); // the pixel at the centre (1, 1)
}

TEST(Render, ACachedRenderAfterAWindowChangeEqualsAFreshOne) {
    PixelData px;
    px.format = PixelData::Format::Gray16;
    px.width = 64;
    px.height = 48;
    px.bytes.resize(64 * 48 * 2);
    auto* v = reinterpret_cast<std::uint16_t*>(px.bytes.data());
    for (int i = 0; i < 64 * 48; ++i)
        v[i] = std::uint16_t((i * 37) % 4096);
    // Both qualities go through the same cache, so the second round also finds what the first one
    // left.
    RenderCache cache;
    for (RenderQuality quality : {RenderQuality::Fast, RenderQuality::Quality}) {
        RenderParams r;
        r.view = {QSize(64, 48), 1, 1, 2.3, -20, 7};
        r.quality = quality;
        r.edgeStrength = 40;
        r.edgeLength = 2;
        r.windowWidth = 4000;
        r.windowLevel = 2000;
        // The picture is not needed; this call fills the cache under the old window. Only window
        // and inversion change before the next render, while view, quality and edge settings stay
        // as they are.
        RenderImage(px, r, {120, 90}, &cache);
        r.windowWidth = 900;
        r.invert = true;
        r.windowLevel = 1500;
        const QImage cached = RenderImage(px, r, {120, 90}, &cache);
        EXPECT_EQ(cached, RenderImage(px, r, {120, 90}));
    }
}

TEST(Render, ColourImagesKeepTheirChannelsAndInversionTurnsThemOver) {
    PixelData px;
    px.format = PixelData::Format::Rgb24;
    px.width = 1;
    px.height = 1;
    px.bytes = {200, 100, 10};
    RenderParams r = Identity(1, 1);
    EXPECT_EQ(RenderImage(px, r, {1, 1}).pixel(0, 0), qRgb(200, 100, 10));
    r.invert = true;
    // Each channel is taken from 255 on its own: 200 gives 55, 100 gives 155 and 10 gives 245.
    EXPECT_EQ(RenderImage(px, r, {1, 1}).pixel(0, 0), qRgb(55, 155, 245));
}

TEST(Render, BadInputGivesABlackPanelAndNeverReadsOutsideThePixels) {
    PixelData shortData = CountingImage(4, 4);
    // Five bytes remain where the 4 x 4 image claims sixteen, so the size fields and the data
    // disagree.
    shortData.bytes.resize(5);
    PixelData empty;
    RenderParams r = Identity(4, 4);
    for (const PixelData* px : {&shortData, &empty}) {
        const QImage out = RenderImage(*px, r, {10, 10});
        // A black panel of the full size is expected, not a null image, and pixel (5, 5) may only
        // be read once that is settled.
        ASSERT_EQ(out.size(), QSize(10, 10));
        EXPECT_EQ(out.pixel(5, 5), qRgb(0, 0, 0));
    }
    r.view.zoom = 0;
    // A zoom of zero has no inverse from panel to source, so it counts as nothing to draw.
    EXPECT_EQ(RenderImage(CountingImage(4, 4), r, {10, 10}).pixel(0, 0), qRgb(0, 0, 0));
    // With a panel width of zero there is no picture to fill, and the result is a null image.
    EXPECT_TRUE(RenderImage(CountingImage(4, 4), Identity(4, 4), {0, 10}).isNull());
}

TEST(Render, AScrolledImageLeavesTheUncoveredPanelBlack) {
    RenderParams r = Identity(3, 2);
    r.view.scrollX = -5; // the image starts 5 pixels right of the panel's left edge
    // The panel is wider and higher than the picture, which covers columns 5 to 7 and rows 0 and
    // 1. Pixel (7, 1) shows source (2, 1), index 5, so 10 + 20 * 5 = 110; the other points lie
    // just left, right and below.
    const QImage out = RenderImage(CountingImage(3, 2), r, {10, 4});
    EXPECT_EQ(Grey(out, 4, 0), 0);
    EXPECT_EQ(Grey(out, 5, 0), 10);
    EXPECT_EQ(Grey(out, 7, 1), 110);
    EXPECT_EQ(Grey(out, 8, 0), 0);
    EXPECT_EQ(Grey(out, 5, 2), 0);
}

TEST(Render, EdgeEnhancementSteepensAnEdgeAndLeavesFlatAreas) {
    PixelData px;
    px.format = PixelData::Format::Gray8;
    px.width = 8;
    px.height = 1;
    px.bytes = {50, 50, 50, 50, 150, 150, 150, 150};
    RenderParams r = Identity(8, 1);
    // Pixels 3 and 4 stand on either side of the step from 50 to 150 and must move apart. Pixels 0
    // and 7 lie beyond the reach of length 1 and keep their values.
    r.edgeStrength = 100;
    r.edgeLength = 1;
    const QImage out = RenderImage(px, r, {8, 1});
    EXPECT_EQ(Grey(out, 0, 0), 50);
    EXPECT_LT(Grey(out, 3, 0), 50);
    EXPECT_GT(Grey(out, 4, 0), 150);
    EXPECT_EQ(Grey(out, 7, 0), 150);
    // Strength 0 switches the enhancement off, even with a length still set.
    r.edgeStrength = 0;
    EXPECT_EQ(Grey(RenderImage(px, r, {8, 1}), 3, 0), 50);
}

TEST(Render, AFarReductionAveragesOverTheWholeImageWhateverTheTurn) {
    PixelData px;
    px.format = PixelData::Format::Gray16;
    px.width = 257; // odd sizes take the reduced levels' edge rule
    px.height = 200;
    px.bytes.resize(std::size_t(px.width) * px.height * 2);
    // The cells are 2 x 2 pixels of 0 or 200, and at zoom 0.2 each screen pixel covers about 5 x 5
    // source pixels.
    auto* v = reinterpret_cast<std::uint16_t*>(px.bytes.data());
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            v[y * px.width + x] = (x / 2 + y / 2) % 2 ? 200 : 0; // a fine checkerboard
    // The cache is shared by both rotations, so the turned render meets whatever the upright one
    // stored.
    RenderCache cache;
    for (int rotation : {0, 1}) {
        RenderParams r = Identity(px.width, px.height);
        r.quality = RenderQuality::Quality;
        r.view.rotation = rotation;
        r.view.zoom = 0.2;
        // The panel takes the turned shape before scaling: 257 x 200 gives 51 x 40 upright and 40
        // x 51 after a quarter turn, so the picture fills it either way.
        const QSize panel = OrientedSize({px.width, px.height}, rotation) * 0.2;
        const QImage out = RenderImage(px, r, panel, &cache);
        // The board averages to 100 everywhere; sampling alone would show 0 or 200.
        for (QPoint p : {QPoint(3, 3), QPoint(panel.width() / 2, panel.height() / 2)})
            EXPECT_NEAR(Grey(out, p.x(), p.y()), 100, 12) << rotation;
    }
}
