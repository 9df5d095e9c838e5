// The capture buttons, the grab menu entry and the foot switch of the main window, and the
// messages of the capture component's events. Stored movies play in the viewer, not here.
#pragma once

#include "acquisition/HotFolder.h"
#include "acquisition/capture/CaptureRules.h"
#include "acquisition/capture/VideoCapture.h"
#include "acquisition/ui/CaptureTexts.h"
#include "core/PatientInfo.h"

#include <QDateTime>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

class QPushButton;
class QTimer;
class QStackedWidget;

namespace torvelle {

class AppPaths;
class JobRunner;
class Log;
class MessageTable;
class Picture2;
struct Settings;

// What the capture buttons need from the rest of the workstation.
struct CaptureContext {
    Log& log;
    const AppPaths& paths;
    Settings& settings;
    const MessageTable& messages;
    QString appTitle;
    VideoCapture& capture;
    QStackedWidget& viewerArea; // holds the first viewer and the video window
    // The import poll: off while a movie is recorded.
    ImportPollSwitch& importPoll;
    // The current patient as the patient field list holds it.
    std::function<PatientInfo()> currentPatient;
    // The title of a row of the patient field list (0 owner name .. 4 sex).
    std::function<QString(int row)> fieldTitle;
    // Whether the first viewer holds at least one image.
    std::function<bool()> viewerHasImages;
    QWidget* dialogParent = nullptr;
    // Shows a short line in panel 1 of the status bar; without it nothing is shown.
    std::function<void(const QString&)> setStatusText;
    // The status lines and the full-screen hint in the interface language (LoadCaptureTexts).
    CaptureTexts texts;
};

class CaptureController : public QObject {
    Q_OBJECT
public:
    // The buttons of the frame "Sono", element 0 to 5.
    enum Button { GrabFrame = 0, StartRec = 1, StopRec = 2, Movie = 3, Send = 4, FullScreen = 5 };
    enum class GrabOrigin { Button, Menu, FootSwitch };

    // Shows a message box and returns the button pressed; tests replace it.
    using MessageBoxFunction = std::function<QMessageBox::StandardButton(
        QMessageBox::Icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons)>;

    // runner: copies finished movies into the watched folder.
    CaptureController(CaptureContext context, JobRunner& runner, QObject* parent = nullptr);
    ~CaptureController() override;

    // Adds the video window to the viewer area.
    Picture2& picture() { return *picture_; }
    void setMessageBox(MessageBoxFunction show) { showMessage_ = std::move(show); }
    // Connects a button (its clicks, and the keys of elements 0 and 3) to its action.
    void attachButton(QPushButton* button, Button index);

    // One press of a capture button, with the bookkeeping of the last patient key.
    void pressButton(Button index);
    void PreviewSetUp(bool withAdjustments);
    bool CheckPatientData();
    // A grab always takes the live video: while a stored image is shown the live video comes
    // back first and the grab is taken from its first frame. True when a frame was written into
    // the watched folder, or is on its way there from the live video just started.
    bool Grab(GrabOrigin origin);
    // How long a grab waits for the first frame of a live video it started.
    static constexpr int kFirstFrameWaitMs = 2000;
    // Leaves the live video for a stored image (the viewer becomes visible).
    void ShowStoredImage();

    const MovieCounter& movieCounter() const { return counter_; }
    QString lastMovieFile() const { return lastMovieFile_; }
    // The status line once the import has stored what this controller handed over: a movie, or
    // the still that is image number of the study.
    void showStored(bool movie, int number);

signals:
    // A grab or a copy of a finished movie was placed whole into the watched folder under this
    // path; the import may take it at once, without waiting for it to settle.
    void handedToImport(const QString& path, bool movie);
    // Send was pressed with images in the viewer and an archive to send to: the part that
    // sends the study's images takes it from here.
    void sendRequested();

private:
    void startRec();
    void stopRec();
    void movie();
    bool send();
    void showVideoWindow();
    void setImportPoll(bool on);
    void handOverMovie(const QString& file);
    void handOverNextMovie();
    void movieHandedOver(const QString& placed, const QString& error);
    void status(const QString& text);
    // Writes the newest live frame into the watched folder, or says why nothing was grabbed.
    bool grabNow();
    // The grabs waiting for the first frame of the live video, taken when it comes.
    void takeWaitingGrabs();
    void connectCaptureEvents();
    void setFullScreenWindow(bool on);
    // The video window the operator sees now: the full-screen one while it is open.
    Picture2& shownPicture();
    // Tells the component the size of the window that shows the video now.
    void updateDisplaySize();
    void applyWindowOptions(const VideoWindowOptions& options);
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    bool eventFilter(QObject* watched, QEvent* event) override;

    CaptureContext ctx_;
    Picture2* picture_ = nullptr;
    std::unique_ptr<Picture2> fullScreenWindow_;
    QDateTime recordingSince_;            // when the running recording began
    std::unique_ptr<Picture2> ownWindow_; // the video in a window of its own (not embedded)
    MessageBoxFunction showMessage_;
    MovieCounter counter_;
    QString lastMovieFile_;
    QPointer<QPushButton> grabButton_;
    QPointer<QPushButton> movieButton_;
    bool pollOffForRecording_ = false;
    int waitingGrabs_ = 0;
    QTimer* firstFrameTimeout_ = nullptr;
    bool lastRecordingSucceeded_ = false;
    // Copies movies into the watched folder off the user-interface thread, one after the
    // other, so that they reach the import in the order they were recorded.
    JobRunner& runner_;
    std::deque<QString> moviesToHandOver_;
    bool handingOver_ = false;
};

} // namespace torvelle
