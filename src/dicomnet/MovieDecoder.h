// The one decoder of movies: a dropped movie file (MPEG-2, or H.264 in an MP4 or QuickTime file)
// or the stream of a stored DICOM movie, probed, decoded frame by frame as RGB. FFmpeg stays
// behind the implementation.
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
    // The demuxer: "mpeg" for a program stream, "mpegvideo" for an MPEG elementary one, "h264"
    // for an H.264 elementary stream, "mov,mp4,m4a,3gp,3g2,mj2" for an MP4 or QuickTime file.
    QString container;
    QString codec; // "mpeg2video", "mpeg1video" or "h264"
    // libavcodec's profile number (MPEG-2 4: Main, 5: Simple; H.264 66 Baseline, 578
    // Constrained Baseline, 77 Main, 100 High); -1 when unknown.
    int profile = -1;
    // The MPEG-2 level code (4 High, 6 High 1440, 8 Main, 10 Low) or the H.264 level times ten
    // (41: 4.1); -1 when unknown.
    int level = -1;
    int width = 0;
    int height = 0;
    double frameRate = 0; // frames a second; 0 when the stream does not say
    // The same rate exactly (30000/1001), so that a new stream keeps it; 0/0 when unknown.
    int rateNumerator = 0;
    int rateDenominator = 0;
    bool progressive = true; // false when the stream codes fields
    bool yuv420 = false;     // 8-bit pictures with 4:2:0 colour, as every movie syntax holds
    // The shape of a pixel, width to height; 0:0 when the stream does not say.
    int pixelAspectWidth = 0;
    int pixelAspectHeight = 0;
    qint64 bitRate = 0; // of the video, bits a second; 0 when unknown
    int frames = 0;     // filled by ProbeMovieFile only

    // MPEG-2 Main (or Simple) Profile at Main (or Low) Level within that syntax's picture
    // limits (720 x 576 at 25 frames a second, 480 lines above that up to 30): what the transfer
    // syntax "MPEG2 Main Profile at Main Level" may hold.
    bool mainProfileAtMainLevel() const;
};

// The longest stream a movie object holds: its one fragment has a 32-bit even length.
inline constexpr qint64 kMaxMovieStreamBytes = 0x7FFFFFF0;

struct MovieSource;

// Decodes one movie, frame after frame. Only MPEG program streams, MPEG-2 and H.264 video
// elementary streams and MP4/QuickTime files are opened, through this layer's own reader: no
// other demuxer, no protocol, no other file (a playlist, a reference or an MP4 data reference
// is no movie), a FIFO or device is refused, an MP4 file's index is checked against the file
// before FFmpeg reads it, and every read is bounded in time, so a hostile file fails fast and
// holds nothing.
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
    // The video stream as an elementary stream, every packet of it from the first (an MP4
    // file's H.264 in Annex B form, its parameter sets in front of each key frame), and the
    // number of packets in frames. False, with error, when it cannot be read completely. The
    // decoder is at its end after.
    bool copyElementaryStream(QByteArray& stream, int& frames, DicomError& error);

private:
    MovieDecoder();
    // The demuxer with its video stream found, but no decoder yet.
    bool openDemuxer(DicomError& error);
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
