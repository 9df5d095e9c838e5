// The network log: the toolkit's lines reach the windows and files; the saved log files.
#include "dicomnet/net/NetworkLog.h"

#include "ImageFixtures.h"
#include "NetFixtures.h"
#include "TestScp.h"
#include "core/Log.h"
#include "core/Texts.h"
#include "dicomnet/net/NetTexts.h"
#include "dicomnet/net/Verify.h"
#include "support/LanguageDbFixture.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// Runs echoes against an in-process peer and checks where the toolkit's lines end up: in the log's
// memory, in its signal, and in a file copy. The log has to exist before the echo, and a file copy
// receives lines only during its own lifetime. The remaining tests need no peer: they check the
// name and bytes of saved logs, and the built-in English texts against the language database.
bool AnyContains(const QStringList& lines, const QString& text) {
    for (const QString& line : lines)
        if (line.contains(text))
            return true;
    return false;
}

} // namespace

TEST(NetworkLog, ShowsTheToolkitsLinesOfAnAssociationAndTheFullDetailOnRequest) {
    TestScp peer({});
    NetworkLog log;
    QStringList signalled;
    QObject::connect(&log, &NetworkLog::lineLogged,
                     [&](const QString& line) { signalled << line; });

    Echo(LocalTarget(QString::fromStdString(peer.aet()), peer.port()));

    const QStringList lines = log.recentLines();
    EXPECT_TRUE(AnyContains(lines, QStringLiteral("I: Requesting Association with TESTSCP")));
    EXPECT_TRUE(AnyContains(lines, QStringLiteral("Received Echo Response (Success)")));
    EXPECT_FALSE(AnyContains(lines, QStringLiteral("Request Parameters")));
    // The signal fires once for each line kept, in the same order.
    EXPECT_EQ(signalled, lines);

    // The first echo's lines are still in the log, but the check above showed no parameter dump
    // among them, so one found now comes from the second echo.
    log.setDetail(NetworkLog::Detail::Full);
    Echo(LocalTarget(QString::fromStdString(peer.aet()), peer.port()));
    // A dump arrives as separate lines, each with its time and level.
    EXPECT_TRUE(AnyContains(log.recentLines(), QStringLiteral("D: Request Parameters:")));
    EXPECT_TRUE(AnyContains(log.recentLines(), QStringLiteral("D: Our Implementation Class UID:")));
}

TEST(NetworkLog, KeepsOnlyTheMostRecentLines) {
    TestScp peer({});
    // An echo logs more than three lines, so finding the release last shows that the oldest lines
    // are the ones dropped.
    NetworkLog log(3);
    Echo(LocalTarget(QString::fromStdString(peer.aet()), peer.port()));
    const QStringList lines = log.recentLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().contains(QLatin1String("Releasing Association")));
}

TEST(NetworkLogFile, CopiesEveryNewLineIntoTheFile) {
    TestScp peer({});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Logs/DICOMWorklist.log"));
    NetworkLog log;
    {
        // The inner scope ends the copy before the second echo. The file must therefore hold one
        // association request, although the log saw two.
        NetworkLogFile copy(log, path);
        Echo(LocalTarget(QString::fromStdString(peer.aet()), peer.port()));
    }
    Echo(LocalTarget(QString::fromStdString(peer.aet()), peer.port()));
    const QString content = QString::fromUtf8(fixtures::ReadFileBytes(path));
    EXPECT_EQ(content.count(QStringLiteral("Requesting Association")), 1) << content.toStdString();
    EXPECT_TRUE(content.endsWith(QLatin1String("Releasing Association\r\n")));
}

TEST(DicomLogFileName, PutsTheDayBeforeTheMonth) {
    // 8 January 2009 gives 20090801, which could be misread as 1 August; the time follows as
    // 143005.
    EXPECT_EQ(DicomLogFileName(QDateTime(QDate(2009, 1, 8), QTime(14, 30, 5))),
              QStringLiteral("Log_20090801_143005.log"));
}

TEST(SaveDicomLog, WritesTheTextWithALineEndAndReplacesASaveOfTheSameSecond) {
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("Dicomlogs"));
    const QDateTime when(QDate(2009, 1, 8), QTime(14, 30, 5));

    const SavedDicomLog first = SaveDicomLog(logs, QStringLiteral("first\r\nlines äö"), when);
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    // The text is stored as UTF-8, so ä becomes C3 A4 and ö becomes C3 B6. The line end already
    // inside stays as it is, and one more is added at the end.
    EXPECT_EQ(fixtures::ReadFileBytes(first.path),
              QByteArray("first\r\nlines \xC3\xA4\xC3\xB6\r\n"));
    // The same second gives the same file name. With empty text just the added line end remains,
    // which shows that the first content was replaced and not appended to.
    const SavedDicomLog second = SaveDicomLog(logs, QString(), when);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.path, first.path);
    EXPECT_EQ(fixtures::ReadFileBytes(second.path), QByteArray("\r\n"));
}

TEST(SaveDicomLog, ReportsAFolderItCannotMake) {
    QTemporaryDir dir;
    // A file where the folder should be: the folder cannot be made, whoever runs the test.
    const QString logs = dir.filePath(QStringLiteral("Dicomlogs"));
    QFile blocker(logs);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const SavedDicomLog saved =
        SaveDicomLog(logs, QStringLiteral("x"), QDateTime::currentDateTime());
    EXPECT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error.isEmpty());
}

TEST(NetTexts, TheEnglishFallbackIsTheEnglishOfTheTextTableAndOtherLanguagesDiffer) {
    Log log = Log::Discarding();
    // Language 1 is the English one and must match the fallback word for word. In 0 and 2 each
    // text has to differ, so a new key whose translation happens to equal the English fails here.
    for (const int language : {0, 1, 2}) {
        LanguageDatabase db(BuiltLanguageDb(), language, log);
        const NetTexts texts = NetTexts::Load(db);
        for (const auto& [key, english] : NetTexts::EnglishTexts()) {
            if (language == 1)
                EXPECT_EQ(texts.text(key), english) << key.toStdString();
            else
                EXPECT_NE(texts.text(key), english) << key.toStdString();
            // A translation has to keep as many %1 markers as the English, or the inserted value
            // would be lost or a marker left in the message.
            EXPECT_EQ(texts.text(key).count(QLatin1String("%1")),
                      english.count(QLatin1String("%1")))
                << key.toStdString();
        }
        // Loading the texts must not leave the database open.
        EXPECT_FALSE(db.isOpen());
    }
}
