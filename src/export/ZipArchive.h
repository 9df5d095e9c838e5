// Packing the exported pictures into images.zip, with the result codes the e-mail export knows.
#pragma once

#include <QString>
#include <QStringList>

namespace torvelle {

class Log;

// What CreateZIP returns. Only kZipComplete means the archive holds every picture.
enum ZipResult : int {
    kZipComplete = 0,      // images.zip is written and holds every picture given
    kZipFailed = 1,        // the zip library failed; trying again may help
    kZipNothingToPack = 2, // there was no picture to pack; no archive was made
    kZipError = 3,         // the folder or an old archive stood in the way
};

// The archive's name in the mail folder.
inline constexpr const char* kImagesZip = "images.zip";

// Writes folder/images.zip holding exactly pictures (files of folder, stored under their own
// names, compressed), replacing an archive of that name. The archive appears complete or not at
// all. Every failure is logged with the location "ExportForm CreateZIP". Touches no widget.
ZipResult CreateZIP(const QString& folder, const QStringList& pictures, Log& log);

} // namespace torvelle
