// Building the print preview from the main viewer and switching its labels.
#include "print/PrintPreview.h"

#include "viewer/Viewer.h"

#include <algorithm>

namespace torvelle {

bool CanPrintFromMenu(const Viewer& mainViewer) {
    // Only the number of images counts here; CanPrintFromImageTool also looks into the first one.
    return mainViewer.count() > 0;
}

bool CanPrintFromImageTool(const Viewer& mainViewer) {
    // Images are numbered from 1. The pointer is tested first, as the later conditions read
    // through it.
    const ViewerImagePtr first = mainViewer.image(1);
    return first && !first->isEmpty() && !first->dicom().isMovie();
}

namespace {

// The preview's own copy: a deep copy of the data set (pixels included) and of the labels, so
// that switching them here leaves the main viewer as it is.
ViewerImagePtr PreviewCopy(const ViewerImage& source) {
    std::shared_ptr<DicomImage> copy = source.dicom().clone();
    ImageDisplay& d = copy->display();
    const ImageDisplay& s = source.display();
    // Back to the defaults first, then the chosen fields one by one. A display field not listed
    // below, such as one added later, starts in the preview at its default.
    d = ImageDisplay{};
    d.windowWidth = s.windowWidth;
    d.windowLevel = s.windowLevel;
    d.rotationState = s.rotationState;
    // The mirroring belongs to what the operator sees as much as the rotation does.
    d.flipState = s.flipState;
    d.edgeStrength = s.edgeStrength;
    d.edgeLength = s.edgeLength;
    d.frameWidth = 0; // the panel frames are the screen's, not the film's
    // The copy gets a list of its own even where the source has none, so a comment can be added to
    // it later.
    d.labels = std::make_shared<ImageLabelList>(s.labels ? *s.labels : ImageLabelList{});
    auto image = std::make_shared<ViewerImage>(std::move(copy), source.path());
    image->display().fitMode = true;
    return image;
}

} // namespace

void BuildPrintPreview(const Viewer& mainViewer, Viewer& printViewer) {
    // Drawing is held back while the grid and images change and must be resumed before the refresh
    // shows the result.
    printViewer.suspendDrawing();
    printViewer.clear();
    printViewer.setGrid(mainViewer.rows(), mainViewer.columns());
    for (const ViewerImagePtr& image : mainViewer.images()) {
        // Null and empty entries are left out, and the images after them move up one panel.
        if (image && !image->isEmpty())
            printViewer.append(PreviewCopy(*image));
    }
    printViewer.setCurrentIndex(1);
    printViewer.resumeDrawing();
    printViewer.refresh();
}

ImageLabel MakeCommentLabel(const QString& text, int left, int top, int alignment, qint64 tag,
                            const PrintFont& font) {
    ImageLabel label;
    label.text = text;
    label.left = left;
    // With top 0 and a font size of 20 the label starts at 25.
    label.top = top + font.size + 5;
    label.alignment = alignment == 1   ? ImageLabel::Alignment::Centre
                      : alignment == 2 ? ImageLabel::Alignment::Right
                                       : ImageLabel::Alignment::Left;
    label.fontName = font.family;
    label.fontSize = font.size;
    label.bold = font.bold;
    label.italic = font.italic;
    label.colour = 0xFFFFFF;
    label.visible = true;
    label.textTag = tag;
    // Makes the film rendering scale the comment with the image and not with the panel.
    label.imageCoordinates = true;
    return label;
}

bool SetPrintLabelsVisible(Viewer& printViewer, bool visible) {
    if (printViewer.count() == 0)
        return false;
    // Only the visible flag changes. The rendering skips labels without it, so the film follows
    // what the preview shows.
    for (const ViewerImagePtr& image : printViewer.images()) {
        for (ImageLabel& label : image->labels())
            if (label.textTag != kCommentLabelTag)
                label.visible = visible;
    }
    printViewer.refresh();
    return true;
}

bool AddImageComment(Viewer& printViewer, const QString& comment, const PrintFont& font) {
    const ViewerImagePtr first = printViewer.image(1);
    if (!first || comment.isEmpty())
        return false;
    // The code 9 stands for left. Each call adds one label without looking for an earlier one, and
    // RemoveImageComment takes one away, so calls should come in pairs.
    first->labels().push_back(MakeCommentLabel(comment, 0, 0, 9, kCommentLabelTag, font));
    printViewer.refresh();
    return true;
}

bool RemoveImageComment(Viewer& printViewer) {
    const ViewerImagePtr first = printViewer.image(1);
    if (!first)
        return false;
    ImageLabelList& labels = first->labels();
    // Found by its tag, because the copied labels of the main viewer stand in the same list.
    const auto comment = std::find_if(labels.begin(), labels.end(), [](const ImageLabel& l) {
        return l.textTag == kCommentLabelTag;
    });
    if (comment == labels.end())
        return false;
    labels.erase(comment);
    printViewer.refresh();
    return true;
}

} // namespace torvelle
