/*
 * Holds the column header texts of a table model in a list that can be changed at run time.
 */
#include "core/HeaderedTableModel.h"

namespace torvelle {

HeaderedTableModel::HeaderedTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

bool HeaderedTableModel::isHeader(int section, Qt::Orientation orientation) const {
    // Both accessors index headers_ without a further check, so they must call this first.
    return orientation == Qt::Horizontal && section >= 0 && section < headers_.size();
}

QVariant HeaderedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!isHeader(section, orientation) || role != Qt::DisplayRole)
        return {};
    return headers_.at(section);
}

bool HeaderedTableModel::setHeaderData(int section, Qt::Orientation orientation,
                                       const QVariant& value, int role) {
    if (!isHeader(section, orientation) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    headers_[section] = value.toString();
    // Attached views redraw a header only when told; one section changed, so first and last are
    // the same.
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace torvelle
