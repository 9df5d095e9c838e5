/*
 * Runs the viewer widget on a real window and compares what it paints, pixel by pixel, with a
 * reference rendered directly from the image. The widget may first show a fast frame and replace
 * it by a quality frame later, so a test lets the quality settle before it compares, or names the
 * quality it expects. Mouse and wheel events go through the widget to the tools, which change the
 * images in the viewer. A second fixture adds the secondary display, which takes an image over by
 * way of an exchange file and reports the outcome with a signal. The last test compares nothing
 * and only saves pictures.
 */
#include "viewer/ui/ViewerWidget.h"

#include "StoredImages.h"
#include "core/Log.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include "viewer/DisplayWindow.h"
#include "viewer/MouseTools.h"
#include "viewer/MoviePlayback.h"
#include "viewer/PanelRender.h"
#include "viewer/ui/CommentBox.h"
#include "viewer/ui/SecondaryDisplay.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace torvelle;
using test::StoredImageOptions;
using test::WriteStoredImage;

namespace {

// The main viewer on the screen with its tools, as the main window holds them.
class ViewerWidgetTest : public ::testing::Test {
protected:
    // Built from top to bottom and destroyed in reverse: the context refers to the viewers and the
    // log, the tools to the context, and the widget to the main viewer and the tools, so each
    // outlives whatever uses it.
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    Viewer main;
    Viewer magnifier;
    ViewerContext ctx{main, magnifier, log};
    MouseTools tools{ctx};
    ViewerWidget widget{main};
    QStringList paths;

    void SetUp() override {
        widget.resize(800, 600);
        widget.setMouseTools(&tools);
        // No delay, so that quality frames come as soon as the event loop runs; a test that needs
        // the fast frame raises it again.
        widget.setQualityDelay(0);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // The study is the list of paths, read afresh at each call. Image numbers start at 1,
        // hence n - 1; a number beyond the list gives an empty path, as value() does not fail.
        ctx.setStudyThumbnails({[this] { return int(paths.size()); }, [](int) { return false; },
                                [this](int n) { return paths.value(n - 1); }});
    }

    // Writes count files with the same options and loads them into a grid of rows by columns. With
    // a count of 0 the files already in paths are used, which must then not be empty. Only the
    // first path is handed over; the other panels get theirs through the study functions set in
    // SetUp. A failed ASSERT in here leaves this helper, but the calling test goes on.
    void Load(int count, int rows, int columns, StoredImageOptions options = {}) {
        for (int k = 0; k < count; ++k)
            paths << WriteStoredImage(dir.filePath("dcmImg"), options);
        ctx.layoutMode = rows * columns;
        ctx.SetLayout(rows, columns);
        ctx.SetDisplayStateList(std::make_shared<DisplayStateList>());
        ctx.startIndex = 1;
        ASSERT_TRUE(ctx.LoadImages2(paths.first()));
        ctx.ApplyStoredImageSettings();
        SettleQuality();
    }
    // The first repaint makes the widget ask for its quality frames, the loop runs the events that
    // deliver them, for about two seconds at most, and the last repaint puts them on the screen.
    void SettleQuality() {
        widget.repaint();
        for (int k = 0; k < 200 && widget.qualityPending(); ++k)
            QTest::qWait(10);
        ASSERT_FALSE(widget.qualityPending());
        widget.repaint();
    }
    // Both sides of a comparison are brought to RGB32, because QImages of different formats count
    // as unequal even when they look alike.
    QImage Shown() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // What the pure rendering makes of panel p (without the images' caches, which the widget's
    // waiting for quality frames must not see filled by the test).
    QImage Expected(int panel, std::optional<RenderQuality> quality = {}) {
        // Panel 0 shows the viewer's current image, and the further panels show the ones after it.
        const ViewerImagePtr image = main.image(main.currentIndex() + panel);
        const ViewTransform view = main.actualTransform(*image);
        RenderParams params = RenderParamsOf(*image, view);
        if (quality)
            params.quality = *quality;
        const QSize size = main.panelSize();
        QImage out(size, QImage::Format_RGB32);
        // A new QImage holds undefined pixels; whatever the picture does not cover has to be black
        // for the comparison.
        out.fill(Qt::black);
        QPainter painter(&out);
        PaintRenderedPanel(painter, QRect(QPoint(0, 0), size), *image, view,
                           RenderImage(image->pixels(), params, size), true,
                           QRegion(QRect(QPoint(0, 0), size)));
        return out;
    }
    QImage ShownPanel(int panel) { return Shown().copy(main.grid().panelRect(panel)); }
};

// A move with buttons held (QTest's moves carry none).
void Move(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)),
                     Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void DoubleClick(QWidget* widget) {
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5),
                      widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &click);
}

// Mean grey of the rectangle, both edges included. It must not be empty, which would divide by
// zero, and must lie inside the image. The sum has 64 bits so that large areas cannot overflow it.
int Brightness(const QImage& image, const QRect& r) {
    qint64 sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return int(sum / (qint64(r.width()) * r.height()));
}

} // namespace

TEST_F(ViewerWidgetTest, TheWidgetShowsWhatThePureRenderingMakesOfEveryPanel) {
    Load(4, 2, 2, {StoredImageOptions::Kind::Grey16, 300, 200});
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(ShownPanel(p), Expected(p)) << p;
}

TEST_F(ViewerWidgetTest, ARightButtonDragThroughTheWidgetDarkensTheImageAndRenewsItsLabel) {
    Load(1, 1, 1,
         {.kind = StoredImageOptions::Kind::Grey8,
          .width = 400,
          .height = 300,
          .windowCenter = "128",
          .windowWidth = "256"});
    // A square around the middle of the widget, well inside the picture and away from the overlay
    // texts in the corners.
    const QRect centre(350, 250, 100, 100);
    const int before = Brightness(Shown(), centre);
    QTest::mousePress(&widget, Qt::RightButton, {}, {400, 300});
    Move(&widget, {400, 360}, Qt::RightButton);
    widget.repaint();
    // 60 pixels down lower the level by 60: the image grows brighter.
    EXPECT_GT(Brightness(Shown(), centre), before + 20);
    // The window starts at 256 / 128; the drag has no sideways part, so the width stays and only
    // the level falls, 128 - 60 = 68. This is checked before the release: the label follows the
    // drag.
    EXPECT_EQ(main.image(1)->labels().at(9).text, "W: 256 L: 68");
    QTest::mouseRelease(&widget, Qt::RightButton, {}, {400, 360});
    SettleQuality();
    EXPECT_EQ(ShownPanel(0), Expected(0));
}

TEST_F(ViewerWidgetTest, AWheelStepShowsAFastFrameAtOnceAndTheQualityFrameWhenTheInputRests) {
    // The picture is larger than the 800 x 600 panel and has to be shrunk, which is where fast and
    // quality rendering give different pixels.
    Load(1, 1, 1, {StoredImageOptions::Kind::Grey16, 1200, 900});
    widget.setQualityDelay(10000); // the input never rests in this test until it is told to
    QWheelEvent wheel(QPointF(400, 300), widget.mapToGlobal(QPointF(400, 300)), {}, {0, -120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
    widget.repaint();
    EXPECT_TRUE(widget.qualityPending());
    // A frame of the new zoom is there at once, drawn fast; the quality frame is not yet.
    EXPECT_EQ(ShownPanel(0), Expected(0, RenderQuality::Fast));
    // Makes sure the comparison before it means something: if both qualities gave the same pixels,
    // it could not tell which one was drawn.
    EXPECT_NE(ShownPanel(0), Expected(0));
    // The spy has to exist before the new paint is asked for, or the signal could pass unseen.
    QSignalSpy done(&widget, &ViewerWidget::qualityFramesShown);
    widget.setQualityDelay(0);
    widget.update(); // the next paint asks again, with the input at rest
    ASSERT_TRUE(done.wait(5000));
    widget.repaint();
    EXPECT_EQ(ShownPanel(0), Expected(0));
}

TEST_F(ViewerWidgetTest, TheRubberBandIsDrawnOverThePanelsWithoutRenderingThemAgain) {
    Load(1, 1, 1, {StoredImageOptions::Kind::Grey8, 400, 300});
    tools.setTool(MouseTool::RoiCut);
    const ViewerImagePtr image = main.image(1);
    // A QImage served from the cache keeps its cache key, while a new rendering gets a new one.
    // Equal keys before and after the drag therefore prove that moving the band left the rendered
    // panel alone.
    const qint64 rendered =
        RenderImage(image->pixels(), RenderParamsOf(*image, main.actualTransform(*image)),
                    main.panelSize(), &image->cache())
            .cacheKey();
    QTest::mousePress(&widget, Qt::LeftButton, {}, {200, 150});
    Move(&widget, {500, 400}, Qt::LeftButton);
    widget.repaint();
    const QImage banded = Shown();
    Move(&widget, {520, 420}, Qt::LeftButton);
    widget.repaint();
    // The panel's rendered pixels are the same image as before the drag.
    EXPECT_EQ(RenderImage(image->pixels(), RenderParamsOf(*image, main.actualTransform(*image)),
                          main.panelSize(), &image->cache())
                  .cacheKey(),
              rendered);
    // The band runs from (200, 150) to (500, 400) at first, so (350, 400) is on its lower edge.
    // After the second move that edge lies at y = 420.
    const QImage clean = Expected(0);
    EXPECT_NE(banded.pixel(350, 400), clean.pixel(350, 400));  // on the lower edge of the band
    EXPECT_EQ(banded.pixel(350, 250), clean.pixel(350, 250));  // inside it
    EXPECT_EQ(Shown().pixel(350, 400), clean.pixel(350, 400)); // that outline is gone
    EXPECT_NE(Shown().pixel(350, 420), clean.pixel(350, 420)); // the new one is there
    bool cut = false;
    // Connected only now, so that cut can be set by nothing but the release that follows.
    QObject::connect(&tools, &MouseTools::roiCutRequested, [&](const RoiRequest&) { cut = true; });
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, {520, 420});
    EXPECT_TRUE(cut);
}

TEST_F(ViewerWidgetTest, TheGlassShowsTheMagnifiedPointAndGoesWithTheRelease) {
    Load(1, 1, 1, {StoredImageOptions::Kind::Colour, 400, 300});
    tools.setTool(MouseTool::Magnify);
    QTest::mousePress(&widget, Qt::LeftButton, {}, {400, 300});
    widget.repaint();
    // Read while the button is down, since the release takes the glass away; the rectangle is
    // needed again afterwards to check that spot.
    const QRect glass = tools.glassRect();
    const ViewerImagePtr copy = magnifier.image(1);
    ASSERT_TRUE(copy);
    // Rendered from the magnifier's own image and transform at the size of the glass, so the
    // widget has to agree with that viewer and not with the main one.
    const QImage expected =
        RenderImage(copy->pixels(), RenderParamsOf(*copy, magnifier.actualTransform(*copy)),
                    glass.size())
            .convertToFormat(QImage::Format_RGB32);
    // Inside its one-pixel edge the glass shows the magnified image.
    const QRect inner(QPoint(1, 1), glass.size() - QSize(2, 2));
    EXPECT_EQ(Shown().copy(glass).copy(inner), expected.copy(inner));
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, {400, 300});
    widget.repaint();
    EXPECT_EQ(Shown().copy(glass), Expected(0).copy(glass));
}

TEST_F(ViewerWidgetTest, TheCommentBoxAppearsAtTheLowerEdgeAndADoubleClickPinsIt) {
    Load(1, 1, 1);
    QLineEdit box;
    tools.setCommentBoxHeight(20);
    AttachCommentBox(box, tools);
    EXPECT_TRUE(box.isHidden());
    // At a height of 600 and a box of 20, y = 590 falls into the strip at the lower edge. Moving
    // to y = 100 would hide the box again, were it not pinned by the double click in between; the
    // second double click lets it go.
    QTest::mouseMove(&widget, {100, 590});
    EXPECT_FALSE(box.isHidden());
    DoubleClick(&box);
    QTest::mouseMove(&widget, {100, 100});
    EXPECT_FALSE(box.isHidden());
    DoubleClick(&box);
    QTest::mouseMove(&widget, {100, 110});
    EXPECT_TRUE(box.isHidden());
}

TEST_F(ViewerWidgetTest, AMoviePlaysInItsPanelAndAfterStopItsFirstFrameReturnsInQuality) {
    Load(1, 1, 1, {StoredImageOptions::Kind::Movie, 320, 240});
    // Kept for the end of the test: after stop the panel must look exactly as it did before
    // playing.
    const QImage first = ShownPanel(0);
    EXPECT_EQ(first, Expected(0));
    MoviePlayback playback(main, log);
    ASSERT_TRUE(playback.play(main.image(1), "test"));
    // Waits for a later frame, so that the panel can be told apart from the first picture.
    ASSERT_TRUE(test::WaitFor([&] { return main.image(1)->shownFrame() >= 5; }));
    widget.repaint();
    // The frame the image shows now, drawn in quality at once: every frame is a new picture.
    EXPECT_EQ(ShownPanel(0), Expected(0));
    EXPECT_FALSE(widget.qualityPending());
    EXPECT_NE(ShownPanel(0), first);
    playback.stop();
    SettleQuality();
    EXPECT_EQ(ShownPanel(0), first);
}

namespace {

class SecondaryDisplayTest : public ViewerWidgetTest {
protected:
    // The display reads this through the function set below at the time of need, so a test can
    // change a field at any moment.
    SecondaryDisplay::Settings settings{true, true};
    QString exchange = dir.filePath("Export/secondary.dcm");
    // Destroyed before the members of the base fixture, whose context, tools and log it was given.
    std::unique_ptr<SecondaryDisplay> secondary;

    void SetUp() override {
        ViewerWidgetTest::SetUp();
        // The folder of the exchange file has to exist; the test with a missing folder shows that
        // the display does not create it.
        QDir().mkpath(dir.filePath("Export"));
        secondary = std::make_unique<SecondaryDisplay>(ctx, tools, exchange,
                                                       QStringLiteral("Secondary Display"), log);
        secondary->setSettings([this] { return settings; });
        secondary->setMainWindow(&widget);
    }
    // True only if the display reports success within five seconds; a reported failure and silence
    // both give false. The wait counts signals that arrive after it has begun, so this relies on
    // the display answering later from the event loop and not within ShowImage.
    bool Show(const ViewerImagePtr& image) {
        QSignalSpy shown(secondary.get(), &SecondaryDisplay::imageShown);
        secondary->ShowImage(image);
        return shown.wait(5000) && shown.last().at(0).toBool();
    }
    // To be called only after an image was shown: until then there is no window and window() is
    // null.
    ViewerWidget* Dv2() { return secondary->window()->viewerWidget(); }
};

} // namespace

TEST_F(SecondaryDisplayTest, ItShowsACopyOfTheImageFittedWithoutLabels) {
    Load(1, 1, 1, {StoredImageOptions::Kind::Grey16, 300, 400});
    ASSERT_TRUE(Show(main.image(1)));
    ASSERT_TRUE(secondary->window()->isVisible());
    EXPECT_EQ(secondary->window()->windowTitle(), "Secondary Display");
    const ViewerImagePtr shown = secondary->viewer().image(1);
    ASSERT_TRUE(shown);
    // Another object with the same UID: the display works on its own copy, so changes there do not
    // reach the main viewer.
    EXPECT_NE(shown, main.image(1));
    EXPECT_EQ(shown->sopInstanceUid(), main.image(1)->sopInstanceUid());
    EXPECT_TRUE(shown->display().fitMode);
    EXPECT_TRUE(shown->labels().empty());
    EXPECT_TRUE(QFile::exists(exchange));
    secondary->setCaption("Miller - Rex (4711)");
    EXPECT_EQ(secondary->window()->windowTitle(), "Miller - Rex (4711)");
}

TEST_F(SecondaryDisplayTest, NothingIsShownWhileTheDisplayIsNotInUse) {
    Load(1, 1, 1);
    settings.show = false;
    // Called directly, not through Show, which would sit out its five seconds waiting for a signal
    // that is not expected.
    secondary->ShowImage(main.image(1));
    EXPECT_EQ(secondary->window(), nullptr);
    EXPECT_FALSE(secondary->busy());
}

TEST_F(SecondaryDisplayTest, ClosedByHandItOpensAgainWithTheNextImage) {
    Load(2, 1, 2);
    ASSERT_TRUE(Show(main.image(1)));
    secondary->window()->close();
    EXPECT_FALSE(secondary->window()->isVisible());
    ASSERT_TRUE(Show(main.image(2)));
    EXPECT_TRUE(secondary->window()->isVisible());
    EXPECT_EQ(secondary->viewer().image(1)->sopInstanceUid(), main.image(2)->sopInstanceUid());
}

TEST_F(SecondaryDisplayTest, OnlyTheRightButtonChangesItsWindow) {
    Load(1, 1, 1, {.windowCenter = "40", .windowWidth = "400"});
    ASSERT_TRUE(Show(main.image(1)));
    ViewerWidget* dv2 = Dv2();
    const QPoint centre = dv2->rect().center();
    const ViewerImagePtr shown = secondary->viewer().image(1);
    // In the main viewer each of these tools acts on a left drag. Here the window width, the fit
    // and the hidden glass must all survive the three of them.
    for (MouseTool tool : {MouseTool::Pan, MouseTool::Magnify, MouseTool::RoiCut}) {
        tools.setTool(tool);
        QTest::mousePress(dv2, Qt::LeftButton, {}, centre);
        Move(dv2, centre + QPoint(30, 30), Qt::LeftButton);
        QTest::mouseRelease(dv2, Qt::LeftButton, {}, centre + QPoint(30, 30));
    }
    EXPECT_EQ(shown->display().windowWidth, 400);
    EXPECT_TRUE(shown->display().fitMode);
    EXPECT_FALSE(tools.glassVisible());
    QTest::mousePress(dv2, Qt::RightButton, {}, centre);
    Move(dv2, centre + QPoint(25, 10), Qt::RightButton);
    QTest::mouseRelease(dv2, Qt::RightButton, {}, centre + QPoint(25, 10));
    // The drag of 25 to the right and 10 down turns 400 / 40 into 425 / 30. The main image keeps
    // its 400, and the main viewer stays the current one even though the mouse was used elsewhere.
    EXPECT_EQ(shown->display().windowWidth, 425);
    EXPECT_EQ(shown->display().windowLevel, 30);
    EXPECT_EQ(main.image(1)->display().windowWidth, 400);
    EXPECT_EQ(&ctx.CurrentViewer(), &main);
}

TEST_F(SecondaryDisplayTest, AWindowDragOnTheSameMainImageIsCopiedWhenTheSettingAsks) {
    Load(2, 1, 2, {.windowCenter = "40", .windowWidth = "400"});
    ASSERT_TRUE(Show(main.image(1)));
    const ViewerImagePtr shown = secondary->viewer().image(1);
    // Moves right and down at once, so that width and level both change. The two panels are 400
    // pixels wide each: x = 200 is in the first image, 600 and 650 are in the second.
    auto drag = [&](QPoint from) {
        QTest::mousePress(&widget, Qt::RightButton, {}, from);
        Move(&widget, from + QPoint(50, 20), Qt::RightButton);
        QTest::mouseRelease(&widget, Qt::RightButton, {}, from + QPoint(50, 20));
    };
    settings.followWindow = false;
    drag({200, 300});
    EXPECT_EQ(shown->display().windowWidth, 400);
    drag({600, 300}); // another image
    // Switched on while the other image is being dragged: the setting alone is not enough, it must
    // also be the image that the display shows.
    settings.followWindow = true;
    drag({650, 300});
    EXPECT_EQ(shown->display().windowWidth, 400);
    drag({200, 300});
    // The main image also carries the first drag, made while following was off. Equal values
    // therefore ask for the whole window to be copied, not just the last step.
    EXPECT_EQ(shown->display().windowWidth, main.image(1)->display().windowWidth);
    EXPECT_EQ(shown->display().windowLevel, main.image(1)->display().windowLevel);
}

TEST_F(SecondaryDisplayTest, NewStudyEmptiesItAndExitClosesItAndRemovesTheExchangeFile) {
    Load(1, 1, 1);
    ASSERT_TRUE(Show(main.image(1)));
    // Clearing takes the image away but leaves the window open; only closeAtExit hides it and
    // deletes the exchange file.
    secondary->clear();
    EXPECT_EQ(secondary->viewer().count(), 0);
    EXPECT_TRUE(secondary->window()->isVisible());
    secondary->closeAtExit();
    EXPECT_FALSE(secondary->window()->isVisible());
    EXPECT_FALSE(QFile::exists(exchange));
}

TEST_F(SecondaryDisplayTest, AnExchangeFileThatCannotBeWrittenIsLoggedAndShowsNothing) {
    Load(1, 1, 1);
    ASSERT_TRUE(Show(main.image(1)));
    // The new display is complete before the old one is destroyed by the assignment. It starts
    // without settings, so these are set once more.
    secondary = std::make_unique<SecondaryDisplay>(ctx, tools, dir.filePath("missing/dir/x.dcm"),
                                                   QStringLiteral("Secondary Display"), log);
    secondary->setSettings([this] { return settings; });
    EXPECT_FALSE(Show(main.image(1)));
    EXPECT_EQ(secondary->viewer().count(), 0);
    QFile errors(log.errorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    // The log is searched for the place of the failure only, leaving the rest of the message free
    // to change.
    EXPECT_TRUE(errors.readAll().contains("SecondaryForm ShowImage"));
}

TEST_F(SecondaryDisplayTest, AMovieArrivesWithItsFirstPicture) {
    Load(1, 1, 1, {StoredImageOptions::Kind::Movie, 320, 240});
    ASSERT_TRUE(Show(main.image(1)));
    EXPECT_TRUE(secondary->viewer().image(1)->dicom().isMovie());
    EXPECT_EQ(secondary->viewer().image(1)->size(), QSize(320, 240));
}

// Run by the test program started with two screens side by side.
TEST_F(SecondaryDisplayTest, WithASecondScreenItFillsTheScreenBesideTheMainWindow) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "one screen";
    // Puts the main window on the first screen, so that the second one is the free screen beside
    // it.
    widget.move(screens[0]->geometry().topLeft());
    Load(1, 1, 1);
    ASSERT_TRUE(Show(main.image(1)));
    EXPECT_EQ(secondary->window()->screen(), screens[1]);
    // Only the centre has to lie on the screen, which allows for a window frame or a panel of the
    // desktop shifting the edges.
    EXPECT_TRUE(screens[1]->geometry().contains(secondary->window()->geometry().center()));
}

// Pictures of the tools in use for a person to look at:
// TORVELLE_SCREENSHOT_DIR=/tmp/shots build/tests/viewer/viewer_ui_tests
// --gtest_filter='*Screenshots*'
TEST_F(SecondaryDisplayTest, ScreenshotsOfTheToolsInUse) {
    // An unset and an empty variable are treated alike, so a normal test run skips this.
    const QString out = qEnvironmentVariable("TORVELLE_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TORVELLE_SCREENSHOT_DIR not set";
    QDir().mkpath(out);
    widget.resize(1600, 1000);
    paths << WriteStoredImage(
                 dir.filePath("dcmImg"),
                 {.kind = StoredImageOptions::Kind::Grey16, .width = 1152, .height = 1600})
          << WriteStoredImage(
                 dir.filePath("dcmImg"),
                 {.kind = StoredImageOptions::Kind::Colour, .width = 1024, .height = 768})
          << WriteStoredImage(
                 dir.filePath("dcmImg"),
                 {.kind = StoredImageOptions::Kind::Grey8, .width = 720, .height = 576})
          << WriteStoredImage(
                 dir.filePath("dcmImg"),
                 {.kind = StoredImageOptions::Kind::Colour, .width = 640, .height = 480});
    // The four files of different kinds are in paths already; a count of 0 adds none.
    Load(0, 2, 2);
    const QRect second = main.grid().panelRect(1);
    // A window drag on the first panel, a turn of the third.
    QTest::mousePress(&widget, Qt::RightButton, {}, {300, 200});
    Move(&widget, {360, 160}, Qt::RightButton);
    QTest::mouseRelease(&widget, Qt::RightButton, {}, {360, 160});
    // The press and release go straight to the tools and select the third panel, so that the turn
    // applies to it and not to the panel dragged before.
    tools.press(main, kLeftButton, main.grid().panelRect(2).center());
    tools.release(main, kLeftButton, main.grid().panelRect(2).center());
    ctx.RotateLeft();
    SettleQuality();
    widget.grab().save(out + "/four-panels.png");

    tools.setTool(MouseTool::Magnify);
    QTest::mousePress(&widget, Qt::LeftButton, {}, second.center());
    // The glass is grabbed with the button still down, as it would be gone after the release.
    Move(&widget, second.center() + QPoint(-30, -10), Qt::LeftButton); // a corner of the white box
    widget.grab().save(out + "/magnifier.png");
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, second.center() + QPoint(-30, -10));

    tools.setTool(MouseTool::RoiCut);
    // Drawn from the lower right to the upper left, so the band is also seen with its start and
    // end the other way round.
    QTest::mousePress(&widget, Qt::LeftButton, {}, second.center() + QPoint(150, 120));
    Move(&widget, second.center() + QPoint(-200, -150), Qt::LeftButton);
    widget.grab().save(out + "/rubber-band.png");
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, second.center() + QPoint(-200, -150));
    SettleQuality();
    widget.grab().save(out + "/after-cut-rectangle.png");

    ASSERT_TRUE(Show(main.image(2)));
    secondary->setCaption("Miller - Rex (4711)");
    secondary->window()->resize(900, 600);
    Dv2()->repaint();
    // The same wait as in SettleQuality, but for the secondary display's widget and without a
    // check: if the time runs out, the picture is saved as it is.
    for (int k = 0; k < 200 && Dv2()->qualityPending(); ++k)
        QTest::qWait(10);
    secondary->window()->grab().save(out + "/secondary-display.png");
}
