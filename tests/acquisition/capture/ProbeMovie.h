// What a recorded movie holds, found by decoding it from its first frame to its last through the
// DICOM layer's movie decoder: the check that a recording plays.
#pragma once

#include "dicomnet/MovieDecoder.h"

#include <QSize>
#include <QString>
#include <optional>

namespace torvelle::test {

struct MovieInfo {
    QString container; // the demuxer's name, "mpeg" for a program stream
    QString codec;     // "mpeg2video"
    int profile = -1;  // libavcodec's profile number (4: Main)
    int level = -1;    // 8: Main Level
    QSize size;
    double frameRate = 0; // frames a second
    int frames = 0;       // frames that decode
    PixelData first;      // the first frame, RGB
};

// None when the file holds no decodable video.
inline std::optional<MovieInfo> ProbeMovie(const QString& path) {
    DicomError error;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openFile(path, error);
    if (!decoder)
        return std::nullopt;
    MovieInfo info;
    info.first = decoder->frame();
    info.frames = 1;
    while (decoder->next())
        ++info.frames;
    const MovieFacts& facts = decoder->facts();
    info.container = facts.container;
    info.codec = facts.codec;
    info.profile = facts.profile;
    info.level = facts.level;
    info.size = QSize(facts.width, facts.height);
    info.frameRate = facts.frameRate;
    return info;
}

} // namespace torvelle::test
