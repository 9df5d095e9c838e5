// The movie decoder on libavformat and libavcodec: the demuxer chosen by the first bytes, fed by
// our own reader of a regular file or of memory, and every operation under a deadline.
#include "dicomnet/MovieDecoder.h"

#include "dicomnet/DicomFiles.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace torvelle {

namespace {

using Clock = std::chrono::steady_clock;

// How long one operation may read: generous for a local file, short enough that a file that
// keeps a demuxer busy gives up before anyone waits for it.
constexpr std::chrono::seconds kOpenTime{10};
// The budget of one call to next, which may read several packets before a frame comes out.
constexpr std::chrono::seconds kFrameTime{5};
// The budget of a pass over the whole movie, as countFrames and copyElementaryStream make it.
constexpr std::chrono::seconds kCountTime{120};
constexpr int kIoBufferSize = 64 * 1024;
// Enough of the stream to find the sequence header of an MPEG video.
constexpr int64_t kProbeBytes = 5 * 1024 * 1024;

QString AvText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// The demuxer by the stream's first bytes: a pack header opens a program stream, a sequence
// header an MPEG elementary stream, an access unit delimiter, parameter set or SEI unit an H.264
// elementary stream, a file type box (in older QuickTime files a movie, media or padding box)
// an MP4 file. Anything else is no movie this layer opens.
const char* DemuxerFor(const std::uint8_t* head, size_t size) {
    // An MP4 box starts with 4 bytes of length and then 4 characters of type, so 8 bytes are
    // needed to tell.
    if (size >= 8) {
        const std::string box(reinterpret_cast<const char*>(head + 4), 4);
        if (box == "ftyp" || box == "moov" || box == "mdat" || box == "wide" || box == "free")
            return "mov";
    }
    // A start code is two or three zero bytes, a 1 and the code byte. For 00 00 00 01 67 there are
    // 3 zeros and the code is 0x67; its low five bits are 7, so the answer is h264. The bound on
    // the size makes sure that the code byte is there.
    size_t zeros = 0;
    while (zeros < size && head[zeros] == 0)
        ++zeros;
    if (zeros < 2 || zeros > 3 || zeros + 1 >= size || head[zeros] != 1)
        return nullptr;
    const std::uint8_t code = head[zeros + 1];
    // These two codes have the top bit set, while the H.264 test below wants it clear, so the
    // kinds cannot be confused. They are accepted after exactly two zeros.
    if (zeros == 2 && code == 0xBA)
        return "mpeg";
    if (zeros == 2 && code == 0xB3)
        return "mpegvideo";
    const int unit = code & 0x1F;
    if ((code & 0x80) == 0 && (unit == 9 || unit == 7 || unit == 6))
        return "h264";
    return nullptr;
}

bool IsMp4Demuxer(const char* name) {
    return std::strcmp(name, "mov") == 0;
}

// The codecs each kind of container may bring: MPEG streams hold MPEG video, MP4 files and
// H.264 elementary streams H.264.
bool CodecFitsContainer(AVCodecID codec, const char* demuxer) {
    if (IsMp4Demuxer(demuxer) || std::strcmp(demuxer, "h264") == 0)
        return codec == AV_CODEC_ID_H264;
    return codec == AV_CODEC_ID_MPEG2VIDEO || codec == AV_CODEC_ID_MPEG1VIDEO;
}

// More frames than any examination's movie has (over nine hours at 60 frames a second): an
// index that claims more is damaged, and FFmpeg would allocate its table before finding out.
constexpr std::uint64_t kMaxSamples = 2'000'000;
// The largest sample table read whole for the check: a table of kMaxSamples entries.
constexpr std::uint64_t kMaxTableBytes = 8 * kMaxSamples + 16;

} // namespace

// 720 x 576 at 25 frames a second fits and so does 720 x 480 at 29.97, but 720 x 576 at 29.97 does
// not, having more than 480 lines. The added 0.01 leaves room for rates that are not exact as
// floating point.
bool MovieFacts::mainProfileAtMainLevel() const {
    // Main level: up to 720 x 576 at 25 frames a second, 480 lines up to 30 (a rate of 29.97 is
    // 30 here); main or simple profile.
    const bool rateFits = frameRate <= 25.01 || (frameRate <= 30.01 && height <= 480);
    return codec == QLatin1String("mpeg2video") &&
           (profile == FF_PROFILE_MPEG2_MAIN || profile == FF_PROFILE_MPEG2_SIMPLE) &&
           (level == 8 || level == 10) && width <= 720 && height <= 576 && rateFits;
}

// Everything FFmpeg holds for one open movie, and the bytes it reads.
struct MovieSource {
    // A file is read through its descriptor, memory through the shared array.
    int fd = -1;
    // A QByteArray shares its data by reference count, so holding one here keeps the bytes alive
    // for as long as the source.
    QByteArray memory;
    // Taken once at opening, from fstat or the array. The bounds in Read, Seek, readAt and the
    // index check all use it.
    int64_t size = 0;
    int64_t position = 0;
    Clock::time_point deadline;
    // Stays true until startClock is called again, so after an FFmpeg call has failed it tells a
    // timeout from a damaged file.
    bool timedOut = false;
    // Set when pread fails. Errors are then reported as a file that cannot be read and not as a
    // damaged movie.
    int readErrno = 0;

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    // True once there is nothing more to feed the decoder. next sets it at the end of the stream;
    // countFrames and copyElementaryStream set it because they use up the packets. next then hands
    // out what the decoder still holds and stops.
    bool draining = false;
    int packetsRead = 0; // of the video, since the demuxer was opened
    QString path;        // for the texts of errors; empty for memory

    // Frees what belongs to FFmpeg but leaves the descriptor open; the destructor of MovieDecoder
    // closes that through closeFile before this runs.
    ~MovieSource() { closeDemuxer(); }

    // Puts the source back to its state before opening, keeping the descriptor, the memory and the
    // size, so that openDemuxer can start again on the same bytes. It may be called on a source
    // that is closed or half open.
    void closeDemuxer() {
        // sws_freeContext takes the pointer by value and cannot reset it, so the next line does;
        // the FFmpeg functions after it take its address and null it themselves.
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        // With AVFMT_FLAG_CUSTOM_IO, avformat_close_input leaves the reader alone, so it is freed
        // here, after the format context. FFmpeg may have exchanged the buffer, hence io->buffer
        // and not the one first allocated.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        stream = -1;
        draining = false;
        packetsRead = 0;
        // The next demuxer has to read from the first byte.
        position = 0;
    }

    void closeFile() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Must be called at the start of each operation; otherwise the deadline or the timeout of the
    // one before would still count.
    void startClock(std::chrono::seconds allowed) {
        deadline = Clock::now() + allowed;
        timedOut = false;
    }
    // Asked by both Read and Interrupt, so a demuxer is stopped whether it keeps reading or loops
    // without reading.
    bool late() {
        if (Clock::now() > deadline)
            timedOut = true;
        return timedOut;
    }

    QString name() const { return path.isEmpty() ? QStringLiteral("the movie stream") : path; }

    // The failure of an operation, named by the movie; the demuxer is closed. Always false.
    bool fail(DicomError& error, int number, const QString& why, DicomFailure reason) {
        error.set(number, QStringLiteral("Movie: %1: %2").arg(name(), why), reason);
        closeDemuxer();
        return false;
    }

    static int Read(void* opaque, uint8_t* buffer, int wanted) {
        auto* s = static_cast<MovieSource*>(opaque);
        // Checked before the bytes: past the deadline, even data held in memory is no longer
        // delivered.
        if (s->late())
            return AVERROR_EXIT;
        const int64_t left = s->size - s->position;
        if (left <= 0)
            return AVERROR_EOF;
        const int count = static_cast<int>(std::min<int64_t>(left, wanted));
        if (s->fd < 0) {
            std::memcpy(buffer, s->memory.constData() + s->position, static_cast<size_t>(count));
            s->position += count;
            return count;
        }
        // pread is given its offset and leaves the descriptor's own alone, so readAt and head can
        // use the same descriptor without disturbing the demuxer. It may return fewer bytes than
        // asked; the position moves by what really came.
        const ssize_t got = ::pread(s->fd, buffer, static_cast<size_t>(count), s->position);
        if (got < 0) {
            s->readErrno = errno;
            return AVERROR(errno);
        }
        // Nothing was read although the size promised more, as when the file has become shorter
        // since it was opened. This ends the stream instead of repeating the read.
        if (got == 0)
            return AVERROR_EOF;
        s->position += got;
        return static_cast<int>(got);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* s = static_cast<MovieSource*>(opaque);
        // FFmpeg asks for the size this way; the position does not move.
        if (whence == AVSEEK_SIZE)
            return s->size;
        const int how = whence & ~AVSEEK_FORCE;
        const int64_t base = how == SEEK_CUR ? s->position : how == SEEK_END ? s->size : 0;
        const int64_t target = base + offset;
        // The end itself is allowed: in 1000 bytes a target of 1000 passes and 1001 is refused
        // with the position unchanged.
        if (target < 0 || target > s->size)
            return AVERROR(EINVAL);
        s->position = target;
        return target;
    }

    static int Interrupt(void* opaque) { return static_cast<MovieSource*>(opaque)->late() ? 1 : 0; }

    // Reads count bytes or reports failure, without moving the position or asking the clock.
    bool readAt(int64_t offset, void* out, size_t count) const {
        // The remaining length is compared with the count instead of adding offset and count,
        // which could overflow for a large offset. With a size of 100, 8 bytes at 96 are refused
        // because 4 remain.
        if (offset < 0 || offset > size || size - offset < static_cast<int64_t>(count))
            return false;
        if (fd < 0) {
            std::memcpy(out, memory.constData() + offset, count);
            return true;
        }
        return ::pread(fd, out, count, offset) == static_cast<ssize_t>(count);
    }

    bool head(std::uint8_t* out, size_t count) const {
        if (size < static_cast<int64_t>(count))
            return false;
        if (fd < 0) {
            std::memcpy(out, memory.constData(), count);
            return true;
        }
        return ::pread(fd, out, count, 0) == static_cast<ssize_t>(count);
    }
};

namespace {

// The walk over an MP4 file's boxes down to its sample tables, before FFmpeg reads them: a file
// cut off before its index was written, an index that claims more samples than the file could
// hold, and a table that points past the end are named here instead of being allocated, sought
// or waited for.
class Mp4IndexCheck {
public:
    // Keeps a reference, so the source must outlive the check.
    explicit Mp4IndexCheck(const MovieSource& source) : s_(source) {}

    // Empty when the index fits the file, otherwise what is wrong with it.
    QString fault() {
        bool index = false;
        // At the top level the walk lets a box reach past the end of the file, so that this
        // visitor can name the box that was cut off. An index that lies inside the file is then
        // followed down to its tables.
        QString why = walk(0, s_.size, 0, [&](const Box& box) -> QString {
            if (box.type == "moov") {
                index = true;
                if (box.end > s_.size)
                    return QStringLiteral("the movie's index is cut off");
                return walkMovie(box, 1);
            }
            if (box.end > s_.size)
                return QStringLiteral("the file ends inside its %1 box: it was not written to "
                                      "the end")
                    .arg(QString::fromLatin1(box.type.c_str()));
            return QString();
        });
        // A missing index is reported only when the walk found no other fault, since a box cut off
        // earlier explains why nothing follows it.
        if (why.isEmpty() && !index)
            why = QStringLiteral("the file has no movie index (moov box): it was not finished");
        return why;
    }

private:
    struct Box {
        std::string type;
        int64_t payload = 0; // where its content begins
        int64_t end = 0;     // where the next box begins; may lie past the file's end
    };

    // Reads a big-endian number, as MP4 stores them. The casts come before the shifts so that a
    // high byte is not shifted into the sign of an int.
    static std::uint32_t Be32(const std::uint8_t* p) {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
               (std::uint32_t(p[2]) << 8) | p[3];
    }
    static std::uint64_t Be64(const std::uint8_t* p) {
        return (std::uint64_t(Be32(p)) << 32) | Be32(p + 4);
    }

    // Each box between begin and end to visit, in order; the first fault ends the walk.
    template <typename Visit> QString walk(int64_t begin, int64_t end, int depth, Visit visit) {
        // Bounds the recursion on files that nest boxes within boxes. The usual way from moov
        // through trak, mdia and minf into stbl reaches depth 5.
        if (depth > 8)
            return QStringLiteral("the file's boxes nest too deep");
        // A rest of fewer than 8 bytes cannot hold a header and ends the walk without a fault. A
        // box that reaches past the end makes the difference negative, which ends it too.
        for (int64_t at = begin; end - at >= 8;) {
            std::uint8_t header[16] = {};
            if (!s_.readAt(at, header, 8))
                return QStringLiteral("the file cannot be read");
            Box box;
            box.type.assign(reinterpret_cast<const char*>(header + 4), 4);
            // The first 4 bytes give the size with the header included. 1 means that a 64-bit size
            // follows the type, so the content starts at 16 instead of 8. A box at 0 with size 24
            // has its content at 8 and its successor at 24.
            std::uint64_t size = Be32(header);
            box.payload = at + 8;
            if (size == 1) {
                if (!s_.readAt(at + 8, header + 8, 8))
                    return QStringLiteral("the file ends inside a box header");
                size = Be64(header + 8);
                box.payload = at + 16;
            } else if (size == 0) {
                size = static_cast<std::uint64_t>(s_.size - at); // to the end of the file
            }
            // A box must at least cover its own header. That moves the walk forward by 8 bytes or
            // more each time, so it ends; a size of 4 would otherwise lead back into the same
            // header. The upper bound guards the signed addition below.
            if (size < static_cast<std::uint64_t>(box.payload - at) ||
                size > static_cast<std::uint64_t>(INT64_MAX / 2))
                return QStringLiteral("a box of the file has an impossible size");
            box.end = at + static_cast<int64_t>(size);
            // Below the top level a box has to stay inside its parent. At the top level the
            // visitor handles this case.
            if (depth > 0 && box.end > end)
                return QStringLiteral("the movie's index is cut off");
            QString why = visit(box);
            if (!why.isEmpty())
                return why;
            at = box.end;
        }
        return QString();
    }

    // Down the movie box to every track's sample table.
    QString walkMovie(const Box& parent, int depth) {
        // Descends through the containers on the way to a sample table and passes over other
        // boxes. The depth grows at each step down, which is what the limit in walk counts.
        return walk(parent.payload, parent.end, depth, [&](const Box& box) -> QString {
            if (box.type == "trak" || box.type == "mdia" || box.type == "minf")
                return walkMovie(box, depth + 1);
            if (box.type == "stbl")
                return checkSampleTable(box, depth + 1);
            return QString();
        });
    }

    QString checkSampleTable(const Box& table, int depth) {
        // Sizes, chunk offsets and times are the tables checked here; other boxes in the sample
        // table pass without a look.
        return walk(table.payload, table.end, depth, [&](const Box& box) -> QString {
            if (box.type == "stsz" || box.type == "stz2")
                return checkSizes(box);
            if (box.type == "stco" || box.type == "co64")
                return checkOffsets(box);
            if (box.type == "stts")
                return checkTimes(box);
            return QString();
        });
    }

    // The content of a table box whole, or a fault when it does not fit.
    bool readPayload(const Box& box, std::vector<std::uint8_t>& bytes, QString& why) {
        const int64_t length = box.end - box.payload;
        // The lower bound guarantees the 4 bytes of version and flags and the 4 after them, which
        // the callers read without asking again. The upper bound, 16000016 bytes, is applied
        // before the vector is resized, so a false size allocates nothing.
        if (length < 8 || static_cast<std::uint64_t>(length) > kMaxTableBytes) {
            why = QStringLiteral("the movie's sample table is damaged");
            return false;
        }
        bytes.resize(static_cast<size_t>(length));
        if (!s_.readAt(box.payload, bytes.data(), bytes.size())) {
            why = QStringLiteral("the file cannot be read");
            return false;
        }
        return true;
    }

    QString tooMany(std::uint64_t samples) const {
        return QStringLiteral("the movie's index claims %1 frames, more than the file can hold")
            .arg(samples);
    }

    QString checkSizes(const Box& box) {
        std::vector<std::uint8_t> b;
        QString why;
        // This table needs 12 bytes before its entries: version and flags, the size field and the
        // count. An empty text means that the content was read but is shorter than that.
        if (!readPayload(box, b, why) || b.size() < 12)
            return why.isEmpty() ? QStringLiteral("the movie's sample table is damaged") : why;
        const bool compact = box.type == "stz2";
        // An stsz box may give one size for all samples, with 0 meaning that a table of 32-bit
        // sizes follows. An stz2 box has no such size; its byte 7 tells how many bits each entry
        // takes.
        const std::uint32_t fixed = compact ? 0 : Be32(b.data() + 4);
        const unsigned fieldBits = compact ? b[7] : 32;
        const std::uint64_t count = Be32(b.data() + 8);
        // More samples than the file has bytes cannot be real. Holding the count to kMaxSamples
        // also keeps the products and the sum below within 64 bits, as 2000000 times the largest
        // 32-bit size does not overflow.
        if (count > kMaxSamples || count > static_cast<std::uint64_t>(s_.size))
            return tooMany(count);
        // With one common size no table follows and the product is enough: 1000 samples of 4096
        // bytes need 4096000, too much for a file of 3000000.
        if (fixed != 0)
            return count * fixed > static_cast<std::uint64_t>(s_.size) ? pastTheEnd() : QString();
        if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16 && fieldBits != 32)
            return QStringLiteral("the movie's sample table is damaged");
        // Rounds up to whole bytes: 5 entries of 4 bits are 20 bits and take 3 bytes. The
        // subtraction cannot wrap, because 12 bytes were required above.
        if ((count * fieldBits + 7) / 8 > b.size() - 12)
            return QStringLiteral("the movie's sample table is cut off");
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            // The division finds the byte an entry starts in. With 4 bits, entries 2 and 3 both
            // give byte 1 of the table; the even one is its upper half and the odd one its lower.
            const std::uint8_t* p = b.data() + 12 + i * fieldBits / 8;
            total += fieldBits == 32   ? Be32(p)
                     : fieldBits == 16 ? (std::uint32_t(p[0]) << 8 | p[1])
                     : fieldBits == 8  ? p[0]
                                       : (i % 2 == 0 ? p[0] >> 4 : p[0] & 0x0F);
        }
        // Compares the sum of the sizes with the whole file. Where each sample lies is not worked
        // out here.
        return total > static_cast<std::uint64_t>(s_.size) ? pastTheEnd() : QString();
    }

    QString checkOffsets(const Box& box) {
        std::vector<std::uint8_t> b;
        QString why;
        if (!readPayload(box, b, why))
            return why;
        const size_t width = box.type == "co64" ? 8 : 4;
        const std::uint64_t count = Be32(b.data() + 4);
        // Dividing the bytes present by the width of an entry avoids a product. An stco box of 28
        // content bytes has room for (28 - 8) / 4 = 5 offsets, so a count of 6 is refused.
        if (count > (b.size() - 8) / width)
            return QStringLiteral("the movie's chunk table is cut off");
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t* p = b.data() + 8 + i * width;
            const std::uint64_t offset = width == 8 ? Be64(p) : Be32(p);
            // An offset equal to the size is refused too, since no byte of a chunk could be there.
            if (offset >= static_cast<std::uint64_t>(s_.size))
                return pastTheEnd();
        }
        return QString();
    }

    QString checkTimes(const Box& box) {
        std::vector<std::uint8_t> b;
        QString why;
        if (!readPayload(box, b, why))
            return why;
        const std::uint64_t entries = Be32(b.data() + 4);
        // An entry is 8 bytes: how many samples, then how long each lasts. The table must hold as
        // many entries as it claims.
        if (entries > (b.size() - 8) / 8)
            return QStringLiteral("the movie's time table is cut off");
        std::uint64_t samples = 0;
        for (std::uint64_t i = 0; i < entries; ++i) {
            // Only the sample counts are added up. The limit is tested after each entry, so the
            // sum cannot grow large enough to overflow and a single entry claiming 3000000 samples
            // is refused at once.
            samples += Be32(b.data() + 8 + i * 8);
            if (samples > kMaxSamples)
                return tooMany(samples);
        }
        return QString();
    }

    static QString pastTheEnd() {
        return QStringLiteral("the movie's sample table points past the end of the file");
    }

    const MovieSource& s_;
};

// FFmpeg opens a file a demuxer names (a data reference, a playlist entry) through this hook;
// a movie here is one file and reaches nothing else.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

} // namespace

MovieDecoder::MovieDecoder() : source_(std::make_unique<MovieSource>()) {}

// Closes the descriptor first; the source is destroyed after this body and frees the demuxer and
// decoder. Without this call the file would stay open, as the destructor of MovieSource does not
// close it.
MovieDecoder::~MovieDecoder() {
    if (source_)
        source_->closeFile();
}

// The decoder exists before the file is opened, so each early return destroys it and closes the
// descriptor with it.
std::unique_ptr<MovieDecoder> MovieDecoder::openFile(const QString& path, DicomError& error) {
    std::unique_ptr<MovieDecoder> decoder(new MovieDecoder());
    MovieSource& s = *decoder->source_;
    s.path = path;
    // Non-blocking, so that a FIFO named like a movie cannot hold the open; only a regular
    // file is read.
    s.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (s.fd < 0) {
        // Copied at once, because building the text may call functions that change errno.
        const int number = errno;
        error.set(number,
                  QStringLiteral("Movie: cannot open %1: %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(number))),
                  DicomFailure::CannotRead);
        return nullptr;
    }
    struct stat info {};
    // The descriptor is examined, not the path, so the answer is about the very file that will be
    // read. Directories, devices and FIFOs are refused.
    if (::fstat(s.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error.set(-1, QStringLiteral("Movie: %1 is no regular file").arg(path),
                  DicomFailure::NotAnImage);
        return nullptr;
    }
    s.size = info.st_size;
    if (!decoder->open(error))
        return nullptr;
    return decoder;
}

// The descriptor stays -1, which makes Read, readAt and head use the memory. An empty array is
// refused in openDemuxer, since it has no first bytes to recognise.
std::unique_ptr<MovieDecoder> MovieDecoder::openStream(const QByteArray& stream,
                                                       DicomError& error) {
    std::unique_ptr<MovieDecoder> decoder(new MovieDecoder());
    decoder->source_->memory = stream;
    decoder->source_->size = stream.size();
    if (!decoder->open(error))
        return nullptr;
    return decoder;
}

// Gets as far as a known video stream with a codec and a size that can be used, but opens no
// decoder. open continues from here; copyElementaryStream needs no more than this.
bool MovieDecoder::openDemuxer(DicomError& error) {
    MovieSource& s = *source_;
    // Whatever was open before is closed first, decoder included, so this serves a rewind as well
    // as a first opening.
    s.closeDemuxer();
    s.startClock(kOpenTime);
    auto fail = [&](int number, const QString& why, DicomFailure reason) {
        return s.fail(error, number, why, reason);
    };
    std::uint8_t head[16] = {};
    // A file of fewer than 16 bytes is judged by the bytes it has.
    const size_t known = static_cast<size_t>(std::min<int64_t>(s.size, sizeof head));
    const char* demuxerName = s.head(head, known) ? DemuxerFor(head, known) : nullptr;
    if (!demuxerName)
        return fail(-1, QStringLiteral("not an MPEG program or elementary stream, nor an MP4 file"),
                    DicomFailure::NotAnImage);
    // Must come before avformat_open_input, which would read the tables and allocate by their
    // claims.
    if (IsMp4Demuxer(demuxerName)) {
        const QString fault = Mp4IndexCheck(s).fault();
        if (!fault.isEmpty())
            return fail(-1, fault, DicomFailure::Damaged);
    }
    const AVInputFormat* demuxer = av_find_input_format(demuxerName);
    // Allocated with FFmpeg's own allocator, because FFmpeg may free the buffer and put another in
    // its place.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    s.format = avformat_alloc_context();
    if (buffer)
        s.io = avio_alloc_context(buffer, kIoBufferSize, 0, &s, &MovieSource::Read, nullptr,
                                  &MovieSource::Seek);
    if (!demuxer || !buffer || !s.io || !s.format) {
        // The buffer belongs to the io context once that exists, and closeDemuxer then frees it.
        // Until then it has to be freed here.
        if (!s.io)
            av_free(buffer);
        return fail(AVERROR(ENOMEM), QStringLiteral("out of memory"), DicomFailure::OutOfMemory);
    }
    s.format->pb = s.io;
    // Marks the reader as the caller's own, so FFmpeg does not close it with the format context.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The callback and the limits below must be in place before the opening, which already reads
    // and probes.
    s.format->interrupt_callback = {&MovieSource::Interrupt, &s};
    s.format->io_open = &RefuseOtherFiles;
    s.format->probesize = kProbeBytes;
    s.format->max_analyze_duration = 5 * AV_TIME_BASE;
    AVDictionary* options = nullptr;
    // Both options belong to the mov demuxer and keep it from following references to data in
    // other files; io_open refuses what would still be asked for.
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);
    // On failure avformat_open_input frees the context and leaves it empty.
    int status = avformat_open_input(&s.format, nullptr, demuxer, &options);
    // The opening takes out the options it used and leaves the rest in the dictionary, so it is
    // freed on success and failure alike.
    av_dict_free(&options);
    if (status >= 0)
        status = avformat_find_stream_info(s.format, nullptr);
    // One exit for both calls. A timeout is named as such, since FFmpeg's own text would speak
    // only of an aborted operation.
    if (status < 0)
        return fail(status, s.timedOut ? QStringLiteral("reading takes too long") : AvText(status),
                    s.readErrno ? DicomFailure::CannotRead : DicomFailure::Damaged);
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.stream < 0)
        return fail(s.stream, QStringLiteral("the file holds no video"), DicomFailure::NotAnImage);
    const AVCodecParameters* parameters = s.format->streams[s.stream]->codecpar;
    // A file can open correctly and still carry another codec, such as HEVC in MP4. It is refused
    // here, before a decoder is looked for.
    if (!CodecFitsContainer(parameters->codec_id, demuxerName))
        return fail(-1,
                    QStringLiteral("the video is %1, not %2")
                        .arg(QString::fromLatin1(avcodec_get_name(parameters->codec_id)),
                             IsMp4Demuxer(demuxerName) ? QStringLiteral("H.264")
                                                       : QStringLiteral("MPEG-2")),
                    DicomFailure::Unsupported);
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > 65535 ||
        parameters->height > 65535)
        return fail(-1, QStringLiteral("the video has no usable size"), DicomFailure::Damaged);
    // The size of one frame as RGB, widened to 64 bits before it is multiplied: 1920 x 1080 x 3 =
    // 6220800 bytes.
    if (static_cast<qint64>(parameters->width) * parameters->height * 3 > kMaxImageBytes)
        return fail(-1, QStringLiteral("the video's frames are too big"), DicomFailure::TooLarge);
    return true;
}

// The path shared by openFile, openStream and rewind. On success the first frame is already
// decoded into frame_; on failure the demuxer is closed and the error is set.
bool MovieDecoder::open(DicomError& error) {
    if (!openDemuxer(error))
        return false;
    MovieSource& s = *source_;
    auto fail = [&](int number, const QString& why, DicomFailure reason) {
        return s.fail(error, number, why, reason);
    };
    // This pointer and the parameters belong to the format context, so neither may be used once
    // closeDemuxer has run.
    const AVStream* video = s.format->streams[s.stream];
    const AVCodecParameters* parameters = video->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    // The allocations are tested together. Whichever succeeded are freed by closeDemuxer, which
    // fail calls.
    if (!decoder || !s.codec || !s.packet || !s.frame ||
        avcodec_parameters_to_context(s.codec, parameters) < 0 ||
        avcodec_open2(s.codec, decoder, nullptr) < 0)
        return fail(-1, QStringLiteral("the decoder cannot be opened"), DicomFailure::OutOfMemory);

    MovieFacts facts;
    facts.container = QString::fromLatin1(s.format->iformat->name);
    facts.codec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
    facts.profile = parameters->profile;
    facts.level = parameters->level;
    facts.width = parameters->width;
    facts.height = parameters->height;
    // The average rate is preferred, then the stream's base rate, then the one the decoder knows.
    // If none is positive, the rate fields keep their defaults.
    AVRational rate = video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = video->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = s.codec->framerate;
    if (rate.num > 0 && rate.den > 0) {
        facts.frameRate = av_q2d(rate);
        facts.rateNumerator = rate.num;
        facts.rateDenominator = rate.den;
    }
    // An unknown field order counts as progressive.
    facts.progressive = parameters->field_order == AV_FIELD_PROGRESSIVE ||
                        parameters->field_order == AV_FIELD_UNKNOWN;
    facts.yuv420 =
        parameters->format == AV_PIX_FMT_YUV420P || parameters->format == AV_PIX_FMT_YUVJ420P;
    const AVRational aspect = parameters->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        facts.pixelAspectWidth = aspect.num;
        facts.pixelAspectHeight = aspect.den;
    }
    facts.bitRate = parameters->bit_rate;
    // Has to be stored before next runs, because next compares the size of each frame with it.
    facts_ = facts;
    DicomError first;
    // Decoding one frame shows that the movie can be played and lets the decoder learn what the
    // container left out. When next fails without an error of its own, the stream ended before a
    // picture came, and the movie is reported as damaged.
    if (!next(&first))
        return fail(first.number,
                    first.description.isEmpty() ? QStringLiteral("no frame decodes")
                                                : first.description,
                    first.reason == DicomFailure::None ? DicomFailure::Damaged : first.reason);
    // The sequence header seen while decoding is the truth about profile and level.
    if (facts_.profile < 0)
        facts_.profile = s.codec->profile;
    if (facts_.level < 0)
        facts_.level = s.codec->level;
    // Replaces the value taken from the container with the format the decoder really delivers.
    facts_.yuv420 =
        s.codec->pix_fmt == AV_PIX_FMT_YUV420P || s.codec->pix_fmt == AV_PIX_FMT_YUVJ420P;
    return true;
}

// Puts the next picture into frame_, replacing the one before. False with the error left untouched
// means that no more frames come; false with the error set means that reading or converting
// failed.
bool MovieDecoder::next(DicomError* error) {
    MovieSource& s = *source_;
    // The decoder is gone after a failure that closed the demuxer and after copyElementaryStream;
    // a rewind brings it back.
    if (!s.codec)
        return false;
    s.startClock(kFrameTime);
    // The decoder is asked first and fed only when it wants more. One packet need not give one
    // frame: pictures are held back for reordering, so several packets may go in before the first
    // comes out.
    for (;;) {
        const int received = avcodec_receive_frame(s.codec, s.frame);
        if (received == 0)
            break;
        if (received != AVERROR(EAGAIN) || s.draining)
            return false; // the end, or a decoder that gives up
        int read = av_read_frame(s.format, s.packet);
        while (read >= 0 && s.packet->stream_index != s.stream) {
            av_packet_unref(s.packet);
            read = av_read_frame(s.format, s.packet);
        }
        if (read < 0) {
            // FFmpeg returns a negative value for the end as well as for a failure; the two marks
            // in the source tell them apart.
            if (s.timedOut || s.readErrno) {
                if (error)
                    error->set(read,
                               QStringLiteral("Movie: %1: %2")
                                   .arg(s.name(), s.timedOut
                                                      ? QStringLiteral("reading takes too long")
                                                      : AvText(read)),
                               s.readErrno ? DicomFailure::CannotRead : DicomFailure::Damaged);
                return false;
            }
            // At the end an empty packet makes the decoder release the pictures it still holds.
            // The loop goes on to receive them, and the flag keeps later calls from reading again.
            s.draining = true;
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        // Remembered for countFrames, which starts from here and would otherwise miss the packets
        // already used.
        ++s.packetsRead;
        // A damaged packet is skipped; the decoder picks up at the next picture.
        avcodec_send_packet(s.codec, s.packet);
        av_packet_unref(s.packet);
    }
    const AVFrame& f = *s.frame;
    // The facts describe the movie as a whole, so a frame that differs from them is refused and
    // not scaled to fit.
    if (f.width != facts_.width || f.height != facts_.height) {
        if (error)
            error->set(-1, QStringLiteral("Movie: %1: a frame changes the size").arg(s.name()),
                       DicomFailure::Damaged);
        return false;
    }
    // The context is reused while size and pixel format stay the same and replaced when the format
    // changes. Source and target have the same size, so this converts the colour only.
    s.scaler =
        sws_getCachedContext(s.scaler, f.width, f.height, AVPixelFormat(f.format), f.width,
                             f.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler) {
        if (error)
            error->set(-1, QStringLiteral("Movie: %1: frames of an unusable format").arg(s.name()),
                       DicomFailure::Unsupported);
        return false;
    }
    frame_.format = PixelData::Format::Rgb24;
    frame_.width = f.width;
    frame_.height = f.height;
    frame_.bitsStored = 8;
    frame_.bytes.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 3);
    uint8_t* target[1] = {frame_.bytes.data()};
    // The rows are packed without padding: 720 pixels take 2160 bytes.
    const int stride[1] = {f.width * 3};
    sws_scale(s.scaler, f.data, f.linesize, 0, f.height, target, stride);
    return true;
}

// Opens the movie again from its first byte instead of seeking. open decodes the first frame, so
// frame_ holds it again afterwards and next gives the second.
bool MovieDecoder::rewind(DicomError* error) {
    DicomError failure;
    if (open(failure))
        return true;
    if (error)
        *error = failure;
    return false;
}

// Counts the video's packets without decoding them and adds those next has taken: 3 already read
// and 97 still to come make 100. The packets are used up by this, so a rewind is needed before
// playing on. After a failure the number is what was counted so far.
int MovieDecoder::countFrames(DicomError* error) {
    MovieSource& s = *source_;
    if (!s.format)
        return 0;
    s.startClock(kCountTime);
    int frames = s.packetsRead;
    int read = 0;
    while ((read = av_read_frame(s.format, s.packet)) >= 0) {
        if (s.packet->stream_index == s.stream)
            ++frames;
        av_packet_unref(s.packet);
    }
    s.draining = true;
    // The last read is negative after a normal end too, so it is not an error by itself.
    if ((s.timedOut || s.readErrno) && error)
        error->set(read,
                   QStringLiteral("Movie: %1: %2")
                       .arg(s.name(),
                            s.timedOut ? QStringLiteral("reading takes too long") : AvText(read)),
                   s.readErrno ? DicomFailure::CannotRead : DicomFailure::Damaged);
    return frames;
}

// Opens the demuxer anew to copy from the first packet, which closes the decoder; next returns
// false until a rewind. The frames counted are the packets written.
bool MovieDecoder::copyElementaryStream(QByteArray& stream, int& frames, DicomError& error) {
    if (!openDemuxer(error))
        return false;
    MovieSource& s = *source_;
    s.startClock(kCountTime);
    auto fail = [&](int number, const QString& why, DicomFailure reason) {
        return s.fail(error, number, why, reason);
    };
    const AVCodecParameters* parameters = s.format->streams[s.stream]->codecpar;
    // An MP4 file keeps H.264's parameter sets in its header and each unit behind its length;
    // an elementary stream has them in the stream and each unit behind a start code.
    const bool lengthPrefixed = parameters->codec_id == AV_CODEC_ID_H264 &&
                                parameters->extradata_size > 0 && parameters->extradata[0] == 1;
    AVBSFContext* filter = nullptr;
    // Without a filter the packets are appended as they come, as for MPEG video and for H.264 that
    // already has start codes.
    if (lengthPrefixed) {
        const AVBitStreamFilter* annexB = av_bsf_get_by_name("h264_mp4toannexb");
        if (!annexB || av_bsf_alloc(annexB, &filter) < 0 ||
            avcodec_parameters_copy(filter->par_in, parameters) < 0 || av_bsf_init(filter) < 0) {
            av_bsf_free(&filter);
            return fail(-1, QStringLiteral("the H.264 stream cannot be taken out"),
                        DicomFailure::OutOfMemory);
        }
    }
    // A packet of its own, because openDemuxer has freed the one next uses.
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        av_bsf_free(&filter);
        return fail(AVERROR(ENOMEM), QStringLiteral("out of memory"), DicomFailure::OutOfMemory);
    }
    stream.clear();
    frames = 0;
    QString why;
    DicomFailure reason = DicomFailure::Damaged;
    // The size is tested before the bytes are added, so the stream does not grow past the limit.
    // The callers stop on the text in why, not on the returned value.
    auto append = [&](const AVPacket& p) {
        if (stream.size() + static_cast<qint64>(p.size) > kMaxMovieStreamBytes) {
            why = QStringLiteral("the movie is too big for one fragment");
            reason = DicomFailure::TooLarge;
            return false;
        }
        stream.append(reinterpret_cast<const char*>(p.data), p.size);
        ++frames;
        return true;
    };
    int read = 0;
    bool flushed = false;
    while (why.isEmpty() && !flushed) {
        read = av_read_frame(s.format, packet);
        if (read >= 0 && packet->stream_index != s.stream) {
            av_packet_unref(packet);
            continue;
        }
        // A failed read must not be taken for the end: the filter would be flushed and a partial
        // stream would look complete.
        if (read < 0 && (s.timedOut || s.readErrno))
            break;
        if (!filter) {
            if (read < 0)
                break;
            append(*packet);
            av_packet_unref(packet);
            continue;
        }
        // At the end the filter is flushed with an empty packet.
        if (av_bsf_send_packet(filter, read >= 0 ? packet : nullptr) < 0)
            why = QStringLiteral("a packet of the H.264 stream is damaged");
        // After a successful send the filter owns the data and the packet is blank; after a
        // refusal the data is still here. Releasing it is right in both cases.
        av_packet_unref(packet);
        // One packet sent may give none or several, so the filter is emptied before the next is
        // sent.
        while (why.isEmpty() && av_bsf_receive_packet(filter, packet) == 0) {
            append(*packet);
            av_packet_unref(packet);
        }
        // Set after the filter has been flushed and emptied, which ends the outer loop.
        flushed = read < 0;
    }
    av_packet_free(&packet);
    av_bsf_free(&filter);
    // The packet and the filter are already freed, so the returns from here on leak nothing. A
    // reading failure is reported ahead of a fault found in the data.
    if (s.timedOut || s.readErrno)
        return fail(read, s.timedOut ? QStringLiteral("reading takes too long") : AvText(read),
                    s.readErrno ? DicomFailure::CannotRead : DicomFailure::Damaged);
    if (!why.isEmpty())
        return fail(-1, why, reason);
    if (frames == 0)
        return fail(-1, QStringLiteral("the video has no frames"), DicomFailure::Damaged);
    // The demuxer stands at the end, so nothing may be fed from it any more.
    s.draining = true;
    return true;
}

// Opening gives the facts, but the number of frames needs a pass over the whole file.
std::optional<MovieFacts> ProbeMovieFile(const QString& path, DicomError& error) {
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openFile(path, error);
    if (!decoder)
        return std::nullopt;
    MovieFacts facts = decoder->facts();
    facts.frames = decoder->countFrames(&error);
    // countFrames returns a partial number when reading fails, so the error decides here and not
    // the count.
    if (error.failed())
        return std::nullopt;
    return facts;
}

std::optional<PixelData> DecodeMovieFrame(const QByteArray& stream, int wanted, DicomError* error) {
    DicomError failure;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openStream(stream, failure);
    // Opening has already decoded frame 0, so the comparison comes before next: frame 0 needs no
    // call and frame 3 needs three. If the opening failed, the loop is not entered and its error
    // is passed on below.
    for (int seen = 0; decoder; ++seen) {
        if (seen == wanted)
            return decoder->frame();
        if (!decoder->next(&failure))
            break;
    }
    // Separates a movie that failed from one that merely ended before the wanted frame. The text
    // counts frames from 1, so a request for 9 is reported as frame 10.
    if (failure.failed()) {
        if (error)
            *error = failure;
    } else if (error) {
        error->set(-1, QStringLiteral("Movie: the movie has no frame %1").arg(wanted + 1),
                   DicomFailure::PixelsDoNotFit);
    }
    return std::nullopt;
}

} // namespace torvelle
