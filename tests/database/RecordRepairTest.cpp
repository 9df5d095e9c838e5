// The image rows as the store's reconciliation sees them: whether the database takes a row now,
// and the rows recorded for stored images found without one.
#include "database/RecordRepair.h"

#include "DatabaseFixture.h"
#include "support/DatabaseLock.h"
#include "support/Immutable.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

TEST(RecordRepair, TheDatabaseTakesWritesOnlyWhenARowCanBeWrittenNow) {
    DatabaseFixture f;
    QString why;
    EXPECT_TRUE(DatabaseTakesWrites(f.paths.localDb(), &why)) << qPrintable(why);
    {
        // The inner scope ends the lock's lifetime, so the check after the block can expect writes
        // to be taken again.
        DatabaseLock lock(f.paths.localDb());
        ASSERT_TRUE(lock.held());
        EXPECT_FALSE(DatabaseTakesWrites(f.paths.localDb(), &why));
        EXPECT_TRUE(why.contains("locked")) << qPrintable(why);
    }
    EXPECT_TRUE(DatabaseTakesWrites(f.paths.localDb()));
    {
        Immutable frozen(f.paths.localDb());
        // Where the file cannot be frozen the expectation is skipped, because the database would
        // then still be writable and the check would fail for the wrong reason.
        if (frozen.ok()) {
            EXPECT_FALSE(DatabaseTakesWrites(f.paths.localDb()));
        }
    }
    // The probe leaves nothing behind.
    EXPECT_EQ(f.rows("SELECT count(*) FROM Images"), QStringList{"0"});
    // A file that exists but holds 4096 bytes of x is no database. The missing file must be
    // refused as well, and the probe must not create it by trying to open it.
    f.folder.write("garbage.mdb", QByteArray(4096, 'x'));
    EXPECT_FALSE(DatabaseTakesWrites(f.folder.file("garbage.mdb")));
    EXPECT_FALSE(DatabaseTakesWrites(f.folder.file("missing.mdb")));
    EXPECT_FALSE(QFile::exists(f.folder.file("missing.mdb")));
}

TEST(RecordRepair, RecoveredImagesAreRecordedWithEachUnknownPatientOnceAllOrNone) {
    DatabaseFixture f;
    // Only 4711 is registered beforehand. Of the four images found, two share the unknown patient
    // 999, one belongs to 4711 and the last carries no patient data, which gives 4 images but just
    // 1 new patient.
    StorePatient(f, {"4711", "Rex", "Miller", "24.12.2007", "M"});
    const QList<RecoveredImage> found = {
        {{"999", "000000000|000", "Unknown", "1.2.1", QDate(2026, 12, 1), QTime(9, 0)},
         {"999", "Åsa", "Müller", "01.02.2019", "F"}},
        {{"999", "A1", "ABDOMEN", "1.2.2", QDate(2026, 12, 1), QTime(9, 5)},
         {"999", "Åsa", "Müller", "01.02.2019", "F"}},
        {{"4711", "000000000|000", "Unknown", "1.2.3", QDate(2026, 12, 2), QTime(10, 0)},
         {"4711", "Rex", "Miller", "24.12.2007", "M"}},
        {{"0001", "000000000|000", "Unknown", "1.2.4", QDate(2026, 12, 2), QTime(10, 0)}, {}},
    };
    {
        DatabaseLock lock(f.paths.localDb());
        ASSERT_TRUE(lock.held());
        f.db.open();
        // With the database locked the call gives no count, and the row count after the block
        // shows that no image was left half recorded.
        EXPECT_FALSE(RecordRecoveredImages(f.db, found, true, "test"));
        f.db.close();
    }
    EXPECT_EQ(f.rows("SELECT count(*) FROM Images"), QStringList{"0"});
    f.db.open();
    const std::optional<RecoveredCount> count = RecordRecoveredImages(f.db, found, true, "test");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->images, 4);
    EXPECT_EQ(count->patients, 1);
    EXPECT_EQ(f.rows("SELECT FKeyPatID1, Accessionnumber, Bodypart, InstanceUID, StudyDate, "
                     "ImageTime FROM Images ORDER BY InstanceUID"),
              (QStringList{"999|000000000|000|Unknown|1.2.1|2026-12-01|09:00:00",
                           "999|A1|ABDOMEN|1.2.2|2026-12-01|09:05:00",
                           "4711|000000000|000|Unknown|1.2.3|2026-12-02|10:00:00",
                           "0001|000000000|000|Unknown|1.2.4|2026-12-02|10:00:00"}));
    // The image of 0001 is recorded although no patient row is made for it. 999 comes after 4711
    // because rowid follows the order of insertion.
    EXPECT_EQ(f.rows("SELECT PATID, LastName, FirstName FROM Patient ORDER BY rowid"),
              (QStringList{"4711|Miller|Rex", "999|Müller|Åsa"}));
    const std::optional<QSet<QString>> uids = RecordedImageUids(f.db, "test");
    ASSERT_TRUE(uids);
    EXPECT_EQ(*uids, (QSet<QString>{"1.2.1", "1.2.2", "1.2.3", "1.2.4"}));
}
