// The image data update before a send: the current patient into any image, the operator's view
// only into the image shown in the first panel.
#include "study/UpdateDicomImages.h"

#include "StoredImages.h"
#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "support/QtPrint.h"
#include "viewer/Viewer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;
using test::StoredImageOptions;
using test::WriteStoredImage;

namespace {

// Applies an ImageUpdate to images read from files and compares the attributes held in memory
// afterwards. Stored writes a DICOM file into the fixture's temporary folder and reads it back, so
// a test starts from an image that went through the real reader. The name, patient data and body
// part tests fill ImageUpdate by hand; the others let ImageUpdateFor build it from a patient, a
// viewer and, in one test, a study order.
class Update : public ::testing::Test {
protected:
    // A failed read is recorded with the reader's own description. EXPECT is used because the
    // ASSERT macros return without a value and do not compile in a function that has to return
    // one.
    std::unique_ptr<DicomImage> Stored(const StoredImageOptions& options = {}) {
        DicomError error;
        auto image = ReadDicomFile(WriteStoredImage(dir.path(), options), error);
        EXPECT_TRUE(image) << error.description.toStdString();
        return image;
    }

    // Declared before log, whose path is built from it, and so also destroyed after it.
    QTemporaryDir dir;
    Log log{dir.filePath(QStringLiteral("Logs"))};
};

// UTF-8 texts of one name test; an empty expected means that the image's own name has to stay.
struct NameCase {
    const char* owner;
    const char* patient;
    const char* middle;
    const char* expected;
};

// Joins the image helper of Update with the parameter that TEST_P reads through GetParam.
class PatientNames : public Update, public testing::WithParamInterface<NameCase> {};

} // namespace

TEST_P(PatientNames, AreOwnerCaretPatientAndTheMiddleNameOnlyWhenThereIsOne) {
    const NameCase& c = GetParam();
    std::unique_ptr<DicomImage> image = Stored();
    ImageUpdate update;
    update.patient.ownerName = QString::fromUtf8(c.owner);
    update.patient.patientName = QString::fromUtf8(c.patient);
    update.patient.middleName = QString::fromUtf8(c.middle);

    // Read before the update, which may replace the name on this same image.
    const QString own = image->patientName();

    ASSERT_TRUE(UpdateDicomImages(*image, update, log));

    // No name at all in the panel keeps the image's own.
    EXPECT_EQ(image->patientName(), *c.expected ? QString::fromUtf8(c.expected) : own);
}

// Without a middle name the result must end after the patient, with no caret left over; the last
// case checks that letters outside ASCII survive.
INSTANTIATE_TEST_SUITE_P(Names, PatientNames,
                         testing::Values(NameCase{"Miller", "Rex", "", "Miller^Rex"},
                                         NameCase{"", "", "", ""},
                                         NameCase{"Miller", "Rex", "Junior", "Miller^Rex^Junior"},
                                         NameCase{"Jäger", "Bärli", "", "Jäger^Bärli"}));

// One update has both filled and empty fields, so both rules are checked on the same image. The
// second update, all empty, then runs on the values the first one wrote.
TEST_F(Update, WritesThePatientDataItHasAndKeepsWhatTheImageHasWhereAFieldIsEmpty) {
    std::unique_ptr<DicomImage> image = Stored();
    image->setText(tags::AccessionNumber, QStringLiteral("OLD-1"));
    image->setText(tags::BodyPartExamined, QStringLiteral("ABDOMEN"));
    image->setText(tags::StudyDescription, QStringLiteral("Lameness, left fore"));
    const QString ownName = image->patientName();
    ImageUpdate update;
    update.patient.patientId = QStringLiteral("P-9");
    // Typed as day.month.year; DICOM holds dates as year, month, day, so 07.03.2009 has to become
    // 20090307.
    update.patient.birthDate = QStringLiteral("07.03.2009");
    update.patient.sex = QStringLiteral("F");
    update.patient.description = QStringLiteral("Check-up");

    ASSERT_TRUE(UpdateDicomImages(*image, update, log));

    EXPECT_EQ(image->patientId(), QStringLiteral("P-9"));
    EXPECT_EQ(image->patientBirthDate(), QStringLiteral("20090307"));
    EXPECT_EQ(image->patientSex(), QStringLiteral("F"));
    EXPECT_EQ(image->text(tags::StudyDescription), QStringLiteral("Check-up"));
    // Empty in the panel: the image keeps its own values.
    EXPECT_EQ(image->text(tags::AccessionNumber), QStringLiteral("OLD-1"));
    EXPECT_EQ(image->text(tags::BodyPartExamined), QStringLiteral("ABDOMEN"));
    EXPECT_EQ(image->patientName(), ownName);

    // A panel with nothing in it changes nothing the image has.
    image->setText(tags::StudyDescription, QStringLiteral("Lameness, left fore"));
    ASSERT_TRUE(UpdateDicomImages(*image, ImageUpdate{}, log));
    EXPECT_EQ(image->patientId(), QStringLiteral("P-9"));
    EXPECT_EQ(image->patientBirthDate(), QStringLiteral("20090307"));
    EXPECT_EQ(image->patientSex(), QStringLiteral("F"));
    EXPECT_EQ(image->text(tags::StudyDescription), QStringLiteral("Lameness, left fore"));
    EXPECT_EQ(image->text(tags::AccessionNumber), QStringLiteral("OLD-1"));
}

// The body part goes out as the code string archives accept, with the laterality its kind needs.
TEST_F(Update, TheBodyPartBecomesACodeAndTheLateralityFollowsIt) {
    // The third case types nothing: the body part is expected to read as an empty text, yet the
    // Laterality element has to exist, unlike for the abdomen.
    const struct {
        const char* typed;
        const char* code;
        bool laterality;
    } cases[] = {{"Abdomen", "ABDOMEN", false}, {"Knee", "KNEE", true}, {"", "", true}};
    for (const auto& c : cases) {
        // A new image for each case, so that a Laterality element from one case cannot be found in
        // the next.
        std::unique_ptr<DicomImage> image = Stored();
        ImageUpdate update;
        update.patient.bodyPart = QString::fromUtf8(c.typed);
        ASSERT_TRUE(UpdateDicomImages(*image, update, log));
        EXPECT_EQ(image->text(tags::BodyPartExamined), QLatin1String(c.code)) << c.typed;
        EXPECT_EQ(image->exists(tags::Laterality), c.laterality) << c.typed;
    }
}

TEST_F(Update, OnlyTheShownImageTakesTheCommentWindowAndOrientationOfTheFirstPanel) {
    std::shared_ptr<DicomImage> shown = Stored({.windowCenter = "100", .windowWidth = "200"});
    Viewer viewer;
    viewer.append(std::make_shared<ViewerImage>(shown));
    ImageDisplay& display = viewer.image(1)->display();
    // The window of 77 and 33 differs from the stored 200 and 100, so a value that was not written
    // shows up in the comparisons below.
    display.windowWidth = 77;
    display.windowLevel = 33;
    display.rotationState = 3;
    display.flipState = 1;
    display.edgeStrength = 0.5f;
    display.edgeLength = 4;
    PatientInfo patient;
    patient.imageComment = QStringLiteral("  left kidney \t");
    // Called after the display is changed, because the viewer is handed over here.
    const ImageUpdate update = ImageUpdateFor(patient, viewer);
    // The shown image read again from its file, as a send of checked images does.
    std::unique_ptr<DicomImage> copy = shown->clone();
    std::unique_ptr<DicomImage> other = Stored({.windowCenter = "100", .windowWidth = "200"});
    other->setText(tags::ImageComments, QStringLiteral("its own"));

    ASSERT_TRUE(UpdateDicomImages(*copy, update, log));
    ASSERT_TRUE(UpdateDicomImages(*other, update, log));

    // The blanks in front and the blank and tab behind the typed comment have to be gone.
    EXPECT_EQ(copy->text(tags::ImageComments), QStringLiteral("left kidney"));
    EXPECT_EQ(copy->text(tags::WindowWidth), QStringLiteral("77"));
    EXPECT_EQ(copy->text(tags::WindowCenter), QStringLiteral("33"));
    EXPECT_EQ(copy->text(tags::RotationState), QStringLiteral("3"));
    EXPECT_EQ(copy->text(tags::FlipState), QStringLiteral("1"));
    EXPECT_EQ(copy->text(tags::EdgeStrength), QStringLiteral("0.5"));
    EXPECT_EQ(copy->text(tags::EdgeLength), QStringLiteral("4"));
    EXPECT_EQ(other->text(tags::ImageComments), QStringLiteral("its own"));
    EXPECT_EQ(other->text(tags::WindowWidth), QStringLiteral("200"));
    EXPECT_EQ(other->text(tags::WindowCenter), QStringLiteral("100"));
    // The element could only exist here if the update had written the first panel's view into the
    // wrong image.
    EXPECT_FALSE(other->exists(tags::RotationState));
}

TEST_F(Update, AnEmptyViewerShowsNoImageToTakeTheViewFrom) {
    EXPECT_FALSE(ImageUpdateFor(PatientInfo{}, Viewer{}).shown);
}

// The field list shows a worklist order's procedure code in the accession row; an image of the
// ordered study keeps the order's accession number, an image of another study takes the row.
TEST_F(Update, AnImageOfTheOrderedStudyKeepsTheOrdersAccessionNumber) {
    // The two study UIDs differ only in their last digit, so a comparison of the leading part
    // would not tell them apart.
    std::unique_ptr<DicomImage> ordered = Stored({.studyUid = QStringLiteral("1.2.826.0.1.77")});
    std::unique_ptr<DicomImage> other = Stored({.studyUid = QStringLiteral("1.2.826.0.1.78")});
    PatientInfo patient;
    patient.accessionNumber = QStringLiteral("PROC-7");
    StudyOrder order;
    order.accessionNumber = QStringLiteral("ACC-2026-1");
    // The viewer is empty, so only the study UID and the order can decide which accession number
    // an image gets.
    const ImageUpdate update =
        ImageUpdateFor(patient, Viewer{}, ordered->studyInstanceUid().trimmed(), order);

    ASSERT_TRUE(UpdateDicomImages(*ordered, update, log));
    ASSERT_TRUE(UpdateDicomImages(*other, update, log));

    EXPECT_EQ(ordered->text(tags::AccessionNumber), QStringLiteral("ACC-2026-1"));
    EXPECT_EQ(other->text(tags::AccessionNumber), QStringLiteral("PROC-7"));
}
