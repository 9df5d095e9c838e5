/*
 * Builds the search pane and turns its text boxes, mode buttons and period into a SearchRequest,
 * which the SearchResultModel runs and the tree view lists. The selected row then either fills the
 * session's patient fields or opens the image list window. Two modes exist side by side: the radio
 * buttons say how the next search runs, while shownMode_ says how the listed rows were requested,
 * and the date header and image query follow the latter. LoadSearchMode belongs after
 * construction, since until then neither radio button is checked and byPatient() reads as study
 * mode.
 */
#include "database/ui/DatabaseTab.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "core/WindowTexts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "database/DateText.h"
#include "database/PatientSession.h"
#include "database/SearchResultModel.h"
#include "database/ui/DatabaseTabTexts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace torvelle {

namespace {

const QString kSearchLocation = QStringLiteral("MainForm Database cmdSearch_click");

constexpr char kExamDateKey[] = "lvDatabase.ExamDate";

QLabel* FieldLabel(const QString& name, const QString& caption) {
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    return label;
}

} // namespace

// Makes a function that fits Hooks::showError. The title is captured by value, so the function
// stays usable after the caller's string is gone; the box is modal and returns once it is closed.
std::function<void(QWidget*, const QString&)> DatabaseTab::MessageBoxError(const QString& title) {
    return [title](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, title, text);
    };
}

// Parts holds references, so the session, stores, settings and log must outlive the tab. The model
// is made before the controls because the view takes it in buildControls and its column widths can
// only be set once the columns exist.
DatabaseTab::DatabaseTab(Parts parts, Hooks hooks, QWidget* parent)
    : QWidget(parent), parts_(parts), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("DatabaseTab"));
    model_ = new SearchResultModel(parts_.session.database(), this);
    model_->setLocale(InterfaceLocale(parts_.settings.language));
    buildControls();
    applyOwnTexts();
    showDateHeader();
    // The date column is titled like the field list's date row, also when its title arrives
    // after the tab was built.
    connect(&parts_.session.fields(), &QAbstractItemModel::dataChanged, this, [this] {
        // In study mode the header comes from examDateHeader_, which a change in the field list
        // does not touch.
        if (shownMode_ == SearchMode::ByPatient)
            showDateHeader();
    });
}

DatabaseTab::~DatabaseTab() {
    // The image window is a child of the top-level window, not of this tab, so it has to be
    // deleted here. If the top-level window has already destroyed it, the QPointer is null and the
    // delete does nothing.
    delete imagesForm_.data();
}

// The object names are more than labels: the text tables in DatabaseTabTexts.h refer to controls
// by them, so renaming one here means renaming it there. The English captions remain wherever no
// translation is applied.
void DatabaseTab::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* form = new QGridLayout;
    form->addWidget(FieldLabel(QStringLiteral("lblOwnerName"), QStringLiteral("Owner Name:")), 0,
                    0);
    txtSearch_[0] = new QLineEdit;
    txtSearch_[0]->setObjectName(QStringLiteral("txtSearch_0"));
    form->addWidget(txtSearch_[0], 0, 1);
    form->addWidget(FieldLabel(QStringLiteral("lblPatientID"), QStringLiteral("Patient ID:")), 1,
                    0);
    txtSearch_[1] = new QLineEdit;
    txtSearch_[1]->setObjectName(QStringLiteral("txtSearch_1"));
    form->addWidget(txtSearch_[1], 1, 1);
    form->addWidget(FieldLabel(QStringLiteral("lblSearchBy"), QStringLiteral("Search by:")), 2, 0);
    auto* modes = new QHBoxLayout;
    optSearchBy_[0] = new QRadioButton(QStringLiteral("Patient"));
    optSearchBy_[0]->setObjectName(QStringLiteral("optSearchBy_0"));
    optSearchBy_[1] = new QRadioButton(QStringLiteral("Study"));
    optSearchBy_[1]->setObjectName(QStringLiteral("optSearchBy_1"));
    modes->addWidget(optSearchBy_[0]);
    modes->addWidget(optSearchBy_[1]);
    modes->addStretch(1);
    form->addLayout(modes, 2, 1);
    lblPeriod_ = FieldLabel(QStringLiteral("lblPeriod"), QStringLiteral("Exam. date:"));
    form->addWidget(lblPeriod_, 3, 0);
    cboPeriod_ = new QComboBox;
    cboPeriod_->setObjectName(QStringLiteral("cboPeriod"));
    // selectedPeriod() goes by position in this list and the text tables number the entries too,
    // so order and count must stay in step with both.
    cboPeriod_->addItems({QStringLiteral("All"), QStringLiteral("Today"),
                          QStringLiteral("Last 7 days"), QStringLiteral("Last 23 days")});
    cboPeriod_->installEventFilter(this);
    form->addWidget(cboPeriod_, 3, 1);
    form->setColumnStretch(1, 1);
    layout->addLayout(form);

    cmdSearch_ = new QPushButton(QStringLiteral("Search"));
    cmdSearch_->setObjectName(QStringLiteral("cmdSearch"));
    cmdSearch_->setMinimumHeight(30);
    cmdSearch_->setDefault(true);
    layout->addWidget(cmdSearch_);

    lvDatabase_ = new QTreeView;
    lvDatabase_->setObjectName(QStringLiteral("lvDatabase"));
    lvDatabase_->setModel(model_);
    lvDatabase_->setRootIsDecorated(false);
    lvDatabase_->setItemsExpandable(false);
    lvDatabase_->setUniformRowHeights(true);
    lvDatabase_->setAlternatingRowColors(true);
    lvDatabase_->setAllColumnsShowFocus(true);
    lvDatabase_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDatabase_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDatabase_->setContextMenuPolicy(Qt::CustomContextMenu);
    lvDatabase_->header()->setSectionsClickable(true);
    lvDatabase_->header()->setSortIndicatorShown(false);
    lvDatabase_->header()->setStretchLastSection(true);
    // Four columns in the narrow tool pane; the date takes the rest and its header fits.
    lvDatabase_->header()->setMinimumSectionSize(30);
    lvDatabase_->header()->resizeSection(SearchResultModel::IdColumn, 38);
    lvDatabase_->header()->resizeSection(SearchResultModel::OwnerColumn, 80);
    lvDatabase_->header()->resizeSection(SearchResultModel::PatientColumn, 80);
    layout->addWidget(lvDatabase_, 1);

    popDb_ = new QMenu(this);
    popDb_->setObjectName(QStringLiteral("PopDB"));
    QAction* set = popDb_->addAction(QStringLiteral("Set as patient data"));
    set->setObjectName(QStringLiteral("PopDBSet"));
    QAction* images = popDb_->addAction(QStringLiteral("Open image list"));
    images->setObjectName(QStringLiteral("PopDBImages"));

    connect(cmdSearch_, &QPushButton::clicked, this, &DatabaseTab::cmdSearch_click);
    // The tab's default button: Enter in either box searches.
    for (QLineEdit* box : txtSearch_)
        connect(box, &QLineEdit::returnPressed, this, &DatabaseTab::cmdSearch_click);
    // The clicked signal comes from the user only; setChecked() in LoadSearchMode does not send
    // it, so loading the mode does not write it back to the store.
    for (QRadioButton* mode : optSearchBy_)
        connect(mode, &QRadioButton::clicked, this, &DatabaseTab::SearchModeChanged);
    connect(lvDatabase_->header(), &QHeaderView::sectionClicked, this,
            &DatabaseTab::ColumnHeaderClick);
    connect(lvDatabase_, &QTreeView::doubleClicked, this, &DatabaseTab::lvDatabase_DblClick);
    connect(lvDatabase_, &QTreeView::customContextMenuRequested, this,
            &DatabaseTab::showContextMenu);
    // Both menu actions work on the selected row, just as a double click does, so they need no
    // index passed along.
    connect(set, &QAction::triggered, this, &DatabaseTab::PopDBSet_Click);
    connect(images, &QAction::triggered, this, &DatabaseTab::lvDatabase_DblClick);
}

void DatabaseTab::applyOwnTexts() {
    LanguageDatabase& language = parts_.language;
    // The database is left as it was found: closed again only if this method opened it, so a
    // caller that is already reading from it can go on.
    const bool wasOpen = language.isOpen();
    // Without a readable language database the built-in texts stay (logged there once).
    if (!language.OpenLanguageDatabase())
        return;
    const QString location = QStringLiteral("MainForm Form_Load");
    ApplyTexts(*this, language, kDatabaseTabOwnTexts, parts_.log, location);
    bool ok = false;
    const QString examDate = language.GetComponentText(QLatin1String(kExamDateKey), &ok);
    // A missing or empty entry keeps the built-in "Exam.Date".
    if (ok && !examDate.isEmpty())
        examDateHeader_ = examDate;
    if (!wasOpen)
        language.CloseLanguageDatabase();
}

void DatabaseTab::LoadSearchMode() {
    // The two buttons share a parent and exclude each other, so checking one clears the other;
    // byPatient() is therefore read after this line.
    optSearchBy_[parts_.settings.searchByPatient ? 0 : 1]->setChecked(true);
    const bool patient = byPatient();
    cboPeriod_->setVisible(!patient);
    cboPeriod_->setEnabled(!patient);
    lblPeriod_->setVisible(!patient);
    lblPeriod_->setEnabled(!patient);
    cboPeriod_->setCurrentIndex(0);
}

bool DatabaseTab::byPatient() const {
    return optSearchBy_[0]->isChecked();
}

// Changes the stored setting and the period's visibility but not shownMode_, so the header and a
// double click still treat the listed rows as results of the search that was run.
void DatabaseTab::SearchModeChanged() {
    const bool patient = byPatient();
    parts_.settings.searchByPatient = patient;
    parts_.store.write(QStringLiteral("Query"), QStringLiteral("SearchByPatient"),
                       patient ? QStringLiteral("1") : QStringLiteral("0"));
    // The rows already listed stay until the next search.
    cboPeriod_->setVisible(!patient);
    cboPeriod_->setEnabled(!patient);
    lblPeriod_->setVisible(!patient);
    lblPeriod_->setEnabled(!patient);
}

// Both ends are inclusive: with today at 10 March, entry 2 gives 3 to 10 March and entry 3 gives
// 15 February to 10 March in a common year. The today hook is called even for "All", so it must
// not be empty.
std::optional<StudyPeriod> DatabaseTab::selectedPeriod() const {
    const QDate today = hooks_.today();
    switch (cboPeriod_->currentIndex()) {
    case 1:
        return StudyPeriod{today, today};
    case 2:
        return StudyPeriod{today.addDays(-7), today};
    case 3:
        return StudyPeriod{today.addDays(-23), today}; // 23 days, not a month
    default:
        return std::nullopt;
    }
}

// Goes by shownMode_, not by the radio buttons: the column holds birth dates after a patient
// search and study dates after a study search.
void DatabaseTab::showDateHeader() {
    model_->setHeaderData(SearchResultModel::DateColumn, Qt::Horizontal,
                          shownMode_ == SearchMode::ByPatient
                              ? parts_.session.fields().title(PatientField::BirthDate)
                              : examDateHeader_);
}

// Traced through: "Mil" becomes "Mil%", "*ill*" becomes "%ill%" and gets nothing appended, and an
// empty box becomes "%", which matches every name. The patient ID is passed on as typed, without
// wildcard handling.
void DatabaseTab::cmdSearch_click() {
    QString pattern = txtSearch_[0]->text();
    pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
    // Only the box gets the star, to show that all names are searched; the pattern is a separate
    // copy and receives its "%" below.
    if (pattern.isEmpty())
        txtSearch_[0]->setText(QStringLiteral("*"));
    // The owner name always matches as a prefix: Mil finds Miller, *ill* finds Gill.
    if (!pattern.endsWith(QLatin1Char('%')))
        pattern.append(QLatin1Char('%'));
    SearchRequest request;
    request.mode = byPatient() ? SearchMode::ByPatient : SearchMode::ByStudy;
    request.namePattern = pattern;
    request.patientId = txtSearch_[1]->text();
    if (request.mode == SearchMode::ByStudy)
        request.period = selectedPeriod();
    // Has to be set before showDateHeader(), which reads it to choose the title.
    shownMode_ = request.mode;
    showDateHeader();
    // Set again for each search, so a language changed since the last one takes effect here.
    model_->setLocale(InterfaceLocale(parts_.settings.language));
    model_->Search(request, kSearchLocation);
}

void DatabaseTab::ColumnHeaderClick(int column) {
    // The column is identified by its key rather than its title, which differs between languages.
    // A key without a sort type makes the click do nothing.
    const QString key =
        model_->headerData(column, Qt::Horizontal, SearchResultModel::ColumnKeyRole).toString();
    const std::optional<SearchResultModel::SortType> type = SearchResultModel::SortTypeOfKey(key);
    if (!type)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool sorted = model_->SortByColumn(column, *type, &error);
    // Override cursors stack, so this must run on success and failure alike, and before the error
    // box opens, which would otherwise show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!sorted) {
        if (hooks_.showError)
            hooks_.showError(this, QStringLiteral("Runtime error -1: \r\n") + error);
        return;
    }
    // Reached only after a successful sort, so the arrow keeps its former state when sorting
    // fails. The direction is read from the model, which decides it.
    lvDatabase_->header()->setSortIndicatorShown(true);
    lvDatabase_->header()->setSortIndicator(column, model_->lastSortOrder());
}

void DatabaseTab::showContextMenu(const QPoint& at) {
    const QModelIndex index = lvDatabase_->indexAt(at);
    if (!index.isValid())
        return;
    // The menu actions read the selection, so the row under the pointer has to be selected before
    // the menu opens.
    lvDatabase_->setCurrentIndex(index);
    // The position arrives in viewport coordinates; mapping it from the tree view itself would be
    // off by the header's height.
    popDb_->popup(lvDatabase_->viewport()->mapToGlobal(at));
}

void DatabaseTab::PopDBSet_Click() {
    const QModelIndexList selected = lvDatabase_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int n = selected.first().row();
    const SearchRow& row = model_->row(n);
    // The study UID of whichever patient was current must not carry over to the one being set.
    parts_.session.CurrentStudyUID.clear();
    // The tag holds birth date and sex joined by "|": "2015-04-02|m" gives 2015-04-02 and M.
    // value() returns an empty string for a missing part, so a short tag clears the field instead
    // of failing.
    const QStringList tag = model_->tag(n).split(QLatin1Char('|'));
    PatientFieldModel& fields = parts_.session.fields();
    fields.setValue(PatientField::OwnerName, row.ownerName);
    fields.setValue(PatientField::PatientId, row.patientId);
    fields.setValue(PatientField::PatientName, row.patientName);
    fields.setValue(PatientField::BirthDate, tag.value(0));
    fields.setValue(PatientField::Sex, tag.value(1).toUpper());
    // The caption names the patient the next image is stored for.
    parts_.session.ShowPatientInCaption(row.patientId, row.ownerName, row.patientName);
}

// Serves the double click and the "Open image list" action. The action can fire with nothing
// selected, which is logged rather than shown.
void DatabaseTab::lvDatabase_DblClick() {
    const QModelIndexList selected = lvDatabase_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        parts_.log.LogError(-1, QStringLiteral("No row of the search result is selected"),
                            QStringLiteral("MainForm lvDatabase_DblClick"));
        return;
    }
    // The patient is identified by ID and both names together, since IDs need not be unique.
    const SearchRow& row = model_->row(selected.first().row());
    ImageListQuery query{row.patientId, row.ownerName, row.patientName, std::nullopt};
    // In patient mode the date column is a date of birth, which selects no study.
    if (shownMode_ == SearchMode::ByStudy)
        query.studyDate = row.date;
    const QString caption = row.ownerName + QStringLiteral(", ") + row.patientName +
                            QStringLiteral(" - ") + row.patientId;
    // One window serves all rows: it is made on first use and loaded anew afterwards. Once it has
    // been destroyed, the QPointer reads null and the next call makes another.
    if (!imagesForm_) {
        imagesForm_ =
            new ImagesForm({parts_.session.database(), parts_.paths, parts_.store, parts_.language,
                            parts_.messages, parts_.log, parts_.settings.language, parts_.audit},
                           hooks_.images, window());
    }
    imagesForm_->Load(query, caption);
    imagesForm_->show();
    // A window that is already open may lie behind others, and show() alone would not bring it
    // forward.
    imagesForm_->raise();
    imagesForm_->activateWindow();
}

bool DatabaseTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cboPeriod_ && event->type() == QEvent::KeyPress) {
        // Typing into the period box is ignored; only a listed entry can be chosen.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Returning true swallows the key, Space included. Arrow keys carry no text, and Enter or
        // Tab no printable one, so moving through the list by keyboard still works.
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace torvelle
