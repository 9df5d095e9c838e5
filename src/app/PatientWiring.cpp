#include "app/PatientWiring.h"

#include "app/MainForm.h"
#include "app/Workstation.h"
#include "database/ui/FieldEditForm.h"

#include <QEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeView>

namespace torvelle {

namespace {

// A double click anywhere on the list, on a row or below the rows.
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            action_();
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
    ws.patient.PatientEditMode = editMode;
    FieldEditForm dialog(ws.patient, ws.paths.patIdFile(), ws.language, ws.messages,
                         form.toolPane()->tabText(2),
                         FieldEditForm::MessageBoxPrompts(ws.program.appTitle), &form);
    dialog.exec();
}

void WirePatientTab(MainForm& form, Workstation& ws) {
    ws.patient.setBaseCaption(ws.program.baseCaption());
    QObject::connect(&ws.patient, &PatientSession::captionChanged, &form, &QWidget::setWindowTitle);
    QObject::connect(form.imageComment(), &QLineEdit::textChanged, &ws.patient,
                     [&ws](const QString& text) { ws.patient.setImageComment(text); });

    QTreeView* list = form.patientFieldList();
    list->viewport()->installEventFilter(
        new DoubleClickFilter(list, [&ws] { ws.patient.FillTestPatient(); }));
}

} // namespace torvelle
