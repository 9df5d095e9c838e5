// Pixel work of the DICOM layer: decoding a frame of a data set, storing plain pixels into one,
// cutting and scaling, windowing to 8 bits and JPEG coding. Seen only inside this folder.
#pragma once

#include "dicomnet/DicomTypes.h"
#include "dicomnet/ImageDisplay.h"
#include "dicomnet/PixelData.h"

#include <QString>
#include <functional>
#include <optional>

class DcmDataset;
class DcmItem;

namespace torvelle {

inline void SetErrorText(DicomError* error, const QString& text, int number = -1) {
    if (error)
        error->set(number, text);
}

std::optional<PixelData> DecodeFrame(DcmDataset& dataset, int frame, DicomError* error);

// Replaces the image pixel attributes and the pixel data of dataset with pixels (stored
// uncompressed: MONOCHROME2 or MONOCHROME1 grey, RGB colour), dropping the multi-frame ones.
bool StorePixels(DcmItem& dataset, PixelData&& pixels, DicomError* error);
// The same for pixels still to come: stores the attributes of layout (its bytes are ignored)
// and a pixel data element of the right size, and returns that element's buffer to fill.
std::uint8_t* StorePixelBuffer(DcmItem& dataset, const PixelData& layout, DicomError* error);

// The rectangle (clipped to the image) resampled to round(width * scale) x round(height *
// scale): area averaging when shrinking, nearest neighbour when enlarging.
std::optional<PixelData> CutAndScale(const PixelData& source, int x, int y, int width, int height,
                                     double scale, DicomError* error);
// The whole image resampled to width x height.
PixelData Resample(const PixelData& source, int x, int y, int width, int height, int outWidth,
                   int outHeight);

// The full range of the grey values (min..max) as centre and width; 256 wide at 128 for colour.
void FullRangeWindow(const PixelData& pixels, double& centre, double& width);
// The same over pixels laid out as layout but held in data.
void FullRangeWindow(const PixelData& layout, const std::uint8_t* data, double& centre,
                     double& width);

// The window an exported picture is shown with: the display's, else the file's, else the full
// range of the values.
void ExportWindow(const ImageDisplay& display, const PixelData& pixels, double& centre,
                  double& width);

// Grey pixels mapped through the window (negative width: inverted) to 8 bits; colour unchanged.
PixelData WindowTo8Bit(const PixelData& pixels, double centre, double width);

bool WriteJpegFile(const PixelData& pixels8, const QString& path, int quality, DicomError* error);

// Decodes a JPEG file held in memory (8-bit grey or RGB). Nothing, with error set, for a
// corrupt, truncated or oversized picture.
std::optional<PixelData> DecodeJpeg(const QByteArray& bytes, DicomError* error);
// The same into a buffer that target gives once the size is known (layout without bytes);
// target returns null to refuse. layout receives the picture's layout.
bool DecodeJpegInto(const QByteArray& bytes,
                    const std::function<std::uint8_t*(const PixelData& layout)>& target,
                    PixelData& layout, DicomError* error);

// Frame frame (from 0) of an MPEG-2 stream held in memory, as RGB.
std::optional<PixelData> DecodeMovieFrame(const QByteArray& stream, int frame, DicomError* error);

} // namespace torvelle
