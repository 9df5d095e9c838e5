// The viewer module's shared state and the view commands of the main viewer.
#pragma once

#include "viewer/BodypartPresets.h"
#include "viewer/DisplayState.h"
#include "viewer/Viewer.h"

#include <functional>
#include <memory>
#include <utility>

namespace torvelle {

class Log;

// The mouse tools of the viewers (the left button's meaning).
enum class MouseTool { None = 0, Pan = 2, Magnify = 3, RoiCut = 8 };

// What a mouse drag holds between press and release; shared by all viewers, so a drag begun on
// one viewer ends on it. Positions are viewer pixels.
struct DragState {
    bool pressedOnImage = false;
    ViewerImagePtr windowImage; // right-button window drag
    ViewerImagePtr panImage;
    ViewerImagePtr magnifiedImage;
    int magnifierTag = 0; // number of the magnified image in its viewer
    int anchorX = 0;
    int anchorY = 0;
    bool drawing = false; // a region-of-interest rectangle is being drawn
    ImageLabel rectangle; // its left, top, width and height (negative when dragged up or left)
    bool commentPinned = false;
};

// What a multi-panel load needs to know about the study strip's thumbnails (numbered from 1).
struct StudyThumbnails {
    std::function<int()> count;
    std::function<bool(int)> hidden;
    std::function<QString(int)> path;
};

class ViewerContext {
public:
    ViewerContext(Viewer& mainViewer, Viewer& magnifierViewer, Log& log);

    // Collaborators the application hands in.
    void setStudyThumbnails(StudyThumbnails thumbnails) { thumbnails_ = std::move(thumbnails); }
    // Reads a stored file into a displayed image (false with error set when it cannot); the
    // application hands in one that reads off the user-interface thread. Without one the file
    // is read here.
    using ImageReader = std::function<ViewerImagePtr(const QString& path, DicomError& error)>;
    void setImageReader(ImageReader reader) { reader_ = std::move(reader); }
    Viewer& mainViewer() { return main_; }
    Viewer& magnifierViewer() { return magnifier_; }
    Viewer& CurrentViewer() { return *current_; }
    void SetCurrentViewer(Viewer& viewer) { current_ = &viewer; }

    DisplayStateList* displayStateList() { return states_.get(); }
    void SetDisplayStateList(std::shared_ptr<DisplayStateList> list) { states_ = std::move(list); }

    int layoutMode = 1;
    int startIndex = 0;
    LabelSlots labelSlots;
    // The overlay's words and date forms in the interface language.
    OverlayTexts overlayTexts;
    bool overlayVisible = true;
    double magnifierFactor = 2.0;
    MouseTool mouseTool = MouseTool::None;
    DragState drag;

    // The image the view commands act on (see the rules of the selection-made flag).
    ViewerImagePtr SelectedImage();
    // Makes an image the selected one; byPress sets the selection-made flag.
    void selectImage(ViewerImagePtr image, bool byPress);
    // A press at a viewer point of the current viewer: the image under it becomes the selected
    // image with the selected frame, every other image gets the normal frame. On the main viewer
    // its entry becomes the selected entry; the list describes only the main viewer's images, so
    // a press on another viewer leaves no entry selected. Returns the image's number, 0
    // (nothing changes) when no image lies there.
    int SelectImageAt(QPoint viewerPoint);
    bool selectionMade() const { return selectionMade_; }

    int PanelCount() const;
    int PanelWidth() const;
    int PanelHeight() const;
    void SetCurrentIndex(int n);

    // Loads the study images into the panels; false when a step failed (logged).
    bool LoadImages2(const QString& path);
    void ApplyStoredImageSettings();
    void SetLayout(int rows, int columns);
    // Places the overlay texts of the main viewer's images for its panel height (the lower ones
    // above the bottom edge) and renews their zoom labels: after the grid or the size changed.
    void PlaceOverlayLabels();
    void SetZoom(double zoom);
    void FitImage(int entry, ViewerImage& image);
    void FitAll();
    void FreezeFit(ViewerImage* image = nullptr);
    void RotateLeft();
    void RotateRight();
    void FlipHorizontal();
    void FlipVertical();
    void InvertImage();
    void ResetView();
    // A body-part preset the operator chose, whole, on the selected image: its window (where it
    // has one), sharpening, turn and mirror; the image is fitted again.
    void ApplyPreset(const BodypartPreset& preset);
    void ApplyDisplayStates();
    void ClearViewer();

    // The commands of the buttons and the menu, with their guards.
    void ZoomIn();
    void ZoomOut();
    // "Flip Hor." mirrors left to right on the screen, whatever the rotation.
    void FlipOnScreenHorizontal();
    void FlipOnScreenVertical();
    void FitCurrentImage();
    void SetFixedZoom(double zoom);

private:
    ViewerImagePtr commandTarget();
    // Mirrors the selected image (bit 1 left to right, bit 2 top to bottom) and its entry.
    void toggleFlip(int bit);
    ViewerImagePtr readImage(const QString& path);
    void appendState(const ViewerImage& image);
    void renewZoomLabel(ViewerImage& image, double zoom);

    Viewer& main_;
    Viewer& magnifier_;
    Viewer* current_;
    Log& log_;
    StudyThumbnails thumbnails_;
    ImageReader reader_;
    std::shared_ptr<DisplayStateList> states_;
    ViewerImagePtr selected_;
    bool selectionMade_ = false;
};

} // namespace torvelle
