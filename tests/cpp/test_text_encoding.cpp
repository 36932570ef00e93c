// Deciding a file's text encoding, decoding it to UTF-8 and encoding a result back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "io/text_encoding.hpp"

namespace {

using namespace modify_subs;
using namespace std::string_literals;

// The UTF-8 bytes of U+FFFD, the replacement character that the decoders write once for each
// malformed unit in the tables below.
const std::string FFFD = "\xEF\xBF\xBD";

// Names each instance of a parameterized test after its case's name field, so a failing row is
// reported by name and not by index. The subtitle, encode and words tables use it, so their names
// must be unique within a table and use only letters, digits and underscores.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) { return param.param.name; }

// Encodings used as inputs and expected values below. The Unicode forms carry an empty code page;
// only the LEGACY form carries a charset name, such as the two Windows pages.
const TextEncoding UTF8_FILE{EncodingForm::UTF8, ""};
const TextEncoding BYTES_FILE{EncodingForm::BYTES, ""};
const TextEncoding UTF16LE_FILE{EncodingForm::UTF16LE, ""};
const TextEncoding WINDOWS_1252{EncodingForm::LEGACY, "WINDOWS-1252"};
const TextEncoding WINDOWS_1251{EncodingForm::LEGACY, "WINDOWS-1251"};
// Four bytes in UTF-8. That is one unit in UTF-32 and two units in UTF-16, which is why the size
// checks below count it twice for UTF-16.
const std::string GRINNING = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16

// One row of the UTF-16 and UTF-32 tables: raw code-unit bytes, their byte order, and the UTF-8
// the decoder must give. Rows use the s suffix so that embedded NUL bytes stay in the string; a
// plain literal would end at the first NUL.
struct UnitCase {
    std::string units;
    bool big_endian;
    std::string utf8;
};

class Utf16Decoding : public ::testing::TestWithParam<UnitCase> {};

// Each row is decoded once. The expected UTF-8 shows both which characters are kept and where a
// replacement stands, so a decoder that drops a bad unit, or swallows the unit after it, fails.
TEST_P(Utf16Decoding, GivesOneReplacementPerMalformedUnit) {
    EXPECT_EQ(decode_utf16(GetParam().units, GetParam().big_endian), GetParam().utf8);
}

// The first rows are well formed: BMP text in both byte orders, a NUL unit that must come out as a
// NUL byte, and a surrogate pair in both orders. After them come the malformed ones.
INSTANTIATE_TEST_SUITE_P(Table, Utf16Decoding, ::testing::Values(
    UnitCase{"", false, ""},
    UnitCase{"A\0\xE9\0"s, false, "A\xC3\xA9"},
    UnitCase{"\0A\x30\x42"s, true, "A\xE3\x81\x82"},
    UnitCase{"\0\0"s, false, "\0"s},
    UnitCase{"\x3D\xD8\x00\xDE"s, false, GRINNING},
    UnitCase{"\xD8\x3D\xDE\x00"s, true, GRINNING},
    // Unpaired surrogates: a high one at the end, before a letter, before another high one.
    UnitCase{"A\0\x3D\xD8"s, false, "A" + FFFD},
    UnitCase{"\x3D\xD8" "A\0"s, false, FFFD + "A"},
    UnitCase{"\x3D\xD8\x3D\xD8\x00\xDE"s, false, FFFD + GRINNING},
    UnitCase{"\x00\xDE" "A\0"s, false, FFFD + "A"},
    UnitCase{"\x00\xDE\x3D\xD8"s, false, FFFD + FFFD},
    // An odd byte at the end is one incomplete unit, also right after an unpaired high one.
    UnitCase{"A\0B"s, false, "A" + FFFD},
    UnitCase{"\x3D\xD8\x00"s, false, FFFD + FFFD},
    UnitCase{"\xD8", true, FFFD}));

class Utf32Decoding : public ::testing::TestWithParam<UnitCase> {};

// A value becomes U+FFFD when it is a surrogate or lies above U+10FFFF; noncharacters pass
// through.
TEST_P(Utf32Decoding, GivesOneReplacementPerValueThatIsNoCharacter) {
    EXPECT_EQ(decode_utf32(GetParam().units, GetParam().big_endian), GetParam().utf8);
}

// One replacement per four-byte unit: "\xFF\xFF\xFF\xFF" is a single bad value giving one FFFD,
// and decoding resumes at the next unit boundary with "A". The two-byte big-endian row is a lone
// incomplete unit.
INSTANTIATE_TEST_SUITE_P(Table, Utf32Decoding, ::testing::Values(
    UnitCase{"", false, ""},
    UnitCase{"A\0\0\0"s, false, "A"},
    UnitCase{"\0\x01\xF6\x00"s, true, GRINNING},
    UnitCase{"\xFE\xFF\0\0"s, false, "\xEF\xBF\xBE"},         // a noncharacter is a character
    UnitCase{"\xFF\xFF\x10\0"s, false, "\xF4\x8F\xBF\xBF"},   // U+10FFFF
    UnitCase{"\0\xD8\0\0"s, false, FFFD},                     // a surrogate
    UnitCase{"\0\0\x11\0"s, false, FFFD},                     // U+110000
    UnitCase{"\xFF\xFF\xFF\xFF" "A\0\0\0"s, false, FFFD + "A"},
    // One replacement for the incomplete unit at the end, however many of its bytes are there.
    UnitCase{"A\0\0\0" "B"s, false, "A" + FFFD},
    UnitCase{"A\0\0\0" "B\0\0"s, false, "A" + FFFD},
    UnitCase{"\0\0"s, true, FFFD}));

// The text mixes one-, two-, three- and four-byte UTF-8 sequences with an embedded NUL, built with
// s so that the NUL is kept: six code points in all.
TEST(UnitEncoding, WellFormedUnitsSurviveDecodingAndEncoding) {
    for (bool big_endian : {false, true}) {
        std::string text = "A\xC3\xA9\xE3\x81\x82" + GRINNING + "\0z"s;
        std::optional<std::string> utf16 = encode_utf16(text, big_endian);
        std::optional<std::string> utf32 = encode_utf32(text, big_endian);
        // Asserts, not expects, so an empty optional is never dereferenced below.
        ASSERT_TRUE(utf16 && utf32);
        // Six code points, one of which needs a surrogate pair: 2 × 7 = 14 bytes.
        EXPECT_EQ(utf16->size(), 2u * 7);  // the pair takes two units
        // Six code points at four bytes each: 24 bytes.
        EXPECT_EQ(utf32->size(), 4u * 6);
        EXPECT_EQ(decode_utf16(*utf16, big_endian), text);
        EXPECT_EQ(decode_utf32(*utf32, big_endian), text);
    }
    // Exact bytes: low byte first in each unit, high surrogate before low. No byte order mark is
    // written here; the mark appears only in encode_text's output in the Encoding table.
    EXPECT_EQ(encode_utf16("A" + GRINNING, false), "A\0\x3D\xD8\x00\xDE"s);
    EXPECT_EQ(encode_utf32("A", true), "\0\0\0A"s);
}

// Invalid UTF-8: a truncated sequence, a stray continuation byte, an overlong two-byte form, an
// encoded surrogate, a value above U+10FFFF, an overlong three-byte form, and a byte never used in
// UTF-8.
TEST(UnitEncoding, BytesThatAreNotUtf8CannotBeEncoded) {
    for (const std::string& bad : {"\xC3"s, "a\x80"s, "\xC0\xAF"s, "\xED\xA0\x80"s,
                                   "\xF4\x90\x80\x80"s, "\xE0\x9F\xBF"s, "\xFF"s}) {
        // Both encoders give an empty optional rather than partial output.
        EXPECT_FALSE(encode_utf16(bad, false)) << bad;
        EXPECT_FALSE(encode_utf32(bad, true)) << bad;
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
        // Past the eight-byte ASCII runs, too.
        EXPECT_FALSE(is_valid_utf8("0123456789abcdefg" + bad)) << bad;
    }
    // Accepted inputs include the empty text, a NUL, the largest code point U+10FFFF, and the
    // UTF-8 byte order mark, which counts as ordinary valid UTF-8.
    for (const std::string& good : {""s, "plain ascii, long enough for two runs"s, "\0"s,
                                    "\xC3\xA9"s, "0123456789\xE2\x82\xAC"s, GRINNING,
                                    "\xF4\x8F\xBF\xBF"s, "\xEF\xBB\xBF"s}) {
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    }
}

// --- iconv ------------------------------------------------------------------------------------

TEST(ConvertEncoding, FailsRatherThanSubstitute) {
    // Every failure gives an empty optional rather than an exception or substituted characters: an
    // unknown charset name, a byte the page does not define, input that ends mid-character, and a
    // character the target lacks.
    EXPECT_FALSE(convert_encoding("abc", "NO-SUCH-CHARSET", "UTF-8"));
    EXPECT_FALSE(convert_encoding("\x81", "WINDOWS-1252", "UTF-8"));    // undefined in the page
    EXPECT_FALSE(convert_encoding("\x82", "CP932", "UTF-8"));           // cut short at the end
    EXPECT_FALSE(convert_encoding("\xD0\xB6", "UTF-8", "WINDOWS-1252"));  // no Cyrillic in it
    // Empty input converts to an engaged, empty string, which must be kept distinct from failure.
    EXPECT_EQ(convert_encoding("", "WINDOWS-1252", "UTF-8"), "");
}

TEST(ConvertEncoding, GrowsItsOutputAndEndsAStatefulOneInItsInitialState) {
    // Each é doubles in UTF-8: the first guess at the output size holds 10 of them, not 1000.
    for (size_t count : {1u, 10u, 1000u}) {
        // The expected text holds one two-byte UTF-8 sequence per input byte, so 1000 input bytes
        // need 2000 output bytes.
        std::string expected;
        for (size_t i = 0; i < count; ++i) expected += "\xC3\xA9";
        EXPECT_EQ(convert_encoding(std::string(count, '\xE9'), "WINDOWS-1252", "UTF-8"), expected);
    }
    // The trailing escape sequence switches back to ASCII. It is written only when the converter
    // is flushed at the end; without it the output would end in the two-byte mode.
    EXPECT_EQ(convert_encoding("\xE6\x97\xA5", "UTF-8", "ISO-2022-JP"), "\x1B$BF|\x1B(B");
}

// --- Deciding the encoding --------------------------------------------------------------------

struct SubtitleCase {
    // The gtest name of the row.
    const char* name;
    std::string bytes;
    EncodingForm form;
    // Empty for every form except LEGACY.
    std::string code_page;
    // The expected UTF-8, or the input bytes unchanged when the form is BYTES.
    std::string text;
};

class SubtitleDecoding : public ::testing::TestWithParam<SubtitleCase> {};

TEST_P(SubtitleDecoding, DecidesTheEncodingAndDecodes) {
    DecodedText decoded = decode_subtitle_bytes(GetParam().bytes);
    EXPECT_EQ(decoded.encoding.form, GetParam().form);
    EXPECT_EQ(decoded.encoding.code_page, GetParam().code_page);
    EXPECT_EQ(decoded.text, GetParam().text);
}

// Windows-1252 SubRip text, as the windows_1252 row decides it. FRENCH_UTF8 is the same text in
// UTF-8, each high byte becoming a two-byte sequence.
const std::string FRENCH =
    "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9 cr\xE8me, d\xE9j\xE0 vu \xE0 la fran\xE7"
    "aise. \xC9l\xE8ve!\n\n2\n00:00:03,000 --> 00:00:04,000\nGar\xE7on, o\xF9 est la "
    "biblioth\xE8que? \xC7" "a va tr\xE8s bien.\n";
const std::string FRENCH_UTF8 =
    "1\n00:00:01,000 --> 00:00:02,000\nCaf\xC3\xA9 cr\xC3\xA8me, d\xC3\xA9j\xC3\xA0 vu \xC3\xA0 la "
    "fran\xC3\xA7" "aise. \xC3\x89l\xC3\xA8ve!\n\n2\n00:00:03,000 --> 00:00:04,000\nGar\xC3\xA7on, "
    "o\xC3\xB9 est la biblioth\xC3\xA8que? \xC3\x87" "a va tr\xC3\xA8s bien.\n";
// Japanese in CP932; the second byte of 表 is 0x5C, the backslash.
const std::string JAPANESE =
    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD"
    "\x81\x41\x90\xA2\x8A\x45\\N\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\x81\x42\x83\x5C\x83\x74"
    "\x83\x67\x83\x45\x83\x46\x83\x41\x82\xCC\x94\\\x97\xCD\n";
// The UTF-8 form of JAPANESE. The ASCII prefix and the "\N" escape are the same bytes in both,
// while the 0x5C trail bytes inside JAPANESE's characters do not appear here.
const std::string JAPANESE_UTF8 =
    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB"
    "\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81\xE4\xB8\x96\xE7\x95\x8C\\N\xE8\xA1\xA8\xE7\xA4\xBA"
    "\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"
    "\xE3\x82\xA6\xE3\x82\xA7\xE3\x82\xA2\xE3\x81\xAE\xE8\x83\xBD\xE5\x8A\x9B\n";
// Bytes that Windows-1252 leaves undefined: no guess can decode them.
const std::string UNDECODABLE = "1\n00:00:01,000 --> 00:00:02,000\nabc \x81\x8D\x8F\x90\x9D \xE9\n";

// A byte order mark decides the form outright, even when the rest is cut short, as in the odd
// UTF-16LE row. A UTF-8 mark stays in the text, and with one the bytes are passed on unchanged
// even when invalid. Empty input counts as UTF-8. Unmarked input is taken as UTF-8 when valid;
// otherwise a legacy page is guessed. Input that a guess cannot convert (cut short, or holding
// undefined bytes) falls back to BYTES with the text unchanged.
INSTANTIATE_TEST_SUITE_P(Table, SubtitleDecoding, ::testing::Values(
    SubtitleCase{"utf32le", "\xFF\xFE\0\0" "A\0\0\0"s, EncodingForm::UTF32LE, "", "A"},
    SubtitleCase{"utf32be", "\0\0\xFE\xFF\0\0\0A"s, EncodingForm::UTF32BE, "", "A"},
    // The UTF-32LE mark is tested first: it begins with the UTF-16LE mark.
    SubtitleCase{"utf32le_mark_only", "\xFF\xFE\0\0"s, EncodingForm::UTF32LE, "", ""},
    SubtitleCase{"utf16le", "\xFF\xFE" "A\0"s, EncodingForm::UTF16LE, "", "A"},
    SubtitleCase{"utf16be", "\xFE\xFF\0A"s, EncodingForm::UTF16BE, "", "A"},
    SubtitleCase{"utf16le_odd", "\xFF\xFE" "A"s, EncodingForm::UTF16LE, "", FFFD},
    SubtitleCase{"utf8_mark_kept", "\xEF\xBB\xBF" "A"s, EncodingForm::UTF8, "", "\xEF\xBB\xBF" "A"},
    SubtitleCase{"utf8_mark_then_bytes", "\xEF\xBB\xBF\xE9"s, EncodingForm::UTF8, "",
                 "\xEF\xBB\xBF\xE9"},
    SubtitleCase{"empty", "", EncodingForm::UTF8, "", ""},
    SubtitleCase{"utf8", FRENCH_UTF8, EncodingForm::UTF8, "", FRENCH_UTF8},
    SubtitleCase{"windows_1252", FRENCH, EncodingForm::LEGACY, "WINDOWS-1252", FRENCH_UTF8},
    SubtitleCase{"cp932", JAPANESE, EncodingForm::LEGACY, "CP932", JAPANESE_UTF8},
    // ASCII runs go through iconv in pieces; a long one takes several.
    SubtitleCase{"long_ascii_run", FRENCH + std::string(600, 'x') + FRENCH, EncodingForm::LEGACY,
                 "WINDOWS-1252", FRENCH_UTF8 + std::string(600, 'x') + FRENCH_UTF8},
    SubtitleCase{"cp932_cut_short", JAPANESE + JAPANESE + "\x82", EncodingForm::BYTES, "",
                 JAPANESE + JAPANESE + "\x82"},
    SubtitleCase{"undecodable", UNDECODABLE, EncodingForm::BYTES, "", UNDECODABLE}),
    case_name<SubtitleCase>);

// Doubled so the string is well past any small-string storage, so that a move hands over the heap
// buffer itself.
TEST(SubtitleDecoding, Utf8IsHandedOnWithoutACopy) {
    std::string bytes = FRENCH_UTF8 + FRENCH_UTF8;
    // The pointer is taken before the move; equal data pointers below show that the decoded text
    // owns the same buffer and was not copied.
    const char* data = bytes.data();
    DecodedText decoded = decode_subtitle_bytes(std::move(bytes));
    EXPECT_EQ(decoded.text.data(), data);
}

// Both assertions show that detection still names CP932 and that the conversion succeeds, so only
// a round-trip check can reject this guess. The result is BYTES with the input unchanged.
TEST(SubtitleDecoding, AGuessThatDoesNotRoundTripIsNotUsed) {
    // 0xED 0x40 is one of CP932's duplicated kanji: it decodes, but encodes back as 0xFA 0x5C.
    std::string bytes = JAPANESE;
    // Placed before the first "\N" escape, inside the Japanese text.
    bytes.insert(bytes.find("\\N"), "\xED\x40");
    ASSERT_EQ(detect_code_page(bytes), "CP932");
    ASSERT_TRUE(convert_encoding(bytes, "CP932", "UTF-8"));
    DecodedText decoded = decode_subtitle_bytes(bytes);
    EXPECT_EQ(decoded.encoding.form, EncodingForm::BYTES);
    EXPECT_EQ(decoded.text, bytes);
}

// Detection names the page (366), yet guess_code_page gives nothing, so a detected page is not
// used on its own word.
TEST(SubtitleDecoding, AGuessWhoseAsciiBytesAreNotAsciiIsNotUsed) {
    // ISO-2022-JP switches with escape sequences: its ASCII bytes do not stand for themselves.
    std::optional<std::string> bytes =
        convert_encoding(JAPANESE_UTF8 + JAPANESE_UTF8, "UTF-8", "ISO-2022-JP");
    // The sample itself is made by conversion, so the test stops here if iconv lacks the page.
    ASSERT_TRUE(bytes);
    ASSERT_EQ(detect_code_page(*bytes), "ISO-2022-JP");
    EXPECT_FALSE(guess_code_page(*bytes));
}

// --- Writing a result back --------------------------------------------------------------------

struct EncodeCase {
    // One row: the target encoding, the UTF-8 text handed in, and the exact bytes expected out.
    const char* name;
    TextEncoding encoding;
    std::string utf8;
    std::string bytes;
};

class Encoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encoding, WritesTheInputsEncodingOrUtf8WithAMark) {
    EXPECT_EQ(encode_text(GetParam().utf8, GetParam().encoding), GetParam().bytes);
}

// UTF8 and BYTES pass the text through unchanged, a mark included. Each Unicode form gets its byte
// order mark; an empty text gives only the mark. Text that is not valid UTF-8 cannot go to UTF-16,
// so it is written as UTF-8 with a mark in front. A legacy page converts the whole text or none of
// it.
INSTANTIATE_TEST_SUITE_P(Table, Encoding, ::testing::Values(
    EncodeCase{"utf8", UTF8_FILE, "\xEF\xBB\xBF\xC3\xA9", "\xEF\xBB\xBF\xC3\xA9"},
    EncodeCase{"bytes", BYTES_FILE, "\xE9\xFF", "\xE9\xFF"},
    EncodeCase{"utf16le", UTF16LE_FILE, "A\xC3\xA9", "\xFF\xFE" "A\0\xE9\0"s},
    EncodeCase{"utf16be", TextEncoding{EncodingForm::UTF16BE, ""}, "A\n", "\xFE\xFF\0A\0\n"s},
    EncodeCase{"utf32le", TextEncoding{EncodingForm::UTF32LE, ""}, "A", "\xFF\xFE\0\0" "A\0\0\0"s},
    EncodeCase{"utf32be", TextEncoding{EncodingForm::UTF32BE, ""}, "", "\0\0\xFE\xFF"s},
    EncodeCase{"utf16_bytes_not_utf8", UTF16LE_FILE, "a\xE9", "\xEF\xBB\xBF" "a\xE9"},
    EncodeCase{"windows_1252", WINDOWS_1252, "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9 \x80"},
    // One character the page lacks (Cyrillic zhe) sends the whole text to UTF-8.
    EncodeCase{"windows_1252_lacks", WINDOWS_1252, "Caf\xC3\xA9 \xD0\xB6",
               "\xEF\xBB\xBF" "Caf\xC3\xA9 \xD0\xB6"},
    EncodeCase{"cp932", TextEncoding{EncodingForm::LEGACY, "CP932"}, JAPANESE_UTF8, JAPANESE}),
    case_name<EncodeCase>);

// --- The words file ---------------------------------------------------------------------------

struct WordsCase {
    // One row: the words file's bytes, the encoding already decided for the subtitle file, and the
    // UTF-8 the JSON reader should get.
    const char* name;
    std::string bytes;
    TextEncoding subtitle;
    std::string json;
};

class WordsDecoding : public ::testing::TestWithParam<WordsCase> {};

TEST_P(WordsDecoding, GivesTheJsonReaderUtf8WhereItCan) {
    EXPECT_EQ(decode_words_bytes(GetParam().bytes, GetParam().subtitle), GetParam().json);
}

// "Привет" in Windows-1251: too short for a guess to be sure of.
const std::string RUSSIAN_1251 = "{\"\xCF\xF0\xE8\xE2\xE5\xF2\": \"x\"}";
// The UTF-8 form of the same JSON. It is both the input and the result of the utf8 row, and the
// result of the subtitles_code_page row.
const std::string RUSSIAN = "{\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\": \"x\"}";
// The Windows-1252 subtitle text used as a JSON key: long enough for a guess to name the page.
const std::string FRENCH_WORDS = "{\"" + FRENCH + "\": \"x\"}";
const std::string FRENCH_WORDS_UTF8 = "{\"" + FRENCH_UTF8 + "\": \"x\"}";

// A UTF-16 or UTF-32 mark decides the form whatever the subtitles used, and the mark is not kept;
// a UTF-8 mark stays. Valid UTF-8 is kept even beside Windows-1251 subtitles. Otherwise the
// subtitles' own legacy page is tried first, which decodes the short Russian key that a guess
// could not; then a guess is made. When the subtitles were kept as bytes, the words file is too,
// and bytes that nothing decodes pass unchanged.
INSTANTIATE_TEST_SUITE_P(Table, WordsDecoding, ::testing::Values(
    WordsCase{"utf16le", "\xFF\xFE{\0}\0"s, UTF8_FILE, "{}"},
    WordsCase{"utf16be", "\xFE\xFF\0{\0}"s, UTF8_FILE, "{}"},
    WordsCase{"utf32le", "\xFF\xFE\0\0{\0\0\0"s, UTF8_FILE, "{"},
    WordsCase{"utf32be", "\0\0\xFE\xFF\0\0\0}"s, UTF8_FILE, "}"},
    WordsCase{"utf8_mark", "\xEF\xBB\xBF{}", UTF8_FILE, "\xEF\xBB\xBF{}"},
    WordsCase{"utf8", RUSSIAN, WINDOWS_1251, RUSSIAN},
    WordsCase{"subtitles_code_page", RUSSIAN_1251, WINDOWS_1251, RUSSIAN},
    WordsCase{"guessed", FRENCH_WORDS, UTF8_FILE, FRENCH_WORDS_UTF8},
    WordsCase{"guessed_after_utf16_subtitles", FRENCH_WORDS, UTF16LE_FILE,
              FRENCH_WORDS_UTF8},
    // The subtitle file's bytes were kept as they are: so are the words file's, and they match.
    WordsCase{"undecoded_subtitles", FRENCH_WORDS, BYTES_FILE, FRENCH_WORDS},
    WordsCase{"nothing_fits", "{\"\x81\": \"x\"}", UTF8_FILE, "{\"\x81\": \"x\"}"}),
    case_name<WordsCase>);

}  // namespace
