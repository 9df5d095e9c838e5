// The owner name as the search compares it: one indexed column holds it for every patient.
#pragma once

#include <QString>

class QSqlDatabase;

namespace torvelle {

// The name with letter case folded in every alphabet ("Müller" and "MÜLLER" give "müller"). The
// search's prefix of a folded pattern is then a plain range of this text, which an index serves.
QString NameKey(const QString& name);

// Gives the connection name_key(text), NameKey as an SQL function, so that rows written without
// the key can be brought up to date in one statement. False when the driver gives no handle.
bool InstallNameKeyFunction(QSqlDatabase& db);

} // namespace torvelle
