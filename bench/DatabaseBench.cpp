// The search statements on a clinic's years of data (100,000 patients, 1,000,000 images; the
// environment variable TORVELLE_BENCH_PATIENTS sets another number of patients, with 1,000,000
// images among them), the first screen of the search list as searched and as sorted by a header
// click, a page deep in a long result, the image list of a patient with 2,000 images, and
// recording image rows one by one; the bare sqlite3 program runs the same statements on the same
// file in the same run for reference.
#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "database/DateText.h"
#include "database/ImageListModel.h"
#include "database/ImageRecords.h"
#include "database/OrderKeys.h"
#include "database/PatientDatabase.h"
#include "database/PatientSearch.h"
#include "database/PatientSession.h"
#include "database/SearchResultModel.h"
#include "database/Statements.h"
#include "database/ThumbnailLoader.h"
#include "database/ui/DatabaseTab.h"
#include "database/ui/ImagesForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace torvelle;

namespace {

// An unset variable or one that is not a number reads as 0, so these, like zero and negative
// numbers, fall back to 100,000 patients.
int PatientCount() {
    const int n = qEnvironmentVariableIntValue("TORVELLE_BENCH_PATIENTS");
    return n > 0 ? n : 100000;
}
const int kPatients = PatientCount();
// Whole-number division: 100,000 patients get 10 images each, 300,000 get 3 (900,000 in all).
// Above 1,000,000 patients the quotient is 0 and the lower bound gives each patient one image, so
// the total then grows with the patients. Depends on kPatients being initialised first, which its
// place above ensures.
const int kImagesPerPatient = std::max(1, 1000000 / kPatients);
constexpr int kBigPatientImages = 2000;
// Has to lie outside the ids 1 to kPatients that fill() gives out, so that this patient's list
// holds the 2,000 big-case images and no others. At the default 100,000 patients it does.
const QString kBigPatientId = QStringLiteral("900000");

// A pronounceable name, so that prefixes spread like real surnames do.
QString RandomName(QRandomGenerator& random) {
    // The 20 entries must agree with the bound of random.bounded(20) below. "mi" and "ller"
    // together give Miller, which both "Mi%" and "%ller%" find; no entry begins with z, which
    // keeps "Zz%" empty.
    static const char* const syllables[] = {"mi", "ller", "gi", "ll", "be", "rg",  "son",
                                            "ma", "ri",   "an", "to", "ka", "sch", "mid",
                                            "ö",  "å",    "no", "va", "ke", "lu"};
    QString name;
    // Two or three syllables, as bounded(2) gives 0 or 1.
    const int parts = 2 + random.bounded(2);
    for (int i = 0; i < parts; ++i)
        name += QString::fromUtf8(syllables[random.bounded(20)]);
    name[0] = name[0].toUpper();
    return name;
}

// One large program folder for the whole run. The rows are written as another program would
// (without the folded names), so the first open also measures bringing such a file up to date.
class LargeDatabase {
public:
    // The initialisers follow the order of the members below: the paths need the temporary folder,
    // and the log needs the paths.
    LargeDatabase() : paths_(dir_.path()), log_(paths_.logs()) {
        QDir().mkpath(paths_.dcmImg());
        QFile::copy(TORVELLE_TEMPLATE_DB, paths_.localDb());
        // QFile::copy carries the template's permissions over, so a read-only template would give
        // a copy that fill() cannot write to.
        QFile::setPermissions(paths_.localDb(), QFile::ReadOwner | QFile::WriteOwner);
        fill();
        QImage thumb(100, 75, QImage::Format_RGB32);
        thumb.fill(Qt::darkCyan);
        // The file names repeat the InstanceUID that fill() writes for the same image, 2.25.big.0
        // to 2.25.big.1999; the two loops have to keep the same pattern and count.
        for (int i = 0; i < kBigPatientImages; ++i)
            thumb.save(paths_.dcmImg() + QStringLiteral("/2.25.big.%1.jpg").arg(i), "JPEG");
        db_ = std::make_unique<PatientDatabase>(paths_.localDb(), log_);
        // The timer starts after the rows are written and the object is made, so the first figure
        // covers open() alone.
        QElapsedTimer timer;
        timer.start();
        db_->open();
        upToDateMs_ = timer.nsecsElapsed() / 1e6;
        // The sort keys are written once, by the first header click after such an import; the
        // sorts measured below are the ones after it.
        timer.restart();
        // Runs while the connection from open() still stands. The language is that of a default
        // Settings, which is also what Windows starts from. A failure is reported and the run goes
        // on, so the sort figures are then not those of a file with its keys in place.
        if (!PrepareOrderKeys(*db_, InterfaceLocale(Settings().language), "bench"))
            std::fprintf(stderr, "The sort keys could not be written\n");
        orderKeysMs_ = timer.nsecsElapsed() / 1e6;
        // Left closed between uses: the benchmarks that call the fetch functions directly open and
        // close the connection around each fetch, and that cost belongs to their figures.
        db_->close();
        today_ = QDate::currentDate();
    }
    PatientDatabase& db() { return *db_; }
    const AppPaths& paths() const { return paths_; }
    Log& log() { return log_; }
    QDate today() const { return today_; }
    QString path() const { return paths_.localDb(); }
    double upToDateMs() const { return upToDateMs_; }
    double orderKeysMs() const { return orderKeysMs_; }

private:
    void fill() {
        {
            // The inner block ends the life of the connection object and its queries before
            // removeDatabase() below; Qt warns of a connection still in use if any of them is
            // alive at that point.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
            db.setDatabaseName(paths_.localDb());
            db.open();
            QSqlQuery q(db);
            // One transaction for all the rows. Without it SQLite would commit after every insert,
            // and filling in over a million rows would take far longer.
            q.exec("BEGIN");
            // A fixed seed gives the same names and the same day offsets in every run, so runs can
            // be compared; the dates themselves move with the current day.
            QRandomGenerator random(4711);
            QSqlQuery patient(db);
            patient.prepare("INSERT INTO Patient (PATID, FirstName, LastName, Birthdate, Sex) "
                            "VALUES (?, ?, ?, ?, ?)");
            QSqlQuery image(db);
            image.prepare("INSERT INTO Images (FKeyPatID1, Accessionnumber, Bodypart, "
                          "InstanceUID, StudyDate, ImageTime) VALUES (?, ?, ?, ?, ?, ?)");
            // Four years up to today, so the list's own periods (today, 7, 23 days) find rows.
            const QDate first = QDate::currentDate().addDays(-1400);
            // The values are bound by position, so their order here must be that of the column
            // list in the prepared statement; the same holds for addImage.
            auto addPatient = [&](const QString& id, const QString& first, const QString& last) {
                patient.addBindValue(id);
                patient.addBindValue(first);
                patient.addBindValue(last);
                patient.addBindValue("01.02.2015");
                patient.addBindValue("F");
                patient.exec();
            };
            auto addImage = [&](const QString& id, const QString& uid, const QDate& day,
                                const QString& time) {
                image.addBindValue(id);
                image.addBindValue("000000000|000");
                image.addBindValue("Heart");
                image.addBindValue(uid);
                image.addBindValue(day.toString("yyyy-MM-dd"));
                image.addBindValue(time);
                image.exec();
            };
            for (int p = 0; p < kPatients; ++p) {
                const QString id = QString::number(p + 1);
                addPatient(id, RandomName(random), RandomName(random));
                // bounded(1401) gives 0 to 1400, so a patient's first study day may be any day
                // from 1,400 days ago up to today, both included.
                const QDate day = first.addDays(random.bounded(1401));
                // Four images share a study day. With 10 images, i / 4 gives 0, 1 and 2: three
                // consecutive days holding 4, 4 and 2 images, hence three studies for the patient.
                // The minute is the padded image number, so image 7 is taken at 09:07:00.
                for (int i = 0; i < kImagesPerPatient; ++i)
                    addImage(id, QStringLiteral("2.25.%1.%2").arg(p).arg(i), day.addDays(i / 4),
                             QString("09:%1:00").arg(i, 2, 10, QChar('0')));
            }
            addPatient(kBigPatientId, "Rex", "Bigcase");
            // Twenty images a day over 100 days, one second apart: image 1999 falls on day 99 at
            // 08:33:19. Its time is therefore different from that of every other image of this
            // patient.
            for (int i = 0; i < kBigPatientImages; ++i)
                addImage(kBigPatientId, QStringLiteral("2.25.big.%1").arg(i), first.addDays(i / 20),
                         QTime(8, 0).addSecs(i).toString("HH:mm:ss"));
            q.exec("COMMIT");
        }
        QSqlDatabase::removeDatabase("fill");
    }

    // The order of these members is the order of construction, and the reverse of destruction: the
    // database goes before the log it was given, and the folder goes last.
    QTemporaryDir dir_;
    AppPaths paths_;
    Log log_;
    std::unique_ptr<PatientDatabase> db_;
    QDate today_;
    double upToDateMs_ = 0;
    double orderKeysMs_ = 0;
};

// Built at the first call and shared by every benchmark after it. main() makes that first call, so
// filling the file is not charged to whichever benchmark happens to run first.
LargeDatabase& Large() {
    static LargeDatabase large;
    return large;
}

// Benchmark arguments are indices into this table: every name, a prefix, a text inside the name,
// and a prefix that nobody has. Changing the order changes what the registered arguments mean.
const char* const kPatterns[] = {"%", "Mi%", "%ller%", "Zz%"};

// -1 every day, else the period's days before today (0 today, 7, 23).
std::optional<StudyPeriod> Period(int days) {
    if (days < 0)
        return std::nullopt;
    // Both ends belong to the period: 0 gives today to today, and 7 gives the day a week ago up to
    // today. The end day is the one noted when the file was built, so a run past midnight keeps
    // its periods.
    return StudyPeriod{Large().today().addDays(-days), Large().today()};
}

// The period is dropped for a search by patient, whatever periodDays says. The id 4711 is one that
// fill() gives out as long as there are at least 4,711 patients.
SearchRequest Request(SearchMode mode, int pattern, bool byId, int periodDays) {
    SearchRequest r;
    r.mode = mode;
    r.namePattern = QString::fromUtf8(kPatterns[pattern]);
    r.patientId = byId ? QStringLiteral("4711") : QString();
    if (mode == SearchMode::ByStudy)
        r.period = Period(periodDays);
    return r;
}

// Gives for example "Mi% days=7 rows=50". The first three values go in with a single arg call,
// which fills all its markers in one pass and does not look for markers in the inserted text. The
// text before " rows=" is reused by PrintSqlite3Reference, which cuts the label there.
QString Label(const SearchRequest& r, qsizetype rows) {
    return QStringLiteral("%1%2%3 rows=%4")
        .arg(r.namePattern,
             r.patientId.isEmpty() ? QString() : QStringLiteral(" id=") + r.patientId,
             !r.period ? QString()
                       : QStringLiteral(" days=%1").arg(r.period->first.daysTo(r.period->last)))
        .arg(rows);
}

// Search to the first page of rows, as the list asks for it: open, one page, close.
void FirstPage(benchmark::State& state, SearchMode mode) {
    // The arguments are the pattern's index, whether the id is given too, and the days of the
    // period. Model and request are made once, so the loop times repeated searches on one model,
    // and the row count checked afterwards is that of the last search.
    LargeDatabase& large = Large();
    const SearchRequest request =
        Request(mode, int(state.range(0)), state.range(1) != 0, int(state.range(2)));
    SearchResultModel model(large.db());
    for (auto _ : state) {
        model.Search(request, "bench");
        benchmark::DoNotOptimize(model.rowCount());
    }
    // Zz% finds nobody by design; every other request has rows.
    if (model.rowCount() == 0 && request.namePattern != QLatin1String("Zz%"))
        state.SkipWithError("the search gave no rows");
    state.SetLabel(Label(request, model.rowCount()).toStdString());
}

void BM_SearchPatientsFirstPage(benchmark::State& state) {
    FirstPage(state, SearchMode::ByPatient);
}
// Four patterns without an id, and "%" together with the id. The period is -1 throughout, as a
// search by patient has none.
BENCHMARK(BM_SearchPatientsFirstPage)
    ->ArgsProduct({{0, 1, 2, 3}, {0}, {-1}})
    ->Args({0, 1, -1})
    ->Unit(benchmark::kMillisecond);

void BM_SearchStudiesFirstPage(benchmark::State& state) {
    FirstPage(state, SearchMode::ByStudy);
}
// Each pattern is combined with each period, 16 cases, and the search for one id over every day
// makes the seventeenth.
BENCHMARK(BM_SearchStudiesFirstPage)
    ->ArgsProduct({{0, 1, 2, 3}, {0}, {-1, 0, 7, 23}})
    ->Args({0, 1, -1})
    ->Unit(benchmark::kMillisecond);

// Every row of the result, page after page (what scrolling to the end or sorting reads).
void BM_SearchAllRows(benchmark::State& state) {
    LargeDatabase& large = Large();
    const SearchRequest request =
        Request(state.range(0) ? SearchMode::ByStudy : SearchMode::ByPatient, int(state.range(1)),
                false, -1);
    qsizetype rows = 0;
    for (auto _ : state) {
        // Opening and closing are inside the loop, so the figure compares with FirstPage, whose
        // search does the same.
        large.db().open();
        rows = FetchAllSearchRows(large.db(), request, "bench")->size();
        large.db().close();
    }
    state.SetLabel(Label(request, rows).toStdString());
}
BENCHMARK(BM_SearchAllRows)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The parts of a workstation the windows need, on the large file.
struct Windows {
    // Members are initialised in the order they are declared: the folder before the paths taken
    // from it, and the settings and log before the session that receives them. Log, settings and
    // store are new for each Windows, while the database is the one large file shared by all.
    Windows()
        : log(dir.filePath("Logs")), store(dir.filePath("Quarnel.ini")),
          language(dir.filePath("GUI/guilang.dat"), 1, log), session(Large().db(), settings, log) {}
    QTemporaryDir dir;
    Log log;
    Settings settings;
    SettingsStore store;
    LanguageDatabase language;
    MessageTable messages;
    PatientSession session;
};

// The database tab shown on the large file, in a mode, with a name typed.
std::unique_ptr<DatabaseTab> ShownTab(Windows& w, bool byPatient, const QString& pattern) {
    // The mode is set in the settings before the tab is made and LoadSearchMode is called. The tab
    // is built from parts of w, so w must outlive it; the callers declare w first, which destroys
    // it last.
    w.settings.searchByPatient = byPatient;
    auto tab =
        std::make_unique<DatabaseTab>(DatabaseTab::Parts{w.session, Large().paths(), w.store,
                                                         w.settings, w.language, w.messages, w.log},
                                      DatabaseTab::Hooks{});
    tab->resize(300, 900);
    tab->show();
    tab->LoadSearchMode();
    tab->searchBox(0)->setText(pattern);
    return tab;
}

// From Search pressed to the rows painted in the list of the database tab.
void BM_FirstScreenOfTheSearchList(benchmark::State& state) {
    Windows w;
    const std::unique_ptr<DatabaseTab> shown =
        ShownTab(w, state.range(0) == 0, QString::fromUtf8(kPatterns[state.range(1)]));
    DatabaseTab& tab = *shown;
    // An index into the period box, not a number of days. 0 leaves the box as the tab set it up,
    // and index 3 is the entry labelled as the last 23 days below.
    const int period = int(state.range(2));
    if (period > 0)
        tab.findChild<QComboBox*>("cboPeriod")->setCurrentIndex(period);
    for (auto _ : state) {
        tab.cmdSearch_click();
        // grab() paints the widget at once, without waiting for the event loop, so reading the
        // rows' data for display is part of the time. Taking the viewport leaves the header out.
        const QImage shown = tab.list()->viewport()->grab().toImage();
        benchmark::DoNotOptimize(shown.constBits());
    }
    if (tab.results().rowCount() == 0)
        state.SkipWithError("the search list shows no rows");
    state.SetLabel(QStringLiteral("%1 %2%3 rows read=%4")
                       .arg(state.range(0) ? "study" : "patient", kPatterns[state.range(1)],
                            period == 3 ? " last 23 days" : "")
                       .arg(tab.results().rowCount())
                       .toStdString());
}
BENCHMARK(BM_FirstScreenOfTheSearchList)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->Args({1, 0, 3})
    ->Unit(benchmark::kMillisecond);

// From a click on a column header to the sorted rows painted, on the whole result ("%"). Each
// click reverses the direction, so both are measured.
void BM_SortedFirstScreenOfTheSearchList(benchmark::State& state) {
    Windows w;
    const std::unique_ptr<DatabaseTab> shown = ShownTab(w, state.range(0) == 0, "%");
    DatabaseTab& tab = *shown;
    // The search runs once before the loop, so the loop times the header click, the sorted read
    // and the painting. With directions alternating from one click to the next, the figure is an
    // average over both.
    tab.cmdSearch_click();
    const int column = int(state.range(1));
    for (auto _ : state) {
        tab.ColumnHeaderClick(column);
        const QImage shown = tab.list()->viewport()->grab().toImage();
        benchmark::DoNotOptimize(shown.constBits());
    }
    // The check on the request's sort catches a click that left the list unsorted, which would
    // otherwise pass as a very fast sort.
    if (tab.results().rowCount() == 0 || !tab.results().request().sort)
        state.SkipWithError("the header click showed no sorted rows");
    static const char* const names[] = {"ID", "owner", "patient", "date"};
    state.SetLabel(QStringLiteral("%1 by %2 rows read=%3")
                       .arg(state.range(0) ? "study" : "patient", names[column])
                       .arg(tab.results().rowCount())
                       .toStdString());
}
BENCHMARK(BM_SortedFirstScreenOfTheSearchList)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// One page of 1,024 rows as the list reads it on scrolling: at the start of the whole result and
// nine tenths into it, unsorted and sorted by owner name descending.
void BM_PageDeepInTheResult(benchmark::State& state) {
    LargeDatabase& large = Large();
    SearchRequest request =
        Request(state.range(0) ? SearchMode::ByStudy : SearchMode::ByPatient, 0, false, -1);
    if (state.range(1))
        request.sort = SearchSort{SortColumn::Owner, true};
    // The cursors of every page, read once.
    large.db().open();
    // A page is reached through the cursor of the last row before it, not by a row number, so the
    // pages have to be walked once in order to learn where the deep one begins. This walk is not
    // timed.
    QList<SearchCursor> cursors;
    std::optional<SearchCursor> after;
    for (;;) {
        const std::optional<SearchPage> page =
            FetchSearchPage(large.db(), request, after, SearchResultModel::kLaterPage, "bench");
        // Ends the walk on a failed read as well as on an empty page; the size check below then
        // refuses a result that came out too short.
        if (!page || page->rows.isEmpty())
            break;
        cursors.append(page->last);
        // The cursor is stored before this test, so the last page counts too, and the complete
        // mark saves one more read that would find nothing.
        if (page->complete)
            break;
        after = page->last;
    }
    large.db().close();
    const bool deep = state.range(2) != 0;
    if (cursors.size() < 10) {
        state.SkipWithError("the result is too short to read deep into it");
        return;
    }
    // With 98 pages the index is 98 * 9 / 10 = 88, the cursor of the 89th page, so the page read
    // is the 90th. No cursor means reading from the start.
    const std::optional<SearchCursor> from =
        deep ? std::optional<SearchCursor>(cursors[cursors.size() * 9 / 10]) : std::nullopt;
    qsizetype rows = 0;
    for (auto _ : state) {
        large.db().open();
        const std::optional<SearchPage> page =
            FetchSearchPage(large.db(), request, from, SearchResultModel::kLaterPage, "bench");
        large.db().close();
        rows = page ? page->rows.size() : 0;
    }
    // A short page would do less work and make the deep figure look better than the first page's,
    // so anything but a full page is an error.
    if (rows != SearchResultModel::kLaterPage)
        state.SkipWithError("the page was not full");
    state.SetLabel(QStringLiteral("%1%2 %3 of %4 pages")
                       .arg(state.range(0) ? "study" : "patient",
                            state.range(1) ? " sorted by owner descending" : "",
                            deep ? "page at 9/10" : "first page")
                       .arg(cursors.size())
                       .toStdString());
}
BENCHMARK(BM_PageDeepInTheResult)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Opening the image list of a patient with 2,000 images: the grid shown, and then with the
// thumbnails of the rows in view read and painted.
void BM_OpenImageListOf2000Images(benchmark::State& state) {
    Windows w;
    const bool withThumbnails = state.range(0) != 0;
    for (auto _ : state) {
        // A new form for each pass: building, showing, loading and destroying it all count towards
        // the time.
        ImagesForm form({Large().db(), Large().paths(), w.store, w.language, w.messages, w.log}, {},
                        nullptr);
        form.resize(600, 400);
        form.show();
        form.Load({kBigPatientId, "Bigcase", "Rex", {}}, "Bigcase, Rex");
        QImage shown = form.grab().toImage();
        if (withThumbnails) {
            // Waits until the loader has finished, then paints a second time so that the pictures
            // read meanwhile reach the image. The difference between the two arguments is the cost
            // of the thumbnails.
            form.thumbnails().waitForDone();
            shown = form.grab().toImage();
        }
        benchmark::DoNotOptimize(shown.constBits());
        // Set again on every pass, so the values of the last one are reported.
        state.counters["rows"] = form.rows().rowCount();
        state.counters["thumbnails read"] = form.thumbnails().filesRead();
    }
}
BENCHMARK(BM_OpenImageListOf2000Images)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1,000 images recorded one by one, each opening and closing the connection as the import does.
void BM_AddImageRowsOneByOne(benchmark::State& state) {
    for (auto _ : state) {
        // Each pass starts from a fresh copy of the template, so the table does not grow from pass
        // to pass. Copying the file and making the session are kept off the clock.
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath("local.mdb");
        QFile::copy(TORVELLE_TEMPLATE_DB, path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        Log log(dir.filePath("Logs"));
        Settings settings;
        PatientDatabase db(path, log);
        PatientSession session(db, settings, log);
        session.fields().setValue(PatientField::PatientId, "4711");
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
            AddImages2Database(session, QStringLiteral("2.25.%1").arg(i));
    }
}
// The time shown is for a whole batch of 1,000 images, so 500 ms means 0.5 ms an image. Three
// passes are fixed instead of letting the library choose the number.
BENCHMARK(BM_AddImageRowsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

// A statement with its values written in as literals, for the sqlite3 program.
QString WithLiterals(const SearchStatement& s) {
    // Takes the values in the order of the question marks, so the text must have no question mark
    // that is not a placeholder, and a value for each one. Integers go in bare and everything else
    // as quoted text with apostrophes doubled: O'Neil becomes 'O''Neil'.
    QString text;
    qsizetype value = 0;
    for (const QChar c : s.text) {
        if (c != QLatin1Char('?')) {
            text.append(c);
            continue;
        }
        const QVariant v = s.values.at(value++);
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            text.append(v.toString());
        else
            text.append(QLatin1Char('\'') + v.toString().replace("'", "''") + QLatin1Char('\''));
    }
    return text;
}

// The statements as the search ran them before: LIKE with ESCAPE, sorted in full.
QString LandedStatement(const SearchRequest& r) {
    // The quotes are doubled because the pattern is set directly into the text. The id goes in as
    // it is, which suits the digits that Request() supplies.
    const QString pattern = QString(r.namePattern).replace("'", "''");
    if (r.mode == SearchMode::ByPatient)
        return QStringLiteral("SELECT PATID, LastName, FirstName, Birthdate, Sex FROM Patient "
                              "WHERE LastName LIKE '%1' ESCAPE '\\'%2 ORDER BY LastName, "
                              "FirstName, PATID")
            .arg(pattern, r.patientId.isEmpty()
                              ? QString()
                              : QStringLiteral(" AND PATID = '%1'").arg(r.patientId));
    QString where = QStringLiteral("LastName LIKE '%1' ESCAPE '\\'").arg(pattern);
    if (!r.patientId.isEmpty())
        where += QStringLiteral(" AND FKeyPatID1 = '%1'").arg(r.patientId);
    if (r.period)
        where += QStringLiteral(" AND StudyDate BETWEEN '%1' AND '%2'")
                     .arg(IsoDateText(r.period->first), IsoDateText(r.period->last));
    // DISTINCT brings rows that agree in patient and study date back once, so the four images of
    // one day make one line.
    return QStringLiteral("SELECT DISTINCT FKeyPatID1, LastName, FirstName, StudyDate, Birthdate, "
                          "Sex FROM View_Images WHERE %1 ORDER BY LastName, FirstName, FKeyPatID1")
        .arg(where);
}

// The median "Run Time: real" of the sqlite3 program over five runs of one statement.
double Sqlite3Milliseconds(const QString& statement) {
    // Returns -1 if the program cannot be started or prints no time, and the table then shows -1.0
    // in that place.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), Large().path()});
    if (!sqlite.waitForStarted())
        return -1;
    // The rows are sent to /dev/null so that they do not fill the output read below, which is
    // searched for the timer's lines.
    QString script = QStringLiteral(".timer on\n.output /dev/null\n");
    for (int i = 0; i < 5; ++i)
        script += statement + QStringLiteral(";\n");
    sqlite.write(script.toUtf8());
    // The end of its input is what makes the program quit after the last statement; without it the
    // wait below would run to its limit of ten minutes.
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(600000);
    static const QRegularExpression time(QStringLiteral(R"(Run Time: real ([0-9.]+))"));
    QList<double> times;
    auto it = time.globalMatch(
        QString::fromUtf8(sqlite.readAllStandardOutput() + sqlite.readAllStandardError()));
    while (it.hasNext())
        times.append(it.next().captured(1).toDouble() * 1000);
    if (times.isEmpty())
        return -1;
    // The middle of the sorted times keeps one slow run, such as a first one on a cold cache, from
    // counting: 90, 12, 11, 13 and 12 ms give 12.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void PrintSqlite3Reference() {
    LargeDatabase& large = Large();
    std::printf("\nThe bare sqlite3 program on the same file (median of 5, ms):\n");
    std::printf("%-34s %12s %12s %12s\n", "request", "first page", "all rows", "as before");
    struct Line {
        SearchMode mode;
        int pattern;
        bool byId;
        int days;
    } lines[] = {
        {SearchMode::ByPatient, 0, false, -1}, {SearchMode::ByPatient, 1, false, -1},
        {SearchMode::ByPatient, 2, false, -1}, {SearchMode::ByPatient, 3, false, -1},
        {SearchMode::ByPatient, 0, true, -1},  {SearchMode::ByStudy, 0, false, -1},
        {SearchMode::ByStudy, 1, false, -1},   {SearchMode::ByStudy, 2, false, -1},
        {SearchMode::ByStudy, 0, false, 0},    {SearchMode::ByStudy, 0, false, 7},
        {SearchMode::ByStudy, 0, false, 23},   {SearchMode::ByStudy, 1, false, 23},
        {SearchMode::ByStudy, 0, true, -1},
    };
    for (const Line& l : lines) {
        const SearchRequest r = Request(l.mode, l.pattern, l.byId, l.days);
        const QString what =
            QStringLiteral("%1 %2").arg(l.mode == SearchMode::ByPatient ? "9 " : "10", Label(r, 0));
        // Three statements for each request: the search's own limited to 128 rows, the same
        // without that limit (-1), and the earlier form from LandedStatement. The label's row
        // count is a dummy 0 and is cut off here.
        std::printf("%-34s %12.1f %12.1f %12.1f\n", qPrintable(what.section(" rows=", 0, 0)),
                    Sqlite3Milliseconds(WithLiterals(BuildSearchStatement(true, r, {}, 128))),
                    Sqlite3Milliseconds(WithLiterals(BuildSearchStatement(true, r, {}, -1))),
                    Sqlite3Milliseconds(LandedStatement(r)));
    }
    std::printf("\nSorting the whole result (first page, ms): through the order key's index, and "
                "with a plain ORDER BY that sorts every row:\n");
    for (const SearchMode mode : {SearchMode::ByPatient, SearchMode::ByStudy}) {
        SearchRequest r = Request(mode, 0, false, -1);
        // Uses the sort keys that the constructor of LargeDatabase had written into the file. The
        // plain statements below have the same limit of 128 rows, but must order the whole result
        // by LastName before they can give the first one.
        r.sort = SearchSort{SortColumn::Owner, false};
        const QString plain =
            mode == SearchMode::ByPatient
                ? QStringLiteral("SELECT PATID, LastName, FirstName, Birthdate, Sex FROM Patient "
                                 "ORDER BY LastName COLLATE NOCASE LIMIT 128")
                : QStringLiteral("SELECT DISTINCT FKeyPatID1, LastName, FirstName, StudyDate "
                                 "FROM View_Images ORDER BY LastName COLLATE NOCASE LIMIT 128");
        std::printf("%-34s %12.1f %12.1f\n",
                    mode == SearchMode::ByPatient ? "patients by owner" : "studies by owner",
                    Sqlite3Milliseconds(WithLiterals(BuildSearchStatement(true, r, {}, 128))),
                    Sqlite3Milliseconds(plain));
    }
    std::printf("\nBringing the file of %d patients up to date at its first open: %.0f ms; "
                "writing their sort keys at the first sort: %.0f ms\n",
                kPatients, large.upToDateMs(), large.orderKeysMs());
}

} // namespace

// The platform is chosen before the application object reads it, and a value already set is kept,
// so the windows can be measured on a real display. The large file is built next, ahead of the
// benchmarks, and the sqlite3 table is printed after them whichever benchmarks were selected.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Large();
    benchmark::RunSpecifiedBenchmarks();
    PrintSqlite3Reference();
    benchmark::Shutdown();
    return 0;
}
