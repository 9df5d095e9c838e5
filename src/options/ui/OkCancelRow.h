// The OK and Cancel buttons that close the options dialog and the printer editor.
#pragma once

class QHBoxLayout;
class QPushButton;

namespace torvelle {

// Makes ok ("cmdOK", the default button, so Return presses it) and cancel ("cmdCancel", never
// the default, so Return in a field never cancels), at the right of the returned row.
QHBoxLayout* OkCancelRow(QPushButton*& ok, QPushButton*& cancel);

} // namespace torvelle
