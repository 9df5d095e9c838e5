// The one shared connection to local.mdb and the funnel every statement goes through.
#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

namespace torvelle {

class Log;

class PatientDatabase {
public:
    // path: the database file (local.mdb). The connection starts closed.
    PatientDatabase(QString path, Log& log);
    ~PatientDatabase();
    PatientDatabase(const PatientDatabase&) = delete;
    PatientDatabase& operator=(const PatientDatabase&) = delete;

    bool isOpen() const;
    // Opens the connection when it is closed. A missing file is never created, a file that is
    // not a database does not count as open. On failure the reason is in lastOpenError().
    bool open();
    void close();
    QString lastOpenError() const { return lastOpenError_; }

    // The two quiet forms: failures are ignored and never reported.
    void OpenDatabase() { open(); }
    void CloseDatabase() { close(); }

    // Opens the connection when it is closed; a failure is logged under location.
    bool EnsureOpen(const QString& location);

    // Runs one statement with its values bound in order ("?" placeholders). A statement that
    // cannot run is logged with its text and the engine's error under location and gives
    // nothing; values never become part of the statement text.
    std::optional<QSqlQuery> Run(const QString& statement, const QVariantList& values,
                                 const QString& location);
    // Like Run, for statements without a result; the number of rows changed, or nothing.
    std::optional<int> Execute(const QString& statement, const QVariantList& values,
                               const QString& location);

    // A transaction through the same funnel: every statement of it takes effect together, or
    // none does. Begin takes the write lock at once, so a locked database fails before anything
    // else has been done.
    bool Begin(const QString& location);
    bool Commit(const QString& location);
    // Quiet: the failure that led here has been logged.
    void Rollback(const QString& location = {});

    // The Patient table has the folded owner-name column LastNameKey (NameKey.h). An older file
    // gets it when it is opened; while that cannot be done (a read-only or locked file) the
    // statements work without it.
    bool hasNameKey() const { return nameKey_; }
    // The Patient table has the sort key columns and the OrderKeys table (OrderKeys.h); an older
    // file gets them when it is opened.
    bool hasOrderKeys() const { return orderKeys_; }

    const QString& path() const { return path_; }
    Log& log() { return log_; }

private:
    void BringUpToDate();
    void AddOrderKeys();

    QString path_;
    QString connectionName_;
    Log& log_;
    QString lastOpenError_;
    bool nameKey_ = false;
    bool orderKeys_ = false;
};

} // namespace torvelle
