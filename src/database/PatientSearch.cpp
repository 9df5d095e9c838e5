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

// The columns a page is ordered by, all of them selected, in this order. The first is the owner
// name as compared; the last makes every row's place unique (in study mode equal rows, one per
// image of a day, are kept once by FetchSearchPage).
QStringList OrderColumns(SearchMode mode, const QString& key) {
    return {key,
            QStringLiteral("p.FirstName"),
            QStringLiteral("p.PATID"),
            QStringLiteral("p.LastName"),
            QStringLiteral("p.Birthdate"),
            QStringLiteral("p.Sex"),
            mode == SearchMode::ByPatient ? QStringLiteral("p.rowid")
                                          : QStringLiteral("i.StudyDate")};
}

// Rows after the cursor in ascending order, NULL first as SQLite sorts it:
// c1 > v1 OR (c1 IS v1 AND (c2 > v2 OR (...))). A NULL value is written into the text (never
// bound), so that "> NULL" reads as "IS NOT NULL".
QString AfterCondition(const QStringList& columns, const QVariantList& values, int from,
                       QVariantList& bound) {
    const QString& column = columns[from];
    const QVariant& value = values[from];
    QString greater;
    if (value.isNull()) {
        greater = column + QStringLiteral(" IS NOT NULL");
    } else {
        greater = column + QStringLiteral(" > ?");
        bound.append(value);
    }
    if (from + 1 == columns.size())
        return greater;
    QString equal;
    if (value.isNull()) {
        equal = column + QStringLiteral(" IS NULL");
    } else {
        equal = column + QStringLiteral(" = ?");
        bound.append(value);
    }
    return QStringLiteral("(%1 OR (%2 AND %3))")
        .arg(greater, equal, AfterCondition(columns, values, from + 1, bound));
}

SearchRow RowOf(const QSqlQuery& query, SearchMode mode) {
    SearchRow row;
    row.ownerName = Text(query.value(3));
    row.patientName = Text(query.value(1));
    row.patientId = Text(query.value(2));
    row.birthDate = Text(query.value(4));
    row.sex = Text(query.value(5));
    row.date = mode == SearchMode::ByPatient ? row.birthDate : Text(query.value(6));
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
    // A file that could not be brought up to date is searched as before, by comparing every
    // name; it gives the same rows, only slower.
    const QString key = hasNameKey ? QStringLiteral("p.LastNameKey") : QStringLiteral("p.LastName");
    const QStringList order = OrderColumns(request.mode, key);

    QVariantList values;
    QStringList where;
    if (hasNameKey) {
        const NameRange range = NameRangeOf(request.namePattern);
        where.append(key + QStringLiteral(" >= ?"));
        values.append(range.low);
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

    QString from;
    if (byPatient) {
        from = QStringLiteral("Patient p");
    } else if (request.period && request.patientId.isEmpty()) {
        // A period selects few days of many: start from the days' images and sort what they
        // give; each patient and day is looked up once.
        from = QStringLiteral("(SELECT DISTINCT FKeyPatID1, StudyDate FROM Images WHERE "
                              "StudyDate BETWEEN ? AND ?) i CROSS JOIN Patient p ON p.PATID = "
                              "i.FKeyPatID1");
        values.prepend(IsoDateText(request.period->last));
        values.prepend(IsoDateText(request.period->first));
    } else {
        // Every day (or one patient): walk the patients in the search's order and take each
        // one's days from the images' index, so the first page needs only the first patients.
        from = QStringLiteral("Patient p CROSS JOIN Images i ON i.FKeyPatID1 = p.PATID");
        if (request.period) {
            where.append(QStringLiteral("i.StudyDate BETWEEN ? AND ?"));
            values.append(IsoDateText(request.period->first));
            values.append(IsoDateText(request.period->last));
        }
    }
    if (after && after->values.size() == order.size()) {
        // The leading column is never NULL in a result (the name condition excludes NULL), so
        // this bound lets the index start at the cursor.
        where.append(key + QStringLiteral(" >= ?"));
        values.append(after->values.first());
        where.append(AfterCondition(order, after->values, 0, values));
    }
    const QString statement =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %1 LIMIT ?")
            .arg(order.join(QStringLiteral(", ")), from, where.join(QStringLiteral(" AND ")));
    values.append(limit);
    return {statement, values};
}

std::optional<SearchPage> FetchSearchPage(PatientDatabase& db, const SearchRequest& request,
                                          const std::optional<SearchCursor>& after, int limit,
                                          const QString& location) {
    const int columns = int(OrderColumns(request.mode, {}).size());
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
            SearchRow row = RowOf(*query, request.mode);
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
