// The pattern engine as a user's keys see it: what the ECMAScript front end accepts and means on
// top of PCRE2, what it rejects and how, and the bounds on matching.
#include <gtest/gtest.h>

#include <locale>
#include <random>
#include <string>

#include "core/ecmascript.hpp"
#include "core/regex.hpp"
#include "core/replacer.hpp"

namespace {

using modify_subs::MatchEnvironment;
using modify_subs::Matcher;
using modify_subs::Regex;
using modify_subs::RegexError;
using modify_subs::Span;
using namespace std::string_literals;

// "none", or the first match as "offset:bytes" (searching from `start`).
std::string first_match(const std::string& pattern, const std::string& text, std::size_t start = 0,
                        Matcher matcher = Matcher::automatic) {
    MatchEnvironment environment;
    Regex regex(pattern, matcher);
    if (!regex.search(text, start, false, environment)) return "none";
    Span m = regex.group(0);
    return std::to_string(m.begin) + ":" + text.substr(m.begin, m.end - m.begin);
}

struct MatchCase {
    std::string pattern;
    std::string text;
    std::string expected;  // see first_match
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << "pattern=\"" << c.pattern << "\" text=\"" << c.text << "\"";
}

class Meaning : public ::testing::TestWithParam<MatchCase> {};

// On both of PCRE2's matchers: texts this short never switch a pattern to JIT code by themselves.
TEST_P(Meaning, FirstMatch) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(first_match(c.pattern, c.text, 0, Matcher::interpreter), c.expected) << "interpreter";
    EXPECT_EQ(first_match(c.pattern, c.text, 0, Matcher::jit), c.expected) << "JIT";
}

INSTANTIATE_TEST_SUITE_P(
    LineAnchors, Meaning,
    ::testing::Values(
        MatchCase{"^b", "a\nb", "2:b"},
        MatchCase{"^b", "a\rb", "none"},           // CR is not a line end
        MatchCase{"a$", "a\nb", "0:a"},
        MatchCase{"a$", "a\r", "none"},            // "$" does not match before a final CR
        MatchCase{"a$", "a\r\n", "none"},
        MatchCase{"b$", "ab", "1:b"},
        MatchCase{"^$", "a\n\nb", "2:"},
        MatchCase{"\n^", "a\n", "1:\n"},           // "^" after an LF that ends the text
        MatchCase{"a^", "a", "none"}));

INSTANTIATE_TEST_SUITE_P(
    DotAndClasses, Meaning,
    ::testing::Values(
        MatchCase{"a.c", "a\nc a\rc a\0c"s, "8:a\0c"s},
        MatchCase{".", "\xff", "0:\xff"},
        MatchCase{"[^a]", "aAb", "2:b"},           // a negated class excludes both cases
        MatchCase{"[a-c]+", "xABCabcx", "1:ABCabc"},
        MatchCase{"[]", "ab", "none"},             // the empty class matches nothing
        MatchCase{"a[^]b", "a\nb", "0:a\nb"},      // "[^]" matches any byte, LF included
        MatchCase{"\\d+", "ab123", "2:123"},
        MatchCase{"\\D", "12x", "2:x"},
        MatchCase{"\\s+", "a \t\v\f\r\nb", "1: \t\v\f\r\n"},
        MatchCase{"\\S+", " ab ", "1:ab"},
        MatchCase{"\\w+", "\xc3\xa9t\xc3\xa9_1-", "2:t"},
        MatchCase{"\\W", "kK\xc3", "2:\xc3"},
        MatchCase{"[\\w-]+", " a-b_c ", "1:a-b_c"},
        MatchCase{"[[:alpha:]]+", "12abC3", "2:abC"},
        MatchCase{"[[:upper:]]+", "abC", "0:abC"},  // case-insensitive: upper means letters
        MatchCase{"[[:digit:][:space:]]+", "a1 2b", "1:1 2"},
        MatchCase{"[[:xdigit:]]+", "xfF09g", "1:fF09"},
        MatchCase{"[[.-.]a]+", "x-a-", "1:-a-"},
        MatchCase{"[[=e=]]", "xE", "1:E"},
        MatchCase{"[\\b]", "a\bb", "1:\b"},          // "\b" in a class is the backspace
        MatchCase{"[\\]\\-]+", "a]-b", "1:]-"},
        MatchCase{"[a-]+", "-a-", "0:-a-"},
        MatchCase{"[\\x41-\\x43]+", "abcd", "0:abc"}));

INSTANTIATE_TEST_SUITE_P(
    CaseAndBytes, Meaning,
    ::testing::Values(
        MatchCase{"hello", "say HeLLo", "4:HeLLo"},
        MatchCase{"\xc3\xa9", "\xc3\x89", "none"},  // no folding outside ASCII
        MatchCase{"\xc3\xa9", "x\xc3\xa9", "1:\xc3\xa9"},
        MatchCase{"caf.", "caf\xc3\xa9", "0:caf\xc3"},  // "." is one byte
        MatchCase{"a\0b"s, "xa\0b"s, "1:a\0b"s},
        MatchCase{"\\0", "a\0"s, "1:\0"s},
        MatchCase{"\\x41\\u0062", "AB", "0:AB"},
        MatchCase{"\\cJ", "a\nb", "1:\n"},
        MatchCase{"\\t\\n\\r\\v\\f", "\t\n\r\v\f", "0:\t\n\r\v\f"},
        MatchCase{"\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\\\/", ".*+?()[]{}|^$\\/",
                  "0:.*+?()[]{}|^$\\/"},
        MatchCase{"a]b}", "a]b}", "0:a]b}"}));

INSTANTIATE_TEST_SUITE_P(
    WordBoundaries, Meaning,
    ::testing::Values(
        MatchCase{"\\bfoo\\b", "a_foo foo", "6:foo"},
        MatchCase{"\\bfoo", "\xc3\xa9" "foo", "2:foo"},  // non-ASCII bytes are not word bytes
        MatchCase{"\\Boo", "foo", "1:oo"},
        MatchCase{"\\b", "", "none"},
        MatchCase{"1\\b", "a1", "1:1"}));

INSTANTIATE_TEST_SUITE_P(
    GroupsAndRepeats, Meaning,
    ::testing::Values(
        MatchCase{"a+?", "aaa", "0:a"},
        MatchCase{"a{2}", "aaa", "0:aa"},
        MatchCase{"a{2,}", "aaaa", "0:aaaa"},
        MatchCase{"a{1,2}?b", "aab", "0:aab"},
        MatchCase{"(?:ab)+", "ababa", "0:abab"},
        MatchCase{"(a)\\1", "aA", "0:aA"},         // back references compare case-insensitively
        MatchCase{"\\1(a)", "a", "0:a"},           // a forward reference matches empty
        MatchCase{"(a)|b\\1", "b", "0:b"},         // so does a reference to a group not taken
        MatchCase{"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj", "0:abcdefghijj"},
        MatchCase{"a(?=b)", "ac ab", "3:a"},
        MatchCase{"a(?!b)", "ab ac", "3:a"},
        MatchCase{"(?=(a))\\1b", "ab", "0:ab"},     // captures of a lookahead stay set
        MatchCase{"(?!(a)b)a\\1c", "ac", "0:ac"},  // a negative lookahead leaves none
        MatchCase{"x*", "", "0:"},
        MatchCase{"a|ab", "ab", "0:a"}));          // first alternative wins, not the longest

// Shapes that PCRE2 10.42's start-of-match optimizations get wrong (see regex.cpp): a repeat
// after alternatives of different lengths lost its matches in JIT code, and a leading lookahead
// made both matchers skip them.
INSTANTIATE_TEST_SUITE_P(
    Pcre2StartFaults, Meaning,
    ::testing::Values(
        MatchCase{"(?:Onii|Onee)(?:-san|-chan|)[- ]*chan", "Onii-chan, wait!", "0:Onii-chan"},
        MatchCase{"(?:ab|a)\\s*b", "ab", "0:ab"},
        MatchCase{"(?:ab|a)\\s*?b", "ab", "0:ab"},
        MatchCase{"(?:ab|a)(\\s*)b", "ab", "0:ab"},
        MatchCase{"a(?:b|)\\s*b", "ab", "0:ab"},
        MatchCase{"(?: |)[- ]+\\s", "x  ", "1:  "},
        MatchCase{"\\b(?:ab|a)x*b\\b", "xab ab", "4:ab"},
        MatchCase{"(?=a)b?a", "a", "0:a"},
        MatchCase{"(?=a)(?:b|)a", "ba", "1:a"}));

// The shapes above are compiled without PCRE2's start-of-match optimizations, which are worth
// keeping for every other pattern (the benchmark's dictionaries ran 1.2 to 1.3 times slower
// without them). Without them the interpreter is slow, so those patterns run as JIT code from
// their first search; the others only once they have searched 4 kB.
TEST(Meaning, OnlyShapesAtRiskLoseTheStartOptimizations) {
    MatchEnvironment environment;
    Regex at_risk("(?:ab|a)\\s*b"), ordinary("a\\s*b");
    ASSERT_TRUE(at_risk.search("ab", 0, false, environment));
    ASSERT_TRUE(ordinary.search("ab", 0, false, environment));
    EXPECT_TRUE(at_risk.jit_compiled());
    EXPECT_FALSE(ordinary.jit_compiled());

    for (const char* pattern : {"(?:ab|a)\\s*b", "(a|)b+", "(?:x|y)z?", "(?:\\s*(?:ab|a))+",
                                "(?=a)", "(?:(?=a)b|c)"}) {
        EXPECT_FALSE(Regex(pattern).start_optimized()) << pattern;
    }
    for (const char* pattern : {"-san\\b", "\\b(\\w+)-(?:san|kun|chan)\\b", "\\bnani\\b(\\?*)",
                                "a\\s*b|c+", "(?:ab)?\\s*b", "a(?!b)c*",
                                "Tanaka(?:-san|-kun)?!"}) {
        EXPECT_TRUE(Regex(pattern).start_optimized()) << pattern;
    }
    // Nested repeats are looked at once each, not once per possible iteration.
    std::string nested = std::string(150, '(') + "a*";
    for (int i = 0; i < 150; ++i) nested += ")*";
    EXPECT_TRUE(Regex(nested).start_optimized());
}

TEST(Meaning, ContextBeforeTheStartIsSeen) {
    EXPECT_EQ(first_match("^b", "a\nb", 2), "2:b");
    EXPECT_EQ(first_match("^b", "ab", 1), "none");
    EXPECT_EQ(first_match("\\bb", "ab", 1), "none");
    EXPECT_EQ(first_match("\\bb", " b", 1), "1:b");
    EXPECT_EQ(first_match("(?=^b)", "a\nb", 2), "2:");
}

// Two rules of ECMAScript's repeats that PCRE2 has no option for. These pin the engine's actual
// behaviour so that a change is noticed: in ECMAScript the first gives "[]" (a group's capture
// is reset at each iteration) and the second "X" (an iteration that matches empty is rejected,
// so the first iteration takes "a").
TEST(KnownDifferences, QuantifiedGroupsFollowPcre2) {
    EXPECT_EQ(modify_subs::apply_replacements("ab", {{"(?:(a)|b)+", "[$1]"}}), "[a]");
    EXPECT_EQ(modify_subs::apply_replacements("a", {{"(?:|a)*", "X"}}), "XX");
}

// --- rejected patterns ----------------------------------------------------------------------

struct RejectCase {
    std::string pattern;
    std::size_t offset;
    std::string reason;  // a fragment of the message
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << "pattern=\"" << c.pattern << "\""; }

class Rejected : public ::testing::TestWithParam<RejectCase> {};

TEST_P(Rejected, SaysWhatAndWhere) {
    const RejectCase& c = GetParam();
    try {
        Regex regex(c.pattern);
        FAIL() << "accepted";
    } catch (const RegexError& error) {
        std::string message = error.what();
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_NE(message.find("at offset " + std::to_string(c.offset)), std::string::npos)
            << message;
        EXPECT_NE(message.find("\"" + modify_subs::printable_pattern(c.pattern) + "\""),
                  std::string::npos)
            << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Structure, Rejected,
    ::testing::Values(
        RejectCase{"(", 0, "missing ')'"},
        RejectCase{"ab(c(d)", 2, "missing ')'"},
        RejectCase{")", 0, "unmatched ')'"},
        RejectCase{"a)b", 1, "unmatched ')'"},
        RejectCase{"[a", 0, "missing ']'"},
        RejectCase{"x[^", 1, "missing ']'"},
        RejectCase{"\\", 0, "at the end"},
        RejectCase{std::string(201, '(') + std::string(201, ')'), 200, "nested deeper"}));

INSTANTIATE_TEST_SUITE_P(
    Quantifiers, Rejected,
    ::testing::Values(
        RejectCase{"*a", 0, "nothing to repeat"},
        RejectCase{"a|+", 2, "nothing to repeat"},
        RejectCase{"(?:*)", 3, "nothing to repeat"},
        RejectCase{"a**", 2, "nothing to repeat"},
        RejectCase{"a++", 2, "nothing to repeat"},   // no possessive quantifiers
        RejectCase{"a?+", 2, "nothing to repeat"},
        RejectCase{"a{2}{3}", 4, "nothing to repeat"},
        RejectCase{"^*", 1, "nothing to repeat"},
        RejectCase{"$?", 1, "nothing to repeat"},
        RejectCase{"\\b+", 2, "nothing to repeat"},
        RejectCase{"(?=a)*", 5, "nothing to repeat"},
        RejectCase{"(?!a){2}", 5, "nothing to repeat"},
        RejectCase{"{", 0, "nothing to repeat"},
        RejectCase{"a{", 1, "incomplete quantifier"},
        RejectCase{"a{1", 1, "incomplete quantifier"},
        RejectCase{"a{1,2", 1, "incomplete quantifier"},
        RejectCase{"a{,2}", 1, "incomplete quantifier"},
        RejectCase{"a{x}", 1, "incomplete quantifier"},
        RejectCase{"a{3,2}", 1, "out of order"},
        RejectCase{"a{65536}", 1, "larger than 65535"}));

INSTANTIATE_TEST_SUITE_P(
    OtherDialects, Rejected,
    ::testing::Values(
        RejectCase{"(?<=a)b", 0, "invalid group"},
        RejectCase{"(?<!a)b", 0, "invalid group"},
        RejectCase{"(?<n>a)", 0, "invalid group"},
        RejectCase{"(?P<n>a)", 0, "invalid group"},
        RejectCase{"(?i)a", 0, "invalid group"},
        RejectCase{"(?>a)", 0, "invalid group"},
        RejectCase{"(?", 0, "invalid group"},
        RejectCase{"(*ACCEPT)", 1, "nothing to repeat"},
        RejectCase{"\\Aa", 0, "invalid escape '\\A'"},
        RejectCase{"a\\z", 1, "invalid escape '\\z'"},
        RejectCase{"\\Qa\\E", 0, "invalid escape '\\Q'"},
        RejectCase{"\\k<n>", 0, "invalid escape '\\k'"},
        RejectCase{"\\p{L}", 0, "invalid escape '\\p'"},
        RejectCase{"\\h", 0, "invalid escape '\\h'"},
        RejectCase{"\\_", 0, "invalid escape '\\_'"}));

INSTANTIATE_TEST_SUITE_P(
    Escapes, Rejected,
    ::testing::Values(
        RejectCase{"\\1", 0, "does not exist"},
        RejectCase{"(a)\\2", 3, "does not exist"},
        RejectCase{"\\01", 0, "followed by a digit"},
        RejectCase{"\\x4", 0, "two hexadecimal digits"},
        RejectCase{"\\xg0", 0, "two hexadecimal digits"},
        RejectCase{"\\u12", 0, "four hexadecimal digits"},
        RejectCase{"\\u0100", 0, "above \\u00FF"},
        RejectCase{"\\c1", 0, "followed by a letter"},
        RejectCase{"\\c", 0, "followed by a letter"}));

INSTANTIATE_TEST_SUITE_P(
    Classes, Rejected,
    ::testing::Values(
        RejectCase{"[b-a]", 1, "out of order"},
        RejectCase{"[\\d-z]", 1, "end of a range"},
        RejectCase{"[a-\\w]", 3, "end of a range"},
        RejectCase{"[[:alpha:]-z]", 1, "end of a range"},
        RejectCase{"[\\B]", 1, "invalid escape '\\B'"},
        RejectCase{"[\\1]", 1, "invalid escape '\\1'"},
        RejectCase{"[[:foo:]]", 1, "unknown character class 'foo'"},
        RejectCase{"[[:^alpha:]]", 1, "unknown character class"},
        RejectCase{"[[:alpha]]", 1, "missing ':]'"},
        RejectCase{"[[.ab.]]", 1, "unknown collating element"},
        RejectCase{"[[=ab=]]", 1, "unknown equivalence class"}));

TEST(Rejected, QuotesControlBytesAndNonUtf8Readably) {
    try {
        Regex regex("\x01\xff(");
        FAIL() << "accepted";
    } catch (const RegexError& error) {
        EXPECT_NE(std::string(error.what()).find("\"\\x01\\xFF(\""), std::string::npos)
            << error.what();
    }
}

TEST(Rejected, PatternTooLargeForPcre2IsARegexError) {
    EXPECT_THROW(Regex("(?:(?:a{65535}){65535}){65535}"), RegexError);
}

// --- bounded matching -----------------------------------------------------------------------

TEST(Limits, CatastrophicBacktrackingRaisesInsteadOfHanging) {
    for (std::size_t length : {30u, 100'000u}) {
        std::string text(length, 'a');
        text += 'b';
        try {
            modify_subs::apply_replacements(text, {{"(a+)+$", "X"}});
            FAIL() << "no error for a text of " << text.size() << " bytes";
        } catch (const RegexError& error) {
            std::string message = error.what();
            EXPECT_NE(message.find("\"(a+)+$\""), std::string::npos) << message;
            EXPECT_NE(message.find("backtracking"), std::string::npos) << message;
        }
    }
}

std::string alternating(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += (i % 3 == 0) ? 'b' : 'a';
    return text;
}

TEST(Limits, LongRunsOfARepeatDoNotFail) {
    // Searched by the interpreter (too little text yet for JIT) and by JIT code.
    for (std::size_t length : {2'000u, 200'000u, 1'000'000u}) {
        std::string text = alternating(length);
        EXPECT_EQ(modify_subs::apply_replacements(text, {{"(a|b)*$", "X"}}), "X") << length;
        EXPECT_EQ(modify_subs::apply_replacements(text + "c", {{"^(?:a|b)*c", "X"}}), "X") << length;
    }
}

TEST(Limits, AnOverflowingJitStackFallsBackToTheInterpreter) {
    MatchEnvironment small_stack(32 * 1024);
    Regex regex("(a|b)*$");
    std::string text = alternating(200'000);
    ASSERT_TRUE(regex.search(text, 0, false, small_stack));
    EXPECT_TRUE(regex.jit_compiled());
    EXPECT_EQ(regex.group(0).end, text.size());
    EXPECT_EQ(regex.group(1).begin, text.size() - 1);
}

TEST(Limits, BacktrackingBeyondTheMemoryLimitRaises) {
    std::string text = alternating(4'000'000);
    try {
        modify_subs::apply_replacements(text, {{"(a|b)*$", "X"}});
        FAIL() << "no error";
    } catch (const RegexError& error) {
        EXPECT_NE(std::string(error.what()).find("memory limit"), std::string::npos)
            << error.what();
    }
}

TEST(Limits, OrdinaryPatternsOverTensOfMegabytes) {
    const std::string line = "The quick brown fox jumps over the lazy dog, singing loudly.\n";
    std::string text;
    while (text.size() < 24'000'000) text += line;
    const std::size_t lines = text.size() / line.size();
    modify_subs::ReplacementMap map{
        {"\\bzebra\\b", "no match anywhere"},
        {"\\w+ingz", "no match either"},
        {"^\\s+|\\s+$", ""},
        {"\\bthe\\b", "a"},
        {"(\\w+) (\\w+)(?= over)", "$2 $1"},
        {"[aeiou]{2,}", "V"},
    };
    std::string result = modify_subs::apply_replacements(text, map);
    std::string expected_line = "a qVck brown jumps fox over a lazy dog, singing lVdly.\n";
    ASSERT_EQ(result.size(), lines * expected_line.size() - 1);  // the final LF is trimmed
    EXPECT_EQ(result.substr(0, expected_line.size()), expected_line);
}

// --- locale ---------------------------------------------------------------------------------

// A ctype facet in which 0xC9/0xE9 are an upper/lower case pair of letters (as in Latin-1).
class Latin1Ctype : public std::ctype<char> {
public:
    Latin1Ctype() : std::ctype<char>(table(), false, 1) {}

private:
    static const mask* table() {
        static mask t[table_size];
        static bool built = false;
        if (!built) {
            std::copy(classic_table(), classic_table() + table_size, t);
            t[0xC9] = upper | alpha | alnum | print | graph;
            t[0xE9] = lower | alpha | alnum | print | graph;
            built = true;
        }
        return t;
    }
    char do_toupper(char c) const override {
        return static_cast<unsigned char>(c) == 0xE9 ? '\xC9' : std::ctype<char>::do_toupper(c);
    }
    char do_tolower(char c) const override {
        return static_cast<unsigned char>(c) == 0xC9 ? '\xE9' : std::ctype<char>::do_tolower(c);
    }
    const char* do_toupper(char* low, const char* high) const override {
        for (; low < high; ++low) *low = do_toupper(*low);
        return high;
    }
    const char* do_tolower(char* low, const char* high) const override {
        for (; low < high; ++low) *low = do_tolower(*low);
        return high;
    }
};

TEST(Locale, FoldingAndClassesFollowTheGlobalLocaleButWordBytesStayAscii) {
    static Latin1Ctype facet;  // refs == 1: the locale never deletes it
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), &facet));
    std::string folded = first_match("\xE9", "x\xC9");
    std::string alpha = first_match("[[:alpha:]]+", "1a\xE9\xC9");
    std::string word = first_match("\\bb", "\xE9" "b");
    std::string ascii = first_match("[a-c]+\\d", "xABC1");
    std::locale::global(previous);
    EXPECT_EQ(folded, "1:\xC9");
    EXPECT_EQ(alpha, "1:a\xE9\xC9");
    EXPECT_EQ(word, "1:b");
    EXPECT_EQ(ascii, "1:ABC1");
    // Back in the classic locale the same pattern no longer folds.
    EXPECT_EQ(first_match("\xE9", "x\xC9"), "none");
}

}  // namespace

namespace {

// Whatever bytes a key holds, compiling it either succeeds or raises RegexError, and matching
// what compiled never fails on short texts.
TEST(Robustness, ArbitraryPatternsCompileOrRaise) {
    static const char alphabet[] = "()[]{}|^$\\.*+?:=!-,0123456789abcdwWsSdDbBuxc\0\n\r\xc3\xff";
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::size_t> letter(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(0, 14);
    MatchEnvironment environment;
    int compiled = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string pattern;
        for (int n = length(rng); n > 0; --n) pattern += alphabet[letter(rng)];
        try {
            Regex regex(pattern);
            ++compiled;
            for (const std::string text : {"", "ab1 _\n\r\xc3", "a{1}(b)[c]\\d"}) {
                for (std::size_t start = 0; start <= text.size(); start += 3) {
                    regex.search(text, start, start % 2 == 1, environment);
                }
            }
        } catch (const RegexError&) {
        }
    }
    EXPECT_GT(compiled, 1000);
}

}  // namespace
