// The sixteen overlay texts of a displayed image, their slots and their placement.
#pragma once

#include "dicomnet/ImageDisplay.h"
#include "viewer/ViewGeometry.h"

#include <QLocale>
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

// The overlay's words and date forms in the interface language; built in in English.
struct OverlayTexts {
    QLocale locale{QLocale::English, QLocale::UnitedKingdom};
    QString imageNumber = QStringLiteral("Image # %1"); // %1: the instance number
    QString original = QStringLiteral("ORIGINAL");      // the mark of an acquired image
};

// The size of the overlay texts for a panel height: full size (10 points, lines 15 pixels apart,
// the lowest line 45 pixels above the bottom edge) from kFullOverlayPanelHeight on; smaller in
// smaller panels (four panels), where the lowest line sits at the bottom edge, so that the texts
// keep to the bands the fitted image leaves free instead of covering the scanner's own texts.
struct OverlayMetrics {
    double fontSize = 10;
    int lineHeight = 15;
    int lowestLineOffset = 45; // from the panel's bottom edge to the top of the lowest line
};
inline constexpr int kFullOverlayPanelHeight = 600;
OverlayMetrics OverlayMetricsFor(int panelHeight);

// A white "Arial" 10 text label; alignment 0 left, 1 centre, 2 right (at the panel's right
// edge). left and top are pixels from the panel's top-left corner.
ImageLabel NewTextLabel(const QString& text, int left, int top, bool visible, int alignment);

// "W: <width> L: <level>".
QString WindowLabelText(int width, int level);
// The zoom in percent, a half rounding to the even neighbour, then " %".
QString ZoomPercentText(double zoom);
// "Miller^Rex" -> "Miller Rex".
QString PersonNameText(const QString& dicomName);
// A DICOM date ("yyyyMMdd") in the locale's short date form with a four-digit year; a DICOM time
// ("HHMMSS", fractions and shorter forms too) in its short time form with seconds. The text
// itself when it is no date or time.
QString DateText(const QString& dicomDate, const QLocale& locale);
QString TimeText(const QString& dicomTime, const QLocale& locale);

// The sixteen labels of an image for a panel of the given height; zoom is its actual zoom.
ImageLabelList CreateOverlayLabels(const DicomImage& image, int columns, int rows, int windowWidth,
                                   int windowLevel, double zoom, int panelHeight,
                                   const OverlayTexts& texts = {});

// Places the sixteen overlay texts for a panel height (OverlayMetricsFor): the upper four lines
// of each column from the top edge, the lower four (slots 9 to 16) above the bottom edge, and
// their font size. Labels from slot 17 on (annotations) are left as they are.
void PlaceLowerLabels(ImageLabelList& labels, int panelHeight);

// Writes text into the label of a slot when the slot is set and the image has that label.
void SetSlotText(ImageLabelList& labels, int slot, const QString& text);

// The room the sixteen overlay texts take in the corners of a panel, with a few pixels to spare:
// what a fit that keeps the picture clear of them leaves free. The window and zoom labels take
// the room of their widest usual texts, so that a window drag or a zoom does not move a fitted
// picture. Hidden and empty texts take none, nor do the annotations (from slot 17), which
// belong on the picture.
OverlayRoom OverlayRoomOf(const ImageLabelList& labels, QSize panel);

} // namespace torvelle
