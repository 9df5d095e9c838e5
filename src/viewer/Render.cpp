#include "viewer/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torvelle {

// The panel pixels the image covers, as sample values: grey images hold indices into the
// window table (signed values offset by 32768), colour images three 8-bit channels.
struct RenderCache::Sampled {
    // What the samples were made from.
    const void* data = nullptr;
    std::size_t bytes = 0;
    PixelData::Format format = PixelData::Format::Gray8;
    ViewTransform view;
    QSize panel;
    RenderQuality quality = RenderQuality::Fast;
    double edgeStrength = 0;
    int edgeLength = 0;

    QRect rect; // covered panel pixels
    int channels = 1;
    std::vector<std::uint16_t> values; // rect.width() * rect.height() * channels
};

// The frame reduced by two, four, ... (2 x 2 averages): a quality render far below full size
// averages over a level near its zoom instead of over every pixel of the frame.
struct RenderCache::Reduced {
    const void* data = nullptr;
    std::size_t bytes = 0;
    std::vector<std::unique_ptr<PixelData>> levels;
};

struct RenderCache::Lut {
    PixelData::Format format = PixelData::Format::Gray8;
    bool isSigned = false;
    bool monochrome1 = false;
    double slope = 1, intercept = 0;
    int width = 0, level = 0;
    std::vector<std::uint32_t> table;
};

RenderCache::RenderCache() = default;
RenderCache::~RenderCache() = default;
void RenderCache::clear() {
    sampled.reset();
    lut.reset();
    reduced.reset();
    output = QImage();
}

namespace {

bool SameView(const ViewTransform& a, const ViewTransform& b) {
    return a.source == b.source && a.rotation == b.rotation && a.flip == b.flip &&
           a.zoom == b.zoom && a.scrollX == b.scrollX && a.scrollY == b.scrollY;
}

// One panel axis mapped onto one source axis: for every panel pixel along it, the source
// coordinate of its centre (nearest, bilinear) or the source interval it covers (area).
struct Axis {
    std::vector<int> index;    // nearest / first bilinear tap / interval start
    std::vector<int> next;     // second bilinear tap / interval end (exclusive)
    std::vector<float> weight; // bilinear weight of the second tap
};

// The source coordinate (along the axis the panel axis maps to) of oriented coordinate o.
// alongColumns: the panel's horizontal axis (oriented u), else the vertical one (v).
double SourceAlong(const ViewTransform& t, double o, bool alongColumns) {
    const bool odd = t.rotation & 1;
    const QPointF s = alongColumns ? OrientedToSource(t, {o, 0.0}) : OrientedToSource(t, {0.0, o});
    // Horizontal panel axis -> source x when not turned, source y with an odd turn.
    const bool toX = alongColumns != odd;
    return toX ? s.x() : s.y();
}

Axis MakeAxis(const ViewTransform& t, int first, int count, int scroll, bool alongColumns,
              int sourceLength, RenderQuality quality) {
    Axis axis;
    axis.index.resize(count);
    const double z = t.zoom;
    const bool area = quality == RenderQuality::Quality && z < 1.0;
    const bool bilinear = quality == RenderQuality::Quality && !area;
    if (area || bilinear)
        axis.next.resize(count);
    if (bilinear)
        axis.weight.resize(count);
    const int last = sourceLength - 1;
    for (int i = 0; i < count; ++i) {
        const int p = first + i;
        if (area) {
            const double a = SourceAlong(t, (p + scroll) / z, alongColumns);
            const double b = SourceAlong(t, (p + 1 + scroll) / z, alongColumns);
            int lo = int(std::lround(std::min(a, b)));
            int hi = int(std::lround(std::max(a, b)));
            lo = std::clamp(lo, 0, last);
            hi = std::clamp(hi, lo + 1, sourceLength);
            axis.index[i] = lo;
            axis.next[i] = hi;
            continue;
        }
        const double c = SourceAlong(t, (p + 0.5 + scroll) / z, alongColumns);
        if (!bilinear) {
            axis.index[i] = std::clamp(int(std::floor(c)), 0, last);
            continue;
        }
        const double f = c - 0.5;
        const int i0 = int(std::floor(f));
        const float w = float(f - i0);
        axis.index[i] = std::clamp(i0, 0, last);
        axis.next[i] = std::clamp(i0 + 1, 0, last);
        axis.weight[i] = w;
    }
    return axis;
}

// Reads source sample (x, y) as a table index (or a colour channel).
struct SourceReader {
    const PixelData& px;
    int channels() const { return px.isColor() ? 3 : 1; }
    std::uint16_t at(std::size_t offset, int channel) const {
        switch (px.format) {
        case PixelData::Format::Gray16: {
            const std::uint16_t v = px.gray16()[offset];
            return px.isSigned ? std::uint16_t(v ^ 0x8000u) : v;
        }
        case PixelData::Format::Rgb24:
            return px.bytes[offset * 3 + channel];
        default:
            return px.bytes[offset];
        }
    }
};

void SampleNearest(const PixelData& px, const Axis& cols, const Axis& rows, bool odd,
                   RenderCache::Sampled& out) {
    const int w = out.rect.width();
    const int h = out.rect.height();
    const std::size_t stride = std::size_t(px.width);
    // A source offset is the sum of a row term and a column term.
    std::vector<std::size_t> colTerm(w), rowTerm(h);
    for (int i = 0; i < w; ++i)
        colTerm[i] = odd ? std::size_t(cols.index[i]) * stride : std::size_t(cols.index[i]);
    for (int j = 0; j < h; ++j)
        rowTerm[j] = odd ? std::size_t(rows.index[j]) : std::size_t(rows.index[j]) * stride;
    std::uint16_t* dst = out.values.data();
    if (px.format == PixelData::Format::Gray16) {
        const std::uint16_t* src = px.gray16();
        const std::uint16_t flipSign = px.isSigned ? 0x8000u : 0u;
        for (int j = 0; j < h; ++j) {
            const std::uint16_t* base = src + rowTerm[j];
            for (int i = 0; i < w; ++i)
                *dst++ = base[colTerm[i]] ^ flipSign;
        }
    } else if (px.format == PixelData::Format::Gray8) {
        const std::uint8_t* src = px.bytes.data();
        for (int j = 0; j < h; ++j) {
            const std::uint8_t* base = src + rowTerm[j];
            for (int i = 0; i < w; ++i)
                *dst++ = base[colTerm[i]];
        }
    } else {
        const std::uint8_t* src = px.bytes.data();
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const std::uint8_t* p = src + (rowTerm[j] + colTerm[i]) * 3;
                *dst++ = p[0];
                *dst++ = p[1];
                *dst++ = p[2];
            }
        }
    }
}

template <typename Read>
void SampleBilinearWith(const PixelData& px, const Axis& cols, const Axis& rows, bool odd, int ch,
                        Read rd, RenderCache::Sampled& out) {
    const int w = out.rect.width();
    const int h = out.rect.height();
    const std::size_t stride = std::size_t(px.width);
    std::uint16_t* dst = out.values.data();
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            // (x0, x1, fx) along source x and (y0, y1, fy) along source y.
            const Axis& ax = odd ? rows : cols;
            const Axis& ay = odd ? cols : rows;
            const int ix = odd ? j : i;
            const int iy = odd ? i : j;
            const std::size_t x0 = ax.index[ix], x1 = ax.next[ix];
            const std::size_t y0 = ay.index[iy], y1 = ay.next[iy];
            const float fx = ax.weight[ix], fy = ay.weight[iy];
            for (int c = 0; c < ch; ++c) {
                const float a = rd(y0 * stride + x0, c), b = rd(y0 * stride + x1, c);
                const float d = rd(y1 * stride + x0, c), e = rd(y1 * stride + x1, c);
                const float top = a + (b - a) * fx;
                const float bottom = d + (e - d) * fx;
                *dst++ = std::uint16_t(top + (bottom - top) * fy + 0.5f);
            }
        }
    }
}

void SampleBilinear(const PixelData& px, const Axis& cols, const Axis& rows, bool odd,
                    RenderCache::Sampled& out) {
    switch (px.format) {
    case PixelData::Format::Gray16: {
        const std::uint16_t* v = px.gray16();
        const std::uint16_t flipSign = px.isSigned ? 0x8000u : 0u;
        SampleBilinearWith(
            px, cols, rows, odd, 1, [v, flipSign](std::size_t o, int) { return v[o] ^ flipSign; },
            out);
        break;
    }
    case PixelData::Format::Rgb24: {
        const std::uint8_t* b = px.bytes.data();
        SampleBilinearWith(
            px, cols, rows, odd, 3, [b](std::size_t o, int c) { return b[o * 3 + std::size_t(c)]; },
            out);
        break;
    }
    default: {
        const std::uint8_t* b = px.bytes.data();
        SampleBilinearWith(
            px, cols, rows, odd, 1, [b](std::size_t o, int) { return b[o]; }, out);
    }
    }
}

// Area average in two passes: every needed source row is first reduced to the panel's bins
// along source x, then the bins along source y are summed.
void SampleArea(const PixelData& px, const Axis& cols, const Axis& rows, bool odd,
                RenderCache::Sampled& out) {
    const SourceReader rd{px};
    const int ch = rd.channels();
    const int w = out.rect.width();
    const int h = out.rect.height();
    const Axis& ax = odd ? rows : cols; // bins along source x
    const Axis& ay = odd ? cols : rows; // bins along source y
    const int nx = odd ? h : w;
    const int ny = odd ? w : h;
    int yFirst = px.height, yEnd = 0;
    for (int k = 0; k < ny; ++k) {
        yFirst = std::min(yFirst, ay.index[k]);
        yEnd = std::max(yEnd, ay.next[k]);
    }
    if (yEnd <= yFirst)
        return;
    int xFirst = px.width, xEnd = 0;
    for (int k = 0; k < nx; ++k) {
        xFirst = std::min(xFirst, ax.index[k]);
        xEnd = std::max(xEnd, ax.next[k]);
    }
    std::vector<std::uint32_t> prefix(std::size_t(px.width) + 1);
    const std::size_t stride = std::size_t(px.width);
    std::vector<std::uint32_t> tmp(std::size_t(yEnd - yFirst) * nx * ch);
    for (int y = yFirst; y < yEnd; ++y) {
        std::uint32_t* row = tmp.data() + std::size_t(y - yFirst) * nx * ch;
        const std::size_t base = std::size_t(y) * stride;
        if (ch == 1 && px.format == PixelData::Format::Gray16) {
            // A running sum along the row; each bin is the difference of two sums (wrapping
            // arithmetic stays exact as long as one bin's sum fits 32 bits).
            const std::uint16_t* src = px.gray16() + base;
            const std::uint16_t flipSign = px.isSigned ? 0x8000u : 0u;
            std::uint32_t sum = 0;
            prefix[std::size_t(xFirst)] = 0;
            for (int x = xFirst; x < xEnd; ++x) {
                sum += std::uint16_t(src[x] ^ flipSign);
                prefix[std::size_t(x) + 1] = sum;
            }
            for (int k = 0; k < nx; ++k)
                row[k] = prefix[std::size_t(ax.next[k])] - prefix[std::size_t(ax.index[k])];
            continue;
        }
        for (int k = 0; k < nx; ++k)
            for (int c = 0; c < ch; ++c) {
                std::uint32_t s = 0;
                for (int x = ax.index[k]; x < ax.next[k]; ++x)
                    s += rd.at(base + x, c);
                row[k * ch + c] = s;
            }
    }
    // Divisions are the cost of this pass: multiply by reciprocals of the bin sizes instead.
    std::vector<double> invX(nx);
    for (int kx = 0; kx < nx; ++kx)
        invX[kx] = 1.0 / double(ax.next[kx] - ax.index[kx]);
    std::vector<std::uint64_t> acc(std::size_t(nx) * ch);
    for (int ky = 0; ky < ny; ++ky) {
        std::fill(acc.begin(), acc.end(), 0);
        for (int y = ay.index[ky]; y < ay.next[ky]; ++y) {
            const std::uint32_t* row = tmp.data() + std::size_t(y - yFirst) * nx * ch;
            for (std::size_t k = 0; k < acc.size(); ++k)
                acc[k] += row[k];
        }
        const double invRows = 1.0 / double(ay.next[ky] - ay.index[ky]);
        for (int kx = 0; kx < nx; ++kx) {
            const double inv = invRows * invX[kx];
            const int i = odd ? ky : kx;
            const int j = odd ? kx : ky;
            std::uint16_t* dst = out.values.data() + (std::size_t(j) * w + i) * ch;
            for (int c = 0; c < ch; ++c)
                dst[c] = std::uint16_t(double(acc[std::size_t(kx) * ch + c]) * inv + 0.5);
        }
    }
}

// Box blur of one channel with a running sum, along rows then along columns.
std::vector<float> BoxBlur(const std::vector<std::uint16_t>& v, int w, int h, int ch, int c,
                           int r) {
    std::vector<float> a(std::size_t(w) * h), b(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint16_t* src = v.data() + std::size_t(y) * w * ch;
        float* dst = a.data() + std::size_t(y) * w;
        double s = 0;
        int n = 0;
        for (int x = 0; x < std::min(r, w); ++x, ++n)
            s += src[x * ch + c];
        for (int x = 0; x < w; ++x) {
            if (x + r < w) {
                s += src[(x + r) * ch + c];
                ++n;
            }
            if (x - r - 1 >= 0) {
                s -= src[(x - r - 1) * ch + c];
                --n;
            }
            dst[x] = float(s / n);
        }
    }
    for (int x = 0; x < w; ++x) {
        double s = 0;
        int n = 0;
        for (int y = 0; y < std::min(r, h); ++y, ++n)
            s += a[std::size_t(y) * w + x];
        for (int y = 0; y < h; ++y) {
            if (y + r < h) {
                s += a[std::size_t(y + r) * w + x];
                ++n;
            }
            if (y - r - 1 >= 0) {
                s -= a[std::size_t(y - r - 1) * w + x];
                --n;
            }
            b[std::size_t(y) * w + x] = float(s / n);
        }
    }
    return b;
}

// Adds back the detail the blur removes: v + amount * (v - blur).
void Sharpen(RenderCache::Sampled& s, double strength, int length, double zoom, int maxValue) {
    const int w = s.rect.width();
    const int h = s.rect.height();
    const int radius = std::max(1, int(std::lround(length * zoom)));
    const double amount = strength / 100.0;
    for (int c = 0; c < s.channels; ++c) {
        const std::vector<float> blur = BoxBlur(s.values, w, h, s.channels, c, radius);
        for (std::size_t k = 0; k < blur.size(); ++k) {
            std::uint16_t& v = s.values[k * s.channels + c];
            const double out = v + amount * (v - blur[k]);
            v = std::uint16_t(std::clamp(std::lround(out), 0L, long(maxValue)));
        }
    }
}

std::unique_ptr<PixelData> HalfOf(const PixelData& p) {
    auto h = std::make_unique<PixelData>(p);
    h->width = (p.width + 1) / 2;
    h->height = (p.height + 1) / 2;
    const int ch = p.isColor() ? 3 : 1;
    const bool wide = p.format == PixelData::Format::Gray16;
    h->bytes.assign(std::size_t(h->width) * h->height * p.bytesPerPixel(), 0);
    const std::uint16_t flipSign = (wide && p.isSigned) ? 0x8000u : 0u;
    if (wide) {
        // Two source rows at a time; the last column and row of an odd size repeat.
        auto* out = reinterpret_cast<std::uint16_t*>(h->bytes.data());
        const std::uint16_t* v = p.gray16();
        for (int y = 0; y < h->height; ++y) {
            const std::uint16_t* r0 = v + std::size_t(2 * y) * p.width;
            const std::uint16_t* r1 = v + std::size_t(std::min(2 * y + 1, p.height - 1)) * p.width;
            std::uint16_t* o = out + std::size_t(y) * h->width;
            const int pairs = p.width / 2;
            for (int x = 0; x < pairs; ++x) {
                const std::uint32_t sum = std::uint32_t(std::uint16_t(r0[2 * x] ^ flipSign)) +
                                          std::uint16_t(r0[2 * x + 1] ^ flipSign) +
                                          std::uint16_t(r1[2 * x] ^ flipSign) +
                                          std::uint16_t(r1[2 * x + 1] ^ flipSign) + 2;
                o[x] = std::uint16_t(std::uint16_t(sum / 4) ^ flipSign);
            }
            if (p.width & 1) {
                const int x = p.width - 1;
                const std::uint32_t sum =
                    2u * std::uint16_t(r0[x] ^ flipSign) + 2u * std::uint16_t(r1[x] ^ flipSign) + 2;
                o[pairs] = std::uint16_t(std::uint16_t(sum / 4) ^ flipSign);
            }
        }
        return h;
    }
    for (int y = 0; y < h->height; ++y) {
        const int y0 = 2 * y, y1 = std::min(2 * y + 1, p.height - 1);
        for (int x = 0; x < h->width; ++x) {
            const int x0 = 2 * x, x1 = std::min(2 * x + 1, p.width - 1);
            const std::size_t taps[4] = {
                std::size_t(y0) * p.width + x0, std::size_t(y0) * p.width + x1,
                std::size_t(y1) * p.width + x0, std::size_t(y1) * p.width + x1};
            const std::size_t out = std::size_t(y) * h->width + x;
            if (wide) {
                const std::uint16_t* v = p.gray16();
                std::uint32_t sum = 2;
                for (std::size_t t : taps)
                    sum += std::uint16_t(v[t] ^ flipSign);
                reinterpret_cast<std::uint16_t*>(h->bytes.data())[out] =
                    std::uint16_t(std::uint16_t(sum / 4) ^ flipSign);
                continue;
            }
            for (int c = 0; c < ch; ++c) {
                std::uint32_t sum = 2;
                for (std::size_t t : taps)
                    sum += p.bytes[t * ch + std::size_t(c)];
                h->bytes[out * ch + std::size_t(c)] = std::uint8_t(sum / 4);
            }
        }
    }
    return h;
}

// The level to average over for a quality reduction, with the view adjusted to it.
const PixelData& ReducedLevel(const PixelData& px, ViewTransform& t, RenderCache& cache) {
    auto& r = cache.reduced;
    if (!r || r->data != px.bytes.data() || r->bytes != px.bytes.size()) {
        r = std::make_unique<RenderCache::Reduced>();
        r->data = px.bytes.data();
        r->bytes = px.bytes.size();
    }
    const PixelData* level = &px;
    for (std::size_t k = 0; t.zoom < 0.5 && level->width >= 64 && level->height >= 64; ++k) {
        if (r->levels.size() <= k)
            r->levels.push_back(HalfOf(*level));
        level = r->levels[k].get();
        t.source = QSize(level->width, level->height);
        t.zoom *= 2;
    }
    return *level;
}

RenderCache::Sampled& Sample(const PixelData& px, const RenderParams& params, QSize panel,
                             RenderCache& cache) {
    const ViewTransform& t = params.view;
    auto& s = cache.sampled;
    if (s && s->data == px.bytes.data() && s->bytes == px.bytes.size() && s->format == px.format &&
        SameView(s->view, t) && s->panel == panel && s->quality == params.quality &&
        s->edgeStrength == params.edgeStrength && s->edgeLength == params.edgeLength)
        return *s;
    s = std::make_unique<RenderCache::Sampled>();
    s->data = px.bytes.data();
    s->bytes = px.bytes.size();
    s->format = px.format;
    s->view = t;
    s->panel = panel;
    s->quality = params.quality;
    s->edgeStrength = params.edgeStrength;
    s->edgeLength = params.edgeLength;
    s->channels = px.isColor() ? 3 : 1;
    s->rect = CoveredPanelRect(t, panel);
    if (s->rect.isEmpty())
        return *s;
    s->values.resize(std::size_t(s->rect.width()) * s->rect.height() * s->channels);
    ViewTransform lt = t;
    const PixelData& src =
        params.quality == RenderQuality::Quality ? ReducedLevel(px, lt, cache) : px;
    const bool odd = lt.rotation & 1;
    const int lenCols = odd ? src.height : src.width; // source axis of the panel's columns
    const int lenRows = odd ? src.width : src.height;
    const Axis cols =
        MakeAxis(lt, s->rect.x(), s->rect.width(), lt.scrollX, true, lenCols, params.quality);
    const Axis rows =
        MakeAxis(lt, s->rect.y(), s->rect.height(), lt.scrollY, false, lenRows, params.quality);
    if (params.quality == RenderQuality::Fast)
        SampleNearest(src, cols, rows, odd, *s);
    else if (lt.zoom < 1.0)
        SampleArea(src, cols, rows, odd, *s);
    else
        SampleBilinear(src, cols, rows, odd, *s);
    if (params.edgeStrength != 0 && params.edgeLength > 0)
        Sharpen(*s, params.edgeStrength, params.edgeLength, t.zoom,
                px.format == PixelData::Format::Gray16 ? 65535 : 255);
    return *s;
}

const RenderCache::Lut& WindowTable(const PixelData& px, const RenderParams& params,
                                    RenderCache& cache) {
    auto& l = cache.lut;
    if (l && l->format == px.format && l->isSigned == px.isSigned &&
        l->monochrome1 == px.monochrome1 && l->slope == px.rescaleSlope &&
        l->intercept == px.rescaleIntercept && l->width == params.windowWidth &&
        l->level == params.windowLevel)
        return *l;
    l = std::make_unique<RenderCache::Lut>();
    l->format = px.format;
    l->isSigned = px.isSigned;
    l->monochrome1 = px.monochrome1;
    l->slope = px.rescaleSlope;
    l->intercept = px.rescaleIntercept;
    l->width = params.windowWidth;
    l->level = params.windowLevel;
    const bool invert = (params.windowWidth < 0) != (px.isColor() ? false : px.monochrome1);
    if (px.isColor()) {
        l->table.resize(256);
        for (int v = 0; v < 256; ++v)
            l->table[v] = std::uint32_t(invert ? 255 - v : v);
        return *l;
    }
    const int size = px.format == PixelData::Format::Gray16 ? 65536 : 256;
    const int offset = (px.format == PixelData::Format::Gray16 && px.isSigned) ? 32768 : 0;
    l->table.resize(size);
    // The linear window function of grey-scale presentation.
    const double w = std::max(1.0, std::abs(double(params.windowWidth)));
    const double c = params.windowLevel;
    const double low = c - 0.5 - (w - 1) / 2;
    const double high = c - 0.5 + (w - 1) / 2;
    for (int v = 0; v < size; ++v) {
        const double m = (v - offset) * px.rescaleSlope + px.rescaleIntercept;
        int g;
        if (m <= low)
            g = 0;
        else if (m > high)
            g = 255;
        else
            g = w > 1 ? int(std::lround(((m - (c - 0.5)) / (w - 1) + 0.5) * 255)) : 255;
        g = std::clamp(g, 0, 255);
        if (invert)
            g = 255 - g;
        l->table[v] = 0xff000000u | (std::uint32_t(g) * 0x010101u);
    }
    return *l;
}

} // namespace

QImage RenderImage(const PixelData& pixels, const RenderParams& in, QSize panel,
                   RenderCache* cache) {
    if (panel.width() <= 0 || panel.height() <= 0)
        return {};
    QImage out;
    if (cache && cache->output.size() == panel) {
        out = std::move(cache->output);
        cache->output = QImage();
    } else {
        out = QImage(panel, QImage::Format_RGB32);
    }
    const bool valid =
        !pixels.empty() &&
        pixels.bytes.size() >= std::size_t(pixels.width) * pixels.height * pixels.bytesPerPixel();
    RenderParams params = in;
    params.view.source = QSize(pixels.width, pixels.height);
    if (!valid || !(params.view.zoom > 0) || !std::isfinite(params.view.zoom)) {
        out.fill(Qt::black);
        return out;
    }
    RenderCache local;
    RenderCache& c = cache ? *cache : local;
    const RenderCache::Sampled& s = Sample(pixels, params, panel, c);
    const RenderCache::Lut& lut = WindowTable(pixels, params, c);
    const QRect r = s.rect;
    if (r != QRect(QPoint(0, 0), panel))
        out.fill(Qt::black);
    if (r.isEmpty())
        return out;
    const std::uint32_t* table = lut.table.data();
    const std::uint16_t* src = s.values.data();
    const int w = r.width();
    for (int j = 0; j < r.height(); ++j) {
        auto* dst = reinterpret_cast<std::uint32_t*>(out.scanLine(r.y() + j)) + r.x();
        if (s.channels == 1) {
            for (int i = 0; i < w; ++i)
                dst[i] = table[src[i]];
            src += w;
        } else {
            for (int i = 0; i < w; ++i, src += 3)
                dst[i] = 0xff000000u | (table[src[0]] << 16) | (table[src[1]] << 8) | table[src[2]];
        }
    }
    if (cache)
        cache->output = out;
    return out;
}

void FullRangeWindow(const PixelData& px, int& width, int& level) {
    if (px.empty() || px.isColor()) {
        width = 256;
        level = 128;
        return;
    }
    int lo = 65535, hi = -65536;
    const std::size_t n = std::size_t(px.width) * px.height;
    if (px.format == PixelData::Format::Gray16 && px.bytes.size() >= n * 2) {
        const std::uint16_t* v = px.gray16();
        for (std::size_t k = 0; k < n; ++k) {
            const int s = px.isSigned ? int(std::int16_t(v[k])) : int(v[k]);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
    } else if (px.bytes.size() >= n) {
        for (std::size_t k = 0; k < n; ++k) {
            lo = std::min(lo, int(px.bytes[k]));
            hi = std::max(hi, int(px.bytes[k]));
        }
    }
    if (hi < lo) {
        width = 256;
        level = 128;
        return;
    }
    const double mlo = lo * px.rescaleSlope + px.rescaleIntercept;
    const double mhi = hi * px.rescaleSlope + px.rescaleIntercept;
    width = std::max(1, int(std::lround(std::abs(mhi - mlo))) + 1);
    level = int(std::lround((mlo + mhi) / 2.0));
}

} // namespace torvelle
