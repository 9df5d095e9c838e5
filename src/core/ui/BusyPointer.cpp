#include "core/ui/BusyPointer.h"

#include <QApplication>

namespace torvelle {

void BusyPointer::showBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace torvelle
