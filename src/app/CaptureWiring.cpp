#include "app/CaptureWiring.h"

#include "acquisition/capture/FootSwitch.h"
#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/ui/CaptureController.h"
#include "acquisition/ui/CaptureTexts.h"
#include "app/MainForm.h"
#include "app/Workstation.h"
#include "database/PatientFieldModel.h"

#include <QEvent>

namespace torvelle {

double LiveFrameRate(const GstVideoCapture& capture) {
    const double rate = capture.currentFrameRate();
    return rate > 0 ? rate : 25.0;
}

CaptureWiring::CaptureWiring(Workstation& ws, MainForm& form, GstVideoCapture& capture,
                             ImportPollSwitch& importPoll, JobRunner& runner,
                             CaptureViewerQueries viewer)
    : form_(form), capture_(capture) {
    PatientSession& patient = ws.patient;
    CaptureContext context{
        ws.log,
        ws.paths,
        ws.settings,
        ws.messages,
        ws.program.appTitle,
        capture_,
        *form.viewerArea(),
        importPoll,
        [&patient] {
            patient.ReadCurrentPatient();
            return patient.CurrentPatient;
        },
        [&patient](int row) { return patient.fields().title(PatientField(row)); },
        std::move(viewer.holdsImages),
        &form,
        [&form](const QString& text) { form.setStatusText(text); },
        LoadCaptureTexts(ws.language),
    };
    controller_ = std::make_unique<CaptureController>(std::move(context), runner);
    controller_->setObjectName(QStringLiteral("CaptureController"));
    // A grab or a finished movie is complete once it is renamed into the watched folder: the
    // import need neither wait for it to settle nor for the next second.
    connect(controller_.get(), &CaptureController::handedToImport, this,
            [this, &importPoll, &ws](const QString& path, bool movie) {
                handedOver_.insert(path, movie);
                if (!movie)
                    grabMoments_.insert(path, ws.patient.now());
                importPoll.markComplete(path);
                importPoll.takeHandedOverSoon();
            });

    footSwitch_ =
        std::make_unique<FootSwitch>(std::make_unique<QtSerialLine>(ws.settings.serialPort));
    CaptureController* controller = controller_.get();
    connect(footSwitch_.get(), &FootSwitch::triggered, controller,
            [controller] { controller->Grab(CaptureController::GrabOrigin::FootSwitch); });
    footSwitch_->start();
    form.installEventFilter(this);
}

CaptureWiring::~CaptureWiring() {
    form_.removeEventFilter(this);
    // The foot switch and the controller act on the capture; they go first.
    footSwitch_.reset();
    controller_.reset();
}

namespace {

// The value kept for path, taken out: each is asked for once.
template <typename T> std::optional<T> TakeOut(QHash<QString, T>& kept, const QString& path) {
    const auto found = kept.constFind(path);
    if (found == kept.constEnd())
        return std::nullopt;
    const T value = found.value();
    kept.erase(found);
    return value;
}

} // namespace

std::optional<bool> CaptureWiring::takeHandedOver(const QString& path) {
    return TakeOut(handedOver_, path);
}

std::optional<QDateTime> CaptureWiring::takeGrabMoment(const QString& path) {
    return TakeOut(grabMoments_, path);
}

void CaptureWiring::stopPreview() {
    capture_.stopPreview();
}

bool CaptureWiring::eventFilter(QObject* watched, QEvent* event) {
    // Every resize of the main window sets the preview up again (nothing while minimised).
    if (watched == &form_ && event->type() == QEvent::Resize && !form_.isMinimized())
        controller_->PreviewSetUp(true);
    return QObject::eventFilter(watched, event);
}

} // namespace torvelle
