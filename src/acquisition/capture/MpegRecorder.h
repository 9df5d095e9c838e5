// Encodes frames as MPEG-2 video (Main Profile at Main Level) into an MPEG-2 program stream, or
// as H.264 (High Profile within Level 4.1) into an MP4 file.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

namespace torvelle {

// The compressors of the recorder, in the order the capture component lists them.
enum class MovieCodec { Mpeg2 = 0, H264 = 1 };

class MpegRecorder {
public:
    // 8 Mbit/s: ultrasound speckle needs far more than the encoder's default, and Main Level
    // allows up to 15.
    static constexpr int kBitRate = 8'000'000;
    // The largest picture of MPEG-2's Main Level; bigger frames are scaled down into it. H.264
    // keeps frames up to 1920 x 1080 (at the rates Level 4.1 allows for their size).
    static constexpr int kMaxWidth = 720;
    static constexpr int kMaxHeight = 576;

    enum class Status { Ok, DiskFull, Failed };

    MpegRecorder();
    ~MpegRecorder();
    MpegRecorder(const MpegRecorder&) = delete;
    MpegRecorder& operator=(const MpegRecorder&) = delete;

    // The size a frame of frameSize is recorded at: within MPEG-2's Main Level or H.264's Level
    // 4.1 at framesPerSecond, even, aspect kept.
    static QSize RecordingSize(QSize frameSize, MovieCodec codec = MovieCodec::Mpeg2,
                               int framesPerSecond = 25);
    // The extension of a recording's file: "mpg" or "mp4".
    static QString FileExtension(MovieCodec codec);

    // Creates the file (replacing one of that name) and prepares the encoder for frames of
    // frameSize at framesPerSecond. On failure error says why.
    bool open(const QString& path, QSize frameSize, int framesPerSecond, QString* error,
              MovieCodec codec = MovieCodec::Mpeg2);
    bool isOpen() const;
    // Encodes one frame (any size; it is scaled to the recording size).
    Status write(const QImage& frame);
    // Flushes the encoder and closes the file; the result covers every write before.
    Status finish();
    QString errorText() const { return error_; }
    // The first failure of open, write or finish; Ok while all went well.
    Status failure() const { return failure_; }
    QSize size() const { return size_; }
    qint64 framesWritten() const { return frames_; }

private:
    Status encode(bool flush);
    Status fail(int code, const QString& what);
    void release();

    struct Codec;
    std::unique_ptr<Codec> codec_;
    QSize size_;
    qint64 frames_ = 0;
    QString error_;
    Status failure_ = Status::Ok; // the first failure; later writes are refused
};

} // namespace torvelle
