/*
 * Shows the values held by a PatientDialog in a modal window and carries the operator's entries
 * back to it. The constructor builds the widgets, sets the texts, loads dialog_ and fills the
 * widgets from it. From then on the entries go the other way, through takeEntries, whenever a text
 * box loses the focus and when Apply is pressed. The checks and the outcome of Apply come from
 * dialog_; this class turns them into a prompt, a red date box or the end of the window. The
 * values exist twice, in the widgets and in dialog_, so the entries must be copied before dialog_
 * acts on them.
 */
#include "database/ui/FieldEditForm.h"

#include "core/Log.h"
#include "core/Texts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "database/PatientSession.h"
#include "database/ui/FieldEditFormTexts.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvelle {

namespace {
// Built-in captions; the labels take the field titles when the dialog loads.
const char* const kBuiltInLabels[9] = {"Owner Name *",    "PatientID *", "Patient Name *",
                                       "Date of Birth *", "Sex *",       "Accession",
                                       "Bodypart",        "Description", "[ TT.MM.YYYY ]"};
// The grid row of each text box: the sex box takes row 4.
constexpr int kBoxGridRow[PatientDialog::kTextBoxCount] = {0, 1, 2, 3, 5, 6, 7};
} // namespace

// Each prompt holds its own copy of the title, so it outlives boxTitle. Only Yes counts as
// consent: leaving the question with Escape gives No.
FieldEditForm::Prompts FieldEditForm::MessageBoxPrompts(const QString& boxTitle) {
    Prompts prompts;
    prompts.warnMissing = [boxTitle](QWidget* parent, const QString& text) {
        QMessageBox::warning(parent, boxTitle, text);
    };
    prompts.askOverwrite = [boxTitle](QWidget* parent, const QString& text) {
        return QMessageBox::question(parent, boxTitle, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    prompts.showError = [boxTitle](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, boxTitle, text);
    };
    return prompts;
}

// The order of the calls counts. The texts are applied to widgets that buildControls has made, and
// showLoaded needs both the values from Load and the future-date text set by applyTexts. The
// session and the messages are kept as references and must outlive the window.
FieldEditForm::FieldEditForm(PatientSession& session, const QString& patIdPath,
                             LanguageDatabase& language, const MessageTable& messages,
                             const QString& caption, Prompts prompts, QWidget* parent)
    : QDialog(parent), session_(session), dialog_(session, patIdPath), messages_(messages),
      prompts_(std::move(prompts)) {
    setObjectName(QStringLiteral("FieldEditForm"));
    // No close box and nothing to minimise or maximise: the dialog is left by Apply or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    buildControls();
    applyTexts(language);
    dialog_.Load();
    showLoaded();
    setWindowTitle(caption);
}

// The widgets are created without a parent. They become children of this window when the grid and
// the button row join the layout installed on it, and Qt then deletes them with it.
void FieldEditForm::buildControls() {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    for (int i = 0; i < 9; ++i) {
        label1_[size_t(i)] = new QLabel(QLatin1String(kBuiltInLabels[i]));
        label1_[size_t(i)]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    }
    // Only the first eight labels stand in the left column; the ninth is the date hint and goes
    // beside the date box.
    for (int i = 0; i < 8; ++i)
        grid->addWidget(label1_[size_t(i)], i, 0);
    for (int i = 0; i < PatientDialog::kTextBoxCount; ++i) {
        auto* box = new QLineEdit;
        box->setObjectName(QStringLiteral("txtInput_%1").arg(i));
        box->setMinimumWidth(220);
        box->installEventFilter(this);
        txtInput_[size_t(i)] = box;
        // From the sex box on, box and label numbers differ by one: box 4 is in row 5, beside
        // label 5.
        grid->addWidget(box, kBoxGridRow[i], 1);
    }
    // Ten characters hold a date such as 31.12.1999. The limit also cuts text set by the program.
    txtInput_[PatientDialog::kDateOfBirthBox]->setMaxLength(10);
    // The box number serves as the row here, which works only for boxes above the sex box; those
    // below it need kBoxGridRow.
    grid->addWidget(label1_[8], PatientDialog::kDateOfBirthBox, 2);
    cboSex_ = new QComboBox;
    cboSex_->setObjectName(QStringLiteral("cboSex"));
    cboSex_->addItems(PatientDialog::kSexEntries);
    cboSex_->installEventFilter(this);
    grid->addWidget(cboSex_, 4, 1, Qt::AlignLeft);

    cmdApply_ = new QPushButton(QStringLiteral("Apply"));
    cmdApply_->setObjectName(QStringLiteral("cmdApply"));
    cmdApply_->setDefault(true);
    cmdApply_->setAutoDefault(true);
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"));
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    // Without this, Cancel would take over the Enter key from Apply while it has the focus.
    cmdCancel_->setAutoDefault(false);
    connect(cmdApply_, &QPushButton::clicked, this, &FieldEditForm::cmdApply_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &FieldEditForm::cmdCancel_Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdApply_);
    buttons->addWidget(cmdCancel_);

    auto* column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addSpacing(8);
    column->addLayout(buttons);
    // The window follows the size its contents ask for, so it grows when showLoaded puts in longer
    // labels.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Once all are in the window: tab follows the fields from top to bottom, the sex box in its
    // row, then Apply and Cancel.
    QWidget* previous = txtInput_[0];
    for (QWidget* next : {static_cast<QWidget*>(txtInput_[1]), static_cast<QWidget*>(txtInput_[2]),
                          static_cast<QWidget*>(txtInput_[3]), static_cast<QWidget*>(cboSex_),
                          static_cast<QWidget*>(txtInput_[4]), static_cast<QWidget*>(txtInput_[5]),
                          static_cast<QWidget*>(txtInput_[6]), static_cast<QWidget*>(cmdApply_),
                          static_cast<QWidget*>(cmdCancel_)}) {
        setTabOrder(previous, next);
        previous = next;
    }
}

// The buttons are picked by position, so their two entries must stay first in kFieldEditFormTexts.
void FieldEditForm::applyTexts(LanguageDatabase& language) {
    // Only the buttons: the labels take the titles of the field list when the dialog loads, so
    // they read as the list does.
    const std::span<const TextItem> buttons = std::span(kFieldEditFormTexts).first(2);
    LoadTitleTexts(language, {{"FieldEditForm.FutureBirthDate", &futureBirthDate_}});
    const bool wasOpen = language.isOpen();
    if (wasOpen)
        ApplyTexts(*this, language, buttons, session_.log(),
                   QStringLiteral("FieldEditForm Form_Load"));
    else
        ApplyWindowTexts(*this, language, buttons, session_.log(),
                         QStringLiteral("FieldEditForm Form_Load"));
}

void FieldEditForm::showLoaded() {
    label1_[8]->setText(dialog_.dateHint());
    for (int i = 0; i < PatientDialog::kTextBoxCount; ++i)
        txtInput_[size_t(i)]->setText(dialog_.text(i));
    for (int i = 0; i < 8; ++i)
        label1_[size_t(i)]->setText(dialog_.label(i));
    // A sex that is not in the list gives index -1, which leaves the box empty; takeEntries then
    // hands back an empty text.
    cboSex_->setCurrentIndex(PatientDialog::kSexEntries.indexOf(dialog_.sex()));
    txtInput_[PatientDialog::kPatientIdBox]->setEnabled(dialog_.patientIdEnabled());
    showDateState();
}

// Brings the date box in line with dialog_: its text, its colour and its tooltip. Call it after
// each step that lets dialog_ judge the date.
void FieldEditForm::showDateState() {
    QLineEdit* date = txtInput_[PatientDialog::kDateOfBirthBox];
    date->setText(dialog_.text(PatientDialog::kDateOfBirthBox));
    // A date that does not read stays as typed; the colour tells the operator to look again.
    const bool unreadable = dialog_.dateUnreadable() || dialog_.dateInFuture();
    // The property carries the same state as the colour and is therefore true for a future date
    // too.
    date->setProperty("unreadable", unreadable);
    // Dark text on the light red with a red edge: marked, and still readable in any theme.
    date->setStyleSheet(unreadable ? QStringLiteral("QLineEdit { background: rgb(255, 205, 205); "
                                                    "color: black; border: 2px solid rgb(200, 0, "
                                                    "0); }")
                                   : QString());
    date->setToolTip(dialog_.dateInFuture() ? futureBirthDate_ : QString());
}

void FieldEditForm::takeEntries() {
    for (int i = 0; i < PatientDialog::kTextBoxCount; ++i)
        dialog_.setText(i, txtInput_[size_t(i)]->text());
    dialog_.setSex(cboSex_->currentText());
}

// All fields are copied, not just the box that was left, so dialog_ judges a complete set of
// entries.
void FieldEditForm::leaveTextBox() {
    takeEntries();
    dialog_.LeaveTextBox();
    showDateState();
}

bool FieldEditForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cboSex_ && event->type() == QEvent::KeyPress) {
        // Typing into the sex box is ignored; only the listed entries can be chosen.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrows, Tab and Enter carry no printable text and pass through. A space counts as
        // printable and is swallowed like a letter.
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    // The event is passed on afterwards, so the box still handles its own loss of focus.
    if (event->type() == QEvent::FocusOut &&
        std::find(txtInput_.begin(), txtInput_.end(), watched) != txtInput_.end())
        leaveTextBox();
    return QDialog::eventFilter(watched, event);
}

void FieldEditForm::cmdApply_Click() {
    // Enter can press Apply while a text box keeps the focus, so no FocusOut has copied the last
    // entry yet.
    takeEntries();
    // The question is asked from inside Apply, if it comes to that. Without an askOverwrite prompt
    // the answer is No.
    const PatientDialog::ApplyResult result = dialog_.Apply([this] {
        return prompts_.askOverwrite && prompts_.askOverwrite(this, messages_.message(43));
    });
    showDateState();
    // Only Closed ends the window. The other outcomes leave it open with the entries in place, to
    // be corrected and applied again.
    switch (result.outcome) {
    case PatientDialog::ApplyResult::MissingFields:
        if (prompts_.warnMissing)
            prompts_.warnMissing(this, result.missingLabels + QStringLiteral("\r\n") +
                                           messages_.message(42));
        return;
    case PatientDialog::ApplyResult::BirthDateInFuture:
        if (prompts_.warnMissing)
            prompts_.warnMissing(this, futureBirthDate_);
        txtInput_[PatientDialog::kDateOfBirthBox]->setFocus();
        return;
    case PatientDialog::ApplyResult::Failed:
        if (prompts_.showError)
            prompts_.showError(
                this, QStringLiteral("#%1: %2").arg(result.errorNumber).arg(result.errorText));
        return;
    case PatientDialog::ApplyResult::Closed:
        accept();
        return;
    }
}

void FieldEditForm::cmdCancel_Click() {
    reject();
}

} // namespace torvelle
