// The SubRip rewrite on in-memory files: which bytes a changed cue writes anew, and that every
// other byte is copied.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/replacer.hpp"
#include "srt/srt_cleaning.hpp"
#include "srt/srt_rewrite.hpp"

namespace modify_subs {
namespace {

// The map is moved into a Replacer and the file is cleaned in place before the rewrite. A
// disengaged result means no cue changed.
std::optional<std::string> rewrite(const std::string& file, ReplacementMap words) {
    Replacer replacer(std::move(words));
    return rewrite_srt_text(clean_srt_bytes(file), replacer);
}

// Two time lines used as cue headers in the files below.
const std::string T1 = "00:00:01,000 --> 00:00:02,000";
// The second cue's time line.
const std::string T2 = "00:00:03,000 --> 00:00:04,000";

struct RewriteCase {
    // Used as the test name suffix.
    const char* name;
    // The file bytes before the rewrite.
    std::string file;
    // The words given to the Replacer.
    ReplacementMap words;
    // The expected bytes after the rewrite.
    std::string expected;
};

class SubRipRewriteCases : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(SubRipRewriteCases, WritesOnlyTheChangedTextLines) {
    std::optional<std::string> written = rewrite(GetParam().file, GetParam().words);
    // Every case here must change something.
    ASSERT_TRUE(written) << "nothing changed";
    EXPECT_EQ(*written, GetParam().expected);
}

// One cue whose text spans two lines and ends with LF.
const std::string TWO_LINES = "1\n" + T1 + "\nHello there\nsensei.\n";

// Keys are case-insensitive regular expressions that read a cue's lines joined by one blank. A
// match inside a line keeps the break, and a match over it removes the break. An LF in a value
// becomes the cue's own line end: CR LF, LF or CR. Empty lines from a value are dropped, and a cue
// emptied of text loses its text lines. "^$" adds a line to a cue with no text. Trailing blanks
// and untouched cues keep their bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubRipRewriteCases,
    ::testing::Values(
        RewriteCase{"KeyOnOneLineKeepsTheBreak", TWO_LINES, {{"hello", "Hi"}},
                    "1\n" + T1 + "\nHi there\nsensei.\n"},
        RewriteCase{"ThreeLinesCrLfNoLastLineEnd",
                    "1\r\n" + T1 + "\r\none\r\ntwo  \r\nthree\r\n\r\n2\r\n" + T2 + "\r\nfour",
                    {{"two", "2"}},
                    "1\r\n" + T1 + "\r\none\r\n2  \r\nthree\r\n\r\n2\r\n" + T2 + "\r\nfour"},
        RewriteCase{"KeyAcrossABreakReplacesIt", TWO_LINES, {{"there sensei", "teacher"}},
                    "1\n" + T1 + "\nHello teacher.\n"},
        RewriteCase{"EveryBlankTakenByAKey", TWO_LINES, {{"\\s", "_"}},
                    "1\n" + T1 + "\nHello_there_sensei.\n"},
        RewriteCase{"ValueLineFeedIsTheCuesLineEnd",
                    "1\r\n" + T1 + "\r\nHello there\r\nsensei.\r\n", {{"hello", "Hi\nyou"}},
                    "1\r\n" + T1 + "\r\nHi\r\nyou there\r\nsensei.\r\n"},
        RewriteCase{"ValueCrLfIsOneLineEnd", TWO_LINES, {{"hello", "Hi\r\nyou"}},
                    "1\n" + T1 + "\nHi\nyou there\nsensei.\n"},
        RewriteCase{"TextReplacedByNothingLeavesNoTextLine",
                    TWO_LINES + "\n2\n" + T2 + "\nnext\n", {{".+", ""}},
                    "1\n" + T1 + "\n\n2\n" + T2 + "\n"},
        RewriteCase{"LastTextReplacedByNothing", "1\n" + T1 + "\nbye", {{"bye", ""}}, "1\n" + T1},
        RewriteCase{"EmptiedLineIsDropped", TWO_LINES, {{"hello there", ""}},
                    "1\n" + T1 + "\nsensei.\n"},
        RewriteCase{"EmptyLinesOfAValueAreDropped", TWO_LINES, {{"hello", "\n\nHi\n\n"}},
                    "1\n" + T1 + "\nHi\n there\nsensei.\n"},
        RewriteCase{"DashDialogue", "1\n" + T1 + "\n- Sensei!\n- Nani?\n",
                    {{"sensei", "Teacher"}, {"nani", "What"}},
                    "1\n" + T1 + "\n- Teacher!\n- What?\n"},
        RewriteCase{"EmptyMatchAtABreakInsertsBeforeIt", TWO_LINES, {{"(?= )", "|"}},
                    "1\n" + T1 + "\nHello| there|\nsensei.\n"},
        RewriteCase{"CrOnlyFile", "\r1\r" + T1 + "\rHello there\rsensei.\r\r2\r" + T2 + "\rx\r",
                    {{"hello", "Hi\nyou"}},
                    "\r1\r" + T1 + "\rHi\ryou there\rsensei.\r\r2\r" + T2 + "\rx\r"},
        RewriteCase{"UntouchedCuesKeepEveryByte",
                    "\n\xEF\xBB\xBF" "001\n" + T1 + "  \nsame \n\n\n\n 2 \n" + T2 + "\nHello\n\n\n",
                    {{"hello", "Hi"}},
                    "\n\xEF\xBB\xBF" "001\n" + T1 + "  \nsame \n\n\n\n 2 \n" + T2 + "\nHi\n\n\n"},
        RewriteCase{"CueWithoutTextGetsALine", "1\n" + T1 + "\n\n2\n" + T2 + "\ntwo\n",
                    {{"^$", "new"}}, "1\n" + T1 + "\nnew\n\n2\n" + T2 + "\ntwo\n"},
        RewriteCase{"CueOfOneTimeLineAtTheEnd", "1\n" + T1 + "\nx\n\n" + T2, {{"^$", "new"}},
                    "1\n" + T1 + "\nx\n\n" + T2 + "\nnew"},
        RewriteCase{"StrayCrInAChangedLineGoes", "1\n" + T1 + "\nab\rc Hello\n", {{"hello", "Hi"}},
                    "1\n" + T1 + "\nabc Hi\n"},
        // A missing empty line merged these: the late time line stays where it was, or on a
        // line of its own after a match that took its break.
        RewriteCase{"LateTimeLineKeptBetween", "8\n" + T1 + "\nfirst half\n" + T2 + "\nlate line\n",
                    {{"first", "1st"}}, "8\n" + T1 + "\n1st half\n" + T2 + "\nlate line\n"},
        RewriteCase{"LateTimeLineAfterTheMatchOverIt",
                    "8\n" + T1 + "\nfirst half\n" + T2 + "\nlate line\n", {{"half late", "X"}},
                    "8\n" + T1 + "\nfirst X\n" + T2 + "\n line\n"},
        RewriteCase{"TextBeforeTheTimeLine", "7\nbefore\n" + T1 + "\nafter\n", {{"before", "b"}},
                    "7\nb\n" + T1 + "\nafter\n"},
        RewriteCase{"NumberAndTimeWithoutEmptyLineStayTwoCues",
                    "1\n" + T1 + "\nfirst\n2\n" + T2 + "\nsecond\n", {{"first", "1st"}},
                    "1\n" + T1 + "\n1st\n2\n" + T2 + "\nsecond\n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// With plain text, the keys read a cue's line break as a line feed and see through its tags.
TEST(SubRipRewrite, PlainTextKeepsTheBreaksAndTheTags) {
    // The file before the rewrite.
    struct Case {
        // The words to apply.
        std::string file;
        // The expected output; empty means no rewrite.
        ReplacementMap words;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"1\n" + T1 + "\n- <i>Sensei</i>!\n- Nani?\n", {{"sensei", "Teacher"}, {"nani", "What"}},
         "1\n" + T1 + "\n- <i>Teacher</i>!\n- What?\n"},
        {"1\r\n" + T1 + "\r\n<i>Hello</i>\r\nthere sensei.", {{"hello\\s+there", "Hi"}},
         "1\r\n" + T1 + "\r\n<i>Hi</i> sensei."},
        {"1\n" + T1 + "\nHello there\nsensei.\n", {{"there sensei", "x"}}, std::string()},
        {"8\n" + T1 + "\nfirst half\n" + T2 + "\nlate line\n", {{"half\nlate", "X"}},
         "8\n" + T1 + "\nfirst X\n" + T2 + "\n line\n"},
    };
    DictionaryOptions options;
    // With plain_text set, a break reads as LF rather than a blank, and the keys match across
    // tags, which stay in the output.
    options.plain_text = true;
    for (const Case& c : cases) {
        // The Replacer is built from a Dictionary holding both the words and the options, not from
        // a bare map.
        Dictionary dictionary(c.words, options);
        Replacer replacer(dictionary);
        std::optional<std::string> written = rewrite_srt_text(clean_srt_bytes(c.file), replacer);
        // value_or turns "no rewrite" into an empty string. The third case expects exactly that,
        // because "there sensei" does not match across an LF.
        EXPECT_EQ(written.value_or(std::string()), c.expected) << c.file;
    }
}

// With no keys, or keys that never match, there is nothing to write.
TEST(SubRipRewrite, NoChangedTextIsNoRewrite) {
    EXPECT_FALSE(rewrite(TWO_LINES, {}));
    EXPECT_FALSE(rewrite(TWO_LINES, {{"nothing here", "x"}}));
    // Changed and changed back, or replaced by itself: the cue is as it was.
    EXPECT_FALSE(rewrite(TWO_LINES, {{"l", "~"}, {"~", "l"}}));
    // "$&" puts back the whole match, so the text stays the same and nothing is written.
    EXPECT_FALSE(rewrite(TWO_LINES, {{"there sensei", "$&"}}));
}

}  // namespace
}  // namespace modify_subs
