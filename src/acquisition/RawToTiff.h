// Conversion of a flat-panel detector's raw frame into a 16-bit greyscale TIFF picture.
#pragma once

#include <QString>

namespace torvelle {

class Log;

// The detector writes little-endian unsigned pixels, row by row, without a header; anything of
// another size than width x height x bitsPerPixel/8 bytes is not one of its frames.
// littleEndian: 1 for the detector's byte order, 0 for big-endian input. flags: reserved, 0.
// Returns 1 on success, another value on failure (the TIFF is then not left behind).
int RAW2TIFF(const QString& rawPath, const QString& tiffPath, int width, int height,
             int bitsPerPixel, int littleEndian, int flags);

} // namespace torvelle
