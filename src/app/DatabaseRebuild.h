// A damaged local.mdb made anew from the store: the damaged file kept aside, a new one laid out
// from the template, its rows recorded from the stored files' own data by the reconciliation
// that follows, the archived marks taken from the audit trail.
#pragma once

#include <QDateTime>
#include <QString>

namespace torvelle {

class AppPaths;
class Log;
class PatientDatabase;
struct ReconcileReport;

struct DatabaseRenewal {
    bool renewed = false;
    QString problem; // what SQLite found wrong with the damaged file
    QString keptAs;  // where the damaged file is now
    QString failure; // why it could not be renewed; empty when it was, or did not need to be
    int imagesRecorded = 0;
    int patientsRegistered = 0;
    int archivedMarked = 0;
};

// When SQLite finds local.mdb damaged: closes the connection, sets the file aside and lays out a
// new one from the template. Logged under location; nothing happens to a whole database.
DatabaseRenewal RenewDamagedDatabase(const AppPaths& paths, PatientDatabase& db, Log& log,
                                     const QDateTime& now, const QString& location);

// After the reconciliation has recorded the stored images in the new database: their count, and
// the archived marks the audit trail of paths.logs() knows, set again. Logged under location.
void FinishRenewal(DatabaseRenewal& renewal, const ReconcileReport& report, const AppPaths& paths,
                   PatientDatabase& db, Log& log, const QString& location);

// One sentence for the log and the command line.
QString DescribeRenewal(const DatabaseRenewal& renewal);

} // namespace torvelle
