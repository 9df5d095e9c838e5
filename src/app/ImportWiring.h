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

// The study's side of every import: the sink the poll hands its files to.
class ImportWiring : public QObject, public ImportSink {
    Q_OBJECT
public:
    // liveVideo: what the live video digitises at now; stepObserver: see HotFolderPoll.
    ImportWiring(MainForm& form, Workstation& ws, StudyService& study, StoreKeeper& keeper,
                 JobRunner& runner, std::function<LiveVideoFormat()> liveVideo,
                 std::function<void(const char* step)> stepObserver = {});
    ~ImportWiring() override;

    // The one owner of the poll's timer and switch.
    ImportPoll& poll() { return *importPoll_; }
    StoreKeeper& storeKeeper() { return keeper_; }

    // A picture or movie into a stored image of the current study; its SOP instance UID, or
    // empty on failure (logged as "Main ImportTIFF").
    QString ImportTIFF(const QString& path);
    // A dropped picture or movie, claimed just before it is stored; what became of it, with the
    // problems for the poll to log.
    ImportResult importPicture(const DroppedFile& file, DropKind kind) override;
    // A dropped DICOM file into the store, the strip and the database.
    ImportResult importDicom(const DroppedFile& file) override;
    void deleteOldestImage() override;
    qint64 availableBytes() override;
    void showStatus(const QString& text) override;
    void reportSetAside(const QString& fileName, const QString& folder) override;
    bool maintainStore() override;
    // One tick of the poll timer.
    void Timer1_Timer() { importPoll_->tick(); }
    // The Open command: chosen DICOM and raw files are copied into the watched folder.
    void OpenFiles();

    // The text the status bar shows while images cannot be stored or recorded; empty when all
    // is well.
    QString storeWarning() const;
    // Shows it, or hides it when all is well (also when the database changed its mind).
    void showStoreWarning();

    // What the status bar says once a dropped file is in the study as its image number.
    QString importedText(const QString& sourcePath, int number) const;
    // When a grab handed over by the capture was taken (asked once per grab): the content time
    // of its image, which the import may make seconds later.
    void setGrabMoments(std::function<std::optional<QDateTime>(const QString& path)> moments) {
        grabMoments_ = std::move(moments);
    }

signals:
    // A picture, movie or DICOM file became the stored image uid of the study.
    void pictureStored(const QString& sourcePath, const QString& uid);

private:
    QString storePicture(const QString& path, Log& problems, const SourceHandover& source,
                         StoreFailure& failure);
    void noteStoreResult(bool stored, bool passingFailure);

    MainForm& form_;
    Workstation& ws_;
    StudyService& study_;
    JobRunner& runner_;
    std::function<LiveVideoFormat()> liveVideo_;
    std::function<std::optional<QDateTime>(const QString& path)> grabMoments_;
    StoreKeeper& keeper_;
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
    QString importedText_ = QStringLiteral("Image %1 imported: %2");
};

} // namespace torvelle
