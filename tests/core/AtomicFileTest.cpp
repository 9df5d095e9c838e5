/*
 * Checks the helpers that put a file in place in one step, using real files in temporary folders.
 * One group replaces a known target by write, copy or move; the other never overwrites and instead
 * picks a numbered name beside the one that is taken. The tests share a pattern: prepare files,
 * make the call succeed or fail, then compare the contents and the folder listing, so that both a
 * damaged target and a forgotten temporary show up.
 */
#include "core/AtomicFile.h"

#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace torvelle;

namespace {

// Returns void because ASSERT_TRUE needs that; a failed open ends only this helper, not the
// calling test. The data reaches the disk when f is destroyed, so the file is complete on return.
void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
QByteArray Read(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one in comparisons.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
QStringList Files(const QString& dir) {
    // Hidden files are included so that a leftover temporary with a leading dot is also seen.
    // entryList sorts by name by default, which lets callers compare against a fixed list.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}
dev_t DeviceOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

} // namespace

TEST(AtomicFile, AWriteReplacesTheFileOnlyWhenItSucceedsAndLeavesNoTemporary) {
    struct Case {
        const char* name;
        bool writerSucceeds;
        bool writesSomething;
        QByteArray expected;
    } cases[] = {
        {"succeeds", true, true, "new"},
        {"fails after writing part", false, true, "old"},
        {"fails at once", false, false, "old"},
        {"claims success without a file", true, false, "old"},
    };
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("x.dcm");
        Write(path, "old");
        QString error;
        const bool ok = WriteFileAtomically(
            path,
            [&](const QString& temporary) {
                EXPECT_NE(temporary, path);
                // The temporary has to share the target's folder, because a rename is atomic only
                // within one file system.
                EXPECT_EQ(QFileInfo(temporary).dir(), QFileInfo(path).dir());
                if (c.writesSomething)
                    Write(temporary, c.writerSucceeds ? "new" : "ne");
                return c.writerSucceeds;
            },
            &error);
        // Success is derived from the expected content: only the case that ends with "new" may
        // return true.
        EXPECT_EQ(ok, c.expected == "new") << c.name;
        EXPECT_EQ(Read(path), c.expected) << c.name;
        EXPECT_EQ(Files(tmp.path()), QStringList{"x.dcm"}) << c.name;
        EXPECT_EQ(error.isEmpty(), ok) << c.name;
    }
}

TEST(AtomicFile, TheTemporaryIsOfNoKindThePollTakesOrTheExitMovesIntoTheStore) {
    for (const char* name : {"a.jpg", "a.dcm", "A.DCM", "a.raw", "a.mpg"}) {
        const QString temporary = TemporaryPathFor(name);
        // The check ignores case, so the temporary made for "A.DCM" is covered as well as the one
        // for "a.dcm".
        EXPECT_FALSE(temporary.endsWith("DCM", Qt::CaseInsensitive)) << name;
        EXPECT_TRUE(temporary.endsWith(".part")) << name;
    }
}

TEST(AtomicFile, ACopyReplacesTheTargetAndAFailedCopyKeepsIt) {
    QTemporaryDir tmp;
    // 3 << 20 is 3145728 bytes, enough to tell a complete copy from a partial one by content or
    // size.
    Write(tmp.filePath("source.raw"), QByteArray(3 << 20, 'r'));
    Write(tmp.filePath("target.raw"), "old");
    EXPECT_TRUE(CopyFileAtomically(tmp.filePath("source.raw"), tmp.filePath("target.raw")));
    EXPECT_EQ(Read(tmp.filePath("target.raw")), QByteArray(3 << 20, 'r'));
    EXPECT_TRUE(QFile::exists(tmp.filePath("source.raw")));

    QString error;
    EXPECT_FALSE(
        CopyFileAtomically(tmp.filePath("missing.raw"), tmp.filePath("target.raw"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The target still has its full size, so a missing source was noticed before the target was
    // emptied or removed.
    EXPECT_EQ(Read(tmp.filePath("target.raw")).size(), 3 << 20);
    EXPECT_EQ(Files(tmp.path()), (QStringList{"source.raw", "target.raw"}));
}

TEST(AtomicFile, AReplaceAcrossFileSystemsCopiesAndRemovesTheSource) {
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/torvelle-XXXXXX"));
    // A plain rename cannot cross file systems, so the test means something only if the two
    // folders lie on different devices. It is skipped where that cannot be arranged, for instance
    // when /dev/shm does not exist.
    if (!there.isValid() || DeviceOf(there.path()) == DeviceOf(here.path()))
        GTEST_SKIP() << "no second file system to move across";
    Write(there.filePath("new.dcm"), "new");
    Write(here.filePath("old.dcm"), "old");
    int number = 0;
    EXPECT_TRUE(ReplaceFileAtomically(there.filePath("new.dcm"), here.filePath("old.dcm"), nullptr,
                                      &number));
    EXPECT_EQ(Read(here.filePath("old.dcm")), "new");
    // The source disappears as it would after a rename, even though the data had to be copied.
    EXPECT_FALSE(QFile::exists(there.filePath("new.dcm")));
    EXPECT_EQ(Files(here.path()), QStringList{"old.dcm"});
}

TEST(AtomicFile, AReplaceIntoAMissingFolderFailsWithItsReasonAndKeepsTheSource) {
    QTemporaryDir tmp;
    Write(tmp.filePath("new.dcm"), "new");
    QString error;
    int number = 0;
    EXPECT_FALSE(ReplaceFileAtomically(tmp.filePath("new.dcm"), tmp.filePath("no/such/x.dcm"),
                                       &error, &number));
    // The folder no/such does not exist, and the system's error number must reach the caller
    // unchanged by later calls.
    EXPECT_EQ(number, ENOENT);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Read(tmp.filePath("new.dcm")), "new");
}

// A claim or a move into the store must never replace a file, follow a link placed at the
// target, or turn into a copy that could be seen half done.
TEST(AtomicFile, RenameIfFreeNeverReplacesAFileOrALink) {
    QTemporaryDir dir;
    Write(dir.filePath("a"), "a");
    Write(dir.filePath("taken"), "taken");
    Write(dir.filePath("outside"), "outside");
    // QFile::link makes a symbolic link at the second path that points to the first.
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), dir.filePath("link")));
    QString error;
    EXPECT_FALSE(RenameIfFree(dir.filePath("a"), dir.filePath("taken"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A plain rename would replace the link itself, and a write through it would change "outside".
    // The checks below rule out both.
    EXPECT_FALSE(RenameIfFree(dir.filePath("a"), dir.filePath("link")));
    EXPECT_EQ(Read(dir.filePath("taken")), "taken");
    EXPECT_EQ(Read(dir.filePath("outside")), "outside");
    EXPECT_TRUE(QFileInfo(dir.filePath("link")).isSymLink());
    EXPECT_TRUE(RenameIfFree(dir.filePath("a"), dir.filePath("free")));
    EXPECT_EQ(Read(dir.filePath("free")), "a");
    EXPECT_FALSE(QFile::exists(dir.filePath("a")));
    // By now "a" has been moved away, and "gone" never existed: a missing source is a failure too,
    // not only a taken target.
    EXPECT_FALSE(RenameIfFree(dir.filePath("gone"), dir.filePath("elsewhere")));
}

// Handing files to the watched folder under a free name (grabs and movies for the import).

TEST(AtomicFile, AlternativeNamesCountBesideTheName) {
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

TEST(AtomicFile, AFileWaitingInTheFolderIsNeverReplaced) {
    QTemporaryDir dir;
    Write(dir.filePath("quarnel.jpg"), "first");
    Write(dir.filePath("quarnel_1.jpg"), "second");
    const QString temp = TemporaryPathFor(dir.path(), "quarnel.jpg");
    Write(temp, "third");
    // quarnel.jpg and quarnel_1.jpg are both taken, so the count arrives at 2.
    EXPECT_EQ(PlaceUnderFreeName(temp, dir.path(), "quarnel.jpg"), dir.filePath("quarnel_2.jpg"));
    EXPECT_EQ(Read(dir.filePath("quarnel.jpg")), "first");
    EXPECT_EQ(Read(dir.filePath("quarnel_1.jpg")), "second");
    EXPECT_EQ(Read(dir.filePath("quarnel_2.jpg")), "third");
    EXPECT_FALSE(QFile::exists(temp));
    // Once the first is imported (gone), its name is free again.
    QFile::remove(dir.filePath("quarnel.jpg"));
    const QString next = TemporaryPathFor(dir.path(), "quarnel.jpg");
    Write(next, "fourth");
    // The search starts from the plain name on each call, so the freed name is used again rather
    // than quarnel_3.jpg.
    EXPECT_EQ(PlaceUnderFreeName(next, dir.path(), "quarnel.jpg"), dir.filePath("quarnel.jpg"));
}

TEST(AtomicFile, AWriteUnderAFreeNameThatFailsLeavesNothingAndSaysWhy) {
    QTemporaryDir dir;
    Write(dir.filePath("quarnel.jpg"), "waiting");
    struct Case {
        const char* name;
        bool writes;
        bool succeeds;
        const char* ownError;
    } cases[] = {
        {"written", true, true, ""},
        {"fails after writing part", true, false, "disk full"},
        {"fails at once", false, false, ""},
    };
    // Counts the files placed so far. With the one already waiting, the folder must hold two after
    // the first case and still two after each failure.
    int placed = 0;
    for (const Case& c : cases) {
        QString error;
        const QString path = WriteFileUnderFreeName(
            dir.path(), "quarnel.jpg",
            [&](const QString& temporary) {
                EXPECT_EQ(QFileInfo(temporary).dir(), QDir(dir.path())) << c.name;
                if (c.writes)
                    Write(temporary, "grab");
                // The writer sets the same string that is passed as the error output. A reason it
                // gives must survive the call, and where it gives none the call has to supply one.
                error = QLatin1String(c.ownError);
                return c.succeeds;
            },
            &error);
        EXPECT_EQ(path.isEmpty(), !c.succeeds) << c.name;
        EXPECT_EQ(error.isEmpty(), c.succeeds) << c.name;
        if (*c.ownError) {
            EXPECT_EQ(error, QLatin1String(c.ownError)) << "the writer's reason is kept";
        }
        placed += c.succeeds ? 1 : 0;
        EXPECT_EQ(Files(dir.path()).size(), 1 + placed) << c.name;
    }
    EXPECT_EQ(Read(dir.filePath("quarnel.jpg")), "waiting");
    EXPECT_EQ(Read(dir.filePath("quarnel_1.jpg")), "grab");
}

TEST(AtomicFile, ACopyUnderAFreeNameArrivesWholeAndTheSourceStays) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Movies"));
    QDir().mkpath(dir.filePath("scans"));
    const QString movie = dir.filePath("Movies/Miller^Rex0.mpg");
    // 3145745 bytes: the extra 17 avoid a round block size, so a copy that loses its last partial
    // block would differ.
    const QByteArray content(3 * 1024 * 1024 + 17, 'm');
    Write(movie, content);
    Write(dir.filePath("scans/Miller^Rex0.mpg"), "an earlier movie not yet imported");
    QString error;
    const QString placed = CopyFileUnderFreeName(movie, dir.filePath("scans"), &error);
    EXPECT_EQ(placed, dir.filePath("scans/Miller^Rex0_1.mpg")) << error.toStdString();
    EXPECT_EQ(Read(placed), content);
    EXPECT_EQ(Read(movie), content);
    EXPECT_EQ(Read(dir.filePath("scans/Miller^Rex0.mpg")), "an earlier movie not yet imported");
    EXPECT_EQ(QDir(dir.filePath("scans")).entryList(QDir::Files | QDir::Hidden).size(), 2);

    EXPECT_TRUE(
        CopyFileUnderFreeName(dir.filePath("Movies/missing.mpg"), dir.filePath("scans"), &error)
            .isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // A missing target folder makes the copy fail, and the listing below shows that nothing was
    // left in scans by either failed call.
    EXPECT_TRUE(CopyFileUnderFreeName(movie, dir.filePath("no/such/folder"), &error).isEmpty());
    EXPECT_EQ(QDir(dir.filePath("scans")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
