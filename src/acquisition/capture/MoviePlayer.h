// Plays a stored movie at its own frame time, and reads what a movie file holds, through the
// DICOM layer's one movie decoder.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

namespace torvelle {

struct MovieInfo {
    QString container; // the demuxer's name, "mpeg" for a program stream
    QString codec;     // "mpeg2video"
    int profile = -1;  // libavcodec's profile number (4: Main)
    int level = -1;    // 8: Main Level
    QSize size;
    double frameRate = 0; // frames a second
    qint64 bitRate = 0;   // of the video stream, bits a second, 0 when unknown
    int frames = 0;       // frames that decode
};

// Opens and decodes the whole file; none when it holds no decodable video.
std::optional<MovieInfo> ProbeMovie(const QString& path);

class MovieDecoder;

// Decodes one movie on the thread that owns it, a frame each frame time.
class MoviePlayer : public QObject {
    Q_OBJECT
public:
    explicit MoviePlayer(QObject* parent = nullptr);
    ~MoviePlayer() override;

    // Opens the movie and shows its first frame; false (with errorText) when it cannot be read.
    bool open(const QString& path);
    // The same for a movie held in memory, such as the MPEG-2 stream of a stored DICOM movie.
    bool openData(const QByteArray& stream);
    void close();
    bool isOpen() const;
    // Plays from the current frame (from the start when the end was reached).
    void play();
    // The playback rate: 1 plays at the movie's frame time, 0 stops.
    void setRate(double rate);
    double rate() const { return rate_; }
    bool playing() const { return timer_.isActive(); }
    double frameRate() const { return frameRate_; }
    QImage currentFrame() const { return current_; }
    QString errorText() const { return error_; }
    // The file played; empty for a movie played from memory.
    const QString& path() const { return path_; }

signals:
    void frameReady(const QImage& frame);
    void finished();

private:
    bool start(std::unique_ptr<MovieDecoder> decoder, const QString& path, const QString& error);
    bool decodeNext();
    bool rewind();
    void tick();

    std::unique_ptr<MovieDecoder> decoder_;
    QTimer timer_;
    double rate_ = 0;
    double frameRate_ = 25;
    bool finished_ = false; // the last frame was shown
    QImage current_;
    QString error_;
    QString path_;
};

} // namespace torvelle
