/*
 * Turns presses, moves, releases and wheel turns into changes of an image's window, scroll and
 * zoom, a magnifier glass or a drawn rectangle. The entry points press, move and release filter by
 * viewer and button, then hand over to the DoMouse handlers, which work on the context's current
 * viewer. A press stores the image and its anchors in the context's drag state, moves compute from
 * them, and the release lets the images go. Signals tell the widgets what changed, with the old
 * and the new rectangle for the overlays.
 */
#include "viewer/MouseTools.h"

#include "viewer/DisplayWindow.h"

#include <algorithm>
#include <cmath>

namespace torvelle {

namespace {

constexpr int kMaxWheelStep = 40; // 2^(40/10) = 16
constexpr std::uint32_t kRectangleColour = 0xFF0000;

// The drag holds images, not numbers, so the number a refresh needs is looked up each time; no
// image gives 0.
int NumberOf(Viewer& viewer, const ViewerImagePtr& image) {
    return image ? viewer.numberOf(*image) : 0;
}

} // namespace

MouseTools::MouseTools(ViewerContext& context, QObject* parent)
    : QObject(parent), context_(context) {}

// Setting the tool already chosen sends no signal, so the wheel can call this at every turn.
void MouseTools::setTool(MouseTool tool) {
    if (context_.mouseTool == tool)
        return;
    context_.mouseTool = tool;
    emit toolChanged(tool);
}

void MouseTools::press(Viewer& viewer, int button, QPoint pos) {
    if (&viewer != &context_.mainViewer() && button != kRightButton)
        return;
    // Must come before the handler, which takes its viewer from the context and not as an
    // argument.
    context_.SetCurrentViewer(viewer);
    DoMouseDownEvent(button, pos);
}

void MouseTools::move(Viewer& viewer, int buttons, QPoint pos) {
    if (&context_.CurrentViewer() != &viewer)
        return;
    // The held buttons must be exactly the right one here: with both held (3), a move on a
    // secondary viewer is dropped.
    if (&viewer != &context_.mainViewer() && buttons != kRightButton)
        return;
    DoMouseMoveEvent(buttons, pos);
}

void MouseTools::release(Viewer& viewer, int button, QPoint pos) {
    if (&context_.CurrentViewer() != &viewer)
        return;
    if (&viewer == &context_.mainViewer()) {
        DoMouseUpEvent(button, pos);
        // Sent after the handler, so that listeners find the drag finished.
        emit mainViewerReleased();
        return;
    }
    if (button != kRightButton)
        return;
    DoMouseUpEvent(button, pos);
    // Hands the role of current viewer back, or moves and releases on the main viewer would go on
    // being dropped until its next press.
    context_.SetCurrentViewer(context_.mainViewer());
}

void MouseTools::wheel(Viewer& viewer, int delta, QPoint pos) {
    if (&viewer == &context_.mainViewer())
        WheelZoom(delta, pos);
}

void MouseTools::DoMouseDownEvent(int button, QPoint pos) {
    // A press outside every image changes nothing, not even the selection.
    if (context_.SelectImageAt(pos) == 0)
        return;
    DragState& drag = context_.drag;
    // DoMouseUpEvent does nothing unless this is set, so a release after a press beside the images
    // has no effect.
    drag.pressedOnImage = true;
    const ViewerImagePtr image = context_.SelectedImage();
    ImageDisplay& d = image->display();
    if (button == kRightButton) {
        drag.windowImage = image;
        image->setQualityModes(kFastQuality, kFastQuality);
        // The anchors stay fixed during the drag, so each move sets the window from the pointer's
        // place and no rounding or lost move adds up. Width 400 and level 40 pressed at (100, 200)
        // give 300 and 240; at (110, 190) the window is then 410 and 50.
        drag.anchorX = SignedWindowWidth(d) - pos.x();
        drag.anchorY = d.windowLevel + pos.y();
        return;
    }
    if (button != kLeftButton)
        return;
    switch (context_.mouseTool) {
    case MouseTool::Pan:
        // A fitted image gets explicit values first, or the pan could not move it.
        context_.FreezeFit(image.get());
        drag.panImage = image;
        // Pointer plus scroll stays constant, which keeps the same image point under the pointer:
        // scroll 50 pressed at x = 100 gives 150, and at x = 120 the scroll becomes 30.
        drag.anchorX = d.scrollX + pos.x();
        drag.anchorY = d.scrollY + pos.y();
        break;
    case MouseTool::Magnify: {
        // Loading comes first: PlaceMagnifier needs the image and the enlarged copy that it
        // provides.
        LoadMagnifier(pos);
        PlaceMagnifier(pos);
        break;
    }
    case MouseTool::RoiCut: {
        ImageLabel& r = drag.rectangle;
        r = ImageLabel();
        r.type = ImageLabel::Type::Rectangle;
        r.colour = kRectangleColour;
        r.lineWidth = 0;
        r.fontName = QStringLiteral("Arial");
        r.fontSize = 12;
        r.alignment = ImageLabel::Alignment::Centre;
        r.left = pos.x();
        r.top = pos.y();
        // Set before rubberBand() is asked, which returns an empty rectangle while nothing is
        // being drawn.
        drag.drawing = true;
        emit rubberBandChanged(QRect(), rubberBand());
        break;
    }
    case MouseTool::None:
        break;
    }
}

void MouseTools::DoMouseMoveEvent(int button, QPoint pos) {
    Viewer& viewer = context_.CurrentViewer();
    if (viewer.count() == 0)
        return;
    DragState& drag = context_.drag;
    if (button == kNoButton) {
        if (&viewer != &context_.mainViewer())
            return;
        // With a viewer 800 pixels high and a box of 21, the strip begins at y = 780. A pinned box
        // is not hidden when the pointer leaves the strip.
        if (pos.y() > viewer.size().height() - commentBoxHeight_)
            showComment(true);
        else if (!drag.commentPinned)
            showComment(false);
        return;
    }
    if ((button & kRightButton) && drag.windowImage) {
        // One unit a pixel and no limits: the width may pass zero and invert the image.
        const int width = drag.anchorX + pos.x();
        const int level = drag.anchorY - pos.y();
        ImageDisplay& d = drag.windowImage->display();
        SetSignedWindow(d, width, level);
        // The label text is changed before the refresh, so that one redraw shows the new window
        // and its numbers together.
        SetSlotText(drag.windowImage->labels(), context_.labelSlots.window,
                    WindowLabelText(SignedWindowWidth(d), d.windowLevel));
        viewer.refreshImage(NumberOf(viewer, drag.windowImage));
    }
    if (!(button & kLeftButton))
        return;
    switch (context_.mouseTool) {
    case MouseTool::Pan:
        if (drag.panImage) {
            const int x = drag.anchorX - pos.x();
            const int y = drag.anchorY - pos.y();
            // The remembered state gets the same scroll when there is a list with a selected
            // entry; otherwise the image alone is moved.
            if (DisplayState* e = context_.displayStateList()
                                      ? context_.displayStateList()->selectedEntry()
                                      : nullptr) {
                e->scrollX = x;
                e->scrollY = y;
            }
            drag.panImage->display().scrollX = x;
            drag.panImage->display().scrollY = y;
            viewer.refreshImage(NumberOf(viewer, drag.panImage));
        }
        break;
    case MouseTool::Magnify:
        if (glassVisible_) {
            // Copying the image again is needed just when the pointer reaches another one; where
            // there is no image under it, the glass keeps the last.
            const int n = viewer.imageAt(pos);
            if (n > 0 && n != drag.magnifierTag)
                LoadMagnifier(pos);
            PlaceMagnifier(pos);
        }
        break;
    case MouseTool::RoiCut:
        if (drag.drawing) {
            const QRect before = rubberBand();
            // Negative when dragged left or up; the press point stays the origin, and rubberBand()
            // puts the corners in order.
            drag.rectangle.width = pos.x() - drag.rectangle.left;
            drag.rectangle.height = pos.y() - drag.rectangle.top;
            emit rubberBandChanged(before, rubberBand());
        }
        break;
    case MouseTool::None:
        break;
    }
}

void MouseTools::DoMouseUpEvent(int button, QPoint) {
    Viewer& viewer = context_.CurrentViewer();
    DragState& drag = context_.drag;
    if (viewer.count() == 0 || !drag.pressedOnImage)
        return;
    if (button == kRightButton && drag.windowImage) {
        // Replaces the fast quality set at the press, and the refresh then redraws the image with
        // it.
        drag.windowImage->setQualityModes(2, 4);
        viewer.refreshImage(NumberOf(viewer, drag.windowImage));
    }
    if (button == kLeftButton) {
        if (context_.mouseTool == MouseTool::Magnify)
            hideGlass();
        else if (context_.mouseTool == MouseTool::RoiCut && drag.drawing)
            finishRectangle();
    }
    // Without these resets a later move with a button held could still change the image of this
    // drag.
    drag.pressedOnImage = false;
    drag.windowImage.reset();
    drag.panImage.reset();
    drag.magnifiedImage.reset();
}

void MouseTools::finishRectangle() {
    DragState& drag = context_.drag;
    Viewer& viewer = context_.CurrentViewer();
    drag.drawing = false;
    emit rubberBandChanged(rubberBand(), QRect());
    const ImageLabel& r = drag.rectangle;
    const QPoint corner(int(r.left), int(r.top));
    const int n = viewer.imageAt(corner);
    const ViewerImagePtr source = viewer.image(n);
    // Leaves before the tool is changed, so the rectangle tool stays chosen when there is nothing
    // to cut.
    if (!source)
        return;
    RoiRequest request;
    request.source = source;
    request.drawn = QRect(corner.x(), corner.y(), int(r.width), int(r.height));
    request.panel = viewer.grid().panelRect(viewer.panelOf(n));
    request.view = viewer.actualTransform(*source);
    request.frame = source->shownFrame();
    // The rectangle stays on the image it was drawn on, tied to its pixels.
    ImageLabel tied = r;
    // Relative to the panel, with positive sizes: pressed at (300, 200), let go at (250, 260) in a
    // panel at (200, 0), it spans x 50 to 100 and y 200 to 260. The result is normalised again
    // below, since a turned or mirrored view can swap the corners.
    const QRectF drawn =
        QRectF(QPointF(r.left, r.top) - request.panel.topLeft(), QSizeF(r.width, r.height))
            .normalized();
    const QPointF a = PanelToSource(request.view, drawn.topLeft());
    const QPointF b = PanelToSource(request.view, drawn.bottomRight());
    const QRectF inImage = QRectF(a, b).normalized();
    tied.left = inImage.left();
    tied.top = inImage.top();
    tied.width = inImage.width();
    tied.height = inImage.height();
    tied.imageCoordinates = true;
    if (ViewerImagePtr selected = context_.SelectedImage(); selected && !selected->isEmpty())
        selected->labels().push_back(tied);
    viewer.refresh();
    // With direct connections the cut has run by the time the tool goes back to Pan.
    emit roiCutRequested(request);
    setTool(MouseTool::Pan);
}

void MouseTools::WheelZoom(int delta, QPoint pos) {
    Viewer& viewer = context_.mainViewer();
    const int n = viewer.imageAt(pos);
    const ViewerImagePtr image = viewer.image(n);
    if (!image)
        return;
    // Happens even when the zoom is already at its limit and the image stays as it is.
    setTool(MouseTool::Pan);
    const ViewTransform t = viewer.actualTransform(*image);
    // The step number: the zoom on the ladder 2^(k/10), a half rounding to the even step.
    int step = int(std::nearbyint(std::log2(t.zoom) * 10));
    // Forward (away from the operator) enlarges, as in every common viewer and map.
    if (delta > 0) {
        // Step 39 may still become 40; at 40 the turn is dropped. The other way ends at -40, a
        // zoom of 1/16.
        if (step > kMaxWheelStep - 1)
            return;
        ++step;
    } else if (delta < 0) {
        if (step <= -kMaxWheelStep)
            return;
        --step;
    }
    ImageDisplay& d = image->display();
    d.fitMode = false;
    image->setQualityModes(kFastQuality, kFastQuality);
    const double zoom = std::pow(2.0, step / 10.0);
    // The image point under the pointer stays under it.
    const QPointF p =
        QPointF(pos - viewer.grid().panelRect(viewer.panelOf(n)).topLeft()) + QPointF(0.5, 0.5);
    // Uses the scroll and zoom of the actual placement, not those in d, which need not describe a
    // fitted image. The half pixel in p aims at the middle of the pixel pointed at.
    d.scrollX = ScrollKeepingPoint(t.scrollX, p.x(), t.zoom, zoom);
    d.scrollY = ScrollKeepingPoint(t.scrollY, p.y(), t.zoom, zoom);
    d.zoom = zoom;
    SetSlotText(image->labels(), context_.labelSlots.zoom, ZoomPercentText(zoom));
    image->setQualityModes(3, 4);
    viewer.refreshImage(n);
}

void MouseTools::LoadMagnifier(QPoint pos) {
    Viewer& viewer = context_.CurrentViewer();
    const int n = viewer.imageAt(pos);
    const ViewerImagePtr image = viewer.image(n);
    if (!image)
        return;
    DragState& drag = context_.drag;
    drag.magnifierTag = n;
    drag.magnifiedImage = image;
    // Must precede the copy and the reading of the zoom below, which need the explicit zoom of a
    // fitted image: 0.5 with a factor of 2 then gives the copy a zoom of 1.
    context_.FreezeFit(image.get());
    const ViewerImagePtr copy = ViewerImage::displayCopyOf(*image);
    copy->display().fitMode = false;
    copy->display().zoom = image->display().zoom * context_.magnifierFactor;
    Viewer& glass = context_.magnifierViewer();
    // Drawing waits until the copy is in place, so that the emptied glass is not shown in between.
    glass.suspendDrawing();
    glass.clear();
    glass.setGrid(1, 1);
    glass.setSize(kGlassSize);
    glass.append(copy);
    glass.resumeDrawing();
}

void MouseTools::PlaceMagnifier(QPoint pos) {
    Viewer& viewer = context_.CurrentViewer();
    const ViewerImagePtr image = context_.drag.magnifiedImage;
    const ViewerImagePtr copy = context_.magnifierViewer().image(1);
    if (!image || !copy)
        return;
    // Centred on the pointer, its centre kept within the viewer.
    const double w = kGlassSize.width(), h = kGlassSize.height();
    const QSize v = viewer.size();
    // Up to half of the glass may hang over an edge: in a viewer 1000 pixels wide, left runs from
    // -108.5 to 891.5, so the pointer can reach the border pixels.
    const double left = std::clamp(pos.x() - w / 2, -w / 2, v.width() - w / 2);
    const double top = std::clamp(pos.y() - h / 2, -h / 2, v.height() - h / 2);
    // The point under the pointer at the centre of the glass, enlarged by the factor.
    const int pw = context_.PanelWidth(), ph = context_.PanelHeight();
    // The pointer's column and row of panels; a panel size of 0 would otherwise divide by zero.
    const int c = pw > 0 ? pos.x() / pw : 0;
    const int r = ph > 0 ? pos.y() / ph : 0;
    const double factor = context_.magnifierFactor;
    ImageDisplay& g = copy->display();
    // With panels 500 wide, x = 620 lies 120 into column 1; a scroll of 30 and a factor of 2 give
    // (120 + 30) * 2 - 108.5 = 191.5, rounded to 192.
    g.scrollX = int(std::lround((pos.x() - c * pw + image->display().scrollX) * factor - w / 2));
    g.scrollY = int(std::lround((pos.y() - r * ph + image->display().scrollY) * factor - h / 2));
    // Empty when the glass was hidden, as there is no old place to repaint.
    const QRect before = glassVisible_ ? glassRect_ : QRect();
    glassRect_ = QRect(int(std::floor(left + 0.5)), int(std::floor(top + 0.5)), kGlassSize.width(),
                       kGlassSize.height());
    glassVisible_ = true;
    glassViewer_ = &viewer;
    context_.magnifierViewer().refresh();
    emit glassChanged(before, glassRect_);
}

void MouseTools::hideGlass() {
    if (!glassVisible_)
        return;
    // Cleared before the signal, so that a repaint it sets off no longer finds the glass visible.
    glassVisible_ = false;
    emit glassChanged(glassRect_, QRect());
}

void MouseTools::showComment(bool visible) {
    // Moves call this again and again; the signal goes out on a change alone.
    if (visible == commentShown_)
        return;
    commentShown_ = visible;
    emit commentBoxRequested(visible);
}

void MouseTools::toggleCommentPinned() {
    // Changes the flag alone: the box itself follows at the next move without a button on the main
    // viewer.
    context_.drag.commentPinned = !context_.drag.commentPinned;
}

QRect MouseTools::rubberBand() const {
    const DragState& drag = context_.drag;
    if (!drag.drawing)
        return {};
    const ImageLabel& r = drag.rectangle;
    // From the press point to the pointer, both inclusive, whichever way it was dragged.
    const int x0 = int(r.left), y0 = int(r.top);
    const int x1 = int(r.left + r.width), y1 = int(r.top + r.height);
    // QRect built from two points includes both: pressed at (10, 10) with the pointer at (7, 12),
    // it is 4 wide and 3 high.
    return QRect(QPoint(std::min(x0, x1), std::min(y0, y1)),
                 QPoint(std::max(x0, x1), std::max(y0, y1)));
}

} // namespace torvelle
