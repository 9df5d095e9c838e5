/*
 * Carries out the two File menu exports and reports how each ended. ExportDicom settles the image,
 * path and callbacks on the calling thread, hands a clone to the job runner and returns at once;
 * the completion callback then restores the cursor, records the audit event and shows a failure.
 * ExportEmail instead blocks in the modal ExportForm, reads the form's handover and starts the
 * mail program. Both give false when there is nothing to export, and both put message boxes in
 * place of missing callbacks before the work begins.
 */
#include "export/ui/ExportCommands.h"

#include "core/AppPaths.h"
#include "core/AuditTrail.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "export/DicomExport.h"
#include "export/ExportTexts.h"
#include "viewer/ViewerContext.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace torvelle {

namespace {

const QString kDicomLocation = QStringLiteral("MainForm mnuFileExportDicom_Click");

QString AskForFile(QWidget* parent, const QString& proposedPath, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, QString(), proposedPath, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

// The title is captured by value because the returned handler runs when the write ends, after
// ExportDicom has returned.
std::function<void(QWidget*, const QString&)>
ErrorBoxOr(const std::function<void(QWidget*, const QString&)>& given, const QString& title) {
    if (given)
        return given;
    return [title](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, title, text);
    };
}

// Each member is filled on its own, so a caller may replace one prompt and keep the box for the
// other. Afterwards both can be called without a test.
ExportForm::Prompts CompletePrompts(ExportForm::Prompts prompts, const QString& title) {
    const ExportForm::Prompts boxes = ExportForm::MessageBoxPrompts(title);
    if (!prompts.showError)
        prompts.showError = boxes.showError;
    if (!prompts.askSendRest)
        prompts.askSendRest = boxes.askSendRest;
    return prompts;
}

// The stored files are named after their SOP instance UIDs.
QStringList StoredInstanceUids(const ExportFileList& files) {
    QStringList uids;
    // completeBaseName drops only the last suffix, which keeps the dots of a UID: "1.2.3.jpg"
    // gives "1.2.3", where baseName would stop at "1".
    for (const QString& file : files)
        uids << QFileInfo(file).completeBaseName();
    return uids;
}

} // namespace

bool ExportDicom(ViewerContext& viewer, const DicomExportContext& context, QWidget* parent) {
    if (viewer.mainViewer().count() == 0)
        return false;
    const ViewerImagePtr selected = viewer.SelectedImage();
    if (!selected || selected->isEmpty())
        return false;
    const ExportTexts texts = LoadExportTexts(context.language);
    const QString proposed = ProposedDicomFileName(selected->dicom());
    const auto choose = context.chooseFile ? context.chooseFile : AskForFile;
    const QString chosen =
        choose(parent, QDir(context.startFolder).filePath(proposed), texts.dicomFilter);
    // A cancelled dialog gives no name: nothing is written.
    if (chosen.isEmpty())
        return false;
    const QString path = WithDicomExtension(chosen);
    // The viewer goes on using its image while the copy is written.
    std::shared_ptr<const DicomImage> copy = selected->dicom().clone();
    // The worker's capture refers to the Log object itself, not to context. The context may be
    // gone when the job runs, but the Log must outlive it.
    Log& log = context.log;
    const auto showError = ErrorBoxOr(context.showError, context.appTitle);
    const auto finished = context.finished;
    AuditTrail* audit = context.audit;
    // Filled before the write starts, so the record names the image that was exported even if the
    // operator selects another one meanwhile.
    const AuditEvent exported{.action = QStringLiteral("ImageExported"),
                              .patientId = selected->dicom().patientId(),
                              .instanceUids = {selected->dicom().sopInstanceUid()},
                              .detail = path};
    // Without a parent widget the runner itself stands in, so run() gets an owner either way.
    QObject* owner = parent ? static_cast<QObject*>(parent) : &context.runner;
    // Qt stacks override cursors: this push needs exactly one restore, which the completion
    // callback makes.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    context.runner.run(
        owner,
        [copy, path, &log](const CancelToken&) {
            return ExportDicomFile(*copy, path, log, kDicomLocation);
        },
        [parent, path, texts, showError, finished, audit, exported](bool written) {
            // Restored first, so that an error box does not appear under the busy cursor.
            QApplication::restoreOverrideCursor();
            if (audit) {
                // The captured event is const inside the lambda, so the failure text goes into a
                // copy.
                AuditEvent event = exported;
                if (!written)
                    event.outcome = QStringLiteral("failure: the file could not be written");
                audit->Record(event);
            }
            if (!written)
                showError(parent, texts.dicomFailed + QStringLiteral("\r\n") + path);
            if (finished)
                finished(written);
        });
    return true;
}

bool ExportEmail(const ExportFileList& files, const ShownWindows& shown,
                 const EmailExportContext& context, QWidget* parent) {
    if (files.isEmpty())
        return false;
    // Completed here because the prompts serve twice: in the form, and below when the mail program
    // does not start.
    const ExportForm::Prompts prompts = CompletePrompts(context.prompts, context.appTitle);
    ExportForm form(MailJob{files, shown, context.paths.exportDir()}, context.language, context.log,
                    context.runner, prompts, parent);
    form.exec();
    MailHandover& handover = form.handover();
    // The result of exec() is not needed: the form sets MailReady only on the path that accepts,
    // so a cancelled or refused mail ends here.
    if (!handover.MailReady)
        return false;
    handover.MailReady = false;
    const ExportTexts texts = LoadExportTexts(context.language);
    const bool started = StartMailer(context.paths.mailerProgram(), handover.MailFolder,
                                     texts.mailerNote, context.log);
    // Recorded for both outcomes, and before the error box, so an open box does not hold the
    // record back.
    if (context.audit)
        context.audit->Record(
            {.action = QStringLiteral("ImagesMailed"),
             .outcome = started ? QStringLiteral("success")
                                : QStringLiteral("failure: the mail program did not start"),
             .patientId = context.patientId,
             .instanceUids = StoredInstanceUids(files),
             .detail = handover.MailFolder});
    if (started)
        return true;
    // The mail folder is complete; the operator can still send it by hand.
    prompts.showError(parent, texts.mailerFailed + QStringLiteral("\r\n") + handover.MailFolder);
    return false;
}

} // namespace torvelle
