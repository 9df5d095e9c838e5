// The thumbnail JPEG of a stored image, movies included.
#pragma once

#include <QString>

namespace torvelle {

class DicomImage;
class Log;

// Writes the thumbnail under a temporary name and renames it over path, so that a thumbnail
// is never seen half written (nor left empty). A movie's thumbnail is made from its first
// picture.
bool WriteThumbnailFile(const DicomImage& image, const QString& path, Log& log, QString* error);

} // namespace torvelle
