#include "acquisition/capture/SyntheticScanner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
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

// How strongly tissue at depth fraction z (0 skin .. 1 deepest) and lateral position u
// (-1 left edge .. 1 right edge) scatters at time t: an abdominal view with skin, fat, a fascia,
// liver-like parenchyma, a fluid-filled bladder with enhancement behind it, a pulsing vessel
// and a bright curved diaphragm.
double Echogenicity(double z, double u, double t) {
    const double breath = 0.018 * std::sin(2 * kPi * t / 4.2);
    z -= breath * (0.4 + z);
    u += 0.01 * std::sin(2 * kPi * t / 4.2);
    double e = 0.55;
    e += 0.9 * (1 - Smooth(0.0, 0.035, z));                      // skin entry echo
    e -= 0.25 * (Smooth(0.04, 0.06, z) - Smooth(0.11, 0.13, z)); // subcutaneous fat
    const double fascia = 0.14 + 0.012 * std::sin(3.0 * u + 0.7);
    e += 1.1 * std::exp(-((z - fascia) * (z - fascia)) / (2 * 0.004 * 0.004));
    // Slowly varying parenchyma texture.
    e *= 0.85 + 0.15 * std::sin(9.0 * z + 4.0 * u) * std::cos(5.0 * u - 6.0 * z);
    // Bladder: anechoic with a bright far wall and acoustic enhancement beneath.
    const double bz = 0.42, bu = -0.22, brz = 0.12, bru = 0.30;
    const double inside = Ellipse(z, u, bz, bu, brz, bru, 0.05);
    const double wall = Ellipse(z, u, bz, bu, brz * 1.08, bru * 1.05, 0.04) - inside;
    const double below =
        (z > bz) ? Ellipse(0, u, 0, bu, 1, bru * 0.8, 0.3) * Smooth(bz, bz + 0.1, z) : 0;
    e *= 1.0 + 0.45 * below;
    e += 0.6 * wall;
    e = e * (1 - inside) + 0.02 * inside;
    // A vessel pulsing at the heart rate.
    const double pulse = 1.0 + 0.12 * std::max(0.0, std::sin(2 * kPi * t * 1.6));
    const double vessel = Ellipse(z, u, 0.62, 0.38, 0.045 * pulse, 0.07 * pulse, 0.15);
    const double vesselWall = Ellipse(z, u, 0.62, 0.38, 0.055 * pulse, 0.085 * pulse, 0.1) - vessel;
    e += 0.5 * vesselWall;
    e = e * (1 - vessel) + 0.03 * vessel;
    // Diaphragm: a bright curve with less signal behind it.
    const double dia = 0.80 - 0.10 * u * u + 0.02 * std::sin(2 * kPi * t / 4.2);
    e += 1.6 * std::exp(-((z - dia) * (z - dia)) / (2 * 0.008 * 0.008));
    if (z > dia + 0.02)
        e *= 0.45;
    return std::max(e, 0.0);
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
    beams_.resize(scatter_.size());
    echo_.resize(scatter_.size());
    // Depth gain: attenuation mostly compensated, a slightly brighter focal zone.
    depthGain_.resize(kSamples);
    for (int s = 0; s < kSamples; ++s) {
        const double z = double(s) / (kSamples - 1);
        depthGain_[s] =
            float((1.0 - 0.35 * z) * (1.0 + 0.18 * std::exp(-(z - 0.45) * (z - 0.45) / 0.02)));
    }
    displayMap_.resize(kDisplayMapSize);
    for (int i = 0; i < kDisplayMapSize; ++i)
        displayMap_[i] = float(255.0 * std::pow(double(i) / (kDisplayMapSize - 1), 1.6));
    buildScanConversion();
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
    lookupPixel_.clear();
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
            lookup_.push_back({s0, b0, float(sample - s0), float(beam - b0),
                               float(std::clamp(edgePx / 2.0, 0.0, 1.0))});
            lookupPixel_.push_back(y * w + x);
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

void SyntheticScanner::fillBeams(double seconds) {
    // Tissue varies slowly across beams: it is computed on every second beam and the beams
    // between take the mean of their neighbours.
    for (int b = 0; b < kBeams; b += 2) {
        const double u = 2.0 * b / (kBeams - 1) - 1.0;
        for (int s = 0; s < kSamples; ++s)
            echo_[size_t(s) * kBeams + b] =
                float(Echogenicity(double(s) / (kSamples - 1), u, seconds) * depthGain_[s]);
    }
    for (int b = 1; b < kBeams; b += 2) {
        const int right = b + 1 < kBeams ? b + 1 : b - 1;
        for (int s = 0; s < kSamples; ++s) {
            float* row = &echo_[size_t(s) * kBeams];
            row[b] = 0.5f * (row[b - 1] + row[right]);
        }
    }
    for (int b = 0; b < kBeams; ++b) {
        for (int s = 0; s < kSamples; ++s) {
            // The point spread: a short axial and a wider lateral blur of the scatterers.
            std::complex<float> acc = 0;
            for (int db = -1; db <= 1; ++db) {
                const int bb = std::clamp(b + db, 0, kBeams - 1);
                const float wl = db == 0 ? 1.f : 0.6f;
                for (int ds = -1; ds <= 1; ++ds) {
                    const int ss = std::clamp(s + ds, 0, kSamples - 1);
                    acc += wl * (ds == 0 ? 1.f : 0.5f) * scatter_[size_t(ss) * kBeams + bb];
                }
            }
            const float v = echo_[size_t(s) * kBeams + b] * std::abs(acc) * 0.42f;
            // Log compression to the display range, as a scanner does.
            const float db = 20.f * std::log10(std::max(v, 1e-4f));
            const float grey = std::clamp((db + 31.f) / 46.f, 0.f, 1.f);
            beams_[size_t(s) * kBeams + b] = displayMap_[size_t(grey * (kDisplayMapSize - 1))];
        }
    }
}

void SyntheticScanner::scanConvert(QImage& frame) const {
    auto* bits = reinterpret_cast<quint32*>(frame.bits());
    std::fill(bits, bits + size_t(frame.width()) * frame.height(), 0xff000000u);
    for (size_t i = 0; i < lookup_.size(); ++i) {
        const Lookup& l = lookup_[i];
        const float* row = &beams_[size_t(l.sample) * kBeams + l.beam];
        const float* next = row + kBeams;
        const float nearer = row[0] * (1.f - l.beamWeight) + row[1] * l.beamWeight;
        const float deeper = next[0] * (1.f - l.beamWeight) + next[1] * l.beamWeight;
        const float v = (nearer * (1.f - l.sampleWeight) + deeper * l.sampleWeight) * l.edge;
        const quint32 g = quint32(std::clamp(v, 0.f, 255.f));
        bits[lookupPixel_[i]] = 0xff000000u | (g << 16) | (g << 8) | g;
    }
}

void SyntheticScanner::drawAnnotations(QImage& frame, const QDateTime& now) const {
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = size_.width();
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
    const bool canDrawText = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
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
    if (!canDrawText)
        return;

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(10, h / 44));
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

    const QString date = now.toString(QStringLiteral("dd.MM.yyyy"));
    const QString clock = now.toString(QStringLiteral("HH:mm:ss"));
    const QFontMetrics metrics(font);
    p.setPen(QColor(235, 235, 235));
    p.drawText(QPointF(w - 10 - metrics.horizontalAdvance(date), line), date);
    p.drawText(QPointF(w - 10 - metrics.horizontalAdvance(clock), 2 * line), clock);
}

void SyntheticScanner::render(double seconds, const QDateTime& now, QImage& frame) {
    if (frame.size() != size_ || frame.format() != QImage::Format_RGB32)
        frame = QImage(size_, QImage::Format_RGB32);
    evolveSpeckle();
    fillBeams(seconds);
    scanConvert(frame);
    drawAnnotations(frame, now);
}

QImage SyntheticScanner::render(double seconds, const QDateTime& now) {
    QImage frame;
    render(seconds, now, frame);
    return frame;
}

} // namespace torvelle
