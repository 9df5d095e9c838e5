// The two export commands of the File menu, each one call with what it needs handed in.
#pragma once

#include "export/MailExport.h"
#include "export/ui/ExportForm.h"

#include <QString>
#include <functional>

class QWidget;

namespace torvelle {

class AuditTrail;

class AppPaths;
class JobRunner;
class LanguageDatabase;
class Log;
class ViewerContext;

struct DicomExportContext {
    QString startFolder; // where the save dialog opens
    LanguageDatabase& language;
    Log& log;
    JobRunner& runner; // writes the file
    QString appTitle;  // title of the message box
    // The save dialog: the chosen path, empty when cancelled. Empty: a file dialog that does
    // not ask before replacing a file.
    std::function<QString(QWidget* parent, const QString& proposedPath, const QString& filter)>
        chooseFile;
    // Empty: a message box.
    std::function<void(QWidget* parent, const QString& text)> showError;
    // Told once the file is written or has failed; not called when nothing was to be written.
    std::function<void(bool written)> finished;
    AuditTrail* audit = nullptr; // told of every file written
};

// mnuFileExportDicom: the selected image of the main viewer, written as a DICOM file in its own
// transfer syntax where the operator chooses ("study1" becomes "study1.dcm"). Does nothing when
// the main viewer holds no image or the dialog is cancelled. The write runs off the
// user-interface thread on a copy of the image; a failure is logged and shown. True when a write
// was started (context.finished follows).
bool ExportDicom(ViewerContext& viewer, const DicomExportContext& context, QWidget* parent);

struct EmailExportContext {
    const AppPaths& paths;
    LanguageDatabase& language;
    Log& log;
    JobRunner& runner; // exports the pictures and packs them
    QString appTitle;
    // Empty members: message boxes.
    ExportForm::Prompts prompts;
    AuditTrail* audit = nullptr; // told of every mail handed to the mail program
    QString patientId;           // whose images the strip holds, for the audit trail
};

// mnuFileExportEmail: with at least one file, shows ExportForm modally and, when it made a
// complete mail folder, starts <app>/mailer with that folder as its one argument, not awaited.
// shown: the windows of the images on the screen (ShownWindowsOf the main viewer). True when the
// mail program was started.
bool ExportEmail(const ExportFileList& files, const ShownWindows& shown,
                 const EmailExportContext& context, QWidget* parent);

} // namespace torvelle
