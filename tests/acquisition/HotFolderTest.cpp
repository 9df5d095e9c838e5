#include "acquisition/HotFolder.h"

#include "core/AppPaths.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "support/TestProgramFolder.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::TestProgramFolder;
using torvelle::test::WaitFor;

namespace {

int LinesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : 0;
}

// A program folder with a poll whose import steps record what they were given.
struct PollFixture : ::testing::Test {
    TestProgramFolder folder{false};
    AppPaths paths{folder.path()};
    Log log{paths.logs()};
    MessageTable messages;
    JobRunner runner;
    QStringList importedPictures;      // path of each picture import
    QList<QByteArray> importedContent; // its bytes at the moment of the import
    QStringList failingNames;          // pictures whose import fails
    QStringList unreadableDicom;
    QStringList statusTexts;
    int oldestDeleted = 0;
    qint64 freeBytes = 1LL << 40;
    int nestedPolls = 0;
    int polls = 0; // every poll asks for the free space once
    std::unique_ptr<HotFolderPoll> poll;

    PollFixture() {
        messages.set(11, "raw");
        messages.set(12, "raw failed");
        messages.set(13, "picture");
        messages.set(14, "dicom");
        HotFolderActions actions;
        actions.importPicture = [this](const QString& path, bool) -> QString {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            importedContent.append(f.readAll());
            importedPictures.append(QFileInfo(path).fileName());
            if (nestedPolls > 0 && poll->Poll().skipped)
                --nestedPolls;
            return failingNames.contains(QFileInfo(path).fileName()) ? QString() : "1.2.3";
        };
        actions.importDicom = [this](const QString& path, const QString& name, bool) {
            if (unreadableDicom.contains(name))
                return DicomImport::Unreadable;
            QFile::rename(path, paths.dcmImg() + "/" + name);
            return DicomImport::Stored;
        };
        actions.deleteOldestImage = [this] { ++oldestDeleted; };
        actions.availableBytes = [this] {
            ++polls;
            return freeBytes;
        };
        actions.setStatusText = [this](const QString& t) { statusTexts.append(t); };
        QDir().mkpath(paths.dcmImg());
        poll = std::make_unique<HotFolderPoll>(paths, folder.file("newimage.raw"), messages, log,
                                               runner, std::move(actions));
    }

    void drop(const QString& name, const QByteArray& content) {
        folder.write("scans/" + name, content);
    }
    void append(const QString& name, const QByteArray& content) {
        QFile f(folder.file("scans/" + name));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(content);
    }
    QStringList scans() const { return QDir(paths.scans()).entryList(QDir::Files); }
};

} // namespace

TEST(DropKind, ByExtensionInAnyLetterCase) {
    struct Case {
        const char* name;
        DropKind kind;
    } cases[] = {{"a.jpg", DropKind::Picture},   {"a.JPEG", DropKind::Picture},
                 {"a.tif", DropKind::Picture},   {"scan.TIFF", DropKind::Picture},
                 {"m.MPG", DropKind::Movie},     {"x.dcm", DropKind::Dicom},
                 {"r.Raw", DropKind::Raw},       {"x.JPG.done", DropKind::Done},
                 {"notes.txt", DropKind::Other}, {"noext", DropKind::Other},
                 {"a.jpg.part", DropKind::Other}};
    for (const Case& c : cases)
        EXPECT_EQ(KindOfDrop(c.name), c.kind) << c.name;
}

TEST_F(PollFixture, AFileWrittenInPiecesIsImportedOnceCompleteAfterItSettles) {
    drop("frame.jpg", "part1");
    poll->Poll();
    append("frame.jpg", "part2");
    poll->Poll();
    append("frame.jpg", "part3");
    poll->Poll();
    EXPECT_TRUE(importedPictures.isEmpty());
    poll->Poll(); // unchanged since the previous poll: finished
    ASSERT_EQ(importedPictures, QStringList{"frame.jpg"});
    EXPECT_EQ(importedContent.front(), "part1part2part3");
    EXPECT_TRUE(scans().isEmpty());
    poll->Poll();
    EXPECT_EQ(importedPictures.size(), 1);
    EXPECT_TRUE(statusTexts.contains("picture"));
}

TEST_F(PollFixture, TwoHundredFilesDroppedAtOnceAreAllImportedOnce) {
    for (int i = 0; i < 200; ++i)
        drop(QString("f%1.jpg").arg(i, 3, 10, QChar('0')), QByteArray::number(i));
    poll->Poll();
    const PollReport report = poll->Poll();
    EXPECT_EQ(report.imported, 200);
    poll->Poll();
    EXPECT_EQ(importedPictures.size(), 200);
    EXPECT_EQ(QSet<QString>(importedPictures.begin(), importedPictures.end()).size(), 200);
    EXPECT_TRUE(scans().isEmpty());
}

TEST_F(PollFixture, ZeroByteOtherAndMarkerFiles) {
    drop("empty.jpg", "");
    drop("notes.txt", "keep me");
    drop("x.JPG.done", "marker");
    for (int i = 0; i < 3; ++i)
        poll->Poll();
    EXPECT_TRUE(importedPictures.isEmpty());
    EXPECT_EQ(scans(), (QStringList{"empty.jpg", "notes.txt"}));
}

TEST_F(PollFixture, AFailingFileStaysIsLoggedOnceUntilItChangesAndDoesNotHoldUpOthers) {
    failingNames = {"bad.jpg"};
    drop("bad.jpg", "not a jpeg");
    drop("good.jpg", "fine");
    for (int i = 0; i < 5; ++i)
        poll->Poll();
    EXPECT_EQ(scans(), QStringList{"bad.jpg"});
    EXPECT_TRUE(importedPictures.contains("good.jpg"));
    EXPECT_EQ(importedPictures.count("bad.jpg"), 4); // retried at every poll once settled
    EXPECT_EQ(LinesOf(log.errorLogPath()), 1);
    append("bad.jpg", "still bad");
    poll->Poll();
    poll->Poll();
    EXPECT_EQ(LinesOf(log.errorLogPath()), 2);
}

TEST_F(PollFixture, AnUnreadableDicomFileIsSetAsideNeverStored) {
    unreadableDicom = {"broken.dcm"};
    drop("broken.dcm", "garbage");
    folder.write("scans/failed/broken.dcm", "an earlier one");
    drop("fine.dcm", "DICM");
    poll->Poll();
    poll->Poll();
    EXPECT_TRUE(scans().isEmpty());
    EXPECT_TRUE(QFile::exists(paths.dcmImg() + "/fine.dcm"));
    EXPECT_FALSE(QFile::exists(paths.dcmImg() + "/broken.dcm"));
    EXPECT_EQ(QDir(paths.scansFailed()).entryList(QDir::Files),
              (QStringList{"broken.dcm", "broken_1.dcm"}));
    EXPECT_EQ(LinesOf(log.errorLogPath()), 1);
}

TEST_F(PollFixture, RawFramesBecomeTiffPicturesAndABadOneEndsThePoll) {
    drop("a.raw", QByteArray(2304 * 3200 * 2, '\x01'));
    poll->Poll();
    poll->Poll();
    QStringList tiffs = QDir(paths.scans()).entryList({"*.tif"}, QDir::Files);
    ASSERT_EQ(tiffs.size(), 1);
    EXPECT_EQ(QDir(paths.raw()).entryList({"*.raw"}, QDir::Files).size(), 1);
    EXPECT_EQ(QFileInfo(tiffs.front()).completeBaseName().size(), 6); // HHMMSS
    poll->Poll();                                                     // the TIFF settles
    poll->Poll();
    EXPECT_EQ(importedPictures.size(), 1);

    drop("short.raw", "too short");
    poll->Poll();
    const PollReport report = poll->Poll();
    EXPECT_EQ(report.failed, 1);
    EXPECT_TRUE(statusTexts.contains("raw failed"));
    EXPECT_TRUE(scans().contains("short.raw"));
}

TEST_F(PollFixture, TheRawFrameOfAnImportedPictureIsNamedByItsImageSoItsDeletionTakesItAlong) {
    drop("a.raw", QByteArray(2304 * 3200 * 2, '\x01'));
    for (int i = 0; i < 4; ++i)
        poll->Poll();
    ASSERT_EQ(importedPictures.size(), 1);
    EXPECT_EQ(QDir(paths.raw()).entryList(QDir::Files), QStringList{"1.2.3.raw"});
}

TEST_F(PollFixture, TheFlatPanelDropFileMovesOnlyAfterItStopsChanging) {
    folder.write("newimage.raw", "first bytes");
    poll->Poll();
    EXPECT_TRUE(QFile::exists(folder.file("newimage.raw")));
    QFile f(folder.file("newimage.raw"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("more");
    f.close();
    poll->Poll();
    EXPECT_TRUE(QFile::exists(folder.file("newimage.raw")));
    poll->Poll();
    EXPECT_FALSE(QFile::exists(folder.file("newimage.raw")));
    EXPECT_EQ(QDir(paths.scans()).entryList({"*.raw"}, QDir::Files).size(), 1);
}

TEST_F(PollFixture, ShortSpaceDeletesOneOldestImagePerPoll) {
    freeBytes = HotFolderPoll::kFreeSpaceFloor - 1;
    poll->Poll();
    poll->Poll();
    EXPECT_EQ(oldestDeleted, 2);
    freeBytes = HotFolderPoll::kFreeSpaceFloor;
    poll->Poll();
    EXPECT_EQ(oldestDeleted, 2);
}

TEST_F(PollFixture, APollStartedDuringAnImportReturnsAtOnce) {
    nestedPolls = 1;
    drop("a.jpg", "a");
    drop("b.jpg", "b");
    poll->Poll();
    poll->Poll();
    EXPECT_EQ(nestedPolls, 0);
    EXPECT_EQ(importedPictures.size(), 2);
}

// A file the workstation renamed into the folder itself is complete: it need not settle first.
TEST_F(PollFixture, AFileMarkedCompleteIsTakenAtTheNextPollUnlessItChangedSince) {
    struct Case {
        const char* name;
        bool marked;
        bool changedAfterMarking;
        bool takenAtFirstPoll;
    } cases[] = {
        {"marked.jpg", true, false, true},
        {"changed.jpg", true, true, false},
        {"plain.jpg", false, false, false},
    };
    for (const Case& c : cases) {
        drop(c.name, "frame");
        if (c.marked)
            poll->markComplete(folder.file(QStringLiteral("scans/") + c.name));
        if (c.changedAfterMarking)
            append(c.name, " and more");
        poll->Poll();
        EXPECT_EQ(importedPictures.contains(c.name), c.takenAtFirstPoll) << c.name;
        poll->Poll();
        EXPECT_TRUE(importedPictures.contains(c.name)) << c.name;
    }
}

namespace {

// The owner of the poll over the fixture's poll, at a given interval.
struct ImportPollFixture : PollFixture {
    std::unique_ptr<ImportPoll> owner;
    void useInterval(int ms) { owner = std::make_unique<ImportPoll>(*poll, runner, ms); }
};

} // namespace

TEST_F(ImportPollFixture, TheSwitchIsOnFromTheStartUntilTheShutdownExceptWhileRecording) {
    useInterval(3600000);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool on;
    } steps[] = {
        {"built", [] {}, false},
        {"recording before the start", [&] { owner->setRecording(true); }, false},
        {"recording ends", [&] { owner->setRecording(false); }, false},
        {"started", [&] { owner->start(); }, true},
        {"recording", [&] { owner->setRecording(true); }, false},
        {"recording ends", [&] { owner->setRecording(false); }, true},
        {"recording", [&] { owner->setRecording(true); }, false},
        {"shutdown", [&] { owner->stopForGood(); }, false},
        {"recording ends after the shutdown", [&] { owner->setRecording(false); }, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(owner->isOn(), step.on) << step.what;
    }
}

TEST_F(ImportPollFixture, PollSoonTakesAFileMarkedCompleteWithoutWaitingForTheTimer) {
    useInterval(3600000);
    owner->start();
    drop("grab.jpg", "frame");
    owner->markComplete(folder.file("scans/grab.jpg"));
    owner->pollSoon();
    EXPECT_TRUE(WaitFor([&] { return importedPictures.contains("grab.jpg"); }));
    // Off, the poll does not run however soon it is asked for.
    owner->setRecording(true);
    drop("during.jpg", "frame");
    owner->markComplete(folder.file("scans/during.jpg"));
    owner->pollSoon();
    WaitFor([] { return false; }, 50);
    EXPECT_FALSE(importedPictures.contains("during.jpg"));
}

// The poll never runs in the middle of another step that waits for a job: its tick waits for
// the end of the wait.
TEST_F(ImportPollFixture, ATickDuringAWaitForAJobPollsOnceTheWaitIsOver) {
    useInterval(5);
    owner->start();
    ASSERT_TRUE(WaitFor([&] { return polls > 0; }));
    const int before = polls;
    runner.await([](const CancelToken&) { QThread::msleep(100); }); // twenty ticks long
    EXPECT_EQ(polls, before);
    EXPECT_TRUE(WaitFor([&] { return polls > before; }));
    owner->stopForGood();
}
