// Small real picture and movie files made at test time: JPEG, BMP, TIFF, MPEG-2.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace torvelle::fixtures {

// A picture with a gradient and a few shapes, so that scaling and cutting can be checked.
QImage DrawPicture(int width, int height, bool grey);

bool WriteJpeg(const QString& path, int width, int height, bool grey = false, int quality = 90);
bool WriteBmp(const QString& path, int width, int height, bool grey = false);

enum class TiffKind { Grey8, Grey16, Rgb, Palette, Grey8MinIsWhite };
// Pixel (x, y) of a grey TIFF holds (x + y * width) scaled to the bit depth: 16-bit ones hold
// (x * 7 + y * 13) % 4096, a 12-bit range in a 16-bit container.
bool WriteTiff(const QString& path, int width, int height, TiffKind kind);

// An MPEG-2 program stream of frames frames at fps. Main profile; main level when the size
// fits 720 x 576, high level otherwise.
bool WriteMpeg2(const QString& path, int width, int height, int frames, int fps);
// The same as H.264 (libx264, no B-frames) in an MP4 file, its index behind the media data.
bool WriteH264Mp4(const QString& path, int width, int height, int frames, int fps);
// A movie of seconds of FFmpeg's moving test picture written by the ffmpeg program with the
// video encoder codec ("mpeg2video", "libx264"), the container by the file's extension.
bool WriteFfmpegMovie(const QString& path, int width, int height, int fps, const QString& codec,
                      double seconds = 1);

// The whole content of a file; empty when it cannot be read.
QByteArray ReadFileBytes(const QString& path);
// Runs a tool to its end (at most a minute) and returns what it printed on both channels.
QString RunTool(const QString& program, const QStringList& arguments);

} // namespace torvelle::fixtures
