// The DICOM film printers of the settings store: their names in list order, the one chosen last,
// one sub-section Printers/<name> per printer, and the font of the printed image comment.
#pragma once

#include "core/Settings.h"

#include <QString>
#include <QStringList>

namespace torvelle {

class SettingsStore;
struct Settings;

// The codes of an entry as stored ("0" to "2"); a code outside 0 to 2 has no text.
struct PrinterEntry {
    QString name;
    QString ip;
    QString port;
    QString aet;
    int filmSize = 0;      // 0 "8IN x 10IN", 1 "14IN x 17IN", 2 "Paper A3/A4"
    int bitDepth = 0;      // 0 "8", 1 "10", 2 "12"; stored and shown, never sent to a printer
    int magnification = 0; // 0 "NONE", 1 "CUBIC", 2 "LINEAR"
    // The largest image the printer takes, in pixels (MaxColumns, MaxRows; set in the store by
    // hand for a printer that needs it, never written here); 0 when none is given.
    int maxColumns = 0;
    int maxRows = 0;
    // DICOM over TLS to the printer, trusting the CA certificates of tlsCaFile (PEM).
    bool tls = false;
    QString tlsCaFile;
    bool operator==(const PrinterEntry&) const = default;
    // The printer as a DICOM peer.
    DicomNode node() const { return {aet, ip, port, tls, tlsCaFile}; }
};

// The texts the dialogs show for the codes, in code order.
QStringList FilmSizeTexts();
QStringList BitDepthTexts();
QStringList MagnificationTexts();
// The text of one code; empty for a code outside 0 to 2.
QString FilmSizeText(int code);
QString BitDepthText(int code);
QString MagnificationText(int code);

// Printers/KeyNames split at ";", in list order; empty names are left out (an empty name would
// address the Printers section itself).
QStringList ReadPrinterNames(const SettingsStore& store);
// Writes Printers/KeyNames as the names joined by ";" (empty text for none).
bool WritePrinterNames(SettingsStore& store, const QStringList& names);

QString ReadLastUsedPrinter(const SettingsStore& store);
bool WriteLastUsedPrinter(SettingsStore& store, const QString& name);

// The sub-section Printers/<name>: IP, Port and AET read as empty when missing; FilmSize, Bit and
// Magnification as 0 when missing or not a number.
PrinterEntry ReadPrinterEntry(const SettingsStore& store, const QString& name);
// Writes the six values of entry.name's sub-section, the codes as decimal text; the maximum
// image size stays as it was set by hand.
bool WritePrinterEntry(SettingsStore& store, const PrinterEntry& entry);
// Removes the sub-section of name as a whole; KeyNames is left to the caller.
bool RemovePrinterEntry(SettingsStore& store, const QString& name);

// The font of the printed image comment (Printers/FontType, FontSize, FontBold, FontItalic).
struct PrintFont {
    QString family = QStringLiteral("Arial");
    int size = 48; // points
    bool bold = false;
    bool italic = false;
};
PrintFont PrintFontOf(const Settings& settings);

} // namespace torvelle
