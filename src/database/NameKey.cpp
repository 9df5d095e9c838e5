/*
 * Folds names to one case-insensitive key, in C++ directly and in SQL through a wrapper that calls
 * the same function.
 */
#include "database/NameKey.h"

#include "database/SqliteHandle.h"

#include <QSqlDatabase>
#include <QVariant>
#include <sqlite3.h>

namespace torvelle {

namespace {

void SqlNameKey(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Fetched before the byte count, because converting the value to UTF-8 here can change its
    // length.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray key = NameKey(QString::fromUtf8(bytes, sqlite3_value_bytes(argv[0]))).toUtf8();
    // SQLite must take its own copy, as key is destroyed on return.
    sqlite3_result_text(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

} // namespace

QString NameKey(const QString& name) {
    return name.toCaseFolded();
}

bool InstallNameKeyFunction(QSqlDatabase& db) {
    sqlite3* connection = SqliteHandle(db);
    // The registration belongs to this connection alone; each newly opened one needs its own.
    return connection &&
           sqlite3_create_function_v2(connection, "name_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                      nullptr, &SqlNameKey, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace torvelle
