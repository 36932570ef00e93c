// find_key_by_string: exact byte comparison over the "honorifics" category only.
#include "core/honorific_lookup.hpp"

#include <gtest/gtest.h>

#include <string>

namespace modify_subs {
namespace {

using namespace std::string_literals;

// Category, then entry key, then named lists of items; only the honorifics category should be
// searched. It holds a repeated item, an empty item, an empty key, NUL bytes inside a list name
// and an item (kept by the s suffix), and a multi-byte key.
const HonorificTable TABLE = {
    {"honorifics",
     {
         {"ichiro", {{"suffixes", {"san", "sama", "san"}}, {"prefixes", {"o"}}}},
         {"hanako", {{"nicknames", {"hana", ""}}, {"suffixes", {"chan"}}}},
         {"", {{"titles", {"sensei"}}}},
         {"nul", {{"bytes\0x"s, {"a\0b"s}}}},
         {"\xc3\xa9t\xc3\xa9", {{"suffixes", {"\xe2\x80\x94"}}}},
     }},
    {"other", {{"taro", {{"suffixes", {"kun"}}}}}},
    {"Honorifics", {{"jiro", {{"suffixes", {"dono"}}}}}},
};

// An empty expected key stands for no match, which is also what a match under the empty key
// returns.
struct LookupCase {
    const char* name;
    std::string target;
    std::string search_array;
    std::string expected;
};

class FindKeyByString : public testing::TestWithParam<LookupCase> {};

TEST_P(FindKeyByString, ReturnsTheMatchingEntryKey) {
    const LookupCase& row = GetParam();
    EXPECT_EQ(find_key_by_string(TABLE, row.target, row.search_array), row.expected);
}

// Matching is whole-string and byte-exact: "sa" and "sanx" both miss "san", "a" misses "a\0b"
// because the std::string keeps the bytes after the NUL, and "o" misses because it sits only in
// prefixes.
INSTANTIATE_TEST_SUITE_P(
    Table, FindKeyByString,
    testing::Values(
        LookupCase{"first_of_list", "san", "suffixes", "ichiro"},
        LookupCase{"later_in_list", "sama", "suffixes", "ichiro"},
        LookupCase{"other_entry", "chan", "suffixes", "hanako"},
        LookupCase{"empty_item", "", "nicknames", "hanako"},
        LookupCase{"empty_target_absent", "", "suffixes", ""},
        LookupCase{"other_list_only", "o", "suffixes", ""},
        LookupCase{"unknown_list", "san", "titles_", ""},
        LookupCase{"case_differs", "San", "suffixes", ""},
        LookupCase{"list_name_case_differs", "san", "Suffixes", ""},
        LookupCase{"leading_blank", " san", "suffixes", ""},
        LookupCase{"trailing_blank", "san ", "suffixes", ""},
        LookupCase{"prefix_of_item", "sa", "suffixes", ""},
        LookupCase{"item_is_prefix", "sanx", "suffixes", ""},
        LookupCase{"other_category_ignored", "kun", "suffixes", ""},
        LookupCase{"category_is_case_sensitive", "dono", "suffixes", ""},
        LookupCase{"empty_key_looks_like_no_match", "sensei", "titles", ""},
        LookupCase{"embedded_nul", "a\0b"s, "bytes\0x"s, "nul"},
        LookupCase{"truncated_at_nul", "a", "bytes\0x"s, ""},
        LookupCase{"truncated_list_name", "a\0b"s, "bytes", ""},
        LookupCase{"utf8_key", "\xe2\x80\x94", "suffixes", "\xc3\xa9t\xc3\xa9"}),
    [](const testing::TestParamInfo<LookupCase>& row) { return std::string(row.param.name); });

// Three ways the category can be absent or hollow: no categories at all, an empty honorifics map,
// and the real entries filed under another name; each must return the empty string.
TEST(FindKeyByStringTable, WithoutHonorificsCategoryFindsNothing) {
    EXPECT_EQ(find_key_by_string(HonorificTable{}, "san", "suffixes"), "");
    EXPECT_EQ(find_key_by_string({{"honorifics", {}}}, "san", "suffixes"), "");
    EXPECT_EQ(find_key_by_string({{"other", TABLE.at("honorifics")}}, "san", "suffixes"), "");
}

// "t" is in the lists of both a and b, and the test accepts either, so which entry wins is left
// open; c has an empty list and never matches.
TEST(FindKeyByStringTable, SeveralMatchesGiveOneOfThem) {
    const HonorificTable table = {
        {"honorifics", {{"a", {{"l", {"t"}}}}, {"b", {{"l", {"x", "t"}}}}, {"c", {{"l", {}}}}}}};
    const std::string found = find_key_by_string(table, "t", "l");
    EXPECT_TRUE(found == "a" || found == "b") << found;
}

}  // namespace
}  // namespace modify_subs
