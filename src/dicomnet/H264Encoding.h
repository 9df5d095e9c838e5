// H.264 as the movie syntax holds it: libx264 set up for High Profile within Level 4.1, for the
// recorder and for recoding a dropped movie that fits no syntax as it is.
#pragma once

#include "dicomnet/DicomTypes.h"
#include "dicomnet/MovieDecoder.h"

#include <QByteArray>
#include <QSize>
#include <QString>

struct AVCodecContext;

namespace torvelle {

struct H264EncoderSettings {
    QSize size; // even, within Level 4.1 (H264SizeFor)
    int rateNumerator = 25;
    int rateDenominator = 1;
    // The shape of a pixel, width to height; 1:1 unless the source says otherwise.
    int pixelAspectWidth = 1;
    int pixelAspectHeight = 1;
    // True for a container that keeps the parameter sets in its header (MP4); false for an
    // elementary stream, which repeats them before every key frame.
    bool globalHeader = false;
};

// libx264 opened for YUV 4:2:0 frames of the settings' size: High Profile, Level 4.1 with its
// buffer limits, a constant quality that keeps ultrasound speckle. Nothing, with error, when the
// encoder is missing or refuses the settings. The caller frees it with avcodec_free_context.
AVCodecContext* OpenH264Encoder(const H264EncoderSettings& settings, QString* error);

// The movie file at path recoded into an H.264 elementary stream within Level 4.1: every frame
// kept at its rate, the picture scaled down only as far as the level demands. facts are the
// file's (ProbeMovieFile); size is the recoded picture's, frames the stream's frame count.
bool RecodeToH264(const QString& path, const MovieFacts& facts, QByteArray& stream, QSize& size,
                  int& frames, DicomError& error);

} // namespace torvelle
