// The operations the workstation needs from its video capture component, and its events.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace torvelle {

class Log;

// The four values of Start Rec.'s recording options and the fifth, mapped onto what this
// component can do: an MPEG-2 file without sound, without a time limit.
struct RecordingOptions {
    bool compress = true;        // encode as MPEG-2 (the only format offered)
    int audioInput = 0;          // 0: no sound
    int maxSeconds = 0;          // 0: no time limit
    bool overwrite = true;       // an existing file of the same name is replaced
    bool askBeforeStart = false; // true: announce readiness and wait for startPreparedRecording
};

// The picture adjustments in the units of the options sliders, already negated by the caller
// (a stored brightness of 5 arrives here as -5). Ranges: brightness and contrast -128..128,
// saturation -64..64, hue -180..180; values outside are clamped.
struct PictureAdjustments {
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    int hue = 0;
    bool operator==(const PictureAdjustments&) const = default;
};

// How the video window shows the picture; the options dialog sets these at once.
struct VideoWindowOptions {
    enum class Aspect { Box = 0, Pan = 1, Stretch = 2 };
    bool embedded = true;   // inside the viewer area; false: a window of its own
    bool autoSize = false;  // a window of its own takes the video size
    bool stayOnTop = false; // a window of its own stays above the main window
    bool mouseMovesWindow = false;
    bool useVideoPort = false;         // kept for the dialog; there is no video port here
    Aspect aspect = Aspect::Box;       // letterbox, fill and crop, or stretch
    QRect placement{10, 10, 320, 240}; // of a window of its own, in screen pixels
    bool operator==(const VideoWindowOptions&) const = default;
};

// Where a frame of size frame is drawn in a video window of size display: whole and in
// proportion (box), filling the window in proportion with the overhang cut off (pan), or filling
// it (stretch). Empty when either size is.
QRect PlacedFrameRect(QSize frame, QSize display,
                      VideoWindowOptions::Aspect aspect = VideoWindowOptions::Aspect::Box);

// One live video source. Every operation is called on the thread that owns the object (the
// user-interface thread); frames and events arrive there through queued signals.
class VideoCapture : public QObject {
    Q_OBJECT
public:
    // The format code of captureFrameToFile for JPEG.
    static constexpr int kFormatJpeg = 2;

    explicit VideoCapture(QObject* parent = nullptr) : QObject(parent) {}

    virtual void startPreview() = 0;
    virtual void stopPreview() = 0;
    virtual bool previewRunning() const = 0;

    // The capture devices in the order the device monitor found them; without any, the one
    // entry of the built-in synthetic scanner.
    virtual QStringList videoSources() const = 0;
    // Value 0 is the first capture device (the synthetic scanner when there is none).
    virtual void setVideoSource(int source) = 0;
    virtual QStringList videoInputs() const = 0;
    virtual void setVideoInput(int input) = 0;
    // Picks the offered size nearest to the preferred one; stretch lets the picture fill the
    // display without keeping its aspect.
    virtual void useNearestVideoSize(int preferredWidth, int preferredHeight, bool stretch) = 0;
    virtual void setVideoSize(int width, int height) = 0;
    // The picture formats the source offers and the compressors recording offers; an index
    // outside the list is ignored.
    virtual QStringList videoSubtypes() const = 0;
    virtual int videoSubtype() const = 0;
    virtual void setVideoSubtype(int index) = 0;
    virtual QStringList videoCompressors() const = 0;
    virtual int videoCompressor() const = 0;
    virtual void setVideoCompressor(int index) = 0;
    virtual int videoSource() const = 0;
    virtual int videoInput() const = 0;
    virtual void setPictureAdjustments(const PictureAdjustments& adjustments) = 0;

    // Writes the newest frame as path or, while a file of that name is there (a grab not yet
    // imported), as the first free name beside it ("quarnel_1.jpg"); the file is written under a
    // temporary name and renamed, so it is whole once it has its name. Returns the path written;
    // empty (logged) when there is no frame or the file cannot be written. Only kFormatJpeg is
    // offered.
    virtual QString captureFrameToFile(int format, const QString& path) = 0;

    virtual void setRecordingOptions(const RecordingOptions& options, const QString& fileName) = 0;
    virtual bool startRecording() = 0;
    virtual void startPreparedRecording() = 0;
    virtual void stopRecording() = 0;
    virtual bool recording() const = 0;

    // Display options of the video window; the preview widget shows them.
    void setFullScreen(bool on);
    bool fullScreen() const { return fullScreen_; }
    void setVisible(bool on);
    bool visible() const { return visible_; }
    void setWindowOptions(const VideoWindowOptions& options);
    const VideoWindowOptions& windowOptions() const { return windowOptions_; }
    // The size of the video window that shows the live video; the preview frames come scaled to
    // the size they are shown at in it, so the window paints them without scaling.
    void setDisplaySize(const QSize& size);
    QSize displaySize() const { return displaySize_; }
    bool stretch() const { return stretch_; }

    virtual double currentFrameRate() const = 0;
    virtual QSize videoSize() const = 0;
    virtual QSize recordingSize() const = 0;
    // The newest frame at the video size, as a grab writes it (null before the first).
    virtual QImage currentFrame() const = 0;

signals:
    // The newest frame for the video window, at the size it is shown at there.
    void frameReady(const QImage& frame);
    void previewStarted();
    void recordingStarted(const QString& fileName);
    void recordingCompleted(const QString& fileName, bool success);
    // A recording that the loss of its device ended; the file is finished and playable.
    void recordingCut(const QString& fileName);
    void deviceArrivalOrRemoval(bool arrival, bool video, const QString& deviceName);
    void deviceLost();
    // The device that was lost is back (the same one) and the preview runs on it again.
    void deviceResumed(const QString& deviceName);
    void diskFull();
    void inactive();
    void recordingReadyToStart();
    void fullScreenChanged(bool on);
    void visibleChanged(bool on);
    void windowOptionsChanged(const VideoWindowOptions& options);

protected:
    // The display size or the aspect mode changed.
    virtual void displayChanged() {}
    bool stretch_ = true;

private:
    bool fullScreen_ = false;
    bool visible_ = false;
    VideoWindowOptions windowOptions_;
    QSize displaySize_;
};

// Writes each event of capture into the debug log with the entries the operator's support
// reads there. The component's frame rate and sizes are read at the moment of the event.
void LogCaptureEvents(VideoCapture& capture, Log& log);

} // namespace torvelle
