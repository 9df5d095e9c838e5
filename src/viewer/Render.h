// Rendering of one frame into a panel: a pure function of pixels, display values and panel size.
#pragma once

#include "dicomnet/PixelData.h"
#include "viewer/ViewGeometry.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>

namespace torvelle {

enum class RenderQuality {
    Fast,    // nearest neighbour: what a drag or a wheel step draws
    Quality, // area average when reducing, bilinear when enlarging
};

struct RenderParams {
    // Grey-scale window in modality values (after rescale slope and intercept); the width's
    // sign is ignored. Colour images ignore the window.
    int windowWidth = 256;
    int windowLevel = 128;
    bool invert = false; // dark shows light (grey) or every channel is turned over (colour)
    ViewTransform view;
    // Unsharp mask: strength in percent of the detail added back, length the blur radius in
    // image pixels. Either at 0 switches it off.
    double edgeStrength = 0;
    int edgeLength = 0;
    RenderQuality quality = RenderQuality::Quality;
};

// Runs part(0) to part(parts - 1), some of them on other threads at the same time, and returns
// when all are done. A render splits its rows into such parts when it is given a runner; the
// result is the same with or without one.
using RunParts = std::function<void(int parts, const std::function<void(int part)>& part)>;

// The sampled panel pixels of one geometry: what every later window change of the same view
// reuses. Immutable once made, so a sample made on a worker thread can be handed over.
struct RenderSample;
using RenderSamplePtr = std::shared_ptr<const RenderSample>;

// Working copies of one frame that samples are made from: colour packed into 32-bit pixels and
// the frame reduced by two, four, ... for quality renders far below full size. Made once per
// frame, immutable, extended by copying.
struct RenderFrames;
using RenderFramesPtr = std::shared_ptr<const RenderFrames>;

// What a sampling step made: the sample and the working copies it used (possibly extended).
struct RenderWork {
    RenderSamplePtr sample;
    RenderFramesPtr frames;
};

// The costly step of a render after a change of geometry, alone: safe on any thread as long as
// nobody changes the pixels meanwhile. frames: the copies made so far (may be null).
RenderWork SamplePixels(const PixelData& pixels, const RenderParams& params, QSize panel,
                        RenderFramesPtr frames = nullptr, const RunParts* run = nullptr);

// Memo of one image's renders: the working copies of its frame, the last fast and quality
// samples, the window lookup table and the last output. Results never depend on whether a cache
// is used.
class RenderCache {
public:
    RenderCache();
    ~RenderCache();
    RenderCache(const RenderCache&) = delete;
    RenderCache& operator=(const RenderCache&) = delete;
    void clear();

    // A render with these arguments would use a kept sample instead of sampling again.
    bool holds(const PixelData& pixels, const RenderParams& params, QSize panel) const;
    // Keeps what a sampling step made elsewhere for the renders it fits.
    void adopt(RenderWork work);

    struct Lut;
    RenderFramesPtr frames;
    RenderSamplePtr fast;
    RenderSamplePtr quality;
    std::unique_ptr<Lut> lut;
    QImage output; // the last result, reused when nobody holds it any more
    // What output shows: its sample, the table and the covered rectangle.
    RenderSamplePtr outputSample;
    std::uint64_t outputLut = 0;
    QRect outputRect;
};

// The panel image (QImage::Format_RGB32, panel size, black where the image does not reach).
// params.view.source is taken from the pixels. Never fails: empty pixels give a black panel.
QImage RenderImage(const PixelData& pixels, const RenderParams& params, QSize panel,
                   RenderCache* cache = nullptr, const RunParts* run = nullptr);

// The window that shows the whole value range of the pixels (for images that bring none).
void FullRangeWindow(const PixelData& pixels, int& width, int& level);

} // namespace torvelle
