// A program folder with a fresh local.mdb made from the built template, and its connection.
#pragma once

#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"
#include "database/Statements.h"
#include "support/TestProgramFolder.h"

#include <QDateTime>
#include <QStringList>

namespace torvelle::test {

class DatabaseFixture {
public:
    DatabaseFixture();

    // The error log's lines so far.
    QStringList errorLines() const;
    // Rows of a statement read as text, one "a|b|c" text per row; for checking what is stored.
    QStringList rows(const QString& select);
    // Writes a file below dcmImg (or another folder) with a modification time.
    QString storedFile(const QString& rel, const QDateTime& modified, const QByteArray& body = "x");

    TestProgramFolder folder;
    AppPaths paths;
    Log log;
    Settings settings;
    PatientDatabase db;
    PatientSession session;
};

// Fills field rows 1 to 5: owner, ID, patient, birth date, sex.
void SetPatientRows(PatientSession& session, const QString& owner, const QString& id,
                    const QString& patient, const QString& birth = "12.05.2004",
                    const QString& sex = "M");
// Stores one patient row directly and closes the connection again.
void StorePatient(DatabaseFixture& f, const PatientRow& row);

// 7 March 2009, 10:15 local time: a fixed "now" for the clock of a session.
QDateTime FixedNow();

} // namespace torvelle::test

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
