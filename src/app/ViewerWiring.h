// The viewer and the study strip in the main window: their state, widgets and commands.
#pragma once

#include "study/StudyController.h"
#include "study/StudyStrip.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerContext.h"

#include <QObject>
#include <memory>

namespace torvelle {

class MainForm;
class StripWidget;
class ViewerWidget;
class Workstation;

class ViewerWiring : public QObject {
    Q_OBJECT
public:
    // Puts the viewer and the strip into the window, connects the Image Tools, Image Layout,
    // the Image menu, the strip's pop-up menu, New Study and the shutdown steps.
    ViewerWiring(MainForm& form, Workstation& ws);
    ~ViewerWiring() override;

    ViewerContext& viewer() { return context_; }
    StudyStrip& strip() { return strip_; }
    // CreateThumbnailImage, LoadLastImage, SaveCurrentImage and the other strip flows.
    StudyController& study() { return controller_; }
    ViewerWidget* viewerWidget() const { return viewerWidget_; }
    StripWidget* stripWidget() const { return stripWidget_; }

    // The layout commands of the "Image Layout" frame.
    void ChooseLayout(int panels);

    // Stops the video preview before a thumbnail press shows an image (the capture sets it).
    std::function<void()> stopVideoPreview;

private:
    void placeWidgets();
    void wireCommands();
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
};

} // namespace torvelle
