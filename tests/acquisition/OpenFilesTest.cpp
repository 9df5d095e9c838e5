/*
 * Opens a mixed selection of files through DisplayImage and checks what lands in the target
 * folder, what the call returns, and that the error log gains an entry. The target already holds a
 * file named like one of the chosen ones, so the test also shows that both contents survive.
 */
#include "acquisition/OpenFiles.h"

#include "core/Log.h"
#include "support/TestProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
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
    // Only a.dcm and b.RAW count: the jpg is not an openable type, and missing.dcm has a fitting
    // name but no file behind it. The upper-case RAW is accepted too.
    EXPECT_EQ(DisplayImage(chosen, folder.file("scans"), log), 2);
    // The a.dcm still waiting in scans is not replaced: the opened one takes a free name.
    const QStringList placed = QDir(folder.file("scans")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(placed.size(), 3) << placed.join(" ").toStdString();
    EXPECT_TRUE(placed.contains("a.dcm"));
    EXPECT_TRUE(placed.contains("b.RAW"));
    QStringList contents;
    for (const QString& name : placed.filter(QRegularExpression("^a.*\\.dcm$"))) {
        QFile a(folder.file("scans/" + name));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        contents.append(QString::fromUtf8(a.readAll()));
        EXPECT_TRUE(IsOpenableFile(name)) << name.toStdString(); // still imported as DICOM
    }
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"new a", "old a"}));
    QFile a(folder.file("scans/a.dcm"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "old a");
    // The text gets the number of chosen paths, 4, not the 2 that were placed.
    EXPECT_EQ(LoadedImagesText(int(chosen.size())), "4 Image(s) loaded.");
    QFile errors(log.errorLogPath());
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errors.readAll().contains("MainForm DisplayImage"));
}
