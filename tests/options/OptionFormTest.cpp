// The options dialog as the operator uses it: OK, Cancel, a restart, a damaged settings file,
// the input rules, the font choice, its texts, and the printer list's buttons.
#include "OptionFormFixture.h"
#include "core/PrinterSettings.h"
#include "core/WindowTexts.h"
#include "options/PrinterList.h"
#include "options/ui/EditPrinterForm.h"
#include "support/LanguageDbFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace torvelle::test {
namespace {

// A choice as the operator makes it: the list's own signal of a choice, not only a position.
void Choose(QComboBox* list, int position) {
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(position);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so code that listens for
    // it would otherwise miss the change.
    emit list->activated(position);
}

// A file that cannot be opened gives an empty array, just like an empty file, so callers that
// compare contents first check that there are some.
QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tests share one way of filling in the whole dialog, then look at what OK, Cancel and a
// restart make of it through the fields, the settings in memory and the file.
class OptionFormTest : public OptionFormFixture {
protected:
    // Changes every field the dialog saves away from its default.
    void changeEveryField(OptionForm& form, int language) {
        // Position 1 is the image type that the restart test expects to be saved as "CT", with the
        // SOP class that belongs to it.
        Choose(child<QComboBox>(form, "cboModality"), 1);
        child<QLineEdit>(form, "txtInstitution")->setText(QStringLiteral("Tierklinik Süd"));
        // click() toggles, so the result depends on the state the box opened with; setChecked
        // would fix the result instead.
        child<QCheckBox>(form, "chkAutoDelete")->click();
        // Position 2 is saved as 3, as the check of studyDelete shows.
        Choose(child<QComboBox>(form, "cmbMonth"), 2);
        for (const char* box : {"chkKeepUnarchived", "chkUniqueID", "chkDeletePatient",
                                "chkImgEdge", "chkWorklistLog", "chkSecDisp", "chkUpdateSecDisp"})
            child<QCheckBox>(form, box)->click();
        // Values on both sides of zero, so a lost sign would show.
        child<QSlider>(form, "tbrBrightness")->setValue(-20);
        child<QSlider>(form, "tbrContrast")->setValue(35);
        child<QSlider>(form, "tbrSaturation")->setValue(-64);
        child<QSlider>(form, "tbrHue")->setValue(90);
        child<QLineEdit>(form, "txtLocalAET")->setText("TORVELLE");
        for (int i = 0; i < 3; ++i) {
            child<QLineEdit>(form, QStringLiteral("txtRemoteAET_%1").arg(i))
                ->setText(QStringLiteral("PACS%1").arg(i));
            child<QLineEdit>(form, QStringLiteral("txtRemoteIP_%1").arg(i))
                ->setText(QStringLiteral("10.0.0.%1").arg(i + 1));
            // The port is typed key by key and so passes its digit rule; the three become 10400,
            // 10401 and 10402.
            QTest::keyClicks(child<QLineEdit>(form, QStringLiteral("txtRemotePort_%1").arg(i)),
                             QStringLiteral("1040%1").arg(i));
        }
        // In field order: the station's own AE title for the worklist, then the server's AE title,
        // host and port.
        const char* const worklist[] = {"TORVELLE-WL", "RIS", "ris.example", "107"};
        for (int i = 0; i < 4; ++i)
            child<QLineEdit>(form, QStringLiteral("txtWorklist_%1").arg(i))->setText(worklist[i]);
        child<QLineEdit>(form, "txtTlsCertificate")->setText("/etc/torvelle/station.pem");
        child<QLineEdit>(form, "txtTlsKey")->setText("/etc/torvelle/station.key");
        // The suffix counts the archives from 0, and 3 is the worklist. Archive 0 is left alone,
        // so a setting that landed on the wrong node would be noticed.
        child<QCheckBox>(form, "chkTls_1")->setChecked(true);
        child<QLineEdit>(form, "txtTlsCa_1")->setText("/etc/torvelle/clinic-ca.pem");
        child<QCheckBox>(form, "chkTls_3")->setChecked(true);
        child<QLineEdit>(form, "txtTlsCa_3")->setText("/etc/torvelle/ris-ca.pem");
        child<QCheckBox>(form, "chkAuditSyslog")->setChecked(true);
        child<QLineEdit>(form, "txtAuditHost")->setText("audit.clinic.example");
        child<QLineEdit>(form, "txtAuditPort")->setText("6514");
        // The next language, with 2 wrapping to 0, so the saved choice differs from the one the
        // dialog is shown in.
        Choose(child<QComboBox>(form, "cboLanguage"), (language + 1) % 3);
        Choose(child<QComboBox>(form, "cboTab"), 2);
        // The answer has to be in chosenFont_ before the click, because the font hook returns it
        // during the click.
        QFont font(QStringLiteral("DejaVu Serif"), 20);
        font.setBold(true);
        font.setItalic(true);
        chosenFont_ = font;
        child<QPushButton>(form, "cmdEditFont")->click();
    }
};

TEST_F(OptionFormTest, EverySettingSurvivesOkAndARestartInEachLanguage) {
    for (int language : {0, 1, 2}) {
        SCOPED_TRACE(GetLanguageColumn(language).toStdString());
        // The store is dropped before its file is removed, so each round starts with no file and
        // nothing carries over from the language before.
        store_.reset();
        QFile::remove(ini());
        store_ = std::make_unique<SettingsStore>(ini());
        settings_ = Settings{};
        settings_.language = language;
        settings_.keepUnarchived = false; // so that its change shows
        // The worklist filters have no visible field; they must come through all the same.
        settings_.worklistStation = QStringLiteral("US-ROOM-2");
        settings_.worklistModality = QStringLiteral("US");

        auto form = open(language);
        changeEveryField(*form, language);
        child<QPushButton>(*form, "cmdOK")->click();
        EXPECT_FALSE(form->isVisible());
        // OK hides the dialog but does not destroy it, so its fields can still be read and kept
        // for the comparison after the restart.
        const QStringList entered = Describe(form->fields());
        // One choice in the image type list sets both the modality and its SOP class.
        EXPECT_EQ(settings_.modalityHandle, "CT");
        EXPECT_EQ(settings_.modalitySop, "1.2.840.10008.5.1.4.1.1.2");
        EXPECT_EQ(settings_.studyDelete, 3);
        EXPECT_TRUE(settings_.keepUnarchived);
        EXPECT_EQ(settings_.archives[2].port, "10402");
        EXPECT_EQ(settings_.fontSize, 20);
        EXPECT_TRUE(settings_.archives[1].tls && !settings_.archives[0].tls);
        EXPECT_EQ(settings_.archives[1].tlsCaFile, "/etc/torvelle/clinic-ca.pem");
        EXPECT_TRUE(settings_.worklist.tls);
        EXPECT_EQ(settings_.worklist.aet, "RIS");
        EXPECT_EQ(settings_.tlsKeyFile, "/etc/torvelle/station.key");
        EXPECT_EQ(settings_.auditSyslogPort, 6514);
        // The dialog was opened on the store that restart() destroys, so it has to go first.
        form.reset();

        restart();
        EXPECT_EQ(settings_.language, (language + 1) % 3) << "saved, shown after the restart";
        EXPECT_EQ(settings_.worklistStation, "US-ROOM-2");
        EXPECT_EQ(settings_.bright, -20);
        EXPECT_TRUE(settings_.fontBold && settings_.fontItalic);
        // Opened in the round's language although the settings now name the next one; the
        // comparison covers the stored choice, not the texts on show.
        auto again = open(language);
        EXPECT_EQ(Describe(again->fields()), entered);
        EXPECT_EQ(child<QLineEdit>(*again, "txtFontType")->text(), "DejaVu Serif");
        EXPECT_TRUE(child<QLineEdit>(*again, "txtFontType")->font().bold());
    }
    // The log outlives the rounds, so this one check covers all three languages.
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

TEST_F(OptionFormTest, CancelChangesNothingThatOkWouldHaveSavedAndTheFieldsStayAsLeft) {
    settings_.institution = QStringLiteral("Before");
    // Saving first gives the file contents, so that the comparison after Cancel has something to
    // compare.
    SaveSettings(*store_, settings_);
    const QByteArray stored = FileText(ini());
    ASSERT_FALSE(stored.isEmpty());

    auto form = open();
    changeEveryField(*form, 1);
    // Read before Cancel, to show later that closing the dialog did not reset its fields.
    const QStringList left = Describe(form->fields());
    child<QPushButton>(*form, "cmdCancel")->click();
    EXPECT_FALSE(form->isVisible());

    EXPECT_EQ(FileText(ini()), stored);
    EXPECT_EQ(settings_.institution, "Before");
    // The fields had "CT" chosen, so "US" shows that the choice did not go straight into the
    // settings.
    EXPECT_EQ(settings_.modalityHandle, "US") << "the image type waits for OK";
    // Writing the settings out again and comparing the bytes checks every stored setting in memory
    // at once. It has to follow the file check above, because it rewrites the file.
    SaveSettings(*store_, settings_);
    EXPECT_EQ(FileText(ini()).toStdString(), stored.toStdString())
        << "nothing changed in memory either";

    // The same dialog is shown again, not a new one, so it still holds what was entered.
    form->show();
    EXPECT_EQ(Describe(form->fields()), left);
    EXPECT_EQ(child<QLineEdit>(*form, "txtInstitution")->text(), "Tierklinik Süd");
}

TEST_F(OptionFormTest, AHandEditedFileWithUnreadableValuesOpensWithTheDefaults) {
    {
        // The block closes the file before restart() reads it; the store made by the fixture has
        // not seen this text.
        QFile file(ini());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The values fail in different ways: words for numbers, a number with a letter behind it
        // ("4x"), one far out of range ("1e99"), a hexadecimal one and an empty one. The name list
        // holds nothing but separators and must give no printers.
        file.write("[GUI]\nLanguage=Klingon\nInitTab=second\nSecDisp=maybe\n"
                   "[Image]\nStudyDelete=many\nAutoDelete=yes please\nModality_Index=4x\n"
                   "UniquePatientID=\nKeepUnarchived=%%%\n"
                   "this line is no setting at all\n"
                   "[Video]\nBright=bright\nContr=1e99\nSat=--\nHue=0x10\n"
                   "[Printers]\nFontSize=huge\nFontBold=bold\nKeyNames=;;;\n"
                   "[Printers/]\nIP=\n");
    }
    restart();
    Settings defaults;
    defaults.connectTimeout = settings_.connectTimeout;
    auto form = open();
    ASSERT_TRUE(form->loaded());
    OptionFields expected = LoadOptionFields(defaults);
    // The video fields depend on what the capture offers, so they are taken from the dialog itself
    // and play no part in the comparison.
    expected.videoInput = form->fields().videoInput;
    expected.videoCompressor = form->fields().videoCompressor;
    EXPECT_EQ(Describe(form->fields()), Describe(expected));
    EXPECT_EQ(form->printerList().rowCount(), 0);
}

TEST_F(OptionFormTest, PortsTakeFiveDigitsOnlyAndChoiceListsIgnoreTypedKeys) {
    auto form = open();
    for (const QString& name :
         {QStringLiteral("txtRemotePort_0"), QStringLiteral("txtRemotePort_2"),
          QStringLiteral("txtWorklist_3")}) {
        QLineEdit* port = child<QLineEdit>(*form, name);
        // The digits typed are 1, 0, 4, 1, 1, 2, 7. The first five make "10411", and the 2 and the
        // 7 no longer fit.
        QTest::keyClicks(port, QStringLiteral("1a0-4 1.12x7"));
        EXPECT_EQ(port->text(), "10411") << name.toStdString() << ": a sixth digit is refused";
        // With everything selected, an accepted insert would replace the text. "104x" is refused
        // as a whole instead of being cut to "104", so the old port stays.
        port->selectAll();
        port->insert(QStringLiteral("104x")); // pasted text goes by the same rule
        EXPECT_EQ(port->text(), "10411") << name.toStdString();
    }
    for (const char* name : {"cmbMonth", "cboLanguage"}) {
        QComboBox* list = child<QComboBox>(*form, name);
        // The check after the Down key needs an entry below this one, so the list must not open on
        // its last entry.
        const int before = list->currentIndex();
        QTest::keyClicks(list, QStringLiteral("3Sv"));
        EXPECT_EQ(list->currentIndex(), before) << name;
        QTest::keyClick(list, Qt::Key_Down); // moving through the list still works
        EXPECT_EQ(list->currentIndex(), before + 1) << name;
    }
    // The font name changes through the font dialog alone; keys typed into its field must leave
    // the default "Arial".
    QLineEdit* font = child<QLineEdit>(*form, "txtFontType");
    QTest::keyClicks(font, QStringLiteral("Comic"));
    EXPECT_EQ(font->text(), "Arial");
}

TEST_F(OptionFormTest, TheFontDialogsChoiceIsCopiedAndACancelledOneChangesNothing) {
    auto form = open();
    QLineEdit* type = child<QLineEdit>(*form, "txtFontType");
    QLineEdit* size = child<QLineEdit>(*form, "txtFontSize");
    // An empty answer stands for a cancelled font dialog.
    chosenFont_.reset();
    child<QPushButton>(*form, "cmdEditFont")->click();
    EXPECT_EQ(type->text(), "Arial");
    EXPECT_EQ(size->text(), "48");

    QFont italic(QStringLiteral("DejaVu Sans"));
    // A half size shows the difference between display and storage: the field reads "10.5", but
    // the setting is a whole number and becomes 11.
    italic.setPointSizeF(10.5);
    italic.setItalic(true);
    chosenFont_ = italic;
    child<QPushButton>(*form, "cmdEditFont")->click();
    EXPECT_EQ(type->text(), "DejaVu Sans");
    EXPECT_EQ(size->text(), "10.5");
    EXPECT_TRUE(type->font().italic());
    EXPECT_FALSE(type->font().bold());
    child<QPushButton>(*form, "cmdOK")->click();
    EXPECT_EQ(settings_.fontSize, 11);
    EXPECT_TRUE(settings_.fontItalic);
    // The stored form of true is "-1", not "1" or "true", so a change here would alter the format
    // of the settings file.
    EXPECT_EQ(store_->read("Printers", "FontItalic"), QString("-1"));
}

TEST_F(OptionFormTest, TheTextsComeFromTheLanguageDatabaseInEachLanguage) {
    for (int language : {0, 1, 2}) {
        SCOPED_TRACE(GetLanguageColumn(language).toStdString());
        auto form = open(language);
        // open() has to come first, because it creates the database this line refers to.
        LanguageDatabase& db = *languages_[size_t(language)];
        ASSERT_TRUE(db.OpenLanguageDatabase());
        EXPECT_EQ(form->windowTitle(), db.GetComponentText("OptionForm"));
        auto* tabs = child<QTabWidget>(*form, "SSTabOptions");
        // The keys skip number 5, so from the fifth tab on the position and the key differ by two:
        // tab 4, counted from 0, uses "SSTabOptions_6".
        const char* const tabKeys[] = {"SSTabOptions_1", "SSTabOptions_2", "SSTabOptions_3",
                                       "SSTabOptions_4", "SSTabOptions_6", "SSTabOptions_7"};
        for (int t = 0; t < 6; ++t)
            EXPECT_EQ(tabs->tabText(t), db.GetComponentText(tabKeys[t]));
        EXPECT_EQ(child<QPushButton>(*form, "cmdEditFont")->text(), db.GetComponentText("cmdEdit"));
        EXPECT_EQ(child<QCheckBox>(*form, "chkKeepUnarchived")->text(),
                  db.GetTitleText("OptionForm.chkKeepUnarchived"));
        auto* printers = child<QTreeView>(*form, "lvPrinter");
        // Columns count from 0 in the model and from 1 in the text keys, so column 4 goes with
        // "Column_5".
        EXPECT_EQ(printers->model()->headerData(4, Qt::Horizontal).toString(),
                  db.GetTitleText("lvPrinter.Column_5"));
        // The box cannot be used, so its tool tip must have something to tell the operator.
        EXPECT_FALSE(child<QCheckBox>(*form, "chk1stUseVideoPort")->toolTip().isEmpty());
        EXPECT_FALSE(child<QCheckBox>(*form, "chk1stUseVideoPort")->isEnabled());
        // The language list names each language in that language itself, so this entry is the same
        // in all three rounds.
        EXPECT_EQ(child<QComboBox>(*form, "cboLanguage")->itemText(2), "Svenska");
        db.CloseLanguageDatabase();
    }
    // Every text the dialog asks for has its component and its row.
    EXPECT_TRUE(errorLog().isEmpty()) << errorLog().join('\n').toStdString();
}

TEST_F(OptionFormTest, ASettingsFileThatCannotBeWrittenIsToldOnOk) {
    store_.reset();
    // A folder in the file's place makes writing fail whatever rights the test runs with, where a
    // read-only file would not stop an administrator.
    ASSERT_TRUE(QDir().mkpath(ini())); // a folder where the file should be
    store_ = std::make_unique<SettingsStore>(ini());
    auto form = open();
    child<QPushButton>(*form, "cmdOK")->click();
    // The dialog closes even though saving failed, so the single warning, which has to name the
    // file, is what tells the operator.
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(warnings_.size(), 1);
    EXPECT_TRUE(warnings_[0].contains(ini()));
    ASSERT_FALSE(errorLog().isEmpty());
    EXPECT_TRUE(errorLog().back().contains("OptionForm cmdOK_Click"));
}

// Here the buttons of the printer list are driven through the dialog. The editor hook plays the
// operator, and the tests then check the list, the stored names and the stored entries together.
class OptionFormPrinterTest : public OptionFormFixture {
protected:
    // The editor answered as the operator would: fields typed, then OK or Cancel.
    void answerEditor(const QStringList& fields, int bit, bool ok) {
        // Captured by value, because the function runs at a later click, when the arguments of
        // answerEditor are gone.
        editor_ = [fields, bit, ok](EditPrinterForm& editor) {
            // A shorter list of texts leaves the remaining fields as the editor opened them.
            for (int f = 0; f < 4 && f < fields.size(); ++f) {
                QLineEdit* field = editor.field(EditPrinterForm::Field(f));
                field->clear();
                QTest::keyClicks(field, fields[f]);
            }
            // A negative bit keeps the entry the editor opened with.
            if (bit >= 0)
                editor.bitList()->setCurrentIndex(bit);
            (ok ? editor.okButton() : editor.cancelButton())->click();
            return editor.result();
        };
    }
    QString keyNames() const {
        return store_->read(QStringLiteral("Printers"), QStringLiteral("KeyNames"), {});
    }
    // Making a row current is what enables Edit and Delete, so a test calls this before clicking
    // either; the row must exist.
    void select(OptionForm& form, int row) {
        auto* list = child<QTreeView>(form, "lvPrinter");
        list->setCurrentIndex(list->model()->index(row, 0));
    }
};

TEST_F(OptionFormPrinterTest, AddEditAndDeleteChangeTheListAndTheStoreAtOnce) {
    // Written before open(), so that the dialog finds the printer when it loads its list.
    WritePrinterEntry(*store_, {"Film A", "10.0.0.7", "104", "DRYVIEW", 1, 2, 1});
    WritePrinterNames(*store_, {"Film A"});
    auto form = open();
    PrinterList& list = form->printerList();
    ASSERT_EQ(list.rowCount(), 1);
    QPushButton* edit = child<QPushButton>(*form, "cmdEdit");
    QPushButton* remove = child<QPushButton>(*form, "cmdDelete");
    EXPECT_FALSE(edit->isEnabled()) << "nothing is selected";
    EXPECT_FALSE(remove->isEnabled());

    // The same answers are given twice, first with Cancel and then with OK, so the button alone
    // accounts for the different outcome.
    answerEditor({"Film B", "10.0.0.9", "11112", "LASER"}, 1, false);
    child<QPushButton>(*form, "cmdAdd")->click();
    EXPECT_EQ(list.rowCount(), 1) << "a cancelled add changes nothing";
    EXPECT_EQ(keyNames(), "Film A");

    answerEditor({"Film B", "10.0.0.9", "11112", "LASER"}, 1, true);
    child<QPushButton>(*form, "cmdAdd")->click();
    ASSERT_EQ(list.rowCount(), 2);
    // The names are kept in one value joined by semicolons, with the new one at the end.
    EXPECT_EQ(keyNames(), "Film A;Film B");
    EXPECT_EQ(ReadPrinterEntry(*store_, "Film B").bitDepth, 1);
    EXPECT_TRUE(remove->isEnabled()) << "the new row is selected";

    // The editor opens with the row's values, the bit depth and magnification among them.
    select(*form, 0);
    QString shownBit, shownMagnification;
    // Captures the local variables by reference, so it must not run after this test body ends; the
    // Edit click below is its last use.
    editor_ = [&](EditPrinterForm& editor) {
        shownBit = editor.bitList()->currentText();
        shownMagnification = editor.magnificationList()->currentText();
        // Only the AE title is changed, so OK also needs the other fields to have been filled from
        // the row.
        editor.field(EditPrinterForm::AETField)->setText("DRYVIEW2");
        editor.okButton()->click();
        return editor.result();
    };
    edit->click();
    EXPECT_EQ(shownBit, "12");
    EXPECT_EQ(shownMagnification, "CUBIC");
    EXPECT_EQ(list.text(0, PrinterList::AET), "DRYVIEW2");
    EXPECT_EQ(ReadPrinterEntry(*store_, "Film A").aet, "DRYVIEW2");

    // Cancel and OK of the options dialog have no say over the printer list.
    child<QPushButton>(*form, "cmdCancel")->click();
    // The dialog is hidden by now, but its list and buttons still work, and each delete is stored
    // without an OK.
    select(*form, 1);
    remove->click();
    select(*form, 0);
    remove->click();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(keyNames(), "");
    // The entries' own sections must go too, not just their names in the list.
    EXPECT_TRUE(store_->childSections("Printers").isEmpty());
    // With no rows left nothing can be selected, so Delete is disabled as it was at the start.
    EXPECT_FALSE(remove->isEnabled());
}

} // namespace
} // namespace torvelle::test
