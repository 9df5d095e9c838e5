/*
 * Checks the LIKE matching by itself, without a database, with patterns and texts in a table.
 */
#include "database/UnicodeLike.h"

#include <gtest/gtest.h>

using namespace torvelle;

TEST(UnicodeLike, MatchesWildcardsAndEscapesAndIgnoresCaseInEveryAlphabet) {
    // An escaped wildcard matches only itself: 100\% fits 100% but not 1000. A lone escape
    // character at the end of a pattern stands for itself. The parts between wildcards must appear
    // in order, so a%b%c refuses aXcYb, where nothing follows the b.
    struct Case {
        QString pattern, text;
        bool matches;
    } cases[] = {
        {"%", "", true},
        {"%", "Müller", true},
        {"mü%", "Müller", true},
        {"MÜLLER", "müller", true},
        {"åsa%", "Åsa Öberg", true},
        {"%öberg", "Åsa Öberg", true},
        {"%ll%", "Gill", true},
        {"%ll%", "Gil", false},
        {"M_x", "Max", true},
        {"M\\_x", "Max", false},
        {"M\\_x", "M_x", true},
        {"100\\%", "100%", true},
        {"100\\%", "1000", false},
        {"a%b%c", "aXbYc", true},
        {"a%b%c", "aXcYb", false},
        {"%%%a", "bbba", true},
        {"", "x", false},
        {"x\\", "x\\", true},
        {"O'%", "O'Brien", true},
        {"%'; DROP%", "O'Brien", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LikeMatches(c.pattern, c.text, QLatin1Char('\\')), c.matches)
            << c.pattern.toStdString() << " ~ " << c.text.toStdString();
    EXPECT_TRUE(LikeMatches("M\\_x", "M\\_x")); // without an escape character "\" is literal
    // A long run of wildcards against a long text stays quick (no exponential back-tracking).
    EXPECT_FALSE(LikeMatches(QString(200, '%') + "b", QString(5000, 'a')));
}
