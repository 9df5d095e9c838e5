// The result list of the database search: rows read page by page as the list scrolls, sorted by
// any column on request.
#pragma once

#include "core/HeaderedTableModel.h"
#include "database/PatientSearch.h"

#include <QLocale>
#include <QStringList>
#include <functional>

namespace torvelle {

class PatientDatabase;

class SearchResultModel : public HeaderedTableModel {
    Q_OBJECT
public:
    enum Column { IdColumn = 0, OwnerColumn = 1, PatientColumn = 2, DateColumn = 3 };
    enum Role {
        // The row's hidden tag: date of birth, "|", sex (12.05.2004|M).
        TagRole = Qt::UserRole + 1,
        // Of a column header: its key, which decides how the column sorts ("ID", "Lastname",
        // "Firstname", "studydate").
        ColumnKeyRole,
    };
    // How a column sorts: by text in the language's order, by number, by date (OrderKeys.h).
    enum class SortType { Text = 0, Number = 1, Date = 2 };

    // Pages are about three screens of rows, so that a page is read in a few milliseconds
    // however long the result. The list view reads one page beyond the first when it lays the
    // list out; scrolling to the end reads the next.
    static constexpr int kFirstPage = 128;
    static constexpr int kLaterPage = 128;

    explicit SearchResultModel(PatientDatabase& db, QObject* parent = nullptr);

    // Empties the list and reads the first page of the request. False when the statement failed
    // (logged under location); the list is then empty.
    bool Search(const SearchRequest& request, const QString& location);
    const SearchRequest& request() const { return request_; }
    // Every row of the result has been read.
    bool complete() const { return complete_; }
    const SearchRow& row(int n) const { return rows_.at(n); }
    QString tag(int n) const;

    // Sorts by a column (SortListView): every call reverses the direction, one direction for all
    // columns, the first call sorts ascending. The database gives the sorted result page by page
    // from the column's index, so a sort costs one page however long the result. False when the
    // first page could not be read; *error then describes why and the list is as it was.
    bool SortByColumn(int column, QString* error = nullptr);
    // The sort type of a column key; nothing for a key that does not sort.
    static std::optional<SortType> SortTypeOfKey(const QString& key);
    Qt::SortOrder lastSortOrder() const { return sortOrder_; }

    // Writes the patients' sort keys for a locale (PrepareOrderKeys) and says whether it could.
    // A header click after an update of the program, or of the interface language, writes every
    // patient's keys: seconds for a million, so the workstation hands in a writer that runs on
    // its job runner with a connection of its own. Without one the sort writes them itself.
    using KeyWriter = std::function<bool(const QLocale&)>;
    void setKeyWriter(KeyWriter writer) { keyWriter_ = std::move(writer); }

    // Names sort in the order of this locale (German: ä with a; Swedish: å, ä, ö after z); dates
    // of birth are read in its forms.
    void setLocale(const QLocale& locale) { locale_ = locale; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A header's text, or its key (ColumnKeyRole).
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    std::optional<SearchPage> readPage(int limit);
    QString cell(const SearchRow& r, int column) const;

    PatientDatabase& db_;
    SearchRequest request_;
    QString location_;
    QList<SearchRow> rows_;
    std::optional<SearchCursor> cursor_;
    bool complete_ = true;
    bool failed_ = false; // a page could not be read since the search began
    bool notifying_ = false;
    KeyWriter keyWriter_;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    QLocale locale_;
};

// Compares two cells as the number sort does; negative, zero or positive. Exposed for tests.
// Texts that are whole or decimal numbers compare by value (of any length) and come before
// other texts.
int CompareNumberTexts(const QString& a, const QString& b);

} // namespace torvelle
