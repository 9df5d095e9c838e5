/*
 * Fetches interface texts from a read-only SQLite file, using the value column of the chosen
 * language. The getters share one lookup and need the database open; the loaders open it, copy the
 * texts into memory and close it again. If it cannot be opened, messages come from the built-in
 * English table and titles keep the text they already hold. Opening may be tried again after a
 * failure, but one object logs only its first one.
 */
#include "core/Texts.h"

#include "core/Log.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>

namespace torvelle {

// The word becomes part of a column name in lookup, as in "SvenskaValue", so it must match the
// database's tables.
QString GetLanguageColumn(int language) {
    switch (language) {
    case 0:
        return QStringLiteral("Deutsch");
    case 2:
        return QStringLiteral("Svenska");
    default:
        return QStringLiteral("English");
    }
}

// Qt keeps connections in a global list by name; the random part stops two objects from sharing
// one. log is kept by reference and must outlive this object.
LanguageDatabase::LanguageDatabase(QString path, int language, Log& log)
    : path_(std::move(path)), column_(GetLanguageColumn(language)),
      connectionName_(QStringLiteral("guilang-") + QUuid::createUuid().toString(QUuid::Id128)),
      log_(log) {}

LanguageDatabase::~LanguageDatabase() {
    CloseLanguageDatabase();
    // Must come after closing and with no query or handle still in use; the other methods keep
    // theirs local for this reason.
    QSqlDatabase::removeDatabase(connectionName_);
}

bool LanguageDatabase::OpenLanguageDatabase() {
    if (isOpen())
        return true;
    QString error;
    if (QFileInfo(path_).isFile()) {
        // Reopening reuses the registered connection, since adding the name again would replace
        // it. The false keeps database() from opening it before the path and options are set.
        QSqlDatabase db =
            QSqlDatabase::contains(connectionName_)
                ? QSqlDatabase::database(connectionName_, false)
                : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(path_);
        // Read only: the program never changes its texts, and a missing file must not be
        // created empty by the driver.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            // SQLite may open a file without reading it, so a file that is no database shows up
            // only at the first query. An empty tblMessages passes, as the statement need not
            // return a row.
            QSqlQuery probe(db);
            if (probe.exec(QStringLiteral("SELECT 1 FROM tblMessages LIMIT 1")))
                return true;
            error = probe.lastError().text();
            // Leaves isOpen() false, so that lookups refuse and a later call tries again.
            db.close();
        } else {
            error = db.lastError().text();
        }
    } else {
        error = QStringLiteral("file not found");
    }
    if (!failureLogged_) {
        failureLogged_ = true;
        log_.LogError(-1,
                      QStringLiteral("Cannot open the language database %1: %2").arg(path_, error),
                      QStringLiteral("Texts OpenLanguageDatabase"));
    }
    return false;
}

void LanguageDatabase::CloseLanguageDatabase() {
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::database(connectionName_, false).close();
}

bool LanguageDatabase::isOpen() const {
    return QSqlDatabase::contains(connectionName_) &&
           QSqlDatabase::database(connectionName_, false).isOpen();
}

// Language 2 and a title give "SELECT SvenskaValue FROM tblTitles WHERE ComponentName = ?".
// lastError_ is not cleared by a success or a missing row, so it is meaningful only right after ok
// came back false.
QString LanguageDatabase::lookup(const char* table, const QString& keyColumn, const QVariant& key,
                                 bool* ok) const {
    if (ok)
        *ok = false;
    if (!isOpen()) {
        lastError_ = QStringLiteral("the language database is closed");
        return {};
    }
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    // The column name is one of three fixed words; only the key comes from outside.
    query.prepare(QStringLiteral("SELECT %1Value FROM %2 WHERE %3 = ?")
                      .arg(column_, QLatin1String(table), keyColumn));
    query.addBindValue(key);
    if (!query.exec()) {
        lastError_ = query.lastError().text();
        return {};
    }
    // No row is a valid answer, unlike a NULL value below: ok becomes true and lastError_ stays
    // untouched.
    if (!query.next()) {
        if (ok)
            *ok = true;
        return {};
    }
    const QVariant value = query.value(0);
    if (value.isNull()) {
        lastError_ = QStringLiteral("the stored %1 text is NULL").arg(column_);
        return {};
    }
    if (ok)
        *ok = true;
    return value.toString();
}

QString LanguageDatabase::GetComponentText(const QString& componentName, bool* ok) const {
    return lookup("tblComponents", QStringLiteral("ComponentName"), componentName, ok);
}

QString LanguageDatabase::GetTitleText(const QString& componentName) const {
    return lookup("tblTitles", QStringLiteral("ComponentName"), componentName, nullptr);
}

QString LanguageDatabase::GetMessageText(int number) const {
    return ExpandMessageLineBreaks(lookup("tblMessages", QStringLiteral("ID"), number, nullptr));
}

// Minutes are not split into hours: 3725 gives 62 and 5, shown as "62:05". The seconds are padded
// to two digits, and a negative duration shows as "0:00".
QString MinutesSecondsText(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ExpandMessageLineBreaks(QString text) {
    text.replace(QLatin1String(";;;"), QLatin1String("\r\n"));
    return text;
}

// Numbers start at 1, so number 45 reads element 44, and 0 or 46 gives an empty text.
QString MessageTable::message(int number) const {
    return number >= 1 && number <= messages_.size() ? messages_.at(number - 1) : QString();
}

void MessageTable::set(int number, const QString& text) {
    if (number >= 1 && number <= messages_.size())
        messages_[number - 1] = text;
}

// Closes the database even if the caller had it open, unlike the title loaders. The built-in
// messages replace the table as a whole, not single messages that are missing.
MessageTable LoadMessages(LanguageDatabase& db) {
    if (!db.OpenLanguageDatabase())
        return BuiltinEnglishMessages();
    MessageTable table;
    for (int n = 1; n <= table.size(); ++n)
        table.set(n, db.GetMessageText(n));
    db.CloseLanguageDatabase();
    return table;
}

namespace {

// Runs read with the database open; a database that was open already stays open.
template <typename Read> void WithOpenDatabase(LanguageDatabase& db, Read read) {
    // Remembered before opening, so that a caller's open database is not closed under it. If
    // opening fails, read does not run and the texts stay as they are.
    const bool wasOpen = db.isOpen();
    if (!wasOpen && !db.OpenLanguageDatabase())
        return;
    read();
    if (!wasOpen)
        db.CloseLanguageDatabase();
}

// An empty result may mean a missing row, a NULL, a failed query or an empty stored text; all of
// them keep the present text.
void ReadTitle(const LanguageDatabase& db, const QString& key, QString& text) {
    if (const QString stored = db.GetTitleText(key); !stored.isEmpty())
        text = stored;
}

} // namespace

void LoadTitleTexts(LanguageDatabase& db, std::span<const TitleText> titles) {
    WithOpenDatabase(db, [&] {
        for (const TitleText& title : titles)
            ReadTitle(db, QLatin1String(title.key), *title.text);
    });
}

void LoadTitleTexts(LanguageDatabase& db, std::initializer_list<TitleText> titles) {
    // The explicit span selects the other overload; the list's elements live until the call
    // returns.
    LoadTitleTexts(db, std::span<const TitleText>(titles.begin(), titles.size()));
}

void TitleTextTable::load(LanguageDatabase& db) {
    WithOpenDatabase(db, [&] {
        for (auto& [key, text] : texts_)
            ReadTitle(db, key, text);
    });
}

// Uses find because operator[] would insert an entry for an unknown key.
QString TitleTextTable::text(const QString& key) const {
    const auto it = texts_.find(key);
    return it != texts_.end() ? it->second : QString();
}

} // namespace torvelle
