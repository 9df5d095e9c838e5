/*
 * Shows or hides a widget as the mouse tools ask, and turns double clicks on it into pin toggles
 * through an event filter.
 */
#include "viewer/ui/CommentBox.h"

#include "viewer/MouseTools.h"

#include <QEvent>
#include <QWidget>

namespace torvelle {

namespace {

class PinOnDoubleClick : public QObject {
public:
    PinOnDoubleClick(MouseTools& tools, QObject* parent) : QObject(parent), tools_(tools) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick)
            tools_.toggleCommentPinned();
        // The base class returns false, so the box still gets the double click itself.
        return QObject::eventFilter(watched, event);
    }

private:
    MouseTools& tools_;
};

} // namespace

void AttachCommentBox(QWidget& box, MouseTools& tools) {
    // The box owns the filter, which holds a plain reference: the tools must outlive the box.
    box.installEventFilter(new PinOnDoubleClick(tools, &box));
    box.setVisible(tools.commentShown() || tools.commentPinned());
    QObject::connect(&tools, &MouseTools::commentBoxRequested, &box, &QWidget::setVisible);
}

} // namespace torvelle
