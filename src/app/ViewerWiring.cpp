#include "app/ViewerWiring.h"

#include "app/MainForm.h"
#include "app/Workstation.h"
#include "database/Statements.h"
#include "study/ui/StripWidget.h"
#include "viewer/BodypartPresets.h"
#include "viewer/ui/ViewerWidget.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace torvelle {

ViewerWiring::ViewerWiring(MainForm& form, Workstation& ws)
    : QObject(&form), form_(form), ws_(ws), context_(mainViewer_, magnifierViewer_, ws.log),
      controller_(strip_, context_, ws.paths, ws.pending, ws.log) {
    context_.setEdgeValues(
        [this] { return GetEdgeValues(ws_.paths, form_.bodypartList()->currentText(), ws_.log); });
    context_.setProcessEvents([] { QCoreApplication::processEvents(); });
    controller_.setHooks(makeHooks());
    placeWidgets();
    wireCommands();
}

ViewerWiring::~ViewerWiring() = default;

StudyHooks ViewerWiring::makeHooks() {
    StudyHooks h;
    h.showError = [this](int number) {
        QMessageBox::critical(&form_, ws_.program.appTitle, ws_.messages.message(number));
    };
    h.archivedValue = [this](const QString& uid) -> std::optional<int> {
        const QString location = QStringLiteral("MainForm LoadLastImage");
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
        if (stopVideoPreview)
            stopVideoPreview();
        // The video window lies over the viewer; the viewer comes to the front again.
        form_.viewerArea()->setCurrentWidget(viewerWidget_);
    };
    h.imageComment = [this] { return form_.imageComment()->text(); };
    h.processEvents = [] { QCoreApplication::processEvents(); };
    h.clearCurrentStudyUid = [this] { ws_.patient.CurrentStudyUID.clear(); };
    PatientTakeover& p = h.patient;
    p.setRow = [this](int row, const QString& value) {
        ws_.patient.fields().setValue(PatientField(row - 1), value);
    };
    p.setComment = [this](const QString& comment) { form_.imageComment()->setText(comment); };
    p.setCurrentStudyUid = [this](const QString& uid) { ws_.patient.CurrentStudyUID = uid; };
    p.setCaption = [this](const QString& id, const QString& owner, const QString& patient) {
        ws_.patient.ShowPatientInCaption(id, owner, patient);
    };
    p.addPatientToDatabase = [this] { ws_.patient.AddPatient2Database(); };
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

void ViewerWiring::wireCommands() {
    auto on = [this](const QString& name, auto handler) {
        if (QPushButton* button = form_.button(name)) {
            button->setEnabled(true);
            connect(button, &QPushButton::clicked, this, handler);
        } else if (QAction* action = form_.action(name)) {
            action->setEnabled(true);
            connect(action, &QAction::triggered, this, handler);
        }
    };
    ViewerContext& v = context_;
    on(QStringLiteral("cmdImgT_0"), [&v] { v.RotateLeft(); });
    on(QStringLiteral("cmdImgT_1"), [&v] { v.RotateRight(); });
    on(QStringLiteral("cmdImgT_2"), [&v] { v.ZoomIn(); });
    on(QStringLiteral("cmdImgT_3"), [&v] { v.FlipOnScreenHorizontal(); });
    on(QStringLiteral("cmdImgT_4"), [&v] { v.FlipOnScreenVertical(); });
    on(QStringLiteral("cmdImgT_5"), [&v] { v.ZoomOut(); });
    on(QStringLiteral("cmdImgT_9"), [&v] { v.InvertImage(); });
    on(QStringLiteral("cmdImgT_10"), [&v] { v.ResetView(); });
    on(QStringLiteral("mnuHoriz"), [&v] { v.FlipOnScreenHorizontal(); });
    on(QStringLiteral("mnuVert"), [&v] { v.FlipOnScreenVertical(); });
    on(QStringLiteral("mnuLeft"), [&v] { v.RotateLeft(); });
    on(QStringLiteral("mnuRight"), [&v] { v.RotateRight(); });
    on(QStringLiteral("mnuInvert"), [&v] { v.InvertImage(); });
    on(QStringLiteral("mnuFit"), [&v] { v.FitCurrentImage(); });
    on(QStringLiteral("mnuZoom100"), [&v] { v.SetFixedZoom(1.0); });
    on(QStringLiteral("mnuZoom150"), [&v] { v.SetFixedZoom(1.5); });
    on(QStringLiteral("mnuZoom200"), [&v] { v.SetFixedZoom(2.0); });
    on(QStringLiteral("cmdImgl_0"), [this] { ChooseLayout(1); });
    on(QStringLiteral("cmdImgl_1"), [this] { ChooseLayout(2); });
    on(QStringLiteral("cmdImgl_2"), [this] { ChooseLayout(4); });
    on(QStringLiteral("mnuSelectAll"), [this] { controller_.SelectAll(); });
    on(QStringLiteral("PreviewPopupDelete"), [this] { controller_.RemovePressedSlot(); });
    on(QStringLiteral("mnuImageRemove"), [this] { controller_.RemovePressedSlot(); });
    on(QStringLiteral("cmdNewStudy"), [this] { controller_.clearStudy(); });
    on(QStringLiteral("mnuFileNew"), [this] { controller_.clearStudy(); });

    MainForm::ShutdownHooks& hooks = form_.shutdownHooks();
    hooks.saveDisplayedImage = [this] { controller_.SaveDisplayedImageAtExit(); };
    hooks.clearStudy = [this] { controller_.clearStudy(); };
}

} // namespace torvelle
