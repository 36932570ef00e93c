// The pattern engine as a user's keys see it: what the ECMAScript front end accepts and means on
// top of PCRE2, what it rejects and how, and the bounds on matching.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <locale>
#include <random>
#include <set>
#include <string>

#include "pattern/ecmascript.hpp"
#include "pattern/regex.hpp"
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
    Span m = environment.group(0);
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

// An escaped byte with no meaning of its own is that byte, letters included, in and out of
// classes; none of PCRE2's or Perl's meanings of these escapes leaks through.
INSTANTIATE_TEST_SUITE_P(
    IdentityEscapes, Meaning,
    ::testing::Values(
        MatchCase{"x\\Ay", "xay XAY", "0:xay"},
        MatchCase{"x\\Ay", "xy", "none"},          // not a start-of-text assertion
        MatchCase{"a\\z", "a AZ", "2:AZ"},
        MatchCase{"a\\z", "a", "none"},            // not an end-of-text assertion
        MatchCase{"a\\Kb", "akb", "0:akb"},
        MatchCase{"a\\Kb", "ab", "none"},          // does not reset the match start
        MatchCase{"a\\hb", "aHb", "0:aHb"},
        MatchCase{"a\\hb", "a b", "none"},         // not horizontal space
        MatchCase{"\\Q.\\E", "q.e", "0:q.e"},
        MatchCase{"\\Q.\\E", ".", "none"},       // no quoting: "." still matches any byte
        MatchCase{"\\k<n>", "K<N>", "0:K<N>"},
        MatchCase{"\\G\\X\\R\\N\\e\\o\\g\\C\\y\\a", "gxrneogcya", "0:gxrneogcya"},
        MatchCase{"\\R", "\r\n", "none"},          // not a line break
        MatchCase{"\\a", "\a", "none"},            // not the bell character
        MatchCase{"\\_", "a_", "1:_"},
        MatchCase{"\\_", "a", "none"},
        MatchCase{"[\\A\\z]+", "xaZzq", "1:aZz"},
        MatchCase{"[\\h]", " \t", "none"},
        MatchCase{"[\\h]", "xH", "1:H"},
        MatchCase{"[\\K-\\M]+", "jklmn", "1:klm"},
        MatchCase{"A\\S", "a b as", "4:as"}));     // the class escapes keep their meaning

// Ranges, class names and class escapes in brackets. A byte is in a range when its lower-case
// form lies between the lower-case forms of the bounds, as the platform's facility reads it.
INSTANTIATE_TEST_SUITE_P(
    Brackets, Meaning,
    ::testing::Values(
        MatchCase{"\\b[A-z]+-san\\b", "Wait\\NTaro-san", "5:NTaro-san"},  // not the "\\"
        MatchCase{"[A-z]+", "[_`\\^]Ab", "6:Ab"},  // letters only
        MatchCase{"[A-z]", "[]^_`\\", "none"},
        MatchCase{"[a-Z]+", "@aZ[", "1:aZ"},       // the same as [a-z], not out of order
        MatchCase{"[a-Z]", "`{@[", "none"},
        MatchCase{"[Z-a]", "zZaA_`[", "none"},     // "z" to "a": matches nothing
        MatchCase{"x[Z-a]?y", "xy", "0:xy"},       // and is no error: in order as written
        MatchCase{"[^Z-a]+", "Za_", "0:Za_"},
        MatchCase{"[^A-z]+", "ab_`[c", "2:_`["},
        MatchCase{"[^A-z]", "aZ", "none"},
        MatchCase{"[0-9]+", "a/09:", "2:09"},      // ranges of no letters are unchanged
        MatchCase{"[!-/]+", "a!/0", "1:!/"},
        MatchCase{"[[:Alpha:]]+", "1aB2", "1:aB"},   // class names ignore case
        MatchCase{"[[:DIGIT:]]", "ab", "none"},
        MatchCase{"[[:W:]]+", "-a_1-", "1:a_1"},     // "W" is "w", not its complement
        MatchCase{"[\\w-.]+", "!a.b-c,", "1:a.b-c"}, // a class bounds no range: "-" is literal
        MatchCase{"[\\w-.]", ",", "none"},
        MatchCase{"[\\w-']+", " don't ", "1:don't"},
        MatchCase{"[\\d-z]+", "x-z9Z", "1:-z9Z"},
        MatchCase{"[\\d-z]", "y", "none"},
        MatchCase{"[[:alpha:]-z]+", "1a-Z", "1:a-Z"},
        MatchCase{"[a-\\w]+", "+-b_", "1:-b_"},
        MatchCase{"[[:blank:]]+", "a\t\n\v\f\r b", "1:\t\n\v\f\r "},  // the space class
        MatchCase{"[[:BLANK:]]+", "a\n \rb", "1:\n \r"},
        MatchCase{"[[:blank:]]", "ab_\x1c\xa0", "none"},
        MatchCase{"[^[:Blank:]]+", "\n\va\f", "2:a"}));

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
        RejectCase{"\\p{L}", 2, "incomplete quantifier"}));  // "\\p" is "p", then "{L}"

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
        RejectCase{"[\\B]", 1, "invalid escape '\\B'"},
        RejectCase{"[\\1]", 1, "invalid escape '\\1'"},
        RejectCase{"[[:foo:]]", 1, "unknown character class 'foo'"},
        RejectCase{"[[:^alpha:]]", 1, "unknown character class"},
        RejectCase{"[[:alpha]]", 1, "missing ':]'"},
        RejectCase{"[[.ab.]]", 1, "unknown collating element"},
        RejectCase{"[[=ab=]]", 1, "unknown equivalence class"},
        // Out of order as written and once lower-cased ("[Z-a]" and "[a-Z]" are in order one way)
        RejectCase{"[b-a]", 1, "range out of order"},
        RejectCase{"x[09-1]", 3, "range out of order"},
        RejectCase{"[Z-A]", 1, "range out of order"},
        RejectCase{"[^az-a]", 3, "range out of order"},
        RejectCase{"[\\x62-\\x61]", 1, "range out of order"},
        RejectCase{"[\\z-\\a]", 1, "range out of order"}));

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
    EXPECT_EQ(small_stack.group(0).end, text.size());
    EXPECT_EQ(small_stack.group(1).begin, text.size() - 1);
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

// The compact PCRE2 forms the front end emits for classes ("\\d", "\\W", one character) must
// match exactly the bytes the class means, under PCRE2's built-in tables (classic locale) and
// under tables made from another locale.
TEST(Locale, CompactClassesMatchTheSameBytes) {
    static Latin1Ctype facet;
    struct Case {
        std::string pattern;
        std::function<bool(const std::ctype<char>&, unsigned char)> matches;
    };
    using Ctype = std::ctype<char>;
    auto is = [](const Ctype& ctype, std::ctype_base::mask mask, unsigned char b) {
        return ctype.is(mask, static_cast<char>(b));
    };
    auto word = [](unsigned char b) { return std::isalnum(b) != 0 || b == '_'; };
    auto either_case = [](const Ctype& ctype, unsigned char b, unsigned char c) {
        return b == c || static_cast<unsigned char>(ctype.tolower(static_cast<char>(b))) == c ||
               static_cast<unsigned char>(ctype.toupper(static_cast<char>(b))) == c;
    };
    auto in_range = [](const Ctype& ctype, unsigned char b, unsigned char low, unsigned char high) {
        auto lower = [&](unsigned char c) {
            return static_cast<unsigned char>(ctype.tolower(static_cast<char>(c)));
        };
        return lower(low) <= lower(b) && lower(b) <= lower(high);
    };
    const std::vector<Case> cases = {
        {"\\d", [&](const Ctype& t, unsigned char b) { return is(t, Ctype::digit, b); }},
        {"[^\\D]", [&](const Ctype& t, unsigned char b) { return is(t, Ctype::digit, b); }},
        {"[^[:digit:]]", [&](const Ctype& t, unsigned char b) { return !is(t, Ctype::digit, b); }},
        {"\\s", [&](const Ctype& t, unsigned char b) { return is(t, Ctype::space, b); }},
        {"[^\\s]", [&](const Ctype& t, unsigned char b) { return !is(t, Ctype::space, b); }},
        {"[\\w]", [&](const Ctype&, unsigned char b) { return b < 0x80 && word(b); }},
        {"[^0-9A-Z_a-z]", [&](const Ctype&, unsigned char b) { return !(b < 0x80 && word(b)); }},
        {"[aA]", [&](const Ctype&, unsigned char b) { return b == 'a' || b == 'A'; }},
        {"[^kK]", [&](const Ctype&, unsigned char b) { return b != 'k' && b != 'K'; }},
        {"[\\xe9]", [&](const Ctype& t, unsigned char b) { return either_case(t, b, 0xE9); }},
        {"[^\\xc9\\xe9]", [&](const Ctype& t, unsigned char b) {
             return !either_case(t, b, 0xE9) && b != 0xC9;
         }},
        {"[[:alpha:]]", [&](const Ctype& t, unsigned char b) { return is(t, Ctype::alpha, b); }},
        {"[[:blank:]]", [&](const Ctype& t, unsigned char b) { return is(t, Ctype::space, b); }},
        // Ranges hold the bytes whose lower-case form lies between the bounds' lower-case
        // forms: in the Latin-1 locale 0xC9 lowers to 0xE9, so it leaves the first range and
        // joins the second.
        {"[A-z]", [&](const Ctype& t, unsigned char b) { return in_range(t, b, 'A', 'z'); }},
        {"[^\\xc0-\\xcf]", [&](const Ctype& t, unsigned char b) {
             return !in_range(t, b, 0xC0, 0xCF);
         }},
        {"[\\xe0-\\xea]", [&](const Ctype& t, unsigned char b) { return in_range(t, b, 0xE0, 0xEA); }},
    };
    for (bool latin1 : {false, true}) {
        std::locale locale = latin1 ? std::locale(std::locale::classic(), &facet)
                                    : std::locale::classic();
        std::locale previous = std::locale::global(locale);
        const auto& ctype = std::use_facet<Ctype>(locale);
        for (const Case& c : cases) {
            std::string wrong;
            for (unsigned b = 0; b < 256; ++b) {
                std::string text(1, static_cast<char>(b));
                bool expected = c.matches(ctype, static_cast<unsigned char>(b));
                if ((first_match(c.pattern, text) != "none") != expected) {
                    wrong += std::to_string(b) + " ";
                }
            }
            EXPECT_EQ(wrong, "") << c.pattern << (latin1 ? " (Latin-1 locale)" : "");
        }
        std::locale::global(previous);
    }
}

// Every class used to cost PCRE2 a 33-unit bitmap; keys the platform accepts must fit in the
// 64K units of a compiled pattern.
TEST(Limits, ClassEscapesCompileCompactly) {
    using modify_subs::ecmascript::parse;
    using modify_subs::ecmascript::to_pcre2;
    std::locale classic = std::locale::classic();
    EXPECT_EQ(to_pcre2(parse("(?:\\w+\\s){0,1000}", classic)), "(?:\\w+\\s){0,1000}");
    EXPECT_EQ(to_pcre2(parse("[^\\d][\\S][[:digit:]]\\W[aA][^kK]", classic)), "\\D\\S\\d\\WA[^K]");
    std::string text;
    for (int i = 0; i < 1200; ++i) text += "word ";
    MatchEnvironment environment;
    Regex regex("(?:\\w+\\s){0,1000}");
    ASSERT_TRUE(regex.search(text, 0, false, environment));
    EXPECT_EQ(environment.group(0).end, 5000u);
}

std::vector<std::string> seven_letter_names(std::size_t count) {
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> letter(0, 25);
    std::set<std::string> seen;
    std::vector<std::string> names;
    while (names.size() < count) {
        std::string name;
        for (int i = 0; i < 7; ++i) name += static_cast<char>((i == 0 ? 'A' : 'a') + letter(rng));
        if (seen.insert(name).second) names.push_back(name);
    }
    return names;
}

std::string alternation(const std::vector<std::string>& words) {
    std::string key;
    for (const std::string& word : words) key += (key.empty() ? "" : "|") + word;
    return key;
}

// A long list of names is factored into a trie, which PCRE2 compiles in half the space.
TEST(Limits, ThousandsOfAlternativeNamesCompile) {
    std::vector<std::string> names = seven_letter_names(4100);
    MatchEnvironment environment;
    Regex regex("\\b(?:" + alternation(names) + ")\\b");
    for (std::size_t i = 0; i < names.size(); i += 97) {
        std::string upper = names[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string text = "x " + names[i].substr(0, 6) + " " + upper + " y";
        ASSERT_TRUE(regex.search(text, 0, false, environment)) << names[i];
        EXPECT_EQ(environment.group(0).begin, 9u) << names[i];  // not the six-letter start
        EXPECT_EQ(environment.group(0).end, 16u) << names[i];
    }
    EXPECT_THROW(Regex(alternation(seven_letter_names(6000))), RegexError);
}

// Leftmost-first order survives the factoring: a list where one word starts another (in either
// case) keeps its order, and words written twice in different cases are one word.
TEST(Limits, FactoredAlternationsKeepTheirMeaning) {
    std::vector<std::string> filler;
    for (int i = 0; i < 40; ++i) filler.push_back("q" + std::to_string(i) + "x");
    auto with = [&](std::vector<std::string> front) {
        front.insert(front.end(), filler.begin(), filler.end());
        return alternation(front);
    };
    EXPECT_EQ(first_match(with({"a", "ab"}), "xab"), "1:a");
    EXPECT_EQ(first_match(with({"ab", "a"}), "xab"), "1:ab");
    EXPECT_EQ(first_match(with({"A", "ab"}), "xaB"), "1:a");
    EXPECT_EQ(first_match(with({"Taro", "TARO", "tarb"}), "x tArO"), "2:tArO");
    EXPECT_EQ(first_match(with({"Taro", "TARO", "tarb"}), "x tar"), "none");
    EXPECT_EQ(first_match(with({"q1", "[q]1y"}), "q1y"), "0:q1");  // a class: not factored
    EXPECT_EQ(first_match(with({"q2"}), "Q2X"), "0:Q2");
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
