/*
 * Drives the patient data form as a user would, with key strokes, clicks and focus changes, and
 * checks its widgets, the session's field list, the Patient table and the error log. Each test
 * builds a fixture, sets any session state or setting the form should see, and only then opens the
 * form. The form's prompts are replaced by callbacks that write into a Recorded object, so no
 * message box blocks a run. Text boxes are addressed by number, and the sex has a combo box of its
 * own outside that numbering.
 */
#include "database/ui/FieldEditForm.h"

#include "DatabaseFixture.h"
#include "core/Texts.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::DatabaseFixture;

namespace {

// The prompt callbacks hold a reference to this object, so it has to outlive the form. The tests
// declare it before the form, and locals are destroyed in reverse order.
struct Recorded {
    QStringList warnings, questions, errors;
};

// The recorder is captured by reference and the answer by value: every overwrite question of one
// form gets the same reply, fixed when the form is opened.
FieldEditForm::Prompts RecordingPrompts(Recorded& r, bool answer) {
    FieldEditForm::Prompts p;
    p.warnMissing = [&r](QWidget*, const QString& t) { r.warnings.append(t); };
    p.askOverwrite = [&r, answer](QWidget*, const QString& t) {
        r.questions.append(t);
        return answer;
    };
    p.showError = [&r](QWidget*, const QString& t) { r.errors.append(t); };
    return p;
}

// The base class is constructed before the members, so paths and log are ready when the language
// database takes them. Moving these members into a base listed earlier would break that.
struct FormFixture : DatabaseFixture {
    FormFixture() : language(paths.languageDb(), 1, log) {
        messages.set(42, "Please fill in the fields marked *.");
        messages.set(43, "The patient exists. Overwrite?");
        const char* titles[] = {"Owner Name *", "PatientID *", "Patient Name *", "Date of Birth *",
                                "Sex *",        "Accession",   "Bodypart",       "Description"};
        // The cast relies on the enumerators running from 0 to 7 in the order of the titles. Label
        // 4 is therefore the sex, although text box 4 is already the accession number.
        for (int i = 0; i < 8; ++i)
            session.fields().setTitle(PatientField(i), titles[i]);
    }
    std::unique_ptr<FieldEditForm> open(Recorded& r, bool answer = true) {
        return std::make_unique<FieldEditForm>(session, paths.patIdFile(), language, messages,
                                               "Patient", RecordingPrompts(r, answer));
    }
    LanguageDatabase language;
    MessageTable messages;
};

// Fills boxes 0 to 3 and leaves the sex, also a required field, to the caller. Setting text sends
// no focus event, so a date such as 1.2.2005 stays as typed until a box is left or the form is
// applied.
void TypeRequired(FieldEditForm& form, const QString& owner, const QString& id,
                  const QString& patient, const QString& birth) {
    form.input(0)->setText(owner);
    form.input(1)->setText(id);
    form.input(2)->setText(patient);
    form.input(3)->setText(birth);
}

} // namespace

TEST(FieldEditForm, ShowsTheTabCaptionTheFieldTitlesAndTheDateHintWithoutACloseBox) {
    FormFixture f;
    Recorded r;
    auto form = f.open(r);
    EXPECT_EQ(form->windowTitle(), "Patient");
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->label(0)->text(), "Owner Name *");
    EXPECT_EQ(form->label(4)->text(), "Sex *");
    EXPECT_EQ(form->label(7)->text(), "Description");
    // Label 8 follows the eight field titles and shows the fixture's today as a pattern for
    // typing. The limit of ten characters checked next is exactly the length of 07.03.2009.
    EXPECT_EQ(form->label(8)->text(), "[ 07.03.2009 ]");
    EXPECT_EQ(form->input(3)->maxLength(), 10);
    EXPECT_TRUE(form->applyButton()->isDefault());
    EXPECT_EQ(form->sexBox()->count(), 3);
    EXPECT_EQ(form->sexBox()->currentText(), ""); // a new patient's sex is chosen, never preset
    // findChild gives null for a name that no child carries, so this pins the object names. The
    // tab order test compares the same kind of names.
    for (const char* name :
         {"txtInput_0", "txtInput_6", "cboSex", "cmdApply", "cmdCancel", "Label1_0", "Label1_8"})
        EXPECT_TRUE(form->findChild<QWidget*>(name)) << name;
}

TEST(FieldEditForm, TypingIntoTheSexBoxIsIgnored) {
    FormFixture f;
    Recorded r;
    auto form = f.open(r);
    form->show();
    // A combo box normally jumps to an entry that starts with the typed letter, so F or O would
    // choose a sex by accident. The arrow keys must go on working.
    QTest::keyClicks(form->sexBox(), "FO");
    EXPECT_EQ(form->sexBox()->currentText(), "");
    // Two steps down end on F, which other tests select as index 1. The box therefore starts with
    // no entry selected, at index -1, and not on an empty first entry.
    QTest::keyClick(form->sexBox(), Qt::Key_Down);
    QTest::keyClick(form->sexBox(), Qt::Key_Down);
    EXPECT_EQ(form->sexBox()->currentText(), "F");
}

TEST(FieldEditForm, ApplyWithMissingFieldsWarnsWithTheirLabelsAndMessage42AndStays) {
    FormFixture f;
    Recorded r;
    auto form = f.open(r);
    form->show();
    form->input(1)->setText("4711");
    form->input(2)->setText("Rex");
    QTest::mouseClick(form->applyButton(), Qt::LeftButton);
    ASSERT_EQ(r.warnings.size(), 1);
    // Each missing label ends with a line break, and one more break sets message 42 apart by an
    // empty line. The sex is listed because nothing was chosen in its box.
    EXPECT_EQ(
        r.warnings[0],
        "Owner Name *\r\nDate of Birth *\r\nSex *\r\n\r\nPlease fill in the fields marked *.");
    EXPECT_TRUE(form->isVisible());
    // Rejected is also the result of a dialog that has not finished, so this check says something
    // only together with the visibility above.
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST(FieldEditForm, ApplyFillsTheListRegistersThePatientAndCloses) {
    FormFixture f;
    Recorded r;
    auto form = f.open(r);
    form->show();
    TypeRequired(*form, "O'Brien", "4711", "Åsa", "1.2.2005");
    // From here the box number is one less than the field number, because the sex, field 4, has no
    // text box: box 4 holds field 5, the accession number.
    form->input(4)->setText("ACC-1");
    form->input(5)->setText("Heart");
    form->input(6)->setText("Echo");
    form->sexBox()->setCurrentIndex(1);
    QTest::mouseClick(form->applyButton(), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->input(3)->text(), "01.02.2005");
    const PatientFieldModel& m = f.session.fields();
    EXPECT_EQ(m.value(PatientField::OwnerName), "O'Brien");
    EXPECT_EQ(m.value(PatientField::BirthDate), "01.02.2005");
    EXPECT_EQ(m.value(PatientField::Sex), "F");
    EXPECT_EQ(m.value(PatientField::AccessionNumber), "ACC-1");
    EXPECT_EQ(m.value(PatientField::BodyPart), "Heart");
    EXPECT_EQ(m.value(PatientField::Description), "Echo");
    // The owner goes into LastName and the animal's name into FirstName. The apostrophe and the Å
    // must come back unchanged, and the date is stored in its padded form.
    EXPECT_EQ(f.rows("SELECT PATID, LastName, FirstName, Birthdate, Sex FROM Patient"),
              QStringList{"4711|O'Brien|Åsa|01.02.2005|F"});
    EXPECT_TRUE(r.warnings.isEmpty());
    EXPECT_TRUE(r.questions.isEmpty());
}

TEST(FieldEditForm, EditModeShowsTheListAndAnErrorKeepsTheDialogOpen) {
    FormFixture f;
    f.settings.uniquePatientId = true;
    f.db.open();
    // This row has the same ID and names as the list set below. Without it there would be nothing
    // to overwrite, and neither the question nor the trigger would come into play.
    f.db.Execute("INSERT INTO Patient (PATID, LastName, FirstName) VALUES ('9', 'A', 'B')", {},
                 "t");
    // A trigger that refuses every change stands for a database that fails the overwrite.
    f.db.Execute("CREATE TRIGGER refuse BEFORE UPDATE ON Patient BEGIN "
                 "SELECT RAISE(ABORT, 'refused'); END",
                 {}, "t");
    f.db.close();
    // The sex is given in lower case on purpose: the box has to show it as O.
    test::SetPatientRows(f.session, "A", "9", "B", "01.01.2001", "o");
    f.session.PatientEditMode = 1;
    Recorded r;
    auto form = f.open(r, true);
    form->show();
    EXPECT_EQ(form->input(0)->text(), "A");
    EXPECT_FALSE(form->input(1)->isEnabled());
    EXPECT_EQ(form->sexBox()->currentText(), "O");
    form->cmdApply_Click();
    // Comparing the whole list proves that exactly one question was asked. The recorder answers
    // yes, so the update runs into the trigger and its failure has to reach both the error prompt
    // and the log.
    EXPECT_EQ(r.questions, QStringList{"The patient exists. Overwrite?"});
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].startsWith("#-1: ")) << r.errors[0].toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(f.errorLines().join("\n").contains("refused"));
}

TEST(FieldEditForm, CancelChangesNeitherTheListNorTheDatabase) {
    FormFixture f;
    Recorded r;
    auto form = f.open(r);
    form->show();
    TypeRequired(*form, "Miller", "1", "Rex", "1.1.2001");
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(f.session.fields().value(PatientField::OwnerName), "");
    EXPECT_EQ(f.rows("SELECT count(*) FROM Patient"), QStringList{"0"});
}

TEST(FieldEditForm, LeavingAnyBoxRewritesTheDateOfBirthOrMarksItAndKeepsTheText) {
    FormFixture f;
    Recorded r;
    auto form = f.open(r);
    form->show();
    struct Case {
        QString typed, shown;
        bool marked;
    } cases[] = {{"1.2.2005", "01.02.2005", false}, {"abc", "abc", true}, {"", "", false}};
    // The date is read again whichever box loses the focus, so the date box itself and two others
    // are tried. The case order matters too: abc sets the mark, and the empty text after it must
    // clear it.
    for (int box : {3, 0, 6}) {
        for (const Case& c : cases) {
            form->input(3)->setText(c.typed);
            // The event is sent straight to the box, so this test needs no active window and no
            // real change of focus.
            QFocusEvent out(QEvent::FocusOut);
            QApplication::sendEvent(form->input(box), &out);
            EXPECT_EQ(form->input(3)->text(), c.shown) << box << " " << c.typed.toStdString();
            EXPECT_EQ(form->input(3)->property("unreadable").toBool(), c.marked);
        }
    }
}

TEST(FieldEditForm, TabFollowsTheFieldsFromTopToBottom) {
    FormFixture f;
    Recorded r;
    auto form = f.open(r);
    form->show();
    // Without an active window there may be no focus widget, and the loop below would use a null
    // pointer. The assertion ends the test before that can happen.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->input(0)->setFocus();
    QStringList order;
    // Ten stops are seven text boxes, the sex box and two buttons. The name is noted before Tab is
    // pressed, so where the tenth Tab leads is not checked.
    for (int i = 0; i < 10; ++i) {
        order.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order,
              (QStringList{"txtInput_0", "txtInput_1", "txtInput_2", "txtInput_3", "cboSex",
                           "txtInput_4", "txtInput_5", "txtInput_6", "cmdApply", "cmdCancel"}));
}

// Registered once more under the C, de_DE, en_GB and sv_SE locales of the machine: the date of
// birth must not depend on them.
TEST(FieldEditFormDates, ATypedDateOfBirthSurvivesTabOtherFieldsAndApplyInEveryLanguage) {
    // A date before the fixture's today (7 March 2009): a later one would be refused.
    for (int language : {0, 1, 2}) {
        // A new fixture for each language keeps patient 4711 unknown in every round. The setting
        // is changed before the form is opened.
        FormFixture f;
        f.settings.language = language;
        Recorded r;
        auto form = f.open(r);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        TypeRequired(*form, "Miller", "4711", "Rex", "");
        form->input(3)->setFocus();
        // Day and month are both below 13, so a swap would show: read month first, 3.4.2008 would
        // become 04.03.2008.
        QTest::keyClicks(form->input(3), "3.4.2008");
        QTest::keyClick(form->input(3), Qt::Key_Tab);
        EXPECT_EQ(form->input(3)->text(), "03.04.2008") << language;
        // Each further change of focus makes the form read its own output 03.04.2008 again. A
        // reading that swapped day and month would turn it round here.
        form->input(5)->setFocus();
        QTest::keyClicks(form->input(5), "Heart");
        form->input(6)->setFocus();
        form->input(0)->setFocus();
        EXPECT_EQ(form->input(3)->text(), "03.04.2008") << language;
        form->sexBox()->setCurrentIndex(2);
        form->cmdApply_Click();
        EXPECT_EQ(form->result(), QDialog::Accepted) << r.warnings.join("|").toStdString();
        EXPECT_EQ(f.session.fields().value(PatientField::BirthDate), "03.04.2008");
        EXPECT_EQ(f.rows("SELECT Birthdate FROM Patient"), QStringList{"03.04.2008"});
        // Edit Patient shows the stored date unchanged.
        f.session.PatientEditMode = 1;
        // The second form takes its values from the list that the first one filled on Apply. In
        // edit mode the stored sex is selected, whereas a new patient starts without one.
        auto edit = f.open(r);
        EXPECT_EQ(edit->input(3)->text(), "03.04.2008") << language;
        EXPECT_EQ(edit->sexBox()->currentText(), "O");
    }
}

// A date of birth after today (the fixture's clock says 7 March 2009) is refused with a
// message of its own and stays marked; today's is taken. The mark keeps the text dark, so the
// date stays readable.
TEST(FieldEditForm, ADateOfBirthInTheFutureIsRefusedWithAMessageAndStaysMarked) {
    // The first and last case lie on either side of the limit: 8 March is the first day refused,
    // and 7 March, today itself, is still accepted.
    const struct {
        const char* typed;
        bool refused;
    } cases[] = {{"08.03.2009", true}, {"1.1.2030", true}, {"07.03.2009", false}};
    for (const auto& c : cases) {
        FormFixture f;
        Recorded r;
        auto form = f.open(r);
        form->show();
        TypeRequired(*form, "Miller", "4711", "Rex", QString::fromLatin1(c.typed));
        form->sexBox()->setCurrentIndex(1);
        QTest::mouseClick(form->applyButton(), Qt::LeftButton);
        // The dialog stays open exactly when the date is refused, so one comparison covers both
        // outcomes.
        EXPECT_EQ(form->isVisible(), c.refused) << c.typed;
        if (c.refused) {
            ASSERT_EQ(r.warnings.size(), 1) << c.typed;
            EXPECT_EQ(r.warnings[0], "The date of birth lies in the future. Please check it.");
            EXPECT_TRUE(form->input(3)->property("unreadable").toBool());
            EXPECT_TRUE(form->input(3)->styleSheet().contains("color: black"));
            EXPECT_EQ(f.rows("SELECT count(*) FROM Patient"), QStringList{"0"}) << c.typed;
        } else {
            EXPECT_TRUE(r.warnings.isEmpty()) << c.typed;
            EXPECT_EQ(f.rows("SELECT Birthdate FROM Patient"), QStringList{"07.03.2009"});
        }
    }
}
