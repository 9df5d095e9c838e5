// What the patient data dialog does, without its window: loading, the date rule and Apply.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace torvelle {

class PatientSession;

class PatientDialog {
public:
    // Text boxes 0..6 stand for field rows 1, 2, 3, 4, 6, 7, 8; the sex box for row 5.
    static constexpr int kTextBoxCount = 7;
    static constexpr int kDateOfBirthBox = 3;
    static constexpr int kPatientIdBox = 1;
    static const QStringList kSexEntries; // "M", "F", "O"

    PatientDialog(PatientSession& session, QString patIdPath);

    // Fills the boxes from the field list (edit mode), the labels from the row titles, the sex
    // box, and the patient ID from PatID.txt (new patient with generated IDs). Each step's
    // failure is logged as "FieldEditForm Form_Load" and the next runs.
    void Load();

    QString text(int box) const { return texts_[size_t(box)]; }
    void setText(int box, const QString& text) { texts_[size_t(box)] = text; }
    // Empty while none is chosen: a new patient's sex is never taken over from the previous one.
    QString sex() const { return sex_; }
    // Only "M", "F" and "O" can be chosen; an empty text clears the choice.
    void setSex(const QString& sex);
    // Label i is the title of field row i + 1 (label 4 stands beside the sex box); the labels of
    // the required fields (rows 1 to 5) end with " *".
    QString label(int i) const;
    // Today's date in the form the date of birth is shown in.
    QString dateHint() const;
    // The date of birth holds text that does not read as a date; it is kept as typed.
    bool dateUnreadable() const { return dateUnreadable_; }
    // The date of birth reads as a date after today.
    bool dateInFuture() const { return dateInFuture_; }
    bool patientIdEnabled() const { return patientIdEnabled_; }
    QString startPatientId() const { return startPatientId_; }

    // Leaving any text box: a date of birth that reads as a date is rewritten in the one stored
    // form (dd.MM.yyyy); any other text stays as typed and is marked unreadable.
    void LeaveTextBox();

    struct ApplyResult {
        // BirthDateInFuture: a date of birth after today, surely mistyped; nothing is written.
        enum Outcome { Closed, MissingFields, BirthDateInFuture, Failed } outcome = Closed;
        // One label caption and CR LF per required field that is empty, not chosen (sex) or not a
        // date (date of birth).
        QString missingLabels;
        qint32 errorNumber = 0;
        QString errorText;
    };
    // askOverwrite: message 43, true for Yes. On MissingFields and Failed the dialog stays.
    ApplyResult Apply(const std::function<bool()>& askOverwrite);

private:
    bool editMode() const;
    bool uniqueIds() const;
    void LoadPatientId();
    // The counter, or the first number after it that no stored patient has as its ID.
    qint64 FirstFreePatientId(qint64 counter);

    PatientSession& session_;
    QString patIdPath_;
    std::array<QString, kTextBoxCount> texts_;
    std::array<QString, 8> labels_;
    QString sex_;
    bool dateUnreadable_ = false;
    bool dateInFuture_ = false;
    bool patientIdEnabled_ = true;
    bool counterRead_ = false; // PatID.txt gave this dialog its ID
    QString startPatientId_;
};

} // namespace torvelle
