/*
 * Keeps the state of the video window that the base class holds for its capture implementations,
 * and passes on only real changes. A new display size goes to the displayChanged hook, full screen
 * and visibility go out as signals, and the window options use both when the aspect differs.
 * PlacedFrameRect is plain arithmetic apart from that state. LogCaptureEvents hooks log writers
 * onto the signals; it belongs once per capture, since a second call would double every entry.
 */
#include "acquisition/capture/VideoCapture.h"

#include "acquisition/capture/CaptureRules.h"
#include "core/Log.h"

namespace torvelle {

QRect PlacedFrameRect(QSize frame, QSize display, VideoWindowOptions::Aspect aspect) {
    if (frame.isEmpty() || display.isEmpty())
        return {};
    if (aspect == VideoWindowOptions::Aspect::Stretch)
        return {QPoint(0, 0), display};
    // A 720x576 frame in a 1000x600 window becomes 750x600 with Box and 1000x800 with Pan.
    const QSize fitted = frame.scaled(display, aspect == VideoWindowOptions::Aspect::Pan
                                                   ? Qt::KeepAspectRatioByExpanding
                                                   : Qt::KeepAspectRatio);
    // Centres the picture. With Pan an offset can be negative: 800 rows in a window of 600 start
    // at y = -100, so 100 are cut off above and below.
    return {
        QPoint((display.width() - fitted.width()) / 2, (display.height() - fitted.height()) / 2),
        fitted};
}

void VideoCapture::setDisplaySize(const QSize& size) {
    if (size == displaySize_)
        return;
    // Stored before the hook runs, so an override reads the new size from displaySize().
    displaySize_ = size;
    displayChanged();
}

void VideoCapture::setFullScreen(bool on) {
    if (fullScreen_ == on)
        return;
    // Set before the signal, so a slot that calls back with the same value stops at the check
    // above.
    fullScreen_ = on;
    emit fullScreenChanged(on);
}

void VideoCapture::setVisible(bool on) {
    if (visible_ == on)
        return;
    visible_ = on;
    emit visibleChanged(on);
}

void VideoCapture::setWindowOptions(const VideoWindowOptions& options) {
    if (windowOptions_ == options)
        return;
    // Compared before the assignment below overwrites the old aspect.
    const bool aspectChanged = windowOptions_.aspect != options.aspect;
    windowOptions_ = options;
    if (aspectChanged)
        displayChanged();
    emit windowOptionsChanged(options);
}

void LogCaptureEvents(VideoCapture& capture, Log& log) {
    // The handlers copy this lambda, but it refers to log itself, so log must outlive the
    // connections.
    auto entries = [&log](const QString& event, const QStringList& texts) {
        for (const QString& text : texts)
            log.LogDebug(event, text);
    };
    // With capture as the context object too, the handlers are disconnected when it is destroyed.
    QObject::connect(&capture, &VideoCapture::previewStarted, &capture, [&capture, entries] {
        entries(QStringLiteral("OnPreviewStarted"),
                PreviewStartedEntries(capture.videoSize(), capture.displaySize(),
                                      capture.currentFrameRate()));
    });
    QObject::connect(&capture, &VideoCapture::recordingStarted, &capture,
                     [&capture, entries](const QString& fileName) {
                         entries(QStringLiteral("OnRecordingStarted"),
                                 RecordingStartedEntries(fileName, capture.recordingSize(),
                                                         capture.currentFrameRate()));
                     });
    QObject::connect(&capture, &VideoCapture::recordingCompleted, &capture,
                     [&log](const QString& fileName, bool success) {
                         log.LogDebug(QStringLiteral("OnRecordingCompleted"),
                                      RecordingCompletedEntry(fileName, success));
                     });
    QObject::connect(&capture, &VideoCapture::deviceArrivalOrRemoval, &capture,
                     [entries](bool arrival, bool video, const QString& name) {
                         entries(QStringLiteral("OnDeviceArrivalOrRemoval"),
                                 DeviceArrivalOrRemovalEntries(arrival, video, name));
                     });
    QObject::connect(&capture, &VideoCapture::deviceLost, &capture, [&log] {
        log.LogDebug(QStringLiteral("OnDeviceLost"), QStringLiteral("DEVICE LOST!"));
    });
    QObject::connect(&capture, &VideoCapture::diskFull, &capture, [&log] {
        log.LogDebug(QStringLiteral("OnDiskFull"), QStringLiteral("DISK FULL!"));
    });
    QObject::connect(&capture, &VideoCapture::inactive, &capture, [&log] {
        log.LogDebug(QStringLiteral("OnInactive"), QStringLiteral("-(done.)"));
    });
}

} // namespace torvelle
