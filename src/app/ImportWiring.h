// The way of a dropped or chosen file into the study: the import poll, its two importers, and
// the Open command.
#pragma once

#include "acquisition/HotFolder.h"

#include <QObject>
#include <functional>
#include <memory>

namespace torvelle {

class MainForm;
class ViewerWiring;
class Workstation;

class ImportWiring : public QObject {
    Q_OBJECT
public:
    ImportWiring(MainForm& form, Workstation& ws, ViewerWiring& viewer);
    ~ImportWiring() override;

    // Starts the once-a-second poll (the end of loading the main window).
    void startPolling();
    // Recording a movie switches the poll off and on again; after stopPollingForGood it stays
    // off.
    void setPollingEnabled(bool enabled);
    // The shutdown: no import runs while the program ends, whatever finishes meanwhile.
    void stopPollingForGood();
    bool pollingEnabled() const { return enabled_; }

    // A picture or movie into a stored image of the current study; its SOP instance UID, or
    // empty on failure (logged as "Main ImportTIFF").
    // quiet: log nothing (the file's failure is logged already).
    QString ImportTIFF(const QString& path, bool quiet = false);
    // A DICOM file into the store, the strip and the database. quiet: a failure to store it
    // is logged already.
    DicomImport ImportDicom(const QString& path, const QString& fileName, bool quiet = false);
    // One tick of the poll timer.
    void Timer1_Timer();
    // The Open command: chosen DICOM and raw files are copied into the watched folder.
    void OpenFiles();

    HotFolderPoll& poll() { return *poll_; }

    // The frame rate of the live video, which a recorded movie was taken at.
    std::function<double()> captureFrameRate = [] { return 25.0; };

private:
    HotFolderActions makeActions();
    QString storeFileName(const QString& uid) const;
    void finishPendingMove();

    MainForm& form_;
    Workstation& ws_;
    ViewerWiring& viewer_;
    std::unique_ptr<HotFolderPoll> poll_;
    bool enabled_ = false;
    bool stoppedForGood_ = false;
};

} // namespace torvelle
