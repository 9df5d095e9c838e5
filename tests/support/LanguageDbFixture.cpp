/*
 * Fills a fresh SQLite file with language rows and splits an error log into its entries.
 * WriteLanguageDb folds the result of every SQL step into one flag, so a failure anywhere makes
 * the whole call false.
 */
#include "support/LanguageDbFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace torvelle::test {

bool WriteLanguageDb(const QString& path, const std::vector<LanguageRow>& rows) {
    // An old file would still hold the tables, and CREATE TABLE would fail on them.
    QFile::remove(path);
    bool good = true;
    {
        // The inner block ends the life of db and query before removeDatabase runs; Qt warns that
        // the connection is still in use if a handle to it survives.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        good = db.open();
        QSqlQuery query(db);
        for (const char* table : {"tblComponents", "tblTitles"})
            good = good && query.exec(QStringLiteral("CREATE TABLE %1 (ComponentName TEXT, "
                                                     "DeutschValue TEXT, EnglishValue TEXT, "
                                                     "SvenskaValue TEXT)")
                                          .arg(QLatin1String(table)));
        good =
            good && query.exec(QStringLiteral("CREATE TABLE tblMessages (ID INTEGER, DeutschValue "
                                              "TEXT, EnglishValue TEXT, SvenskaValue TEXT)"));
        for (const LanguageRow& row : rows) {
            // Messages are keyed by number, the two other tables by component name.
            const QString keyColumn = row.table == QLatin1String("tblMessages")
                                          ? QStringLiteral("ID")
                                          : QStringLiteral("ComponentName");
            // After a failure the short circuit skips prepare and exec for the remaining rows; the
            // binds still run, without effect on the result.
            good = good &&
                   query.prepare(QStringLiteral("INSERT INTO %1 (%2, DeutschValue, "
                                                "EnglishValue, SvenskaValue) VALUES (?, ?, ?, ?)")
                                     .arg(row.table, keyColumn));
            query.addBindValue(row.key);
            query.addBindValue(row.deutsch);
            query.addBindValue(row.english);
            query.addBindValue(row.svenska);
            good = good && query.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return good;
}

QStringList ErrorLogLines(const QString& errorLogPath) {
    QFile file(errorLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "a\r\nb\r\n" gives two entries: the empty piece behind the last line end is dropped.
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QString BuiltLanguageDb() {
    return QStringLiteral(TORVELLE_BUILT_APP_DIR "/GUI/guilang.dat");
}

} // namespace torvelle::test
