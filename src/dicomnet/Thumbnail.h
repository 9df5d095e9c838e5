// The thumbnail JPEG of a stored image: the first frame, 100 pixels on the longer side as shown;
// an object without pixels gets a picture that names its kind.
#pragma once

#include "dicomnet/DicomImage.h"

#include <QSize>
#include <QString>

namespace torvelle {

class LanguageDatabase;
class Log;

// The names a thumbnail gives objects without pixels, in the operator's language: the component
// texts ObjectKind_Report, _Plan, _Waveform, _Presentation, _Document and _Other.
struct ObjectKindNames {
    QString report;
    QString plan;
    QString waveform;
    QString presentation;
    QString document;
    QString other;
    // Empty for Image and for a name that is not loaded.
    QString of(DicomObjectKind kind) const;
};

// Opens the language database, reads the names and closes it again; empty names when it cannot
// be read (the thumbnail then shows the object's modality alone).
ObjectKindNames LoadObjectKindNames(LanguageDatabase& db);

// The thumbnail size of an image with columns x rows pixels, each pixelAspect as wide as high:
// the longer side as shown 100, the other 100 / longer * shorter rounded with halves to the even
// neighbour. Empty for an empty image.
QSize ThumbnailSize(int columns, int rows, double pixelAspect = 1.0);

// Writes the thumbnail of image to path at JPEG quality 100, shaped by the image's pixel aspect.
// An object without pixels (a report, a plan, a waveform) gets a picture with its kind's name
// from names and its modality. A failure is logged with the location "MainForm  ExportFile" and
// leaves no file.
bool ExportFile(const DicomImage& image, const QString& path, Log& log,
                const ObjectKindNames& names);
bool ExportFile(const DicomImage& image, const QString& path, Log& log);

} // namespace torvelle
