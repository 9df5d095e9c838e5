/*
 * Tests the logic behind the patient form without any widgets: a test loads the dialog, sets texts
 * and sex, and applies it. Settings, the session's list and the counter file PatID.txt are
 * prepared first, because Load decides from them which values are shown and whether the ID can be
 * typed. Apply either refuses and names the missing fields, or closes after filling the session's
 * list and trying to store the patient. A callback stands for the overwrite question and counts
 * how often it is asked.
 */
#include "database/PatientDialog.h"

#include "DatabaseFixture.h"
#include "database/Statements.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace torvelle;
using torvelle::test::DatabaseFixture;
using torvelle::test::SetPatientRows;

namespace {

// The marker keeps a file that is absent or cannot be opened apart from an empty one, which would
// give an empty array.
QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ID is passed on only while its box is enabled. With generated IDs the argument has no
// effect, so callers may give an empty text there.
void Type(PatientDialog& d, const QString& owner, const QString& id, const QString& patient,
          const QString& birth, const QString& sex = "F") {
    d.setText(0, owner);
    if (d.patientIdEnabled())
        d.setText(1, id);
    d.setText(2, patient);
    d.setText(3, birth);
    d.setSex(sex);
}

void Titles(DatabaseFixture& f) {
    const char* titles[] = {"Owner Name *", "PatientID *", "Patient Name *", "Date of Birth *",
                            "Sex *",        "Accession",   "Bodypart",       "Description"};
    for (int i = 0; i < 8; ++i)
        f.session.fields().setTitle(PatientField(i), titles[i]);
}

// The counter is held by pointer and must live as long as the callback. It counts calls, so a test
// can tell a question never asked from one answered with no.
auto Answer(bool yes, int* asked) {
    return [yes, asked] {
        ++*asked;
        return yes;
    };
}

} // namespace

TEST(PatientDialog, EmptyRequiredFieldsAreListedByTheirLabelsAndNothingElseHappens) {
    DatabaseFixture f;
    Titles(f);
    // Set to a value so that the check below can see it being cleared.
    f.session.CurrentStudyUID = "1.2.3";
    PatientDialog d(f.session, f.paths.patIdFile());
    d.Load();
    // Two spaces count as an empty owner. The sex falls back to F in this helper, so it is not
    // among the missing fields.
    Type(d, "  ", "4711", "Rex", "");
    int asked = 0;
    const auto result = d.Apply(Answer(true, &asked));
    EXPECT_EQ(result.outcome, PatientDialog::ApplyResult::MissingFields);
    // Each label ends with its own line break, the last one too. The text of the message is not
    // part of this result; the form adds it.
    EXPECT_EQ(result.missingLabels, "Owner Name *\r\nDate of Birth *\r\n");
    EXPECT_EQ(f.session.fields().value(PatientField::PatientId), "");
    EXPECT_EQ(f.rows("SELECT count(*) FROM Patient"), QStringList{"0"});
    EXPECT_EQ(f.session.CurrentStudyUID, ""); // the study ends even so
    EXPECT_EQ(asked, 0);
}

TEST(PatientDialog, ADateOfBirthIsKeptInOneFormAndTextThatIsNoDateStaysAsTypedAndMarked) {
    DatabaseFixture f;
    struct Case {
        // The expected text is the same for every language: the setting must change neither the
        // order of day and month nor the form shown.
        int language; // of the interface: 0 German, 1 English, 2 Swedish
        QString typed, shown;
        bool unreadable;
    } cases[] = {
        {0, "3.4.2019", "03.04.2019", false},
        {1, "3.4.2019", "03.04.2019", false},
        {2, "3.4.2019", "03.04.2019", false},
        {0, "3.4.19", "03.04.2019", false},
        {2, "1999-12-31", "31.12.1999", false},
        {0, "1999-12-31", "31.12.1999", false},
        {1, "3/4/2019", "03.04.2019", false},   // the English (UK) short form: day first
        {0, "3 Apr 2019", "03.04.2019", false}, // as the program once stored it
        {0, "abc", "abc", true},
        {2, "29.02.2005", "29.02.2005", true},
        {1, "", "", false},
    };
    for (const Case& c : cases) {
        f.settings.language = c.language;
        PatientDialog d(f.session, f.paths.patIdFile());
        d.Load();
        d.setText(3, c.typed);
        // Years such as 2019 lie after the fixture's today and are still not marked here. Leaving
        // a box judges only whether the text is a date; 29.02.2005 is none, since 2005 was not a
        // leap year.
        d.LeaveTextBox();
        EXPECT_EQ(d.text(3), c.shown) << c.language << " " << c.typed.toStdString();
        EXPECT_EQ(d.dateUnreadable(), c.unreadable) << c.typed.toStdString();
        // Leaving the next box reads the shown form back to the same text.
        d.LeaveTextBox();
        EXPECT_EQ(d.text(3), c.shown) << c.typed.toStdString();
    }
    EXPECT_EQ(PatientDialog(f.session, f.paths.patIdFile()).dateHint(), "[ 07.03.2009 ]");
}

TEST(PatientDialog, ApplyRefusesAnUnreadableDateAndAnUnchosenSexButKeepsWhatWasTyped) {
    DatabaseFixture f;
    Titles(f);
    // The list still holds another patient, and edit mode is off. Load must treat this as a new
    // entry and take no sex from it.
    SetPatientRows(f.session, "Old", "1", "Owner", "01.01.2001", "F");
    PatientDialog d(f.session, f.paths.patIdFile());
    d.Load();
    EXPECT_EQ(d.sex(), ""); // not the previous patient's
    // 31 February does not exist, and the empty sex stands for no choice.
    Type(d, "Miller", "4711", "Rex", "31.2.2019", "");
    int asked = 0;
    const auto result = d.Apply(Answer(true, &asked));
    EXPECT_EQ(result.outcome, PatientDialog::ApplyResult::MissingFields);
    // A date that cannot be read is listed under the same label as an empty one, and the typed
    // text stays for the user to correct.
    EXPECT_EQ(result.missingLabels, "Date of Birth *\r\nSex *\r\n");
    EXPECT_EQ(d.text(3), "31.2.2019");
    EXPECT_TRUE(d.dateUnreadable());
    d.setText(3, "28.2.2008"); // before the fixture's today: a later date would be refused
    d.setSex("M");
    // The same dialog is applied a second time, so a refusal must not leave anything behind that
    // blocks the next attempt.
    EXPECT_EQ(d.Apply(Answer(true, &asked)).outcome, PatientDialog::ApplyResult::Closed);
    EXPECT_EQ(f.rows("SELECT Birthdate, Sex FROM Patient"), QStringList{"28.02.2008|M"});
}

TEST(PatientDialog, TheLabelsOfTheRequiredFieldsAreMarked) {
    DatabaseFixture f;
    // These titles come without a star, and the dialog adds it to the five required ones. The
    // titles used elsewhere already end with a star and must not get a second one, as the missing
    // labels above show.
    const char* titles[] = {"Besitzer",   "Patienten-ID",   "Tiername",     "Geburtsdatum",
                            "Geschlecht", "Auftragsnummer", "Körperregion", "Beschreibung"};
    for (int i = 0; i < 8; ++i)
        f.session.fields().setTitle(PatientField(i), titles[i]);
    PatientDialog d(f.session, f.paths.patIdFile());
    d.Load();
    QStringList labels;
    for (int i = 0; i < 8; ++i)
        labels.append(d.label(i));
    EXPECT_EQ(labels,
              (QStringList{"Besitzer *", "Patienten-ID *", "Tiername *", "Geburtsdatum *",
                           "Geschlecht *", "Auftragsnummer", "Körperregion", "Beschreibung"}));
}

TEST(PatientDialog, ANewPatientWithGeneratedIdsTakesTheCounterAndAdvancesIt) {
    DatabaseFixture f;
    f.settings.uniquePatientId = true;
    f.folder.write("PatID.txt", "100\r\n110\r\n");
    PatientDialog d(f.session, f.paths.patIdFile());
    d.Load();
    EXPECT_EQ(d.text(1), "110");
    EXPECT_FALSE(d.patientIdEnabled());
    EXPECT_EQ(d.startPatientId(), "110");
    Type(d, "Müller", "", "Åsa", "1.2.2005");
    f.session.setBaseCaption("Torvelle Version 1.0.0");
    // The spy is created after the base caption is set, so the one signal counted below comes from
    // Apply.
    QSignalSpy caption(&f.session, &PatientSession::captionChanged);
    int asked = 0;
    EXPECT_EQ(d.Apply(Answer(true, &asked)).outcome, PatientDialog::ApplyResult::Closed);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(FileText(f.paths.patIdFile()), "111\r\n");
    EXPECT_EQ(f.rows("SELECT PATID, LastName, FirstName, Birthdate, Sex FROM Patient"),
              QStringList{"110|Müller|Åsa|01.02.2005|F"});
    EXPECT_EQ(f.session.fields().value(PatientField::PatientId), "110");
    EXPECT_EQ(f.session.fields().value(PatientField::Sex), "F");
    ASSERT_EQ(caption.size(), 1);
    EXPECT_EQ(caption[0][0].toString(), "Torvelle Version 1.0.0 - 110, Müller, Åsa");
}

TEST(PatientDialog, EditingWithGeneratedIdsAsksBeforeOverwritingAndAlwaysWritesTheList) {
    // The answer decides only about the database row. With no, the table keeps Miller, but the
    // list still takes O'Brien and the dialog closes as usual.
    for (bool yes : {false, true}) {
        DatabaseFixture f;
        f.settings.uniquePatientId = true;
        f.folder.write("PatID.txt", "120\r\n");
        // Mind the two orders: a stored patient is given as ID, first name, last name, while the
        // list on the next line takes owner, ID, patient name.
        test::StorePatient(f, {"110", "Rex", "Miller", "01.01.2001", "M"});
        test::SetPatientRows(f.session, "Miller", "110", "Rex", "01.01.2001", "m");
        f.session.PatientEditMode = 1;
        PatientDialog d(f.session, f.paths.patIdFile());
        d.Load();
        EXPECT_FALSE(d.patientIdEnabled());
        EXPECT_EQ(d.sex(), "M");
        EXPECT_EQ(d.text(0), "Miller");
        d.setText(0, "O'Brien");
        int asked = 0;
        EXPECT_EQ(d.Apply(Answer(yes, &asked)).outcome, PatientDialog::ApplyResult::Closed);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(f.rows("SELECT PATID, LastName FROM Patient"),
                  QStringList{yes ? "110|O'Brien" : "110|Miller"});
        EXPECT_EQ(f.session.fields().value(PatientField::OwnerName), "O'Brien");
        EXPECT_EQ(FileText(f.paths.patIdFile()), "120\r\n"); // editing keeps the counter
    }
}

TEST(PatientDialog, WithFreeIdsAKnownPatientIsNotStoredTwiceAndNobodyIsAsked) {
    DatabaseFixture f;
    test::StorePatient(f, {"7", "Rex", "Miller", "01.01.2001", "M"});
    PatientDialog d(f.session, f.paths.patIdFile());
    d.Load();
    EXPECT_TRUE(d.patientIdEnabled());
    // ID and both names match the stored patient, so Apply must recognise it: no second row is
    // added and no question is needed.
    Type(d, "Miller", "7", "Rex", "01.01.2001");
    int asked = 0;
    EXPECT_EQ(d.Apply(Answer(true, &asked)).outcome, PatientDialog::ApplyResult::Closed);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f.rows("SELECT count(*) FROM Patient"), QStringList{"1"});
    EXPECT_EQ(FileText(f.paths.patIdFile()), "<missing>"); // not created by Apply
}

TEST(PatientDialog, WithFreeIdsEditingOneOfTwoPatientsOfAnIdChangesOnlyThatOne) {
    DatabaseFixture f;
    test::StorePatient(f, {"7", "Rex", "Miller", "01.01.2001", "M"});
    test::StorePatient(f, {"7", "Bella", "Gill", "02.02.2002", "F"});
    // The list names the second of two patients with ID 7. Apply has to find the row by more than
    // the ID, or Miller's row would be changed too.
    test::SetPatientRows(f.session, "Gill", "7", "Bella", "02.02.2002", "F");
    f.session.PatientEditMode = 1;
    PatientDialog d(f.session, f.paths.patIdFile());
    d.Load();
    // The ID itself is edited, so the row must be looked up by the old values: it is found as 7
    // and Gill, and then becomes 8.
    d.setText(1, "8");
    d.setText(3, "3.3.2003");
    int asked = 0;
    EXPECT_EQ(d.Apply(Answer(true, &asked)).outcome, PatientDialog::ApplyResult::Closed);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.rows("SELECT PATID, LastName, Birthdate FROM Patient ORDER BY rowid"),
              (QStringList{"7|Miller|01.01.2001", "8|Gill|03.03.2003"}));
}

TEST(PatientDialog, TheCounterGoesOnPastSixteenBitsAndNeverOffersAStoredId) {
    // counter file, IDs stored before, the ID offered, the counter afterwards
    struct Case {
        const char* counter;
        QStringList stored;
        QString offered;
        QByteArray after;
    };
    // In the fourth case 110 and 111 are taken, so 112 is offered and 113 is written, although 113
    // is stored as well. Taken numbers are skipped when an ID is offered, not when the counter is
    // saved.
    const Case cases[] = {
        {"32767\r\n", {}, "32767", "32768\r\n"},
        {"32768\r\n", {}, "32768", "32769\r\n"},
        {"32767\r\n", {"32767", "32768"}, "32769", "32770\r\n"},
        {"110\r\n", {"110", "111", "113"}, "112", "113\r\n"},
        {"4294967296\r\n", {}, "4294967296", "4294967297\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        DatabaseFixture f;
        f.settings.uniquePatientId = true;
        f.folder.write("PatID.txt", c.counter);
        for (const QString& id : c.stored)
            test::StorePatient(f, {id, "Bella", "Gill", "02.02.2002", "F"});
        PatientDialog d(f.session, f.paths.patIdFile());
        d.Load();
        EXPECT_FALSE(d.patientIdEnabled());
        EXPECT_EQ(d.text(1), c.offered);
        Type(d, "Miller", c.offered, "Rex", "1.1.2001");
        int asked = 0;
        EXPECT_EQ(d.Apply(Answer(true, &asked)).outcome, PatientDialog::ApplyResult::Closed);
        EXPECT_EQ(asked, 0); // a generated ID is never one that exists: nothing to overwrite
        EXPECT_EQ(f.rows("SELECT count(*) FROM Patient WHERE PATID = '" + c.offered +
                         "' AND LastName = 'Miller'"),
                  QStringList{"1"});
        // The patients stored before must all still be there: passing over their numbers must not
        // overwrite or remove them.
        EXPECT_EQ(f.rows("SELECT count(*) FROM Patient WHERE LastName = 'Gill'"),
                  QStringList{QString::number(c.stored.size())});
        EXPECT_EQ(f.session.fields().value(PatientField::PatientId), c.offered);
        EXPECT_EQ(FileText(f.paths.patIdFile()), c.after);
    }
}

TEST(PatientDialog, AMissingOrUnreadableCounterFileLeavesTheIdToTheOperator) {
    // The first entry is a marker for no file at all. The third has twenty digits and does not fit
    // into 64 bits, so it must be refused and not cut down to some smaller number.
    const QByteArray contents[] = {"<none>", "abc\r\n", "99999999999999999999\r\n", ""};
    for (const QByteArray& content : contents) {
        DatabaseFixture f;
        f.settings.uniquePatientId = true;
        if (content != "<none>")
            f.folder.write("PatID.txt", content);
        PatientDialog d(f.session, f.paths.patIdFile());
        d.Load();
        EXPECT_TRUE(d.patientIdEnabled()) << content.constData();
        EXPECT_EQ(d.text(1), "") << content.constData();
        // A missing file is an ordinary state and is not logged. A file that exists but gives no
        // number is logged, and the empty one counts as such.
        EXPECT_EQ(f.errorLines().join("\n").contains("\tFieldEditForm Form_Load"),
                  content != "<none>")
            << content.constData();
        Type(d, "Miller", "55", "Rex", "1.1.2001");
        // The callback is left empty, which works here because a new patient with an unused ID
        // raises no question.
        EXPECT_EQ(d.Apply({}).outcome, PatientDialog::ApplyResult::Closed);
        EXPECT_EQ(f.rows("SELECT PATID FROM Patient"), QStringList{"55"});
    }
}

TEST(PatientDialog, AFailingDatabaseStillFillsTheListAndCloses) {
    DatabaseFixture f;
    // The database file is removed before the dialog exists, so storing has to fail while the rest
    // of Apply must still run.
    QFile::remove(f.paths.localDb());
    PatientDialog d(f.session, f.paths.patIdFile());
    d.Load();
    Type(d, "Miller", "7", "Rex", "1.1.2001");
    EXPECT_EQ(d.Apply({}).outcome, PatientDialog::ApplyResult::Closed);
    EXPECT_EQ(f.session.fields().value(PatientField::OwnerName), "Miller");
    EXPECT_TRUE(f.errorLines().join("\n").contains("\tFieldEditForm cmdApply"));
    // SQLite creates a missing file on opening unless told otherwise. An empty database appearing
    // here would hide the loss of the real one.
    EXPECT_FALSE(QFile::exists(f.paths.localDb()));
}
