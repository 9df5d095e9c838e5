// The fixed lists of the options dialog and the rules of its fields, without a window.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

class QObject;
class QValidator;

namespace torvelle {

// What a list control shows after FillListFromText: its entries and the selected position
// (-1 for none).
struct ListFill {
    QStringList entries;
    int selected = -1;
    bool operator==(const ListFill&) const = default;
};

// Every piece of text ended by CR LF becomes one entry, in order, at most limit entries (no
// limit when limit <= 0); what follows the last CR is dropped. index is selected when it lies
// within the entries.
ListFill FillListFromText(const QString& text, int index, int limit);
// The list text of a component's list: each entry ended by CR LF.
QString ListText(const QStringList& entries);

// "CR", "CT", "DR", "MR", "OT", "SC", "US", "MPG2" (Image/Modality_Index is the position).
QStringList ModalityEntries();
// The SOP class that images made by the region cut get for an image type; nothing for "MPG2"
// and for a position outside the list, which keep the SOP class as it was.
std::optional<QString> SopClassOfModality(int index);

// "1" to "6": weeks of the age rule.
QStringList MonthEntries();
// Image/StudyDelete from the weeks list's text: the number, or 1 when it is empty or none.
int StudyDeleteFromText(const QString& text);

// "720x576", "720x480", "704x576", "640x480", "352x288".
QStringList VideoSizeEntries();
// The size the dialog applies the first time it opens.
inline constexpr QSize kFirstVideoSize{704, 576};
// Width and height before and after the "x"; nothing when the text is no such size.
std::optional<QSize> ParseVideoSize(const QString& text);

// The print font size from its field as a 16-bit integer; nothing when the text is no number in
// that range (the setting then stays as it was).
std::optional<int> FontSizeFromText(const QString& text);

// The archive and worklist port fields: at most 5 characters, the digits 0 to 9 only.
inline constexpr int kPortLength = 5;
QValidator* NewPortValidator(QObject* parent);
// The printer editor's address and port fields: digits and "." only.
QValidator* NewPrinterNumberValidator(QObject* parent);

// A printer's name names its sub-section of the store and is listed in Printers/KeyNames
// joined by ";": a name with ";", "/" or "\" would split into two names or address another
// section.
bool IsUsablePrinterName(const QString& trimmedName);

} // namespace torvelle
