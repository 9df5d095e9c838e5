// The video window: the live frame or a movie in proportion, or the line that stands in for it.
#include "acquisition/ui/Picture2.h"

#include "core/Texts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace torvelle {

Picture2::Picture2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture2"));
    // Qt no longer clears the background before a paint, which avoids flicker with live frames. In
    // return paintEvent must cover every pixel itself: message, picture and black borders
    // together.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(64, 48);
}

void Picture2::setFrame(const QImage& frame) {
    frame_ = frame;
    update();
}

void Picture2::setMessage(const QString& message) {
    message_ = message;
    update();
}

void Picture2::setNoVideoText(const QString& text) {
    noVideo_ = text;
    update();
}

// A message wins even while a frame is held, so a lost device is not hidden behind its last
// picture. The no-video line appears only without a frame, and an empty result tells paintEvent to
// draw the picture.
QString Picture2::shownMessage() const {
    if (!message_.isEmpty())
        return message_;
    return frame_.isNull() ? noVideo_ : QString();
}

void Picture2::setRecording(bool on, QDateTime startedAt) {
    recording_ = on;
    recordingSince_ = startedAt;
    // The timer is made on first use and kept for later recordings. It only asks for a repaint:
    // the time shown is worked out from recordingSince_ at each paint, so a late tick cannot make
    // it drift.
    if (!recordingTick_) {
        recordingTick_ = new QTimer(this);
        recordingTick_->setInterval(1000);
        connect(recordingTick_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }
    on ? recordingTick_->start() : recordingTick_->stop();
    update();
}

QString Picture2::recordingText() const {
    return QStringLiteral("REC ") +
           MinutesSecondsText(recordingSince_.secsTo(QDateTime::currentDateTime()));
}

void Picture2::flashNote(const QString& note) {
    // How long the sign stays: seen at a glance, gone before the next grab as a rule.
    constexpr int kNoteMs = 900;
    // An empty note_ means no flash to paintEvent, so a grab without words is kept as one blank:
    // the white edge is drawn, the band with the text is not.
    note_ = note.isEmpty() ? QStringLiteral(" ") : note;
    if (!noteTimer_) {
        noteTimer_ = new QTimer(this);
        noteTimer_->setSingleShot(true);
        connect(noteTimer_, &QTimer::timeout, this, [this] {
            note_.clear();
            update();
        });
    }
    // Starting a running timer begins its time anew, so a second note within the 900 ms stays for
    // its full time.
    noteTimer_->start(kNoteMs);
    update();
}

void Picture2::setAspect(VideoWindowOptions::Aspect aspect) {
    aspect_ = aspect;
    update();
}

QRect Picture2::FrameRect(QSize frame, QSize widget, VideoWindowOptions::Aspect aspect) {
    return PlacedFrameRect(frame, widget, aspect);
}

void Picture2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (const QString shown = shownMessage(); !shown.isEmpty()) {
        p.fillRect(rect(), Qt::black);
        QFont font = p.font();
        font.setPixelSize(std::max(14, height() / 24));
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(200, 200, 200));
        p.drawText(rect(), Qt::AlignCenter, shown);
        paintHint(p);
        return;
    }
    QRect placed = FrameRect(frame_.size(), size(), aspect_);
    // Live frames come at the size they are shown at and are copied as they are; only a frame
    // of another size (a movie, a moment after a resize) is scaled here.
    const QSize off = placed.size() - frame_.size();
    // A difference of one pixel is not worth scaling. An 800 x 600 frame placed as 801 x 600 is
    // drawn at 800 x 600, copied sharp and cheaply; the border below is worked out from the
    // corrected rectangle.
    if (std::abs(off.width()) <= 1 && std::abs(off.height()) <= 1)
        placed.setSize(frame_.size());
    // Black only around the picture: the opaque frame covers the rest.
    for (const QRect& border : QRegion(rect()).subtracted(QRegion(placed)))
        p.fillRect(border, Qt::black);
    if (placed.size() == frame_.size()) {
        p.drawImage(placed.topLeft(), frame_);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(placed, frame_);
    }
    // The mark is centred on the visible part of the picture. In a widget 800 wide, a picture 640
    // wide at left 80 gives 80 + 320 = 400; one 1000 wide at left -100 is clamped to 0 + 400 =
    // 400.
    if (recording_) {
        // Top centre: scanners keep their own texts in the corners.
        const QPoint mark(std::max(0, placed.left()) + std::min(placed.width(), width()) / 2,
                          std::max(0, placed.top()) + 22);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(220, 30, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(mark - QPoint(30, 6), 7, 7);
        QFont font = p.font();
        font.setPixelSize(16);
        font.setBold(true);
        p.setFont(font);
        // A dark band behind the words keeps them readable on a bright picture.
        const QString text = recordingText();
        // The band starts 18 pixels left of the mark's point and the dot ends 23 left of it, so 5
        // pixels stay free between them.
        const QRect words(mark - QPoint(18, 16),
                          QSize(QFontMetrics(font).horizontalAdvance(text) + 6, 22));
        p.fillRect(words, QColor(0, 0, 0, 150));
        p.setPen(QColor(235, 40, 40));
        p.drawText(words, Qt::AlignCenter, text);
    }
    if (!note_.isEmpty()) {
        p.setPen(QPen(Qt::white, 6));
        p.setBrush(Qt::NoBrush);
        // The pen is 6 wide and centred on its line, so 3 pixels inwards keep the whole edge
        // visible. The intersection does the same for a picture larger than the widget.
        p.drawRect(placed.intersected(rect()).adjusted(3, 3, -3, -3));
        if (!note_.trimmed().isEmpty()) {
            QFont font = p.font();
            font.setPixelSize(std::max(18, height() / 30));
            font.setBold(true);
            p.setFont(font);
            // The band is two text heights tall and ends one above the bottom: at a height of 900
            // the text is 30 high and the band runs from 810 to 870.
            const QRect band(0, height() - 3 * font.pixelSize(), width(), 2 * font.pixelSize());
            p.fillRect(band, QColor(0, 0, 0, 160));
            p.setPen(Qt::white);
            p.drawText(band, Qt::AlignCenter, note_);
        }
    }
    paintHint(p);
}

void Picture2::setHint(const QString& hint) {
    hint_ = hint;
    update();
}

void Picture2::paintHint(QPainter& p) const {
    if (hint_.isEmpty())
        return;
    QFont font = p.font();
    font.setPixelSize(std::max(16, height() / 40));
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics metrics(font);
    const int pad = metrics.height() / 2;
    // Only the size of this rectangle counts, as its position is relative to the text's baseline.
    // It is moved so that half its own height stays free below it.
    QRect box = metrics.boundingRect(hint_).adjusted(-2 * pad, -pad, 2 * pad, pad);
    // Bottom centre, over the picture but clear of the scanner's texts in the corners.
    box.moveCenter(QPoint(width() / 2, height() - box.height()));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(box, pad, pad);
    p.setPen(QColor(240, 240, 240));
    p.drawText(box, Qt::AlignCenter, hint_);
}

void Picture2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized(size());
}

void Picture2::mouseDoubleClickEvent(QMouseEvent*) {
    emit leaveRequested();
}

void Picture2::mousePressEvent(QMouseEvent* event) {
    // Keeps the distance from the window's corner to the pointer, so that the window does not jump
    // when the drag starts. Pressed at (500, 300) with the frame at (450, 280), it is (50, 20); a
    // move to (510, 300) puts the window at (460, 280).
    if (mouseMovesWindow_ && isWindow())
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void Picture2::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no button of its own, so the buttons held down are asked for.
    if (mouseMovesWindow_ && isWindow() && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void Picture2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        emit leaveRequested();
    else
        emit keyPressed(event->key());
    // The base class ignores the key, so it also travels on to the parent widget after the signal.
    QWidget::keyPressEvent(event);
}

} // namespace torvelle
