// A displayed image: its DICOM object (with the display state it keeps) and its decoded first
// frame, ready to render.
#pragma once

#include "dicomnet/DicomImage.h"
#include "viewer/Render.h"

#include <memory>

namespace torvelle {

constexpr std::uint32_t kNormalFrameColour = 0xFFFF00;   // yellow
constexpr std::uint32_t kSelectedFrameColour = 0x4444FF; // light blue

// The rendering-quality modes: a drag draws with both at 1, the better settings afterwards.
constexpr int kFastQuality = 1;

class ViewerImage {
public:
    // image null: the empty placeholder that the view commands ignore.
    explicit ViewerImage(std::shared_ptr<DicomImage> image, QString path = {});

    bool isEmpty() const { return empty_; }
    DicomImage& dicom() { return *image_; }
    const DicomImage& dicom() const { return *image_; }
    const std::shared_ptr<DicomImage>& dicomPtr() const { return image_; }
    ImageDisplay& display() { return image_->display(); }
    const ImageDisplay& display() const { return image_->display(); }
    ImageLabelList& labels() { return *display().labels; }
    const QString& path() const { return path_; }

    const PixelData& pixels() const { return *pixels_; }
    int columns() const { return pixels_->width; }
    int rows() const { return pixels_->height; }
    QSize size() const { return {pixels_->width, pixels_->height}; }
    // Width over height of one pixel (Pixel Aspect Ratio); 1 for square pixels.
    double pixelAspect() const { return pixelAspect_; }

    void setNormalFrame();
    void setSelectedFrame();
    bool fastQuality() const;

    // The memo of this image's last rendering; a panel shows one image.
    RenderCache& cache() const { return *cache_; }

private:
    std::shared_ptr<DicomImage> image_;
    bool empty_ = false;
    QString path_;
    std::shared_ptr<const PixelData> pixels_;
    double pixelAspect_ = 1;
    std::shared_ptr<RenderCache> cache_ = std::make_shared<RenderCache>();
};

using ViewerImagePtr = std::shared_ptr<ViewerImage>;

} // namespace torvelle
