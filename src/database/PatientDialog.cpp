/*
 * Fills the patient form for a new or an existing patient and, on Apply, checks it and passes it
 * on to the patient table, the field list and the ID counter file. Load must run first: it notes
 * the ID the stored patient is looked up by and whether the counter file supplied it, and Apply
 * relies on both. Edit mode, settings, clock, database and counter are shared through the session.
 * Apply finishes its checks before it opens the database, and the counter moves on last.
 */
#include "database/PatientDialog.h"

#include "core/AuditTrail.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "database/DateText.h"
#include "database/PatientDatabase.h"
#include "database/PatientIdCounter.h"
#include "database/PatientSession.h"
#include "database/Statements.h"

#include <QFileInfo>
#include <limits>

namespace torvelle {

namespace {

// The field row of each text box.
constexpr PatientField kBoxRows[PatientDialog::kTextBoxCount] = {
    PatientField::OwnerName,  PatientField::PatientId,       PatientField::PatientName,
    PatientField::BirthDate,  PatientField::AccessionNumber, PatientField::BodyPart,
    PatientField::Description};

const QString kLoadLocation = QStringLiteral("FieldEditForm Form_Load");
const QString kApplyLocation = QStringLiteral("FieldEditForm cmdApply");

} // namespace

const QStringList PatientDialog::kSexEntries = {QStringLiteral("M"), QStringLiteral("F"),
                                                QStringLiteral("O")};

PatientDialog::PatientDialog(PatientSession& session, QString patIdPath)
    : session_(session), patIdPath_(std::move(patIdPath)) {}

// Asked of the session at each call and not kept, so Load and Apply agree only while
// PatientEditMode stays the same between them. Any value but 1 counts as a new patient.
bool PatientDialog::editMode() const {
    return session_.PatientEditMode == 1;
}
bool PatientDialog::uniqueIds() const {
    return session_.settings().uniquePatientId;
}

void PatientDialog::setSex(const QString& sex) {
    if (sex.isEmpty() || kSexEntries.contains(sex))
        sex_ = sex;
}

QString PatientDialog::label(int i) const {
    const QString& title = labels_[size_t(i)];
    // Rows 1 to 5 must be filled; the operator sees which before pressing Apply.
    if (i <= int(PatientField::Sex) && !title.trimmed().endsWith(QLatin1Char('*')))
        return title + QStringLiteral(" *");
    return title;
}

QString PatientDialog::dateHint() const {
    return QStringLiteral("[ ") + BirthDateText(session_.now().date()) + QStringLiteral(" ]");
}

void PatientDialog::Load() {
    const PatientFieldModel& fields = session_.fields();
    // A new patient starts without a sex: taking the previous patient's would pass unnoticed.
    sex_.clear();
    dateUnreadable_ = false;
    for (int i = 0; i < kTextBoxCount; ++i) {
        if (editMode())
            texts_[size_t(i)] = fields.value(kBoxRows[i]);
    }
    for (int i = 0; i < 8; ++i)
        labels_[size_t(i)] = fields.title(PatientField(i));
    if (editMode()) {
        // Any other value leaves "M" chosen.
        sex_ = QStringLiteral("M");
        // setSex matches exactly, hence the upper case: a stored "f" becomes "F", "X" is refused
        // and leaves the "M" set above, and an empty value clears the choice, so Apply then lists
        // the sex as missing.
        setSex(fields.value(PatientField::Sex).toUpper());
        LeaveTextBox();
    }

    patientIdEnabled_ = true;
    counterRead_ = false;
    if (uniqueIds() && !editMode())
        LoadPatientId();
    else if (uniqueIds())
        patientIdEnabled_ = false;
    // Apply looks for the stored row by this ID even when the box is changed afterwards. A new
    // patient with a typed ID gets none here; Apply then takes it from the box.
    if (uniqueIds() || editMode())
        startPatientId_ = texts_[kPatientIdBox];
}

void PatientDialog::LoadPatientId() {
    const PatientIdRead read = ReadPatientIdFile(patIdPath_);
    // Without the file the ID box stays enabled and counterRead_ false, so the operator types the
    // ID and Apply leaves the counter alone.
    if (!read.exists)
        return;
    if (!read.counter) {
        session_.log().LogError(-1, read.error, kLoadLocation);
        return;
    }
    session_.PatientIdCounter = FirstFreePatientId(*read.counter);
    texts_[kPatientIdBox] = QString::number(session_.PatientIdCounter);
    patientIdEnabled_ = false;
    counterRead_ = true;
}

qint64 PatientDialog::FirstFreePatientId(qint64 counter) {
    // An ID typed by hand, or a counter file put back from a backup, may have taken the number
    // already: offering it would file two animals under one ID or overwrite the earlier one.
    PatientDatabase& db = session_.database();
    if (!db.EnsureOpen(kLoadLocation))
        return counter;
    const std::optional<QSet<QString>> stored = StoredPatientIds(db, kLoadLocation);
    db.CloseDatabase();
    if (!stored)
        return counter;
    // IDs are compared as text: with 120 and 121 stored, a counter of 120 gives 122, while a
    // stored "0120" blocks nothing. The limit test keeps the increment from overflowing.
    while (counter < std::numeric_limits<qint64>::max() &&
           stored->contains(QString::number(counter)))
        ++counter;
    return counter;
}

void PatientDialog::LeaveTextBox() {
    QString& date = texts_[kDateOfBirthBox];
    const std::optional<QDate> read = ReadBirthDate(date, session_.dateLocale());
    if (read)
        date = BirthDateText(*read);
    dateUnreadable_ = !read && !date.trimmed().isEmpty();
    dateInFuture_ = read && *read > session_.now().date();
}

PatientDialog::ApplyResult PatientDialog::Apply(const std::function<bool()>& askOverwrite) {
    ApplyResult result;
    auto fail = [&](const QString& text) {
        session_.log().LogError(-1, text, kApplyLocation);
        result.outcome = ApplyResult::Failed;
        result.errorNumber = -1;
        result.errorText = text;
        return result;
    };
    // The date box is left before Apply is pressed; this makes sure of it.
    LeaveTextBox();
    // Cleared ahead of the checks, so an Apply that is turned down has dropped the study UID as
    // well.
    session_.CurrentStudyUID.clear();
    // Boxes 0 to 3 and rows 0 to 3 share their numbers, so i serves both texts_ and label. From
    // box 4 on they differ by one, because the sex row has no text box.
    for (int i = 0; i <= kDateOfBirthBox; ++i) {
        if (texts_[size_t(i)].trimmed().isEmpty() || (i == kDateOfBirthBox && dateUnreadable_))
            result.missingLabels += label(i) + QStringLiteral("\r\n");
    }
    if (sex_.isEmpty())
        result.missingLabels += label(int(PatientField::Sex)) + QStringLiteral("\r\n");
    if (!result.missingLabels.isEmpty()) {
        result.outcome = ApplyResult::MissingFields;
        return result;
    }
    if (dateInFuture_) {
        result.outcome = ApplyResult::BirthDateInFuture;
        return result;
    }

    PatientDatabase& db = session_.database();
    db.OpenDatabase();
    if (startPatientId_.isEmpty())
        startPatientId_ = texts_[kPatientIdBox];
    const QString& owner = texts_[0];
    const QString& patient = texts_[2];
    const std::optional<int> count =
        CountPatients(db, startPatientId_, owner, patient, uniqueIds(), kApplyLocation);
    // No count means the lookup failed; whether the patient is stored is then unknown, and nothing
    // is registered.
    bool registerPatient = count.has_value();
    // A match blocks registering only with generated IDs or in edit mode. If the operator
    // declines, the stored row stays as it is, yet the field list below still takes the typed
    // values.
    if (count && *count > 0 && (uniqueIds() || editMode())) {
        registerPatient = false;
        if (askOverwrite && askOverwrite()) {
            const PatientRow row{texts_[kPatientIdBox], patient, owner, texts_[kDateOfBirthBox],
                                 sex_};
            // The row is sought under the starting ID and given the one in the box: starting at 12
            // with 21 typed, patient 12 becomes 21 and the audit detail begins "was 12; ".
            if (!UpdatePatient(db, startPatientId_, owner, patient, uniqueIds(), row,
                               kApplyLocation)) {
                db.CloseDatabase();
                return fail(
                    QStringLiteral("Cannot change the stored patient %1").arg(startPatientId_));
            }
            if (AuditTrail* audit = session_.audit())
                audit->Record({.action = QStringLiteral("PatientChanged"),
                               .patientId = row.patientId,
                               .detail = (row.patientId == startPatientId_
                                              ? QString()
                                              : QStringLiteral("was %1; ").arg(startPatientId_)) +
                                         owner + QStringLiteral(", ") + patient});
        }
    }
    db.CloseDatabase();

    PatientFieldModel& fields = session_.fields();
    for (int i = 0; i < kTextBoxCount; ++i)
        fields.setValue(kBoxRows[i], texts_[size_t(i)]);
    fields.setValue(PatientField::Sex, sex_);

    if (registerPatient)
        session_.AddPatient2Database();

    // Only a counter this dialog read advances: a file that could not be read is never
    // overwritten with a counter that did not come from it.
    if (!editMode() && uniqueIds() && counterRead_) {
        // Tested before the increment, which would overflow. The field list and any registration
        // above are already done and are not undone when this or the write fails.
        if (session_.PatientIdCounter == std::numeric_limits<qint64>::max())
            return fail(QStringLiteral("Overflow: the patient ID counter cannot go on"));
        ++session_.PatientIdCounter;
        // After ID 122 the file gets 123. A file removed since Load is not created anew.
        if (QFileInfo::exists(patIdPath_) &&
            !WritePatientIdFile(patIdPath_, session_.PatientIdCounter))
            return fail(QStringLiteral("Cannot write %1").arg(patIdPath_));
    }
    session_.ShowPatientInCaption(texts_[kPatientIdBox], owner, patient);
    result.outcome = ApplyResult::Closed;
    return result;
}

} // namespace torvelle
