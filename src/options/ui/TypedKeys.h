// Lists that are chosen from, never typed into: typed characters are dropped, while the arrow
// keys, Tab and the other keys that move or confirm still work.
#pragma once

#include <QObject>

namespace torvelle {

class DiscardTypedKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Installs a filter owned by widget on widget.
    static void On(QObject* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace torvelle
