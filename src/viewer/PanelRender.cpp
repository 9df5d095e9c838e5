/*
 * Draws one viewer panel in layers, each over the one before: the rendered pixels, the labels, the
 * frame. RenderPanel paints into a new image through PaintPanel, which renders the pixels and
 * hands them to PaintRenderedPanel; a caller that already has the pixels can start there and limit
 * the drawing to a dirty region. From that point on, coordinates count from the panel's own
 * corner. LabelBox and LabelFont serve the drawing and the measuring in OverlayRoomOf alike, so a
 * change to either moves both.
 */
#include "viewer/PanelRender.h"

#include "viewer/DisplayWindow.h"

#include <QFont>
#include <QPainter>

namespace torvelle {

RenderParams RenderParamsOf(const ViewerImage& image, const ViewTransform& view) {
    RenderParams p;
    const ImageDisplay& d = image.display();
    p.windowWidth = WindowWidthMagnitude(d);
    p.windowLevel = d.windowLevel;
    p.invert = IsInverted(d);
    p.view = view;
    p.edgeStrength = d.edgeStrength;
    p.edgeLength = d.edgeLength;
    p.quality = image.fastQuality() ? RenderQuality::Fast : RenderQuality::Quality;
    return p;
}

QRect LabelBox(const ImageLabel& label, QSize panel) {
    const int left = int(label.left);
    // The box ends four pixels before the panel's right edge whatever left is: in a panel 400
    // wide, left 0 gives columns 4 to 395. The height is 15 for any font size.
    return QRect(left + 4, int(label.top), panel.width() - left - 8, 15);
}

// A size in pixels does not depend on the resolution of the device painted on. 10 points give 13
// pixels, 7.5 give 10; the lower bound of 1 is there because Qt refuses a pixel size of 0.
QFont LabelFont(const ImageLabel& label) {
    QFont font(label.fontName);
    // Points at the screen's 96 dots per inch.
    font.setPixelSize(std::max(1, qRound(label.fontSize * 96.0 / 72.0)));
    font.setBold(label.bold);
    font.setItalic(label.italic);
    return font;
}

namespace {
QColor Opaque(std::uint32_t rgb) {
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}
} // namespace

QColor LabelColour(const ImageLabel& label) {
    return Opaque(label.colour);
}

void DrawLabelShape(QPainter& painter, const ImageLabel& label, const ViewTransform& view) {
    QRectF r(label.left, label.top, label.width, label.height);
    // Only the corners are mapped, so the shape follows the image while its line width stays in
    // panel pixels. Should the corners come out swapped, normalized() orders them again; a line is
    // left alone, since that could turn it onto the other diagonal.
    if (label.imageCoordinates)
        r = QRectF(SourceToPanel(view, r.topLeft()), SourceToPanel(view, r.bottomRight()));
    painter.setPen(QPen(LabelColour(label), std::max(1, label.lineWidth)));
    painter.setBrush(Qt::NoBrush);
    if (label.type == ImageLabel::Type::Ellipse)
        painter.drawEllipse(r.normalized());
    else if (label.type == ImageLabel::Type::Line)
        painter.drawLine(r.topLeft(), r.bottomRight());
    else
        painter.drawRect(r.normalized());
}

namespace {

void DrawLabels(QPainter& painter, const ImageLabelList& labels, const ViewTransform& view,
                QSize panel, const QRegion& dirty) {
    QFont font;
    QString fontKey;
    for (const ImageLabel& label : labels) {
        if (!label.visible)
            continue;
        // Shapes are not tested against dirty; the clip set by PaintRenderedPanel confines them.
        if (label.type != ImageLabel::Type::Text) {
            DrawLabelShape(painter, label, view);
            continue;
        }
        const QRect box = LabelBox(label, panel);
        if (label.text.isEmpty() || !dirty.intersects(box))
            continue;
        // Most labels share one font; building it once a paint keeps a drag frame cheap.
        const QString key = QStringLiteral("%1/%2/%3%4")
                                .arg(label.fontName)
                                .arg(label.fontSize)
                                .arg(label.bold)
                                .arg(label.italic);
        // A key contains slashes and so differs from the empty start value: the first text drawn
        // sets the font.
        if (key != fontKey) {
            font = LabelFont(label);
            painter.setFont(font);
            fontKey = key;
        }
        const Qt::Alignment h = label.alignment == ImageLabel::Alignment::Right ? Qt::AlignRight
                                : label.alignment == ImageLabel::Alignment::Centre
                                    ? Qt::AlignHCenter
                                    : Qt::AlignLeft;
        // Centring vertically keeps the smaller fonts of low panels in the middle of the fixed
        // box.
        const int flags = int(h | Qt::AlignVCenter) | Qt::TextSingleLine;
        // An outline in the contrary brightness keeps the letters readable on bright tissue
        // and on an inverted image alike.
        const QColor colour = LabelColour(label);
        painter.setPen(colour.lightness() > 127 ? QColor(0, 0, 0, 220)
                                                : QColor(255, 255, 255, 220));
        for (const QPoint offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            painter.drawText(box.translated(offset), flags, label.text);
        // The letters come last, over the four shifted copies, so that only a rim of one pixel
        // shows. White text has a lightness of 255 and gets the dark rim.
        painter.setPen(colour);
        painter.drawText(box, flags, label.text);
    }
}

void DrawFrame(QPainter& painter, const ImageDisplay& d, QSize panel) {
    if (d.frameWidth <= 0)
        return;
    // A pen would add its own line around each strip and make the frame wider than frameWidth.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Opaque(d.frameColour));
    const int w = d.frameWidth;
    // Drawn inside the panel so that neighbouring panels do not cover each other's frames.
    painter.drawRect(0, 0, panel.width(), w);
    // With a width of 3 in a panel 300 high, this strip covers rows 297 to 299.
    painter.drawRect(0, panel.height() - w, panel.width(), w);
    painter.drawRect(0, 0, w, panel.height());
    painter.drawRect(panel.width() - w, 0, w, panel.height());
}

} // namespace

void PaintRenderedPanel(QPainter& painter, const QRect& panel, const ViewerImage& image,
                        const ViewTransform& view, const QImage& pixels, bool showLabels,
                        const QRegion& dirty) {
    // Without pixels the labels and the frame are left out too.
    if (pixels.isNull())
        return;
    painter.save();
    painter.translate(panel.topLeft());
    // Dirty comes in viewer pixels: for a panel at x 500, column 510 becomes 10. The intersection
    // keeps long texts and shapes out of the neighbouring panels.
    const QRegion inPanel = dirty.translated(-panel.topLeft()) & QRect(QPoint(0, 0), panel.size());
    // Set after the translation, because the painter reads the region in its current coordinates.
    painter.setClipRegion(inPanel);
    // Drawn without scaling, so the pixels must have been rendered for this panel size.
    painter.drawImage(QPoint(0, 0), pixels);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (showLabels && image.display().labels)
        DrawLabels(painter, *image.display().labels, view, panel.size(), inPanel);
    DrawFrame(painter, image.display(), panel.size());
    painter.restore();
}

void PaintPanel(QPainter& painter, const QRect& panel, const ViewerImage& image,
                const ViewTransform& view, bool showLabels) {
    const QImage pixels =
        RenderImage(image.pixels(), RenderParamsOf(image, view), panel.size(), &image.cache());
    PaintRenderedPanel(painter, panel, image, view, pixels, showLabels, QRegion(panel));
}

QImage RenderPanel(const ViewerImage& image, const ViewTransform& view, QSize panelSize,
                   bool showLabels) {
    if (panelSize.isEmpty())
        return {};
    QImage out(panelSize, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Filled first, the panel is black when
    // PaintRenderedPanel has nothing to draw.
    out.fill(Qt::black);
    QPainter painter(&out);
    PaintPanel(painter, QRect(QPoint(0, 0), panelSize), image, view, showLabels);
    return out;
}

} // namespace torvelle
