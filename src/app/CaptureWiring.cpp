#include "app/CaptureWiring.h"

#include "acquisition/capture/FootSwitch.h"
#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/capture/MoviePlayer.h"
#include "acquisition/ui/CaptureController.h"
#include "app/ImportWiring.h"
#include "app/MainForm.h"
#include "app/ViewerWiring.h"
#include "app/Workstation.h"
#include "database/PatientFieldModel.h"
#include "viewer/ViewerImage.h"

#include <QAction>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace torvelle {

namespace {

// The image the viewer's commands act on, when it is a movie: its MPEG-2 stream.
QByteArray SelectedMovie(ViewerWiring* viewer) {
    if (!viewer)
        return {};
    const ViewerImagePtr image = viewer->viewer().SelectedImage();
    if (!image || image->isEmpty() || !image->dicom().isMovie())
        return {};
    return image->dicom().movieStream();
}

bool ViewerHoldsImages(ViewerWiring* viewer) {
    if (!viewer)
        return false;
    const auto& images = viewer->viewer().mainViewer().images();
    return std::any_of(images.begin(), images.end(),
                       [](const ViewerImagePtr& image) { return image && !image->isEmpty(); });
}

} // namespace

CaptureWiring::CaptureWiring(Workstation& ws, MainForm& form) : form_(form) {
    capture_ = std::make_unique<GstVideoCapture>(ws.log);
    LogCaptureEvents(*capture_, ws.log);
    if (ImportWiring* import = form.importWiring()) {
        GstVideoCapture* capture = capture_.get();
        import->captureFrameRate = [capture] { const double rate = capture->currentFrameRate();
        return rate > 0 ? rate : 25.0;
    };
}
player_ = std::make_unique<MoviePlayer>();
ViewerWiring* viewer = form.viewerWiring();
PatientSession& patient = ws.patient;
CaptureContext context{
    ws.log,
    ws.paths,
    ws.settings,
    ws.messages,
    ws.program.appTitle,
    *capture_,
    *player_,
    *form.viewerArea(),
    *form.importTimer(),
    [&form](bool on) {
        if (ImportWiring* import = form.importWiring())
            import->setPollingEnabled(on);
        else if (on)
            form.importTimer()->start();
        else
            form.importTimer()->stop();
    },
    [&patient] {
        patient.ReadCurrentPatient();
        return patient.CurrentPatient;
    },
    [&patient](int row) { return patient.fields().title(PatientField(row)); },
    [viewer] { return ViewerHoldsImages(viewer); },
    {}, // sending comes with the network
    [viewer] { return SelectedMovie(viewer); },
    &form,
};
controller_ = std::make_unique<CaptureController>(std::move(context));
CaptureController* controller = controller_.get();
controller_->setObjectName(QStringLiteral("CaptureController"));
for (int i = 0; i <= CaptureController::FullScreen; ++i)
    controller_->attachButton(form.button(QStringLiteral("cmdSono_%1").arg(i)),
                              CaptureController::Button(i));
auto wire = [&](const char* name, auto slot) {
    if (QAction* act = form.action(QLatin1String(name))) {
        act->setEnabled(true);
        connect(act, &QAction::triggered, controller, slot);
    }
};
wire("mnuXRay", [controller] { controller->Grab(CaptureController::GrabOrigin::Menu); });
wire("mnuPlay", [controller] { controller->PlayMovie(); });
wire("mnuStop", [controller] { controller->StopMovie(); });

footSwitch_ = std::make_unique<FootSwitch>(std::make_unique<QtSerialLine>(ws.settings.serialPort));
connect(footSwitch_.get(), &FootSwitch::triggered, controller,
        [controller] { controller->Grab(CaptureController::GrabOrigin::FootSwitch); });
footSwitch_->start();
form.installEventFilter(this);
// Showing a stored image stops the live video (the viewer then comes to the front).
if (viewer)
    viewer->stopVideoPreview = [controller] { controller->ShowStoredImage(); };
form.shutdownHooks().stopPreview = [this] { stopPreview(); };
} // namespace torvelle

CaptureWiring::~CaptureWiring() {
    form_.removeEventFilter(this);
    form_.shutdownHooks().stopPreview = {};
    if (ViewerWiring* viewer = form_.viewerWiring())
        viewer->stopVideoPreview = {};
    if (ImportWiring* import = form_.importWiring())
        import->captureFrameRate = [] { return 25.0;
};
footSwitch_.reset();
controller_.reset();
capture_.reset();
}

void CaptureWiring::stopPreview() {
    capture_->stopPreview();
}

bool CaptureWiring::eventFilter(QObject* watched, QEvent* event) {
    // Every resize of the main window sets the preview up again (nothing while minimised).
    if (watched == &form_ && event->type() == QEvent::Resize && !form_.isMinimized())
        controller_->PreviewSetUp(true);
    return QObject::eventFilter(watched, event);
}

} // namespace torvelle
