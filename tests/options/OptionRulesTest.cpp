// The options dialog's lists, field rules and the steps of OK, without a window.
#include "options/OptionRules.h"

#include "core/SettingsStore.h"
#include "options/OptionFields.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QTemporaryDir>
#include <QValidator>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace torvelle {
namespace {

// Each row gives a text, the wanted index, a limit and the expected list. A limit of 0 or below
// means no limit. A piece counts only once its line end is reached, so "tail without end" is
// dropped, while an empty piece between two ends is kept. The index is checked against the pieces
// actually taken: index 2 with limit 2 leaves only 0 and 1, so nothing is selected and the result
// is -1.
TEST(FillListFromText, TakesThePiecesEndedByCrLfUpToTheLimitAndSelectsAnIndexWithinThem) {
    struct Case {
        QString text;
        int index;
        int limit;
        ListFill expected;
    };
    const Case cases[] = {
        {"a\r\nb\r\nc\r\n", 1, 0, {{"a", "b", "c"}, 1}},
        {"a\r\nb\r\ntail without end", 0, 0, {{"a", "b"}, 0}},
        {"a\r\nb\r\nc\r\n", 2, 2, {{"a", "b"}, -1}},
        {"a\r\nb\r\nc\r\n", 0, -1, {{"a", "b", "c"}, 0}},
        {"a\r\n\r\nc\r\n", 1, 0, {{"a", "", "c"}, 1}},
        {"no end at all", 0, 0, {{}, -1}},
        {"", 0, 0, {{}, -1}},
        {"a\r\n", -1, 0, {{"a"}, -1}},
        {"a\r\n", 1, 0, {{"a"}, -1}},
        {"a\rb\r", 1, 0, {{"a", "b"}, 1}}, // a CR alone ends a piece as well
    };
    for (const Case& c : cases) {
        const ListFill fill = FillListFromText(c.text, c.index, c.limit);
        EXPECT_EQ(fill.entries, c.expected.entries) << c.text.toStdString();
        EXPECT_EQ(fill.selected, c.expected.selected) << c.text.toStdString();
    }
    // ListText must end its last entry too, or reading it back would lose "None".
    EXPECT_EQ(FillListFromText(ListText({"MPEG-2", "None"}), 1, 0).entries,
              (QStringList{"MPEG-2", "None"}));
}

TEST(SopClassOfModality, FollowsTheImageTypeAndKeepsTheOldOneForMoviesAndUnknownTypes) {
    const QStringList types = ModalityEntries();
    ASSERT_EQ(types.size(), 8);
    // The order is that of the list, because the settings store the position and not the name. OT
    // and SC share the Secondary Capture class. MPG2 has no value, which tells the caller to keep
    // the class it had.
    const std::pair<QString, std::optional<QString>> expected[] = {
        {"CR", "1.2.840.10008.5.1.4.1.1.1"},   {"CT", "1.2.840.10008.5.1.4.1.1.2"},
        {"DR", "1.2.840.10008.5.1.4.1.1.1.1"}, {"MR", "1.2.840.10008.5.1.4.1.1.4"},
        {"OT", "1.2.840.10008.5.1.4.1.1.7"},   {"SC", "1.2.840.10008.5.1.4.1.1.7"},
        {"US", "1.2.840.10008.5.1.4.1.1.6.1"}, {"MPG2", std::nullopt},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(types[i], expected[i].first);
        EXPECT_EQ(SopClassOfModality(i), expected[i].second) << i;
    }
    // Positions just outside either end give no value, so a list with nothing selected (-1) is
    // harmless here.
    EXPECT_EQ(SopClassOfModality(-1), std::nullopt);
    EXPECT_EQ(SopClassOfModality(8), std::nullopt);
}

TEST(FieldTexts, WeeksVideoSizesAndFontSizesConvertOrFallBack) {
    // The weeks have a fallback of 1 instead of an empty result, so a caller always gets a number
    // to store.
    EXPECT_EQ(StudyDeleteFromText("3"), 3);
    EXPECT_EQ(StudyDeleteFromText(""), 1);
    EXPECT_EQ(StudyDeleteFromText("three"), 1);

    EXPECT_EQ(ParseVideoSize("704x576"), QSize(704, 576));
    EXPECT_EQ(ParseVideoSize("352x288"), QSize(352, 288));
    // Both sides must be whole numbers above zero with nothing left over, so "704x576x3" is
    // refused rather than cut to its first two numbers.
    for (const char* bad : {"", "704", "704x", "x576", "axb", "0x576", "704x576x3", "-1x5"})
        EXPECT_EQ(ParseVideoSize(bad), std::nullopt) << bad;
    // Guards the list itself: an entry added in another form could be chosen but not converted.
    for (const QString& entry : VideoSizeEntries())
        EXPECT_TRUE(ParseVideoSize(entry)) << entry.toStdString();

    EXPECT_EQ(FontSizeFromText("48"), 48);
    // Surrounding blanks are ignored and fractions are rounded, 10.5 going up to 11. The largest
    // size accepted is 32767, and one more gives no value.
    EXPECT_EQ(FontSizeFromText(" 10.5 "), 11);
    EXPECT_EQ(FontSizeFromText("32767"), 32767);
    EXPECT_EQ(FontSizeFromText("32768"), std::nullopt);
    EXPECT_EQ(FontSizeFromText("big"), std::nullopt);
    EXPECT_EQ(FontSizeFromText(""), std::nullopt);
}

TEST(InputRules, PortsTakeAtMostFiveDigitsAndPrinterNumbersDigitsAndDots) {
    // The validators are created without a Qt parent, so the test owns them and has to delete
    // them.
    std::unique_ptr<QValidator> port(NewPortValidator(nullptr));
    std::unique_ptr<QValidator> number(NewPrinterNumberValidator(nullptr));
    // The text is taken by value because validate() wants a string it may modify. Only Acceptable
    // counts, so a text that is merely Intermediate is treated as refused.
    auto accepts = [](QValidator& validator, QString text) {
        int position = 0;
        return validator.validate(text, position) == QValidator::Acceptable;
    };
    // An empty field is acceptable, since a node may be left unset. The rule looks at the number
    // of digits, so 99999 passes and 123456 does not.
    for (const char* good : {"", "1", "104", "11112", "99999"})
        EXPECT_TRUE(accepts(*port, good)) << good;
    for (const char* bad : {"123456", "10a", " 104", "1.4", "-1"})
        EXPECT_FALSE(accepts(*port, bad)) << bad;
    for (const char* good : {"", "192.168.0.7", "104", "..."})
        EXPECT_TRUE(accepts(*number, good)) << good;
    for (const char* bad : {"printer.local", "10,0", "1 04", "-104"})
        EXPECT_FALSE(accepts(*number, bad)) << bad;

    for (const char* good : {"Film A", "Dry-View 2", "Röntgen"})
        EXPECT_TRUE(IsUsablePrinterName(good)) << good;
    // A name is stored in a list separated by semicolons and also names a sub-section below
    // "Printers/", so it must contain neither the semicolon nor a slash of either kind.
    for (const char* bad : {"", "A;B", "Ward/2", "Ward\\2"})
        EXPECT_FALSE(IsUsablePrinterName(bad)) << bad;
}

// Gives the round-trip test a full set of values that the dialog can show unchanged. They must
// stay within the ranges of the fields, and the image type must agree with its SOP class: index 6
// is "US" with the ultrasound class. Otherwise applying the fields would correct a value and the
// comparison would fail. A new setting belongs here too, with a value other than its default, so
// that losing it is noticed.
Settings EverySettingChanged() {
    Settings s;
    s.language = 2;
    s.initTab = 1;
    s.secDisp = true;
    s.updateSecDisp = true;
    s.studyDelete = 4;
    s.autoDelete = false;
    s.uniquePatientId = true;
    s.institution = "Tierklinik Süd";
    s.modalityIndex = 6;
    s.modalitySop = "1.2.840.10008.5.1.4.1.1.6.1";
    s.modalityHandle = "US";
    s.dontKeepPatient = true;
    s.exEdge = true;
    s.keepUnarchived = true;
    s.localAet = "TORVELLE";
    s.archives = {DicomNode{"PACS", "10.0.0.1", "104"}, DicomNode{"B", "10.0.0.2", "11112"},
                  DicomNode{"C", "host.example", "4242"}};
    s.worklistLocalAet = "TORVELLE-WL";
    s.worklist = {"RIS", "10.0.0.3", "107"};
    s.worklistStation = "US1";
    s.worklistModality = "US";
    s.worklistDebug = true;
    s.fontType = "DejaVu Serif";
    s.fontSize = 20;
    s.fontBold = true;
    s.fontItalic = true;
    s.bright = -12;
    s.contr = 30;
    s.sat = -64;
    s.hue = 180;
    s.videoIn = 2;
    s.videoCompressor = 1;
    return s;
}

// Every key SaveSettings writes, as the settings file holds it.
QByteArray SavedText(const Settings& settings) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Quarnel.ini");
    {
        // The store is gone before the file is opened for reading, so nothing it might still hold
        // back is missed.
        SettingsStore store(path);
        SaveSettings(store, settings);
    }
    QFile file(path);
    // A file that cannot be opened gives an empty text, which the caller has to tell apart from a
    // real result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(OptionFields, LoadingAndApplyingUnchangedFieldsLeavesEverySettingAsItWas) {
    const Settings before = EverySettingChanged();
    Settings after = before;
    OptionFields fields = LoadOptionFields(before);
    // The two video positions are filled in by hand, since the dialog takes them from the lists of
    // the capture.
    fields.videoInput = before.videoIn;
    fields.videoCompressor = before.videoCompressor;
    ApplyOptionFields(fields, after);
    const QByteArray saved = SavedText(after);
    // Two failed saves would both be empty and compare equal, so emptiness is ruled out first.
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved.toStdString(), SavedText(before).toStdString());
}

TEST(OptionFields, OkChangesTheImageTypeAndItsSopClassTogether) {
    Settings s; // index 4 "OT", handle "US", the US SOP class
    OptionFields f = LoadOptionFields(s);

    f.modality = 1;
    // The handle is a field of its own next to the position, and it is set only when the user has
    // made a choice.
    f.chosenModalityHandle = "CT";
    ApplyOptionFields(f, s);
    EXPECT_EQ(s.modalityIndex, 1);
    EXPECT_EQ(s.modalityHandle, "CT");
    EXPECT_EQ(s.modalitySop, "1.2.840.10008.5.1.4.1.1.2");

    // A movie type keeps the SOP class the cut images had.
    f.modality = 7;
    f.chosenModalityHandle = "MPG2";
    ApplyOptionFields(f, s);
    EXPECT_EQ(s.modalityIndex, 7);
    EXPECT_EQ(s.modalityHandle, "MPG2");
    // The same settings went through both steps, so this is the CT class from the first one, which
    // type 7 left alone.
    EXPECT_EQ(s.modalitySop, "1.2.840.10008.5.1.4.1.1.2");

    // Without a choice the handle stays; the SOP class follows the position.
    OptionFields unchosen = LoadOptionFields(Settings{});
    Settings fresh;
    ApplyOptionFields(unchosen, fresh);
    EXPECT_EQ(fresh.modalityHandle, "US");
    // Position 4 is "OT", so its Secondary Capture class is stored although the handle remains
    // "US".
    EXPECT_EQ(fresh.modalitySop, "1.2.840.10008.5.1.4.1.1.7");
}

TEST(OptionFields, FieldsThatDoNotConvertLeaveTheirSettingsExceptTheWeeks) {
    Settings s = EverySettingChanged();
    OptionFields f = LoadOptionFields(s);
    // An unreadable week count becomes 1 and replaces the stored 4, whereas the unreadable font
    // size below leaves its 20.
    f.weeks = "";
    f.fontSize = "large";
    f.videoInput = -1; // the capture's input list had nothing selected
    // A position of -1 means nothing is selected and must not overwrite the stored choice.
    f.language = -1;
    f.startTab = -1;
    f.modality = -1;
    ApplyOptionFields(f, s);
    EXPECT_EQ(s.studyDelete, 1);
    EXPECT_EQ(s.fontSize, 20);
    EXPECT_EQ(s.videoIn, 2);
    EXPECT_EQ(s.language, 2);
    EXPECT_EQ(s.initTab, 1);
    EXPECT_EQ(s.modalityIndex, 6);
}

TEST(OptionFields, StoredValuesNoEntryHasShowTheDefaultsButKeepLongRetention) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> store;
        std::function<void(const OptionFields&)> check;
    };
    // Positions that no list has fall back to a default: 42 shows image type 4 and -3 shows the
    // first tab. Slider values are clamped to the nearer end instead, so 500 gives 128 and -999
    // gives -180. Twelve weeks are kept as they are, because replacing them would shorten the
    // retention at the next OK.
    const Case cases[] = {
        {"image type 42", [](Settings& s) { s.modalityIndex = 42; },
         [](const OptionFields& f) { EXPECT_EQ(f.modality, 4); }},
        {"start tab -3", [](Settings& s) { s.initTab = -3; },
         [](const OptionFields& f) { EXPECT_EQ(f.startTab, 0); }},
        {"language 7 (English)", [](Settings& s) { s.language = 7; },
         [](const OptionFields& f) { EXPECT_EQ(f.language, 1); }},
        {"0 weeks", [](Settings& s) { s.studyDelete = 0; },
         [](const OptionFields& f) { EXPECT_EQ(f.weeks, "1"); }},
        {"12 weeks", [](Settings& s) { s.studyDelete = 12; },
         [](const OptionFields& f) { EXPECT_EQ(f.weeks, "12"); }},
        {"brightness 500", [](Settings& s) { s.bright = 500; },
         [](const OptionFields& f) { EXPECT_EQ(f.bright, 128); }},
        {"hue -999", [](Settings& s) { s.hue = -999; },
         [](const OptionFields& f) { EXPECT_EQ(f.hue, -180); }},
    };
    for (const Case& c : cases) {
        // The checks run inside lambdas, so the trace is what tells which case failed.
        SCOPED_TRACE(c.what);
        // Every case starts from default settings, so the one odd value it stores cannot affect
        // the next.
        Settings s;
        c.store(s);
        c.check(LoadOptionFields(s));
    }
}

} // namespace
} // namespace torvelle
