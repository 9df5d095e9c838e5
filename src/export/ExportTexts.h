// The messages of the DICOM and e-mail export in the chosen language.
#pragma once

#include <QString>

namespace torvelle {

class LanguageDatabase;

struct ExportTexts {
    QString zipFailed;     // the zip library failed (result 1)
    QString nothingToPack; // no image gave a picture (result 2)
    QString zipError;      // the folder or an old archive stood in the way (result 3)
    QString textsFailed;   // subject.txt or message.txt could not be written
    QString someMissing;   // %1 of %2 images gave no picture; asks whether to send the rest
    QString mailerFailed;  // the mail program could not be started; the folder follows
    QString mailerNote;    // what the mail program says when it finds no mail composer
    QString dicomFilter;   // the save dialog's filter, "Dicom Image (*.dcm)"
    QString dicomFailed;   // the DICOM file could not be written; the path follows
};

// The texts from the language database (opened for the look-up when it is closed), with line
// breaks as CR LF. A text the database does not give is the built-in English one, so a message
// box always says what happened.
ExportTexts LoadExportTexts(LanguageDatabase& language);

// The built-in English texts.
ExportTexts BuiltinExportTexts();

// The names of the texts in the language database (titles), in the order of ExportTexts.
inline constexpr const char* kExportTextNames[] = {
    "ExportForm.ZipFailed",          "ExportForm.NothingToPack",  "ExportForm.ZipError",
    "ExportForm.TextsFailed",        "ExportForm.SomeMissing",    "mnuFileExportEmail.MailerFailed",
    "mnuFileExportEmail.MailerNote", "mnuFileExportDicom.Filter", "mnuFileExportDicom.Failed",
};

} // namespace torvelle
