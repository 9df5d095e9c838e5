// The printer entries of the settings store, in a real INI file.
#include "core/PrinterSettings.h"

#include "core/Settings.h"
#include "core/SettingsStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace torvelle {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary
// directory and no INI file in it. Entries written by one test can't reach another, and the
// directory goes away with the fixture.
class PrinterSettingsTest : public ::testing::Test {
protected:
    QString ini() const { return dir_.filePath(QStringLiteral("Quarnel.ini")); }
    QTemporaryDir dir_;
};

TEST_F(PrinterSettingsTest, AWrittenEntryReadsBackWithItsCodesAsText) {
    {
        // The inner scope ends this store before a second one opens the same path, so the checks
        // below depend on what reached the file and not on the state of the object that wrote it.
        SettingsStore store(ini());
        // Filled by position, so the member order of PrinterEntry matters: name, address, port,
        // AET, then the codes. The 1 must land in filmSize, the two 2s in bitDepth and
        // magnification.
        const PrinterEntry film{QStringLiteral("Film A"),
                                QStringLiteral("10.0.0.7"),
                                QStringLiteral("104"),
                                QStringLiteral("DRYVIEW"),
                                1,
                                2,
                                2};
        ASSERT_TRUE(WritePrinterEntry(store, film));
    }
    SettingsStore store(ini());
    // Raw reads pin the stored form: the section is "Printers/" plus the entry's name, and a code
    // is kept as its number, "1", not as its text "14IN x 17IN".
    EXPECT_EQ(store.read(QStringLiteral("Printers/Film A"), QStringLiteral("FilmSize")),
              QStringLiteral("1"));
    EXPECT_EQ(store.read(QStringLiteral("Printers/Film A"), QStringLiteral("Magnification")),
              QStringLiteral("2"));
    const PrinterEntry read = ReadPrinterEntry(store, QStringLiteral("Film A"));
    EXPECT_EQ(read.ip, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(read.port, QStringLiteral("104"));
    EXPECT_EQ(read.aet, QStringLiteral("DRYVIEW"));
    EXPECT_EQ(read.filmSize, 1);
    EXPECT_EQ(read.bitDepth, 2);
    EXPECT_EQ(read.magnification, 2);
}

TEST_F(PrinterSettingsTest, MissingValuesReadAsEmptyAndCodesAsZero) {
    SettingsStore store(ini());
    // Written value by value to get an incomplete entry: address, port and magnification are
    // absent, and Bit holds a word where a number belongs.
    store.write(QStringLiteral("Printers/Half"), QStringLiteral("AET"), QStringLiteral("P1"));
    store.write(QStringLiteral("Printers/Half"), QStringLiteral("Bit"), QStringLiteral("ten"));
    store.write(QStringLiteral("Printers/Half"), QStringLiteral("FilmSize"), QStringLiteral("5"));
    const PrinterEntry entry = ReadPrinterEntry(store, QStringLiteral("Half"));
    EXPECT_TRUE(entry.ip.isEmpty());
    EXPECT_TRUE(entry.port.isEmpty());
    EXPECT_EQ(entry.aet, QStringLiteral("P1"));
    EXPECT_EQ(entry.bitDepth, 0) << "a text that is no number reads as 0";
    EXPECT_EQ(entry.magnification, 0);
    // The reader hands on a number it has no text for; 5 stays 5, and it is the text lookup that
    // answers with an empty string.
    EXPECT_EQ(entry.filmSize, 5);
    EXPECT_TRUE(FilmSizeText(entry.filmSize).isEmpty()) << "code 5 has no text";
}

TEST_F(PrinterSettingsTest, TheCodesHaveTheTextsTheDialogsShow) {
    struct Case {
        int code;
        const char* filmSize;
        const char* bit;
        const char* magnification;
    };
    // Codes 0 to 2 are the known ones. 3 lies just past the end and -1 just before the start, and
    // both must give empty texts in all three lookups.
    const Case cases[] = {{0, "8IN x 10IN", "8", "NONE"},
                          {1, "14IN x 17IN", "10", "CUBIC"},
                          {2, "Paper A3/A4", "12", "LINEAR"},
                          {3, "", "", ""},
                          {-1, "", "", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(FilmSizeText(c.code), QLatin1String(c.filmSize)) << c.code;
        EXPECT_EQ(BitDepthText(c.code), QLatin1String(c.bit)) << c.code;
        EXPECT_EQ(MagnificationText(c.code), QLatin1String(c.magnification)) << c.code;
    }
}

TEST_F(PrinterSettingsTest, KeyNamesSplitAtSemicolonsInListOrder) {
    struct Case {
        const char* stored;
        QStringList names;
    };
    // Order and duplicates are kept, empty parts are dropped: "Film A;;Paper;" splits into four
    // parts, of which two are names.
    const Case cases[] = {
        {"", {}},
        {"Film A", {"Film A"}},
        {"Film A;Paper;Film A", {"Film A", "Paper", "Film A"}},
        {"Film A;;Paper;", {"Film A", "Paper"}},
    };
    SettingsStore store(ini());
    for (const Case& c : cases) {
        // Each pass overwrites the same key, so one store serves all cases.
        store.write(QStringLiteral("Printers"), QStringLiteral("KeyNames"),
                    QLatin1String(c.stored));
        EXPECT_EQ(ReadPrinterNames(store), c.names) << c.stored;
    }
    ASSERT_TRUE(WritePrinterNames(store, {QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_EQ(store.read(QStringLiteral("Printers"), QStringLiteral("KeyNames")),
              QStringLiteral("One;Two"));
    // An empty list is a valid write and must replace "One;Two". QString compares null and empty
    // as equal, so the check accepts either.
    ASSERT_TRUE(WritePrinterNames(store, {}));
    EXPECT_EQ(store.read(QStringLiteral("Printers"), QStringLiteral("KeyNames")), QString());
}

TEST_F(PrinterSettingsTest, RemovingAnEntryRemovesItsWholeSubSectionOnly) {
    SettingsStore store(ini());
    // The codes and the maximum sizes are left out of the braces and keep their defaults.
    WritePrinterEntry(store, {QStringLiteral("Gone"), QStringLiteral("1.2.3.4"),
                              QStringLiteral("104"), QStringLiteral("A")});
    WritePrinterEntry(store, {QStringLiteral("Kept"), QStringLiteral("5.6.7.8"),
                              QStringLiteral("105"), QStringLiteral("B")});
    // Points the last choice at the entry about to go, to show that the removal leaves it alone.
    WriteLastUsedPrinter(store, QStringLiteral("Gone"));
    ASSERT_TRUE(RemovePrinterEntry(store, QStringLiteral("Gone")));
    EXPECT_FALSE(store.childSections(QStringLiteral("Printers")).contains(QStringLiteral("Gone")));
    EXPECT_EQ(ReadPrinterEntry(store, QStringLiteral("Kept")).ip, QStringLiteral("5.6.7.8"));
    EXPECT_EQ(ReadLastUsedPrinter(store), QStringLiteral("Gone"))
        << "the list and the last choice are the caller's";
}

TEST_F(PrinterSettingsTest, AMaximumImageSizeSetByHandSurvivesEveryWrite) {
    SettingsStore store(ini());
    // Raw writes play the part of someone editing the INI file.
    store.write(QStringLiteral("Printers/Big"), QStringLiteral("MaxColumns"),
                QStringLiteral("4096"));
    store.write(QStringLiteral("Printers/Big"), QStringLiteral("MaxRows"), QStringLiteral("5120"));
    PrinterEntry entry = ReadPrinterEntry(store, QStringLiteral("Big"));
    EXPECT_EQ(entry.maxColumns, 4096);
    EXPECT_EQ(entry.maxRows, 5120);
    entry.ip = QStringLiteral("1.1.1.1");
    entry.maxColumns = 0; // as an editor that knows nothing of it would hand it over
    // The 0 in maxColumns must not replace the stored 4096, though the write itself succeeds.
    ASSERT_TRUE(WritePrinterEntry(store, entry));
    EXPECT_EQ(ReadPrinterEntry(store, QStringLiteral("Big")).maxColumns, 4096);
}

TEST_F(PrinterSettingsTest, ThePrintFontComesFromTheFontSettings) {
    SettingsStore store(ini());
    store.write(QStringLiteral("Printers"), QStringLiteral("FontType"),
                QStringLiteral("DejaVu Sans"));
    store.write(QStringLiteral("Printers"), QStringLiteral("FontSize"), QStringLiteral("36"));
    // -1 has to count as true. FontItalic is left unwritten, so italic must come out false.
    store.write(QStringLiteral("Printers"), QStringLiteral("FontBold"), QStringLiteral("-1"));
    Settings settings;
    // PrintFontOf takes its values from the Settings object, not from the store, so the load has
    // to come first.
    LoadSettings(store, settings);
    const PrintFont font = PrintFontOf(settings);
    EXPECT_EQ(font.family, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(font.size, 36);
    EXPECT_TRUE(font.bold);
    EXPECT_FALSE(font.italic);
}

} // namespace
} // namespace torvelle
