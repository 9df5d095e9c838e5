// One panel as the operator sees it: the rendered image, its overlay labels and its frame.
#pragma once

#include "viewer/ViewerImage.h"

#include <QFont>
#include <QImage>
#include <QRegion>

class QPainter;

namespace torvelle {

// The render values of an image for a panel: its window, edge values, quality and the given
// (actual) placement.
RenderParams RenderParamsOf(const ViewerImage& image, const ViewTransform& view);

// Panel image of panelSize: pixels, then labels (unless hidden), then the frame. A pure
// function of its arguments; the image's render cache only saves work.
QImage RenderPanel(const ViewerImage& image, const ViewTransform& view, QSize panelSize,
                   bool showLabels);

// The same drawn straight onto a painter at panel (viewer pixels), without a copy of the
// rendered pixels.
void PaintPanel(QPainter& painter, const QRect& panel, const ViewerImage& image,
                const ViewTransform& view, bool showLabels);

// Draws already rendered panel pixels with the labels and the frame at panel (viewer pixels);
// only what lies in dirty (viewer pixels) is drawn.
void PaintRenderedPanel(QPainter& painter, const QRect& panel, const ViewerImage& image,
                        const ViewTransform& view, const QImage& pixels, bool showLabels,
                        const QRegion& dirty);

// Where a label's text is drawn within its panel (panel pixels): the rows an update of the
// labels must cover.
QRect LabelBox(const ImageLabel& label, QSize panel);

// The font a text label is drawn in.
QFont LabelFont(const ImageLabel& label);

// The colour of a label (0xRRGGBB), opaque.
QColor LabelColour(const ImageLabel& label);

// A rectangle, ellipse or line label, its corners in panel pixels or, for one tied to the image,
// in image pixels mapped through view.
void DrawLabelShape(QPainter& painter, const ImageLabel& label, const ViewTransform& view);

} // namespace torvelle
