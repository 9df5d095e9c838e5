/*
 * Maps points between image pixels and panel pixels, and works out the zoom and scroll that fit an
 * image into a panel. Forward, a point is widened by the pixel aspect, mirrored, turned by quarter
 * turns, scaled by the zoom and shifted by the scroll; the way back undoes these steps in reverse
 * order. Scroll is the panel's offset into the zoomed picture, so a negative scroll leaves a
 * margin before it. The grid functions at the end divide a viewer into equal panels numbered row
 * by row.
 */
#include "viewer/ViewGeometry.h"

#include <QStringList>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace torvelle {

QSize OrientedSize(QSize source, int rotation) {
    return (rotation & 1) ? source.transposed() : source;
}

// The aspect widens the source's x axis before the swap, so after a quarter turn it stretches the
// height: 100 x 50 at aspect 2 becomes 200 x 50, then 50 x 200.
QSizeF OrientedExtent(QSize source, int rotation, double aspect) {
    const QSizeF extent(source.width() * aspect, source.height());
    return (rotation & 1) ? extent.transposed() : extent;
}

// Expects vertical\horizontal and returns horizontal / vertical, the factor for the width;
// anything unreadable counts as square pixels.
double PixelAspectFromText(const QString& text) {
    const QStringList values = text.trimmed().split(QLatin1Char('\\'));
    if (values.size() != 2)
        return 1;
    bool okVertical = false, okHorizontal = false;
    const double vertical = values[0].trimmed().toDouble(&okVertical);
    const double horizontal = values[1].trimmed().toDouble(&okHorizontal);
    // Written as !(x > 0) so that NaN is refused along with zero and negative values.
    if (!okVertical || !okHorizontal || !(vertical > 0) || !(horizontal > 0))
        return 1;
    const double aspect = horizontal / vertical;
    // Video pixels are at most a few tenths off square; anything else is a broken attribute.
    return aspect >= 0.25 && aspect <= 4 ? aspect : 1;
}

// The tighter axis sets the zoom and the other is centred: 500 x 400 in a 1000 x 1000 panel gives
// zoom 2 and scrollY (800 - 1000) / 2 = -100.
FitValues ComputeFit(QSize source, int rotation, QSize panel, double aspect) {
    const QSizeF oriented = OrientedExtent(source, rotation, aspect > 0 ? aspect : 1);
    FitValues fit;
    if (oriented.isEmpty() || panel.isEmpty())
        return fit;
    fit.zoom = std::min(double(panel.width()) / oriented.width(),
                        double(panel.height()) / oriented.height());
    fit.scrollX = int(std::lround((oriented.width() * fit.zoom - panel.width()) / 2.0));
    fit.scrollY = int(std::lround((oriented.height() * fit.zoom - panel.height()) / 2.0));
    return fit;
}

// Tries all 16 ways of keeping the corner rooms clear, beside or above/below the picture, and
// takes the largest zoom.
FitValues ComputeFit(QSize source, int rotation, QSize panel, double aspect,
                     const OverlayRoom& room) {
    const FitValues plain = ComputeFit(source, rotation, panel, aspect);
    const QSizeF oriented = OrientedExtent(source, rotation, aspect > 0 ? aspect : 1);
    if (oriented.isEmpty() || panel.isEmpty())
        return plain;
    // The order matters: even indices are left corners, and the first two are top ones.
    const QSize corners[4] = {room.topLeft, room.topRight, room.bottomLeft, room.bottomRight};
    const double width = panel.width();
    const double height = panel.height();
    struct Placement {
        double zoom = 0;
        double x = 0; // the picture's top-left corner in panel pixels
        double y = 0;
        double offCentre = 0;
    } best;
    // Bit c of beside: corner c is kept free beside the picture, else above or below it.
    for (int beside = 0; beside < 16; ++beside) {
        double left = 0, right = 0, top = 0, bottom = 0;
        for (int c = 0; c < 4; ++c) {
            if (corners[c].isEmpty())
                continue;
            const bool onLeft = c % 2 == 0;
            const bool onTop = c < 2;
            // Two corners reserving the same margin share it, so the larger counts, not the sum.
            if (beside & (1 << c))
                (onLeft ? left : right) =
                    std::max(onLeft ? left : right, double(corners[c].width()));
            else
                (onTop ? top : bottom) =
                    std::max(onTop ? top : bottom, double(corners[c].height()));
        }
        const double freeWidth = width - left - right;
        const double freeHeight = height - top - bottom;
        if (freeWidth <= 0 || freeHeight <= 0)
            continue;
        Placement p;
        p.zoom = std::min(freeWidth / oriented.width(), freeHeight / oriented.height());
        const double w = oriented.width() * p.zoom;
        const double h = oriented.height() * p.zoom;
        // Centred in the whole panel where the margins allow, otherwise pushed just far enough to
        // clear them.
        p.x = std::max(left, std::min((width - w) / 2, width - right - w));
        p.y = std::max(top, std::min((height - h) / 2, height - bottom - h));
        p.offCentre = std::abs(p.x - (width - w) / 2) + std::abs(p.y - (height - h) / 2);
        // Zooms this close count as equal, so rounding noise does not decide and the more central
        // placement wins.
        constexpr double kSame = 1e-9;
        if (p.zoom > best.zoom + kSame ||
            (p.zoom > best.zoom - kSame && p.offCentre < best.offCentre))
            best = p;
    }
    // Clearing the corners may cost at most half the plain zoom. This also covers the case where
    // no layout left any space, as best.zoom is then still 0.
    if (best.zoom < plain.zoom / 2)
        return plain;
    FitValues fit;
    fit.zoom = best.zoom;
    fit.scrollX = -int(std::lround(best.x));
    fit.scrollY = -int(std::lround(best.y));
    return fit;
}

namespace {

double AspectOf(const ViewTransform& t) {
    return t.aspect > 0 ? t.aspect : 1;
}

// Mirroring in display units (the source box widened by the aspect).
QPointF Mirror(const ViewTransform& t, QPointF p) {
    // Mirroring acts on the source axes, before rotation, and is its own inverse, so both
    // directions use it.
    const double w = t.source.width() * AspectOf(t);
    const double h = t.source.height();
    return {(t.flip & 1) ? w - p.x() : p.x(), (t.flip & 2) ? h - p.y() : p.y()};
}

} // namespace

QPointF SourceToOriented(const ViewTransform& t, QPointF source) {
    const QPointF m = Mirror(t, {source.x() * AspectOf(t), source.y()});
    const double w = t.source.width() * AspectOf(t);
    const double h = t.source.height();
    switch (t.rotation & 3) {
    case 1: // a quarter turn anticlockwise: the top-right corner goes to the top-left
        return {m.y(), w - m.x()};
    case 2:
        return {w - m.x(), h - m.y()};
    case 3:
        return {h - m.y(), m.x()};
    default:
        return m;
    }
}

QPointF OrientedToSource(const ViewTransform& t, QPointF o) {
    const double w = t.source.width() * AspectOf(t);
    const double h = t.source.height();
    QPointF m;
    switch (t.rotation & 3) {
    case 1:
        m = {w - o.y(), o.x()};
        break;
    case 2:
        m = {w - o.x(), h - o.y()};
        break;
    case 3:
        m = {o.y(), h - o.x()};
        break;
    default:
        m = o;
    }
    const QPointF d = Mirror(t, m);
    return {d.x() / AspectOf(t), d.y()};
}

// Inverse of SourceToPanel for a positive zoom. The result is not clamped and may lie outside the
// image.
QPointF PanelToSource(const ViewTransform& t, QPointF panel) {
    const double z = t.zoom > 0 ? t.zoom : 1;
    return OrientedToSource(t, {(panel.x() + t.scrollX) / z, (panel.y() + t.scrollY) / z});
}

QPointF SourceToPanel(const ViewTransform& t, QPointF source) {
    const QPointF o = SourceToOriented(t, source);
    return {o.x() * t.zoom - t.scrollX, o.y() * t.zoom - t.scrollY};
}

QRect CoveredPanelRect(const ViewTransform& t, QSize panel) {
    const QSizeF o = OrientedExtent(t.source, t.rotation, AspectOf(t));
    const double left = -t.scrollX;
    const double top = -t.scrollY;
    const int x0 = std::max(0, int(std::ceil(left - 0.5)));
    const int y0 = std::max(0, int(std::ceil(top - 0.5)));
    const int x1 = std::min(panel.width(), int(std::ceil(left + o.width() * t.zoom - 0.5)));
    const int y1 = std::min(panel.height(), int(std::ceil(top + o.height() * t.zoom - 0.5)));
    if (x1 <= x0 || y1 <= y0)
        return {};
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Keeps the picture's centre in place: extent 1000 from zoom 1 to 2 moves scroll 0 to 500.
int ScrollAfterZoom(int scroll, double extent, double z0, double z) {
    return int(std::lround(scroll - (extent * z0 - extent * z) / 2.0));
}

// Keeps the image point under the pointer: pointer 100, scroll 50, zoom 1 to 2 gives 150 * 2 - 100
// = 200.
int ScrollKeepingPoint(int scroll, double pointer, double z0, double z) {
    if (!(z0 > 0))
        return scroll;
    return int(std::lround((pointer + scroll) / z0 * z - pointer));
}

// Rounded to the nearest whole pixel, as the layout of the panels has always been computed.
int PanelGrid::panelWidth() const {
    return columns > 0 ? qRound(double(viewer.width()) / columns) : 0;
}
int PanelGrid::panelHeight() const {
    return rows > 0 ? qRound(double(viewer.height()) / rows) : 0;
}

int PanelGrid::panelAt(QPoint p) const {
    const int w = panelWidth();
    const int h = panelHeight();
    if (w <= 0 || h <= 0 || p.x() < 0 || p.y() < 0)
        return -1;
    const int c = p.x() / w;
    const int r = p.y() / h;
    // Rounding down the panel size can leave a strip outside the grid: 1000 pixels in 3 columns
    // gives 333 each, and x = 999 falls in column 3, which does not exist.
    if (c >= columns || r >= rows)
        return -1;
    return r * columns + c;
}

QRect PanelGrid::panelRect(int index) const {
    if (columns <= 0 || index < 0 || index >= rows * columns)
        return {};
    return QRect((index % columns) * panelWidth(), (index / columns) * panelHeight(), panelWidth(),
                 panelHeight());
}

} // namespace torvelle
