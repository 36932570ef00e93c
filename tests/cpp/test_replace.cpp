// The replace loop, the "$" table and the dictionary's order, through apply_replacements and
// Replacer.
#include <gtest/gtest.h>

#include <string>

#include "core/regex.hpp"
#include "core/replacer.hpp"

namespace {

using modify_subs::apply_replacements;
using modify_subs::RegexError;
using modify_subs::Replacer;
using modify_subs::ReplacementMap;

struct ReplaceCase {
    std::string key;
    std::string value;
    std::string text;
    std::string expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << "key=\"" << c.key << "\" value=\"" << c.value << "\" text=\"" << c.text << "\"";
}

class SingleKey : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(SingleKey, Replaces) {
    const ReplaceCase& c = GetParam();
    ReplacementMap map{{c.key, c.value}};
    EXPECT_EQ(apply_replacements(c.text, map), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SingleKey,
    ::testing::Values(
        ReplaceCase{"hello", "bye", "HELLO Hello hello", "bye bye bye"},
        ReplaceCase{"hello", "Bye", "HeLLo", "Bye"},
        ReplaceCase{"a", "X", "banana", "bXnXnX"},
        ReplaceCase{"hi", "$&!", "hi there", "hi! there"},
        ReplaceCase{"(a)(b)", "$2$1", "ab", "ba"},
        ReplaceCase{"(a)(b)", "$$", "ab", "$"},
        ReplaceCase{"(a)(b)", "$0", "ab", "$0"},
        ReplaceCase{"(a)(b)", "$00", "ab", "$00"},
        ReplaceCase{"(a)(b)", "$3", "ab", ""},
        ReplaceCase{"(a)(b)", "\\1", "ab", "\\1"},
        ReplaceCase{"", "X", "abc", "XaXbXcX"},
        ReplaceCase{"", "X", "", "X"},
        ReplaceCase{"a*", "X", "baaa", "XbX"},
        ReplaceCase{"a*", "X", "baaac", "XbXXcX"}));

}  // namespace
