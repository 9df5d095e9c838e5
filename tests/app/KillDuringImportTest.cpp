// A real workstation process is killed at each step of an import; after the next start every
// dropped file is one stored image with one row, imported exactly once, and nothing half written
// is left.
#include "StoredImages.h"
#include "support/ImageFixtures.h"
#include "support/TestProgramFolder.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace torvelle;
using torvelle::test::TestProgramFolder;

namespace {

struct Worker {
    QProcess process;

    explicit Worker(const TestProgramFolder& folder, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", folder.file("config"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(TORVELLE_IMPORT_KILL_WORKER, QStringList{folder.path()} + arguments);
    }
    ~Worker() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // The next line the worker says, within a bounded wait.
    QString line() {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(60000))
                return {};
        return QString::fromUtf8(process.readLine()).trimmed();
    }
};

QStringList Files(const QString& folder, const QStringList& patterns = {}) {
    return QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList ImageRows(const QString& database) {
    const QString name = QUuid::createUuid().toString();
    QStringList uids;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("SELECT InstanceUID FROM Images ORDER BY InstanceUID");
            while (q.next())
                uids.append(q.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return uids;
}

enum class Drop { Picture, Dicom, Raw, LargePicture };

// The file a case drops into the watched folder of a fresh program folder.
void DropInto(const TestProgramFolder& folder, Drop drop) {
    const QString scans = folder.file("scans");
    QDir().mkpath(scans);
    switch (drop) {
    case Drop::Picture:
        ASSERT_TRUE(fixtures::WriteJpeg(scans + "/grab.jpg", 640, 480));
        return;
    case Drop::LargePicture:
        ASSERT_TRUE(fixtures::WriteTiff(scans + "/large.tif", 4000, 3000, fixtures::TiffKind::Rgb));
        return;
    case Drop::Dicom: {
        // Of the worker's patient, so that it is shown in the strip and reaches every step.
        test::StoredImageOptions options;
        options.patientName = QStringLiteral("Müller^Åsa");
        const QString made = test::WriteStoredImage(folder.file("in"), options);
        ASSERT_FALSE(made.isEmpty());
        ASSERT_TRUE(QFile::rename(made, scans + "/scan.dcm"));
        return;
    }
    case Drop::Raw:
        folder.write("scans/frame.raw", QByteArray(2304 * 3200 * 2, '\x07'));
        return;
    }
}

// One file, one row, exactly once; no claim, no temporary, nothing left to import.
void ExpectImportedOnce(const TestProgramFolder& folder, Drop drop, const std::string& where) {
    const QStringList stored = Files(folder.file("dcmImg"), {"*.dcm"});
    ASSERT_EQ(stored.size(), 1) << where << ": " << qPrintable(stored.join(' '));
    const QString uid = QFileInfo(stored.front()).completeBaseName();
    EXPECT_EQ(ImageRows(folder.file("local.mdb")), QStringList{uid}) << where;
    EXPECT_TRUE(Files(folder.file("scans")).isEmpty())
        << where << ": " << qPrintable(Files(folder.file("scans")).join(' '));
    for (const char* dir : {"dcmImg", "Export", "RAW", "scans"})
        EXPECT_TRUE(Files(folder.file(dir), {"*.part"}).isEmpty()) << where << " " << dir;
    for (const QString& thumbnail : Files(folder.file("dcmImg"), {"*.jpg"}))
        EXPECT_GT(QFileInfo(folder.file("dcmImg/" + thumbnail)).size(), 0) << where;
    EXPECT_TRUE(Files(folder.file("scans/failed")).isEmpty()) << where;
    if (drop == Drop::Raw) {
        EXPECT_EQ(Files(folder.file("RAW"), {"*.raw"}), QStringList{uid + ".raw"}) << where;
    }
}

void Recover(const TestProgramFolder& folder, const std::string& where) {
    Worker next(folder, {"recover"});
    EXPECT_EQ(next.line(), "recovered closed") << where;
    ASSERT_TRUE(next.process.waitForFinished(60000)) << where;
    EXPECT_EQ(next.process.exitCode(), 0) << where;
}

} // namespace

TEST(KillDuringImport, ADroppedFileIsOneImageWithOneRowWhereverTheProcessIsKilled) {
    struct Case {
        Drop drop;
        const char* kind;
        std::vector<const char*> steps;
    } cases[] = {
        {Drop::Picture, "picture", {"made", "claimed", "stored", "shown", "recorded", "retired"}},
        {Drop::Dicom, "DICOM file", {"made", "claimed", "stored", "shown", "recorded", "retired"}},
        {Drop::Raw,
         "raw frame",
         {"raw claimed", "raw converted", "raw kept", "claimed", "stored", "recorded"}},
    };
    for (const Case& c : cases) {
        for (const char* step : c.steps) {
            const std::string where = std::string(c.kind) + " killed at " + step;
            TestProgramFolder folder;
            DropInto(folder, c.drop);
            {
                Worker worker(folder, {"import", step});
                ASSERT_EQ(worker.line(), QString("at ") + step) << where;
                worker.process.kill();
                ASSERT_TRUE(worker.process.waitForFinished(10000)) << where;
            }
            Recover(folder, where);
            ExpectImportedOnce(folder, c.drop, where);
        }
    }
}

// The kill lands at a random moment while a large image is written into the store: what was
// half written goes at the next start, and the picture is imported once.
TEST(KillDuringImport, AKillWhileALargeImageIsWrittenLeavesNoPartAndImportsItOnce) {
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> delayMs(0, 40);
    for (int round = 0; round < 6; ++round) {
        const std::string where = "round " + std::to_string(round);
        TestProgramFolder folder;
        DropInto(folder, Drop::LargePicture);
        {
            Worker worker(folder, {"announce", "claimed"});
            ASSERT_EQ(worker.line(), "at claimed") << where;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
            worker.process.kill();
            ASSERT_TRUE(worker.process.waitForFinished(10000)) << where;
        }
        Recover(folder, where);
        ExpectImportedOnce(folder, Drop::LargePicture, where);
    }
}
