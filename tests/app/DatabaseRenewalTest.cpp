// A damaged local.mdb at start and under --check-store --repair: kept aside, made anew from the
// stored images with their archived marks from the audit trail, and the operator told once.
#include "app/Composition.h"
#include "app/DatabaseRebuild.h"
#include "app/MainForm.h"
#include "app/Maintenance.h"
#include "app/StoreCheck.h"
#include "app/Workstation.h"
#include "core/AuditTrail.h"
#include "core/SettingsStore.h"
#include "database/RecordRepair.h"
#include "database/Statements.h"
#include "support/StoredImages.h"
#include "support/TestProgramFolder.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::TestProgramFolder;

namespace {

// How a database file gets damaged: its header overwritten (no database any more), or pages of
// its tables overwritten (a malformed database SQLite still opens).
enum class Damage { Header, Pages };

// Overwrites the file in place, keeping its size. SQLite's header is the first 100 bytes; the
// other kind leaves the first 4096 bytes alone and fills the rest, so a file of 16384 bytes loses
// 12288.
void DamageFile(const QString& path, Damage damage) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    // Makes sure there is enough beyond the first 4096 bytes for the damage to reach the tables.
    ASSERT_GT(size, 4096 * 3);
    if (damage == Damage::Header) {
        file.write(QByteArray(100, '\x5a'));
    } else {
        file.seek(4096);
        file.write(QByteArray(int(size - 4096), '\xa5'));
    }
}

// Starts each test with three stored and recorded images: the first archived, the second with a
// failed archiving, the third never sent. A rebuild has to tell these apart from the audit trail.
class DamagedDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("Quarnel.ini", {});
        ws = std::make_unique<Workstation>(
            folder.path(), std::make_unique<SettingsStore>(folder.file("Quarnel.ini")));
        // The folders come first, because the template is copied into them only when they could be
        // made.
        ASSERT_TRUE(CreateStartupFolders(ws->paths) && CopyTemplateDatabaseIfMissing(ws->paths));
        for (const char* name : {"Miller^Rex", "Jäger^Bärli", "Åström^Fläckis"}) {
            const QString path = test::WriteStoredImage(
                ws->paths.dcmImg(), {.patientName = QString::fromUtf8(name),
                                     .patientId = QStringLiteral("P-%1").arg(uids.size())});
            ASSERT_FALSE(path.isEmpty());
            // The file is named after the instance UID. UIDs contain dots, so only the last suffix
            // may be cut off.
            uids << QFileInfo(path).completeBaseName();
        }
        // Recorded as the running workstation records them, the first one sent and archived.
        QString out;
        QTextStream stream(&out);
        RunStoreCheck(*ws, true, stream);
        ASSERT_EQ(recordedUids(), QSet<QString>(uids.begin(), uids.end())) << out.toStdString();
        AuditTrail audit(ws->paths.logs());
        audit.Record({.action = QStringLiteral("ImagesArchived"),
                      .patientId = QStringLiteral("P-0"),
                      .instanceUids = {uids.at(0)},
                      .detail = QStringLiteral("ARCHIVE1")});
        // A failed attempt stands in the trail under the same action. The rebuild must look at the
        // outcome and not mark this image as archived.
        audit.Record({.action = QStringLiteral("ImagesArchived"),
                      .outcome = QStringLiteral("failure: the archive cannot be reached"),
                      .patientId = QStringLiteral("P-1"),
                      .instanceUids = {uids.at(1)}});
    }

    // Opens and closes the database on each call, so no connection stays open while a test damages
    // the file. A failure gives an empty set, which never equals the three expected UIDs.
    QSet<QString> recordedUids() {
        if (!ws->database.open())
            return {};
        const auto recorded = RecordedImageUids(ws->database, QStringLiteral("test"));
        ws->database.close();
        return recorded.value_or(QSet<QString>());
    }
    QStringList damagedCopies() const {
        return QDir(folder.path()).entryList({"local-damaged-*.mdb"}, QDir::Files);
    }

    TestProgramFolder folder;
    // Declared after the folder and so destroyed before it: the workstation is gone when its files
    // are removed.
    std::unique_ptr<Workstation> ws;
    QStringList uids;
};

} // namespace

TEST_F(DamagedDatabase, RepairKeepsTheDamagedFileAndRecordsEveryStoredImageAgain) {
    // Both kinds run in the same folder. The second strikes the database the first round made
    // anew, which is why two damaged copies are there at the end.
    for (const Damage damage : {Damage::Header, Damage::Pages}) {
        SCOPED_TRACE(damage == Damage::Header ? "header" : "pages");
        DamageFile(ws->paths.localDb(), damage);
        QString problem;
        ASSERT_TRUE(DatabaseIsDamaged(ws->paths.localDb(), &problem));

        QString out;
        QTextStream stream(&out);
        EXPECT_EQ(RunStoreCheck(*ws, true, stream), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("made anew: 3 images and 3 patients recorded again, 1 images "
                                 "marked archived"))
            << out.toStdString();
        EXPECT_FALSE(DatabaseIsDamaged(ws->paths.localDb()));
        EXPECT_EQ(recordedUids(), QSet<QString>(uids.begin(), uids.end()));
        ASSERT_TRUE(ws->database.open());
        EXPECT_EQ(ImageArchived(ws->database, uids.at(0), "test"), true);
        // The second image's failed attempt must not have turned into an archived mark.
        EXPECT_EQ(ImageArchived(ws->database, uids.at(1), "test"), false);
        ws->database.close();
    }
    EXPECT_EQ(damagedCopies().size(), 2);
}

TEST_F(DamagedDatabase, AWholeDatabaseIsNeverSetAside) {
    QString out;
    QTextStream stream(&out);
    EXPECT_EQ(RunStoreCheck(*ws, true, stream), 0);
    EXPECT_FALSE(out.contains("made anew"));
    EXPECT_TRUE(damagedCopies().isEmpty());
}

TEST_F(DamagedDatabase, TheStartMakesItAnewAndTellsTheOperatorOnce) {
    DamageFile(ws->paths.localDb(), Damage::Pages);
    auto parts = std::make_unique<Composition>(*ws, Composition::Options{.liveVideo = false});
    parts->LoadMainWindow();
    QMessageBox* box = nullptr;
    // The box is looked up again on each try, because it may appear only after the main window has
    // loaded.
    ASSERT_TRUE(test::WaitFor([&] {
        box = parts->form().findChild<QMessageBox*>(QStringLiteral("DatabaseRenewedBox"));
        return box && box->isVisible();
    }));
    EXPECT_TRUE(box->text().contains(QLatin1String(" 3 "))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(damagedCopies().value(0))) << box->text().toStdString();
    box->accept();
    EXPECT_EQ(recordedUids(), QSet<QString>(uids.begin(), uids.end()));
    parts->form().close();
    // The first composition is destroyed before the next one is built on the same workstation, as
    // at a real restart.
    parts.reset();

    // The next start finds a whole database and says nothing.
    auto again = std::make_unique<Composition>(*ws, Composition::Options{.liveVideo = false});
    again->LoadMainWindow();
    EXPECT_EQ(again->form().findChild<QMessageBox*>(QStringLiteral("DatabaseRenewedBox")), nullptr);
    // Still the one copy from the first start: the second set nothing aside.
    EXPECT_EQ(damagedCopies().size(), 1);
    again->form().close();
}

TEST_F(DamagedDatabase, ADamagedDatabaseThatCannotBeMadeAnewIsToldAndKept) {
    DamageFile(ws->paths.localDb(), Damage::Pages);
    // Without its template the database cannot be laid out again.
    ASSERT_TRUE(QFile::remove(ws->paths.templateDb()));
    auto parts = std::make_unique<Composition>(*ws, Composition::Options{.liveVideo = false});
    parts->LoadMainWindow();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::WaitFor([&] {
        box = parts->form().findChild<QMessageBox*>(QStringLiteral("DatabaseRenewedBox"));
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    // The message has to name the missing template, so the operator knows which file is wanted.
    EXPECT_TRUE(box->text().contains(ws->paths.templateDb())) << box->text().toStdString();
    box->accept();
    // The damaged file is kept aside even though no new database could take its place.
    EXPECT_EQ(damagedCopies().size(), 1);
    parts->form().close();
}
