// The campaign's bad day through the real poll of a main window: a few hundred damaged files of
// every kind under hostile names among good pictures.
#include "DamagedCorpus.h"
#include "app/ImportWiring.h"
#include "support/ImageFixtures.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace torvelle;

namespace {

class DamagedDrops : public test::MainWindowFixture {
protected:
    void SetUp() override {
        // The base class goes first: it sets up the workstation whose patient fields are filled
        // here.
        MainWindowFixture::SetUp();
        PatientFieldModel& fields = ws->patient.fields();
        fields.setValue(PatientField::OwnerName, "Müller");
        fields.setValue(PatientField::PatientId, "4711");
        fields.setValue(PatientField::PatientName, "Åsa");
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        QSqlDatabase::removeDatabase("damaged-drops");
    }
    // Counts distinct instance UIDs, so an image recorded in several rows counts once. A failed
    // query gives -1, which matches no expected count.
    int ImageRows() {
        int n = -1;
        {
            // The named connection stays registered between calls and is taken up again. The inner
            // block ends the handle and the query before the function returns, so that TearDown
            // can remove the connection with nothing still using it.
            QSqlDatabase db = QSqlDatabase::contains("damaged-drops")
                                  ? QSqlDatabase::database("damaged-drops")
                                  : QSqlDatabase::addDatabase("QSQLITE", "damaged-drops");
            db.setDatabaseName(ws->paths.localDb());
            db.open();
            QSqlQuery q(db);
            q.exec("SELECT COUNT(DISTINCT InstanceUID) FROM Images");
            n = q.next() ? q.value(0).toInt() : -1;
        }
        return n;
    }
    QStringList ErrorLines() const {
        return QString::fromUtf8(fixtures::ReadFileBytes(ws->log.errorLogPath()))
            .split("\r\n", Qt::SkipEmptyParts);
    }
    QStringList In(const QString& folder) const {
        // Hidden files are listed too, otherwise a damaged file whose name begins with a dot would
        // be missed.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    }
};

bool IsUtf8(const QByteArray& name) {
    // Bytes that are not valid UTF-8 decode to replacement characters, which encode to different
    // bytes, so such a name does not survive the round trip.
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

} // namespace

TEST_F(DamagedDrops, EveryGoodFileIsStoredOnceAndEveryDamagedOneSetAsideWithOneLogLine) {
    const std::vector<corpus::DamagedDrop> drops =
        corpus::WriteDamagedDrops(ws->paths.scans(), 320);
    const QStringList good = corpus::WriteGoodDrops(ws->paths.scans(), 20);
    ASSERT_EQ(drops.size(), 320u);
    int raw = 0, renamed = 0;
    for (const corpus::DamagedDrop& drop : drops) {
        // Raw drops are counted apart because they are set aside in a folder of their own.
        raw += drop.raw ? 1 : 0;
        renamed += IsUtf8(drop.name) ? 0 : 1;
    }
    // The first poll renames the names that are not UTF-8 and sees every file; the second takes
    // the settled ones, the third those renamed.
    for (int i = 0; i < 3; ++i)
        parts->import().Timer1_Timer();
    EXPECT_EQ(In(ws->paths.dcmImg()).filter(".dcm").size(), good.size());
    EXPECT_EQ(ImageRows(), good.size());
    const QStringList failed = In(ws->paths.scansFailed());
    const QStringList rawFailed = In(ws->paths.rawFailed());
    EXPECT_EQ(failed.size() + rawFailed.size(), qsizetype(drops.size()))
        << "left in scans: " << qPrintable(In(ws->paths.scans()).join(" | "));
    EXPECT_EQ(rawFailed.size(), raw);
    EXPECT_TRUE(In(ws->paths.scans()).isEmpty()) << qPrintable(In(ws->paths.scans()).join(" | "));
    for (const corpus::DamagedDrop& drop : drops) {
        const QString name = QFile::decodeName(drop.name);
        // Names that are not UTF-8 are left out here, since the poll renamed those files. The
        // totals above still cover them.
        if (!failed.contains(name) && !rawFailed.contains(name) && IsUtf8(drop.name))
            ADD_FAILURE() << qPrintable(drop.damage) << ": " << qPrintable(name);
    }
    const QStringList lines = ErrorLines();
    // One line for each damaged file plus one for each renaming: with 5 renamed names, 320 drops
    // would give 325 lines.
    EXPECT_EQ(lines.size(), qsizetype(drops.size()) + renamed) << qPrintable(lines.join('\n'));
    // Nothing is read again: the next polls find nothing to do and log nothing.
    for (int i = 0; i < 2; ++i)
        parts->import().Timer1_Timer();
    EXPECT_EQ(ErrorLines().size(), lines.size());
    EXPECT_EQ(ImageRows(), good.size());
}
