/*
 * Turns patient data and capture events into plain values: a missing-field row, a movie number,
 * file paths and log texts, without touching a device or the disk. Patient names pass through
 * SafeFileNamePart before they enter a movie path, while PatientKey keeps them raw because it is
 * only compared. The sole state is in MovieCounter, whose next() compares against the key that
 * rememberKey() stored earlier.
 */
#include "acquisition/capture/CaptureRules.h"

#include <QDir>
#include <QRegularExpression>

namespace torvelle {

std::optional<int> FirstMissingPatientField(const PatientInfo& patient) {
    // The order here is the result: with only patientName blank, the loop returns 2.
    const QString* fields[] = {&patient.ownerName, &patient.patientId, &patient.patientName,
                               &patient.birthDate, &patient.sex};
    for (int row = 0; row < 5; ++row) {
        if (fields[row]->trimmed().isEmpty())
            return row;
    }
    return std::nullopt;
}

QString PatientKey(const PatientInfo& patient) {
    return patient.ownerName + QLatin1Char('^') + patient.patientName;
}

qint16 MovieCounter::next(const QString& currentKey) {
    // lastKey_ is not updated here, so until rememberKey() runs, repeated calls with a new key
    // keep returning 0.
    if (currentKey != lastKey_)
        counter_ = 0;
    else
        counter_ = qint16(counter_ + 1);
    return counter_;
}

QString SafeFileNamePart(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                            c.category() == QChar::Other_Control || c.unicode() == 0;
        safe.append(unsafe ? QLatin1Char('_') : c);
    }
    static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
    // A whole run becomes one underscore, after the separators were replaced: "../a" turns into
    // "__a", while a single dot stays.
    safe.replace(dots, QStringLiteral("_"));
    return safe;
}

QString MovieFilePath(const QString& moviesDir, const PatientInfo& patient, int counter,
                      const QString& extension) {
    // The number follows the patient name directly: owner "A", patient "B" and counter 2 give
    // "A^B2.mpg". The extension is used unchecked.
    const QString name = SafeFileNamePart(patient.ownerName) + QLatin1Char('^') +
                         SafeFileNamePart(patient.patientName) + QString::number(counter) +
                         QLatin1Char('.') + extension;
    return QDir(moviesDir).filePath(name);
}

QString GrabFilePath(const QString& scansDir) {
    return QDir(scansDir).filePath(QStringLiteral("quarnel.jpg"));
}

namespace {
// There is a space only before the x: 640 by 480 gives "640 x480".
QString Size(QSize size) {
    return QString::number(size.width()) + QStringLiteral(" x") + QString::number(size.height());
}
} // namespace

QStringList PreviewStartedEntries(QSize video, QSize display, double frameRate) {
    return {QString(), QStringLiteral("video size: ") + Size(video),
            QStringLiteral("display size: ") + Size(display),
            QStringLiteral("current frame rate: ") + QString::number(frameRate, 'f', 2) +
                QStringLiteral(" fps."),
            QString()};
}

QStringList RecordingStartedEntries(const QString& fileName, QSize recording, double frameRate) {
    // One decimal here against two in the preview entries: 29.97 is logged as "30.0".
    return {QStringLiteral("-recording to ") + fileName + QLatin1Char(':'), Size(recording),
            QStringLiteral("-current frame rate: ") + QString::number(frameRate, 'f', 1) +
                QStringLiteral(" fps.")};
}

QString RecordingCompletedEntry(const QString& fileName, bool success) {
    return fileName + (success ? QStringLiteral(" successfully created.")
                               : QStringLiteral(" recording failed."));
}

QStringList DeviceArrivalOrRemovalEntries(bool arrival, bool video, const QString& deviceName) {
    return {(video ? QStringLiteral("video device ") : QStringLiteral("audio device ")) +
                (arrival ? QStringLiteral(" arrival:") : QStringLiteral(" removal:")),
            deviceName};
}

} // namespace torvelle
