// What the export tests share: a program folder, stored images in it, and checks of the files
// an export leaves.
#pragma once

#include "core/AppPaths.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "support/TestProgramFolder.h"
#include "support/Wait.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

namespace torvelle::test {

struct ExportFixture {
    ExportFixture();

    // A stored image in dcmImg: kind 0 grey 8-bit, 1 grey 16-bit, 2 colour, 3 movie.
    QString storedImage(int kind, int width = 64, int height = 48,
                        const QString& sopInstanceUid = {}) const;
    // The error log's entries with this location.
    QStringList errorsAt(const QString& location) const;

    TestProgramFolder folder;
    AppPaths paths;
    Log log;
    JobRunner runner;
};

// The names in a folder (files and folders), sorted.
QStringList EntriesOf(const QString& folder);
// The size of a JPEG file; empty when it is no readable JPEG.
QSize JpegSize(const QString& path);
// Writes an executable shell script.
bool WriteScript(const QString& path, const QByteArray& body);
// The arguments a recording program wrote, each ended by a NUL byte, split again.
QList<QByteArray> RecordedArguments(const QString& recordPath);
// A program that writes its arguments, each followed by a NUL byte, into <record>.bin beside
// itself, and exits with status.
QByteArray RecordingScript(int status = 0, const QByteArray& record = "argv");

} // namespace torvelle::test
