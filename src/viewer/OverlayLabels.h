// The sixteen overlay texts of a displayed image, their slots and their placement.
#pragma once

#include "dicomnet/ImageDisplay.h"

#include <QString>
#include <memory>

namespace torvelle {

class DicomImage;

// The labels of one image, numbered from 1 by position; shared by the image and its
// display-state entry.
using LabelListPtr = std::shared_ptr<ImageLabelList>;

// The label slots that other operations renew; 0 means there is no such label.
struct LabelSlots {
    int window = 0;
    int zoom = 0;
    int frame = 0;
};
constexpr LabelSlots kLoadedLabelSlots{10, 8, 16};

// A white "Arial" 10 text label; alignment 0 left, 1 centre, 2 right (at the panel's right
// edge). left and top are pixels from the panel's top-left corner.
ImageLabel NewTextLabel(const QString& text, int left, int top, bool visible, int alignment);

// "W: <width> L: <level>".
QString WindowLabelText(int width, int level);
// The zoom in percent, a half rounding to the even neighbour, then " %".
QString ZoomPercentText(double zoom);
// "Miller^Rex" -> "Miller Rex".
QString PersonNameText(const QString& dicomName);
// A DICOM date in the system's short date format; the text itself when it is no date.
QString DateText(const QString& dicomDate);

// The sixteen labels of an image for a panel of the given height; zoom is its actual zoom.
ImageLabelList CreateOverlayLabels(const DicomImage& image, int columns, int rows, int windowWidth,
                                   int windowLevel, double zoom, int panelHeight);

// The tops of slots 9 to 16 for a panel height: four lines 15 pixels apart, the lowest 45
// pixels above the bottom edge.
void PlaceLowerLabels(ImageLabelList& labels, int panelHeight);

// Writes text into the label of a slot when the slot is set and the image has that label.
void SetSlotText(ImageLabelList& labels, int slot, const QString& text);

} // namespace torvelle
