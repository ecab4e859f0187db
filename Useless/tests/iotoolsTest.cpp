/*
 * Checks both the answer of a peek and the state it leaves behind, mostly by extracting from the
 * same stream afterwards.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Useless/iotools.h"

TEST(Wordpeek, FindsKeywordWithoutConsumingIt) {
    std::istringstream is("  FILE x");
    EXPECT_EQ(iotools::wordpeek(is, "FILE"), 1);
    std::string word;
    is >> word;
    EXPECT_EQ(word, "FILE");
}

// The peek runs into the end of the input here; with eofbit or failbit left set, the extraction
// below would fail.
TEST(Wordpeek, ShortInputLeavesCharactersReadable) {
    std::istringstream is("FIL");
    EXPECT_EQ(iotools::wordpeek(is, "FILE"), 0);
    std::string word;
    is >> word;
    EXPECT_EQ(word, "FIL");
}

TEST(Wordpeek, NumbersStayReadable) {
    std::istringstream is("1000 2");
    EXPECT_EQ(iotools::wordpeek(is, "FILE"), 0);
    int a = 0, b = 0;
    is >> a >> b;
    EXPECT_EQ(a, 1000);
    EXPECT_EQ(b, 2);
}

TEST(Wordpeek, PrefixOfLongerWordMatches) {
    std::istringstream is("FILEX");
    EXPECT_EQ(iotools::wordpeek(is, "FILE"), 1);
}

// The two texts first differ at character 33, a blank against a D, which is past the compared
// part.
TEST(Wordpeek, ComparesOnlyFirst32Characters) {
    std::string key32(32, 'k');
    std::istringstream is(key32 + " rest");
    EXPECT_EQ(iotools::wordpeek(is, (key32 + "DIFFERENT").c_str()), 1);
    std::string word;
    is >> word;
    EXPECT_EQ(word, key32);
}
