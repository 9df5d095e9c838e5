#include "app/MainForm.h"

#include "app/AboutForm.h"
#include "app/DatabaseStartup.h"
#include "app/ImportWiring.h"
#include "app/Maintenance.h"
#include "app/PatientWiring.h"
#include "app/ViewerWiring.h"
#include "app/Workstation.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace torvelle {

namespace {

constexpr int kToolPaneWidth = 300;
constexpr int kStripWidth = 132;

QLabel* FieldLabel(const QString& name, const QString& caption) {
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    return label;
}

} // namespace

MainForm::MainForm(Workstation& workstation, QWidget* parent)
    : QMainWindow(parent), ws_(workstation) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(QIcon(ws_.program.iconPath));
    setMinimumSize(1000, 700);
    buildMenus();
    buildCentre();
    buildStatusBar();
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(1000);
    wireCommands();
    WirePatientTab(*this, ws_);
    viewerWiring_ = new ViewerWiring(*this, ws_);
    importWiring_ = new ImportWiring(*this, ws_, *viewerWiring_);
}

MainForm::~MainForm() = default;

QAction* MainForm::action(const QString& name) const {
    return findChild<QAction*>(name);
}
QPushButton* MainForm::button(const QString& name) const {
    return findChild<QPushButton*>(name);
}
QWidget* MainForm::component(const QString& name) const {
    return findChild<QWidget*>(name);
}

QAction* MainForm::addAction(QMenu* menu, const QString& name, const QString& caption,
                             const QKeySequence& shortcut) {
    QAction* act = menu->addAction(caption);
    act->setObjectName(name);
    act->setParent(this);
    if (!shortcut.isEmpty())
        act->setShortcut(shortcut);
    return act;
}

QPushButton* MainForm::addButton(const QString& name, const QString& caption) {
    auto* btn = new QPushButton(caption);
    btn->setObjectName(name);
    btn->setMinimumHeight(30);
    btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return btn;
}

void MainForm::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    addAction(file, QStringLiteral("mnuFileNew"), QStringLiteral("&New Study"));
    addAction(file, QStringLiteral("mnuFileOpen"), QStringLiteral("&Open ..."));
    QMenu* exportMenu = file->addMenu(QStringLiteral("&Export"));
    exportMenu->setObjectName(QStringLiteral("mnuFileExport"));
    addAction(exportMenu, QStringLiteral("mnuFileExportDicom"), QStringLiteral("DICOM ..."));
    addAction(exportMenu, QStringLiteral("mnuFileExportEmail"), QStringLiteral("E-Mail ..."));
    addAction(file, QStringLiteral("mnuPrint"), QStringLiteral("Print ..."));
    addAction(file, QStringLiteral("mnuXRay"), QStringLiteral("Grab Frame ..."), Qt::Key_F2);
    addAction(file, QStringLiteral("mnuFileSend"), QStringLiteral("Send Image"));
    file->addSeparator();
    addAction(file, QStringLiteral("mnuExit"), QStringLiteral("E&xit"));

    QMenu* image = menuBar()->addMenu(QStringLiteral("&Image"));
    image->setObjectName(QStringLiteral("mnuImage"));
    addAction(image, QStringLiteral("mnuHoriz"), QStringLiteral("Flip Horizontal"));
    addAction(image, QStringLiteral("mnuVert"), QStringLiteral("Flip Vertical"));
    addAction(image, QStringLiteral("mnuLeft"), QStringLiteral("Rotate Left"));
    addAction(image, QStringLiteral("mnuRight"), QStringLiteral("Rotate Right"));
    addAction(image, QStringLiteral("mnuInvert"), QStringLiteral("Invert"));
    QMenu* zoom = image->addMenu(QStringLiteral("Zoom"));
    zoom->setObjectName(QStringLiteral("mnuZoom"));
    addAction(zoom, QStringLiteral("mnuFit"), QStringLiteral("Fit on screen"));
    addAction(zoom, QStringLiteral("mnuZoom100"), QStringLiteral("100 %"));
    addAction(zoom, QStringLiteral("mnuZoom150"), QStringLiteral("150 %"));
    addAction(zoom, QStringLiteral("mnuZoom200"), QStringLiteral("200 %"));
    addAction(image, QStringLiteral("mnuMag"), QStringLiteral("Magnify"));
    addAction(image, QStringLiteral("mnuRoi"), QStringLiteral("Region of Interest"));
    image->addSeparator();
    addAction(image, QStringLiteral("mnuPlay"), QStringLiteral("Play Movie"));
    addAction(image, QStringLiteral("mnuStop"), QStringLiteral("Stop Movie"));
    image->addSeparator();
    addAction(image, QStringLiteral("mnuImageRemove"), QStringLiteral("Remove"),
              QKeySequence(Qt::SHIFT | Qt::Key_Delete));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    addAction(view, QStringLiteral("mnuOptions"), QStringLiteral("Options..."));
    addAction(view, QStringLiteral("mnuWorklist"), QStringLiteral("Worklist..."));
    addAction(view, QStringLiteral("mnuLogging"), QStringLiteral("Dicom Log"));

    QMenu* info = menuBar()->addMenu(QStringLiteral("&?"));
    info->setObjectName(QStringLiteral("mnuInfo"));
    addAction(info, QStringLiteral("mnuInfoAbout"), QStringLiteral("About..."));
    addAction(info, QStringLiteral("mnuHelp"), QStringLiteral("Help"), Qt::Key_F1);

    previewPopup_ = new QMenu(this);
    previewPopup_->setObjectName(QStringLiteral("PreviewPopup"));
    addAction(previewPopup_, QStringLiteral("mnuSelectAll"), QStringLiteral("Select all"));
    addAction(previewPopup_, QStringLiteral("PreviewPopupDelete"), QStringLiteral("Remove"));

    popDb_ = new QMenu(this);
    popDb_->setObjectName(QStringLiteral("PopDB"));
    addAction(popDb_, QStringLiteral("PopDBSet"), QStringLiteral("Set as patient data"));
    addAction(popDb_, QStringLiteral("PopDBImages"), QStringLiteral("Open image list"));
}

void MainForm::buildCentre() {
    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("MainFormClient"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(6);

    stripArea_ = new QWidget;
    stripArea_->setObjectName(QStringLiteral("PicturePreview"));
    stripArea_->setFixedWidth(kStripWidth);
    stripArea_->setAutoFillBackground(true);
    stripArea_->setStyleSheet(QStringLiteral("#PicturePreview { background: black; }"));
    row->addWidget(stripArea_);

    auto* viewerColumn = new QWidget;
    auto* column = new QVBoxLayout(viewerColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    viewerArea_ = new QStackedWidget;
    viewerArea_->setObjectName(QStringLiteral("ViewerArea"));
    auto* dv0 = new QWidget;
    dv0->setObjectName(QStringLiteral("DV_0"));
    dv0->setStyleSheet(QStringLiteral("#DV_0 { background: black; }"));
    dv0->setAttribute(Qt::WA_StyledBackground);
    viewerArea_->addWidget(dv0);
    viewerArea_->setStyleSheet(QStringLiteral("#ViewerArea { background: black; }"));
    column->addWidget(viewerArea_, 1);
    txtImageComment_ = new QLineEdit;
    txtImageComment_->setObjectName(QStringLiteral("txtImageComment"));
    txtImageComment_->setMaxLength(255);
    // The dark blue of the comment bar lets the operator see it is part of the image.
    txtImageComment_->setStyleSheet(QStringLiteral("#txtImageComment { background: rgb(0,0,192); "
                                                   "color: white; border: none; padding: 3px; }"));
    column->addWidget(txtImageComment_);
    row->addWidget(viewerColumn, 1);

    toolPane_ = new QTabWidget;
    toolPane_->setObjectName(QStringLiteral("SSTab1"));
    toolPane_->setFixedWidth(kToolPaneWidth);
    toolPane_->addTab(buildToolsTab(), QStringLiteral("Tools"));
    toolPane_->addTab(buildDatabaseTab(), QStringLiteral("Database"));
    toolPane_->addTab(buildPatientTab(), QStringLiteral("Patient"));
    row->addWidget(toolPane_);

    setCentralWidget(central);
}

QWidget* MainForm::buildToolsTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);

    auto frame = [&](const QString& name, const QString& caption, int columns,
                     const QList<QPair<QString, QString>>& buttons) {
        auto* box = new QGroupBox(caption);
        box->setObjectName(name);
        auto* grid = new QGridLayout(box);
        grid->setSpacing(4);
        for (int i = 0; i < buttons.size(); ++i)
            grid->addWidget(addButton(buttons[i].first, buttons[i].second), i / columns,
                            i % columns);
        layout->addWidget(box);
        return box;
    };

    frame(QStringLiteral("frmGeneral"), QStringLiteral("General"), 3,
          {{"cmdFile_0", "Open Img."}, {"cmdFile_1", "Worklist"}, {"cmdFile_2", "Exit"}});
    frame(QStringLiteral("frmLayout"), QStringLiteral("Image Layout"), 3,
          {{"cmdImgl_0", "One Panel"}, {"cmdImgl_1", "Two Panels"}, {"cmdImgl_2", "Four Panels"}});
    QGroupBox* sono = frame(QStringLiteral("frmXRay"), QStringLiteral("Sono"), 2,
                            {{"cmdSono_0", "Grab Frame"},
                             {"cmdSono_1", "Start Rec."},
                             {"cmdSono_2", "Stop Rec."},
                             {"cmdSono_3", "Movie"},
                             {"cmdSono_4", "Send"},
                             {"cmdSono_5", "Full Screen"}});
    // The body-part list only holds the chosen body part; it is never shown.
    auto* bodypartLabel = FieldLabel(QStringLiteral("lblBodypart"), QStringLiteral("Bodypart:"));
    cmbBodypart_ = new QComboBox;
    cmbBodypart_->setObjectName(QStringLiteral("cmbBodypart"));
    bodypartLabel->hide();
    cmbBodypart_->hide();
    auto* sonoGrid = static_cast<QGridLayout*>(sono->layout());
    sonoGrid->addWidget(bodypartLabel, 3, 0);
    sonoGrid->addWidget(cmbBodypart_, 3, 1);

    frame(QStringLiteral("frmImage"), QStringLiteral("Image Tools"), 3,
          {{"cmdImgT_0", "Rotate acw"},
           {"cmdImgT_1", "Rotate cw"},
           {"cmdImgT_2", "Zoom In"},
           {"cmdImgT_3", "Flip Hor."},
           {"cmdImgT_4", "Flip Ver."},
           {"cmdImgT_5", "Zoom Out"},
           {"cmdImgT_6", "Pan"},
           {"cmdImgT_7", "ROI Cut"},
           {"cmdImgT_8", "Magnify"},
           {"cmdImgT_9", "Invert"},
           {"cmdImgT_10", "Reset"},
           {"cmdImgT_11", "Print"}});
    layout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

QWidget* MainForm::buildDatabaseTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* form = new QGridLayout;
    form->addWidget(FieldLabel(QStringLiteral("lblOwnerName"), QStringLiteral("Owner Name:")), 0,
                    0);
    auto* owner = new QLineEdit;
    owner->setObjectName(QStringLiteral("txtSearch_0"));
    form->addWidget(owner, 0, 1);
    form->addWidget(FieldLabel(QStringLiteral("lblPatientID"), QStringLiteral("Patient ID:")), 1,
                    0);
    auto* id = new QLineEdit;
    id->setObjectName(QStringLiteral("txtSearch_1"));
    form->addWidget(id, 1, 1);
    form->addWidget(FieldLabel(QStringLiteral("lblSearchBy"), QStringLiteral("Search by:")), 2, 0);
    auto* modes = new QHBoxLayout;
    optSearchBy_[0] = new QRadioButton(QStringLiteral("Patient"));
    optSearchBy_[0]->setObjectName(QStringLiteral("optSearchBy_0"));
    optSearchBy_[1] = new QRadioButton(QStringLiteral("Study"));
    optSearchBy_[1]->setObjectName(QStringLiteral("optSearchBy_1"));
    modes->addWidget(optSearchBy_[0]);
    modes->addWidget(optSearchBy_[1]);
    form->addLayout(modes, 2, 1);
    form->addWidget(FieldLabel(QStringLiteral("lblPeriod"), QStringLiteral("Exam. date:")), 3, 0);
    cboPeriod_ = new QComboBox;
    cboPeriod_->setObjectName(QStringLiteral("cboPeriod"));
    cboPeriod_->addItems({QStringLiteral("All"), QStringLiteral("Today"),
                          QStringLiteral("Last week"), QStringLiteral("Last 23 days")});
    form->addWidget(cboPeriod_, 3, 1);
    layout->addLayout(form);
    auto* search = addButton(QStringLiteral("cmdSearch"), QStringLiteral("Search"));
    search->setDefault(true);
    layout->addWidget(search);

    lvDatabase_ = new QTreeWidget;
    lvDatabase_->setObjectName(QStringLiteral("lvDatabase"));
    lvDatabase_->setRootIsDecorated(false);
    lvDatabase_->setAlternatingRowColors(true);
    lvDatabase_->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Owner Name"),
                                  QStringLiteral("Patient Name"), QStringLiteral("Date of Birth")});
    layout->addWidget(lvDatabase_, 1);
    return page;
}

QWidget* MainForm::buildPatientTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    fieldList_ = new QTreeView;
    fieldList_->setObjectName(QStringLiteral("ListView1"));
    fieldList_->setRootIsDecorated(false);
    fieldList_->setItemsExpandable(false);
    fieldList_->setModel(&ws_.patient.fields());
    // The title column shows first, the value beside it.
    fieldList_->header()->moveSection(1, 0);
    fieldList_->header()->setStretchLastSection(true);
    fieldList_->resizeColumnToContents(1);
    layout->addWidget(fieldList_, 1);
    layout->addWidget(addButton(QStringLiteral("cmdNewPatient"), QStringLiteral("New Patient")));
    layout->addWidget(addButton(QStringLiteral("cmdEditPatient"), QStringLiteral("Edit Patient")));
    layout->addWidget(addButton(QStringLiteral("cmdNewStudy"), QStringLiteral("New Study")));
    return page;
}

void MainForm::buildStatusBar() {
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusPanel1_ = new QLabel;
    statusPanel1_->setObjectName(QStringLiteral("StatusBar1_Panel1"));
    statusPanel2_ = new QLabel;
    statusPanel2_->setObjectName(QStringLiteral("StatusBar1_Panel2"));
    statusBar()->addWidget(statusPanel1_, 1);
    statusBar()->addPermanentWidget(statusPanel2_);
}

void MainForm::setStatusText(const QString& text) {
    statusPanel1_->setText(text);
}
QString MainForm::statusText() const {
    return statusPanel1_->text();
}

void MainForm::wireCommands() {
    // Commands that later parts of the workstation provide stay disabled until they are wired.
    // A menu's own action is no command: disabled, its whole menu would neither open nor take
    // its entries' keys (F2, F1).
    for (QAction* act : findChildren<QAction*>())
        if (!act->menu())
            act->setEnabled(false);
    for (QPushButton* btn : findChildren<QPushButton*>())
        btn->setEnabled(false);

    auto enable = [this](QObject* obj, auto slot) {
        if (auto* act = qobject_cast<QAction*>(obj)) {
            act->setEnabled(true);
            connect(act, &QAction::triggered, this, slot);
        } else if (auto* btn = qobject_cast<QPushButton*>(obj)) {
            btn->setEnabled(true);
            connect(btn, &QPushButton::clicked, this, slot);
        }
    };
    enable(action(QStringLiteral("mnuExit")), &MainForm::Exit);
    enable(button(QStringLiteral("cmdFile_2")), &MainForm::Exit);
    enable(action(QStringLiteral("mnuInfoAbout")), &MainForm::showAbout);
    enable(action(QStringLiteral("mnuHelp")), &MainForm::startHelp);
    enable(button(QStringLiteral("cmdFile_1")), &MainForm::openWorklist);

    for (int i = 0; i < 2; ++i) {
        connect(optSearchBy_[i], &QRadioButton::toggled, this, [this](bool) {
            const bool byPatient = optSearchBy_[0]->isChecked();
            ws_.settings.searchByPatient = byPatient;
            ws_.store->write(QStringLiteral("Query"), QStringLiteral("SearchByPatient"),
                             byPatient ? QStringLiteral("1") : QStringLiteral("0"));
            cboPeriod_->setVisible(!byPatient);
            component(QStringLiteral("lblPeriod"))->setVisible(!byPatient);
        });
    }
    connect(cmbBodypart_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (loadingMainWindow_ || index < 0)
            return;
        ws_.settings.bodypartIndex = index;
        ws_.store->write(QStringLiteral("Default"), QStringLiteral("BodypartIndex"),
                         QString::number(index));
    });
}

void MainForm::LoadMainWindow() {
    const QString location = QStringLiteral("MainForm Form_Load");
    auto step = [&](bool ok, const QString& what) {
        if (!ok)
            ws_.log.LogError(-1, what, location);
    };
    show();
    applicationDrive_ = ws_.paths.root();
    loadingMainWindow_ = true;
    RegisterTiffLibraryOnce(ws_.paths, *ws_.store, ws_.log);
    step(CreatePatIdFileIfMissing(ws_.paths),
         QStringLiteral("Cannot create %1").arg(ws_.paths.patIdFile()));
    setWindowTitle(ws_.program.baseCaption());
    statusPanel2_->setText(ws_.program.copyright);

    LoadSettings(*ws_.store, ws_.settings);
    ws_.patient.CurrentPatient.institutionName = ws_.settings.institution;
    move(qRound(ws_.settings.positionX / 15.0), qRound(ws_.settings.positionY / 15.0));
    step(CreateStartupFolders(ws_.paths),
         QStringLiteral("Cannot create the folders below %1").arg(ws_.paths.root()));
    step(CopyTemplateDatabaseIfMissing(ws_.paths),
         QStringLiteral("Cannot copy %1 to %2").arg(ws_.paths.templateDb(), ws_.paths.localDb()));
    RunStartupRetention(ws_);

    optSearchBy_[ws_.settings.searchByPatient ? 0 : 1]->setChecked(true);
    SetupMainWindowTexts();
    cboPeriod_->setCurrentIndex(0);
    cmbBodypart_->clear();
    loadBodypartList();

    loadingMainWindow_ = false;
    toolPane_->setCurrentIndex(qBound(0, ws_.settings.initTab, toolPane_->count() - 1));
    // Without a window manager (a kiosk X session) maximising does nothing; fill the screen.
    if (QScreen* s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();
    importWiring_->startPolling();
}

void MainForm::loadBodypartList() {
    const QStringList names = ReadBodypartList(ws_.paths);
    cmbBodypart_->addItems(names);
    cmbBodypart_->setCurrentIndex(ChooseBodypartIndex(ws_.settings.bodypartIndex, names.size()));
}

void MainForm::openWorklist() {
    if (!ws_.settings.worklist.complete()) {
        QMessageBox::information(this, ws_.program.appTitle, ws_.messages.message(6));
        return;
    }
}

void MainForm::showAbout() {
    AboutForm about(ws_.program, this);
    about.exec();
}

void MainForm::startHelp() {
    const QString program = ws_.paths.helpProgram();
    if (!QFileInfo(program).isExecutable())
        return;
    QString topic = action(QStringLiteral("mnuHelp"))->text();
    topic.remove(QLatin1Char('&'));
    // Started with an argument list, never through a shell: the caption holds patient data.
    if (!QProcess::startDetached(program, {HelpArgument(windowTitle(), topic)}, ws_.paths.root()))
        ws_.log.LogError(-1, QStringLiteral("Cannot start %1").arg(program),
                         QStringLiteral("MainForm mnuHelp"));
}

void MainForm::Exit() {
    close();
}

void MainForm::closeEvent(QCloseEvent* event) {
    runShutdown();
    event->accept();
}

void MainForm::runShutdown() {
    if (shutdownDone_)
        return;
    shutdownDone_ = true;
    auto run = [](const std::function<void()>& hook) {
        if (hook)
            hook();
    };
    importWiring_->stopPollingForGood();
    run(shutdownHooks_.stopPreview);
    run(shutdownHooks_.closeSecondaryDisplay);
    run(shutdownHooks_.saveDisplayedImage);
    CleanExportFolder(ws_.paths, ws_.log);
    run(shutdownHooks_.clearStudy);
    ws_.settings.positionX = x() * 15.0;
    ws_.settings.positionY = y() * 15.0;
    SaveSettings(*ws_.store, ws_.settings);
    emit shutdownFinished();
}

} // namespace torvelle
