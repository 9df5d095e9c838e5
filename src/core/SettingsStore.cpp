/*
 * Keeps text values in an INI file through QSettings, addressed by a section and a key that are
 * joined into one path. Changes are held in memory by QSettings until a sync, which the destructor
 * also performs. The two registry functions translate a backslash path into such a section and
 * key, then go through the same write and remove methods and sync at once.
 */
#include "core/SettingsStore.h"

#include <QSettings>
#include <QStringList>

namespace torvelle {

namespace {

// A slash within section leads to a sub-section: "FileImport/TIF" and "Entry" give
// "FileImport/TIF/Entry".
QString KeyPath(const QString& section, const QString& key) {
    return section + QLatin1Char('/') + key;
}

// "HKLM\FileImport\TIF\Entry" -> "FileImport/TIF/Entry"; empty when the root key is not one
// of the known ones or nothing follows it.
QString StorePathOfRegistryPath(const QString& path) {
    // The root is checked, ignoring case, and then dropped, so the same path under HKLM and HKCU
    // names the same entry.
    static const QStringList roots = {QStringLiteral("HKLM"), QStringLiteral("HKCU"),
                                      QStringLiteral("HKEY_LOCAL_MACHINE"),
                                      QStringLiteral("HKEY_CURRENT_USER")};
    QStringList parts = path.split(QLatin1Char('\\'));
    if (parts.size() < 2 || !roots.contains(parts.front(), Qt::CaseInsensitive))
        return {};
    parts.removeFirst();
    // A key path ends in a backslash, which leaves an empty last part. For "HKLM\" nothing remains
    // and the result is empty.
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.removeLast();
    // An empty name in the middle is refused, and so is a slash, which would add a level that the
    // path does not have.
    for (const QString& part : parts)
        if (part.isEmpty() || part.contains(QLatin1Char('/')))
            return {};
    return parts.join(QLatin1Char('/'));
}

} // namespace

SettingsStore::SettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Quarnel"), QStringLiteral("Quarnel"))) {
}

SettingsStore::SettingsStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

// Defined here because the header only declares QSettings, and the unique_ptr needs the full type
// to delete it.
SettingsStore::~SettingsStore() {
    settings_->sync();
}

std::optional<QString> SettingsStore::read(const QString& section, const QString& key) const {
    const QVariant value = settings_->value(KeyPath(section, key));
    if (!value.isValid())
        return std::nullopt;
    // QSettings hands back a list for a value that holds commas; the store is text only.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// The fallback replaces a missing key only; a stored empty text is returned as it is.
QString SettingsStore::read(const QString& section, const QString& key,
                            const QString& fallback) const {
    return read(section, key).value_or(fallback);
}

// True means that QSettings took the value; whether it reached the disk is told by sync().
bool SettingsStore::write(const QString& section, const QString& key, const QString& value) {
    if (section.isEmpty() || key.isEmpty() || !settings_->isWritable())
        return false;
    settings_->setValue(KeyPath(section, key), value);
    return true;
}

bool SettingsStore::removeSection(const QString& section) {
    // QSettings::remove with an empty name would clear the whole store, hence the check.
    if (section.isEmpty() || !settings_->isWritable())
        return false;
    settings_->remove(section);
    return true;
}

bool SettingsStore::removeKey(const QString& section, const QString& key) {
    if (!settings_->isWritable())
        return false;
    settings_->remove(KeyPath(section, key));
    return true;
}

QStringList SettingsStore::childSections(const QString& section) const {
    settings_->beginGroup(section);
    QStringList groups = settings_->childGroups();
    // Without this the group would stay open and later paths would be resolved below section.
    settings_->endGroup();
    return groups;
}

bool SettingsStore::sync() {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

QString SettingsStore::fileName() const {
    return settings_->fileName();
}

bool WriteRegistryValue(SettingsStore& store, const QString& path, const QString& value,
                        const QString& typeName) {
    if (typeName != QLatin1String("REG_SZ"))
        return false;
    const QString storePath = StorePathOfRegistryPath(path);
    const qsizetype lastSlash = storePath.lastIndexOf(QLatin1Char('/'));
    // Catches a refused path, which is empty, and a value directly under the root: "HKLM\Entry"
    // becomes "Entry" and has no section to go into. For "FileImport/TIF/Entry" the last slash is
    // at 14, giving section "FileImport/TIF" and key "Entry".
    if (lastSlash <= 0)
        return false;
    return store.write(storePath.left(lastSlash), storePath.mid(lastSlash + 1), value) &&
           store.sync();
}

bool DeleteRegistryKey(SettingsStore& store, const QString& path) {
    if (!path.endsWith(QLatin1Char('\\')))
        return false;
    const QString storePath = StorePathOfRegistryPath(path);
    return !storePath.isEmpty() && store.removeSection(storePath) && store.sync();
}

} // namespace torvelle
