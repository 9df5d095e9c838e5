// The patient tab's commands and the test patient of a double click on the field list.
#include "app/PatientWiring.h"

#include "app/MainForm.h"
#include "app/Workstation.h"
#include "database/ui/FieldEditForm.h"

#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeView>

namespace torvelle {

namespace {

// HoldsTestPatient recognises the test patient by these three values, so they must agree with what
// FillTestPatient enters. Otherwise the test patient would be treated as somebody to be replaced.
const QString kTestOwner = QStringLiteral("Test");
const QString kTestId = QStringLiteral("123");
const QString kTestPatient = QStringLiteral("Test");

// The comparison is exact, including case. Birth date and sex play no part, so changing only those
// still leaves the test patient.
bool HoldsTestPatient(const PatientFieldModel& fields) {
    return fields.value(PatientField::OwnerName) == kTestOwner &&
           fields.value(PatientField::PatientId) == kTestId &&
           fields.value(PatientField::PatientName) == kTestPatient;
}

// A double click anywhere on the list, on a row or below the rows.
class DoubleClickFilter : public QObject {
public:
    // The parent owns the filter and deletes it, so the code that installs it keeps no pointer.
    DoubleClickFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            action_();
            // True ends the event here, so the list's own handling of a double click, such as
            // opening an editor, does not run.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

} // namespace

void EditPatient(MainForm& form, Workstation& ws) {
    if (PatientCanBeEdited(ws.patient.fields()))
        ShowPatientDialog(form, ws, 1);
}

// A field holding only blanks counts as filled here, whereas PatientToReplace trims before it
// decides.
bool PatientCanBeEdited(const PatientFieldModel& fields) {
    for (PatientField field :
         {PatientField::OwnerName, PatientField::PatientId, PatientField::PatientName,
          PatientField::BirthDate, PatientField::Sex}) {
        if (fields.value(field).isEmpty())
            return false;
    }
    return true;
}

void ShowPatientDialog(MainForm& form, Workstation& ws, int editMode) {
    // The mode is stored in the session before the dialog is built on that session. It stays set
    // after the dialog closes, so each opening has to pass its own.
    ws.patient.PatientEditMode = editMode;
    FieldEditForm dialog(ws.patient, ws.paths.patIdFile(), ws.language, ws.messages,
                         form.toolPane()->tabText(2),
                         FieldEditForm::MessageBoxPrompts(ws.program.appTitle), &form);
    dialog.exec();
}

// The returned function keeps the bare parent pointer, so the widget must live as long as the
// function may be called. The title is held as a copy.
ConfirmTestPatient MessageBoxConfirm(QWidget* parent, const QString& boxTitle) {
    return [parent, boxTitle](const QString& question) {
        // No is the default: a slip of the mouse must not cost the patient.
        return QMessageBox::question(parent, boxTitle, question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
}

QString PatientToReplace(const PatientFieldModel& fields) {
    if (HoldsTestPatient(fields))
        return {};
    bool anything = false;
    // One row with something other than blanks is enough. If only the birth date is filled, the
    // result is ", , ", which is not empty, so the question is still asked.
    for (int row = 0; row < PatientFieldModel::kRowCount; ++row)
        anything = anything || !fields.value(PatientField(row)).trimmed().isEmpty();
    if (!anything)
        return {};
    return fields.value(PatientField::PatientId) + QStringLiteral(", ") +
           fields.value(PatientField::OwnerName) + QStringLiteral(", ") +
           fields.value(PatientField::PatientName);
}

// Everything that depends on the old patient is worked out before FillTestPatient overwrites the
// fields. A refusal returns before anything has changed.
bool TakeTestPatient(Workstation& ws, const QString& question, const ConfirmTestPatient& confirm) {
    const QString shown = PatientToReplace(ws.patient.fields());
    // An empty list, the test patient itself or an empty confirm function leads straight on
    // without a question.
    if (!shown.isEmpty() && confirm &&
        !confirm(QString(question).replace(QLatin1String("%1"), shown)))
        return false;
    // Asked after the fill, this would find the test patient each time and the study would never
    // be cleared. As it is, a second double click keeps the running study, while an empty list
    // counts as a change.
    const bool patientChanges = !HoldsTestPatient(ws.patient.fields());
    ws.patient.FillTestPatient();
    // The images taken next are the test patient's; they must not join the study of the
    // patient who was on the list.
    if (patientChanges)
        ws.patient.CurrentStudyUID.clear();
    ws.patient.ShowPatientInCaption(kTestId, kTestOwner, kTestPatient);
    return true;
}

// The connections and callbacks hold ws by reference, so the workstation must outlive their use.
// The double click and the button share one question and one confirm function and end in the same
// TakeTestPatient.
void WirePatientTab(MainForm& form, Workstation& ws, ConfirmTestPatient confirm) {
    ws.patient.setBaseCaption(ws.program.baseCaption());
    QObject::connect(&ws.patient, &PatientSession::captionChanged, &form, &QWidget::setWindowTitle);
    QObject::connect(form.imageComment(), &QLineEdit::textChanged, &ws.patient,
                     [&ws](const QString& text) { ws.patient.setImageComment(text); });

    QString question = QStringLiteral(
        "The fields show the patient %1.;;;Replace it with the test patient \"Test / 123\"? "
        "Images taken afterwards belong to the test patient.");
    LoadTitleTexts(ws.language, {{"ListView1.TestPatient", &question}});
    // The ";;;" marks are expanded after the title is loaded, so a translated text gets its line
    // breaks too. The patient goes in only when the question is asked, so marks in a patient's
    // data are left alone.
    question = ExpandMessageLineBreaks(question);
    if (!confirm)
        confirm = MessageBoxConfirm(&form, ws.program.appTitle);
    QTreeView* list = form.patientFieldList();
    // Mouse events of a scrolling view arrive at its viewport, so a filter on the list itself
    // would miss the double clicks.
    list->viewport()->installEventFilter(new DoubleClickFilter(
        list, [&ws, question, confirm] { TakeTestPatient(ws, question, confirm); }));
    // The same in sight: a button of the tab, for an operator who does not know the double click.
    form.commands().bind(Command::PatientTest, &form,
                         [&ws, question, confirm] { TakeTestPatient(ws, question, confirm); });
}

} // namespace torvelle
