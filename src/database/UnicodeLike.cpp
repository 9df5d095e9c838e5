/*
 * Gives one SQLite connection a LIKE that folds letter case across Unicode. InstallUnicodeLike
 * registers SqlLike for the two- and three-argument forms; SQLite then calls it to evaluate LIKE,
 * and it passes the decoded arguments to LikeMatches, which folds both sides and lets Match
 * compare them. No state is kept between calls, and the registration belongs to the connection, so
 * another connection needs its own.
 */
#include "database/UnicodeLike.h"

#include "database/SqliteHandle.h"

#include <QList>
#include <QSqlDatabase>
#include <QVariant>
#include <sqlite3.h>

namespace torvelle {

namespace {

bool Match(const QList<uint>& p, const QList<uint>& s, uint escape, bool hasEscape) {
    // Two cursors with one remembered "%" to fall back to: linear in practice, never recursive.
    qsizetype i = 0, j = 0, starP = -1, starS = 0;
    const qsizetype m = p.size(), n = s.size();
    while (j < n) {
        if (i < m) {
            uint c = p[i];
            qsizetype length = 1;
            bool literal = false;
            // An escape at the very end of the pattern has nothing to protect and matches itself.
            if (hasEscape && c == escape && i + 1 < m) {
                c = p[i + 1];
                length = 2;
                literal = true;
            }
            if (!literal && c == '%') {
                starP = i++;
                starS = j;
                continue;
            }
            if ((!literal && c == '_') || c == s[j]) {
                i += length;
                ++j;
                continue;
            }
        }
        if (starP < 0)
            return false;
        // The last "%" takes one more character and matching resumes behind it: for "%ab" on
        // "aab", b fails against the second a, so the retry starts at that a and succeeds.
        i = starP + 1;
        j = ++starS;
    }
    while (i < m && p[i] == '%')
        ++i;
    return i == m;
}

QString Text(sqlite3_value* value) {
    // The text must be fetched before the byte count: fetching may convert the value to UTF-8,
    // which changes its length.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QString::fromUtf8(bytes, sqlite3_value_bytes(value));
}

// like(pattern, text [, escape]) as SQLite calls it for "text LIKE pattern [ESCAPE escape]".
void SqlLike(sqlite3_context* context, int argc, sqlite3_value** argv) {
    for (int k = 0; k < argc; ++k) {
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    }
    QChar escape;
    if (argc == 3) {
        const QString e = Text(argv[2]);
        if (e.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e.at(0);
    }
    sqlite3_result_int(context, LikeMatches(Text(argv[0]), Text(argv[1]), escape) ? 1 : 0);
}

} // namespace

bool LikeMatches(const QString& pattern, const QString& text, QChar escape) {
    // Comparing code points instead of UTF-16 units lets "_" take a character stored as a
    // surrogate pair whole.
    return Match(pattern.toCaseFolded().toUcs4(), text.toCaseFolded().toUcs4(),
                 escape.toCaseFolded().unicode(), !escape.isNull());
}

bool InstallUnicodeLike(QSqlDatabase& db) {
    sqlite3* connection = SqliteHandle(db);
    if (!connection)
        return false;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    return sqlite3_create_function_v2(connection, "like", 2, flags, nullptr, &SqlLike, nullptr,
                                      nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(connection, "like", 3, flags, nullptr, &SqlLike, nullptr,
                                      nullptr, nullptr) == SQLITE_OK;
}

} // namespace torvelle
