// The one decoder of MPEG movies: a dropped movie file or the stream of a stored DICOM movie,
// probed, decoded frame by frame as RGB. FFmpeg stays behind the implementation.
#pragma once

#include "dicomnet/DicomTypes.h"
#include "dicomnet/PixelData.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace torvelle {

// What the headers of a movie say.
struct MovieFacts {
    QString
        container;    // the demuxer: "mpeg" for a program stream, "mpegvideo" for an elementary one
    QString codec;    // "mpeg2video" or "mpeg1video"
    int profile = -1; // libavcodec's profile number (4: Main, 5: Simple); -1 when unknown
    int level = -1;   // the MPEG-2 level code (4 High, 6 High 1440, 8 Main, 10 Low); -1 unknown
    int width = 0;
    int height = 0;
    double frameRate = 0; // frames a second; 0 when the stream does not say
    // The shape of a pixel, width to height; 0:0 when the stream does not say.
    int pixelAspectWidth = 0;
    int pixelAspectHeight = 0;
    qint64 bitRate = 0; // of the video, bits a second; 0 when unknown
    int frames = 0;     // filled by ProbeMovieFile only

    // MPEG-2 Main (or Simple) Profile at Main (or Low) Level: what the transfer syntax
    // "MPEG2 Main Profile at Main Level" may hold.
    bool mainProfileAtMainLevel() const;
};

struct MovieSource;

// Decodes one movie, frame after frame. Only MPEG program streams and MPEG video elementary
// streams are opened, through this layer's own reader: no other demuxer, no protocol, no other
// file (a playlist or a reference is no movie), a FIFO or device is refused, and every read is
// bounded in time, so a hostile file fails fast and holds nothing.
class MovieDecoder {
public:
    // Nothing, with error and its reason, when the file is no MPEG movie whose first frame
    // decodes. The first frame is decoded and waits in frame().
    static std::unique_ptr<MovieDecoder> openFile(const QString& path, DicomError& error);
    // The same for a stream held in memory (shared, not copied).
    static std::unique_ptr<MovieDecoder> openStream(const QByteArray& stream, DicomError& error);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    const MovieFacts& facts() const { return facts_; }
    // The frame decoded last, as RGB.
    const PixelData& frame() const { return frame_; }
    // Decodes the next frame into frame(); false at the end of the movie or when the rest of
    // the stream cannot be decoded (error tells which, when given).
    bool next(DicomError* error = nullptr);
    // Back to the first frame, decoded into frame().
    bool rewind(DicomError* error = nullptr);
    // The frames of the whole movie, every packet of its video a frame: those read so far and
    // the rest read to the end without decoding them, at a fraction of the cost of decoding.
    // The decoder is at its end after (rewind starts again).
    int countFrames(DicomError* error = nullptr);

private:
    MovieDecoder();
    bool open(DicomError& error);

    std::unique_ptr<MovieSource> source_;
    MovieFacts facts_;
    PixelData frame_;
};

// A movie file's facts with its frames counted (every packet of the video a frame), once its
// first frame has decoded. Nothing, with error and its reason, as openFile.
std::optional<MovieFacts> ProbeMovieFile(const QString& path, DicomError& error);

// Frame frame (from 0) of a movie stream held in memory, as RGB.
std::optional<PixelData> DecodeMovieFrame(const QByteArray& stream, int frame, DicomError* error);

} // namespace torvelle
