// PatID.txt: the next generated patient ID, a 16-bit number on one line.
#pragma once

#include <QString>
#include <optional>

namespace torvelle {

struct PatientIdRead {
    bool exists = false;
    std::optional<qint16> counter; // the last number of the file; empty when unreadable
    QString error;                 // why the counter could not be read
};

// Reads every number of the file (separated by line breaks, blanks or commas); the last counts.
// A number outside -32768..32767 or a word that is no number makes the read fail.
PatientIdRead ReadPatientIdFile(const QString& path);

// Rewrites the file with the counter as its only line (CR LF), replacing it atomically.
bool WritePatientIdFile(const QString& path, qint16 counter);

} // namespace torvelle
