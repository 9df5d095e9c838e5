/*
 * Lays out a temporary program folder from the built installation and starts the workstation on
 * it. The constructor copies a fixed list of entries, write adds or replaces single files, and
 * StartWorkstation points both the program folder and the configuration folder into the copy.
 */
#include "support/TestProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace torvelle::test {

namespace {
// Only what the installation lays out; a developer's runs leave data in the built folder
// (local.mdb, dcmImg, Logs) that must not leak into a test.
const char* const kInstallationEntries[] = {
    "GUI",        "LUT",      "Help", "Forms",  "omrel.ico",
    "Splash.jpg", "tiff.reg", "help", "mailer", "defaultlocal.mdb"};

// A folder is walked with all its subfolders and copied file by file, each through the file branch
// above, which creates the parent folders. Empty folders are not carried over.
void CopyEntry(const QString& source, const QString& target) {
    const QFileInfo info(source);
    if (info.isFile()) {
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
        return;
    }
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // With source GUI, the file GUI/a/b.dat ends up as a/b.dat below target.
        CopyEntry(file, target + QLatin1Char('/') + QDir(source).relativeFilePath(file));
    }
}
} // namespace

TestProgramFolder::TestProgramFolder(bool copyInstallation) {
    if (!copyInstallation)
        return;
    for (const char* entry : kInstallationEntries) {
        const QString source = QStringLiteral(TORVELLE_BUILT_APP_DIR "/") + QLatin1String(entry);
        // An entry the build did not lay out is skipped without an error.
        if (QFileInfo::exists(source))
            CopyEntry(source, dir_.filePath(QLatin1String(entry)));
    }
}

void TestProgramFolder::write(const QString& rel, const QByteArray& content) const {
    const QString target = file(rel);
    QDir().mkpath(QFileInfo(target).path());
    QFile f(target);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

QString BuiltExecutable() {
    return QStringLiteral(TORVELLE_BUILT_APP_DIR "/torvelle");
}

// Returns without waiting for the program to come up. The folder must outlive the process, since
// its destructor deletes the files.
void StartWorkstation(QProcess& process, const TestProgramFolder& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.file(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    // Errors appear in the test's own output, while standard output stays readable through
    // process.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(BuiltExecutable(), {QStringLiteral("--app-dir"), folder.path()});
}

} // namespace torvelle::test
