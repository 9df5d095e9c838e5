/*
 * Lists the images a query finds, previews the current one, and opens or deletes the selected
 * ones. Load reads the rows from the database into model_; from there the preview, the opening and
 * the deletion each find their image by the UID of its row. Files are located through
 * parts_.paths, while the study strip and the delete question are reached through hooks_. The
 * window is closed through cmdClose_Click, which stores its position first, and then deletes
 * itself. What parts_ refers to must outlive it.
 */
#include "database/ui/ImagesForm.h"

#include "core/AppPaths.h"
#include "core/AuditTrail.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/Texts.h"
#include "core/ui/ApplyWindowTexts.h"
#include "database/DateText.h"
#include "database/ImageDeletion.h"
#include "database/ImageListModel.h"
#include "database/PatientDatabase.h"
#include "database/ThumbnailLoader.h"
#include "database/ui/ImagesFormTexts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableView>

namespace torvelle {

namespace {

const QString kLoadLocation = QStringLiteral("ImagesForm Form_Load");
const QString kDeleteLocation = QStringLiteral("ImagesForm lvImgList_KeyDown");
// Twips per pixel at 96 dpi: 1440 / 96. The stored window rectangle is in twips, the widgets work
// in pixels.
constexpr int kTwips = 15;
// Without a stored rectangle the window opens wide enough for every column in the 14-point grid
// font (the designed 8910 x 4215 twips cut the archived column off); the preview is as designed,
// 1935 x 2055 twips.
constexpr QSize kDesignedSize(760, 330);
// This comes to 129 x 137 pixels.
constexpr QSize kPreviewSize(1935 / kTwips, 2055 / kTwips);

// The two icons of the archived column: a grey ring (not yet) and a green disc with a tick.
QIcon ArchivedIcon(bool archived) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (archived) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 170, 0));
        p.drawEllipse(1, 1, 14, 14);
        p.setPen(QPen(Qt::white, 2));
        p.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 5)}));
    } else {
        // The pen is 2 wide and centred on the outline, so this circle covers 1 to 15 in both
        // directions, the same extent as the green disc.
        p.setPen(QPen(QColor(140, 140, 140), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(2, 2, 12, 12);
    }
    return QIcon(pixmap);
}

} // namespace

std::function<bool(QWidget*, const QString&)> ImagesForm::MessageBoxConfirm(const QString& title) {
    return [title](QWidget* parent, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
}

// The texts need the widgets, so buildControls comes first. The designed size is set before
// restoreRectangle, which replaces it only when a usable rectangle is stored. The grid stays empty
// until Load is called.
ImagesForm::ImagesForm(Parts parts, Hooks hooks, QWidget* owner)
    : QDialog(owner), parts_(parts), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("ImagesForm"));
    // The window must be created with new, and a pointer to it is no longer valid once it has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // Without a close box: the window is left with Close.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (owner)
        setWindowIcon(owner->windowIcon());
    buildControls();
    applyTexts();
    resize(kDesignedSize);
    restoreRectangle();
}

ImagesForm::~ImagesForm() = default;

void ImagesForm::buildControls() {
    // Rows twice the height of the 14-point font, the thumbnail filling the row.
    QFont gridFont(QStringLiteral("Arial"), 14);
    // At 96 dpi this is 2 * 14 * 96 / 72 = 37.3, rounded to 37 pixels, which leaves 33 for the
    // thumbnail and a small margin around it.
    const int rowHeight = qRound(2 * 14 * logicalDpiY() / 72.0);
    thumbnails_ =
        new ThumbnailLoader(parts_.paths.dcmImg(), QSize(rowHeight - 4, rowHeight - 4), this);
    model_ = new ImageListModel(thumbnails_, this);
    model_->setLocale(InterfaceLocale(parts_.interfaceLanguage));
    model_->setArchivedIcons(ArchivedIcon(false), ArchivedIcon(true));

    lvImgList_ = new QTableView;
    lvImgList_->setObjectName(QStringLiteral("lvImgList"));
    lvImgList_->setModel(model_);
    lvImgList_->setFont(gridFont);
    lvImgList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvImgList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvImgList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvImgList_->setIconSize(QSize(rowHeight - 4, rowHeight - 4));
    lvImgList_->verticalHeader()->hide();
    lvImgList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvImgList_->verticalHeader()->setDefaultSectionSize(rowHeight);
    lvImgList_->horizontalHeader()->setStretchLastSection(true);
    // The UID is kept in the model for the code to look up, but the operator does not see it. The
    // column exists only once the model is set, so this has to follow setModel.
    lvImgList_->setColumnHidden(ImageListModel::UidColumn, true);
    lvImgList_->setWordWrap(false);
    lvImgList_->installEventFilter(this);
    connect(lvImgList_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { lvImgList_DblClick(index.row()); });
    // setModel creates the selection model, so it must come before this. Setting another model
    // later would bring a new selection model without this connection.
    connect(lvImgList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showPreview(); });

    picPreview_ = new QLabel;
    picPreview_->setObjectName(QStringLiteral("picPreview"));
    picPreview_->setFixedSize(kPreviewSize);
    picPreview_->setAlignment(Qt::AlignCenter);
    picPreview_->setStyleSheet(QStringLiteral("#picPreview { background: black; }"));

    cmdOpen_ = new QPushButton(QStringLiteral("Open"));
    cmdOpen_->setObjectName(QStringLiteral("cmdOpen"));
    // Close stays the button for the Enter key even while Open has the focus.
    cmdOpen_->setAutoDefault(false);
    cmdClose_ = new QPushButton(QStringLiteral("Close"));
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    cmdClose_->setDefault(true);
    connect(cmdOpen_, &QPushButton::clicked, this, &ImagesForm::cmdOpen_Click);
    connect(cmdClose_, &QPushButton::clicked, this, &ImagesForm::cmdClose_Click);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(picPreview_, 0, 0, Qt::AlignTop);
    layout->addWidget(lvImgList_, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOpen_);
    buttons->addWidget(cmdClose_);
    layout->addLayout(buttons, 1, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
}

void ImagesForm::applyTexts() {
    ApplyWindowTexts(*this, parts_.language, kImagesFormTexts, parts_.log, kLoadLocation);
}

// Leaves the designed size and the default position when no usable rectangle is stored.
void ImagesForm::restoreRectangle() {
    const WindowRect rect =
        GetWindowSettings(parts_.store, QStringLiteral("ImageListForm"), parts_.log);
    if (!rect.usable())
        return;
    // move places the outer frame while resize sets the area inside it; cmdClose_Click stores the
    // rectangle in the same mixed form.
    move(rect.left / kTwips, rect.top / kTwips);
    resize(rect.width / kTwips, rect.height / kTwips);
}

void ImagesForm::Load(const ImageListQuery& query, const QString& caption) {
    query_ = query;
    setWindowTitle(caption);
    // Load can run again on an open window, so the thumbnails and the preview of the previous
    // query go first.
    thumbnails_->clear();
    picPreview_->clear();
    PatientDatabase& db = parts_.database;
    QList<ImageListRow> rows;
    // A failing query leaves the grid empty; it has been logged.
    if (db.EnsureOpen(kLoadLocation)) {
        if (std::optional<QList<ImageListRow>> read = ImagesOfPatient(db, query, kLoadLocation))
            rows = std::move(*read);
    }
    // The database is closed whether or not the query worked; the rows have been copied out by
    // then.
    db.close();
    model_->setRows(rows);
    // The number column is measured, not fitted: fitting would ask every row for its thumbnail
    // and read them all at once.
    const QFontMetrics metrics(lvImgList_->font());
    // The row count stands for the widest number in the column. With 120 rows the width is the
    // icon, the text "120" and 24 pixels of margin.
    lvImgList_->setColumnWidth(ImageListModel::NumberColumn,
                               lvImgList_->iconSize().width() +
                                   metrics.horizontalAdvance(QString::number(rows.size())) + 24);
    for (int c = ImageListModel::DateTimeColumn; c <= ImageListModel::ArchivedColumn; ++c)
        lvImgList_->resizeColumnToContents(c);
}

// Shows the thumbnail of the current row, which need not be the only one selected. No current row,
// an empty UID, and a thumbnail that is absent or does not load all end in an empty preview.
void ImagesForm::showPreview() {
    const QModelIndex current = lvImgList_->selectionModel()->currentIndex();
    const QString uid = current.isValid() ? model_->uid(current.row()) : QString();
    const QString path = parts_.paths.thumbnail(uid);
    QPixmap picture;
    if (!uid.isEmpty() && QFileInfo::exists(path))
        picture.load(path);
    if (picture.isNull()) {
        picPreview_->clear();
        return;
    }
    // Pictures are scaled down but never up: 258 x 200 becomes 129 x 100, while a smaller one is
    // shown at its own size in the middle.
    picPreview_->setPixmap(
        picture.size().width() > kPreviewSize.width() ||
                picture.size().height() > kPreviewSize.height()
            ? picture.scaled(kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : picture);
}

bool ImagesForm::openImage(const QString& uid, const QString& location) {
    const QString path = parts_.paths.storedImage(uid);
    const QString staged = parts_.paths.stagedImage(uid);
    // A staged save whose replacement was interrupted: its copy is the newest the image has.
    if (!QFileInfo::exists(path) && QFileInfo::exists(staged) && !QFile::rename(staged, path))
        parts_.log.LogError(-1, QStringLiteral("Cannot move %1 to %2").arg(staged, path), location);
    // The hook is called even when the move has failed, so it must cope with a path that has no
    // file. Without a hook the result is false.
    return hooks_.openImage && hooks_.openImage(path);
}

void ImagesForm::lvImgList_DblClick(int row) {
    const QString location = QStringLiteral("ImagesFrom lvImgList_DblClick");
    // A row outside the list is logged and opens nothing; an invalid index arrives here as row -1.
    if (row < 0 || row >= model_->rowCount()) {
        parts_.log.LogError(-1, QStringLiteral("No image under the pointer"), location);
        return;
    }
    openImage(model_->uid(row), location);
}

void ImagesForm::cmdOpen_Click() {
    const QString location = QStringLiteral("ImagesFrom cmdOpen_Click");
    QModelIndexList selected = lvImgList_->selectionModel()->selectedRows();
    // selectedRows promises no order; sorting makes the images open from top to bottom as listed.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // The UIDs are copied out first because a model index may go stale if the list changes while
    // the images are opening.
    QStringList uids;
    for (const QModelIndex& index : selected)
        uids.append(model_->uid(index.row()));
    // Each open reads its file on the job runner, whose wait keeps the window painting; input
    // waits until the last one is open, so nothing the operator does runs between two of them.
    cmdOpen_->setEnabled(false);
    for (const QString& uid : uids)
        openImage(uid, location);
    cmdOpen_->setEnabled(true);
}

void ImagesForm::DeleteSelectedImages() {
    QStringList uids;
    // The UIDs are gathered before anything is deleted, since removeUid shifts the rows under the
    // indexes. An image listed in two selected rows is taken once.
    for (const QModelIndex& index : lvImgList_->selectionModel()->selectedRows()) {
        const QString uid = model_->uid(index.row());
        if (!uids.contains(uid))
            uids.append(uid);
    }
    if (uids.isEmpty())
        return;
    // Without a confirmDelete hook nothing is deleted.
    if (!hooks_.confirmDelete || !hooks_.confirmDelete(this, parts_.messages.message(44)))
        return;
    PatientDatabase& db = parts_.database;
    // The database stays open for the whole run and is closed after the loop, also when a refusal
    // ends it early.
    db.OpenDatabase();
    for (qsizetype i = 0; i < uids.size(); ++i) {
        const QString& uid = uids.at(i);
        // The strip lets go of the image before its files go.
        if (hooks_.removeFromStrip)
            hooks_.removeFromStrip(uid);
        const DeletionOutcome outcome =
            DeleteStoredImage(parts_.paths, db, parts_.log, uid, kDeleteLocation);
        // The row goes and the audit entry is written only after a completed deletion. Outcomes
        // other than the two handled here leave the row in the list and go on to the next image.
        if (outcome == DeletionOutcome::Deleted) {
            model_->removeUid(uid);
            if (parts_.audit)
                parts_.audit->Record({.action = QStringLiteral("ImageDeleted"),
                                      .patientId = query_.patientId,
                                      .instanceUids = {uid},
                                      .detail = QStringLiteral("by the operator")});
        } else if (outcome == DeletionOutcome::DatabaseFailed) {
            // Each further image would wait for the same lock; they stay, and the list says so.
            if (i + 1 < uids.size())
                parts_.log.LogError(-1,
                                    QStringLiteral("%1 more images not deleted: the database "
                                                   "refused the deletion")
                                        .arg(uids.size() - i - 1),
                                    kDeleteLocation);
            // With five images selected and the second refused, i is 1 and the log reports 5 - 1 -
            // 1 = 3 more. Those three keep their rows and their strip slots.
            break;
        }
    }
    db.CloseDatabase();
    // The current row may now be another image or none, so the preview is drawn anew instead of
    // relying on the row-change signal.
    showPreview();
}

bool ImagesForm::eventFilter(QObject* watched, QEvent* event) {
    // The event type is checked before the cast, which is valid for key events only. Delete is
    // used up here; other keys go on to the grid.
    if (watched == lvImgList_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteSelectedImages();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ImagesForm::cmdClose_Click() {
    // The position comes from the outer frame and the size from the inside, as restoreRectangle
    // applies them. Storing the frame's size instead would make the window grow by its borders
    // each time. A left edge at 100 pixels is stored as 1500.
    const QRect frame = frameGeometry();
    SaveWindowSettings(
        parts_.store, QStringLiteral("ImageListForm"),
        {frame.left() * kTwips, frame.top() * kTwips, width() * kTwips, height() * kTwips});
    // The base class is named on purpose: the reject of this class calls cmdClose_Click, so a
    // plain call would recurse without end.
    QDialog::reject();
}

// Routing this through cmdClose_Click stores the rectangle for Escape as well.
void ImagesForm::reject() {
    cmdClose_Click();
}

} // namespace torvelle
