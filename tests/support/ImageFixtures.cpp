// Test fixture files written with Qt, libtiff and libavcodec.
#include "ImageFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <tiffio.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace torvelle::fixtures {

// Makes small image and movie files for tests and reads files back as bytes. Still pictures are
// drawn in memory and saved by Qt, TIFF rows are computed and handed to libtiff one by one, and
// movies are encoded either in this process with libavcodec or by the ffmpeg program. Pixels
// computed here depend only on position, size and frame number, so nothing is random. Writers
// answer with a bool, while reading a file that cannot be opened gives an empty array, the same as
// an empty file.
QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns standard output and standard error as one text. The exit code is not passed on, so
// callers judge by the text or by the file made. A program that cannot be started gives the same
// answer as one still running after 60 seconds.
QString RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        // The second wait lets the killed process be reaped before the QProcess object is
        // destroyed.
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("<did not finish>");
    }
    return QString::fromUtf8(process.readAll());
}

bool WriteFfmpegMovie(const QString& path, int width, int height, int fps, const QString& codec,
                      double seconds) {
    RunTool(QStringLiteral("ffmpeg"),
            {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(width).arg(height).arg(fps),
             QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-c:v"), codec,
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-b:v"),
             QStringLiteral("6M"), path});
    // Success is judged by the file alone, as the tool's text is dropped; QFileInfo gives size 0
    // for a file that does not exist.
    return QFileInfo(path).size() > 0;
}

QImage DrawPicture(int width, int height, bool grey) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // Rows are fetched one at a time because QImage pads each to a multiple of four bytes, so
        // the pixels are not one unbroken run.
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Red runs from 0 at the left edge to 255 at the right: at width 64, x = 32 gives 129.
            // The max keeps a picture one pixel wide from dividing by zero.
            line[x * 3] = static_cast<uchar>(x * 255 / std::max(1, width - 1));
            line[x * 3 + 1] = static_cast<uchar>(y * 255 / std::max(1, height - 1));
            line[x * 3 + 2] = 128;
        }
    }
    QPainter painter(&image);
    painter.fillRect(width / 4, height / 4, width / 4, height / 4, Qt::white);
    painter.setBrush(Qt::black);
    painter.drawEllipse(width / 2, height / 2, width / 5, height / 5);
    // Painting has to end before the image is converted or handed out.
    painter.end();
    return grey ? image.convertToFormat(QImage::Format_Grayscale8) : image;
}

bool WriteJpeg(const QString& path, int width, int height, bool grey, int quality) {
    return DrawPicture(width, height, grey).save(path, "JPG", quality);
}

bool WriteBmp(const QString& path, int width, int height, bool grey) {
    QImage image = DrawPicture(width, height, grey);
    // Indexed8 gives an 8-bit image with a colour table, the form in which BMP holds 8-bit pixels.
    if (grey)
        image = image.convertToFormat(QImage::Format_Indexed8);
    return image.save(path, "BMP");
}

// The tags are set before the first row because libtiff derives the row and strip sizes from them.
// The kind picks the sample width, the samples per pixel and the photometric meaning; the pixel
// loop then fills rows to match.
bool WriteTiff(const QString& path, int width, int height, TiffKind kind) {
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tiff)
        return false;
    const bool wide = kind == TiffKind::Grey16;
    const bool rgb = kind == TiffKind::Rgb;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A height of 30 gives two strips, of 16 and 14 rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const uint16_t photometric = rgb                                 ? PHOTOMETRIC_RGB
                                 : kind == TiffKind::Palette         ? PHOTOMETRIC_PALETTE
                                 : kind == TiffKind::Grey8MinIsWhite ? PHOTOMETRIC_MINISWHITE
                                                                     : PHOTOMETRIC_MINISBLACK;
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    std::vector<uint16_t> red(256), green(256), blue(256);
    if (kind == TiffKind::Palette) {
        for (int i = 0; i < 256; ++i) {
            // TIFF colour maps hold 16-bit values, and a factor of 257 stretches 8 bits over the
            // full range: 255 becomes 65535.
            red[i] = static_cast<uint16_t>(i * 257);
            green[i] = static_cast<uint16_t>((255 - i) * 257);
            blue[i] = static_cast<uint16_t>(((i * 3) % 256) * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    const int samples = rgb ? 3 : 1;
    // The buffer has to hold a whole row as the tags describe it, since libtiff reads that much
    // from it: a width of 40 takes 40 bytes in 8-bit grey, 80 in 16-bit grey and 120 in RGB.
    std::vector<uint8_t> line(static_cast<size_t>(width) * samples * (wide ? 2 : 1));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            if (wide) {
                // Values stay within 0 to 4095, so only the low 12 of the 16 bits are used.
                reinterpret_cast<uint16_t*>(line.data())[x] =
                    static_cast<uint16_t>((x * 7 + y * 13) % 4096);
            } else if (rgb) {
                line[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(x);
                line[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(y);
                line[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(x + y);
            } else {
                // The ramp runs on from row to row and wraps at 256: at width 40, the pixel x = 0,
                // y = 7 is 280, stored as 24. Palette files use the same numbers as indices.
                line[static_cast<size_t>(x)] = static_cast<uint8_t>(x + y * width);
            }
        }
        ok = TIFFWriteScanline(tiff, line.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    // Closing also writes out the buffered strip and the directory, and it frees the handle when a
    // row has failed.
    TIFFClose(tiff);
    return ok;
}

namespace {

// A moving ramp of frames frames through the encoder codec into the container format.
bool WriteMovie(const QString& path, const char* format, const AVCodec* codec, int width,
                int height, int frames, int fps) {
    AVFormatContext* output = nullptr;
    // An encoder that libavcodec was built without arrives here as null, and the movie is refused
    // before anything is allocated.
    if (!codec || avformat_alloc_output_context2(&output, nullptr, format,
                                                 path.toLocal8Bit().constData()) < 0)
        return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    // One tick is one frame, so a frame's index can serve as its timestamp.
    context->time_base = AVRational{1, fps};
    context->framerate = AVRational{fps, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->bit_rate = 4000000;
    context->gop_size = 12;
    context->max_b_frames = 0;
    if (codec->id == AV_CODEC_ID_MPEG2VIDEO) {
        context->profile = FF_PROFILE_MPEG2_MAIN;
        // MPEG-2 codes its levels downwards: 8 is main level, which ends at 720 by 576, and 4 is
        // high level.
        context->level = width <= 720 && height <= 576 ? 8 : 4;
    }
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // From here each step runs only if those before it succeeded, and a failure falls through to
    // the releases at the end. The global header flag has to be set before this call, which
    // creates the codec headers that the stream's parameters then copy.
    bool ok = avcodec_open2(context, codec, nullptr) >= 0;
    AVStream* stream = ok ? avformat_new_stream(output, nullptr) : nullptr;
    ok = ok && stream && avcodec_parameters_from_context(stream->codecpar, context) >= 0;
    if (ok)
        stream->time_base = context->time_base;
    ok = ok && avio_open(&output->pb, path.toLocal8Bit().constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(output, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (ok) {
        frame->format = context->pix_fmt;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    // Takes every packet the encoder has ready and stops when it wants more input or has ended.
    auto drain = [&]() {
        while (avcodec_receive_packet(context, packet) == 0) {
            packet->duration = 1; // one frame: an MP4 file's last frame has a length too
            // Writing the header may have changed the stream's time base, so timestamps are
            // converted here. With 25 frames a second and a 90 kHz stream, frame 1 becomes 3600.
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, ready for the
            // next receive.
            av_interleaved_write_frame(output, packet);
        }
    };
    for (int i = 0; ok && i < frames; ++i) {
        // The encoder may still hold the last frame's buffer; this gives the frame its own copy if
        // so, and the new pixels do not alter a picture waiting to be coded.
        av_frame_make_writable(frame);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + i * 3);
        // In 4:2:0 the two colour planes have half the width and height: 32 by 24 for a picture of
        // 64 by 48.
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = 128;
                frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(64 + i);
            }
        frame->pts = i;
        ok = avcodec_send_frame(context, frame) >= 0;
        drain();
    }
    if (ok) {
        // A null frame tells the encoder that no more come, and it releases the frames it was
        // holding back. They have to be written before the trailer closes the file.
        avcodec_send_frame(context, nullptr);
        drain();
        av_write_trailer(output);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    // Set only if the file was opened. Freeing the format context does not close it, so it is
    // closed first.
    if (output->pb)
        avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

} // namespace

bool WriteMpeg2(const QString& path, int width, int height, int frames, int fps) {
    return WriteMovie(path, "mpeg", avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO), width, height,
                      frames, fps);
}

// Asks for libx264 by name, so another H.264 encoder is not used in its place; without it the
// result is false.
bool WriteH264Mp4(const QString& path, int width, int height, int frames, int fps) {
    return WriteMovie(path, "mp4", avcodec_find_encoder_by_name("libx264"), width, height, frames,
                      fps);
}

} // namespace torvelle::fixtures
