#include "viewer/ViewerImage.h"

#include "dicomnet/DicomFiles.h"
#include "viewer/DisplayWindow.h"

#include <cmath>

namespace torvelle {

namespace {} // namespace

ViewerImage::ViewerImage(std::shared_ptr<DicomImage> image, QString path)
    : image_(std::move(image)), path_(std::move(path)) {
    if (!image_) {
        image_ = std::make_shared<DicomImage>();
        empty_ = true;
    }
    display_ = &image_->display();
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
        pixelAspect_ = image_->pixelAspect(); // the same shape as the thumbnail's and the film's
    ImageDisplay& d = *display_;
    if (!HasWindow(d)) {
        // The window the image brings along, else one that shows its whole value range.
        if (pixels_->windowWidth != 0) {
            SetSignedWindow(d, qint32(std::lround(pixels_->windowWidth)),
                            qint32(std::lround(pixels_->windowCenter)));
        } else {
            int width = 0, level = 0;
            FullRangeWindow(*pixels_, width, level);
            SetSignedWindow(d, width, level);
        }
    }
    // The viewer still shows inversion as a negative width; the file keeps a positive width and
    // the inversion beside it, and saving turns the sign back into that.
    if (d.inverted) {
        d.windowWidth = -std::abs(d.windowWidth);
        d.inverted = false;
    }
    d.fitMode = true;
    d.renderQuality = 2;
    d.magnifyQuality = 4;
    if (!d.labels)
        d.labels = std::make_shared<ImageLabelList>();
}

std::shared_ptr<ViewerImage> ViewerImage::displayCopyOf(const ViewerImage& image) {
    std::shared_ptr<ViewerImage> copy(new ViewerImage());
    copy->image_ = image.image_;
    copy->empty_ = image.empty_;
    copy->path_ = image.path_;
    copy->pixels_ = image.pixels_;
    copy->shownFrame_ = image.shownFrame_;
    copy->pixelsVersion_ = image.pixelsVersion_;
    copy->pixelAspect_ = image.pixelAspect_;
    copy->ownDisplay_ = std::make_unique<ImageDisplay>(image.display());
    copy->display_ = copy->ownDisplay_.get();
    copy->display_->labels = std::make_shared<ImageLabelList>();
    copy->display_->frameWidth = 0;
    // The working copies of the frame (reduced levels, packed colour) serve the copy as well.
    copy->cache_->frames = image.cache_->frames;
    return copy;
}

std::shared_ptr<ViewerImage> ViewerImage::snapshotOf(const ViewerImage& image) {
    std::shared_ptr<ViewerImage> copy = displayCopyOf(image);
    if (!image.empty_)
        copy->image_ = std::shared_ptr<DicomImage>(image.image_->clone());
    copy->cache_ = std::make_shared<RenderCache>();
    return copy;
}

void ViewerImage::rememberStoredLook() {
    if (empty_)
        return;
    const ImageDisplay& d = display();
    resetLook_ = Look{d.windowWidth, d.windowLevel,  d.inverted,  d.rotationState,
                       d.flipState,   d.edgeStrength, d.edgeLength};
}

void ViewerImage::restoreStoredLook() {
    if (!resetLook_)
        return;
    ImageDisplay& d = display();
    d.windowWidth = resetLook_->windowWidth;
    d.windowLevel = resetLook_->windowLevel;
    d.inverted = resetLook_->inverted;
    d.rotationState = resetLook_->rotationState;
    d.flipState = resetLook_->flipState;
    d.edgeStrength = resetLook_->edgeStrength;
    d.edgeLength = resetLook_->edgeLength;
}

void ViewerImage::showFrame(std::shared_ptr<const PixelData> pixels, int frame) {
    if (!pixels)
        return;
    pixels_ = std::move(pixels);
    shownFrame_ = frame;
    ++pixelsVersion_;
    cache_->clear();
}

ViewerImagePtr ReadViewerImage(const QString& path, DicomError& error) {
    std::shared_ptr<DicomImage> image = ReadDicomFile(path, error);
    return image ? std::make_shared<ViewerImage>(std::move(image), path) : nullptr;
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

void ViewerImage::setQualityModes(int render, int magnify) {
    display().renderQuality = render;
    display().magnifyQuality = magnify;
}

ViewerImage::StoredLook ViewerImage::lookNow(const QString& comment) const {
    const ImageDisplay& d = display();
    // An inverted look is kept as a negative width by older code: the same as the flag.
    const bool inverted = d.inverted != (d.windowWidth < 0);
    return {qAbs(d.windowWidth), d.windowLevel,  inverted,     d.rotationState,
            d.flipState,         d.edgeStrength, d.edgeLength, comment.trimmed()};
}

void ViewerImage::noteStoredLook(const QString& comment) {
    if (!empty_)
        storedLook_ = lookNow(comment);
}

bool ViewerImage::looksAsStored(const QString& comment) const {
    return storedLook_ && *storedLook_ == lookNow(comment);
}

} // namespace torvelle
