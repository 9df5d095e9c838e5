// The region-of-interest cut: a new image of the part of a displayed image inside a rectangle
// the operator drew, at full resolution, valid for the class it is stored as.
#pragma once

#include "viewer/MouseTools.h"

#include <QRect>
#include <QString>
#include <memory>

namespace torvelle {

class DicomImage;
class Log;
class UidGenerator;

// The settings the cut is made with: Image/Modality_Handle and Image/Modality_SOP.
struct CutSettings {
    QString modality = QStringLiteral("US");
    QString sopClass = QStringLiteral("1.2.840.10008.5.1.4.1.1.6.1");
};

// The rectangle (panel pixels, any corner first) clamped to the displayed image: its left and
// top edges to the image's, its size to the displayed size (width and height swapped for a
// quarter turn). Panel pixels, positive sizes; may come out empty.
QRect ClampCutRectangle(const QRect& drawn, const ViewTransform& view);

// The clamped rectangle in pixels of the stored frame (unturned, unmirrored), clipped to it.
QRect CutRectangleInImage(const QRect& panelRect, const ViewTransform& view);

struct CutResult {
    std::unique_ptr<DicomImage> image; // ready to be written; null when the cut failed
    QRect sourceRect;                  // the pixels it took, in the source's frame
    QString error;                     // why it failed (logged as "CutROI")
    // Where the configured class cannot hold the cut (16-bit or colour pixels, or a class whose
    // acquisition data a cut cannot have), the class it is stored as instead.
    bool classChanged = false;
};

// The cut of a released rectangle: every attribute of the source but its pixels, without
// shutter attributes, no "Original" mark, the source's current window, the configured modality
// and class, a new instance UID, Image Type DERIVED and a reference to its source. A movie
// gives a still of the frame it shows (request.frame). The inversion shown goes with the
// window. Failures are logged as "CutROI".
CutResult CutROI(const RoiRequest& request, const CutSettings& settings, const UidGenerator& uids,
                 Log& log);

// Removes (0018,1600), (0018,1602), (0018,1604), (0018,1606), (0018,1608), (0018,1610),
// (0018,1612) and (0018,1620); absent ones are no failure.
void RemoveShutterAttributes(DicomImage& image);

} // namespace torvelle
