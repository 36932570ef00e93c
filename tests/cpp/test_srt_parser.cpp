// The SubRip cleaning and parse, table by table, on in-memory texts.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "srt/srt_cleaning.hpp"
#include "srt/srt_parser.hpp"
#include "srt/subtitle_entry.hpp"

namespace modify_subs {
namespace {

using namespace std::string_literals;

// The limits that out-of-range cue numbers clamp to.
constexpr std::int32_t INT32_MAXIMUM = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT32_MINIMUM = std::numeric_limits<std::int32_t>::min();

// ---- cleaning ----------------------------------------------------------------------------

struct CleanCase {
    // Used as the test name suffix.
    const char* name;
    // The raw file bytes.
    std::string input;
    // The expected text, with LF line ends.
    std::string cleaned;
};

class CleanSrtText : public ::testing::TestWithParam<CleanCase> {};

// Drops each CR that directly precedes an LF and keeps every other CR. For example, "a\r\r\nb"
// becomes "a\r\nb". This brings text read in place into the shape that clean_srt_text returns.
std::string without_cr_before_lf(std::string_view text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // The i + 1 bound keeps the look-ahead inside the text, so a CR at the very end is kept.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result.push_back(text[i]);
    }
    return result;
}

// The pipelines read the cleaned lines where they lie in the decoded file: the same text up to
// the CR of each CR LF, which the parser drops with every other CR, and up to the separator of
// a file of CR line ends.
TEST_P(CleanSrtText, KeepsTheInnerLinesAndDropsTheOuterEmptyOnes) {
    EXPECT_EQ(clean_srt_text(GetParam().input), GetParam().cleaned);
    // clean_srt_bytes keeps the lines in place in the original bytes, together with their line
    // ends and the chosen separator.
    CleanedSubRip in_place = clean_srt_bytes(GetParam().input);
    std::string in_place_text(in_place.text());
    // Only a file separated by CR has its CRs turned into LFs. Otherwise a lone CR is content and
    // must stay.
    if (in_place.line_separator == '\r') std::replace(in_place_text.begin(), in_place_text.end(), '\r', '\n');
    EXPECT_EQ(without_cr_before_lf(in_place_text), GetParam().cleaned);
    // The recorded line end must be the one srt_line_end picks for the raw input.
    EXPECT_EQ(in_place.line_end, srt_line_end(GetParam().input));
}

// Only outer empty lines go; inner runs, blank or tab lines, a byte order mark, NUL and high bytes
// all stay. CR LF counts as one line end. A lone CR stays in its line whenever the file has any
// LF, and a file with no LF uses CR as its line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanSrtText,
    ::testing::Values(
        CleanCase{"OuterEmptyLinesDropped", "\n\n1\n00:00:01,000 --> 00:00:02,000\nHi\n\n\n",
                  "1\n00:00:01,000 --> 00:00:02,000\nHi"},
        CleanCase{"EmptyFile", "", ""},
        CleanCase{"OnlyEmptyLines", "\n\r\n\n", ""},
        CleanCase{"InnerRunsKept", "1\na\n\n\n\n2\nb\n", "1\na\n\n\n\n2\nb"},
        CleanCase{"BlankAndTabLinesAreNotEmpty", "\t\n1\n \n", "\t\n1\n "},
        CleanCase{"CrLfIsOneLineEnd", "\r\n1\r\na\r\n\r\n2\r\nb\r\n\r\n", "1\na\n\n2\nb"},
        CleanCase{"LoneCrStaysInItsLine", "a\rb\nc\r", "a\rb\nc\r"},
        CleanCase{"OnlyTheCrBeforeLfGoes", "a\r\r\nb", "a\r\nb"},
        CleanCase{"CrOnlyLineEndsAreLineEnds", "\r\r1\r00:00 --> 00:01\rHi\r\r\r2\r\r",
                  "1\n00:00 --> 00:01\nHi\n\n\n2"},
        CleanCase{"OneLfMakesEveryCrPartOfALine", "1\r2\r3\n", "1\r2\r3"},
        CleanCase{"ByteOrderMarkStays", "\xEF\xBB\xBF" "1\na\n", "\xEF\xBB\xBF" "1\na"},
        CleanCase{"NulAndHighBytesPassThrough", "\n\0\xff\n"s, "\0\xff"s},
        CleanCase{"NoLineEndAtTheEnd", "1\na", "1\na"},
        CleanCase{"CrAloneAtTheEndIsALine", "a\n\r", "a\n\r"},
        CleanCase{"CrLfLinesAroundOneLine", "\r\n\r\nx\r\n\r\n", "x"},
        CleanCase{"OneLineEnd", "\r\n", ""},
        CleanCase{"OneLineWithoutEnd", "x", "x"},
        CleanCase{"TwoCrsBeforeLfAtBothEnds", "\r\r\n\xEF\xBB\xBF" "1\n\r\r\n\n", "\r\n\xEF\xBB\xBF" "1\n\r"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- the line end of a rewrite ----------------------------------------------------------

struct LineEndCase {
    // The input text.
    std::string text;
    // The expected line end.
    std::string line_end;
};

class SrtLineEnd : public ::testing::TestWithParam<LineEndCase> {};

// The first LF decides: CR LF if a CR is right before it, otherwise LF. Without any LF, even in a
// file of CR line ends such as "a\rb\rc", the answer is "\n".
TEST_P(SrtLineEnd, IsTheFirstLineEndOfTheInput) {
    EXPECT_EQ(srt_line_end(GetParam().text), GetParam().line_end) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SrtLineEnd,
    ::testing::Values(LineEndCase{"1\r\n2\n", "\r\n"}, LineEndCase{"\r\n", "\r\n"},
                      LineEndCase{"a\r\r\n", "\r\n"}, LineEndCase{"1\n2\r\n", "\n"},
                      LineEndCase{"\n\r\n", "\n"}, LineEndCase{"a\rb\rc", "\n"},
                      LineEndCase{"a\rb\n", "\n"}, LineEndCase{"a", "\n"},
                      LineEndCase{"", "\n"}));

// ---- split_string ------------------------------------------------------------------------

struct SplitCase {
    std::string text;
    char delimiter;
    std::vector<std::string> pieces;
};

class SplitString : public ::testing::TestWithParam<SplitCase> {};

// Each delimiter cuts, and adjacent delimiters leave an empty piece, but one final delimiter adds
// no trailing piece. So "a " gives {"a"}, "a  " gives {"a", ""}, " " gives {""} and "" gives
// nothing.
TEST_P(SplitString, CutsAtEveryDelimiter) {
    EXPECT_EQ(split_string(GetParam().text, GetParam().delimiter), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitString,
    ::testing::Values(SplitCase{"", ' ', {}},
                      SplitCase{"a", ' ', {"a"}},
                      SplitCase{"a b", ' ', {"a", "b"}},
                      SplitCase{"a  b", ' ', {"a", "", "b"}},
                      SplitCase{" a", ' ', {"", "a"}},
                      SplitCase{"a ", ' ', {"a"}},
                      SplitCase{"a  ", ' ', {"a", ""}},
                      SplitCase{" ", ' ', {""}},
                      SplitCase{"01:02:03,004", ':', {"01", "02", "03,004"}},
                      SplitCase{"a\0b"s, '\0', {"a", "b"}}));

// ---- atoi-like number lines --------------------------------------------------------------

struct NumberCase {
    // The number line as read.
    std::string line;
    // The expected value.
    std::int32_t number;
};

class ReadDecimalNumber : public ::testing::TestWithParam<NumberCase> {};

// The number is read like atoi. Leading space, tab, vertical tab and form feed are skipped, and
// one sign must touch the digits. Reading stops at the first non-digit, and no digits gives 0.
// Values past the 32-bit range clamp to its limits.
TEST_P(ReadDecimalNumber, ReadsAsAtoiWithClamping) {
    EXPECT_EQ(read_decimal_number(GetParam().line), GetParam().number);
}

// "- 5" gives 0 because a blank follows the sign. The NUL in "1\0" "2" ends the number at 1. A
// byte order mark is not white space, so the number is 0. Five thousand leading zeros before 42
// still give 42.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDecimalNumber,
    ::testing::Values(NumberCase{"12", 12}, NumberCase{"007", 7}, NumberCase{"12 ", 12},
                      NumberCase{" \t\v\f12", 12}, NumberCase{"-5", -5}, NumberCase{"+5", 5},
                      NumberCase{"- 5", 0}, NumberCase{"abc", 0}, NumberCase{"", 0},
                      NumberCase{"12abc34", 12}, NumberCase{"1\0" "2"s, 1},
                      NumberCase{"\xEF\xBB\xBF" "1", 0},
                      NumberCase{"2147483647", INT32_MAXIMUM},
                      NumberCase{"2147483648", INT32_MAXIMUM},
                      NumberCase{"-2147483648", INT32_MINIMUM},
                      NumberCase{"-2147483649", INT32_MINIMUM},
                      // glibc's atoi would wrap this one to 1; the nearest limit is meant.
                      NumberCase{"4294967297", INT32_MAXIMUM},
                      NumberCase{std::string(5000, '9'), INT32_MAXIMUM},
                      NumberCase{"-" + std::string(5000, '9'), INT32_MINIMUM},
                      NumberCase{std::string(5000, '0') + "42", 42}));

// ---- time_string_to_ms -------------------------------------------------------------------

struct TimeCase {
    // The time string as read.
    std::string time;
    // The expected milliseconds.
    std::int32_t ms;
};

class TimeStringToMs : public ::testing::TestWithParam<TimeCase> {};

// A piece that cannot be read counts as 0, and the total is taken modulo 2^32, so no input fails.
TEST_P(TimeStringToMs, NeverFailsAndWrapsIn32Bits) {
    EXPECT_EQ(time_string_to_ms(GetParam().time), GetParam().ms);
}

// "01:02:03,456" gives ((1*60 + 2)*60 + 3)*1000 + 456 = 3723456. A lone "12" is hours and "00:01"
// is hours and minutes. A period does not split off milliseconds, so "05.250" reads as 5 seconds.
// A piece after a second comma is ignored, and ",0005" adds 5 ms. 1000 hours is 3600000000 ms,
// which wraps to -694967296.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeStringToMs,
    ::testing::Values(TimeCase{"01:02:03,456", 3723456}, TimeCase{"00:00:00,000", 0},
                      TimeCase{"", 0}, TimeCase{"-->", 0}, TimeCase{"12", 43200000},
                      TimeCase{"00:01", 60000}, TimeCase{"00:00:05", 5000},
                      TimeCase{"00:00:05.250", 5000}, TimeCase{"::,", 0},
                      TimeCase{"00:00:01,000,999", 1000},
                      // The usual fixed form and its near misses, which read the general way.
                      TimeCase{"99:59:59,999", 359999999}, TimeCase{"0a:00:01,000", 1000},
                      TimeCase{"00:00:01,0005", 1005}, TimeCase{"00:00:01;500", 1000},
                      TimeCase{" 0:00:01,500", 1500},
                      // 1000 hours is 3.6e9 ms: wraps past the 32-bit range.
                      TimeCase{"1000:00:00,000", static_cast<std::int32_t>(3600000000u - 4294967296u)},
                      TimeCase{"-1:00:00,000", -3600000},
                      TimeCase{"2147483647:2147483647:2147483647,2147483647",
                               static_cast<std::int32_t>(
                                   ((2147483647u * 60u + 2147483647u) * 60u + 2147483647u) * 1000u +
                                   2147483647u)}));

// ---- the parse ---------------------------------------------------------------------------

struct Cue {
    std::int32_t number;
    std::string start_time;
    std::string end_time;
    std::string text;

    // Lets EXPECT_EQ compare vectors of cues.
    bool operator==(const Cue& other) const {
        return number == other.number && start_time == other.start_time &&
               end_time == other.end_time && text == other.text;
    }
};

// gtest calls this to print a cue when a comparison fails.
void PrintTo(const Cue& cue, std::ostream* out) {
    *out << "{" << cue.number << ", \"" << cue.start_time << "\", \"" << cue.end_time
         << "\", \"" << cue.text << "\"}";
}

// Each entry's fields are copied into owning strings while the parser is alive. The parser is
// destroyed when this function returns, and the entries are reached only through pointers it hands
// out.
std::vector<Cue> cues_of(const SubtitleParserMaker& maker) {
    std::unique_ptr<SubtitleParser> parser = maker.make_parser();
    std::vector<Cue> cues;
    for (const SubtitleEntry* entry : parser->entry_list()) {
        cues.push_back({entry->number, std::string(entry->start_time), std::string(entry->end_time),
                        std::string(entry->text)});
    }
    return cues;
}

// Parses text that is already cleaned, with LF line ends.
std::vector<Cue> parse(const std::string& cleaned) { return cues_of(SubtitleParserMaker(cleaned)); }

// What the pipelines parse: the file's cleaned lines where they lie.
std::vector<Cue> parse_in_place(const std::string& file) {
    // Parses the way the pipelines do, from the file's lines where they lie.
    return cues_of(SubtitleParserMaker(clean_srt_bytes(file)));
}

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb". An LF already after a CR gets a second
// CR.
std::string with_crlf(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') result.push_back('\r');
        result.push_back(c);
    }
    return result;
}

struct ParseCase {
    const char* name;
    std::string cleaned;
    std::vector<Cue> cues;
};

class SubRipParse : public ::testing::TestWithParam<ParseCase> {};

// Each case is checked three ways: parsing the cleaned text must give the listed cues, and parsing
// in place must agree with parsing the cleaned text for the variants below.
TEST_P(SubRipParse, GivesTheseEntries) {
    EXPECT_EQ(parse(GetParam().cleaned), GetParam().cues);
    // Each CR LF's CR and the outer empty lines are still in the text read in place.
    for (const std::string& file : {GetParam().cleaned, "\r\n\n" + with_crlf(GetParam().cleaned) + "\r\n\r\n"}) {
        // The first file is the text as given, and the second is its CR LF form wrapped in outer
        // empty lines.
        EXPECT_EQ(parse_in_place(file), parse(clean_srt_text(file))) << file;
    }
    // A file of CR line ends is read with CR as its separator.
    if (GetParam().cleaned.find('\r') == std::string::npos) {
        // Two CR-only empty lines go on each side, then every LF becomes CR. Cases that already
        // hold a CR are skipped.
        std::string cr_only = "\r\r" + GetParam().cleaned + "\r\r";
        std::replace(cr_only.begin(), cr_only.end(), '\n', '\r');
        EXPECT_EQ(parse_in_place(cr_only), parse(clean_srt_text(cr_only))) << cr_only;
    }
}

// A time line splits at its first "-->". Each side keeps its first run of bytes that are not
// spaces, so "x y-->z-->w v" gives "x" and "z-->w", and position data after the end time is
// dropped. Only spaces count as blanks: tabs stay in the fields.
const std::string T1 = "00:00:01,000 --> 00:00:02,000";
const std::string T2 = "00:00:03,000 --> 00:00:04,000";

// Text lines join with one blank, and a CR is removed anywhere. An arrow in a text line replaces
// the cue's times, and a cue without a time line keeps the previous times. A digits-only line
// directly before a time line starts a new cue even without an empty line. A time line where a
// number is due starts a cue numbered one more than the last (starting at 1), which stays at
// INT32_MAXIMUM once it reaches it. A byte order mark is skipped only on the first line, and a
// line end after the last cue drops that cue.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubRipParse,
    ::testing::Values(
        ParseCase{"TwoCuesLastClosedByTheEnd",
                  "1\n" + T1 + "\nline one\nline two\n\n2\n" + T2 + "\nlast",
                  {{1, "00:00:01,000", "00:00:02,000", "line one line two"},
                   {2, "00:00:03,000", "00:00:04,000", "last"}}},
        ParseCase{"LineEndAfterTheLastCueLosesIt",
                  "1\n" + T1 + "\na\n\n2\n" + T2 + "\nb\n",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"CrRemovedAnywhere", "1\r\n" + T1 + "\r\nab\rcd\r\n\r\r\n2\n" + T2 + "\nx",
                  {{1, "00:00:01,000", "00:00:02,000", "abcd"},
                   {2, "00:00:03,000", "00:00:04,000", "x"}}},
        ParseCase{"PositionDataIgnored", "1\n" + T1 + " X1:10 X2:20 Y1:30 Y2:40\na",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"TwoBlanksAroundTheArrow", "1\n00:00:01,000  -->  00:00:02,000\na",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"NoBlanksAroundTheArrow", "1\n00:00:01,000-->00:00:02,000\na",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"OneBlankField", "1\n00:00:01,000 -->00:00:02,000\na",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"BlankBeforeTheTimeLine", "1\n 00:00:01,000 --> 00:00:02,000  \na",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"OnlyBlanksSeparateFields", "1\n\t00:00:01,000\t-->\t00:00:02,000\na",
                  {{1, "\t00:00:01,000\t", "\t00:00:02,000", "a"}}},
        ParseCase{"TheFirstArrowSplits", "1\nx y-->z-->w v\na", {{1, "x", "z-->w", "a"}}},
        ParseCase{"ArrowAlone", "1\n-->\na", {{1, "", "", "a"}}},
        ParseCase{"ArrowAfterMoreDashes", "1\nx--->y\na", {{1, "x-", "y", "a"}}},
        ParseCase{"ArrowAfterAnotherGreaterThan", "1\n->-->y\na", {{1, "->", "y", "a"}}},
        ParseCase{"TimeLineBetweenTextLines", "1\n" + T1 + "\na\nx --> y\nb\n\n2\nc",
                  {{1, "x", "y", "a b"}, {2, "x", "y", "c"}}},
        ParseCase{"BlankAfterTheArrowAndNothingMore", "1\n00:00:01,000 --> \na",
                  {{1, "00:00:01,000", "", "a"}}},
        ParseCase{"CrInsideALine", "1\r\n" + T1 + "\nab\rc\r\n\r\n2\n" + T2 + "\nd",
                  {{1, "00:00:01,000", "00:00:02,000", "abc"},
                   {2, "00:00:03,000", "00:00:04,000", "d"}}},
        ParseCase{"PeriodBeforeMillisecondsKept", "1\n00:00:01.000 --> 00:00:02.000\na",
                  {{1, "00:00:01.000", "00:00:02.000", "a"}}},
        ParseCase{"LeadingZerosAndTrailingBlank", "007 \n" + T1 + "\na",
                  {{7, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"ByteOrderMarkIsNotPartOfTheNumber", "\xEF\xBB\xBF" "3\n" + T1 + "\na",
                  {{3, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"ByteOrderMarkOnlyAtTheStart", "1\n" + T1 + "\na\n\n\xEF\xBB\xBF" "2\n" + T2 + "\nb",
                  {{1, "00:00:01,000", "00:00:02,000", "a"},
                   {0, "00:00:03,000", "00:00:04,000", "b"}}},
        ParseCase{"ByteOrderMarkAloneOnTheFirstLine", "\xEF\xBB\xBF\n1\n" + T1 + "\na",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"ArrowInATextLineSetsTheTimes", "1\n" + T1 + "\nfoo --> bar\nkept",
                  {{1, "foo", "bar", "kept"}}},
        ParseCase{"TimeLineWithoutArrowIsText", "1\n00:00:01,000 - 00:00:02,000\na",
                  {{1, "", "", "00:00:01,000 - 00:00:02,000 a"}}},
        ParseCase{"RunsOfEmptyLinesMakeNoPhantoms", "5\n" + T1 + "\na\n\n\n\n6\n" + T2 + "\nb",
                  {{5, "00:00:01,000", "00:00:02,000", "a"},
                   {6, "00:00:03,000", "00:00:04,000", "b"}}},
        // A missing empty line: digits, then a time line, start the next cue.
        ParseCase{"MissingEmptyLineBetweenCues", "1\n" + T1 + "\na\n2\n" + T2 + "\nb",
                  {{1, "00:00:01,000", "00:00:02,000", "a"},
                   {2, "00:00:03,000", "00:00:04,000", "b"}}},
        ParseCase{"NumberRightAfterTheTimeLine", "1\n" + T1 + "\n \t02\t \n" + T2 + "\nb",
                  {{1, "00:00:01,000", "00:00:02,000", ""},
                   {2, "00:00:03,000", "00:00:04,000", "b"}}},
        ParseCase{"ArrowCutByACrAfterTheNumber", "1\n" + T1 + "\na\n2\n00:00:03,000 --\r> x\nb",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}, {2, "00:00:03,000", "x", "b"}}},
        ParseCase{"HugeNumberWithoutEmptyLine", "1\n" + T1 + "\na\n99999999999\n" + T2 + "\nb",
                  {{1, "00:00:01,000", "00:00:02,000", "a"},
                   {INT32_MAXIMUM, "00:00:03,000", "00:00:04,000", "b"}}},
        ParseCase{"DigitsWithoutATimeLineAfterThemAreText", "1\n" + T1 + "\n42\nb\n7",
                  {{1, "00:00:01,000", "00:00:02,000", "42 b 7"}}},
        ParseCase{"DigitsBeforeTheCuesTimeLineAreText", "1\n2\n" + T1 + "\nb",
                  {{1, "00:00:01,000", "00:00:02,000", "2 b"}}},
        ParseCase{"SignedOrSplitDigitsAreText", "1\n" + T1 + "\n+2\n" + T2 + "\n3 4\n" + T1 + "\nb",
                  {{1, "00:00:01,000", "00:00:02,000", "+2 3 4 b"}}},
        // Files without cue numbers: a time line where a number is due starts the cue.
        ParseCase{"NoNumbers", T1 + "\na\n\n" + T2 + "\nb\nc",
                  {{1, "00:00:01,000", "00:00:02,000", "a"},
                   {2, "00:00:03,000", "00:00:04,000", "b c"}}},
        ParseCase{"NoNumberAfterNumberedCues", "-3\n" + T1 + "\na\n\n" + T2 + "\nb\n\n9\n" + T1 +
                  "\nc\n\n" + T2 + "\nd",
                  {{-3, "00:00:01,000", "00:00:02,000", "a"},
                   {-2, "00:00:03,000", "00:00:04,000", "b"},
                   {9, "00:00:01,000", "00:00:02,000", "c"},
                   {10, "00:00:03,000", "00:00:04,000", "d"}}},
        ParseCase{"NoNumberAfterTheLargest", "2147483647\n" + T1 + "\na\n\n" + T2 + "\nb",
                  {{INT32_MAXIMUM, "00:00:01,000", "00:00:02,000", "a"},
                   {INT32_MAXIMUM, "00:00:03,000", "00:00:04,000", "b"}}},
        ParseCase{"CueStartedByItsTimeLineIsClosedByAnEmptyLine",
                  "\xEF\xBB\xBF" + T1 + "\n\n\n" + T2,
                  {{1, "00:00:01,000", "00:00:02,000", ""},
                   {2, "00:00:03,000", "00:00:04,000", ""}}},
        ParseCase{"NoNumbersAndNoEmptyLines", T1 + "\na\n" + T2 + "\nb",
                  {{1, "00:00:03,000", "00:00:04,000", "a b"}}},
        ParseCase{"LastLineANumberLine", "1\n" + T1 + "\na\n\n2",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"TimeLineThenTheEnd", "1\n" + T1, {{1, "00:00:01,000", "00:00:02,000", ""}}},
        ParseCase{"NumberLineThenEmptyLine", "1\n" + T1 + "\na\n\n2\n\n3\n" + T2 + "\nc",
                  {{1, "00:00:01,000", "00:00:02,000", "a"},
                   {2, "00:00:01,000", "00:00:02,000", ""},
                   {3, "00:00:03,000", "00:00:04,000", "c"}}},
        ParseCase{"TrailingCrOnlyLineClosesOnce", "1\n" + T1 + "\na\n\r",
                  {{1, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"NumberWithoutDigitsIsZero", "x\n" + T1 + "\na", {{0, "00:00:01,000", "00:00:02,000", "a"}}},
        ParseCase{"NegativeAndHugeNumbers", "-4\n" + T1 + "\na\n\n99999999999\n" + T2 + "\nb",
                  {{-4, "00:00:01,000", "00:00:02,000", "a"},
                   {INT32_MAXIMUM, "00:00:03,000", "00:00:04,000", "b"}}},
        ParseCase{"NulBytesPassThrough", "1\n" + T1 + "\na\0b"s, {{1, "00:00:01,000", "00:00:02,000", "a\0b"s}}},
        ParseCase{"EmptyText", "", {}},
        ParseCase{"OnlyEmptyLines", "\n\n\n", {}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(SubRipParse, LinesOfMegabytes) {
    // A single text line of 4 << 20 = 4194304 bytes.
    std::string long_line(4 << 20, 'x');
    std::vector<Cue> cues = parse("1\n" + T1 + "\n" + long_line);
    ASSERT_EQ(cues.size(), 1u);
    // The whole line comes back as the text, so line length has no fixed limit.
    EXPECT_EQ(cues[0].text, long_line);
}

TEST(SubRipParse, ParseFileReplacesEarlierEntries) {
    std::istringstream first("1\n" + T1 + "\na");
    SubRipParser parser(first);
    std::istringstream second("2\n" + T2 + "\nb\n\n3\n" + T2 + "\nc");
    // Parsing a second stream drops the entries from the first, leaving only cues 2 and 3.
    parser.parse_file(second);
    std::vector<const SubtitleEntry*> entries = parser.entry_list();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->number, 2);
    EXPECT_EQ(entries[1]->number, 3);
}

// ---- the derived fields ------------------------------------------------------------------

TEST(CueDialogue, DerivesMillisecondsDialogueSpeakersAndWords) {
    EXPECT_EQ(time_string_to_ms("00:00:01,500"), 1500);
    EXPECT_EQ(time_string_to_ms("00:01:00,000"), 60000);
    // Tags and whole nested parenthesized groups are removed. "JOHN:" and "MARY:" are taken out as
    // speakers in the order they appear, and runs of white space shrink to one byte.
    CueDialogue cue = cue_dialogue("<i>JOHN:</i> Hello (laughs (loudly))\tthere  MARY: hi ");
    // The blank before "(laughs" starts the run that swallows the tab after it.
    EXPECT_EQ(cue.dialogue, "Hello there hi");
    EXPECT_EQ(cue.speakers, (std::vector<std::string>{"JOHN", "MARY"}));
    EXPECT_EQ(cue.speaker_count, 2);
    EXPECT_FALSE(cue.no_dialogue);
    EXPECT_EQ(cue.words, (std::vector<std::string>{"Hello", "there", "hi"}));
    EXPECT_EQ(cue.word_count, 3);
}

// Text made only of tags, white space and a parenthesized group leaves no words, so no_dialogue is
// set.
TEST(CueDialogue, TextOfMarkupAloneHasNoDialogue) {
    EXPECT_EQ(time_string_to_ms(""), 0);
    EXPECT_EQ(time_string_to_ms("-->"), 0);
    CueDialogue cue = cue_dialogue(" <font color=red> </font> (music) ");
    EXPECT_TRUE(cue.no_dialogue);
    EXPECT_EQ(cue.dialogue, "");
    EXPECT_TRUE(cue.words.empty());
    EXPECT_EQ(cue.word_count, 0);
}

// The dialogue of a cue is made in one pass; these cases pin down how its three steps (markup
// and parentheses out, speaker labels out, white space collapsed and trimmed) combine.
struct DialogueCase {
    // The cue text.
    std::string text;
    // The expected dialogue.
    std::string dialogue;
    // The expected speaker labels, in order.
    std::vector<std::string> speakers;
    // The expected words.
    std::vector<std::string> words;
    // The expected no_dialogue flag.
    bool no_dialogue;
};

class CueDialogueCases : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(CueDialogueCases, DerivesTheseFields) {
    const DialogueCase& expected = GetParam();
    CueDialogue cue = cue_dialogue(expected.text);
    EXPECT_EQ(cue.dialogue, expected.dialogue);
    EXPECT_EQ(cue.speakers, expected.speakers);
    // Each count must equal the size of its list.
    EXPECT_EQ(cue.speaker_count, static_cast<std::int32_t>(expected.speakers.size()));
    EXPECT_EQ(cue.words, expected.words);
    EXPECT_EQ(cue.word_count, static_cast<std::int32_t>(expected.words.size()));
    EXPECT_EQ(cue.no_dialogue, expected.no_dialogue);
}

// A speaker is a space-separated token ending in ':' with something before it, and only the last
// ':' goes, so "d::" gives "d:". ":" alone and "BOB:\tHi" stay as text because only spaces
// separate tokens. Brackets nest, and a stray ")" or ">" is kept, while an unclosed "(" removes
// the rest. A run of white space keeps its first byte, so "\t\t " becomes "\t", and the outer runs
// are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CueDialogueCases,
    ::testing::Values(
        DialogueCase{"", "", {}, {},true},
        DialogueCase{" ", "", {}, {},true},
        DialogueCase{":", ":", {}, {":"},false},
        DialogueCase{"a:", "", {"a"}, {},true},
        DialogueCase{" : ", ":", {}, {":"},false},
        DialogueCase{"JOHN:", "", {"JOHN"}, {},true},
        DialogueCase{"JOHN: MARY:", "", {"JOHN", "MARY"}, {},true},
        DialogueCase{"  A:  b:c  d::  ", "b:c", {"A", "d:"}, {"b:c"},false},
        DialogueCase{"(x) <y> z", "z", {}, {"z"},false},
        DialogueCase{"((a) b) c)", "c)", {}, {"c)"},false},
        DialogueCase{"<<a>b> c> d", "c> d", {}, {"c>", "d"},false},
        DialogueCase{")(", ")", {}, {")"},false},
        DialogueCase{"x\t\t y \t z\v", "x\ty z", {}, {"x\ty", "z"},false},
        DialogueCase{"\f\fword\f", "word", {}, {"word"},false},
        DialogueCase{"BOB:\tHi", "BOB:\tHi", {}, {"BOB:\tHi"},false},
        DialogueCase{"Hi BOB:", "Hi", {"BOB"}, {"Hi"},false},
        DialogueCase{"  lead and trail  ", "lead and trail", {}, {"lead", "and", "trail"},false},
        DialogueCase{"a ( b ) c", "a c", {}, {"a", "c"},false},
        DialogueCase{"<i>-</i> SAM: (off) - Yes.", "- - Yes.", {"SAM"}, {"-", "-", "Yes."},false},
        DialogueCase{"tab:\tend:", "", {"tab:\tend"}, {},true},
        DialogueCase{"a  :  b", "a : b", {}, {"a", ":", "b"},false},
        DialogueCase{"ÉMILE: ça va", "ça va", {"ÉMILE"}, {"ça", "va"},false}));

}  // namespace
}  // namespace modify_subs
