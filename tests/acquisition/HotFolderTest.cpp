#include "acquisition/HotFolder.h"

#include "core/AppPaths.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "support/Immutable.h"
#include "support/TestProgramFolder.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace torvelle;
using torvelle::test::Immutable;
using torvelle::test::TestProgramFolder;
using torvelle::test::WaitFor;

namespace {

QStringList LinesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr qint64 kRawFrameBytes = 2304LL * 3200 * 2;

// A program folder with a poll whose importers store as the real ones do (claim, then the
// stored file) and record what they were given.
struct PollFixture : ::testing::Test, ImportSink {
    TestProgramFolder folder{false};
    AppPaths paths{folder.path()};
    Log log{paths.logs()};
    MessageTable messages;
    JobRunner runner;
    QStringList importedPictures;      // name of each picture import
    QList<QByteArray> importedContent; // its bytes at the moment of the import
    QStringList lastingFailures;       // pictures that are no pictures
    QStringList passingFailures;       // pictures the store cannot take now
    QStringList unreadableDicom;
    QStringList statusTexts;
    QStringList setAsideReports;
    int oldestDeleted = 0;
    qint64 freeBytes = 1LL << 40;
    int nestedPolls = 0;
    int polls = 0; // every poll asks for the free space once
    int stored = 0;
    bool causeGone = false;
    QDateTime clock = QDateTime(QDate(2026, 12, 18), QTime(10, 0));
    std::unique_ptr<HotFolderPoll> poll;

    PollFixture() {
        messages.set(11, "raw");
        messages.set(12, "raw failed");
        messages.set(13, "picture");
        messages.set(14, "dicom");
        QDir().mkpath(paths.dcmImg());
        makePoll();
    }

    // A poll as a new start of the program makes it.
    void makePoll() {
        poll = std::make_unique<HotFolderPoll>(paths, folder.file("newimage.raw"), messages, log,
                                               runner, *this);
        poll->clock = [this] { return clock; };
    }

    ImportResult importPicture(const DroppedFile& file, DropKind) override {
        QFile f(file.path);
        f.open(QIODevice::ReadOnly);
        importedContent.append(f.readAll());
        importedPictures.append(file.fileName);
        if (nestedPolls > 0 && poll->Poll().skipped)
            --nestedPolls;
        if (lastingFailures.contains(file.fileName))
            return {ImportOutcome::LastingFailure,
                    {},
                    {{-1, "not a picture", "MainForm CreateDicomImage"}}};
        if (passingFailures.contains(file.fileName))
            return {ImportOutcome::PassingFailure, {}, {{-1, "disk full", "Main ImportTIFF"}}};
        return store(file);
    }
    ImportResult importDicom(const DroppedFile& file) override {
        if (unreadableDicom.contains(file.fileName))
            return {ImportOutcome::LastingFailure, {}, {{-1, "no DICOM", "MainForm ImportDicom"}}};
        return store(file);
    }
    void deleteOldestImage() override { ++oldestDeleted; }
    qint64 availableBytes() override {
        ++polls;
        return freeBytes;
    }
    void showStatus(const QString& t) override { statusTexts.append(t); }
    void reportSetAside(const QString& name, const QString& where) override {
        setAsideReports.append(name + " -> " + where);
    }
    bool maintainStore() override { return std::exchange(causeGone, false); }

    ImportResult store(const DroppedFile& file) {
        const QString uid = QString("1.2.%1").arg(++stored);
        const QString from = file.claim(uid);
        QFile::copy(from.isEmpty() ? file.path : from, paths.dcmImg() + "/" + uid + ".dcm");
        return {ImportOutcome::Stored, uid, {}};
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
    QStringList in(const QString& folderPath) const {
        return QDir(folderPath).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList errors() const { return LinesOf(log.errorLogPath()); }
    void pollTimes(int n) {
        for (int i = 0; i < n; ++i)
            poll->Poll();
    }
};

} // namespace

TEST(DropKind, ByExtensionInAnyLetterCase) {
    struct Case {
        const char* name;
        DropKind kind;
    } cases[] = {{"a.jpg", DropKind::Picture},
                 {"a.JPEG", DropKind::Picture},
                 {"a.tif", DropKind::Picture},
                 {"scan.TIFF", DropKind::Picture},
                 {"m.MPG", DropKind::Movie},
                 {"phone.mp4", DropKind::Movie},
                 {"scanner.M4V", DropKind::Movie},
                 {"clip.Mov", DropKind::Movie},
                 {"clip.mp4.part", DropKind::Other},
                 {"x.dcm", DropKind::Dicom},
                 {"r.Raw", DropKind::Raw},
                 {"x.JPG.done", DropKind::Done},
                 {"notes.txt", DropKind::Other},
                 {"noext", DropKind::Other},
                 {"a.jpg.part", DropKind::Other},
                 {"a.jpg~1.2.importing", DropKind::Other},
                 {"r.raw~101500.converting", DropKind::Other}};
    for (const Case& c : cases)
        EXPECT_EQ(KindOfDrop(c.name), c.kind) << c.name;
}

TEST(Claims, NameTheOriginalAndTheImageAndRefuseIdsThatCouldNameAPath) {
    const QString name = ClaimName("scan~1.jpg", "1.2.840.5", ClaimKind::Import);
    EXPECT_EQ(name, "scan~1.jpg~1.2.840.5.importing");
    const std::optional<Claim> claim = ParseClaim(name);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->originalName, "scan~1.jpg");
    EXPECT_EQ(claim->id, "1.2.840.5");
    EXPECT_EQ(claim->kind, ClaimKind::Import);
    const std::optional<Claim> raw =
        ParseClaim(ClaimName("a.raw", "101500_1", ClaimKind::Conversion));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->kind, ClaimKind::Conversion);
    for (const char* notAClaim :
         {"a.jpg", "a.jpg.importing", "~1.2.importing", "a.jpg~../x.importing",
          "a.jpg~1/2.importing", "a.jpg~.importing"})
        EXPECT_FALSE(ParseClaim(notAClaim)) << notAClaim;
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
    EXPECT_EQ(in(paths.dcmImg()).size(), 200);
}

TEST_F(PollFixture, ZeroByteOtherAndMarkerFiles) {
    drop("empty.jpg", "");
    drop("notes.txt", "keep me");
    drop("x.JPG.done", "marker");
    pollTimes(3);
    EXPECT_TRUE(importedPictures.isEmpty());
    EXPECT_EQ(scans(), (QStringList{"empty.jpg", "notes.txt"}));
}

// A passing failure (the store is full) is not decoded again at every poll: only when the file
// changes, when something was stored since, when the store keeper says a cause has gone, or when
// its back-off runs out. It is logged once.
TEST_F(PollFixture, APassingFailureIsRetriedOnlyWhenItsCauseMayBeGoneAndLoggedOnce) {
    passingFailures = {"grab.jpg"};
    drop("grab.jpg", "frame");
    pollTimes(2);
    ASSERT_EQ(importedPictures.count("grab.jpg"), 1);
    const int lines = int(errors().size());
    EXPECT_EQ(lines, 2); // the importer's reason and the poll's line
    EXPECT_TRUE(errors().last().contains("Import of JPG image failed!"));
    struct Step {
        const char* what;
        std::function<void()> act;
        int attempts; // after the step
    } steps[] = {
        {"nothing changed", [] {}, 1},
        {"thirty seconds later", [&] { clock = clock.addSecs(30); }, 1},
        {"something else was stored",
         [&] {
             drop("other.jpg", "x");
             pollTimes(1);
         },
         1},
        {"the poll after it", [] {}, 2},
        {"nothing changed again", [] {}, 2},
        {"the keeper says a cause has gone", [&] { causeGone = true; }, 3},
        {"the back-off ran out",
         [&] { clock = clock.addSecs(FailureMemory::kLongestBackOffSeconds); }, 4},
        {"the file changed",
         [&] {
             append("grab.jpg", " more");
             pollTimes(1);
         },
         5},
    };
    for (const Step& step : steps) {
        step.act();
        poll->Poll();
        EXPECT_EQ(importedPictures.count("grab.jpg"), step.attempts) << step.what;
    }
    EXPECT_EQ(scans(), QStringList{"grab.jpg"});
    // Logged again only for the changed file.
    EXPECT_EQ(errors().size(), lines * 2);
}

TEST_F(PollFixture, ALastingFailureGoesToScansFailedWithOneLogLineAndDoesNotHoldUpOthers) {
    lastingFailures = {"bad.jpg"};
    drop("bad.jpg", "not a jpeg");
    drop("good.jpg", "fine");
    folder.write("scans/failed/bad.jpg", "an earlier one");
    pollTimes(4);
    EXPECT_TRUE(scans().isEmpty());
    EXPECT_EQ(importedPictures.count("bad.jpg"), 1);
    EXPECT_TRUE(importedPictures.contains("good.jpg"));
    EXPECT_EQ(in(paths.scansFailed()), (QStringList{"bad.jpg", "bad_1.jpg"}));
    const QStringList lines = errors();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("not a picture")) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].contains("scans/failed/bad_1.jpg")) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].endsWith("\tMainForm CreateDicomImage"));
    EXPECT_EQ(setAsideReports, QStringList{"bad.jpg -> scans/failed"});
}

TEST_F(PollFixture, AnUnreadableDicomFileIsSetAsideNeverStored) {
    unreadableDicom = {"broken.dcm"};
    drop("broken.dcm", "garbage");
    drop("fine.dcm", "DICM");
    pollTimes(2);
    EXPECT_TRUE(scans().isEmpty());
    EXPECT_EQ(in(paths.dcmImg()), QStringList{"1.2.1.dcm"});
    EXPECT_EQ(in(paths.scansFailed()), QStringList{"broken.dcm"});
    EXPECT_EQ(errors().size(), 1);
}

TEST_F(PollFixture, RawFramesBecomeTiffPicturesTakenAtTheNextPoll) {
    drop("a.raw", QByteArray(kRawFrameBytes, '\x01'));
    pollTimes(2);
    const QStringList tiffs = QDir(paths.scans()).entryList({"*.tif"}, QDir::Files);
    ASSERT_EQ(tiffs.size(), 1);
    EXPECT_EQ(QFileInfo(tiffs.front()).completeBaseName().size(), 6); // HHMMSS
    EXPECT_EQ(in(paths.raw()).size(), 1);
    poll->Poll(); // written by the poll itself: no need to settle
    ASSERT_EQ(importedPictures.size(), 1);
    // Named by its image, the frame goes when the image goes.
    EXPECT_EQ(in(paths.raw()), QStringList{"1.2.1.raw"});
    EXPECT_TRUE(scans().isEmpty());
}

// A raw file of any wrong size can never convert: it goes to RAW/failed, and the files after it
// are imported in the same poll.
TEST_F(PollFixture, ARawFileThatCanNeverConvertIsSetAsideAndThePollGoesOn) {
    drop("a_short.raw", "too short");
    drop("b_long.raw", QByteArray(kRawFrameBytes + 1, '\x02'));
    drop("c.jpg", "grab");
    pollTimes(2);
    EXPECT_EQ(importedPictures, QStringList{"c.jpg"});
    EXPECT_EQ(in(paths.rawFailed()), (QStringList{"a_short.raw", "b_long.raw"}));
    EXPECT_TRUE(scans().isEmpty());
    const QStringList lines = errors();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("is no raw frame of 2304 x 3200 pixels (9 bytes"));
    EXPECT_TRUE(lines[0].contains("RAW/failed/a_short.raw"));
}

// A full disk is a passing cause: the frame stays for another try and holds back no other file.
TEST_F(PollFixture, ARawConversionThatFailsForAPassingReasonKeepsTheFrameWithoutHoldingUpOthers) {
    drop("a.raw", QByteArray(kRawFrameBytes, '\x01'));
    drop("b.jpg", "grab");
    poll->Poll();
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1 << 20; // writes beyond a megabyte fail as on a full disk
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    poll->Poll();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(importedPictures, QStringList{"b.jpg"});
    EXPECT_EQ(scans(), QStringList{"a.raw"});
    EXPECT_TRUE(statusTexts.contains("raw failed"));
    EXPECT_TRUE(in(paths.rawFailed()).isEmpty());
    // Once the disk has room (the keeper says so), it converts.
    causeGone = true;
    pollTimes(2);
    EXPECT_EQ(importedPictures.size(), 2);
    EXPECT_TRUE(scans().isEmpty());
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
    pollTimes(2);
    EXPECT_EQ(oldestDeleted, 2);
    freeBytes = HotFolderPoll::kFreeSpaceFloor;
    poll->Poll();
    EXPECT_EQ(oldestDeleted, 2);
}

TEST_F(PollFixture, APollStartedDuringAnImportReturnsAtOnce) {
    nestedPolls = 1;
    drop("a.jpg", "a");
    drop("b.jpg", "b");
    pollTimes(2);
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

// The claims an ended process left: the next poll finishes what the store shows was done and
// gives back what was not, so each dropped file becomes one image.
TEST_F(PollFixture, ClaimsLeftByAnEndedProcessAreFinishedOrGivenBack) {
    folder.write("dcmImg/1.9.1.dcm", "stored before the end");
    struct Case {
        const char* claim;
        const char* left; // what lies in scans afterwards, "" for nothing
    } cases[] = {
        {"stored.jpg~1.9.1.importing", ""},
        {"unstored.jpg~1.9.2.importing", "unstored.jpg"},
        {"converted.raw~101500.converting", ""},
        {"unconverted.raw~101501.converting", "unconverted.raw"},
    };
    folder.write("scans/101500.tif", "the converted picture");
    for (const Case& c : cases)
        drop(c.claim, "content");
    poll->Poll();
    const QStringList left = scans();
    for (const Case& c : cases) {
        EXPECT_FALSE(left.contains(c.claim)) << c.claim;
        if (*c.left) {
            EXPECT_TRUE(left.contains(c.left)) << c.claim;
        }
    }
    EXPECT_EQ(in(paths.raw()), QStringList{"101500.raw"});
    // What was given back is imported like any file; the stored one is not imported again.
    pollTimes(2);
    EXPECT_EQ(importedPictures.count("unstored.jpg"), 1);
    EXPECT_EQ(importedPictures.count("stored.jpg"), 0);
    EXPECT_EQ(importedPictures.count("101500.tif"), 1);
}

// A source that can be read but neither renamed nor removed is imported once; a later poll, and
// a new start of the program, know it.
TEST_F(PollFixture, AnUndeletableSourceIsImportedOnceAlsoAfterARestart) {
    drop("locked.jpg", "frame");
    Immutable locked(folder.file("scans/locked.jpg"));
    if (!locked.ok())
        GTEST_SKIP() << "chattr is not available here";
    pollTimes(2);
    EXPECT_EQ(importedPictures.count("locked.jpg"), 1);
    EXPECT_EQ(in(paths.dcmImg()).size(), 1);
    pollTimes(3);
    makePoll();
    pollTimes(3);
    EXPECT_EQ(importedPictures.count("locked.jpg"), 1);
    EXPECT_EQ(errors().size(), 1) << qPrintable(errors().join('\n'));
    EXPECT_TRUE(errors().front().contains("locked.jpg"));
}

// Qt cannot name a file whose name is not UTF-8; it is renamed to its bytes written out and
// imported, and the log names the bytes it had.
TEST_F(PollFixture, ANameThatIsNotUtf8IsRenamedNamingItsBytesAndImported) {
    const QByteArray name = "Bild_M\xfc"
                            "ller.jpg"; // Latin-1 ü
    const QByteArray path = QFile::encodeName(paths.scans()) + "/" + name;
    QDir().mkpath(paths.scans());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "frame", 5), 5);
    ::close(fd);
    pollTimes(3);
    EXPECT_EQ(importedPictures, QStringList{"Bild_M%FCller.jpg"});
    EXPECT_EQ(importedContent.value(0), "frame");
    EXPECT_EQ(::access(path.constData(), F_OK), -1);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors().front().contains(QString::fromLatin1(name.toHex(' '))));
}

// A link dropped as a picture: its content is imported, the link goes, what it points to is
// neither removed nor touched.
TEST_F(PollFixture, ALinkIsImportedByItsContentAndOnlyTheLinkGoes) {
    folder.write("outside/picture.jpg", "frame outside");
    const QString outside = folder.file("outside/picture.jpg");
    const QDateTime before = QFileInfo(outside).lastModified();
    QDir().mkpath(paths.scans());
    ASSERT_TRUE(QFile::link(outside, paths.scans() + "/link.jpg"));
    pollTimes(2);
    EXPECT_EQ(importedContent, QList<QByteArray>{"frame outside"});
    EXPECT_TRUE(scans().isEmpty());
    EXPECT_EQ(ReadAll(outside), "frame outside");
    EXPECT_EQ(QFileInfo(outside).lastModified(), before);
    EXPECT_FALSE(QFileInfo(paths.dcmImg() + "/1.2.1.dcm").isSymLink());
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
    QCoreApplication::processEvents(); // the pass in which a poll asked for soon runs
    EXPECT_FALSE(importedPictures.contains("during.jpg"));
    // On again, the file marked meanwhile is taken as soon as asked for.
    owner->setRecording(false);
    owner->pollSoon();
    EXPECT_TRUE(WaitFor([&] { return importedPictures.contains("during.jpg"); }));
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
