// Where an image lands in a panel: pure functions of image size, display values and panel size.
//
// Units: "source" coordinates are image pixels of the stored frame (0..columns, 0..rows, pixel
// i covers [i, i+1)); "oriented" coordinates are the same pixels after mirroring and rotation;
// "panel" coordinates are screen pixels from the panel's top-left corner; "viewer" coordinates
// are screen pixels from the viewer's top-left corner.
#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>

namespace torvelle {

// How one image is placed in its panel.
struct ViewTransform {
    QSize source;     // columns x rows of the frame
    int rotation = 0; // quarter turns anticlockwise, 0..3
    int flip = 0;     // bit 1: mirrored left to right, bit 2: top to bottom (before rotation)
    double zoom = 1;  // screen pixels per image pixel
    int scrollX = 0;  // the point of the zoomed image, in screen pixels, shown at the panel's
    int scrollY = 0;  // left and top edges
};

// The image size after rotation: columns and rows swap with an odd number of quarter turns.
QSize OrientedSize(QSize source, int rotation);

struct FitValues {
    double zoom = 1;
    int scrollX = 0;
    int scrollY = 0;
};
// The zoom and scroll that show the whole oriented image in the panel, aspect ratio kept and
// centred (scroll is negative along an axis where the image is smaller than the panel).
FitValues ComputeFit(QSize source, int rotation, QSize panel);

// Source -> oriented and back (continuous coordinates).
QPointF SourceToOriented(const ViewTransform& t, QPointF source);
QPointF OrientedToSource(const ViewTransform& t, QPointF oriented);

// Panel pixels <-> source pixels.
QPointF PanelToSource(const ViewTransform& t, QPointF panel);
QPointF SourceToPanel(const ViewTransform& t, QPointF source);

// The panel pixels the image covers, clipped to the panel.
QRect CoveredPanelRect(const ViewTransform& t, QSize panel);

// The centre-keeping zoom step: the scroll that keeps the image centre in place when the zoom
// changes from z0 to z (whole screen pixels).
int ScrollAfterZoom(int scroll, int imagePixels, double z0, double z);

// Grid of the viewer: panel sizes and the panel under a viewer point.
struct PanelGrid {
    QSize viewer; // viewer size in pixels
    int rows = 1;
    int columns = 1;

    int panelWidth() const;
    int panelHeight() const;
    QSize panelSize() const { return {panelWidth(), panelHeight()}; }
    // The panel's index (row by row, from 0) under a viewer point, or -1 outside the grid.
    int panelAt(QPoint viewerPoint) const;
    QRect panelRect(int index) const;
};

} // namespace torvelle
