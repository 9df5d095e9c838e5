/*
 * Encodes a sequence of images into a movie file, MPEG-2 in a program stream or H.264 in MP4, with
 * libavcodec and libavformat. The calls go open(), then write() for each image, then finish().
 * write() converts the image to the encoder's YUV 4:2:0 picture and sends it, and encode() moves
 * the finished packets into the file. The first failure is kept in failure_, after which write()
 * refuses further images and finish() only closes the file. All library objects live in one Codec,
 * and release() frees them after success, failure or destruction.
 */
#include "acquisition/capture/MpegRecorder.h"

#include "acquisition/CreateDicomImage.h"
#include "dicomnet/H264Encoding.h"
#include "dicomnet/MovieSyntax.h"

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace torvelle {

// Filled step by step in open(), so release() may meet it half built, with the remaining pointers
// still null. The stream belongs to format and is not freed by itself; scalerSource is the image
// size the scaler was made for.
struct MpegRecorder::Codec {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    QSize scalerSource;
};

namespace {

QString AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// A frame of the recording's size into the encoder's picture (BT.601, studio range, chroma of
// each 2 x 2 block averaged), as swscale would but in a third of its time: at 25 frames a second
// the conversion is a good part of what recording costs.
void ConvertToYuv420(const QImage& rgb, AVFrame* frame) {
    // Chroma is shared by 2 x 2 pixels, so an odd last column or row is left out.
    const int w = rgb.width() & ~1;
    const int h = rgb.height() & ~1;
    // Plain loops over whole pixels, which the compiler turns into vector code.
    auto lumaRow = [w](const quint32* in, uint8_t* out) {
        for (int x = 0; x < w; ++x) {
            const quint32 p = in[x];
            // White gives (220 * 255 + 128 + 4096) >> 8 = 235 and black 4224 >> 8 = 16, the ends
            // of the studio range; the 128 rounds.
            out[x] = uint8_t((66 * ((p >> 16) & 0xff) + 129 * ((p >> 8) & 0xff) + 25 * (p & 0xff) +
                              128 + (16 << 8)) >>
                             8);
        }
    };
    for (int y = 0; y < h; y += 2) {
        const auto* top = reinterpret_cast<const quint32*>(rgb.constScanLine(y));
        const auto* bottom = reinterpret_cast<const quint32*>(rgb.constScanLine(y + 1));
        // Rows are stepped by linesize, which may be larger than the picture's width because
        // FFmpeg aligns its rows.
        uint8_t* y0 = frame->data[0] + size_t(y) * frame->linesize[0];
        lumaRow(top, y0);
        lumaRow(bottom, y0 + frame->linesize[0]);
        uint8_t* u = frame->data[1] + size_t(y / 2) * frame->linesize[1];
        uint8_t* v = frame->data[2] + size_t(y / 2) * frame->linesize[2];
        for (int i = 0; i < w / 2; ++i) {
            const quint32 a = top[2 * i], b = top[2 * i + 1], c = bottom[2 * i],
                          d = bottom[2 * i + 1];
            auto sum = [&](int shift) {
                return int(((a >> shift) & 0xff) + ((b >> shift) & 0xff) + ((c >> shift) & 0xff) +
                           ((d >> shift) & 0xff));
            };
            const int rd = sum(16), gr = sum(8), bl = sum(0);
            // The sums hold four pixels, so the shift is 10 instead of 8 and does the averaging
            // too. The weights add up to 0, so any grey gives 131584 >> 10 = 128; the offset keeps
            // the value positive, and the results stay within 16 to 240.
            u[i] = uint8_t((-38 * rd - 74 * gr + 112 * bl + 512 + (128 << 10)) >> 10);
            v[i] = uint8_t((112 * rd - 94 * gr - 18 * bl + 512 + (128 << 10)) >> 10);
        }
    }
}

// A file too large for the file system and a used-up quota count as a full disk too.
bool IsDiskFull(int code) {
    return code == AVERROR(ENOSPC) || code == AVERROR(EFBIG) || code == AVERROR(EDQUOT);
}

} // namespace

// FFmpeg's log level is the program's, set once at start-up; failures come back as codes.
MpegRecorder::MpegRecorder() = default;
// Closes the file without flushing the encoder or writing the trailer; only finish() completes a
// movie.
MpegRecorder::~MpegRecorder() {
    release();
}

namespace {

// Width to height of one pixel of a frame of frameSize (Pixel Aspect Ratio is height\width).
AVRational SampleAspectOf(QSize frameSize) {
    const QStringList ratio = PixelAspectRatioOfCaptureFormat(frameSize).split(QLatin1Char('\\'));
    if (ratio.size() != 2)
        return AVRational{1, 1};
    // The text has the height first and AVRational the width first, so the parts are swapped:
    // 11\12 would become 12/11.
    return AVRational{ratio[1].toInt(), ratio[0].toInt()};
}

} // namespace

QSize MpegRecorder::RecordingSize(QSize frameSize, MovieCodec codec, int framesPerSecond) {
    if (frameSize.isEmpty())
        return {};
    if (codec == MovieCodec::H264)
        return H264SizeFor(frameSize, framesPerSecond > 0 ? framesPerSecond : 25);
    QSize size = frameSize;
    if (size.width() > kMaxWidth || size.height() > kMaxHeight)
        size = frameSize.scaled(kMaxWidth, kMaxHeight, Qt::KeepAspectRatio);
    // Both sides are rounded down to even numbers for the 4:2:0 chroma and kept at 16 or more:
    // within the limits, 333 x 251 becomes 332 x 250.
    return {std::max(16, size.width() & ~1), std::max(16, size.height() & ~1)};
}

QString MpegRecorder::FileExtension(MovieCodec codec) {
    return codec == MovieCodec::H264 ? QStringLiteral("mp4") : QStringLiteral("mpg");
}

// Still true after a failed write(), until finish() or release() has run.
bool MpegRecorder::isOpen() const {
    return codec_ != nullptr;
}

// Returns the status it stores, so a caller can record a failure and leave in one statement.
MpegRecorder::Status MpegRecorder::fail(int code, const QString& what) {
    error_ = what + QStringLiteral(": ") + AvErrorText(code);
    failure_ = IsDiskFull(code) ? Status::DiskFull : Status::Failed;
    return failure_;
}

namespace {

// libavcodec's MPEG-2 encoder for Main Profile at Main Level.
AVCodecContext* OpenMpeg2Encoder(QSize size, int fps, AVRational pixelAspect, bool globalHeader,
                                 QString* error) {
    const AVCodec* mpeg2 = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!mpeg2) {
        *error = QStringLiteral("The MPEG-2 video encoder is missing");
        return nullptr;
    }
    AVCodecContext* e = avcodec_alloc_context3(mpeg2);
    if (!e) {
        *error = QStringLiteral("Out of memory");
        return nullptr;
    }
    e->width = size.width();
    e->height = size.height();
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    // Time is counted in frames: write() numbers the pictures 0, 1, 2 and so on.
    e->time_base = AVRational{1, fps};
    e->framerate = AVRational{fps, 1};
    // Analogue video's pixels are not square: the stream says so, and the movie made of it
    // gets the same Pixel Aspect Ratio as a grab of the same capture.
    e->sample_aspect_ratio = pixelAspect;
    e->bit_rate = MpegRecorder::kBitRate;
    e->rc_max_rate = 9'800'000;
    e->rc_min_rate = 0;
    e->rc_buffer_size = 1'835'008; // the video buffer of Main Level
    // A key frame at least every 12 frames, about half a second at 25 a second. With B-frames the
    // encoder holds pictures back, so a write() may yield no packet.
    e->gop_size = 12;
    e->max_b_frames = 2;
    e->profile = FF_PROFILE_MPEG2_MAIN;
    e->level = 8; // Main Level
    if (globalHeader)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(e, mpeg2, nullptr);
    if (rc < 0) {
        *error = QStringLiteral("Cannot open the MPEG-2 encoder: ") + AvErrorText(rc);
        // Also sets e to null, so the return below reports the failure.
        avcodec_free_context(&e);
    }
    return e;
}

} // namespace

bool MpegRecorder::open(const QString& path, QSize frameSize, int framesPerSecond, QString* error,
                        MovieCodec codec) {
    // A recording still open is dropped here without being finished.
    release();
    failure_ = Status::Ok;
    frames_ = 0;
    error_.clear();
    // Every failure in open() leaves through here, so that whatever was built so far is released
    // and isOpen() is false.
    auto refuse = [&](const QString& text) {
        error_ = text;
        if (error)
            *error = text;
        release();
        return false;
    };
    const bool h264 = codec == MovieCodec::H264;
    // MPEG-2 knows only a few whole rates, and Main Level allows at most 30 frames a second;
    // H.264 takes the rate of the source.
    const int fps = h264 ? std::clamp(framesPerSecond > 0 ? framesPerSecond : 25, 1, 60)
                    : (framesPerSecond == 24 || framesPerSecond == 30) ? framesPerSecond
                                                                       : 25;
    size_ = RecordingSize(frameSize, codec, fps);
    if (size_.isEmpty())
        return refuse(QStringLiteral("No frame size to record"));

    codec_ = std::make_unique<Codec>();
    Codec& c = *codec_;
    const QByteArray file = path.toLocal8Bit();
    int rc =
        avformat_alloc_output_context2(&c.format, nullptr, h264 ? "mp4" : "vob", file.constData());
    if (rc < 0 || !c.format)
        return refuse((h264 ? QStringLiteral("Cannot prepare the MP4 file: ")
                            : QStringLiteral("Cannot prepare the MPEG-2 program stream: ")) +
                      AvErrorText(rc));
    c.stream = avformat_new_stream(c.format, nullptr);
    if (!c.stream)
        return refuse(QStringLiteral("Out of memory"));
    // MP4 wants the codec headers once in the file's own header instead of in the stream; the
    // encoder must know this before it is opened.
    const bool globalHeader = (c.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    QString why;
    // Looked up by the capture's own size, since size_ may already be scaled or rounded.
    const AVRational pixelAspect = SampleAspectOf(frameSize);
    c.encoder =
        h264
            ? OpenH264Encoder({size_, fps, 1, pixelAspect.num, pixelAspect.den, globalHeader}, &why)
            : OpenMpeg2Encoder(size_, fps, pixelAspect, globalHeader, &why);
    if (!c.encoder)
        return refuse(why);
    AVCodecContext* e = c.encoder;
    // Only after the encoder is open, as opening it produces the headers that are copied here.
    avcodec_parameters_from_context(c.stream->codecpar, e);
    // The program stream's buffer model needs the video buffer size of the stream.
    if (!h264) {
        if (auto* cpb = reinterpret_cast<AVCPBProperties*>(av_stream_new_side_data(
                c.stream, AV_PKT_DATA_CPB_PROPERTIES, sizeof(AVCPBProperties)))) {
            *cpb = AVCPBProperties{};
            cpb->max_bitrate = e->rc_max_rate;
            cpb->avg_bitrate = e->bit_rate;
            cpb->buffer_size = e->rc_buffer_size;
        }
    }
    // Only a wish: writing the file header may replace it, as the program stream does with its 90
    // kHz clock. encode() therefore converts each packet's times.
    c.stream->time_base = e->time_base;
    c.stream->avg_frame_rate = e->framerate;
    if ((rc = avio_open(&c.format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0) {
        // Called before refuse() so that failure_ tells a full disk from other failures.
        fail(rc, QStringLiteral("Cannot create %1").arg(path));
        return refuse(error_);
    }
    if ((rc = avformat_write_header(c.format, nullptr)) < 0) {
        fail(rc, QStringLiteral("Cannot write %1").arg(path));
        return refuse(error_);
    }
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (!c.frame || !c.packet)
        return refuse(QStringLiteral("Out of memory"));
    c.frame->format = e->pix_fmt;
    c.frame->width = e->width;
    c.frame->height = e->height;
    // Needs the format and size set above to know how much to allocate.
    if ((rc = av_frame_get_buffer(c.frame, 0)) < 0)
        return refuse(QStringLiteral("Out of memory: ") + AvErrorText(rc));
    return true;
}

MpegRecorder::Status MpegRecorder::write(const QImage& image) {
    if (!codec_ || failure_ != Status::Ok)
        return Status::Failed;
    Codec& c = *codec_;
    // Both accepted formats hold a pixel as one 32-bit value with red in bits 16 to 23, which
    // ConvertToYuv420 relies on.
    const QImage rgb =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return Status::Ok; // nothing to encode; the recording goes on
    // The scaler is kept between frames and rebuilt only when the size of the incoming images
    // changes; images of the recording's size need none.
    if (rgb.size() != size_ && (!c.scaler || c.scalerSource != rgb.size())) {
        sws_freeContext(c.scaler);
        c.scaler = sws_getContext(rgb.width(), rgb.height(), AV_PIX_FMT_BGRA, size_.width(),
                                  size_.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr);
        c.scalerSource = rgb.size();
        if (!c.scaler)
            return fail(AVERROR(ENOMEM), QStringLiteral("Cannot convert the frame"));
    }
    // The encoder may still refer to the picture sent before; this gives the frame a buffer of its
    // own, so that the new image does not overwrite one waiting to be encoded.
    int rc = av_frame_make_writable(c.frame);
    if (rc < 0)
        return fail(rc, QStringLiteral("Cannot encode"));
    if (rgb.size() == size_) {
        ConvertToYuv420(rgb, c.frame);
    } else {
        const uint8_t* source[1] = {rgb.constBits()};
        const int stride[1] = {int(rgb.bytesPerLine())};
        sws_scale(c.scaler, source, stride, 0, rgb.height(), c.frame->data, c.frame->linesize);
    }
    // The time follows from the count alone: at 25 frames a second, picture 50 is shown at 2 s
    // whenever it was captured. The caller has to keep the pace, and a skipped image shortens the
    // movie.
    c.frame->pts = frames_++;
    if ((rc = avcodec_send_frame(c.encoder, c.frame)) < 0)
        return fail(rc, QStringLiteral("Cannot encode"));
    // Taking out all ready packets after each picture keeps room in the encoder for the next one.
    return encode(false);
}

MpegRecorder::Status MpegRecorder::encode(bool flush) {
    Codec& c = *codec_;
    for (;;) {
        int rc = avcodec_receive_packet(c.encoder, c.packet);
        // EAGAIN means the encoder wants more pictures first, which is normal for the first few;
        // the end of the stream is expected only when flushing.
        if (rc == AVERROR(EAGAIN) || (flush && rc == AVERROR_EOF))
            return Status::Ok;
        if (rc < 0)
            return fail(rc, QStringLiteral("Cannot encode"));
        // Every packet is one frame long; an MP4 file's last frame needs its length to count.
        if (c.packet->duration == 0)
            c.packet->duration = 1;
        // From frames to the file's clock: at 25 frames a second, one frame is 3600 ticks of 90
        // kHz.
        av_packet_rescale_ts(c.packet, c.encoder->time_base, c.stream->time_base);
        c.packet->stream_index = c.stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round.
        rc = av_interleaved_write_frame(c.format, c.packet);
        // The file layer buffers, so a failed write may show only in its error state.
        if (rc >= 0 && c.format->pb && c.format->pb->error < 0)
            rc = c.format->pb->error;
        if (rc < 0)
            return fail(rc, QStringLiteral("Cannot write the movie"));
    }
}

MpegRecorder::Status MpegRecorder::finish() {
    if (!codec_)
        return Status::Failed;
    Codec& c = *codec_;
    // After an earlier failure the flush and the trailer are skipped, and that failure is what the
    // caller gets.
    Status status = failure_;
    if (status == Status::Ok) {
        // A null frame tells the encoder that no more pictures come, so it gives out those it held
        // back.
        int rc = avcodec_send_frame(c.encoder, nullptr);
        if (rc >= 0)
            status = encode(true);
        if (status == Status::Ok) {
            // Must follow the last packet; an MP4 file gets its index here and cannot be played
            // without it.
            rc = av_write_trailer(c.format);
            if (rc >= 0) {
                // Pushes out the buffered bytes, so that a disk filling up at the very end is
                // still noticed.
                avio_flush(c.format->pb);
                if (c.format->pb->error < 0)
                    rc = c.format->pb->error;
            }
            if (rc < 0)
                status = fail(rc, QStringLiteral("Cannot finish the movie"));
        }
    }
    if (c.format && c.format->pb) {
        // Sets pb to null as well, so release() does not close the file again.
        const int rc = avio_closep(&c.format->pb);
        if (rc < 0 && status == Status::Ok)
            status = fail(rc, QStringLiteral("Cannot close the movie"));
    }
    // error_ and failure_ outlive this, so the reason can still be read afterwards.
    release();
    return status;
}

void MpegRecorder::release() {
    if (!codec_)
        return;
    Codec& c = *codec_;
    // These calls accept null, so a recorder that open() left half built can be released too.
    sws_freeContext(c.scaler);
    av_packet_free(&c.packet);
    av_frame_free(&c.frame);
    avcodec_free_context(&c.encoder);
    if (c.format) {
        // Freeing the format context does not close its file, so that comes first.
        if (c.format->pb)
            avio_closep(&c.format->pb);
        avformat_free_context(c.format);
    }
    codec_.reset();
}

} // namespace torvelle
