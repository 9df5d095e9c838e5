// Bringing an image up to date before it leaves the workstation: the current patient's data and,
// for the image shown in the first panel of the main viewer, what the operator did to it there.
// Only the image in memory changes; no file is written.
#pragma once

#include "core/PatientInfo.h"
#include "core/StudyOrder.h"
#include "dicomnet/ImageDisplay.h"

#include <QString>
#include <optional>

namespace torvelle {

class DicomImage;
class Log;
class Viewer;

// The first image of the main viewer as the operator left it.
struct ShownImageState {
    QString sopInstanceUid;
    ImageDisplay display; // window, edge values, rotation, flip and inversion
};

// Everything the update writes, taken on the user-interface thread, so that the update itself can
// run wherever the image is.
struct ImageUpdate {
    PatientInfo patient; // CurrentPatient, read just before
    std::optional<ShownImageState> shown;
    // The study started from a worklist answer and its accession number: an image of that study
    // keeps the order's number, which the field list may show replaced by the order's code.
    QString orderedStudyUid;
    QString orderAccession;
};

// The update for patient (CurrentPatient after ReadCurrentPatient) and the first image of
// mainViewer, when it holds one.
ImageUpdate ImageUpdateFor(const PatientInfo& patient, const Viewer& mainViewer);
// The same, with the current study's worklist order (empty when it has none).
ImageUpdate ImageUpdateFor(const PatientInfo& patient, const Viewer& mainViewer,
                           const QString& currentStudyUid, const StudyOrder& order);

// Writes the patient ID, the patient name, birth date, sex, description, accession number and
// body part into image, each only when the current patient has a value for it (an empty field
// keeps the image's own value: a send never blanks what an image was made with); when image is the
// shown one (its SOP instance UID is that of update.shown) also the comment without blanks at
// either end, the window and the private display attributes, as the save of the displayed image
// writes them. Any failure ends the update at once and is logged under "Mainform
// UpdateDicomImages"; what was written before stays. Safe on any thread for an image no other
// thread uses.
bool UpdateDicomImages(DicomImage& image, const ImageUpdate& update, Log& log);

} // namespace torvelle
