#include "acquisition/OpenFiles.h"

#include "core/Log.h"
#include "support/TestProgramFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::TestProgramFolder;

TEST(OpenFiles, CopiesDicomAndRawFilesReplacingSameNamesAndSkipsOthers) {
    TestProgramFolder folder(false);
    Log log(folder.file("Logs"));
    folder.write("in/a.dcm", "new a");
    folder.write("in/b.RAW", "b");
    folder.write("in/c.jpg", "c");
    folder.write("scans/a.dcm", "old a");
    const QStringList chosen{folder.file("in/a.dcm"), folder.file("in/b.RAW"),
                             folder.file("in/c.jpg"), folder.file("in/missing.dcm")};
    EXPECT_EQ(DisplayImage(chosen, folder.file("scans"), log), 2);
    EXPECT_EQ(QDir(folder.file("scans")).entryList(QDir::Files), (QStringList{"a.dcm", "b.RAW"}));
    QFile a(folder.file("scans/a.dcm"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "new a");
    EXPECT_EQ(LoadedImagesText(int(chosen.size())), "4 Image(s) loaded.");
    QFile errors(log.errorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errors.readAll().contains("MainForm DisplayImage"));
}
