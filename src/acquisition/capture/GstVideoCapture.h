// The capture component on GStreamer: V4L2 devices from the device monitor, else the built-in
// synthetic scanner; preview and grab through an appsink; MPEG-2 recording with libavcodec.
#pragma once

#include "acquisition/capture/VideoCapture.h"

#include <QMutex>
#include <atomic>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstDevice GstDevice;
typedef struct _GstDeviceMonitor GstDeviceMonitor;
typedef struct _GstMessage GstMessage;
typedef struct _GstAppSink GstAppSink;
typedef struct _GstAppSrc GstAppSrc;
typedef struct _GstSample GstSample;

namespace torvelle {

class Log;
class MpegRecorder;
class SyntheticScanner;

// Starts GStreamer for the whole process; main() and each test main call it once, before any
// capture component exists. False, with error saying why, when GStreamer cannot start (the
// capture components then show no video and log why).
bool SetUpGStreamer(QString* error = nullptr);

class GstVideoCapture : public VideoCapture {
    Q_OBJECT
public:
    // The name of the built-in source in the source list.
    static QString SyntheticSourceName();
    // The sizes offered when the source does not say (the options' size list).
    static QList<QSize> StandardSizes();

    // useDevices false ignores capture devices altogether (tests, demonstrations).
    explicit GstVideoCapture(Log& log, bool useDevices = true, QObject* parent = nullptr);
    ~GstVideoCapture() override;

    void startPreview() override;
    void stopPreview() override;
    bool previewRunning() const override { return pipeline_ != nullptr; }

    QStringList videoSources() const override;
    void setVideoSource(int source) override;
    QStringList videoInputs() const override;
    void setVideoInput(int input) override;
    void useNearestVideoSize(int preferredWidth, int preferredHeight, bool stretch) override;
    void setVideoSize(int width, int height) override;
    QStringList videoSubtypes() const override;
    int videoSubtype() const override { return subtype_; }
    void setVideoSubtype(int index) override;
    QStringList videoCompressors() const override;
    int videoCompressor() const override { return compressor_; }
    void setVideoCompressor(int index) override;
    int videoSource() const override { return sourceIndex_; }
    int videoInput() const override { return input_; }
    void setPictureAdjustments(const PictureAdjustments& adjustments) override;
    PictureAdjustments pictureAdjustments() const { return adjustments_; }

    QString captureFrameToFile(int format, const QString& path) override;

    void setRecordingOptions(const RecordingOptions& options, const QString& fileName) override;
    bool startRecording() override;
    void startPreparedRecording() override;
    void stopRecording() override;
    bool recording() const override;

    double currentFrameRate() const override;
    QSize videoSize() const override { return size_; }
    QSize recordingSize() const override;
    QImage currentFrame() const override;
    // The size the preview frames are scaled to for the display (the video size without one).
    QSize previewFrameSize() const;
    // The frames that arrived since the preview started.
    qint64 framesReceived() const { return framesReceived_.load(); }
    // The device the preview runs on; empty for the synthetic scanner.
    QString activeDeviceName() const { return activeDeviceName_; }

private:
    struct Source;
    std::vector<Source> sources() const;
    // The source that setVideoSource chose; the last one when fewer are there now.
    Source chosenSource() const;
    QList<QSize> offeredSizes() const;
    // The format asked of a device; empty (the device's own choice) for the first entry.
    QString chosenSubtype() const;
    bool buildPipeline(QString* error);
    void tearDownPipeline();
    void restartIfRunning();
    void displayChanged() override;
    void applyPreviewSize();
    void applyBalance();
    void selectDeviceInput(GstElement* source);

    // GStreamer threads; GstCallbacks forwards to these.
    friend struct GstCallbacks;
    void busMessage(GstMessage* message);
    void takeFrame(GstAppSink* sink);
    void takePreviewFrame(GstAppSink* sink);
    void produceSyntheticFrame(GstAppSrc* src);

    // Back on the owning thread.
    void handleDeviceMessage(bool added, GstDevice* device);
    void handlePipelineError(const QString& text, bool fromSource);
    void deliverFrame();
    void recordingFailed(bool diskFull, const QString& text);
    // False when no recording was running.
    bool finishRecording(bool success);
    void loseActiveDevice(size_t place);
    void resumeOn(int place);

    Log& log_;
    bool useDevices_;
    GstDeviceMonitor* monitor_ = nullptr;
    std::vector<GstDevice*> devices_;
    GstElement* pipeline_ = nullptr;
    GstElement* balance_ = nullptr;
    GstElement* previewFilter_ = nullptr; // the caps of the preview frames' size
    GstDevice* activeDevice_ = nullptr;
    QString activeDeviceName_;
    // The device whose loss stopped the preview, and its place in the list; empty once the
    // preview was stopped on purpose or resumed.
    QString lostIdentity_;
    size_t lostPlace_ = 0;
    int sourceIndex_ = 0;
    int input_ = 0;
    int subtype_ = 0;
    int compressor_ = 0; // a MovieCodec
    QString runningSubtype_;
    QSize size_{704, 576};
    QSize runningSize_;
    int runningInput_ = 0;
    double frameRate_ = 25.0;
    PictureAdjustments adjustments_;
    RecordingOptions recordingOptions_;
    QString recordingFile_;
    bool recordingPrepared_ = false;
    bool previewAnnounced_ = false;

    std::unique_ptr<SyntheticScanner> scanner_;
    qint64 syntheticFrames_ = 0;

    mutable QMutex frameMutex_;
    QImage latest_;  // at the video size; shares the pipeline's buffer
    QImage preview_; // at the display size; shares the pipeline's buffer
    std::atomic<bool> framePending_{false};
    std::atomic<qint64> framesReceived_{0};

    mutable QMutex recorderMutex_;
    std::unique_ptr<MpegRecorder> recorder_;
    bool recorderFailed_ = false;
};

} // namespace torvelle
