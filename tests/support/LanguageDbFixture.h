// Language databases written by a test, and reading the error log a test produced.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace torvelle::test {

// One row of tblComponents, tblTitles or tblMessages; a null QVariant stores NULL.
struct LanguageRow {
    QString table;
    QVariant key;
    QVariant deutsch, english, svenska;
};

// Writes a language database with the three tables and the given rows; false on failure.
bool WriteLanguageDb(const QString& path, const std::vector<LanguageRow>& rows);

// The language database the build generates.
QString BuiltLanguageDb();

// The entries of an error log file, one per line; empty when there is no file.
QStringList ErrorLogLines(const QString& errorLogPath);

} // namespace torvelle::test
