// Rendering the film image of a panel: the viewer's rendering of the pixels, then the labels in
// the film's scale.
#include "print/FilmRender.h"

#include "viewer/OverlayLabels.h"
#include "viewer/PanelRender.h"
#include "viewer/Render.h"
#include "viewer/ViewGeometry.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace torvelle {

namespace {

// Left leaves the switch by its break, so it shares the last return with a value outside the three
// cases.
Qt::Alignment Horizontal(const ImageLabel& label) {
    switch (label.alignment) {
    case ImageLabel::Alignment::Right:
        return Qt::AlignRight;
    case ImageLabel::Alignment::Centre:
        return Qt::AlignHCenter;
    case ImageLabel::Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

// An overlay text as the viewer places it in a panel of width spaceWidth: a line 15 pixels high
// from its top, the right column ending 4 pixels before the right edge.
void DrawOverlayText(QPainter& painter, const ImageLabel& label, double spaceWidth) {
    painter.setFont(LabelFont(label));
    painter.setPen(LabelColour(label));
    const double left = label.left;
    // With left = 100 in a space 512 wide the box starts at 104 and is 404 wide, so it ends at
    // 508, 4 short of the edge.
    const QRectF box(left + 4, label.top, spaceWidth - left - 8, 15);
    // Without clipping, a text longer or taller than the box is still drawn whole; the box only
    // fixes where it is anchored.
    painter.drawText(
        box, int(Horizontal(label) | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextDontClip,
        label.text);
}

// A text tied to the image: its top-left corner in pixels of the upright image, as many lines
// as it has.
void DrawImageText(QPainter& painter, const ImageLabel& label, double imageWidth) {
    const QFont font = LabelFont(label);
    painter.setFont(font);
    painter.setPen(LabelColour(label));
    // At least one pixel wide, even for a label that starts at or beyond the right edge. The
    // height is no limit either, because the text is drawn from the top and not clipped.
    const QRectF box(label.left, label.top, std::max(1.0, imageWidth - label.left),
                     font.pixelSize() * 2.0);
    painter.drawText(box, int(Horizontal(label) | Qt::AlignTop) | Qt::TextDontClip, label.text);
}

// The list comes by value: what PlaceLowerLabels does to it stays within this call, and the list
// held by the display state is left as it was.
void DrawLabels(QImage& out, ImageLabelList labels, const ViewTransform& view, QSize labelSpace) {
    if (labels.empty())
        return;
    const QSize space = labelSpace.isEmpty() ? out.size() : labelSpace;
    // One scale for both axes (the two sizes have the image's aspect up to rounding), so that
    // the texts keep their shape.
    const double overlayScale = double(out.height()) / space.height();
    const double spaceWidth = out.width() / overlayScale;
    PlaceLowerLabels(labels, space.height());
    const QSize upright = OrientedSize(view.source, view.rotation);
    // Output pixels for each pixel of the turned source: 1024 rows drawn 512 high give 0.5. An
    // empty source gives 1, which avoids dividing by zero.
    const double imageScale = upright.isEmpty() ? 1.0 : double(out.height()) / upright.height();

    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const ImageLabel& label : labels) {
        if (!label.visible)
            continue;
        if (label.type != ImageLabel::Type::Text) {
            // Saved and restored around each label, since the scales would otherwise multiply from
            // one label to the next. A shape tied to the image gets no painter scale here;
            // DrawLabelShape is handed the view to place it.
            painter.save();
            if (!label.imageCoordinates)
                painter.scale(overlayScale, overlayScale);
            DrawLabelShape(painter, label, view);
            painter.restore();
            continue;
        }
        if (label.text.isEmpty())
            continue;
        painter.save();
        if (label.imageCoordinates) {
            painter.scale(imageScale, imageScale);
            DrawImageText(painter, label, out.width() / imageScale);
        } else {
            painter.scale(overlayScale, overlayScale);
            DrawOverlayText(painter, label, spaceWidth);
        }
        painter.restore();
    }
}

} // namespace

namespace {

// The image's size as the screen turns and shapes it, in whole pixels.
QSize UprightSize(QSize source, int rotation, double pixelAspect) {
    // An aspect of zero or less counts as square pixels. An empty extent gives an empty size,
    // which the callers test for; any other extent gives at least 1 x 1.
    const QSizeF extent = OrientedExtent(source, rotation, pixelAspect > 0 ? pixelAspect : 1);
    if (extent.isEmpty())
        return {};
    return {std::max(1, int(std::lround(extent.width()))),
            std::max(1, int(std::lround(extent.height())))};
}

} // namespace

QSize FilmImageSize(QSize source, int rotation, QSize maxSize, double pixelAspect) {
    const QSize upright = UprightSize(source, rotation, pixelAspect);
    if (upright.isEmpty())
        return {};
    // An empty maxSize means no limit. An image within the limit keeps its own size and is not
    // enlarged.
    if (maxSize.isEmpty() ||
        (upright.width() <= maxSize.width() && upright.height() <= maxSize.height()))
        return upright;
    // The tighter side decides: 4000 x 3000 into 2000 x 2000 gives the factors 0.5 and 0.67, so
    // 0.5 is used and the result is 2000 x 1500.
    const double scale = std::min(double(maxSize.width()) / upright.width(),
                                  double(maxSize.height()) / upright.height());
    // Rounded down: the printer's maximum is a limit, not a target.
    return {std::max(1, int(std::floor(upright.width() * scale))),
            std::max(1, int(std::floor(upright.height() * scale)))};
}

QSize PreviewImageSize(QSize source, int rotation, QSize panel, double pixelAspect) {
    const QSize upright = UprightSize(source, rotation, pixelAspect);
    if (upright.isEmpty() || panel.isEmpty())
        return {};
    // The same fit that RenderFilmImage uses, so labels laid out in this size keep their
    // proportion to the picture. An upright image of 1000 x 500 at zoom 0.5 gives 500 x 250.
    const double zoom = ComputeFit(source, rotation, panel, pixelAspect > 0 ? pixelAspect : 1).zoom;
    return {std::max(1, int(std::lround(upright.width() * zoom))),
            std::max(1, int(std::lround(upright.height() * zoom)))};
}

QImage RenderFilmImage(const PixelData& pixels, const ImageDisplay& display, QSize size,
                       QSize labelSpace, double pixelAspect) {
    if (size.isEmpty())
        return {};
    ViewTransform view;
    view.source = QSize(pixels.width, pixels.height);
    // The mask brings the quarter turns into 0 to 3: 5 becomes 1 and -1 becomes 3.
    view.rotation = display.rotationState & 3;
    view.flip = display.flipState & 3;
    view.aspect = pixelAspect > 0 ? pixelAspect : 1;
    // Source, rotation and aspect must be settled before the fit. Zoom and scroll are worked out
    // afresh for this size, which lets one display state serve both the small preview and the
    // large film.
    const FitValues fit = ComputeFit(view.source, view.rotation, size, view.aspect);
    view.zoom = fit.zoom;
    view.scrollX = fit.scrollX;
    view.scrollY = fit.scrollY;

    QImage out;
    if (!pixels.empty()) {
        RenderParams params;
        params.windowWidth = display.windowWidth;
        params.windowLevel = display.windowLevel;
        params.view = view;
        params.edgeStrength = display.edgeStrength;
        params.edgeLength = display.edgeLength;
        params.quality = RenderQuality::Quality;
        out = RenderImage(pixels, params, size);
    }
    // Without pixels out is still a null image, whose size differs from the wanted one, so it
    // lands here and turns black. Labels are drawn on it all the same.
    if (out.size() != size || out.format() != QImage::Format_RGB32) {
        out = QImage(size, QImage::Format_RGB32);
        out.fill(Qt::black);
    }
    if (display.labels)
        DrawLabels(out, *display.labels, view, labelSpace);
    return out;
}

FilmImage ToFilmImage(const QImage& image, bool colour) {
    FilmImage film;
    if (image.isNull())
        return film;
    // The loop below reads each scan line as QRgb values, which needs this format.
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    film.columns = rgb.width();
    film.rows = rgb.height();
    film.colour = colour;
    // The first factor is widened, so the product is not formed in int. An image of 100 x 50 takes
    // 15000 bytes in colour and 5000 in grey, exactly as many as the loop writes.
    film.pixels.resize(std::size_t(film.columns) * film.rows * (colour ? 3 : 1));
    std::uint8_t* out = film.pixels.data();
    for (int y = 0; y < film.rows; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < film.columns; ++x) {
            const QRgb p = line[x];
            if (colour) {
                *out++ = std::uint8_t(qRed(p));
                *out++ = std::uint8_t(qGreen(p));
                *out++ = std::uint8_t(qBlue(p));
            } else {
                *out++ = GreyOf(qRed(p), qGreen(p), qBlue(p));
            }
        }
    }
    return film;
}

} // namespace torvelle
