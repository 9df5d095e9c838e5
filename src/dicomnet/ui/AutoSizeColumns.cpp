// Fits the columns of a report-view list to their contents, with or without the header.
#include "dicomnet/ui/AutoSizeColumns.h"

#include <QHeaderView>
#include <QTreeView>

namespace torvelle {

void AutoSizeColumns(QTreeView& list, ColumnWidthCode code) {
    QHeaderView* header = list.header();
    for (int column = 0; column < header->count(); ++column) {
        if (code == ColumnWidthCode::ContentsAndHeader) {
            list.resizeColumnToContents(column);
            // Qt leaves the header out of the measure when the list is empty.
            header->resizeSection(
                column, std::max(header->sectionSize(column), header->sectionSizeHint(column)));
        } else {
            // Public on the item view, protected on the tree view that overrides it.
            const QAbstractItemView& view = list;
            header->resizeSection(column, view.sizeHintForColumn(column));
        }
    }
}

} // namespace torvelle
