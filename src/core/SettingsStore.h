// The per-user settings store: application "Quarnel" -> section -> key -> text value.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace torvelle {

class SettingsStore {
public:
    // The user's store, an INI file under the XDG configuration folder.
    SettingsStore();
    // A store in a given file (tests, and sites that keep settings beside the data).
    explicit SettingsStore(const QString& iniPath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The stored text, or nothing when the key is missing. section may name a sub-section as
    // "Printers/<name>".
    std::optional<QString> read(const QString& section, const QString& key) const;
    QString read(const QString& section, const QString& key, const QString& fallback) const;
    bool write(const QString& section, const QString& key, const QString& value);
    // Removes a section (with its keys and sub-sections) as a whole.
    bool removeSection(const QString& section);
    bool removeKey(const QString& section, const QString& key);
    QStringList childSections(const QString& section) const;
    // Writes pending changes to disk; false when the file cannot be written.
    bool sync();
    QString fileName() const;

private:
    std::unique_ptr<QSettings> settings_;
};

// Registry-style access for values that live outside the settings table. A path starts with a
// root key (HKLM, HKCU, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER) followed by "\"-separated key
// names; the last name of a value path is the value name. Only "REG_SZ" is supported.
bool WriteRegistryValue(SettingsStore& store, const QString& path, const QString& value,
                        const QString& typeName);
// path names a key and ends in "\"; the key is removed with everything below it.
bool DeleteRegistryKey(SettingsStore& store, const QString& path);

} // namespace torvelle
