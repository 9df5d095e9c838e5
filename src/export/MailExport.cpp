/*
 * Turns the marked images into a folder ready for mailing and launches the mail program on it.
 * PrepareMail exports, archives, deletes the loose pictures and writes the texts in that order,
 * all in the time-stamped folder the export chose. StartMailer is a separate step that does not
 * check whether the folder is complete.
 */
#include "export/MailExport.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace torvelle {

namespace {

const QString kSendLocation = QStringLiteral("ExportForm cmdSend_Click");

bool WriteWhole(const QString& path, const QByteArray& content, Log& log, const QString& location) {
    QString error;
    // Logged as -1 unless the writer reports a number of its own.
    int errorNumber = -1;
    if (WriteBytesAtomically(path, content, &error, &errorNumber))
        return true;
    log.LogError(errorNumber, QStringLiteral("cannot write %1: %2").arg(path, error), location);
    return false;
}

// The pictures are in the archive now; pictures of an earlier Send within the same second go
// with them.
void DeletePictures(const QString& folder, Log& log) {
    const QDir dir(folder);
    // The names are listed before the first deletion, so removing files does not disturb the loop.
    // images.zip fails the suffix test and stays.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!name.endsWith(QLatin1String("jpg"), Qt::CaseInsensitive))
            continue;
        if (!QFile::remove(dir.filePath(name)))
            log.LogError(-1, QStringLiteral("cannot delete %1").arg(dir.filePath(name)),
                         kSendLocation);
    }
}

} // namespace

ExportFileList BuildExportFileList(std::span<const SlotMark> marks) {
    ExportFileList files;
    for (const SlotMark& slot : marks) {
        if (slot.send && slot.visible && !slot.filePath.isEmpty())
            files.append(slot.filePath);
    }
    return files;
}

QByteArray MailTextFileContent(const QString& text) {
    QString lines = text;
    // CR LF goes first: replacing the lone CR before it would turn one break into two. Once every
    // break is a single LF, the last replacement makes them uniform, so "a\r\nb\rc" becomes
    // "a\nb\nc" and ends as "a\r\nb\r\nc\r\n". An empty text gives just CR LF.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A text box may hand over its line and paragraph separators instead of line feeds.
    lines.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    lines.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return (lines + QLatin1String("\r\n")).toUtf8();
}

bool WriteMailTexts(const QString& folder, const MailTexts& texts, Log& log,
                    const QString& location) {
    const QDir dir(folder);
    const bool subject = WriteWhole(dir.filePath(QStringLiteral("subject.txt")),
                                    MailTextFileContent(texts.subject), log, location);
    // When subject.txt fails, message.txt is not attempted; when only message.txt fails, the new
    // subject.txt remains.
    return subject && WriteWhole(dir.filePath(QStringLiteral("message.txt")),
                                 MailTextFileContent(texts.message), log, location);
}

MailOutcome PrepareMail(const MailJob& job, const MailTexts& texts, const QDateTime& now, Log& log,
                        const ExportProgress& progress) {
    MailOutcome outcome;
    outcome.requested = int(job.files.size());
    outcome.pictures = ExportJPEG(job.files, job.shown, job.exportDir, now, log, progress);
    outcome.zip = CreateZIP(outcome.pictures.folder, outcome.pictures.pictures, log);
    // textsWritten is still false here, so complete() is false too. A complete archive may still
    // lack images that gave no picture; missing() tells how many.
    if (outcome.zip != kZipComplete)
        return outcome;
    DeletePictures(outcome.pictures.folder, log);
    outcome.textsWritten = WriteMailTexts(outcome.pictures.folder, texts, log, kSendLocation);
    return outcome;
}

bool StartMailer(const QString& mailerProgram, const QString& folder, const QString& note,
                 Log& log) {
    const QString location = QStringLiteral("MainForm mnuFileExportEmail");
    if (!QFileInfo(mailerProgram).isExecutable()) {
        log.LogError(
            -1,
            QStringLiteral("the mail program %1 is missing or not executable").arg(mailerProgram),
            location);
        return false;
    }
    QProcess process;
    process.setProgram(mailerProgram);
    // The folder is one argument whatever it holds; no shell sees it.
    process.setArguments({folder});
    process.setWorkingDirectory(QFileInfo(mailerProgram).absolutePath());
    // Starts from the inherited environment because setProcessEnvironment replaces the whole set,
    // not just the note.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kMailerNoteVariable), note);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // True means only that the program was launched; it runs on after process is destroyed, and
    // its later result is not seen here.
    if (process.startDetached())
        return true;
    log.LogError(int(process.error()),
                 QStringLiteral("cannot start %1: %2").arg(mailerProgram, process.errorString()),
                 location);
    return false;
}

} // namespace torvelle
