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

    // How strongly tissue at depth fraction z (0 skin .. 1 deepest) and lateral position u (-1
    // left edge .. 1 right edge) scatters at time t, computed directly; the frames take it from
    // tables built once.
    static double TissueModel(double z, double u, double t);
    // The tissue strength (before the depth gain) of sample and beam of the last frame rendered.
    float tissueOfLastFrame(int sample, int beam) const;

private:
    void buildTissueTable();
    void buildScanConversion();
    void buildAnnotations();
    void evolveSpeckle();
    void fillTissue(double seconds);
    void fillBeams();
    void scanConvert(QImage& frame) const;
    void drawAnnotations(QImage& frame, const QDateTime& now);

    QSize size_;
    // The sector: apex, radii and half opening angle, in pixels and radians.
    double apexX_ = 0, apexY_ = 0, nearRadius_ = 0, farRadius_ = 0, halfAngle_ = 0;
    // One sample per depth step along each beam line.
    static constexpr int kSamples = 320;
    static constexpr int kBeams = 128;
    std::vector<std::complex<float>> scatter_; // kSamples * kBeams, evolves frame to frame
    std::vector<std::complex<float>> axial_;   // the scatterers blurred along each beam
    std::vector<quint8> beams_;                // display brightness per sample
    std::vector<float> echo_;                  // tissue strength with the depth gain, per sample
    std::vector<float> tissue_;                // tissue strength, per sample
    std::vector<float> depthGain_;
    // The layers and texture of the tissue over the breathing-shifted depth and lateral
    // position; a frame shifts and samples it, and adds what has sharp edges or moves.
    static constexpr int kTableDepths = 1024;
    static constexpr int kTableLaterals = 128;
    static constexpr double kTableDepthMin = -0.03, kTableDepthMax = 1.03;
    static constexpr double kTableLateralMin = -1.02, kTableLateralMax = 1.02;
    std::vector<float> stillTissue_;
    // Squared echo amplitude (by the high bits of its float pattern, which order positive
    // floats) to display brightness: the log compression and the display map in one table.
    std::vector<quint8> compression_;
    quint32 compressionBase_ = 0;
    // Per pixel of the sector, row by row: the sample and beam before it with the weights of the
    // next ones; a span is a run of consecutive pixels of a row.
    struct Lookup {
        int index; // of the sample before the pixel, on the beam left of it
        quint16 sampleWeight;
        quint16 beamWeight; // of the deeper sample and the right beam, 0..256
        quint16 edge;       // 0..256: fades the sector border
    };
    struct Span {
        int firstPixel;
        int count;
    };
    std::vector<Lookup> lookup_;
    std::vector<Span> spans_;
    // The annotations that never change, drawn once (premultiplied, transparent elsewhere), and
    // the parts of the frame they cover; the clock is drawn again only when its text changes.
    QImage annotations_;
    std::vector<QRect> annotationRects_;
    QImage clock_;
    QRect clockRect_;
    QString clockText_;
    // Normal deviates drawn from a table with a cheap generator: the speckle needs many per
    // frame, not statistical quality.
    float gauss();
    std::vector<float> gaussTable_;
    quint32 randomState_ = 20261218u;
};

} // namespace torvelle
