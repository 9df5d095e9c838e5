// A stored movie playing in the viewer panel that shows it: its frames decoded ahead off the
// user-interface thread by the DICOM layer's movie decoder, shown one a frame time.
#pragma once

#include "viewer/Viewer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <thread>

namespace torvelle {

class Log;

class MoviePlayback : public QObject {
    Q_OBJECT
public:
    MoviePlayback(Viewer& viewer, Log& log, QObject* parent = nullptr);
    ~MoviePlayback() override;

    // Plays a movie image of the viewer from its first frame on; a movie already playing goes
    // on. False (the reason logged under location) when the image is no movie the viewer holds
    // or its stream does not decode.
    bool play(const ViewerImagePtr& image, const QString& location);
    // Stops the movie and shows its first frame again; nothing while none is playing.
    void stop();

    bool playing() const { return decoding_ != nullptr; }
    ViewerImagePtr image() const { return image_.lock(); }
    // The time between two frames of the movie playing, milliseconds.
    double frameTime() const { return frameTime_; }

signals:
    // Frame number (from 0) is on the screen.
    void frameShown(int frame);
    // The last frame was shown; the movie stays on it and plays from its start next time.
    void finished();

private:
    struct Decoding;

    void tick();
    void endDecoding();

    Viewer& viewer_;
    Log& log_;
    std::weak_ptr<ViewerImage> image_;
    std::shared_ptr<const PixelData> firstFrame_;
    QString location_;
    double frameTime_ = 40;
    int shown_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
    std::shared_ptr<Decoding> decoding_;
    std::thread decoder_;
};

// The time between two frames of a movie image, milliseconds: its Frame Time, else its cine
// rate, else 25 frames a second.
double MovieFrameTime(const DicomImage& movie);

} // namespace torvelle
