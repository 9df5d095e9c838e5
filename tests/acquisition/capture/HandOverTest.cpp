#include "acquisition/capture/HandOver.h"

#include "acquisition/HotFolder.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(HandOver, AlternativeNamesCountBesideTheName) {
    struct Case {
        const char* name;
        int n;
        const char* alternative;
    } cases[] = {
        {"quarnel.jpg", 0, "quarnel.jpg"},     {"quarnel.jpg", 1, "quarnel_1.jpg"},
        {"quarnel.jpg", 12, "quarnel_12.jpg"}, {"Miller^Rex0.mpg", 2, "Miller^Rex0_2.mpg"},
        {"a.b.mpg", 1, "a.b_1.mpg"},           {"noext", 3, "noext_3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlternativeName(c.name, c.n), c.alternative) << c.name << " " << c.n;
}

TEST(HandOver, AFileWaitingInTheFolderIsNeverReplaced) {
    QTemporaryDir dir;
    Write(dir.filePath("quarnel.jpg"), "first");
    Write(dir.filePath("quarnel_1.jpg"), "second");
    const QString temp = TemporaryPathFor(dir.path(), "quarnel.jpg");
    Write(temp, "third");
    EXPECT_EQ(PlaceUnderFreeName(temp, dir.path(), "quarnel.jpg"), dir.filePath("quarnel_2.jpg"));
    EXPECT_EQ(Read(dir.filePath("quarnel.jpg")), "first");
    EXPECT_EQ(Read(dir.filePath("quarnel_1.jpg")), "second");
    EXPECT_EQ(Read(dir.filePath("quarnel_2.jpg")), "third");
    EXPECT_FALSE(QFile::exists(temp));
    // Once the first is imported (gone), its name is free again.
    QFile::remove(dir.filePath("quarnel.jpg"));
    const QString next = TemporaryPathFor(dir.path(), "quarnel.jpg");
    Write(next, "fourth");
    EXPECT_EQ(PlaceUnderFreeName(next, dir.path(), "quarnel.jpg"), dir.filePath("quarnel.jpg"));
}

TEST(HandOver, TheImportNeverTakesAFileBeingWritten) {
    QTemporaryDir dir;
    for (const char* name : {"quarnel.jpg", "Miller^Rex0.mpg", "x.JPG", "scan.dcm"}) {
        const QString temp = TemporaryPathFor(dir.path(), name);
        EXPECT_EQ(KindOfDrop(QFileInfo(temp).fileName()), DropKind::Other) << temp.toStdString();
        EXPECT_NE(temp, TemporaryPathFor(dir.path(), name)); // each call its own
    }
}

TEST(HandOver, ACopyArrivesWholeAndTheSourceStays) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Movies"));
    QDir().mkpath(dir.filePath("scans"));
    const QString movie = dir.filePath("Movies/Miller^Rex0.mpg");
    const QByteArray content(3 * 1024 * 1024 + 17, 'm');
    Write(movie, content);
    Write(dir.filePath("scans/Miller^Rex0.mpg"), "an earlier movie not yet imported");
    QString error;
    const QString placed = HandOverCopy(movie, dir.filePath("scans"), &error);
    EXPECT_EQ(placed, dir.filePath("scans/Miller^Rex0_1.mpg")) << error.toStdString();
    EXPECT_EQ(Read(placed), content);
    EXPECT_EQ(Read(movie), content);
    EXPECT_EQ(Read(dir.filePath("scans/Miller^Rex0.mpg")), "an earlier movie not yet imported");
    EXPECT_EQ(QDir(dir.filePath("scans")).entryList(QDir::Files | QDir::Hidden).size(), 2);

    EXPECT_TRUE(
        HandOverCopy(dir.filePath("Movies/missing.mpg"), dir.filePath("scans"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(HandOverCopy(movie, dir.filePath("no/such/folder"), &error).isEmpty());
    EXPECT_EQ(QDir(dir.filePath("scans")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
