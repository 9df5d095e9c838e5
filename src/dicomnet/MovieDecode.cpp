// One frame of an MPEG-2 stream through libavformat and libavcodec, read from memory.
#include "dicomnet/DicomFiles.h"
#include "dicomnet/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace torvelle {

namespace {

// Borrows the array, which must outlive the AVIOContext that reads through it. The position stays
// between 0 and the array's size.
struct MemoryReader {
    const QByteArray* bytes;
    qint64 position = 0;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const qint64 left = reader->bytes->size() - reader->position;
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
    if (left <= 0)
        return AVERROR_EOF;
    const int count = static_cast<int>(std::min<qint64>(left, size));
    std::memcpy(buffer, reader->bytes->constData() + reader->position, static_cast<size_t>(count));
    reader->position += count;
    return count;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    // A question for the size, not a movement: the position is left alone.
    if (whence == AVSEEK_SIZE)
        return reader->bytes->size();
    // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off before the
    // comparison.
    const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? reader->position
                         : (whence & ~AVSEEK_FORCE) == SEEK_END ? reader->bytes->size()
                                                                : 0;
    const int64_t target = base + offset;
    // The end itself is a valid target. In 1000 bytes, -100 from the end gives 900, while 1001
    // from the start returns -1 and moves nothing.
    if (target < 0 || target > reader->bytes->size())
        return -1;
    reader->position = target;
    return target;
}

// Strong colours leave the byte range in the conversion: luma 235 with a red difference of 240
// gives 434 for red, stored as 255.
std::uint8_t Clamp(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Limited-range BT.601, as MPEG-2 video carries it, to RGB.
PixelData ToRgb(const AVFrame& frame) {
    PixelData out;
    out.format = PixelData::Format::Rgb24;
    out.width = frame.width;
    out.height = frame.height;
    out.bytes.resize(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 3);
    // The caller lets through 4:2:0 and 4:2:2 frames alone. Both have half the chroma columns,
    // hence x / 2 below; 4:2:0 also has half the rows, so luma rows 6 and 7 share chroma row 3.
    const bool chroma422 = frame.format == AV_PIX_FMT_YUV422P;
    for (int y = 0; y < frame.height; ++y) {
        // Rows are stepped by linesize, which may be larger than the width because FFmpeg pads its
        // rows.
        const uint8_t* luma = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
        const int cy = chroma422 ? y : y / 2;
        const uint8_t* cb = frame.data[1] + static_cast<ptrdiff_t>(cy) * frame.linesize[1];
        const uint8_t* cr = frame.data[2] + static_cast<ptrdiff_t>(cy) * frame.linesize[2];
        std::uint8_t* row =
            out.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width) * 3;
        for (int x = 0; x < frame.width; ++x) {
            // Fixed point with 8 fractional bits; the 128 added before the shift rounds. With
            // neutral chroma, luma 16 gives 0 and luma 235 gives (219 * 298 + 128) >> 8 = 255.
            const int c = (luma[x] - 16) * 298;
            const int d = cb[x / 2] - 128;
            const int e = cr[x / 2] - 128;
            row[x * 3] = Clamp((c + 409 * e + 128) >> 8);
            row[x * 3 + 1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
            row[x * 3 + 2] = Clamp((c + 516 * d + 128) >> 8);
        }
    }
    return out;
}

struct Cleanup {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The io context goes last, after the format context that reads through it;
    // avformat_close_input does not free a reader supplied by the caller. The buffer is taken from
    // io->buffer because FFmpeg may have replaced the one first allocated.
    ~Cleanup() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

} // namespace

std::optional<PixelData> DecodeMovieFrame(const QByteArray& stream, int wanted, DicomError* error) {
    // This setting is global to the process, not limited to this call.
    av_log_set_level(AV_LOG_QUIET);
    // Declared before the Cleanup object so that it is still there when the io context is freed.
    MemoryReader reader{&stream};
    Cleanup c;
    auto* buffer = static_cast<unsigned char*>(av_malloc(65536));
    c.io = avio_alloc_context(buffer, 65536, 0, &reader, ReadPacket, nullptr, Seek);
    c.format = avformat_alloc_context();
    if (!c.io || !c.format) {
        SetErrorText(error, QStringLiteral("MPEG: out of memory"));
        return std::nullopt;
    }
    c.format->pb = c.io;
    // The name is null because the bytes come through pb; the format is probed from the content.
    // On failure FFmpeg frees the context and nulls the pointer, so Cleanup does not free it
    // again.
    if (avformat_open_input(&c.format, nullptr, nullptr, nullptr) < 0 ||
        avformat_find_stream_info(c.format, nullptr) < 0) {
        SetErrorText(error, QStringLiteral("MPEG: the stream cannot be read"));
        return std::nullopt;
    }
    const int index = av_find_best_stream(c.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* decoder =
        index >= 0 ? avcodec_find_decoder(c.format->streams[index]->codecpar->codec_id) : nullptr;
    if (!decoder) {
        SetErrorText(error, QStringLiteral("MPEG: no video to decode"));
        return std::nullopt;
    }
    c.codec = avcodec_alloc_context3(decoder);
    if (!c.codec ||
        avcodec_parameters_to_context(c.codec, c.format->streams[index]->codecpar) < 0 ||
        avcodec_open2(c.codec, decoder, nullptr) < 0) {
        SetErrorText(error, QStringLiteral("MPEG: the decoder cannot be opened"));
        return std::nullopt;
    }
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    int seen = 0;
    // Takes out the frames the decoder has ready and converts the wanted one, counted from 0 in
    // output order. The count runs on from one call to the next.
    auto take = [&]() -> std::optional<PixelData> {
        while (avcodec_receive_frame(c.codec, c.frame) == 0) {
            if (seen++ == wanted) {
                // ToRgb reads these two formats only. The product is widened to 64 bits and
                // compared with the limit before the output is allocated.
                if ((c.frame->format != AV_PIX_FMT_YUV420P &&
                     c.frame->format != AV_PIX_FMT_YUV422P) ||
                    static_cast<qint64>(c.frame->width) * c.frame->height * 3 > kMaxImageBytes)
                    return std::nullopt;
                return ToRgb(*c.frame);
            }
        }
        return std::nullopt;
    };
    while (av_read_frame(c.format, c.packet) >= 0) {
        if (c.packet->stream_index == index && avcodec_send_packet(c.codec, c.packet) >= 0) {
            av_packet_unref(c.packet);
            if (auto pixels = take())
                return pixels;
        } else {
            av_packet_unref(c.packet);
        }
    }
    // An empty packet marks the end of the stream and makes the decoder release the frames it held
    // back for reordering, so the last frames can still be found.
    avcodec_send_packet(c.codec, nullptr);
    if (auto pixels = take())
        return pixels;
    SetErrorText(error, QStringLiteral("MPEG: the movie has no frame %1").arg(wanted + 1));
    return std::nullopt;
}

} // namespace torvelle
