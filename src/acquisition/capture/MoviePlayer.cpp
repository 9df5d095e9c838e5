// Movie playback on a timer: the DICOM layer's decoder gives the frames, this class their pace.
#include "acquisition/capture/MoviePlayer.h"

#include "dicomnet/MovieDecoder.h"

#include <cmath>
#include <cstring>

namespace torvelle {

namespace {

// Copies row by row because QImage pads each line to a multiple of four bytes, while the decoder's
// rows follow one another without gaps: a row 5 pixels wide has 15 bytes, but its line in the
// image takes 16.
QImage ToImage(const PixelData& frame) {
    QImage image(frame.width, frame.height, QImage::Format_RGB888);
    const size_t stride = static_cast<size_t>(frame.width) * 3;
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image.scanLine(y), frame.bytes.data() + stride * static_cast<size_t>(y),
                    stride);
    return image;
}

} // namespace

std::optional<MovieInfo> ProbeMovie(const QString& path) {
    DicomError error;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openFile(path, error);
    if (!decoder)
        return std::nullopt;
    MovieInfo info;
    info.frames = 1; // the first frame decoded in opening
    // Counting means decoding every frame, so the call takes longer the longer the movie is.
    while (decoder->next())
        ++info.frames;
    // The facts as the decoder settled them after its first picture.
    const MovieFacts& facts = decoder->facts();
    info.container = facts.container;
    info.codec = facts.codec;
    info.profile = facts.profile;
    info.level = facts.level;
    info.size = QSize(facts.width, facts.height);
    info.frameRate = facts.frameRate;
    info.bitRate = facts.bitRate;
    return info;
}

MoviePlayer::MoviePlayer(QObject* parent) : QObject(parent) {
    // Qt's default coarse timer may be 5% off, which at 40 ms a frame is 2 ms.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MoviePlayer::tick);
}

// Defined here, where MovieDecoder is a complete type; the header only declares it, and unique_ptr
// needs the whole type to delete it.
MoviePlayer::~MoviePlayer() = default;

bool MoviePlayer::isOpen() const {
    return decoder_ != nullptr;
}

// The previous movie is closed first, so it is gone even when the new one cannot be opened.
// Playback does not start by itself; play() or setRate() does that.
bool MoviePlayer::open(const QString& path) {
    close();
    DicomError error;
    return start(MovieDecoder::openFile(path, error), path, error.description);
}

bool MoviePlayer::openData(const QByteArray& stream) {
    close();
    DicomError error;
    return start(MovieDecoder::openStream(stream, error), QString(), error.description);
}

bool MoviePlayer::start(std::unique_ptr<MovieDecoder> decoder, const QString& path,
                        const QString& error) {
    if (!decoder) {
        error_ = error;
        return false;
    }
    decoder_ = std::move(decoder);
    path_ = path;
    frameRate_ = decoder_->facts().frameRate > 0 ? decoder_->facts().frameRate : 25.0;
    finished_ = false;
    current_ = ToImage(decoder_->frame());
    // Emitted before open() returns and after all state is set, so a directly connected slot can
    // already use the player.
    emit frameReady(current_);
    return true;
}

// The last picture stays in current_; finished_ is reset by the next start().
void MoviePlayer::close() {
    timer_.stop();
    rate_ = 0;
    decoder_.reset();
    path_.clear();
}

bool MoviePlayer::decodeNext() {
    if (!decoder_ || finished_)
        return false;
    if (!decoder_->next()) {
        // Stays set until rewind() or start(), so the decoder is not asked again past its end.
        finished_ = true;
        return false;
    }
    current_ = ToImage(decoder_->frame());
    emit frameReady(current_);
    return true;
}

bool MoviePlayer::rewind() {
    DicomError error;
    if (!decoder_ || !decoder_->rewind(&error)) {
        error_ = error.description;
        return false;
    }
    finished_ = false;
    current_ = ToImage(decoder_->frame());
    emit frameReady(current_);
    return true;
}

void MoviePlayer::play() {
    setRate(1.0);
}

void MoviePlayer::setRate(double rate) {
    // A negative rate counts as 0, which pauses at the current frame.
    rate_ = rate > 0 ? rate : 0;
    if (rate_ == 0 || !decoder_) {
        timer_.stop();
        return;
    }
    if (finished_ && !rewind()) {
        rate_ = 0;
        return;
    }
    // At 25 frames a second, rate 1 gives 40 ms and rate 2 gives 20 ms. The minimum of 1 matters
    // because a QTimer with interval 0 fires without pause.
    timer_.start(std::max(1, int(std::lround(1000.0 / (frameRate_ * rate_)))));
}

void MoviePlayer::tick() {
    if (decodeNext())
        return;
    // Stopped before the signal, so a slot that answers finished() with play() starts a new run
    // that nothing here undoes.
    timer_.stop();
    rate_ = 0;
    emit finished();
}

} // namespace torvelle
