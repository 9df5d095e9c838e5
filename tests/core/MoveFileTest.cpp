/*
 * Checks the three ways a move can end, with real files and a real log. A successful move replaces
 * the target, a missing source returns false without a log entry, and a move that fails returns
 * false with one. PendingPaths is emptied in the first two cases.
 */
#include "core/MoveFile.h"

#include "core/Log.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;

namespace {
void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(MoveFile, ReplacesTheTargetAndEmptiesThePendingPaths) {
    QTemporaryDir tmp;
    Log log(tmp.filePath("Logs"));
    Write(tmp.filePath("new.dcm"), "new");
    Write(tmp.filePath("old.dcm"), "old");
    PendingPaths pending{tmp.filePath("new.dcm"), tmp.filePath("old.dcm")};
    // The source and target arguments are the very strings that the call empties in pending, so
    // the clearing must not come before their last use.
    EXPECT_TRUE(MoveFile(pending.source, pending.target, pending, log));
    EXPECT_EQ(Read(tmp.filePath("old.dcm")), "new");
    EXPECT_FALSE(QFile::exists(tmp.filePath("new.dcm")));
    EXPECT_TRUE(pending.source.isEmpty() && pending.target.isEmpty());
}

TEST(MoveFile, MissingSourceChangesNothingButEmptiesThePendingPaths) {
    QTemporaryDir tmp;
    Log log(tmp.filePath("Logs"));
    Write(tmp.filePath("old.dcm"), "old");
    PendingPaths pending{tmp.filePath("gone.dcm"), tmp.filePath("old.dcm")};
    EXPECT_FALSE(MoveFile(pending.source, pending.target, pending, log));
    EXPECT_EQ(Read(tmp.filePath("old.dcm")), "old");
    EXPECT_TRUE(pending.source.isEmpty() && pending.target.isEmpty());
    // The log file is made by the first entry, so its absence shows that a missing source was not
    // logged as an error.
    EXPECT_FALSE(QFile::exists(log.errorLogPath()));
}

TEST(MoveFile, FailureIsLoggedAndKeepsTheSource) {
    QTemporaryDir tmp;
    Log log(tmp.filePath("Logs"));
    Write(tmp.filePath("new.dcm"), "new");
    PendingPaths pending;
    // The source exists but the target's folder does not, and the call is expected to fail rather
    // than create it.
    EXPECT_FALSE(
        MoveFile(tmp.filePath("new.dcm"), tmp.filePath("no/such/dir/x.dcm"), pending, log));
    EXPECT_EQ(Read(tmp.filePath("new.dcm")), "new");
    EXPECT_TRUE(Read(log.errorLogPath()).contains("Global MoveFile"));
}
