// The printer list of the options dialog: one row per film printer, and the edits of Add, Edit
// and Delete, each written to the settings store at once whatever happens to the dialog.
#pragma once

#include "core/HeaderedTableModel.h"
#include "core/PrinterSettings.h"

#include <QStringList>
#include <array>

namespace torvelle {

class Log;
class SettingsStore;

// Rows hold texts as the list shows them; Qt::DisplayRole of each column.
class PrinterList : public HeaderedTableModel {
    Q_OBJECT
public:
    enum Column { Name, IP, Port, AET, FilmSize, BitDepth, Magnification, ColumnCount };
    // What the editor is opened for; set by Add and Edit before it opens.
    enum EditModes : qint16 { NoEdit = 0, AddPrinter = 1, EditPrinter = 2 };

    PrinterList(SettingsStore& store, Log& log, QObject* parent = nullptr);

    // The entry the editor hands to the list; an empty name means none is pending.
    PrinterEntry PendingPrinter;
    qint16 PrinterEditMode = NoEdit;

    // Fills the list from Printers/KeyNames and the sub-sections, once when the dialog loads.
    void LoadPrinterList();
    // Puts a pending entry into row (a code outside 0 to 2 leaves its column as it was), clears
    // it, and with storeNames rewrites Printers/KeyNames from the rows at once. row -1: no row.
    void UpdatePrinterList(int row, bool storeNames);

    // After the editor closed with OK in add mode: a new last row with the pending entry. A name
    // the list holds already takes that row instead, as its sub-section now holds the new
    // values: a name listed twice would share one sub-section, and deleting either row would
    // take the other's values with it. Returns the row.
    int AddPendingPrinter();
    // After the editor closed in edit mode (with OK or not): the pending entry, if any, goes
    // into row; another row of the new name is dropped for the reason above.
    void EditPendingPrinter(int row);
    // Removes the printer's sub-section (a failure is only logged) and its row, and rewrites
    // Printers/KeyNames.
    void DeletePrinter(int row);

    QString text(int row, Column column) const;
    QStringList names() const;
    // The codes of a row's texts; a text not in its list gives code 0.
    PrinterEntry entry(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    using Row = std::array<QString, ColumnCount>;
    int rowOfName(const QString& name, int except) const;

    SettingsStore& store_;
    Log& log_;
    std::vector<Row> rows_;
};

} // namespace torvelle
