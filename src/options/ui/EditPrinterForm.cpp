// The printer editor: field checks, the entry written to the store, the entry handed to the list.
#include "options/ui/EditPrinterForm.h"

#include "core/Log.h"
#include "core/PrinterSettings.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "options/OptionRules.h"
#include "options/PrinterList.h"
#include "options/ui/EditPrinterFormTexts.h"
#include "options/ui/FieldMark.h"
#include "options/ui/OkCancelRow.h"
#include "options/ui/TypedKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace torvelle {

namespace {

// Edits one film printer in a modal dialog. The constructor builds the controls, fills them from
// the list's row in edit mode, applies the operator's language and then fixes the size. OK checks
// the four text fields, puts the entry into the list's PendingPrinter and writes it to the store;
// the row itself is changed by the list's own methods once the dialog has closed. Cancel closes
// without touching the store.
const QString kLoadLocation = QStringLiteral("EditPrinterForm Form_Load");
const QString kOkLocation = QStringLiteral("EditPrinterForm cmdOK_Click");

// The entries must stay in the order of their codes, because OK stores the selected position as
// the code.
QComboBox* ChoiceList(const char* name, const QStringList& entries) {
    auto* list = new QComboBox;
    list->setObjectName(QLatin1String(name));
    list->addItems(entries);
    list->setCurrentIndex(0);
    return list;
}

void SelectText(QComboBox* list, const QString& text) {
    const int position = list->findText(text);
    // findText gives -1 for an unknown text. Passing that on would empty the selection, and OK
    // would then store -1 as the code, so the first entry is taken.
    list->setCurrentIndex(position < 0 ? 0 : position);
}

} // namespace

EditPrinterForm::EditPrinterForm(PrinterList& list, int row, SettingsStore& store,
                                 LanguageDatabase& language, Log& log, StoreFailed storeFailed,
                                 QWidget* parent)
    : QDialog(parent), list_(list), store_(store), log_(log), storeFailed_(std::move(storeFailed)) {
    setObjectName(QStringLiteral("EditPrinterForm"));
    setWindowTitle(QStringLiteral("Edit Printer"));
    // CustomizeWindowHint with just the title hint leaves the title bar without a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    // Drops an entry left from before, so that a cancelled dialog hands nothing to the list.
    list_.PendingPrinter.name.clear();
    buildControls();
    // In add mode the row is ignored and the fields start empty.
    if (list_.PrinterEditMode == PrinterList::EditPrinter)
        showRow(row);
    applyTexts(language);
    // Comes last because translated captions change the size the dialog needs.
    setFixedSize(sizeHint());
}

void EditPrinterForm::buildControls() {
    // In the order of enum Field, whose values index this array as well as fields_ and marked_.
    static const char* const kFieldNames[] = {"txtName", "txtIP", "txtPort", "txtAET"};
    for (int f = NameField; f <= AETField; ++f) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QLatin1String(kFieldNames[f]));
        edit->setMinimumWidth(220);
        fields_[size_t(f)] = edit;
        // Typing into a marked field takes the mark away.
        connect(edit, &QLineEdit::textChanged, this, [this, f] { mark(Field(f), false); });
    }
    // Each validator has its field as parent and is deleted with it.
    for (Field f : {IPField, PortField})
        fields_[f]->setValidator(NewPrinterNumberValidator(fields_[f]));

    cboFilmSize_ = ChoiceList("cboFilmSize", FilmSizeTexts());
    cboBit_ = ChoiceList("cboBit", BitDepthTexts());
    cboMagnification_ = ChoiceList("cboMagnification", MagnificationTexts());
    DiscardTypedKeys::On(cboFilmSize_);
    DiscardTypedKeys::On(cboBit_);

    auto* grid = new QGridLayout;
    const auto addRow = [grid](const char* name, const char* caption, QWidget* input) {
        auto* label = new QLabel(QLatin1String(caption));
        label->setObjectName(QLatin1String(name));
        label->setBuddy(input);
        // Read once for both cells: adding the label makes the grid grow, and a second call would
        // put the input one row lower. An empty QGridLayout already counts one row, so the first
        // pair lands in row 1.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(input, row, 1);
    };
    addRow("lblName", "Name:", fields_[NameField]);
    addRow("lblIP", "IP:", fields_[IPField]);
    addRow("lblPort", "Port:", fields_[PortField]);
    addRow("lblAET", "AET:", fields_[AETField]);
    addRow("lblFilmSize", "Format:", cboFilmSize_);
    addRow("lblBit", "Bit:", cboBit_);
    addRow("lblMagnification", "Magn.:", cboMagnification_);
    chkTls_ = new QCheckBox(QStringLiteral("DICOM over TLS"));
    chkTls_->setObjectName(QStringLiteral("chkTls"));
    txtTlsCa_ = new QLineEdit;
    txtTlsCa_->setObjectName(QStringLiteral("txtTlsCa"));
    grid->addWidget(chkTls_, grid->rowCount(), 1);
    addRow("lblTlsCa", "CA:", txtTlsCa_);

    // Sets both button pointers, which are null until then, so the connections have to follow.
    QHBoxLayout* buttons = OkCancelRow(cmdOK_, cmdCancel_);
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Installing the layout on the dialog makes it the parent of the widgets created above without
    // one, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
}

void EditPrinterForm::showRow(int row) {
    fields_[NameField]->setText(list_.text(row, PrinterList::Name));
    fields_[IPField]->setText(list_.text(row, PrinterList::IP));
    fields_[PortField]->setText(list_.text(row, PrinterList::Port));
    fields_[AETField]->setText(list_.text(row, PrinterList::AET));
    SelectText(cboFilmSize_, list_.text(row, PrinterList::FilmSize));
    SelectText(cboBit_, list_.text(row, PrinterList::BitDepth));
    SelectText(cboMagnification_, list_.text(row, PrinterList::Magnification));
    // The list has no columns for TLS, so these two values come from the store, looked up by the
    // printer's name.
    const PrinterEntry stored = ReadPrinterEntry(store_, list_.text(row, PrinterList::Name));
    chkTls_->setChecked(stored.tls);
    txtTlsCa_->setText(stored.tlsCaFile);
}

void EditPrinterForm::applyTexts(LanguageDatabase& language) {
    // A database that was already open is left open for its user; one opened here is closed again
    // at the end.
    const bool wasOpen = language.isOpen();
    // Without the database the built-in captions stay and nameRule_ remains empty, so a marked
    // name has no tooltip.
    if (!language.OpenLanguageDatabase())
        return;
    ApplyTexts(*this, language, kEditPrinterFormTexts, log_, kLoadLocation);
    ApplyTexts(*this, language, kEditPrinterFormMoreTexts, log_, kLoadLocation);
    nameRule_ = language.GetTitleText(QLatin1String(kPrinterNameRuleText));
    if (!wasOpen)
        language.CloseLanguageDatabase();
}

bool EditPrinterForm::marked(Field f) const {
    return marked_[f];
}

// Sets the flag, the field's look and, for the name, the tooltip with its rule together. Typing
// calls it with false, which takes all three back.
void EditPrinterForm::mark(Field f, bool bad) {
    marked_[f] = bad;
    MarkField(*fields_[f], bad);
    if (f == NameField)
        fields_[f]->setToolTip(bad ? nameRule_ : QString());
}

void EditPrinterForm::cmdOK_Click() {
    std::array<QString, 4> texts;
    bool anyBad = false;
    // Runs through all four fields before returning, so the operator sees each bad one at once and
    // not one per click.
    for (int f = NameField; f <= AETField; ++f) {
        // The trimmed text is both checked and stored: an address of spaces alone counts as
        // missing, and " PR1 " is saved as "PR1".
        texts[size_t(f)] = fields_[size_t(f)]->text().trimmed();
        const bool bad =
            f == NameField ? !IsUsablePrinterName(texts[size_t(f)]) : texts[size_t(f)].isEmpty();
        if (bad)
            mark(Field(f), true);
        anyBad = anyBad || bad;
    }
    if (anyBad)
        return;

    // A reference to the list's own entry, filled only after the checks have passed; a refused OK
    // leaves nothing pending.
    PrinterEntry& pending = list_.PendingPrinter;
    pending = {};
    pending.name = texts[NameField];
    pending.ip = texts[IPField];
    pending.port = texts[PortField];
    pending.aet = texts[AETField];
    pending.filmSize = cboFilmSize_->currentIndex();
    pending.bitDepth = cboBit_->currentIndex();
    pending.magnification = cboMagnification_->currentIndex();
    pending.tls = chkTls_->isChecked();
    pending.tlsCaFile = txtTlsCa_->text().trimmed();
    // A failed write is logged and reported, but the dialog still closes with OK and the entry
    // stays pending for the list.
    if (!WritePrinterEntry(store_, pending)) {
        const QString where = store_.fileName();
        log_.LogError(-1,
                      QStringLiteral("Cannot write the printer %1 to %2").arg(pending.name, where),
                      kOkLocation);
        // The callback may be empty, and calling an empty std::function throws.
        if (storeFailed_)
            storeFailed_(this, where);
    }
    accept();
}

void EditPrinterForm::cmdCancel_Click() {
    // The pending name was cleared in the constructor, so nothing needs undoing here.
    reject();
}

} // namespace torvelle
