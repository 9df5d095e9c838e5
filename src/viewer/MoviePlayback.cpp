#include "viewer/MoviePlayback.h"

#include "core/Log.h"
#include "dicomnet/MovieDecoder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace torvelle {

namespace {

constexpr Tag kFrameTime{0x0018, 0x1063};
constexpr Tag kCineRate{0x0018, 0x0040};
constexpr double kUsualFrameTime = 40; // 25 frames a second
// Frames decoded ahead of the one shown: enough to ride out a busy moment of the machine, few
// enough to hold little memory (a PAL frame is 1.2 MB).
constexpr std::size_t kFramesAhead = 6;

} // namespace

double MovieFrameTime(const DicomImage& movie) {
    bool ok = false;
    const double frameTime = movie.text(kFrameTime).trimmed().toDouble(&ok);
    if (ok && frameTime >= 1 && frameTime <= 10000)
        return frameTime;
    const double rate = movie.text(kCineRate).trimmed().toDouble(&ok);
    if (ok && rate >= 0.1 && rate <= 1000)
        return 1000.0 / rate;
    return kUsualFrameTime;
}

// What the decoding thread and the user-interface thread share: the frames decoded ahead, and
// the end of the movie or of the playback.
struct MoviePlayback::Decoding {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<const PixelData>> frames;
    bool end = false;    // the decoder has given its last frame
    bool cancel = false; // the playback stopped: the thread ends
    QString error;       // why the decoder ended before the end of the stream

    // On the decoding thread: every frame after the first, which the image shows already.
    static void Run(const QByteArray& stream, const std::shared_ptr<Decoding>& d) {
        DicomError error;
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::openStream(stream, error);
        while (decoder) {
            {
                std::unique_lock<std::mutex> lock(d->mutex);
                d->wake.wait(lock, [&] { return d->cancel || d->frames.size() < kFramesAhead; });
                if (d->cancel)
                    return;
            }
            if (!decoder->next(&error))
                break;
            auto frame = std::make_shared<const PixelData>(decoder->frame());
            const std::lock_guard<std::mutex> lock(d->mutex);
            d->frames.push_back(std::move(frame));
        }
        const std::lock_guard<std::mutex> lock(d->mutex);
        d->end = true;
        if (error.failed())
            d->error = error.description;
    }
};

MoviePlayback::MoviePlayback(Viewer& viewer, Log& log, QObject* parent)
    : QObject(parent), viewer_(viewer), log_(log) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MoviePlayback::tick);
    // A movie that leaves the viewer (another image is loaded) stops at once.
    connect(&viewer_, &Viewer::changed, this, [this] {
        const ViewerImagePtr image = image_.lock();
        if (playing() && (!image || viewer_.numberOf(*image) == 0))
            stop();
    });
}

MoviePlayback::~MoviePlayback() {
    endDecoding();
}

bool MoviePlayback::play(const ViewerImagePtr& image, const QString& location) {
    if (!image || image->isEmpty() || !image->dicom().isMovie() || viewer_.numberOf(*image) == 0)
        return false;
    if (playing() && image_.lock() == image)
        return true;
    stop();
    const QByteArray stream = image->dicom().movieStream();
    if (stream.isEmpty()) {
        log_.LogError(-1, QStringLiteral("The movie holds no MPEG stream"), location);
        return false;
    }
    location_ = location;
    image_ = image;
    // Frame 0 as the image shows it after its load; a movie played to its end starts there.
    if (image->shownFrame() == 0)
        firstFrame_ = image->pixelsPtr();
    else if (firstFrame_)
        image->showFrame(firstFrame_, 0);
    frameTime_ = MovieFrameTime(image->dicom());
    shown_ = 0;
    image->setPlaying(true);
    viewer_.refreshImage(viewer_.numberOf(*image));
    decoding_ = std::make_shared<Decoding>();
    decoder_ = std::thread(&Decoding::Run, stream, decoding_);
    clock_.start();
    timer_.start(int(std::lround(frameTime_)));
    return true;
}

void MoviePlayback::tick() {
    const ViewerImagePtr image = image_.lock();
    const int n = image ? viewer_.numberOf(*image) : 0;
    if (!decoding_ || n == 0) {
        // The image left the viewer (another one was loaded): nothing to show any more.
        stop();
        return;
    }
    // Every frame due by now is taken; of several (a busy moment) only the last is shown, so
    // the movie keeps its pace.
    const int due = int(clock_.nsecsElapsed() / 1e6 / frameTime_);
    std::shared_ptr<const PixelData> next;
    int frame = shown_;
    bool ended = false;
    QString error;
    {
        const std::lock_guard<std::mutex> lock(decoding_->mutex);
        while (frame < due && !decoding_->frames.empty()) {
            next = std::move(decoding_->frames.front());
            decoding_->frames.pop_front();
            ++frame;
        }
        ended = decoding_->end && decoding_->frames.empty();
        error = decoding_->error;
    }
    decoding_->wake.notify_one();
    if (next) {
        shown_ = frame;
        image->showFrame(std::move(next), shown_);
        viewer_.refreshImage(n);
        emit frameShown(shown_);
    }
    if (ended) {
        if (!error.isEmpty())
            log_.LogError(-1, error, location_);
        endDecoding();
        image->setPlaying(false);
        viewer_.refreshImage(n);
        emit finished();
        return;
    }
    const double nextDue = (shown_ + 1) * frameTime_ - clock_.nsecsElapsed() / 1e6;
    timer_.start(std::max(1, int(std::ceil(nextDue))));
}

void MoviePlayback::stop() {
    const bool wasPlaying = playing();
    endDecoding();
    const ViewerImagePtr image = image_.lock();
    if (!image)
        return;
    if (firstFrame_ && image->shownFrame() != 0)
        image->showFrame(firstFrame_, 0);
    if (wasPlaying)
        image->setPlaying(false);
    if (const int n = viewer_.numberOf(*image))
        viewer_.refreshImage(n);
}

void MoviePlayback::endDecoding() {
    timer_.stop();
    if (decoding_) {
        {
            const std::lock_guard<std::mutex> lock(decoding_->mutex);
            decoding_->cancel = true;
        }
        decoding_->wake.notify_one();
        decoding_.reset();
    }
    if (decoder_.joinable())
        decoder_.join();
}

} // namespace torvelle
