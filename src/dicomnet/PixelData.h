// Decoded pixels of one frame, as plain data: what the viewer renders and the exporters write.
#pragma once

#include <cstdint>
#include <vector>

namespace torvelle {

struct PixelData {
    enum class Format {
        Gray8,  // one byte a pixel
        Gray16, // one uint16_t a pixel (two's complement when isSigned)
        Rgb24,  // three bytes a pixel, R G B
    };

    Format format = Format::Gray8;
    int width = 0;
    int height = 0;
    int bitsStored = 8;
    bool isSigned = false;
    bool monochrome1 = false; // the lowest value is white
    double rescaleSlope = 1.0;
    double rescaleIntercept = 0.0;
    // The window the image brings along (from the file, or a default of its importer); a width
    // of 0 means none.
    double windowCenter = 0.0;
    double windowWidth = 0.0;
    // Row by row without padding: width * height * bytesPerPixel() bytes.
    std::vector<std::uint8_t> bytes;

    int bytesPerPixel() const {
        return format == Format::Rgb24 ? 3 : format == Format::Gray16 ? 2 : 1;
    }
    bool isColor() const { return format == Format::Rgb24; }
    bool empty() const { return width <= 0 || height <= 0 || bytes.empty(); }
    const std::uint16_t* gray16() const {
        return reinterpret_cast<const std::uint16_t*>(bytes.data());
    }
};

} // namespace torvelle
