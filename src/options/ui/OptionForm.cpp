// The options dialog: loading once, OK and Cancel, the live video controls, the printer list's
// buttons and the Verify buttons.
#include "options/ui/OptionForm.h"

#include "acquisition/capture/VideoCapture.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "core/WindowTexts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "dicomnet/net/Verify.h"
#include "options/OptionRules.h"
#include "options/PrinterList.h"
#include "options/ui/EditPrinterForm.h"
#include "options/ui/OptionFormTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTreeView>

namespace torvelle {

namespace {

const QString kLoadLocation = QStringLiteral("OptionForm Form_Load");
const QString kOkLocation = QStringLiteral("OptionForm cmdOK_Click");

// Replaces the entries and the selection without a signal: the blocker holds until the function
// returns. The index is set last, because adding entries to an emptied list can select the first
// one by itself; -1 leaves nothing chosen.
void ShowList(QComboBox* list, const ListFill& fill) {
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(fill.entries);
    list->setCurrentIndex(fill.selected);
}

// The style sheet replaces the one of an earlier result. While an echo runs, verify() clears it,
// so the waiting text has the normal colour.
void ShowVerifyResult(QLabel* label, const QString& text, bool accepted) {
    label->setText(text);
    // Readable on the dark theme and on a light one.
    label->setStyleSheet(accepted ? QStringLiteral("color: #4caf50;")
                                  : QStringLiteral("color: #ef6c57;"));
}

} // namespace

// Puts real dialogs behind the hooks. Each call returns only after the operator has closed the
// dialog, so the handlers can use the answer right away.
OptionForm::Hooks OptionForm::DialogHooks() {
    Hooks hooks;
    hooks.chooseFont = [](QWidget* parent, const QFont& font) -> std::optional<QFont> {
        // getFont() hands back the preset font when it is cancelled, so only ok tells Cancel from
        // a font that was confirmed unchanged.
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, parent);
        return ok ? std::optional<QFont>(chosen) : std::nullopt;
    };
    hooks.runEditor = [](EditPrinterForm& editor) { return editor.exec(); };
    hooks.showWarning = [](QWidget* parent, const QString& text) {
        QMessageBox::warning(parent, parent ? parent->windowTitle() : QString(), text);
    };
    return hooks;
}

// Only builds the controls; lists, stored values and texts wait for FormLoad() at the first
// showing. Settings, store, language, log, runner and capture are kept as references, so they must
// outlive the dialog.
OptionForm::OptionForm(Settings& settings, SettingsStore& store, LanguageDatabase& language,
                       Log& log, JobRunner& runner, VideoCapture& capture,
                       QStringList toolTabCaptions, Hooks hooks, QWidget* parent)
    : QDialog(parent), settings_(settings), store_(store), language_(language), log_(log),
      runner_(runner), capture_(capture), toolTabCaptions_(std::move(toolTabCaptions)),
      hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("OptionForm"));
    setWindowTitle(QStringLiteral("Options"));
    // Fixed size, no close box: the dialog is left by OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    // Must exist before buildControls(), since buildPrintPage() sets this model on the printer
    // view and connects to its signals.
    printers_ = new PrinterList(store_, log_, this);
    buildControls();
}

// A handle stays in echoes_ until the next verify() sorts out the finished ones, so some of those
// cancelled here may be done already.
OptionForm::~OptionForm() {
    for (JobHandle& echo : echoes_)
        echo.cancel();
}

// show(), open() and exec() all come through here, so no caller has to load the dialog itself.
// Loading runs before the base class shows the window, which therefore appears with its texts and
// its final size.
void OptionForm::setVisible(bool visible) {
    if (visible && !loaded_)
        FormLoad();
    QDialog::setVisible(visible);
}

// The order matters. showFields() selects by index and text and needs filled lists; the printer
// columns are measured after the texts and the printers are in place; the size is fixed last, when
// the room that everything takes is known.
void OptionForm::FormLoad() {
    // Set before the work, so that a showing from within the loading would not start it again and
    // add every list entry twice.
    loaded_ = true;
    fillLists();
    showFields(LoadOptionFields(settings_));
    applyTexts();
    fillVideoLists();
    showWindowOptions();
    printers_->LoadPrinterList();
    updatePrinterButtons();
    fitPrinterColumns();
    setFixedSize(sizeHint());
}

// Wide enough for the headers in this language and the printers there are, with room for a
// vertical scroll bar, so that no column starts out cut off.
void OptionForm::fitPrinterColumns() {
    // QTreeView declares sizeHintForColumn() protected while QAbstractItemView has it public; the
    // call through the base reference still reaches the tree view's own version.
    const QAbstractItemView& view = *lvPrinter_;
    int width = 2 * lvPrinter_->frameWidth() + lvPrinter_->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < printers_->columnCount(); ++c)
        width += std::max(lvPrinter_->header()->sectionSizeHint(c), view.sizeHintForColumn(c));
    // Only ever widens the view. If the columns need 600 together, a frame of 1 and a scroll bar
    // of 17 give 619, which replaces the 560 set in buildPrintPage(); if they need 400, the 560
    // stays.
    lvPrinter_->setMinimumWidth(std::max(lvPrinter_->minimumWidth(), width));
}

// Appends without clearing, so it may run only once for each dialog. Most of the selections follow
// in showFields().
void OptionForm::fillLists() {
    cmbMonth_->addItems(MonthEntries());
    cboModality_->addItems(ModalityEntries());
    cboSize_->addItems(VideoSizeEntries());
    // The first size is looked up by its text: a width of 640 and a height of 480 would be
    // searched as 640x480. If the entries lacked it, indexOf() would give -1 and the list would
    // show no choice.
    const int first = int(VideoSizeEntries().indexOf(
        QStringLiteral("%1x%2").arg(kFirstVideoSize.width()).arg(kFirstVideoSize.height())));
    cboSize_->setCurrentIndex(first);
    // Setting the index in code emits no activated signal, so the capture has to be told the size
    // here for the list and the picture to agree.
    capture_.setVideoSize(kFirstVideoSize.width(), kFirstVideoSize.height());
    // The position is the value that showFields() and fields() exchange: 0 is Deutsch, 1 English,
    // 2 Svenska. Reordering or inserting entries would change what an existing value means.
    cboLanguage_->addItems(
        {QStringLiteral("Deutsch"), QStringLiteral("English"), QStringLiteral("Svenska")});
    cboTab_->addItems(toolTabCaptions_);
}

// The counterpart of fields(). An option that is shown here but not read back there would reach
// ApplyOptionFields() with its default value. The video input and compressor are missing on
// purpose: fillVideoLists() takes them from the capture.
void OptionForm::showFields(const OptionFields& f) {
    // This does not count as a choice of the operator: chosenModality_ stays unset until an entry
    // is picked in the list.
    cboModality_->setCurrentIndex(f.modality);
    txtInstitution_->setText(f.institution);
    chkAutoDelete_->setChecked(f.autoDelete);
    // A number of weeks set by hand beyond the list is shown as it is, so that OK keeps it.
    if (cmbMonth_->findText(f.weeks) < 0)
        cmbMonth_->addItem(f.weeks);
    cmbMonth_->setCurrentIndex(cmbMonth_->findText(f.weeks));
    chkKeepUnarchived_->setChecked(f.keepUnarchived);
    chkUniqueID_->setChecked(f.uniquePatientId);
    chkDeletePatient_->setChecked(f.deletePatient);
    chkImgEdge_->setChecked(f.imageEdge);
    txtLocalAET_->setText(f.localAet);
    for (size_t i = 0; i < 3; ++i) {
        txtRemoteAET_[i]->setText(f.archives[i].aet);
        txtRemoteIP_[i]->setText(f.archives[i].ip);
        // A hand-edited port that breaks the input rule is shown as stored rather than lost.
        txtRemotePort_[i]->setText(f.archives[i].port);
    }
    // Includes the last two, which the worklist page hides; fields() reads them back, so they pass
    // through the dialog unchanged.
    for (size_t i = 0; i < 6; ++i)
        txtWorklist_[i]->setText(f.worklist[i]);
    chkWorklistLog_->setChecked(f.worklistLog);
    txtTlsCertificate_->setText(f.tlsCertificateFile);
    txtTlsKey_->setText(f.tlsKeyFile);
    for (size_t i = 0; i < 3; ++i) {
        chkTls_[i]->setChecked(f.archives[i].tls);
        txtTlsCa_[i]->setText(f.archives[i].tlsCaFile);
    }
    chkTls_[3]->setChecked(f.worklistTls);
    txtTlsCa_[3]->setText(f.worklistTlsCaFile);
    chkAuditSyslog_->setChecked(f.auditSyslog);
    txtAuditHost_->setText(f.auditSyslogHost);
    txtAuditPort_->setText(f.auditSyslogPort);
    cboLanguage_->setCurrentIndex(f.language);
    // With three tabs, 0 to 2 select an entry. A value of 3 or more leaves the list without a
    // choice, and fields() then reports -1.
    cboTab_->setCurrentIndex(f.startTab < cboTab_->count() ? f.startTab : -1);
    chkSecDisp_->setChecked(f.secondaryDisplay);
    chkUpdateSecDisp_->setChecked(f.updateSecondaryDisplay);
    txtFontType_->setText(f.fontType);
    showFontStyle(f.fontBold, f.fontItalic);
    txtFontSize_->setText(f.fontSize);
    // Loading shows the stored values; only the operator's moves act on the picture.
    for (auto [slider, value] : {std::pair{tbrBrightness_, f.bright},
                                 {tbrContrast_, f.contr},
                                 {tbrSaturation_, f.sat},
                                 {tbrHue_, f.hue}}) {
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
        // The blocked slider does not reach its number label either, although buildVideoPage()
        // connected the two. The label is therefore found by name, such as tbrHueValue, and set by
        // hand.
        if (auto* shown = findChild<QLabel*>(slider->objectName() + QStringLiteral("Value")))
            shown->setText(QString::number(value));
    }
}

// Bold and italic have no control of their own. They are kept in the font of the name field, where
// fields() and cmdEditFont_Click() read them back, so giving that field another font would change
// the option.
void OptionForm::showFontStyle(bool bold, bool italic) {
    QFont font = txtFontType_->font();
    font.setBold(bold);
    font.setItalic(italic);
    txtFontType_->setFont(font);
}

// Leaves the language database as it was found: closed again only if this call opened it. If it
// cannot be opened, the built-in captions, verifyTexts_ and storeNotWritable_ keep their English
// wording.
void OptionForm::applyTexts() {
    const bool wasOpen = language_.isOpen();
    if (!language_.OpenLanguageDatabase())
        return;
    ApplyTexts(*this, language_, kOptionFormTexts, log_, kLoadLocation);
    ApplyTexts(*this, language_, kOptionFormMoreTexts, log_, kLoadLocation);
    QString videoPortTip;
    QString compressorTip;
    QString auditFile = QStringLiteral("Every event that touches patient data is written to %1.");
    QString chooseFile = QStringLiteral("Choose a file");
    LoadTitleTexts(language_, {{kVideoPortToolTip, &videoPortTip},
                               {kCompressorSettingsToolTip, &compressorTip},
                               {kStoreNotWritableText, &storeNotWritable_},
                               {kAuditFileText, &auditFile},
                               {kChooseFileToolTip, &chooseFile}});
    // The text carries %1 for the full path of the audit file, shown with the separators of the
    // platform, such as backslashes on Windows.
    lblAuditFile_->setText(
        auditFile.arg(QDir::toNativeSeparators(log_.logsDir() + QStringLiteral("/Audit.log"))));
    // The file buttons of the security page are recognised by their names, from cmdTlsCertificate
    // to cmdTlsCa_3. A new one gets the tooltip only if its name starts the same way.
    for (QPushButton* choose : findChildren<QPushButton*>())
        if (choose->objectName().startsWith(QLatin1String("cmdTls")))
            choose->setToolTip(chooseFile);
    chk1stUseVideoPort_->setToolTip(videoPortTip);
    btnVideoCompressorSettings_->setToolTip(compressorTip);
    // Loaded in one go while the database is open, because verify() needs the texts later, when it
    // may be closed.
    verifyTexts_ = VerifyTexts::Load(language_);
    if (!wasOpen)
        language_.CloseLanguageDatabase();
}

// The index picked in each of these lists goes straight back to the capture, so the entries must
// stay in the capture's own order.
void OptionForm::fillVideoLists() {
    ShowList(cboVideoCompressors_, FillListFromText(ListText(capture_.videoCompressors()),
                                                    capture_.videoCompressor(), 0));
    ShowList(cboVideoSubtypes_,
             FillListFromText(ListText(capture_.videoSubtypes()), capture_.videoSubtype(), 0));
    ShowList(cboVideoInputs_,
             FillListFromText(ListText(capture_.videoInputs()), capture_.videoInput(), 0));
}

// The window options are the component's own: the boxes show what is in effect, also after
// the full-screen window was left with Escape.
void OptionForm::showWindowOptions() {
    const VideoWindowOptions& o = capture_.windowOptions();
    const std::pair<QCheckBox*, bool> boxes[] = {
        {chk1stEmbedded_, o.embedded},         {chk1stAutoSize_, o.autoSize},
        {chk1stStayOnTop_, o.stayOnTop},       {chk1stMouseMovesWindow_, o.mouseMovesWindow},
        {chk1stUseVideoPort_, o.useVideoPort}, {chk1stFullScreen_, capture_.fullScreen()},
    };
    // setChecked() emits no clicked signal, and the handlers listen to clicked only. Showing the
    // state is thus never written back, and the capture's change signals cannot start a loop.
    for (auto [box, on] : boxes)
        box->setChecked(on);
    // A checked radio button in an exclusive group ignores setChecked(false). The one call with
    // true moves the mark and clears the old one, so the order of the three lines does not matter.
    rdg1Box_->setChecked(o.aspect == VideoWindowOptions::Aspect::Box);
    rdg1Pan_->setChecked(o.aspect == VideoWindowOptions::Aspect::Pan);
    rdg1Stretch_->setChecked(o.aspect == VideoWindowOptions::Aspect::Stretch);
}

// These controls act on the capture at once and not at OK; cmdCancel_Click() itself restores
// nothing. The controls must exist already, so buildControls() calls this last.
void OptionForm::connectVideoControls() {
    for (QSlider* slider : {tbrBrightness_, tbrContrast_, tbrSaturation_, tbrHue_})
        connect(slider, &QSlider::valueChanged, this, [this] { applyPictureAdjustments(); });
    // activated comes from the operator's choice only, so filling the lists in code does not
    // switch the video source.
    connect(cboVideoInputs_, &QComboBox::activated, this,
            [this](int index) { capture_.setVideoInput(index); });
    connect(cboVideoSubtypes_, &QComboBox::activated, this,
            [this](int index) { capture_.setVideoSubtype(index); });
    connect(cboVideoCompressors_, &QComboBox::activated, this,
            [this](int index) { capture_.setVideoCompressor(index); });
    connect(cboSize_, &QComboBox::activated, this, [this](int index) {
        // An entry that does not parse as a size leaves the capture as it is.
        if (const auto size = ParseVideoSize(cboSize_->itemText(index)))
            capture_.setVideoSize(size->width(), size->height());
    });

    // Each box names its option by a pointer to member, so one handler serves them all. A further
    // option needs a row here and one in showWindowOptions().
    const std::pair<QCheckBox*, bool VideoWindowOptions::*> options[] = {
        {chk1stEmbedded_, &VideoWindowOptions::embedded},
        {chk1stAutoSize_, &VideoWindowOptions::autoSize},
        {chk1stStayOnTop_, &VideoWindowOptions::stayOnTop},
        {chk1stMouseMovesWindow_, &VideoWindowOptions::mouseMovesWindow},
        {chk1stUseVideoPort_, &VideoWindowOptions::useVideoPort},
    };
    for (auto [box, member] : options)
        connect(box, &QCheckBox::clicked, this, [this, member](bool on) {
            changeWindowOptions([member, on](VideoWindowOptions& o) { o.*member = on; });
        });
    // Full screen is not a member of VideoWindowOptions but a state of the capture, with its own
    // setter and its own change signal.
    connect(chk1stFullScreen_, &QCheckBox::clicked, this,
            [this](bool on) { capture_.setFullScreen(on); });
    const std::pair<QRadioButton*, VideoWindowOptions::Aspect> aspects[] = {
        {rdg1Box_, VideoWindowOptions::Aspect::Box},
        {rdg1Pan_, VideoWindowOptions::Aspect::Pan},
        {rdg1Stretch_, VideoWindowOptions::Aspect::Stretch},
    };
    for (auto [radio, aspect] : aspects)
        connect(radio, &QRadioButton::clicked, this, [this, aspect] {
            changeWindowOptions([aspect](VideoWindowOptions& o) { o.aspect = aspect; });
        });
    connect(btnEG1stNewLocation_, &QPushButton::clicked, this, [this] {
        // The three values go into one change, so the capture gets the complete new state in a
        // single call and not one half-changed step after another.
        changeWindowOptions([](VideoWindowOptions& o) {
            o.autoSize = true;
            o.embedded = false;
            o.placement = QRect(10, 10, 320, 240);
        });
    });
    connect(btnEG1stNewLocation2_, &QPushButton::clicked, this, [this] {
        changeWindowOptions([](VideoWindowOptions& o) {
            o.autoSize = false;
            o.embedded = false;
            o.placement = QRect(20, 20, 480, 200);
        });
    });
    connect(&capture_, &VideoCapture::windowOptionsChanged, this, [this] { showWindowOptions(); });
    connect(&capture_, &VideoCapture::fullScreenChanged, this, [this] { showWindowOptions(); });
}

// One moved slider sends all four values, since the capture takes them as a set. A slider at 5 is
// passed on as -5.
void OptionForm::applyPictureAdjustments() {
    // The component takes the negated slider values, as the preview set-up does with the
    // stored ones.
    capture_.setPictureAdjustments({-tbrBrightness_->value(), -tbrContrast_->value(),
                                    -tbrSaturation_->value(), -tbrHue_->value()});
}

// Lets change work on a copy of the options in effect and sets the copy as a whole. Whatever
// change does not touch keeps the capture's present value, even if that differs from what a box
// shows.
void OptionForm::changeWindowOptions(const std::function<void(VideoWindowOptions&)>& change) {
    VideoWindowOptions options = capture_.windowOptions();
    change(options);
    capture_.setWindowOptions(options);
}

// Runs only when the operator picks an entry, so an empty chosenModality_ means that the list was
// left alone. fields() passes this on beside the plain index.
void OptionForm::chooseModality() {
    chosenModality_ = cboModality_->currentText();
}

// Only reads the controls and saves nothing. Texts are handed on as typed, apart from the CA file
// names, which lose the spaces around them.
OptionFields OptionForm::fields() const {
    OptionFields f;
    f.modality = cboModality_->currentIndex();
    f.chosenModalityHandle = chosenModality_;
    f.institution = txtInstitution_->text();
    f.autoDelete = chkAutoDelete_->isChecked();
    f.weeks = cmbMonth_->currentText();
    f.keepUnarchived = chkKeepUnarchived_->isChecked();
    f.uniquePatientId = chkUniqueID_->isChecked();
    f.deletePatient = chkDeletePatient_->isChecked();
    f.imageEdge = chkImgEdge_->isChecked();
    f.bright = tbrBrightness_->value();
    f.contr = tbrContrast_->value();
    f.sat = tbrSaturation_->value();
    f.hue = tbrHue_->value();
    f.videoInput = cboVideoInputs_->currentIndex();
    f.videoCompressor = cboVideoCompressors_->currentIndex();
    f.localAet = txtLocalAET_->text();
    // The TLS switch and the CA file are on the security page; withTls() adds them to the address,
    // with row i meaning the same archive on both pages.
    for (size_t i = 0; i < 3; ++i)
        f.archives[i] = withTls(
            {txtRemoteAET_[i]->text(), txtRemoteIP_[i]->text(), txtRemotePort_[i]->text()}, i);
    for (size_t i = 0; i < 6; ++i)
        f.worklist[i] = txtWorklist_[i]->text();
    f.worklistLog = chkWorklistLog_->isChecked();
    f.tlsCertificateFile = txtTlsCertificate_->text();
    f.tlsKeyFile = txtTlsKey_->text();
    f.worklistTls = chkTls_[3]->isChecked();
    f.worklistTlsCaFile = txtTlsCa_[3]->text().trimmed();
    f.auditSyslog = chkAuditSyslog_->isChecked();
    f.auditSyslogHost = txtAuditHost_->text();
    f.auditSyslogPort = txtAuditPort_->text();
    f.language = cboLanguage_->currentIndex();
    f.startTab = cboTab_->currentIndex();
    f.secondaryDisplay = chkSecDisp_->isChecked();
    f.updateSecondaryDisplay = chkUpdateSecDisp_->isChecked();
    f.fontType = txtFontType_->text();
    f.fontSize = txtFontSize_->text();
    f.fontBold = txtFontType_->font().bold();
    f.fontItalic = txtFontType_->font().italic();
    return f;
}

// The settings in memory change first and are then written to the store. If writing fails, the
// operator is warned, but the dialog still closes and the new settings hold for this run. accept()
// comes before the signal, so listeners find the dialog already hidden.
void OptionForm::cmdOK_Click() {
    ApplyOptionFields(fields(), settings_);
    SaveSettings(store_, settings_);
    if (!store_.sync())
        warnStoreNotWritable(store_.fileName());
    accept();
    emit settingsApplied();
}

void OptionForm::cmdCancel_Click() {
    reject();
}

// Shared by OK and the printer editor, whose callback ends here. The log entry is written even
// when no showWarning hook is set.
void OptionForm::warnStoreNotWritable(const QString& settingsFile) {
    log_.LogError(-1, QStringLiteral("Cannot write the settings to %1").arg(settingsFile),
                  kOkLocation);
    if (hooks_.showWarning)
        hooks_.showWarning(this, storeNotWritable_.arg(settingsFile));
}

void OptionForm::cmdEditFont_Click() {
    QFont preset(txtFontType_->text());
    // setPointSize() takes only sizes above 0. If the field yields no such number, the font dialog
    // starts with the default size.
    if (const auto size = FontSizeFromText(txtFontSize_->text()); size && *size > 0)
        preset.setPointSize(*size);
    preset.setBold(txtFontType_->font().bold());
    preset.setItalic(txtFontType_->font().italic());
    // A hook that is not set counts as Cancel, and the fields stay as they are.
    const std::optional<QFont> chosen =
        hooks_.chooseFont ? hooks_.chooseFont(this, preset) : std::nullopt;
    if (!chosen)
        return;
    txtFontType_->setText(chosen->family());
    // pointSizeF() keeps fractions, so a size of 10.5 is shown as 10.5 and not as a whole number.
    txtFontSize_->setText(QString::number(chosen->pointSizeF()));
    showFontStyle(chosen->bold(), chosen->italic());
}

// Returns -1 when nothing is selected. The view allows a single selected row, so the first one is
// the only one.
int OptionForm::selectedPrinterRow() const {
    const QModelIndexList rows = lvPrinter_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// Verify also depends on printerVerifying_. Without it, selecting another printer during a running
// echo would enable the button again.
void OptionForm::updatePrinterButtons() {
    const bool selected = selectedPrinterRow() >= 0;
    cmdEdit_->setEnabled(selected);
    cmdDelete_->setEnabled(selected);
    cmdVerifyPrinter_->setEnabled(selected && !printerVerifying_);
}

// The printer is added only after the editor was closed with OK. Cancel and a missing hook both
// end the method before AddPendingPrinter().
void OptionForm::cmdAdd_Click() {
    printers_->PrinterEditMode = PrinterList::AddPrinter;
    EditPrinterForm editor(
        *printers_, -1, store_, language_, log_,
        [this](QWidget*, const QString& file) { warnStoreNotWritable(file); }, this);
    if (!hooks_.runEditor || hooks_.runEditor(editor) != QDialog::Accepted)
        return;
    const int row = printers_->AddPendingPrinter();
    // In this single-selection view, making the new row current also selects it, which switches on
    // Edit, Delete and Verify through the selection signal.
    if (row >= 0)
        lvPrinter_->setCurrentIndex(printers_->index(row, 0));
}

// A double-click in the list leads here as well, past the disabled state of the button, so the
// selection is checked again. The row is read once, before the editor opens, so both steps concern
// the same printer.
void OptionForm::cmdEdit_Click() {
    const int row = selectedPrinterRow();
    if (row < 0)
        return;
    printers_->PrinterEditMode = PrinterList::EditPrinter;
    EditPrinterForm editor(
        *printers_, row, store_, language_, log_,
        [this](QWidget*, const QString& file) { warnStoreNotWritable(file); }, this);
    if (hooks_.runEditor)
        hooks_.runEditor(editor);
    printers_->EditPendingPrinter(row);
}

void OptionForm::cmdDelete_Click() {
    const int row = selectedPrinterRow();
    if (row < 0)
        return;
    // Nothing is done for the buttons here, because the list's rowsRemoved signal is connected to
    // updatePrinterButtons().
    printers_->DeletePrinter(row);
}

// The time-outs come from the settings, as the dialog has no fields for them.
AssociationTarget OptionForm::targetOf(const DicomNode& node, const QString& callingAet) const {
    // The station's certificate and key as the page shows them, saved or not: Verify tries
    // what OK would save.
    return {node,
            callingAet,
            TimeoutsFrom(settings_),
            {txtTlsCertificate_->text().trimmed(), txtTlsKey_->text().trimmed()}};
}

// Runs in two steps: a check of the entered values that needs no network, then a job whose result
// comes back to the second function below. Until then the button stays disabled and the label
// shows the running text.
void OptionForm::verify(QPushButton* button, QLabel* result, const AssociationTarget& target,
                        NodeService service, const QString& prefix) {
    // A refusal ends here: the button was never disabled, no job is started and no
    // verifyFinished() follows.
    if (const QString refusal = VerifyCheckBeforeEcho(target, verifyTexts_); !refusal.isEmpty()) {
        ShowVerifyResult(result, prefix + refusal, false);
        return;
    }
    // Keeps one button from starting a second echo beside its first. The other Verify buttons stay
    // usable, so several echoes can run at once.
    button->setEnabled(false);
    // Stays set when an archive or the worklist is verified during the printer's echo; only the
    // printer's own result clears it.
    printerVerifying_ = printerVerifying_ || button == cmdVerifyPrinter_;
    result->setStyleSheet({});
    result->setText(prefix + verifyTexts_.text(QStringLiteral("Verify.Running")));
    // Dropping the finished handles before adding a new one keeps the list from growing with each
    // Verify.
    std::erase_if(echoes_, [](const JobHandle& echo) { return echo.isFinished(); });
    echoes_.push_back(runner_.run(
        this,
        [target, service](const CancelToken& cancel) {
            // Works on its own copies of target and service and touches no control, so the fields
            // can be edited while the echo runs.
            return VerifyService(target, service, cancel);
        },
        [this, button, result, target, prefix](const ServiceCheck& outcome) {
            // The printer's button cannot simply be enabled again: the selection may have gone
            // during the echo, so updatePrinterButtons() decides anew.
            if (button == cmdVerifyPrinter_) {
                printerVerifying_ = false;
                updatePrinterButtons();
            } else {
                button->setEnabled(true);
            }
            ShowVerifyResult(result, prefix + DescribeServiceCheck(outcome, target, verifyTexts_),
                             outcome.succeeded());
            // Emitted last, so a listener finds the result and the button in their final state.
            emit verifyFinished();
        }));
}

void OptionForm::verifyPrinter() {
    const int row = selectedPrinterRow();
    if (row < 0)
        return;
    // A copy is taken because the selection may change, or the row may be deleted, while the echo
    // runs. The name in the prefix keeps telling which printer the result belongs to, as in "Film
    // 1: ".
    const PrinterEntry printer = printers_->entry(row);
    verify(cmdVerifyPrinter_, lblVerifyPrinter_, targetOf(printer.node(), txtLocalAET_->text()),
           NodeService::Printer, printer.name + QStringLiteral(": "));
}

} // namespace torvelle
