/*
 * Builds the button row with plain Qt widgets that have no parent yet; the buttons get their owner
 * when the caller puts the returned row into a widget's layout.
 */
#include "options/ui/OkCancelRow.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace torvelle {

QHBoxLayout* OkCancelRow(QPushButton*& ok, QPushButton*& cancel) {
    ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace torvelle
