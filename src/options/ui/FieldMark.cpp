// Marking entry fields.
#include "options/ui/FieldMark.h"

#include <QLineEdit>
#include <QPalette>

namespace torvelle {

void MarkField(QLineEdit& field, bool bad) {
    if (!bad) {
        // An empty palette inherits the window's again, light or dark.
        field.setPalette(QPalette());
        return;
    }
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base, QColor(0xc6, 0x28, 0x28));
    palette.setColor(QPalette::Text, Qt::white);
    field.setPalette(palette);
}

} // namespace torvelle
