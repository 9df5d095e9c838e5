#include "app/ViewerWiring.h"

#include "app/MainForm.h"
#include "app/Workstation.h"
#include "database/DateText.h"
#include "database/Statements.h"
#include "dicomnet/UidGenerator.h"
#include "study/CutRoi.h"
#include "study/StoreReconciliation.h"
#include "study/StudyService.h"
#include "study/ui/StripWidget.h"
#include "viewer/BodypartPresets.h"
#include "viewer/ui/CommentBox.h"
#include "viewer/ui/SecondaryDisplay.h"
#include "viewer/ui/ViewerWidget.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace torvelle {

namespace {

const QString kCutLocation = QStringLiteral("CutROI");
const QString kPlayLocation = QStringLiteral("MainForm mnuPlay");

// The secondary window's caption in the operator's language, until a patient's replaces it.
QString SecondaryCaption(LanguageDatabase& language) {
    QString caption = QStringLiteral("Secondary Display");
    if (language.OpenLanguageDatabase()) {
        bool ok = false;
        const QString text = language.GetComponentText(QStringLiteral("SecondaryForm"), &ok);
        if (ok && !text.isEmpty())
            caption = text;
        language.CloseLanguageDatabase();
    }
    return caption;
}

} // namespace

ViewerWiring::ViewerWiring(MainForm& form, Workstation& ws, const StoreKeeper& keeper,
                           JobRunner& runner)
    : form_(form), ws_(ws), keeper_(keeper), context_(mainViewer_, magnifierViewer_, ws.log),
      tools_(context_), playback_(mainViewer_, ws.log),
      controller_(strip_, context_, ws.paths, ws.pending, ws.log, runner, makeHooks()) {
    // The overlay is read beside the picture, not on the texts a scanner burns into its corners.
    mainViewer_.setFitClearOfOverlay(true);
    // A window made larger or smaller keeps the lower texts at its panels' bottom edges.
    connect(&mainViewer_, &Viewer::resized, this, [this] { context_.PlaceOverlayLabels(); });
    connect(&form_, &MainForm::bodypartPicked, this, &ViewerWiring::applyBodypartPreset);
    // The overlay speaks the interface language and writes its dates as its operator reads them.
    context_.overlayTexts.locale = InterfaceLocale(ws.settings.language);
    LoadTitleTexts(ws.language, {{"Overlay.ImageNumber", &context_.overlayTexts.imageNumber},
                                 {"Overlay.Original", &context_.overlayTexts.original},
                                 {"PreviewPopupDelete.Question", &removeTexts_.question},
                                 {"PreviewPopupDelete.Removed", &removeTexts_.removed},
                                 {"PreviewPopupDelete.Nothing", &removeTexts_.nothing},
                                 {"StatusRegionCut", &cutTexts_.added},
                                 {"StatusRegionNotCut", &cutTexts_.failed}});
    removeTexts_.question = ExpandMessageLineBreaks(removeTexts_.question);
    placeWidgets();
    connect(&controller_, &StudyController::storedImageToBeShown, this, [this] {
        emit storedImageToBeShown();
        // The video window lies over the viewer; the viewer comes to the front again.
        form_.viewerArea()->setCurrentWidget(viewerWidget_);
    });
    connect(&controller_, &StudyController::studyCleared, this,
            [this] { ws_.patient.CurrentStudyUID.clear(); });
    showChosenTool();
    connectSecondaryDisplay();
    followPatientBodypart();
    LoadTitleTexts(ws.language, {{"ShownPatientOther", &otherPatientText_}});
    // Whose image is shown is told again whenever the patient or the viewer's place changes.
    connect(&ws_.patient.fields(), &PatientFieldModel::dataChanged, this,
            [this] { showWhosePatientIsShown(); });
    connect(form_.viewerArea(), &QStackedWidget::currentChanged, this,
            [this] { showWhosePatientIsShown(); });
}

ViewerWiring::~ViewerWiring() = default;

StudyHooks ViewerWiring::makeHooks() {
    StudyHooks h;
    h.showError = [this](int number) {
        QMessageBox::critical(&form_, ws_.program.appTitle, ws_.messages.message(number));
    };
    h.archivedValue = [this](const QString& uid) -> std::optional<int> {
        const QString location = QStringLiteral("MainForm LoadLastImage");
        if (!keeper_.databaseWritable())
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
    h.renewImageUid = [this](const QString& oldUid, const QString& newUid) {
        const QString location = QStringLiteral("MainForm SaveCurrentImage");
        if (!ws_.database.EnsureOpen(location))
            return false;
        const bool renewed = RenewImageUid(ws_.database, oldUid, newUid, location);
        ws_.database.close();
        return renewed;
    };
    h.uidRoot = ws_.settings.uidRoot;
    h.imageComment = [this] { return form_.imageComment()->text(); };
    h.objectKindNames = LoadObjectKindNames(ws_.language);
    PatientTakeover& p = h.patient;
    p.setRow = [this](int row, const QString& value) {
        ws_.patient.fields().setValue(PatientField(row - 1), value);
    };
    p.setComment = [this](const QString& comment) { form_.imageComment()->setText(comment); };
    p.setCurrentStudy = [this](const TakenStudy& study) {
        ws_.patient.TakeOverStudy(study.uid, study.date, study.time, study.order);
    };
    p.setCaption = [this](const QString& id, const QString& owner, const QString& patient) {
        ws_.patient.ShowPatientInCaption(id, owner, patient);
    };
    p.bodyPartName = [this](const QString& code) {
        const int n = findBodypart(code);
        // The list's own name, whatever the interface language: it is what the next image
        // writes as its code, so a study keeps one code for one body part.
        return n >= 0 ? form_.bodypartList()->itemData(n).toString() : code;
    };
    p.isAnotherPatient = [this](const QString& id, const QString& owner, const QString& patient) {
        return ws_.patient.HasPatient() && !ws_.patient.IsCurrentPatient(id, owner, patient);
    };
    p.shown = [this] { showWhosePatientIsShown(); };
    p.addPatientToDatabase = [this](bool generatedId) {
        if (!keeper_.databaseWritable())
            return;
        // An image without Patient ID is recorded under a generated one, so that the search
        // finds it; the log says so once, when that patient is registered.
        if (ws_.patient.AddPatient2Database() && generatedId)
            ws_.log.LogError(-1,
                             QStringLiteral("An image of %1 has no patient ID: the patient is "
                                            "recorded under the generated ID %2")
                                 .arg(ws_.patient.CurrentPatient.ownerName + QLatin1Char('^') +
                                          ws_.patient.CurrentPatient.patientName,
                                      ws_.patient.CurrentPatient.patientId),
                             QStringLiteral("Mainform AddPatient2Database"));
    };
    return h;
}

void ViewerWiring::showWhosePatientIsShown() {
    const bool viewerShown = viewerWidget_ && form_.viewerArea()->currentWidget() == viewerWidget_;
    const ViewerImagePtr shown =
        viewerShown && mainViewer_.count() > 0 ? context_.SelectedImage() : nullptr;
    const PatientSession& patient = ws_.patient;
    if (!shown || shown->isEmpty() || !patient.HasPatient()) {
        form_.hideShownPatient();
        return;
    }
    const DicomImage& image = shown->dicom();
    const PatientNameParts name = SplitPatientName(image.patientName());
    if (patient.IsCurrentPatient(image.patientId(), name.owner, name.patient)) {
        form_.hideShownPatient();
        return;
    }
    const PatientFieldModel& fields = patient.fields();
    auto whose = [](const QString& id, const QString& owner, const QString& animal) {
        QStringList parts;
        for (const QString& part : {id, owner, animal})
            if (!part.trimmed().isEmpty())
                parts.append(part.trimmed());
        return parts.join(QStringLiteral(", "));
    };
    form_.showShownPatient(otherPatientText_.arg(whose(image.patientId(), name.owner, name.patient),
                                                 whose(fields.value(PatientField::PatientId),
                                                       fields.value(PatientField::OwnerName),
                                                       fields.value(PatientField::PatientName))));
    // Once for each image shown: the panel is told again at every change of the fields.
    if (const QString uid = shown->sopInstanceUid(); uid != otherPatientAudited_) {
        otherPatientAudited_ = uid;
        ws_.audit.Record({.action = QStringLiteral("ImageShownOfAnotherPatient"),
                          .patientId = image.patientId(),
                          .instanceUids = {uid},
                          .detail = QStringLiteral("while the current patient is ") +
                                    fields.value(PatientField::PatientId)});
    }
}

int ViewerWiring::findBodypart(const QString& bodyPart) const {
    return FindBodypart(bodypartNames_, bodyPart);
}

void ViewerWiring::setBodyparts(const QStringList& folders, int index) {
    // Each entry is found by its folder's name and by its name in every interface language, so
    // that "Herz", "hjärta" and "HEART" all choose the heart's preset.
    bodypartNames_.assign(std::size_t(folders.size()), QStringList());
    QStringList shown = folders;
    for (int language = 0; language < 3; ++language) {
        LanguageDatabase names(ws_.language.path(), language, ws_.log);
        if (!names.OpenLanguageDatabase())
            continue;
        for (int i = 0; i < folders.size(); ++i) {
            const QString name =
                names.GetComponentText(QStringLiteral("Bodypart_") + folders[i]).trimmed();
            if (name.isEmpty())
                continue;
            bodypartNames_[std::size_t(i)] << name;
            if (names.languageColumn() == ws_.language.languageColumn())
                shown[i] = name;
        }
        names.CloseLanguageDatabase();
    }
    for (int i = 0; i < folders.size(); ++i)
        bodypartNames_[std::size_t(i)].prepend(folders[i]);
    form_.setBodyparts(folders, shown, index);
}

void ViewerWiring::applyBodypartPreset(int index) {
    const QString folder = form_.bodypartList()->itemData(index).toString();
    if (const std::optional<BodypartPreset> preset = ReadBodypartPreset(ws_.paths, folder, ws_.log))
        context_.ApplyPreset(*preset);
}

void ViewerWiring::followPatientBodypart() {
    // The patient's body part, however it came (a shown image, the worklist, the patient
    // dialog), chooses its preset; one the list does not know leaves the choice as it is.
    PatientFieldModel& fields = ws_.patient.fields();
    connect(&fields, &PatientFieldModel::dataChanged, this,
            [this, &fields](const QModelIndex& from, const QModelIndex& to) {
                const int row = int(PatientField::BodyPart);
                if (row < from.row() || row > to.row() ||
                    from.column() > PatientFieldModel::ValueColumn)
                    return;
                const int n = findBodypart(fields.value(PatientField::BodyPart));
                if (n >= 0)
                    form_.bodypartList()->setCurrentIndex(n);
            });
}

void ViewerWiring::placeWidgets() {
    QStackedWidget* area = form_.viewerArea();
    // The placeholder of the main viewer gives way to the real one, under the same name.
    if (QWidget* placeholder = area->findChild<QWidget*>(QStringLiteral("DV_0"))) {
        area->removeWidget(placeholder);
        placeholder->deleteLater();
    }
    viewerWidget_ = new ViewerWidget(mainViewer_);
    viewerWidget_->setMouseTools(&tools_);
    area->addWidget(viewerWidget_);
    area->setCurrentWidget(viewerWidget_);
    // The live video in the viewer's place: a movie playing behind it stops.
    connect(area, &QStackedWidget::currentChanged, this, [this, area] {
        if (area->currentWidget() != viewerWidget_)
            playback_.stop();
    });
    QLineEdit* comment = form_.imageComment();
    AttachCommentBox(*comment, tools_);
    tools_.setCommentBoxHeight(comment->sizeHint().height());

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

namespace {

// A magnifying glass as the pointer of the magnifier tool; its hot spot is the glass's centre.
QCursor MagnifierCursor() {
    QPixmap glass(24, 24);
    glass.fill(Qt::transparent);
    QPainter p(&glass);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& [colour, width] :
         {std::pair{QColor(Qt::black), 4.0}, {QColor(Qt::white), 2.0}}) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(2, 2, 13, 13));
        p.drawLine(QPointF(14, 14), QPointF(21, 21));
    }
    return QCursor(glass, 8, 8);
}

QCursor CursorOf(MouseTool tool) {
    switch (tool) {
    case MouseTool::Pan:
        return Qt::OpenHandCursor;
    case MouseTool::Magnify:
        return MagnifierCursor();
    case MouseTool::RoiCut:
        return Qt::CrossCursor;
    case MouseTool::None:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

void ViewerWiring::showChosenTool() {
    // The chosen tool's button stays pressed and its menu entry checked; the pointer over the
    // viewer shows what the left button will do.
    const std::pair<MouseTool, std::vector<Command>> controls[] = {
        {MouseTool::Pan, {Command::ToolPan}},
        {MouseTool::Magnify, {Command::ToolMagnify, Command::ImageMagnify}},
        {MouseTool::RoiCut, {Command::ToolRegionOfInterest, Command::ImageRegionOfInterest}},
    };
    auto sync = [this, controls] {
        const MouseTool chosen = tools_.tool();
        for (const auto& [tool, commands] : controls)
            for (Command command : commands) {
                if (QPushButton* b = form_.button(command))
                    b->setChecked(tool == chosen);
                if (QAction* a = form_.action(command))
                    a->setChecked(tool == chosen);
            }
        viewerWidget_->setCursor(CursorOf(chosen));
    };
    for (const auto& [tool, commands] : controls)
        for (Command command : commands) {
            if (QPushButton* b = form_.button(command)) {
                b->setCheckable(true);
                // A click on the chosen tool's button must not let it spring up.
                connect(b, &QPushButton::clicked, this, sync);
            }
            if (QAction* a = form_.action(command)) {
                a->setCheckable(true);
                connect(a, &QAction::triggered, this, sync);
            }
        }
    connect(&tools_, &MouseTools::toolChanged, this, sync);
    sync();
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
    // The panels are loaded again for the new grid from the thumbnail pressed last, moved back
    // so that every panel shows an image of the study, and without a press from the latest.
    controller_.ImgPrev_MouseDown(strip_.firstSlotForPanels(strip_.pressedSlot, panels),
                                  Qt::LeftButton);
}

void ViewerWiring::connectSecondaryDisplay() {
    secondary_ = std::make_unique<SecondaryDisplay>(
        context_, tools_, QDir(ws_.paths.exportDir()).filePath(QStringLiteral("secondary.dcm")),
        SecondaryCaption(ws_.language), ws_.log);
    const Settings& settings = ws_.settings;
    secondary_->setSettings([&settings] {
        return SecondaryDisplay::Settings{settings.secDisp, settings.updateSecDisp};
    });
    secondary_->setMainWindow(&form_);
    SecondaryDisplay* secondary = secondary_.get();
    connect(&controller_, &StudyController::originalImageShown, secondary,
            [secondary](const ViewerImagePtr& image) { secondary->ShowImage(image); });
    connect(&controller_, &StudyController::studyCleared, secondary,
            [secondary] { secondary->clear(); });
    connect(&ws_.patient, &PatientSession::captionChanged, secondary_.get(),
            [this](const QString& caption) {
                if (ws_.settings.secDisp)
                    secondary_->setCaption(caption);
            });
}

void ViewerWiring::takeRegionCuts(StudyService& study) {
    connect(&tools_, &MouseTools::roiCutRequested, this, [this, &study](const RoiRequest& request) {
        // The cut image is shown at once; the status bar says it joined the study.
        const QString uid = CutRegion(study, request);
        form_.setStatusText(uid.isEmpty() ? cutTexts_.failed
                                          : cutTexts_.added.arg(strip_.thumbnailCount()));
    });
}

QString ViewerWiring::CutRegion(StudyService& study, const RoiRequest& request) {
    if (!request.source || request.source->isEmpty())
        return {};
    // The cut is made on the job runner from a snapshot: the viewer goes on painting (and a
    // movie on playing) meanwhile.
    RoiRequest job = request;
    job.source = ViewerImage::snapshotOf(*request.source);
    const CutSettings settings{ws_.settings.modalityHandle, ws_.settings.modalitySop};
    const QString uidRoot = ws_.settings.uidRoot;
    // The cut joins its source's series and study, as the next image made in that study.
    const DicomImage& source = request.source->dicom();
    const StudyRef sourceStudy{
        source.studyInstanceUid().trimmed(), source.text(tags::StudyDate).trimmed(), {}, {}};
    const int instance = sourceStudy.uid.isEmpty()
                             ? 1
                             : study.NextInstanceNumber(sourceStudy, source.patientId().trimmed());
    const QString uid = study.AddNewImage(
        [job, settings, uidRoot, instance](Log& log) {
            CutResult cut = CutROI(job, settings, UidGenerator(uidRoot), log);
            if (cut.image)
                cut.image->setText(tags::InstanceNumber, QString::number(instance));
            // Stored uncompressed, so that it can be sent in any syntax the archives take.
            return NewImage{std::move(cut.image),
                            QString::fromLatin1(uids::ExplicitVrLittleEndian)};
        },
        ws_.log, kCutLocation);
    if (!uid.isEmpty())
        study.NoteInstanceNumber(sourceStudy.uid, instance);
    return uid;
}

void ViewerWiring::showViewer() {
    if (form_.viewerArea()->currentWidget() == viewerWidget_)
        return;
    emit storedImageToBeShown();
    form_.viewerArea()->setCurrentWidget(viewerWidget_);
}

void ViewerWiring::PlayMovie() {
    const ViewerImagePtr image = context_.SelectedImage();
    if (!image || image->isEmpty() || !image->dicom().isMovie() ||
        mainViewer_.numberOf(*image) == 0)
        return;
    // A stored movie is a stored image: the live video stops and the viewer comes to the front.
    showViewer();
    playback_.play(image, kPlayLocation);
}

void ViewerWiring::RemoveFromStudy() {
    auto shown = [this](int n) { return n > 0 && strip_.isSlot(n) && strip_.slot(n).visible; };
    const int n = shown(strip_.pressedSlot)  ? strip_.pressedSlot
                  : shown(strip_.loadedSlot) ? strip_.loadedSlot
                                             : -1;
    if (n < 0) {
        form_.setStatusText(removeTexts_.nothing);
        return;
    }
    // The operator counts the thumbnails he sees, not the slots removed ones left behind.
    int position = 0;
    for (int k = 1; k <= n; ++k)
        position += strip_.slot(k).visible ? 1 : 0;
    // No is the default: a slip of the key must not take an image out of the study.
    if (QMessageBox::question(&form_, ws_.program.appTitle, removeTexts_.question.arg(position),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    strip_.pressedSlot = n;
    controller_.RemovePressedSlot();
    form_.setStatusText(removeTexts_.removed.arg(position));
}

void ViewerWiring::StopMovie() {
    playback_.stop();
}

bool ViewerWiring::holdsImages() {
    const auto& images = mainViewer_.images();
    return std::any_of(images.begin(), images.end(),
                       [](const ViewerImagePtr& image) { return image && !image->isEmpty(); });
}

} // namespace torvelle
