// LIKE that ignores letter case for every alphabet, not only for A to Z.
#pragma once

#include <QString>

class QSqlDatabase;

namespace torvelle {

// Matches text against a LIKE pattern: "%" any run of characters, "_" one character, escape
// (when not null) makes the next character literal. Letter case is ignored (Unicode folding),
// so "müller%" finds Müller and "åsa" finds Åsa.
bool LikeMatches(const QString& pattern, const QString& text, QChar escape = QChar());

// Replaces the connection's LIKE by LikeMatches; false when the driver gives no SQLite handle.
bool InstallUnicodeLike(QSqlDatabase& db);

} // namespace torvelle
