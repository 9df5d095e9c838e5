/*
 * Runs the table tool as a separate process and judges it from outside: by its exit code, its
 * output file and its error text. GoodTable builds a table that passes, and RunTool feeds a table
 * to the tool in a fresh temporary folder. Good and damaged tables then go through RunTool in both
 * modes, --database and --messages. Most damaged tables are the good one with a single bad row
 * added, so the complaint can be traced to that row.
 */
#include "support/TestProgramFolder.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A table the tool accepts: one caption, one title and every message.
QByteArray GoodTable() {
    // The opening rows also hold what the tool has to tolerate: a comment, an empty line, and one
    // row ending in CR LF among rows ending in LF.
    QByteArray table = "# comment line\n\ncomponent\tcmdOK\tOK\tOK\tOK\n"
                       "title\tlblPeriod\tZeitraum:\tExam. date:\tPeriod:\r\n";
    // The numbers must run from 1 to 45 without a gap, because a missing one is a fault. The exact
    // text of row 45 is also what the "a message missing" case cuts out.
    for (int n = 1; n <= 45; ++n)
        table += "message\t" + QByteArray::number(n) + "\tHinweis\tNote\tObservera\n";
    return table;
}

struct ToolRun {
    int exitCode;
    bool wroteOutput;
    QByteArray errors;
};

ToolRun RunTool(const QByteArray& table, const char* mode) {
    QTemporaryDir dir;
    const QString tablePath = dir.filePath("guilang.tsv");
    const QString output = dir.filePath(
        QLatin1String(mode) == QLatin1String("--database") ? "guilang.dat" : "BuiltinMessages.cpp");
    QFile file(tablePath);
    file.open(QIODevice::WriteOnly);
    file.write(table);
    file.close();
    QProcess tool;
    tool.start(QStringLiteral(TORVELLE_GUILANG_TOOL), {QLatin1String(mode), tablePath, output});
    // A tool that does not start or hangs for 30 seconds gives -1, which is neither the 0 nor the
    // 1 that the tests expect.
    if (!tool.waitForFinished(30000))
        return {-1, false, "timed out"};
    return {tool.exitCode(), QFile::exists(output), tool.readAllStandardError()};
}

} // namespace

TEST(LanguageTool, AGoodTableGivesTheDatabaseAndTheMessages) {
    // Also when a spreadsheet program saved it with a byte order mark.
    for (const QByteArray& table : {GoodTable(), "\xef\xbb\xbf" + GoodTable()}) {
        for (const char* mode : {"--database", "--messages"}) {
            const ToolRun run = RunTool(table, mode);
            EXPECT_EQ(run.exitCode, 0) << mode << run.errors.toStdString();
            EXPECT_TRUE(run.wroteOutput) << mode;
        }
    }
}

// A fault in the translators' table must stop the build rather than ship an empty caption.
TEST(LanguageTool, AFaultyTableStopsTheBuildAndWritesNothing) {
    struct Case {
        const char* what;
        QByteArray table;
        // Only a part of the error text, so the rest of the wording may change.
        const char* complaint;
    };
    // The last table states its length of 4, because its third byte is zero and would otherwise
    // end the array after two bytes.
    const Case cases[] = {
        {"empty cell", GoodTable() + "component\tcmdX\tX\t\tX\n", "empty"},
        {"blank cell", GoodTable() + "component\tcmdX\tX\t  \tX\n", "empty"},
        {"four cells", GoodTable() + "component\tcmdX\tX\tX\n", "5 tab-separated"},
        {"six cells", GoodTable() + "component\tcmdX\tX\tX\tX\tX\n", "5 tab-separated"},
        {"unknown kind", GoodTable() + "caption\tcmdX\tX\tX\tX\n", "unknown kind"},
        {"name twice", GoodTable() + "component\tcmdOK\tJa\tYes\tJa\n", "twice"},
        {"message 46", GoodTable() + "message\t46\tX\tX\tX\n", "not 1 to 45"},
        {"message not a number", GoodTable() + "message\tfive\tX\tX\tX\n", "not 1 to 45"},
        {"a message missing", GoodTable().replace("message\t45\tHinweis\tNote\tObservera\n", ""),
         "message 45 has no row"},
        {"not UTF-8 text at all", QByteArray("\xff\xfe\x00\x01", 4), "5 tab-separated"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"--database", "--messages"}) {
            const ToolRun run = RunTool(c.table, mode);
            EXPECT_EQ(run.exitCode, 1) << c.what << " " << mode;
            EXPECT_FALSE(run.wroteOutput) << c.what << " " << mode;
            EXPECT_TRUE(run.errors.contains(c.complaint))
                << c.what << ": " << run.errors.toStdString();
        }
    }
}
