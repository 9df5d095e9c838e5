/*
 * Opens libx264 for 4:2:0 frames within Level 4.1 and drives it to turn a whole movie file into
 * one H.264 byte stream. RecodeToH264 takes the decoder's RGB pictures one after another, converts
 * and scales them to YUV, sends them to the encoder that OpenH264Encoder set up, and appends the
 * finished packets to the caller's stream. The encoder holds pictures back, so packets are
 * collected after each frame sent and once more after a closing flush. The FFmpeg objects of a
 * recoding live in one struct that frees them on return.
 */
#include "dicomnet/H264Encoding.h"

#include "dicomnet/MovieSyntax.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace torvelle {

namespace {

// Level 4.1 of High Profile: 62.5 Mbit/s and a buffer of 78.125 Mbit at most.
constexpr int kMaxBitRate = 62'500'000;
constexpr int kBufferSize = 78'125'000;
// Constant quality tuned for fidelity to the source: at 17 a minute of the synthetic scanner
// comes as close to its frames as MPEG-2 at 8 Mbit/s does (within 0.3 dB PSNR) in about two
// thirds of the bytes; speckle that changes with every frame leaves H.264 little to predict
// (movie_bench measures both). The preset costs about what ffmpeg's H.264 encode does.
constexpr const char* kQuality = "17";
constexpr const char* kTuning = "psnr";
constexpr const char* kPreset = "faster";

QString AvText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace

AVCodecContext* OpenH264Encoder(const H264EncoderSettings& settings, QString* error) {
    // avcodec_free_context accepts a pointer to a null context, so this one exit serves the
    // refusals before the allocation as well as the one after it.
    auto refuse = [&](const QString& why, AVCodecContext* context) -> AVCodecContext* {
        if (error)
            *error = why;
        avcodec_free_context(&context);
        return nullptr;
    };
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264)
        return refuse(QStringLiteral("The H.264 encoder (libx264) is missing"), nullptr);
    // 4:2:0 stores one colour sample for two pixels in both directions, so an odd side has no
    // whole colour plane and is refused before a context is allocated.
    if (settings.size.isEmpty() || settings.size.width() % 2 || settings.size.height() % 2)
        return refuse(QStringLiteral("No even frame size to encode in H.264"), nullptr);
    AVCodecContext* e = avcodec_alloc_context3(x264);
    if (!e)
        return refuse(QStringLiteral("Out of memory"), nullptr);
    e->width = settings.size.width();
    e->height = settings.size.height();
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    e->framerate = AVRational{settings.rateNumerator, settings.rateDenominator};
    // The time base is the inverse of the rate, so one tick is one frame: at 25/1 a tick lasts
    // 1/25 s and the time stamps simply count 0, 1, 2.
    e->time_base = AVRational{settings.rateDenominator, settings.rateNumerator};
    e->sample_aspect_ratio = AVRational{settings.pixelAspectWidth, settings.pixelAspectHeight};
    // Tells players how to read the samples: limited range with BT.601 colour, which is what
    // swscale makes of RGB by default. Other values here would shift colours and contrast on
    // playback.
    e->color_range = AVCOL_RANGE_MPEG;
    e->colorspace = AVCOL_SPC_SMPTE170M;
    e->profile = FF_PROFILE_H264_HIGH;
    e->level = 41;
    e->rc_max_rate = kMaxBitRate;
    e->rc_buffer_size = kBufferSize;
    // A key frame every two seconds: playback and a cut find their frame quickly.
    e->gop_size = 2 * std::max(1, settings.rateNumerator / std::max(1, settings.rateDenominator));
    if (settings.globalHeader)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // These options belong to libx264 itself and are read when the codec opens, so they must be
    // set before avcodec_open2. The constant quality works under the bit rate and buffer limits
    // set above.
    av_opt_set(e->priv_data, "preset", kPreset, 0);
    av_opt_set(e->priv_data, "tune", kTuning, 0);
    av_opt_set(e->priv_data, "profile", "high", 0);
    av_opt_set(e->priv_data, "crf", kQuality, 0);
    const int status = avcodec_open2(e, x264, nullptr);
    if (status < 0)
        return refuse(QStringLiteral("Cannot open the H.264 encoder: ") + AvText(status), e);
    return e;
}

namespace {

// Everything one recoding holds, freed on every way out.
struct Recoding {
    // The pointers start as null and FFmpeg's free functions accept that, so a recoding that stops
    // half built is cleaned up the same way as a finished one.
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    ~Recoding() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
    }
};

} // namespace

bool RecodeToH264(const QString& path, const MovieFacts& facts, QByteArray& stream, QSize& size,
                  int& frames, DicomError& error) {
    auto fail = [&](const QString& why, DicomFailure reason) {
        error.set(-1, QStringLiteral("Movie: %1: %2").arg(path, why), reason);
        return false;
    };
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openFile(path, error);
    if (!decoder)
        return false;
    // Both parts must be positive, as they are divided below; an unknown rate is replaced by 25/1.
    const bool rateKnown = facts.rateNumerator > 0 && facts.rateDenominator > 0;
    H264EncoderSettings settings;
    settings.rateNumerator = rateKnown ? facts.rateNumerator : 25;
    settings.rateDenominator = rateKnown ? facts.rateDenominator : 1;
    settings.size = H264SizeFor(QSize(facts.width, facts.height),
                                double(settings.rateNumerator) / settings.rateDenominator);
    if (settings.size.isEmpty())
        return fail(QStringLiteral("its frame rate is too high for any H.264 movie"),
                    DicomFailure::Unsupported);
    if (facts.pixelAspectWidth > 0 && facts.pixelAspectHeight > 0) {
        settings.pixelAspectWidth = facts.pixelAspectWidth;
        settings.pixelAspectHeight = facts.pixelAspectHeight;
    }
    Recoding r;
    QString why;
    r.encoder = OpenH264Encoder(settings, &why);
    r.frame = av_frame_alloc();
    r.packet = av_packet_alloc();
    if (!r.encoder || !r.frame || !r.packet)
        return fail(why.isEmpty() ? QStringLiteral("out of memory") : why,
                    DicomFailure::OutOfMemory);
    // av_frame_get_buffer reads format, width and height to size the planes, so they must be set
    // before it is called.
    r.frame->format = AV_PIX_FMT_YUV420P;
    r.frame->width = settings.size.width();
    r.frame->height = settings.size.height();
    r.scaler = sws_getContext(facts.width, facts.height, AV_PIX_FMT_RGB24, settings.size.width(),
                              settings.size.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                              nullptr, nullptr);
    if (av_frame_get_buffer(r.frame, 0) < 0 || !r.scaler)
        return fail(QStringLiteral("out of memory"), DicomFailure::OutOfMemory);
    stream.clear();
    frames = 0;
    // Appends the packets that are ready and counts one frame for each. EAGAIN (the encoder wants
    // more input) and AVERROR_EOF (it is flushed) are the good ends; another status, or a packet
    // that would take the stream past its bound, gives false.
    auto drain = [&]() {
        int status = 0;
        while ((status = avcodec_receive_packet(r.encoder, r.packet)) == 0) {
            if (stream.size() + qint64(r.packet->size) > kMaxMovieStreamBytes)
                return false;
            stream.append(reinterpret_cast<const char*>(r.packet->data), r.packet->size);
            ++frames;
            av_packet_unref(r.packet);
        }
        return status == AVERROR(EAGAIN) || status == AVERROR_EOF;
    };
    DicomError broken;
    // The decoder has its first picture ready once it is open, so the loop uses frame() before it
    // calls next().
    for (int64_t n = 0;; ++n) {
        const PixelData& picture = decoder->frame();
        const uint8_t* source[1] = {picture.bytes.data()};
        const int stride[1] = {picture.width * 3};
        // The encoder may still hold a reference to the frame sent last; this gives the frame a
        // buffer of its own before the next picture is written over it.
        if (av_frame_make_writable(r.frame) < 0)
            return fail(QStringLiteral("out of memory"), DicomFailure::OutOfMemory);
        sws_scale(r.scaler, source, stride, 0, picture.height, r.frame->data, r.frame->linesize);
        r.frame->pts = n;
        if (avcodec_send_frame(r.encoder, r.frame) < 0 || !drain())
            return fail(QStringLiteral("the H.264 encoder fails"), DicomFailure::Damaged);
        // next() returns false at the end of the movie as well as on a decoding error; broken
        // tells the two apart after the loop.
        if (!decoder->next(&broken))
            break;
    }
    // A movie whose rest does not decode is not recoded short: the operator would lose its end
    // without a word.
    if (broken.failed()) {
        error = broken;
        return false;
    }
    // A null frame starts the flush: the encoder gives out the pictures it held back for
    // look-ahead and reordering. Without it the end of the movie would be missing.
    if (avcodec_send_frame(r.encoder, nullptr) < 0 || !drain())
        return fail(QStringLiteral("the H.264 encoder fails"), DicomFailure::Damaged);
    size = settings.size;
    return frames > 0 || fail(QStringLiteral("no frame was encoded"), DicomFailure::Damaged);
}

} // namespace torvelle
