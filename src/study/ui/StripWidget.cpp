// Draws the study strip from its data and turns presses on thumbnails into intents.
#include "study/ui/StripWidget.h"

#include "study/StudyStrip.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace torvelle {

namespace {
// Mirrors a StudyStrip into child widgets and painted thumbnails. Check boxes, "OI" marks and the
// scroll bar are real child widgets placed by sync, while pictures, borders, archive corners and
// the selection frame are drawn in paintEvent. Scrolling, the wheel and resizing write to the
// strip, whose changed signal runs sync again, so the strip remains the one source of state.
// syncing_ keeps sync's own changes to the widgets from being taken for the operator's.
constexpr int kTwipsPerPixel = 15;
constexpr int kViewportLeft = 120 / kTwipsPerPixel;
constexpr int kViewportWidth = 1935 / kTwipsPerPixel;
constexpr int kScrollBarWidth = 280 / kTwipsPerPixel;

// The "OI" mark fills the room left of the thumbnail and no more: the largest bold font up to
// 11 pixels whose "OI" fits it.
int OriginalMarkPixelSize(const QFont& base, int width) {
    // Tries 11 down to 7 pixels and falls back to 6 unmeasured. The 2 added to the text width
    // leaves a little air around it.
    QFont font = base;
    font.setBold(true);
    for (int px = 11; px > 6; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(QStringLiteral("OI")) + 2 <= width)
            return px;
    }
    return 6;
}
} // namespace

StripWidget::StripWidget(StudyStrip& strip, QWidget* parent) : QWidget(parent), strip_(strip) {
    setObjectName(QStringLiteral("PicturePreview1"));
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setObjectName(QStringLiteral("Scrollbar1"));
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (!syncing_)
            strip_.setScrollValue(value);
    });
    connect(&strip_, &StudyStrip::changed, this, &StripWidget::sync);
    // Slots already in the strip send no signal, so the first state is fetched here.
    sync();
}

int StripWidget::preferredWidth() {
    // 8 + 129 + 18 + 2 = 157 pixels. The scroll bar is placed flush right, so the extra 2 pixels
    // lie between it and the viewport.
    return kViewportLeft + kViewportWidth + kScrollBarWidth + 2;
}

int StripWidget::toPixels(int twips) const {
    // Rounds to the nearest pixel: 1335 twips give 89, 205 give 14 (13.67) and -1300 give -87.
    return int(std::lround(twips / double(kTwipsPerPixel)));
}

int StripWidget::contentTopPixels() const {
    return toPixels(strip_.contentTop());
}

QRect StripWidget::thumbnailRect(int slot) const {
    if (!strip_.isSlot(slot))
        return {};
    const int size = toPixels(StudyStrip::kThumbSize);
    return QRect(kViewportLeft + toPixels(StudyStrip::kThumbLeft),
                 contentTopPixels() + toPixels(strip_.slot(slot).top), size, size);
}

int StripWidget::slotAt(QPoint pos) const {
    // Hidden slots must be skipped: removeSlot moves the later slots up, so a removed slot has the
    // same rectangle as its successor and would catch its presses.
    for (int n = 1; n < strip_.slotCount(); ++n)
        if (strip_.slot(n).visible && thumbnailRect(n).contains(pos))
            return n;
    return -1;
}

QRect StripWidget::viewportRect() const {
    // The 8 pixels of the left margin serve as the top margin too. As the paint clip, this keeps
    // scrolled thumbnails out of that margin.
    return QRect(0, kViewportLeft, kViewportLeft + kViewportWidth, height() - kViewportLeft);
}

QCheckBox* StripWidget::sendBox(int slot) const {
    return slot >= 0 && slot < int(sendBoxes_.size()) ? sendBoxes_[std::size_t(slot)] : nullptr;
}

QLabel* StripWidget::originalMark(int slot) const {
    return slot >= 0 && slot < int(originalMarks_.size()) ? originalMarks_[std::size_t(slot)]
                                                          : nullptr;
}

void StripWidget::sync() {
    syncing_ = true;
    // One check box and one mark per slot, the template's among them (never shown).
    while (int(sendBoxes_.size()) < strip_.slotCount()) {
        // Slots are appended at the end, and removeSlot only hides one, so the index captured
        // below stays right for the life of the box.
        const int n = int(sendBoxes_.size());
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("chkSend_%1").arg(n));
        // A plain square that reads on the black strip whatever the window's palette.
        box->setStyleSheet(QStringLiteral(
            "QCheckBox { background: transparent; spacing: 0; }"
            "QCheckBox::indicator { width: 10px; height: 10px; border: 1px solid rgb(170,170,170);"
            " background: white; }"
            "QCheckBox::indicator:checked { background: rgb(40,140,255);"
            " border: 2px solid white; width: 8px; height: 8px; }"));
        box->setFixedSize(13, 17);
        connect(box, &QCheckBox::toggled, this, [this, n](bool on) {
            if (!syncing_ && strip_.isSlot(n)) {
                // Written straight into the slot without a changed signal, as the box already
                // shows the new state.
                strip_.slot(n).send = on;
            }
        });
        sendBoxes_.push_back(box);
        auto* mark = new QLabel(QStringLiteral("OI"), this);
        mark->setObjectName(QStringLiteral("lblOrg_%1").arg(n));
        // A pixel of the black strip between the mark and the thumbnail keeps them apart.
        const int room = toPixels(StudyStrip::kThumbLeft - StudyStrip::kLabelLeft) - 1;
        mark->setStyleSheet(QStringLiteral("QLabel { background: rgb(0,255,0); color: black; "
                                           "font-weight: bold; font-size: %1px; padding: 0; }")
                                .arg(OriginalMarkPixelSize(font(), room)));
        mark->setAlignment(Qt::AlignCenter);
        mark->adjustSize();
        mark->setFixedWidth(room);
        originalMarks_.push_back(mark);
    }
    // Both lists shrink together from the back, so index n means the same slot in each; this
    // happens after clear, which leaves only the template.
    while (int(sendBoxes_.size()) > strip_.slotCount()) {
        delete sendBoxes_.back();
        sendBoxes_.pop_back();
        delete originalMarks_.back();
        originalMarks_.pop_back();
    }
    const int top = contentTopPixels();
    for (int n = 0; n < strip_.slotCount(); ++n) {
        const StripSlot& s = strip_.slot(n);
        const bool shown = n > 0 && s.visible;
        QCheckBox* box = sendBoxes_[std::size_t(n)];
        // Emits toggled at once when the state differs; syncing_ stops that from being written
        // back.
        box->setChecked(s.send);
        box->move(kViewportLeft + toPixels(StudyStrip::kCheckLeft), top + toPixels(s.top));
        box->setVisible(shown);
        QLabel* mark = originalMarks_[std::size_t(n)];
        mark->move(kViewportLeft + toPixels(StudyStrip::kLabelLeft),
                   top + toPixels(s.top + StudyStrip::kCheckHeight));
        mark->setVisible(shown && s.original);
    }
    // A reference to the strip's live values: setRange may clamp the bar and emit valueChanged,
    // which without syncing_ could overwrite r.value before it is read below.
    const StudyStrip::ScrollRange& r = strip_.scroll();
    scrollBar_->setRange(0, r.maximum);
    scrollBar_->setPageStep(r.largeChange);
    scrollBar_->setSingleStep(r.smallChange);
    scrollBar_->setValue(r.value);
    syncing_ = false;
    update();
}

void StripWidget::resizeEvent(QResizeEvent* event) {
    scrollBar_->setGeometry(width() - kScrollBarWidth, kViewportLeft, kScrollBarWidth,
                            std::max(0, height() - kViewportLeft));
    // A height of 631 pixels gives (631 - 8) * 15 = 9345 twips. An unchanged height emits nothing,
    // hence the explicit sync at the end.
    strip_.setViewportHeight((height() - kViewportLeft) * kTwipsPerPixel);
    QWidget::resizeEvent(event);
    sync();
}

void StripWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setClipRect(viewportRect());
    for (int n = 1; n < strip_.slotCount(); ++n) {
        const StripSlot& s = strip_.slot(n);
        if (!s.visible)
            continue;
        const QRect r = thumbnailRect(n);
        if (s.hasPicture())
            painter.drawImage(r, s.picture); // stretched to the square
        if (s.bordered) {
            painter.setPen(QPen(QColor(160, 160, 160), 1));
            painter.setBrush(Qt::NoBrush);
            // A one-pixel pen draws one pixel beyond the rectangle's width and height, so it is
            // shrunk to stay inside the thumbnail.
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (s.archived == 1)
            drawArchivedMark(painter, r);
    }
    if (strip_.frame.visible && strip_.isSlot(strip_.frame.slot)) {
        // Two pixels wide, drawn inside the thumbnail's rectangle.
        const QRect r = thumbnailRect(strip_.frame.slot);
        painter.setPen(Qt::NoPen);
        painter.setBrush(strip_.frame.colour);
        painter.drawRect(r.x(), r.y(), r.width(), 2);
        // QRect's bottom() is the last row inside, so bottom() - 1 starts the last two rows;
        // right() below works likewise.
        painter.drawRect(r.x(), r.bottom() - 1, r.width(), 2);
        painter.drawRect(r.x(), r.y(), 2, r.height());
        painter.drawRect(r.right() - 1, r.y(), 2, r.height());
    }
}

void StripWidget::drawArchivedMark(QPainter& painter, const QRect& thumbnail) {
    // A corner in the archived frame's colour on every archived thumbnail, not only on the
    // selected one: the operator sees at a glance what the archive holds.
    const int side = std::max(8, thumbnail.width() / 6);
    // topRight() is the last pixel inside, so one is added to reach the true edge. An 89-pixel
    // thumbnail gets a corner with sides of 89 / 6 = 14.
    const QPoint corner = thumbnail.topRight() + QPoint(1, 0);
    const QPoint points[] = {corner, corner - QPoint(side, 0), corner + QPoint(0, side)};
    painter.setPen(Qt::NoPen);
    painter.setBrush(kArchivedFrameColour);
    painter.drawPolygon(points, 3);
}

void StripWidget::mousePressEvent(QMouseEvent* event) {
    const int n = slotAt(event->position().toPoint());
    // A press on a gap or margin gives -1 and is dropped; the strip itself is not changed here.
    if (n > 0)
        emit thumbnailPressed(n, event->button());
}

void StripWidget::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120, and turning up is positive, so it lowers the value by one thumbnail
    // and gap, 1435 twips: 2000 becomes 565, and the next notch is clamped to 0 by the strip.
    const int steps = event->angleDelta().y() / 120;
    strip_.setScrollValue(strip_.scroll().value - steps * strip_.scroll().smallChange);
    event->accept();
}

} // namespace torvelle
