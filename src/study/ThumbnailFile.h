// The thumbnail JPEG of a stored image, movies included.
#pragma once

#include "dicomnet/Thumbnail.h"

#include <QString>

namespace torvelle {

class DicomImage;
class Log;

// Writes the thumbnail under a temporary name and renames it over path, so that a thumbnail
// is never seen half written (nor left empty). A movie's thumbnail is made from its first
// picture; an object without pixels gets its kind's name from names.
bool WriteThumbnailFile(const DicomImage& image, const QString& path, const ObjectKindNames& names,
                        Log& log, QString* error);

} // namespace torvelle
