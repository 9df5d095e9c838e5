// The main viewer on the screen: draws its viewer's panels and forwards the mouse as intents.
#pragma once

#include <QImage>
#include <QWidget>

namespace torvelle {

class Viewer;

class ViewerWidget : public QWidget {
    Q_OBJECT
public:
    explicit ViewerWidget(Viewer& viewer, QWidget* parent = nullptr);

    Viewer& viewer() { return viewer_; }
    void setLabelsVisible(bool visible);

    // The overlay layer of the mouse tools, in viewer pixels: a rubber band and a glass.
    void setRubberBand(const QRect& rect);
    void clearRubberBand();
    void setMagnifier(const QImage& glass, const QPoint& topLeft);
    void clearMagnifier();

signals:
    // Positions in pixels from the viewer's top-left corner.
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // Signed wheel delta as the platform reports it (120 a notch), towards the user negative.
    void wheelTurned(int delta, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    Viewer& viewer_;
    bool labelsVisible_ = true;
    QRect rubberBand_;
    QImage glass_;
    QPoint glassTopLeft_;
};

} // namespace torvelle
