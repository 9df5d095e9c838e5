/*
 * Writes test pictures as files and reads them back as viewer images, so that tests work on images
 * that were really loaded. MainViewer does this for its pictures in the order given. One that
 * fails is left out and turns loaded() false, while later ones are still tried.
 */
#include "PrintFixtures.h"

#include "StoredImages.h"
#include "dicomnet/DicomFiles.h"
#include "viewer/OverlayLabels.h"

namespace torvelle::test {

StoredImageOptions Picture(StoredImageOptions::Kind kind, int width, int height) {
    StoredImageOptions options;
    options.kind = kind;
    options.width = width;
    options.height = height;
    return options;
}

ViewerImagePtr LoadViewerImage(const QString& path, int panelHeight) {
    DicomError error;
    std::unique_ptr<DicomImage> dicom = ReadDicomFile(path, error);
    if (!dicom)
        return nullptr;
    // Has to come before the labels are made: they are created from the display's window width and
    // level, which this call takes from the file.
    dicom->applyStoredDisplayAttributes();
    auto image = std::make_shared<ViewerImage>(std::shared_ptr<DicomImage>(std::move(dicom)), path);
    image->labels() = CreateOverlayLabels(image->dicom(), image->columns(), image->rows(),
                                          image->display().windowWidth,
                                          image->display().windowLevel, 1.0, panelHeight);
    image->setNormalFrame();
    return image;
}

MainViewer::MainViewer(int rows, int columns, const std::vector<StoredImageOptions>& images) {
    viewer_.setGrid(rows, columns);
    viewer_.setSize({800, 600});
    loaded_ = dir_.isValid();
    for (const StoredImageOptions& options : images) {
        const QString path = WriteStoredImage(dir_.path(), options);
        ViewerImagePtr image = path.isEmpty() ? nullptr : LoadViewerImage(path);
        loaded_ = loaded_ && image;
        if (image)
            viewer_.append(image);
    }
}

} // namespace torvelle::test
