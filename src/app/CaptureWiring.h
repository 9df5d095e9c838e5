// Puts live video, grabbing, recording, movie playback and the foot switch into the main window.
#pragma once

#include <QObject>
#include <memory>

namespace torvelle {

class CaptureController;
class FootSwitch;
class GstVideoCapture;
class MainForm;
class MoviePlayer;
class Workstation;

class CaptureWiring : public QObject {
    Q_OBJECT
public:
    // Connects the capture buttons, the grab and movie menu entries, the foot switch, the
    // window's resizing and closing, and the viewer's showing of stored images. It undoes the
    // hooks it set when it goes, so it must go before the window.
    CaptureWiring(Workstation& ws, MainForm& form);
    ~CaptureWiring() override;

    // Window close: the preview stops (a running recording is finished first).
    void stopPreview();
    CaptureController& controller() { return *controller_; }
    // The component the options dialog and the movie import (its frame rate) talk to.
    GstVideoCapture& capture() { return *capture_; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainForm& form_;
    std::unique_ptr<GstVideoCapture> capture_;
    std::unique_ptr<MoviePlayer> player_;
    std::unique_ptr<CaptureController> controller_;
    std::unique_ptr<FootSwitch> footSwitch_;
};

} // namespace torvelle
