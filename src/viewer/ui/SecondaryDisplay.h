// The secondary display: a second window (on the screen to the right of the main window) that
// shows the newest acquired image fitted, takes right-button window drags, and follows the
// main viewer's window on request. The image travels through an exchange file, copied and
// read off the user-interface thread, so the main window never waits for it.
#pragma once

#include "viewer/Viewer.h"

#include <QIcon>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>
#include <functional>

namespace torvelle {

class Log;
class MouseTools;
class ViewerContext;
class ViewerWidget;

// The window itself: only the viewer dv2, filling it.
class SecondaryForm : public QWidget {
    Q_OBJECT
public:
    SecondaryForm(Viewer& viewer, MouseTools& tools, QWidget* parent = nullptr);
    ViewerWidget* viewerWidget() const { return viewerWidget_; }

private:
    ViewerWidget* viewerWidget_ = nullptr;
};

class SecondaryDisplay : public QObject {
    Q_OBJECT
public:
    // GUI/SecDisp and GUI/UpdateSecDisp as they are at the moment of use.
    struct Settings {
        bool show = false;         // the secondary display is in use
        bool followWindow = false; // window changes on the main viewer are copied to it
    };

    // exchangeFile: <app>/Export/secondary.dcm. caption: the window's text until a patient's
    // caption replaces it ("Secondary Display" in the operator's language).
    SecondaryDisplay(ViewerContext& context, MouseTools& tools, QString exchangeFile,
                     QString caption, Log& log, QObject* parent = nullptr);
    ~SecondaryDisplay() override;

    void setSettings(std::function<Settings()> settings) { settings_ = std::move(settings); }
    // The window it opens beside, and whose icon it takes.
    void setMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

    // Shows the window (opening it again when it was closed by hand) without taking the focus,
    // then a copy of the image fitted to it. Nothing while the display is not in use.
    // (StudyController::originalImageShown.)
    void ShowImage(const ViewerImagePtr& image);
    // New Study: the window keeps no image. (StudyController::studyCleared.)
    void clear();
    // The options were applied: a display switched off closes at once, its image gone.
    void settingsChanged();
    // Exit: no image, window closed, exchange file removed (whether the display is in use or not).
    void closeAtExit();
    // The main window's caption with the patient, whenever the main window gets it.
    void setCaption(const QString& caption);
    // After every release on the main viewer (connected to the tools' mainViewerReleased): the
    // selected image's window goes to the secondary image when both are the same image and the
    // setting asks for it.
    void copyWindow();

    Viewer& viewer() { return viewer_; }
    SecondaryForm* window() const { return form_; }
    // A copy is still on its way.
    bool busy() const { return running_ > 0; }

signals:
    // The copy of the image asked for last is on the secondary display (or failed: shown false).
    void imageShown(bool shown);

private:
    Settings settings() const { return settings_ ? settings_() : Settings{}; }
    void openWindow();
    void place();
    void arrive(int request, std::shared_ptr<ViewerImage> image, QString error);

    ViewerContext& context_;
    MouseTools& tools_;
    QString exchangeFile_;
    QString caption_;
    Log& log_;
    std::function<Settings()> settings_;
    QPointer<QWidget> mainWindow_;
    Viewer viewer_;
    QPointer<SecondaryForm> form_;
    int request_ = 0; // the copy asked for last; older ones are dropped on arrival
    int running_ = 0;
    // One copy at a time: they share the exchange file.
    QThreadPool copier_;
};

} // namespace torvelle
