// The built-in scanner picture used when no capture device exists: a B-mode sector with moving
// speckle, a depth scale and a running clock, so the workstation can be shown and tested anywhere.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <complex>
#include <vector>

namespace torvelle {

class SyntheticScanner {
public:
    explicit SyntheticScanner(QSize size);

    QSize size() const { return size_; }
    // Renders the frame at seconds since the start of the scan into frame (Format_RGB32, of
    // size()); the clock shows now. Each call moves the speckle on by one frame.
    void render(double seconds, const QDateTime& now, QImage& frame);
    QImage render(double seconds, const QDateTime& now);

    static constexpr double kDepthCm = 14.0;

private:
    void buildScanConversion();
    void evolveSpeckle();
    void fillBeams(double seconds);
    void scanConvert(QImage& frame) const;
    void drawAnnotations(QImage& frame, const QDateTime& now) const;

    QSize size_;
    // The sector: apex, radii and half opening angle, in pixels and radians.
    double apexX_ = 0, apexY_ = 0, nearRadius_ = 0, farRadius_ = 0, halfAngle_ = 0;
    // One sample per depth step along each beam line.
    static constexpr int kSamples = 320;
    static constexpr int kBeams = 128;
    std::vector<std::complex<float>> scatter_; // kSamples * kBeams, evolves frame to frame
    std::vector<float> beams_;                 // display brightness 0..255 per sample
    std::vector<float> echo_;                  // tissue strength with the depth gain, per sample
    std::vector<float> depthGain_;
    static constexpr int kDisplayMapSize = 1024;
    std::vector<float> displayMap_; // grey 0..1 to display brightness
    // Per pixel of the sector: the sample and beam before it with the weights of the next ones.
    struct Lookup {
        int sample;
        int beam;
        float sampleWeight;
        float beamWeight;
        float edge; // fades the sector border
    };
    std::vector<Lookup> lookup_;
    std::vector<int> lookupPixel_;
    // Normal deviates drawn from a table with a cheap generator: the speckle needs many per
    // frame, not statistical quality.
    float gauss();
    std::vector<float> gaussTable_;
    quint32 randomState_ = 20261218u;
};

} // namespace torvelle
