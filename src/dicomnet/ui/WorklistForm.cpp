// The worklist dialog: answer list and DICOM log, Apply, Refresh, Cancel.
#include "dicomnet/ui/WorklistForm.h"

#include "core/JobRunner.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "dicomnet/net/NetworkLog.h"
#include "dicomnet/ui/AutoSizeColumns.h"
#include "dicomnet/ui/DicomLogView.h"
#include "dicomnet/ui/WorklistFormTexts.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace torvelle {

namespace {

// The built-in headers; all but "M.I." are replaced by the interface texts.
const char* const kColumnHeaders[kWorklistColumnCount] = {
    "Time", "Last Name", "First Name", "M.I.",           "Date of Birth", "ID",
    "Sex",  "Accession", "Bodypart",   "Ref. Physician", "Inst. Name"};
constexpr int kLogLines = 1000;
// The stored window rectangle counts 15 units to a pixel: a dialog 760 pixels wide is saved as
// 11400 and read back as 11400 / 15 = 760.
constexpr int kTwipsPerPixel = 15;
const char* const kWindowKey = "WorklistForm";

} // namespace

// Prompts stand behind callbacks so that the opener can replace them; showResult skips a callback
// that is empty.
WorklistForm::Prompts WorklistForm::MessageBoxPrompts() {
    Prompts prompts;
    prompts.info = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::information(parent, title, text);
    };
    prompts.error = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::critical(parent, title, text);
    };
    return prompts;
}

WorklistForm::WorklistForm(Context context, Prompts prompts, JobRunner& runner, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), prompts_(std::move(prompts)), runner_(runner) {
    setObjectName(QStringLiteral("WorklistForm"));
    // No close box: the dialog closes through Apply, Cancel or a failed query.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setWindowTitle(context_.caption);
    buildControls();
    // The default size comes first, so that a usable stored rectangle overrides it.
    resize(760, 420);
    applyStoredRectangle();
    // Read before the level is raised below, because the destructor puts this value back.
    previousDetail_ = int(context_.networkLog.detail());
    // Everything the toolkit logs, while the window is open.
    context_.networkLog.setDetail(NetworkLog::Detail::Full);
}

WorklistForm::~WorklistForm() {
    // A query still running ends at once; its answer is not delivered any more.
    query_.cancel();
    context_.networkLog.setDetail(NetworkLog::Detail(previousDetail_));
}

void WorklistForm::buildControls() {
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTabWorklist"));
    // Created without a parent: addTab below hands the list and the log view to the tab widget,
    // which then owns them.
    lvWorklist_ = new QTreeWidget;
    lvWorklist_->setObjectName(QStringLiteral("lvWorklist"));
    lvWorklist_->setRootIsDecorated(false);
    lvWorklist_->setUniformRowHeights(true);
    lvWorklist_->setAllColumnsShowFocus(true);
    lvWorklist_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvWorklist_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers;
    for (const char* header : kColumnHeaders)
        headers << QLatin1String(header);
    lvWorklist_->setHeaderLabels(headers);
    // The tree's own sorting stays off, so new rows keep the order of the answer until
    // sortByColumn runs. Sections must be clickable, or the header sends no sectionClicked.
    lvWorklist_->header()->setSectionsClickable(true);
    lvWorklist_->header()->setSortIndicatorShown(true);
    connect(lvWorklist_->header(), &QHeaderView::sectionClicked, this, &WorklistForm::sortByColumn);
    connect(lvWorklist_, &QTreeWidget::itemDoubleClicked, this, &WorklistForm::cmdApply_Click);
    // With false the tab starts empty and shows only what is logged while this dialog exists.
    dicomLog_ = new DicomLogView(context_.networkLog, kLogLines, false);
    dicomLog_->setObjectName(QStringLiteral("DicomLog1"));
    tabs_->addTab(lvWorklist_, QStringLiteral("Worklist"));
    tabs_->addTab(dicomLog_, QStringLiteral("DICOM"));

    cmdApply_ = new QPushButton(QStringLiteral("Apply"), this);
    cmdApply_->setObjectName(QStringLiteral("cmdApply"));
    cmdApply_->setDefault(true);
    cmdRefresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    cmdRefresh_->setObjectName(QStringLiteral("cmdRefresh"));
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdApply_, &QPushButton::clicked, this, &WorklistForm::cmdApply_Click);
    connect(cmdRefresh_, &QPushButton::clicked, this, &WorklistForm::cmdRefresh_Click);
    connect(cmdCancel_, &QPushButton::clicked, this, &WorklistForm::cmdCancel_Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdApply_);
    buttons->addWidget(cmdRefresh_);
    buttons->addWidget(cmdCancel_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(tabs_, 1);
    column->addLayout(buttons);
}

void WorklistForm::applyStoredRectangle() {
    const WindowRect rect =
        GetWindowSettings(context_.store, QLatin1String(kWindowKey), context_.log);
    // Without a usable rectangle the constructor's 760 x 420 stays.
    if (!rect.usable())
        return; // Qt centres the dialog on its owner
    move(rect.left / kTwipsPerPixel, rect.top / kTwipsPerPixel);
    resize(rect.width / kTwipsPerPixel, rect.height / kTwipsPerPixel);
}

// Reverses applyStoredRectangle: x() and y() pair with move(), width() and height() with resize(),
// so position and size survive the round trip. Apply and Cancel call it; a dialog closed by a
// failed query leaves the stored rectangle as it was.
void WorklistForm::storeRectangle() {
    SaveWindowSettings(context_.store, QLatin1String(kWindowKey),
                       {x() * kTwipsPerPixel, y() * kTwipsPerPixel, width() * kTwipsPerPixel,
                        height() * kTwipsPerPixel});
}

// A dialog can receive several show events, for example when it is hidden and shown again. The
// flag lets only the first one start a query; later queries come from Refresh.
void WorklistForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!activated_) {
        activated_ = true;
        Activate();
    }
}

// Runs for the first show and for each Refresh. The running_ guard keeps it to one query at a
// time.
void WorklistForm::Activate() {
    if (running_)
        return;
    ApplyWindowTexts(*this, context_.language, kWorklistFormTexts, context_.log,
                     QStringLiteral("WorklistForm Form_Activate"));
    setCursor(Qt::BusyCursor);
    repaint();
    // The rows and entries_ must be emptied together, since each row holds an index into entries_.
    lvWorklist_->clear();
    entries_.clear();
    // A Refresh keeps the log file object of the earlier run instead of opening a second one on
    // the same file.
    if (context_.settings.worklistDebug && !logFile_)
        logFile_ = new NetworkLogFile(
            context_.networkLog,
            QDir(context_.logsDir).filePath(QStringLiteral("DICOMWorklist.log")), this);
    startQuery();
}

// Cancel stays enabled, so the operator can end a query that is still waiting.
void WorklistForm::setQueryRunning(bool running) {
    running_ = running;
    cmdApply_->setEnabled(!running);
    cmdRefresh_->setEnabled(!running);
}

void WorklistForm::startQuery() {
    setQueryRunning(true);
    // Built anew for each run, so a Refresh after midnight uses the new date. The job captures its
    // own copy and touches no member of the dialog.
    const WorklistQuery query = WorklistQueryFrom(context_.settings, QDate::currentDate());
    query_ = runner_.run(
        this, [query](const CancelToken& cancel) { return QueryWorklist(query, cancel); },
        [this](const WorklistResult& result) { showResult(result); });
}

void WorklistForm::showResult(const WorklistResult& result) {
    setQueryRunning(false);
    // Cancel has already closed the dialog, so a late answer must neither fill the list nor raise
    // a prompt.
    if (query_.cancelled())
        return;
    if (!result.succeeded()) {
        const QString description = DescribeNetResult(result.result);
        // The log keeps the toolkit's words; the operator reads his own language, and for a
        // node he can mend, what to mend.
        const QString shown = operatorText(result.result.failure, description);
        // The toolkit's condition number wins; when it is 0 the DIMSE status is logged, so status
        // A700H appears as 42752.
        context_.log.LogError(result.result.condition.number != 0 ? result.result.condition.number
                                                                  : result.result.dimseStatus,
                              description, QStringLiteral("WorklistForm QueryWorklist"));
        unsetCursor();
        if (prompts_.error)
            prompts_.error(this, context_.appTitle,
                           shown + QStringLiteral("\r\n\r\n") + context_.messages.message(23));
        emit queryFinished();
        // The base class is called directly: this class's reject() would take the way of Cancel
        // and store the rectangle.
        QDialog::reject();
        return;
    }
    SaveData(result.entries);
    if (lvWorklist_->topLevelItemCount() > 0) {
        // Sorting comes before the selection, so that row 0 is the first by time and Apply works
        // without a click.
        sortByColumn(0);
        lvWorklist_->setCurrentItem(lvWorklist_->topLevelItem(0));
    } else {
        // An empty answer is no failure: the dialog stays open for another Refresh, and Apply does
        // nothing while there are no rows.
        unsetCursor();
        if (prompts_.info)
            prompts_.info(this, context_.appTitle, context_.messages.message(22));
    }
    AutoSizeColumns(*lvWorklist_, ColumnWidthCode::ContentsAndHeader);
    unsetCursor();
    emit queryFinished();
}

// Three failures have a text of their own in the interface language. Any other failure, or a key
// whose text comes back empty, falls back to the description.
QString WorklistForm::operatorText(NetFailure failure, const QString& description) const {
    QString text;
    const char* key = failure == NetFailure::InvalidNode     ? "Worklist.InvalidNode"
                      : failure == NetFailure::ConnectFailed ? "Worklist.Unreachable"
                      : failure == NetFailure::Timeout       ? "Worklist.Timeout"
                                                             : nullptr;
    if (!key)
        return description;
    LoadTitleTexts(context_.language, {{key, &text}});
    return text.isEmpty() ? description : text;
}

void WorklistForm::SaveData(const std::vector<WorklistEntry>& entries) {
    lvWorklist_->setUpdatesEnabled(false);
    for (const WorklistEntry& entry : entries) {
        // The index is taken before push_back, so the first entry gets 0 and the third gets 2,
        // matching their places in entries_.
        auto* item = new QTreeWidgetItem(entry.columns());
        // The row keeps its answer through any sorting.
        item->setData(0, Qt::UserRole, qulonglong(entries_.size()));
        entries_.push_back(entry);
        lvWorklist_->addTopLevelItem(item);
    }
    lvWorklist_->setUpdatesEnabled(true);
}

// Cells compare as text, so ID "10" sorts before "9". The order is always ascending; setting the
// indicator again undoes the flip the header makes when a section is clicked twice.
void WorklistForm::sortByColumn(int column) {
    lvWorklist_->sortItems(column, Qt::AscendingOrder);
    lvWorklist_->header()->setSortIndicator(column, Qt::AscendingOrder);
}

void WorklistForm::cmdApply_Click() {
    // Double-clicking a row also leads here and is not stopped by the disabled button, hence the
    // check of running_.
    if (running_ || lvWorklist_->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* item = lvWorklist_->currentItem();
    if (!item)
        return;
    // The row number would be wrong after sorting; the stored index still finds the row's own
    // answer.
    const size_t index = item->data(0, Qt::UserRole).toULongLong();
    if (index >= entries_.size())
        return;
    chosen_ = entries_[index];
    storeRectangle();
    accept();
}

void WorklistForm::cmdRefresh_Click() {
    Activate();
}

void WorklistForm::cmdCancel_Click() {
    // Cancelled first, so that showResult drops an answer that still arrives.
    query_.cancel();
    storeRectangle();
    // The qualified call is needed: plain reject() is overridden to call this method and would
    // recurse without end.
    QDialog::reject();
}

void WorklistForm::reject() {
    // Escape and the window manager's close take the way of Cancel.
    cmdCancel_Click();
}

} // namespace torvelle
