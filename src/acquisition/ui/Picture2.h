// The video window over the viewer area: live frames or a playing movie, kept in proportion.
#pragma once

#include "acquisition/capture/VideoCapture.h"

#include <QDateTime>
#include <QImage>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace torvelle {

class Picture2 : public QWidget {
    Q_OBJECT
public:
    explicit Picture2(QWidget* parent = nullptr);

    void setFrame(const QImage& frame);
    QImage frame() const { return frame_; }
    // A line shown in place of the picture (no video, device lost); empty shows the picture.
    void setMessage(const QString& message);
    QString message() const { return message_; }
    // The line shown while there is neither a message nor a picture, in the interface language.
    void setNoVideoText(const QString& text);
    // What stands in place of the picture; empty while the picture is shown.
    QString shownMessage() const;
    // A short line over the picture (how to leave full screen); empty shows none.
    void setHint(const QString& hint);
    QString hint() const { return hint_; }
    // The recording mark at the top with the time recorded so far, counted from startedAt (the
    // moment the recording began, also when the window opens in the middle of it).
    void setRecording(bool on, QDateTime startedAt = QDateTime::currentDateTime());
    bool recordingMark() const { return recording_; }
    // "REC 1:05": what the mark says now.
    QString recordingText() const;
    // A grab's sign: the picture's edge flashes white for a moment with a note (the image's
    // number once it is stored), so that a grab in full screen is seen.
    void flashNote(const QString& note);
    QString note() const { return note_; }
    void setAspect(VideoWindowOptions::Aspect aspect);
    // A window of its own can be dragged by the picture.
    void setMouseMovesWindow(bool on) { mouseMovesWindow_ = on; }
    // Where the frame is drawn for a widget of size (PlacedFrameRect).
    static QRect FrameRect(QSize frame, QSize widget,
                           VideoWindowOptions::Aspect aspect = VideoWindowOptions::Aspect::Box);

signals:
    void resized(const QSize& size);
    void leaveRequested();    // a double click or Escape in the full-screen window
    void keyPressed(int key); // any other key, for the window's owner to act on

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void paintHint(QPainter& painter) const;

    QImage frame_;
    QString message_;
    QString noVideo_ = QStringLiteral("No video");
    QString hint_;
    bool recording_ = false;
    QDateTime recordingSince_;
    QTimer* recordingTick_ = nullptr; // repaints the mark once a second while recording
    QString note_;
    QTimer* noteTimer_ = nullptr;
    VideoWindowOptions::Aspect aspect_ = VideoWindowOptions::Aspect::Box;
    bool mouseMovesWindow_ = false;
    QPoint dragOffset_;
};

} // namespace torvelle
