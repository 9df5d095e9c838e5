/*
 * Gives each test a program folder with its own copy of the template database, and helpers that
 * fill that database and read it back as text. The constructor must copy the file before anything
 * opens the connection, and it pins the session's clock. The helpers open the connection
 * themselves: StorePatient closes it again, while rows() leaves it open.
 */
#include "DatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

namespace torvelle::test {

void SetPatientRows(PatientSession& s, const QString& owner, const QString& id,
                    const QString& patient, const QString& birth, const QString& sex) {
    s.fields().setValue(PatientField::OwnerName, owner);
    s.fields().setValue(PatientField::PatientId, id);
    s.fields().setValue(PatientField::PatientName, patient);
    s.fields().setValue(PatientField::BirthDate, birth);
    s.fields().setValue(PatientField::Sex, sex);
}

void StorePatient(DatabaseFixture& f, const PatientRow& row) {
    f.db.open();
    InsertPatient(f.db, row, QStringLiteral("test"));
    f.db.close();
}

QDateTime FixedNow() {
    return QDateTime(QDate(2009, 3, 7), QTime(10, 15));
}

DatabaseFixture::DatabaseFixture()
    : paths(folder.path()), log(paths.logs()), db(paths.localDb(), log),
      session(db, settings, log) {
    QFile::copy(paths.templateDb(), paths.localDb());
    // QFile::copy carries the template's permissions over, so a read-only template would otherwise
    // give a database that cannot be written.
    QFile::setPermissions(paths.localDb(), QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(paths.dcmImg());
    QDir().mkpath(paths.raw());
    session.now = [] { return FixedNow(); };
}

QStringList DatabaseFixture::errorLines() const {
    QFile file(log.errorLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the piece after the final line end, so last() is a real entry.
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QStringList DatabaseFixture::rows(const QString& select) {
    db.open();
    std::optional<QSqlQuery> query = db.Run(select, {}, QStringLiteral("test"));
    QStringList result;
    // A statement that gives no query yields an empty list, just like one without rows.
    while (query && query->next()) {
        QStringList cells;
        for (int i = 0; i < query->record().count(); ++i)
            cells.append(query->value(i).toString());
        result.append(cells.join(QLatin1Char('|')));
    }
    return result;
}

QString DatabaseFixture::storedFile(const QString& rel, const QDateTime& modified,
                                    const QByteArray& body) {
    folder.write(rel, body);
    const QString path = folder.file(rel);
    QFile file(path);
    // The time can only be set on an open file, and ReadWrite keeps the body just written.
    file.open(QIODevice::ReadWrite);
    file.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

} // namespace torvelle::test
