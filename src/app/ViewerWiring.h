// The viewer and the study strip in the main window: their state, widgets and flows, the mouse
// tools with the region cut, stored movies playing in the viewer, and the secondary display.
#pragma once

#include "study/StudyController.h"
#include "study/StudyStrip.h"
#include "viewer/MouseTools.h"
#include "viewer/MoviePlayback.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerContext.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace torvelle {

class JobRunner;
class MainForm;
class SecondaryDisplay;
class StoreKeeper;
class StripWidget;
class StudyService;
class ViewerWidget;
class Workstation;

class ViewerWiring : public QObject {
    Q_OBJECT
public:
    // Puts the viewer and the strip into the window's areas, the comment box over the viewer's
    // lower edge; files are read and written on runner. Showing an image asks the database (its
    // archived state, its patient's registration) only while keeper says it takes rows: one
    // known to take none (locked, full, broken) would hold up the window for its lock time-out
    // at every image; the keeper registers those patients from their images once it takes rows
    // again.
    ViewerWiring(MainForm& form, Workstation& ws, const StoreKeeper& keeper, JobRunner& runner);
    ~ViewerWiring() override;

    ViewerContext& viewer() { return context_; }
    StudyStrip& strip() { return strip_; }
    // CreateThumbnailImage, LoadLastImage, SaveCurrentImage and the other strip flows.
    StudyController& study() { return controller_; }
    MouseTools& tools() { return tools_; }
    MoviePlayback& playback() { return playback_; }
    SecondaryDisplay& secondary() { return *secondary_; }
    ViewerWidget* viewerWidget() const { return viewerWidget_; }
    StripWidget* stripWidget() const { return stripWidget_; }

    // From now on a released region-of-interest rectangle becomes a new image of the study.
    void takeRegionCuts(StudyService& study);
    // The cut of a released rectangle stored, recorded and shown through the study service;
    // the new SOP instance UID, empty when nothing was stored (logged as "CutROI").
    QString CutRegion(StudyService& study, const RoiRequest& request);

    // The layout commands of the "Image Layout" frame.
    void ChooseLayout(int panels);
    // "Play Movie" and "Stop Movie": the selected image, when it is a movie, plays in its panel
    // (in front of the live video); Stop shows its first frame again.
    void PlayMovie();
    void StopMovie();
    // "Remove" of the strip's pop-up and the Image menu: the pressed thumbnail, else the shown
    // one, after the operator said yes; the status bar says what became of it.
    void RemoveFromStudy();
    // Fills the tool pane's body-part list: the presets' folders, shown in the interface
    // language where the text table names them.
    void setBodyparts(const QStringList& folders, int index);
    // Whether the main viewer holds at least one image.
    bool holdsImages();

signals:
    // A thumbnail press or a movie about to play shows a stored image in the viewer's place.
    void storedImageToBeShown();

private:
    void placeWidgets();
    void showChosenTool();
    void connectSecondaryDisplay();
    // The chosen body part follows the patient's (the field list's row 7).
    void followPatientBodypart();
    // The body-part list's position of a body part written any way; -1 when it has none.
    int findBodypart(const QString& bodyPart) const;
    // The operator chose the list's entry index: its whole preset goes on the shown image.
    void applyBodypartPreset(int index);
    StudyHooks makeHooks();
    void showViewer();
    // The patient panel says so while the viewer shows an image of another patient than the
    // one whose the next grab is.
    void showWhosePatientIsShown();

    MainForm& form_;
    Workstation& ws_;
    const StoreKeeper& keeper_;
    Viewer mainViewer_;
    Viewer magnifierViewer_;
    ViewerContext context_;
    MouseTools tools_;
    MoviePlayback playback_;
    StudyStrip strip_;
    StudyController controller_;
    std::unique_ptr<SecondaryDisplay> secondary_;
    ViewerWidget* viewerWidget_ = nullptr;
    StripWidget* stripWidget_ = nullptr;
    std::vector<QStringList> bodypartNames_; // per list entry: its folder, then every language's
    struct RemoveTexts {
        QString question = QStringLiteral(
            "Remove image %1 from the study?;;;It stays stored and can be shown again from the "
            "image list.");
        QString removed = QStringLiteral("Image %1 removed from the study (it stays stored)");
        QString nothing = QStringLiteral("No image to remove: choose a thumbnail first");
    } removeTexts_;
    struct CutTexts {
        QString added = QStringLiteral("Region cut added to the study as image %1");
        QString failed = QStringLiteral("The region could not be cut: see the error log");
    } cutTexts_;
    QString otherPatientAudited_; // the last image of another patient the trail was told of
    QString otherPatientText_ =
        QStringLiteral("Shown: an image of %1, another patient. The next grab belongs to %2.");
};

} // namespace torvelle
