// The DICOM export: the ".dcm" rule, the image's own transfer syntax, a cancel that writes
// nothing, and a failed write that the operator hears of.
#include "export/DicomExport.h"

#include "ExportFixture.h"
#include "core/Texts.h"
#include "dicomnet/DicomFiles.h"
#include "export/ui/ExportCommands.h"
#include "viewer/ViewerContext.h"

#include <QDir>
#include <gtest/gtest.h>
#include <optional>

using namespace torvelle;
using namespace torvelle::test;

// Only the end of the whole string counts. "x.dcmx" contains ".dcm" without ending in it and
// becomes "x.dcmx.dcm", a folder named "a.dcm" does not spare the file inside it, and a bare "dcm"
// has no dot and so gets the extension. An ending that is already there keeps its letter case.
TEST(WithDicomExtension, AppendsDcmUnlessTheNameEndsInItInAnyLetterCase) {
    const struct {
        const char* chosen;
        const char* path;
    } cases[] = {
        {"study1", "study1.dcm"},     {"study1.DCM", "study1.DCM"},
        {"study1.dcm", "study1.dcm"}, {"study1.Dcm", "study1.Dcm"},
        {"x.dcmx", "x.dcmx.dcm"},     {"/media/stick/a.dcm/study", "/media/stick/a.dcm/study.dcm"},
        {"dcm", "dcm.dcm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithDicomExtension(c.chosen), c.path) << c.chosen;
}

namespace {

// The base class comes first, so paths and log exist when language is built from them. main and
// magnifier must stay declared before viewer, which is constructed from both.
struct DicomExportFixture : ExportFixture {
    DicomExportFixture() : language(paths.languageDb(), 1, log), viewer(main, magnifier, log) {}

    // Shows the stored file in the main viewer, as a press on its thumbnail would.
    void show(const QString& path) {
        DicomError error;
        std::shared_ptr<DicomImage> image = ReadDicomFile(path, error);
        // A failed ASSERT_TRUE leaves only show(), so the calling test goes on with nothing added
        // to the viewer.
        ASSERT_TRUE(image) << qPrintable(error.description);
        main.append(std::make_shared<ViewerImage>(image, path));
    }

    // Runs the command with the save dialog answering answer; true when it started a write and
    // that has ended.
    bool exportAs(const QString& answer) {
        // The callbacks capture this and fill asked, errors and written, which the tests read
        // after the call.
        DicomExportContext context{paths.root(), language, log, runner, "Torvelle", {}, {}, {}};
        context.chooseFile = [this, answer](QWidget*, const QString& proposed,
                                            const QString& filter) {
            asked.append(proposed);
            asked.append(filter);
            return answer;
        };
        context.showError = [this](QWidget*, const QString& text) { errors.append(text); };
        context.finished = [this](bool ok) { written = ok; };
        // When no write starts, the && skips the wait, so a cancel returns at once and not after
        // 30 seconds. True says only that the write ended; whether it succeeded is in written.
        return ExportDicom(viewer, context, nullptr) &&
               WaitFor([this] { return written.has_value(); }, 30000);
    }

    LanguageDatabase language;
    Viewer main, magnifier;
    ViewerContext viewer;
    QStringList asked, errors;
    // Empty until a write has ended, then its outcome. exportAs does not reset it, so use a new
    // fixture for each export.
    std::optional<bool> written;
};

// Gives an empty string for a file that cannot be read.
QString TransferSyntaxOf(const QString& path) {
    DicomError error;
    auto image = ReadDicomFile(path, error);
    return image ? image->transferSyntax() : QString();
}

} // namespace

TEST(ExportDicom, WritesTheSelectedImageInItsOwnTransferSyntaxUnderTheChosenNamePlusDcm) {
    const struct {
        int kind;
        const char* syntax; // empty: as stored
    } cases[] = {
        {0, uids::Rle},
        {2, uids::JpegLossless},
        {3, nullptr}, // a movie: MPEG-2 as stored
        {1, uids::ExplicitVrLittleEndian},
    };
    for (const auto& c : cases) {
        // A new fixture per case starts with empty records and an empty viewer, so image(1) below
        // is the image just shown.
        DicomExportFixture f;
        QString stored = f.storedImage(c.kind);
        if (c.syntax) {
            // Stored in another syntax, as a received image may be.
            DicomError error;
            auto image = ReadDicomFile(stored, error);
            ASSERT_TRUE(image);
            stored = f.paths.dcmImg() + "/recoded.dcm";
            ASSERT_TRUE(WriteDicomFile(*image, stored, c.syntax, error))
                << qPrintable(error.description);
        }
        // Read from the file and not taken from c.syntax, so the movie case, which names no
        // syntax, has an expected value too.
        const QString syntax = TransferSyntaxOf(stored);
        f.show(stored);
        const QString uid = f.main.image(1)->dicom().sopInstanceUid();
        const QString target = f.folder.file("stick/study1");
        // The folder has to exist first: the export does not create it, as the failing write in
        // the last test shows.
        QDir().mkpath(f.folder.file("stick"));

        ASSERT_TRUE(f.exportAs(target)) << c.kind;
        // One dialog adds two entries, the proposed path and the filter. The proposal is named
        // after the SOP instance UID, but the file goes where the answer says.
        EXPECT_EQ(f.asked,
                  (QStringList{f.paths.root() + "/" + uid + ".dcm", "Dicom Image (*.dcm)"}));
        EXPECT_EQ(f.written, true);
        EXPECT_TRUE(f.errors.isEmpty());
        EXPECT_EQ(TransferSyntaxOf(target + ".dcm"), syntax) << c.kind;
        DicomError error;
        auto copy = ReadDicomFile(target + ".dcm", error);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->sopInstanceUid(), uid);
        EXPECT_EQ(copy->rows(), f.main.image(1)->dicom().rows());
        // The viewer's image is not changed by the write.
        EXPECT_EQ(f.main.image(1)->dicom().transferSyntax(), syntax);
    }
}

TEST(ExportDicom, ACancelledDialogWritesNothing) {
    DicomExportFixture f;
    f.show(f.storedImage(0));
    // Listed after show(), so whatever storing the image added is already in the list.
    const QStringList before = EntriesOf(f.paths.root());
    EXPECT_FALSE(f.exportAs(QString()));
    // Two entries mean that the dialog did open once, so the false above comes from the empty
    // answer and not from a missing image.
    EXPECT_EQ(f.asked.size(), 2);
    EXPECT_FALSE(f.written.has_value());
    EXPECT_EQ(EntriesOf(f.paths.root()), before);
}

TEST(ExportDicom, AnEmptyViewerAsksNothing) {
    DicomExportFixture f;
    // The dialog would have answered with a usable path, so false here shows that the export stops
    // before asking.
    EXPECT_FALSE(f.exportAs(f.folder.file("x.dcm")));
    EXPECT_TRUE(f.asked.isEmpty());
}

TEST(ExportDicom, AWriteThatFailsIsLoggedAndShownWithThePath) {
    DicomExportFixture f;
    f.show(f.storedImage(0));
    const QString target = f.folder.file("no such folder/study1.dcm");
    // True although the write fails: it was started and it ended. The missing folder is what makes
    // it fail.
    ASSERT_TRUE(f.exportAs(target));
    EXPECT_EQ(f.written, false);
    EXPECT_EQ(f.errors, QStringList{"The DICOM file could not be written:\r\n" + target});
    EXPECT_EQ(f.errorsAt("MainForm mnuFileExportDicom_Click").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(target));
}
