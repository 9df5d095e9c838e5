// Puts live video, grabbing, recording and the foot switch into the main window.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace torvelle {

class CaptureController;
class FootSwitch;
class GstVideoCapture;
class ImportPollSwitch;
class JobRunner;
class MainForm;
class Workstation;

// What the capture asks of the viewer.
struct CaptureViewerQueries {
    std::function<bool()> holdsImages;
};

class CaptureWiring : public QObject {
    Q_OBJECT
public:
    // Puts the video window beside the viewer, starts the foot switch and sets up the preview
    // again at every resize of the window. The capture buttons and menu entries are taken
    // through the window's command registry by the composition.
    CaptureWiring(Workstation& ws, MainForm& form, GstVideoCapture& capture,
                  ImportPollSwitch& importPoll, JobRunner& runner, CaptureViewerQueries viewer);
    ~CaptureWiring() override;

    // Window close: the preview stops (a running recording is finished first).
    void stopPreview();
    CaptureController& controller() { return *controller_; }
    GstVideoCapture& capture() { return capture_; }
    // Whether path is a grab (false) or a movie (true) this capture handed to the import, then
    // forgotten; nothing for a file of another origin.
    std::optional<bool> takeHandedOver(const QString& path);
    // When the grab now at path was taken; its image's content time. Asked once.
    std::optional<QDateTime> takeGrabMoment(const QString& path);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainForm& form_;
    GstVideoCapture& capture_;
    std::unique_ptr<CaptureController> controller_;
    std::unique_ptr<FootSwitch> footSwitch_;
    QHash<QString, bool> handedOver_;       // path -> a movie
    QHash<QString, QDateTime> grabMoments_; // path of a grab -> when it was taken
};

// The frame rate of the live video, or the usual 25 frames a second while none is known.
double LiveFrameRate(const GstVideoCapture& capture);

} // namespace torvelle
