/*
 * Maps images to panels and panels to places on the screen: images count from 1, panels from 0,
 * and 0 or -1 stands for none. Changes to the list, grid, size or first image end in refresh(),
 * which writes the zoom and scroll in use into the images' display values before it emits
 * changed(). While drawing is suspended the signal is only remembered, and the last
 * resumeDrawing() sends it once.
 */
#include "viewer/Viewer.h"

#include "viewer/OverlayLabels.h"

namespace torvelle {

ViewerImagePtr Viewer::image(int n) const {
    return n >= 1 && n <= count() ? images_[n - 1] : nullptr;
}

void Viewer::append(ViewerImagePtr image) {
    images_.push_back(std::move(image));
    refresh();
}

void Viewer::clear() {
    images_.clear();
    currentIndex_ = 1;
    refresh();
}

void Viewer::setCurrentIndex(int n) {
    if (n > 0 && count() >= n) {
        currentIndex_ = n;
        refresh();
    }
}

void Viewer::setGrid(int rows, int columns) {
    rows_ = std::max(1, rows);
    columns_ = std::max(1, columns);
    refresh();
}

void Viewer::setFitClearOfOverlay(bool clear) {
    fitClearOfOverlay_ = clear;
    refresh();
}

// A size with no width or no height is dropped, so the last usable size stays. resized() goes out
// first, so a directly connected slot runs before the values are worked out again.
void Viewer::setSize(QSize size) {
    if (size == size_ || size.isEmpty())
        return;
    size_ = size;
    emit resized();
    refresh();
}

// Compares addresses, so a display copy of a held image yields 0.
int Viewer::numberOf(const ViewerImage& image) const {
    for (std::size_t k = 0; k < images_.size(); ++k)
        if (images_[k].get() == &image)
            return int(k) + 1;
    return 0;
}

int Viewer::imageAt(QPoint p) const {
    const int panel = grid().panelAt(p);
    if (panel < 0)
        return 0;
    // With image 3 in the first panel, panel 2 holds image 5; if the viewer has only 4 images the
    // panel is blank and the result is 0.
    const int n = currentIndex_ + panel;
    return n <= count() ? n : 0;
}

int Viewer::panelOf(int n) const {
    const int panel = n - currentIndex_;
    return panel >= 0 && panel < rows_ * columns_ && n <= count() ? panel : -1;
}

ViewTransform Viewer::actualTransform(const ViewerImage& image) const {
    ViewTransform t;
    const ImageDisplay& d = image.display();
    t.source = image.size();
    // The mask keeps the turn within 0..3 even for a negative state: -1 becomes 3.
    t.rotation = d.rotationState & 3;
    t.flip = d.flipState & 3;
    t.aspect = image.pixelAspect();
    // In fit mode the image's own zoom and scroll are ignored and the fit is computed on each
    // call, so it follows the panel size.
    if (d.fitMode) {
        const QSize panel = panelSize();
        const FitValues fit =
            fitClearOfOverlay_ && d.labels && !d.labels->empty()
                ? ComputeFit(t.source, t.rotation, panel, t.aspect, OverlayRoomOf(*d.labels, panel))
                : ComputeFit(t.source, t.rotation, panel, t.aspect);
        t.zoom = fit.zoom;
        t.scrollX = fit.scrollX;
        t.scrollY = fit.scrollY;
    } else {
        t.zoom = d.zoom;
        t.scrollX = d.scrollX;
        t.scrollY = d.scrollY;
    }
    return t;
}

bool Viewer::viewerToImage(QPoint p, int& imageNumber, QPointF& sourcePoint) const {
    imageNumber = imageAt(p);
    const ViewerImagePtr img = image(imageNumber);
    if (!img)
        return false;
    const QRect panel = grid().panelRect(panelOf(imageNumber));
    // Half a pixel is added to aim at the middle of the screen pixel: x 210 in a panel starting at
    // 200 becomes 10.5.
    sourcePoint =
        PanelToSource(actualTransform(*img), QPointF(p - panel.topLeft()) + QPointF(0.5, 0.5));
    return true;
}

void Viewer::updateActualValues() {
    for (const ViewerImagePtr& image : images_) {
        const ViewTransform t = actualTransform(*image);
        image->display().actualZoom = t.zoom;
        image->display().actualScrollX = t.scrollX;
        image->display().actualScrollY = t.scrollY;
    }
}

void Viewer::suspendDrawing() {
    ++suspended_;
}

void Viewer::resumeDrawing() {
    // Only the resume that brings the count to zero emits, so suspensions may nest; a surplus
    // resume does nothing.
    if (suspended_ > 0 && --suspended_ == 0 && refreshMissed_) {
        refreshMissed_ = false;
        emit changed();
    }
}

void Viewer::refreshImage(int n) {
    const ViewerImagePtr img = image(n);
    if (!img)
        return;
    if (suspended_ > 0) {
        refreshMissed_ = true;
        return;
    }
    const ViewTransform t = actualTransform(*img);
    img->display().actualZoom = t.zoom;
    img->display().actualScrollX = t.scrollX;
    img->display().actualScrollY = t.scrollY;
    emit imageChanged(n);
}

void Viewer::refresh() {
    // Done even while suspended, because resumeDrawing() only emits and computes nothing.
    updateActualValues();
    if (suspended_ > 0) {
        refreshMissed_ = true;
        return;
    }
    emit changed();
}

} // namespace torvelle
