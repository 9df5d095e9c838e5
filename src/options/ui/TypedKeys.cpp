// Dropping typed characters on choice-only lists.
#include "options/ui/TypedKeys.h"

#include <QKeyEvent>

namespace torvelle {

void DiscardTypedKeys::On(QObject* widget) {
    widget->installEventFilter(new DiscardTypedKeys(widget));
}

bool DiscardTypedKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A non-editable combo box would otherwise jump to the entry that starts with it.
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace torvelle
