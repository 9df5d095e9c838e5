// The JPEG export: one picture a stored file, named by its UID, windowed as the viewer shows it.
#include "export/JpegExport.h"

#include "ExportFixture.h"
#include "StoredImages.h"
#include "dicomnet/DicomFiles.h"
#include "viewer/Viewer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// The ExportJPEG tests write stored files into a fresh ExportFixture, export them, and hold the
// returned result against the JPEG files on disk, the error log and the recorded progress calls.
// The export time is passed in, so the folder name is known beforehand: kNow gives 20090108143005.
// The window tests export one stored image several times, with windows taken from a Viewer or
// written by hand, and compare the pictures pixel by pixel. For that each export needs its own
// second, since the picture's name is the same each time.
const QDateTime kNow(QDate(2009, 1, 8), QTime(14, 30, 5));

// Takes the expected name from the file's data, not from its path. An unreadable file gives an
// empty string, so the comparison with the exported name then fails.
QString UidOf(const QString& storedPath) {
    DicomError error;
    auto image = ReadDicomFile(storedPath, error);
    return image ? image->sopInstanceUid() : QString();
}

// Keeps each call as a (value, maximum) pair. The callback captures this, so the object must stay
// alive and in place until the export has returned.
struct Progress {
    QList<QPair<int, int>> calls;
    ExportProgress callback() {
        return [this](int value, int maximum) { calls.append({value, maximum}); };
    }
};

} // namespace

TEST(ExportStamp, IsTheLocalDateAndTimeAsFourteenDigitsEachFieldPadded) {
    // The second case shows the padding: 4 March 2010, 0:00:09 becomes 2010 03 04 00 00 09.
    const struct {
        QDateTime time;
        const char* stamp;
    } cases[] = {
        {kNow, "20090108143005"},
        {QDateTime(QDate(2010, 3, 4), QTime(0, 0, 9)), "20100304000009"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), "20241231235959"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportStamp(c.time), c.stamp);
}

TEST(ExportJPEG, ThreeFilesGiveThreePicturesNamedByTheirUidsAndTheProgressEndsAtThree) {
    ExportFixture f;
    // The first argument is the number of a StoredImageOptions::Kind, as the cast in the H.264
    // test shows.
    const QStringList files = {f.storedImage(0, 64, 48), f.storedImage(2, 1024, 768),
                               f.storedImage(3, 96, 64)};
    Progress progress;
    const JpegExportResult result =
        ExportJPEG(files, {}, f.paths.exportDir(), kNow, f.log, progress.callback());

    EXPECT_EQ(result.folder, f.paths.exportDir() + "/20090108143005");
    // The loop below indexes three pictures, so a shorter list has to end the test here.
    ASSERT_EQ(result.pictures.size(), 3);
    const QSize sizes[] = {{64, 48}, {1024, 768}, {96, 64}};
    for (int i = 0; i < 3; ++i) {
        // Pictures come back in the order of the files, so index i names the same image in both
        // lists.
        EXPECT_EQ(result.pictures[i], result.folder + "/" + UidOf(files[i]) + ".jpg");
        // The movie gives its first frame: a picture of the movie's size.
        EXPECT_EQ(JpegSize(result.pictures[i]), sizes[i]) << i;
    }
    EXPECT_TRUE(result.failedFiles.isEmpty());
    // One call comes before the first file and one after each file, which makes four calls for
    // three files.
    EXPECT_EQ(progress.calls, (QList<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(EntriesOf(result.folder).size(), 3);
}

TEST(ExportJPEG, AnH264MovieGivesItsFirstFrameAsAPictureOfItsSize) {
    ExportFixture f;
    const QStringList files = {
        f.storedImage(int(test::StoredImageOptions::Kind::H264Movie), 160, 120)};
    // An empty callback is passed, so the export also has to work when nobody listens to the
    // progress.
    const JpegExportResult result = ExportJPEG(files, {}, f.paths.exportDir(), kNow, f.log, {});
    ASSERT_EQ(result.pictures.size(), 1);
    EXPECT_EQ(JpegSize(result.pictures[0]), QSize(160, 120));
    EXPECT_TRUE(result.failedFiles.isEmpty());
}

TEST(ExportJPEG, AFileThatCannotBeReadIsLoggedGivesNoPictureAndTheProgressStillEnds) {
    ExportFixture f;
    const QString corrupt = f.paths.dcmImg() + "/1.2.3.dcm";
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A DICOM file begins with a 128-byte preamble and "DICM". The 40 bytes of 0xFF behind them
    // are no valid data, so the failure has to come from parsing and not from a missing signature.
    file.write(QByteArray(128, 'x') + "DICM" + QByteArray(40, '\xff'));
    // Closing flushes the data, so the export meets all 172 bytes.
    file.close();
    // The two bad files stand between two good ones: the second picture shows that the export goes
    // on after a failure.
    const QStringList files = {f.storedImage(0), f.paths.dcmImg() + "/missing.dcm", corrupt,
                               f.storedImage(1, 32, 40)};
    Progress progress;
    const JpegExportResult result =
        ExportJPEG(files, {}, f.paths.exportDir(), kNow, f.log, progress.callback());

    EXPECT_EQ(result.pictures.size(), 2);
    EXPECT_EQ(result.failedFiles, (QStringList{files[1], files[2]}));
    EXPECT_EQ(f.errorsAt("ExportForm ExportJPEG").size(), 2);
    // Failed files count as steps too, so the value still reaches the maximum of 4.
    EXPECT_EQ(progress.calls.last(), (QPair<int, int>{4, 4}));
    EXPECT_EQ(EntriesOf(result.folder).size(), 2);
}

TEST(ExportJPEG, AnExportFolderThatCannotBeMadeFailsEveryFileButTheProgressEnds) {
    ExportFixture f;
    // A file where a folder should be: no one, not even root, can make a folder below it.
    f.folder.write("Export-blocked", "a file");
    const QStringList files = {f.storedImage(0), f.storedImage(0)};
    Progress progress;
    const JpegExportResult result =
        ExportJPEG(files, {}, f.folder.file("Export-blocked"), kNow, f.log, progress.callback());
    EXPECT_TRUE(result.pictures.isEmpty());
    EXPECT_EQ(result.failedFiles.size(), 2);
    EXPECT_EQ(progress.calls.last(), (QPair<int, int>{2, 2}));
    // At least one entry a file is required; an extra entry for the folder itself is allowed.
    EXPECT_GE(f.errorsAt("ExportForm ExportJPEG").size(), 2);
}

TEST(ExportJPEG, TwoExportsInOneSecondShareAFolderAndAnotherSecondGetsItsOwn) {
    ExportFixture f;
    // The two stored files need different UIDs: pictures are named by UID, and the shared folder
    // must end up with two.
    const QStringList first = {f.storedImage(0)};
    const QStringList second = {f.storedImage(0)};
    const QString a = ExportJPEG(first, {}, f.paths.exportDir(), kNow, f.log).folder;
    const QString b = ExportJPEG(second, {}, f.paths.exportDir(), kNow, f.log).folder;
    const QString c = ExportJPEG(second, {}, f.paths.exportDir(), kNow.addSecs(1), f.log).folder;
    EXPECT_EQ(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(EntriesOf(a).size(), 2);
    EXPECT_EQ(EntriesOf(c).size(), 1);
}

TEST(ExportJPEG, AUidThatIsNoUidCannotPlaceThePictureOutsideTheFolder) {
    ExportFixture f;
    const QString stored = f.storedImage(0, 64, 48, "../../../escaped");
    const JpegExportResult result = ExportJPEG({stored}, {}, f.paths.exportDir(), kNow, f.log);
    ASSERT_EQ(result.pictures.size(), 1);
    EXPECT_EQ(QFileInfo(result.pictures[0]).absolutePath(), result.folder);
    // With an unusable UID the stored file's own name is taken. completeBaseName drops only the
    // last suffix, so 1.2.3.dcm gives 1.2.3, where baseName would give 1.
    EXPECT_EQ(QFileInfo(result.pictures[0]).fileName(),
              QFileInfo(stored).completeBaseName() + ".jpg");
    EXPECT_FALSE(QFileInfo::exists(f.folder.file("escaped.jpg")));
}

namespace {

// A 16-bit image whose file brings the window 2048 / 4096 (its whole 12-bit range).
QString WindowedGreyImage(ExportFixture& f) {
    StoredImageOptions options;
    options.kind = StoredImageOptions::Kind::Grey16;
    options.width = 80;
    options.height = 60;
    options.windowCenter = "2048";
    options.windowWidth = "4096";
    return WriteStoredImage(f.paths.dcmImg(), options);
}

// Exports one file and loads the picture at once. The second shifts the stamp so that repeated
// exports of the same image do not write to the same path. A failed export gives a null image,
// which the caller has to check.
QImage ExportedPicture(ExportFixture& f, const QString& stored, const ShownWindows& shown,
                       int second) {
    const JpegExportResult result =
        ExportJPEG({stored}, shown, f.paths.exportDir(), kNow.addSecs(second), f.log);
    return result.pictures.isEmpty() ? QImage() : QImage(result.pictures[0]);
}

// Returns the largest grey difference of any pixel pair. With inverted set, a is mirrored first:
// 200 in a against 57 in b counts as |55 - 57| = 2. The loops run over a's size, so b must be at
// least as large.
int LargestDifference(const QImage& a, const QImage& b, bool inverted) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int va = qGray(a.pixel(x, y));
            const int vb = qGray(b.pixel(x, y));
            largest = std::max(largest, std::abs((inverted ? 255 - va : va) - vb));
        }
    return largest;
}

} // namespace

TEST(ExportJPEG, APictureOnTheScreenIsWindowedAsShownOthersAsTheirFileSays) {
    ExportFixture f;
    const QString stored = WindowedGreyImage(f);
    const QImage asStored = ExportedPicture(f, stored, {}, 0);

    // The operator inverted the image on the screen: the picture is the inverse.
    DicomError error;
    auto image = std::shared_ptr<DicomImage>(ReadDicomFile(stored, error));
    ASSERT_TRUE(image);
    Viewer viewer;
    // The viewer shares this image object, so the window changed on the next line is the one
    // ShownWindowsOf reports.
    viewer.append(std::make_shared<ViewerImage>(image, stored));
    // A negative width stands for the inverted picture; the level stays at 2048.
    image->display().windowWidth = -4096;
    const ShownWindows shown = ShownWindowsOf(viewer);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.value(stored).width, -4096);
    EXPECT_EQ(shown.value(stored).level, 2048);
    const QImage inverted = ExportedPicture(f, stored, shown, 1);

    // A narrow window on the screen: far more black and white than the file's window gives.
    const QImage narrow = ExportedPicture(f, stored, {{stored, {400, 2048}}}, 2);
    // An image that is not on the screen keeps its file's window.
    const QImage elsewhere = ExportedPicture(f, stored, {{"/other.dcm", {400, 2048}}}, 3);

    ASSERT_FALSE(asStored.isNull());
    ASSERT_EQ(inverted.size(), asStored.size());
    // JPEG is lossy, so a picture and its inverse mirror each other only approximately; 4 of 255
    // grey levels are allowed.
    EXPECT_LE(LargestDifference(asStored, inverted, true), 4);
    // The width of 400 around 2048 spans only 1848 to 2248. A pixel of 1700, say, is about grey
    // 106 in the file's window and black in this one.
    EXPECT_GT(LargestDifference(asStored, narrow, false), 60);
    // Same pixels and same window must give the same picture, so no tolerance is needed: the entry
    // for another path has no effect.
    EXPECT_LE(LargestDifference(asStored, elsewhere, false), 0);
}
