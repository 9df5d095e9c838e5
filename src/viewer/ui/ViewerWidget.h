// A viewer on the screen: draws its viewer's panels, forwards the mouse to the mouse tools and
// draws their rubber band and magnifier glass over the panels without rendering them again.
#pragma once

#include "viewer/Render.h"

#include <QHash>
#include <QImage>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace torvelle {

class MouseTools;
class Viewer;
class ViewerImage;

class ViewerWidget : public QWidget {
    Q_OBJECT
public:
    explicit ViewerWidget(Viewer& viewer, QWidget* parent = nullptr);
    ~ViewerWidget() override;

    Viewer& viewer() { return viewer_; }
    void setLabelsVisible(bool visible);

    // The mouse of this widget goes to the tools: press, move, release, the wheel, and a double
    // click as the press it replaces. The tools' rubber band and glass are drawn here.
    void setMouseTools(MouseTools* tools);

    // A panel whose quality frame is not at hand is drawn fast at once; its quality frame is
    // sampled off the user-interface thread once the input has rested this long (milliseconds).
    void setQualityDelay(int milliseconds) { restTimer_.setInterval(milliseconds); }
    // A quality frame is still being waited for.
    bool qualityPending() const { return !wanted_.empty() || running_ > 0; }

signals:
    // Positions in pixels from the viewer's top-left corner.
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // Signed wheel delta as the platform reports it (120 a notch), towards the user negative.
    void wheelTurned(int delta, QPoint pos);
    // The comment box should be shown (pointer at the lower edge, or pinned) or hidden.
    void commentBoxVisibilityRequested(bool visible);
    // Every panel shows its quality frame again.
    void qualityFramesShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Wanted {
        std::weak_ptr<ViewerImage> image;
        // The frame it was asked for: a playing movie shows another one each frame time.
        std::uint64_t version = 0;
        RenderParams params;
        QSize panel;
    };

    void paintPanel(QPainter& painter, int panel, const QRegion& dirty);
    void paintGlass(QPainter& painter, const QRegion& dirty);
    void updateImage(int number);
    void updateBand(const QRect& before, const QRect& now);
    void updateGlass(const QRect& before, const QRect& now);
    // Remembers that an image's panel waits for its quality frame.
    void wantQuality(const std::shared_ptr<ViewerImage>& image, const RenderParams& params,
                     QSize panel);
    void startQualityJobs();
    void adoptQuality(const std::weak_ptr<ViewerImage>& image, std::uint64_t version,
                      RenderWork work);

    Viewer& viewer_;
    MouseTools* tools_ = nullptr;
    bool labelsVisible_ = true;
    std::vector<QRect> painted_; // per panel: the covered rectangle drawn last (viewer pixels)
    std::vector<Wanted> wanted_;
    // What was asked of the workers per image, so that a repaint does not ask again.
    QHash<const ViewerImage*, Wanted> asked_;
    int running_ = 0;
    QTimer restTimer_;
    // Helpers that render parts of a frame beside the thread that asked for it.
    QThreadPool helpers_;
    RunParts inParts_;
    QThreadPool workers_;
};

} // namespace torvelle
