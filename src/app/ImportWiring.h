// The way of a dropped or chosen file into the study: the import poll, its two importers, the
// store keeper that records what the database could not take at once, and the Open command.
#pragma once

#include "acquisition/HotFolder.h"
#include "study/StudyService.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace torvelle {

class JobRunner;
class MainForm;
class StoreKeeper;
class Workstation;
struct Settings;

// What the import of a picture or movie takes from the settings, read at each import (the
// options dialog may change them between two).
struct PictureImportSettings {
    QString uidRoot;
    QString institution;
    QString pixelPitch;
    int maxPictureSide = 16384;
};

// What the live video digitises at: a recorded movie's frame rate, and the frame size whose
// grabs and movies have the capture's pixel aspect. No size without live video.
struct LiveVideoFormat {
    double frameRate = 25.0;
    QSize size;
};
PictureImportSettings PictureImportSettingsOf(const Settings& settings);

class ImportWiring : public QObject {
    Q_OBJECT
public:
    // liveVideo: what the live video digitises at now.
    ImportWiring(MainForm& form, Workstation& ws, StudyService& study, JobRunner& runner,
                 std::function<LiveVideoFormat()> liveVideo);
    ~ImportWiring() override;

    // The one owner of the poll's timer and switch.
    ImportPoll& poll() { return *importPoll_; }
    // Keeps the store and the database in step; its start-up reconciliation runs while the main
    // window loads.
    StoreKeeper& storeKeeper() { return *keeper_; }

    // A picture or movie into a stored image of the current study; its SOP instance UID, or
    // empty on failure (logged as "Main ImportTIFF").
    QString ImportTIFF(const QString& path);
    // A dropped picture or movie, claimed just before it is stored; what became of it, with the
    // problems for the poll to log.
    ImportResult ImportDroppedPicture(const DroppedFile& file);
    // A dropped DICOM file into the store, the strip and the database.
    ImportResult ImportDicom(const DroppedFile& file);
    // One tick of the poll timer.
    void Timer1_Timer() { importPoll_->tick(); }
    // The Open command: chosen DICOM and raw files are copied into the watched folder.
    void OpenFiles();

    // The text the status bar shows while images cannot be stored or recorded; empty when all
    // is well.
    QString storeWarning() const;

    // When a grab handed over by the capture was taken (asked once per grab): the content time
    // of its image, which the import may make seconds later.
    void setGrabMoments(std::function<std::optional<QDateTime>(const QString& path)> moments) {
        grabMoments_ = std::move(moments);
    }

signals:
    // A picture or movie file became the stored image uid of the study.
    void pictureStored(const QString& sourcePath, const QString& uid);

private:
    HotFolderActions makeActions();
    QString importPicture(const QString& path, Log& problems, const SourceHandover& source,
                          StoreFailure& failure);
    void noteStoreResult(bool stored, bool passingFailure);
    void showStoreWarning();

    MainForm& form_;
    Workstation& ws_;
    StudyService& study_;
    JobRunner& runner_;
    std::function<LiveVideoFormat()> liveVideo_;
    std::function<std::optional<QDateTime>(const QString& path)> grabMoments_;
    std::unique_ptr<StoreKeeper> keeper_;
    std::unique_ptr<HotFolderPoll> hotFolder_;
    std::unique_ptr<ImportPoll> importPoll_;
    QLabel* storeWarning_ = nullptr; // in the window's status bar
    bool storeFailing_ = false;
    // The files the space rule could not delete: passed over, so it frees what it can instead.
    QSet<QString> undeletable_;
    QString keptUnarchivedText_ =
        QStringLiteral("Disk space low: %1 images not yet archived are kept");
    QString otherPatientText_ =
        QStringLiteral("Image of %1 stored – another patient, not shown in the strip");
    QString patientImageText_ = QStringLiteral("Image of %1 stored");
    QString undeletableText_ = QStringLiteral(
        "Disk space low: %1 cannot be deleted and is passed over (see the error log)");
    QString databaseText_ = QStringLiteral("Database not writable – images are recorded later");
    QString storeText_ = QStringLiteral("Images cannot be stored – they wait in scans");
    QString setAsideText_ = QStringLiteral("%1 cannot be imported and was moved to %2");
    QString loadingText_ = QStringLiteral("Loading Image(s) please wait ...");
    QString loadedText_ = QStringLiteral("%1 Image(s) loaded.");
};

} // namespace torvelle
