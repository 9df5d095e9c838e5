/*
 * Checks how the export folder is emptied: DICOM files the store lacks move there, and the rest is
 * deleted. Each test works on real files in a temporary program folder.
 */
#include "app/Maintenance.h"
#include "core/AppPaths.h"
#include "core/Log.h"
#include "support/TestProgramFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::TestProgramFolder;

TEST(Exit, StagedDicomFilesNotYetStoredMoveIntoTheStoreAndTheRestIsDeleted) {
    TestProgramFolder folder(false);
    const AppPaths paths(folder.path());
    Log log(paths.logs());
    folder.write("dcmImg/1.2.3.dcm", "stored");
    // Same name as the stored file but other content, so reading the stored one afterwards shows
    // it was not overwritten.
    folder.write("Export/1.2.3.dcm", "staged copy of a stored image");
    // The suffix in capitals must count as DICOM too.
    folder.write("Export/4.5.6.DCM", "not stored yet");
    folder.write("Export/picture.jpg", "jpeg");
    CleanExportFolder(paths, log);
    EXPECT_TRUE(QDir(paths.exportDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QFile stored(folder.file("dcmImg/1.2.3.dcm"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "stored");
    EXPECT_TRUE(QFile::exists(folder.file("dcmImg/4.5.6.DCM")));
    EXPECT_FALSE(QFile::exists(folder.file("dcmImg/picture.jpg")));
}

TEST(Exit, AnEmptyOrMissingStagingFolderIsFine) {
    TestProgramFolder folder(false);
    const AppPaths paths(folder.path());
    Log log(paths.logs());
    CleanExportFolder(paths, log);
    QDir().mkpath(paths.exportDir());
    CleanExportFolder(paths, log);
    // Neither a missing nor an empty folder may leave a line in the error log.
    EXPECT_FALSE(QFile::exists(log.errorLogPath()));
}
