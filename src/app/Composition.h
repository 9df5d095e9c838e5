// The composition root of the workstation: builds every part once, in the order of their
// dependencies, hands each the narrow interfaces it needs, gives the window's commands to the
// parts that carry them out, and runs the loading and the shutdown of the main window.
#pragma once

#include "core/JobRunner.h"
#include "core/ui/BusyPointer.h"
#include "dicomnet/ui/LoggingForm.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace torvelle {

class CaptureWiring;
class DatabaseTab;
class GstVideoCapture;
class ImportPoll;
class ImageSender;
class ImportWiring;
class MainForm;
class NetworkLog;
class OptionForm;
class StoreKeeper;
class StudyService;
class ViewerWiring;
class Workstation;

class Composition : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The live video, the capture buttons and the foot switch; tests of other parts leave
        // them out and so run without a video pipeline.
        bool liveVideo = true;
        // The toolkit's network log that main() made; without one the composition makes its own.
        NetworkLog* networkLog = nullptr;
        // Told of every step an import reaches, on whichever thread it runs (see
        // StudyService and HotFolderPoll): for tracing and for the test that ends the process
        // at each step.
        std::function<void(const char* step)> stepObserver;
    };

    explicit Composition(Workstation& ws) : Composition(ws, Options{}) {}
    Composition(Workstation& ws, Options options);
    ~Composition() override;

    // Loading of the window: folders, settings, maintenance, texts, body parts; then it is
    // shown and the import poll starts.
    void LoadMainWindow();
    // Closes the window, and so ends the workstation, as soon as no step is in the middle of
    // waiting for a job (a termination signal may come at any moment).
    void requestClose();

    MainForm& form() { return *form_; }
    JobRunner& runner() { return runner_; }
    ViewerWiring& viewer() { return *viewer_; }
    StudyService& study() { return *study_; }
    // Keeps the store and the database in step; its start-up reconciliation runs while the main
    // window loads.
    StoreKeeper& storeKeeper() { return *keeper_; }
    ImportWiring& import() { return *import_; }
    ImportPoll& importPoll();
    // Nothing without live video.
    CaptureWiring* capture() { return capture_.get(); }
    DatabaseTab& databaseTab() { return *databaseTab_; }
    // Send Image and the capture pane's Send.
    ImageSender& sender() { return *sender_; }
    NetworkLog& networkLog() { return *networkLog_; }
    // The DICOM log window while it is open.
    LoggingForm* loggingWindow() const { return logging_; }

signals:
    // The orderly shutdown has run; the program may end.
    void shutdownFinished();

private:
    void connectSettings();
    void bindCommands();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Shutdown();
    void showAbout();
    void startHelp();
    void openWorklist(bool nodeRequired);
    void exportDicom();
    void exportEmail();
    void openPrintDialog();
    void openOptions();
    void openDicomLog();
    // The audit trail's syslog copy as the settings say.
    void connectAuditSyslog();
    // The status bar says when the audit trail stops being written and when it goes on.
    void showAuditWriting(bool writing);
    void tellDatabaseRenewed(const struct DatabaseRenewal& renewal);

    Workstation& ws_;
    BusyPointer busyPointer_;
    DatabaseTab* databaseTab_ = nullptr; // a page of the window's tool pane
    JobRunner runner_;
    // What the toolkit logs about associations, for the windows that show it: main()'s, or one
    // of its own.
    std::unique_ptr<NetworkLog> ownNetworkLog_;
    NetworkLog* networkLog_ = nullptr;
    std::unique_ptr<MainForm> form_;
    std::unique_ptr<GstVideoCapture> video_;
    std::unique_ptr<StoreKeeper> keeper_;
    std::unique_ptr<ViewerWiring> viewer_;
    std::unique_ptr<StudyService> study_;
    std::unique_ptr<ImportWiring> import_;
    std::unique_ptr<CaptureWiring> capture_;
    std::unique_ptr<ImageSender> sender_;
    QPointer<LoggingForm> logging_; // one at a time; it deletes itself when closed
    OptionForm* options_ = nullptr; // a child of the window, made at its first opening
    bool shutdownDone_ = false;
    bool closeWhenIdle_ = false;
};

} // namespace torvelle
