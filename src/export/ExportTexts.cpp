#include "export/ExportTexts.h"

#include "core/Texts.h"

#include <array>

namespace torvelle {

namespace {

std::array<QString*, 9> Fields(ExportTexts& t) {
    return {&t.zipFailed,    &t.nothingToPack, &t.zipError,    &t.textsFailed, &t.someMissing,
            &t.mailerFailed, &t.mailerNote,    &t.dicomFilter, &t.dicomFailed};
}

} // namespace

ExportTexts BuiltinExportTexts() {
    ExportTexts t;
    t.zipFailed = QStringLiteral("An error occured during ZIP compression!\r\nPlease try again.");
    t.nothingToPack = QStringLiteral("None of the images could be exported as a JPEG picture. No "
                                     "mail is made.\r\nView log-files for information.");
    t.zipError = QStringLiteral(
        "An unspecified error occured during ZIP compression!\r\nView log-files for information.");
    t.textsFailed = QStringLiteral("The subject and message could not be saved; the mail is not "
                                   "sent.\r\nView log-files for information.");
    t.someMissing = QStringLiteral("%1 of %2 images could not be exported and are missing from "
                                   "the mail.\r\nSend the mail with the other pictures?");
    t.mailerFailed =
        QStringLiteral("The mail program could not be started.\r\nThe pictures are in the folder:");
    t.mailerNote = QStringLiteral("No mail composer could be opened. The pictures (images.zip), "
                                  "the subject and the message are in the folder:");
    t.dicomFilter = QStringLiteral("Dicom Image (*.dcm)");
    t.dicomFailed = QStringLiteral("The DICOM file could not be written:");
    return t;
}

ExportTexts LoadExportTexts(LanguageDatabase& language) {
    ExportTexts texts = BuiltinExportTexts();
    const bool wasOpen = language.isOpen();
    if (!wasOpen && !language.OpenLanguageDatabase())
        return texts;
    const auto fields = Fields(texts);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString text = language.GetTitleText(QLatin1String(kExportTextNames[i]));
        if (!text.isEmpty())
            *fields[i] = ExpandMessageLineBreaks(text);
    }
    if (!wasOpen)
        language.CloseLanguageDatabase();
    return texts;
}

} // namespace torvelle
