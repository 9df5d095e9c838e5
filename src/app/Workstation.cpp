#include "app/Workstation.h"

namespace torvelle {

Workstation::Workstation(const QString& appDir, std::unique_ptr<SettingsStore> settingsStore)
    : paths(appDir), log(paths.logs()), store(std::move(settingsStore)) {
    settings.language = ReadLanguageSetting(*store);
}

} // namespace torvelle
