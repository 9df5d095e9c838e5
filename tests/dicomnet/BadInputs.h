// Files that broke DCMTK 3.6.7 or the usual readers, made in code so that the tests and the
// fuzz seeds need no binaries in the repository.
#pragma once

#include <QByteArray>

namespace torvelle::badinputs {

// A Part 10 file whose data set nests sequences depth levels deep (undefined lengths).
QByteArray NestedSequences(int depth);
// A 466-byte Part 10 file that declares 60000 x 60000 16-bit pixels and holds 64 bytes of them.
QByteArray HugeDeclaredImage();
// A real JPEG whose frame header is changed to claim 65500 x 21862 pixels.
QByteArray JpegClaimingHugeSize(QByteArray jpeg);
// A Part 10 file whose pixel data element is shorter than rows x columns x samples x bytes.
QByteArray ShortPixelData();

} // namespace torvelle::badinputs
