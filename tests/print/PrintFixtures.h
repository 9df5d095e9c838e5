// Main viewers of stored images for the print tests, loaded as the main window loads them.
#pragma once

#include "StoredImages.h"
#include "viewer/Viewer.h"

#include <QString>
#include <QTemporaryDir>
#include <vector>

namespace torvelle::test {

// A stored picture of kind and size.
StoredImageOptions Picture(StoredImageOptions::Kind kind, int width = 64, int height = 48);

// The image of a stored file with its sixteen overlay labels for a panel of panelHeight.
ViewerImagePtr LoadViewerImage(const QString& path, int panelHeight = 400);

// A main viewer in a grid of rows x columns holding images written into a temporary folder.
class MainViewer {
public:
    MainViewer(int rows, int columns, const std::vector<StoredImageOptions>& images);
    Viewer& viewer() { return viewer_; }
    bool loaded() const { return loaded_; }

private:
    QTemporaryDir dir_;
    Viewer viewer_;
    bool loaded_ = false;
};

} // namespace torvelle::test
