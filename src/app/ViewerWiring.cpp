#include "app/ViewerWiring.h"

#include "app/MainForm.h"
#include "app/Workstation.h"
#include "database/DateText.h"
#include "database/Statements.h"
#include "study/ui/StripWidget.h"
#include "viewer/BodypartPresets.h"
#include "viewer/ui/ViewerWidget.h"

#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace torvelle {

ViewerWiring::ViewerWiring(MainForm& form, Workstation& ws, JobRunner& runner)
    : form_(form), ws_(ws), context_(mainViewer_, magnifierViewer_, ws.log),
      controller_(strip_, context_, ws.paths, ws.pending, ws.log, runner, makeHooks()) {
    context_.setEdgeValues(
        [this] { return GetEdgeValues(ws_.paths, form_.bodypartList()->currentText(), ws_.log); });
    // The overlay speaks the interface language and writes its dates as its operator reads them.
    context_.overlayTexts.locale = InterfaceLocale(ws.settings.language);
    LoadTitleTexts(ws.language, {{"Overlay.ImageNumber", &context_.overlayTexts.imageNumber},
                                 {"Overlay.Original", &context_.overlayTexts.original}});
    placeWidgets();
}

ViewerWiring::~ViewerWiring() = default;

StudyHooks ViewerWiring::makeHooks() {
    StudyHooks h;
    h.showError = [this](int number) {
        QMessageBox::critical(&form_, ws_.program.appTitle, ws_.messages.message(number));
    };
    h.archivedValue = [this](const QString& uid) -> std::optional<int> {
        const QString location = QStringLiteral("MainForm LoadLastImage");
        if (databaseAnswers_ && !databaseAnswers_())
            return std::nullopt;
        // The import closes the connection after recording an image; open it on demand.
        if (!ws_.database.EnsureOpen(location))
            return std::nullopt;
        const std::optional<bool> archived = ImageArchived(ws_.database, uid, location);
        ws_.database.close();
        if (!archived)
            return std::nullopt;
        return *archived ? 1 : 0;
    };
    h.stopVideoPreview = [this] {
        emit storedImageToBeShown();
        // The video window lies over the viewer; the viewer comes to the front again.
        form_.viewerArea()->setCurrentWidget(viewerWidget_);
    };
    h.imageComment = [this] { return form_.imageComment()->text(); };
    h.clearCurrentStudyUid = [this] { ws_.patient.CurrentStudyUID.clear(); };
    PatientTakeover& p = h.patient;
    p.setRow = [this](int row, const QString& value) {
        ws_.patient.fields().setValue(PatientField(row - 1), value);
    };
    p.setComment = [this](const QString& comment) { form_.imageComment()->setText(comment); };
    p.setCurrentStudy = [this](const QString& uid, const QString& date, const QString& time) {
        ws_.patient.CurrentStudyUID = uid;
        ws_.patient.CurrentStudyDate = date;
        ws_.patient.CurrentStudyTime = time;
    };
    p.setCaption = [this](const QString& id, const QString& owner, const QString& patient) {
        ws_.patient.ShowPatientInCaption(id, owner, patient);
    };
    p.addPatientToDatabase = [this] {
        if (!databaseAnswers_ || databaseAnswers_())
            ws_.patient.AddPatient2Database();
    };
    return h;
}

void ViewerWiring::placeWidgets() {
    QStackedWidget* area = form_.viewerArea();
    // The placeholder of the main viewer gives way to the real one, under the same name.
    if (QWidget* placeholder = area->findChild<QWidget*>(QStringLiteral("DV_0"))) {
        area->removeWidget(placeholder);
        placeholder->deleteLater();
    }
    viewerWidget_ = new ViewerWidget(mainViewer_);
    area->addWidget(viewerWidget_);
    area->setCurrentWidget(viewerWidget_);
    connect(viewerWidget_, &ViewerWidget::mousePressed, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, QPoint pos) {
                context_.SetCurrentViewer(mainViewer_);
                context_.SelectImageAt(pos);
            });

    QWidget* stripArea = form_.stripArea();
    stripArea->setFixedWidth(StripWidget::preferredWidth());
    auto* layout = stripArea->layout() ? stripArea->layout() : new QVBoxLayout(stripArea);
    layout->setContentsMargins(0, 0, 0, 0);
    stripWidget_ = new StripWidget(strip_);
    layout->addWidget(stripWidget_);
    connect(stripWidget_, &StripWidget::thumbnailPressed, this,
            [this](int slot, Qt::MouseButton button) {
                controller_.ImgPrev_MouseDown(slot, button);
                if (button == Qt::RightButton)
                    form_.previewPopup()->popup(QCursor::pos());
            });
}

void ViewerWiring::ChooseLayout(int panels) {
    context_.layoutMode = panels;
    if (panels == 1) {
        context_.SetLayout(1, 1);
        if (mainViewer_.count() > 0)
            context_.FitAll();
        return;
    }
    context_.SetLayout(panels == 2 ? 1 : 2, 2);
    // The panels are loaded again for the new grid from the thumbnail pressed last.
    controller_.ImgPrev_MouseDown(strip_.pressedSlot, Qt::LeftButton);
}

bool ViewerWiring::holdsImages() {
    const auto& images = mainViewer_.images();
    return std::any_of(images.begin(), images.end(),
                       [](const ViewerImagePtr& image) { return image && !image->isEmpty(); });
}

QByteArray ViewerWiring::selectedMovie() {
    const ViewerImagePtr image = context_.SelectedImage();
    if (!image || image->isEmpty() || !image->dicom().isMovie())
        return {};
    return image->dicom().movieStream();
}

} // namespace torvelle
