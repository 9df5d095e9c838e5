/*
 * Sets up the shared state in the header's declaration order, which matters because language,
 * database and patient are built from store, log, audit and settings declared before them.
 */
#include "app/Workstation.h"

namespace torvelle {

Workstation::Workstation(const QString& appDir, std::unique_ptr<SettingsStore> settingsStore)
    : paths(appDir), log(paths.logs()), audit(paths.logs()), store(std::move(settingsStore)),
      language(paths.languageDb(), ReadLanguageSetting(*store), log),
      database(paths.localDb(), log), patient(database, settings, log, &audit),
      freeSpace(std::make_unique<FileSystemFreeSpace>(paths.root())) {
    settings.language = ReadLanguageSetting(*store);
    messages = LoadMessages(language);
}

} // namespace torvelle
