// PatID.txt: the next generated patient ID, a whole number on one line.
#pragma once

#include <QString>
#include <optional>

namespace torvelle {

struct PatientIdRead {
    bool exists = false;
    std::optional<qint64> counter; // the last number of the file; empty when unreadable
    QString error;                 // why the counter could not be read
};

// Reads every number of the file (separated by line breaks, blanks or commas); the last counts.
// The number is read as the text it is, so the counter goes on past 32767; a word that is no
// whole number (or one beyond 64 bits) makes the read fail.
PatientIdRead ReadPatientIdFile(const QString& path);

// Rewrites the file with the counter as its only line (CR LF), replacing it atomically.
bool WritePatientIdFile(const QString& path, qint64 counter);

} // namespace torvelle
