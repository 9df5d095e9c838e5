/*
 * Builds the main window's widgets once, in the constructor, and afterwards only shows, hides,
 * fills or resizes them. Menu entries and buttons come from addAction and addButton, which name
 * each one and enter it in the command registry; no command is carried out here. Object names are
 * shared state: component() and the style sheets find widgets by them, and the search list, which
 * belongs to a page handed in from outside, is reached the same way. The body-part list is the one
 * control whose changes leave as the window's own signals.
 */
#include "app/MainForm.h"

#include "app/ProgramInfo.h"
#include "database/PatientFieldModel.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace torvelle {

namespace {

// Both the pane's first width and the least that fitToolPaneToSearchList may set.
constexpr int kToolPaneWidth = 300;
constexpr int kStripWidth = 132;

// The label has no parent yet; the layout it is added to gives it one.
QLabel* FieldLabel(const QString& name, const QString& caption) {
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    return label;
}

} // namespace

// The field model is only referred to, never owned, and must outlive its use by the list.
// connectOwnControls comes last because the body-part list it connects exists only after
// buildCentre.
MainForm::MainForm(const ProgramInfo& program, PatientFieldModel& fields, QWidget* databaseTab,
                   QWidget* parent)
    : QMainWindow(parent), commands_(this), fields_(fields) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(QIcon(program.iconPath));
    setMinimumSize(1000, 700);
    buildMenus();
    buildCentre(databaseTab);
    buildStatusBar();
    connectOwnControls();
}

// The widget pointers own nothing: Qt deletes the children with the window. The registry, a plain
// member, is gone before that happens.
MainForm::~MainForm() = default;

// Searches the whole widget tree and gives null for an unknown name. Menu entries are not widgets,
// so they are not found here; action() gives them by their command.
QWidget* MainForm::component(const QString& name) const {
    return findChild<QWidget*>(name);
}

// Makes the entry in the given menu and registers it under its command. An empty shortcut leaves
// the entry without a key.
QAction* MainForm::addAction(QMenu* menu, Command command, const QString& caption,
                             const QKeySequence& shortcut) {
    QAction* act = menu->addAction(caption);
    act->setObjectName(QLatin1String(InfoOf(command).objectName));
    // The window owns the action instead of the menu, so deleting or rebuilding a menu does not
    // take the registered action with it.
    act->setParent(this);
    if (!shortcut.isEmpty())
        act->setShortcut(shortcut);
    // A command whose feature is not there yet says so in its tooltip.
    menu->setToolTipsVisible(true);
    commands_.add(command, act);
    return act;
}

// The button is made without a parent, so the caller must put it into a layout or bar that takes
// it. Its height and size policy suit the tool pane; buildStatusBar undoes both for its own
// button.
QPushButton* MainForm::addButton(Command command, const QString& caption) {
    auto* btn = new QPushButton(caption);
    btn->setObjectName(QLatin1String(InfoOf(command).objectName));
    btn->setMinimumHeight(30);
    btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Like the buttons of a tool bar they never keep the keyboard: arrows and Space typed over
    // the viewer must not press the last button clicked (Space once opened full screen).
    btn->setFocusPolicy(Qt::NoFocus);
    commands_.add(command, btn);
    return btn;
}

// The order of the calls is the order of the entries. A task offered in a menu and in the tool
// pane has a command for each place, such as ImageRotateLeft here and ToolRotateLeft there, so
// each registers its own control. Keys are set on the menu entries only.
void MainForm::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    addAction(file, Command::FileNewStudy, QStringLiteral("&New Study"));
    addAction(file, Command::FileOpen, QStringLiteral("&Open ..."));
    QMenu* exportMenu = file->addMenu(QStringLiteral("&Export"));
    exportMenu->setObjectName(QStringLiteral("mnuFileExport"));
    addAction(exportMenu, Command::FileExportDicom, QStringLiteral("DICOM ..."));
    addAction(exportMenu, Command::FileExportEmail, QStringLiteral("E-Mail ..."));
    addAction(file, Command::FilePrint, QStringLiteral("Print ..."));
    addAction(file, Command::FileGrabFrame, QStringLiteral("Grab Frame ..."), Qt::Key_F2);
    addAction(file, Command::FileStartRecording, QStringLiteral("Start Recording"), Qt::Key_F7);
    addAction(file, Command::FileStopRecording, QStringLiteral("Stop Recording"), Qt::Key_F8);
    addAction(file, Command::FileSendImage, QStringLiteral("Send Image"));
    file->addSeparator();
    addAction(file, Command::FileExit, QStringLiteral("E&xit"));

    QMenu* image = menuBar()->addMenu(QStringLiteral("&Image"));
    image->setObjectName(QStringLiteral("mnuImage"));
    addAction(image, Command::ImageFlipHorizontal, QStringLiteral("Flip Horizontal"));
    addAction(image, Command::ImageFlipVertical, QStringLiteral("Flip Vertical"));
    addAction(image, Command::ImageRotateLeft, QStringLiteral("Rotate Left"));
    addAction(image, Command::ImageRotateRight, QStringLiteral("Rotate Right"));
    addAction(image, Command::ImageInvert, QStringLiteral("Invert"));
    QMenu* zoom = image->addMenu(QStringLiteral("Zoom"));
    zoom->setObjectName(QStringLiteral("mnuZoom"));
    addAction(zoom, Command::ImageZoomFit, QStringLiteral("Fit on screen"));
    addAction(zoom, Command::ImageZoom100, QStringLiteral("100 %"));
    addAction(zoom, Command::ImageZoom150, QStringLiteral("150 %"));
    addAction(zoom, Command::ImageZoom200, QStringLiteral("200 %"));
    addAction(image, Command::ImageMagnify, QStringLiteral("Magnify"));
    addAction(image, Command::ImageRegionOfInterest, QStringLiteral("Region of Interest"));
    image->addSeparator();
    addAction(image, Command::ImagePlayMovie, QStringLiteral("Play Movie"));
    addAction(image, Command::ImageStopMovie, QStringLiteral("Stop Movie"));
    image->addSeparator();
    addAction(image, Command::ImageRemove, QStringLiteral("Remove"),
              QKeySequence(Qt::SHIFT | Qt::Key_Delete));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    addAction(view, Command::ViewOptions, QStringLiteral("Options..."));
    addAction(view, Command::ViewWorklist, QStringLiteral("Worklist..."));
    addAction(view, Command::ViewDicomLog, QStringLiteral("Dicom Log"));

    QMenu* info = menuBar()->addMenu(QStringLiteral("&?"));
    info->setObjectName(QStringLiteral("mnuInfo"));
    addAction(info, Command::InfoAbout, QStringLiteral("About..."));
    addAction(info, Command::InfoHelp, QStringLiteral("Help"), Qt::Key_F1);

    // Hangs on no menu bar, so the window is its parent and frees it; it appears only when someone
    // opens it through previewPopup().
    previewPopup_ = new QMenu(this);
    previewPopup_->setObjectName(QStringLiteral("PreviewPopup"));
    addAction(previewPopup_, Command::StripSelectAll, QStringLiteral("Select all"));
    addAction(previewPopup_, Command::StripRemove, QStringLiteral("Remove"));
}

// Three columns, of which only the viewer stretches, so a wider window gives all its extra width
// to the image. At the minimum width of 1000, margins (8), spacing (12), strip (132) and tool pane
// (300) leave the viewer 548.
void MainForm::buildCentre(QWidget* databaseTab) {
    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("MainFormClient"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(6);

    stripArea_ = new QWidget;
    stripArea_->setObjectName(QStringLiteral("PicturePreview"));
    stripArea_->setFixedWidth(kStripWidth);
    stripArea_->setAutoFillBackground(true);
    // The selector by name keeps the black to this widget; a bare background rule would pass on to
    // the widgets placed inside it.
    stripArea_->setStyleSheet(QStringLiteral("#PicturePreview { background: black; }"));
    row->addWidget(stripArea_);

    // The comment box lies over the viewer's lower edge, both in the one cell: shown and hidden
    // by the mouse tools, it never moves the viewer.
    auto* viewerColumn = new QWidget;
    auto* column = new QGridLayout(viewerColumn);
    column->setContentsMargins(0, 0, 0, 0);
    viewerArea_ = new QStackedWidget;
    viewerArea_->setObjectName(QStringLiteral("ViewerArea"));
    // The first page of the stack is its current one, so the area has a black page to show before
    // other pages are added.
    auto* dv0 = new QWidget;
    dv0->setObjectName(QStringLiteral("DV_0"));
    dv0->setStyleSheet(QStringLiteral("#DV_0 { background: black; }"));
    dv0->setAttribute(Qt::WA_StyledBackground);
    viewerArea_->addWidget(dv0);
    viewerArea_->setStyleSheet(QStringLiteral("#ViewerArea { background: black; }"));
    column->addWidget(viewerArea_, 0, 0);
    txtImageComment_ = new QLineEdit;
    txtImageComment_->setObjectName(QStringLiteral("txtImageComment"));
    // Longer text is cut off at this length, whether typed or set by code.
    txtImageComment_->setMaxLength(255);
    // The dark blue of the comment bar lets the operator see it is part of the image.
    txtImageComment_->setStyleSheet(QStringLiteral("#txtImageComment { background: rgb(0,0,192); "
                                                   "color: white; border: none; padding: 3px; }"));
    // Added after the viewer, so it is stacked above it. Only the vertical alignment is given: the
    // box keeps its own height but spans the full width.
    column->addWidget(txtImageComment_, 0, 0, Qt::AlignBottom);
    row->addWidget(viewerColumn, 1);

    toolPane_ = new QTabWidget;
    toolPane_->setObjectName(QStringLiteral("SSTab1"));
    toolPane_->setFixedWidth(kToolPaneWidth);
    toolPane_->addTab(buildToolsTab(), QStringLiteral("Tools"));
    // The empty page stands in for a missing one so that the Patient tab keeps index 2.
    toolPane_->addTab(databaseTab ? databaseTab : new QWidget, QStringLiteral("Database"));
    toolPane_->addTab(buildPatientTab(), QStringLiteral("Patient"));
    row->addWidget(toolPane_);

    setCentralWidget(central);
}

// The page lies in a scroll area, so a low window scrolls the groups instead of forcing the window
// taller.
QWidget* MainForm::buildToolsTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);

    // Fills a titled grid row by row and adds it below the earlier groups. With 3 columns the
    // button at index 7 goes to row 7 / 3 = 2, column 7 % 3 = 1. columns must not be 0.
    auto frame = [&](const QString& name, const QString& caption, int columns,
                     const QList<QPair<Command, QString>>& buttons) {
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
          {{Command::GeneralOpenImage, "Open Img."},
           {Command::GeneralWorklist, "Worklist"},
           {Command::GeneralExit, "Exit"}});
    frame(QStringLiteral("frmLayout"), QStringLiteral("Image Layout"), 3,
          {{Command::LayoutOnePanel, "One Panel"},
           {Command::LayoutTwoPanels, "Two Panels"},
           {Command::LayoutFourPanels, "Four Panels"}});
    QGroupBox* sono = frame(QStringLiteral("frmXRay"), QStringLiteral("Sono"), 2,
                            {{Command::SonoGrabFrame, "Grab Frame"},
                             {Command::SonoStartRecording, "Start Rec."},
                             {Command::SonoStopRecording, "Stop Rec."},
                             {Command::SonoLiveVideo, "Movie"},
                             {Command::SonoSend, "Send"},
                             {Command::SonoFullScreen, "Full Screen"}});
    // The body part whose preset the operator picks for the shown image.
    auto* bodypartLabel = FieldLabel(QStringLiteral("lblBodypart"), QStringLiteral("Body part:"));
    cmbBodypart_ = new QComboBox;
    cmbBodypart_->setObjectName(QStringLiteral("cmbBodypart"));
    // As with the buttons, arrow keys meant for the viewer must not change the chosen body part.
    cmbBodypart_->setFocusPolicy(Qt::NoFocus);
    // The cast holds because the helper above gives each group a QGridLayout. The six buttons in
    // two columns fill rows 0 to 2, so row 3 is free; a seventh button would land in the label's
    // cell.
    auto* sonoGrid = static_cast<QGridLayout*>(sono->layout());
    sonoGrid->addWidget(bodypartLabel, 3, 0);
    sonoGrid->addWidget(cmbBodypart_, 3, 1);

    frame(QStringLiteral("frmImage"), QStringLiteral("Image Tools"), 3,
          {{Command::ToolRotateLeft, "Rotate acw"},
           {Command::ToolRotateRight, "Rotate cw"},
           {Command::ToolZoomIn, "Zoom In"},
           {Command::ToolFlipHorizontal, "Flip Hor."},
           {Command::ToolFlipVertical, "Flip Ver."},
           {Command::ToolZoomOut, "Zoom Out"},
           {Command::ToolPan, "Pan"},
           {Command::ToolRegionOfInterest, "ROI Cut"},
           {Command::ToolMagnify, "Magnify"},
           {Command::ToolInvert, "Invert"},
           {Command::ToolReset, "Reset"},
           {Command::ToolPrint, "Print"}});
    layout->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    // Lets the page follow the width of the pane instead of staying at its own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

QWidget* MainForm::buildPatientTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    fieldList_ = new QTreeView;
    fieldList_->setObjectName(QStringLiteral("ListView1"));
    fieldList_->setRootIsDecorated(false);
    fieldList_->setItemsExpandable(false);
    // The model must be set before the header is arranged: without it there are no columns to move
    // or measure.
    fieldList_->setModel(&fields_);
    // The title column shows first, the value beside it.
    fieldList_->header()->moveSection(1, 0);
    fieldList_->header()->setStretchLastSection(true);
    // Still column 1 after the move, since moving a section changes only its place on screen, not
    // its number. The value column, now last on screen, takes the remaining width.
    fieldList_->resizeColumnToContents(1);
    shownPatientPanel_ = new QFrame;
    shownPatientPanel_->setObjectName(QStringLiteral("frmShownPatient"));
    shownPatientPanel_->setStyleSheet(QStringLiteral(
        "#frmShownPatient { background: #fff4d6; border: 2px solid #d08000; border-radius: 4px; }"
        "#ShownPatient_Text { color: #5a3000; font-weight: bold; }"));
    auto* shown = new QVBoxLayout(shownPatientPanel_);
    shownPatientText_ = new QLabel;
    shownPatientText_->setObjectName(QStringLiteral("ShownPatient_Text"));
    shownPatientText_->setWordWrap(true);
    shown->addWidget(shownPatientText_);
    shown->addWidget(addButton(Command::PatientTakeShown, QStringLiteral("Take Over Patient")));
    // Hidden explicitly, so showing the window does not bring it up; the button inside it comes
    // and goes with it.
    shownPatientPanel_->hide();
    layout->addWidget(shownPatientPanel_);
    layout->addWidget(fieldList_, 1);
    layout->addWidget(addButton(Command::PatientNew, QStringLiteral("New Patient")));
    layout->addWidget(addButton(Command::PatientEdit, QStringLiteral("Edit Patient")));
    layout->addWidget(addButton(Command::PatientNewStudy, QStringLiteral("New Study")));
    layout->addWidget(addButton(Command::PatientTest, QStringLiteral("Test Patient")));
    return page;
}

void MainForm::showShownPatient(const QString& text) {
    shownPatientText_->setText(text);
    shownPatientPanel_->show();
}

// The text is cleared as well, so no former patient's text stays behind in the hidden label.
void MainForm::hideShownPatient() {
    shownPatientPanel_->hide();
    shownPatientText_->clear();
}

// Adds up the width the list needs, column by column, and makes that its minimum, which the pane
// then follows. Columns are only ever widened: after a language with long headers, shorter ones do
// not narrow them again. Does nothing without a list, a model or columns.
void MainForm::fitToolPaneToSearchList(const QStringList& lastHeaders) {
    auto* list = findChild<QTreeView*>(QStringLiteral("lvDatabase"));
    if (!list || !list->model() || list->header()->count() == 0)
        return;
    QHeaderView* header = list->header();
    const QFontMetrics metrics(header->font());
    const int last = header->count() - 1;
    int columns = 0;
    for (int c = 0; c < last; ++c) {
        if (!header->isSectionHidden(c))
            header->resizeSection(c, std::max(header->sectionSize(c), header->sectionSizeHint(c)));
        // A hidden column counts as 0 here.
        columns += header->sectionSize(c);
    }
    // The last column stretches; it needs room for the wider of its headers and for a date.
    const QString shown = list->model()->headerData(last, Qt::Horizontal).toString();
    // The size hint less the shown caption leaves the header's margins, which any other caption
    // needs too. With a hint of 70 and a caption of 50 the padding is 20, so a widest text of 90
    // asks for 110.
    const int padding = header->sectionSizeHint(last) - metrics.horizontalAdvance(shown);
    // Measured in the list's font, because dates stand in the rows, while the captions below use
    // the header's font.
    int lastText = QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("00.00.0000"));
    for (const QString& text : lastHeaders)
        lastText = std::max(lastText, metrics.horizontalAdvance(text));
    columns += lastText + padding;
    // Rows may outgrow the list, so its scroll bar is counted in.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(columns + 2 * list->frameWidth() + scrollBar);
    // The pane's width is fixed, so it must be set anew to make room for the list's new minimum.
    toolPane_->setFixedWidth(std::max(kToolPaneWidth, toolPane_->minimumSizeHint().width()));
}

// The status text takes the spare width, the cancel button sits beside it, and the second panel is
// permanent, which keeps it at the right edge.
void MainForm::buildStatusBar() {
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusPanel1_ = new QLabel;
    statusPanel1_->setObjectName(QStringLiteral("StatusBar1_Panel1"));
    statusPanel2_ = new QLabel;
    statusPanel2_->setObjectName(QStringLiteral("StatusBar1_Panel2"));
    statusBar()->addWidget(statusPanel1_, 1);
    cancelSend_ = addButton(Command::SendCancel, QStringLiteral("Cancel send"));
    // Lifts the tool pane's minimum height of 30, which would make the whole status bar taller.
    cancelSend_->setMinimumHeight(0);
    cancelSend_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    cancelSend_->setVisible(false);
    // Pressed once is enough: the send stops at the image on the wire.
    connect(cancelSend_, &QPushButton::clicked, cancelSend_,
            [button = cancelSend_] { button->setEnabled(false); });
    statusBar()->addWidget(cancelSend_);
    statusBar()->addPermanentWidget(statusPanel2_);
}

// Enables the button on each call, because a press during the last send left it disabled. Calling
// this again with true in the middle of a send would therefore make a pressed button clickable
// again.
void MainForm::showSendCancel(bool shown) {
    cancelSend_->setEnabled(true);
    cancelSend_->setVisible(shown);
}

// Goes to a label, not through the status bar's own temporary messages, so the text stays until
// replaced and statusText() can read it back.
void MainForm::setStatusText(const QString& text) {
    statusPanel1_->setText(text);
}
QString MainForm::statusText() const {
    return statusPanel1_->text();
}

void MainForm::setCopyrightText(const QString& text) {
    statusPanel2_->setText(text);
}

// The first signal follows each change of the index, also one made by code, and drops the -1 of an
// empty selection. The second comes only from the operator, even when the same entry is picked
// again; picking a different entry raises both.
void MainForm::connectOwnControls() {
    connect(cmbBodypart_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            emit bodypartChosen(index);
    });
    connect(cmbBodypart_, &QComboBox::activated, this, &MainForm::bodypartPicked);
}

void MainForm::setBodyparts(const QStringList& folders, const QStringList& shown, int index) {
    // Without it, clearing, the first added item (which Qt selects by itself) and the final
    // selection would each be reported as a chosen body part. It ends with the function.
    const QSignalBlocker quiet(cmbBodypart_);
    cmbBodypart_->clear();
    // A folder without a shown name appears under its own: with three folders and two names, the
    // third entry shows its folder. Surplus names are ignored.
    for (int i = 0; i < folders.size(); ++i)
        cmbBodypart_->addItem(i < shown.size() ? shown[i] : folders[i], folders[i]);
    // Needed for -1 too, as the list has already selected its first entry while being filled.
    cmbBodypart_->setCurrentIndex(index);
}

} // namespace torvelle
