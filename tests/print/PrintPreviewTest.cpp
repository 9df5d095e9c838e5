// The print preview and the film images rendered from it, without a window.
#include "print/PrintPreview.h"

#include "PrintFixtures.h"
#include "StoredImages.h"
#include "print/FilmJob.h"
#include "viewer/Render.h"
#include "viewer/ViewGeometry.h"

#include <gtest/gtest.h>

namespace torvelle {
namespace {

using test::MainViewer;
using test::Picture;
using test::StoredImageOptions;

StoredImageOptions Grey16(int width, int height) {
    return Picture(StoredImageOptions::Kind::Grey16, width, height);
}

// The size 12 returns in a check below as part of the comment's distance from the top: a label
// stands at its given top plus the font size plus 5.
PrintFont CommentFont() {
    PrintFont font;
    font.family = QStringLiteral("DejaVu Sans");
    font.size = 12;
    return font;
}

// Pixels of image a that differ from image b, as a bounding rectangle.
QRect Difference(const QImage& a, const QImage& b) {
    // Starts as a null rectangle, which a union ignores, so equal images give an empty result. The
    // loops run over the size of a, so b must be at least as large. One differing pixel at (3, 4)
    // gives a rectangle of 1 x 1 there; another at (5, 4) widens it to 3 x 1.
    QRect changed;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

TEST(PrintPreview, ThePreviewCopiesTheGridAndEveryImageWithWhatTheScreenShows) {
    // Three images in a grid of two panels: the third one has no panel on the screen, and the
    // preview has to hold it all the same.
    MainViewer main(1, 2,
                    {Grey16(60, 40), Picture(StoredImageOptions::Kind::Grey8),
                     Picture(StoredImageOptions::Kind::Colour)});
    ASSERT_TRUE(main.loaded());
    // The view is changed before the preview is built, since BuildPrintPreview copies the state of
    // that moment. The selected frame is set as a counter-check: the copies must come out with a
    // frame width of 0.
    ImageDisplay& shown = main.viewer().image(1)->display();
    shown.rotationState = 1;
    shown.flipState = 2;
    shown.windowWidth = 300;
    shown.windowLevel = 120;
    shown.edgeStrength = 50;
    shown.edgeLength = 3;
    main.viewer().image(1)->setSelectedFrame();

    Viewer preview;
    BuildPrintPreview(main.viewer(), preview);
    EXPECT_EQ(preview.rows(), 1);
    EXPECT_EQ(preview.columns(), 2);
    ASSERT_EQ(preview.count(), 3) << "every image of the main viewer, not only the shown ones";
    for (int n = 1; n <= 3; ++n) {
        const ViewerImage& source = *main.viewer().image(n);
        const ViewerImage& copy = *preview.image(n);
        // Another address with the same instance UID and pixel bytes means a real copy: the
        // preview does not share its DicomImage with the main viewer.
        EXPECT_NE(&copy.dicom(), &source.dicom()) << n;
        EXPECT_EQ(copy.dicom().sopInstanceUid(), source.dicom().sopInstanceUid()) << n;
        EXPECT_EQ(copy.pixels().bytes, source.pixels().bytes) << n;
        EXPECT_TRUE(copy.display().fitMode) << n;
        EXPECT_EQ(copy.display().frameWidth, 0) << "no panel frame on the film";
        ASSERT_EQ(copy.display().labels->size(), source.display().labels->size());
    }
    const ImageDisplay& copied = preview.image(1)->display();
    EXPECT_EQ(copied.rotationState, 1);
    EXPECT_EQ(copied.flipState, 2);
    EXPECT_EQ(copied.windowWidth, 300);
    EXPECT_EQ(copied.windowLevel, 120);
    EXPECT_FLOAT_EQ(copied.edgeStrength, 50);
    EXPECT_EQ(copied.edgeLength, 3);

    // The preview's labels are its own: switching them leaves the main viewer as it was.
    ASSERT_TRUE(SetPrintLabelsVisible(preview, false));
    // Adds one label to the preview's first image. The main viewer's image must stay at its
    // sixteen overlay labels, still visible, which a shared label list would break.
    AddImageComment(preview, QStringLiteral("Left kidney"), CommentFont());
    for (const ImageLabel& label : main.viewer().image(1)->labels())
        EXPECT_TRUE(label.visible);
    EXPECT_EQ(main.viewer().image(1)->labels().size(), 16u);
}

TEST(PrintPreview, TheCommentLabelStandsBelowItsTopInThePrintFont) {
    struct Case {
        int alignment;
        ImageLabel::Alignment expected;
    };
    const Case cases[] = {{0, ImageLabel::Alignment::Left},
                          {1, ImageLabel::Alignment::Centre},
                          {2, ImageLabel::Alignment::Right},
                          {9, ImageLabel::Alignment::Left}};
    PrintFont font{QStringLiteral("Arial"), 48, true, true};
    for (const Case& c : cases) {
        const ImageLabel label =
            MakeCommentLabel(QStringLiteral("Note"), 7, 10, c.alignment, kCommentLabelTag, font);
        EXPECT_EQ(label.alignment, c.expected) << c.alignment;
        EXPECT_EQ(label.left, 7);
        // The given top is moved down by the font size and a gap of 5, so 10 with font size 48
        // becomes 63. The left edge stays as given.
        EXPECT_EQ(label.top, 10 + 48 + 5);
        EXPECT_EQ(label.fontName, QStringLiteral("Arial"));
        EXPECT_EQ(label.fontSize, 48);
        EXPECT_TRUE(label.bold);
        EXPECT_TRUE(label.italic);
        EXPECT_EQ(label.colour, 0xFFFFFFu);
        EXPECT_TRUE(label.visible);
        EXPECT_EQ(label.textTag, kCommentLabelTag);
        EXPECT_EQ(label.text, QStringLiteral("Note"));
    }
}

TEST(PrintPreview, TheCommentGoesOnTheFirstImageOnlyAndComesOffAgain) {
    MainViewer main(
        1, 2, {Picture(StoredImageOptions::Kind::Grey8), Picture(StoredImageOptions::Kind::Grey8)});
    ASSERT_TRUE(main.loaded());
    Viewer preview;
    BuildPrintPreview(main.viewer(), preview);
    const auto comments = [&preview](int n) {
        return std::count_if(preview.image(n)->labels().begin(), preview.image(n)->labels().end(),
                             [](const ImageLabel& l) { return l.textTag == kCommentLabelTag; });
    };
    EXPECT_FALSE(AddImageComment(preview, QString(), CommentFont())) << "an empty comment";
    EXPECT_EQ(comments(1), 0);
    ASSERT_TRUE(AddImageComment(preview, QStringLiteral("Left kidney"), CommentFont()));
    EXPECT_EQ(comments(1), 1);
    EXPECT_EQ(comments(2), 0);

    // Hiding the labels leaves the comment shown.
    SetPrintLabelsVisible(preview, false);
    // A label must be visible exactly when it carries the comment's tag: the comment has its own
    // check box in the dialog and does not follow the one for the labels.
    for (const ImageLabel& label : preview.image(1)->labels())
        EXPECT_EQ(label.visible, label.textTag == kCommentLabelTag);

    ASSERT_TRUE(RemoveImageComment(preview));
    EXPECT_EQ(comments(1), 0);
    EXPECT_FALSE(RemoveImageComment(preview));
    Viewer empty;
    EXPECT_FALSE(SetPrintLabelsVisible(empty, true));
    EXPECT_FALSE(AddImageComment(empty, QStringLiteral("x"), CommentFont()));
}

TEST(PrintPreview, AMovieInTheFirstPanelKeepsThePrintToolClosed) {
    // The two ways to the print dialog differ in one condition. The tool looks at the first image
    // and refuses a movie, while the menu accepts it; both refuse a viewer without images.
    MainViewer movieFirst(1, 2,
                          {Picture(StoredImageOptions::Kind::Movie, 64, 48),
                           Picture(StoredImageOptions::Kind::Grey8)});
    ASSERT_TRUE(movieFirst.loaded());
    EXPECT_FALSE(CanPrintFromImageTool(movieFirst.viewer()));
    EXPECT_TRUE(CanPrintFromMenu(movieFirst.viewer()));
    MainViewer still(1, 1, {Picture(StoredImageOptions::Kind::Grey8)});
    EXPECT_TRUE(CanPrintFromImageTool(still.viewer()));
    Viewer empty;
    EXPECT_FALSE(CanPrintFromMenu(empty));
    EXPECT_FALSE(CanPrintFromImageTool(empty));
}

TEST(FilmBoxValues, TheFieldsTurnIntoTheTermsAPrinterKnows) {
    struct Case {
        const char* field;
        const char* tightened;
        const char* id;
    };
    // Tightening takes the blanks around the x away and leaves other texts alone, so Paper A3/A4
    // keeps its blank. The ID is that text in capitals, except that the paper entry becomes A4.
    // Because the dialog writes the tightened text back into its field, FilmSizeId has to give the
    // same ID for both spellings.
    const Case sizes[] = {
        {"8IN x 10IN", "8INx10IN", "8INX10IN"},
        {"8INx10IN", "8INx10IN", "8INX10IN"}, // the field after a first print
        {"14IN x 17IN", "14INx17IN", "14INX17IN"},
        {"Paper A3/A4", "Paper A3/A4", "A4"},
        {"", "", ""},
    };
    for (const Case& c : sizes) {
        EXPECT_EQ(TightenFilmSizeText(QLatin1String(c.field)), QLatin1String(c.tightened))
            << c.field;
        EXPECT_EQ(FilmSizeId(QLatin1String(c.field)), QLatin1String(c.id)) << c.field;
    }
    const std::pair<const char*, const char*> magnifications[] = {
        {"NONE", "NONE"}, {"CUBIC", "CUBIC"}, {"LINEAR", "BILINEAR"}, {"", ""}};
    for (const auto& [field, term] : magnifications)
        EXPECT_EQ(MagnificationType(QLatin1String(field)), QLatin1String(term)) << field;
    // An odd number of quarter turns lays the film on its side: 1 and 3 give landscape, 0 and 2
    // portrait.
    const std::pair<int, const char*> orientations[] = {
        {0, "PORTRAIT"}, {1, "LANDSCAPE"}, {2, "PORTRAIT"}, {3, "LANDSCAPE"}};
    for (const auto& [rotation, orientation] : orientations)
        EXPECT_EQ(FilmOrientation(rotation), QLatin1String(orientation)) << rotation;
}

TEST(FilmRender, AnImageIsPrintedAtItsOwnSizeUpToThePrintersMaximum) {
    struct Case {
        QSize source;
        int rotation;
        QSize max;
        QSize expected;
    };
    // The turn swaps the sides before the limit applies. For 2304 x 3200 within 1000 x 1000 the
    // smaller ratio is 1000 / 3200 = 0.3125, which gives 720 x 1000, or 1000 x 720 after three
    // quarter turns. An image inside the limit keeps its size and is not enlarged. A side of zero
    // yields the default QSize, which is not valid.
    const Case cases[] = {
        {{2304, 3200}, 0, kDefaultMaxFilmImage, {2304, 3200}},
        {{2304, 3200}, 1, kDefaultMaxFilmImage, {3200, 2304}},
        {{2304, 3200}, 0, {1000, 1000}, {720, 1000}},
        {{2304, 3200}, 3, {1000, 1000}, {1000, 720}},
        {{640, 480}, 0, {640, 480}, {640, 480}},
        {{0, 480}, 0, {640, 480}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilmImageSize(c.source, c.rotation, c.max), c.expected)
            << c.source.width() << "x" << c.source.height() << " turn " << c.rotation;
}

// Analogue video's pixels are printed in the shape the viewer and the thumbnail give them.
TEST(FilmRender, APictureOfNonSquarePixelsIsPrintedAndPreviewedInItsShape) {
    // Pixels are 12 / 11 as wide as high, so 704 columns print as 704 * 12 / 11 = 768. Turned by a
    // quarter, the widening moves to the height. The limit comes after it: 768 x 576 within 384 x
    // 384 halves to 384 x 288, and the preview within 400 x 400 comes to 400 x 300.
    const double pal = 12.0 / 11.0;
    EXPECT_EQ(FilmImageSize({704, 576}, 0, kDefaultMaxFilmImage, pal), QSize(768, 576));
    EXPECT_EQ(FilmImageSize({704, 576}, 1, kDefaultMaxFilmImage, pal), QSize(576, 768));
    EXPECT_EQ(FilmImageSize({704, 576}, 0, {384, 384}, pal), QSize(384, 288));
    EXPECT_EQ(PreviewImageSize({704, 576}, 0, {400, 400}, pal), QSize(400, 300));
    PixelData pixels;
    pixels.format = PixelData::Format::Gray8;
    pixels.width = 704;
    pixels.height = 576;
    pixels.bitsStored = 8;
    pixels.bytes.assign(704 * 576, 128);
    ImageDisplay display;
    display.windowLevel = 128;
    display.windowWidth = 256;
    // Treated as square, 704 columns in a film of 768 would leave bars of (768 - 704) / 2 = 32
    // pixels at either side. The columns 2 and 765 checked below would lie in those bars and be
    // black, while the even grey of 128 renders well above 100.
    const QImage film = RenderFilmImage(pixels, display, {768, 576}, {768, 576}, pal);
    ASSERT_EQ(film.size(), QSize(768, 576));
    // The picture fills the film side to side: no black bars of a square-pixel fit.
    EXPECT_GT(qGray(film.pixel(2, 288)), 100);
    EXPECT_GT(qGray(film.pixel(765, 288)), 100);
}

TEST(FilmRender, ASixteenBitImageIsWindowedAsTheViewerShowsIt) {
    MainViewer main(1, 1, {Grey16(120, 90)});
    ASSERT_TRUE(main.loaded());
    ViewerImage& image = *main.viewer().image(1);
    image.display().windowWidth = 100;
    image.display().windowLevel = 900;
    // Labels are hidden because RenderImage, the reference below, gets the pixels and the window
    // but no labels; a drawn label would make the two images differ.
    for (ImageLabel& label : image.labels())
        label.visible = false;

    const QImage film = RenderFilmImage(image.pixels(), image.display(), {120, 90}, {});
    RenderParams params;
    params.windowWidth = 100;
    params.windowLevel = 900;
    params.view.source = {120, 90};
    EXPECT_EQ(film, RenderImage(image.pixels(), params, {120, 90}));

    // A narrow window saturates most of a 12-bit range: the window is applied, not the range.
    const FilmImage grey = ToFilmImage(film, false);
    const auto saturated = std::count_if(grey.pixels.begin(), grey.pixels.end(),
                                         [](std::uint8_t v) { return v == 0 || v == 255; });
    EXPECT_GT(saturated, std::ptrdiff_t(grey.pixels.size() * 3 / 4));
}

TEST(FilmRender, VisibleLabelsAreBurnedInAndHiddenOnesAreNot) {
    MainViewer main(1, 1, {Picture(StoredImageOptions::Kind::Grey8, 320, 240)});
    ASSERT_TRUE(main.loaded());
    Viewer preview;
    BuildPrintPreview(main.viewer(), preview);
    preview.setSize({400, 300});
    // Takes a new snapshot with each call, since a plan holds the labels as they were when it was
    // made. Switching labels between two calls therefore shows in the second image.
    const auto print = [&preview] {
        return RenderPrintedImage(SnapshotPreview(preview, {}).images[0],
                                  SnapshotPreview(preview, {}));
    };
    const QImage labelled = print();
    SetPrintLabelsVisible(preview, false);
    const QImage plain = print();
    ASSERT_EQ(labelled.size(), QSize(320, 240));
    const QRect changed = Difference(labelled, plain);
    ASSERT_FALSE(changed.isEmpty()) << "the labels were not drawn";
    // The upper and the lower lines are drawn; nothing reaches the middle between them.
    EXPECT_LT(changed.top(), 10);
    EXPECT_GT(changed.bottom(), 180);
    EXPECT_TRUE(Difference(labelled.copy(0, 60, 320, 100), plain.copy(0, 60, 320, 100)).isEmpty());
    const ImageDisplay& d = preview.image(1)->display();
    RenderParams params;
    params.windowWidth = d.windowWidth;
    params.windowLevel = d.windowLevel;
    params.view.source = {320, 240};
    EXPECT_EQ(plain, RenderImage(preview.image(1)->pixels(), params, {320, 240}));

    // The comment is drawn near the image's top left corner, in image pixels.
    AddImageComment(preview, QStringLiteral("Left kidney"), CommentFont());
    const QRect comment = Difference(print(), plain);
    ASSERT_FALSE(comment.isEmpty());
    EXPECT_LT(comment.left(), 10);
    // The font size 12 and the gap 5 put the top at 17, and the check allows 2 pixels less. The
    // numbers are not scaled, although the preview is 400 x 300 and the film 320 x 240: the
    // comment does not follow the panel size as the overlay labels do.
    EXPECT_GE(comment.top(), 12 + 5 - 2);
    EXPECT_LT(comment.bottom(), 12 + 5 + 2 * 16 + 2);
}

TEST(FilmRender, TheOverlayLabelsKeepThePreviewsProportionsOnALargerFilm) {
    MainViewer main(1, 1, {Picture(StoredImageOptions::Kind::Grey8, 320, 240)});
    ASSERT_TRUE(main.loaded());
    Viewer preview;
    BuildPrintPreview(main.viewer(), preview);
    preview.setSize({160, 120}); // the film is twice the size the preview shows
    SetPrintLabelsVisible(preview, false);
    const FilmPlan plan = SnapshotPreview(preview, {});
    const QImage plain = RenderPrintedImage(plan.images[0], plan);
    SetPrintLabelsVisible(preview, true);
    const FilmPlan labelled = SnapshotPreview(preview, {});
    const QRect onFilm = Difference(RenderPrintedImage(labelled.images[0], labelled), plain);

    // Rendered while the labels are still visible, as the next switch hides them for the plain
    // counterpart. With a grid of 1 x 1 the panel is the whole viewer, 160 x 120.
    const QImage previewImage = RenderPreviewImage(*preview.image(1), preview.panelSize());
    ASSERT_EQ(previewImage.size(), QSize(160, 120));
    SetPrintLabelsVisible(preview, false);
    const QRect onPreview =
        Difference(previewImage, RenderPreviewImage(*preview.image(1), preview.panelSize()));
    ASSERT_FALSE(onPreview.isEmpty());
    // The same places, scaled by two (a pixel or two of font rendering aside).
    EXPECT_NEAR(onFilm.top(), 2 * onPreview.top(), 4);
    EXPECT_NEAR(onFilm.bottom(), 2 * onPreview.bottom(), 4);
    EXPECT_NEAR(onFilm.left(), 2 * onPreview.left(), 4);
    EXPECT_NEAR(onFilm.right(), 2 * onPreview.right(), 4);
}

TEST(FilmSheets, ImagesFillTheFilmBoxesInPreviewOrderEachOrientedByItsFirst) {
    // A sheet takes as many images as the grid has panels, here two, so three images fill one
    // sheet and start a second.
    MainViewer main(1, 2,
                    {Picture(StoredImageOptions::Kind::Grey8),
                     Picture(StoredImageOptions::Kind::Colour),
                     Picture(StoredImageOptions::Kind::Grey8, 48, 64)});
    ASSERT_TRUE(main.loaded());
    // The third image begins the second sheet, so its quarter turn decides that sheet's
    // orientation. Its 48 x 64 pixels then come out as 64 x 48.
    main.viewer().image(3)->display().rotationState = 1;
    Viewer preview;
    BuildPrintPreview(main.viewer(), preview);
    const FilmPlan plan = SnapshotPreview(preview, {});
    const std::vector<FilmSheet> sheets = MakeFilmSheets(plan);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].orientation, QStringLiteral("PORTRAIT"));
    ASSERT_EQ(sheets[0].images.size(), 2u);
    EXPECT_FALSE(sheets[0].images[0].colour);
    EXPECT_TRUE(sheets[0].images[1].colour) << "the printer decides about colour";
    EXPECT_EQ(sheets[1].orientation, QStringLiteral("LANDSCAPE"));
    ASSERT_EQ(sheets[1].images.size(), 1u);
    EXPECT_EQ(sheets[1].images[0].columns, 64) << "turned by a quarter";
    EXPECT_EQ(sheets[1].images[0].rows, 48);
}

} // namespace
} // namespace torvelle
