// The replace loop, the "$" table and the dictionary's order, through apply_replacements and
// Replacer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pattern/ecmascript.hpp"
#include "pattern/regex.hpp"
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

INSTANTIATE_TEST_SUITE_P(
    DollarTable, SingleKey,
    ::testing::Values(
        ReplaceCase{"b", "[$`]", "abcbd", "a[a]c[c]d"},      // from the resume position only
        ReplaceCase{"b", "[$']", "abcbd", "a[cbd]c[d]d"},
        ReplaceCase{"b", "[$&$&]", "abc", "a[bb]c"},
        ReplaceCase{"(a)|(b)", "[$1$2]", "ab", "[a][b]"},     // a group not taken is empty
        ReplaceCase{"(a)", "$01$10$1a", "a", "aaa"},        // "$10": group 10, does not exist
        ReplaceCase{"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "$11$10$1", "abcdefghijk", "kja"},
        ReplaceCase{"(a)", "$00$0x", "a", "$00$0x"},
        ReplaceCase{"(a)", "$$1", "a", "$1"},
        ReplaceCase{"(a)", "$$$", "a", "$$"},
        ReplaceCase{"(a)", "$", "a", "$"},
        ReplaceCase{"(a)", "$x$ $\\$1", "a", "$x$ $\\a"},
        ReplaceCase{"(a)", "&\\0", "a", "&\\0"}));

INSTANTIATE_TEST_SUITE_P(
    Loop, SingleKey,
    ::testing::Values(
        // After a non-empty match the byte before the resume position is context.
        ReplaceCase{"^a", "X", "aaa", "Xaa"},
        ReplaceCase{"^a", "X", "a\na\rb", "X\nX\rb"},
        ReplaceCase{"\\ba", "X", "aa a", "Xa X"},
        ReplaceCase{"$", "X", "a\nb", "aX\nbX"},
        ReplaceCase{"^", "X", "a\n", "Xa\nX"},
        // After an empty match a non-empty one may start at the same position.
        ReplaceCase{"a|", "X", "bab", "XbXXbX"},  // empty match right after a non-empty one
        ReplaceCase{"|a", "X", "bab", "XbXXXbX"},
        ReplaceCase{"\\b", "|", "ab cd", "|ab| |cd|"},
        ReplaceCase{"x*", "-", "axxb", "-a--b-"},
        ReplaceCase{"(?=a)", "X", "aa", "XaXa"},
        ReplaceCase{"b*?", "X", "ab", "XaXX"},  // the retry extends the lazy repeat
        ReplaceCase{"a", "aa", "aaa", "aaaaaa"},            // replaced text is not searched again
        ReplaceCase{"q", "X", "no match here", "no match here"},
        ReplaceCase{"a", "", std::string("a\0a\0", 4), std::string("\0\0", 2)},
        ReplaceCase{std::string("\0", 1), std::string("<\0>", 3), std::string("a\0b", 3),
                    std::string("a<\0>b", 5)}));

// --- the dictionary -------------------------------------------------------------------------

TEST(Dictionary, EmptyMapLeavesTextsUnchanged) {
    ReplacementMap map;
    Replacer replacer(map);
    EXPECT_EQ(replacer.apply("anything (at all"), "anything (at all");
    EXPECT_EQ(replacer.apply(""), "");
}

TEST(Dictionary, TheViewFormCopiesNothingUnlessAKeyChangesTheText) {
    const std::string text = "the cat sat";
    for (bool use_prefilter : {true, false}) {
        for (const ReplacementMap& map : {ReplacementMap{}, ReplacementMap{{"dog", "x"}},
                                          ReplacementMap{{"cat", "dog"}, {"dog", "bird"}}}) {
            Replacer replacer(map, use_prefilter);
            std::string storage = "left over";
            std::string_view result = replacer.apply(text, storage);
            EXPECT_EQ(result, Replacer(map, use_prefilter).apply(text));
            if (result == text) {
                EXPECT_EQ(result.data(), text.data());  // the text itself, not a copy
            } else {
                EXPECT_EQ(result.data(), storage.data());
                EXPECT_EQ(result, "the bird sat");  // "cat" -> "dog" -> "bird" in two buffers
            }
        }
    }
}

TEST(Dictionary, ANullViewIsAnEmptyText) {
    EXPECT_EQ(apply_replacements(std::string_view(), {{"", "X"}, {"^$", "Y"}}), "X");
}

TEST(Dictionary, KeysApplyInByteOrderAndCumulatively) {
    // "cat" sorts before "dog", so "cat" -> "dog" -> "bird".
    EXPECT_EQ(apply_replacements("cat", {{"dog", "bird"}, {"cat", "dog"}}), "bird");
    // "B" (0x42) before "a" (0x61); a non-ASCII key after every ASCII one.
    ReplacementMap map{{"a", "b"}, {"B", "c"}, {"\xc3\xa9", "a"}};
    EXPECT_EQ(apply_replacements("Ba\xc3\xa9", map), "cba");
}

TEST(Dictionary, AValueIsInsertedAsWritten) {
    EXPECT_EQ(apply_replacements("HELLO world", {{"hello", "Bye"}}), "Bye world");
}

TEST(Dictionary, NonAsciiKeyMatchesOnlyItsOwnBytes) {
    ReplacementMap map{{"\xc3\xa9t\xc3\xa9", "summer"}};  // "été"
    EXPECT_EQ(apply_replacements("\xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89", map),
              "summer \xc3\x89T\xc3\x89");
}

TEST(Dictionary, AReplacerReusesItsPatternsAcrossTexts) {
    ReplacementMap map{{"(\\w+)-san", "Mr. $1"}, {"^", "> "}};
    Replacer replacer(map);
    EXPECT_EQ(replacer.apply("Tanaka-san"), "> Mr. Tanaka");
    EXPECT_EQ(replacer.apply("hi Sato-san\nbye"), "> hi Mr. Sato\n> bye");
    EXPECT_EQ(replacer.apply(""), "> ");
}

TEST(Dictionary, InvalidKeyFailsAtTheFirstTextAfterSmallerKeys) {
    // "(" sorts after "!" and before "a": the first key is applied, then "(" fails.
    ReplacementMap map{{"!", "?"}, {"(", "x"}, {"a", "b"}};
    Replacer replacer(map);  // nothing is compiled yet
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            replacer.apply("a!");
            FAIL() << "no error";
        } catch (const RegexError& error) {
            std::string message = error.what();
            EXPECT_NE(message.find("\"(\""), std::string::npos) << message;
            EXPECT_NE(message.find("missing ')'"), std::string::npos) << message;
        }
    }
}

TEST(Dictionary, NothingIsCompiledWithoutATextAndCompilationStopsAtTheBadKey) {
    ReplacementMap map{{"(", "x"}};
    { Replacer unused(map); }  // no text, no error
    // A key after the invalid one is never reached, even if it is fine.
    ReplacementMap later{{"((", "x"}, {"z", "y"}};
    EXPECT_THROW(apply_replacements("z", later), RegexError);
}

TEST(Dictionary, KeyTooLargeToCompileFailsAtTheFirstText) {
    // The grammar accepts it; PCRE2 refuses the compiled program as too large.
    ReplacementMap map{{"!", "?"}, {"(?:[a-z]x){5000}", "x"}, {"a", "b"}};
    Replacer replacer(map);
    for (const char* text : {"", "a!", "zzz"}) {
        try {
            replacer.apply(text);
            FAIL() << "no error for \"" << text << "\"";
        } catch (const RegexError& error) {
            EXPECT_NE(std::string(error.what()).find("too large"), std::string::npos) << error.what();
        }
    }
}

TEST(Dictionary, LargeValidKeysRunOnEveryText) {
    ReplacementMap map{{"(?:ab){600}", "X"}, {"q", "r"}};
    Replacer replacer(map);
    std::string text;
    for (int i = 0; i < 601; ++i) text += "ab";
    EXPECT_EQ(replacer.apply("q"), "r");
    EXPECT_EQ(replacer.apply(text), "Xab");
    EXPECT_EQ(replacer.apply("AB" + text), "Xabab");  // the first 600 pairs, "AB" included
}

// Compiling may wait only for keys that are certain to compile.
TEST(Dictionary, CompilesForCertainNeverPromisesTooMuch) {
    for (const char* shape : {"(?:[a-z]x){%u}", "(a|bc){%u}", "[^a]{%u}b", "(?:(?:ab){%u}){3}",
                              "(a)\\1{%u}", "(?:(?=a)[ab]){%u,}", "x(?:y|(z)){2,%u}?"}) {
        for (unsigned count : {10u, 100u, 300u, 500u, 1000u, 1500u, 3000u, 6000u, 20000u}) {
            char pattern[64];
            std::snprintf(pattern, sizeof pattern, shape, count);
            bool certain = modify_subs::compiles_for_certain(modify_subs::parse_pattern(pattern));
            bool compiles = true;
            try {
                modify_subs::Regex regex(pattern);
            } catch (const RegexError&) {
                compiles = false;
            }
            EXPECT_TRUE(compiles || !certain) << pattern;
            if (count <= 100) {
                EXPECT_TRUE(certain) << pattern;
            }
        }
    }
}

TEST(Dictionary, LongPlainPhrasesCompile) {
    // Phrases are compiled without a size check; the longest so treated must compile.
    std::string phrase;
    for (int i = 0; i < 1000; ++i) phrase += (i % 2 == 0) ? "\\b" : "\xc3!";
    ASSERT_TRUE(modify_subs::ecmascript::is_plain_phrase(phrase));
    EXPECT_NO_THROW(modify_subs::Regex{phrase});
    std::string letters(2000, 'a');
    EXPECT_EQ(Replacer(ReplacementMap{{letters, "x"}}).apply(letters + "A"), "xA");
}

TEST(Dictionary, ErrorsAreRuntimeErrors) {
    EXPECT_THROW(apply_replacements("t", {{"(", ""}}), std::runtime_error);
    EXPECT_THROW(apply_replacements(std::string(40, 'a') + "b", {{"(a+)+$", ""}}),
                 std::runtime_error);
}

}  // namespace
