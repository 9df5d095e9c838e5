/*
 * Shows the images to be printed beside the chosen printer's values and sends them to that printer
 * as film. Choosing a printer fills the read-only fields, and Print reads the job's values back
 * from those fields, so they are working state and not just display. Pressing Print copies the
 * preview on the interface thread; a job on the runner then renders the sheets, sends them and
 * writes the log and audit entries. Its result comes back to finishPrint, which undoes the busy
 * state. The job takes no pointer to the dialog, because it may outlive it.
 */
#include "print/ui/PrintDialogForm.h"

#include "core/AuditTrail.h"
#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "print/FilmJob.h"
#include "print/PrintPreview.h"
#include "print/ui/PrintDialogFormTexts.h"
#include "print/ui/PrintViewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvelle {

namespace {

const QString kLoadLocation = QStringLiteral("PrintDialogForm Form_Load");
const QString kPrintLocation = QStringLiteral("PrintDialogForm cmdPrint_Click");

// Lines of the network log reach their sink on the interface thread, whatever thread prints.
PrintLogSink QueuedSink(std::function<void(const QString&)> feed) {
    // No feed gives an empty sink, not one that calls an empty function.
    if (!feed)
        return {};
    // Feed and line are copied into the queued call, as the reference to the line need not last
    // until it runs. The application object is the receiver, so lines still arrive after the
    // dialog is gone.
    return [feed = std::move(feed)](const QString& line) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [feed, line] { feed(line); }, Qt::QueuedConnection);
    };
}

// Made without a parent; the form layout hands it to the group box when its row is added.
// Read-only still allows the text to be selected and copied.
QLineEdit* ReadOnlyField(const char* name) {
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    field->setMinimumWidth(160);
    return field;
}

} // namespace

PrintDialogForm::Hooks PrintDialogForm::MessageBoxHooks(const QString& boxTitle) {
    // Only the two message hooks are set. The network log and the audit trail keep their defaults
    // unless the caller fills them in.
    Hooks hooks;
    hooks.showError = [boxTitle](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, boxTitle, text);
    };
    hooks.showWarning = [boxTitle](QWidget* parent, const QString& text) {
        QMessageBox::warning(parent, boxTitle, text);
    };
    return hooks;
}

PrintDialogForm::PrintDialogForm(const Viewer& mainViewer, SettingsStore& store,
                                 const Settings& settings, LanguageDatabase& language, Log& log,
                                 JobRunner& runner, const QString& imageComment, Hooks hooks,
                                 QWidget* parent)
    : QDialog(parent), store_(store), settings_(settings), log_(log), runner_(runner),
      imageComment_(imageComment), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("PrintDialogForm"));
    setWindowTitle(QStringLiteral("Print Preview"));
    // No close box: the dialog is left by Close.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    // The controls must exist before their texts are applied and before the printers are loaded
    // into them. The viewer widget already refers to preview_ when the images are put into it at
    // the end.
    buildControls();
    applyTexts(language);
    loadPrinters();
    BuildPrintPreview(mainViewer, preview_);
}

PrintDialogForm::~PrintDialogForm() {
    // A print still running goes on to its end and logs a failure itself; only the pointer is
    // the dialog's to put back.
    if (printing_)
        QApplication::restoreOverrideCursor();
}

void PrintDialogForm::buildControls() {
    printViewer_ = new PrintViewer(preview_);
    printViewer_->setMinimumSize(420, 540);

    lblSelectPrinter_ = new QLabel(QStringLiteral("Select printer:"));
    lblSelectPrinter_->setObjectName(QStringLiteral("lblSelectPrinter"));
    cboPrinter_ = new QComboBox;
    cboPrinter_->setObjectName(QStringLiteral("cboPrinter"));
    cboPrinter_->setEditable(false); // a choice only; typed keys do nothing

    txtIP_ = ReadOnlyField("txtIP");
    txtPort_ = ReadOnlyField("txtPort");
    txtAET_ = ReadOnlyField("txtAET");
    txtFilmSize_ = ReadOnlyField("txtFilmSize");
    txtBit_ = ReadOnlyField("txtBit");
    txtMagnification_ = ReadOnlyField("txtMagnification");

    auto* frmSettings = new QGroupBox(QStringLiteral("Printer Settings"));
    frmSettings->setObjectName(QStringLiteral("frmSettings"));
    auto* fields = new QFormLayout(frmSettings);
    const auto addRow = [fields](const char* name, const char* caption, QLineEdit* field) {
        auto* label = new QLabel(QLatin1String(caption));
        label->setObjectName(QLatin1String(name));
        label->setBuddy(field);
        fields->addRow(label, field);
    };
    addRow("lblIP", "IP address:", txtIP_);
    addRow("lblPort", "Port:", txtPort_);
    addRow("lblAET", "AE title:", txtAET_);
    addRow("lblFilmSize", "Film size:", txtFilmSize_);
    addRow("lblBit", "Bit depth:", txtBit_);
    addRow("lblMagnification", "Magnification:", txtMagnification_);

    chkPrintLabels_ = new QCheckBox(QStringLiteral("Print Labels"));
    chkPrintLabels_->setObjectName(QStringLiteral("chkPrintLabels"));
    // Matches the labels as copied, and no switching happens on opening: a label hidden in the
    // main viewer stays hidden until this box is clicked.
    chkPrintLabels_->setChecked(true);
    chkImgCom_ = new QCheckBox(QStringLiteral("Print Image Comment"));
    chkImgCom_->setObjectName(QStringLiteral("chkImgCom"));
    chkImgCom_->setChecked(false);

    cmdPrint_ = new QPushButton(QStringLiteral("Print"));
    cmdPrint_->setObjectName(QStringLiteral("cmdPrint"));
    cmdPrint_->setDefault(true);
    cmdPrint_->setAutoDefault(true);
    cmdClose_ = new QPushButton(QStringLiteral("Close"));
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    // Keeps the Enter key with Print, the default button.
    cmdClose_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdPrint_);
    buttons->addWidget(cmdClose_);

    auto* side = new QVBoxLayout;
    side->addWidget(lblSelectPrinter_);
    side->addWidget(cboPrinter_);
    side->addWidget(frmSettings);
    side->addWidget(chkPrintLabels_);
    side->addWidget(chkImgCom_);
    side->addStretch();
    side->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(printViewer_, 1);
    layout->addLayout(side);

    // activated and clicked report only what the user does, not setCurrentIndex or setChecked.
    // That is why loadPrinters calls cboPrinter_Click itself.
    connect(cboPrinter_, &QComboBox::activated, this, [this] { cboPrinter_Click(); });
    connect(chkPrintLabels_, &QCheckBox::clicked, this, [this] { chkPrintLabels_Click(); });
    connect(chkImgCom_, &QCheckBox::clicked, this, [this] { chkImgCom_Click(); });
    connect(cmdPrint_, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
    connect(cmdClose_, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
}

void PrintDialogForm::applyTexts(LanguageDatabase& language) {
    ApplyWindowTexts(*this, language, kPrintDialogFormTexts, log_, kLoadLocation);
    ApplyWindowTexts(*this, language, kPrinterFieldTexts, log_, kLoadLocation);
}

void PrintDialogForm::loadPrinters() {
    // Must be read before cboPrinter_Click runs below, since that stores the shown printer as the
    // last used one.
    const QString lastUsed = ReadLastUsedPrinter(store_);
    names_ = ReadPrinterNames(store_);
    cboPrinter_->addItems(names_);
    // Without printers the fields stay blank and Print stays disabled; finishPrint checks the same
    // list before it enables the button.
    if (names_.isEmpty()) {
        cmdPrint_->setEnabled(false);
        return;
    }
    // A name no longer in the list gives -1 and so selects the first printer, which is then stored
    // as the last used one.
    const qsizetype last = names_.lastIndexOf(lastUsed);
    cboPrinter_->setCurrentIndex(last < 0 ? 0 : int(last));
    cboPrinter_Click();
}

void PrintDialogForm::cboPrinter_Click() {
    const int index = cboPrinter_->currentIndex();
    // An empty box reports index -1.
    if (index < 0 || index >= names_.size())
        return;
    const PrinterEntry entry = ReadPrinterEntry(store_, names_[index]);
    txtIP_->setText(entry.ip);
    txtPort_->setText(entry.port);
    txtAET_->setText(entry.aet);
    // A code without a text leaves its field as it was.
    if (const QString text = FilmSizeText(entry.filmSize); !text.isEmpty())
        txtFilmSize_->setText(text);
    if (const QString text = BitDepthText(entry.bitDepth); !text.isEmpty())
        txtBit_->setText(text);
    if (const QString text = MagnificationText(entry.magnification); !text.isEmpty())
        txtMagnification_->setText(text);
    // The TLS values and the largest image have no field. They are kept in members until Print and
    // must be replaced together with the fields, or a job would mix two printers.
    tlsNode_ = {.tls = entry.tls, .tlsCaFile = entry.tlsCaFile};
    // Both sides must be positive: 4096 x 0 counts as no size, just like 0 x 0.
    maxImageSize_ = entry.maxColumns > 0 && entry.maxRows > 0
                        ? QSize(entry.maxColumns, entry.maxRows)
                        : QSize();
    // A failed write is only logged; the printer stays chosen for this dialog.
    if (!WriteLastUsedPrinter(store_, entry.name))
        log_.LogError(-1, QStringLiteral("Printers/LastUsed could not be written"),
                      QStringLiteral("PrintDialogForm cboPrinter_Click"));
}

void PrintDialogForm::chkPrintLabels_Click() {
    // Sets all labels but the comment alike, so switching off and on again also shows those that
    // came hidden from the main viewer.
    SetPrintLabelsVisible(preview_, chkPrintLabels_->isChecked());
}

void PrintDialogForm::chkImgCom_Click() {
    // Each tick adds one label and each untick removes one, so the first image carries at most one
    // comment. An empty comment adds nothing and the box stays ticked.
    if (chkImgCom_->isChecked())
        AddImageComment(preview_, imageComment_, PrintFontOf(settings_));
    else
        RemoveImageComment(preview_);
}

void PrintDialogForm::cmdClose_Click() {
    close();
}

// For failures before the job starts: printing_ and the cursor are still untouched, so there is
// nothing to undo. It logs the failure itself, whereas a failure within the job is logged by the
// job.
void PrintDialogForm::failPrint(int number, const QString& description) {
    log_.LogError(number, description, kPrintLocation);
    if (hooks_.showError)
        hooks_.showError(this, QStringLiteral("#%1: %2").arg(number).arg(description));
    emit printFinished(false);
}

void PrintDialogForm::cmdPrint_Click() {
    // The busy flag keeps a second job from starting before finishPrint has run.
    if (printing_ || names_.isEmpty() || preview_.count() == 0)
        return;
    // The field shows the film size as it was sent, without its blanks.
    txtFilmSize_->setText(TightenFilmSizeText(txtFilmSize_->text()));

    PrintJob job;
    bool portOk = false;
    // Text that is no number leaves portOk false. A valid port is written back from the number, so
    // " 0104 " is sent as "104".
    const int port = txtPort_->text().trimmed().toInt(&portOk);
    if (!portOk || port < 1 || port > 65535) {
        failPrint(
            -1,
            QStringLiteral("The printer's port \"%1\" is no port number").arg(txtPort_->text()));
        return;
    }
    // The node starts with the AE title, then the address and the port; the order matters, as the
    // values are matched by position.
    job.printer = {{txtAET_->text().trimmed(), txtIP_->text().trimmed(), QString::number(port),
                    tlsNode_.tls, tlsNode_.tlsCaFile},
                   settings_.localAet,
                   TimeoutsFrom(settings_),
                   TlsIdentityFrom(settings_)};
    // At least one image across and down, so that a film box has room for an image.
    job.columns = std::max(1, preview_.columns());
    job.rows = std::max(1, preview_.rows());
    job.filmSizeId = FilmSizeId(txtFilmSize_->text());
    job.magnificationType = MagnificationType(txtMagnification_->text());

    // Taken here, on the interface thread. From now on the label and comment boxes can be clicked
    // without changing the film on its way.
    FilmPlan plan = SnapshotPreview(preview_, maxImageSize_);
    // Set before the job is handed over, because finishPrint undoes these three steps when it
    // ends.
    printing_ = true;
    cmdPrint_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);

    // Copied to locals so that the job captures them and not the dialog. The log and the audit
    // trail are held by plain pointers and must outlive the job.
    Log* log = &log_;
    PrintLogSink sink = QueuedSink(hooks_.networkLog);
    AuditTrail* audit = hooks_.audit;
    AuditEvent printed{.action = QStringLiteral("ImagesPrinted"),
                       .detail = QStringLiteral("%1 (%2 at %3:%4)")
                                     .arg(cboPrinter_->currentText(), job.printer.node.aet,
                                          job.printer.node.ip, job.printer.node.port)};
    // Gathered before the plan is moved into the job below, which leaves its list here without the
    // images.
    for (const FilmSource& source : plan.images) {
        if (!source.image || source.image->isEmpty())
            continue;
        printed.patientId = source.image->dicom().patientId();
        printed.instanceUids << source.image->dicom().sopInstanceUid();
    }
    // Not cancelled when the dialog closes: the film the operator sent is printed to its end.
    // Only the end of the program cancels it.
    auto print = [job = std::move(job), plan = std::move(plan), log, sink, audit,
                  printed](const CancelToken& cancel) mutable {
        // The rendering, the slow part before sending, is done here and not on the interface
        // thread.
        job.sheets = MakeFilmSheets(plan);
        // The sheets now hold the rendered images, so the job lets go of its sources before the
        // sending starts.
        plan.images.clear();
        PrintResult result = PrintFilms(job, cancel, sink);
        // Logged here, so that a print that ends after its dialog was closed is not lost.
        if (!result.ok())
            log->LogError(result.errorNumber(), result.description(), kPrintLocation);
        // Warnings are logged with number -1, also after a print that succeeded.
        for (const QString& warning : result.warnings)
            log->LogError(-1, warning, kPrintLocation);
        if (audit) {
            // The outcome is set only on failure; otherwise the event keeps its default.
            if (!result.ok())
                printed.outcome = QStringLiteral("failure: ") + result.description();
            audit->Record(printed);
        }
        return result;
    };
    runner_.run(this, std::move(print), [this](const PrintResult& result) { finishPrint(result); });
}

void PrintDialogForm::finishPrint(const PrintResult& result) {
    // The state is put back before any message, since a message box blocks until it is dismissed
    // and would leave the busy cursor and a disabled button behind it.
    printing_ = false;
    cmdPrint_->setEnabled(!names_.isEmpty());
    QApplication::restoreOverrideCursor();
    // Only shown here, as the job has already logged it. Warnings are shown only when there was no
    // error, one on each line.
    if (!result.ok()) {
        if (hooks_.showError)
            hooks_.showError(
                this,
                QStringLiteral("#%1: %2").arg(result.errorNumber()).arg(result.description()));
    } else if (!result.warnings.isEmpty() && hooks_.showWarning) {
        hooks_.showWarning(this, result.warnings.join(QLatin1Char('\n')));
    }
    // Sent last, after the message has been dismissed.
    emit printFinished(result.ok());
}

} // namespace torvelle
