// The start-up values kept for the whole run: title, version, copyright, logo and icon.
#pragma once

#include <QString>

namespace torvelle {

class AppPaths;
class LanguageDatabase;

struct ProgramInfo {
    QString appTitle;
    QString versionText;
    QString copyright;
    QString iconPath;
    QString logoPath;
    bool fitImage = false;

    // "Torvelle Version 1.0.0": the main window's caption without a patient.
    QString baseCaption() const { return appTitle + QLatin1Char(' ') + versionText; }
};

// "<major>.<minor>.<revision>" of this build.
QString VersionNumber();
// "Version <major>.<minor>.<revision>".
QString VersionText();
// The maker's copyright line, ending in allRightsReserved.
QString DefaultCopyright(const QString& allRightsReserved = QStringLiteral("All rights reserved."));

// Reads Forms/Splash.ini (values cut to 255 characters) with the documented fall-backs: title
// "Torvelle", icon and logo beside the program, no stretching, the maker's copyright line, whose
// last sentence is in language's interface language when a language database is given.
ProgramInfo ReadProgramInfo(const AppPaths& paths, LanguageDatabase* language = nullptr);

} // namespace torvelle
