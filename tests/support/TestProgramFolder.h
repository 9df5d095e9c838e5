// A program folder for one test: a temporary copy of the folder the build lays out.
#pragma once

#include "support/QtPrint.h"

#include <QString>
#include <QTemporaryDir>

class QProcess;

namespace torvelle::test {

class TestProgramFolder {
public:
    // copyInstallation: copy the built installation files (icon, logo, LUT, databases).
    explicit TestProgramFolder(bool copyInstallation = true);
    QString path() const { return dir_.path(); }
    QString file(const QString& rel) const { return dir_.filePath(rel); }
    // Writes text (as UTF-8) into a file below the folder, creating folders on the way.
    void write(const QString& rel, const QByteArray& content) const;

private:
    QTemporaryDir dir_;
};

// The executable of the built workstation.
QString BuiltExecutable();

// Starts the built workstation on folder, offscreen, with its settings inside the folder.
void StartWorkstation(QProcess& process, const TestProgramFolder& folder);

} // namespace torvelle::test
