// The printer list over a real settings file: loading, and the edits of Add, Edit and Delete,
// each in the store at once.
#include "options/PrinterList.h"

#include "core/Log.h"
#include "core/SettingsStore.h"
#include "support/LanguageDbFixture.h"
#include "support/QtPrint.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace torvelle {
namespace {

// Puts a PrinterList over a settings file in a temporary folder and checks three things: the rows
// of the list, the KeyNames line that gives their order, and the file as a newly opened store
// reads it. An edit travels through PendingPrinter: the test fills it in place of the editor, and
// the list then turns it into a row and updates the stored names.
class PrinterListTest : public ::testing::Test {
protected:
    QString ini() const { return dir_.filePath(QStringLiteral("Quarnel.ini")); }
    QString keyNames() const {
        // Reads the joined text itself, so the tests see the order and the separators as stored.
        return store_->read(QStringLiteral("Printers"), QStringLiteral("KeyNames"), {});
    }
    // What a second program would read from the file.
    PrinterEntry onDisk(const QString& name) const {
        // A second store has no memory of the first one's edits and shows only what has reached
        // the file.
        SettingsStore fresh(ini());
        return ReadPrinterEntry(fresh, name);
    }
    QStringList row(const PrinterList& list, int r) const {
        QStringList texts;
        for (int c = 0; c < PrinterList::ColumnCount; ++c)
            texts << list.text(r, PrinterList::Column(c));
        return texts;
    }
    // Stores a printer without going through the list under test. It needs both parts, the
    // sub-section with the values and the name at the end of KeyNames.
    void addStored(const PrinterEntry& entry) {
        WritePrinterEntry(*store_, entry);
        QStringList names = ReadPrinterNames(*store_);
        WritePrinterNames(*store_, names << entry.name);
    }

    // The folder has to be declared first: the store and the log take their paths from it, and
    // they are destroyed before it is removed.
    QTemporaryDir dir_;
    std::unique_ptr<SettingsStore> store_ = std::make_unique<SettingsStore>(ini());
    Log log_{dir_.filePath(QStringLiteral("Logs"))};
};

TEST_F(PrinterListTest, LoadsEveryNamedEntryWithTheTextsOfItsCodes) {
    addStored({"Film A", "10.0.0.7", "104", "DRYVIEW", 1, 2, 1});
    addStored({"Paper", "10.0.0.8", "105", "PAPER", 2, 0, 2});
    // A hand-made entry with a code no list has, and one without a sub-section at all.
    store_->write("Printers/Odd", "FilmSize", "5");
    // Replaces the whole list of names, so "Odd" and "Gone" are listed although neither has a
    // complete entry.
    WritePrinterNames(*store_, {"Film A", "Paper", "Odd", "Gone"});

    PrinterList list(*store_, log_);
    // Attached before loading, so Qt's checks of the model also cover the signals sent while rows
    // are added.
    QAbstractItemModelTester tester(&list);
    list.LoadPrinterList();

    ASSERT_EQ(list.rowCount(), 4);
    // The codes become texts: film size 1 is "14IN x 17IN", 2 is "12" and the last 1 is "CUBIC".
    EXPECT_EQ(row(list, 0),
              (QStringList{"Film A", "10.0.0.7", "104", "DRYVIEW", "14IN x 17IN", "12", "CUBIC"}));
    EXPECT_EQ(row(list, 1),
              (QStringList{"Paper", "10.0.0.8", "105", "PAPER", "Paper A3/A4", "8", "LINEAR"}));
    EXPECT_EQ(row(list, 2), (QStringList{"Odd", "", "", "", "", "8", "NONE"}));
    // A missing code counts as 0 and shows the first text, unlike the unknown film size 5 of
    // "Odd", which shows nothing.
    EXPECT_EQ(row(list, 3), (QStringList{"Gone", "", "", "", "8IN x 10IN", "8", "NONE"}));
    EXPECT_TRUE(list.PendingPrinter.name.isEmpty());
    EXPECT_EQ(keyNames(), "Film A;Paper;Odd;Gone") << "loading writes nothing";
}

TEST_F(PrinterListTest, AnAddedPrinterBecomesTheLastRowAndTheLastName) {
    addStored({"Film A", "10.0.0.7", "104", "DRYVIEW", 0, 0, 0});
    PrinterList list(*store_, log_);
    list.LoadPrinterList();

    list.PendingPrinter = {"Film B", "10.0.0.9", "11112", "LASER", 1, 1, 2};
    // The result is the row of the new printer. The pending entry is used up by the call, so a
    // second call adds nothing and returns -1.
    EXPECT_EQ(list.AddPendingPrinter(), 1);

    EXPECT_EQ(row(list, 1),
              (QStringList{"Film B", "10.0.0.9", "11112", "LASER", "14IN x 17IN", "10", "LINEAR"}));
    EXPECT_TRUE(list.PendingPrinter.name.isEmpty());
    SettingsStore fresh(ini());
    EXPECT_EQ(ReadPrinterNames(fresh), (QStringList{"Film A", "Film B"}));

    // Nothing pending (the editor was cancelled): no row.
    EXPECT_EQ(list.AddPendingPrinter(), -1);
    EXPECT_EQ(list.rowCount(), 2);
}

TEST_F(PrinterListTest, AddingANameThatIsListedTakesItsRowInsteadOfListingItTwice) {
    addStored({"Film A", "10.0.0.7", "104", "OLD", 0, 0, 0});
    addStored({"Film B", "10.0.0.8", "104", "B", 0, 0, 0});
    PrinterList list(*store_, log_);
    list.LoadPrinterList();

    list.PendingPrinter = {"Film A", "10.0.0.77", "105", "NEW", 2, 2, 2};
    // The existing row 0 is returned, and its values are replaced without changing the order of
    // the names.
    EXPECT_EQ(list.AddPendingPrinter(), 0);

    EXPECT_EQ(list.names(), (QStringList{"Film A", "Film B"}));
    EXPECT_EQ(list.text(0, PrinterList::AET), "NEW");
    EXPECT_EQ(keyNames(), "Film A;Film B");
    // Deleting it now takes exactly one printer away.
    list.DeletePrinter(0);
    EXPECT_EQ(keyNames(), "Film B");
}

TEST_F(PrinterListTest, EditingChangesTheRowOnlyWhenTheEditorLeftAnEntry) {
    addStored({"Film A", "10.0.0.7", "104", "DRYVIEW", 0, 0, 0});
    addStored({"Film B", "10.0.0.8", "104", "B", 0, 0, 0});
    PrinterList list(*store_, log_);
    list.LoadPrinterList();

    // An empty pending name means that the editor was cancelled, so the row must stay untouched.
    list.EditPendingPrinter(0); // cancelled
    EXPECT_EQ(list.text(0, PrinterList::Name), "Film A");

    // Renamed: the new name is listed in place, the old sub-section stays unused.
    WritePrinterEntry(*store_, {"Ward 2", "10.0.0.7", "104", "DRYVIEW", 1, 0, 0});
    // The sub-section was written just before, as the editor would have done, and the pending
    // entry repeats it for the row.
    list.PendingPrinter = {"Ward 2", "10.0.0.7", "104", "DRYVIEW", 1, 0, 0};
    list.EditPendingPrinter(0);
    EXPECT_EQ(keyNames(), "Ward 2;Film B");
    EXPECT_EQ(list.text(0, PrinterList::FilmSize), "14IN x 17IN");
    EXPECT_EQ(onDisk("Film A").aet, "DRYVIEW");

    // Renamed onto another printer's name: that row goes, one row per name stays.
    list.PendingPrinter = {"Ward 2", "10.0.0.8", "104", "B", 0, 0, 0};
    // Row 1 takes the name that row 0 already has. The edited row wins, so the remaining one shows
    // 10.0.0.8.
    list.EditPendingPrinter(1);
    EXPECT_EQ(list.names(), (QStringList{"Ward 2"}));
    EXPECT_EQ(list.text(0, PrinterList::IP), "10.0.0.8");
    EXPECT_EQ(keyNames(), "Ward 2");
}

TEST_F(PrinterListTest, DeletingRemovesTheSubSectionAndTheNameAndTheLastLeavesNoNames) {
    addStored({"Film A", "10.0.0.7", "104", "A", 0, 0, 0});
    addStored({"Film B", "10.0.0.8", "104", "B", 0, 0, 0});
    PrinterList list(*store_, log_);
    list.LoadPrinterList();

    list.DeletePrinter(0);
    EXPECT_EQ(list.names(), (QStringList{"Film B"}));
    EXPECT_EQ(keyNames(), "Film B");
    EXPECT_TRUE(onDisk("Film A").aet.isEmpty());
    SettingsStore fresh(ini());
    // Reading an entry that does not exist also gives empty texts, so only the list of sections
    // proves that it was removed.
    EXPECT_FALSE(fresh.childSections("Printers").contains("Film A"));

    list.DeletePrinter(0);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(store_->read("Printers", "KeyNames"), QString(""));
    list.DeletePrinter(0); // no row: nothing happens
    EXPECT_TRUE(test::ErrorLogLines(log_.errorLogPath()).isEmpty());
}

TEST_F(PrinterListTest, ANameListThatCannotBeWrittenIsLoggedAndTheListGoesOn) {
    // A folder where the settings file should be: nothing can be written there.
    const QString blocked = dir_.filePath(QStringLiteral("blocked.ini"));
    // The folder takes the place of the file, so opening it for writing fails.
    ASSERT_TRUE(QDir().mkpath(blocked));
    SettingsStore store(blocked);
    PrinterList list(store, log_);
    list.PendingPrinter = {"Film A", "10.0.0.7", "104", "A", 0, 0, 0};
    // The printer still gets row 0 in memory, and the failure appears only in the error log.
    EXPECT_EQ(list.AddPendingPrinter(), 0);
    EXPECT_EQ(list.names(), (QStringList{"Film A"}));
    const QStringList logged = test::ErrorLogLines(log_.errorLogPath());
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.back().contains("OptionForm UpdatePrinterList"));
}

} // namespace
} // namespace torvelle
