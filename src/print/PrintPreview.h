// The print preview: copies of the main viewer's images for the film, the switch of their
// overlay labels and the image comment on the first image.
#pragma once

#include "core/PrinterSettings.h"
#include "dicomnet/ImageDisplay.h"

#include <QString>

namespace torvelle {

class Viewer;

// The tag of the image comment label; every other label of a preview image is an overlay text
// or an annotation copied from the main viewer.
inline constexpr qint64 kCommentLabelTag = 0x636F6D6D656E74; // "comment"

// The print dialog may be opened from the menu while the main viewer holds an image, and from
// the image tools unless its first image is a movie.
bool CanPrintFromMenu(const Viewer& mainViewer);
bool CanPrintFromImageTool(const Viewer& mainViewer);

// Gives printViewer the grid of mainViewer and a copy of each of its images in order: the data
// set and pixels, the rotation, mirroring, window, edge enhancement and a copy of the labels,
// fitted to its panel. An image whose pixels cannot be read still takes its panel (black).
void BuildPrintPreview(const Viewer& mainViewer, Viewer& printViewer);

// A white text label in the print font. Its place is in image pixels: left as given, top the
// given top + font size + 5, so that the first line stays clear of the image's top edge.
// alignment: 0 left, 1 centre, 2 right; any other code (the dialog passes 9) left.
ImageLabel MakeCommentLabel(const QString& text, int left, int top, int alignment, qint64 tag,
                            const PrintFont& font);

// Shows or hides every label but the comment on every preview image; false when the viewer holds
// no image.
bool SetPrintLabelsVisible(Viewer& printViewer, bool visible);
// Adds the comment label to the first preview image; nothing for an empty comment or an empty
// viewer. False when nothing was added.
bool AddImageComment(Viewer& printViewer, const QString& comment, const PrintFont& font);
// Removes the first comment label of the first preview image; false when there was none.
bool RemoveImageComment(Viewer& printViewer);

} // namespace torvelle
