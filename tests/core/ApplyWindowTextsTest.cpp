/*
 * Runs ApplyWindowTexts against a real Qt dialog and a language database written to a temporary
 * folder, then reads the widgets back to see which texts landed. The first test hands over a list
 * mixing valid targets with positions out of range, and expects the valid ones to be applied and
 * the others to be named in the result. The second points at a database that does not exist and
 * expects the built-in captions to stay. Widgets are found by object name, so the names set in the
 * dialog must match those in the item lists.
 */
#include "core/ui/ApplyWindowTexts.h"

#include "core/Log.h"
#include "core/Texts.h"
#include "support/LanguageDbFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// A small dialog with one component of every kind a text can land on.
struct Dialog {
    Dialog() {
        window.setObjectName("OptionForm");
        auto* layout = new QVBoxLayout(&window);
        tabs = new QTabWidget;
        tabs->setObjectName("SSTabOptions");
        tabs->addTab(new QWidget, "Image");
        tabs->addTab(new QWidget, "Print");
        layout->addWidget(tabs);
        check = new QCheckBox("Unique Patient ID");
        check->setObjectName("chkUniqueID");
        layout->addWidget(check);
        label = new QLabel("Language:");
        label->setObjectName("lblLanguage");
        layout->addWidget(label);
        combo = new QComboBox;
        combo->setObjectName("cboPeriod");
        combo->addItem("All");
        layout->addWidget(combo);
        grid = new QTableWidget(2, 2);
        grid->setObjectName("lvImgList");
        layout->addWidget(grid);
    }
    QDialog window;
    // These pointers do not own anything: adding a widget to the layout makes it a child of the
    // window, which deletes it. They stay valid as long as the struct lives.
    QTabWidget* tabs;
    QCheckBox* check;
    QLabel* label;
    QComboBox* combo;
    QTableWidget* grid;
};

} // namespace

TEST(ApplyWindowTexts, EveryKindOfTargetTakesItsTextAndOutOfRangeTargetsAreReported) {
    QTemporaryDir dir;
    const QString path = dir.filePath("guilang.dat");
    ASSERT_TRUE(WriteLanguageDb(
        path, {{"tblComponents", "OptionForm", "Optionen", "Options", "Inställningar"},
               {"tblComponents", "SSTabOptions_7", "Druck", "Print", "Utskrift"},
               {"tblComponents", "chkUniqueID", "ID", "ID", "ID"},
               {"tblComponents", "cmdEdit", "Bearbeiten", "Edit", "Redigera"},
               {"tblTitles", "lblLanguage", "Sprache:", "Language:", "Språk:"},
               {"tblComponents", "cboPeriod_item2", "Heute", "Today", "Idag"},
               {"tblComponents", "lvImgList.Column_2", "Datum", "Date", "Datum"},
               {"tblTitles", "ListView1.Item(2)", "Patienten-ID", "Patient ID", "Patient-ID"}}));
    Log log(dir.filePath("Logs"));
    // Index 2 counts from zero over the three text columns of a row, so the third one,
    // "Inställningar" for OptionForm, is what the checks below expect.
    LanguageDatabase db(path, 2, log);
    Dialog dialog;
    const TextItem items[] = {
        Caption("OptionForm"),
        TabCaption("SSTabOptions", 1, "SSTabOptions_7"),
        CaptionOf("chkUniqueID", "cmdEdit"),
        Title("lblLanguage"),
        ComboEntry("cboPeriod", 1, "cboPeriod_item2"), // one past the end: appended
        ComboEntry("cboPeriod", 5, "cboPeriod_item2"), // a gap: not a place for an entry
        ColumnHeader("lvImgList", 1, "lvImgList.Column_2"),
        ColumnHeader("lvImgList", 2, "lvImgList.Column_2"),
        ListRowTitle("lvImgList", 1, "ListView1.Item(2)"),
        TabCaption("SSTabOptions", 2, "SSTabOptions_7"),
    };
    const TextSetupResult result =
        ApplyWindowTexts(dialog.window, db, items, log, QStringLiteral("OptionForm Form_Load"));
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(dialog.window.windowTitle(), "Inställningar");
    EXPECT_EQ(dialog.tabs->tabText(1), "Utskrift");
    EXPECT_EQ(dialog.check->text(), "Redigera");
    EXPECT_EQ(dialog.label->text(), "Språk:");
    // The combo began with one entry, so position 1 appends and makes two; position 5 would leave
    // a gap and must add nothing.
    EXPECT_EQ(dialog.combo->count(), 2);
    EXPECT_EQ(dialog.combo->itemText(1), "Idag");
    // A new QTableWidget has no header or cell items, so a non-null pointer shows that one was
    // created. ASSERT stops the test before the next line dereferences null.
    ASSERT_NE(dialog.grid->horizontalHeaderItem(1), nullptr);
    EXPECT_EQ(dialog.grid->horizontalHeaderItem(1)->text(), "Datum");
    ASSERT_NE(dialog.grid->item(1, 1), nullptr);
    EXPECT_EQ(dialog.grid->item(1, 1)->text(), "Patient-ID");
    // Names come in the order of the items that failed: combo position 5, column 2 of a two-column
    // grid, tab 2 of two tabs.
    EXPECT_EQ(result.missingObjects, QStringList({"cboPeriod", "lvImgList", "SSTabOptions"}));
    // Opened for the set-up only.
    EXPECT_FALSE(db.isOpen());
}

TEST(ApplyWindowTexts, WithoutADatabaseTheWindowKeepsItsCaptions) {
    QTemporaryDir dir;
    Log log(dir.filePath("Logs"));
    LanguageDatabase db(dir.filePath("GUI/guilang.dat"), 0, log);
    Dialog dialog;
    // The constructor sets only an object name, so the window needs a title here for the test to
    // see it kept.
    dialog.window.setWindowTitle("Options");
    const TextItem items[] = {
        Caption("OptionForm"),
        Caption("chkUniqueID"),
        TabCaption("SSTabOptions", 0, "SSTabOptions_1"),
    };
    const TextSetupResult result =
        ApplyWindowTexts(dialog.window, db, items, log, QStringLiteral("OptionForm Form_Load"));
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(dialog.window.windowTitle(), "Options");
    EXPECT_EQ(dialog.check->text(), "Unique Patient ID");
    EXPECT_EQ(dialog.tabs->tabText(0), "Image");
    // Three items were requested, yet one line is expected: the failed opening is logged once, not
    // per item.
    EXPECT_EQ(ErrorLogLines(log.errorLogPath()).size(), 1);
}
