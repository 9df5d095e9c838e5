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
constexpr std::chrono::seconds kFrameTime{5};
constexpr std::chrono::seconds kCountTime{120};
constexpr int kIoBufferSize = 64 * 1024;
// Enough of the stream to find the sequence header of an MPEG video.
constexpr int64_t kProbeBytes = 5 * 1024 * 1024;

QString AvText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// The demuxer by the stream's first start code: a pack header opens a program stream, a
// sequence header an elementary stream. Anything else is no movie this layer opens.
const char* DemuxerFor(const std::uint8_t* head, size_t size) {
    if (size < 4 || head[0] != 0 || head[1] != 0 || head[2] != 1)
        return nullptr;
    if (head[3] == 0xBA)
        return "mpeg";
    if (head[3] == 0xB3)
        return "mpegvideo";
    return nullptr;
}

} // namespace

bool MovieFacts::mainProfileAtMainLevel() const {
    // Main level: up to 720 x 576 (and 30 frames a second); main or simple profile.
    return codec == QLatin1String("mpeg2video") &&
           (profile == FF_PROFILE_MPEG2_MAIN || profile == FF_PROFILE_MPEG2_SIMPLE) &&
           (level == 8 || level == 10) && width <= 720 && height <= 576;
}

// Everything FFmpeg holds for one open movie, and the bytes it reads.
struct MovieSource {
    // A file is read through its descriptor, memory through the shared array.
    int fd = -1;
    QByteArray memory;
    int64_t size = 0;
    int64_t position = 0;
    Clock::time_point deadline;
    bool timedOut = false;
    int readErrno = 0;

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    bool draining = false;
    int packetsRead = 0; // of the video, since the demuxer was opened
    QString path;        // for the texts of errors; empty for memory

    ~MovieSource() { closeDemuxer(); }

    void closeDemuxer() {
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        stream = -1;
        draining = false;
        packetsRead = 0;
        position = 0;
    }

    void closeFile() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    void startClock(std::chrono::seconds allowed) {
        deadline = Clock::now() + allowed;
        timedOut = false;
    }
    bool late() {
        if (Clock::now() > deadline)
            timedOut = true;
        return timedOut;
    }

    QString name() const { return path.isEmpty() ? QStringLiteral("the movie stream") : path; }

    static int Read(void* opaque, uint8_t* buffer, int wanted) {
        auto* s = static_cast<MovieSource*>(opaque);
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
        const ssize_t got = ::pread(s->fd, buffer, static_cast<size_t>(count), s->position);
        if (got < 0) {
            s->readErrno = errno;
            return AVERROR(errno);
        }
        if (got == 0)
            return AVERROR_EOF;
        s->position += got;
        return static_cast<int>(got);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* s = static_cast<MovieSource*>(opaque);
        if (whence == AVSEEK_SIZE)
            return s->size;
        const int how = whence & ~AVSEEK_FORCE;
        const int64_t base = how == SEEK_CUR ? s->position : how == SEEK_END ? s->size : 0;
        const int64_t target = base + offset;
        if (target < 0 || target > s->size)
            return AVERROR(EINVAL);
        s->position = target;
        return target;
    }

    static int Interrupt(void* opaque) { return static_cast<MovieSource*>(opaque)->late() ? 1 : 0; }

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

MovieDecoder::MovieDecoder() : source_(std::make_unique<MovieSource>()) {}

MovieDecoder::~MovieDecoder() {
    if (source_)
        source_->closeFile();
}

std::unique_ptr<MovieDecoder> MovieDecoder::openFile(const QString& path, DicomError& error) {
    std::unique_ptr<MovieDecoder> decoder(new MovieDecoder());
    MovieSource& s = *decoder->source_;
    s.path = path;
    // Non-blocking, so that a FIFO named like a movie cannot hold the open; only a regular
    // file is read.
    s.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (s.fd < 0) {
        const int number = errno;
        error.set(number,
                  QStringLiteral("MPEG: cannot open %1: %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(number))),
                  DicomFailure::CannotRead);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(s.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error.set(-1, QStringLiteral("MPEG: %1 is no regular file").arg(path),
                  DicomFailure::NotAnImage);
        return nullptr;
    }
    s.size = info.st_size;
    if (!decoder->open(error))
        return nullptr;
    return decoder;
}

std::unique_ptr<MovieDecoder> MovieDecoder::openStream(const QByteArray& stream,
                                                       DicomError& error) {
    std::unique_ptr<MovieDecoder> decoder(new MovieDecoder());
    decoder->source_->memory = stream;
    decoder->source_->size = stream.size();
    if (!decoder->open(error))
        return nullptr;
    return decoder;
}

bool MovieDecoder::open(DicomError& error) {
    MovieSource& s = *source_;
    s.closeDemuxer();
    s.startClock(kOpenTime);
    auto fail = [&](int number, const QString& why, DicomFailure reason) {
        error.set(number, QStringLiteral("MPEG: %1: %2").arg(s.name(), why), reason);
        s.closeDemuxer();
        return false;
    };
    std::uint8_t head[4] = {};
    const char* demuxerName = s.head(head, sizeof head) ? DemuxerFor(head, sizeof head) : nullptr;
    if (!demuxerName)
        return fail(-1, QStringLiteral("not an MPEG program or elementary stream"),
                    DicomFailure::NotAnImage);
    const AVInputFormat* demuxer = av_find_input_format(demuxerName);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    s.format = avformat_alloc_context();
    if (buffer)
        s.io = avio_alloc_context(buffer, kIoBufferSize, 0, &s, &MovieSource::Read, nullptr,
                                  &MovieSource::Seek);
    if (!demuxer || !buffer || !s.io || !s.format) {
        if (!s.io)
            av_free(buffer);
        return fail(AVERROR(ENOMEM), QStringLiteral("out of memory"), DicomFailure::OutOfMemory);
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->interrupt_callback = {&MovieSource::Interrupt, &s};
    s.format->probesize = kProbeBytes;
    s.format->max_analyze_duration = 5 * AV_TIME_BASE;
    // On failure avformat_open_input frees the context and leaves it empty.
    int status = avformat_open_input(&s.format, nullptr, demuxer, nullptr);
    if (status >= 0)
        status = avformat_find_stream_info(s.format, nullptr);
    if (status < 0)
        return fail(status, s.timedOut ? QStringLiteral("reading takes too long") : AvText(status),
                    s.readErrno ? DicomFailure::CannotRead : DicomFailure::Damaged);
    const AVCodec* decoder = nullptr;
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream < 0)
        return fail(s.stream, QStringLiteral("the file holds no video"), DicomFailure::NotAnImage);
    const AVStream* video = s.format->streams[s.stream];
    const AVCodecParameters* parameters = video->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_MPEG2VIDEO &&
        parameters->codec_id != AV_CODEC_ID_MPEG1VIDEO)
        return fail(-1,
                    QStringLiteral("the video is %1, not MPEG-2")
                        .arg(QString::fromLatin1(avcodec_get_name(parameters->codec_id))),
                    DicomFailure::Unsupported);
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > 65535 ||
        parameters->height > 65535)
        return fail(-1, QStringLiteral("the video has no usable size"), DicomFailure::Damaged);
    if (static_cast<qint64>(parameters->width) * parameters->height * 3 > kMaxImageBytes)
        return fail(-1, QStringLiteral("the video's frames are too big"), DicomFailure::TooLarge);
    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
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
    AVRational rate = video->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = video->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = s.codec->framerate;
    if (rate.num > 0 && rate.den > 0)
        facts.frameRate = av_q2d(rate);
    const AVRational aspect = parameters->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        facts.pixelAspectWidth = aspect.num;
        facts.pixelAspectHeight = aspect.den;
    }
    facts.bitRate = parameters->bit_rate;
    facts_ = facts;
    DicomError first;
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
    return true;
}

bool MovieDecoder::next(DicomError* error) {
    MovieSource& s = *source_;
    if (!s.codec)
        return false;
    s.startClock(kFrameTime);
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
            if (s.timedOut || s.readErrno) {
                if (error)
                    error->set(read,
                               QStringLiteral("MPEG: %1: %2")
                                   .arg(s.name(), s.timedOut
                                                      ? QStringLiteral("reading takes too long")
                                                      : AvText(read)),
                               s.readErrno ? DicomFailure::CannotRead : DicomFailure::Damaged);
                return false;
            }
            s.draining = true;
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        ++s.packetsRead;
        // A damaged packet is skipped; the decoder picks up at the next picture.
        avcodec_send_packet(s.codec, s.packet);
        av_packet_unref(s.packet);
    }
    const AVFrame& f = *s.frame;
    if (f.width != facts_.width || f.height != facts_.height) {
        if (error)
            error->set(-1, QStringLiteral("MPEG: %1: a frame changes the size").arg(s.name()),
                       DicomFailure::Damaged);
        return false;
    }
    s.scaler =
        sws_getCachedContext(s.scaler, f.width, f.height, AVPixelFormat(f.format), f.width,
                             f.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler) {
        if (error)
            error->set(-1, QStringLiteral("MPEG: %1: frames of an unusable format").arg(s.name()),
                       DicomFailure::Unsupported);
        return false;
    }
    frame_.format = PixelData::Format::Rgb24;
    frame_.width = f.width;
    frame_.height = f.height;
    frame_.bitsStored = 8;
    frame_.bytes.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 3);
    uint8_t* target[1] = {frame_.bytes.data()};
    const int stride[1] = {f.width * 3};
    sws_scale(s.scaler, f.data, f.linesize, 0, f.height, target, stride);
    return true;
}

bool MovieDecoder::rewind(DicomError* error) {
    DicomError failure;
    if (open(failure))
        return true;
    if (error)
        *error = failure;
    return false;
}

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
    if ((s.timedOut || s.readErrno) && error)
        error->set(read,
                   QStringLiteral("MPEG: %1: %2")
                       .arg(s.name(),
                            s.timedOut ? QStringLiteral("reading takes too long") : AvText(read)),
                   s.readErrno ? DicomFailure::CannotRead : DicomFailure::Damaged);
    return frames;
}

std::optional<MovieFacts> ProbeMovieFile(const QString& path, DicomError& error) {
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openFile(path, error);
    if (!decoder)
        return std::nullopt;
    MovieFacts facts = decoder->facts();
    facts.frames = decoder->countFrames(&error);
    if (error.failed())
        return std::nullopt;
    return facts;
}

std::optional<PixelData> DecodeMovieFrame(const QByteArray& stream, int wanted, DicomError* error) {
    DicomError failure;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openStream(stream, failure);
    for (int seen = 0; decoder; ++seen) {
        if (seen == wanted)
            return decoder->frame();
        if (!decoder->next(&failure))
            break;
    }
    if (failure.failed()) {
        if (error)
            *error = failure;
    } else if (error) {
        error->set(-1, QStringLiteral("MPEG: the movie has no frame %1").arg(wanted + 1),
                   DicomFailure::PixelsDoNotFit);
    }
    return std::nullopt;
}

} // namespace torvelle
