// The test patient of a double click on the field list: asked for before it replaces a patient,
// named in the caption at once, in a study of its own.
#include "app/InterfaceTranslations.h"
#include "app/PatientWiring.h"
#include "support/AnswerBox.h"
#include "support/MainWindowFixture.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace torvelle;
using namespace torvelle::test;

namespace {

// An empty string stands for a field that is not filled in.
struct Patient {
    const char* owner;
    const char* id;
    const char* name;
    const char* accession;
};

// Writes four fields through the model and leaves the others, Sex included, as they are.
void Enter(Workstation& ws, const Patient& p) {
    PatientFieldModel& f = ws.patient.fields();
    f.setValue(PatientField::OwnerName, QString::fromUtf8(p.owner));
    f.setValue(PatientField::PatientId, QString::fromUtf8(p.id));
    f.setValue(PatientField::PatientName, QString::fromUtf8(p.name));
    f.setValue(PatientField::AccessionNumber, QString::fromUtf8(p.accession));
}

} // namespace

// TakeTestPatient receives the question as a callback, so the decision is tested here without a
// message box; the tests further down go through the real one. Each case gets a fresh window, so
// no patient, caption or study carries over.
TEST(TestPatient, ReplacesAPatientOnlyWhenTheOperatorAgreesAndStartsAStudyOfItsOwn) {
    struct Case {
        const char* what;
        Patient before;
        // What the callback replies. Where no question is expected it is false, so an unwanted
        // question would also show up as a refused replacement.
        bool answer;
        bool asked;
        bool replaced;
        bool newStudy;
    };
    // An accession number alone counts as a patient and leads to a question with empty parts,
    // "Replace , , ?". With the test patient already entered the result is true without a
    // question, and study 1.2.3 is kept.
    const Case cases[] = {
        {"an empty list", {"", "", "", ""}, false, false, true, true},
        {"a patient, not agreed", {"Miller", "4711", "Rex", ""}, false, true, false, false},
        {"a patient, agreed", {"Miller", "4711", "Rex", ""}, true, true, true, true},
        {"only an accession number", {"", "", "", "A-17"}, true, true, true, true},
        {"the test patient already", {"Test", "123", "Test", ""}, false, false, true, false},
    };
    for (const Case& c : cases) {
        TestProgramFolder folder;
        MainWindow window(folder);
        Workstation& ws = *window.ws;
        Enter(ws, c.before);
        // A new study shows as an emptied UID, so there must be one to empty.
        ws.patient.CurrentStudyUID = "1.2.3";
        window.form().setWindowTitle("before");
        // Stays empty unless the callback runs, which is how the check below tells whether the
        // operator was asked.
        QString question;
        const bool taken = TakeTestPatient(ws, "Replace %1?", [&](const QString& q) {
            question = q;
            return c.answer;
        });
        EXPECT_EQ(!question.isEmpty(), c.asked) << c.what;
        if (c.asked) {
            // The question gives id, owner and name in that order, which is not the order of the
            // fields in Patient.
            EXPECT_EQ(question,
                      QStringLiteral("Replace %1, %2, %3?")
                          .arg(QString::fromUtf8(c.before.id), QString::fromUtf8(c.before.owner),
                               QString::fromUtf8(c.before.name)))
                << c.what;
        }
        EXPECT_EQ(taken, c.replaced) << c.what;
        const PatientFieldModel& f = ws.patient.fields();
        if (c.replaced) {
            EXPECT_EQ(f.value(PatientField::OwnerName), "Test") << c.what;
            EXPECT_EQ(f.value(PatientField::PatientId), "123") << c.what;
            EXPECT_EQ(f.value(PatientField::Sex), "O") << c.what;
            EXPECT_TRUE(window.form().windowTitle().endsWith(" - 123, Test, Test")) << c.what;
        } else {
            EXPECT_EQ(f.value(PatientField::OwnerName), QString::fromUtf8(c.before.owner));
            EXPECT_EQ(window.form().windowTitle(), "before") << c.what;
        }
        EXPECT_EQ(ws.patient.CurrentStudyUID.isEmpty(), c.newStudy) << c.what;
    }
}

// The operator's way: a double click on the list, the question in Swedish with Swedish buttons.
TEST(TestPatient, ADoubleClickAsksInTheInterfaceLanguageBeforeItReplacesThePatient) {
    TestProgramFolder folder;
    MainWindow window(folder, false, "[GUI]\nLanguage=2\n");
    Workstation& ws = *window.ws;
    // A named local lives until the test ends; a temporary would be gone before the first click.
    const InterfaceTranslations translations(ws.language, 2);
    window.show();
    Enter(ws, {"Lindqvist", "4711", "Bella", ""});
    QTreeView* list = window.form().patientFieldList();
    // Indexes count from zero, so this is the second row and second column. The window is shown
    // first because the position comes from the view's layout.
    const QPoint row = list->visualRect(list->model()->index(1, 1)).center();

    AnsweredBox seen;
    // The answer is set up before the click, since a box with its own event loop would hold up the
    // lines after it until the box closes.
    auto answer = AnswerTheBox(QMessageBox::No, seen);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(WaitFor([&] { return !seen.text.isEmpty(); }));
    EXPECT_TRUE(seen.text.contains("4711, Lindqvist, Bella")) << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains("testpatienten")) << seen.text.toStdString();
    // In Qt the ampersand marks the shortcut letter and is part of the button's text.
    EXPECT_TRUE(seen.buttons.contains("&Ja") && seen.buttons.contains("&Nej"))
        << seen.buttons.join(" ").toStdString();
    EXPECT_EQ(ws.patient.fields().value(PatientField::PatientId), "4711");

    // Without this reset the first box's text would satisfy the wait at once, and the checks could
    // run on the old question.
    seen = {};
    answer = AnswerTheBox(QMessageBox::Yes, seen);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(WaitFor([&] { return !seen.text.isEmpty(); }));
    EXPECT_EQ(ws.patient.fields().value(PatientField::PatientId), "123");
    EXPECT_TRUE(window.form().windowTitle().endsWith(" - 123, Test, Test"))
        << window.form().windowTitle().toStdString();
}

// The tab's Test Patient button does what the double click does, with the same question.
TEST(TestPatient, TheTabsButtonAsksAndTakesTheTestPatientAsTheDoubleClickDoes) {
    TestProgramFolder folder;
    MainWindow window(folder, false, "[GUI]\nLanguage=0\n");
    Workstation& ws = *window.ws;
    window.parts->LoadMainWindow();
    Enter(ws, {"Lindqvist", "4711", "Bella", ""});
    QPushButton* button = window.form().button(Command::PatientTest);
    // Stops the test here because the pointer is used next, and because click() does nothing on a
    // disabled button.
    ASSERT_TRUE(button && button->isEnabled());
    EXPECT_EQ(button->text(), "Testpatient");
    EXPECT_FALSE(button->toolTip().isEmpty());
    // No has to come first: it leaves Lindqvist in place for the second round, whose question must
    // name the same patient. After Yes the id is 123.
    for (const auto& [answer, id] :
         {std::pair{QMessageBox::No, "4711"}, {QMessageBox::Yes, "123"}}) {
        AnsweredBox seen;
        auto answering = AnswerTheBox(answer, seen);
        button->click();
        ASSERT_TRUE(WaitFor([&] { return !seen.text.isEmpty(); }));
        EXPECT_TRUE(seen.text.contains("4711, Lindqvist, Bella")) << seen.text.toStdString();
        EXPECT_EQ(ws.patient.fields().value(PatientField::PatientId), id);
    }
}
