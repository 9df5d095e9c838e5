/*
 * Drives a ViewerContext without any widget: a stored image is written to a temporary folder,
 * loaded into an 800 x 600 viewer, and each command is then judged by the image's display state,
 * its overlay labels and the selected entry of the display state list. The plain tests at the top
 * level check the zoom text, the search for a body part and the reading of its preset file. Label
 * slots count from 1 in the helper, while direct access to labels() counts from 0. Preset tests
 * tell a logged error from a silent default by whether the error log file exists.
 */
#include "viewer/ViewerContext.h"

#include "StoredImages.h"
#include "core/AppPaths.h"
#include "core/Log.h"
#include "support/QtPrint.h"
#include "viewer/BodypartPresets.h"
#include "viewer/PanelRender.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <tuple>

using namespace torvelle;
using test::StoredImageOptions;
using test::WriteStoredImage;

namespace {

class ViewerContextTest : public ::testing::Test {
protected:
    // The order of these members matters: the log writes below dir, and ctx refers to both viewers
    // and the log, so each must be built before its user and destroyed after it.
    QTemporaryDir dir;
    Log log{dir.filePath("Logs")};
    Viewer main;
    Viewer magnifier;
    ViewerContext ctx{main, magnifier, log};

    void SetUp() override { main.setSize({800, 600}); }

    // Each call starts with an empty display state list, so entries of an earlier image cannot
    // leak into the next case. The stored rotation, flip and window are applied after loading, as
    // a separate step. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    ViewerImagePtr Load(const StoredImageOptions& options = {}) {
        const QString path = WriteStoredImage(dir.filePath("dcmImg"), options);
        EXPECT_FALSE(path.isEmpty());
        ctx.SetDisplayStateList(std::make_shared<DisplayStateList>());
        EXPECT_TRUE(ctx.LoadImages2(path));
        ctx.ApplyStoredImageSettings();
        return main.currentImage();
    }
    // Slot 1 is the first label; at() throws for a slot that does not exist instead of reading
    // past the end.
    QString Label(const ViewerImagePtr& image, int slot) {
        return image->labels().at(std::size_t(slot - 1)).text;
    }
};

} // namespace

TEST_F(ViewerContextTest, ZoomStepsStayBetweenATenthAndSixteen) {
    // The step is a fixed tenth, not a factor: 0.15 less 0.1 would be 0.05 and is held at 0.1,
    // whereas a factor of 0.9 would give 0.135. At the top, 15.95 stops at 16.
    struct Case {
        double start;
        bool in;
        double expected;
    } cases[] = {{16, true, 16},    {15.95, true, 16}, {0.15, false, 0.1},
                 {0.1, false, 0.1}, {1.0, true, 1.1},  {1.0, false, 0.9}};
    ViewerImagePtr image = Load();
    for (const Case& c : cases) {
        image->display().fitMode = false;
        image->display().zoom = c.start;
        c.in ? ctx.ZoomIn() : ctx.ZoomOut();
        EXPECT_NEAR(image->display().zoom, c.expected, 1e-9) << c.start << (c.in ? " in" : " out");
    }
}

TEST_F(ViewerContextTest, ZoomingKeepsTheImageCentreWhereItWas) {
    // From 100 % to 110 % the picture grows from 1000 x 40 to 1100 x 44. Half of the growth lies
    // on either side of the centre, so the scroll position moves by 50 and 2. The very unequal
    // sides show that each axis is computed by itself.
    ViewerImagePtr image = Load({StoredImageOptions::Kind::Grey8, 1000, 40});
    image->display().fitMode = false;
    image->display().zoom = 1;
    image->display().scrollX = 0;
    image->display().scrollY = 0;
    ctx.ZoomIn();
    EXPECT_EQ(image->display().scrollX, 50);
    EXPECT_EQ(image->display().scrollY, 2);
    EXPECT_EQ(Label(image, 8), "110 %");
    EXPECT_FLOAT_EQ(ctx.displayStateList()->selectedEntry()->zoom, 1.1f);
}

TEST_F(ViewerContextTest, FourQuarterTurnsReturnToTheStartAndEveryTurnRefits) {
    ViewerImagePtr image = Load({StoredImageOptions::Kind::Grey8, 400, 200});
    // A left turn adds one to the state and the fourth wraps to 0; the right turn after the loop
    // goes from 0 back to 3. Sides of 400 and 200 make the fit differ between upright and turned.
    for (int turn = 1; turn <= 4; ++turn) {
        ctx.RotateLeft();
        EXPECT_EQ(image->display().rotationState, turn % 4);
        const FitValues fit = ComputeFit({400, 200}, turn % 4, main.panelSize());
        EXPECT_DOUBLE_EQ(image->display().zoom, fit.zoom) << turn;
        EXPECT_EQ(image->display().scrollX, fit.scrollX) << turn;
    }
    ctx.RotateRight();
    EXPECT_EQ(image->display().rotationState, 3);
}

TEST_F(ViewerContextTest, FlipsFollowTheScreenWhateverTheRotation) {
    // State 1 mirrors the stored picture left to right, 2 top to bottom. After a quarter turn (1
    // or 3) the picture's axes lie crosswise on the screen, so a horizontal flip at rotation 1
    // must set 2; after a half turn they line up again.
    struct Case {
        int rotation;
        bool horizontal;
        int expectedFlip;
    } cases[] = {{0, true, 1},  {0, false, 2}, {1, true, 2},
                 {1, false, 1}, {2, true, 1},  {3, false, 1}};
    ViewerImagePtr image = Load();
    for (const Case& c : cases) {
        image->display().rotationState = qint16(c.rotation);
        // Cleared for each case, since flips would otherwise build on the one before.
        image->display().flipState = 0;
        c.horizontal ? ctx.FlipOnScreenHorizontal() : ctx.FlipOnScreenVertical();
        EXPECT_EQ(image->display().flipState, c.expectedFlip) << c.rotation << c.horizontal;
        EXPECT_EQ(ctx.displayStateList()->selectedEntry()->flipState, c.expectedFlip);
    }
}

// Whatever the operator did to the image (inverted, turned, mirrored, dragged the window,
// zoomed, sharpened), Reset shows it as it was stored, its labels with it.
TEST_F(ViewerContextTest, ResetReturnsTheImageToHowItWasStored) {
    struct Case {
        const char* name;
        StoredImageOptions stored;
        int width, level, rotation, flip;
    } cases[] = {
        {"plain", {.windowCenter = "40", .windowWidth = "400"}, 400, 40, 0, 0},
        {"stored turned and mirrored",
         {.rotation = "1", .flip = "2", .windowCenter = "-20", .windowWidth = "90"},
         90,
         -20,
         1,
         2},
        {"stored inverted", {.windowCenter = "40", .windowWidth = "-400"}, -400, 40, 0, 0},
    };
    for (const Case& c : cases) {
        ViewerImagePtr image = Load(c.stored);
        // Each of these steps leaves a trace in a different part of the display state, so a field
        // that the reset forgets shows up below. Inverting negates the window width, which is why
        // a stored width of -400 counts as inverted from the start.
        ctx.InvertImage();
        ctx.RotateLeft();
        ctx.FlipOnScreenHorizontal();
        ctx.ZoomIn();
        image->display().windowWidth = 450; // a window drag changes the image only
        image->display().windowLevel = 20;
        image->display().edgeStrength = 30;
        image->display().edgeLength = 5;
        ctx.ResetView();
        const ImageDisplay& d = image->display();
        EXPECT_EQ(d.windowWidth, c.width) << c.name;
        EXPECT_EQ(d.windowLevel, c.level) << c.name;
        EXPECT_EQ(d.rotationState, c.rotation) << c.name;
        EXPECT_EQ(d.flipState, c.flip) << c.name;
        EXPECT_FLOAT_EQ(d.edgeStrength, 0) << c.name;
        EXPECT_EQ(d.edgeLength, 0) << c.name;
        // The fit is computed for the stored rotation, not for 0: the second case must end fitted
        // as a turned picture.
        EXPECT_DOUBLE_EQ(main.actualTransform(*image).zoom,
                         ComputeFit({64, 48}, c.rotation, main.panelSize()).zoom)
            << c.name;
        EXPECT_EQ(Label(image, 10), QStringLiteral("W: %1 L: %2").arg(c.width).arg(c.level))
            << c.name;
        // Inverting after the reset starts from the stored window again.
        ctx.InvertImage();
        EXPECT_EQ(image->display().windowWidth, -c.width) << c.name;
    }
}

TEST_F(ViewerContextTest, StoredRotationAndFlipAreAppliedAtLoad) {
    ViewerImagePtr image = Load({.rotation = "1", .flip = "2"});
    EXPECT_EQ(image->display().rotationState, 1);
    EXPECT_EQ(image->display().flipState, 2);
    // The zoom equals the fit, yet fit mode is off: a stored turn leaves the fit behind as a plain
    // zoom value.
    EXPECT_FALSE(image->display().fitMode);
    EXPECT_DOUBLE_EQ(image->display().zoom, ComputeFit({64, 48}, 1, main.panelSize()).zoom);
}

TEST_F(ViewerContextTest, CommandsDoNothingWithoutASelectedImage) {
    ctx.RotateLeft();
    ctx.InvertImage();
    ctx.SetZoom(2);
    ctx.ResetView();
    EXPECT_EQ(main.count(), 0);
    // The test keeps its own pointer to the image, so the state can still be read after the viewer
    // has been emptied.
    ViewerImagePtr image = Load();
    ctx.SelectImageAt({10, 10});
    ctx.ClearViewer();
    EXPECT_EQ(ctx.SelectedImage(), nullptr);
    ctx.RotateLeft(); // must not touch the image that was let go
    EXPECT_EQ(image->display().rotationState, 0);
}

TEST_F(ViewerContextTest, OverlayLabelsCarryThePatientAndTheImage) {
    ViewerImagePtr image = Load({.windowCenter = "40", .windowWidth = "-400"});
    EXPECT_EQ(Label(image, 1), "Miller Rex");
    EXPECT_EQ(Label(image, 2), "4711");
    EXPECT_EQ(Label(image, 9), "64 x 48");
    EXPECT_EQ(Label(image, 10), "W: -400 L: 40");
    EXPECT_EQ(Label(image, 11), "ORIGINAL");
    EXPECT_EQ(Label(image, 13), "US");
    EXPECT_EQ(Label(image, 15), "Image # 7");
    // Index 8 is slot 9, the first of the four lower lines, and index 15 is slot 16, the last.
    // They are 45 pixels apart, which is three steps of 15.
    EXPECT_EQ(image->labels()[8].top, 600 - 90);
    EXPECT_EQ(image->labels()[15].top, 600 - 45);
    ViewerImagePtr cut = Load({.original = ""});
    EXPECT_EQ(Label(cut, 11), "");
}

TEST_F(ViewerContextTest, AGridOfFourPlacesTheLowerLabelsForTheSmallerPanel) {
    ViewerImagePtr image = Load();
    ctx.SetLayout(2, 2);
    // A 300 pixel panel: 7 point texts on lines 11 pixels apart, the lower four at the bottom
    // edge, where the fitted image leaves a band free, not over the scanner's own texts.
    for (int slot = 1; slot <= 16; ++slot) {
        const int line = (slot - 1) % 4;
        const int top = slot <= 8 ? 11 * line : 253 + 11 * line;
        EXPECT_EQ(image->labels()[std::size_t(slot - 1)].top, top) << slot;
        EXPECT_EQ(image->labels()[std::size_t(slot - 1)].fontSize, 7) << slot;
    }
    ctx.SetLayout(1, 1);
    EXPECT_EQ(image->labels()[8].top, 600 - 90);
    EXPECT_EQ(image->labels()[15].top, 600 - 45);
    EXPECT_EQ(image->labels()[0].fontSize, 10);
}

TEST(ZoomPercentText, RoundsAHalfToTheEvenNeighbour) {
    // The ties are the point: 12.5 goes down to 12 and 13.5 up to 14, where the usual rounding
    // would make 13 of the first.
    struct Case {
        double zoom;
        const char* text;
    } cases[] = {
        {0.125, "12 %"}, {0.135, "14 %"}, {1.5, "150 %"}, {1.0717734625, "107 %"}, {16, "1600 %"}};
    for (const Case& c : cases)
        EXPECT_EQ(ZoomPercentText(c.zoom), c.text) << c.zoom;
}

TEST(GetEdgeValues, ReadsTheSecondLineOfTheBodyPartsPresetFile) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    const AppPaths paths(dir.path());
    // An ASSERT in this lambda leaves only the lambda, not the test. The file is closed when f
    // goes out of scope, so its text is on disk before it is read.
    auto write = [&](const QString& part, const QByteArray& text) {
        QDir().mkpath(dir.filePath("LUT/" + part));
        QFile f(dir.filePath("LUT/" + part + "/defaultwl.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("Thorax", " 400 | 40 \r\n 30 | 5 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n");
    // A bad strength gives up the whole line, so the 5 behind "thirty" is not used. A bad length
    // keeps the strength before it: "12 | x" yields 12 and 0. Both are logged.
    write("Abdomen", "400 | 40\r\nthirty | 5\r\n");
    write("Paw", "400 | 40\r\n12 | x\r\n");
    // Presets copied from a system whose file names ignore case.
    QDir().mkpath(dir.filePath("LUT/HEART"));
    QFile heart(dir.filePath("LUT/HEART/DefaultWL.INI"));
    ASSERT_TRUE(heart.open(QIODevice::WriteOnly));
    heart.write("300 | 30\r\n10 | 2\r\n");
    // Closed by hand because heart lives until the end of the test, and unflushed text would be
    // missing when the cases read the file.
    heart.close();
    struct Case {
        const char* part;
        int strength, length;
        bool logged;
    } cases[] = {{"Thorax", 30, 5, false}, {"Missing", 0, 0, false}, {"Abdomen", 0, 0, true},
                 {"Paw", 12, 0, true},     {"", 0, 0, false},        {"../Thorax", 0, 0, false},
                 {"THORAX", 30, 5, false}, {"Heart", 10, 2, false},  {"heart", 10, 2, false}};
    for (const Case& c : cases) {
        // Removed before each case, so that the file's existence speaks for this case alone.
        QFile::remove(log.errorLogPath());
        const auto [strength, length] = GetEdgeValues(paths, c.part, log);
        EXPECT_EQ(strength, c.strength) << c.part;
        EXPECT_EQ(length, c.length) << c.part;
        EXPECT_EQ(QFile::exists(log.errorLogPath()), c.logged) << c.part;
    }
}

TEST(FindBodypart, AnImagesCodeFindsTheListsEntryWhateverItsLetters) {
    const QStringList names{"Abdomen", "Knee joint", "Thorax", "Hüfte"};
    // Blanks around the code and the case of letters, including Ü, do not count, and the
    // underscore in H_FTE matches the ü. The whole name has to match: ABDO does not find Abdomen.
    const struct {
        const char* bodyPart;
        int found;
    } cases[] = {{"ABDOMEN", 0}, {"abdomen", 0}, {"Abdomen", 0}, {" THORAX ", 2}, {"KNEE JOINT", 1},
                 {"H_FTE", 3},   {"HÜFTE", 3},   {"PAW", -1},    {"", -1},        {"ABDO", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FindBodypart(names, QString::fromUtf8(c.bodyPart)), c.found) << c.bodyPart;
    EXPECT_EQ(FindBodypart(QStringList{}, "ABDOMEN"), -1);
}

// A preset is applied whole or not at all: a file with one bad line changes no image.
TEST(ReadBodypartPreset, ReadsTheWholePresetFileOrNothing) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    const AppPaths paths(dir.path());
    // The third line is the rotation and the fourth the flip, both brought into 0 to 3 by their
    // lowest two bits: 7 becomes 3, and so does -1. Four lines are enough, as "Inverted" shows;
    // "Cut" has two and is refused. A missing file is no error and is not logged.
    const struct {
        const char* part;
        QByteArray text; // empty: no file
        std::optional<BodypartPreset> expected;
        bool logged;
    } cases[] = {
        {"Thorax", " 400 | 40 \r\n 30 | 5 \r\n 1 \r\n 2 \r\n 3 \r\n 2 \r\n",
         BodypartPreset{400, 40, 30, 5, 1, 2}, false},
        {"Inverted", "-300 | 20\r\n0 | 0\r\n 7 \r\n -1 \r\n", BodypartPreset{-300, 20, 0, 0, 3, 3},
         false},
        {"Missing", {}, std::nullopt, false},
        {"ShortLine", "400\r\n30 | 5\r\n0\r\n0\r\n", std::nullopt, true},
        {"Words", "400 | 40\r\nthirty | 5\r\n0\r\n0\r\n", std::nullopt, true},
        {"Cut", "400 | 40\r\n30 | 5\r\n", std::nullopt, true},
    };
    for (const auto& c : cases) {
        if (!c.text.isEmpty()) {
            QDir().mkpath(dir.filePath(QStringLiteral("LUT/") + c.part));
            QFile f(dir.filePath(QStringLiteral("LUT/") + c.part + "/defaultwl.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
        }
        QFile::remove(log.errorLogPath());
        const std::optional<BodypartPreset> read = ReadBodypartPreset(paths, c.part, log);
        // ASSERT ends the test on a mismatch, so c.expected surely holds a value when it is read
        // below.
        ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.part;
        if (read) {
            const BodypartPreset& e = *c.expected;
            EXPECT_EQ(std::tie(read->windowWidth, read->windowLevel, read->edgeStrength,
                               read->edgeLength, read->rotationState, read->flipState),
                      std::tie(e.windowWidth, e.windowLevel, e.edgeStrength, e.edgeLength,
                               e.rotationState, e.flipState))
                << c.part;
        }
        EXPECT_EQ(QFile::exists(log.errorLogPath()), c.logged) << c.part;
    }
}

// Each entry goes by its folder's name and its names in every language.
TEST(FindBodypart, AnEntryIsFoundByItsNameInAnyLanguage) {
    // The result is the index of the entry, not of the name within it: "Herz" and "Hjärta" both
    // give 0.
    const std::vector<QStringList> entries{{"Heart", "Herz", "Heart", "Hjärta"},
                                           {"Eye", "Auge", "Eye", "Öga"}};
    const std::pair<const char*, int> cases[] = {{"Herz", 0},  {"HJÄRTA", 0}, {"heart", 0},
                                                 {"HERZ", 0},  {"öga", 1},    {"AUGE", 1},
                                                 {"Knee", -1}, {"", -1}};
    for (const auto& [name, found] : cases)
        EXPECT_EQ(FindBodypart(entries, QString::fromUtf8(name)), found) << name;
}

TEST_F(ViewerContextTest, AMovieShowsItsFirstPicture) {
    ViewerImagePtr movie = Load({StoredImageOptions::Kind::Movie, 320, 240});
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->dicom().isMovie());
    EXPECT_EQ(movie->size(), QSize(320, 240));
    EXPECT_TRUE(movie->pixels().isColor());
}

// The overlay's white letters carry a dark outline: on a white picture (bright tissue, an
// inverted image) they are still there to read.
TEST_F(ViewerContextTest, TheOverlayTextsAreReadableOnAWhitePicture) {
    // A window of width 1 at level 0 turns nearly every grey value into white, the hardest
    // background for white letters.
    ViewerImagePtr image =
        Load({.width = 800, .height = 600, .windowCenter = "0", .windowWidth = "1"});
    ASSERT_TRUE(image);
    const QSize panel = main.panelSize();
    const ViewTransform view = main.actualTransform(*image);
    const QImage shown = RenderPanel(*image, view, panel, true);
    const ImageLabel& name = image->labels().at(0);
    ASSERT_EQ(name.text, "Miller Rex");
    const QRect box = LabelBox(name, panel) & shown.rect();
    int dark = 0, white = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x < box.left() + 80; ++x) {
            // Greys from 60 to 240 count as neither, which keeps the smoothed edges of the letters
            // out of both sums.
            const int v = qGray(shown.pixel(x, y));
            dark += v < 60 ? 1 : 0;
            white += v > 240 ? 1 : 0;
        }
    EXPECT_EQ(qGray(shown.pixel(panel.width() / 2, panel.height() / 2)),
              255); // the picture is white
    EXPECT_GT(dark, 40);
    EXPECT_GT(white, 40);
}
