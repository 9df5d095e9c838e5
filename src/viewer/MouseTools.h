// The mouse on the viewers: selection by press, window by right-button drag, and the left
// button's tool (pan, magnifier glass, region-of-interest rectangle); the wheel zoom; the
// comment box at the lower edge. Plain logic on the viewer context; widgets forward events.
#pragma once

#include "viewer/ViewerContext.h"

#include <QObject>
#include <QRect>

namespace torvelle {

// The buttons as the handlers take them (a move may hold both).
enum MouseButtons { kNoButton = 0, kLeftButton = 1, kRightButton = 2 };

// The glass of the magnifier: 3255 x 3015 twips at 15 twips a pixel.
inline constexpr QSize kGlassSize{217, 201};

// What a region-of-interest cut needs when the rectangle is let go: the image under its
// starting corner (the press point, always on an image), the rectangle as drawn in pixels of
// the viewer (negative sizes when dragged up or left) and the panel that shows the image.
struct RoiRequest {
    ViewerImagePtr source;
    QRect drawn;        // x, y: the press point; width, height as dragged
    QRect panel;        // viewer pixels of the source's panel
    ViewTransform view; // the source's actual placement in that panel
    int frame = 0;      // the frame it shows (from 0): a movie may be playing
};

class MouseTools : public QObject {
    Q_OBJECT
public:
    explicit MouseTools(ViewerContext& context, QObject* parent = nullptr);

    ViewerContext& context() { return context_; }
    MouseTool tool() const { return context_.mouseTool; }
    // "Pan", "Magnify", "ROI Cut" and the menu entries; also what the wheel and the cut choose.
    void setTool(MouseTool tool);

    // The event wiring of the viewers: every event of the main viewer runs its handler (a press
    // makes the main viewer current first, a release is followed by mainViewerReleased); the
    // secondary viewer takes the right button only, current from its press to its release.
    void press(Viewer& viewer, int button, QPoint pos);
    void move(Viewer& viewer, int buttons, QPoint pos);
    void release(Viewer& viewer, int button, QPoint pos);
    void wheel(Viewer& viewer, int delta, QPoint pos);

    // The handlers on the current viewer (button 1 left, 2 right, 0 none; viewer pixels).
    void DoMouseDownEvent(int button, QPoint pos);
    void DoMouseMoveEvent(int button, QPoint pos);
    void DoMouseUpEvent(int button, QPoint pos);
    // The wheel over the main viewer: a positive delta (turned away from the user) enlarges.
    void WheelZoom(int delta, QPoint pos);

    // The comment box: shown while the pointer is in the viewer's bottom strip as high as the
    // box, or while pinned (a double click on the box toggles it).
    void setCommentBoxHeight(int pixels) { commentBoxHeight_ = pixels; }
    void toggleCommentPinned();
    bool commentPinned() const { return context_.drag.commentPinned; }
    bool commentShown() const { return commentShown_; }

    // The overlay in viewer pixels: the rectangle being drawn (normalised), the glass.
    QRect rubberBand() const;
    bool glassVisible() const { return glassVisible_; }
    QRect glassRect() const { return glassRect_; }
    Viewer* glassViewer() const { return glassViewer_; }

signals:
    void toolChanged(torvelle::MouseTool tool);
    void rubberBandChanged(QRect before, QRect now);
    void glassChanged(QRect before, QRect now);
    void commentBoxRequested(bool visible);
    // The rectangle was let go: the cut runs now (the tool is Pan again afterwards).
    void roiCutRequested(const torvelle::RoiRequest& request);
    // After every release on the main viewer (the secondary display copies the window then).
    void mainViewerReleased();

private:
    void LoadMagnifier(QPoint pos);
    void PlaceMagnifier(QPoint pos);
    void hideGlass();
    void showComment(bool visible);
    void finishRectangle();

    ViewerContext& context_;
    int commentBoxHeight_ = 21;
    bool commentShown_ = false;
    bool glassVisible_ = false;
    QRect glassRect_;
    Viewer* glassViewer_ = nullptr;
};

} // namespace torvelle
