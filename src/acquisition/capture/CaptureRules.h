// Rules of grabbing and recording that need no device: patient checks, movie names, log texts.
#pragma once

#include "core/PatientInfo.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace torvelle {

// The first of the five fields a grab or a recording needs (owner name, patient ID, patient
// name, date of birth, sex) that is empty, as its row of the patient field list (0 to 4); none
// when all are filled. A value of blanks only counts as empty.
std::optional<int> FirstMissingPatientField(const PatientInfo& patient);

// The key that tells one patient's movies from another's: owner name "^" patient name.
QString PatientKey(const PatientInfo& patient);

// The movie counter: restarts at 0 for a new patient key and counts up for the same one.
class MovieCounter {
public:
    // Called at every Start Rec.; returns the number of the movie about to be recorded.
    qint16 next(const QString& currentKey);
    // Called at the end of every press of a capture button.
    void rememberKey(const QString& currentKey) { lastKey_ = currentKey; }
    qint16 value() const { return counter_; }
    const QString& lastKey() const { return lastKey_; }

private:
    qint16 counter_ = 0;
    QString lastKey_;
};

// Patient data made safe as part of a file name: no "/" or "\", no run of two or more dots, no
// control characters (each becomes "_"); an empty result stays empty.
QString SafeFileNamePart(const QString& text);

// <moviesDir>/<owner name>^<patient name><n>.<extension> (mpg for MPEG-2, mp4 for H.264) with
// both names made safe.
QString MovieFilePath(const QString& moviesDir, const PatientInfo& patient, int counter,
                      const QString& extension = QStringLiteral("mpg"));

// The grab target in the watched folder; every grab overwrites it.
QString GrabFilePath(const QString& scansDir);

// The second texts of the debug-log entries of each capture event, in order.
QStringList PreviewStartedEntries(QSize video, QSize display, double frameRate);
QStringList RecordingStartedEntries(const QString& fileName, QSize recording, double frameRate);
QString RecordingCompletedEntry(const QString& fileName, bool success);
QStringList DeviceArrivalOrRemovalEntries(bool arrival, bool video, const QString& deviceName);

} // namespace torvelle
