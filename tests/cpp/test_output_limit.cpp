// A dictionary may not grow a text without bound: keys that match the empty text multiply its
// length, and a few of them would otherwise need gigabytes. Past the limit the Replacer throws,
// as for any other search the engine refuses.
#include <gtest/gtest.h>

#include <string>

#include "pattern/regex.hpp"
#include "core/replacer.hpp"

namespace {

using modify_subs::RegexError;
using modify_subs::Replacer;
using modify_subs::ReplacementMap;

TEST(OutputLimit, KeysMatchingTheEmptyTextCannotMultiplyATextWithoutBound) {
    // Long values reach the limit in few searches, before the keys' step budgets end them.
    const std::string value(1000, 'x');
    ReplacementMap map;
    for (const char* key : {"", "(?:)", "(?=)", "(?!q)", "()", "q*", "r*", "s*", "t*", "u*"}) {
        map[key] = value;  // each multiplies the length by 1,001
    }
    try {
        Replacer(map).apply("ab");
        FAIL() << "no error";
    } catch (const RegexError& error) {
        EXPECT_NE(std::string(error.what()).find("would make a text of more than"),
                  std::string::npos)
            << error.what();
    }
}

TEST(OutputLimit, TheWholeTextAfterEachMatchIsStoppedToo) {
    ReplacementMap map{{"", "$'"}};  // quadratic: 100 kB would become 5 GB
    EXPECT_THROW(Replacer(map).apply(std::string(100'000, 'a')), RegexError);
}

TEST(OutputLimit, GenerousGrowthStillWorks) {
    // A long text may grow by much more than any subtitle needs, and a short one up to the floor.
    ReplacementMap map{{"a", std::string(40, 'b')}};
    EXPECT_EQ(Replacer(map).apply(std::string(100'000, 'a')).size(), 4'000'000u);
    ReplacementMap words{{"", "--"}};
    EXPECT_EQ(Replacer(words).apply(std::string(1'000'000, 'a')).size(), 3'000'002u);
}

}  // namespace
