// The start-up values: Forms/Splash.ini with its fall-backs, the version of this build.
#include "app/ProgramInfo.h"

#include "core/AppPaths.h"
#include "core/IniFile.h"
#include "core/Texts.h"

#include <QFileInfo>

namespace torvelle {

namespace {
// One place of the buffer goes to the terminating zero, which leaves 255 characters for a value.
constexpr int kIniBuffer = 256;
}

QString VersionNumber() {
    return QStringLiteral("%1.%2.%3")
        .arg(TORVELLE_VERSION_MAJOR)
        .arg(TORVELLE_VERSION_MINOR)
        .arg(TORVELLE_VERSION_PATCH);
}

QString VersionText() {
    return QStringLiteral("Version ") + VersionNumber();
}

QString DefaultCopyright(const QString& allRightsReserved) {
    return QStringLiteral("Copyright \u00A9 2026 Torvelle Imaging. ") + allRightsReserved;
}

ProgramInfo ReadProgramInfo(const AppPaths& paths, LanguageDatabase* language) {
    const QString ini = paths.splashIni();
    auto value = [&](const char* key, const QString& fallback) {
        return ReadIniValue(QStringLiteral("Layout"), QLatin1String(key), fallback, ini,
                            kIniBuffer);
    };
    ProgramInfo info;
    info.appTitle = value("AppTitle", QStringLiteral("Torvelle"));
    info.versionText = VersionText();
    QString allRightsReserved = QStringLiteral("All rights reserved.");
    if (language)
        LoadTitleTexts(*language, {{"Copyright.AllRightsReserved", &allRightsReserved}});
    info.copyright = value("Copyright", DefaultCopyright(allRightsReserved));
    info.iconPath = value("Icon", paths.icon());
    // An Icon entry that names a missing file falls back to the standard icon. The logo path is
    // passed on without such a check.
    if (!QFileInfo::exists(info.iconPath))
        info.iconPath = paths.icon();
    info.logoPath = value("Logo", paths.logo());
    // toInt gives 0 for text that is not a number, so "yes" means no stretching, while "1" and " 2
    // " turn it on.
    info.fitImage = value("FitImage", QStringLiteral("0")).trimmed().toInt() != 0;
    return info;
}

} // namespace torvelle
