// The six tabs of the options dialog and their controls, with the built-in captions that the
// language database replaces.
#include "options/OptionFields.h"
#include "options/OptionRules.h"
#include "options/PrinterList.h"
#include "options/ui/OkCancelRow.h"
#include "options/ui/OptionForm.h"
#include "options/ui/TypedKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace torvelle {

namespace {

// Returns the same pointer with its own type, so a control can be made, named and stored in one
// expression. The names are more than labels: showFields() and applyTexts() find controls by them.
template <typename T> T* Named(T* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

QLabel* Label(const QString& name, const char* caption) {
    return Named(new QLabel(QString::fromUtf8(caption)), name);
}

// The name is plain ASCII, so Latin-1 is enough for it; the caption is read as UTF-8 and may hold
// other letters.
QCheckBox* CheckBox(const char* name, const char* caption) {
    return Named(new QCheckBox(QString::fromUtf8(caption)), QLatin1String(name));
}

// In a dialog, push buttons are auto-default from the start: one that has the focus would take
// Return away from OK. Every button made here gives that up.
QPushButton* Button(const QString& name, const char* caption) {
    auto* button = Named(new QPushButton(QString::fromUtf8(caption)), name);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* LineEdit(const QString& name) {
    return Named(new QLineEdit, name);
}

// The list is not editable, so the operator can only pick one of its entries.
QComboBox* ChoiceList(const char* name) {
    return Named(new QComboBox, QLatin1String(name));
}

QGroupBox* Frame(const char* name, const char* caption) {
    return Named(new QGroupBox(QString::fromUtf8(caption)), QLatin1String(name));
}

// Joins name and index with an underscore: chkTls and 3 give chkTls_3. The index counts from 0,
// while captions such as Archive 1 count from 1.
QString Indexed(const char* name, int index) {
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

// Vertical, with the lowest value at the top: the picture gets the negated value, so moving
// the handle up makes it brighter, stronger or turns the hue forward.
QSlider* PictureSlider(const char* name, SliderRange range) {
    auto* slider = Named(new QSlider(Qt::Vertical), QLatin1String(name));
    slider->setRange(range.minimum, range.maximum);
    slider->setInvertedAppearance(true);
    // Turns the keys and the wheel round as well. Without this, the Up key would move the handle
    // down, because the larger values are at the bottom.
    slider->setInvertedControls(true);
    // A range from -128 to 128 gives a page step of 256 / 16 = 16 and a tick every 256 / 8 = 32.
    // The division is in whole numbers, so a range narrower than 16 would give a page step of 0.
    slider->setPageStep((range.maximum - range.minimum) / 16);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setTickInterval((range.maximum - range.minimum) / 8);
    slider->setMinimumHeight(170);
    return slider;
}

// A result line of a Verify button: the reason of a failure may be long, so it wraps.
QLabel* VerifyResult(const QString& name) {
    auto* label = Named(new QLabel, name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Has no parent at first; addTab() in buildControls() hands the page over to the tab widget.
QWidget* Page(const char* name) {
    return Named(new QWidget, QLatin1String(name));
}

} // namespace

// Called once by the constructor, when printers_ exists but nothing is loaded yet. The pages only
// create controls and connect them; FormLoad() fills in lists and values later.
void OptionForm::buildControls() {
    tabs_ = Named(new QTabWidget, QStringLiteral("SSTabOptions"));
    tabs_->addTab(buildImagePage(), QStringLiteral("Image"));
    tabs_->addTab(buildVideoPage(), QStringLiteral("Video Setup"));
    tabs_->addTab(buildServerPage(), QStringLiteral("DICOM Server"));
    tabs_->addTab(buildWorklistPage(), QStringLiteral("Worklist"));
    tabs_->addTab(buildGuiPage(), QStringLiteral("GUI"));
    tabs_->addTab(buildPrintPage(), QStringLiteral("Print"));
    tabs_->addTab(buildSecurityPage(), QStringLiteral("Security"));

    QHBoxLayout* buttons = OkCancelRow(cmdOK_, cmdCancel_);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // The layout makes the dialog the parent of the tabs and the two buttons. From here on,
    // findChild() on the dialog reaches the controls of every page, which showFields() and
    // applyTexts() rely on.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    // Comes after the pages, because it connects controls that buildVideoPage() has to create
    // first.
    connectVideoControls();
}

// The lists stay empty here; fillLists() adds their entries at the first showing.
QWidget* OptionForm::buildImagePage() {
    QWidget* page = Page("tabImage");
    cboModality_ = ChoiceList("cboModality");
    txtInstitution_ = LineEdit(QStringLiteral("txtInstitution"));
    txtInstitution_->setMinimumWidth(320);
    auto* form = new QFormLayout;
    form->addRow(Label(QStringLiteral("lblImageModality"), "Image type:"), cboModality_);
    form->addRow(Label(QStringLiteral("lblInstitution"), "Institution:"), txtInstitution_);
    // activated also comes when the entry already shown is picked again, so confirming the present
    // type counts as a choice too.
    connect(cboModality_, &QComboBox::activated, this, [this] { chooseModality(); });

    // Has no caption of its own: the labels and the list beside it complete the sentence, as in
    // "Delete images after 4 weeks".
    chkAutoDelete_ = CheckBox("chkAutoDelete", "");
    cmbMonth_ = ChoiceList("cmbMonth");
    DiscardTypedKeys::On(cmbMonth_);
    auto* retention = new QHBoxLayout;
    retention->addWidget(chkAutoDelete_);
    retention->addWidget(Label(QStringLiteral("lblDeleteImages"), "Delete images after"));
    retention->addWidget(cmbMonth_);
    retention->addWidget(Label(QStringLiteral("lblMonth"), "weeks"));
    retention->addStretch();

    chkKeepUnarchived_ = CheckBox("chkKeepUnarchived", "Keep images not yet archived");
    chkUniqueID_ = CheckBox("chkUniqueID", "Unique Patient ID");
    chkDeletePatient_ = CheckBox("chkDeletePatient", "Delete patients without images");
    chkImgEdge_ = CheckBox("chkImgEdge", "Run image enhancement as external process");

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addLayout(retention);
    // The safety switch belongs to the age and space rules above it.
    layout->addWidget(chkKeepUnarchived_);
    layout->addSpacing(8);
    layout->addWidget(chkUniqueID_);
    layout->addWidget(chkDeletePatient_);
    layout->addWidget(chkImgEdge_);
    layout->addStretch();
    return page;
}

// Creates and arranges the controls without touching the capture, which connectVideoControls()
// links to them afterwards. The one connection made here, from each slider to its number, stays
// within the page.
QWidget* OptionForm::buildVideoPage() {
    QWidget* page = Page("tabVideo");

    tbrBrightness_ = PictureSlider("tbrBrightness", kBrightRange);
    tbrContrast_ = PictureSlider("tbrContrast", kContrRange);
    tbrSaturation_ = PictureSlider("tbrSaturation", kSatRange);
    tbrHue_ = PictureSlider("tbrHue", kHueRange);
    QGroupBox* picture = Frame("frmPicture", "Picture");
    auto* sliders = new QGridLayout(picture);
    // Each slider is paired with the name of its caption label, and the position in the array is
    // the grid column.
    const std::pair<QSlider*, const char*> columns[] = {{tbrBrightness_, "lblBrightness"},
                                                        {tbrContrast_, "lblContrast"},
                                                        {tbrSaturation_, "lblSaturation"},
                                                        {tbrHue_, "lblHue"}};
    // Runs parallel to columns: text c belongs to slider c, so a change of order has to be made in
    // both arrays.
    static const char* const kCaptions[] = {"Brightness", "Contrast", "Saturation", "Hue"};
    for (int c = 0; c < 4; ++c) {
        QSlider* slider = columns[c].first;
        // The name is built from the slider's, such as tbrBrightnessValue. showFields() builds the
        // same name to find the label, so the ending must stay the same in both places.
        auto* value = Label(slider->objectName() + QStringLiteral("Value"), "0");
        value->setAlignment(Qt::AlignCenter);
        // Shows the slider's own value, not the negated one that the capture gets. The label is
        // the receiver, so the connection ends with it.
        connect(slider, &QSlider::valueChanged, value,
                [value](int v) { value->setText(QString::number(v)); });
        QLabel* caption = Label(QLatin1String(columns[c].second), kCaptions[c]);
        caption->setAlignment(Qt::AlignCenter);
        sliders->addWidget(value, 0, c, Qt::AlignHCenter);
        sliders->addWidget(slider, 1, c, Qt::AlignHCenter);
        sliders->addWidget(caption, 2, c, Qt::AlignHCenter);
    }

    cboVideoInputs_ = ChoiceList("cboVideoInputs");
    cboVideoSubtypes_ = ChoiceList("cboVideoSubtypes");
    cboSize_ = ChoiceList("cboSize");
    cboVideoCompressors_ = ChoiceList("cboVideoCompressors");
    btnVideoCompressorSettings_ = Button(QStringLiteral("btnVideoCompressorSettings"), "settings");
    // Neither compressor of the movies (MPEG-2, H.264) has a settings dialog of its own.
    btnVideoCompressorSettings_->setEnabled(false);
    QGroupBox* source = Frame("frmVideoSource", "Video source");
    auto* sourceForm = new QGridLayout(source);
    const std::pair<const char*, QWidget*> sourceRows[] = {
        {"lblVideoInputs", cboVideoInputs_},
        {"lblVideoSubtypes", cboVideoSubtypes_},
        {"lblVideoSize", cboSize_},
        {"lblVideoCompressors", cboVideoCompressors_},
    };
    // Another parallel array: caption r belongs to sourceRows[r], and both go into grid row r.
    static const char* const kSourceCaptions[] = {"Input:", "Subtype:", "Size:", "Compressor:"};
    for (int r = 0; r < 4; ++r) {
        sourceForm->addWidget(Label(QLatin1String(sourceRows[r].first), kSourceCaptions[r]), r, 0);
        sourceForm->addWidget(sourceRows[r].second, r, 1);
    }
    // Row 3 is the row of the compressor list, so the button stands beside the list it belongs to.
    sourceForm->addWidget(btnVideoCompressorSettings_, 3, 2);
    sourceForm->setColumnStretch(1, 1);

    chk1stEmbedded_ = CheckBox("chk1stEmbedded", "embedded");
    chk1stAutoSize_ = CheckBox("chk1stAutoSize", "autosize");
    chk1stStayOnTop_ = CheckBox("chk1stStayOnTop", "stay on top");
    chk1stMouseMovesWindow_ = CheckBox("chk1stMouseMovesWindow", "mouse moves window");
    chk1stFullScreen_ = CheckBox("chk1stFullScreen", "full screen");
    chk1stUseVideoPort_ = CheckBox("chk1stUseVideoPort", "use video port");
    // The preview has no video port; the box shows the stored value and its tooltip says why it
    // cannot be changed.
    chk1stUseVideoPort_->setEnabled(false);
    rdg1Box_ = Named(new QRadioButton(QStringLiteral("box (letterbox, pillarbox)")),
                     QStringLiteral("rdg1Box"));
    rdg1Pan_ = Named(new QRadioButton(QStringLiteral("pan (pan-scan, tilt-scan)")),
                     QStringLiteral("rdg1Pan"));
    rdg1Stretch_ =
        Named(new QRadioButton(QStringLiteral("stretch")), QStringLiteral("rdg1Stretch"));
    // The captions repeat the numbers that connectVideoControls() sets: position 10, 10 with
    // autosize on, and position 20, 20 with a size of 480 by 200 and autosize off. A change there
    // needs the new caption here.
    btnEG1stNewLocation_ =
        Button(QStringLiteral("btnEG1stNewLocation"), "e.g. pos. 10, 10 (autosize)");
    btnEG1stNewLocation2_ =
        Button(QStringLiteral("btnEG1stNewLocation2"), "e.g. pos. 20,20 (480,200)");

    QGroupBox* aspect = Frame("frmAspect", "Aspect ratio");
    auto* aspectLayout = new QVBoxLayout(aspect);
    // Radio buttons with the same parent exclude each other. Adding these three to the frame's
    // layout gives them that common parent and keeps them apart from other radio buttons.
    for (QRadioButton* radio : {rdg1Box_, rdg1Pan_, rdg1Stretch_})
        aspectLayout->addWidget(radio);

    QGroupBox* window = Frame("frmVideoWindow", "Video window");
    auto* windowLayout = new QGridLayout(window);
    QCheckBox* const boxes[] = {chk1stEmbedded_,         chk1stAutoSize_,   chk1stStayOnTop_,
                                chk1stMouseMovesWindow_, chk1stFullScreen_, chk1stUseVideoPort_};
    // Fills the grid two to a row: box 3, "mouse moves window", goes to row 3 / 2 = 1 and column 3
    // % 2 = 1. Six boxes take the rows 0 to 2, so the aspect frame follows in row 3; a seventh box
    // would need that row.
    for (int i = 0; i < 6; ++i)
        windowLayout->addWidget(boxes[i], i / 2, i % 2);
    windowLayout->addWidget(aspect, 3, 0, 1, 2);
    auto* places = new QHBoxLayout;
    places->addWidget(btnEG1stNewLocation_);
    places->addWidget(btnEG1stNewLocation2_);
    places->addStretch();
    windowLayout->addLayout(places, 4, 0, 1, 2);

    auto* right = new QVBoxLayout;
    right->addWidget(source);
    right->addWidget(window);
    right->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(picture);
    // The stretch of 1 gives spare width to the right-hand side, while the sliders keep the width
    // they need.
    layout->addLayout(right, 1);
    return page;
}

// Row 0 of the grid holds the station's own title and row 1 the column headings; the archives
// follow from row 2.
QWidget* OptionForm::buildServerPage() {
    QWidget* page = Page("tabServer");
    auto* grid = new QGridLayout(page);
    txtLocalAET_ = LineEdit(QStringLiteral("txtLocalAET"));
    grid->addWidget(Label(QStringLiteral("lblLocalAET"), "Own AE title:"), 0, 0);
    grid->addWidget(txtLocalAET_, 0, 1);
    grid->addWidget(Label(QStringLiteral("lblRemoteAET"), "AE title"), 1, 1);
    grid->addWidget(Label(QStringLiteral("lblRemoteIP"), "Address"), 1, 2);
    grid->addWidget(Label(QStringLiteral("lblRemotePort"), "Port"), 1, 3);
    for (int i = 0; i < 3; ++i) {
        // Each archive takes two rows, one for its fields and one below for the result. Archive 0
        // has the rows 2 and 3, archive 1 has 4 and 5, archive 2 has 6 and 7.
        const int row = 2 + 2 * i;
        txtRemoteAET_[size_t(i)] = LineEdit(Indexed("txtRemoteAET", i));
        txtRemoteIP_[size_t(i)] = LineEdit(Indexed("txtRemoteIP", i));
        txtRemotePort_[size_t(i)] = LineEdit(Indexed("txtRemotePort", i));
        QLineEdit* port = txtRemotePort_[size_t(i)];
        port->setMaxLength(kPortLength);
        // The validator acts on what is typed and not on setText(), by which showFields() puts in
        // the stored port.
        port->setValidator(NewPortValidator(port));
        // Leaves room for eight digits and 16 pixels for the frame and margins: with digits 7
        // pixels wide, the field is at most 72 wide.
        port->setMaximumWidth(port->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 8 + 16);
        cmdVerifyArchive_[size_t(i)] = Button(Indexed("cmdVerifyArchive", i), "Verify");
        lblVerifyArchive_[size_t(i)] = VerifyResult(Indexed("lblVerifyArchive", i));
        static const char* const kArchives[] = {"Archive 1", "Archive 2", "Archive 3"};
        grid->addWidget(Label(Indexed("lblArchive", i), kArchives[i]), row, 0);
        grid->addWidget(txtRemoteAET_[size_t(i)], row, 1);
        grid->addWidget(txtRemoteIP_[size_t(i)], row, 2);
        grid->addWidget(port, row, 3);
        grid->addWidget(cmdVerifyArchive_[size_t(i)], row, 4);
        grid->addWidget(lblVerifyArchive_[size_t(i)], row + 1, 1, 1, 4);
        // i is copied because the loop variable is gone when the button is clicked. The fields, in
        // contrast, are read at the click, so Verify tests what they hold at that moment.
        connect(cmdVerifyArchive_[size_t(i)], &QPushButton::clicked, this, [this, i] {
            // withTls() reads the security page, which buildControls() creates only after this
            // one. That works because nothing is read before a click.
            verify(
                cmdVerifyArchive_[size_t(i)], lblVerifyArchive_[size_t(i)],
                targetOf(withTls({txtRemoteAET_[size_t(i)]->text(), txtRemoteIP_[size_t(i)]->text(),
                                  txtRemotePort_[size_t(i)]->text()},
                                 size_t(i)),
                         txtLocalAET_->text()),
                NodeService::Archive);
        });
    }
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 3);
    // Rows count from 0, so rowCount() is the first unused row, here 8. The stretch on that empty
    // row pushes the fields to the top of the page.
    grid->setRowStretch(grid->rowCount(), 1);
    return page;
}

// The fields go by index: 0 is the station's own title for the worklist, 1 the worklist's title, 2
// its address and 3 its port. showFields(), fields() and the Verify handler below depend on this
// order.
QWidget* OptionForm::buildWorklistPage() {
    QWidget* page = Page("tabWorklist");
    auto* form = new QFormLayout;
    static const char* const kCaptions[] = {
        "Own AE title:", "Worklist AE title:", "Address:", "Port:"};
    for (int i = 0; i < 6; ++i) {
        txtWorklist_[size_t(i)] = LineEdit(Indexed("txtWorklist", i));
        // kCaptions has entries for the four visible fields only, so this test also keeps its
        // index in range.
        if (i < 4) {
            txtWorklist_[size_t(i)]->setMinimumWidth(260);
            form->addRow(Label(Indexed("lblWorklist", i), kCaptions[i]), txtWorklist_[size_t(i)]);
        } else {
            // Station and modality filters of the query: kept, not shown.
            txtWorklist_[size_t(i)]->setParent(page);
            // No layout takes this field, so without hide() it would appear in the top left corner
            // of the page. It still carries its text from showFields() to fields().
            txtWorklist_[size_t(i)]->hide();
        }
    }
    // Like the archives' ports: at most five digits.
    QLineEdit* port = txtWorklist_[3];
    port->setMaxLength(kPortLength);
    port->setValidator(NewPortValidator(port));

    cmdVerifyWorklist_ = Button(QStringLiteral("cmdVerifyWorklist"), "Verify");
    lblVerifyWorklist_ = VerifyResult(QStringLiteral("lblVerifyWorklist"));
    // Calls the worklist with the own title from field 0 of this page, not with txtLocalAET_,
    // which the archives and printers use. Row 3 of the security page holds the worklist's TLS
    // switch and CA file.
    connect(cmdVerifyWorklist_, &QPushButton::clicked, this, [this] {
        verify(cmdVerifyWorklist_, lblVerifyWorklist_,
               targetOf(withTls({txtWorklist_[1]->text(), txtWorklist_[2]->text(),
                                 txtWorklist_[3]->text()},
                                3),
                        txtWorklist_[0]->text()),
               NodeService::Worklist);
    });
    auto* verifyRow = new QHBoxLayout;
    verifyRow->addWidget(cmdVerifyWorklist_);
    // The result gets the spare width of the row, so a long reason wraps into fewer lines.
    verifyRow->addWidget(lblVerifyWorklist_, 1);

    chkWorklistLog_ = CheckBox("chkWorklistLog", "Save worklist log to file");
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(verifyRow);
    layout->addSpacing(8);
    layout->addWidget(chkWorklistLog_);
    layout->addStretch();
    return page;
}

QWidget* OptionForm::buildGuiPage() {
    QWidget* page = Page("tabGui");
    // Both lists of this page are filled by fillLists(), this one with fixed language names and
    // the other with the captions passed to the constructor.
    cboLanguage_ = ChoiceList("cboLanguage");
    DiscardTypedKeys::On(cboLanguage_);
    cboTab_ = ChoiceList("cboTab");
    auto* grid = new QGridLayout;
    grid->addWidget(Label(QStringLiteral("lblLanguage"), "Language:"), 0, 0);
    grid->addWidget(cboLanguage_, 0, 1);
    grid->addWidget(Label(QStringLiteral("lblRestartInfo"), "Takes effect after a restart."), 0, 2);
    grid->addWidget(Label(QStringLiteral("lblStartTab"), "Start tab:"), 1, 0);
    grid->addWidget(cboTab_, 1, 1);
    // Column 3 holds no control. Its stretch takes up the spare width, so the lists and the
    // restart hint stay together on the left.
    grid->setColumnStretch(3, 1);

    chkSecDisp_ = CheckBox("chkSecDisp", "Show secondary display");
    chkUpdateSecDisp_ =
        CheckBox("chkUpdateSecDisp", "Always apply window width/center to secondary display");
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(chkSecDisp_);
    layout->addWidget(chkUpdateSecDisp_);
    layout->addStretch();
    return page;
}

// Needs printers_, which the constructor makes before it calls buildControls().
QWidget* OptionForm::buildPrintPage() {
    QWidget* page = Page("tabPrint");

    txtFontType_ = LineEdit(QStringLiteral("txtFontType"));
    // The family name can come only from the font dialog or the stored settings. The size field
    // stays open for typing, and cmdEditFont_Click() allows for text there that gives no usable
    // number.
    txtFontType_->setReadOnly(true);
    txtFontSize_ = LineEdit(QStringLiteral("txtFontSize"));
    txtFontSize_->setMaximumWidth(80);
    cmdEditFont_ = Button(QStringLiteral("cmdEditFont"), "Edit");
    connect(cmdEditFont_, &QPushButton::clicked, this, [this] { cmdEditFont_Click(); });
    QGroupBox* font = Frame("frmPrintFont", "Font of the image comment");
    auto* fontGrid = new QGridLayout(font);
    fontGrid->addWidget(Label(QStringLiteral("lblFontType"), "Font:"), 0, 0);
    fontGrid->addWidget(txtFontType_, 0, 1);
    fontGrid->addWidget(cmdEditFont_, 0, 2);
    fontGrid->addWidget(Label(QStringLiteral("lblFontSize"), "Font size:"), 1, 0);
    fontGrid->addWidget(txtFontSize_, 1, 1, Qt::AlignLeft);
    fontGrid->setColumnStretch(1, 1);

    lvPrinter_ = Named(new QTreeView, QStringLiteral("lvPrinter"));
    // setModel() creates the view's selection model, so the connection to selectionModel() below
    // has to come after it. Setting another model later would leave that connection on the old
    // selection model.
    lvPrinter_->setModel(printers_);
    lvPrinter_->setRootIsDecorated(false);
    lvPrinter_->setUniformRowHeights(true);
    lvPrinter_->setAllColumnsShowFocus(true);
    // Whole rows are selected because selectedPrinterRow() asks for selectedRows(), which leaves
    // out rows with only some of their cells selected.
    lvPrinter_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPrinter_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPrinter_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each column follows its contents, and the last one also takes the width that is left over.
    lvPrinter_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lvPrinter_->header()->setStretchLastSection(true);
    // This width is the lower limit for fitPrinterColumns(), which raises it when the headers or
    // printers need more.
    lvPrinter_->setMinimumSize(560, 150);
    // The handler switches buttons that are created further down. The list is loaded only in
    // FormLoad(), so no selection changes before they exist.
    connect(lvPrinter_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updatePrinterButtons(); });
    // Qt's selection model reacts while a row is about to be removed. Looking again after the
    // removal sets the buttons by the rows that are left.
    connect(printers_, &QAbstractItemModel::rowsRemoved, this, [this] { updatePrinterButtons(); });
    connect(lvPrinter_, &QTreeView::doubleClicked, this, [this] { cmdEdit_Click(); });

    cmdAdd_ = Button(QStringLiteral("cmdAdd"), "Add...");
    cmdEdit_ = Button(QStringLiteral("cmdEdit"), "Edit...");
    cmdDelete_ = Button(QStringLiteral("cmdDelete"), "Delete");
    cmdVerifyPrinter_ = Button(QStringLiteral("cmdVerifyPrinter"), "Verify");
    lblVerifyPrinter_ = VerifyResult(QStringLiteral("lblVerifyPrinter"));
    connect(cmdAdd_, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdEdit_, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdDelete_, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdVerifyPrinter_, &QPushButton::clicked, this, [this] { verifyPrinter(); });

    QGroupBox* printers = Frame("frmPrinters", "Film printers");
    auto* listButtons = new QVBoxLayout;
    for (QPushButton* button : {cmdAdd_, cmdEdit_, cmdDelete_})
        listButtons->addWidget(button);
    listButtons->addStretch();
    // Placed below the stretch, so Verify stands at the bottom, near its result line under the
    // list, and apart from the buttons that change the list.
    listButtons->addWidget(cmdVerifyPrinter_);
    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(lvPrinter_, 1);
    printerRow->addLayout(listButtons);
    auto* printerLayout = new QVBoxLayout(printers);
    printerLayout->addLayout(printerRow);
    printerLayout->addWidget(lblVerifyPrinter_);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(font);
    layout->addWidget(printers, 1);
    // Has to come after the buttons are made, since it uses three of them. Nothing is selected
    // yet, so Edit, Delete and Verify start disabled, while Add is always available.
    updatePrinterButtons();
    return page;
}

namespace {

// A file field with a button that chooses the file; the field can also be typed into.
QHBoxLayout* FileChooser(QWidget* parent, QLineEdit* field, const QString& buttonName) {
    auto* row = new QHBoxLayout;
    field->setMinimumWidth(320);
    // applyTexts() recognises these buttons by the start of their names, so buttonName has to
    // begin with cmdTls for the button to get its tooltip.
    QPushButton* choose = Button(buttonName, "...");
    QObject::connect(choose, &QPushButton::clicked, parent, [parent, field] {
        // Starts in the folder of the file already entered: /etc/ssl/ca.pem opens /etc/ssl. An
        // empty field starts in the home folder.
        const QString start =
            field->text().isEmpty() ? QDir::homePath() : QFileInfo(field->text()).absolutePath();
        const QString chosen = QFileDialog::getOpenFileName(parent, QString(), start);
        // An empty name means that the dialog was cancelled; the field then keeps its text.
        if (!chosen.isEmpty())
            field->setText(chosen);
    });
    row->addWidget(field, 1);
    row->addWidget(choose);
    return row;
}

} // namespace

// Used by fields() and by the Verify buttons of the archives and the worklist, so saving and
// testing read the TLS choice in the same way. Works on its own copy of node. The row is not
// checked and must be from 0 to 3, the size of both arrays.
DicomNode OptionForm::withTls(DicomNode node, size_t row) const {
    node.tls = chkTls_[row]->isChecked();
    node.tlsCaFile = txtTlsCa_[row]->text().trimmed();
    return node;
}

// The certificate and key entered at the top belong to the station and go into every Verify
// through targetOf(), whereas the switch and the trusted CA file are set for each node.
QWidget* OptionForm::buildSecurityPage() {
    QWidget* page = Page("tabSecurity");
    QGroupBox* tls = Frame("frmTls", "DICOM over TLS");
    auto* grid = new QGridLayout(tls);
    txtTlsCertificate_ = LineEdit(QStringLiteral("txtTlsCertificate"));
    txtTlsKey_ = LineEdit(QStringLiteral("txtTlsKey"));
    grid->addWidget(Label(QStringLiteral("lblTlsCertificate"), "Own certificate:"), 0, 0);
    grid->addLayout(FileChooser(this, txtTlsCertificate_, QStringLiteral("cmdTlsCertificate")), 0,
                    1, 1, 2);
    grid->addWidget(Label(QStringLiteral("lblTlsKey"), "Own private key:"), 1, 0);
    grid->addLayout(FileChooser(this, txtTlsKey_, QStringLiteral("cmdTlsKey")), 1, 1, 1, 2);
    grid->addWidget(Label(QStringLiteral("lblTlsCa"), "Trusted CA certificates"), 2, 2);
    // The order is the row number that withTls() expects: 0 to 2 for the archives and 3 for the
    // worklist. Changing it here alone would give a node the TLS choice of another.
    static const char* const kNodes[] = {"Archive 1", "Archive 2", "Archive 3", "Worklist"};
    for (int i = 0; i < 4; ++i) {
        chkTls_[size_t(i)] =
            Named(new QCheckBox(QString::fromUtf8(kNodes[i])), Indexed("chkTls", i));
        txtTlsCa_[size_t(i)] = LineEdit(Indexed("txtTlsCa", i));
        // The nodes start below the heading in row 2: node 0 is in row 3 and the worklist in row 3
        // + 3 = 6. That leaves row 7 for the note on printers, which has to move down if a node is
        // added.
        grid->addWidget(chkTls_[size_t(i)], 3 + i, 0, 1, 2);
        grid->addLayout(FileChooser(this, txtTlsCa_[size_t(i)], Indexed("cmdTlsCa", i)), 3 + i, 2);
    }
    // Printers have no row here: verifyPrinter() takes the node from the printer's own entry and
    // does not call withTls().
    auto* printers = Label(QStringLiteral("lblTlsPrinters"),
                           "Printers: TLS is set for each printer in its entry.");
    printers->setWordWrap(true);
    grid->addWidget(printers, 7, 0, 1, 3);
    grid->setColumnStretch(2, 1);

    QGroupBox* audit = Frame("frmAudit", "Audit trail");
    auto* auditGrid = new QGridLayout(audit);
    // Created empty; applyTexts() puts in the sentence with the path of the audit file. The text
    // can be selected, so the path can be copied, and it wraps because a path may be long.
    lblAuditFile_ = Named(new QLabel, QStringLiteral("lblAuditFile"));
    lblAuditFile_->setWordWrap(true);
    lblAuditFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chkAuditSyslog_ = CheckBox("chkAuditSyslog", "Also send each event to a syslog host");
    txtAuditHost_ = LineEdit(QStringLiteral("txtAuditHost"));
    txtAuditPort_ = LineEdit(QStringLiteral("txtAuditPort"));
    txtAuditPort_->setMaxLength(kPortLength);
    // The same input rule as for the ports of the archives and the worklist.
    txtAuditPort_->setValidator(NewPortValidator(txtAuditPort_));
    auditGrid->addWidget(lblAuditFile_, 0, 0, 1, 4);
    auditGrid->addWidget(chkAuditSyslog_, 1, 0, 1, 4);
    auditGrid->addWidget(Label(QStringLiteral("lblAuditHost"), "Host:"), 2, 0);
    auditGrid->addWidget(txtAuditHost_, 2, 1);
    auditGrid->addWidget(Label(QStringLiteral("lblAuditPort"), "Port:"), 2, 2);
    auditGrid->addWidget(txtAuditPort_, 2, 3);
    // The host field takes the spare width, as a host name may be much longer than a port.
    auditGrid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(tls);
    layout->addWidget(audit);
    layout->addStretch();
    return page;
}

} // namespace torvelle
