// The study strip's slots, their geometry in twips, the selection frame and the scroll range.
#include "study/StudyStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace torvelle {

StudyStrip::StudyStrip(QObject* parent) : QObject(parent) {
    StripSlot templ;
    templ.top = kFirstTemplateTop;
    slots_.push_back(templ);
}

void StudyStrip::setContentHeight(int twips) {
    contentHeight_ = twips;
    emit changed();
}

void StudyStrip::setViewportHeight(int twips) {
    if (twips == viewportHeight_)
        return;
    viewportHeight_ = twips;
    UpdateStripScrollRange();
}

int StudyStrip::topOfNextSlot() const {
    int above = 0;
    for (int n = thumbnailCount(); n >= 1; --n)
        if (slots_[std::size_t(n)].visible) {
            above = n;
            break;
        }
    return slots_[std::size_t(above)].top + kThumbSize + kGap;
}

int StudyStrip::addSlot() {
    StripSlot s;
    s.top = topOfNextSlot();
    slots_.push_back(s);
    const int n = thumbnailCount();
    if (s.top + kThumbSize > contentHeight_) {
        contentHeight_ = s.top + kThumbSize + kGap;
        UpdateStripScrollRange();
    }
    // The operator looks at the newest grab; it must not land below the viewport's edge.
    scrollToShow(n);
    emit changed();
    return n;
}

void StudyStrip::scrollToShow(int n) {
    if (n < 1 || n > thumbnailCount() || contentHeight_ <= viewportHeight_)
        return;
    // A slot lies at kContentTop + top - value below the viewport's top, which is at
    // kContentTop: it is seen whole while top + size + gap - viewport <= value <= top.
    const int top = slots_[std::size_t(n)].top;
    const int lowest = top + kThumbSize + kGap - viewportHeight_;
    // In a viewport lower than one slot its top is what shows.
    const int value = std::min(std::max(scroll_.value, lowest), top);
    scroll_.value = std::clamp(value, 0, scroll_.maximum);
}

void StudyStrip::removeSlot(int n) {
    if (n < 1 || n > thumbnailCount())
        return;
    StripSlot& s = slots_[std::size_t(n)];
    s.filePath.clear();
    s.visible = false;
    s.picture = QImage();
    contentHeight_ -= kThumbSize;
    for (int k = n + 1; k <= thumbnailCount(); ++k)
        slots_[std::size_t(k)].top -= kThumbSize + kGap;
    frame.visible = false;
    pressedSlot = -1;
    UpdateStripScrollRange();
    emit changed();
}

int StudyStrip::firstSlotForPanels(int pressed, int panels) const {
    std::vector<int> shown; // the slots with an image, top to bottom
    for (int n = 1; n <= thumbnailCount(); ++n)
        if (slots_[std::size_t(n)].visible && !slots_[std::size_t(n)].filePath.isEmpty())
            shown.push_back(n);
    if (shown.empty())
        return pressed;
    const int count = int(shown.size());
    const int latestStart = std::max(0, count - panels);
    const int at = int(std::find(shown.begin(), shown.end(), pressed) - shown.begin());
    return shown[std::size_t(at == count ? latestStart : std::min(at, latestStart))];
}

void StudyStrip::selectAll() {
    for (StripSlot& s : slots_)
        s.send = true;
    emit changed();
}

void StudyStrip::clear() {
    frame.visible = false;
    slots_.resize(1);
    slots_[0].top = kLaterTemplateTop;
    emit changed();
}

void StudyStrip::moveFrameTo(int n) {
    if (!isSlot(n))
        return;
    frame.slot = n;
    frame.visible = true;
    emit changed();
}

void StudyStrip::setBorder(int n) {
    for (int k = 0; k < slotCount(); ++k)
        slots_[std::size_t(k)].bordered = k == n;
    emit changed();
}

void StudyStrip::UpdateStripScrollRange() {
    // The range is the holder's whole overflow: capping it (as a 16-bit scroll bar once had to)
    // left the newest thumbnails of a long study below the reach of the scroll bar.
    scroll_.maximum = std::max(0, contentHeight_ - viewportHeight_);
    // One step is one thumbnail with its gap, a page what the viewport shows less one
    // thumbnail, so that the operator keeps one known image in view.
    scroll_.smallChange = kThumbSize + kGap;
    scroll_.largeChange = std::max(scroll_.smallChange, viewportHeight_ - scroll_.smallChange);
    scroll_.value = std::clamp(scroll_.value, 0, scroll_.maximum);
    emit changed();
}

void StudyStrip::setScrollValue(int value) {
    scroll_.value = std::clamp(value, 0, scroll_.maximum);
    emit changed();
}

int StudyStrip::contentTop() const {
    // The scroll range is the holder's overflow in twips, so one unit moves the holder by one
    // twip: at the maximum the last thumbnail's bottom reaches the viewport's bottom. When the
    // holder fits the viewport there is nothing to scroll.
    if (contentHeight_ <= viewportHeight_)
        return kContentTop;
    return kContentTop - scroll_.value;
}

} // namespace torvelle
