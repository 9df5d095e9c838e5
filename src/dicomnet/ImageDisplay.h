// What the viewer keeps per image besides its data set: window, zoom, scroll, orientation,
// edge enhancement, panel frame and the overlay labels, as plain data.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace torvelle {

// One overlay text or drawn annotation of an image. Positions are viewer pixels until the label
// is tied to its image (imageCoordinates), then image pixels.
struct ImageLabel {
    enum class Type { Text, Rectangle, Line, Ellipse };
    enum class Alignment { Left, Centre, Right };
    QString text;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    Type type = Type::Text;
    Alignment alignment = Alignment::Left;
    QString fontName = QStringLiteral("Arial");
    double fontSize = 10;
    bool bold = false;
    bool italic = false;
    std::uint32_t colour = 0xFFFFFF; // 0xRRGGBB
    int lineWidth = 1;
    bool visible = true;
    qint64 textTag = 0;
    bool imageCoordinates = false;
};

// Numbered from 1 by its users; shared between an image and its display-state entry.
using ImageLabelList = std::vector<ImageLabel>;

struct ImageDisplay {
    // The window as the file reader and the importer give it: the width is never negative
    // (a negative width of an older file reads as an inverted positive one). Code that still
    // negates the width to invert is understood by storeDisplayAttributes and the exporters.
    qint32 windowWidth = 0;
    qint32 windowLevel = 0;
    // The grey scale (and colour) shown inverted; kept in the private block of the file.
    bool inverted = false;
    double zoom = 1.0;  // displayed pixels per image pixel
    qint32 scrollX = 0; // point of the zoomed image at the panel's left edge, screen pixels
    qint32 scrollY = 0;
    bool fitMode = false; // while set the viewer picks zoom and scroll; it writes them below
    double actualZoom = 1.0;
    qint32 actualScrollX = 0;
    qint32 actualScrollY = 0;
    qint16 rotationState = 0; // quarter turns anticlockwise, 0 to 3
    qint16 flipState = 0;     // bit 1 left-right, bit 2 top-bottom, applied before the rotation
    float edgeStrength = 0.0f;
    qint32 edgeLength = 0;
    qint16 frameWidth = 0;
    std::uint32_t frameColour = 0xFFFF00; // 0xRRGGBB
    bool frameHighlight = false;
    int renderQuality = 1; // the two rendering-quality modes; 0 is the fast setting
    int magnifyQuality = 1;
    double movieRate = 1.0;
    std::shared_ptr<ImageLabelList> labels = std::make_shared<ImageLabelList>();
};

} // namespace torvelle
