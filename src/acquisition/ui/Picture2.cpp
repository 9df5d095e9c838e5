#include "acquisition/ui/Picture2.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace torvelle {

Picture2::Picture2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Picture2"));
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

void Picture2::setRecording(bool on) {
    recording_ = on;
    update();
}

void Picture2::setAspect(VideoWindowOptions::Aspect aspect) {
    aspect_ = aspect;
    update();
}

QRect Picture2::FrameRect(QSize frame, QSize widget, VideoWindowOptions::Aspect aspect) {
    if (frame.isEmpty() || widget.isEmpty())
        return {};
    if (aspect == VideoWindowOptions::Aspect::Stretch)
        return {QPoint(0, 0), widget};
    const QSize fitted = frame.scaled(widget, aspect == VideoWindowOptions::Aspect::Pan
                                                  ? Qt::KeepAspectRatioByExpanding
                                                  : Qt::KeepAspectRatio);
    return {QPoint((widget.width() - fitted.width()) / 2, (widget.height() - fitted.height()) / 2),
            fitted};
}

void Picture2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!message_.isEmpty() || frame_.isNull()) {
        QFont font = p.font();
        font.setPixelSize(std::max(14, height() / 24));
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(200, 200, 200));
        p.drawText(rect(), Qt::AlignCenter,
                   message_.isEmpty() ? QStringLiteral("No video") : message_);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect placed = FrameRect(frame_.size(), size(), aspect_);
    p.drawImage(placed, frame_);
    if (recording_) {
        // Top centre: scanners keep their own texts in the corners.
        const QPoint mark(std::max(0, placed.left()) + std::min(placed.width(), width()) / 2,
                          std::max(0, placed.top()) + 22);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(220, 30, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(mark - QPoint(22, 6), 7, 7);
        QFont font = p.font();
        font.setPixelSize(16);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(220, 30, 30));
        p.drawText(mark - QPoint(10, 0), QStringLiteral("REC"));
    }
}

void Picture2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized(size());
}

void Picture2::mouseDoubleClickEvent(QMouseEvent*) {
    emit leaveRequested();
}

void Picture2::mousePressEvent(QMouseEvent* event) {
    if (mouseMovesWindow_ && isWindow())
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void Picture2::mouseMoveEvent(QMouseEvent* event) {
    if (mouseMovesWindow_ && isWindow() && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void Picture2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        emit leaveRequested();
    else
        QWidget::keyPressEvent(event);
}

} // namespace torvelle
