#include "acquisition/capture/MoviePlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

namespace torvelle {

// One open movie file and its decoder.
struct MovieDecoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    bool draining = false;
    // A movie held in memory (the stream of a stored DICOM movie) is read through this.
    AVIOContext* memoryIo = nullptr;
    QByteArray memory;
    qint64 memoryPos = 0;

    ~MovieDecoder() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (memoryIo) {
            av_freep(&memoryIo->buffer);
            avio_context_free(&memoryIo);
        }
    }

    static int ReadMemory(void* opaque, uint8_t* buffer, int size) {
        auto* d = static_cast<MovieDecoder*>(opaque);
        const qint64 left = d->memory.size() - d->memoryPos;
        if (left <= 0)
            return AVERROR_EOF;
        const int n = int(std::min<qint64>(left, size));
        memcpy(buffer, d->memory.constData() + d->memoryPos, size_t(n));
        d->memoryPos += n;
        return n;
    }

    static int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
        auto* d = static_cast<MovieDecoder*>(opaque);
        if (whence == AVSEEK_SIZE)
            return d->memory.size();
        const qint64 base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? d->memoryPos
                            : (whence & ~AVSEEK_FORCE) == SEEK_END ? d->memory.size()
                                                                   : 0;
        const qint64 target = base + offset;
        if (target < 0 || target > d->memory.size())
            return AVERROR(EINVAL);
        d->memoryPos = target;
        return target;
    }

    bool openMemory(const QByteArray& data, QString& error) {
        memory = data;
        constexpr int kBuffer = 64 * 1024;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
        format = avformat_alloc_context();
        if (buffer)
            memoryIo =
                avio_alloc_context(buffer, kBuffer, 0, this, &ReadMemory, nullptr, &SeekMemory);
        if (!memoryIo || !format) {
            if (!memoryIo)
                av_free(buffer);
            error = QStringLiteral("Out of memory");
            return false;
        }
        format->pb = memoryIo;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure avformat_open_input frees the context and leaves it empty.
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
            error = QStringLiteral("The movie data cannot be read");
            return false;
        }
        return prepare(QStringLiteral("the movie data"), error);
    }

    bool open(const QString& path, QString& error) {
        const QByteArray file = path.toLocal8Bit();
        if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0) {
            error = QStringLiteral("Cannot open %1").arg(path);
            return false;
        }
        return prepare(path, error);
    }

    bool prepare(const QString& path, QString& error) {
        if (avformat_find_stream_info(format, nullptr) < 0) {
            error = QStringLiteral("Cannot read %1").arg(path);
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) {
            error = QStringLiteral("%1 holds no video").arg(path);
            return false;
        }
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame ||
            avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0) {
            error = QStringLiteral("Cannot decode %1").arg(path);
            return false;
        }
        return true;
    }

    // The next decoded frame into frame; false at the end or on a broken stream.
    bool next() {
        for (;;) {
            const int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0)
                return true;
            if (rc != AVERROR(EAGAIN))
                return false;
            if (draining)
                return false;
            int read = av_read_frame(format, packet);
            while (read >= 0 && packet->stream_index != stream) {
                av_packet_unref(packet);
                read = av_read_frame(format, packet);
            }
            if (read < 0) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // A damaged packet is skipped; the decoder picks up at the next picture.
            avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }

    QImage image() {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                      AVPixelFormat(frame->format), frame->width, frame->height,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler)
            return {};
        QImage out(frame->width, frame->height, QImage::Format_RGB32);
        uint8_t* target[1] = {out.bits()};
        const int stride[1] = {int(out.bytesPerLine())};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, target, stride);
        return out;
    }

    double frameRate() const {
        const AVRational r = format->streams[stream]->avg_frame_rate;
        if (r.num > 0 && r.den > 0)
            return av_q2d(r);
        const AVRational g = codec->framerate;
        return (g.num > 0 && g.den > 0) ? av_q2d(g) : 25.0;
    }
};

std::optional<MovieInfo> ProbeMovie(const QString& path) {
    av_log_set_level(AV_LOG_QUIET);
    MovieDecoder d;
    QString error;
    if (!d.open(path, error))
        return std::nullopt;
    MovieInfo info;
    info.container = QString::fromLatin1(d.format->iformat->name);
    info.codec = QString::fromLatin1(avcodec_get_name(d.codec->codec_id));
    info.profile = d.codec->profile;
    info.level = d.codec->level;
    info.size = QSize(d.codec->width, d.codec->height);
    info.frameRate = d.frameRate();
    info.bitRate = d.format->streams[d.stream]->codecpar->bit_rate;
    while (d.next()) {
        ++info.frames;
        // The sequence header seen while decoding is the truth about profile and level.
        if (info.profile < 0)
            info.profile = d.codec->profile;
        if (info.level < 0)
            info.level = d.codec->level;
    }
    if (info.frames == 0)
        return std::nullopt;
    return info;
}

MoviePlayer::MoviePlayer(QObject* parent) : QObject(parent) {
    // Damaged movies make libav talk a lot; what matters comes back as return codes.
    av_log_set_level(AV_LOG_QUIET);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MoviePlayer::tick);
}

MoviePlayer::~MoviePlayer() = default;

bool MoviePlayer::isOpen() const {
    return decoder_ != nullptr;
}

bool MoviePlayer::open(const QString& path) {
    close();
    auto decoder = std::make_unique<MovieDecoder>();
    if (!decoder->open(path, error_))
        return false;
    return start(std::move(decoder), path);
}

bool MoviePlayer::openData(const QByteArray& stream) {
    close();
    auto decoder = std::make_unique<MovieDecoder>();
    if (!decoder->openMemory(stream, error_))
        return false;
    return start(std::move(decoder), QString());
}

bool MoviePlayer::start(std::unique_ptr<MovieDecoder> decoder, const QString& path) {
    decoder_ = std::move(decoder);
    path_ = path;
    frameRate_ = decoder_->frameRate();
    if (!decodeNext()) {
        error_ = QStringLiteral("%1 holds no frame that decodes")
                     .arg(path.isEmpty() ? QStringLiteral("The movie data") : path);
        close();
        return false;
    }
    return true;
}

void MoviePlayer::close() {
    timer_.stop();
    rate_ = 0;
    decoder_.reset();
    path_.clear();
}

bool MoviePlayer::decodeNext() {
    if (!decoder_ || !decoder_->next())
        return false;
    current_ = decoder_->image();
    emit frameReady(current_);
    return true;
}

bool MoviePlayer::rewind() {
    auto decoder = std::make_unique<MovieDecoder>();
    const bool opened = path_.isEmpty() ? decoder->openMemory(decoder_->memory, error_)
                                        : decoder->open(path_, error_);
    if (!opened)
        return false;
    decoder_ = std::move(decoder);
    return decodeNext();
}

void MoviePlayer::play() {
    setRate(1.0);
}

void MoviePlayer::setRate(double rate) {
    rate_ = rate > 0 ? rate : 0;
    if (rate_ == 0 || !decoder_) {
        timer_.stop();
        return;
    }
    if (decoder_->draining && !rewind()) {
        rate_ = 0;
        return;
    }
    timer_.start(std::max(1, int(std::lround(1000.0 / (frameRate_ * rate_)))));
}

void MoviePlayer::tick() {
    if (decodeNext())
        return;
    timer_.stop();
    rate_ = 0;
    emit finished();
}

} // namespace torvelle
