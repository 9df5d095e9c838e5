/*
 * Builds the set of export messages by starting from the English defaults and letting the language
 * database overwrite them field by field. An array of pointers into the struct links each field to
 * a database name by position, so the same pointers serve the look-up and the line-break pass that
 * follows it.
 */
#include "export/ExportTexts.h"

#include "core/Texts.h"

#include <array>

namespace torvelle {

namespace {

constexpr std::size_t kTextCount = std::size(kExportTextNames);

// The order must match kExportTextNames: index 0 pairs zipFailed with "ExportForm.ZipFailed". A
// swap still compiles but shows the wrong message, and a missing entry leaves a null pointer that
// LoadExportTexts would dereference. The pointers hold only while t lives.
std::array<QString*, kTextCount> Fields(ExportTexts& t) {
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
    const auto fields = Fields(texts);
    std::array<TitleText, kTextCount> titles;
    for (std::size_t i = 0; i < kTextCount; ++i)
        titles[i] = {kExportTextNames[i], fields[i]};
    // The defaults must be in place before this call, as a name without a stored text leaves its
    // field as it was.
    LoadTitleTexts(language, titles);
    // The stored texts break their lines as messages do; the built-in ones have CR LF already.
    for (QString* field : fields)
        *field = ExpandMessageLineBreaks(*field);
    return texts;
}

} // namespace torvelle
