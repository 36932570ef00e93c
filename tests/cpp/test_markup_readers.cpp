// Each format's markup reader with the keys over what a viewer reads: exact outputs for the
// cases that went wrong over the stored text (markup hiding words, escapes losing a letter,
// voices renamed, lyrics translated).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ass/ass_markup.hpp"
#include "core/replacer.hpp"
#include "srt/srt_markup.hpp"
#include "srt/srt_parser.hpp"
#include "vtt/vtt_markup.hpp"

namespace {

using namespace modify_subs;

using Words = std::vector<std::pair<std::string, std::string>>;

// A Dictionary reading plain text, its keys in the order given.
Dictionary plain_dictionary(const Words& words) {
    // Each key goes both into the map and into order, which KeyOrder::File follows; the FileOrder
    // case below relies on that order.
    ReplacementMap map;
    std::vector<std::string> order;
    for (const auto& [key, value] : words) {
        map[key] = value;
        order.push_back(key);
    }
    DictionaryOptions options;
    options.plain_text = true;
    options.order = KeyOrder::File;
    return Dictionary(std::move(map), options, order);
}

struct ReaderCase {
    const char* name;
    Words words;
    std::string stored;
    std::string expected;
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Case names become test-name suffixes, so each must be unique and use only letters, digits and
// underscores.
std::string case_name(const ::testing::TestParamInfo<ReaderCase>& param_info) {
    return param_info.param.name;
}

// --- ASS -----------------------------------------------------------------------------------------

class AssText : public ::testing::TestWithParam<ReaderCase> {};

// read_ass_text hands the replacer the visible text with override blocks set aside, so keys match
// across them and the blocks come back in place. For example, "Kona-{\i1}chan{\i0}" reads as
// Kona-chan, the suffix key drops -chan, and both blocks stay, giving "Kona{\i1}{\i0}".
TEST_P(AssText, ReplacesWhatIsShown) {
    const ReaderCase& c = GetParam();
    Dictionary dictionary = plain_dictionary(c.words);
    Replacer replacer(dictionary);
    std::string storage;
    EXPECT_EQ(replacer.apply(c.stored, storage, ASS_SPELLING, read_ass_text), c.expected);
}

// Listed order matters: the onii-san key precedes the general suffix key, so "Onii-san, wait!"
// becomes "big brother, wait!" rather than "Onii, wait!"; nani also matches Nani, so these keys
// ignore case.
const Words HONORIFICS{
    {"\\bonii-san\\b", "big brother"},
    {"\\b(\\w+)-(?:san|chan|kun)\\b", "$1"},
    {"\\b(\\w+)-sama\\b", "Lord $1"},
    {"\\bnani\\b", "what"},
};

// \N is a hard break and so a word boundary, and its N never joins the next word: "\NKyaru-sama"
// gives "\NLord Kyaru", and "\NAni" is not read as nani. \h reads as the character the key spells
// after san, yet comes back unchanged, and a line feed in a value is written as \N. A \k, \kf, \ko
// or \K tag inside a brace block leaves the whole line untouched, while \kt, \blur or a \k outside
// braces does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssText,
    ::testing::Values(
        ReaderCase{"TagInsideWord", HONORIFICS, "Kona-{\\i1}chan{\\i0}", "Kona{\\i1}{\\i0}"},
        ReaderCase{"TagsAround", HONORIFICS, "Tanaka-{\\i1}san{\\i0}", "Tanaka{\\i1}{\\i0}"},
        ReaderCase{"TagBefore", HONORIFICS, "{\\i1}Tanaka{\\i0}-san", "{\\i1}Tanaka{\\i0}"},
        ReaderCase{"FontBlocks", HONORIFICS, "Hinata{\\fnNyala}-{\\fn}kun", "Hinata{\\fnNyala}{\\fn}"},
        ReaderCase{"HardBreakIsABoundary", HONORIFICS, "Sensei!\\NNani?!", "Sensei!\\Nwhat?!"},
        ReaderCase{"SoftBreakStaysSoft", HONORIFICS, "Sensei!\\nNani?!", "Sensei!\\nwhat?!"},
        ReaderCase{"EscapeKeepsItsLetter", HONORIFICS, "protect\\NKyaru-sama!",
                   "protect\\NLord Kyaru!"},
        ReaderCase{"NoWordAfterEscape", HONORIFICS, "lutador\\NAni", "lutador\\NAni"},
        ReaderCase{"FileOrder", HONORIFICS, "Onii-san, wait!", "big brother, wait!"},
        ReaderCase{"PhraseOverTwoLines", {{"onii\\s+chan", "big brother"}}, "onii\\Nchan",
                   "big brother"},
        ReaderCase{"BlanksOverTwoLines", {{"\\s+", " "}}, "one \\N two", "one two"},
        ReaderCase{"EmptyMatchAfterPosition", {{"^", "- "}}, "{\\an8}Hello", "{\\an8}- Hello"},
        ReaderCase{"HardSpaceStays", HONORIFICS, "Tanaka-san\\hdesu", "Tanaka\\hdesu"},
        ReaderCase{"HardSpaceReadAsNoBreakSpace", {{"san\xC2\xA0" "desu", "san desu"}},
                   "Tanaka-san\\hdesu", "Tanaka-san desu"},
        ReaderCase{"UnclosedBraceIsText", {{"\\{b", "[B]"}}, "a {b", "a [B]"},
        ReaderCase{"BackslashBeforeOtherLetterIsText", {{"\\\\q", "Q"}}, "a\\qb", "aQb"},
        ReaderCase{"ValueLineFeedIsHardBreak", {{"nani", "what\nis it"}}, "nani?", "what\\Nis it?"},
        ReaderCase{"ValueMarkupCharactersAsWritten", {{"and", "<&>{}"}}, "a and b", "a <&>{} b"},
        ReaderCase{"UntouchedTextKeepsBytes", HONORIFICS, "{\\b1}Ohayo\\h!\\N", "{\\b1}Ohayo\\h!\\N"},
        ReaderCase{"KaraokeLeftAlone", HONORIFICS, "{\\k20}mou {\\k15}nani mo", "{\\k20}mou {\\k15}nani mo"},
        ReaderCase{"KaraokeFillLeftAlone", HONORIFICS, "{\\kf15}nani", "{\\kf15}nani"},
        ReaderCase{"KaraokeOutlineLeftAlone", HONORIFICS, "{\\be1\\ko10}nani", "{\\be1\\ko10}nani"},
        ReaderCase{"KaraokeUpperLeftAlone", HONORIFICS, "{\\K5}nani", "{\\K5}nani"},
        ReaderCase{"KaraokeTagOutsideBlockIsText", HONORIFICS, "\\k20 nani", "\\k20 what"},
        ReaderCase{"NotKaraoke", HONORIFICS, "{\\kt}{\\blur2}nani", "{\\kt}{\\blur2}what"}),
    case_name);

// --- SubRip --------------------------------------------------------------------------------------

struct SrtCase {
    const char* name;
    Words words;
    std::string cue_lines;  // LF between lines
    std::string exported;   // the export's text: a surviving line break as a blank
    std::string rewritten;  // the rewrite's: as a line feed (put_text writes the line end)
};

void PrintTo(const SrtCase& c, std::ostream* os) { *os << c.name; }

class SrtText : public ::testing::TestWithParam<SrtCase> {};

// The cue is wrapped in an index, a timing line and a closing blank line so the parser yields
// exactly one entry; ASSERT stops before entry_list()[0] could be read out of range.
TEST_P(SrtText, ReplacesWhatIsShown) {
    const SrtCase& c = GetParam();
    SubRipParser parser("1\n00:00:01,000 --> 00:00:02,000\n" + c.cue_lines + "\n\n");
    ASSERT_EQ(parser.entry_list().size(), 1u);
    const SubtitleEntry& entry = *parser.entry_list()[0];
    Dictionary dictionary = plain_dictionary(c.words);
    Replacer replacer(dictionary);
    std::string storage;
    // The reader ignores the text apply passes and reads the parsed entry, joining its lines with
    // join; join views a string literal, so copying the view into the inner lambda stays valid.
    auto read_with = [&](std::string_view join) {
        return [&entry, join](std::string_view, VisibleText& out) {
            return read_srt_text(entry, join, out);
        };
    };
    // Both runs reuse storage, and each result is compared before the next call can change it.
    // Lines are matched as if split by a line feed either way, so "^nani" matches after the break;
    // join only sets how a surviving break is written.
    EXPECT_EQ(replacer.apply(entry.text, storage, Spelling{}, read_with(" ")), c.exported);
    EXPECT_EQ(replacer.apply(entry.text, storage, Spelling{}, read_with("\n")), c.rewritten);
}

// ValueLineFeed shows that join applies to the cue's own breaks only: with a blank join, "one,
// two\nthree" becomes "one\ntwo three", keeping the value's line feed. Unlike WebVTT, "<3" opens
// no SubRip tag and stays text, as do unknown tags such as <br>.
INSTANTIATE_TEST_SUITE_P(
    Cases, SrtText,
    ::testing::Values(
        SrtCase{"TagsAround", HONORIFICS, "Tanaka-<i>san</i>", "Tanaka<i></i>", "Tanaka<i></i>"},
        SrtCase{"TagsAnyCase", HONORIFICS, "<I>Tanaka</I>-<B>san</B>!", "<I>Tanaka</I><B></B>!",
                "<I>Tanaka</I><B></B>!"},
        SrtCase{"FontTag", HONORIFICS, "<font color=\"#ff0\">Onii</font>-chan",
                "<font color=\"#ff0\">Onii</font>", "<font color=\"#ff0\">Onii</font>"},
        SrtCase{"PositionBlock", {{"^", "- "}}, "{\\an8}Hello", "{\\an8}- Hello", "{\\an8}- Hello"},
        SrtCase{"LessThanOpeningNoTagIsText", {{"<3", "love"}, {"\\byou\\b", "u"}}, "I <3 you",
                "I love u", "I love u"},
        SrtCase{"UnknownTagIsText", {{"<br>", " "}}, "a<br>b", "a b", "a b"},
        SrtCase{"LineBreakIsALineFeed", {{"^nani", "What"}}, "Sensei!\nNani?!", "Sensei! What?!",
                "Sensei!\nWhat?!"},
        SrtCase{"PhraseOverTwoLines", {{"onii\\s+chan", "big brother"}}, "Wait,\nonii\nchan!",
                "Wait, big brother!", "Wait,\nbig brother!"},
        SrtCase{"ValueLineFeed", {{", ", "\n"}}, "one, two\nthree", "one\ntwo three",
                "one\ntwo\nthree"},
        // A tag ends on its line: "<i>" then a break then "</i>" are each markup of their own.
        SrtCase{"TagsOnEachLine", {{"tanaka-\\s+san", "Tanaka"}}, "<i>Tanaka-</i>\n<i>san</i>",
                "<i>Tanaka</i><i></i>", "<i>Tanaka</i><i></i>"},
        // A cue no key changes keeps its stored text (its lines joined by a blank).
        SrtCase{"UntouchedMultiLineCue", HONORIFICS, "Hello\nthere", "Hello there",
                "Hello there"}),
    [](const ::testing::TestParamInfo<SrtCase>& param_info) { return param_info.param.name; });

// --- WebVTT --------------------------------------------------------------------------------------

class VttText : public ::testing::TestWithParam<ReaderCase> {};

// read_vtt_text reads tags, timestamps and voice spans as markup and character references as the
// characters they stand for; VTT_SPELLING governs how values are written back, escaping &, < and >
// as ValueEscaped shows.
TEST_P(VttText, ReplacesWhatIsShown) {
    const ReaderCase& c = GetParam();
    Dictionary dictionary = plain_dictionary(c.words);
    Replacer replacer(dictionary);
    std::string storage;
    EXPECT_EQ(replacer.apply(c.stored, storage, VTT_SPELLING, read_vtt_text), c.expected);
}

// The sensei key matches Sensei elsewhere, so the unchanged voice name in <v Sensei> shows it is
// read as markup.
const Words VTT_WORDS{
    {"\\b(\\w+)-(?:san|chan)\\b", "$1"},
    {"\\bonii\\b", "brother"},
    {"\\bsensei\\b", "teacher"},
    {"\\bnani\\b", "what"},
};

// A < with no closing > runs as markup to the end of the cue, so only the first nani changes in
// "nani <3 nani". A reference inside a match is consumed with it, while one outside keeps its
// spelling. Decimal and hex references to the same character match one key, and an unknown
// reference such as &bogus; is plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, VttText,
    ::testing::Values(
        ReaderCase{"TagsAround", VTT_WORDS, "Tanaka-<i>san</i>", "Tanaka<i></i>"},
        ReaderCase{"TimestampInsideWord", VTT_WORDS, "Onii<00:00:05.500>-chan",
                   "brother<00:00:05.500>"},
        ReaderCase{"VoiceNameIsMarkup", VTT_WORDS, "<v Sensei>Nani, sensei?</v>",
                   "<v Sensei>what, teacher?</v>"},
        ReaderCase{"ClassesAndAnnotation", VTT_WORDS, "<c.yellow.bg_blue>Sensei</c> <lang ja>nani</lang>",
                   "<c.yellow.bg_blue>teacher</c> <lang ja>what</lang>"},
        ReaderCase{"UnclosedTagRunsToTheEnd", VTT_WORDS, "nani <3 nani", "what <3 nani"},
        ReaderCase{"LineBreakIsALineFeed", {{"^nani", "What"}}, "Sensei!\nnani?", "Sensei!\nWhat?"},
        ReaderCase{"ReferenceCovered", {{"\\s&\\s", " and "}}, "Tom &amp; Jerry", "Tom and Jerry"},
        ReaderCase{"ReferenceUncoveredStays", {{"tom", "Thomas"}}, "Tom &amp; Jerry &lt;3",
                   "Thomas &amp; Jerry &lt;3"},
        ReaderCase{"ReferencesReadAsCharacters", {{"<3", "love"}, {"caf\xC3\xA9", "coffee"}},
                   "&lt;3 caf&#233; caf&#xE9;", "love coffee coffee"},
        ReaderCase{"NamedSpacesAndMarks", {{"a\xC2\xA0" "b\xE2\x80\x8E", "ab"}}, "a&nbsp;b&lrm;c", "abc"},
        ReaderCase{"UnknownReferenceIsText", {{"&bogus;", "x"}}, "a &bogus; b", "a x b"},
        ReaderCase{"ValueEscaped", {{"and", "& <3>"}}, "this and that", "this &amp; &lt;3&gt; that"},
        ReaderCase{"ValueLineFeed", {{", ", "\n"}}, "<i>one, two</i>", "<i>one\ntwo</i>"}),
    case_name);

}  // namespace
