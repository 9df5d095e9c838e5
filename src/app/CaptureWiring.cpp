#include "app/CaptureWiring.h"

#include "acquisition/capture/FootSwitch.h"
#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/capture/MoviePlayer.h"
#include "acquisition/ui/CaptureController.h"
#include "app/MainForm.h"
#include "app/Workstation.h"

#include <QAction>
#include <QEvent>
#include <QPushButton>
#include <QTreeWidget>

namespace torvelle {

PatientInfo ReadPatientFieldList(const QTreeWidget& fieldList) {
    auto row = [&fieldList](int index) {
        const QTreeWidgetItem* item = fieldList.topLevelItem(index);
        return item ? item->text(0).trimmed() : QString();
    };
    PatientInfo patient;
    patient.ownerName = row(0);
    patient.patientId = row(1);
    patient.patientName = row(2);
    patient.birthDate = row(3);
    patient.sex = row(4).left(1);
    patient.accessionNumber = row(5);
    patient.bodyPart = row(6);
    patient.description = row(7);
    return patient;
}

CaptureWiring::CaptureWiring(Workstation& ws, MainForm& form,
                             std::function<PatientInfo()> currentPatient)
    : QObject(&form), form_(form) {
    capture_ = std::make_unique<GstVideoCapture>(ws.log);
    LogCaptureEvents(*capture_, ws.log);
    player_ = std::make_unique<MoviePlayer>();
    QTreeWidget* fieldList = form.patientFieldList();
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
        std::move(currentPatient),
        [fieldList](int row) {
            const QTreeWidgetItem* item = fieldList->topLevelItem(row);
            return item ? item->text(1) : QString();
        },
        {},
        {},
        // Until the viewer shows stored movies, Play Movie plays the movie recorded last.
        [this] { return controller_ ? controller_->lastMovieFile() : QString(); },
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

    footSwitch_ =
        std::make_unique<FootSwitch>(std::make_unique<QtSerialLine>(ws.settings.serialPort));
    connect(footSwitch_.get(), &FootSwitch::triggered, controller,
            [controller] { controller->Grab(CaptureController::GrabOrigin::FootSwitch); });
    footSwitch_->start();
    form.installEventFilter(this);
}

CaptureWiring::~CaptureWiring() {
    form_.removeEventFilter(this);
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
