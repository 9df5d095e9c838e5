/*
 * Checks how settings pass between an ini file, reached through SettingsStore, and the Settings
 * struct. Loading changes a field only when the store has a value that can be converted, and
 * saving writes some fields back but leaves the hand-set keys alone. Window rectangles and
 * registry-style paths are kept in the same store, the rectangles as comma-separated text.
 * SettingsFixture gives each test its own ini path and its own log, so entries can be counted from
 * zero.
 */
#include "core/Settings.h"

#include "core/Log.h"
#include "core/SettingsStore.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace torvelle;

namespace {

// Each entry ends in one CR LF, so counting these counts the entries. A log that was never created
// counts as 0.
int ErrorLines(const Log& log) {
    QFile f(log.errorLogPath());
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : 0;
}

struct SettingsFixture : ::testing::Test {
    // Must stay the first member, because the ini path and the log below are initialised from it.
    QTemporaryDir tmp;
    QString iniPath = tmp.filePath("Quarnel.ini");
    Log log{tmp.filePath("Logs")};
};

} // namespace

TEST_F(SettingsFixture, AFreshUserStartsWithTheDefaults) {
    SettingsStore store(iniPath);
    Settings s;
    s.language = 9; // proves the load does not invent values for missing keys
    LoadSettings(store, s);
    EXPECT_EQ(s.language, 9);
    // A struct that was never loaded, so the values checked from here on are the built-in
    // defaults.
    const Settings d;
    EXPECT_TRUE(d.autoDelete);
    EXPECT_EQ(d.studyDelete, 1);
    EXPECT_EQ(d.language, 0);
    EXPECT_FALSE(d.archives[0].complete());
    EXPECT_EQ(d.videoIn, 1);
    EXPECT_EQ(d.modalitySop, "1.2.840.10008.5.1.4.1.1.6.1");
    EXPECT_EQ(d.fontSize, 48);
    EXPECT_EQ(d.maxPictureSide, 16384);
    EXPECT_EQ(d.connectTimeout, 5);
    EXPECT_EQ(d.acseTimeout, 30);
    EXPECT_EQ(d.dimseTimeout, 30);
}

TEST_F(SettingsFixture, StoredValuesAreReadAndUnconvertibleOnesLeaveTheFieldAlone) {
    {
        // The inner block ends this store before a second one opens the same file, so the values
        // are not read from the object that wrote them.
        SettingsStore store(iniPath);
        store.write("GUI", "Language", "2");
        // This text is no number, so studyDelete has to keep its default of 1 after the load.
        store.write("Image", "StudyDelete", "three");
        store.write("Image", "AutoDelete", "0");
        store.write("Printers", "FontBold", "-1");
        store.write("Video", "Bright", "-12");
        // The names in the file count from 1 and the array from 0, so Remote2 is archives[1].
        store.write("Stolvar", "Remote2_AET", "PACS");
        store.write("Position", "x", "1234.5");
        store.write("Image", "MaxPictureSide", "8000");
        store.write("Network", "ConnectTimeout", "2");
        store.write("Network", "AcseTimeout", "12");
        store.write("Network", "DimseTimeout", "60");
    }
    SettingsStore store(iniPath);
    Settings s;
    LoadSettings(store, s);
    EXPECT_EQ(s.language, 2);
    EXPECT_EQ(s.studyDelete, 1);
    EXPECT_FALSE(s.autoDelete);
    EXPECT_TRUE(s.fontBold);
    EXPECT_EQ(s.bright, -12);
    EXPECT_EQ(s.archives[1].aet, "PACS");
    EXPECT_DOUBLE_EQ(s.positionX, 1234.5);
    EXPECT_EQ(s.maxPictureSide, 8000);
    EXPECT_EQ(s.connectTimeout, 2);
    EXPECT_EQ(s.acseTimeout, 12);
    EXPECT_EQ(s.dimseTimeout, 60);
    EXPECT_EQ(ReadLanguageSetting(store), 2);
}

TEST_F(SettingsFixture, SaveWritesTheEditedSettingsButNeverTheHandSetOnes) {
    SettingsStore store(iniPath);
    store.write("Image", "PixelPitch", "0.2");
    store.write("Default", "BodypartIndex", "4");
    Settings s;
    LoadSettings(store, s);
    // This and the next line change the fields in memory only. The save must leave the stored 0.2
    // and 4 as they are.
    s.pixelPitch = "9";
    s.bodypartIndex = 7;
    s.fontItalic = true;
    s.secDisp = true;
    s.archives[2].port = "104";
    SaveSettings(store, s);
    EXPECT_EQ(store.read("Image", "PixelPitch", ""), "0.2");
    EXPECT_EQ(store.read("Default", "BodypartIndex", ""), "4");
    // True is stored as -1 for the font switches but as 1 for SecDisp, so the spelling depends on
    // the key.
    EXPECT_EQ(store.read("Printers", "FontItalic", ""), "-1");
    EXPECT_EQ(store.read("Printers", "FontBold", ""), "0");
    EXPECT_EQ(store.read("GUI", "SecDisp", ""), "1");
    EXPECT_EQ(store.read("Stolvar", "Remote3_Port", ""), "104");
}

TEST_F(SettingsFixture, WindowRectanglesFromPartialTexts) {
    SettingsStore store(iniPath);
    struct Case {
        QString stored;
        WindowRect expected;
        // The number of new log entries: one for each part that is missing or not a number.
        // "10,20" lacks two parts and gives 2, "a,20,30,40" gives 1, and an empty text gives none.
        int errors;
    } cases[] = {
        {"1200,900,9000,6000", {1200, 900, 9000, 6000}, 0},
        {"10,20", {10, 20, 0, 0}, 2},
        {"a,20,30,40", {0, 20, 30, 40}, 1},
        {"", {0, 0, 0, 0}, 0},
    };
    // The log is shared by the cases and only grows, so the expected totals run 0, 2, 3, 3.
    int errorsSoFar = 0;
    for (const Case& c : cases) {
        store.write("Position", "WorklistForm", c.stored);
        const WindowRect rect = GetWindowSettings(store, "WorklistForm", log);
        EXPECT_EQ(rect, c.expected) << c.stored.toStdString();
        errorsSoFar += c.errors;
        EXPECT_EQ(ErrorLines(log), errorsSoFar) << c.stored.toStdString();
    }
    // Nothing was stored for this window yet, which must give a rectangle the caller can recognise
    // as not usable.
    EXPECT_FALSE(GetWindowSettings(store, "ImageListForm", log).usable());

    SaveWindowSettings(store, "ImageListForm", {1200, 900, 9000, 6000});
    EXPECT_EQ(store.read("Position", "ImageListForm", ""), "1200,900,9000,6000");
    EXPECT_EQ(GetWindowSettings(store, "ImageListForm", log), (WindowRect{1200, 900, 9000, 6000}));
}

TEST_F(SettingsFixture, HandWrittenListValuesReadAsText) {
    QFile f(iniPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Without quotes, an ini reader such as QSettings takes this value as a list of four, yet it
    // has to come back as the one text 10,20,30,40.
    f.write("[Position]\nWorklistForm=10,20,30,40\n");
    // Closing writes the buffered text to disk before the store opens the file.
    f.close();
    SettingsStore store(iniPath);
    EXPECT_EQ(GetWindowSettings(store, "WorklistForm", log), (WindowRect{10, 20, 30, 40}));
}

TEST_F(SettingsFixture, RegistryPathsMapOntoSectionsAndKeys) {
    SettingsStore store(iniPath);
    // The root name is dropped, the last part becomes the key and the parts between are joined
    // with a slash: section FileImport/TIF, key Entry.
    EXPECT_TRUE(WriteRegistryValue(store, "HKLM\\FileImport\\TIF\\Entry", "TifImport", "REG_SZ"));
    EXPECT_EQ(store.read("FileImport/TIF", "Entry", ""), "TifImport");
    // The next three calls are refused, each for another reason: a type other than text, an
    // unknown root, and a path with no section between root and key.
    EXPECT_FALSE(WriteRegistryValue(store, "HKLM\\FileImport\\TIF\\Entry", "1", "REG_DWORD"));
    EXPECT_FALSE(WriteRegistryValue(store, "NOROOT\\A\\B", "x", "REG_SZ"));
    EXPECT_FALSE(WriteRegistryValue(store, "HKLM\\Entry", "x", "REG_SZ"));

    store.write("Printers/Film 1", "IP", "127.0.0.1");
    store.write("Printers/Film 2", "IP", "127.0.0.2");
    // The closing backslash decides. Without it the call returns false; with it the section
    // Printers/Film 1 goes and Film 2 stays.
    EXPECT_FALSE(DeleteRegistryKey(store, "HKCU\\Printers\\Film 1"));
    EXPECT_TRUE(DeleteRegistryKey(store, "HKCU\\Printers\\Film 1\\"));
    EXPECT_EQ(store.childSections("Printers"), QStringList{"Film 2"});
}
