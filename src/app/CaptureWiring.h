// Puts live video, grabbing, recording, movie playback and the foot switch into the main window.
#pragma once

#include "core/PatientInfo.h"

#include <QObject>
#include <functional>
#include <memory>

class QTreeWidget;

namespace torvelle {

class CaptureController;
class FootSwitch;
class GstVideoCapture;
class MainForm;
class MoviePlayer;
class Workstation;

// The patient as the rows of the patient field list hold it (owner name, patient ID, patient
// name, date of birth, sex, accession number, body part, description).
PatientInfo ReadPatientFieldList(const QTreeWidget& fieldList);

class CaptureWiring : public QObject {
    Q_OBJECT
public:
    CaptureWiring(Workstation& ws, MainForm& form, std::function<PatientInfo()> currentPatient);
    ~CaptureWiring() override;

    // Window close: the preview stops (a running recording is finished first).
    void stopPreview();
    CaptureController& controller() { return *controller_; }
    GstVideoCapture& capture() { return *capture_; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainForm& form_;
    std::unique_ptr<GstVideoCapture> capture_;
    std::unique_ptr<MoviePlayer> player_;
    std::unique_ptr<CaptureController> controller_;
    std::unique_ptr<FootSwitch> footSwitch_;
};

} // namespace torvelle
