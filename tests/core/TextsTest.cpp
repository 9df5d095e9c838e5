/*
 * Checks the texts the program shows, from the language database to the captions of a window. Some
 * tests read the database made by the build, and others write a small one with WriteLanguageDb
 * into the fixture's folder. LanguageDatabase picks the value column from the language number and
 * must be opened before single texts are asked for, while LoadMessages and LoadTitleTexts open it
 * themselves when needed. ApplyTextPlan hands texts one by one to a callback, which places them
 * and reports whether the object exists.
 */
#include "core/Texts.h"

#include "core/Log.h"
#include "core/WindowTexts.h"
#include "support/LanguageDbFixture.h"
#include "support/TestProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

class Texts : public ::testing::Test {
protected:
    // Gives only a path; the file exists once a test has written it, which lets a test name a
    // database that is missing.
    QString db(const QString& name = QStringLiteral("guilang.dat")) const {
        return dir_.filePath(name);
    }
    // Must be declared before the log, whose path is taken from it.
    QTemporaryDir dir_;
    Log log_{dir_.filePath(QStringLiteral("Logs"))};
};

} // namespace

TEST_F(Texts, EveryMessageNumberIsStoredInAllThreeLanguages) {
    for (int language : {0, 1, 2}) {
        LanguageDatabase languageDb(BuiltLanguageDb(), language, log_);
        const MessageTable messages = LoadMessages(languageDb);
        for (int n = 1; n <= MessageTable::kMessageCount; ++n)
            EXPECT_FALSE(messages.message(n).trimmed().isEmpty())
                << "message " << n << " in " << GetLanguageColumn(language).toStdString();
    }
    // One log serves all three loads, so an error in any of the languages shows up here.
    EXPECT_TRUE(ErrorLogLines(log_.errorLogPath()).isEmpty());
}

// The fallback for a missing database is compiled from the same table; it must say the same.
TEST_F(Texts, TheBuiltInMessagesAreTheEnglishOnesOfTheDatabase) {
    // Language 1 selects the English column, the only one the built-in messages can be compared
    // with.
    LanguageDatabase languageDb(BuiltLanguageDb(), 1, log_);
    const MessageTable stored = LoadMessages(languageDb);
    const MessageTable builtin = BuiltinEnglishMessages();
    for (int n = 1; n <= MessageTable::kMessageCount; ++n)
        EXPECT_EQ(builtin.message(n), stored.message(n)) << "message " << n;
}

TEST_F(Texts, TheLanguageNumberChoosesTheValueColumn) {
    // A row gives the table, the key and then the German, English and Swedish text, in the order
    // of the language numbers 0, 1 and 2.
    ASSERT_TRUE(
        WriteLanguageDb(db(), {{"tblComponents", "cmdSearch", "Suchen", "Search", "Sök"},
                               {"tblTitles", "lblPeriod", "Zeitraum:", "Exam. date:", "Period:"},
                               {"tblMessages", 9, "Gesendet", "Sent", "Skickad"}}));
    struct Case {
        int language;
        const char* column;
        const char* component;
        const char* title;
        const char* message;
    };
    // Numbers outside 0 to 2, here 7 and -1, fall back to English.
    const Case cases[] = {{0, "Deutsch", "Suchen", "Zeitraum:", "Gesendet"},
                          {1, "English", "Search", "Exam. date:", "Sent"},
                          {2, "Svenska", "Sök", "Period:", "Skickad"},
                          {7, "English", "Search", "Exam. date:", "Sent"},
                          {-1, "English", "Search", "Exam. date:", "Sent"}};
    for (const Case& c : cases) {
        LanguageDatabase languageDb(db(), c.language, log_);
        EXPECT_EQ(GetLanguageColumn(c.language), c.column);
        ASSERT_TRUE(languageDb.OpenLanguageDatabase());
        // Starts as false, so the check below passes only if the call sets it.
        bool ok = false;
        EXPECT_EQ(languageDb.GetComponentText("cmdSearch", &ok), QString::fromUtf8(c.component));
        EXPECT_TRUE(ok);
        EXPECT_EQ(languageDb.GetTitleText("lblPeriod"), QString::fromUtf8(c.title));
        EXPECT_EQ(languageDb.GetMessageText(9), QString::fromUtf8(c.message));
    }
}

TEST_F(Texts, SemicolonsInAMessageBecomeLineBreaksButNotInCaptions) {
    ASSERT_TRUE(WriteLanguageDb(
        db(), {{"tblMessages", 1, "Erste;;;Zweite", "First;;;Second", "Första;;;Andra"},
               {"tblComponents", "cmdOK", "O;;;K", "O;;;K", "O;;;K"}}));
    LanguageDatabase languageDb(db(), 1, log_);
    const MessageTable messages = LoadMessages(languageDb);
    // The whole run of three semicolons becomes one line break, not three.
    EXPECT_EQ(messages.message(1), "First\r\nSecond");
    // The load opened the database itself and has closed it again, so the single queries below
    // need an open of their own.
    EXPECT_FALSE(languageDb.isOpen());
    ASSERT_TRUE(languageDb.OpenLanguageDatabase());
    EXPECT_EQ(languageDb.GetMessageText(1), "First\r\nSecond");
    // The caption holds the same three semicolons and must come back unchanged.
    EXPECT_EQ(languageDb.GetComponentText("cmdOK"), "O;;;K");
}

TEST_F(Texts, MissingRowsGiveEmptyTextsAndOnlyANullCaptionIsAnError) {
    // The empty QVariant is in the English column, the one read with language 1, so these rows
    // exist but their value is NULL.
    ASSERT_TRUE(WriteLanguageDb(db(), {{"tblComponents", "cmdNull", "x", QVariant(), "x"},
                                       {"tblTitles", "lblNull", "x", QVariant(), "x"},
                                       {"tblMessages", 3, "x", QVariant(), "x"},
                                       {"tblComponents", "it's", "x", "apostrophe", "x"}}));
    LanguageDatabase languageDb(db(), 1, log_);
    ASSERT_TRUE(languageDb.OpenLanguageDatabase());
    bool ok = false;
    // A name without a row gives an empty text and still counts as success. A row whose value is
    // NULL gives the same empty text but sets ok to false and leaves an error text.
    EXPECT_EQ(languageDb.GetComponentText("cmdNone", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(languageDb.GetComponentText("cmdNull", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(languageDb.lastError().isEmpty());
    // A bound key: a quote in a name is just a character.
    EXPECT_EQ(languageDb.GetComponentText("it's", &ok), "apostrophe");
    EXPECT_TRUE(ok);
    // For titles and messages the two cases look alike: a NULL value and a missing row both give
    // an empty text.
    EXPECT_EQ(languageDb.GetTitleText("lblNull"), "");
    EXPECT_EQ(languageDb.GetTitleText("lblNone"), "");
    EXPECT_EQ(languageDb.GetMessageText(3), "");
    // 44 is a valid message number, but this database has no row for it.
    EXPECT_EQ(languageDb.GetMessageText(44), "");
    languageDb.CloseLanguageDatabase();
    // The same name was found a moment ago, so the failure comes from the closed database alone.
    EXPECT_EQ(languageDb.GetComponentText("it's", &ok), "");
    EXPECT_FALSE(ok);
}

// Without its database the workstation must still start and tell the operator what happened.
TEST_F(Texts, AnUnreadableDatabaseIsLoggedOnceAndTheEnglishMessagesStandIn) {
    struct Case {
        const char* what;
        bool exists;
        QByteArray content;
    };
    // SQLite accepts a file of zero length as a database without tables, so the last case fails
    // only if more than the opening itself is checked.
    const Case cases[] = {{"missing", false, {}},
                          {"not a database", true, "this is not SQLite at all, just some text"},
                          {"empty file", true, {}}};
    for (const Case& c : cases) {
        // A folder and a log for each case, so that the count of one entry below starts from
        // nothing.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("guilang.dat"));
        if (c.exists) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        Log log(dir.filePath(QStringLiteral("Logs")));
        // German is asked for, yet the messages that stand in are English, since only these are
        // built in.
        LanguageDatabase languageDb(path, 0, log);
        const MessageTable messages = LoadMessages(languageDb);
        EXPECT_EQ(messages.message(6), BuiltinEnglishMessages().message(6)) << c.what;
        EXPECT_FALSE(messages.message(6).isEmpty()) << c.what;
        // A second try after the one made by the load. It must fail again without adding to the
        // log, which still has one line below.
        EXPECT_FALSE(languageDb.OpenLanguageDatabase()) << c.what;
        const QStringList lines = ErrorLogLines(log.errorLogPath());
        ASSERT_EQ(lines.size(), 1) << c.what;
        EXPECT_TRUE(lines[0].contains(QStringLiteral("guilang.dat"))) << c.what;
        // SQLite by default creates a missing file when it opens one; a failed start must not
        // leave such an empty database behind.
        EXPECT_EQ(QFile::exists(path), c.exists) << c.what;
    }
}

TEST_F(Texts, AFailingCaptionEndsTheSetUpAndAMissingComponentIsSkipped) {
    ASSERT_TRUE(WriteLanguageDb(db(), {{"tblComponents", "cmdA", "A", "A", "A"},
                                       {"tblComponents", "cmdB", "B", "B", "B"},
                                       {"tblTitles", "lblNull", "x", QVariant(), "x"},
                                       {"tblComponents", "cmdNull", "x", QVariant(), "x"},
                                       {"tblComponents", "cmdC", "C", "C", "C"}}));
    LanguageDatabase languageDb(db(), 1, log_);
    ASSERT_TRUE(languageDb.OpenLanguageDatabase());
    // The order matters: the items before cmdNull are worked through, cmdNull ends the run, and
    // cmdC shows that nothing after it is placed.
    const TextItem items[] = {Caption("cmdA"), Title("lblNull"),   Caption("cmdGone"),
                              Caption("cmdB"), Caption("cmdNull"), Caption("cmdC")};
    QStringList shown;
    const TextSetupResult result = ApplyTextPlan(
        languageDb, items,
        [&shown](const TextItem& item, const QString& text) {
            // Returning false means that the window has no such object. The item is then noted as
            // missing and the run goes on.
            if (QLatin1String(item.object) == QLatin1String("cmdGone"))
                return false;
            shown << QStringLiteral("%1=%2").arg(QLatin1String(item.object), text);
            return true;
        },
        log_, QStringLiteral("MainForm Form_Load"));
    // The NULL title is placed as an empty text, whereas the NULL caption stops the run, so cmdC
    // is not in the list although it has a good row.
    EXPECT_EQ(shown, QStringList({"cmdA=A", "lblNull=", "cmdB=B"}));
    EXPECT_FALSE(result.finished);
    EXPECT_EQ(result.failedKey, "cmdNull");
    EXPECT_EQ(result.missingObjects, QStringList({"cmdGone"}));
    const QStringList lines = ErrorLogLines(log_.errorLogPath());
    // One entry for the skipped object and one for the failed caption, in the order they happened,
    // each with the place name given to the call.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("cmdGone") && lines[0].contains("MainForm Form_Load"));
    EXPECT_TRUE(lines[1].contains("cmdNull") && lines[1].contains("MainForm Form_Load"));
}

TEST_F(Texts, TitleTextsKeepTheirBuiltInTextWhereTheDatabaseHasNoneAndLeaveItAsTheyFoundIt) {
    ASSERT_TRUE(
        WriteLanguageDb(db(), {{"tblTitles", "Status.Stored", "Gespeichert", "Stored", "Sparad"}}));
    // Runs once with the database closed and once with it open, because the loads must leave it in
    // the state in which they found it.
    for (const bool openBefore : {false, true}) {
        LanguageDatabase languageDb(db(), 2, log_);
        if (openBefore) {
            ASSERT_TRUE(languageDb.OpenLanguageDatabase());
        }
        QString stored = QStringLiteral("Stored");
        QString missing = QStringLiteral("Not in the table");
        // The texts are written through the pointers, so the strings must live until the call
        // returns. A key without a row leaves its string as it was.
        LoadTitleTexts(languageDb, {{"Status.Stored", &stored}, {"Status.Missing", &missing}});
        EXPECT_EQ(stored, QStringLiteral("Sparad"));
        EXPECT_EQ(missing, QStringLiteral("Not in the table"));

        // The table holds pairs of key and built-in text, and load replaces only those the
        // database has. A key that was never listed gives an empty string.
        TitleTextTable table({{QStringLiteral("Status.Stored"), QStringLiteral("Stored")},
                              {QStringLiteral("Status.Missing"), QStringLiteral("Built in")}});
        table.load(languageDb);
        EXPECT_EQ(table.text(QStringLiteral("Status.Stored")), QStringLiteral("Sparad"));
        EXPECT_EQ(table.text(QStringLiteral("Status.Missing")), QStringLiteral("Built in"));
        EXPECT_EQ(table.text(QStringLiteral("Status.Unknown")), QString());
        EXPECT_EQ(languageDb.isOpen(), openBefore) << "an open database stays open";
    }
    // Without a database the built-in texts stand.
    LanguageDatabase none(db(QStringLiteral("missing.dat")), 2, log_);
    QString stored = QStringLiteral("Stored");
    // The database cannot be opened here, so the string must keep the text it had before the call.
    LoadTitleTexts(none, {{"Status.Stored", &stored}});
    EXPECT_EQ(stored, QStringLiteral("Stored"));
}
