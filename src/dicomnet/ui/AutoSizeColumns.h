// Column widths of a list in report view fitted to what the columns show.
#pragma once

class QTreeView;

namespace torvelle {

// The list window's width codes: -1 fits a column to its contents, -2 to the larger of its
// header and its contents.
enum class ColumnWidthCode { Contents = -1, ContentsAndHeader = -2 };

// Sets the width of every column of list by the code.
void AutoSizeColumns(QTreeView& list, ColumnWidthCode code);

} // namespace torvelle
