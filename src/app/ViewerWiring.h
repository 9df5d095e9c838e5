// The viewer and the study strip in the main window: their state, widgets and flows.
#pragma once

#include "study/StudyController.h"
#include "study/StudyStrip.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerContext.h"

#include <QObject>
#include <functional>
#include <memory>

namespace torvelle {

class JobRunner;
class MainForm;
class StripWidget;
class ViewerWidget;
class Workstation;

class ViewerWiring : public QObject {
    Q_OBJECT
public:
    // Puts the viewer and the strip into the window's areas; files are read and written on
    // runner.
    ViewerWiring(MainForm& form, Workstation& ws, JobRunner& runner);
    ~ViewerWiring() override;

    ViewerContext& viewer() { return context_; }
    StudyStrip& strip() { return strip_; }
    // CreateThumbnailImage, LoadLastImage, SaveCurrentImage and the other strip flows.
    StudyController& study() { return controller_; }
    ViewerWidget* viewerWidget() const { return viewerWidget_; }
    StripWidget* stripWidget() const { return stripWidget_; }

    // The layout commands of the "Image Layout" frame.
    void ChooseLayout(int panels);
    // Whether the main viewer holds at least one image.
    bool holdsImages();
    // The MPEG-2 stream of the image the viewer's commands act on; empty when it is no movie.
    QByteArray selectedMovie();
    // Whether showing an image may ask the database (its archived state, its patient's
    // registration): not while it is known to take no rows (locked, full, broken), which would
    // hold up the window for its lock time-out at every image; the store keeper registers those
    // patients from their images once it takes rows again.
    void setDatabaseAnswers(std::function<bool()> answers) {
        databaseAnswers_ = std::move(answers);
    }

signals:
    // A thumbnail press is about to show a stored image in the viewer's place.
    void storedImageToBeShown();

private:
    void placeWidgets();
    StudyHooks makeHooks();

    MainForm& form_;
    Workstation& ws_;
    Viewer mainViewer_;
    Viewer magnifierViewer_;
    ViewerContext context_;
    StudyStrip strip_;
    StudyController controller_;
    ViewerWidget* viewerWidget_ = nullptr;
    StripWidget* stripWidget_ = nullptr;
    std::function<bool()> databaseAnswers_;
};

} // namespace torvelle
