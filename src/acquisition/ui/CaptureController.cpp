#include "acquisition/ui/CaptureController.h"

#include "acquisition/capture/MpegRecorder.h"
#include "acquisition/ui/Picture2.h"
#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/Texts.h"

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

namespace torvelle {

namespace {

constexpr int kFullScreenHintMs = 5000;

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

CaptureController::CaptureController(CaptureContext context, JobRunner& runner, QObject* parent)
    : QObject(parent), ctx_(std::move(context)), runner_(runner) {
    picture_ = new Picture2;
    picture_->setNoVideoText(ctx_.texts.noVideo);
    ctx_.viewerArea.addWidget(picture_);
    QWidget* dialogParent = ctx_.dialogParent;
    showMessage_ = [dialogParent](QMessageBox::Icon icon, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons buttons) {
        return ShowMessageBox(dialogParent, icon, title, text, buttons);
    };
    connect(picture_, &Picture2::resized, this, &CaptureController::updateDisplaySize);
    connectCaptureEvents();
}

// A copy on its way when the controller goes ends on its own; its file is then not imported at
// once but by the poll, once it has settled.
CaptureController::~CaptureController() = default;

void CaptureController::connectCaptureEvents() {
    VideoCapture& capture = ctx_.capture;
    // The frames come scaled for the one window that shows the video (see updateDisplaySize);
    // the windows behind it are not painted again.
    connect(&capture, &VideoCapture::frameReady, this, [this](const QImage& frame) {
        if (fullScreenWindow_)
            fullScreenWindow_->setFrame(frame);
        else if (ownWindow_)
            ownWindow_->setFrame(frame);
        else
            picture_->setFrame(frame);
    });
    connect(&capture, &VideoCapture::previewStarted, this, [this] { picture_->setMessage({}); });
    connect(&capture, &VideoCapture::frameReady, this, &CaptureController::takeWaitingGrabs);
    firstFrameTimeout_ = new QTimer(this);
    firstFrameTimeout_->setSingleShot(true);
    connect(firstFrameTimeout_, &QTimer::timeout, this, [this] {
        if (waitingGrabs_ == 0)
            return;
        waitingGrabs_ = 0;
        ctx_.log.LogError(
            -1,
            QStringLiteral("No video frame came within %1 ms of the grab").arg(kFirstFrameWaitMs),
            QStringLiteral("MainForm cmdSono_Click"));
        status(ctx_.texts.frameNotGrabbed);
    });
    connect(&capture, &VideoCapture::recordingStarted, this, [this](const QString&) {
        recordingSince_ = QDateTime::currentDateTime();
        picture_->setRecording(true, recordingSince_);
        if (fullScreenWindow_)
            fullScreenWindow_->setRecording(true, recordingSince_);
    });
    connect(&capture, &VideoCapture::recordingCompleted, this, [this](const QString&, bool ok) {
        lastRecordingSucceeded_ = ok;
        picture_->setRecording(false);
        if (fullScreenWindow_)
            fullScreenWindow_->setRecording(false);
        // A recording that ended by itself (disk full, device lost) must not leave the import
        // poll off: it is the poll that frees disk space and imports the grabbed frames.
        if (pollOffForRecording_ && !ctx_.capture.recording()) {
            pollOffForRecording_ = false;
            setImportPoll(true);
        }
    });
    connect(&capture, &VideoCapture::deviceLost, this, [this] {
        picture_->setMessage(ctx_.texts.deviceLost);
        message(QMessageBox::Critical, ctx_.texts.deviceLost);
    });
    // What was recorded before the device went stays playable and reaches the study.
    connect(&capture, &VideoCapture::recordingCut, this, &CaptureController::handOverMovie);
    connect(&capture, &VideoCapture::deviceResumed, this, [this](const QString& name) {
        picture_->setMessage({});
        status(ctx_.texts.deviceBack.arg(name));
    });
    connect(&capture, &VideoCapture::diskFull, this,
            [this] { message(QMessageBox::Critical, ctx_.texts.diskFull); });
    connect(&capture, &VideoCapture::recordingReadyToStart, this, [this] {
        const auto answer = message(QMessageBox::Question, ctx_.texts.readyToRecord,
                                    QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Ok)
            ctx_.capture.startPreparedRecording();
        else
            ctx_.capture.stopRecording();
    });
    connect(&capture, &VideoCapture::visibleChanged, this, [this](bool on) {
        if (on)
            showVideoWindow();
    });
    connect(&capture, &VideoCapture::fullScreenChanged, this,
            &CaptureController::setFullScreenWindow);
    connect(&capture, &VideoCapture::windowOptionsChanged, this,
            &CaptureController::applyWindowOptions);
}

QMessageBox::StandardButton CaptureController::message(QMessageBox::Icon icon, const QString& text,
                                                       QMessageBox::StandardButtons buttons) {
    return showMessage_(icon, ctx_.appTitle, text, buttons);
}

void CaptureController::attachButton(QPushButton* button, Button index) {
    if (!button)
        return;
    button->setEnabled(true);
    connect(button, &QPushButton::clicked, this, [this, index] { pressButton(index); });
    if (index == GrabFrame) {
        grabButton_ = button;
        button->installEventFilter(this);
    } else if (index == Movie) {
        movieButton_ = button;
        button->installEventFilter(this);
    }
}

bool CaptureController::eventFilter(QObject* watched, QEvent* event) {
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if (shortcut || event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool grabKey = watched == grabButton_ && key == Qt::Key_F2;
        const bool movieKey = watched == movieButton_ && key == Qt::Key_F3;
        if (grabKey || movieKey) {
            // Taking the override keeps the menu's F2 from grabbing a second time.
            event->accept();
            if (!shortcut)
                pressButton(grabKey ? GrabFrame : Movie);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CaptureController::pressButton(Button index) {
    bool rememberKey = true;
    switch (index) {
    case GrabFrame:
        Grab(GrabOrigin::Button);
        break;
    case StartRec:
        startRec();
        break;
    case StopRec:
        stopRec();
        break;
    case Movie:
        movie();
        break;
    case Send:
        rememberKey = send();
        break;
    case FullScreen:
        ctx_.capture.setFullScreen(true);
        break;
    }
    if (rememberKey)
        counter_.rememberKey(PatientKey(ctx_.currentPatient()));
}

void CaptureController::showVideoWindow() {
    if (ctx_.viewerArea.currentWidget() != picture_)
        ctx_.viewerArea.setCurrentWidget(picture_);
    picture_->show();
}

void CaptureController::PreviewSetUp(bool withAdjustments) {
    VideoCapture& capture = ctx_.capture;
    capture.setVisible(true);
    showVideoWindow();
    capture.setVideoSource(0);
    capture.setVideoInput(ctx_.settings.videoIn);
    capture.setVideoCompressor(ctx_.settings.videoCompressor);
    capture.useNearestVideoSize(700, 700, true);
    if (withAdjustments) {
        const Settings& s = ctx_.settings;
        capture.setPictureAdjustments({-s.bright, -s.contr, -s.sat, -s.hue});
    }
    updateDisplaySize();
    capture.startPreview();
    if (!capture.previewRunning())
        picture_->setMessage(ctx_.texts.noVideo);
}

bool CaptureController::CheckPatientData() {
    const std::optional<int> missing = FirstMissingPatientField(ctx_.currentPatient());
    if (!missing)
        return true;
    message(QMessageBox::Information,
            ctx_.messages.message(7) + QLatin1Char(' ') + ctx_.fieldTitle(*missing));
    return false;
}

bool CaptureController::Grab(GrabOrigin origin) {
    if (origin == GrabOrigin::Button && ctx_.importPoll.isOn())
        ctx_.log.LogDebug(QStringLiteral("cmdSono_Click"), QStringLiteral("Timer läuft"));
    if (!CheckPatientData())
        return false;
    // The operator presses the foot switch looking at the animal, not at the screen: a stored
    // image on the screen never swallows the grab. The live video comes back and gives it.
    if (ctx_.capture.previewRunning() && !ctx_.capture.currentFrame().isNull()) {
        showVideoWindow();
        return grabNow();
    }
    showVideoWindow();
    PreviewSetUp(true);
    if (!ctx_.capture.previewRunning()) {
        status(ctx_.texts.frameNotGrabbed);
        return false;
    }
    ++waitingGrabs_;
    firstFrameTimeout_->start(kFirstFrameWaitMs);
    return true;
}

void CaptureController::takeWaitingGrabs() {
    if (waitingGrabs_ == 0 || ctx_.capture.currentFrame().isNull())
        return;
    firstFrameTimeout_->stop();
    for (; waitingGrabs_ > 0; --waitingGrabs_)
        grabNow();
}

bool CaptureController::grabNow() {
    QDir().mkpath(ctx_.paths.scans());
    const QString written = ctx_.capture.captureFrameToFile(VideoCapture::kFormatJpeg,
                                                            GrabFilePath(ctx_.paths.scans()));
    if (written.isEmpty()) {
        // The capture has logged why; a press that leaves no trace would be taken for a grab.
        status(ctx_.texts.frameNotGrabbed);
        return false;
    }
    // The sign of the grab at once; its number follows once the import has stored it.
    shownPicture().flashNote({});
    emit handedToImport(written, false);
    return true;
}

Picture2& CaptureController::shownPicture() {
    return fullScreenWindow_ ? *fullScreenWindow_ : *picture_;
}

void CaptureController::handOverMovie(const QString& file) {
    moviesToHandOver_.push_back(file);
    if (!handingOver_)
        handOverNextMovie();
}

void CaptureController::handOverNextMovie() {
    handingOver_ = !moviesToHandOver_.empty();
    if (!handingOver_)
        return;
    const QString file = moviesToHandOver_.front();
    moviesToHandOver_.pop_front();
    // As the watched folder takes a dropped movie; the file in Movies stays. The copy of a long
    // movie takes seconds, so it runs beside the window.
    const QString scans = ctx_.paths.scans();
    QDir().mkpath(scans);
    runner_.run(
        this,
        [file, scans](const CancelToken&) {
            QString error;
            QString placed = CopyFileUnderFreeName(file, scans, &error);
            return std::pair{placed, error};
        },
        [this](const std::pair<QString, QString>& copied) {
            movieHandedOver(copied.first, copied.second);
            handOverNextMovie();
        });
}

void CaptureController::movieHandedOver(const QString& placed, const QString& error) {
    if (placed.isEmpty()) {
        ctx_.log.LogError(-1, error, QStringLiteral("MainForm cmdSono_Click"));
        status(ctx_.texts.movieNotStored);
        return;
    }
    // "Movie stored" waits for the import: until then the movie is only on its way.
    emit handedToImport(placed, true);
}

void CaptureController::status(const QString& text) {
    if (ctx_.setStatusText)
        ctx_.setStatusText(text);
}

void CaptureController::showStored(bool movie, int number) {
    const QString text = movie ? ctx_.texts.movieStored : ctx_.texts.imageStored.arg(number);
    status(text);
    // Full screen hides the status bar: the picture says it.
    if (fullScreenWindow_)
        fullScreenWindow_->flashNote(text);
}

void CaptureController::startRec() {
    if (!CheckPatientData())
        return;
    // A second Start Rec. while recording neither counts nor renames the running movie.
    if (ctx_.capture.recording())
        return;
    setImportPoll(false);
    pollOffForRecording_ = true;
    const PatientInfo patient = ctx_.currentPatient();
    const int n = counter_.next(PatientKey(patient));
    lastMovieFile_ =
        MovieFilePath(ctx_.paths.movies(), patient, n,
                      MpegRecorder::FileExtension(MovieCodec(ctx_.capture.videoCompressor())));
    QDir().mkpath(ctx_.paths.movies());
    ctx_.capture.setRecordingOptions(RecordingOptions{true, 0, 0, true, false}, lastMovieFile_);
    // A recording that never started (the preview would not start) announces no completion,
    // so the poll comes back on here; otherwise the grabs would wait unimported.
    if (!ctx_.capture.startRecording() && !ctx_.capture.recording() && pollOffForRecording_) {
        pollOffForRecording_ = false;
        setImportPoll(true);
    }
}

void CaptureController::setImportPoll(bool on) {
    ctx_.importPoll.setRecording(!on);
}

void CaptureController::stopRec() {
    const bool wasRecording = ctx_.capture.recording();
    lastRecordingSucceeded_ = false;
    ctx_.capture.stopRecording();
    if (wasRecording && lastRecordingSucceeded_)
        handOverMovie(lastMovieFile_);
    ctx_.capture.setVisible(true);
    showVideoWindow();
    PreviewSetUp(false);
    pollOffForRecording_ = false;
    setImportPoll(true);
}

void CaptureController::movie() {
    showVideoWindow();
    PreviewSetUp(true);
}

bool CaptureController::send() {
    if (!ctx_.viewerHasImages || !ctx_.viewerHasImages())
        return true;
    if (!ctx_.settings.archives[0].complete()) {
        message(QMessageBox::Information, ctx_.messages.message(5));
        return false;
    }
    emit sendRequested();
    return true;
}

void CaptureController::updateDisplaySize() {
    const Picture2* shown = fullScreenWindow_ ? fullScreenWindow_.get()
                            : ownWindow_      ? ownWindow_.get()
                                              : picture_;
    ctx_.capture.setDisplaySize(shown->size());
}

void CaptureController::setFullScreenWindow(bool on) {
    if (!on) {
        // Leaving is asked for from inside the window's own key or mouse handler, which goes
        // on using the window after the signal returns: it goes once that event is done.
        if (fullScreenWindow_) {
            fullScreenWindow_->hide();
            fullScreenWindow_.release()->deleteLater();
        }
        updateDisplaySize();
        return;
    }
    if (fullScreenWindow_)
        return;
    fullScreenWindow_ = std::make_unique<Picture2>();
    fullScreenWindow_->setObjectName(QStringLiteral("Picture2FullScreen"));
    fullScreenWindow_->setNoVideoText(ctx_.texts.noVideo);
    fullScreenWindow_->setWindowTitle(ctx_.appTitle);
    fullScreenWindow_->setFrame(picture_->frame());
    connect(fullScreenWindow_.get(), &Picture2::leaveRequested, this,
            [this] { ctx_.capture.setFullScreen(false); });
    connect(fullScreenWindow_.get(), &Picture2::resized, this,
            &CaptureController::updateDisplaySize);
    // The full-screen window is a window of its own, where the main window's keys do not
    // reach: the capture keys act here as they do there.
    connect(fullScreenWindow_.get(), &Picture2::keyPressed, this, [this](int key) {
        if (key == Qt::Key_F2)
            Grab(GrabOrigin::Menu);
        else if (key == Qt::Key_F3)
            pressButton(Movie);
        else if (key == Qt::Key_F7)
            pressButton(StartRec);
        else if (key == Qt::Key_F8)
            pressButton(StopRec);
    });
    if (ctx_.capture.recording())
        fullScreenWindow_->setRecording(true, recordingSince_);
    // A short while on entering, the picture says how to leave again.
    Picture2* window = fullScreenWindow_.get();
    window->setHint(ctx_.texts.leaveFullScreen);
    QTimer::singleShot(kFullScreenHintMs, window, [window] { window->setHint({}); });
    // Without a window manager (a kiosk X session) the full-screen state alone leaves the
    // window at its default size; it is given the whole screen of the main window.
    QScreen* screen = ctx_.dialogParent ? ctx_.dialogParent->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        fullScreenWindow_->setGeometry(screen->geometry());
    fullScreenWindow_->showFullScreen();
    fullScreenWindow_->setFocus();
}

void CaptureController::applyWindowOptions(const VideoWindowOptions& options) {
    picture_->setAspect(options.aspect);
    if (options.embedded) {
        ownWindow_.reset();
        picture_->setMessage({});
        updateDisplaySize();
        return;
    }
    if (!ownWindow_) {
        ownWindow_ = std::make_unique<Picture2>();
        ownWindow_->setObjectName(QStringLiteral("Picture2Window"));
        ownWindow_->setNoVideoText(ctx_.texts.noVideo);
        ownWindow_->setWindowTitle(ctx_.appTitle);
        ownWindow_->setFrame(picture_->frame());
        connect(ownWindow_.get(), &Picture2::resized, this, &CaptureController::updateDisplaySize);
    }
    ownWindow_->setAspect(options.aspect);
    ownWindow_->setMouseMovesWindow(options.mouseMovesWindow);
    ownWindow_->setWindowFlag(Qt::WindowStaysOnTopHint, options.stayOnTop);
    const QRect place = options.placement;
    ownWindow_->move(place.topLeft());
    if (options.autoSize)
        ownWindow_->resize(ctx_.capture.videoSize());
    else
        ownWindow_->resize(place.size().expandedTo(QSize(64, 48)));
    ownWindow_->show();
    updateDisplaySize();
    picture_->setMessage(ctx_.texts.ownWindow);
}

void CaptureController::ShowStoredImage() {
    ctx_.capture.stopPreview();
    ctx_.capture.setVisible(false);
    if (ctx_.viewerArea.count() > 0 && ctx_.viewerArea.widget(0) != picture_)
        ctx_.viewerArea.setCurrentIndex(0);
}

} // namespace torvelle
