// Bringing chosen DICOM and raw files into the watched folder, where the poll imports them.
#pragma once

#include <QString>
#include <QStringList>

namespace torvelle {

class Log;

// Whether a chosen file is copied: names ending in DCM or RAW, in any letter case.
bool IsOpenableFile(const QString& path);

// Copies the openable files into scansDir under their own names, replacing files of the same
// name. Each copy appears complete or not at all, so the poll never takes a partial file.
// Failures are logged as "MainForm DisplayImage". Touches nothing but the files and the log, so
// it may run as a job. Returns the number of files copied.
int DisplayImage(const QStringList& paths, const QString& scansDir, Log& log);

// "1 Image(s) loaded." / "<n> Image(s) loaded." (or format, with %1 for the number, in the
// interface language): every chosen file counts, also skipped ones.
QString LoadedImagesText(int chosenFiles,
                         const QString& format = QStringLiteral("%1 Image(s) loaded."));

} // namespace torvelle
