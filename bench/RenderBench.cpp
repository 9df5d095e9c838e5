// Rendering figures of the viewer: a window drag over a large 16-bit image and a colour
// ultrasound image, beside DCMTK's own rendering of the same pixels with the same window.
#include "viewer/Render.h"

#include <benchmark/benchmark.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <random>

using namespace torvelle;

namespace {

constexpr int kGreyWidth = 2304, kGreyHeight = 3200;
constexpr int kColourWidth = 1024, kColourHeight = 768;
const QSize kPanel(1600, 1000);

// A detector-like frame: smooth anatomy plus noise, 14 bits used.
const PixelData& GreyImage() {
    static const PixelData px = [] {
        PixelData p;
        p.format = PixelData::Format::Gray16;
        p.width = kGreyWidth;
        p.height = kGreyHeight;
        p.bitsStored = 14;
        p.bytes.resize(std::size_t(kGreyWidth) * kGreyHeight * 2);
        auto* v = reinterpret_cast<std::uint16_t*>(p.bytes.data());
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(0, 255);
        for (int y = 0; y < kGreyHeight; ++y)
            for (int x = 0; x < kGreyWidth; ++x)
                v[std::size_t(y) * kGreyWidth + x] =
                    std::uint16_t((x * 3 + y * 2) % 12000 + 2000 + noise(rng));
        return p;
    }();
    return px;
}

const PixelData& ColourImage() {
    static const PixelData px = [] {
        PixelData p;
        p.format = PixelData::Format::Rgb24;
        p.width = kColourWidth;
        p.height = kColourHeight;
        p.bytes.resize(std::size_t(kColourWidth) * kColourHeight * 3);
        for (std::size_t i = 0; i < p.bytes.size(); ++i)
            p.bytes[i] = std::uint8_t((i * 7) ^ (i >> 9));
        return p;
    }();
    return px;
}

RenderParams FittedParams(const PixelData& px, RenderQuality quality) {
    RenderParams r;
    r.view.source = QSize(px.width, px.height);
    const FitValues fit = ComputeFit(r.view.source, 0, kPanel);
    r.view.zoom = fit.zoom;
    r.view.scrollX = fit.scrollX;
    r.view.scrollY = fit.scrollY;
    r.quality = quality;
    r.windowWidth = 8000;
    r.windowLevel = 8000;
    return r;
}

// A drag: the geometry stays, the window changes every frame.
void WindowDrag(benchmark::State& state, const PixelData& px, RenderQuality quality) {
    RenderCache cache;
    RenderParams r = FittedParams(px, quality);
    RenderImage(px, r, kPanel, &cache);
    int step = 0;
    for (auto _ : state) {
        r.windowWidth = 6000 + (step % 50) * 40;
        r.windowLevel = 7000 + (step % 37) * 30;
        ++step;
        QImage out = RenderImage(px, r, kPanel, &cache);
        benchmark::DoNotOptimize(out.constBits());
    }
}

// A new geometry every frame (zoom, rotation or first display): nothing cached.
void FreshRender(benchmark::State& state, const PixelData& px, RenderQuality quality) {
    RenderParams r = FittedParams(px, quality);
    for (auto _ : state) {
        QImage out = RenderImage(px, r, kPanel);
        benchmark::DoNotOptimize(out.constBits());
    }
}

// Zoom steps with the image's cache: the reduced levels stay, the sampling is new each frame.
void ZoomSteps(benchmark::State& state, const PixelData& px, RenderQuality quality) {
    RenderCache cache;
    RenderParams r = FittedParams(px, quality);
    const double fit = r.view.zoom;
    RenderImage(px, r, kPanel, &cache);
    int step = 0;
    for (auto _ : state) {
        r.view.zoom = fit * (1.0 + 0.01 * (step++ % 20));
        QImage out = RenderImage(px, r, kPanel, &cache);
        benchmark::DoNotOptimize(out.constBits());
    }
}
void BM_Grey16_ZoomStep_Fast(benchmark::State& s) {
    ZoomSteps(s, GreyImage(), RenderQuality::Fast);
}
void BM_Grey16_ZoomStep_Quality(benchmark::State& s) {
    ZoomSteps(s, GreyImage(), RenderQuality::Quality);
}

void BM_Grey16_WindowDrag_Fast(benchmark::State& s) {
    WindowDrag(s, GreyImage(), RenderQuality::Fast);
}
void BM_Grey16_WindowDrag_Quality(benchmark::State& s) {
    WindowDrag(s, GreyImage(), RenderQuality::Quality);
}
void BM_Grey16_FreshRender_Fast(benchmark::State& s) {
    FreshRender(s, GreyImage(), RenderQuality::Fast);
}
void BM_Grey16_FreshRender_Quality(benchmark::State& s) {
    FreshRender(s, GreyImage(), RenderQuality::Quality);
}
void BM_Colour_WindowDrag_Fast(benchmark::State& s) {
    WindowDrag(s, ColourImage(), RenderQuality::Fast);
}
void BM_Colour_WindowDrag_Quality(benchmark::State& s) {
    WindowDrag(s, ColourImage(), RenderQuality::Quality);
}
void BM_Colour_FreshRender_Fast(benchmark::State& s) {
    FreshRender(s, ColourImage(), RenderQuality::Fast);
}
void BM_Colour_FreshRender_Quality(benchmark::State& s) {
    FreshRender(s, ColourImage(), RenderQuality::Quality);
}

// DCMTK with the same pixels in a data set built in memory.
std::unique_ptr<DcmDataset> GreyDataset() {
    const PixelData& px = GreyImage();
    auto ds = std::make_unique<DcmDataset>();
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, kGreyHeight);
    ds->putAndInsertUint16(DCM_Columns, kGreyWidth);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 14);
    ds->putAndInsertUint16(DCM_HighBit, 13);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(px.bytes.data()),
                                unsigned(px.bytes.size() / 2));
    return ds;
}

void BM_Dcmtk_Grey16_WindowFullImage(benchmark::State& state) {
    auto ds = GreyDataset();
    DicomImage image(ds.get(), EXS_LittleEndianExplicit);
    int step = 0;
    for (auto _ : state) {
        image.setWindow(8000 + (step % 37) * 30, 6000 + (step % 50) * 40);
        ++step;
        benchmark::DoNotOptimize(image.getOutputData(8));
    }
}

void BM_Dcmtk_Grey16_ScaleAndWindow(benchmark::State& state) {
    auto ds = GreyDataset();
    DicomImage image(ds.get(), EXS_LittleEndianExplicit);
    const FitValues fit = ComputeFit({kGreyWidth, kGreyHeight}, 0, kPanel);
    const unsigned long w = static_cast<unsigned long>(kGreyWidth * fit.zoom);
    const unsigned long h = static_cast<unsigned long>(kGreyHeight * fit.zoom);
    int step = 0;
    for (auto _ : state) {
        std::unique_ptr<DicomImage> scaled(image.createScaledImage(w, h, 1 /*interpolate*/));
        scaled->setWindow(8000 + (step % 37) * 30, 6000 + (step % 50) * 40);
        ++step;
        benchmark::DoNotOptimize(scaled->getOutputData(8));
    }
}

} // namespace

BENCHMARK(BM_Grey16_WindowDrag_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_WindowDrag_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_ZoomStep_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_ZoomStep_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_FreshRender_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grey16_FreshRender_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_WindowDrag_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_WindowDrag_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_FreshRender_Fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colour_FreshRender_Quality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_Grey16_WindowFullImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dcmtk_Grey16_ScaleAndWindow)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
