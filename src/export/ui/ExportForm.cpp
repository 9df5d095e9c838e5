/*
 * Runs the modal dialog that turns a MailJob into a finished mail folder. Send locks the inputs
 * and passes copies of the job and the typed texts to the runner; progress and the outcome come
 * back to the form, where finishSend chooses between an error, a question about missing pictures
 * and closing. The busy flag ties this together: while it is set, a second Send, Cancel and
 * closing the window have no effect. The handover is filled just before the dialog accepts, and
 * the caller reads it after exec().
 */
#include "export/ui/ExportForm.h"

#include "core/JobRunner.h"
#include "core/Texts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "export/ui/ExportFormTexts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvelle {

namespace {
const QString kLoadLocation = QStringLiteral("ExportForm Form_Load");
} // namespace

ExportForm::Prompts ExportForm::MessageBoxPrompts(const QString& boxTitle) {
    Prompts prompts;
    prompts.showError = [boxTitle](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, boxTitle, text);
    };
    prompts.askSendRest = [boxTitle](QWidget* parent, const QString& text) {
        // No is the default button, so pressing Enter does not send an incomplete mail; an answer
        // other than Yes counts as no.
        return QMessageBox::warning(parent, boxTitle, text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    };
    return prompts;
}

// The controls must exist before applyTexts and showProgress use them. The count is read from job_
// because the parameter has already been moved from.
ExportForm::ExportForm(MailJob job, LanguageDatabase& language, Log& log, JobRunner& runner,
                       Prompts prompts, QWidget* parent)
    : QDialog(parent), job_(std::move(job)), log_(log), runner_(runner),
      prompts_(std::move(prompts)), texts_(LoadExportTexts(language)) {
    setObjectName(QStringLiteral("ExportForm"));
    setWindowTitle(QStringLiteral("Send E-Mail"));
    setModal(true);
    buildControls();
    applyTexts(language);
    showProgress(0, int(job_.files.size()));
}

// The captions set here are the ones that stay when the language database cannot be opened. The
// object names match the entries in ExportFormTexts.h, so renaming a control means changing both.
void ExportForm::buildControls() {
    lblSubject_ = new QLabel(QStringLiteral("Subject:"));
    lblSubject_->setObjectName(QStringLiteral("lblSubject"));
    lblMessage_ = new QLabel(QStringLiteral("Message:"));
    lblMessage_->setObjectName(QStringLiteral("lblMessage"));
    txtSubject_ = new QLineEdit;
    txtSubject_->setObjectName(QStringLiteral("txtSubject"));
    lblSubject_->setBuddy(txtSubject_);
    txtBody_ = new QPlainTextEdit;
    txtBody_->setObjectName(QStringLiteral("txtBody"));
    // Tab leaves the message box for the next control instead of typing a tab character.
    txtBody_->setTabChangesFocus(true);
    lblMessage_->setBuddy(txtBody_);
    pbExport_ = new QProgressBar;
    pbExport_->setObjectName(QStringLiteral("pbExport"));
    pbExport_->setTextVisible(false);

    cmdSend_ = new QPushButton(QStringLiteral("Send"));
    cmdSend_->setObjectName(QStringLiteral("cmdSend"));
    cmdSend_->setDefault(true);
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"));
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    // Buttons in a dialog are auto-default, so a focused Cancel would take over the Enter key.
    // Switched off, Enter stays with Send.
    cmdCancel_->setAutoDefault(false);
    connect(cmdSend_, &QPushButton::clicked, this, &ExportForm::cmdSend_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &ExportForm::cmdCancel_Click);

    auto* fields = new QGridLayout;
    fields->addWidget(lblSubject_, 0, 0);
    fields->addWidget(txtSubject_, 0, 1);
    fields->addWidget(lblMessage_, 1, 0, Qt::AlignTop);
    fields->addWidget(txtBody_, 1, 1);
    fields->setColumnStretch(1, 1);
    fields->setRowStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSend_);
    buttons->addWidget(cmdCancel_);
    // Installing this layout on the dialog makes the dialog the parent of the widgets placed in
    // it, and so their owner; they were created without one.
    auto* column = new QVBoxLayout(this);
    column->addLayout(fields, 1);
    column->addWidget(pbExport_);
    column->addLayout(buttons);
    resize(480, 340);
}

void ExportForm::applyTexts(LanguageDatabase& language) {
    // The database is left as it was found: it is closed below only if it was opened here, so a
    // caller's open session goes on.
    const bool wasOpen = language.isOpen();
    if (!wasOpen && !language.OpenLanguageDatabase())
        return;
    ApplyTexts(*this, language, kExportFormTexts, log_, kLoadLocation);
    ApplyTexts(*this, language, kExportFormCaption, log_, kLoadLocation);
    if (!wasOpen)
        language.CloseLanguageDatabase();
}

// Calls must come in pairs, true then false, because each true pushes an override cursor and each
// false pops one. The busy test in cmdSend_Click keeps a second push out.
void ExportForm::setBusy(bool busy) {
    busy_ = busy;
    for (QWidget* input :
         std::initializer_list<QWidget*>{txtSubject_, txtBody_, cmdSend_, cmdCancel_})
        input->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void ExportForm::showProgress(int value, int maximum) {
    // The maximum goes first because QProgressBar ignores a value outside its range: going from 2
    // of 3 to 5 of 5, the 5 would be dropped while the maximum was still 3.
    pbExport_->setMaximum(maximum);
    pbExport_->setValue(value);
}

void ExportForm::cmdSend_Click() {
    if (busy_)
        return;
    setBusy(true);
    // The work gets its own copies; nothing of the window reaches the worker.
    const MailJob job = job_;
    const MailTexts texts{txtSubject_->text(), txtBody_->toPlainText()};
    // Taken at the click, so the mail carries that time even if the worker starts later.
    const QDateTime now = QDateTime::currentDateTime();
    Log& log = log_;
    runner_.run(
        this,
        [job, texts, now, &log](const CancelToken&, const JobProgress& progress) {
            return PrepareMail(job, texts, now, log, progress);
        },
        [this](int value, int maximum) { showProgress(value, maximum); },
        [this](MailOutcome outcome) { finishSend(outcome); });
}

void ExportForm::finishSend(const MailOutcome& outcome) {
    // Done before any prompt, so the boxes show the normal cursor and, after a failure, the
    // operator can correct the texts and send again.
    setBusy(false);
    // The bar ends full whatever the files gave; a skipped intermediate value is no matter.
    showProgress(outcome.requested, outcome.requested);
    if (!outcome.complete()) {
        prompts_.showError(this, failureText(outcome));
        emit sendFinished();
        return;
    }
    // Asked only when pictures are missing. With 2 of 5 missing, the text's first marker becomes 2
    // and the second 5.
    if (outcome.missing() > 0 &&
        !prompts_.askSendRest(this,
                              texts_.someMissing.arg(outcome.missing()).arg(outcome.requested))) {
        emit sendFinished();
        QDialog::reject();
        return;
    }
    // Set before sendFinished and accept(), so a listener and the code after exec() both find the
    // handover filled.
    handover_.MailReady = true;
    handover_.MailFolder = outcome.pictures.folder;
    emit sendFinished();
    accept();
}

// Called only for an incomplete outcome. A complete zip therefore means that the text files
// failed, and kZipError shares the final return with values outside the enum.
QString ExportForm::failureText(const MailOutcome& outcome) const {
    switch (outcome.zip) {
    case kZipComplete:
        return texts_.textsFailed;
    case kZipFailed:
        return texts_.zipFailed;
    case kZipNothingToPack:
        return texts_.nothingToPack;
    case kZipError:
        break;
    }
    return texts_.zipError;
}

void ExportForm::cmdCancel_Click() {
    reject();
}

// Cancel and the Escape key both arrive here, so one test covers them.
void ExportForm::reject() {
    // The worker writes into the folder until it ends; the dialog waits for it.
    if (!busy_)
        QDialog::reject();
}

void ExportForm::closeEvent(QCloseEvent* event) {
    // An ignored close event keeps the window open until the worker has ended.
    if (busy_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace torvelle
