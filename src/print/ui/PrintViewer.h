// The preview viewer of the print dialog: each panel shows its image as it will be printed.
#pragma once

#include <QImage>
#include <QWidget>
#include <vector>

namespace torvelle {

class Viewer;

class PrintViewer : public QWidget {
    Q_OBJECT
public:
    explicit PrintViewer(Viewer& viewer, QWidget* parent = nullptr);

    Viewer& viewer() { return viewer_; }
    // The image shown in panel p (from 0), as last drawn; null for an empty panel.
    QImage panelImage(int panel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void forget();

    Viewer& viewer_;
    // The drawn images of the panels, renewed when the viewer changes or is resized.
    std::vector<QImage> panels_;
};

} // namespace torvelle
