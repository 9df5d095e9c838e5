// The way of a dropped or chosen file into the study: the import poll, its two importers, and
// the Open command.
#pragma once

#include "acquisition/HotFolder.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace torvelle {

class JobRunner;
class MainForm;
class StudyService;
class Workstation;
struct Settings;

// What the import of a picture or movie takes from the settings, read at each import (the
// options dialog may change them between two).
struct PictureImportSettings {
    QString uidRoot;
    QString institution;
    QString pixelPitch;
};
PictureImportSettings PictureImportSettingsOf(const Settings& settings);

class ImportWiring : public QObject {
    Q_OBJECT
public:
    // frameRate: the frame rate of the live video, which a recorded movie was taken at.
    ImportWiring(MainForm& form, Workstation& ws, StudyService& study, JobRunner& runner,
                 std::function<double()> frameRate);
    ~ImportWiring() override;

    // The one owner of the poll's timer and switch.
    ImportPoll& poll() { return *importPoll_; }

    // A picture or movie into a stored image of the current study; its SOP instance UID, or
    // empty on failure (logged as "Main ImportTIFF").
    // quiet: log nothing (the file's failure is logged already).
    QString ImportTIFF(const QString& path, bool quiet = false);
    // A DICOM file into the store, the strip and the database. quiet: a failure to store it
    // is logged already.
    DicomImport ImportDicom(const QString& path, const QString& fileName, bool quiet = false);
    // One tick of the poll timer.
    void Timer1_Timer() { importPoll_->tick(); }
    // The Open command: chosen DICOM and raw files are copied into the watched folder.
    void OpenFiles();

signals:
    // A picture or movie file became the stored image uid of the study.
    void pictureStored(const QString& sourcePath, const QString& uid);

private:
    HotFolderActions makeActions();

    MainForm& form_;
    Workstation& ws_;
    StudyService& study_;
    JobRunner& runner_;
    std::function<double()> frameRate_;
    std::unique_ptr<HotFolderPoll> hotFolder_;
    std::unique_ptr<ImportPoll> importPoll_;
    QString keptUnarchivedText_ =
        QStringLiteral("Disk space low: %1 images not yet archived are kept");
};

} // namespace torvelle
