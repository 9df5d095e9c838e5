#include "database/PatientSearch.h"

#include "database/DateText.h"
#include "database/NameKey.h"
#include "database/PatientDatabase.h"

#include <QSqlQuery>

namespace torvelle {

namespace {

// The next text after every text that starts with prefix, in code point order (which is the
// order SQLite compares UTF-8 text in); nothing when no such text exists.
std::optional<QString> Successor(const QString& prefix) {
    QList<uint> points = prefix.toUcs4();
    while (!points.isEmpty()) {
        uint last = points.takeLast();
        if (last >= 0x10FFFF)
            continue;
        ++last;
        if (last >= 0xD800 && last <= 0xDFFF)
            last = 0xE000;
        points.append(last);
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                 points.size());
    }
    return std::nullopt;
}

// "%" becomes GLOB's "*"; GLOB's own wildcards stand for themselves.
QString ToGlob(const QString& folded) {
    QString glob;
    glob.reserve(folded.size() + 8);
    for (const QChar c : folded) {
        if (c == QLatin1Char('%'))
            glob.append(QLatin1Char('*'));
        else if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            glob.append(QLatin1Char('[')).append(c).append(QLatin1Char(']'));
        else
            glob.append(c);
    }
    return glob;
}

QString Text(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

// The columns a page is ordered by, all of them selected ahead of the shown ones. The last makes
// every row's place unique (in study mode equal rows, one per image of a day, are kept once by
// FetchSearchPage). Unsorted, the first is the owner name as compared; sorted, it is the
// column's order key, and the index of that key gives the order.
QStringList OrderColumns(const SearchRequest& request, const QString& key) {
    const bool byPatient = request.mode == SearchMode::ByPatient;
    if (!request.sort)
        return {key,
                QStringLiteral("p.FirstName"),
                QStringLiteral("p.PATID"),
                QStringLiteral("p.LastName"),
                QStringLiteral("p.Birthdate"),
                QStringLiteral("p.Sex"),
                byPatient ? QStringLiteral("p.rowid") : QStringLiteral("i.StudyDate")};
    const SortColumn column = request.sort->column;
    if (column == SortColumn::Date && !byPatient)
        return {QStringLiteral("i.StudyDate"), QStringLiteral("i.FKeyPatID1"),
                QStringLiteral("p.rowid")};
    const QString orderKey = column == SortColumn::Id        ? QStringLiteral("p.IdOrder")
                             : column == SortColumn::Owner   ? QStringLiteral("p.OwnerOrder")
                             : column == SortColumn::Patient ? QStringLiteral("p.PatientOrder")
                                                             : QStringLiteral("p.BirthOrder");
    if (byPatient)
        return {orderKey, QStringLiteral("p.rowid")};
    return {orderKey, QStringLiteral("p.rowid"), QStringLiteral("i.StudyDate")};
}

// The columns a row shows, selected after the order columns.
QString ShownColumns(SearchMode mode) {
    return mode == SearchMode::ByPatient
               ? QStringLiteral("p.FirstName, p.PATID, p.LastName, p.Birthdate, p.Sex")
               : QStringLiteral("p.FirstName, p.PATID, p.LastName, p.Birthdate, p.Sex, "
                                "i.StudyDate");
}

// Rows after the cursor in the page order, NULL first as SQLite sorts it ascending and last
// descending: c1 > v1 OR (c1 IS v1 AND (c2 > v2 OR (...))). A NULL value is written into the
// text (never bound), so that "> NULL" reads as "IS NOT NULL".
QString AfterCondition(const QStringList& columns, const QVariantList& values, int from,
                       bool descending, QVariantList& bound) {
    const QString& column = columns[from];
    const QVariant& value = values[from];
    QString beyond;
    if (value.isNull()) {
        beyond = descending ? QStringLiteral("0") : column + QStringLiteral(" IS NOT NULL");
    } else if (descending) {
        beyond = QStringLiteral("(%1 < ? OR %1 IS NULL)").arg(column);
        bound.append(value);
    } else {
        beyond = column + QStringLiteral(" > ?");
        bound.append(value);
    }
    if (from + 1 == columns.size())
        return beyond;
    QString equal;
    if (value.isNull()) {
        equal = column + QStringLiteral(" IS NULL");
    } else {
        equal = column + QStringLiteral(" = ?");
        bound.append(value);
    }
    return QStringLiteral("(%1 OR (%2 AND %3))")
        .arg(beyond, equal, AfterCondition(columns, values, from + 1, descending, bound));
}

SearchRow RowOf(const QSqlQuery& query, SearchMode mode, int shownFrom) {
    SearchRow row;
    row.patientName = Text(query.value(shownFrom));
    row.patientId = Text(query.value(shownFrom + 1));
    row.ownerName = Text(query.value(shownFrom + 2));
    row.birthDate = Text(query.value(shownFrom + 3));
    row.sex = Text(query.value(shownFrom + 4));
    row.date = mode == SearchMode::ByPatient ? row.birthDate : Text(query.value(shownFrom + 5));
    return row;
}

} // namespace

NameRange NameRangeOf(const QString& namePattern) {
    const QString folded = NameKey(namePattern);
    const qsizetype wildcard = folded.indexOf(QLatin1Char('%'));
    NameRange range;
    range.low = wildcard < 0 ? folded : folded.left(wildcard);
    range.high = range.low.isEmpty() ? std::nullopt : Successor(range.low);
    // A single "%" at the end is what the range says; anything else needs the whole pattern.
    if (wildcard < 0 || wildcard != folded.size() - 1)
        range.glob = ToGlob(folded);
    return range;
}

SearchStatement BuildSearchStatement(bool hasNameKey, const SearchRequest& request,
                                     const std::optional<SearchCursor>& after, int limit) {
    const bool byPatient = request.mode == SearchMode::ByPatient;
    const bool sorted = request.sort.has_value();
    const bool descending = sorted && request.sort->descending;
    const bool byDay = sorted && !byPatient && request.sort->column == SortColumn::Date;
    // A file that could not be brought up to date is searched as before, by comparing every
    // name; it gives the same rows, only slower.
    const QString key = hasNameKey ? QStringLiteral("p.LastNameKey") : QStringLiteral("p.LastName");
    const QStringList order = OrderColumns(request, key);

    QVariantList values;
    QStringList where;
    if (hasNameKey) {
        const NameRange range = NameRangeOf(request.namePattern);
        // Sorted, a name condition without an upper end would only tempt the planner away from
        // the order's index: "+" keeps it a plain filter.
        const QString filtered = sorted && !range.high ? QLatin1Char('+') + key : key;
        // Unsorted, a later page's cursor bound below is the lower end (it lies in the range):
        // with two lower ends SQLite may start the index at the range's, and every page would
        // read again all the rows before it.
        const bool cursorBound = !sorted && after && after->values.size() == order.size() &&
                                 !after->values.first().isNull();
        if (!cursorBound) {
            where.append(filtered + QStringLiteral(" >= ?"));
            values.append(range.low);
        }
        if (range.high) {
            where.append(key + QStringLiteral(" < ?"));
            values.append(*range.high);
        }
        if (!range.glob.isEmpty()) {
            where.append(key + QStringLiteral(" GLOB ?"));
            values.append(range.glob);
        }
    } else {
        where.append(QStringLiteral("p.LastName LIKE ? ESCAPE '\\'"));
        values.append(EscapeLikePattern(request.namePattern));
    }
    if (!request.patientId.isEmpty()) {
        where.append(QStringLiteral("p.PATID = ?"));
        values.append(request.patientId);
    }

    // One patient's rows are few: the planner picks the way to them and sorts what they give.
    const QString join = sorted && !request.patientId.isEmpty() ? QStringLiteral("JOIN")
                                                                : QStringLiteral("CROSS JOIN");
    QString from;
    if (byPatient) {
        from = QStringLiteral("Patient p");
    } else if (byDay) {
        // By day: walk the images' day index and look each one's patient up.
        from = QStringLiteral("Images i %1 Patient p ON p.PATID = i.FKeyPatID1").arg(join);
    } else if (!sorted && request.period && request.patientId.isEmpty()) {
        // A period selects few days of many: start from the days' images and sort what they
        // give; each patient and day is looked up once.
        from = QStringLiteral("(SELECT DISTINCT FKeyPatID1, StudyDate FROM Images WHERE "
                              "StudyDate BETWEEN ? AND ?) i CROSS JOIN Patient p ON p.PATID = "
                              "i.FKeyPatID1");
        values.prepend(IsoDateText(request.period->last));
        values.prepend(IsoDateText(request.period->first));
    } else {
        // Every day (or one patient, or a sorted list): walk the patients in the list's order
        // and take each one's days from the images' index, so the first page needs only the
        // first patients.
        from = QStringLiteral("Patient p %1 Images i ON i.FKeyPatID1 = p.PATID").arg(join);
    }
    if (!byPatient && request.period && !from.startsWith(QLatin1Char('('))) {
        where.append(QStringLiteral("i.StudyDate BETWEEN ? AND ?"));
        values.append(IsoDateText(request.period->first));
        values.append(IsoDateText(request.period->last));
    }
    if (after && after->values.size() == order.size()) {
        // This bound on the leading column lets the index start at the cursor. Unsorted, that
        // column is never NULL in a result (the name condition excludes NULL).
        if (!after->values.first().isNull()) {
            where.append(order.first() +
                         (descending ? QStringLiteral(" <= ?") : QStringLiteral(" >= ?")));
            values.append(after->values.first());
        }
        where.append(AfterCondition(order, after->values, 0, descending, values));
    }
    QStringList orderBy = order;
    if (descending)
        for (QString& column : orderBy)
            column += QStringLiteral(" DESC");
    const QString statement =
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 ORDER BY %5 LIMIT ?")
            .arg(order.join(QStringLiteral(", ")), ShownColumns(request.mode), from,
                 where.join(QStringLiteral(" AND ")), orderBy.join(QStringLiteral(", ")));
    values.append(limit);
    return {statement, values};
}

std::optional<SearchPage> FetchSearchPage(PatientDatabase& db, const SearchRequest& request,
                                          const std::optional<SearchCursor>& after, int limit,
                                          const QString& location) {
    const int columns = int(OrderColumns(request, {}).size());
    // Patient rows are listed as stored, twins included (their rowids tell them apart).
    const bool once = request.mode == SearchMode::ByStudy;
    SearchPage page;
    std::optional<SearchCursor> from = after;
    // A study row comes once per image of the day. Equal rows are neighbours in this order, so
    // each is kept once here rather than by DISTINCT, which SQLite answers only after reading
    // every image. Chunks of images follow until the page is full or the images end.
    for (;;) {
        const SearchStatement statement =
            BuildSearchStatement(db.hasNameKey(), request, from, limit);
        std::optional<QSqlQuery> query = db.Run(statement.text, statement.values, location);
        if (!query)
            return std::nullopt;
        int read = 0;
        while (query->next()) {
            ++read;
            SearchRow row = RowOf(*query, request.mode, columns);
            if (once && !page.rows.isEmpty() && page.rows.last() == row)
                continue;
            if (page.rows.size() == limit)
                return page; // a new row past the full page: more follow after its last row
            page.rows.append(std::move(row));
            page.last.values.clear();
            for (int i = 0; i < columns; ++i)
                page.last.values.append(query->value(i));
        }
        if (read < limit) {
            page.complete = true;
            return page;
        }
        if (page.rows.size() == limit)
            return page;
        // The chunk ended before the page was full: go on after its last row, which also
        // passes over the rest of that row's images.
        from = page.last;
    }
}

std::optional<QList<SearchRow>>
FetchAllSearchRows(PatientDatabase& db, const SearchRequest& request, const QString& location) {
    constexpr int kPage = 4096;
    QList<SearchRow> rows;
    std::optional<SearchCursor> after;
    for (;;) {
        std::optional<SearchPage> page = FetchSearchPage(db, request, after, kPage, location);
        if (!page)
            return std::nullopt;
        rows.append(page->rows);
        if (page->complete)
            return rows;
        after = page->last;
    }
}

} // namespace torvelle
