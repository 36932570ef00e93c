#include "ass/dialogue_fields.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using modify_subs::dialogue_text_offset;

constexpr std::size_t NOT_FOUND = std::string_view::npos;
constexpr std::string_view TEN_FIELDS =
    " Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";

struct OffsetCase {
    const char* name;
    std::string_view format_fields;
    std::string_view dialogue_fields;
    std::size_t expected;  // NOT_FOUND, or an offset (FULL for the full length)
};

constexpr std::size_t FULL = NOT_FOUND - 1;  // stands for dialogue_fields.size()

class DialogueTextOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(DialogueTextOffset, FindsTextField) {
    const OffsetCase& c = GetParam();
    std::size_t expected = c.expected == FULL ? c.dialogue_fields.size() : c.expected;
    EXPECT_EQ(dialogue_text_offset(c.format_fields, c.dialogue_fields), expected)
        << "format [" << c.format_fields << "] dialogue [" << c.dialogue_fields << "]";
}

// c = 9 commas in TEN_FIELDS; k = commas in the dialogue text.
const OffsetCase CASES[] = {
    // k >= c: just after the c-th comma; commas in the text are not counted.
    {"comma_inside_text", TEN_FIELDS, " 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello, world", 41},
    {"exactly_c_commas", TEN_FIELDS, "0,1,2,3,4,5,6,7,8,text", 18},
    {"ends_after_cth_comma", TEN_FIELDS, "0,1,2,3,4,5,6,7,8,", FULL},
    {"all_fields_empty", TEN_FIELDS, ",,,,,,,,,", FULL},
    {"all_fields_empty_then_text", TEN_FIELDS, ",,,,,,,,,a,b", 9},
    {"text_is_a_cr", TEN_FIELDS, "0,1,2,3,4,5,6,7,8,\r", 18},
    // k = c - 1: an empty Text field.
    {"eight_commas", TEN_FIELDS, "0,1,2,3,4,5,6,7,8", FULL},
    {"eight_commas_trailing", TEN_FIELDS, "0,1,2,3,4,5,6,7,", FULL},
    // k = c - 2: the full length unless the text is empty or ends in a comma.
    {"seven_commas", TEN_FIELDS, "0,1,2,3,4,5,6,7", FULL},
    {"seven_commas_trailing", TEN_FIELDS, "0,1,2,3,4,5,6,", NOT_FOUND},
    // k <= c - 3: not found.
    {"six_commas", TEN_FIELDS, "0,1,2,3,4,5,6", NOT_FOUND},
    {"no_commas", TEN_FIELDS, "text", NOT_FOUND},
    {"empty_dialogue_ten_fields", TEN_FIELDS, "", NOT_FOUND},
    // c = 0: never found.
    {"empty_format", "", "0,1,2,Hello", NOT_FOUND},
    {"empty_format_empty_dialogue", "", "", NOT_FOUND},
    {"format_without_commas", " Text", "Hello", NOT_FOUND},
    // c = 1.
    {"one_comma_empty_dialogue", "Start, Text", "", 0},
    {"one_comma_first_comma", "Start, Text", "1,Hello, world", 2},
    {"one_comma_leading_comma", "Start, Text", ",Hello", 1},
    {"one_comma_no_comma", "Start, Text", "Hello", FULL},
    {"one_comma_only_comma", "Start, Text", ",", FULL},
    // c = 2.
    {"two_commas_empty_dialogue", "a,b,c", "", NOT_FOUND},
    {"two_commas_lone_field", "a,b,c", "x", FULL},
    {"two_commas_lone_comma", "a,b,c", ",", FULL},
    {"two_commas_two_commas_trailing", "a,b,c", "x,,", FULL},
    {"two_commas_one_comma", "a,b,c", "x,", FULL},
    {"two_commas", "a,b,c", "x,y,z", 4},
    // Bytes other than commas are opaque, NUL included.
    {"nul_bytes", std::string_view("a\0,b", 4), std::string_view("\0,\0z", 4), 2},
};

INSTANTIATE_TEST_SUITE_P(ResultTable, DialogueTextOffset, ::testing::ValuesIn(CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DialogueTextOffsetLong, ThousandsOfFields) {
    std::string format(5000, ',');
    std::string dialogue(6000, ',');
    EXPECT_EQ(dialogue_text_offset(format, dialogue), 5000u);
    EXPECT_EQ(dialogue_text_offset(format, std::string(100, ',')), NOT_FOUND);
    EXPECT_EQ(dialogue_text_offset("", dialogue), NOT_FOUND);
}

}  // namespace
