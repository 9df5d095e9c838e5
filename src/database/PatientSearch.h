// The patient and study search, read page by page in its order so the first screen never waits
// for the whole result.
#pragma once

#include "database/Statements.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace torvelle {

class PatientDatabase;

enum class SearchMode { ByPatient, ByStudy };

// A column the operator sorted the result by; the date column is the date of birth (patient
// mode) or the study day (study mode).
enum class SortColumn { Id, Owner, Patient, Date };
struct SearchSort {
    SortColumn column = SortColumn::Owner;
    bool descending = false;
};

struct SearchRequest {
    SearchMode mode = SearchMode::ByPatient;
    // The owner-name pattern as the search built it: "%" is the only wildcard, letter case is
    // ignored in every alphabet.
    QString namePattern = QStringLiteral("%");
    QString patientId; // empty: any ID
    // Study mode only: the study days; empty means every day.
    std::optional<StudyPeriod> period;
    // Nothing: by owner name (letter case ignored), patient name, ID and the remaining columns.
    // A sort reads the order keys, which PrepareOrderKeys must have made for the list's locale.
    std::optional<SearchSort> sort;
};

// One result row. date is the date of birth (patient mode) or the study day as stored
// (yyyy-MM-dd, study mode).
struct SearchRow {
    QString patientId;
    QString ownerName;
    QString patientName;
    QString date;
    QString birthDate;
    QString sex;
    bool operator==(const SearchRow&) const = default;
};

// Where the next page starts: the order values of the last row read.
struct SearchCursor {
    QVariantList values;
};

struct SearchPage {
    QList<SearchRow> rows;
    SearchCursor last;     // of the last row; meaningful when rows is not empty
    bool complete = false; // no rows follow these
};

// The rows that follow after (from the start when empty), at most limit of them, in the request's
// order, so that every page continues exactly where the previous one ended and starts where the
// index holds the cursor, never rescanning the rows before it. Each page is its own short
// statement: no read lock is held between pages, so images are recorded while the operator scrolls.
// Nothing on failure (logged under location). The connection must be open.
std::optional<SearchPage> FetchSearchPage(PatientDatabase& db, const SearchRequest& request,
                                          const std::optional<SearchCursor>& after, int limit,
                                          const QString& location);

// The statement FetchSearchPage runs and its values in order (limit -1: no limit), for
// comparing with other programs on the same file.
struct SearchStatement {
    QString text;
    QVariantList values;
};
SearchStatement BuildSearchStatement(bool hasNameKey, const SearchRequest& request,
                                     const std::optional<SearchCursor>& after, int limit);

// The whole result, page after page.
std::optional<QList<SearchRow>>
FetchAllSearchRows(PatientDatabase& db, const SearchRequest& request, const QString& location);

// The folded owner-name range a pattern's literal start selects: key >= low and, when high is
// set, key < high. The rest of the pattern as a GLOB of the folded name, empty when the range
// says it all. Exposed for tests.
struct NameRange {
    QString low;
    std::optional<QString> high;
    QString glob;
};
NameRange NameRangeOf(const QString& namePattern);

} // namespace torvelle
