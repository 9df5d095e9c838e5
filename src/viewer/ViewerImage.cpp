#include "viewer/ViewerImage.h"

#include <cmath>

namespace torvelle {

namespace {
constexpr Tag kPixelAspectRatio{0x0028, 0x0034};
} // namespace

ViewerImage::ViewerImage(std::shared_ptr<DicomImage> image, QString path)
    : image_(std::move(image)), path_(std::move(path)) {
    if (!image_) {
        image_ = std::make_shared<DicomImage>();
        empty_ = true;
    }
    auto pixels = std::make_shared<PixelData>();
    if (!empty_) {
        // Movies and multi-frame images show their first frame; undecodable pixels a black
        // panel with the labels.
        std::optional<PixelData> frame = image_->decodeFrame(0);
        if (frame)
            *pixels = std::move(*frame);
    }
    pixels_ = std::move(pixels);
    if (!empty_)
        pixelAspect_ = PixelAspectFromText(image_->text(kPixelAspectRatio));
    ImageDisplay& d = image_->display();
    if (d.windowWidth == 0) {
        // The window the image brings along, else one that shows its whole value range.
        if (pixels_->windowWidth != 0) {
            d.windowWidth = qint32(std::lround(pixels_->windowWidth));
            d.windowLevel = qint32(std::lround(pixels_->windowCenter));
        } else {
            FullRangeWindow(*pixels_, d.windowWidth, d.windowLevel);
        }
    }
    d.fitMode = true;
    d.renderQuality = 2;
    d.magnifyQuality = 4;
    if (!d.labels)
        d.labels = std::make_shared<ImageLabelList>();
}

void ViewerImage::setNormalFrame() {
    display().frameWidth = 1;
    display().frameColour = kNormalFrameColour;
    display().frameHighlight = false;
}

void ViewerImage::setSelectedFrame() {
    display().frameWidth = 3;
    display().frameColour = kSelectedFrameColour;
    display().frameHighlight = true;
}

bool ViewerImage::fastQuality() const {
    return display().renderQuality <= kFastQuality || display().magnifyQuality <= kFastQuality;
}

} // namespace torvelle
