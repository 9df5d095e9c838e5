/*
 * Checks the rules around a capture by comparing results with literal expected values: which
 * patient field is reported missing, how movies are numbered and named, how the event entries read
 * and how closely triggers may follow each other. The table-driven tests use EXPECT rather than
 * ASSERT, so a failing row does not hide the rows after it. MovieCounter and TriggerRule remember
 * earlier calls, so for them the order of the calls is part of what is tested.
 */
#include "acquisition/capture/CaptureRules.h"

#include "acquisition/capture/FootSwitch.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace torvelle;

namespace {

PatientInfo Patient(QString owner, QString id, QString name, QString birth, QString sex) {
    PatientInfo p;
    p.ownerName = owner;
    p.patientId = id;
    p.patientName = name;
    p.birthDate = birth;
    p.sex = sex;
    return p;
}

} // namespace

// The expected number is the field's position from 0 in Patient's argument order. The row with
// four empty fields expects 1, so the first gap wins, and a name of two blanks counts as empty.
TEST(CaptureRules, TheFirstEmptyOfTheFiveNeededFieldsIsNamedInOrder) {
    struct Case {
        PatientInfo patient;
        std::optional<int> missing;
    } cases[] = {
        {Patient("Miller", "110", "Rex", "01.02.2020", "M"), std::nullopt},
        {Patient("", "110", "Rex", "01.02.2020", "M"), 0},
        {Patient("Miller", "", "", "", ""), 1},
        {Patient("Miller", "110", "  ", "01.02.2020", "M"), 2},
        {Patient("Miller", "110", "Rex", "", "M"), 3},
        {Patient("Miller", "110", "Rex", "01.02.2020", ""), 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstMissingPatientField(c.patient), c.missing)
            << c.patient.ownerName.toStdString();
}

TEST(CaptureRules, MovieNumbersCountUpForOnePatientAndRestartForAnother) {
    MovieCounter counter;
    const QString rex = QStringLiteral("Miller^Rex");
    const QString bella = QStringLiteral("Smith^Bella");
    // Start Rec. and Stop Rec. are both capture-button presses that remember the key.
    EXPECT_EQ(counter.next(rex), 0);
    counter.rememberKey(rex);
    // Remembering the same key twice must not skip a number: the next movie is 1, not 2.
    counter.rememberKey(rex);
    EXPECT_EQ(counter.next(rex), 1);
    counter.rememberKey(rex);
    // A button pressed for another patient in between starts the count again.
    counter.rememberKey(bella);
    // Only the key remembered last counts, so Rex falls back to 0 although his movie 1 was already
    // handed out.
    EXPECT_EQ(counter.next(rex), 0);
}

// A run of dots and each slash become one underscore, so "../../etc" turns into four underscores
// and "etc". Umlauts stay, and two empty names still give "^0.mpg".
TEST(CaptureRules, MovieNamesFromPatientDataAreSafeFileNames) {
    struct Case {
        QString owner, name, file;
    } cases[] = {
        {"Miller", "Rex", "Miller^Rex0.mpg"}, {"../../etc", "passwd", "____etc^passwd0.mpg"},
        {"a/b\\c", "d", "a_b_c^d0.mpg"},      {"Mül\nler", "R\tex\x01", "Mül_ler^R_ex_0.mpg"},
        {"...", "x..y", "_^x_y0.mpg"},        {"", "", "^0.mpg"},
    };
    for (const Case& c : cases) {
        PatientInfo p;
        p.ownerName = c.owner;
        p.patientName = c.name;
        EXPECT_EQ(MovieFilePath(QStringLiteral("/app/Movies"), p, 0),
                  QStringLiteral("/app/Movies/") + c.file);
    }
}

TEST(CaptureRules, EventEntriesReadAsTheSupportDeskExpects) {
    EXPECT_EQ(PreviewStartedEntries({704, 576}, {800, 600}, 25),
              QStringList({"", "video size: 704 x576", "display size: 800 x600",
                           "current frame rate: 25.00 fps.", ""}));
    // 24.96 is rounded to one decimal here, while the preview entry above shows two.
    EXPECT_EQ(
        RecordingStartedEntries("/m/a.mpg", {704, 576}, 24.96),
        QStringList({"-recording to /m/a.mpg:", "704 x576", "-current frame rate: 25.0 fps."}));
    EXPECT_EQ(RecordingCompletedEntry("a.mpg", true), "a.mpg successfully created.");
    EXPECT_EQ(RecordingCompletedEntry("a.mpg", false), "a.mpg recording failed.");
    EXPECT_EQ(DeviceArrivalOrRemovalEntries(true, true, "Cam"),
              QStringList({"video device  arrival:", "Cam"}));
    EXPECT_EQ(DeviceArrivalOrRemovalEntries(false, false, "Mic"),
              QStringList({"audio device  removal:", "Mic"}));
}

// The gap must exceed 1000 ms and runs from the last accepted trigger: 6200 passes because it is
// 1200 after 5000, though only 600 after the refused 5600.
TEST(CaptureRules, ATriggerIsAcceptedOnlyMoreThanASecondAfterTheLastAccepted) {
    struct Case {
        std::vector<qint64> times;
        std::vector<bool> accepted;
    } cases[] = {
        {{0}, {true}},
        {{0, 500}, {true, false}},
        {{0, 1000}, {true, false}},
        {{0, 1001}, {true, true}},
        {{5000, 5600, 6200}, {true, false, true}},
        // The first trigger right after start-up counts; the clock starts near zero.
        {{10, 20}, {true, false}},
    };
    for (const Case& c : cases) {
        // A fresh rule for each row keeps the 5000 of one row from refusing the 10 of the next.
        TriggerRule rule;
        for (size_t i = 0; i < c.times.size(); ++i)
            EXPECT_EQ(rule.accept(c.times[i]), c.accepted[i]) << "at " << c.times[i];
    }
}
