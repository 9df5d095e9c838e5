// Reading and writing the printer entries of the settings store.
#include "core/PrinterSettings.h"

#include "core/Settings.h"
#include "core/SettingsStore.h"

#include <algorithm>

namespace torvelle {

namespace {

const QString kSection = QStringLiteral("Printers");

// The name becomes part of the section path: "Front" gives "Printers/Front". An empty name would
// leave only "Printers/", so the functions that write or remove an entry refuse it first.
QString EntrySection(const QString& name) {
    return kSection + QLatin1Char('/') + name;
}

// Both bounds are checked, since a stored code can be any integer: with three texts, 2 gives the
// last one, while 3 and -1 give an empty string.
QString TextOfCode(const QStringList& texts, int code) {
    return code >= 0 && code < texts.size() ? texts[code] : QString();
}

// A missing or non-numeric value reads as 0, as every setting that does not convert.
int ReadNumber(const SettingsStore& store, const QString& section, const QString& key) {
    bool ok = false;
    // The empty default makes a missing key fail the conversion just as text like "abc" does, so
    // both end as 0.
    const int code = store.read(section, key, QString()).trimmed().toInt(&ok);
    return ok ? code : 0;
}

} // namespace

// The position in the list is the code kept in the store, so reordering the texts would change the
// meaning of entries already saved. The same holds for the two lists below.
QStringList FilmSizeTexts() {
    return {QStringLiteral("8IN x 10IN"), QStringLiteral("14IN x 17IN"),
            QStringLiteral("Paper A3/A4")};
}

QStringList BitDepthTexts() {
    return {QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("12")};
}

QStringList MagnificationTexts() {
    return {QStringLiteral("NONE"), QStringLiteral("CUBIC"), QStringLiteral("LINEAR")};
}

QString FilmSizeText(int code) {
    return TextOfCode(FilmSizeTexts(), code);
}

QString BitDepthText(int code) {
    return TextOfCode(BitDepthTexts(), code);
}

QString MagnificationText(int code) {
    return TextOfCode(MagnificationTexts(), code);
}

// Stored text "A;;B" gives the two names A and B.
QStringList ReadPrinterNames(const SettingsStore& store) {
    return store.read(kSection, QStringLiteral("KeyNames"), QString())
        .split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Names are joined without escaping, so a name must not contain ";" if it is to be read back
// whole. The sync runs only when the write succeeded.
bool WritePrinterNames(SettingsStore& store, const QStringList& names) {
    return store.write(kSection, QStringLiteral("KeyNames"), names.join(QLatin1Char(';'))) &&
           store.sync();
}

QString ReadLastUsedPrinter(const SettingsStore& store) {
    return store.read(kSection, QStringLiteral("LastUsed"), QString());
}

bool WriteLastUsedPrinter(SettingsStore& store, const QString& name) {
    return store.write(kSection, QStringLiteral("LastUsed"), name) && store.sync();
}

PrinterEntry ReadPrinterEntry(const SettingsStore& store, const QString& name) {
    const QString section = EntrySection(name);
    PrinterEntry entry;
    entry.name = name;
    entry.ip = store.read(section, QStringLiteral("IP"), QString());
    entry.port = store.read(section, QStringLiteral("Port"), QString());
    entry.aet = store.read(section, QStringLiteral("AET"), QString());
    entry.filmSize = ReadNumber(store, section, QStringLiteral("FilmSize"));
    entry.bitDepth = ReadNumber(store, section, QStringLiteral("Bit"));
    entry.magnification = ReadNumber(store, section, QStringLiteral("Magnification"));
    // A negative size is raised to 0, which stands for no limit given: -5 reads as 0, 4096 stays
    // 4096.
    entry.maxColumns = std::max(0, ReadNumber(store, section, QStringLiteral("MaxColumns")));
    entry.maxRows = std::max(0, ReadNumber(store, section, QStringLiteral("MaxRows")));
    // A number other than 0 turns TLS on; a missing or non-numeric value leaves it off.
    entry.tls = ReadNumber(store, section, QStringLiteral("TLS")) != 0;
    entry.tlsCaFile = store.read(section, QStringLiteral("TLSCAFile"), QString());
    return entry;
}

bool WritePrinterEntry(SettingsStore& store, const PrinterEntry& entry) {
    if (entry.name.isEmpty())
        return false;
    const QString section = EntrySection(entry.name);
    bool ok = store.write(section, QStringLiteral("IP"), entry.ip);
    // The write stands before "&& ok" so that it runs even after an earlier one failed; with the
    // order reversed, the first failure would skip the remaining values.
    ok = store.write(section, QStringLiteral("Port"), entry.port) && ok;
    ok = store.write(section, QStringLiteral("AET"), entry.aet) && ok;
    ok = store.write(section, QStringLiteral("FilmSize"), QString::number(entry.filmSize)) && ok;
    ok = store.write(section, QStringLiteral("Bit"), QString::number(entry.bitDepth)) && ok;
    ok = store.write(section, QStringLiteral("Magnification"),
                     QString::number(entry.magnification)) &&
         ok;
    ok = store.write(section, QStringLiteral("TLS"),
                     entry.tls ? QStringLiteral("1") : QStringLiteral("0")) &&
         ok;
    ok = store.write(section, QStringLiteral("TLSCAFile"), entry.tlsCaFile) && ok;
    // The sync also comes first, so the values that were accepted are still flushed when another
    // one failed, and the result is true only if everything succeeded.
    return store.sync() && ok;
}

bool RemovePrinterEntry(SettingsStore& store, const QString& name) {
    // The checks run from left to right: an empty name stops before the store is touched, and a
    // failed removal is not followed by a sync.
    return !name.isEmpty() && store.removeSection(EntrySection(name)) && store.sync();
}

PrintFont PrintFontOf(const Settings& settings) {
    // The values are matched by position, so their order must follow the fields of PrintFont:
    // family, size, bold, italic.
    return {settings.fontType, settings.fontSize, settings.fontBold, settings.fontItalic};
}

} // namespace torvelle
