// The WebVTT reading (the W3C parser's signature, timestamp and block rules) and the rewrite,
// table by table, on in-memory texts.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vtt/vtt_reader.hpp"
#include "vtt/vtt_rewrite.hpp"

namespace modify_subs {
namespace {

using namespace std::string_literals;

// ---- signature ---------------------------------------------------------------------------

TEST(WebVttSignature, IsWebVttThenTheEndALineEndABlankOrATab) {
    // A whole text and whether it begins with the WebVTT signature.
    struct Case {
        std::string text;
        bool expected;
    };
    // After WEBVTT, the end of the text, LF, CR LF, CR, a blank or a tab is accepted. Any other
    // next byte, including a form feed or a NUL, is refused, as are lower case, a shortened word,
    // anything before it and a second byte order mark. One UTF-8 mark before it is allowed.
    const std::vector<Case> cases = {
        {"WEBVTT", true},
        {"WEBVTT\n", true},
        {"WEBVTT\r\n", true},
        {"WEBVTT\r", true},
        {"WEBVTT - a title\n", true},
        {"WEBVTT\ttitle", true},
        {"\xEF\xBB\xBFWEBVTT\n", true},
        {"WEBVTTX\n", false},
        {"WEBVTT-\n", false},
        {"WEBVTT\f", false},
        {"WEBVTT\0\n"s, false},
        {"webvtt\n", false},
        {"WEBVT", false},
        {"", false},
        {" WEBVTT\n", false},
        {"\nWEBVTT\n", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBFWEBVTT\n", false},
    };
    // Both the standalone check and read are tested, so they agree: read gives no document exactly
    // when the signature is missing.
    for (const Case& c : cases) {
        EXPECT_EQ(has_webvtt_signature(c.text), c.expected) << c.text;
        EXPECT_EQ(WebVttDocument::read(c.text).has_value(), c.expected) << c.text;
    }
}

// ---- timestamps and timing lines ---------------------------------------------------------

TEST(WebVttTimestamp, FollowsTheW3cParser) {
    // One timestamp text, whether it reads, and where the position must stand afterwards.
    struct Case {
        std::string text;
        bool valid;
        // Zero on failure: the position must be where it started.
        std::size_t end;  // where the position is left when valid
    };
    // Two forms are read: mm:ss.ttt, and hours:mm:ss.ttt with hours of any width. A first field
    // that is over 59 or not two digits is taken as hours, so a third field becomes due. Minutes
    // or seconds over 59 fail, and the fraction needs a dot and exactly three digits. Reading
    // stops after the fraction: "123:02:03.456 x" ends at 13, before the blank, leaving the rest
    // to the caller.
    const std::vector<Case> cases = {
        {"00:01.000", true, 9},
        {"59:59.999", true, 9},
        {"01:02:03.456", true, 12},
        {"1:02:03.456", true, 11},          // hours need no fixed width
        {"123:02:03.456 x", true, 13},
        {"00:00:00.000-->", true, 12},
        {"00:01.000abc", true, 9},
        {"60:00.000", false, 0},            // over 59: hours, and then a third field is due
        {"60:00:00.000", true, 12},
        {"00:60.000", false, 0},
        {"00:00:60.000", false, 0},
        {"00:60:00.000", false, 0},
        {"0:00.000", false, 0},             // one digit: hours, no third field
        {"00:0.000", false, 0},
        {"00:000.000", false, 0},
        {"00:00.00", false, 0},
        {"00:00.0000", false, 0},
        {"00:00,000", false, 0},            // SubRip's comma
        {"00:00:00,000", false, 0},
        {"00:00", false, 0},
        {"00:00.", false, 0},
        {"-0:00.000", false, 0},
        {" 00:00.000", false, 0},
        {"", false, 0},
        {"\xEF\xBC\x90\xEF\xBC\x90:00.000", false, 0},  // fullwidth digits are not ASCII digits
    };
    for (const Case& c : cases) {
        // Each case starts from the beginning of its text.
        std::size_t position = 0;
        EXPECT_EQ(read_webvtt_timestamp(c.text, position), c.valid) << c.text;
        EXPECT_EQ(position, c.end) << c.text;
    }
}

TEST(WebVttTimingLine, TimestampsAroundAnArrowWithSettingsAfter) {
    struct Case {
        std::string line;
        bool valid;
    };
    // Space, tab and form feed are allowed around the arrow. Anything between the start timestamp
    // and the arrow, or before the start, fails the line. The arrow must be exactly "-->" and an
    // end timestamp is required. Whatever follows the end timestamp is settings, so it never fails
    // the line, even a second arrow.
    const std::vector<Case> cases = {
        {"00:01.000 --> 00:02.000", true},
        {"00:01.000-->00:02.000", true},
        {" \t\f00:01.000 \t --> \f00:02.000", true},
        {"00:00:01.000 --> 00:02.000 align:start position:10%", true},
        {"00:01.000 --> 00:02.000garbage", true},  // the settings parse never fails
        {"00:02.000 --> 00:01.000", true},         // the end before the start is still a cue
        {"00:01.000 -> 00:02.000", false},
        {"00:01.000 - -> 00:02.000", false},
        {"00:01.000 --> ", false},
        {"00:01.000 -->", false},
        {"--> 00:02.000", false},
        {"x 00:01.000 --> 00:02.000", false},
        {"00:01.000 x --> 00:02.000", false},
        {"00:01,000 --> 00:02,000", false},
        {"00:01.000 --> 00:02.000 --> 00:03.000", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_webvtt_timing_line(c.line), c.valid) << c.line;
}

// ---- blocks and cues ---------------------------------------------------------------------

struct ReadCase {
    // The texts of the cues a browser would show, in order, with each line end inside a payload
    // read as "\n".
    const char* name;
    std::string text;
    std::vector<std::string> cue_texts;
};

class ReadWebVtt : public ::testing::TestWithParam<ReadCase> {};

// Each row begins with a valid signature, so read must give a document. The views are copied into
// strings so they can be compared with the expected vector.
TEST_P(ReadWebVtt, FindsTheCuesABrowserFinds) {
    std::optional<WebVttDocument> document = WebVttDocument::read(GetParam().text);
    ASSERT_TRUE(document);
    std::vector<std::string> texts;
    for (std::string_view text : webvtt_cue_texts(*document)) texts.emplace_back(text);
    EXPECT_EQ(texts, GetParam().cue_texts);
}

// Two valid timing lines shared by the tables below.
const char* const T1 = "00:01.000 --> 00:02.000";
const char* const T2 = "00:03.000 --> 00:04.000";

// Puts line_end between the parts and none after the last, so a trailing "" part gives the text a
// final line end: lines({"a", "b", ""}) is "a\nb\n".
std::string lines(std::vector<std::string> parts, std::string line_end = "\n") {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? line_end : "") + parts[i];
    return text;
}

// The rows cover the header and its end, blocks that are not cues, arrow lines that end one block
// and start the next, timing lines that fail and take their block with them (three blocks, no
// cues), empty and blank lines, every mix of line ends, and payload bytes kept as written: tags,
// character references and NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWebVtt,
    ::testing::Values(
        ReadCase{"SignatureOnly", "WEBVTT", {}},
        ReadCase{"SignatureAndLineEnd", "WEBVTT\n", {}},
        ReadCase{"CueWithAndWithoutIdentifier",
                 lines({"WEBVTT", "", "intro", T1, "Hello", "there", "", T2, "Bye", ""}),
                 {"Hello\nthere", "Bye"}},
        ReadCase{"HeaderTextAndTimestampMap",
                 lines({"WEBVTT - title", "X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000",
                        "Kind: captions", "", T1, "a"}),
                 {"a"}},
        // The W3C parser leaves a header line holding "-->" to start the first block.
        ReadCase{"ArrowLineEndsTheHeader", lines({"WEBVTT", "Kind: captions", T1, "a"}), {"a"}},
        ReadCase{"CueRightAfterTheSignature", lines({"WEBVTT", T1, "a"}), {"a"}},
        ReadCase{"SignatureLineHoldingAnArrowIsNoCue",
                 lines({"WEBVTT 00:01.000 --> 00:02.000", "", T2, "b"}), {"b"}},
        ReadCase{"NoteStyleAndRegionBlocksAreNoCues",
                 lines({"WEBVTT", "", "STYLE", "::cue { color: lime }", "", "REGION",
                        "id:fred width:40%", "", "NOTE a comment", "on two lines", "", T1, "a",
                        "", "NOTE", "after", "", T2, "b"}),
                 {"a", "b"}},
        // As the W3C parser reads it: a first line without "-->" is an identifier, whatever it
        // says.
        ReadCase{"NoteLineBeforeTimingsIsAnIdentifier", lines({"WEBVTT", "", "NOTE", T1, "a"}),
                 {"a"}},
        ReadCase{"ArrowLineEndsThePayloadAndStartsTheNextCue",
                 lines({"WEBVTT", "", T1, "a", T2, "b"}), {"a", "b"}},
        ReadCase{"ArrowLineThatIsNoTimingEndsThePayload",
                 lines({"WEBVTT", "", T1, "a", "x --> y", "b", "", T2, "c"}), {"a", "c"}},
        ReadCase{"ArrowLineEndsANoteBlock",
                 lines({"WEBVTT", "", "NOTE", "text", T1, "a"}), {"a"}},
        ReadCase{"TimingsThatDoNotParse",
                 lines({"WEBVTT", "", "00:01,000 --> 00:02,000", "a", "", "id",
                        "00:01.000 -> 00:02.000", "b", "", "id", "1:00.000 --> 00:02.000", "c"}),
                 {}},
        ReadCase{"BadTimingsThenGoodOnes",
                 lines({"WEBVTT", "", "bad --> x", T1, "a", "", "id", "bad -->", T2, "b"}),
                 {"a", "b"}},
        ReadCase{"ThirdLineTimingsStartTheNextBlock",
                 lines({"WEBVTT", "", "one", "two", T1, "a"}), {"a"}},
        ReadCase{"LineOfBlanksIsNotEmpty", lines({"WEBVTT", "", T1, "a", " \t", "b"}),
                 {"a\n \t\nb"}},
        ReadCase{"CueWithoutPayload", lines({"WEBVTT", "", T1, "", T2, "b"}), {"", "b"}},
        ReadCase{"TimingLineEndsTheFile", lines({"WEBVTT", "", T1}), {""}},
        ReadCase{"ManyEmptyLinesBetweenBlocks",
                 lines({"WEBVTT", "", "", "", T1, "a", "", "", "", T2, "b", "", ""}), {"a", "b"}},
        ReadCase{"CrLf", lines({"WEBVTT", "", T1, "a", "b", "", T2, "c", ""}, "\r\n"),
                 {"a\nb", "c"}},
        ReadCase{"CrOnly", lines({"WEBVTT", "", T1, "a", "b", "", T2, "c", ""}, "\r"),
                 {"a\nb", "c"}},
        ReadCase{"MixedLineEnds",
                 "WEBVTT\r\n\r" + std::string(T1) + "\na\r\nb\rc\n\r\n" + T2 + "\rd",
                 {"a\nb\nc", "d"}},
        // CR CR LF is a CR and then a CR LF: two line ends, so an empty line.
        ReadCase{"CrThenCrLfIsAnEmptyLine",
                 "WEBVTT\n\n" + std::string(T1) + "\na\r\r\nb", {"a"}},
        ReadCase{"TagsAndReferencesStay",
                 lines({"WEBVTT", "", T1 + " align:start"s, "<v Mary>Hi &amp; <i>bye</i>",
                        "<c.yellow>x</c> <00:01.500>y"}),
                 {"<v Mary>Hi &amp; <i>bye</i>\n<c.yellow>x</c> <00:01.500>y"}},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBFWEBVTT\n\n" + std::string(T1) + "\na", {"a"}},
        ReadCase{"NulBytesStayInTheText", lines({"WEBVTT", "", T1, "a\0b"s}), {"a\0b"s}}),
    [](const ::testing::TestParamInfo<ReadCase>& param_info) {
        // The row's name; it must be unique within the table.
        return std::string(param_info.param.name);
    });

// Four cues: the first's timing line ends in a lone CR and its payload holds a CR LF; the second
// has no payload; the third's payload is ended by the next timing line; the fourth's timing line
// ends the file.
TEST(ReadWebVtt, CueBytesAndLineEnds) {
    // Each cue's range is its payload in the text; the line end is its timing line's, or the
    // one before it when the timing line ends the file.
    std::string text = "WEBVTT\r\n\r\n"s + T1 + "\rab\r\ncd\n\n" + T1 + "\n\n" + T2 + "\r\n" +
                       T1;
    std::optional<WebVttDocument> document = WebVttDocument::read(text);
    ASSERT_TRUE(document);
    const std::vector<WebVttCue>& cues = document->cues();
    ASSERT_EQ(cues.size(), 4u);
    // The range covers the raw payload bytes, so the CR LF stays.
    EXPECT_EQ(text.substr(cues[0].text_begin, cues[0].text_end - cues[0].text_begin), "ab\r\ncd");
    EXPECT_EQ(cues[0].line_end, "\r");
    // cue_text gives the payload with each line end as "\n".
    EXPECT_EQ(document->cue_text(cues[0]), "ab\ncd");
    // Without payload: the empty place at the end of the timing line.
    std::size_t second_timing_end = text.find(T1, 20) + std::string_view(T1).size();
    // An empty range at the end of the timing line, before its line end.
    EXPECT_EQ(cues[1].text_begin, second_timing_end);
    EXPECT_EQ(cues[1].text_end, second_timing_end);
    EXPECT_EQ(cues[1].line_end, "\n");
    EXPECT_EQ(cues[2].line_end, "\r\n");
    // The last timing line ends the file, so its empty payload range starts at text.size(), and it
    // takes the CR LF before it as its line end.
    EXPECT_EQ(cues[3].text_begin, text.size());
    EXPECT_EQ(cues[3].line_end, "\r\n");
}

// ---- rewrite -----------------------------------------------------------------------------

struct RewriteCase {
    const char* name;
    std::string text;
    // Given with any line ends; the rewrite chooses the ones it writes.
    std::vector<std::string> replaced;  // one per cue
    std::string expected;
};

class RewriteWebVtt : public ::testing::TestWithParam<RewriteCase> {};

// next_cue is called once per cue, in the order of cues(); the size assertion makes the counts
// match. changed() must be true exactly when the output differs from the input, and finish() gives
// the whole text.
TEST_P(RewriteWebVtt, WritesOnlyTheChangedTexts) {
    std::optional<WebVttDocument> document = WebVttDocument::read(GetParam().text);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->cues().size(), GetParam().replaced.size());
    WebVttRewrite rewrite(*document);
    for (const std::string& text : GetParam().replaced) rewrite.next_cue(text);
    EXPECT_EQ(rewrite.changed(), GetParam().expected != GetParam().text);
    std::string output = rewrite.finish();
    EXPECT_EQ(output, GetParam().expected);
    // Read again, the rewrite has the same cues.
    std::optional<WebVttDocument> again = WebVttDocument::read(output);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cues().size(), document->cues().size());
}

// An unchanged text is copied byte for byte. A changed one is joined with its timing line's line
// end: "1\n2" after a CR LF timing line becomes "1\r\n2", and "3\r\n4" after a CR one becomes
// "3\r4". Empty lines in a value are dropped, since they would end the cue. The ">" of each "-->"
// is escaped, so "--->>--" becomes "---&gt;>--". A cue without payload gets its text on a new
// line, and a text made empty leaves only the timing line.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteWebVtt,
    ::testing::Values(
        RewriteCase{"UnchangedTextsCopiedAsRead",
                    "WEBVTT\r\n\r\n"s + T1 + "\r\na\r\nb\r\n",
                    {"a\nb"},
                    "WEBVTT\r\n\r\n"s + T1 + "\r\na\r\nb\r\n"},
        RewriteCase{"OnlyTheChangedCue",
                    lines({"WEBVTT", "", "NOTE a", "", T1, "a", "", T2, "b", ""}),
                    {"a", "B"},
                    lines({"WEBVTT", "", "NOTE a", "", T1, "a", "", T2, "B", ""})},
        RewriteCase{"JoinedWithTheTimingLinesLineEnd",
                    "WEBVTT\n\n"s + T1 + "\r\nx\ny\n\n" + T2 + "\rz\r",
                    {"1\n2", "3\r\n4"},
                    "WEBVTT\n\n"s + T1 + "\r\n1\r\n2\n\n" + T2 + "\r3\r4\r"},
        RewriteCase{"EmptyLinesInAValueAreDropped",
                    lines({"WEBVTT", "", T1, "a", "", T2, "b"}),
                    {"\nx\n\ny\r\n\r\n\rz\n", "b"},
                    lines({"WEBVTT", "", T1, "x", "y", "z", "", T2, "b"})},
        RewriteCase{"ArrowsInAValueAreEscaped",
                    lines({"WEBVTT", "", T1, "a", "", T2, "b"}),
                    {"x --> y\n" + std::string(T2), "--->>--"},
                    lines({"WEBVTT", "", T1, "x --&gt; y", "00:03.000 --&gt; 00:04.000", "", T2,
                           "---&gt;>--"})},
        RewriteCase{"PayloadEndedByAnArrowLine",
                    lines({"WEBVTT", "", T1, "a", T2, "b"}),
                    {"x\n\ny", "b"},
                    lines({"WEBVTT", "", T1, "x", "y", T2, "b"})},
        RewriteCase{"TextOfACueWithoutPayloadGoesOnALineOfItsOwn",
                    lines({"WEBVTT", "", T1, "", T2, ""}, "\r\n"),
                    {"x", ""},
                    lines({"WEBVTT", "", T1, "x", "", T2, ""}, "\r\n")},
        RewriteCase{"TimingLineEndingTheFileGetsTheLineEndBeforeIt",
                    lines({"WEBVTT", "", T1}, "\r"),
                    {"x\ny"},
                    lines({"WEBVTT", "", T1, "x", "y"}, "\r")},
        RewriteCase{"ATextMadeEmptyLeavesItsCueWithoutPayload",
                    lines({"WEBVTT", "", T1, "a", "b", "", T2, "c"}),
                    {"\n\n", ""},
                    lines({"WEBVTT", "", T1, "", "", T2, ""})}),
    [](const ::testing::TestParamInfo<RewriteCase>& param_info) {
        // The row's name; it must be unique within the table.
        return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace modify_subs
