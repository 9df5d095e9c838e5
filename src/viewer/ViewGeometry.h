// Where an image lands in a panel: pure functions of image size, display values and panel size.
//
// Units: "source" coordinates are image pixels of the stored frame (0..columns, 0..rows, pixel
// i covers [i, i+1)); "oriented" coordinates are display units after mirroring and rotation,
// where one unit is the height of a source pixel (a source pixel is `aspect` units wide, so
// non-square pixels of digitised analogue video keep their shape); "panel" coordinates are
// screen pixels from the panel's top-left corner; "viewer" coordinates are screen pixels from
// the viewer's top-left corner.
#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace torvelle {

// How one image is placed in its panel.
struct ViewTransform {
    QSize source;      // columns x rows of the frame
    int rotation = 0;  // quarter turns anticlockwise, 0..3
    int flip = 0;      // bit 1: mirrored left to right, bit 2: top to bottom (before rotation)
    double zoom = 1;   // screen pixels per image pixel (along the image's rows)
    int scrollX = 0;   // the point of the zoomed image, in screen pixels, shown at the panel's
    int scrollY = 0;   // left and top edges
    double aspect = 1; // width of a source pixel over its height (Pixel Aspect Ratio)
};

// The image size after rotation: columns and rows swap with an odd number of quarter turns.
QSize OrientedSize(QSize source, int rotation);
// The same in display units: the width of a column is the pixel aspect.
QSizeF OrientedExtent(QSize source, int rotation, double aspect);

// Width over height of a source pixel from the two values of Pixel Aspect Ratio (0028,0034)
// ("vertical\horizontal"); 1 when the text is absent, malformed or absurd.
double PixelAspectFromText(const QString& text);

struct FitValues {
    double zoom = 1;
    int scrollX = 0;
    int scrollY = 0;
};
// The zoom and scroll that show the whole oriented image in the panel, aspect ratio kept and
// centred (scroll is negative along an axis where the image is smaller than the panel).
FitValues ComputeFit(QSize source, int rotation, QSize panel, double aspect = 1);

// The room the overlay texts take in the four corners of a panel (panel pixels): each corner's
// width from the panel's left or right edge and its height from the top or bottom edge. An
// empty size is a corner without texts.
struct OverlayRoom {
    QSize topLeft;
    QSize topRight;
    QSize bottomLeft;
    QSize bottomRight;
};

// The fit that keeps the picture clear of the overlay, so that neither the overlay's texts nor
// the ones a scanner burns into its picture's corners lie on each other: the largest whole
// picture, aspect ratio kept, that covers no corner of the room, each corner kept free beside
// the picture or above or below it, whichever leaves the picture larger; as near the panel's
// centre as the corners let it be. The plain fit where the room would leave less than half of
// its size (a panel too small for both).
FitValues ComputeFit(QSize source, int rotation, QSize panel, double aspect,
                     const OverlayRoom& room);

// Source -> oriented and back (continuous coordinates).
QPointF SourceToOriented(const ViewTransform& t, QPointF source);
QPointF OrientedToSource(const ViewTransform& t, QPointF oriented);

// Panel pixels <-> source pixels.
QPointF PanelToSource(const ViewTransform& t, QPointF panel);
QPointF SourceToPanel(const ViewTransform& t, QPointF source);

// The panel pixels the image covers, clipped to the panel.
QRect CoveredPanelRect(const ViewTransform& t, QSize panel);

// The centre-keeping zoom step: the scroll that keeps the image centre in place when the zoom
// changes from z0 to z (whole screen pixels); extent is the image's length along that screen
// axis in display units.
int ScrollAfterZoom(int scroll, double extent, double z0, double z);

// The scroll that keeps the panel point `pointer` on the same image point when the zoom
// changes from z0 to z.
int ScrollKeepingPoint(int scroll, double pointer, double z0, double z);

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
