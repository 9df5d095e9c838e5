#include "acquisition/capture/SyntheticScanner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace torvelle {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Inside-ness of an ellipse with a soft wall: 1 inside, 0 outside.
double Ellipse(double z, double u, double cz, double cu, double rz, double ru, double soft) {
    const double d =
        std::sqrt(((z - cz) / rz) * ((z - cz) / rz) + ((u - cu) / ru) * ((u - cu) / ru));
    return 1.0 - Smooth(1.0 - soft, 1.0 + soft, d);
}

// The layers and the texture of the tissue at the breathing-shifted depth fraction z and
// lateral position u: skin, fat, a fascia and liver-like parenchyma. They vary slowly sideways,
// so a table of them serves every frame.
double LayeredTissue(double z, double u) {
    double e = 0.55;
    e += 0.9 * (1 - Smooth(0.0, 0.035, z));                      // skin entry echo
    e -= 0.25 * (Smooth(0.04, 0.06, z) - Smooth(0.11, 0.13, z)); // subcutaneous fat
    const double fascia = 0.14 + 0.012 * std::sin(3.0 * u + 0.7);
    const double f = (z - fascia) * (z - fascia) / (2 * 0.004 * 0.004);
    if (f < 60) // beyond, the term is far below anything visible
        e += 1.1 * std::exp(-f);
    // Slowly varying parenchyma texture.
    return e * (0.85 + 0.15 * std::sin(9.0 * z + 4.0 * u) * std::cos(5.0 * u - 6.0 * z));
}

// A fluid-filled bladder in the tissue e: anechoic with a bright far wall and acoustic
// enhancement beneath. Its thin wall is computed, not taken from a table; away from it e stays.
double WithBladder(double e, double z, double u) {
    constexpr double bz = 0.42, bu = -0.22, brz = 0.12, bru = 0.30;
    if (z > bz) {
        const double below = Ellipse(0, u, 0, bu, 1, bru * 0.8, 0.3) * Smooth(bz, bz + 0.1, z);
        e *= 1.0 + 0.45 * below;
    }
    // The wall ellipse ends at 1.04 of its radii.
    if (std::abs(z - bz) > brz * 1.08 * 1.05 || std::abs(u - bu) > bru * 1.05 * 1.05)
        return e;
    const double inside = Ellipse(z, u, bz, bu, brz, bru, 0.05);
    const double wall = Ellipse(z, u, bz, bu, brz * 1.08, bru * 1.05, 0.04) - inside;
    e += 0.6 * wall;
    return e * (1 - inside) + 0.02 * inside;
}

// What moves the tissue at time t: breathing shifts it in depth and sideways, the heart makes a
// vessel pulse, and the diaphragm rises and falls. Computed once a frame.
struct Motion {
    explicit Motion(double t)
        : breath(0.018 * std::sin(2 * kPi * t / 4.2)), shift(0.01 * std::sin(2 * kPi * t / 4.2)),
          pulse(1.0 + 0.12 * std::max(0.0, std::sin(2 * kPi * t * 1.6))),
          diaphragm(0.02 * std::sin(2 * kPi * t / 4.2)) {}
    // The breathing-shifted depth fraction.
    double depth(double z) const { return z - breath * (0.4 + z); }
    double breath, shift, pulse, diaphragm;
};

// What moves besides breathing, added to the still tissue e at the shifted z and u: a vessel
// pulsing at the heart rate and a bright curved diaphragm with less signal behind it. Both are
// computed only near where they are; elsewhere they leave e as it is.
double MovingTissue(double e, double z, double u, const Motion& m) {
    const double pulse = m.pulse;
    // The outer wall ellipse ends at 1.1 of its radii (0.055 and 0.085), the lumen's before.
    if (std::abs(z - 0.62) < 0.061 * pulse && std::abs(u - 0.38) < 0.094 * pulse) {
        const double vessel = Ellipse(z, u, 0.62, 0.38, 0.045 * pulse, 0.07 * pulse, 0.15);
        const double vesselWall =
            Ellipse(z, u, 0.62, 0.38, 0.055 * pulse, 0.085 * pulse, 0.1) - vessel;
        e += 0.5 * vesselWall;
        e = e * (1 - vessel) + 0.03 * vessel;
    }
    const double dia = 0.80 - 0.10 * u * u + m.diaphragm;
    const double d = z - dia;
    if (std::abs(d) < 0.06)
        e += 1.6 * std::exp(-(d * d) / (2 * 0.008 * 0.008));
    if (z > dia + 0.02)
        e *= 0.45;
    return std::max(e, 0.0);
}

float FloatOfBits(quint32 bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
quint32 BitsOfFloat(float f) {
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The squared amplitudes below and above the display range: 20 log10 of 1e-4 and of 10^0.75.
constexpr float kLowestSquare = 1e-8f;
constexpr float kHighestSquare = 31.7f;
// The float bits below these are dropped for the compression table's key.
constexpr int kCompressionShift = 15;

QFont AnnotationFont(int height) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(10, height / 44));
    return font;
}

// Lays premultiplied src over dst inside rect (both of the frame's size).
void BlendOver(QImage& dst, const QImage& src, const QRect& rect, QPoint srcOffset = {}) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto* d = reinterpret_cast<quint32*>(dst.scanLine(y)) + rect.left();
        const auto* s = reinterpret_cast<const quint32*>(src.constScanLine(y - srcOffset.y())) +
                        rect.left() - srcOffset.x();
        for (int x = 0; x < rect.width(); ++x) {
            const quint32 p = s[x];
            const quint32 a = p >> 24;
            if (a == 0)
                continue;
            if (a == 255) {
                d[x] = p;
                continue;
            }
            const quint32 q = d[x];
            const quint32 keep = 255 - a;
            auto channel = [&](int shift) {
                const quint32 c =
                    ((p >> shift) & 0xff) + (((q >> shift) & 0xff) * keep + 127) / 255;
                return std::min(c, 255u) << shift;
            };
            d[x] = 0xff000000u | channel(16) | channel(8) | channel(0);
        }
    }
}

} // namespace

SyntheticScanner::SyntheticScanner(QSize size) : size_(size.expandedTo(QSize(64, 48))) {
    std::mt19937 seed(randomState_);
    std::normal_distribution<float> normal(0.f, 1.f);
    gaussTable_.resize(1 << 16);
    for (float& g : gaussTable_)
        g = normal(seed);
    scatter_.resize(size_t(kSamples) * kBeams);
    for (auto& s : scatter_)
        s = {gauss(), gauss()};
    axial_.resize(scatter_.size());
    beams_.resize(scatter_.size());
    echo_.resize(scatter_.size());
    tissue_.resize(scatter_.size());
    // Depth gain: attenuation mostly compensated, a slightly brighter focal zone.
    depthGain_.resize(kSamples);
    for (int s = 0; s < kSamples; ++s) {
        const double z = double(s) / (kSamples - 1);
        depthGain_[s] =
            float((1.0 - 0.35 * z) * (1.0 + 0.18 * std::exp(-(z - 0.45) * (z - 0.45) / 0.02)));
    }
    // Log compression to the display range, as a scanner does, then the display map (grey 0..1
    // to brightness with a gamma of 1.6), for every key of a squared amplitude.
    compressionBase_ = BitsOfFloat(kLowestSquare) >> kCompressionShift;
    const quint32 top = BitsOfFloat(kHighestSquare) >> kCompressionShift;
    compression_.resize(top - compressionBase_ + 1);
    for (quint32 k = 0; k < compression_.size(); ++k) {
        const quint32 key = compressionBase_ + k;
        // The middle of the amplitudes that share the key.
        const float square =
            FloatOfBits((key << kCompressionShift) | (1u << (kCompressionShift - 1)));
        const double db = 10.0 * std::log10(std::max(square, kLowestSquare));
        const double grey = std::clamp((db + 31.0) / 46.0, 0.0, 1.0);
        constexpr int kDisplaySteps = 1024;
        const double level = double(int(grey * (kDisplaySteps - 1))) / (kDisplaySteps - 1);
        compression_[k] = quint8(255.0 * std::pow(level, 1.6));
    }
    buildTissueTable();
    buildScanConversion();
    buildAnnotations();
}

double SyntheticScanner::TissueModel(double z, double u, double t) {
    const Motion m(t);
    const double depth = m.depth(z);
    const double lateral = u + m.shift;
    return MovingTissue(WithBladder(LayeredTissue(depth, lateral), depth, lateral), depth, lateral,
                        m);
}

float SyntheticScanner::tissueOfLastFrame(int sample, int beam) const {
    return tissue_[size_t(std::clamp(sample, 0, kSamples - 1)) * kBeams +
                   std::clamp(beam, 0, kBeams - 1)];
}

void SyntheticScanner::buildTissueTable() {
    stillTissue_.resize(size_t(kTableDepths) * kTableLaterals);
    for (int i = 0; i < kTableDepths; ++i) {
        const double z =
            kTableDepthMin + (kTableDepthMax - kTableDepthMin) * i / (kTableDepths - 1);
        for (int j = 0; j < kTableLaterals; ++j) {
            const double u =
                kTableLateralMin + (kTableLateralMax - kTableLateralMin) * j / (kTableLaterals - 1);
            stillTissue_[size_t(i) * kTableLaterals + j] = float(LayeredTissue(z, u));
        }
    }
}

void SyntheticScanner::buildScanConversion() {
    const int w = size_.width();
    const int h = size_.height();
    apexX_ = w * 0.5;
    apexY_ = h * 0.07;
    farRadius_ = h * 0.86;
    nearRadius_ = h * 0.035;
    halfAngle_ = std::min(38.0 * kPi / 180.0, std::asin(std::min(1.0, (w * 0.42) / farRadius_)));
    lookup_.clear();
    spans_.clear();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - apexX_;
            const double dy = y + 0.5 - apexY_;
            if (dy <= 0)
                continue;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double a = std::atan2(dx, dy);
            if (r < nearRadius_ || r > farRadius_ || std::abs(a) > halfAngle_)
                continue;
            const double sample = (r - nearRadius_) / (farRadius_ - nearRadius_) * (kSamples - 1);
            const double beam = (a + halfAngle_) / (2 * halfAngle_) * (kBeams - 1);
            const int b0 = std::min(int(beam), kBeams - 2);
            // A soft border of about two pixels keeps the sector edges from looking cut out.
            const double edgePx =
                std::min({(halfAngle_ - std::abs(a)) * r, farRadius_ - r, r - nearRadius_});
            const int s0 = std::min(int(sample), kSamples - 2);
            auto weight = [](double w) {
                return quint16(std::clamp(std::lround(w * 256), 0L, 256L));
            };
            lookup_.push_back({s0 * kBeams + b0, weight(sample - s0), weight(beam - b0),
                               weight(std::clamp(edgePx / 2.0, 0.0, 1.0))});
            const int pixel = y * w + x;
            if (!spans_.empty() && spans_.back().firstPixel + spans_.back().count == pixel)
                ++spans_.back().count;
            else
                spans_.push_back({pixel, 1});
        }
    }
}

float SyntheticScanner::gauss() {
    randomState_ ^= randomState_ << 13;
    randomState_ ^= randomState_ >> 17;
    randomState_ ^= randomState_ << 5;
    return gaussTable_[randomState_ & 0xffffu];
}

void SyntheticScanner::evolveSpeckle() {
    // The scatterers decorrelate a little every frame, as tissue under a hand-held probe does.
    constexpr float keep = 0.93f;
    const float fresh = std::sqrt(1.f - keep * keep);
    for (auto& s : scatter_)
        s = keep * s + fresh * std::complex<float>(gauss(), gauss());
}

void SyntheticScanner::fillTissue(double seconds) {
    // Tissue varies slowly across beams: it is computed on every second beam and the beams
    // between take the mean of their neighbours.
    const Motion motion(seconds);
    constexpr double depthStep = (kTableDepths - 1) / (kTableDepthMax - kTableDepthMin);
    constexpr double lateralStep = (kTableLaterals - 1) / (kTableLateralMax - kTableLateralMin);
    for (int s = 0; s < kSamples; ++s) {
        const double z = motion.depth(double(s) / (kSamples - 1));
        const double fi = std::clamp((z - kTableDepthMin) * depthStep, 0.0, kTableDepths - 1.001);
        const int i = int(fi);
        const float wi = float(fi - i);
        const float* near = &stillTissue_[size_t(i) * kTableLaterals];
        const float* far = near + kTableLaterals;
        float* row = &tissue_[size_t(s) * kBeams];
        for (int b = 0; b < kBeams; b += 2) {
            const double u = 2.0 * b / (kBeams - 1) - 1.0 + motion.shift;
            const double fj =
                std::clamp((u - kTableLateralMin) * lateralStep, 0.0, kTableLaterals - 1.001);
            const int j = int(fj);
            const float wj = float(fj - j);
            const float still = (near[j] * (1 - wj) + near[j + 1] * wj) * (1 - wi) +
                                (far[j] * (1 - wj) + far[j + 1] * wj) * wi;
            row[b] = float(MovingTissue(WithBladder(still, z, u), z, u, motion));
        }
        for (int b = 1; b < kBeams; b += 2)
            row[b] = 0.5f * (row[b - 1] + row[b + 1 < kBeams ? b + 1 : b - 1]);
        float* echo = &echo_[size_t(s) * kBeams];
        for (int b = 0; b < kBeams; ++b)
            echo[b] = row[b] * depthGain_[s];
    }
}

void SyntheticScanner::fillBeams() {
    // The point spread: a short axial and a wider lateral blur of the scatterers, one after the
    // other (the weights are a product of both).
    for (int s = 0; s < kSamples; ++s) {
        const auto* up = &scatter_[size_t(std::max(s - 1, 0)) * kBeams];
        const auto* at = &scatter_[size_t(s) * kBeams];
        const auto* down = &scatter_[size_t(std::min(s + 1, kSamples - 1)) * kBeams];
        auto* out = &axial_[size_t(s) * kBeams];
        for (int b = 0; b < kBeams; ++b)
            out[b] = at[b] + 0.5f * (up[b] + down[b]);
    }
    const quint32 keys = quint32(compression_.size());
    for (int s = 0; s < kSamples; ++s) {
        const auto* ax = &axial_[size_t(s) * kBeams];
        const float* echo = &echo_[size_t(s) * kBeams];
        quint8* out = &beams_[size_t(s) * kBeams];
        for (int b = 0; b < kBeams; ++b) {
            const std::complex<float> acc =
                ax[b] + 0.6f * (ax[std::max(b - 1, 0)] + ax[std::min(b + 1, kBeams - 1)]);
            // The squared echo amplitude, looked up without a square root or a logarithm.
            const float square = echo[b] * echo[b] * std::norm(acc) * (0.42f * 0.42f);
            const quint32 key = BitsOfFloat(square) >> kCompressionShift;
            const quint32 k =
                key < compressionBase_ ? 0 : std::min(key - compressionBase_, keys - 1);
            out[b] = compression_[k];
        }
    }
}

void SyntheticScanner::scanConvert(QImage& frame) const {
    auto* bits = reinterpret_cast<quint32*>(frame.bits());
    std::fill(bits, bits + size_t(frame.width()) * frame.height(), 0xff000000u);
    const Lookup* l = lookup_.data();
    const quint8* beams = beams_.data();
    for (const Span& span : spans_) {
        quint32* out = bits + span.firstPixel;
        for (int i = 0; i < span.count; ++i, ++l) {
            // Bilinear in fixed point: weights of 0..256, the result back to 0..255.
            const quint8* row = beams + l->index;
            const quint8* next = row + kBeams;
            const quint32 bw = l->beamWeight, sw = l->sampleWeight;
            const quint32 nearer = row[0] * (256 - bw) + row[1] * bw;
            const quint32 deeper = next[0] * (256 - bw) + next[1] * bw;
            const quint32 g = ((nearer * (256 - sw) + deeper * sw) >> 8) * l->edge >> 16;
            out[i] = 0xff000000u | (g << 16) | (g << 8) | g;
        }
    }
}

void SyntheticScanner::buildAnnotations() {
    annotations_ = QImage(size_, QImage::Format_ARGB32_Premultiplied);
    annotations_.fill(Qt::transparent);
    QPainter p(&annotations_);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = size_.height();
    const double pxPerCm = (farRadius_ - nearRadius_) / kDepthCm;
    const QColor scale(200, 200, 200);

    // Depth scale along the right of the sector: a tick each centimetre, a label each second.
    const int scaleX = int(apexX_ + farRadius_ * std::sin(halfAngle_)) + 14;
    p.setPen(QPen(scale, 1));
    for (int cm = 0; cm <= int(kDepthCm); ++cm) {
        const double y = apexY_ + nearRadius_ + cm * pxPerCm;
        const int len = cm % 5 == 0 ? 9 : 5;
        p.drawLine(QPointF(scaleX, y), QPointF(scaleX + len, y));
    }
    // The focus marker at the brighter zone.
    const double focusY = apexY_ + nearRadius_ + 0.45 * (farRadius_ - nearRadius_);
    QPainterPath focus;
    focus.moveTo(scaleX - 3, focusY);
    focus.lineTo(scaleX - 9, focusY - 5);
    focus.lineTo(scaleX - 9, focusY + 5);
    focus.closeSubpath();
    p.fillPath(focus, QColor(230, 200, 60));

    // The grey bar that shows the display map.
    const QRect bar(12, int(h * 0.30), 10, int(h * 0.40));
    QLinearGradient ramp(bar.topLeft(), bar.bottomLeft());
    ramp.setColorAt(0, Qt::white);
    ramp.setColorAt(1, Qt::black);
    p.fillRect(bar, ramp);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawRect(bar);

    // The probe orientation mark beside the apex.
    p.setBrush(QColor(80, 160, 255));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(apexX_ - farRadius_ * std::sin(halfAngle_) * 0.35, apexY_ + 6), 4, 4);

    // Fonts need a graphical application; without one the frame carries no texts.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QFont font = AnnotationFont(h);
        p.setFont(font);
        p.setPen(scale);
        for (int cm = 2; cm <= int(kDepthCm); cm += 2) {
            const double y = apexY_ + nearRadius_ + cm * pxPerCm;
            p.drawText(QPointF(scaleX + 12, y + font.pixelSize() / 2.5), QString::number(cm));
        }
        p.drawText(QPointF(scaleX + 4, apexY_ + nearRadius_ - 8), QStringLiteral("cm"));

        const int line = font.pixelSize() + 4;
        p.setPen(QColor(235, 235, 235));
        p.drawText(QPointF(10, line), QStringLiteral("TORVELLE  C5-2"));
        p.drawText(QPointF(10, 2 * line), QStringLiteral("Abdomen  Canine"));
        p.setPen(QColor(190, 190, 190));
        p.drawText(QPointF(10, 3 * line), QStringLiteral("MI 0.9  TIS 0.4"));
        const QStringList settings = {
            QStringLiteral("B"),        QStringLiteral("Frq 5.0 MHz"),
            QStringLiteral("Gn 62"),    QStringLiteral("DR 66"),
            QStringLiteral("FR 25 Hz"), QStringLiteral("D %1 cm").arg(kDepthCm, 0, 'f', 0)};
        for (int i = 0; i < settings.size(); ++i)
            p.drawText(QPointF(10, h - (settings.size() - i) * line), settings[i]);
    }
    p.end();

    // The frame is blended with the drawn parts only: tiles that hold any of them, joined along
    // each row of tiles.
    constexpr int kTile = 16;
    annotationRects_.clear();
    for (int ty = 0; ty < size_.height(); ty += kTile) {
        QRect run;
        for (int tx = 0; tx < size_.width(); tx += kTile) {
            const QRect tile = QRect(tx, ty, kTile, kTile) & annotations_.rect();
            bool drawn = false;
            for (int y = tile.top(); y <= tile.bottom() && !drawn; ++y) {
                const auto* line = reinterpret_cast<const quint32*>(annotations_.constScanLine(y));
                for (int x = tile.left(); x <= tile.right() && !drawn; ++x)
                    drawn = (line[x] >> 24) != 0;
            }
            if (drawn) {
                run = run.isNull() ? tile : run.united(tile);
            } else if (!run.isNull()) {
                annotationRects_.push_back(run);
                run = QRect();
            }
        }
        if (!run.isNull())
            annotationRects_.push_back(run);
    }
}

void SyntheticScanner::drawAnnotations(QImage& frame, const QDateTime& now) {
    for (const QRect& rect : annotationRects_)
        BlendOver(frame, annotations_, rect);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QString date = now.toString(QStringLiteral("dd.MM.yyyy"));
    const QString clock = now.toString(QStringLiteral("HH:mm:ss"));
    if (date + clock != clockText_) {
        // Drawn again once a second, not once a frame.
        clockText_ = date + clock;
        const QFont font = AnnotationFont(size_.height());
        const QFontMetrics metrics(font);
        const int line = font.pixelSize() + 4;
        const int w = size_.width();
        const int width =
            std::max(metrics.horizontalAdvance(date), metrics.horizontalAdvance(clock));
        clockRect_ = QRect(w - 12 - width, 0, width + 12, 2 * line + metrics.descent() + 2) &
                     QRect(QPoint(0, 0), size_);
        clock_ = QImage(clockRect_.size(), QImage::Format_ARGB32_Premultiplied);
        clock_.fill(Qt::transparent);
        QPainter p(&clock_);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-clockRect_.topLeft());
        p.setFont(font);
        p.setPen(QColor(235, 235, 235));
        p.drawText(QPointF(w - 10 - metrics.horizontalAdvance(date), line), date);
        p.drawText(QPointF(w - 10 - metrics.horizontalAdvance(clock), 2 * line), clock);
    }
    BlendOver(frame, clock_, clockRect_, clockRect_.topLeft());
}

void SyntheticScanner::render(double seconds, const QDateTime& now, QImage& frame) {
    if (frame.size() != size_ || frame.format() != QImage::Format_RGB32)
        frame = QImage(size_, QImage::Format_RGB32);
    evolveSpeckle();
    fillTissue(seconds);
    fillBeams();
    scanConvert(frame);
    drawAnnotations(frame, now);
}

QImage SyntheticScanner::render(double seconds, const QDateTime& now) {
    QImage frame;
    render(seconds, now, frame);
    return frame;
}

} // namespace torvelle
