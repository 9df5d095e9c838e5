// Rendering of one frame into a panel: a pure function of pixels, display values and panel size.
#pragma once

#include "dicomnet/PixelData.h"
#include "viewer/ViewGeometry.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

namespace torvelle {

enum class RenderQuality {
    Fast,    // nearest neighbour: what a drag or a wheel step draws
    Quality, // area average when reducing, bilinear when enlarging
};

struct RenderParams {
    // Grey-scale window in modality values (after rescale slope and intercept); a negative
    // width shows the image inverted. Colour images ignore the window but follow the sign.
    int windowWidth = 256;
    int windowLevel = 128;
    ViewTransform view;
    // Unsharp mask: strength in percent of the detail added back, length the blur radius in
    // image pixels. Either at 0 switches it off.
    double edgeStrength = 0;
    int edgeLength = 0;
    RenderQuality quality = RenderQuality::Quality;
};

// Memo of the parts of a render that do not change during a window drag (the sampled panel
// pixels) and of the window lookup table. Results do not depend on whether a cache is used.
class RenderCache {
public:
    RenderCache();
    ~RenderCache();
    RenderCache(const RenderCache&) = delete;
    RenderCache& operator=(const RenderCache&) = delete;
    void clear();

    struct Sampled;
    struct Lut;
    struct Reduced;
    std::unique_ptr<Sampled> sampled;
    std::unique_ptr<Lut> lut;
    std::unique_ptr<Reduced> reduced;
    QImage output; // the last result, reused when nobody holds it any more
};

// The panel image (QImage::Format_RGB32, panel size, black where the image does not reach).
// params.view.source is taken from the pixels. Never fails: empty pixels give a black panel.
QImage RenderImage(const PixelData& pixels, const RenderParams& params, QSize panel,
                   RenderCache* cache = nullptr);

// The window that shows the whole value range of the pixels (for images that bring none).
void FullRangeWindow(const PixelData& pixels, int& width, int& level);

} // namespace torvelle
