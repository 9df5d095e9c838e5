/*
 * Writes a small INI file and checks how values are looked up, trimmed, cut to a size and replaced
 * by a default.
 */
#include "core/IniFile.h"

#include "support/QtPrint.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using torvelle::ReadIniValue;

TEST(IniFile, ReadsValuesAndFallsBackWhenFileSectionOrKeyIsMissing) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("Splash.ini");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // "[layout]" and " appTitle " differ from the lookup in case and spaces yet must match, the
    // quotes around the path must go, and the same key under "[Other]" must not be taken.
    f.write("; splash\r\n[Other]\r\nAppTitle=Wrong\r\n[layout]\r\n appTitle = Vet Clinic \r\n"
            "Logo=\"C:\\a b.jpg\"\r\nLong=" +
            QByteArray(300, 'a') + "\r\n");
    f.close();

    struct Case {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"Layout", "AppTitle", "Vet Clinic"},  {"Layout", "Logo", "C:\\a b.jpg"},
        {"Layout", "Missing", "default"},      {"Nothing", "AppTitle", "default"},
        {"Layout", "Long", QString(255, 'a')},
    };
    // With a size of 256, the value of 300 characters comes back as 255.
    for (const Case& c : cases)
        EXPECT_EQ(ReadIniValue(c.section, c.key, "default", path, 256), c.expected) << c.key;
    EXPECT_EQ(ReadIniValue("Layout", "AppTitle", "default", tmp.filePath("none.ini"), 256),
              "default");
}
