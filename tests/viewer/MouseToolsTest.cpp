/*
 * Drives the mouse tools with synthetic presses, moves, releases and wheel steps and checks what
 * they do to the images, the selection and the remembered display states. LoadStudy writes real
 * DICOM files and loads them into the main viewer, which has to happen before any mouse action
 * that needs an image. The tools and the tests share one ViewerContext, so an effect can be read
 * from the image itself, from the context's display-state list or from the tools' signals.
 * Positions are pixels in a main viewer of 800 x 600 or a secondary one of 400 x 300.
 */
#include "viewer/MouseTools.h"

#include "StoredImages.h"
#include "core/Log.h"
#include "support/QtPrint.h"
#include "viewer/DisplayWindow.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace torvelle;
using test::StoredImageOptions;
using test::WriteStoredImage;

namespace {

// The member order matters: log needs dir, ctx refers to both viewers and log, and tools refers to
// ctx, so each is built after what it uses and destroyed before it.
class MouseToolsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    Viewer main;
    Viewer magnifier;
    Viewer secondary;
    ViewerContext ctx{main, magnifier, log};
    MouseTools tools{ctx};
    QStringList paths;

    void SetUp() override {
        main.setSize({800, 600});
        secondary.setSize({400, 300});
        // The callbacks read paths at call time, so LoadStudy can fill the list later. Image
        // numbers start at 1, hence n - 1; a number out of range yields an empty path.
        ctx.setStudyThumbnails({[this] { return int(paths.size()); }, [](int) { return false; },
                                [this](int n) { return paths.value(n - 1); }});
    }

    // Loads `count` study images into a grid of rows x columns, as a thumbnail press does.
    void LoadStudy(int count, int rows, int columns, StoredImageOptions options = {}) {
        for (int k = 0; k < count; ++k) {
            // Numbers the images 1 to count within the study they share; options is a by-value
            // copy, so the caller's stays unchanged.
            options.instanceNumber = QString::number(k + 1);
            paths << WriteStoredImage(dir.filePath("dcmImg"), options);
        }
        ctx.layoutMode = rows * columns;
        main.setGrid(rows, columns);
        ctx.SetDisplayStateList(std::make_shared<DisplayStateList>());
        ctx.startIndex = 1;
        // A failed assertion leaves this helper only; the calling test goes on.
        ASSERT_TRUE(ctx.LoadImages2(paths.first()));
        ctx.ApplyStoredImageSettings();
    }
    ViewerImagePtr Image(int n) { return main.image(n); }
    QString WindowLabel(const ViewerImagePtr& image) { return image->labels().at(9).text; }

    // Moves in two steps, by way of the midpoint, so a tool that applied the whole distance again
    // on the second move would be caught. Without a viewer the main one is used.
    void Drag(int button, QPoint from, QPoint to, Viewer* viewer = nullptr) {
        Viewer& v = viewer ? *viewer : main;
        tools.press(v, button, from);
        tools.move(v, button, (from + to) / 2);
        tools.move(v, button, to);
        tools.release(v, button, to);
    }
};

} // namespace

TEST_F(MouseToolsTest, ARightButtonDragChangesWidthAndLevelOneUnitAPixel) {
    LoadStudy(1, 1, 1, {.windowCenter = "40", .windowWidth = "400"});
    const ViewerImagePtr image = Image(1);
    tools.press(main, kRightButton, {100, 100});
    EXPECT_TRUE(image->fastQuality());
    // 50 pixels right widen the window from 400 to 450; 20 pixels down lower the level from 40 to
    // 20.
    tools.move(main, kRightButton, {150, 120});
    EXPECT_EQ(image->display().windowWidth, 450);
    EXPECT_EQ(image->display().windowLevel, 20);
    EXPECT_EQ(WindowLabel(image), "W: 450 L: 20");
    // Fast drawing lasts from press to release.
    tools.release(main, kRightButton, {150, 120});
    EXPECT_FALSE(image->fastQuality());
    // A window drag changes the image only, not its remembered state.
    EXPECT_EQ(ctx.displayStateList()->entry(1)->windowWidth, 400);
}

TEST_F(MouseToolsTest, DraggingTheWidthBelowZeroInvertsTheImage) {
    LoadStudy(1, 1, 1, {.windowCenter = "40", .windowWidth = "100"});
    // 150 pixels left take the width from 100 to -50. The midpoint still leaves 25, so zero is
    // crossed during the second move.
    Drag(kRightButton, {300, 100}, {150, 100});
    EXPECT_TRUE(IsInverted(Image(1)->display()));
    EXPECT_EQ(WindowLabel(Image(1)), "W: -50 L: 40");
}

TEST_F(MouseToolsTest, WithoutAToolTheLeftButtonDoesNothingAndAfterAWheelStepItPans) {
    LoadStudy(1, 1, 1, {StoredImageOptions::Kind::Grey8, 400, 300});
    const ViewerImagePtr image = Image(1);
    const ImageDisplay before = image->display();
    Drag(kLeftButton, {300, 300}, {340, 270});
    EXPECT_EQ(image->display().scrollX, before.scrollX);
    EXPECT_EQ(image->display().scrollY, before.scrollY);

    // The wheel step also picks the Pan tool, so the drag that had no effect above now works.
    tools.wheel(main, 120, {400, 300});
    EXPECT_EQ(tools.tool(), MouseTool::Pan);
    const int x = image->display().scrollX, y = image->display().scrollY;
    // The picture follows the pointer, so the scroll position runs against it: 40 right gives -40,
    // 30 up gives +30.
    Drag(kLeftButton, {300, 300}, {340, 270});
    EXPECT_EQ(image->display().scrollX, x - 40);
    EXPECT_EQ(image->display().scrollY, y + 30);
    // Unlike a window drag, a pan is written into the selected image's remembered state.
    EXPECT_EQ(ctx.displayStateList()->selectedEntry()->scrollX, x - 40);
}

TEST_F(MouseToolsTest, PanningAFittedImageMovesIt) {
    LoadStudy(1, 1, 1, {StoredImageOptions::Kind::Grey8, 400, 300});
    const ViewerImagePtr image = Image(1);
    image->display().fitMode = true; // as every load leaves the shown image
    // Reads the position from the transform in effect, before and after, rather than from the
    // stored display fields.
    const int x = main.actualTransform(*image).scrollX;
    tools.setTool(MouseTool::Pan);
    Drag(kLeftButton, {300, 300}, {320, 300});
    EXPECT_EQ(main.actualTransform(*image).scrollX, x - 20);
}

TEST_F(MouseToolsTest, WheelStepsClimbALadderOfTenthsOfAPowerOfTwo) {
    LoadStudy(1, 1, 1, {StoredImageOptions::Kind::Grey8, 400, 300});
    const ViewerImagePtr image = Image(1);
    // Fit mode off and zoom 1 give the ladder a known starting point.
    image->display().fitMode = false;
    image->display().zoom = 1;
    // Forward (a positive delta, away from the operator) enlarges.
    tools.wheel(main, 120, {400, 300});
    // One step is a factor of 2^0.1, about 1.072, shown as 107 %. Ten steps double the zoom, and
    // forty reach 2^4 = 16, the upper end.
    EXPECT_NEAR(image->display().zoom, std::pow(2.0, 0.1), 1e-12);
    EXPECT_EQ(image->labels().at(7).text, "107 %");
    for (int k = 1; k < 10; ++k)
        tools.wheel(main, 120, {400, 300});
    EXPECT_NEAR(image->display().zoom, 2, 1e-12);
    for (int k = 10; k < 40; ++k)
        tools.wheel(main, 120, {400, 300});
    EXPECT_NEAR(image->display().zoom, 16, 1e-12);
    // At the upper end a further step must move neither zoom nor scroll position.
    const ImageDisplay top = image->display();
    tools.wheel(main, 120, {400, 300});
    EXPECT_EQ(image->display().zoom, top.zoom);
    EXPECT_EQ(image->display().scrollX, top.scrollX);

    // 0.0625 is 2^-4, the lower end: a step back changes nothing, a step forward gives 2^-3.9.
    image->display().zoom = 0.0625;
    tools.wheel(main, -120, {400, 300});
    EXPECT_EQ(image->display().zoom, 0.0625);
    tools.wheel(main, 120, {400, 300});
    EXPECT_NEAR(image->display().zoom, std::pow(2.0, -3.9), 1e-12);
    // The wheel leaves the remembered state alone, so "Reset" undoes it.
    EXPECT_NE(ctx.displayStateList()->entry(1)->zoom, float(image->display().zoom));
    EXPECT_FALSE(image->fastQuality());
}

TEST_F(MouseToolsTest, AWheelStepKeepsTheImagePointUnderThePointer) {
    LoadStudy(4, 2, 2, {StoredImageOptions::Kind::Grey8, 400, 300});
    const ViewerImagePtr image = Image(4);
    // Rotation and flip make the way from panel to source more than a shift and a scale, so a
    // wheel step that ignored them would miss the point.
    image->display().rotationState = 1;
    image->display().flipState = 1;
    const QPoint pointer(610, 420); // in the lower-right panel
    // Panel rectangles count from 0 and images from 1, so panelRect(3) belongs to Image(4). The
    // half pixel aims at the centre of the pointer's pixel.
    const QPointF inPanel = QPointF(pointer - main.grid().panelRect(3).topLeft()) + QPointF(.5, .5);
    // Every step is compared with the position just before it, two steps down and three up; one
    // source pixel of tolerance leaves room for rounding.
    for (int delta : {-120, -120, 120, 120, 120}) {
        const QPointF before = PanelToSource(main.actualTransform(*image), inPanel);
        tools.wheel(main, delta, pointer);
        const QPointF after = PanelToSource(main.actualTransform(*image), inPanel);
        EXPECT_NEAR(after.x(), before.x(), 1.0) << delta;
        EXPECT_NEAR(after.y(), before.y(), 1.0) << delta;
    }
}

TEST_F(MouseToolsTest, TheGlassShowsThePointUnderThePointerAtTwiceThePanelsZoom) {
    LoadStudy(4, 2, 2, {StoredImageOptions::Kind::Grey8, 400, 300});
    tools.setTool(MouseTool::Magnify);
    const QPoint pointer(650, 450); // lower-right panel
    tools.press(main, kLeftButton, pointer);
    ASSERT_TRUE(tools.glassVisible());
    EXPECT_EQ(tools.glassRect().center(), pointer);
    const ViewerImagePtr glass = magnifier.image(1);
    ASSERT_TRUE(glass);
    const ViewTransform panelView = main.actualTransform(*Image(4));
    const ViewTransform glassView = magnifier.actualTransform(*glass);
    EXPECT_DOUBLE_EQ(glassView.zoom, 2 * panelView.zoom);
    // Both views are mapped back to source coordinates: the pointer in the panel and the middle of
    // the glass must meet at the same image point.
    const QPointF shown = PanelToSource(panelView, pointer - main.grid().panelRect(3).topLeft());
    const QPointF centre =
        PanelToSource(glassView, QPointF(kGlassSize.width() / 2.0, kGlassSize.height() / 2.0));
    EXPECT_NEAR(centre.x(), shown.x(), 1.0);
    EXPECT_NEAR(centre.y(), shown.y(), 1.0);
    EXPECT_EQ(glass->display().frameWidth, 0);
    EXPECT_TRUE(glass->labels().empty());
    EXPECT_EQ(Image(4)->display().frameWidth, 3); // the main image keeps its own frame

    // Moving into another panel loads that image into the glass.
    tools.move(main, kLeftButton, {100, 100});
    // (100, 100) lies in the upper-left panel, which shows image 1.
    EXPECT_EQ(ctx.drag.magnifiedImage, Image(1));
    tools.release(main, kLeftButton, {100, 100});
    EXPECT_FALSE(tools.glassVisible());
}

TEST_F(MouseToolsTest, TheGlassCentreStaysInsideTheViewer) {
    LoadStudy(1, 1, 1, {StoredImageOptions::Kind::Grey8, 800, 600});
    tools.setTool(MouseTool::Magnify);
    tools.press(main, kLeftButton, {400, 300});
    QSignalSpy moved(&tools, &MouseTools::glassChanged);
    // The centre is clamped to the viewer: x from 900 to 800, y from -50 to 0. The glass itself
    // may still reach over the edge.
    tools.move(main, kLeftButton, {900, -50}); // dragged beyond the viewer
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(tools.glassRect().center().x(), 800);
    EXPECT_EQ(tools.glassRect().center().y(), 0);
}

TEST_F(MouseToolsTest, ARectangleDraggedUpAndLeftReachesTheCutWithNegativeSizes) {
    LoadStudy(1, 1, 1, {StoredImageOptions::Kind::Grey8, 400, 300});
    tools.setTool(MouseTool::RoiCut);
    QSignalSpy band(&tools, &MouseTools::rubberBandChanged);
    std::vector<RoiRequest> requests;
    QObject::connect(&tools, &MouseTools::roiCutRequested,
                     [&](const RoiRequest& r) { requests.push_back(r); });
    tools.press(main, kLeftButton, {500, 400});
    tools.move(main, kLeftButton, {450, 380});
    // The outline on screen is normalised, with its upper-left corner at the pointer when dragging
    // up and left.
    EXPECT_EQ(tools.rubberBand(), QRect(QPoint(450, 380), QPoint(500, 400)));
    tools.move(main, kLeftButton, {300, 250});
    tools.release(main, kLeftButton, {300, 250});
    ASSERT_EQ(requests.size(), 1u);
    // The request keeps the direction instead: it starts at the press point, with width 300 - 500
    // = -200 and height 250 - 400 = -150.
    EXPECT_EQ(requests[0].drawn.topLeft(), QPoint(500, 400));
    EXPECT_EQ(requests[0].drawn.width(), -200);
    EXPECT_EQ(requests[0].drawn.height(), -150);
    EXPECT_EQ(requests[0].source, Image(1));
    // A finished cut switches to Pan and clears the outline.
    EXPECT_EQ(tools.tool(), MouseTool::Pan);
    EXPECT_TRUE(tools.rubberBand().isNull());
    // Press, two moves and the release each changed the outline once.
    EXPECT_EQ(band.count(), 4);
    // The cut leaves its mark as the last label, held in image coordinates rather than viewer
    // ones.
    const ImageLabel& tied = Image(1)->labels().back();
    EXPECT_EQ(Image(1)->labels().size(), 17u);
    EXPECT_TRUE(tied.imageCoordinates);
    EXPECT_EQ(tied.colour, 0xFF0000u);
}

TEST_F(MouseToolsTest, TheCommentBoxFollowsThePointerToTheLowerEdgeUnlessPinned) {
    LoadStudy(1, 1, 1);
    tools.setCommentBoxHeight(20);
    QSignalSpy requested(&tools, &MouseTools::commentBoxRequested);
    // With a box 20 high in a viewer of 600, the lower edge zone starts near y = 580: 590 and 581
    // show the box, 300 is far above it.
    tools.move(main, kNoButton, {100, 590});
    EXPECT_TRUE(tools.commentShown());
    tools.move(main, kNoButton, {100, 300});
    EXPECT_FALSE(tools.commentShown());
    tools.move(main, kNoButton, {100, 581});
    tools.toggleCommentPinned();
    // While pinned, the box stays although the pointer has left the zone.
    tools.move(main, kNoButton, {100, 300});
    EXPECT_TRUE(tools.commentShown());
    tools.toggleCommentPinned();
    tools.move(main, kNoButton, {100, 299});
    EXPECT_FALSE(tools.commentShown());
    // Shown, hidden, shown, hidden: four changes. The move made while pinned adds none.
    EXPECT_EQ(requested.count(), 4);
}

TEST_F(MouseToolsTest, APressBesideEveryImageChangesNothing) {
    LoadStudy(3, 2, 2); // the lower-right panel stays empty
    tools.press(main, kLeftButton, {100, 100});
    const ViewerImagePtr selected = ctx.SelectedImage();
    // The right-button drag starts and ends in the empty fourth panel, so image 1 must stay
    // selected.
    tools.press(main, kRightButton, {700, 500});
    tools.move(main, kRightButton, {750, 550});
    tools.release(main, kRightButton, {750, 550});
    EXPECT_EQ(ctx.SelectedImage(), selected);
    EXPECT_EQ(ctx.displayStateList()->selected(), 1);
}

TEST_F(MouseToolsTest, TheSecondaryViewerTakesOnlyTheRightButtonAndGivesTheMainViewerBack) {
    LoadStudy(2, 1, 2, {.windowCenter = "40", .windowWidth = "400"});
    tools.press(main, kLeftButton, {600, 100}); // main image 2 selected
    // A separate image on cloned data, so that changes to the copy can be told apart from changes
    // to image 2.
    auto copy = std::make_shared<ViewerImage>(Image(2)->dicom().clone());
    secondary.append(copy);
    copy->display().fitMode = true;
    tools.setTool(MouseTool::Pan);
    // A left drag there is ignored even with Pan chosen, and the selection stays in the main
    // viewer.
    Drag(kLeftButton, {100, 100}, {150, 150}, &secondary);
    EXPECT_EQ(ctx.SelectedImage(), Image(2));

    tools.press(secondary, kRightButton, {100, 100});
    // The secondary viewer is current just between press and release. Afterwards the main viewer
    // is current again, while the copy remains the selected image.
    EXPECT_EQ(&ctx.CurrentViewer(), &secondary);
    tools.move(secondary, kRightButton, {120, 100});
    tools.release(secondary, kRightButton, {120, 100});
    EXPECT_EQ(&ctx.CurrentViewer(), &main);
    // 20 pixels right: 400 + 20.
    EXPECT_EQ(copy->display().windowWidth, 420);
    EXPECT_EQ(ctx.SelectedImage(), copy);
    // The display-state list describes the main viewer only: no entry of it is selected now,
    // so a view command on the secondary image writes into none of the main images' states.
    EXPECT_EQ(ctx.displayStateList()->selectedEntry(), nullptr);
    ctx.InvertImage();
    EXPECT_EQ(ctx.displayStateList()->entry(1)->windowWidth, 400);
    EXPECT_EQ(ctx.displayStateList()->entry(2)->windowWidth, 400);
}

TEST_F(MouseToolsTest, ClearingTheViewerInTheMiddleOfADragLetsTheImagesGo) {
    LoadStudy(1, 1, 1);
    // A weak pointer, since a shared one held by the test would itself keep the image alive.
    std::weak_ptr<ViewerImage> image = Image(1);
    tools.press(main, kRightButton, {100, 100});
    ctx.ClearViewer();
    // Expires only if the drag begun by the press holds no shared pointer to the image any longer.
    EXPECT_TRUE(image.expired());
    // The rest of the drag arrives with no image left and has to pass without touching one.
    tools.move(main, kRightButton, {150, 100});
    tools.release(main, kRightButton, {150, 100});
}
