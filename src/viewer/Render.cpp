// Rendering: sampling the frame for a panel (nearest, area average, bilinear) in integer
// arithmetic and in the frame's memory order, then the window table over the samples.
//
// Memory bandwidth is the limit here: reading a 2304 x 3200 16-bit frame once takes about as
// long as a whole quality frame may. So quality renders far below full size average a reduced
// copy of the frame (made once), reads run along source rows whatever the turn, and a window
// change touches only the panel's samples.
#include "viewer/Render.h"

#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvelle {

namespace {

// One working copy of a frame: a reduced level, or colour packed into 0xffRRGGBB words.
struct Level {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey8;
    std::vector<std::uint16_t> grey16; // in the frame's own encoding (signed stays signed)
    std::vector<std::uint32_t> rgb;
};
using LevelPtr = std::shared_ptr<const Level>;

// An array that is written before it is read: no zeroing of megabytes that the next loop
// overwrites anyway.
template <class T> class Buffer {
public:
    void resize(std::size_t n) {
        data_.reset(new T[n]);
        size_ = n;
    }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

} // namespace

struct RenderFrames {
    const void* data = nullptr; // the pixels they were made from
    std::size_t bytes = 0;
    LevelPtr packed;              // colour frames: the frame itself, packed
    std::vector<LevelPtr> halves; // halves[k] is the frame reduced 2^(k+1) times
    // Grey frames shown a quarter turned: turned[k] is level k (0: the frame) with rows and
    // columns swapped, so that turned renders read along rows too.
    std::vector<LevelPtr> turned;
};

// The panel pixels the image covers: grey images hold indices into the window table (signed
// values offset by 32768), colour images their panel image itself, black outside the rect.
struct RenderSample {
    // What the sample was made from.
    const void* data = nullptr;
    std::size_t bytes = 0;
    PixelData::Format format = PixelData::Format::Gray8;
    ViewTransform view;
    QSize panel;
    RenderQuality quality = RenderQuality::Fast;
    double edgeStrength = 0;
    int edgeLength = 0;

    QRect rect;                   // covered panel pixels
    Buffer<std::uint16_t> grey;   // rect.width() * rect.height(), row by row
    QImage colour;                // panel size
    int lowest = 0, highest = -1; // range of the grey values
};

struct RenderCache::Lut {
    PixelData::Format format = PixelData::Format::Gray8;
    bool isSigned = false;
    bool monochrome1 = false;
    double slope = 1, intercept = 0;
    int width = 0, level = 0;
    bool invert = false;
    int lowest = 1, highest = 0; // the entries filled so far
    std::uint64_t generation = 0;
    // Grey levels by table index: a byte table keeps the part a frame uses in the first cache.
    std::vector<std::uint8_t> table;
};

RenderCache::RenderCache() = default;
RenderCache::~RenderCache() = default;

void RenderCache::clear() {
    frames.reset();
    fast.reset();
    quality.reset();
    lut.reset();
    output = QImage();
    outputSample.reset();
    outputRect = QRect();
}

namespace {

constexpr int kWeightOne = 256; // fixed-point weights of the bilinear taps
constexpr int kSmallestLevel = 64;
constexpr qint64 kTurnedCopyArea = 256 * 256; // panel pixels from which a turned copy is made

bool SameView(const ViewTransform& a, const ViewTransform& b) {
    return a.source == b.source && a.rotation == b.rotation && a.flip == b.flip &&
           a.zoom == b.zoom && a.scrollX == b.scrollX && a.scrollY == b.scrollY &&
           a.aspect == b.aspect;
}

bool SampleFits(const RenderSample& s, const PixelData& px, const RenderParams& p, QSize panel) {
    return s.data == px.bytes.data() && s.bytes == px.bytes.size() && s.format == px.format &&
           SameView(s.view, p.view) && s.panel == panel && s.quality == p.quality &&
           s.edgeStrength == p.edgeStrength && s.edgeLength == p.edgeLength;
}

bool ValidPixels(const PixelData& px) {
    return !px.empty() && px.bytes.size() >= std::size_t(px.width) * px.height * px.bytesPerPixel();
}

std::uint32_t Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xff000000u | (r << 16) | (g << 8) | b;
}

// Rows [first, end) of a grid or frame: the part of it that one thread makes.
struct Rows {
    int first = 0;
    int end = 0;
};

constexpr int kMostParts = 16;
constexpr int kFewestRowsInAPart = 48;

// Runs work over count rows in up to kMostParts parts at once when a runner is given (parts of
// at least kFewestRowsInAPart rows), otherwise in one. Returns the number of parts.
int ForRows(const RunParts* run, int count, const std::function<void(int part, Rows rows)>& work) {
    const int parts = run && *run ? std::clamp(count / kFewestRowsInAPart, 1, kMostParts) : 1;
    if (parts == 1) {
        work(0, {0, count});
        return 1;
    }
    (*run)(parts, [&](int part) {
        work(part, {int(qint64(count) * part / parts), int(qint64(count) * (part + 1) / parts)});
    });
    return parts;
}

// ---- working copies ----

LevelPtr PackColour(const PixelData& px, const RunParts* run) {
    auto level = std::make_shared<Level>();
    level->width = px.width;
    level->height = px.height;
    level->rgb.resize(std::size_t(px.width) * px.height);
    ForRows(run, px.height, [&](int, Rows rows) {
        const std::size_t first = std::size_t(rows.first) * px.width;
        const std::size_t end = std::size_t(rows.end) * px.width;
        const std::uint8_t* s = px.bytes.data() + first * 3;
        std::uint32_t* d = level->rgb.data();
        for (std::size_t k = first; k < end; ++k, s += 3)
            d[k] = Pack(s[0], s[1], s[2]);
    });
    return level;
}

// 2 x 2 averages; an odd last column or row is paired with itself. Rows are added first (in
// memory order, vectorised), then neighbouring columns.
template <class T>
void HalveRows(const T* src, int width, int height, T flip, T* dst, int outWidth, Rows rows) {
    std::vector<std::uint32_t> pair(static_cast<std::size_t>(width));
    for (int y = rows.first; y < rows.end; ++y) {
        const T* r0 = src + std::size_t(2 * y) * width;
        const T* r1 = src + std::size_t(std::min(2 * y + 1, height - 1)) * width;
        for (int x = 0; x < width; ++x)
            pair[x] = std::uint32_t(T(r0[x] ^ flip)) + std::uint32_t(T(r1[x] ^ flip));
        T* o = dst + std::size_t(y) * outWidth;
        const int pairs = width / 2;
        for (int x = 0; x < pairs; ++x)
            o[x] = T(T((pair[2 * x] + pair[2 * x + 1] + 2) >> 2) ^ flip);
        if (width & 1)
            o[pairs] = T(T((2 * pair[width - 1] + 2) >> 2) ^ flip);
    }
}

void HalveColour(const std::uint32_t* src, int width, int height, std::uint32_t* dst, int outWidth,
                 Rows rows) {
    // Red and blue share one word, green another: each channel sum of four stays in its lane.
    std::vector<std::uint32_t> rb(static_cast<std::size_t>(width)), g(rb.size());
    for (int y = rows.first; y < rows.end; ++y) {
        const std::uint32_t* r0 = src + std::size_t(2 * y) * width;
        const std::uint32_t* r1 = src + std::size_t(std::min(2 * y + 1, height - 1)) * width;
        for (int x = 0; x < width; ++x) {
            rb[x] = (r0[x] & 0xff00ffu) + (r1[x] & 0xff00ffu);
            g[x] = (r0[x] & 0xff00u) + (r1[x] & 0xff00u);
        }
        std::uint32_t* o = dst + std::size_t(y) * outWidth;
        for (int x = 0; x < outWidth; ++x) {
            const int a = 2 * x, b = std::min(2 * x + 1, width - 1);
            const std::uint32_t sumRb = ((rb[a] + rb[b] + 0x20002u) >> 2) & 0xff00ffu;
            const std::uint32_t sumG = ((g[a] + g[b] + 0x200u) >> 2) & 0xff00u;
            o[x] = 0xff000000u | sumRb | sumG;
        }
    }
}

LevelPtr Halve(const PixelData& px, const Level* from, const RunParts* run) {
    const int w = from ? from->width : px.width;
    const int h = from ? from->height : px.height;
    auto level = std::make_shared<Level>();
    level->width = (w + 1) / 2;
    level->height = (h + 1) / 2;
    const std::size_t n = std::size_t(level->width) * level->height;
    if (px.isColor())
        level->rgb.resize(n);
    else if (px.format == PixelData::Format::Gray16)
        level->grey16.resize(n);
    else
        level->grey8.resize(n);
    ForRows(run, level->height, [&](int, Rows rows) {
        if (px.isColor()) {
            HalveColour(from->rgb.data(), w, h, level->rgb.data(), level->width, rows);
        } else if (px.format == PixelData::Format::Gray16) {
            const std::uint16_t flip = px.isSigned ? 0x8000u : 0u;
            HalveRows<std::uint16_t>(from ? from->grey16.data() : px.gray16(), w, h, flip,
                                     level->grey16.data(), level->width, rows);
        } else {
            HalveRows<std::uint8_t>(from ? from->grey8.data() : px.bytes.data(), w, h, 0,
                                    level->grey8.data(), level->width, rows);
        }
    });
    return level;
}

LevelPtr TurnGrey(const PixelData& px, const Level* from, const RunParts* run);

// The frames with what this render needs added: the packed colour frame, `levels` halves and,
// when turnedLevel is 0 or more, that level turned.
RenderFramesPtr EnsureFrames(const PixelData& px, RenderFramesPtr frames, int levels,
                             int turnedLevel, const RunParts* run) {
    const bool fits = frames && frames->data == px.bytes.data() && frames->bytes == px.bytes.size();
    const bool turnedThere = turnedLevel < 0 || (fits && int(frames->turned.size()) > turnedLevel &&
                                                 frames->turned[std::size_t(turnedLevel)]);
    if (fits && (!px.isColor() || frames->packed) && int(frames->halves.size()) >= levels &&
        turnedThere)
        return frames;
    auto extended =
        fits ? std::make_shared<RenderFrames>(*frames) : std::make_shared<RenderFrames>();
    extended->data = px.bytes.data();
    extended->bytes = px.bytes.size();
    if (px.isColor() && !extended->packed)
        extended->packed = PackColour(px, run);
    while (int(extended->halves.size()) < levels) {
        const Level* from =
            extended->halves.empty() ? extended->packed.get() : extended->halves.back().get();
        extended->halves.push_back(Halve(px, from, run));
    }
    if (turnedLevel >= 0) {
        if (int(extended->turned.size()) <= turnedLevel)
            extended->turned.resize(std::size_t(turnedLevel) + 1);
        LevelPtr& turned = extended->turned[std::size_t(turnedLevel)];
        if (!turned)
            turned = TurnGrey(px,
                              turnedLevel > 0 ? extended->halves[std::size_t(turnedLevel - 1)].get()
                                              : nullptr,
                              run);
    }
    return extended;
}

// How many halvings a quality reduction averages over: down to a zoom of at least a half, but
// never below the smallest level.
int LevelsFor(const PixelData& px, double zoom) {
    int k = 0;
    int w = px.width, h = px.height;
    while (zoom < 0.5 && w >= kSmallestLevel && h >= kSmallestLevel) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        zoom *= 2;
        ++k;
    }
    return k;
}

// ---- axes ----

enum class Kernel { Nearest, Bilinear, Area };

// One panel axis mapped onto one source axis, in panel order: for every panel pixel along it
// the source index (nearest), the two taps and the weight of the second (bilinear), or the
// source interval [index, next) it covers (area).
struct Axis {
    std::vector<int> index;
    std::vector<int> next;
    std::vector<std::uint16_t> weight; // 0..kWeightOne
    int count() const { return int(index.size()); }
};

// The source coordinate (along the axis the panel axis maps to) of oriented coordinate o.
double SourceAlong(const ViewTransform& t, double o, bool horizontal) {
    const bool odd = t.rotation & 1;
    const QPointF s = horizontal ? OrientedToSource(t, {o, 0.0}) : OrientedToSource(t, {0.0, o});
    // The panel's horizontal axis runs along source x unless the image is turned a quarter.
    return horizontal != odd ? s.x() : s.y();
}

Axis MakeAxis(const ViewTransform& t, int first, int count, int scroll, bool horizontal,
              int sourceLength, Kernel kernel) {
    Axis axis;
    axis.index.resize(count);
    if (kernel != Kernel::Nearest)
        axis.next.resize(count);
    if (kernel == Kernel::Bilinear)
        axis.weight.resize(count);
    const double z = t.zoom;
    const int last = sourceLength - 1;
    for (int i = 0; i < count; ++i) {
        const int p = first + i;
        if (kernel == Kernel::Area) {
            const double a = SourceAlong(t, (p + scroll) / z, horizontal);
            const double b = SourceAlong(t, (p + 1 + scroll) / z, horizontal);
            const int lo = std::clamp(int(std::lround(std::min(a, b))), 0, last);
            axis.index[i] = lo;
            axis.next[i] = std::clamp(int(std::lround(std::max(a, b))), lo + 1, sourceLength);
            continue;
        }
        const double c = SourceAlong(t, (p + 0.5 + scroll) / z, horizontal);
        if (kernel == Kernel::Nearest) {
            axis.index[i] = std::clamp(int(std::floor(c)), 0, last);
            continue;
        }
        const double f = c - 0.5;
        const double i0 = std::floor(f);
        axis.index[i] = std::clamp(int(i0), 0, last);
        axis.next[i] = std::clamp(int(i0) + 1, 0, last);
        axis.weight[i] = std::uint16_t(std::lround((f - i0) * kWeightOne));
    }
    return axis;
}

// ---- kernels ----
//
// A frame is read through Src (grey: 8 or 16 bits, flip turning signed values into table
// indices; colour: packed words). The kernels write a "source-major" grid: its rows follow the
// panel axis that runs along source y (ya), its columns the one along source x (xa), both in
// panel order, so source rows are read in memory order whatever the turn; with a quarter turn
// the grid is the panel transposed.

template <class T> struct Frame {
    const T* data = nullptr;
    std::size_t stride = 0; // in pixels
    T flip = 0;
    const T* row(int y) const { return data + std::size_t(y) * stride; }
};

// A panel-order destination: out + j * stride + i.
template <class T> struct Target {
    T* data = nullptr;
    std::size_t stride = 0;
    T* row(int j) const { return data + std::size_t(j) * stride; }
};

// Out[c][r] = in[r][c] for one block, element by element.
template <class T>
void TransposeBlock(const T* in, int columns, int r0, int r1, int c0, int c1, Target<T> out) {
    for (int c = c0; c < c1; ++c) {
        T* dst = out.row(c);
        for (int r = r0; r < r1; ++r)
            dst[r] = in[std::size_t(r) * columns + c];
    }
}

#if defined(__SSE2__)
// Eight rows of eight 16-bit values turned in registers: three rounds of interleaving.
void Transpose8x8(const std::uint16_t* in, std::size_t inStride, std::uint16_t* out,
                  std::size_t outStride) {
    __m128i a[8], b[8];
    for (int k = 0; k < 8; ++k)
        a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * inStride));
    for (int k = 0; k < 4; ++k) {
        b[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
        b[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k) {
        a[4 * k] = _mm_unpacklo_epi32(b[4 * k], b[4 * k + 2]);
        a[4 * k + 1] = _mm_unpackhi_epi32(b[4 * k], b[4 * k + 2]);
        a[4 * k + 2] = _mm_unpacklo_epi32(b[4 * k + 1], b[4 * k + 3]);
        a[4 * k + 3] = _mm_unpackhi_epi32(b[4 * k + 1], b[4 * k + 3]);
    }
    // a[k] holds columns 2k and 2k + 1 of rows 0 to 3, a[k + 4] the same of rows 4 to 7.
    for (int k = 0; k < 8; ++k) {
        const __m128i top = a[k / 2], bottom = a[k / 2 + 4];
        const __m128i v =
            k % 2 == 0 ? _mm_unpacklo_epi64(top, bottom) : _mm_unpackhi_epi64(top, bottom);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * outStride), v);
    }
}

void Transpose4x4(const std::uint32_t* in, std::size_t inStride, std::uint32_t* out,
                  std::size_t outStride) {
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + inStride));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * inStride));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * inStride));
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(t0, t2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + outStride), _mm_unpackhi_epi64(t0, t2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * outStride), _mm_unpacklo_epi64(t1, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * outStride), _mm_unpackhi_epi64(t1, t3));
}
#endif

// Out[c][r] = in[r][c] for the out rows c in outRows: whole register blocks where the processor
// has them, the edges one by one.
template <class T> void Transpose(const T* in, int rows, int columns, Target<T> out, Rows outRows) {
#if defined(__SSE2__)
    constexpr int n = sizeof(T) == 2 ? 8 : 4;
    // Parts start on block boundaries, so that no block is shared by two parts.
    const int c0 = outRows.first + (n - outRows.first % n) % n;
    const int c1 = std::max(c0, outRows.end - outRows.end % n);
    const int rowsInBlocks = rows - rows % n;
    for (int r = 0; r < rowsInBlocks; r += n)
        for (int c = c0; c < c1; c += n) {
            if constexpr (sizeof(T) == 2)
                Transpose8x8(in + std::size_t(r) * columns + c, std::size_t(columns),
                             out.row(c) + r, out.stride);
            else
                Transpose4x4(in + std::size_t(r) * columns + c, std::size_t(columns),
                             out.row(c) + r, out.stride);
        }
    TransposeBlock(in, columns, 0, rowsInBlocks, outRows.first, std::min(c0, outRows.end), out);
    TransposeBlock(in, columns, 0, rowsInBlocks, std::max(c1, c0), outRows.end, out);
    TransposeBlock(in, columns, rowsInBlocks, rows, outRows.first, outRows.end, out);
#else
    TransposeBlock(in, columns, 0, rows, outRows.first, outRows.end, out);
#endif
}

// The whole of in turned, in parts when a runner is given.
template <class T>
void TransposeAll(const T* in, int rows, int columns, Target<T> out, const RunParts* run) {
    ForRows(run, columns, [&](int, Rows part) { Transpose(in, rows, columns, out, part); });
}

// A grey level (or the frame itself) with rows and columns swapped.
LevelPtr TurnGrey(const PixelData& px, const Level* from, const RunParts* run) {
    const int w = from ? from->width : px.width;
    const int h = from ? from->height : px.height;
    auto level = std::make_shared<Level>();
    level->width = h;
    level->height = w;
    const std::size_t n = std::size_t(w) * h;
    if (px.format == PixelData::Format::Gray16) {
        level->grey16.resize(n);
        TransposeAll(from ? from->grey16.data() : px.gray16(), h, w,
                     Target<std::uint16_t>{level->grey16.data(), std::size_t(h)}, run);
    } else {
        level->grey8.resize(n);
        const std::uint8_t* src = from ? from->grey8.data() : px.bytes.data();
        const Target<std::uint8_t> out{level->grey8.data(), std::size_t(h)};
        ForRows(run, w,
                [&](int, Rows part) { TransposeBlock(src, w, 0, h, part.first, part.end, out); });
    }
    return level;
}

std::uint16_t GreyOf(std::uint16_t v, std::uint16_t flip) {
    return std::uint16_t(v ^ flip);
}
std::uint16_t GreyOf(std::uint8_t v, std::uint8_t) {
    return v;
}

// Nearest neighbour along source rows. Turned, the grid's rows are the panel's columns: each
// is one source row read in order, and the grid is transposed in blocks afterwards (reading
// down the source instead would miss the cache at every pixel).
template <class T, class Out, class Convert>
void Nearest(Frame<T> f, const Axis& xa, const Axis& ya, Target<Out> grid, Convert convert,
             Rows rows) {
    for (int j = rows.first; j < rows.end; ++j) {
        const T* row = f.row(ya.index[j]);
        Out* dst = grid.row(j);
        for (int i = 0; i < xa.count(); ++i)
            dst[i] = convert(row[xa.index[i]]);
    }
}

// The source columns [first, end) that the x axis reaches.
std::pair<int, int> Reach(const Axis& xa) {
    int first = std::numeric_limits<int>::max(), end = 0;
    for (int k = 0; k < xa.count(); ++k) {
        first = std::min(first, xa.index[k]);
        end = std::max(end, xa.next[k]);
    }
    return {first, std::max(first, end)};
}

// Division by the number of pixels of a bin as a multiplication: out = (s * m + 2^31) >> 32
// with m = 2^32 / count, exact to far below one grey step for every 16-bit sum. Bins of one
// render take only a few sizes, so the factors are looked up by the bin's width.
class BinDivisor {
public:
    explicit BinDivisor(const Axis& xa) {
        for (int a = 0; a < xa.count(); ++a) {
            lowest_ = std::min(lowest_, xa.next[a] - xa.index[a]);
            highest_ = std::max(highest_, xa.next[a] - xa.index[a]);
        }
        factors_.resize(std::size_t(std::max(0, highest_ - lowest_ + 1)));
    }
    void setRows(int rows) {
        for (std::size_t k = 0; k < factors_.size(); ++k) {
            const std::uint64_t count = std::uint64_t(rows) * std::uint64_t(lowest_ + int(k));
            factors_[k] = ((std::uint64_t(1) << 32) + count / 2) / count;
        }
    }
    std::uint32_t divide(std::uint64_t sum, int width) const {
        return std::uint32_t((sum * factors_[std::size_t(width - lowest_)] + (1u << 31)) >> 32);
    }

private:
    int lowest_ = std::numeric_limits<int>::max();
    int highest_ = 0;
    std::vector<std::uint64_t> factors_;
};

// One grid row of bin averages from the running sums. The loop is left scalar on purpose: its
// reads go through index arrays, and the vectoriser's emulated gathers and 64-bit products are
// slower than plain loads and one multiplication.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void DivideBins(const std::uint32_t* sums, const Axis& xa, const BinDivisor& divisor,
                std::uint16_t* out) {
    const int* index = xa.index.data();
    const int* next = xa.next.data();
    for (int a = 0; a < xa.count(); ++a)
        out[a] = std::uint16_t(divisor.divide(sums[next[a]] - sums[index[a]], next[a] - index[a]));
}

// Area average: the source rows of a grid row are summed column by column (in memory order,
// vectorised), a running sum along the row follows, and each bin is the difference of two
// running sums. A bin holds at most a few thousand pixels (reductions below a half average a
// reduced level), so its sum fits the 32-bit wrap-around arithmetic exactly.
template <class T>
void AreaGrey(Frame<T> f, const Axis& xa, const Axis& ya, Target<std::uint16_t> grid, Rows rows) {
    const auto [first, end] = Reach(xa);
    const int n = end - first;
    std::vector<std::uint32_t> acc(static_cast<std::size_t>(n) + 1);
    BinDivisor divisor(xa);
    for (int b = rows.first; b < rows.end; ++b) {
        const int y0 = ya.index[b], y1 = ya.next[b];
        const T* row = f.row(y0) + first;
        for (int k = 0; k < n; ++k)
            acc[k + 1] = GreyOf(row[k], f.flip);
        for (int y = y0 + 1; y < y1; ++y) {
            row = f.row(y) + first;
            for (int k = 0; k < n; ++k)
                acc[k + 1] += GreyOf(row[k], f.flip);
        }
        acc[0] = 0;
        for (int k = 1; k <= n; ++k)
            acc[k] += acc[k - 1];
        divisor.setRows(y1 - y0);
        DivideBins(acc.data() - first, xa, divisor, grid.row(b));
    }
}

void AreaColour(Frame<std::uint32_t> f, const Axis& xa, const Axis& ya, Target<std::uint32_t> grid,
                Rows rows) {
    const auto [first, end] = Reach(xa);
    const std::size_t n = std::size_t(end - first) * 4; // bytes B, G, R, A of each word
    std::vector<std::uint32_t> acc(n + 4);
    BinDivisor divisor(xa);
    const int columns = xa.count();
    for (int b = rows.first; b < rows.end; ++b) {
        const int y0 = ya.index[b], y1 = ya.next[b];
        auto bytes = [&](int y) { return reinterpret_cast<const std::uint8_t*>(f.row(y) + first); };
        const std::uint8_t* row = bytes(y0);
        for (std::size_t k = 0; k < n; ++k)
            acc[k + 4] = row[k];
        for (int y = y0 + 1; y < y1; ++y) {
            row = bytes(y);
            for (std::size_t k = 0; k < n; ++k)
                acc[k + 4] += row[k];
        }
        acc[0] = acc[1] = acc[2] = acc[3] = 0;
        for (std::size_t k = 4; k < n + 4; ++k)
            acc[k] += acc[k - 4];
        divisor.setRows(y1 - y0);
        const std::uint32_t* sums = acc.data() - std::size_t(first) * 4;
        std::uint32_t* out = grid.row(b);
        for (int a = 0; a < columns; ++a) {
            const int lo = xa.index[a], hi = xa.next[a];
            const std::uint32_t* p = sums + std::size_t(lo) * 4;
            const std::uint32_t* q = sums + std::size_t(hi) * 4;
            auto channel = [&](int c) { return divisor.divide(q[c] - p[c], hi - lo); };
            out[a] = Pack(channel(2), channel(1), channel(0));
        }
    }
}

// Bilinear taps in two passes: each needed source row is interpolated along x once (kept for
// the next grid row, which usually needs it again), then two such rows are blended along y.
template <class Row, class Interpolate> class RowPair {
public:
    RowPair(std::size_t length, Interpolate interpolate)
        : buffers_{std::vector<Row>(length), std::vector<Row>(length)}, interpolate_(interpolate) {}
    // The interpolated row y, not overwriting the one of row keep.
    const Row* at(int y, int keep) {
        for (int k = 0; k < 2; ++k)
            if (held_[k] == y)
                return buffers_[k].data();
        const int k = held_[0] == keep ? 1 : 0;
        interpolate_(y, buffers_[k].data());
        held_[k] = y;
        return buffers_[k].data();
    }

private:
    std::vector<Row> buffers_[2];
    int held_[2] = {-1, -1};
    Interpolate interpolate_;
};

template <class T>
void BilinearGrey(Frame<T> f, const Axis& xa, const Axis& ya, Target<std::uint16_t> grid,
                  Rows part) {
    const int columns = xa.count();
    RowPair<std::uint32_t, std::function<void(int, std::uint32_t*)>> rows(
        static_cast<std::size_t>(columns), [&](int y, std::uint32_t* h) {
            const T* row = f.row(y);
            for (int a = 0; a < columns; ++a) {
                const std::uint32_t w = xa.weight[a];
                h[a] = std::uint32_t(GreyOf(row[xa.index[a]], f.flip)) * (kWeightOne - w) +
                       std::uint32_t(GreyOf(row[xa.next[a]], f.flip)) * w;
            }
        });
    for (int b = part.first; b < part.end; ++b) {
        const std::uint32_t* top = rows.at(ya.index[b], -1);
        const std::uint32_t* bottom = rows.at(ya.next[b], ya.index[b]);
        const std::uint32_t wy = ya.weight[b];
        std::uint16_t* out = grid.row(b);
        // At most 65535 * 256 * 256 + 32768, which still fits 32 bits.
        for (int a = 0; a < columns; ++a)
            out[a] = std::uint16_t((top[a] * (kWeightOne - wy) + bottom[a] * wy + 32768u) >> 16);
    }
}

// Colour: both passes round to 8 bits a channel, so the blend along y runs over the bytes of
// packed words in 16-bit lanes.
void BilinearColour(Frame<std::uint32_t> f, const Axis& xa, const Axis& ya,
                    Target<std::uint32_t> grid, Rows part) {
    const int columns = xa.count();
    RowPair<std::uint32_t, std::function<void(int, std::uint32_t*)>> rows(
        static_cast<std::size_t>(columns), [&](int y, std::uint32_t* h) {
            const std::uint32_t* row = f.row(y);
            for (int a = 0; a < columns; ++a) {
                const std::uint32_t w = xa.weight[a], v = kWeightOne - w;
                const std::uint32_t p = row[xa.index[a]], q = row[xa.next[a]];
                const std::uint32_t rb =
                    (((p & 0xff00ffu) * v + (q & 0xff00ffu) * w + 0x800080u) >> 8) & 0xff00ffu;
                const std::uint32_t g =
                    (((p & 0xff00u) * v + (q & 0xff00u) * w + 0x8000u) >> 8) & 0xff00u;
                h[a] = 0xff000000u | rb | g;
            }
        });
    for (int b = part.first; b < part.end; ++b) {
        const auto* top = reinterpret_cast<const std::uint8_t*>(rows.at(ya.index[b], -1));
        const auto* bottom =
            reinterpret_cast<const std::uint8_t*>(rows.at(ya.next[b], ya.index[b]));
        const std::uint16_t wy = ya.weight[b], vy = std::uint16_t(kWeightOne - wy);
        auto* out = reinterpret_cast<std::uint8_t*>(grid.row(b));
        const std::size_t n = std::size_t(columns) * 4;
        for (std::size_t k = 0; k < n; ++k)
            out[k] = std::uint8_t((top[k] * vy + bottom[k] * wy + 128) >> 8);
    }
}

// ---- edge enhancement ----

// Box blur of a plane with running sums, along rows then along columns (whole rows at a time).
std::vector<std::uint16_t> BoxBlur(const std::uint16_t* v, int w, int h, int r) {
    std::vector<std::uint16_t> across(std::size_t(w) * h), out(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint16_t* src = v + std::size_t(y) * w;
        std::uint16_t* dst = across.data() + std::size_t(y) * w;
        std::uint32_t s = 0;
        int n = 0;
        for (int x = 0; x < std::min(r, w); ++x, ++n)
            s += src[x];
        for (int x = 0; x < w; ++x) {
            if (x + r < w) {
                s += src[x + r];
                ++n;
            }
            if (x - r - 1 >= 0) {
                s -= src[x - r - 1];
                --n;
            }
            dst[x] = std::uint16_t((s + std::uint32_t(n / 2)) / std::uint32_t(n));
        }
    }
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(w), 0);
    int n = 0;
    auto addRow = [&](int y, bool add) {
        const std::uint16_t* row = across.data() + std::size_t(y) * w;
        if (add)
            for (int x = 0; x < w; ++x)
                sums[x] += row[x];
        else
            for (int x = 0; x < w; ++x)
                sums[x] -= row[x];
        n += add ? 1 : -1;
    };
    for (int y = 0; y < std::min(r, h); ++y)
        addRow(y, true);
    for (int y = 0; y < h; ++y) {
        if (y + r < h)
            addRow(y + r, true);
        if (y - r - 1 >= 0)
            addRow(y - r - 1, false);
        const float inv = 1.0f / float(n);
        std::uint16_t* dst = out.data() + std::size_t(y) * w;
        for (int x = 0; x < w; ++x)
            dst[x] = std::uint16_t(float(sums[x]) * inv + 0.5f);
    }
    return out;
}

// Adds back the detail the blur removes: v + amount * (v - blur).
void SharpenPlane(std::uint16_t* v, int w, int h, int radius, double strength, int maxValue) {
    const std::vector<std::uint16_t> blur = BoxBlur(v, w, h, radius);
    const float amount = float(strength / 100.0);
    const std::size_t n = std::size_t(w) * h;
    for (std::size_t k = 0; k < n; ++k) {
        const float out = float(v[k]) + amount * (float(v[k]) - float(blur[k]));
        v[k] = std::uint16_t(std::clamp(out + 0.5f, 0.0f, float(maxValue)));
    }
}

void Sharpen(RenderSample& s, const RenderParams& p, int maxValue) {
    const int w = s.rect.width();
    const int h = s.rect.height();
    const int radius = std::max(1, int(std::lround(p.edgeLength * p.view.zoom)));
    if (s.colour.isNull()) {
        SharpenPlane(s.grey.data(), w, h, radius, p.edgeStrength, maxValue);
        return;
    }
    std::vector<std::uint16_t> plane(std::size_t(w) * h);
    auto word = [&](int x, int y) -> std::uint32_t& {
        return reinterpret_cast<std::uint32_t*>(s.colour.scanLine(s.rect.y() + y))[s.rect.x() + x];
    };
    for (int shift : {16, 8, 0}) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                plane[std::size_t(y) * w + x] = std::uint16_t((word(x, y) >> shift) & 0xffu);
        SharpenPlane(plane.data(), w, h, radius, p.edgeStrength, 255);
        const std::uint32_t keep = ~(0xffu << shift);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                word(x, y) =
                    (word(x, y) & keep) | (std::uint32_t(plane[std::size_t(y) * w + x]) << shift);
    }
}

// ---- sampling ----

// Runs a kernel over the grid in parts: straight into the panel-order target, or, turned, into
// a grid whose rows are the panel's columns (w rows of h), transposed afterwards.
template <class Out, class Kernel>
void RunOriented(int w, int h, bool odd, Target<Out> out, const RunParts* run, Kernel kernel) {
    if (!odd) {
        ForRows(run, h, [&](int, Rows rows) { kernel(out, rows); });
        return;
    }
    Buffer<Out> grid;
    grid.resize(std::size_t(w) * h);
    const Target<Out> turned{grid.data(), std::size_t(h)};
    ForRows(run, w, [&](int, Rows rows) { kernel(turned, rows); });
    TransposeAll(grid.data(), w, h, out, run);
}

// Grey samples: xa runs along the frame's rows; odd: along the panel's rows (the grid is
// transposed into panel order), else along its columns.
template <class T>
void SampleGrey(Frame<T> f, const Axis& xa, const Axis& ya, bool odd, Kernel kernel,
                RenderSample& s, const RunParts* run) {
    const int w = s.rect.width(), h = s.rect.height();
    s.grey.resize(std::size_t(w) * h);
    const Target<std::uint16_t> out{s.grey.data(), std::size_t(w)};
    RunOriented(w, h, odd, out, run, [&](Target<std::uint16_t> grid, Rows rows) {
        if (kernel == Kernel::Nearest)
            Nearest(
                f, xa, ya, grid, [flip = f.flip](T v) { return GreyOf(v, flip); }, rows);
        else if (kernel == Kernel::Area)
            AreaGrey(f, xa, ya, grid, rows);
        else
            BilinearGrey(f, xa, ya, grid, rows);
    });
}

void SampleColour(Frame<std::uint32_t> f, const Axis& xa, const Axis& ya, bool odd, Kernel kernel,
                  RenderSample& s, const RunParts* run) {
    const int w = s.rect.width(), h = s.rect.height();
    s.colour = QImage(s.panel, QImage::Format_RGB32);
    const QRect all(QPoint(0, 0), s.panel);
    if (s.rect != all)
        s.colour.fill(Qt::black);
    const Target<std::uint32_t> out{
        reinterpret_cast<std::uint32_t*>(s.colour.scanLine(s.rect.y())) + s.rect.x(),
        std::size_t(s.colour.bytesPerLine() / 4)};
    RunOriented(w, h, odd, out, run, [&](Target<std::uint32_t> grid, Rows rows) {
        if (kernel == Kernel::Nearest)
            Nearest(
                f, xa, ya, grid, [](std::uint32_t v) { return v; }, rows);
        else if (kernel == Kernel::Area)
            AreaColour(f, xa, ya, grid, rows);
        else
            BilinearColour(f, xa, ya, grid, rows);
    });
}

void GreyRange(RenderSample& s, const RunParts* run) {
    if (s.grey.empty())
        return;
    std::uint16_t lows[kMostParts], highs[kMostParts];
    const int w = s.rect.width();
    const int parts = ForRows(run, s.rect.height(), [&](int part, Rows rows) {
        std::uint16_t lo = 65535, hi = 0;
        const std::uint16_t* v = s.grey.data();
        for (std::size_t k = std::size_t(rows.first) * w; k < std::size_t(rows.end) * w; ++k) {
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
        }
        lows[part] = lo;
        highs[part] = hi;
    });
    s.lowest = *std::min_element(lows, lows + parts);
    s.highest = *std::max_element(highs, highs + parts);
}

RenderWork MakeSample(const PixelData& px, const RenderParams& params, QSize panel,
                      RenderFramesPtr frames, const RunParts* run) {
    auto s = std::make_shared<RenderSample>();
    const ViewTransform& t = params.view;
    s->data = px.bytes.data();
    s->bytes = px.bytes.size();
    s->format = px.format;
    s->view = t;
    s->panel = panel;
    s->quality = params.quality;
    s->edgeStrength = params.edgeStrength;
    s->edgeLength = params.edgeLength;
    s->rect = CoveredPanelRect(t, panel);
    if (s->rect.isEmpty()) {
        if (px.isColor()) {
            s->colour = QImage(panel, QImage::Format_RGB32);
            s->colour.fill(Qt::black);
        }
        return {s, frames};
    }
    const bool quality = params.quality == RenderQuality::Quality;
    // Far below full size both qualities read a reduced level: a quarter of the memory to
    // read for the fast frame too, and a kinder picture than every third pixel.
    const int levels = LevelsFor(px, t.zoom);
    const bool odd = t.rotation & 1;
    // A turned copy pays off for panels, not for a small glass: there the samples are turned
    // afterwards instead (the integer sums are the same either way).
    const bool fits = frames && frames->data == px.bytes.data() && frames->bytes == px.bytes.size();
    const bool turnedCopy =
        odd && !px.isColor() &&
        ((fits && int(frames->turned.size()) > levels && frames->turned[std::size_t(levels)]) ||
         qint64(s->rect.width()) * s->rect.height() >= kTurnedCopyArea);
    frames = EnsureFrames(px, std::move(frames), levels, turnedCopy ? levels : -1, run);
    // The view of the level the samples come from: its size, the zoom on it.
    ViewTransform lt = t;
    const Level* level = levels > 0     ? frames->halves[std::size_t(levels - 1)].get()
                         : px.isColor() ? frames->packed.get()
                                        : nullptr;
    if (levels > 0) {
        lt.source = QSize(level->width, level->height);
        lt.zoom = t.zoom * double(1 << levels);
    }
    const Kernel kernel = !quality        ? Kernel::Nearest
                          : lt.zoom < 1.0 ? Kernel::Area
                                          : Kernel::Bilinear;
    const int lenX = lt.source.width(), lenY = lt.source.height();
    // The panel's columns run along source x unless the image is turned a quarter.
    const Axis cols =
        MakeAxis(lt, s->rect.x(), s->rect.width(), lt.scrollX, true, odd ? lenY : lenX, kernel);
    const Axis rows =
        MakeAxis(lt, s->rect.y(), s->rect.height(), lt.scrollY, false, odd ? lenX : lenY, kernel);
    const Axis& xa = odd ? rows : cols;
    const Axis& ya = odd ? cols : rows;
    const std::size_t stride = std::size_t(lenX);
    if (px.isColor()) {
        SampleColour({level->rgb.data(), stride, 0}, xa, ya, odd, kernel, *s, run);
    } else if (turnedCopy) {
        // The turned copy's rows run along the panel's rows: read like a straight image.
        const Level& turned = *frames->turned[std::size_t(levels)];
        const std::size_t turnedStride = std::size_t(turned.width);
        if (px.format == PixelData::Format::Gray16)
            SampleGrey<std::uint16_t>(
                {turned.grey16.data(), turnedStride, std::uint16_t(px.isSigned ? 0x8000u : 0u)}, ya,
                xa, false, kernel, *s, run);
        else
            SampleGrey<std::uint8_t>({turned.grey8.data(), turnedStride, 0}, ya, xa, false, kernel,
                                     *s, run);
    } else if (px.format == PixelData::Format::Gray16) {
        const std::uint16_t flip = px.isSigned ? 0x8000u : 0u;
        SampleGrey<std::uint16_t>({level ? level->grey16.data() : px.gray16(), stride, flip}, xa,
                                  ya, odd, kernel, *s, run);
    } else {
        SampleGrey<std::uint8_t>({level ? level->grey8.data() : px.bytes.data(), stride, 0}, xa, ya,
                                 odd, kernel, *s, run);
    }
    if (params.edgeStrength != 0 && params.edgeLength > 0)
        Sharpen(*s, params, px.format == PixelData::Format::Gray16 ? 65535 : 255);
    GreyRange(*s, run);
    return {s, frames};
}

// ---- window ----

// The window function of grey-scale presentation for the table entries [from, to].
void FillWindowTable(RenderCache::Lut& l, int from, int to) {
    const int offset = (l.format == PixelData::Format::Gray16 && l.isSigned) ? 32768 : 0;
    const double w = std::max(1.0, double(l.width));
    const double c = l.level;
    const double low = c - 0.5 - (w - 1) / 2;
    const double high = c - 0.5 + (w - 1) / 2;
    const bool invert = l.invert != l.monochrome1;
    const double scale = w > 1 ? 255.0 / (w - 1) : 0;
    for (int v = from; v <= to; ++v) {
        const double m = (v - offset) * l.slope + l.intercept;
        int g;
        if (m <= low)
            g = 0;
        else if (m > high)
            g = 255;
        else
            g = w > 1 ? std::clamp(int((m - (c - 0.5)) * scale + 128.0), 0, 255) : 255;
        if (invert)
            g = 255 - g;
        l.table[std::size_t(v)] = std::uint8_t(g);
    }
}

// The table for the window, filled only over the values the sample holds: a drag changes the
// window every frame, and a 14-bit image needs a quarter of the 65536 entries.
const RenderCache::Lut& WindowTable(const PixelData& px, const RenderParams& params,
                                    const RenderSample& s, RenderCache& cache) {
    auto& l = cache.lut;
    if (!l)
        l = std::make_unique<RenderCache::Lut>();
    const int width = std::abs(params.windowWidth);
    const bool same =
        l->format == px.format && l->isSigned == px.isSigned && l->monochrome1 == px.monochrome1 &&
        l->slope == px.rescaleSlope && l->intercept == px.rescaleIntercept && l->width == width &&
        l->level == params.windowLevel && l->invert == params.invert && !l->table.empty();
    const bool built = l->lowest <= l->highest;
    const bool needed = s.lowest <= s.highest;
    if (same && (!needed || (built && l->lowest <= s.lowest && l->highest >= s.highest)))
        return *l;
    if (!same) {
        l->format = px.format;
        l->isSigned = px.isSigned;
        l->monochrome1 = px.monochrome1;
        l->slope = px.rescaleSlope;
        l->intercept = px.rescaleIntercept;
        l->width = width;
        l->level = params.windowLevel;
        l->invert = params.invert;
        l->lowest = 1;
        l->highest = 0;
        l->table.resize(px.format == PixelData::Format::Gray16 ? 65536 : 256);
    }
    if (needed) {
        if (l->lowest > l->highest) {
            FillWindowTable(*l, s.lowest, s.highest);
            l->lowest = s.lowest;
            l->highest = s.highest;
        } else {
            if (s.lowest < l->lowest)
                FillWindowTable(*l, s.lowest, l->lowest - 1);
            if (s.highest > l->highest)
                FillWindowTable(*l, l->highest + 1, s.highest);
            l->lowest = std::min(l->lowest, s.lowest);
            l->highest = std::max(l->highest, s.highest);
        }
    }
    ++l->generation;
    return *l;
}

// Blackens what lies outside r. known: the rectangle outside which the image is already black
// (an invalid one when nothing is known), so that only what the last frame covered and this one
// does not is written.
void FillOutside(QImage& out, const QRect& known, const QRect& r) {
    const QRect panel = out.rect();
    const QRegion stale =
        (known.isValid() && panel.contains(known) ? QRegion(known) : QRegion(panel))
            .subtracted(QRegion(r));
    for (const QRect& part : stale) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
            std::fill(line + part.left(), line + part.left() + part.width(), 0xff000000u);
        }
    }
}

bool Renderable(const PixelData& pixels, const RenderParams& params) {
    return ValidPixels(pixels) && params.view.zoom > 0 && std::isfinite(params.view.zoom);
}

} // namespace

RenderWork SamplePixels(const PixelData& pixels, const RenderParams& in, QSize panel,
                        RenderFramesPtr frames, const RunParts* run) {
    RenderParams params = in;
    params.view.source = QSize(pixels.width, pixels.height);
    if (panel.isEmpty() || !Renderable(pixels, params))
        return {nullptr, std::move(frames)};
    return MakeSample(pixels, params, panel, std::move(frames), run);
}

bool RenderCache::holds(const PixelData& pixels, const RenderParams& in, QSize panel) const {
    RenderParams params = in;
    params.view.source = QSize(pixels.width, pixels.height);
    const RenderSamplePtr& s = params.quality == RenderQuality::Fast ? fast : quality;
    return s && SampleFits(*s, pixels, params, panel);
}

void RenderCache::adopt(RenderWork work) {
    if (work.frames && (!frames || work.frames->halves.size() >= frames->halves.size() ||
                        work.frames->data != frames->data))
        frames = std::move(work.frames);
    if (work.sample)
        (work.sample->quality == RenderQuality::Fast ? fast : quality) = std::move(work.sample);
}

QImage RenderImage(const PixelData& pixels, const RenderParams& in, QSize panel, RenderCache* cache,
                   const RunParts* run) {
    if (panel.width() <= 0 || panel.height() <= 0)
        return {};
    RenderParams params = in;
    params.view.source = QSize(pixels.width, pixels.height);
    if (!Renderable(pixels, params)) {
        QImage out(panel, QImage::Format_RGB32);
        out.fill(Qt::black);
        return out;
    }
    RenderCache local;
    RenderCache& c = cache ? *cache : local;
    RenderSamplePtr& slot = params.quality == RenderQuality::Fast ? c.fast : c.quality;
    if (!slot || !SampleFits(*slot, pixels, params, panel)) {
        RenderWork work = MakeSample(pixels, params, panel, c.frames, run);
        c.frames = std::move(work.frames);
        slot = std::move(work.sample);
    }
    const RenderSample& s = *slot;
    const bool colour = !s.colour.isNull();
    // A colour image without inversion is its sample: no pass over the pixels at all.
    if (colour && !params.invert)
        return s.colour;
    const RenderCache::Lut* lut = colour ? nullptr : &WindowTable(pixels, params, s, c);
    const std::uint64_t lutKey = colour ? 0 : lut->generation;
    if (c.output.size() == panel && c.outputSample == slot && c.outputLut == lutKey)
        return c.output;

    QImage out = std::move(c.output);
    c.output = QImage();
    if (colour) {
        // Inverted colour: every word of the sample, black margins too, turned over.
        out = QImage(panel, QImage::Format_RGB32);
        const std::size_t line = std::size_t(out.bytesPerLine() / 4);
        const auto* src = reinterpret_cast<const std::uint32_t*>(s.colour.constBits());
        auto* dst = reinterpret_cast<std::uint32_t*>(out.bits());
        ForRows(run, panel.height(), [=](int, Rows rows) {
            for (std::size_t k = rows.first * line; k < rows.end * line; ++k)
                dst[k] = src[k] ^ 0x00ffffffu;
        });
        c.outputRect = QRect();
    } else {
        if (out.size() != panel || out.format() != QImage::Format_RGB32) {
            out = QImage(panel, QImage::Format_RGB32);
            c.outputRect = QRect(); // nothing of it is black yet
        }
        const QRect r = s.rect;
        if (c.outputRect != r)
            FillOutside(out, c.outputRect, r);
        const int w = r.width();
        const std::uint8_t* table = lut->table.data();
        uchar* bits = out.bits(); // detached once here, not in every part
        const qsizetype line = out.bytesPerLine();
        const std::uint16_t* grey = s.grey.data();
        const int top = r.y(), left = r.x();
        // Everything the loop needs by value: the stores could alias what a capture refers to.
        ForRows(run, r.height(), [=](int, Rows rows) {
            for (int j = rows.first; j < rows.end; ++j) {
                auto* dst = reinterpret_cast<std::uint32_t*>(bits + (top + j) * line) + left;
                const std::uint16_t* src = grey + std::size_t(j) * w;
                for (int i = 0; i < w; ++i)
                    dst[i] = 0xff000000u | (std::uint32_t(table[src[i]]) * 0x010101u);
            }
        });
        c.outputRect = r;
    }
    if (cache) {
        c.output = out;
        c.outputSample = slot;
        c.outputLut = lutKey;
    }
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
