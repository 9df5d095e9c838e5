/*
 * Builds the workstation's parts around one main window, joins them by callbacks and signals, and
 * runs the start and the end of the program. The constructor creates each part after those it
 * refers to, then binds the window's commands; LoadMainWindow afterwards prepares settings,
 * folders and database, and starts the import poll last. All parts share the Workstation's state
 * and one JobRunner, whose busy state delays closing. Every close of the window passes through the
 * event filter, which runs Shutdown once before the window closes. The destructor takes the parts
 * down in an order of its own, users before what they use.
 */
#include "app/Composition.h"

#include "acquisition/capture/GstVideoCapture.h"
#include "acquisition/ui/CaptureController.h"
#include "app/AboutForm.h"
#include "app/CaptureWiring.h"
#include "app/DatabaseRebuild.h"
#include "app/DatabaseStartup.h"
#include "app/HelpLauncher.h"
#include "app/ImportWiring.h"
#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/PatientWiring.h"
#include "app/ViewerWiring.h"
#include "app/WorklistWiring.h"
#include "app/Workstation.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "database/ImageRecords.h"
#include "database/ui/DatabaseTab.h"
#include "dicomnet/net/NetworkLog.h"
#include "dicomnet/ui/LoggingForm.h"
#include "dicomnet/ui/LoggingFormTexts.h"
#include "export/DicomExport.h"
#include "export/ui/ExportCommands.h"
#include "options/ui/OptionForm.h"
#include "print/PrintPreview.h"
#include "print/ui/PrintDialogForm.h"
#include "study/SendImages.h"
#include "study/StoreReconciliation.h"
#include "study/StudyService.h"
#include "viewer/ui/SecondaryDisplay.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>

namespace torvelle {

namespace {

// Location given with the log entries of the start, among them command faults and failed steps; a
// syslog host refused later, after a change of settings, is logged under it too.
const QString kLoadLocation = QStringLiteral("MainForm Form_Load");

} // namespace

// The order of construction follows the references the parts hold: the window needs the database
// tab, the viewer the window and the keeper, the study service the viewer's study, and the import
// the study service. Settings are not loaded yet at this point; LoadMainWindow does that, so
// nothing here may depend on their stored values.
Composition::Composition(Workstation& ws, Options options) : ws_(ws), runner_(&busyPointer_) {
    if (!options.networkLog)
        ownNetworkLog_ = std::make_unique<NetworkLog>();
    // From here on networkLog_ points to a log in either case, the caller's or the one made above,
    // so the print, worklist and log windows use it without a null test. A log passed in stays the
    // caller's and has to outlive this object.
    networkLog_ = options.networkLog ? options.networkLog : ownNetworkLog_.get();
    DatabaseTab::Hooks databaseHooks{{ImagesForm::MessageBoxConfirm(ws_.program.appTitle)},
                                     DatabaseTab::MessageBoxError(ws_.program.appTitle)};
    databaseHooks.writeSortKeys = [this](const QLocale& locale) {
        return WriteSortKeys(ws_, runner_, locale);
    };
    databaseTab_ = new DatabaseTab({ws_.patient, ws_.paths, *ws_.store, ws_.settings, ws_.language,
                                    ws_.messages, ws_.log, &ws_.audit},
                                   std::move(databaseHooks));
    form_ = std::make_unique<MainForm>(ws_.program, ws_.patient.fields(), databaseTab_);
    // Without live video both video_ and capture_ stay null for the whole run. Code that uses them
    // must test them or be reachable only through a command bound when capture_ exists.
    if (options.liveVideo) {
        video_ = std::make_unique<GstVideoCapture>(ws_.log);
        LogCaptureEvents(*video_, ws_.log);
    }
    keeper_ = std::make_unique<StoreKeeper>(ws_.paths, ws_.patient, runner_, ws_.log);
    viewer_ = std::make_unique<ViewerWiring>(*form_, ws_, *keeper_, runner_);
    study_ =
        std::make_unique<StudyService>(ws_.patient, viewer_->study(), *keeper_, runner_, ws_.paths,
                                       ws_.pending, ws_.log, ws_.audit, options.stepObserver);
    // The hooks below capture the plain window pointer and a copy of the title, as they run long
    // after this constructor. The pointer holds because the destructor resets the sender before
    // the window.
    MainForm* form = form_.get();
    const QString title = ws_.program.appTitle;
    sender_ = std::make_unique<ImageSender>(
        SendContext{viewer_->study(), viewer_->viewer(), ws_.patient, ws_.settings, ws_.messages,
                    runner_, ws_.log, ws_.audit, NetTexts::Load(ws_.language),
                    LoadSendTexts(ws_.language)},
        SendHooks{
            [form, title](const QString& text) { QMessageBox::information(form, title, text); },
            [form](const QString& boxTitle, const QString& text) {
                QMessageBox::warning(form, boxTitle, text, QMessageBox::Ok);
            },
            [form](const QString& text) { form->setStatusText(text); },
            [form](bool shown) { form->showSendCancel(shown); }});
    // The viewer exists before the study service, which is built on the viewer's study, so this
    // link back from viewer to service can only be made once both are there.
    viewer_->takeRegionCuts(*study_);
    // The image list opens images into the strip and lets it go of those it deletes.
    StudyController* strip = &viewer_->study();
    connect(databaseTab_, &DatabaseTab::imageOpenRequested, strip,
            [strip](const QString& path) { strip->OpenStoredImage(path); });
    connect(databaseTab_, &DatabaseTab::imageToBeDeleted, strip,
            [strip](const QString& uid) { strip->RemoveImage(uid); });
    // The import is given a function and not a value, so frame rate and picture size are asked for
    // when needed. The pointer may be null, and an empty format is returned then; the video itself
    // is destroyed after the import.
    GstVideoCapture* video = video_.get();
    import_ = std::make_unique<ImportWiring>(
        *form_, ws_, *study_, *keeper_, runner_,
        [video] {
            return video ? LiveVideoFormat{LiveFrameRate(*video), video->videoSize()}
                         : LiveVideoFormat{};
        },
        options.stepObserver);
    connect(keeper_.get(), &StoreKeeper::writableChanged, import_.get(),
            &ImportWiring::showStoreWarning);
    // The capture comes after the import because it is built on the import's poll, and after the
    // sender because its send request is connected to it. The import in turn asks the capture for
    // the moment of a grab by the file's path.
    if (video_) {
        ViewerWiring* viewer = viewer_.get();
        capture_ = std::make_unique<CaptureWiring>(
            ws_, *form_, *video_, import_->poll(), runner_,
            CaptureViewerQueries{[viewer] { return viewer->holdsImages(); }});
        ImageSender* sender = sender_.get();
        connect(&capture_->controller(), &CaptureController::sendRequested, sender,
                [sender] { sender->SendImage(); });
        CaptureWiring* capture = capture_.get();
        import_->setGrabMoments(
            [capture](const QString& path) { return capture->takeGrabMoment(path); });
        // Showing a stored image stops the live video (the viewer then comes to the front).
        connect(viewer_.get(), &ViewerWiring::storedImageToBeShown, &capture_->controller(),
                &CaptureController::ShowStoredImage);
    }
    // Queued: the poll clears the status line when its file is done; this comes after. A grab
    // says so in the capture's words, any other file that it was imported.
    connect(
        import_.get(), &ImportWiring::pictureStored, this,
        [this](const QString& source) {
            const int count = viewer_->study().strip().thumbnailCount();
            if (capture_) {
                // The condition tests whether the capture knows the file, not the flag inside. A
                // still picture gives an optional holding false and still enters the branch; only
                // an empty optional, for a file from elsewhere, falls through to the import's own
                // text.
                if (const std::optional<bool> movie = capture_->takeHandedOver(source)) {
                    capture_->controller().showStored(*movie, count);
                    return;
                }
            }
            form_->setStatusText(import_->importedText(source, count));
        },
        Qt::QueuedConnection);
    WirePatientTab(*form_, ws_);
    connectSettings();
    // Has to come before disableUnbound, which switches off whatever is not taken by then; a
    // command bound later would first have been marked as not available. Without live video this
    // is how the capture buttons, the recording and grab entries and the options entry end up
    // disabled.
    bindCommands();
    form_->commands().disableUnbound(QStringLiteral("Not available yet"));
    // Read after all binding, so that a command taken twice is in the list along with a command
    // lacking its control. The faults are logged and the start goes on.
    for (const QString& fault : form_->commands().faults())
        ws_.log.LogError(-1, fault, kLoadLocation);
    form_->installEventFilter(this);
    // Queued: the wait is over, but the step that waited goes on until the event loop is back.
    connect(
        &runner_, &JobRunner::idle, this,
        [this] {
            // Reads and clears the flag in one step, so one refused close leads to one new close.
            // That close passes through eventFilter again: if another job has begun meanwhile, it
            // is put off once more.
            if (std::exchange(closeWhenIdle_, false))
                form_->close();
        },
        Qt::QueuedConnection);
}

// The event filter goes first, so that a close event during the teardown cannot start Shutdown on
// parts already gone. Each reset below relies on what follows it still being alive; a new part
// belongs before everything it refers to.
Composition::~Composition() {
    if (form_)
        form_->removeEventFilter(this);
    // Those that act on others go first: the capture on the window and the poll, the import on
    // the study, the window's widgets on the viewer's state.
    capture_.reset();
    sender_.reset();
    import_.reset();
    form_.reset();
    study_.reset();
    viewer_.reset();
    keeper_.reset();
    // Last, because the capture, the import's format query and the options window all refer to the
    // video.
    video_.reset();
}

ImportPoll& Composition::importPoll() {
    return import_->poll();
}

void Composition::connectSettings() {
    connect(form_.get(), &MainForm::bodypartChosen, this, [this](int index) {
        ws_.settings.bodypartIndex = index;
        // Written to the store at once and not left to the SaveSettings of Shutdown, so the choice
        // survives a run that does not end by a normal close.
        ws_.store->write(QStringLiteral("Default"), QStringLiteral("BodypartIndex"),
                         QString::number(index));
    });
    // The trail may find the disk full on any thread; the window hears of it on its own.
    connect(
        &ws_.audit, &AuditTrail::writingChanged, this,
        [this](bool writing) { showAuditWriting(writing); }, Qt::QueuedConnection);
}

// Gives each command its handler together with a receiver, and the handler runs only as long as
// that receiver lives. The receiver should therefore be the part whose objects the handler
// touches. A command may be bound once; a second binding shows up among the registry's faults.
void Composition::bindCommands() {
    CommandRegistry& commands = form_->commands();
    MainForm* form = form_.get();
    // Both exit commands only close the window, so they take the same way as its own close button:
    // the filter, the wait for a running job, then Shutdown.
    auto close = [form] { form->close(); };
    commands.bind(Command::FileExit, form, close);
    commands.bind(Command::GeneralExit, form, close);
    commands.bind(Command::InfoAbout, this, [this] { showAbout(); });
    commands.bind(Command::InfoHelp, this, [this] { startHelp(); });
    commands.bind(Command::GeneralWorklist, this, [this] { openWorklist(true); });
    commands.bind(Command::ViewWorklist, this, [this] { openWorklist(false); });
    commands.bind(Command::PatientNew, this, [this] { ShowPatientDialog(*form_, ws_, 0); });
    commands.bind(Command::PatientEdit, this, [this] { EditPatient(*form_, ws_); });

    ImportWiring* import = import_.get();
    commands.bind(Command::FileOpen, import, [import] { import->OpenFiles(); });
    commands.bind(Command::GeneralOpenImage, import, [import] { import->OpenFiles(); });

    ViewerWiring* viewer = viewer_.get();
    // The handlers below keep references to these objects of the viewer wiring, not copies.
    // Binding them with the viewer as receiver is what stops them from running once it is
    // destroyed.
    ViewerContext& v = viewer->viewer();
    StudyController& strip = viewer->study();
    MouseTools& tools = viewer->tools();
    // Makes a handler that selects one mouse tool. The tool is captured by value, since the
    // parameter is gone when the handler runs; the tools are captured by reference, as they belong
    // to the viewer.
    auto tool = [&tools](MouseTool t) { return [&tools, t] { tools.setTool(t); }; };
    // A menu entry and a tool button for the same action each have a row, because they are
    // separate commands. ToolInvert and ImageInvert, for instance, both call InvertImage, so a
    // change to one of a pair usually has to be made to the other.
    const std::pair<Command, std::function<void()>> viewing[] = {
        {Command::ToolRotateLeft, [&v] { v.RotateLeft(); }},
        {Command::ToolRotateRight, [&v] { v.RotateRight(); }},
        {Command::ToolZoomIn, [&v] { v.ZoomIn(); }},
        {Command::ToolFlipHorizontal, [&v] { v.FlipOnScreenHorizontal(); }},
        {Command::ToolFlipVertical, [&v] { v.FlipOnScreenVertical(); }},
        {Command::ToolZoomOut, [&v] { v.ZoomOut(); }},
        {Command::ToolInvert, [&v] { v.InvertImage(); }},
        {Command::ToolReset, [&v] { v.ResetView(); }},
        {Command::ImageFlipHorizontal, [&v] { v.FlipOnScreenHorizontal(); }},
        {Command::ImageFlipVertical, [&v] { v.FlipOnScreenVertical(); }},
        {Command::ImageRotateLeft, [&v] { v.RotateLeft(); }},
        {Command::ImageRotateRight, [&v] { v.RotateRight(); }},
        {Command::ImageInvert, [&v] { v.InvertImage(); }},
        {Command::ImageZoomFit, [&v] { v.FitCurrentImage(); }},
        {Command::ImageZoom100, [&v] { v.SetFixedZoom(1.0); }},
        {Command::ImageZoom150, [&v] { v.SetFixedZoom(1.5); }},
        {Command::ImageZoom200, [&v] { v.SetFixedZoom(2.0); }},
        {Command::ToolPan, tool(MouseTool::Pan)},
        {Command::ToolRegionOfInterest, tool(MouseTool::RoiCut)},
        {Command::ImageRegionOfInterest, tool(MouseTool::RoiCut)},
        {Command::ToolMagnify, tool(MouseTool::Magnify)},
        {Command::ImageMagnify, tool(MouseTool::Magnify)},
        {Command::ImagePlayMovie, [viewer] { viewer->PlayMovie(); }},
        {Command::ImageStopMovie, [viewer] { viewer->StopMovie(); }},
        {Command::LayoutOnePanel, [viewer] { viewer->ChooseLayout(1); }},
        {Command::LayoutTwoPanels, [viewer] { viewer->ChooseLayout(2); }},
        {Command::LayoutFourPanels, [viewer] { viewer->ChooseLayout(4); }},
        {Command::StripSelectAll, [&strip] { strip.SelectAll(); }},
        {Command::StripRemove, [viewer] { viewer->RemoveFromStudy(); }},
        {Command::ImageRemove, [viewer] { viewer->RemoveFromStudy(); }},
        {Command::PatientNewStudy, [&strip] { strip.clearStudy(); }},
        {Command::FileNewStudy, [&strip] { strip.clearStudy(); }},
        {Command::PatientTakeShown, [&strip] { strip.TakeShownPatient(); }},
    };
    for (const auto& [command, handler] : viewing)
        commands.bind(command, viewer, handler);

    // Everything in this block needs the live video. If it is absent the commands stay unbound,
    // and disableUnbound switches them off after this method.
    if (capture_) {
        CaptureController* controller = &capture_->controller();
        const std::pair<Command, CaptureController::Button> buttons[] = {
            {Command::SonoGrabFrame, CaptureController::GrabFrame},
            {Command::SonoStartRecording, CaptureController::StartRec},
            {Command::SonoStopRecording, CaptureController::StopRec},
            {Command::SonoLiveVideo, CaptureController::Movie},
            {Command::SonoSend, CaptureController::Send},
            {Command::SonoFullScreen, CaptureController::FullScreen},
        };
        // The controller connects these buttons itself, so they are claimed rather than bound.
        // Claiming also enables the button and counts it as taken, which keeps disableUnbound away
        // from it.
        for (const auto& [command, button] : buttons)
            controller->attachButton(commands.claimButton(command), button);
        // The recording's keys do what its buttons do, when they may.
        const std::pair<Command, Command> recordingKeys[] = {
            {Command::FileStartRecording, Command::SonoStartRecording},
            {Command::FileStopRecording, Command::SonoStopRecording}};
        for (const auto& [entry, buttonCommand] : recordingKeys) {
            QPushButton* button = commands.button(buttonCommand);
            // Binding enables the menu entry, so whether a recording may start or stop is decided
            // by the button's state at the moment of the call. Clicking the button sends the entry
            // through the controller's own connection instead of a second route.
            commands.bind(entry, button, [button] {
                if (button->isEnabled())
                    button->click();
            });
        }
        commands.bind(Command::FileGrabFrame, controller,
                      [controller] { controller->Grab(CaptureController::GrabOrigin::Menu); });
        // Its video controls act on the live video, so it comes with it.
        commands.bind(Command::ViewOptions, this, [this] { openOptions(); });
    }
    ImageSender* sender = sender_.get();
    commands.bind(Command::FileSendImage, sender, [sender] { sender->SendFromMenu(); });
    commands.bind(Command::SendCancel, sender, [sender] { sender->CancelSend(); });
    commands.bind(Command::ViewDicomLog, this, [this] { openDicomLog(); });
    commands.bind(Command::FileExportDicom, this, [this] { exportDicom(); });
    commands.bind(Command::FileExportEmail, this, [this] { exportEmail(); });
    // The two print commands open the same dialog but ask different questions first: the menu
    // entry goes by CanPrintFromMenu, the tool button by CanPrintFromImageTool. If the answer is
    // no, nothing opens.
    commands.bind(Command::FilePrint, this, [this] {
        if (CanPrintFromMenu(viewer_->viewer().mainViewer()))
            openPrintDialog();
    });
    commands.bind(Command::ToolPrint, this, [this] {
        if (CanPrintFromImageTool(viewer_->viewer().mainViewer()))
            openPrintDialog();
    });
    // Every command of the window is taken.
}

// Dereferences video_, so it may be called only when there is live video. ViewOptions is bound
// inside the capture block for that reason, and any new caller has to keep to the same condition.
void Composition::openOptions() {
    // Made at the first opening, once the window's texts give it the tool pane's tab captions;
    // afterwards only shown and hidden, so it keeps what the operator left in it.
    if (!options_) {
        QTabWidget* tabs = form_->toolPane();
        options_ = new OptionForm(ws_.settings, *ws_.store, ws_.language, ws_.log, runner_, *video_,
                                  {tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)},
                                  OptionForm::DialogHooks(), form_.get());
        // Connected once, when the form is made, so that reopening it does not add a second
        // connection. Applied settings have to reach what was set up from the old ones: the
        // current patient's institution, the secondary display and the audit trail's syslog
        // target.
        connect(options_, &OptionForm::settingsApplied, this, [this] {
            ws_.patient.CurrentPatient.institutionName = ws_.settings.institution;
            viewer_->secondary().settingsChanged();
            connectAuditSyslog();
        });
    }
    options_->exec();
}

namespace {

const QString kExportSection = QStringLiteral("Export");
const QString kLastFolderKey = QStringLiteral("LastFolder");

// Where a save dialog of an export opens: the folder the operator chose last, else the user's
// documents (never the program folder, where nothing of the operator's belongs).
QString ExportStartFolder(const SettingsStore& store) {
    const QString last = store.read(kExportSection, kLastFolderKey, QString());
    // The remembered folder may have been deleted or lie on a drive no longer attached, so it
    // counts only while it is a directory. Otherwise the documents folder is tried the same way,
    // and the home directory is the last resort.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// The initial values are the English wording used when the language database supplies nothing
// else; the loader below receives pointers to the fields and can replace them. A translation of
// the first text has to keep %1, where the file's path goes.
struct ExportStatusTexts {
    QString exported = QStringLiteral("Image exported: %1");
    QString noImage = QStringLiteral("No image to export: show an image first");
    QString nothingChecked = QStringLiteral(
        "No image checked for the e-mail: tick the boxes of the images in the strip");
};

ExportStatusTexts LoadExportStatusTexts(LanguageDatabase& language) {
    ExportStatusTexts t;
    LoadTitleTexts(language, {{"mnuFileExportDicom.Done", &t.exported},
                              {"mnuFileExportDicom.NoImage", &t.noImage},
                              {"mnuFileExportEmail.NothingChecked", &t.nothingChecked}});
    return t;
}

} // namespace

void Composition::exportDicom() {
    const ExportStatusTexts texts = LoadExportStatusTexts(ws_.language);
    const ViewerImagePtr selected = viewer_->viewer().SelectedImage();
    // An empty viewer, no selected image and an image without content all end in the same hint.
    // The null test stands before isEmpty, which would otherwise be called on a null pointer.
    if (viewer_->viewer().mainViewer().count() == 0 || !selected || selected->isEmpty()) {
        form_->setStatusText(texts.noImage);
        return;
    }
    // Carries the chosen path from chooseFile to finished. It is shared because both callbacks
    // hold it, and so it stays valid even if the export finishes after this method has returned.
    auto chosen = std::make_shared<QString>();
    SettingsStore& store = *ws_.store;
    DicomExportContext context{ExportStartFolder(store),
                               ws_.language,
                               ws_.log,
                               runner_,
                               ws_.program.appTitle,
                               {},
                               {},
                               {},
                               &ws_.audit};
    context.chooseFile = [chosen, &store](QWidget* parent, const QString& proposed,
                                          const QString& filter) {
        *chosen = QFileDialog::getSaveFileName(parent, QString(), proposed, filter, nullptr,
                                               QFileDialog::DontConfirmOverwrite);
        // A cancelled dialog gives an empty path, and the remembered folder is then left alone.
        // After choosing /home/op/out/scan the store holds /home/op/out, where the next export
        // starts, whether or not this one succeeds.
        if (!chosen->isEmpty())
            store.write(kExportSection, kLastFolderKey, QFileInfo(*chosen).absolutePath());
        return *chosen;
    };
    // A guarded pointer, which becomes null when the window is destroyed; finished tests it before
    // it writes to the status line.
    QPointer<MainForm> form = form_.get();
    context.finished = [form, chosen, texts](bool written) {
        // A failure has its own message box; a success is told where the file went.
        if (written && form)
            form->setStatusText(
                texts.exported.arg(QDir::toNativeSeparators(WithDicomExtension(*chosen))));
    };
    ExportDicom(viewer_->viewer(), context, form_.get());
}

void Composition::exportEmail() {
    std::vector<SlotMark> marks;
    const StudyStrip& strip = viewer_->strip();
    // Starts at 1, so slot 0 is never offered for the e-mail: with a slot count of 5, slots 1 to 4
    // are looked at. Each goes in with its send and visible marks, and BuildExportFileList decides
    // which files remain.
    for (int n = 1; n < strip.slotCount(); ++n)
        marks.push_back({strip.slot(n).filePath, strip.slot(n).send, strip.slot(n).visible});
    const ExportFileList files = BuildExportFileList(marks);
    if (files.isEmpty()) {
        form_->setStatusText(LoadExportStatusTexts(ws_.language).nothingChecked);
        return;
    }
    ExportEmail(files, ShownWindowsOf(viewer_->viewer().mainViewer()),
                EmailExportContext{ws_.paths,
                                   ws_.language,
                                   ws_.log,
                                   runner_,
                                   ws_.program.appTitle,
                                   {},
                                   &ws_.audit,
                                   ws_.patient.CurrentPatient.patientId},
                form_.get());
}

// The patient is read first because the dialog below is given the current patient's image comment.
// The dialog lives on the stack and exec returns only when it is closed, so the references handed
// to it stay valid throughout.
void Composition::openPrintDialog() {
    ws_.patient.ReadCurrentPatient();
    PrintDialogForm::Hooks hooks = PrintDialogForm::MessageBoxHooks(ws_.program.appTitle);
    NetworkLog* networkLog = networkLog_;
    hooks.networkLog = [networkLog](const QString& line) { networkLog->deliver(line); };
    hooks.audit = &ws_.audit;
    PrintDialogForm dialog(viewer_->viewer().mainViewer(), *ws_.store, ws_.settings, ws_.language,
                           ws_.log, runner_, ws_.patient.CurrentPatient.imageComment,
                           std::move(hooks), form_.get());
    dialog.exec();
}

void Composition::openDicomLog() {
    // One window at a time: a second View > Dicom Log brings the open one to the front.
    if (!logging_) {
        logging_ = new LoggingForm(*networkLog_, ws_.paths.dicomLogs(),
                                   LoggingForm::MessageBoxError(), form_.get());
        ApplyWindowTexts(*logging_, ws_.language, kLoggingFormTexts, ws_.log,
                         QStringLiteral("fLogging Form_Load"));
    }
    logging_->show();
    logging_->raise();
}

void Composition::LoadMainWindow() {
    // Reports a failed step to the error log and lets the start continue, so a folder or file that
    // cannot be made does not keep the window from opening.
    auto step = [this](bool ok, const QString& what) {
        if (!ok)
            ws_.log.LogError(-1, what, kLoadLocation);
    };
    MainForm& form = *form_;
    form.show();
    RegisterTiffLibraryOnce(ws_.paths, *ws_.store, ws_.log);
    step(CreatePatIdFileIfMissing(ws_.paths),
         QStringLiteral("Cannot create %1").arg(ws_.paths.patIdFile()));
    form.setWindowTitle(ws_.program.baseCaption());
    form.setCopyrightText(ws_.program.copyright);

    // Everything below that reads ws_.settings depends on this call: the syslog target, the
    // institution, the window's position, the body part and the first tab.
    LoadSettings(*ws_.store, ws_.settings);
    connectAuditSyslog();
    ws_.patient.CurrentPatient.institutionName = ws_.settings.institution;
    // The position is stored in units of 15 to a pixel, so a stored 1500 puts the window at 100.
    // Shutdown multiplies by the same 15; the two have to change together.
    form.move(qRound(ws_.settings.positionX / 15.0), qRound(ws_.settings.positionY / 15.0));
    step(CreateStartupFolders(ws_.paths),
         QStringLiteral("Cannot create the folders below %1").arg(ws_.paths.root()));
    // A damaged database is set aside before anything reads it; the reconciliation then
    // records every stored image in the new one.
    DatabaseRenewal renewal =
        RenewDamagedDatabase(ws_.paths, ws_.database, ws_.log, ws_.patient.now(), kLoadLocation);
    // Stands after the damage check, since a database set aside there may leave its place empty,
    // and before the reconciliation, which needs a database to record the stored images in.
    step(CopyTemplateDatabaseIfMissing(ws_.paths),
         QStringLiteral("Cannot copy %1 to %2").arg(ws_.paths.templateDb(), ws_.paths.localDb()));
    RestrictPatientDataToOwner(ws_.paths, ws_.log);
    // Before the age rule: what an ended run stored without its row is recorded first, and
    // what it left half written goes.
    const ReconcileReport reconciled = keeper_->reconcileAtStartup();
    // Needs the reconciliation's report, so it cannot move up. It also has to come before the
    // operator is told, as the message is built from the same renewal.
    FinishRenewal(renewal, reconciled, ws_.paths, ws_.database, ws_.log, kLoadLocation);
    // Renewed, or damaged and not renewed: the operator is told either way.
    if (renewal.renewed || !renewal.failure.isEmpty())
        tellDatabaseRenewed(renewal);
    const RetentionResult aged = RunStartupRetention(ws_);

    databaseTab_->LoadSearchMode();
    form.SetupMainWindowTexts(ws_.language, ws_.log);
    // Images deleted at start must never pass unseen; nor those the rule kept back.
    QString ageRuleText =
        QStringLiteral("Age rule: %1 old images deleted, %2 images not yet archived kept");
    LoadTitleTexts(ws_.language, {{"StatusAgeRule", &ageRuleText}});
    // An empty text means there is nothing to report, and the status line is left as it is.
    // Otherwise this replaces a line set by tellDatabaseRenewed, whose message box still carries
    // that news.
    if (const QString status = AgeRuleStatus(aged, ageRuleText); !status.isEmpty())
        form.setStatusText(status);
    const QStringList bodyparts = ReadBodypartList(ws_.paths);
    viewer_->setBodyparts(bodyparts,
                          ChooseBodypartIndex(ws_.settings.bodypartIndex, bodyparts.size()));

    // Keeps a stored tab number within the tabs there are: with three tabs, 7 becomes 2 and -1
    // becomes 0.
    form.toolPane()->setCurrentIndex(qBound(0, ws_.settings.initTab, form.toolPane()->count() - 1));
    // Without a window manager (a kiosk X session) maximising does nothing; fill the screen.
    if (QScreen* s = form.screen())
        form.setGeometry(s->availableGeometry());
    form.showMaximized();
    // Last, so that no file is imported before the settings are loaded, the folders exist and the
    // stored images have been reconciled with the database.
    import_->poll().start();
}

void Composition::tellDatabaseRenewed(const DatabaseRenewal& renewal) {
    QString renewed = QStringLiteral(
        "The patient database was damaged and has been made anew from the stored images: %1 "
        "images were recorded again, %2 of them as archived. The damaged file is kept as %3.");
    QString notRenewed = QStringLiteral(
        "The patient database is damaged and could not be made anew (%1). Images are still "
        "stored and recorded once the database can be written; please call the service "
        "technician.");
    LoadTitleTexts(ws_.language, {{"StatusDatabaseRenewed", &renewed},
                                  {"StatusDatabaseNotRenewed", &notRenewed}});
    // Each arg call fills the lowest number still open, so the order of the calls must match %1,
    // %2 and %3. With 120 images recorded and 80 archived the text names 120, then 80, then the
    // kept file. The path comes last, so a percent sign in it is not taken for a place to fill.
    const QString text = renewal.renewed ? renewed.arg(renewal.imagesRecorded)
                                               .arg(renewal.archivedMarked)
                                               .arg(QDir::toNativeSeparators(renewal.keptAs))
                                         : notRenewed.arg(renewal.failure);
    form_->setStatusText(text);
    // Once, and without holding up the start: the operator reads it when the window is there.
    auto* box = new QMessageBox(renewal.renewed ? QMessageBox::Information : QMessageBox::Warning,
                                ws_.program.appTitle, text, QMessageBox::Ok, form_.get());
    box->setObjectName(QStringLiteral("DatabaseRenewedBox"));
    // open returns at once, so the box has to outlive this method. It is made on the heap and
    // deletes itself when the operator closes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Runs at the start and again whenever the options are applied, each time with the current
// settings. A target that is refused is only logged; the caller is not told and carries on.
void Composition::connectAuditSyslog() {
    QString error;
    if (!ws_.audit.setSyslog({ws_.settings.auditSyslog, ws_.settings.auditSyslogHost,
                              quint16(ws_.settings.auditSyslogPort)},
                             &error))
        ws_.log.LogError(-1,
                         QStringLiteral("The audit trail's syslog host %1 cannot be used: %2")
                             .arg(ws_.settings.auditSyslogHost, error),
                         kLoadLocation);
}

void Composition::showAuditWriting(bool writing) {
    QString stopped = QStringLiteral(
        "The audit trail cannot be written to %1 (the disk may be full); its entries wait and "
        "are written once it can be written again.");
    QString resumed = QStringLiteral("The audit trail is written again.");
    LoadTitleTexts(ws_.language,
                   {{"StatusAuditNotWritten", &stopped}, {"StatusAuditWrittenAgain", &resumed}});
    const QString text =
        writing ? resumed : stopped.arg(QDir::toNativeSeparators(ws_.audit.path()));
    // Only the stop goes into the error log. The operator sees both changes in the status line.
    if (!writing)
        ws_.log.LogError(-1, text, QStringLiteral("AuditTrail"));
    form_->setStatusText(text);
}

void Composition::requestClose() {
    form_->close();
}

// Sees the events of the main window but acts on its close alone. Returning true keeps the event
// from the window; returning false lets the window close in its usual way after Shutdown has run.
bool Composition::eventFilter(QObject* watched, QEvent* event) {
    if (watched != form_.get() || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // In the middle of a step that waits for a job, the close comes once the step is over.
    if (runner_.busy()) {
        // Remembered for the runner's idle signal, which closes the window later. Ignoring the
        // event and returning true keep the window open until then, so the waiting step does not
        // lose the objects it works on.
        closeWhenIdle_ = true;
        event->ignore();
        return true;
    }
    Shutdown();
    return false;
}

void Composition::Shutdown() {
    if (shutdownDone_)
        return;
    // Set before the work begins, so that a further close arriving during one of the steps below
    // returns at once instead of starting them again.
    shutdownDone_ = true;
    // The sources of new pictures stop first, the poll and then the preview, so that nothing is
    // added to the study while it is being saved and cleared.
    import_->poll().stopForGood();
    if (capture_)
        capture_->stopPreview();
    StudyController& study = viewer_->study();
    // Must come before clearStudy, after which there is no displayed image left to save.
    study.SaveDisplayedImageAtExit();
    // Its exchange file lies in the staging folder, whose DICOM files become stored images.
    viewer_->secondary().closeAtExit();
    CleanExportFolder(ws_.paths, ws_.log);
    study.clearStudy();
    ws_.settings.positionX = form_->x() * 15.0;
    ws_.settings.positionY = form_->y() * 15.0;
    // Follows the two position lines, which put the window's present place into the settings. The
    // finished signal comes after it, so whoever listens finds the settings already saved.
    SaveSettings(*ws_.store, ws_.settings);
    emit shutdownFinished();
}

void Composition::openWorklist(bool nodeRequired) {
    // The file button wants the node set up first; the menu entry opens at any time, and a node
    // that is not set up shows as a failed query.
    if (nodeRequired && !ws_.settings.worklist.complete()) {
        QMessageBox::information(form_.get(), ws_.program.appTitle, ws_.messages.message(6));
        return;
    }
    // The worklist takes its caption from the menu entry's present text, so the button opens it
    // under the same, already translated name as the menu does.
    OpenWorklist(form_.get(), ws_, viewer_->study(), runner_, *networkLog_,
                 WorklistCaption(form_->action(Command::ViewWorklist)->text()));
}

void Composition::showAbout() {
    AboutForm about(ws_.program, ws_.language, ws_.log, form_.get());
    about.exec();
}

void Composition::startHelp() {
    ShowHelp(*form_, ws_);
}

} // namespace torvelle
