/*
 * Turns requests about patients and images into SQL with bound values and turns the result rows
 * back into plain structs. Whole functions share two habits: texts go in through Text and, for
 * most reads, come out through Column, so a null never reaches a comparison and never leaves as
 * one. Reads return nothing when the statement fails, which keeps a failure apart from an empty
 * result. Writes report only whether the statement ran, not whether a row matched. No function
 * here opens the connection or begins a transaction, so that is left to the caller, along with any
 * grouping of several calls.
 */
#include "database/Statements.h"

#include "database/DateText.h"
#include "database/NameKey.h"
#include "database/PatientDatabase.h"
#include "database/PatientSearch.h"

#include <QSqlQuery>
#include <QVariant>

namespace torvelle {

namespace {

// A text value exactly as given; a null text is stored as an empty one, never as NULL, so that
// equality matches it.
QVariant Text(const QString& value) {
    return value.isNull() ? QVariant(QLatin1String("")) : value;
}

// A result column read as text: NULL reads as empty.
QString Column(const QSqlQuery& query, int index) {
    const QVariant value = query.value(index);
    return value.isNull() ? QString() : value.toString();
}

// Both conditions begin with a space because they are appended directly to a statement. Their
// placeholders are filled by PatientKey, so a change to one needs the same change there.
const QString kPatientMatch = QStringLiteral(" WHERE PATID = ?");
const QString kPatientAndNamesMatch =
    QStringLiteral(" WHERE PATID = ? AND LastName = ? AND FirstName = ?");

// The values for kPatientMatch or kPatientAndNamesMatch, in placeholder order: the owner goes to
// LastName, the patient's name to FirstName. The flag must be the one that chose the condition, or
// the number of values does not fit the placeholders.
QVariantList PatientKey(const QString& id, const QString& owner, const QString& patient,
                        bool unique) {
    if (unique)
        return {Text(id)};
    return {Text(id), Text(owner), Text(patient)};
}

} // namespace

// Makes an underscore in a LIKE pattern stand for itself while % stays a wildcard: a_b% becomes
// a\_b%. SQLite has no escape character by default, so the statement using the result must say
// ESCAPE '\'.
QString EscapeLikePattern(const QString& pattern) {
    QString escaped;
    escaped.reserve(pattern.size() + 4);
    for (const QChar c : pattern) {
        // The backslash is doubled too; otherwise one typed before % would turn that wildcard into
        // a plain character.
        if (c == QLatin1Char('\\') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

// With unique IDs the names are ignored. A count always yields one row, so an unknown patient
// gives 0, and a missing row can only mean a failure.
std::optional<int> CountPatients(PatientDatabase& db, const QString& patientId,
                                 const QString& ownerName, const QString& patientName,
                                 bool uniquePatientId, const QString& location) {
    std::optional<QSqlQuery> query =
        db.Run(QStringLiteral("SELECT count(PATID) AS PATCOUNT FROM Patient") +
                   (uniquePatientId ? kPatientMatch : kPatientAndNamesMatch),
               PatientKey(patientId, ownerName, patientName, uniquePatientId), location);
    if (!query || !query->next())
        return std::nullopt;
    return query->value(0).toInt();
}

bool InsertPatient(PatientDatabase& db, const PatientRow& row, const QString& location) {
    QVariantList values{Text(row.patientId), Text(row.patientName), Text(row.ownerName),
                        Text(row.birthDate), Text(row.sex)};
    // The statement may name LastNameKey only where the database has that column; SQLite rejects a
    // statement with an unknown column.
    if (!db.hasNameKey())
        return db
            .Execute(QStringLiteral("INSERT INTO Patient (PATID, FirstName, LastName, Birthdate, "
                                    "Sex) VALUES (?, ?, ?, ?, ?)"),
                     values, location)
            .has_value();
    values.append(Text(NameKey(row.ownerName)));
    return db
        .Execute(QStringLiteral("INSERT INTO Patient (PATID, FirstName, LastName, Birthdate, Sex, "
                                "LastNameKey) VALUES (?, ?, ?, ?, ?, ?)"),
                 values, location)
        .has_value();
}

// Works in two steps: finds the rowid of the first match, then updates that single row. A patient
// who is not there is no failure: the result is true and found stays false. As found is set before
// the update runs, it can be true although the function returns false.
bool UpdatePatient(PatientDatabase& db, const QString& startPatientId, const QString& ownerName,
                   const QString& patientName, bool uniquePatientId, const PatientRow& row,
                   const QString& location, bool* found) {
    if (found)
        *found = false;
    // When two patients share an ID the row to change is the one with the dialog's names, not
    // merely the first one with that ID.
    std::optional<QSqlQuery> select =
        db.Run(QStringLiteral("SELECT rowid FROM Patient") +
                   (uniquePatientId ? kPatientMatch : kPatientAndNamesMatch) +
                   QStringLiteral(" ORDER BY rowid LIMIT 1"),
               PatientKey(startPatientId, ownerName, patientName, uniquePatientId), location);
    if (!select)
        return false;
    if (!select->next())
        return true;
    // The row is addressed by rowid from here on, because the ID and names that found it are among
    // the values being replaced. The value has to be read before finish(), which discards the
    // result and ends the read before the write starts.
    const qint64 rowId = select->value(0).toLongLong();
    select->finish();
    if (found)
        *found = true;
    QVariantList values{Text(row.ownerName), Text(row.patientId), Text(row.patientName),
                        Text(row.birthDate), Text(row.sex)};
    QString statement = QStringLiteral(
        "UPDATE Patient SET LastName = ?, PATID = ?, FirstName = ?, Birthdate = ?, Sex = ?");
    // The search's copy of the owner name changes with it.
    if (db.hasNameKey()) {
        // Placeholder and value are added together, to keep the two in step. The sort keys below
        // are set to a literal NULL and so need no value.
        statement += QStringLiteral(", LastNameKey = ?");
        values.append(Text(NameKey(row.ownerName)));
    }
    // Its sort keys are written again by the next sort.
    if (db.hasOrderKeys())
        statement += QStringLiteral(
            ", OwnerOrder = NULL, PatientOrder = NULL, IdOrder = NULL, BirthOrder = NULL");
    // Bound last, since WHERE is the last part of the statement whether or not the name key was
    // added.
    values.append(rowId);
    return db.Execute(statement + QStringLiteral(" WHERE rowid = ?"), values, location).has_value();
}

// Date and time are stored as ISO text, which lets ORDER BY and >= on these columns work as plain
// text comparison. Archived is not named, so the row starts with the column's default.
bool InsertImage(PatientDatabase& db, const ImageRow& row, const QString& location) {
    return db
        .Execute(QStringLiteral("INSERT INTO Images (FKeyPatID1, Accessionnumber, Bodypart, "
                                "InstanceUID, StudyDate, ImageTime) VALUES (?, ?, ?, ?, ?, ?)"),
                 {Text(row.patientId), Text(row.accessionNumber), Text(row.bodyPart),
                  Text(row.instanceUid), IsoDateText(row.studyDate), IsoTimeText(row.imageTime)},
                 location)
        .has_value();
}

bool DeleteImageRows(PatientDatabase& db, const QString& instanceUid, const QString& location) {
    return db
        .Execute(QStringLiteral("DELETE FROM Images WHERE InstanceUID = ?"), {Text(instanceUid)},
                 location)
        .has_value();
}

// Gives one entry per patient row, so an ID shared by two patients appears twice. One image under
// that ID keeps both off the list, as images are matched by ID alone.
std::optional<QStringList> PatientsWithoutImages(PatientDatabase& db, const QString& location) {
    // NOT EXISTS rather than NOT IN: an image row with a NULL patient ID must not hide every
    // patient from the rule.
    std::optional<QSqlQuery> query =
        db.Run(QStringLiteral("SELECT PATID FROM Patient WHERE NOT EXISTS "
                              "(SELECT 1 FROM Images WHERE Images.FKeyPatID1 = Patient.PATID) "
                              "ORDER BY rowid"),
               {}, location);
    if (!query)
        return std::nullopt;
    QStringList ids;
    while (query->next())
        ids.append(Column(*query, 0));
    return ids;
}

// The IDs are trimmed, so " 12" and "12" become one entry; a text looked up in the set must be
// trimmed as well.
std::optional<QSet<QString>> StoredPatientIds(PatientDatabase& db, const QString& location) {
    std::optional<QSqlQuery> query =
        db.Run(QStringLiteral("SELECT DISTINCT PATID FROM Patient"), {}, location);
    if (!query)
        return std::nullopt;
    QSet<QString> ids;
    while (query->next())
        ids.insert(Column(*query, 0).trimmed());
    return ids;
}

// Removes every row with this ID: where two patients share it, both go.
bool DeletePatientRows(PatientDatabase& db, const QString& patientId, const QString& location) {
    return db
        .Execute(QStringLiteral("DELETE FROM Patient WHERE PATID = ?"), {Text(patientId)}, location)
        .has_value();
}

// Three outcomes: nothing on a failure, false for an image without a row, otherwise its flag.
std::optional<bool> ImageArchived(PatientDatabase& db, const QString& instanceUid,
                                  const QString& location) {
    std::optional<QSqlQuery> query =
        db.Run(QStringLiteral("SELECT Archived FROM Images WHERE InstanceUID = ?"),
               {Text(instanceUid)}, location);
    if (!query)
        return std::nullopt;
    if (!query->next())
        return false;
    // Both 1 and -1 count as archived; NULL reads as 0 and does not.
    return qAbs(query->value(0).toInt()) == 1;
}

// An empty text means either no such image or a row without a patient ID; only a failure returns
// nothing. With several rows for one UID the oldest rowid decides.
std::optional<QString> PatientOfImage(PatientDatabase& db, const QString& instanceUid,
                                      const QString& location) {
    std::optional<QSqlQuery> query =
        db.Run(QStringLiteral(
                   "SELECT FKeyPatID1 FROM Images WHERE InstanceUID = ? ORDER BY rowid LIMIT 1"),
               {Text(instanceUid)}, location);
    if (!query)
        return std::nullopt;
    return query->next() ? Column(*query, 0) : QString();
}

std::optional<QList<PatientRow>> SearchPatients(PatientDatabase& db, const QString& namePattern,
                                                const QString& patientId, const QString& location) {
    const std::optional<QList<SearchRow>> found =
        FetchAllSearchRows(db, {SearchMode::ByPatient, namePattern, patientId, {}}, location);
    if (!found)
        return std::nullopt;
    QList<PatientRow> rows;
    rows.reserve(found->size());
    // Filled by position, and the fields are all texts, so a swap would compile unnoticed: here
    // the patient's name comes before the owner's, in StudyRow below after it.
    for (const SearchRow& r : *found)
        rows.append({r.patientId, r.patientName, r.ownerName, r.birthDate, r.sex});
    return rows;
}

std::optional<QList<StudyRow>> SearchStudies(PatientDatabase& db, const QString& namePattern,
                                             const QString& patientId,
                                             const std::optional<StudyPeriod>& period,
                                             const QString& location) {
    const std::optional<QList<SearchRow>> found =
        FetchAllSearchRows(db, {SearchMode::ByStudy, namePattern, patientId, period}, location);
    if (!found)
        return std::nullopt;
    QList<StudyRow> rows;
    rows.reserve(found->size());
    for (const SearchRow& r : *found)
        rows.append({r.patientId, r.ownerName, r.patientName, r.date, r.birthDate, r.sex});
    return rows;
}

std::optional<QList<ImageListRow>> ImagesOfPatient(PatientDatabase& db, const QString& patientId,
                                                   const QString& ownerName,
                                                   const QString& patientName,
                                                   const std::optional<QDate>& studyDate,
                                                   const QString& location) {
    // Without a date the day filter is left out entirely, rather than matched against an empty
    // text.
    return ImagesOfPatient(
        db,
        {patientId, ownerName, patientName,
         studyDate ? std::optional<QString>(IsoDateText(*studyDate)) : std::nullopt},
        location);
}

// Always matches ID and both names, so patients sharing an ID keep separate lists. A study date
// that is present but empty is still a filter: it selects the images stored with an empty date.
std::optional<QList<ImageListRow>> ImagesOfPatient(PatientDatabase& db, const ImageListQuery& which,
                                                   const QString& location) {
    QString statement = QStringLiteral(
        "SELECT InstanceUID, StudyDate, ImageTime, Bodypart, Archived FROM View_Images "
        "WHERE FKeyPatID1 = ? AND LastName = ? AND FirstName = ?");
    QVariantList values{Text(which.patientId), Text(which.ownerName), Text(which.patientName)};
    if (which.studyDate) {
        statement += QStringLiteral(" AND StudyDate = ?");
        values.append(Text(*which.studyDate));
    }
    // Newest first; ISO text sorts in the order of time.
    statement += QStringLiteral(" ORDER BY StudyDate DESC, ImageTime DESC");
    std::optional<QSqlQuery> query = db.Run(statement, values, location);
    if (!query)
        return std::nullopt;
    QList<ImageListRow> rows;
    while (query->next())
        rows.append({Column(*query, 0), Column(*query, 1), Column(*query, 2), Column(*query, 3),
                     qAbs(query->value(4).toInt()) == 1});
    return rows;
}

// Asks in chunks and merges the answers: 1200 UIDs make three statements with 500, 500 and 200
// values. UIDs without a row are simply absent from the set, and an empty list runs no statement.
// If one chunk fails, the answers of the earlier ones are dropped, so a partial set is never
// returned.
std::optional<QSet<QString>> ArchivedAmong(PatientDatabase& db, const QStringList& instanceUids,
                                           const QString& location) {
    constexpr qsizetype kChunk = 500; // well below SQLite's limit of bound values
    QSet<QString> archived;
    for (qsizetype from = 0; from < instanceUids.size(); from += kChunk) {
        const QStringList chunk = instanceUids.mid(from, kChunk);
        QStringList marks;
        QVariantList values;
        for (const QString& uid : chunk) {
            marks.append(QStringLiteral("?"));
            values.append(Text(uid));
        }
        // Only the question marks are put into the statement text, "?,?,?" for three UIDs; the
        // UIDs themselves are bound.
        std::optional<QSqlQuery> query =
            db.Run(QStringLiteral("SELECT InstanceUID FROM Images WHERE InstanceUID IN (%1) AND "
                                  "abs(Archived) = 1")
                       .arg(marks.join(QLatin1Char(','))),
                   values, location);
        if (!query)
            return std::nullopt;
        while (query->next())
            archived.insert(Column(*query, 0));
    }
    return archived;
}

std::optional<QStringList> ImageUidsOfPatient(PatientDatabase& db, const QString& patientId,
                                              const std::optional<QDate>& since,
                                              const QString& location) {
    QString statement = QStringLiteral("SELECT InstanceUID FROM Images WHERE FKeyPatID1 = ?");
    QVariantList values{Text(patientId)};
    if (since) {
        // The day itself is included. An image with a NULL or empty study date fails this
        // comparison, so it is listed only when no date is given.
        statement += QStringLiteral(" AND StudyDate >= ?");
        values.append(IsoDateText(*since));
    }
    std::optional<QSqlQuery> query = db.Run(statement, values, location);
    if (!query)
        return std::nullopt;
    QStringList uids;
    while (query->next())
        uids.append(Column(*query, 0));
    return uids;
}

// The flag is cleared in the same statement, so no row can carry the new UID with the old one's
// archived mark. The new UID is bound first, the reverse of the parameter order.
bool RenewImageUid(PatientDatabase& db, const QString& oldUid, const QString& newUid,
                   const QString& location) {
    return db
        .Execute(
            QStringLiteral("UPDATE Images SET InstanceUID = ?, Archived = 0 WHERE InstanceUID = ?"),
            {Text(newUid), Text(oldUid)}, location)
        .has_value();
}

// Writes 1, one of the two values the reads above take as archived.
bool MarkImageArchived(PatientDatabase& db, const QString& instanceUid, const QString& location) {
    return db
        .Execute(QStringLiteral("UPDATE Images SET Archived = 1 WHERE InstanceUID = ?"),
                 {Text(instanceUid)}, location)
        .has_value();
}

} // namespace torvelle
