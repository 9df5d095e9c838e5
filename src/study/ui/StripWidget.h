// The study strip on the screen: thumbnails, send check boxes, "OI" marks, the selection frame
// and the scroll bar, drawn from the strip's data; presses go out as intents.
#pragma once

#include <QWidget>
#include <vector>

class QCheckBox;
class QPainter;
class QLabel;
class QScrollBar;

namespace torvelle {

class StudyStrip;

class StripWidget : public QWidget {
    Q_OBJECT
public:
    explicit StripWidget(StudyStrip& strip, QWidget* parent = nullptr);

    // Viewport and scroll bar side by side, in pixels.
    static int preferredWidth();
    // The slot whose thumbnail lies under a point of the widget, -1 when none.
    int slotAt(QPoint pos) const;
    // A slot's thumbnail in widget pixels.
    QRect thumbnailRect(int slot) const;
    // The part of the widget that shows the slots.
    QRect viewportRect() const;
    QCheckBox* sendBox(int slot) const;
    QLabel* originalMark(int slot) const;
    QScrollBar* scrollBar() const { return scrollBar_; }

signals:
    void thumbnailPressed(int slot, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    static void drawArchivedMark(QPainter& painter, const QRect& thumbnail);
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void sync();
    int toPixels(int twips) const;
    int contentTopPixels() const;

    StudyStrip& strip_;
    QScrollBar* scrollBar_ = nullptr;
    std::vector<QCheckBox*> sendBoxes_;
    std::vector<QLabel*> originalMarks_;
    bool syncing_ = false;
};

} // namespace torvelle
