// The thumbnail JPEG of a stored image: the first frame, 100 pixels on the longer side.
#pragma once

#include <QSize>
#include <QString>

namespace torvelle {

class DicomImage;
class Log;

// The thumbnail size of an image with columns x rows pixels: the longer side 100, the other
// 100 / longer * shorter rounded with halves to the even neighbour. Empty for an empty image.
QSize ThumbnailSize(int columns, int rows);

// Writes the thumbnail of image to path at JPEG quality 100. A failure is logged with the
// location "MainForm  ExportFile" and leaves no file.
bool ExportFile(const DicomImage& image, const QString& path, Log& log);

} // namespace torvelle
