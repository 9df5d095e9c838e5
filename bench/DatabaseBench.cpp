// The search statements on a large database, and recording image rows one by one.
#include "core/Log.h"
#include "core/Settings.h"
#include "database/ImageRecords.h"
#include "database/PatientDatabase.h"
#include "database/PatientSession.h"
#include "database/Statements.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace torvelle;

namespace {

constexpr int kPatients = 100000;
constexpr int kImagesPerPatient = 10; // 1,000,000 images

// A pronounceable name, so that prefixes spread like real surnames do.
QString RandomName(QRandomGenerator& random) {
    static const char* const syllables[] = {"mi", "ller", "gi", "ll", "be", "rg",  "son",
                                            "ma", "ri",   "an", "to", "ka", "sch", "mid",
                                            "ö",  "å",    "no", "va", "ke", "lu"};
    QString name;
    const int parts = 2 + random.bounded(2);
    for (int i = 0; i < parts; ++i)
        name += QString::fromUtf8(syllables[random.bounded(20)]);
    name[0] = name[0].toUpper();
    return name;
}

// One large database for the whole run, built in a single transaction.
class LargeDatabase {
public:
    LargeDatabase() : log_(dir_.filePath("Logs")) {
        path_ = dir_.filePath("local.mdb");
        QFile::copy(TORVELLE_TEMPLATE_DB, path_);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
            db.setDatabaseName(path_);
            db.open();
            QSqlQuery q(db);
            q.exec("BEGIN");
            QRandomGenerator random(4711);
            QSqlQuery patient(db);
            patient.prepare("INSERT INTO Patient (PATID, FirstName, LastName, Birthdate, Sex) "
                            "VALUES (?, ?, ?, ?, ?)");
            QSqlQuery image(db);
            image.prepare("INSERT INTO Images (FKeyPatID1, Accessionnumber, Bodypart, "
                          "InstanceUID, StudyDate, ImageTime) VALUES (?, ?, ?, ?, ?, ?)");
            const QDate first(2023, 1, 1);
            for (int p = 0; p < kPatients; ++p) {
                const QString id = QString::number(p + 1);
                patient.addBindValue(id);
                patient.addBindValue(RandomName(random));
                patient.addBindValue(RandomName(random));
                patient.addBindValue("01.02.2015");
                patient.addBindValue("F");
                patient.exec();
                const QDate day = first.addDays(random.bounded(1400));
                for (int i = 0; i < kImagesPerPatient; ++i) {
                    image.addBindValue(id);
                    image.addBindValue("000000000|000");
                    image.addBindValue("Heart");
                    image.addBindValue(QStringLiteral("2.25.%1.%2").arg(p).arg(i));
                    image.addBindValue(day.addDays(i / 4).toString("yyyy-MM-dd"));
                    image.addBindValue(QString("09:%1:00").arg(i, 2, 10, QChar('0')));
                    image.exec();
                }
            }
            q.exec("COMMIT");
        }
        QSqlDatabase::removeDatabase("fill");
        db_ = std::make_unique<PatientDatabase>(path_, log_);
        db_->open();
        today_ = QDate(2023, 1, 1).addDays(700);
    }
    PatientDatabase& db() { return *db_; }
    QDate today() const { return today_; }

private:
    QTemporaryDir dir_;
    QString path_;
    Log log_;
    std::unique_ptr<PatientDatabase> db_;
    QDate today_;
};

LargeDatabase& Large() {
    static LargeDatabase large;
    return large;
}

const char* const kPatterns[] = {"%", "Mi%", "%ller%", "Zz%"};

void BM_SearchPatients(benchmark::State& state) {
    LargeDatabase& large = Large();
    const QString pattern = kPatterns[state.range(0)];
    const QString id = state.range(1) ? QStringLiteral("4711") : QString();
    qsizetype rows = 0;
    for (auto _ : state) {
        rows = SearchPatients(large.db(), pattern, id, "bench")->size();
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(QStringLiteral("%1 id=%2 rows=%3").arg(pattern, id).arg(rows).toStdString());
}
BENCHMARK(BM_SearchPatients)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SearchStudies(benchmark::State& state) {
    LargeDatabase& large = Large();
    const QString pattern = kPatterns[state.range(0)];
    const int periodDays = int(state.range(1)); // -1 = every study day
    std::optional<StudyPeriod> period;
    if (periodDays >= 0)
        period = StudyPeriod{large.today().addDays(-periodDays), large.today()};
    qsizetype rows = 0;
    for (auto _ : state) {
        rows = SearchStudies(large.db(), pattern, {}, period, "bench")->size();
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(
        QStringLiteral("%1 days=%2 rows=%3").arg(pattern).arg(periodDays).arg(rows).toStdString());
}
BENCHMARK(BM_SearchStudies)
    ->ArgsProduct({{0, 1, 2, 3}, {-1, 0, 23}})
    ->Unit(benchmark::kMillisecond);

// 1,000 images recorded one by one, each opening and closing the connection as the import does.
void BM_AddImageRowsOneByOne(benchmark::State& state) {
    for (auto _ : state) {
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
BENCHMARK(BM_AddImageRowsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
