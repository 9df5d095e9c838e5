// Conversion of a flat-panel detector's raw frame into a 16-bit greyscale TIFF picture.
#pragma once

#include <QString>

namespace torvelle {

class Log;

inline constexpr int kRawConverted = 1;
// The file is no frame of this geometry (or the call is wrong): it never converts as it is.
inline constexpr int kRawNotAFrame = 0;
// The raw file cannot be opened or read now (gone, locked, an I/O error).
inline constexpr int kRawCannotRead = -1;
// The TIFF cannot be written now (a full disk, no permission).
inline constexpr int kRawCannotWrite = -2;

// A failure that lies in the raw file itself rather than in the disk or the moment.
constexpr bool IsLastingRawFailure(int result) {
    return result == kRawNotAFrame;
}

// The detector writes little-endian unsigned pixels, row by row, without a header; anything of
// another size than width x height x bitsPerPixel/8 bytes is not one of its frames.
// littleEndian: 1 for the detector's byte order, 0 for big-endian input. flags: reserved, 0.
// Returns 1 on success, another value on failure (the TIFF is then not left behind): one of the
// results below, so that the poll can tell a file that is no frame from a disk that is full.
int RAW2TIFF(const QString& rawPath, const QString& tiffPath, int width, int height,
             int bitsPerPixel, int littleEndian, int flags);

} // namespace torvelle
