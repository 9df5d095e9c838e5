// One viewer: an ordered list of images drawn into a grid of equal panels, one image a panel.
#pragma once

#include "viewer/ViewGeometry.h"
#include "viewer/ViewerImage.h"

#include <QObject>
#include <vector>

namespace torvelle {

class Viewer : public QObject {
    Q_OBJECT
public:
    explicit Viewer(QObject* parent = nullptr) : QObject(parent) {}

    const std::vector<ViewerImagePtr>& images() const { return images_; }
    int count() const { return int(images_.size()); }
    // Image n counted from 1; nullptr when there is none.
    ViewerImagePtr image(int n) const;
    void append(ViewerImagePtr image);
    void clear();

    // The image shown in the first panel (from 1); panel p shows image currentIndex + p.
    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int n);
    ViewerImagePtr currentImage() const { return image(currentIndex_); }

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    void setGrid(int rows, int columns);
    // The viewer's size in pixels (the widget tells it).
    QSize size() const { return size_; }
    void setSize(QSize size);
    PanelGrid grid() const { return {size_, rows_, columns_}; }
    QSize panelSize() const { return grid().panelSize(); }

    // The number (from 1) of an image of this viewer, 0 when it holds no such image.
    int numberOf(const ViewerImage& image) const;
    // The number (from 1) of the image under a viewer point, 0 when none.
    int imageAt(QPoint viewerPoint) const;
    // The panel (from 0) showing image n, -1 when it is not shown.
    int panelOf(int n) const;
    // Where an image is drawn: its own values, or the fitted ones while in fit mode.
    ViewTransform actualTransform(const ViewerImage& image) const;
    // A viewer that draws the overlay texts fits its pictures clear of them (OverlayRoomOf).
    void setFitClearOfOverlay(bool clear);
    bool fitsClearOfOverlay() const { return fitClearOfOverlay_; }
    // Writes the actual zoom and scroll of every image into its display state.
    void updateActualValues();
    // Viewer pixels -> source pixels of the image under the point; false when there is none.
    bool viewerToImage(QPoint viewerPoint, int& imageNumber, QPointF& sourcePoint) const;

    // Drawing is suspended during a load; refresh() while suspended is remembered.
    void suspendDrawing();
    void resumeDrawing();
    void refresh();
    // Only image n (from 1) changed (its window, say): the panel showing it is drawn again.
    void refreshImage(int n);

signals:
    void changed();
    // The viewer's size changed, and with it its panels'.
    void resized();
    void imageChanged(int n);

private:
    std::vector<ViewerImagePtr> images_;
    int currentIndex_ = 1;
    int rows_ = 1;
    int columns_ = 1;
    QSize size_{640, 480};
    bool fitClearOfOverlay_ = false;
    int suspended_ = 0;
    bool refreshMissed_ = false;
};

} // namespace torvelle
