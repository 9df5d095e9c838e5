// Pixel work of the DICOM layer: decoding a frame of a data set, storing plain pixels into one,
// cutting and scaling, windowing to 8 bits and JPEG coding. Seen only inside this folder.
#pragma once

// Only the DICOM layer itself sees the toolkit: other libraries work with its plain types.
#ifndef TORVELLE_DICOMNET_INTERNAL
#error "a private header of the DICOM layer; use the public headers of src/dicomnet"
#endif

#include "dicomnet/DicomTypes.h"
#include "dicomnet/ImageDisplay.h"
#include "dicomnet/PixelData.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class DcmDataset;
class DcmItem;

namespace torvelle {

inline void SetErrorText(DicomError* error, const QString& text,
                         DicomFailure reason = DicomFailure::Damaged, int number = -1) {
    if (error)
        error->set(number, text, reason);
}

// Why the pixel data of a data set does not fit the data set's own header (rows, columns,
// samples, bits, frames), or empty when it does or when the object has no pixels at all.
QString PixelDataMisfit(DcmDataset& dataset);

// One frame decoded, or where it lies: uncompressed pixels in the plain layouts are not copied
// (data points into the data set, which must outlive the view); other frames are decoded into
// storage. layout has no bytes.
struct FrameView {
    PixelData layout;
    const std::uint8_t* data = nullptr;
    std::vector<std::uint8_t> storage;
};
std::optional<FrameView> DecodeFrameView(DcmDataset& dataset, int frame, DicomError* error);
// The frame as plain pixels of its own.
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
std::optional<PixelData> CutAndScale(const PixelData& source, const std::uint8_t* data, int x,
                                     int y, int width, int height, double scale, DicomError* error);
// The rectangle x, y, width, height of source resampled to outWidth x outHeight, the same way.
PixelData Resample(const PixelData& source, int x, int y, int width, int height, int outWidth,
                   int outHeight);
// The same over pixels laid out as source but held in data.
PixelData Resample(const PixelData& source, const std::uint8_t* data, int x, int y, int width,
                   int height, int outWidth, int outHeight);

// The full range of the grey values (min..max) as centre and width; 256 wide at 128 for colour.
void FullRangeWindow(const PixelData& pixels, double& centre, double& width);
// The same over pixels laid out as layout but held in data.
void FullRangeWindow(const PixelData& layout, const std::uint8_t* data, double& centre,
                     double& width);

// The window an exported picture is shown with: the display's, else the file's, else the full
// range of the values; width comes out negative when the display is inverted.
void ExportWindow(const ImageDisplay& display, const PixelData& pixels, double& centre,
                  double& width);
void ExportWindow(const ImageDisplay& display, const PixelData& layout, const std::uint8_t* data,
                  double& centre, double& width);

// Grey pixels mapped through the window (negative width: inverted) to 8 bits; colour unchanged.
PixelData WindowTo8Bit(const PixelData& pixels, double centre, double width);

bool WriteJpegFile(const PixelData& pixels8, const QString& path, int quality, DicomError* error);

// Decodes a JPEG file held in memory (8-bit grey or RGB). Nothing, with error set, for a
// corrupt, truncated or oversized picture.
std::optional<PixelData> DecodeJpeg(const QByteArray& bytes, DicomError* error);
// The same into a buffer that target gives once the size is known (layout without bytes);
// target returns null to refuse. layout receives the picture's layout. A picture wider or
// higher than maxSide is refused (reason TooLarge) before anything is allocated.
bool DecodeJpegInto(const QByteArray& bytes,
                    const std::function<std::uint8_t*(const PixelData& layout)>& target,
                    PixelData& layout, int maxSide, DicomError* error);

} // namespace torvelle
