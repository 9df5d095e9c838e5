/*
 * Checks the thumbnail strip on its own first, its positions, scrolling and slot numbers, and then
 * the controller that ties the strip to the viewer and the files. Slot 0 is the template, so added
 * thumbnails count from 1. Creating a thumbnail also loads its image; a left press on another one
 * stages the shown image's state, replaces the stored file with the staged copy and loads the
 * pressed image. SaveCurrentImage() does just the staging half, which lets the tests stop between
 * the two. What the controller reports arrives through hooks that write into the fixture.
 */
#include "StoredImages.h"
#include "core/AppPaths.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/MoveFile.h"
#include "dicomnet/DicomFiles.h"
#include "study/StudyController.h"
#include "support/QtPrint.h"
#include "viewer/ViewerContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace torvelle;
using test::StoredImageOptions;
using test::WriteStoredImage;

// A fresh strip puts its first slot at 135, a cleared one at 435. From there the next slot lies
// 1435 lower, a thumbnail of 1335 and a gap of 100, so the second lands at 435 + 1435 = 1870.
TEST(StudyStrip, TheFirstThumbnailOfAStudyLiesBelowTheTemplate) {
    StudyStrip strip;
    auto add = [&] {
        StripSlot& s = strip.slot(strip.addSlot());
        s.visible = true;
        return s.top;
    };
    EXPECT_EQ(add(), 135);
    strip.clear();
    EXPECT_EQ(add(), 435);
    EXPECT_EQ(add(), 1870);
}

// Removal hides the slot and keeps its number, so slot 3 is still slot 3 afterwards and the next
// new slot becomes 5, not 2. The slots below move by a full step of 1435, while the content height
// drops by the 1335 of the thumbnail alone.
TEST(StudyStrip, RemovingASlotMovesTheSlotsBelowUp) {
    StudyStrip strip;
    for (int i = 0; i < 4; ++i)
        strip.slot(strip.addSlot()).visible = true;
    const int top3 = strip.slot(3).top;
    const int top4 = strip.slot(4).top;
    const int height = strip.contentHeight();
    // Removing the pressed slot must also forget the press, or a later action would aim at a
    // hidden slot.
    strip.pressedSlot = 2;
    strip.removeSlot(2);
    EXPECT_EQ(strip.slot(3).top, top3 - 1435);
    EXPECT_EQ(strip.slot(4).top, top4 - 1435);
    EXPECT_EQ(strip.contentHeight(), height - 1335);
    EXPECT_FALSE(strip.slot(2).visible);
    EXPECT_EQ(strip.pressedSlot, -1);
    const int n = strip.addSlot();
    EXPECT_EQ(n, 5);
    EXPECT_EQ(strip.slot(5).top, strip.slot(4).top + 1435);
}

TEST(StudyStrip, TheScrollRangeFollowsTheHolderAndTheNumberOfSlots) {
    StudyStrip strip;
    strip.setViewportHeight(9345);
    for (int i = 0; i < 10; ++i)
        strip.slot(strip.addSlot()).visible = true;
    // A step is one thumbnail with its gap, a page the viewport less one thumbnail.
    const int overflow = strip.contentHeight() - 9345;
    EXPECT_EQ(strip.scroll().maximum, overflow);
    EXPECT_EQ(strip.scroll().smallChange, 1435);
    EXPECT_EQ(strip.scroll().largeChange, 9345 - 1435);
    strip.setScrollValue(strip.scroll().maximum);
    // At the end of the range the last thumbnail's bottom is inside the viewport.
    const int lastBottom = strip.contentTop() + strip.slot(10).top + 1335;
    EXPECT_LE(lastBottom, 9345 + 120);
    // The bottom must lie below 9345 - 1435 = 7910 as well, which rules out a range so long that a
    // blank step could be scrolled into view.
    EXPECT_GT(lastBottom, 9345 - 1435);
}

TEST(StudyStrip, OnceFullItScrollsSoThatEachNewThumbnailIsSeenWhole) {
    StudyStrip strip;
    strip.setViewportHeight(6000); // four thumbnails and a bit
    // A slot's place in the viewport is contentTop() plus its own top; both its upper and its
    // lower edge have to lie inside.
    auto seenWhole = [&](int n) {
        const int top = strip.contentTop() + strip.slot(n).top;
        return top >= StudyStrip::kContentTop &&
               top + StudyStrip::kThumbSize <= StudyStrip::kContentTop + strip.viewportHeight();
    };
    for (int i = 1; i <= 12; ++i) {
        const int n = strip.addSlot();
        strip.slot(n).visible = true;
        EXPECT_TRUE(seenWhole(n)) << n;
        // The fourth thumbnail ends at 135 + 3 * 1435 + 1335 = 5775, within 6000; the fifth would
        // end at 7210, so scrolling starts there.
        if (i <= 4) {
            EXPECT_EQ(strip.scroll().value, 0) << n; // nothing to scroll while it fits
        }
        // The operator looks back at the first thumbnails; the next grab is shown all the same.
        strip.setScrollValue(0);
    }
    EXPECT_TRUE(seenWhole(1));
    const int next = strip.addSlot();
    strip.slot(next).visible = true;
    EXPECT_TRUE(seenWhole(next));
    EXPECT_EQ(strip.scroll().value, strip.scroll().maximum);
}

// Several panels start at the pressed thumbnail but are never left black while the study has
// images for them; without a press (or after its slot was removed) they show the latest.
TEST(StudyStrip, SeveralPanelsStartWhereEveryPanelShowsAnImage) {
    StudyStrip strip;
    for (int i = 0; i < 6; ++i) {
        StripSlot& s = strip.slot(strip.addSlot());
        s.visible = true;
        s.filePath = QStringLiteral("/a/%1.dcm").arg(i + 1);
    }
    strip.removeSlot(5); // slots 1 2 3 4 6 hold images
    // The answer is the pressed slot unless too few images follow it. From 3 just 3, 4 and 6
    // remain, so four panels start at 2; from 6 two panels start at 4. The removed slot 5, 0 and
    // -1 count as no press, and eight panels for five images start at the first, 1.
    struct Case {
        int pressed, panels, expected;
    } cases[] = {{1, 4, 1}, {2, 4, 2}, {3, 4, 2}, {6, 4, 2},  {6, 2, 4}, {4, 2, 4},
                 {0, 4, 2}, {0, 2, 4}, {5, 2, 4}, {-1, 4, 2}, {2, 8, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(strip.firstSlotForPanels(c.pressed, c.panels), c.expected)
            << c.pressed << " in " << c.panels;
    // Without images there is no slot to start from, and the answer is 0, the template's number.
    StudyStrip empty;
    EXPECT_EQ(empty.firstSlotForPanels(0, 4), 0);
}

TEST(StudyStrip, SelectAllChecksEverySendBox) {
    StudyStrip strip;
    strip.addSlot();
    strip.addSlot();
    strip.selectAll();
    // Counting starts at 0, so the template slot is expected to be checked together with the two
    // added ones.
    for (int n = 0; n < strip.slotCount(); ++n)
        EXPECT_TRUE(strip.slot(n).send) << n;
}

namespace {

// Builds the strip, viewer and controller on a temporary folder and records what the controller
// reports. Members are initialised in the order they are declared: study has to stay last, because
// it is built from the others and calls hooks(), whose lambdas write into the containers above it.
class StudyFlowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    AppPaths paths{dir.path()};
    Log log{paths.logs()};
    // Shared with the controller: after a save its target names the stored file still to be
    // replaced, and a finished switch leaves both paths empty.
    PendingPaths pending;
    Viewer main;
    Viewer magnifier;
    ViewerContext viewer{main, magnifier, log};
    StudyStrip strip;
    JobRunner runner;
    std::vector<int> messages;
    std::map<QString, int> archived;
    // The blanks around the word show that a save trims the comment: the file is expected to hold
    // just the word.
    QString comment = QStringLiteral("  lesion  ");
    // Keyed by the row number: the tests expect the owner in 1, the patient ID in 2 and the
    // patient's name in 3.
    std::map<int, QString> rows;
    QString studyUid;
    QString studyDate;
    QString studyTime;
    QStringList captions;
    StudyController study{strip, viewer, paths, pending, log, runner, hooks()};

    StudyHooks hooks() {
        StudyHooks h;
        h.showError = [this](int n) { messages.push_back(n); };
        // An unknown UID gives nullopt, which the controller can tell from a recorded 0.
        h.archivedValue = [this](const QString& uid) -> std::optional<int> {
            auto it = archived.find(uid);
            return it == archived.end() ? std::nullopt : std::optional<int>(it->second);
        };
        h.imageComment = [this] { return comment; };
        h.patient.setRow = [this](int row, const QString& v) { rows[row] = v; };
        // The parameter hides the fixture's member of the same name, so study means the reported
        // study here and not the controller.
        h.patient.setCurrentStudy = [this](const TakenStudy& study) {
            studyUid = study.uid;
            studyDate = study.date;
            studyTime = study.time;
        };
        h.patient.setCaption = [this](const QString& id, const QString& owner,
                                      const QString& patient) {
            captions.append(id + "," + owner + "," + patient);
        };
        return h;
    }
    void SetUp() override {
        QDir().mkpath(paths.dcmImg());
        QDir().mkpath(paths.exportDir());
        main.setSize({800, 600});
    }
    QString Stored(const StoredImageOptions& options = {}) {
        const QString path = WriteStoredImage(paths.dcmImg(), options);
        // EXPECT, not ASSERT: the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_FALSE(path.isEmpty());
        return path;
    }
    // Stored files are named after their UID. completeBaseName() cuts just the last suffix, so the
    // dots within the UID survive: 1.2.3.dcm gives 1.2.3.
    static QString UidOf(const QString& path) { return QFileInfo(path).completeBaseName(); }
    std::unique_ptr<DicomImage> Read(const QString& path) {
        DicomError error;
        return ReadDicomFile(path, error);
    }
    // Takes no name filter, so a visible temporary left behind would count as staged too.
    QStringList Staged() const { return QDir(paths.exportDir()).entryList(QDir::Files); }
};

} // namespace

TEST_F(StudyFlowTest, ANewImageGetsAThumbnailFileAndIsShown) {
    const QString path = Stored({StoredImageOptions::Kind::Grey8, 480, 640});
    ASSERT_TRUE(study.CreateThumbnailImage(path));
    ASSERT_EQ(strip.thumbnailCount(), 1);
    EXPECT_EQ(strip.slot(1).filePath, path);
    EXPECT_TRUE(strip.slot(1).original);
    // The height of 640 becomes 100 and the width keeps the proportion: 480 * 100 / 640 = 75.
    EXPECT_EQ(QImage(paths.dcmImg() + "/" + UidOf(path) + ".jpg").size(), QSize(75, 100));
    EXPECT_EQ(strip.loadedSlot, 1);
    EXPECT_TRUE(strip.frame.visible);
    EXPECT_EQ(strip.frame.slot, 1);
    EXPECT_EQ(main.count(), 1);
    EXPECT_EQ(rows[1], "Miller");
    EXPECT_EQ(rows[3], "Rex");
    // The study's date and time come with its UID, from the image whose study it is.
    EXPECT_EQ(studyUid, "1.2.3.4");
    EXPECT_EQ(studyDate, "20261218");
    EXPECT_EQ(studyTime, "101500");
}

// An empty thumbnail (a full disk of an older version left it) is made again, never shown empty.
TEST_F(StudyFlowTest, AnEmptyThumbnailIsMadeAgain) {
    const QString path = Stored({StoredImageOptions::Kind::Grey8, 480, 640});
    const QString thumbnail = paths.dcmImg() + "/" + UidOf(path) + ".jpg";
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement with nothing in it.
    QFile(thumbnail).open(QIODevice::WriteOnly);
    ASSERT_EQ(QFileInfo(thumbnail).size(), 0);
    ASSERT_TRUE(study.CreateThumbnailImage(path));
    EXPECT_EQ(QImage(thumbnail).size(), QSize(75, 100));
    EXPECT_FALSE(strip.slot(1).picture.isNull());
}

// A failed read is reported through showError and the return value; a slot left behind would have
// no image to load on a press.
TEST_F(StudyFlowTest, AMissingFileShowsMessage38AndAddsNoSlot) {
    EXPECT_FALSE(study.CreateThumbnailImage(paths.dcmImg() + "/nothing.dcm"));
    EXPECT_EQ(messages, std::vector<int>{38});
    EXPECT_EQ(strip.thumbnailCount(), 0);
}

TEST_F(StudyFlowTest, TheFrameIsGreenForArchivedImagesAndLightBlueOtherwise) {
    // The sign of the value does not matter: -1 and 1 both become mark 1. A recorded 0 and an
    // image without a record look the same, with mark 0.
    struct Case {
        std::optional<int> archivedValue;
        QColor colour;
        int mark;
    } cases[] = {{-1, kArchivedFrameColour, 1},
                 {1, kArchivedFrameColour, 1},
                 {0, kNotArchivedFrameColour, 0},
                 {std::nullopt, kNotArchivedFrameColour, 0}};
    for (const Case& c : cases) {
        const QString path = Stored();
        if (c.archivedValue)
            archived[UidOf(path)] = *c.archivedValue;
        study.CreateThumbnailImage(path);
        EXPECT_EQ(strip.frame.colour, c.colour);
        EXPECT_EQ(strip.slot(strip.thumbnailCount()).archived, c.mark);
    }
}

TEST_F(StudyFlowTest, ARightPressMovesTheFrameButSavesAndLoadsNothing) {
    study.CreateThumbnailImage(Stored());
    study.CreateThumbnailImage(Stored());
    // The image created last is the one on show. Comparing the pointers afterwards proves that the
    // same object is still there, not a reloaded copy.
    const ViewerImagePtr shown = main.currentImage();
    study.ImgPrev_MouseDown(1, Qt::RightButton);
    EXPECT_EQ(strip.frame.slot, 1);
    EXPECT_EQ(strip.pressedSlot, 1);
    EXPECT_EQ(main.currentImage(), shown);
    EXPECT_TRUE(Staged().isEmpty());
}

TEST_F(StudyFlowTest, SwitchingThumbnailsStoresTheDisplayedStateInTheStoredFile) {
    const QString first = Stored({.windowCenter = "40", .windowWidth = "400"});
    const QString second = Stored();
    study.CreateThumbnailImage(first);
    study.CreateThumbnailImage(second);
    study.ImgPrev_MouseDown(1, Qt::LeftButton);
    viewer.RotateLeft();
    viewer.InvertImage();
    // The press on 2 saves image 1 before it loads the other. The empty staging folder and the
    // cleared pending paths below show that the replacement ran as well as the staging.
    study.ImgPrev_MouseDown(2, Qt::LeftButton);
    auto stored = Read(first);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text(tags::RotationState), "1");
    // A valid positive width; the inversion is kept beside it.
    EXPECT_EQ(stored->text(tags::WindowWidth).trimmed(), "400");
    EXPECT_TRUE(stored->display().inverted);
    EXPECT_EQ(stored->text(tags::WindowCenter).trimmed(), "40");
    EXPECT_EQ(stored->text(tags::ImageComments), "lesion");
    EXPECT_TRUE(Staged().isEmpty());
    EXPECT_TRUE(pending.source.isEmpty() && pending.target.isEmpty());
    // Shown again, the file brings its state back.
    study.ImgPrev_MouseDown(1, Qt::LeftButton);
    EXPECT_EQ(main.currentImage()->display().rotationState, 1);
    // In the viewer an inverted image has a negative window width, so the stored 400 with its
    // inversion comes back as -400.
    EXPECT_EQ(main.currentImage()->display().windowWidth, -400);
}

// Pressed again, the shown image keeps what the operator did to it; pressed once more without
// a change, nothing is written.
TEST_F(StudyFlowTest,
       PressingTheLoadedThumbnailKeepsTheChangesAndAPressWithoutChangeWritesNothing) {
    const QString path = Stored();
    study.CreateThumbnailImage(path);
    viewer.RotateLeft();
    // Slot 1 is already loaded, so this press has to write the rotation to the stored file;
    // loading the file again without that save would lose the turn.
    study.ImgPrev_MouseDown(1, Qt::LeftButton);
    EXPECT_TRUE(Staged().isEmpty());
    EXPECT_EQ(main.currentImage()->display().rotationState, 1);
    EXPECT_EQ(Read(path)->text(tags::RotationState), "1");
    const auto bytes = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    // Equal bytes alone would not reveal a rewrite with the same content; the modification time
    // can.
    const QDateTime written = QFileInfo(path).lastModified();
    study.ImgPrev_MouseDown(1, Qt::LeftButton);
    EXPECT_TRUE(Staged().isEmpty());
    EXPECT_EQ(main.currentImage()->display().rotationState, 1);
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(QFileInfo(path).lastModified(), written);
}

TEST_F(StudyFlowTest, ASaveStagesTheImageEmptiesTheViewerAndLeavesTheStoredFile) {
    // With nothing on show there is nothing to save, and the empty path tells the caller so.
    EXPECT_TRUE(study.SaveCurrentImage(paths.exportDir()).isEmpty());
    EXPECT_TRUE(Staged().isEmpty());
    const QString path = Stored();
    study.CreateThumbnailImage(path);
    viewer.RotateLeft();
    // The stored file stays untouched by this call, here still without a rotation, until the
    // staged copy replaces it.
    const QString staged = study.SaveCurrentImage(paths.exportDir());
    EXPECT_EQ(staged, paths.exportDir() + "/" + UidOf(path) + ".dcm");
    EXPECT_EQ(pending.target, path);
    EXPECT_EQ(main.count(), 0);
    EXPECT_EQ(Read(path)->text(tags::RotationState), "");
    EXPECT_EQ(Read(staged)->text(tags::RotationState), "1");
}

TEST_F(StudyFlowTest, APressFindsTheStagedCopyOfAnInterruptedReplacement) {
    const QString first = Stored();
    study.CreateThumbnailImage(first);
    study.CreateThumbnailImage(Stored());
    study.ImgPrev_MouseDown(1, Qt::LeftButton);
    viewer.RotateLeft();
    // The switch was interrupted after the save and before the replacement: the only copy
    // lies in the staging folder.
    const QString staged = study.SaveCurrentImage(paths.exportDir());
    pending.clear();
    ASSERT_TRUE(QFile::rename(staged, staged + ".tmp"));
    QFile::remove(first);
    ASSERT_TRUE(QFile::rename(staged + ".tmp", staged));
    // Marks another slot as loaded, so that the press on 1 is a switch and not a press on the
    // loaded thumbnail.
    strip.loadedSlot = 2;
    study.ImgPrev_MouseDown(1, Qt::LeftButton);
    // The press brought the staged copy back to the store; the rotation, which was saved in that
    // copy, shows which file was loaded.
    ASSERT_TRUE(QFile::exists(first));
    EXPECT_EQ(main.currentImage()->display().rotationState, 1);
}

TEST_F(StudyFlowTest, RemoveSavesTheShownImageAndHidesTheSlot) {
    for (int i = 0; i < 3; ++i)
        study.CreateThumbnailImage(Stored());
    study.RemovePressedSlot(); // nothing pressed yet: slot 0 is the template
    EXPECT_EQ(main.count(), 1);
    // A right press is enough to choose the slot. Image 3 is already on show because it was
    // created last, so its removal has to empty the viewer.
    study.ImgPrev_MouseDown(3, Qt::RightButton);
    study.RemovePressedSlot();
    EXPECT_FALSE(strip.slot(3).visible);
    EXPECT_EQ(main.count(), 0);
    EXPECT_FALSE(strip.frame.visible);
    study.RemovePressedSlot(); // pressed slot is -1 now
    // A hidden slot still counts as a thumbnail, and the last call, with no slot pressed, changed
    // nothing.
    EXPECT_EQ(strip.thumbnailCount(), 3);
}

TEST_F(StudyFlowTest, FourPanelsLoadTheStudyFromThePressedThumbnail) {
    std::vector<QString> paths8;
    for (int i = 1; i <= 8; ++i) {
        StoredImageOptions options;
        options.instanceNumber = QString::number(i);
        paths8.push_back(Stored(options));
        study.CreateThumbnailImage(paths8.back());
    }
    strip.removeSlot(5);
    viewer.layoutMode = 4;
    viewer.SetLayout(2, 2);
    study.ImgPrev_MouseDown(3, Qt::LeftButton);
    // Slot 5 is skipped, and from 3 on five images remain, enough for four panels, so the start
    // stays at the pressed slot. The fifth is loaded as well but lies beyond the four visible
    // panels.
    ASSERT_EQ(main.count(), 5); // 3, 4, 6, 7, 8
    const char* expected[] = {"3", "4", "6", "7"};
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(main.image(main.currentIndex() + p)->dicom().text(tags::InstanceNumber),
                  expected[p]);
    EXPECT_EQ(viewer.displayStateList()->count(), 5);
}

TEST_F(StudyFlowTest, ANewStudyEmptiesStripAndViewerButKeepsThePatient) {
    study.CreateThumbnailImage(Stored());
    // Emptied first, so that a patient row written by clearStudy() would show up below.
    rows.clear();
    study.clearStudy();
    EXPECT_EQ(strip.thumbnailCount(), 0);
    EXPECT_EQ(main.count(), 0);
    EXPECT_FALSE(strip.frame.visible);
    EXPECT_TRUE(rows.empty());
    // The new study's first slot starts at 435, the place a cleared strip gives, not at the 135 of
    // a fresh one.
    EXPECT_EQ(strip.slot(strip.addSlot()).top, 435);
}

// What the strip tells the rest of the window: a left press that shows a stored image (the live
// video stops for it), an original image shown (the secondary display takes it), New Study.
TEST_F(StudyFlowTest, TheStripTellsOfStoredImagesShownOriginalsAndANewStudy) {
    QSignalSpy toBeShown(&study, &StudyController::storedImageToBeShown);
    QSignalSpy originals(&study, &StudyController::originalImageShown);
    QSignalSpy cleared(&study, &StudyController::studyCleared);
    study.CreateThumbnailImage(Stored());
    study.CreateThumbnailImage(Stored());
    study.CreateThumbnailImage(Stored({.original = QString()})); // a cut: no original
    EXPECT_EQ(originals.count(), 2);
    // The counts add up over the presses. A right press and a press on slot 7, which does not
    // exist here, leave the count at 0, which also shows that creating the thumbnails did not send
    // the signal.
    struct Press {
        int slot;
        Qt::MouseButton button;
        int toBeShownAfter;
    };
    for (const Press& press : {Press{1, Qt::RightButton, 0}, Press{7, Qt::LeftButton, 0},
                               Press{1, Qt::LeftButton, 1}, Press{2, Qt::LeftButton, 2}}) {
        study.ImgPrev_MouseDown(press.slot, press.button);
        EXPECT_EQ(toBeShown.count(), press.toBeShownAfter) << press.slot << " " << press.button;
    }
    EXPECT_EQ(cleared.count(), 0);
    study.clearStudy();
    EXPECT_EQ(cleared.count(), 1);
}

TEST_F(StudyFlowTest, AMovieIsStagedWithItsOwnSyntaxAndAStillImageKeepsItsOwn) {
    const QString movie = Stored({StoredImageOptions::Kind::Movie, 320, 240});
    const QString h264 = Stored({StoredImageOptions::Kind::H264Movie, 320, 240});
    const QString still = Stored();
    struct Case {
        QString path;
        QString syntax;
    } cases[] = {{movie, uids::Mpeg2MainLevel},
                 {h264, uids::H264HighLevel41},
                 {still, uids::ExplicitVrLittleEndian}};
    // Creating a thumbnail loads its image and saving empties the viewer, so each pass stages just
    // its own file.
    for (const Case& c : cases) {
        study.CreateThumbnailImage(c.path);
        const QString staged = study.SaveCurrentImage(paths.exportDir());
        ASSERT_FALSE(staged.isEmpty());
        // The transfer syntax names the encoding of the pixel data, so a copy labelled with a
        // different one would be decoded wrongly.
        EXPECT_EQ(Read(staged)->transferSyntax(), c.syntax);
    }
}

// A name without "^" is the owner's alone; the patient shown before must not lend its name.
TEST_F(StudyFlowTest, ANameWithoutCaretIsTheOwnersAloneNeverThePreviousPatients) {
    study.CreateThumbnailImage(Stored({.patientName = "Müller^Åsa", .patientId = "4711"}));
    study.CreateThumbnailImage(Stored({.patientName = "Smith", .patientId = "999"}));
    EXPECT_EQ(rows[1], "Smith");
    EXPECT_EQ(rows[2], "999");
    // Row 3 holds the first patient's name until it is overwritten, so the controller has to write
    // the empty name rather than skip it.
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(captions.back(), "999,Smith,");
}

TEST(PatientNameSplit, TheFirstComponentIsTheOwnerTheSecondThePatient) {
    // A missing or empty component becomes an empty string, and parts after the second are
    // dropped.
    struct Case {
        const char* dicom;
        const char* owner;
        const char* patient;
    } cases[] = {{"Miller^Rex", "Miller", "Rex"},
                 {"Smith", "Smith", ""},
                 {"Smith^", "Smith", ""},
                 {"^Rex", "", "Rex"},
                 {"Miller^Rex^Junior", "Miller", "Rex"},
                 {"", "", ""}};
    for (const Case& c : cases) {
        const PatientNameParts parts = SplitPatientName(QString::fromUtf8(c.dicom));
        EXPECT_EQ(parts.owner, QString::fromUtf8(c.owner)) << c.dicom;
        EXPECT_EQ(parts.patient, QString::fromUtf8(c.patient)) << c.dicom;
    }
}

TEST_F(StudyFlowTest, AnImageWhoseUidIsNoFileNameWritesNothingOutsideTheStore) {
    // Joined to the store's path this UID would climb two folders up. The image is still shown,
    // since it is read by its path, but a save gives an empty result because the UID cannot serve
    // as a file name.
    const QString path = Stored({.sopInstanceUid = "../../evil"});
    study.CreateThumbnailImage(path);
    EXPECT_EQ(main.count(), 1);
    EXPECT_TRUE(study.SaveCurrentImage(paths.exportDir()).isEmpty());
    EXPECT_TRUE(Staged().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("evil.jpg")));
    EXPECT_FALSE(QFile::exists(dir.filePath("../evil.jpg")));
    EXPECT_FALSE(QFile::exists(dir.filePath("../evil.dcm")));
}
