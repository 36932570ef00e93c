// A text as visible characters plus markup: the keys over the characters, and the splice that
// writes the markup back where it was.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/replacer.hpp"
#include "core/visible_text.hpp"

namespace {

using modify_subs::Edit;
using modify_subs::Replacer;
using modify_subs::ReplacementMap;
using modify_subs::Spelling;
using modify_subs::VisibleText;

// A small markup of the tests' own: "{...}" is markup, "\N" a line feed, "&amp;" an ampersand,
// "~" a blank stored as CR LF (a SubRip line join in the raw mode).
VisibleText read(std::string_view stored) {
    VisibleText text;
    std::size_t run = 0;
    std::size_t i = 0;
    auto flush = [&] { text.add_text(stored.substr(run, i - run)); };
    while (i < stored.size()) {
        std::size_t close = stored[i] == '{' ? stored.find('}', i) : std::string_view::npos;
        if (close != std::string_view::npos) {
            flush();
            text.add_markup(stored.substr(i, close + 1 - i));
            i = run = close + 1;
        } else if (stored.substr(i, 2) == "\\N") {
            flush();
            text.add_character("\n", "\\N");
            i = run = i + 2;
        } else if (stored.substr(i, 5) == "&amp;") {
            flush();
            text.add_character("&", "&amp;");
            i = run = i + 5;
        } else if (stored[i] == '~') {
            flush();
            text.add_character(" ", "\r\n");
            i = run = i + 1;
        } else {
            ++i;
        }
    }
    flush();
    return text;
}

const Spelling SPELLING{"\\N", true};

struct SpliceCase {
    const char* name;
    ReplacementMap words;
    std::string stored;
    std::string expected;
};

void PrintTo(const SpliceCase& c, std::ostream* os) { *os << c.name; }

class Splice : public ::testing::TestWithParam<std::tuple<SpliceCase, bool>> {};

TEST_P(Splice, KeepsMarkupWhereItWas) {
    const auto& [c, prefilter] = GetParam();
    VisibleText text = read(c.stored);
    std::vector<std::string_view> markup_before = text.markup();
    std::vector<std::string> markup(markup_before.begin(), markup_before.end());
    Replacer replacer(c.words, prefilter);
    replacer.apply(text);
    EXPECT_EQ(text.stored(SPELLING), c.expected);
    std::vector<std::string_view> markup_after = text.markup();
    EXPECT_EQ(std::vector<std::string>(markup_after.begin(), markup_after.end()), markup);
}

const SpliceCase SPLICE_CASES[] = {
    {"NoMatchKeepsEveryByte", {{"zzz", "y"}}, "a{\\i1}b\\Nc&amp;d~e", "a{\\i1}b\\Nc&amp;d\r\ne"},
    {"TagInsideWord", {{"kona-chan", "Kona"}}, "Kona-{\\i1}chan{\\i0}!", "Kona{\\i1}{\\i0}!"},
    {"TagsAround", {{"san", "dono"}}, "Tanaka-{\\i1}san{\\i0}", "Tanaka-{\\i1}dono{\\i0}"},
    {"TagBeforeWord", {{"\\b(\\w+)-san\\b", "$1"}}, "{\\i1}Tanaka{\\i0}-san!", "{\\i1}Tanaka{\\i0}!"},
    {"LineFeedIsABoundary", {{"\\bnani\\b", "what"}}, "Sensei!\\NNani?!", "Sensei!\\Nwhat?!"},
    {"EscapeLetterNotTaken", {{"\\b(\\w+)-sama\\b", "Lord $1"}}, "protect\\NKyaru-sama!",
     "protect\\NLord Kyaru!"},
    {"PhraseOverTwoLines", {{"onii\\schan", "big brother"}}, "onii\\Nchan", "big brother"},
    {"BlanksOverTwoLines", {{"\\s+", " "}}, "a \\N b", "a b"},
    {"EmptyMatchAfterMarkup", {{"^", "- "}}, "{\\an8}abc", "{\\an8}- abc"},
    {"EmptyMatchBetweenMarkup", {{"(?=b)", "|"}}, "a{x}b", "a{x}|b"},
    {"ValueLineFeedSpelled", {{"b", "1\n2 & <3>"}}, "abc", "a1\\N2 &amp; &lt;3&gt;c"},
    {"ValueCrLfIsOneBreak", {{"b", "1\r\n2"}}, "abc", "a1\\N2c"},
    {"UncoveredSpellingsStay", {{"c", "C"}}, "a\\Nb&amp;c", "a\\Nb&amp;C"},
    {"CoveredSpellingReplaced", {{"a&b", "a and b"}}, "a&amp;b", "a and b"},
    {"JoinBlankKeepsItsLineEnd", {{"two", "2"}}, "one~two", "one\r\n2"},
    {"JoinBlankCovered", {{"e t", "e-t"}}, "one~two", "one-two"},
    // The second key reads what the first wrote: markup stays through both.
    {"KeysRunCumulatively", {{"a", "bb"}, {"bbb", "X"}}, "{1}a{2}b{3}", "{1}X{2}{3}"},
    {"MarkupOnlyText", {{"x", "y"}}, "{a}{b}", "{a}{b}"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Splice,
                         ::testing::Combine(::testing::ValuesIn(SPLICE_CASES), ::testing::Bool()),
                         [](const auto& param_info) {
                             return std::string(std::get<0>(param_info.param).name) +
                                    (std::get<1>(param_info.param) ? "Filtered" : "InOrder");
                         });

// Edits given by hand reach what no key over bytes of whole characters would: a match that
// covers part of a spelled character.
TEST(Splice, PartOfASpelledCharacterBecomesNewText) {
    VisibleText text;
    text.add_text("a");
    text.add_character("\xC2\xA0", "\\h");  // two visible bytes, one spelling
    text.add_text("b");
    std::string written = "a\xC2" "Xb";
    text.replace(written, {Edit{2, 3, 2, 3}});
    EXPECT_EQ(text.visible(), "a\xC2Xb");
    EXPECT_EQ(text.stored(Spelling{}), "a\xC2Xb");
}

TEST(Splice, PlainOnlyWithoutMarkupOrSpellings) {
    EXPECT_TRUE(read("just text").is_plain());
    EXPECT_FALSE(read("a{b}").is_plain());
    EXPECT_FALSE(read("a\\Nb").is_plain());
    VisibleText text = read("abc");
    Replacer(ReplacementMap{{"b", "\n"}}).apply(text);
    EXPECT_FALSE(text.is_plain());  // the new line feed must be spelled
    EXPECT_EQ(text.stored(Spelling{}), "a\nc");
}

// A long text switches the keys to JIT code; the splice must not depend on which ran.
TEST(Splice, LongTextWithMarkupEverywhere) {
    std::string stored;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        stored += "{\\i1}Onii{\\i0}-san\\Nnani ";
        expected += "{\\i1}Brother{\\i0}\\Nwhat ";
    }
    VisibleText text = read(stored);
    Replacer replacer(ReplacementMap{{"\\bonii-san\\b", "Brother"}, {"\\bnani\\b", "what"}});
    replacer.apply(text);
    EXPECT_EQ(text.stored(SPELLING), expected);
}

}  // namespace
