// Reading single values of INI files (splash settings, body-part presets).
#pragma once

#include <QString>

namespace torvelle {

// The value of key in [section] of the INI file, or defaultValue when the file, the section or
// the key is missing. Section and key match regardless of letter case; blanks around the value
// and one pair of enclosing quotes are dropped. At most bufferSize - 1 characters are returned.
QString ReadIniValue(const QString& section, const QString& key, const QString& defaultValue,
                     const QString& filePath, int bufferSize);

} // namespace torvelle
