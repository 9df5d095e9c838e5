#include "viewer/ui/ViewerWidget.h"

#include "viewer/PanelRender.h"
#include "viewer/Viewer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace torvelle {

ViewerWidget::ViewerWidget(Viewer& viewer, QWidget* parent) : QWidget(parent), viewer_(viewer) {
    setObjectName(QStringLiteral("DV_0"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
    connect(&viewer_, &Viewer::changed, this, qOverload<>(&QWidget::update));
}

void ViewerWidget::setLabelsVisible(bool visible) {
    labelsVisible_ = visible;
    update();
}

void ViewerWidget::setRubberBand(const QRect& rect) {
    rubberBand_ = rect;
    update();
}

void ViewerWidget::clearRubberBand() {
    rubberBand_ = QRect();
    update();
}

void ViewerWidget::setMagnifier(const QImage& glass, const QPoint& topLeft) {
    glass_ = glass;
    glassTopLeft_ = topLeft;
    update();
}

void ViewerWidget::clearMagnifier() {
    glass_ = QImage();
    update();
}

void ViewerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const PanelGrid grid = viewer_.grid();
    for (int p = 0; p < grid.rows * grid.columns; ++p) {
        const ViewerImagePtr image = viewer_.image(viewer_.currentIndex() + p);
        if (!image)
            continue;
        PaintPanel(painter, grid.panelRect(p), *image, viewer_.actualTransform(*image),
                   labelsVisible_);
    }
    if (!glass_.isNull())
        painter.drawImage(glassTopLeft_, glass_);
    if (!rubberBand_.isNull()) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(QColor(255, 0, 0), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rubberBand_.normalized());
    }
}

void ViewerWidget::resizeEvent(QResizeEvent* event) {
    viewer_.setSize(event->size());
    QWidget::resizeEvent(event);
}

void ViewerWidget::mousePressEvent(QMouseEvent* event) {
    emit mousePressed(event->button(), event->modifiers(), event->position().toPoint());
}

void ViewerWidget::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved(event->buttons(), event->modifiers(), event->position().toPoint());
}

void ViewerWidget::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseReleased(event->button(), event->modifiers(), event->position().toPoint());
}

void ViewerWidget::wheelEvent(QWheelEvent* event) {
    // Qt reports a turn away from the user as positive and one towards the user as negative,
    // the convention the wheel zoom is written for.
    emit wheelTurned(event->angleDelta().y(), event->position().toPoint());
    event->accept();
}

} // namespace torvelle
