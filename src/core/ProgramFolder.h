// Where the program folder of this run is, and how an installed workstation lays it out from its
// installation files.
#pragma once

#include <QString>
#include <QStringList>

namespace torvelle {

// What the choice of the program folder looks at, gathered by main() from the process.
struct ProgramFolderSources {
    QStringList arguments;
    QString environmentValue; // TORVELLE_APP_DIR
    QString executableDir;
    // The installation files of an installed program (<prefix>/share/torvelle).
    QString sharedDir;
    // The site's configuration (/etc/torvelle/torvelle.conf); its AppDir names a site folder.
    QString siteConfigFile;
    // The user's data folder ($XDG_DATA_HOME, by default ~/.local/share).
    QString dataHome;
};

struct ProgramFolder {
    QString root; // absolute and clean
    // The folder whose installation files are laid out into root; empty when the executable's
    // folder holds them itself (a build tree, or a folder laid out by hand), as before packages.
    QString templateDir;
    // Why the site's configuration was not followed; empty when it was, or when there is none.
    QString siteConfigProblem;
};

// A folder that holds the installation files: the template database is their sign.
bool HoldsInstallationFiles(const QString& folder);

// "--app-dir DIR", else TORVELLE_APP_DIR, else the executable's folder when it holds the
// installation files; an installed program (its folder without them, the shared folder with
// them) then takes the site's AppDir, else <dataHome>/torvelle.
ProgramFolder ChooseProgramFolder(const ProgramFolderSources& sources);

// The file in the program folder that remembers the installation files as they were laid out:
// one line "<sha256 in hex>  <path below the folder>" a file, so `sha256sum -c` in the folder
// names those that differ from the installed version.
inline constexpr char kLayoutManifest[] = "installation.sha256";

struct LayoutReport {
    QStringList added;       // missing, copied in
    QStringList updated;     // as laid out before, replaced by the newer installed version
    QStringList keptChanged; // changed in the program folder, kept; the newer version is not used
    QStringList failures;    // what could not be read, copied or recorded, with the reason
    bool ok() const { return failures.isEmpty(); }
};

// Copies every installation file of templateDir into root, keeping relative paths and
// permissions: a missing file is added; a file as it was laid out earlier gets the newer
// version; a file the site changed (or put there itself) is kept. Nothing else in root is
// touched, the database among it. Each file appears in one step. Creates root when missing.
LayoutReport LayOutProgramFolder(const QString& templateDir, const QString& root);

} // namespace torvelle
