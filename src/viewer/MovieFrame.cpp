/*
 * Decodes the first picture of a movie held in memory into packed RGB bytes. FirstMovieFrame lets
 * FFmpeg read the byte array through MemoryReader, picks a video stream, feeds its packets to the
 * decoder until a frame comes out and has ToRgb convert it. The closer structs let unique_ptr
 * release the FFmpeg objects in reverse order of declaration, which matters because the format
 * context reads through the I/O context, and that one through the reader. A failure returns
 * nothing and gives its reason through Fail.
 */
#include "viewer/MovieFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>

namespace torvelle {

namespace {

// The stream as a read-only memory file for the demuxer.
struct MemoryReader {
    // A reference, not a copy: the byte array must outlive the reader.
    const QByteArray& data;
    qint64 position = 0;

    static int Read(void* opaque, std::uint8_t* buffer, int size) {
        auto* r = static_cast<MemoryReader*>(opaque);
        const qint64 left = r->data.size() - r->position;
        // FFmpeg expects this code at the end of the data, not a count of 0.
        if (left <= 0)
            return AVERROR_EOF;
        // A read may return less than asked: 100000 bytes arrive through a 65536-byte buffer as
        // 65536 and then 34464.
        const int n = int(std::min<qint64>(left, size));
        std::memcpy(buffer, r->data.constData() + r->position, std::size_t(n));
        r->position += n;
        return n;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* r = static_cast<MemoryReader*>(opaque);
        // A question for the length, not a move: the position stays.
        if (whence == AVSEEK_SIZE)
            return r->data.size();
        // The mask removes the flags FFmpeg may add to whence, such as AVSEEK_FORCE, and leaves
        // the plain origin.
        const qint64 base = (whence & 3) == SEEK_CUR   ? r->position
                            : (whence & 3) == SEEK_END ? r->data.size()
                                                       : 0;
        const qint64 target = base + offset;
        // Seeking exactly to the end is allowed, and the next read reports the end. A refused seek
        // leaves the position as it was.
        if (target < 0 || target > r->data.size())
            return -1;
        r->position = target;
        return target;
    }
};

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct IoCloser {
    void operator()(AVIOContext* io) const {
        if (io) {
            // Freed through the context, not through the pointer first allocated, because FFmpeg
            // may have replaced the buffer; avio_context_free does not free it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

void Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
}

std::optional<PixelData> ToRgb(const AVFrame& frame, QString* error) {
    // The upper limit bounds the memory taken below: 8192 x 8192 x 3 bytes are 192 MiB.
    if (frame.width <= 0 || frame.height <= 0 || frame.width > 8192 || frame.height > 8192) {
        Fail(error, QStringLiteral("the movie's picture has no usable size"));
        return std::nullopt;
    }
    // Source and target have the same size, so the pixel format alone is converted.
    SwsContext* sws =
        sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), frame.width,
                       frame.height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        Fail(error, QStringLiteral("the movie's pixel format cannot be converted"));
        return std::nullopt;
    }
    PixelData p;
    p.format = PixelData::Format::Rgb24;
    p.width = frame.width;
    p.height = frame.height;
    p.bytes.resize(std::size_t(frame.width) * frame.height * 3);
    std::uint8_t* dst[1] = {p.bytes.data()};
    // Target rows follow each other without padding, 1920 bytes for 640 pixels; the source rows
    // keep the decoder's own line size.
    const int dstStride[1] = {frame.width * 3};
    sws_scale(sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    sws_freeContext(sws);
    return p;
}

} // namespace

std::optional<PixelData> FirstMovieFrame(const QByteArray& stream, QString* error) {
    if (stream.isEmpty()) {
        Fail(error, QStringLiteral("the movie holds no stream"));
        return std::nullopt;
    }
    MemoryReader reader{stream};
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    std::unique_ptr<AVIOContext, IoCloser> io(avio_alloc_context(
        buffer, kBufferSize, 0, &reader, &MemoryReader::Read, nullptr, &MemoryReader::Seek));
    if (!io) {
        // No context took the buffer over, so it is still ours to free.
        av_free(buffer);
        Fail(error, QStringLiteral("out of memory"));
        return std::nullopt;
    }
    AVFormatContext* raw = avformat_alloc_context();
    raw->pb = io.get();
    // Marks the I/O context as the caller's: closing the format leaves it alone, and IoCloser
    // frees it.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) {
        Fail(error, QStringLiteral("the movie's stream is not readable"));
        return std::nullopt;
    }
    // Taken over only after a successful open, since avformat_open_input frees the context itself
    // when it fails.
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    avformat_find_stream_info(format.get(), nullptr);
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        Fail(error, QStringLiteral("the movie holds no video"));
        return std::nullopt;
    }
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    std::unique_ptr<AVCodecContext, CodecCloser> context(avcodec_alloc_context3(codec));
    if (!codec || !context || avcodec_parameters_to_context(context.get(), parameters) < 0 ||
        avcodec_open2(context.get(), codec, nullptr) < 0) {
        Fail(error, QStringLiteral("the movie's codec cannot be opened"));
        return std::nullopt;
    }
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    // A bounded number of packets: a stream without a picture must not keep us here.
    for (int packets = 0; packets < 2000; ++packets) {
        const bool more = av_read_frame(format.get(), packet.get()) >= 0;
        // Packets of sound or other streams are skipped but still count towards the 2000.
        if (more && packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        // At the end of the stream a null packet flushes the decoder, so that a picture it held
        // back can still come out in this last round.
        avcodec_send_packet(context.get(), more ? packet.get() : nullptr);
        if (more)
            av_packet_unref(packet.get());
        // Anything but 0 means no picture yet, and the next packet is tried.
        if (avcodec_receive_frame(context.get(), frame.get()) == 0)
            return ToRgb(*frame, error);
        if (!more)
            break;
    }
    Fail(error, QStringLiteral("the movie holds no decodable picture"));
    return std::nullopt;
}

} // namespace torvelle
