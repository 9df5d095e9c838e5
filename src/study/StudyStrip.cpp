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
    int d = viewportHeight_ - contentHeight_;
    if (std::abs(d) > 32767)
        d = 32767;
    scroll_.maximum = std::abs(d);
    // Both divisions in whole numbers; the number of slots counts the template.
    const int divisor = 10 / slotCount() + 1;
    scroll_.largeChange = std::max(1, scroll_.maximum / divisor);
    scroll_.smallChange = std::max(1, int(std::lround(scroll_.largeChange / 3.0)));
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
