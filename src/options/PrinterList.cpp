// The printer list: rows of texts over the printer entries of the settings store.
#include "options/PrinterList.h"

#include "core/Log.h"
#include "core/SettingsStore.h"

namespace torvelle {

namespace {

// Keeps the printers as rows of display texts and mirrors each change into the settings store. A
// new or edited entry arrives in PendingPrinter: AddPendingPrinter and EditPendingPrinter settle
// which row it belongs to, and UpdatePrinterList copies it there, clears its name and rewrites the
// list of names. Loading takes the same path without the rewrite, and deleting uses it for the
// rewrite alone. Rows change only between the model's begin and end calls, so attached views stay
// in step.
const QString kUpdateLocation = QStringLiteral("OptionForm UpdatePrinterList");
const QString kDeleteLocation = QStringLiteral("OptionForm cmdDelete_Click");

// The code is the text's position in its list, so the second text gives 1. indexOf returns -1 for
// an unknown text, which becomes 0.
int CodeOf(const QStringList& texts, const QString& text) {
    const qsizetype code = texts.indexOf(text);
    return code < 0 ? 0 : int(code);
}

} // namespace

PrinterList::PrinterList(SettingsStore& store, Log& log, QObject* parent)
    : HeaderedTableModel({QStringLiteral("Name"), QStringLiteral("IP"), QStringLiteral("Port"),
                          QStringLiteral("AET"), QStringLiteral("Film Size"),
                          QStringLiteral("Bit Depth"), QStringLiteral("Magnification")},
                         parent),
      store_(store), log_(log) {}

// Rows are appended without clearing the old ones, so a second call would list the printers twice.
void PrinterList::LoadPrinterList() {
    for (const QString& name : ReadPrinterNames(store_)) {
        PendingPrinter = ReadPrinterEntry(store_, name);
        const int row = int(rows_.size());
        beginInsertRows({}, row, row);
        rows_.push_back({});
        endInsertRows();
        // The empty row has to exist by now, as UpdatePrinterList ignores a row outside the list.
        // The names just came from the store and need no rewrite.
        UpdatePrinterList(row, false);
    }
}

void PrinterList::UpdatePrinterList(int row, bool storeNames) {
    if (!PendingPrinter.name.isEmpty() && row >= 0 && row < rowCount()) {
        Row& texts = rows_[size_t(row)];
        texts[Name] = PendingPrinter.name;
        texts[IP] = PendingPrinter.ip;
        texts[Port] = PendingPrinter.port;
        texts[AET] = PendingPrinter.aet;
        // An empty text stands for a code without one. The column is then left alone, which in a
        // newly inserted row means it stays empty and entry() reads it as code 0.
        const std::pair<Column, QString> coded[] = {
            {FilmSize, FilmSizeText(PendingPrinter.filmSize)},
            {BitDepth, BitDepthText(PendingPrinter.bitDepth)},
            {Magnification, MagnificationText(PendingPrinter.magnification)},
        };
        for (const auto& [column, text] : coded)
            if (!text.isEmpty())
                texts[column] = text;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    // Clearing the name is enough to mark nothing as pending; the other members keep old values
    // until the next entry.
    PendingPrinter.name.clear();
    if (storeNames && !WritePrinterNames(store_, names()))
        log_.LogError(-1,
                      QStringLiteral("Cannot write the printer names to %1").arg(store_.fileName()),
                      kUpdateLocation);
}

int PrinterList::AddPendingPrinter() {
    if (PendingPrinter.name.isEmpty())
        return -1;
    // No row has the number -1, so the whole list is searched.
    int row = rowOfName(PendingPrinter.name, -1);
    if (row < 0) {
        row = rowCount();
        beginInsertRows({}, row, row);
        rows_.push_back({});
        endInsertRows();
    }
    UpdatePrinterList(row, true);
    return row;
}

void PrinterList::EditPendingPrinter(int row) {
    if (!PendingPrinter.name.isEmpty() && row >= 0 && row < rowCount()) {
        const int other = rowOfName(PendingPrinter.name, row);
        if (other >= 0) {
            beginRemoveRows({}, other, other);
            rows_.erase(rows_.begin() + other);
            endRemoveRows();
            // The removal moves later rows up: with row 3 edited and the duplicate at 1, the
            // edited printer is now at 2.
            if (other < row)
                --row;
        }
    }
    UpdatePrinterList(row, true);
}

void PrinterList::DeletePrinter(int row) {
    if (row < 0 || row >= rowCount())
        return;
    // The name is copied first because the row that holds it is erased below.
    const QString name = rows_[size_t(row)][Name];
    if (!RemovePrinterEntry(store_, name))
        log_.LogError(-1, QStringLiteral("Cannot remove the printer entry %1").arg(name),
                      kDeleteLocation);
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    // Must follow the erase, since names() reads the rows. Row -1 takes no entry, so just the
    // names are written.
    UpdatePrinterList(-1, true);
}

QString PrinterList::text(int row, Column column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount)
        return {};
    return rows_[size_t(row)][column];
}

QStringList PrinterList::names() const {
    QStringList list;
    for (const Row& row : rows_)
        list << row[Name];
    return list;
}

// TLS settings are not part of a row, so the result leaves them at their defaults;
// ReadPrinterEntry has the stored ones.
PrinterEntry PrinterList::entry(int row) const {
    PrinterEntry e;
    e.name = text(row, Name);
    e.ip = text(row, IP);
    e.port = text(row, Port);
    e.aet = text(row, AET);
    e.filmSize = CodeOf(FilmSizeTexts(), text(row, FilmSize));
    e.bitDepth = CodeOf(BitDepthTexts(), text(row, BitDepth));
    e.magnification = CodeOf(MagnificationTexts(), text(row, Magnification));
    return e;
}

// The comparison is case-sensitive: "Film" and "film" are two printers.
int PrinterList::rowOfName(const QString& name, int except) const {
    for (int row = 0; row < rowCount(); ++row)
        if (row != except && rows_[size_t(row)][Name] == name)
            return row;
    return -1;
}

int PrinterList::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int PrinterList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PrinterList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return text(index.row(), Column(index.column()));
}

} // namespace torvelle
