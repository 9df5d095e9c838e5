/*
 * Reads the last whole number out of a small text file and writes one back; a read ends as no
 * file, an error text, or a counter.
 */
#include "database/PatientIdCounter.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace torvelle {

PatientIdRead ReadPatientIdFile(const QString& path) {
    PatientIdRead result;
    result.exists = QFileInfo(path).isFile();
    if (!result.exists)
        return result;
    QFile file(path);
    // A counter file is a few bytes; anything large is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 65536) {
        result.error = QStringLiteral("Cannot read %1").arg(path);
        return result;
    }
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList words =
        QString::fromLatin1(file.readAll()).split(separators, Qt::SkipEmptyParts);
    std::optional<qint64> last;
    for (const QString& word : words) {
        bool ok = false;
        const qint64 number = word.toLongLong(&ok);
        if (!ok) {
            result.error = QStringLiteral("%1 holds %2, which is no patient ID number")
                               .arg(path, word.left(40));
            return result;
        }
        // Each number replaces the one before, so "7, 12" yields 12; a bad word, even after good
        // numbers, returns early with counter still empty.
        last = number;
    }
    if (!last)
        result.error = QStringLiteral("%1 holds no number").arg(path);
    // Still empty for a blank file, so counter and error are never both set.
    result.counter = last;
    return result;
}

bool WritePatientIdFile(const QString& path, qint64 counter) {
    return WriteBytesAtomically(path, QByteArray::number(counter) + "\r\n");
}

} // namespace torvelle
