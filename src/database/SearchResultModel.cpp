#include "database/SearchResultModel.h"

#include "database/DateText.h"
#include "database/OrderKeys.h"
#include "database/PatientDatabase.h"

namespace torvelle {

namespace {

const char* const kColumnKeys[] = {"ID", "Lastname", "Firstname", "studydate"};

int Sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

int CompareNumberTexts(const QString& a, const QString& b) {
    return Sign(NumberOrderKey(a).compare(NumberOrderKey(b)));
}

SearchResultModel::SearchResultModel(PatientDatabase& db, QObject* parent)
    : HeaderedTableModel({QStringLiteral("ID"), QStringLiteral("Owner Name"),
                          QStringLiteral("Patient Name"), QStringLiteral("Date of Birth")},
                         parent),
      db_(db), locale_(QLocale::system()) {}

std::optional<SearchPage> SearchResultModel::readPage(int limit) {
    // The search opens the connection when it finds it closed and closes it at its end; each
    // page is one such search.
    std::optional<SearchPage> page;
    if (db_.EnsureOpen(location_))
        page = FetchSearchPage(db_, request_, cursor_, limit, location_);
    db_.close();
    if (page) {
        cursor_ = page->last;
        complete_ = page->complete;
    } else {
        complete_ = true; // a failing statement is not tried again on every scroll
        failed_ = true;
    }
    return page;
}

bool SearchResultModel::Search(const SearchRequest& request, const QString& location) {
    beginResetModel();
    request_ = request;
    location_ = location;
    rows_.clear();
    cursor_.reset();
    complete_ = false;
    failed_ = false;
    const std::optional<SearchPage> page = readPage(kFirstPage);
    if (page)
        rows_ = page->rows;
    endResetModel();
    return page.has_value();
}

bool SearchResultModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !complete_ && !notifying_;
}

void SearchResultModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    const std::optional<SearchPage> page = readPage(kLaterPage);
    if (!page || page->rows.isEmpty())
        return;
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + page->rows.size() - 1));
    rows_.append(page->rows);
    endInsertRows();
}

QString SearchResultModel::tag(int n) const {
    const SearchRow& r = rows_.at(n);
    return r.birthDate + QLatin1Char('|') + r.sex;
}

QString SearchResultModel::cell(const SearchRow& r, int column) const {
    switch (column) {
    case IdColumn:
        return r.patientId;
    case OwnerColumn:
        return r.ownerName;
    case PatientColumn:
        return r.patientName;
    case DateColumn:
        return r.date;
    default:
        return {};
    }
}

std::optional<SearchResultModel::SortType> SearchResultModel::SortTypeOfKey(const QString& key) {
    if (key == QLatin1String("Lastname") || key == QLatin1String("Firstname"))
        return SortType::Text;
    if (key == QLatin1String("ID"))
        return SortType::Number;
    if (key == QLatin1String("studydate"))
        return SortType::Date;
    return std::nullopt;
}

bool SearchResultModel::SortByColumn(int column, QString* error) {
    sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (column < 0 || column >= columnCount())
        return true;
    constexpr SortColumn kColumns[] = {SortColumn::Id, SortColumn::Owner, SortColumn::Patient,
                                       SortColumn::Date};
    SearchRequest sorted = request_;
    sorted.sort = SearchSort{kColumns[column], sortOrder_ == Qt::DescendingOrder};
    std::optional<SearchPage> page;
    const bool keys = keyWriter_
                          ? keyWriter_(locale_)
                          : db_.EnsureOpen(location_) && PrepareOrderKeys(db_, locale_, location_);
    if (keys && db_.EnsureOpen(location_))
        page = FetchSearchPage(db_, sorted, std::nullopt, kFirstPage, location_);
    db_.close();
    if (!page) {
        complete_ = true; // a failing statement is not tried again on every scroll
        failed_ = true;
        if (error)
            *error = QStringLiteral("The sorted result could not be read from %1").arg(db_.path());
        return false;
    }
    // A new first page in a new order; no row keeps its place, so no index into the list stays.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    changePersistentIndexList(before, QModelIndexList(before.size()));
    request_ = sorted;
    rows_ = page->rows;
    cursor_ = page->last;
    complete_ = page->complete;
    // A view that is told of the change asks for more only after it; a page read from inside
    // the notification would change the list while the views are still taking it in.
    notifying_ = true;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    notifying_ = false;
    return true;
}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int SearchResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= 4)
        return {};
    const SearchRow& r = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // A study day is stored as ISO text and shown as the interface language writes dates;
        // a date of birth is shown as it is kept.
        if (index.column() == DateColumn && request_.mode == SearchMode::ByStudy)
            if (const std::optional<QDate> day = ReadIsoDate(r.date))
                return RegionalShortDate(*day, locale_);
        return cell(r, index.column());
    case TagRole:
        return tag(index.row());
    default:
        return {};
    }
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == ColumnKeyRole)
        return isHeader(section, orientation) ? QVariant(QLatin1String(kColumnKeys[section]))
                                              : QVariant();
    return HeaderedTableModel::headerData(section, orientation, role);
}

} // namespace torvelle
