// The printer editor: its field checks with the red background, the entry written at once, and
// the entry handed to the printer list.
#include "options/ui/EditPrinterForm.h"

#include "core/Log.h"
#include "core/PrinterSettings.h"
#include "core/SettingsStore.h"
#include "core/Texts.h"
#include "options/PrinterList.h"
#include "support/LanguageDbFixture.h"
#include "support/QtPrint.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace torvelle {
namespace {

using Field = EditPrinterForm::Field;

// Each test gets its own folder, settings file and printer list. The members are initialised in
// the order they are declared: dir_ comes first because the store and the log take their paths
// from it, and log_ comes before the language database and the list that are given it.
class EditPrinterFormTest : public ::testing::Test {
protected:
    // The mode is set on the list before the editor is constructed on it. Row -1 stands for no
    // row, as when adding. The callback collects file names in failures_, so a test can check that
    // none was reported.
    std::unique_ptr<EditPrinterForm> open(qint16 mode, int row = -1) {
        list_.PrinterEditMode = mode;
        auto editor = std::make_unique<EditPrinterForm>(
            list_, row, store_, language_, log_,
            [this](QWidget*, const QString& file) { failures_ << file; });
        editor->show();
        return editor;
    }
    // Clears the field, then sends single key presses, so that what the editor does with typed
    // keys takes part in the test.
    static void type(EditPrinterForm& editor, Field f, const QString& text) {
        editor.field(f)->clear();
        QTest::keyClicks(editor.field(f), text);
    }
    // Expects four texts in the order of the Field values: name, address, port, AE title.
    static void fill(EditPrinterForm& editor, const QStringList& texts) {
        for (int f = 0; f < 4; ++f)
            type(editor, Field(f), texts[f]);
    }
    // The colour the operator sees inside the field, away from its text.
    static QColor background(EditPrinterForm& editor, Field f) {
        // Six pixels in from the right edge at half height: in a field 200 wide and 24 high that
        // is the point (194, 12).
        QLineEdit* field = editor.field(f);
        return field->grab().toImage().pixelColor(field->width() - 6, field->height() / 2);
    }
    // A range instead of one exact colour: (200, 60, 60) counts as red, a pale (255, 128, 128)
    // does not.
    static bool red(const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }

    QTemporaryDir dir_;
    SettingsStore store_{dir_.filePath(QStringLiteral("Quarnel.ini"))};
    Log log_{dir_.filePath(QStringLiteral("Logs"))};
    LanguageDatabase language_{test::BuiltLanguageDb(), 1, log_};
    PrinterList list_{store_, log_};
    QStringList failures_;
};

TEST_F(EditPrinterFormTest, OkWritesTheTrimmedEntryAtOnceAndLeavesItPending) {
    auto editor = open(PrinterList::AddPrinter);
    // The blanks around the name and the AE title must be gone from the expected entry below.
    fill(*editor, {"  Film A ", "10.0.0.7", "104", " DRYVIEW "});
    editor->filmSizeList()->setCurrentIndex(1);
    editor->bitList()->setCurrentIndex(2);
    editor->magnificationList()->setCurrentIndex(1);
    editor->okButton()->click();

    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_FALSE(editor->isVisible());
    // The last three numbers are the positions chosen above in the film size, bit and
    // magnification lists.
    const PrinterEntry expected{"Film A", "10.0.0.7", "104", "DRYVIEW", 1, 2, 1};
    EXPECT_EQ(list_.PendingPrinter, expected);
    // A second store on the same file sees just what has reached the file, not what store_ may
    // still hold in memory.
    SettingsStore fresh(store_.fileName());
    EXPECT_EQ(ReadPrinterEntry(fresh, "Film A"), expected);
    // The raw keys are checked too, because writing and reading through the same helper functions
    // would agree even if both used a wrong key name.
    for (const auto& [key, value] : {std::pair{"IP", "10.0.0.7"},
                                     {"Port", "104"},
                                     {"AET", "DRYVIEW"},
                                     {"FilmSize", "1"},
                                     {"Bit", "2"},
                                     {"Magnification", "1"}})
        EXPECT_EQ(fresh.read("Printers/Film A", key), QString(value)) << key;
    EXPECT_TRUE(failures_.isEmpty());
}

TEST_F(EditPrinterFormTest, AnEmptyFieldTurnsRedNothingIsWrittenAndTypingTurnsItBack) {
    const QStringList good = {"Film A", "10.0.0.7", "104", "DRYVIEW"};
    for (int empty = 0; empty < 4; ++empty) {
        SCOPED_TRACE(empty);
        auto editor = open(PrinterList::AddPrinter);
        QStringList texts = good;
        texts[empty] = "   "; // blanks only count as empty
        fill(*editor, texts);
        // Taken before OK is clicked, so the last check can show that the field returns to exactly
        // this colour.
        const QColor before = background(*editor, Field(empty));
        editor->okButton()->click();

        EXPECT_TRUE(editor->isVisible()) << "the editor stays open";
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(editor->marked(Field(f)), f == empty) << f;
        EXPECT_TRUE(red(background(*editor, Field(empty))));
        // The next field stands for the unmarked ones; after the last field, (3 + 1) % 4 wraps to
        // field 0.
        EXPECT_FALSE(red(background(*editor, Field((empty + 1) % 4))));
        // An empty name is how the list shows that no entry is pending.
        EXPECT_TRUE(list_.PendingPrinter.name.isEmpty());
        EXPECT_TRUE(store_.childSections("Printers").isEmpty());

        // A digit, because the address and port fields take no letters; a single key has to be
        // enough to lift the mark.
        QTest::keyClicks(editor->field(Field(empty)), "1");
        EXPECT_FALSE(editor->marked(Field(empty)));
        EXPECT_EQ(background(*editor, Field(empty)), before);
    }
}

// Names are stored joined by semicolons, and each entry has its own section such as "Printers/Film
// A", so these characters would change how the name is read back.
TEST_F(EditPrinterFormTest, ANameThatWouldSplitTheListOrNameAnotherSectionIsRefused) {
    for (const char* name : {"Film;A", "Ward/2", "Ward\\2"}) {
        SCOPED_TRACE(name);
        auto editor = open(PrinterList::AddPrinter);
        fill(*editor, {name, "10.0.0.7", "104", "DRYVIEW"});
        editor->okButton()->click();
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->marked(EditPrinterForm::NameField));
        EXPECT_FALSE(editor->field(EditPrinterForm::NameField)->toolTip().isEmpty());
        EXPECT_TRUE(store_.childSections("Printers").isEmpty());
    }
}

// The filter goes by character, not by the form of an address: "10.0.a.7 " loses the letter and
// the blank and leaves "10.0..7".
TEST_F(EditPrinterFormTest, AddressAndPortTakeDigitsAndDotsAndTwoListsIgnoreTypedKeys) {
    auto editor = open(PrinterList::AddPrinter);
    type(*editor, EditPrinterForm::IPField, "10.0.a.7 ");
    type(*editor, EditPrinterForm::PortField, "1o4.");
    EXPECT_EQ(editor->field(EditPrinterForm::IPField)->text(), "10.0..7");
    EXPECT_EQ(editor->field(EditPrinterForm::PortField)->text(), "14.");
    for (QComboBox* list : {editor->filmSizeList(), editor->bitList()}) {
        // A combo box normally jumps to an entry that starts with the typed key; here the position
        // must stay at 0.
        QTest::keyClicks(list, "1P");
        EXPECT_EQ(list->currentIndex(), 0) << list->objectName().toStdString();
    }
}

TEST_F(EditPrinterFormTest, EditModeShowsTheRowAndAnUnknownTextLeavesTheFirstEntry) {
    // The entry and the list of names are written separately, and both must be there before
    // LoadPrinterList so that row 0 exists for the editor.
    WritePrinterEntry(store_, {"Film A", "10.0.0.7", "104", "DRYVIEW", 5, 2, 1});
    WritePrinterNames(store_, {"Film A"});
    list_.LoadPrinterList();
    auto editor = open(PrinterList::EditPrinter, 0);
    EXPECT_EQ(editor->field(EditPrinterForm::NameField)->text(), "Film A");
    EXPECT_EQ(editor->field(EditPrinterForm::IPField)->text(), "10.0.0.7");
    EXPECT_EQ(editor->field(EditPrinterForm::PortField)->text(), "104");
    EXPECT_EQ(editor->field(EditPrinterForm::AETField)->text(), "DRYVIEW");
    EXPECT_EQ(editor->filmSizeList()->currentIndex(), 0) << "code 5 has no text in the row";
    // Codes come back as texts: bit code 2 shows "12" and magnification code 1 shows "CUBIC".
    EXPECT_EQ(editor->bitList()->currentText(), "12");
    EXPECT_EQ(editor->magnificationList()->currentText(), "CUBIC");
    for (int f = 0; f < 4; ++f)
        EXPECT_FALSE(editor->marked(Field(f)));
}

TEST_F(EditPrinterFormTest, CancelLeavesNothingPendingAndWritesNothing) {
    // A leftover from an earlier editor must not pass for this one's result, so opening has to
    // clear it before any button is clicked.
    list_.PendingPrinter = {"Left over", "1", "2", "3", 0, 0, 0};
    auto editor = open(PrinterList::AddPrinter);
    EXPECT_TRUE(list_.PendingPrinter.name.isEmpty()) << "the editor starts with none pending";
    fill(*editor, {"Film A", "10.0.0.7", "104", "DRYVIEW"});
    editor->cancelButton()->click();
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_TRUE(list_.PendingPrinter.name.isEmpty());
    EXPECT_TRUE(store_.childSections("Printers").isEmpty());
}

} // namespace
} // namespace torvelle
