#include "database/SearchResultModel.h"

#include "database/DateText.h"
#include "database/PatientDatabase.h"

#include <QCollator>
#include <QRegularExpression>
#include <algorithm>
#include <numeric>

namespace torvelle {

namespace {

const char* const kColumnKeys[] = {"ID", "Lastname", "Firstname", "studydate"};

struct Number {
    bool negative = false;
    QString whole;    // without leading zeros
    QString fraction; // without trailing zeros
};

std::optional<Number> ReadNumber(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([+-]?)(\d+)(?:[.,](\d+))?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Number n;
    n.whole = m.captured(2);
    while (n.whole.size() > 1 && n.whole.front() == QLatin1Char('0'))
        n.whole.remove(0, 1);
    n.fraction = m.captured(3);
    while (!n.fraction.isEmpty() && n.fraction.back() == QLatin1Char('0'))
        n.fraction.chop(1);
    n.negative = m.captured(1) == QLatin1String("-") &&
                 (n.whole != QLatin1String("0") || !n.fraction.isEmpty());
    return n;
}

int CompareMagnitude(const Number& a, const Number& b) {
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int c = a.whole.compare(b.whole))
        return c;
    return a.fraction.compare(b.fraction); // digits only, no trailing zeros: text order is value
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// A sort date of a cell: the study day as stored, or a date of birth as typed or stored.
std::optional<QDate> SortDate(const QString& text, const QLocale& locale) {
    if (const std::optional<QDate> iso = ReadIsoDate(text); iso && text.trimmed().size() == 10)
        return iso;
    return ReadBirthDate(text, locale);
}

} // namespace

int CompareNumberTexts(const QString& a, const QString& b) {
    const std::optional<Number> x = ReadNumber(a), y = ReadNumber(b);
    if (x && y) {
        if (x->negative != y->negative)
            return x->negative ? -1 : 1;
        const int magnitude = Sign(CompareMagnitude(*x, *y));
        return x->negative ? -magnitude : magnitude;
    }
    if (x || y)
        return x ? -1 : 1;
    return Sign(a.compare(b));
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
    return !parent.isValid() && !complete_;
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

bool SearchResultModel::readRest() {
    while (!complete_)
        fetchMore({});
    return !failed_;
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

bool SearchResultModel::SortByColumn(int column, SortType type, QString* error) {
    sortOrder_ = sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (column < 0 || column >= columnCount())
        return true;
    if (!readRest()) {
        if (error)
            *error =
                QStringLiteral("The rest of the result could not be read from %1").arg(db_.path());
        return false;
    }

    // Keys once per row, then a stable sort of the row numbers: equal cells keep their order.
    const qsizetype n = rows_.size();
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::function<int(int, int)> compare;
    QCollator collator(locale_);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> textKeys;
    std::vector<std::optional<QDate>> dates;
    QStringList cells;
    cells.reserve(n);
    for (const SearchRow& r : rows_)
        cells.append(cell(r, column));
    switch (type) {
    case SortType::Text:
        textKeys.reserve(size_t(n));
        for (const QString& c : cells)
            textKeys.push_back(collator.sortKey(c));
        compare = [&](int a, int b) {
            return Sign(textKeys[size_t(a)].compare(textKeys[size_t(b)]));
        };
        break;
    case SortType::Number:
        compare = [&](int a, int b) { return CompareNumberTexts(cells[a], cells[b]); };
        break;
    case SortType::Date:
        dates.reserve(size_t(n));
        for (const QString& c : cells)
            dates.push_back(SortDate(c, locale_));
        compare = [&](int a, int b) {
            const std::optional<QDate>&x = dates[size_t(a)], &y = dates[size_t(b)];
            if (x && y)
                return Sign(int(x->toJulianDay() - y->toJulianDay()));
            if (x || y)
                return x ? -1 : 1; // dates before other texts
            return Sign(cells[a].compare(cells[b]));
        };
        break;
    }
    const bool ascending = sortOrder_ == Qt::AscendingOrder;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compare(a, b);
        return ascending ? c < 0 : c > 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<SearchRow> sorted;
    sorted.reserve(n);
    std::vector<int> newRow(static_cast<size_t>(n));
    for (int i = 0; i < int(n); ++i) {
        sorted.append(rows_[order[size_t(i)]]);
        newRow[size_t(order[size_t(i)])] = i;
    }
    rows_ = std::move(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(this->index(newRow[size_t(index.row())], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
