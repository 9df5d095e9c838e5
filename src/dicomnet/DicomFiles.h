// Reading and writing DICOM files, importing pictures and movies, exporting JPEG pictures.
#pragma once

#include "dicomnet/DicomImage.h"
#include "dicomnet/DicomImageList.h"

#include <QString>
#include <memory>

namespace torvelle {

// Read a DICOM file (Part 10 with preamble, or a bare data set in implicit VR little endian)
// and append its image to list. Texts are converted to Unicode from whatever character set the
// file declares; the stored window and the inversion go into display() (a negative width of
// older files reads as an inverted positive one). False, with error set (and its reason) and
// nothing appended, for a missing or oversized file (CannotRead, TooLarge), one that is no DICOM
// file or whose structure is damaged: truncated, too deeply nested, elements out of order or
// absurdly many, refused before the toolkit parses it (NotAnImage, Damaged), and an image whose
// pixel data does not fit its own header (PixelsDoNotFit). An object without pixel data (a
// report, a plan, a waveform) reads; DicomImage::hasPixels() tells.
bool ReadDicomFile(const QString& path, DicomImageList& list, DicomError& error);
std::unique_ptr<DicomImage> ReadDicomFile(const QString& path, DicomError& error);

// The import formats of the toolkit: "TIF", "JPG", "BMP", "DSHOW" (an MPEG-2 movie) or empty
// (decided by the file's content).
enum class ImportFormat { Auto, Tiff, Jpeg, Bmp, Movie };
ImportFormat ImportFormatFromName(const QString& name);

// The default of the setting Image/MaxPictureSide.
inline constexpr int kDefaultMaxPictureSide = 16384;

// What an import takes at most.
struct ImportLimits {
    int maxPictureSide = kDefaultMaxPictureSide; // pixels, either side
};

// Import a picture or movie into image: pixels, rows, columns, samples, photometric
// interpretation, bits, and an initial window (the full range of the pixel values) both in
// (0028,1050)/(0028,1051) and in image.display(). Pictures are stored uncompressed; a JPEG
// keeps its lossy mark. A movie keeps its MPEG-2 stream in one fragment with frames and frame
// time, cine rate and pixel aspect from the stream. False, with error set (and its reason:
// CannotRead, NotAnImage, Damaged, Unsupported, TooLarge), for an unreadable, corrupt or
// oversized file and for a picture larger than limits.maxPictureSide a side, refused before it
// is decoded; image is then unchanged. Only regular files are read (a FIFO fails at once), and
// a movie only as an MPEG program or elementary stream (see MovieDecoder).
bool ImportFile(DicomImage& image, const QString& path, ImportFormat format,
                const ImportLimits& limits, DicomError& error);
// The same within the default limits.
bool ImportFile(DicomImage& image, const QString& path, ImportFormat format, DicomError& error);

// Write a Part 10 file (preamble and file meta information). transferSyntax empty: the image's
// own. Texts are written as ISO_IR 100 when every one fits Latin-1, otherwise as ISO_IR 192.
// The file is written completely or not at all (a temporary beside it is renamed); a failure to
// write has the reason CannotWrite, pixels that cannot take the syntax Unsupported.
bool WriteDicomFile(const DicomImage& image, const QString& path, const QString& transferSyntax,
                    DicomError& error);

// The first frame as a JPEG picture at the given quality, windowed to 8 bits with the image's
// display window (its stored window, or the full range, when the display has none).
bool ExportJpeg(const DicomImage& image, const QString& path, int quality, DicomError& error);

// The largest image this layer accepts, in bytes of decoded pixels of one frame (and of the
// pixel data element when reading a file).
inline constexpr qint64 kMaxImageBytes = 1024LL * 1024 * 1024;

} // namespace torvelle
