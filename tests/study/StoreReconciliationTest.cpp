// The store and its rows brought back in step after what a bad day leaves: images stored without
// rows, rows without files, half-written files, empty thumbnails, a staged copy as the only one.
#include "study/StoreReconciliation.h"

#include "DatabaseFixture.h"
#include "StoredImages.h"
#include "core/JobRunner.h"
#include "database/ImageDeletion.h"
#include "support/DatabaseLock.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

QString Uid(const QString& path) {
    return QFileInfo(path).completeBaseName();
}

// A program folder as an ended run leaves it.
struct LeftBehind : DatabaseFixture {
    QString recorded, orphan, ownerOnly, staged;

    LeftBehind() {
        recorded = WriteStoredImage(paths.dcmImg(), {.patientName = "Miller^Rex"});
        orphan =
            WriteStoredImage(paths.dcmImg(), {.patientName = "Müller^Åsa", .patientId = "999"});
        ownerOnly = WriteStoredImage(paths.dcmImg(), {.patientName = "Smith", .patientId = "555"});
        // A save whose replacement never happened: the staged copy is the only one.
        staged = WriteStoredImage(paths.exportDir(), {.patientId = "4711"});
        db.open();
        InsertImage(db, {"4711", "", "", Uid(recorded), QDate(2026, 12, 18), QTime(10, 0)}, "test");
        InsertImage(db, {"4711", "", "", "1.2.999", QDate(2026, 12, 1), QTime(9, 0)}, "test");
        db.close();
        folder.write("dcmImg/junk.dcm", "not a DICOM file");
        folder.write("dcmImg/" + Uid(orphan) + ".dcm.part", "half written");
        folder.write("Export/1.2.5.dcm.part", "half staged");
        folder.write("RAW/101500.raw.part", "half moved");
        folder.write("dcmImg/" + Uid(recorded) + ".jpg", "");
    }
    ReconcileOptions options() const {
        ReconcileOptions o;
        o.uniquePatientId = true;
        o.today = QDate(2026, 12, 19);
        o.locale = QLocale(QLocale::German, QLocale::Germany);
        return o;
    }
    QStringList files(const QString& dir) const {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

} // namespace

TEST(StoreReconciliation, TheCheckFindsWhatIsWrongAndChangesNothing) {
    LeftBehind f;
    const QStringList stored = f.files(f.paths.dcmImg());
    const StoreFindings found = CheckStore(f.paths, f.db, true);
    EXPECT_EQ(QSet<QString>(found.filesWithoutRows.begin(), found.filesWithoutRows.end()),
              (QSet<QString>{f.orphan, f.ownerOnly}));
    EXPECT_EQ(found.rowsWithoutFiles, QStringList{"1.2.999"});
    EXPECT_EQ(found.unreadableFiles, QStringList{f.paths.dcmImg() + "/junk.dcm"});
    EXPECT_EQ(found.staleTemporaries.size(), 3);
    EXPECT_EQ(found.emptyThumbnails,
              QStringList{f.paths.dcmImg() + "/" + Uid(f.recorded) + ".jpg"});
    EXPECT_EQ(found.stagedOnly, QStringList{f.staged});
    EXPECT_TRUE(found.databaseProblem.isEmpty());
    EXPECT_EQ(found.count(), 9);
    EXPECT_EQ(f.files(f.paths.dcmImg()), stored);
    EXPECT_EQ(f.rows("SELECT count(*) FROM Images"), QStringList{"2"});
}

TEST(StoreReconciliation, EveryStoredImageGetsItsRowFromItsOwnDataAndNothingHalfWrittenIsLeft) {
    LeftBehind f;
    const ReconcileReport report = ReconcileStore(f.paths, f.db, f.options(), f.log);
    EXPECT_EQ(report.rowsAdded, 3); // the two orphans and the staged copy brought back
    EXPECT_EQ(report.patientsAdded, 3);
    EXPECT_EQ(report.temporariesRemoved, 3);
    EXPECT_EQ(report.thumbnailsRemoved, 1);
    EXPECT_EQ(report.stagedRestored, 1);
    EXPECT_TRUE(QFile::exists(f.paths.dcmImg() + "/" + QFileInfo(f.staged).fileName()));
    EXPECT_EQ(f.rows("SELECT FKeyPatID1, StudyDate, ImageTime FROM Images WHERE InstanceUID = '" +
                     Uid(f.orphan) + "'"),
              QStringList{"999|2026-12-18|10:15:00"});
    // A name without "^" is the owner's alone; the patient's name is then unknown.
    EXPECT_EQ(
        f.rows("SELECT PATID, LastName, FirstName, Birthdate, Sex FROM Patient ORDER BY PATID"),
        (QStringList{"4711|Miller|Rex|24.12.2007|M", "555|Smith|Unknown|24.12.2007|M",
                     "999|Müller|Åsa|24.12.2007|M"}));
    // A row without its file and an unreadable file are reported, never deleted.
    EXPECT_EQ(report.left.rowsWithoutFiles, QStringList{"1.2.999"});
    EXPECT_EQ(report.left.unreadableFiles, QStringList{f.paths.dcmImg() + "/junk.dcm"});
    EXPECT_EQ(f.rows("SELECT count(*) FROM Images WHERE InstanceUID = '1.2.999'"),
              QStringList{"1"});
    EXPECT_TRUE(QFile::exists(f.paths.dcmImg() + "/junk.dcm"));
    const QString log = f.errorLines().join('\n');
    EXPECT_TRUE(log.contains("1 image rows have no stored file: 1.2.999")) << qPrintable(log);
    EXPECT_TRUE(log.contains("junk.dcm has no row and cannot be read")) << qPrintable(log);
    // What is left is exactly what a person must decide about; a second run changes nothing.
    const StoreFindings after = CheckStore(f.paths, f.db, true);
    EXPECT_EQ(after.count(), 2);
    const ReconcileReport again = ReconcileStore(f.paths, f.db, f.options(), f.log);
    EXPECT_EQ(again.rowsAdded, 0);
    EXPECT_EQ(f.rows("SELECT count(*) FROM Images"), QStringList{"5"});
}

// A run that ended in the middle of deleting images leaves their files renamed aside. Where the
// rows still stand the deletion never happened and the image comes back whole; where they are
// gone it had happened, and what was left of its files goes.
TEST(StoreReconciliation, AnInterruptedDeletionIsUndoneWhileItsRowsStandAndFinishedOtherwise) {
    DatabaseFixture f;
    const QString kept = WriteStoredImage(f.paths.dcmImg(), {.patientId = "4711"});
    const QString deleted = WriteStoredImage(f.paths.dcmImg(), {.patientId = "4711"});
    f.db.open();
    InsertImage(f.db, {"4711", "", "", Uid(kept), QDate(2026, 12, 18), QTime(10, 0)}, "test");
    f.db.close();
    QStringList originals;
    for (const QString& image : {kept, deleted}) {
        const QString thumbnail = f.paths.thumbnail(Uid(image));
        f.folder.write("dcmImg/" + QFileInfo(thumbnail).fileName(), "thumbnail");
        for (const QString& file : {image, thumbnail}) {
            ASSERT_TRUE(QFile::rename(file, DeletionAsideName(file)));
            originals << file;
        }
    }
    const StoreFindings before = CheckStore(f.paths, f.db, true);
    EXPECT_EQ(before.interruptedDeletions.size(), 4);
    EXPECT_EQ(before.rowsWithoutFiles, QStringList{Uid(kept)});
    ReconcileOptions options;
    options.today = QDate(2026, 12, 19);
    const ReconcileReport report = ReconcileStore(f.paths, f.db, options, f.log);
    EXPECT_EQ(report.deletionsPutBack, 2);
    EXPECT_EQ(report.deletionsFinished, 2);
    EXPECT_EQ(report.rowsAdded, 0); // the deleted image is not recorded again
    for (int i = 0; i < originals.size(); ++i) {
        EXPECT_EQ(QFile::exists(originals[i]), i < 2) << qPrintable(originals[i]);
        EXPECT_FALSE(QFile::exists(DeletionAsideName(originals[i])));
    }
    EXPECT_TRUE(CheckStore(f.paths, f.db, true).clean());
}

TEST(StoreReconciliation, WhileTheDatabaseIsLockedNothingIsRecordedAndTheCauseIsReported) {
    LeftBehind f;
    DatabaseLock lock(f.paths.localDb());
    ASSERT_TRUE(lock.held());
    const ReconcileReport report = ReconcileStore(f.paths, f.db, f.options(), f.log);
    EXPECT_EQ(report.rowsAdded, 0);
    EXPECT_FALSE(report.left.databaseProblem.isEmpty());
    lock.release();
    EXPECT_EQ(f.rows("SELECT count(*) FROM Images"), QStringList{"2"});
}

// While the database takes no rows the keeper asks it again now and then, without waiting for
// its lock, and once it takes rows records what was stored meanwhile.
TEST(StoreKeeper, RecordsWhatWasStoredMeanwhileOnceTheDatabaseTakesRowsAgain) {
    DatabaseFixture f;
    JobRunner runner;
    StoreKeeper keeper(f.paths, f.session, runner, f.log);
    QDateTime now(QDate(2026, 12, 18), QTime(10, 0));
    keeper.clock = [&] { return now; };
    QList<bool> told;
    QObject::connect(&keeper, &StoreKeeper::writableChanged,
                     [&](bool writable) { told.append(writable); });
    keeper.reconcileAtStartup();
    ASSERT_TRUE(keeper.databaseWritable());

    DatabaseLock lock(f.paths.localDb());
    ASSERT_TRUE(lock.held());
    // An image is stored, its row cannot be written.
    const QString stored = WriteStoredImage(f.paths.dcmImg(), {.patientId = "777"});
    keeper.noteRecorded(false);
    EXPECT_FALSE(keeper.databaseWritable());
    EXPECT_EQ(told, QList<bool>{false});
    EXPECT_FALSE(keeper.maintain()); // too soon to ask again
    now = now.addSecs(StoreKeeper::kProbeIntervalSeconds);
    EXPECT_FALSE(keeper.maintain()); // still locked
    lock.release();
    EXPECT_FALSE(keeper.maintain()); // unlocked, but the next question is not due yet
    now = now.addSecs(StoreKeeper::kProbeIntervalSeconds);
    EXPECT_TRUE(keeper.maintain());
    EXPECT_TRUE(keeper.databaseWritable());
    EXPECT_EQ(told, (QList<bool>{false, true}));
    EXPECT_EQ(f.rows("SELECT FKeyPatID1, InstanceUID FROM Images"),
              QStringList{"777|" + Uid(stored)});
    EXPECT_FALSE(keeper.maintain()); // writable: nothing to do
}
