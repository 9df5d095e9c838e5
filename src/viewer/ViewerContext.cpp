/*
 * Carries out the view commands on the current viewer: loading, selecting, zooming, fitting,
 * turning, mirroring, inverting and resetting. An image's window, zoom, scroll and mirroring are
 * held twice, in its display values and in the entry of the state list with the same number, so
 * commands that change them have to keep both in step, along with the overlay texts. Turning,
 * mirroring and presets end in SetZoom(-1), which fits the image again. ApplyDisplayStates() goes
 * the other way and copies the entries onto the images.
 */
#include "viewer/ViewerContext.h"

#include "core/Log.h"
#include "dicomnet/DicomFiles.h"
#include "viewer/DisplayWindow.h"

#include <algorithm>
#include <cmath>

namespace torvelle {

namespace {
const QString kLoadLocation = QStringLiteral("ViewerTools LoadImages2");
constexpr double kMaxZoom = 16.0;
constexpr double kMinZoom = 0.1;
} // namespace

ViewerContext::ViewerContext(Viewer& mainViewer, Viewer& magnifierViewer, Log& log)
    : main_(mainViewer), magnifier_(magnifierViewer), current_(&mainViewer), log_(log) {}

// Once a selection has been made, the stored image is returned as it is, null included, so callers
// have to check it. Before that, the image in the first panel stands in for a selection.
ViewerImagePtr ViewerContext::SelectedImage() {
    if (selectionMade_)
        return selected_;
    if (current_->count() == 0) {
        // A ViewerImage without a DICOM image counts as empty, and commandTarget() turns it into
        // null, so commands on an empty viewer do nothing.
        selected_ = std::make_shared<ViewerImage>(nullptr);
        selectionMade_ = true;
        return selected_;
    }
    return current_->currentImage();
}

// Without byPress the flag keeps its value rather than being cleared; while it is unset,
// SelectedImage() does not look at the image stored here.
void ViewerContext::selectImage(ViewerImagePtr image, bool byPress) {
    selected_ = std::move(image);
    if (byPress)
        selectionMade_ = true;
}

int ViewerContext::SelectImageAt(QPoint viewerPoint) {
    Viewer& viewer = *current_;
    const int n = viewer.imageAt(viewerPoint);
    if (n <= 0 || n > viewer.count())
        return 0;
    // Width 0 marks the old selection for the loop below, which gives the normal frame to images
    // of that width. The new selection has width 3 by then and is passed over, even when it is the
    // same image pressed again.
    if (selected_ && !selected_->isEmpty())
        selected_->display().frameWidth = 0;
    if (states_)
        states_->select(&viewer == &main_ ? n : 0);
    selectImage(viewer.image(n), true);
    selected_->setSelectedFrame();
    for (const ViewerImagePtr& image : viewer.images())
        if (image->display().frameWidth == 0)
            image->setNormalFrame();
    viewer.refresh();
    return n;
}

// The common guard of the commands: null means there is nothing to act on, and they return without
// a change.
ViewerImagePtr ViewerContext::commandTarget() {
    ViewerImagePtr image = SelectedImage();
    return image && !image->isEmpty() ? image : nullptr;
}

int ViewerContext::PanelCount() const {
    return current_->rows() * current_->columns();
}
int ViewerContext::PanelWidth() const {
    return current_->grid().panelWidth();
}
int ViewerContext::PanelHeight() const {
    return current_->grid().panelHeight();
}

void ViewerContext::SetCurrentIndex(int n) {
    current_->setCurrentIndex(n);
}

// A failed read is logged here, so callers need only test for null.
ViewerImagePtr ViewerContext::readImage(const QString& path) {
    DicomError error;
    ViewerImagePtr image = reader_ ? reader_(path, error) : ReadViewerImage(path, error);
    if (!image)
        log_.LogError(error.number, error.description, kLoadLocation);
    return image;
}

// Entries are matched to images by position alone, so each image appended to the viewer needs its
// entry appended in the same order.
void ViewerContext::appendState(const ViewerImage& image) {
    if (!states_)
        states_ = std::make_shared<DisplayStateList>();
    DisplayState s;
    // The sign carries the inversion: a negative width means an inverted image.
    s.windowWidth = SignedWindowWidth(image.display());
    s.windowLevel = image.display().windowLevel;
    s.scrollX = image.display().scrollX;
    s.scrollY = image.display().scrollY;
    s.zoom = float(current_->actualTransform(image).zoom);
    // The entry shares the image's label list, so a text written through the entry also changes on
    // the image.
    s.labels = image.display().labels;
    s.fitPending = true;
    states_->append(std::move(s));
}

bool ViewerContext::LoadImages2(const QString& path) {
    overlayVisible = true;
    Viewer& viewer = *current_;
    // Holds back drawing for the whole load, so that the panels are drawn once at the end instead
    // of after each image.
    viewer.suspendDrawing();
    const int last = thumbnails_.count ? thumbnails_.count() : 0;
    if (viewer.count() > 0)
        viewer.clear();
    bool ok = true;
    auto loadOne = [&](const QString& file, bool applyStored) {
        ViewerImagePtr image = readImage(file);
        if (!image)
            return false;
        if (applyStored) {
            // The stored attributes come before the fit, since a turn changes the shape to be
            // fitted, and before the look is remembered, since that look is what ResetView() goes
            // back to.
            image->dicom().applyStoredDisplayAttributes();
            image->rememberStoredLook();
        }
        image->setNormalFrame();
        viewer.append(image);
        // Frozen before the labels and the entry are made, so that both receive the zoom the image
        // then keeps as its own.
        FreezeFit(image.get());
        const ViewTransform t = viewer.actualTransform(*image);
        image->labels() = CreateOverlayLabels(
            image->dicom(), image->columns(), image->rows(), SignedWindowWidth(image->display()),
            image->display().windowLevel, t.zoom, PanelHeight(), overlayTexts);
        appendState(*image);
        return true;
    };
    // Mode 1 loads just the given path and leaves the stored display attributes unapplied; other
    // modes ignore the path and walk through the thumbnails.
    if (layoutMode == 1) {
        ok = loadOne(path, false);
    } else {
        // A startIndex of 0 begins at thumbnail 1. Hidden thumbnails and those without a path are
        // skipped and do not count as failures, but a failed read ends the loop, and the images
        // loaded up to then stay.
        for (int n = std::max(1, startIndex); n <= last && ok; ++n) {
            if (thumbnails_.hidden && thumbnails_.hidden(n))
                continue;
            const QString file = thumbnails_.path ? thumbnails_.path(n) : QString();
            if (file.isEmpty())
                continue;
            ok = loadOne(file, true);
        }
    }
    SetCurrentIndex(1);
    if (states_ && states_->count() > 0) {
        states_->select(1);
        states_->entry(1)->fitPending = true;
    }
    // A failed load comes through here too; a return before this line would leave the viewer
    // suspended.
    viewer.resumeDrawing();
    labelSlots = kLoadedLabelSlots;
    return ok;
}

void ViewerContext::ApplyStoredImageSettings() {
    for (const ViewerImagePtr& image : current_->images()) {
        image->dicom().applyStoredDisplayAttributes();
        image->rememberStoredLook();
        image->setNormalFrame();
        // Records the look together with the image comment, which looksAsStored() later compares
        // with the current ones.
        if (!image->isEmpty())
            image->noteStoredLook(image->dicom().text(tags::ImageComments));
    }
    FitAll();
}

void ViewerContext::SetLayout(int rows, int columns) {
    main_.setGrid(rows, columns);
    PlaceOverlayLabels();
}

void ViewerContext::PlaceOverlayLabels() {
    if (main_.count() == 0)
        return;
    const int h = main_.grid().panelHeight();
    for (const ViewerImagePtr& image : main_.images()) {
        // Placed first: a picture fitted clear of its overlay fits to where the texts are.
        PlaceLowerLabels(image->labels(), h);
        // For an image in fit mode the zoom follows the new panel size; an image with a frozen fit
        // keeps its own zoom.
        SetSlotText(image->labels(), 8, ZoomPercentText(main_.actualTransform(*image).zoom));
    }
    main_.refresh();
}

// Turns a computed fit into the image's own zoom and scroll, which then stay put when the panel
// changes size. Without an argument it takes the selected image, and keep holds that image alive
// while the raw pointer is in use.
void ViewerContext::FreezeFit(ViewerImage* image) {
    ViewerImagePtr keep;
    if (!image) {
        keep = SelectedImage();
        image = keep.get();
    }
    if (!image || !image->display().fitMode)
        return;
    // Has to be read while fit mode is still on; afterwards actualTransform() would return the
    // image's old zoom and scroll.
    const ViewTransform t = current_->actualTransform(*image);
    image->display().fitMode = false;
    image->display().zoom = t.zoom;
    image->display().scrollX = t.scrollX;
    image->display().scrollY = t.scrollY;
}

void ViewerContext::renewZoomLabel(ViewerImage& image, double zoom) {
    SetSlotText(image.labels(), labelSlots.zoom, ZoomPercentText(zoom));
}

// Switching fit mode on and freezing it at once computes a new fit for the present panel size. The
// caller refreshes, so that FitAll() draws once for all its images.
void ViewerContext::FitImage(int entry, ViewerImage& image) {
    image.display().fitMode = true;
    FreezeFit(&image);
    if (DisplayState* e = states_ ? states_->entry(entry) : nullptr) {
        // The entry now holds this fit, so ApplyDisplayStates() need not fit the image again.
        e->fitPending = false;
        e->zoom = float(image.display().zoom);
        e->scrollX = image.display().scrollX;
        e->scrollY = image.display().scrollY;
    }
    renewZoomLabel(image, image.display().zoom);
}

void ViewerContext::FitAll() {
    for (int i = 1; i <= current_->count(); ++i)
        FitImage(i, *current_->image(i));
    current_->refresh();
}

// Limits the zoom to 0.1..16, so 20 becomes 16 and 0.05 becomes 0.1. Exactly -1 escapes the lower
// limit and asks for a new fit.
void ViewerContext::SetZoom(double z) {
    if (z > kMaxZoom)
        z = kMaxZoom;
    if (z < kMinZoom && z != -1)
        z = kMinZoom;
    ViewerImagePtr image = commandTarget();
    if (!image)
        return;
    if (z == -1) {
        FitImage(states_ ? states_->selected() : 0, *image);
        current_->refresh();
        return;
    }
    // Brings the zoom and scroll seen on the screen into the display values, from which the step
    // below starts.
    if (image->display().fitMode)
        FreezeFit(image.get());
    ImageDisplay& d = image->display();
    const double z0 = d.zoom;
    // The centre of the image stays where it is on the screen; the size along the screen's
    // axes is that of the turned image.
    const QSizeF oriented = OrientedExtent(image->size(), d.rotationState, image->pixelAspect());
    // For a width of 512 units, going from zoom 1 to 2 moves the centre from 256 to 512 zoomed
    // pixels, so the scroll has to grow by 256.
    d.scrollX = ScrollAfterZoom(d.scrollX, oriented.width(), z0, z);
    d.scrollY = ScrollAfterZoom(d.scrollY, oriented.height(), z0, z);
    d.zoom = z;
    if (DisplayState* e = states_ ? states_->selectedEntry() : nullptr) {
        e->zoom = float(d.zoom);
        e->scrollX = d.scrollX;
        e->scrollY = d.scrollY;
    }
    renewZoomLabel(*image, d.zoom);
    current_->refresh();
}

void ViewerContext::ZoomIn() {
    if (ViewerImagePtr image = commandTarget()) {
        // Frozen first because in fit mode the display's own zoom is not the one on the screen,
        // and the step of 0.1 has to start from that.
        FreezeFit(image.get());
        SetZoom(image->display().zoom + 0.1);
    }
}

void ViewerContext::ZoomOut() {
    if (ViewerImagePtr image = commandTarget()) {
        FreezeFit(image.get());
        // At zoom 0.1 the step gives 0, which SetZoom() raises to 0.1 again.
        SetZoom(image->display().zoom - 0.1);
    }
}

void ViewerContext::SetFixedZoom(double zoom) {
    if (commandTarget())
        SetZoom(zoom);
}

void ViewerContext::RotateLeft() {
    if (ViewerImagePtr image = commandTarget()) {
        // Wraps round after three quarter turns: 3 + 1 gives 0. The new fit is needed because an
        // odd turn swaps width and height.
        image->display().rotationState = qint16((image->display().rotationState + 1) % 4);
        SetZoom(-1);
    }
}

void ViewerContext::RotateRight() {
    if (ViewerImagePtr image = commandTarget()) {
        // Adding 3 is one turn back without a negative remainder: 0 becomes 3, where (0 - 1) % 4
        // would be -1.
        image->display().rotationState = qint16((image->display().rotationState + 3) % 4);
        SetZoom(-1);
    }
}

void ViewerContext::FlipHorizontal() {
    toggleFlip(1);
}
void ViewerContext::FlipVertical() {
    toggleFlip(2);
}

void ViewerContext::toggleFlip(int bit) {
    ViewerImagePtr image = commandTarget();
    if (!image)
        return;
    // Toggles one direction and keeps the other: state 3 with bit 1 becomes 2.
    const int flipped = image->display().flipState ^ bit;
    if (DisplayState* e = states_ ? states_->selectedEntry() : nullptr)
        e->flipState = qint16(flipped);
    image->display().flipState = qint16(flipped);
    SetZoom(-1);
}

void ViewerContext::FlipOnScreenHorizontal() {
    // Mirroring is applied before the turn, so after an odd number of quarter turns the stored
    // picture's top-to-bottom axis lies across the screen and the other flip is the one wanted.
    if (ViewerImagePtr image = commandTarget())
        (image->display().rotationState & 1) ? FlipVertical() : FlipHorizontal();
}

void ViewerContext::FlipOnScreenVertical() {
    if (ViewerImagePtr image = commandTarget())
        (image->display().rotationState & 1) ? FlipHorizontal() : FlipVertical();
}

void ViewerContext::FitCurrentImage() {
    if (!commandTarget())
        return;
    if (ViewerImagePtr image = current_->currentImage()) {
        // Fit mode stays on here, so the picture keeps following the panel size, whereas
        // SetZoom(-1) freezes the fit it computes.
        image->display().fitMode = true;
        current_->refresh();
    }
}

void ViewerContext::InvertImage() {
    ViewerImagePtr image = commandTarget();
    if (!image)
        return;
    ImageDisplay& d = image->display();
    ToggleInversion(d);
    if (DisplayState* e = states_ ? states_->selectedEntry() : nullptr)
        e->windowWidth = SignedWindowWidth(d);
    SetSlotText(image->labels(), labelSlots.window,
                WindowLabelText(SignedWindowWidth(d), d.windowLevel));
    current_->refresh();
}

namespace {
void WriteEntryLabels(const DisplayState& e, const LabelSlots& labelSlots) {
    if (!e.labels)
        return;
    SetSlotText(*e.labels, labelSlots.window, WindowLabelText(e.windowWidth, e.windowLevel));
    SetSlotText(*e.labels, labelSlots.zoom, ZoomPercentText(e.zoom));
}
} // namespace

void ViewerContext::ResetView() {
    ViewerImagePtr image = commandTarget();
    if (!image)
        return;
    // The image as it was stored: window, inversion, turn, mirror and sharpening; its entry
    // follows, so that the panels' states below put back the stored window too.
    image->restoreStoredLook();
    const int n = current_->numberOf(*image);
    // Looked up by the image's own number rather than by the selected entry, and passed over when
    // the current viewer does not hold the image.
    if (DisplayState* e = states_ && n > 0 ? states_->entry(n) : nullptr) {
        e->windowWidth = SignedWindowWidth(image->display());
        e->windowLevel = image->display().windowLevel;
        e->flipState = image->display().flipState;
    }
    if (states_) {
        for (int k = 1; k <= states_->count(); ++k) {
            DisplayState* e = states_->entry(k);
            // Marks the entries of all images, not just the one reset, so ApplyDisplayStates()
            // fits every image that has an entry.
            e->fitPending = true;
            WriteEntryLabels(*e, labelSlots);
        }
    }
    ApplyDisplayStates();
    if (ViewerImagePtr current = current_->currentImage())
        current->display().fitMode = true;
    current_->refresh();
}

void ViewerContext::ApplyPreset(const BodypartPreset& preset) {
    ViewerImagePtr image = commandTarget();
    if (!image)
        return;
    ImageDisplay& d = image->display();
    // A width of 0 means that the preset has no window, and the image keeps its present one. Turn
    // and mirror replace the current state; they are not added to it.
    if (preset.windowWidth != 0)
        SetSignedWindow(d, preset.windowWidth, preset.windowLevel);
    d.edgeStrength = float(preset.edgeStrength);
    d.edgeLength = preset.edgeLength;
    d.rotationState = qint16(preset.rotationState);
    d.flipState = qint16(preset.flipState);
    if (DisplayState* e = states_ ? states_->selectedEntry() : nullptr) {
        e->windowWidth = SignedWindowWidth(d);
        e->windowLevel = d.windowLevel;
        e->flipState = d.flipState;
    }
    SetSlotText(image->labels(), labelSlots.window,
                WindowLabelText(SignedWindowWidth(d), d.windowLevel));
    // Comes last because the fit depends on the new turn; it also writes the new zoom and scroll
    // into the selected entry.
    SetZoom(-1);
}

void ViewerContext::ApplyDisplayStates() {
    for (int i = 1; i <= current_->count(); ++i) {
        ViewerImage& image = *current_->image(i);
        DisplayState* e = states_ ? states_->entry(i) : nullptr;
        // A partly loaded viewer can hold more images than the list has entries.
        if (!e)
            continue;
        // Has to precede the copying below: FitImage() puts the new zoom and scroll into the
        // entry, and those lines take them from there. The other way round, the image would get
        // the old values.
        if (e->fitPending)
            FitImage(i, image);
        SetSignedWindow(image.display(), e->windowWidth, e->windowLevel);
        image.display().scrollX = e->scrollX;
        image.display().scrollY = e->scrollY;
        image.display().zoom = e->zoom;
        WriteEntryLabels(*e, labelSlots);
        image.setNormalFrame();
    }
    current_->refresh();
}

// Drops the references held by the selection and the drag as well, since any of them would keep a
// removed image in memory. With the state list gone, the next load starts a new one whose entry 1
// belongs to image 1.
void ViewerContext::ClearViewer() {
    current_->clear();
    magnifier_.clear();
    selected_.reset();
    states_.reset();
    drag.windowImage.reset();
    drag.panImage.reset();
    drag.magnifiedImage.reset();
    drag.magnifierTag = 0;
}

} // namespace torvelle
