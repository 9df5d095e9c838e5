#include "app/Workstation.h"

namespace torvelle {

Workstation::Workstation(const QString& appDir, std::unique_ptr<SettingsStore> settingsStore)
    : paths(appDir), log(paths.logs()), store(std::move(settingsStore)),
      language(paths.languageDb(), ReadLanguageSetting(*store), log) {
    settings.language = ReadLanguageSetting(*store);
    messages = LoadMessages(language);
}

} // namespace torvelle
