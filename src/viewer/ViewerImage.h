// A displayed image: its DICOM object (with the display state it keeps) and its decoded first
// frame, ready to render.
#pragma once

#include "dicomnet/DicomImage.h"
#include "viewer/Render.h"

#include <memory>
#include <optional>

namespace torvelle {

constexpr std::uint32_t kNormalFrameColour = 0xFFFF00;   // yellow
constexpr std::uint32_t kSelectedFrameColour = 0x4444FF; // light blue

// The rendering-quality modes: a drag draws with both at 1, the better settings afterwards.
constexpr int kFastQuality = 1;

class ViewerImage {
public:
    // image null: the empty placeholder that the view commands ignore.
    explicit ViewerImage(std::shared_ptr<DicomImage> image, QString path = {});
    // What the magnifier glass shows: the same image and pixels with a display state of its own
    // (a copy of the image's, without frame and labels).
    static std::shared_ptr<ViewerImage> displayCopyOf(const ViewerImage& image);
    // What a job off the user-interface thread works on: a copy of the data set with the frame
    // shown and the display state of the moment, sharing nothing that the viewer changes.
    static std::shared_ptr<ViewerImage> snapshotOf(const ViewerImage& image);

    bool isEmpty() const { return empty_; }
    DicomImage& dicom() { return *image_; }
    const DicomImage& dicom() const { return *image_; }
    const std::shared_ptr<DicomImage>& dicomPtr() const { return image_; }
    ImageDisplay& display() { return *display_; }
    const ImageDisplay& display() const { return *display_; }
    ImageLabelList& labels() { return *display().labels; }
    const QString& path() const { return path_; }

    const PixelData& pixels() const { return *pixels_; }
    // For work off the user-interface thread: the pixels never change once decoded.
    const std::shared_ptr<const PixelData>& pixelsPtr() const { return pixels_; }
    int columns() const { return pixels_->width; }
    int rows() const { return pixels_->height; }
    QSize size() const { return {pixels_->width, pixels_->height}; }
    // Width over height of one pixel (Pixel Aspect Ratio); 1 for square pixels.
    double pixelAspect() const { return pixelAspect_; }
    // The frame shown, from 0: the first unless a movie is playing.
    int shownFrame() const { return shownFrame_; }
    // A movie playing shows its next frame (of the first frame's size and format). The renders
    // kept so far belong to the frame before, so they go.
    void showFrame(std::shared_ptr<const PixelData> pixels, int frame);
    // A movie playing: its frames replace each other every frame time, so each is drawn in
    // quality at once (movie frames are small) instead of once the input rests.
    bool playing() const { return playing_; }
    void setPlaying(bool playing) { playing_ = playing; }
    // Counts the frames shown: a render asked for before another frame came belongs to none.
    std::uint64_t pixelsVersion() const { return pixelsVersion_; }
    // The same as SOP Instance UID text, for comparing two displayed images.
    QString sopInstanceUid() const { return image_->sopInstanceUid().trimmed(); }

    // What "Reset" returns to: the window, inversion, orientation and sharpening the image had
    // when it was stored (or acquired), remembered once its stored attributes are applied.
    void rememberStoredLook();
    void restoreStoredLook();

    void setNormalFrame();
    void setSelectedFrame();
    bool fastQuality() const;
    // Both quality modes at once (1: fast while dragging).
    void setQualityModes(int render, int magnify);

    // The memo of this image's last rendering; a panel shows one image.
    RenderCache& cache() const { return *cache_; }

    // What a save writes of the display state, with the image comment: noted as the stored file
    // has it when the image is loaded and after every save, so that a save that would change
    // nothing writes nothing. An image never noted counts as changed.
    void noteStoredLook(const QString& comment);
    bool looksAsStored(const QString& comment) const;

private:
    ViewerImage() = default;

    std::shared_ptr<DicomImage> image_;
    ImageDisplay* display_ = nullptr; // the image's own, or ownDisplay_ for a display copy
    std::unique_ptr<ImageDisplay> ownDisplay_;
    bool empty_ = false;
    QString path_;
    std::shared_ptr<const PixelData> pixels_;
    int shownFrame_ = 0;
    std::uint64_t pixelsVersion_ = 0;
    bool playing_ = false;
    struct StoredLook {
        qint32 windowWidth = 0;
        qint32 windowLevel = 0;
        bool inverted = false;
        qint16 rotationState = 0;
        qint16 flipState = 0;
        float edgeStrength = 0;
        qint32 edgeLength = 0;
        QString comment;
        bool operator==(const StoredLook&) const = default;
    };
    StoredLook lookNow(const QString& comment) const;
    std::optional<StoredLook> storedLook_;
    double pixelAspect_ = 1;
    struct Look {
        qint32 windowWidth = 0;
        qint32 windowLevel = 0;
        bool inverted = false;
        qint16 rotationState = 0;
        qint16 flipState = 0;
        float edgeStrength = 0.0f;
        qint32 edgeLength = 0;
    };
    std::optional<Look> resetLook_; // what Reset returns to
    std::shared_ptr<RenderCache> cache_ = std::make_shared<RenderCache>();
};

using ViewerImagePtr = std::shared_ptr<ViewerImage>;

// A stored file read and its first frame decoded, ready to be shown; on any thread. Null, with
// error set, when it cannot be read.
ViewerImagePtr ReadViewerImage(const QString& path, DicomError& error);

} // namespace torvelle
