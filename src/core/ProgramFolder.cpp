#include "core/ProgramFolder.h"

#include "core/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>

namespace torvelle {

namespace {

QString Clean(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folder the command line or the environment names; empty when neither does.
QString ExplicitAppDir(const QStringList& arguments, const QString& environmentValue) {
    QString chosen = environmentValue;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--app-dir") && i + 1 < arguments.size())
            chosen = arguments.at(i + 1);
        else if (arg.startsWith(QLatin1String("--app-dir=")))
            chosen = arg.mid(10);
    }
    return chosen;
}

// The site folder of the configuration file; empty, with the reason in problem when the file
// names one that cannot be used.
QString SiteAppDir(const QString& configFile, QString* problem) {
    if (configFile.isEmpty() || !QFileInfo::exists(configFile))
        return {};
    const QSettings config(configFile, QSettings::IniFormat);
    if (config.status() != QSettings::NoError) {
        *problem = QStringLiteral("%1 cannot be read; AppDir is not used").arg(configFile);
        return {};
    }
    const QString dir = config.value(QStringLiteral("AppDir")).toString().trimmed();
    if (!dir.isEmpty() && QDir::isRelativePath(dir)) {
        // A relative folder would depend on where the workstation happens to be started from.
        *problem = QStringLiteral("AppDir=%1 in %2 is not an absolute path and is not used")
                       .arg(dir, configFile);
        return {};
    }
    return dir;
}

using Manifest = QMap<QString, QByteArray>; // path below the folder -> sha256 in hex

QByteArray Sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

Manifest ReadManifest(const QString& path) {
    Manifest manifest;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return manifest;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const qsizetype gap = line.indexOf("  ");
        if (gap == 64) // anything else is not a line this program wrote
            manifest.insert(QString::fromUtf8(line.mid(gap + 2)), line.left(gap));
    }
    return manifest;
}

QByteArray ManifestText(const Manifest& manifest) {
    QByteArray text;
    for (auto it = manifest.cbegin(); it != manifest.cend(); ++it)
        text += it.value() + "  " + it.key().toUtf8() + '\n';
    return text;
}

// The installation files below dir, as paths relative to it, in a stable order.
QStringList InstallationFiles(const QString& dir) {
    QStringList files;
    const QDir base(dir);
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    files.sort();
    return files;
}

// A copy that keeps the source's permissions (the help and mail programs stay executable) and
// appears in one step.
bool CopyInstallationFile(const QString& source, const QString& target, QString* error) {
    if (!QDir().mkpath(QFileInfo(target).path())) {
        *error = QStringLiteral("Cannot create the folder %1").arg(QFileInfo(target).path());
        return false;
    }
    return WriteFileAtomically(
        target, [&](const QString& temporary) { return QFile::copy(source, temporary); }, error);
}

} // namespace

bool HoldsInstallationFiles(const QString& folder) {
    return !folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/defaultlocal.mdb"));
}

ProgramFolder ChooseProgramFolder(const ProgramFolderSources& sources) {
    ProgramFolder folder;
    const bool installed =
        !HoldsInstallationFiles(sources.executableDir) && HoldsInstallationFiles(sources.sharedDir);
    if (installed)
        folder.templateDir = Clean(sources.sharedDir);
    QString root = ExplicitAppDir(sources.arguments, sources.environmentValue);
    if (root.isEmpty() && installed) {
        root = SiteAppDir(sources.siteConfigFile, &folder.siteConfigProblem);
        if (root.isEmpty() && !sources.dataHome.isEmpty())
            root = sources.dataHome + QStringLiteral("/torvelle");
    }
    folder.root = Clean(root.isEmpty() ? sources.executableDir : root);
    return folder;
}

LayoutReport LayOutProgramFolder(const QString& templateDir, const QString& root) {
    LayoutReport report;
    if (!QDir().mkpath(root)) {
        report.failures.append(QStringLiteral("Cannot create the program folder %1").arg(root));
        return report;
    }
    const QString manifestPath = root + QLatin1Char('/') + QLatin1String(kLayoutManifest);
    const Manifest before = ReadManifest(manifestPath);
    Manifest after;
    for (const QString& rel : InstallationFiles(templateDir)) {
        const QString source = templateDir + QLatin1Char('/') + rel;
        const QString target = root + QLatin1Char('/') + rel;
        const QByteArray installed = Sha256Of(source);
        if (installed.isEmpty()) {
            report.failures.append(QStringLiteral("Cannot read %1").arg(source));
            if (before.contains(rel))
                after.insert(rel, before.value(rel));
            continue;
        }
        const bool exists = QFileInfo::exists(target);
        // The same version as at the last start, still there: nothing to compare.
        if (exists && before.value(rel) == installed) {
            after.insert(rel, installed);
            continue;
        }
        const QByteArray present = exists ? Sha256Of(target) : QByteArray();
        if (exists && present == installed) {
            after.insert(rel, installed);
            continue;
        }
        if (exists && (present.isEmpty() || before.value(rel) != present)) {
            // The site's own version (changed after the layout, or there before it) stays.
            report.keptChanged.append(rel);
            after.insert(rel, installed);
            continue;
        }
        QString error;
        if (!CopyInstallationFile(source, target, &error)) {
            report.failures.append(
                QStringLiteral("Cannot copy %1 to %2: %3").arg(source, target, error));
            if (before.contains(rel))
                after.insert(rel, before.value(rel));
            continue;
        }
        (exists ? report.updated : report.added).append(rel);
        after.insert(rel, installed);
    }
    QString error;
    if (after != before && !WriteBytesAtomically(manifestPath, ManifestText(after), &error))
        report.failures.append(QStringLiteral("Cannot record the installation files in %1: %2")
                                   .arg(manifestPath, error));
    return report;
}

} // namespace torvelle
