/*
 * Paints the film's grid of panels on black, with one preview image in each filled panel. An image
 * is drawn when first asked for and kept in panels_. A change of the viewer or a resize empties
 * that cache, and the next paint fills it again.
 */
#include "print/ui/PrintViewer.h"

#include "print/FilmJob.h"
#include "viewer/Viewer.h"

#include <QPainter>
#include <QResizeEvent>

namespace torvelle {

PrintViewer::PrintViewer(Viewer& viewer, QWidget* parent) : QWidget(parent), viewer_(viewer) {
    setObjectName(QStringLiteral("PrintViewer"));
    // Qt no longer erases the background, so paintEvent must cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 160);
    connect(&viewer_, &Viewer::changed, this, [this] {
        forget();
        update();
    });
}

void PrintViewer::forget() {
    panels_.clear();
}

QImage PrintViewer::panelImage(int panel) {
    const int count = viewer_.rows() * viewer_.columns();
    if (panel < 0 || panel >= count)
        return {};
    // True after forget() too: a 2 by 3 grid then starts again with six null images.
    if (int(panels_.size()) != count)
        panels_.assign(std::size_t(count), QImage());
    QImage& drawn = panels_[std::size_t(panel)];
    if (drawn.isNull()) {
        // Panels count from the current image: with index 4, panel 2 shows image 6.
        if (const ViewerImagePtr image = viewer_.image(viewer_.currentIndex() + panel))
            drawn = RenderPreviewImage(*image, viewer_.panelSize());
    }
    return drawn;
}

void PrintViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const PanelGrid grid = viewer_.grid();
    for (int p = 0; p < grid.rows * grid.columns; ++p) {
        const QRect panel = grid.panelRect(p);
        const QImage image = panelImage(p);
        if (!image.isNull()) {
            QRect target(QPoint(), image.size());
            target.moveCenter(panel.center());
            painter.drawImage(target.topLeft(), image);
        }
        // The panels of the film, outlined so that an empty one shows too.
        painter.setPen(QColor(80, 80, 80));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws one pixel past the rectangle's width and height, hence the -1.
        painter.drawRect(panel.adjusted(0, 0, -1, -1));
    }
}

void PrintViewer::resizeEvent(QResizeEvent* event) {
    viewer_.setSize(event->size());
    forget();
    QWidget::resizeEvent(event);
}

} // namespace torvelle
