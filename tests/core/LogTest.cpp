/*
 * Checks the layout of log entries, the rotation of large files and the behaviour when nothing can
 * be written, using real files in temporary folders. The tests prepare a file with WriteBytes at
 * the path the Log reports, log an entry, and then read the bytes back with ReadAll or look for
 * renamed files with RotatedFiles. Rotation depends on the size the file has before the entry is
 * added.
 */
#include "core/Log.h"

#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using torvelle::Log;

namespace {

// A file that cannot be opened reads as empty, so a caller cannot tell it from an empty file.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
void WriteBytes(const QString& path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

// The 2 is the first digit of the year in the stamp, so error20081217093005.log matches and a name
// without a stamp does not.
QStringList RotatedFiles(const QString& dir, const QString& prefix) {
    return QDir(dir).entryList({prefix + "2*.log"}, QDir::Files);
}

} // namespace

TEST(Log, FirstEntryCreatesTheFolderAndWritesOneLineWithAllFields) {
    QTemporaryDir tmp;
    Log log(tmp.filePath("Logs"));
    log.LogError(-1, "Import of JPG image failed!", "Mainform Timer1_Timer");
    log.LogDebug("OnDeviceLost", "capture card");
    const QByteArray error = ReadAll(log.errorLogPath());
    EXPECT_TRUE(error.endsWith("\r\n"));
    EXPECT_EQ(error.count("\r\n"), 1);
    EXPECT_TRUE(error.contains("\t-1\tImport of JPG image failed!\tMainform Timer1_Timer"));
    EXPECT_TRUE(ReadAll(log.debugLogPath()).contains("\tOnDeviceLost\tcapture card\r\n"));
}

TEST(Log, MultiLineDescriptionsStayOneEntry) {
    QTemporaryDir tmp;
    Log log(tmp.path());
    log.LogError(5, "first\r\nsecond\nthird", "here");
    EXPECT_EQ(ReadAll(log.errorLogPath()).count("\r\n"), 1);
}

TEST(Log, RotatesOnlyAFileLargerThanTheLimit) {
    QTemporaryDir tmp;
    Log log(tmp.path());
    // Exactly 1000000 bytes is not yet too large, although the entry then takes the file past that
    // size.
    WriteBytes(log.errorLogPath(), 1000000);
    log.LogError(1, "at the limit", "test");
    EXPECT_TRUE(RotatedFiles(tmp.path(), "error").isEmpty());

    // Opening with WriteOnly empties the file first, so it is 1000001 bytes long whatever the
    // entry before it added.
    WriteBytes(log.errorLogPath(), 1000001);
    log.LogError(2, "above the limit", "test");
    const QStringList rotated = RotatedFiles(tmp.path(), "error");
    ASSERT_EQ(rotated.size(), 1);
    // The stamp depends on the clock, so only the length is compared: 5 for the prefix, 14 for the
    // stamp and 4 for the ending make 23.
    EXPECT_EQ(rotated.front().size(), QString("error20081217093005.log").size());
    EXPECT_EQ(QFileInfo(tmp.filePath(rotated.front())).size(), 1000001);
    EXPECT_TRUE(ReadAll(log.errorLogPath()).contains("above the limit"));
    EXPECT_LT(QFileInfo(log.errorLogPath()).size(), 200);
}

TEST(Log, ARotatedNameThatExistsKeepsAppendingToTheLargeFile) {
    QTemporaryDir tmp;
    // With a limit of 10 bytes, the 11 bytes written next are enough to ask for a rotation.
    Log log(tmp.path(), 10);
    WriteBytes(log.debugLogPath(), 11);
    // Occupy every stamp this test can reach, so the rename must fail.
    const QDateTime now = QDateTime::currentDateTime();
    // Covers the present second and the four after it, so the entry below must be logged within
    // that time.
    for (int s = 0; s < 5; ++s)
        WriteBytes(tmp.filePath("debug" + now.addSecs(s).toString("yyyyMMddHHmmss") + ".log"), 1);
    log.LogDebug("event", "detail");
    EXPECT_GT(QFileInfo(log.debugLogPath()).size(), 11);
    EXPECT_TRUE(ReadAll(log.debugLogPath()).startsWith("xxxxxxxxxxx"));
}

TEST(Log, ReadOnlyLogIsSilentlySkipped) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    QTemporaryDir tmp;
    Log log(tmp.path());
    WriteBytes(log.errorLogPath(), 3);
    QFile::setPermissions(log.errorLogPath(), QFile::ReadOwner);
    log.LogError(1, "lost", "test");
    EXPECT_EQ(QFileInfo(log.errorLogPath()).size(), 3);
}

// A log folder that cannot be made (a file stands in its place) loses the entry without harm to
// the caller or to the file in the way, and the log writes again as soon as it can.
TEST(Log, AnEntryThatCannotBeWrittenIsLostAndTheNextOneIsWrittenOnceItCan) {
    QTemporaryDir tmp;
    const QString logs = tmp.filePath("Logs");
    {
        // The inner block closes the file, so its text is on disk before the Log meets it.
        QFile inTheWay(logs);
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.write("not a folder");
    }
    Log log(logs);
    log.LogError(1, "lost", "test");
    log.LogDebug("lost", "test");
    EXPECT_EQ(ReadAll(logs), "not a folder");
    ASSERT_TRUE(QFile::remove(logs));
    // The same Log object is used again, so an earlier failure must not keep it from trying to
    // make the folder.
    log.LogError(2, "written", "test");
    const QByteArray written = ReadAll(log.errorLogPath());
    EXPECT_TRUE(written.contains("\t2\twritten\ttest\r\n"));
    EXPECT_FALSE(written.contains("lost"));
}
