#include "database/PatientDatabase.h"

#include "core/Log.h"
#include "database/NameKey.h"
#include "database/OrderKeys.h"
#include "database/UnicodeLike.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>

namespace torvelle {

namespace {

// SQLite's own error number where it gives one, else -1.
qint32 ErrorNumber(const QSqlError& error) {
    bool ok = false;
    const int number = error.nativeErrorCode().toInt(&ok);
    return ok ? number : -1;
}

QString ErrorText(const QSqlError& error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

} // namespace

PatientDatabase::PatientDatabase(QString path, Log& log)
    : path_(std::move(path)),
      connectionName_(QStringLiteral("local-") + QUuid::createUuid().toString(QUuid::Id128)),
      log_(log) {}

PatientDatabase::~PatientDatabase() {
    close();
    QSqlDatabase::removeDatabase(connectionName_);
}

bool PatientDatabase::isOpen() const {
    return QSqlDatabase::contains(connectionName_) &&
           QSqlDatabase::database(connectionName_, false).isOpen();
}

bool PatientDatabase::open() {
    if (isOpen())
        return true;
    lastOpenError_.clear();
    if (!QFileInfo(path_).isFile()) {
        lastOpenError_ = QStringLiteral("Cannot open %1: file not found").arg(path_);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(connectionName_)
                          ? QSqlDatabase::database(connectionName_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    // mode=rw: a file that vanished between the check and the open is not created empty. The
    // busy time-out bounds how long the window waits for another process holding a lock.
    db.setDatabaseName(QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=1000"));
    if (!db.open()) {
        lastOpenError_ = QStringLiteral("Cannot open %1: %2").arg(path_, ErrorText(db.lastError()));
        return false;
    }
    // The owner search ignores letter case for umlauts and Swedish letters too. Installed before
    // any statement runs: SQLite refuses to replace a function while a statement is active.
    InstallUnicodeLike(db);
    InstallNameKeyFunction(db);
    InstallOrderKeyFunctions(db);
    // SQLite reads the file lazily; a file that is not a database fails only here.
    QSqlQuery probe(db);
    const bool readable = probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!readable)
        lastOpenError_ =
            QStringLiteral("Cannot open %1: %2").arg(path_, ErrorText(probe.lastError()));
    probe.finish();
    if (!readable) {
        db.close();
        return false;
    }
    BringUpToDate();
    return true;
}

void PatientDatabase::AddOrderKeys() {
    const QString location = QStringLiteral("PatientDatabase BringUpToDate");
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    orderKeys_ = db.record(QStringLiteral("Patient")).contains(QStringLiteral("OwnerOrder")) &&
                 db.tables().contains(QStringLiteral("OrderKeys"));
    if (orderKeys_)
        return;
    // The keys are left empty: the first sort writes them in the interface language.
    if (!Begin(location))
        return;
    bool added = true;
    for (const char* column :
         {"OwnerOrder BLOB", "PatientOrder BLOB", "IdOrder TEXT", "BirthOrder TEXT"}) {
        const QString definition = QString::fromLatin1(column);
        const QString name = definition.section(QLatin1Char(' '), 0, 0);
        added =
            added &&
            Execute(QStringLiteral("ALTER TABLE Patient ADD COLUMN %1").arg(definition), {},
                    location) &&
            Execute(
                QStringLiteral("CREATE INDEX IF NOT EXISTS Patient_%1 ON Patient (%1)").arg(name),
                {}, location);
    }
    added = added && Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS OrderKeys (Locale TEXT)"),
                             {}, location);
    if (!added || !Commit(location)) {
        Rollback(location);
        return;
    }
    orderKeys_ = true;
}

void PatientDatabase::BringUpToDate() {
    const QString location = QStringLiteral("PatientDatabase BringUpToDate");
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    AddOrderKeys();
    nameKey_ = db.record(QStringLiteral("Patient")).contains(QStringLiteral("LastNameKey"));
    if (!nameKey_) {
        // A file of an older version: the column and its index are added, every row stays.
        if (!Begin(location))
            return;
        const bool added =
            Execute(QStringLiteral("ALTER TABLE Patient ADD COLUMN LastNameKey TEXT"), {},
                    location) &&
            Execute(QStringLiteral("DROP INDEX IF EXISTS Patient_LastName"), {}, location) &&
            Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS Patient_Search ON Patient "
                                   "(LastNameKey, FirstName, PATID, LastName, Birthdate, Sex)"),
                    {}, location) &&
            Execute(QStringLiteral("UPDATE Patient SET LastNameKey = name_key(LastName)"), {},
                    location);
        if (!added || !Commit(location)) {
            Rollback(location);
            return;
        }
        nameKey_ = true;
        return;
    }
    // Rows written by another program (the sqlite3 shell, an import) lack the key; the index
    // finds them at once, so this costs nothing when there are none.
    std::optional<QSqlQuery> missing =
        Run(QStringLiteral("SELECT 1 FROM Patient WHERE LastNameKey IS NULL AND LastName IS NOT "
                           "NULL LIMIT 1"),
            {}, location);
    const bool anyMissing = missing && missing->next();
    missing.reset();
    if (anyMissing)
        Execute(QStringLiteral("UPDATE Patient SET LastNameKey = name_key(LastName) WHERE "
                               "LastNameKey IS NULL AND LastName IS NOT NULL"),
                {}, location);
}

bool PatientDatabase::Begin(const QString& location) {
    return Execute(QStringLiteral("BEGIN IMMEDIATE"), {}, location).has_value();
}

bool PatientDatabase::Commit(const QString& location) {
    return Execute(QStringLiteral("COMMIT"), {}, location).has_value();
}

void PatientDatabase::Rollback(const QString& location) {
    (void)location;
    // Quiet: after a failed BEGIN there is nothing to undo, and SQLite's complaint that no
    // transaction is active says nothing the caller has not logged already.
    if (!isOpen())
        return;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.exec(QStringLiteral("ROLLBACK"));
}

void PatientDatabase::close() {
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::database(connectionName_, false).close();
}

bool PatientDatabase::EnsureOpen(const QString& location) {
    if (open())
        return true;
    log_.LogError(-1, lastOpenError_, location);
    return false;
}

std::optional<QSqlQuery> PatientDatabase::Run(const QString& statement, const QVariantList& values,
                                              const QString& location) {
    if (!isOpen()) {
        log_.LogError(-1, QStringLiteral("Database %1 is not open: %2").arg(path_, statement),
                      location);
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.setForwardOnly(true);
    bool ok = query.prepare(statement);
    if (ok) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        const QSqlError error = query.lastError();
        log_.LogError(ErrorNumber(error), ErrorText(error) + QStringLiteral(" in: ") + statement,
                      location);
        return std::nullopt;
    }
    return query;
}

std::optional<int> PatientDatabase::Execute(const QString& statement, const QVariantList& values,
                                            const QString& location) {
    std::optional<QSqlQuery> query = Run(statement, values, location);
    if (!query)
        return std::nullopt;
    return query->numRowsAffected();
}

} // namespace torvelle
