#include "database/ImageRecords.h"

#include "DatabaseFixture.h"
#include "core/SettingsStore.h"
#include "database/FreeSpace.h"
#include "database/Statements.h"
#include "support/Immutable.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::DatabaseFixture;
using torvelle::test::FixedNow;
using torvelle::test::Immutable;

namespace {

// Creates one image with its stored file, thumbnail and, on request, raw frame, all of the same
// time, and a row for patient 1. The connection is left open, so tests that need a rule to start
// from a closed one close it afterwards.
void StoreImage(DatabaseFixture& f, const QString& uid, const QDateTime& modified,
                bool withRaw = false) {
    f.storedFile("dcmImg/" + uid + ".dcm", modified);
    f.storedFile("dcmImg/" + uid + ".jpg", modified);
    if (withRaw)
        f.storedFile("RAW/" + uid + ".raw", modified);
    f.db.open();
    InsertImage(f.db, {"1", "", "", uid, modified.date(), modified.time()}, "test");
}

// Names are sorted within each folder, and the raw frames follow with their prefix. Expected lists
// must therefore be alphabetical first for dcmImg and then for RAW.
QStringList StoredNames(DatabaseFixture& f) {
    QStringList names = QDir(f.paths.dcmImg()).entryList(QDir::Files, QDir::Name);
    for (const QString& raw : QDir(f.paths.raw()).entryList(QDir::Files, QDir::Name))
        names.append("RAW/" + raw);
    return names;
}

} // namespace

TEST(ImageRecords, AnImageOfAPatientWithoutDataGetsThePlaceholdersAndTheClock) {
    DatabaseFixture f;
    // The two clocks lie two seconds apart across midnight. Date and time must be taken at each
    // call: a date remembered from the first call would store 7 March for the second image.
    f.session.now = [] { return QDateTime(QDate(2009, 3, 7), QTime(23, 59, 59)); };
    EXPECT_TRUE(AddImages2Database(f.session, "1.2.840.1"));
    // The apostrophes would end a string literal if the values were pasted into the SQL text, so
    // they must come back exactly as set.
    f.session.fields().setValue(PatientField::PatientId, "O'Brien-7");
    f.session.fields().setValue(PatientField::AccessionNumber, "A'1");
    f.session.fields().setValue(PatientField::BodyPart, "Herz");
    f.session.now = [] { return QDateTime(QDate(2009, 3, 8), QTime(0, 0, 1)); };
    EXPECT_TRUE(AddImages2Database(f.session, "1.2.840.2"));
    EXPECT_TRUE(AddImages2Database(f.session, "1.2.840.2")); // twice: two rows
    EXPECT_FALSE(f.db.isOpen());                             // recording closes the connection
    EXPECT_EQ(f.rows("SELECT FKeyPatID1, Accessionnumber, Bodypart, InstanceUID, StudyDate, "
                     "ImageTime, Archived FROM Images ORDER BY rowid"),
              (QStringList{"0001|000000000|000|Unknown|1.2.840.1|2009-03-07|23:59:59|0",
                           "O'Brien-7|A'1|Herz|1.2.840.2|2009-03-08|00:00:01|0",
                           "O'Brien-7|A'1|Herz|1.2.840.2|2009-03-08|00:00:01|0"}));
    // Deletes by UID and not by row: both rows of the image recorded twice go, and one of three is
    // left.
    EXPECT_TRUE(DeleteImageRows(f.db, "1.2.840.2", "test"));
    EXPECT_EQ(f.rows("SELECT count(*) FROM Images"), QStringList{"1"});
}

TEST(ImageRecords, TheAgeRuleRemovesExactlyTheFilesOlderThanTheLimitWithRowsThumbnailsAndRaws) {
    DatabaseFixture f;
    const QDateTime now = FixedNow();
    const QDateTime limit = AgeLimit(now, 2);
    // Two weeks back from 7 March is 21 February, cut to the start of that day. The time of day at
    // which the program starts therefore does not shift the limit.
    EXPECT_EQ(limit, QDateTime(QDate(2009, 2, 21), QTime(0, 0)));
    StoreImage(f, "old15", now.addDays(-15), true);
    // One second before the limit goes, and the image exactly at the limit stays, so the
    // comparison has to be strictly older.
    StoreImage(f, "justbefore", limit.addSecs(-1));
    StoreImage(f, "atlimit", limit, true);
    StoreImage(f, "new13", now.addDays(-13));
    // A thumbnail rewritten with its image counts as new again.
    StoreImage(f, "rewritten", now.addDays(-40));
    // Writing the same paths again replaces only the times. The row from StoreImage stays, and it
    // must still be there at the end.
    f.storedFile("dcmImg/rewritten.dcm", now.addDays(-1));
    f.storedFile("dcmImg/rewritten.jpg", now.addDays(-1));
    f.db.open();
    // Four counts the .dcm and .jpg of old15 and of justbefore. The raw frame of old15 is removed
    // as well but is not part of the number.
    EXPECT_EQ(DeleteImagesOlderThan(f.paths, f.db, f.log, limit), 4);
    EXPECT_EQ(StoredNames(f), (QStringList{"atlimit.dcm", "atlimit.jpg", "new13.dcm", "new13.jpg",
                                           "rewritten.dcm", "rewritten.jpg", "RAW/atlimit.raw"}));
    EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images ORDER BY InstanceUID"),
              (QStringList{"atlimit", "new13", "rewritten"}));
    EXPECT_TRUE(f.errorLines().isEmpty());
}

TEST(ImageRecords, AnAgeSettingBelowOneWeekNeverReachesTheImagesOfTheLastWeek) {
    DatabaseFixture f;
    const QDateTime now = FixedNow();
    StoreImage(f, "today", now);
    StoreImage(f, "sixdays", now.addDays(-6));
    f.db.open();
    // These values are raised to one week. Taken literally, 0 would put the limit at today's
    // midnight and remove the image of six days ago, and -1 would put it in the future and remove
    // today's as well.
    for (int weeks : {0, -1, -5}) {
        EXPECT_EQ(AgeLimit(now, weeks), AgeLimit(now, 1)) << weeks;
        EXPECT_EQ(DeleteImagesOlderThan(f.paths, f.db, f.log, AgeLimit(now, weeks)), 0);
    }
    EXPECT_EQ(f.rows("SELECT count(*) FROM Images"), QStringList{"2"});
}

TEST(ImageRecords, TheSpaceRuleFreesOneFilePerCallAndNeverAFileOfToday) {
    DatabaseFixture f;
    const QDateTime now = FixedNow();
    StoreImage(f, "oldest", now.addDays(-10));
    f.storedFile("dcmImg/oldest.jpg", now.addDays(-9)); // the thumbnail is a day younger
    StoreImage(f, "yesterday", QDateTime(now.date().addDays(-1), QTime(23, 59, 58)));
    // The last second of yesterday may still be deleted, while the files stored next, at midnight
    // exactly, already belong to today and must stay.
    f.storedFile("dcmImg/yesterday.jpg", QDateTime(now.date(), QTime(0, 0)).addSecs(-1));
    StoreImage(f, "today", QDateTime(now.date(), QTime(0, 0)));
    // This amount counts as enough and the 90000000 set later as too little, so the rule's
    // threshold lies between the two.
    FixedFreeSpace space(110000000);
    f.db.close();
    EXPECT_EQ(ApplySpaceRule(space, f.paths, f.db, f.log, now), "");
    EXPECT_EQ(StoredNames(f).size(), 6);
    space.set(90000000);
    // Files go strictly by their own time, one for each call: oldest.dcm is ten days old and its
    // thumbnail nine. The two empty names show that the rule stops at today's files although space
    // is still short.
    const QString expected[] = {"oldest.dcm",    "oldest.jpg", "yesterday.dcm",
                                "yesterday.jpg", "",           ""};
    for (const QString& name : expected) {
        const QString deleted = ApplySpaceRule(space, f.paths, f.db, f.log, now);
        EXPECT_EQ(QFileInfo(deleted).fileName(), name);
        EXPECT_TRUE(f.db.isOpen()); // the space rule leaves the connection open
    }
    EXPECT_EQ(StoredNames(f), (QStringList{"today.dcm", "today.jpg"}));
    EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images"), QStringList{"today"});
    // An unanswered probe frees nothing.
    space.set(std::nullopt);
    // A probe without an answer must not be treated like 0 bytes, or a failed query would start
    // deleting images.
    EXPECT_FALSE(SpaceIsShort(space));
}

TEST(ImageRecords, TheSpaceRuleTakesTheRawFrameAlongButNoneOfAnImageOfToday) {
    DatabaseFixture f;
    const QDateTime now = FixedNow();
    StoreImage(f, "old", now.addDays(-3), true);
    StoreImage(f, "today", now, true);
    f.db.close();
    FixedFreeSpace space(0);
    // The old image has two files in dcmImg, so at least one of three calls finds nothing there
    // but today's files. Those and today's raw frame must stay even with 0 bytes free.
    for (int call = 0; call < 3; ++call)
        ApplySpaceRule(space, f.paths, f.db, f.log, now);
    EXPECT_EQ(StoredNames(f), (QStringList{"today.dcm", "today.jpg", "RAW/today.raw"}));
}

TEST(ImageRecords, TheSpaceRuleWithAnEmptyOrMissingFolderDeletesNothing) {
    DatabaseFixture f;
    FixedFreeSpace space(0);
    EXPECT_EQ(ApplySpaceRule(space, f.paths, f.db, f.log, FixedNow()), "");
    // The first call saw an empty folder and the second sees none at all. Both are ordinary
    // states: no path is returned and nothing is written to the error log.
    QDir(f.paths.dcmImg()).removeRecursively();
    EXPECT_EQ(ApplySpaceRule(space, f.paths, f.db, f.log, FixedNow()), "");
    EXPECT_TRUE(f.errorLines().isEmpty());
}

TEST(ImageRecords, TheFileSystemProbeReportsTheProgramFoldersSpace) {
    DatabaseFixture f;
    FileSystemFreeSpace probe(f.paths.root());
    const std::optional<qint64> bytes = probe.availableBytes();
    ASSERT_TRUE(bytes);
    EXPECT_GT(*bytes, 0);
    FileSystemFreeSpace missing(f.paths.file("no/such/folder"));
    // A folder that does not exist gives no value instead of 0, which SpaceIsShort then takes as
    // no shortage.
    EXPECT_FALSE(missing.availableBytes());
}

TEST(ImageRecords, ThePatientRuleRemovesPatientsWhoseIdNoImageCarries) {
    DatabaseFixture f;
    f.db.open();
    // The values are ID, first name, last name, birth date and sex, so the owner comes third.
    InsertPatient(f.db, {"1", "Rex", "Miller", "", "M"}, "test");
    InsertPatient(f.db, {"2", "Bella", "Gill", "", "F"}, "test");
    InsertPatient(f.db, {"2", "Kitty", "Müller", "", "F"}, "test");
    InsertPatient(f.db, {"3", "Max", "O'Brien", "", "M"}, "test");
    InsertImage(f.db, {"2", "", "", "a", QDate(2009, 3, 7), QTime(9, 0)}, "test");
    // Patients 1 and 3 go.
    EXPECT_EQ(DeletePatientsWithoutImages(f.db, f.log), 2);
    // Both patients of ID 2 stay: an image refers to its patient by ID alone.
    EXPECT_EQ(f.rows("SELECT PATID, LastName FROM Patient ORDER BY rowid"),
              (QStringList{"2|Gill", "2|Müller"}));
}

TEST(ImageRecords, APatientWhoseLastImageTheAgeRuleRemovedGoesInTheSameStart) {
    DatabaseFixture f;
    f.db.open();
    InsertPatient(f.db, {"1", "Rex", "Miller", "", "M"}, "test");
    InsertPatient(f.db, {"2", "Bella", "Gill", "", "F"}, "test");
    f.storedFile("dcmImg/a.dcm", FixedNow().addDays(-30));
    InsertImage(f.db, {"1", "", "", "a", QDate(2009, 2, 5), QTime(9, 0)}, "test");
    f.storedFile("dcmImg/b.dcm", FixedNow());
    InsertImage(f.db, {"2", "", "", "b", QDate(2009, 3, 7), QTime(9, 0)}, "test");
    // The order of these two calls matters. Patient 1 counts as having no images only after the
    // age rule has removed the row of image a; the other way round it would stay until the next
    // run.
    DeleteImagesOlderThan(f.paths, f.db, f.log, AgeLimit(FixedNow(), 1));
    DeletePatientsWithoutImages(f.db, f.log);
    EXPECT_EQ(f.rows("SELECT PATID FROM Patient"), QStringList{"2"});
}

TEST(ImageRecords, ABrokenLinkInTheStoreNeverBlocksTheSpaceRule) {
    DatabaseFixture f;
    StoreImage(f, "old", FixedNow().addDays(-5));
    // The link points to a file that does not exist, so there is no modification time to read
    // through it. The rule must neither choose it nor stop at it.
    ASSERT_TRUE(QFile::link(f.folder.file("nowhere.dcm"), f.folder.file("dcmImg/broken.dcm")));
    FixedFreeSpace space(0);
    QStringList deleted;
    for (int call = 0; call < 3; ++call)
        deleted.append(
            QFileInfo(ApplySpaceRule(space, f.paths, f.db, f.log, FixedNow())).fileName());
    // Both files of the image have the same time, so which goes first is left open. Sorting makes
    // the comparison independent of that and puts the empty result first.
    deleted.sort();
    EXPECT_EQ(deleted, (QStringList{"", "old.dcm", "old.jpg"}));
    f.db.open();
    EXPECT_EQ(DeleteImagesOlderThan(f.paths, f.db, f.log, AgeLimit(FixedNow(), 0)), 0);
}

TEST(ImageRecords, KeepingUnarchivedImagesSparesThemFromBothRulesAndCountsThem) {
    DatabaseFixture f;
    const QDateTime now = FixedNow();
    // The unarchived image is the oldest of the three, at 31 days against 30 and 29. A rule that
    // looked at age alone would take it before the archived ones.
    StoreImage(f, "sent", now.addDays(-30), true);
    StoreImage(f, "minus", now.addDays(-29), true);
    StoreImage(f, "kept", now.addDays(-31), true);
    StoreImage(f, "today", now, true);
    f.storedFile("dcmImg/orphan.jpg", now.addDays(-40)); // a thumbnail without its image
    MarkImageArchived(f.db, "sent", "test");
    // Some databases store true as -1, so archived has to mean not zero instead of equal to 1.
    f.db.Execute("UPDATE Images SET Archived = -1 WHERE InstanceUID = 'minus'", {}, "test");
    f.db.close();
    // The setting as a hand-edited store holds it.
    QTemporaryDir dir;
    {
        SettingsStore store(dir.filePath("Quarnel.ini"));
        store.write("Image", "KeepUnarchived", "1");
        LoadSettings(store, f.settings);
    }
    ASSERT_TRUE(f.settings.keepUnarchived);

    FixedFreeSpace space(0);
    RetentionResult r = ApplySpaceRule(space, f.paths, f.db, f.log, now, true);
    // The orphan has no row and so no archive state to protect it. At 40 days it is the oldest
    // file and goes first.
    EXPECT_EQ(QFileInfo(r.deletedPath).fileName(), "orphan.jpg");
    // Only the image of 31 days ago is counted. Today's image is unarchived too, but it is out of
    // the rule's reach in either case and does not add to the number.
    EXPECT_EQ(r.keptUnarchived, 1);
    // An archived image goes whole: both files, its rows and its raw frame at once.
    r = ApplySpaceRule(space, f.paths, f.db, f.log, now, true);
    // Either of the two files may be reported for an image that goes as a whole, so only the start
    // of the name is compared.
    EXPECT_TRUE(QFileInfo(r.deletedPath).fileName().startsWith("sent."))
        << r.deletedPath.toStdString();
    EXPECT_EQ(StoredNames(f),
              (QStringList{"kept.dcm", "kept.jpg", "minus.dcm", "minus.jpg", "today.dcm",
                           "today.jpg", "RAW/kept.raw", "RAW/minus.raw", "RAW/today.raw"}));
    r = ApplySpaceRule(space, f.paths, f.db, f.log, now, true); // -1 counts as archived
    EXPECT_TRUE(QFileInfo(r.deletedPath).fileName().startsWith("minus."))
        << r.deletedPath.toStdString();
    r = ApplySpaceRule(space, f.paths, f.db, f.log, now, true);
    // Nothing is left that may go: one image is not archived and the other is of today. The count
    // still tells the caller why space stays short.
    EXPECT_EQ(r.deletedPath, "");
    EXPECT_EQ(r.keptUnarchived, 1);
    EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images ORDER BY InstanceUID"),
              (QStringList{"kept", "today"}));

    // The age rule spares it too; without the switch it goes as it always did.
    r = DeleteImagesOlderThan(f.paths, f.db, f.log, AgeLimit(now, 1), true);
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(r.keptUnarchived, 1);
    r = DeleteImagesOlderThan(f.paths, f.db, f.log, AgeLimit(now, 1), false);
    // The two are kept.dcm and kept.jpg. As in the other age rule tests, the raw frame disappears
    // without being counted.
    EXPECT_EQ(r.deleted, 2);
    EXPECT_EQ(StoredNames(f), (QStringList{"today.dcm", "today.jpg", "RAW/today.raw"}));
}

TEST(ImageRecords, WithoutTheSwitchTheSpaceRuleDeletesUnarchivedImagesOneFileAtATime) {
    DatabaseFixture f;
    const QDateTime now = FixedNow();
    StoreImage(f, "old", now.addDays(-3));
    // The thumbnail is made a day older than its image, so it goes first and alone. With the
    // switch on, an image is handled as a whole instead.
    f.storedFile("dcmImg/old.jpg", now.addDays(-4));
    f.db.close();
    FixedFreeSpace space(0);
    const RetentionResult r = ApplySpaceRule(space, f.paths, f.db, f.log, now, false);
    EXPECT_EQ(QFileInfo(r.deletedPath).fileName(), "old.jpg");
    // With the switch off nothing is held back, so the count is 0 although old.dcm is unarchived
    // and still there.
    EXPECT_EQ(r.keptUnarchived, 0);
    EXPECT_EQ(StoredNames(f), QStringList{"old.dcm"});
}

namespace {

// A log that cannot be opened, for example because nothing has been written yet, gives an empty
// list, which the callers read as no lines.
QStringList DebugLines(DatabaseFixture& f) {
    QFile file(f.log.debugLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

// The comma after the UID belongs to the search text: without it a UID would also match the lines
// of a longer one that begins the same way.
QStringList DeletionLinesOf(DatabaseFixture& f, const QString& uid) {
    QStringList lines;
    for (const QString& line : DebugLines(f))
        if (line.contains("Image deleted") && line.contains("UID " + uid + ","))
            lines.append(line);
    return lines;
}

} // namespace

TEST(ImageRecords, AFactoryWorkstationKeepsImagesNoArchiveHolds) {
    // The default has to hold in two places: in a newly made Settings object and after loading
    // from a store that has no such key.
    EXPECT_TRUE(Settings{}.keepUnarchived);
    DatabaseFixture f;
    QTemporaryDir dir;
    SettingsStore store(dir.filePath("Quarnel.ini"));
    LoadSettings(store, f.settings); // nothing stored: the defaults
    EXPECT_TRUE(f.settings.keepUnarchived);
}

TEST(ImageRecords, TheAgeRuleJudgesAnImageByItsStoredFileNotByItsThumbnail) {
    DatabaseFixture f;
    const QDateTime now = FixedNow();
    // uid, age in days of the .dcm (none: no stored file), of the .jpg, whether it goes
    struct Case {
        QString uid;
        std::optional<int> dcmDays;
        int jpgDays;
        bool goes;
    };
    const Case cases[] = {
        {"newimage-oldthumb", 1, 40, false}, // a thumbnail left from long ago
        {"oldimage-newthumb", 40, 1, true},  // a thumbnail made again yesterday
        {"both-old", 40, 40, true},
        {"both-new", 1, 1, false},
        {"orphan-old", std::nullopt, 40, true}, // a file of no image: by its own time
        {"orphan-new", std::nullopt, 1, false},
    };
    f.db.open();
    InsertPatient(f.db, {"7", "Rex", "Miller", "", "M"}, "test");
    for (const Case& c : cases) {
        if (c.dcmDays)
            f.storedFile("dcmImg/" + c.uid + ".dcm", now.addDays(-*c.dcmDays));
        f.storedFile("dcmImg/" + c.uid + ".jpg", now.addDays(-c.jpgDays));
        f.db.open();
        // Every case gets a row, even those without a stored file, and every row carries today's
        // date. If the rule went by the date in the row, nothing would be deleted.
        InsertImage(f.db, {"7", "", "", c.uid, now.date(), now.time()}, "test");
    }
    f.db.open();
    const RetentionResult r = DeleteImagesOlderThan(f.paths, f.db, f.log, AgeLimit(now, 2), false);
    // This number counts images, not files: oldimage-newthumb, both-old and orphan-old.
    EXPECT_EQ(r.deletedImages, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid.toStdString());
        EXPECT_EQ(QFile::exists(f.paths.thumbnail(c.uid)), !c.goes);
        EXPECT_EQ(f.rows("SELECT count(*) FROM Images WHERE InstanceUID = '" + c.uid + "'"),
                  QStringList{c.goes ? "0" : "1"});
        // One line for each image deleted, naming its patient and the rule.
        const QStringList lines = DeletionLinesOf(f, c.uid);
        // The assertion also guards the index below, since lines[0] does not exist when no line
        // was found.
        ASSERT_EQ(lines.size(), c.goes ? 1 : 0);
        if (c.goes) {
            EXPECT_TRUE(lines[0].contains("patient 7")) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains("age rule")) << lines[0].toStdString();
        }
    }
    EXPECT_TRUE(f.errorLines().isEmpty());
}

TEST(ImageRecords, TheSpaceRulePassesOverAFileItCannotDeleteAndFreesTheNextOne) {
    // Both ways of deleting are covered: file by file with the switch off, and the whole image
    // with it on. Both images are marked as archived, so the switch does not protect them.
    for (bool keepUnarchived : {false, true}) {
        SCOPED_TRACE(keepUnarchived);
        DatabaseFixture f;
        const QDateTime now = FixedNow();
        // The locked image is the older one, so the rule meets it first at the first poll and has
        // to get past it to reach the other.
        StoreImage(f, "locked", now.addDays(-10));
        StoreImage(f, "next", now.addDays(-5));
        MarkImageArchived(f.db, "locked", "test");
        MarkImageArchived(f.db, "next", "test");
        f.db.close();
        // These are declared after the fixture and so are destroyed before it. Where the files
        // cannot be locked, the skip ends the whole test, including the round for the other
        // setting.
        Immutable lockedDcm(f.paths.storedImage("locked"));
        Immutable lockedJpg(f.paths.thumbnail("locked"));
        if (!lockedDcm.ok() || !lockedJpg.ok())
            GTEST_SKIP() << "chattr is not available here";
        FixedFreeSpace space(0);
        // The set lives outside the loop because it carries what could not be deleted from one
        // poll to the next. With a new set at each poll, the locked files would be tried and
        // reported again every time.
        QSet<QString> passOver;
        QStringList deleted;
        QStringList told;
        qsizetype errorsAfterFirstPoll = 0;
        for (int poll = 0; poll < 5; ++poll) {
            // Read at the start of the second poll, this is the number of error lines that the
            // first one left behind.
            if (poll == 1)
                errorsAfterFirstPoll = f.errorLines().size();
            const RetentionResult r =
                ApplySpaceRule(space, f.paths, f.db, f.log, now, keepUnarchived, &passOver);
            deleted.append(QFileInfo(r.deletedPath).fileName());
            for (const QString& path : r.undeletable)
                told.append(QFileInfo(path).fileName());
        }
        // The first poll finds the locked image and goes on to the next at once.
        EXPECT_TRUE(deleted[0].startsWith("next.")) << deleted[0].toStdString();
        // The second entry is left out because it differs: file by file, the second poll deletes
        // the other file of this image, while a whole image is gone after the first. From the
        // third poll on nothing may go.
        EXPECT_EQ(deleted.mid(2), (QStringList{"", "", ""}));
        // Each locked file is told once, not at every poll, and keeps its rows.
        told.sort();
        // Both files of the image, or the image as a whole where it goes as a whole.
        EXPECT_EQ(told.size(), keepUnarchived ? 1 : 2) << told.join(" ").toStdString();
        EXPECT_TRUE(told.join(" ").contains("locked.")) << told.join(" ").toStdString();
        EXPECT_EQ(f.rows("SELECT InstanceUID FROM Images"), QStringList{"locked"});
        EXPECT_TRUE(QFile::exists(f.paths.storedImage("locked")));
        EXPECT_FALSE(QFile::exists(f.paths.storedImage("next")));
        // Without this check, the comparison of the counts below would also pass if no error had
        // ever been logged.
        EXPECT_GT(errorsAfterFirstPoll, 0);
        EXPECT_TRUE(f.errorLines().join("\n").contains("locked."));
        EXPECT_EQ(f.errorLines().size(), errorsAfterFirstPoll); // not once a poll
        EXPECT_FALSE(DeletionLinesOf(f, "next").isEmpty());
        EXPECT_TRUE(DeletionLinesOf(f, "locked").isEmpty());
    }
}
