/*
 * Sets up a program folder for export tests and reads back what an export leaves in it: log
 * entries, folder contents, picture sizes and the arguments a started program received. The
 * fixture's paths and log both derive from its one folder. RecordingScript supplies the text that
 * WriteScript makes executable; when that script has run, RecordedArguments takes its record apart
 * again.
 */
#include "ExportFixture.h"

#include "StoredImages.h"
#include "support/LanguageDbFixture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

namespace torvelle::test {

// folder, paths and log must stay declared in this order, as each is built from the one before.
ExportFixture::ExportFixture() : paths(folder.path()), log(paths.logs()) {
    QDir().mkpath(paths.dcmImg());
    QDir().mkpath(paths.exportDir());
}

QString ExportFixture::storedImage(int kind, int width, int height,
                                   const QString& sopInstanceUid) const {
    StoredImageOptions options;
    // The cast is unchecked, so the numbers callers pass must match the order of Kind.
    options.kind = StoredImageOptions::Kind(kind);
    options.width = width;
    options.height = height;
    options.sopInstanceUid = sopInstanceUid;
    return WriteStoredImage(paths.dcmImg(), options);
}

QStringList ExportFixture::errorsAt(const QString& location) const {
    QStringList found;
    // The tab makes the whole last field match: asking for "Form_Load" does not find a line ending
    // in "ExportForm Form_Load".
    for (const QString& line : ErrorLogLines(log.errorLogPath()))
        if (line.endsWith(QLatin1Char('\t') + location))
            found.append(line);
    return found;
}

QStringList EntriesOf(const QString& folder) {
    // Hidden entries count too, so a leftover dot file would show up in a comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QSize JpegSize(const QString& path) {
    QImageReader reader(path, "jpeg");
    const QImage image = reader.read();
    return image.isNull() ? QSize() : image.size();
}

bool WriteScript(const QString& path, const QByteArray& body) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
        return false;
    // Closed before the script can be started, since Linux refuses to execute a file that is still
    // open for writing.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadGroup | QFile::ExeGroup);
}

QList<QByteArray> RecordedArguments(const QString& recordPath) {
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "a" and "b" are stored as a, NUL, b, NUL and split into "a", "b" and "". Only that last
    // piece is dropped, so an empty argument in the middle survives.
    QList<QByteArray> arguments = file.readAll().split('\0');
    // The last argument's NUL leaves an empty piece behind.
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

QByteArray RecordingScript(int status, const QByteArray& record) {
    // Written under a temporary name and renamed, so a reader never sees half of it.
    return "#!/bin/sh\n"
           "here=${0%/*}\n"
           "printf '%s\\0' \"$@\" > \"$here/" +
           record +
           ".tmp\"\n"
           "/bin/mv \"$here/" +
           record + ".tmp\" \"$here/" + record +
           ".bin\"\n"
           "exit " +
           QByteArray::number(status) + "\n";
}

} // namespace torvelle::test
