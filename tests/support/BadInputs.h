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
// A Part 10 file of count short private elements in descending tag order (200,000 make 2 MB),
// which DCMTK 3.6.7 takes minutes to parse.
QByteArray OutOfOrderElements(int count);
// The same with the elements in ascending order.
QByteArray ManyElements(int count);
// 48 x 65535 pixels of 1 bit declared, 3 KB of them held.
QByteArray OneBitImageLongerThanItsPixels();

} // namespace torvelle::badinputs
