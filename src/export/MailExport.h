// The e-mail export without its window: the list of images to mail, the mail folder with
// images.zip, subject.txt and message.txt, and the start of the mail program.
#pragma once

#include "export/JpegExport.h"
#include "export/ZipArchive.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <span>

namespace torvelle {

class Log;

// The stored files to mail, in the order of the study strip.
using ExportFileList = QStringList;

// What the e-mail export needs to know of one slot of the study strip.
struct SlotMark {
    QString filePath;
    bool send = false;    // the send check box
    bool visible = false; // false once the slot was removed from the study
};

// The files of the slots whose send mark is set and which are still in the study, in order.
ExportFileList BuildExportFileList(std::span<const SlotMark> marks);

// Set by the e-mail dialog when the mail folder is complete; cleared when the mail program is
// started with MailFolder.
struct MailHandover {
    bool MailReady = false;
    QString MailFolder;
};

// What a Send works on: taken when the command starts.
struct MailJob {
    ExportFileList files;
    ShownWindows shown;
    QString exportDir; // <app>/Export
};

struct MailTexts {
    QString subject;
    QString message;
};

// Where a Send ended.
struct MailOutcome {
    JpegExportResult pictures;
    int requested = 0; // files in the list
    ZipResult zip = kZipError;
    bool textsWritten = false;

    // images.zip holds every picture that was made and the two text files are written.
    bool complete() const { return zip == kZipComplete && textsWritten; }
    // Images of the list that gave no picture and so are not in the archive.
    int missing() const { return requested - int(pictures.pictures.size()); }
};

// subject.txt and message.txt hold the text as typed, its line breaks as CR LF, followed by
// CR LF, in UTF-8.
QByteArray MailTextFileContent(const QString& text);

// Writes both text files into folder, each replacing an old one, completely or not at all.
// False (logged with location) when either cannot be written.
bool WriteMailTexts(const QString& folder, const MailTexts& texts, Log& log,
                    const QString& location);

// The work of Send: the JPEG export into Export/<stamp>, images.zip of exactly the pictures it
// made, then, only when the archive is complete, the pictures are deleted (they are in the
// archive) and the text files written. On a zip failure the pictures stay and no text file is
// written. Touches no widget: may run on a worker thread.
MailOutcome PrepareMail(const MailJob& job, const MailTexts& texts, const QDateTime& now, Log& log,
                        const ExportProgress& progress = {});

// The environment variable through which the mail program learns, in the operator's language,
// what to say when it cannot hand the folder to a mail composer.
inline constexpr const char* kMailerNoteVariable = "TORVELLE_MAILER_NOTE";

// Starts the mail program with the folder as its one argument (an argument list, no shell) and
// does not wait for it. False (logged with the location "MainForm mnuFileExportEmail") when it
// is missing or cannot be started.
bool StartMailer(const QString& mailerProgram, const QString& folder, const QString& note,
                 Log& log);

} // namespace torvelle
