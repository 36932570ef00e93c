#include "io/files.hpp"
#include "io/text_encoding.hpp"
#include "core/output.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

using namespace modify_subs;

// --- Output naming ----------------------------------------------------------------------------

struct NamingCase {
    std::string_view subfile;
    std::string_view extension;
    std::string_view expected;
};

class DelocalizedOutputPath : public ::testing::TestWithParam<NamingCase> {};

TEST_P(DelocalizedOutputPath, PrefixesFileNameAndSwapsExtension) {
    const NamingCase& c = GetParam();
    EXPECT_EQ(delocalized_output_path(c.subfile, c.extension), c.expected) << c.subfile;
}

const NamingCase NAMING_CASES[] = {
    {"ep01.ass", ".json", "[Delocalized] ep01.json"},
    {"ep01.srt", ".srt", "[Delocalized] ep01.srt"},
    {"ep01.final.ass", ".ass", "[Delocalized] ep01.final.ass"},
    {"subs/ep01.ass", ".json", "subs/[Delocalized] ep01.json"},
    {"/data/show/ep01.ass", ".ass", "/data/show/[Delocalized] ep01.ass"},
    {"old.subs/ep01", ".json", "old.subs/[Delocalized] ep01"},
    {"old.subs/ep01.srt", ".json", "old.subs/[Delocalized] ep01.json"},
    {"ep01", ".json", "[Delocalized] ep01"},
    {"", ".json", "[Delocalized] "},
    {"/", ".json", "/[Delocalized] "},
    {"subs/.ass", ".json", "subs/[Delocalized] .json"},
    {"ep01.", ".json", "[Delocalized] ep01.json"},
    {"./ep01.ass", ".json", "./[Delocalized] ep01.json"},
    {"a/b.c/d.e.ass", ".srt", "a/b.c/[Delocalized] d.e.srt"},
    {"\xc3\xa9pisode 1.ass", ".json", "[Delocalized] \xc3\xa9pisode 1.json"},
    {std::string_view("a\0b.ass", 7), ".json", std::string_view("[Delocalized] a\0b.json", 22)},
};

INSTANTIATE_TEST_SUITE_P(Table, DelocalizedOutputPath, ::testing::ValuesIn(NAMING_CASES));

struct ExtensionCase {
    std::string_view path;
    std::string_view extension;
};

class FileExtension : public ::testing::TestWithParam<ExtensionCase> {};

// With delocalized_output_path, the rewrite's name keeps the input's suffix as it is written.
TEST_P(FileExtension, IsTheFileNamesLastDotOn) {
    EXPECT_EQ(file_extension(GetParam().path), GetParam().extension) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Table, FileExtension,
                         ::testing::Values(ExtensionCase{"subs/EP01.SRT", ".SRT"},
                                           ExtensionCase{"ep01.final.ssa", ".ssa"},
                                           ExtensionCase{"old.subs/ep01", ""},
                                           ExtensionCase{"ep01.", "."},
                                           ExtensionCase{"", ""}));

TEST(DelocalizedPrefix, IsTheBracketedWordAndOneBlank) {
    EXPECT_EQ(DELOCALIZED_PREFIX, "[Delocalized] ");
    EXPECT_EQ(DELOCALIZED_PREFIX.size(), 14u);
}

// --- JSON export document ---------------------------------------------------------------------

// What the export was before it had a writer of its own, and must stay byte for byte: jsoncpp's
// StreamWriterBuilder with two blanks of indentation over a Json::Value of the members, each
// text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD first.
std::string repaired(std::string_view text) {
    std::string out;
    for (std::size_t valid; (valid = well_formed_utf8_prefix(text)) < text.size();
         text.remove_prefix(valid + 1)) {
        out.append(text.substr(0, valid)).append("\xEF\xBF\xBD");
    }
    return out.append(text);
}

using Members = std::vector<std::pair<std::string, std::string>>;

std::string jsoncpp_document(const Members& members) {
    Json::Value document;
    for (const auto& [key, text] : members) {
        std::string value = repaired(text);
        document[key] = Json::Value(value.data(), value.data() + value.size());
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, document);
}

std::string export_document(const Members& members, bool lend) {
    ExportDocument document;
    for (const auto& [key, text] : members) {
        if (lend) {
            document.set_lent(key, text);
        } else {
            document.set(key, text);
        }
    }
    return document.json();
}

struct DocumentCase {
    const char* name;
    Members members;
    std::string written;
};

class ExportDocumentLayout : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(ExportDocumentLayout, IsWhatJsoncppWrote) {
    const DocumentCase& c = GetParam();
    EXPECT_EQ(export_document(c.members, false), c.written);
    EXPECT_EQ(export_document(c.members, true), c.written);
    EXPECT_EQ(jsoncpp_document(c.members), c.written);
}

const DocumentCase DOCUMENT_CASES[] = {
    {"no_members_is_null", {}, "null"},
    {"keys_in_byte_order_no_final_line_end",
     {{"2", "a"}, {"1", "b"}, {"10", "c"}},
     "{\n  \"1\" : \"b\",\n  \"10\" : \"c\",\n  \"2\" : \"a\"\n}"},
    {"a_key_set_again_keeps_its_later_text",
     {{"1", "first"}, {"2", "x"}, {"1", "second"}, {"1", "third"}},
     "{\n  \"1\" : \"third\",\n  \"2\" : \"x\"\n}"},
    {"empty_key_and_text_first", {{"a", "1"}, {"", ""}}, "{\n  \"\" : \"\",\n  \"a\" : \"1\"\n}"},
    // Unsigned bytes; a key that is a prefix of another first, a NUL key before "a" but after "".
    {"bytes_above_0x7f_after_ascii_and_prefixes_first",
     {{"\xC3\xA9", "e"}, {"ab", "2"}, {"a", "1"}, {std::string("a\0", 2), "0"}, {"b", "3"}},
     "{\n  \"a\" : \"1\",\n  \"a\\u0000\" : \"0\",\n  \"ab\" : \"2\",\n  \"b\" : \"3\",\n"
     "  \"\\u00e9\" : \"e\"\n}"},
    {"keys_past_their_first_eight_bytes",
     {{"abcdefgh2", "b"}, {"abcdefgh", "-"}, {"abcdefgh10", "a"}, {"abcdefgh2", "c"}},
     "{\n  \"abcdefgh\" : \"-\",\n  \"abcdefgh10\" : \"a\",\n  \"abcdefgh2\" : \"c\"\n}"},
};

INSTANTIATE_TEST_SUITE_P(Table, ExportDocumentLayout, ::testing::ValuesIn(DOCUMENT_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

struct EscapeCase {
    const char* name;
    std::string bytes;
    std::string as_text;  // inside the quotes, as a member's text
    std::string as_key;   // inside the quotes, as a member's name (jsoncpp reads bytes unchecked)
};

class JsonEscapes : public ::testing::TestWithParam<EscapeCase> {};

// Each row as a text (copied and lent) and as a key, against the literal bytes and against jsoncpp.
TEST_P(JsonEscapes, AreJsoncppsEscapes) {
    const EscapeCase& c = GetParam();
    const std::string text_document = "{\n  \"1\" : \"" + c.as_text + "\"\n}";
    EXPECT_EQ(export_document({{"1", c.bytes}}, false), text_document);
    EXPECT_EQ(export_document({{"1", c.bytes}}, true), text_document);
    EXPECT_EQ(jsoncpp_document({{"1", c.bytes}}), text_document);

    const std::string key_document = "{\n  \"" + c.as_key + "\" : \"\"\n}";
    EXPECT_EQ(export_document({{c.bytes, ""}}, false), key_document);
    EXPECT_EQ(jsoncpp_document({{c.bytes, ""}}), key_document);
}

const EscapeCase ESCAPE_CASES[] = {
    {"plain_ascii_slash_and_del", "a/b\x7F~ ", "a/b\x7F~ ", "a/b\x7F~ "},
    {"quote_and_backslash", "say \"hi\" \\N", "say \\\"hi\\\" \\\\N", "say \\\"hi\\\" \\\\N"},
    {"short_escapes", "\b\f\n\r\t", "\\b\\f\\n\\r\\t", "\\b\\f\\n\\r\\t"},
    {"other_controls_lower_case_hex", std::string("\0\x01\x0B\x1B\x1F", 5),
     "\\u0000\\u0001\\u000b\\u001b\\u001f", "\\u0000\\u0001\\u000b\\u001b\\u001f"},
    {"two_byte", "caf\xC3\xA9", "caf\\u00e9", "caf\\u00e9"},
    {"three_byte_bounds", "\xE0\xA0\x80\xEF\xBF\xBF", "\\u0800\\uffff", "\\u0800\\uffff"},
    {"four_byte_surrogate_pairs", "\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "\\ud83d\\ude00\\ud800\\udc00\\udbff\\udfff", "\\ud83d\\ude00\\ud800\\udc00\\udbff\\udfff"},
    {"run_of_eight_then_escape", "abcdefgh\"ijklmnop\xC3\xA9", "abcdefgh\\\"ijklmnop\\u00e9",
     "abcdefgh\\\"ijklmnop\\u00e9"},
    // Where the bytes are not UTF-8: texts get U+FFFD for each stray byte and go on after it;
    // keys get what jsoncpp's unchecked reading makes of them.
    {"stray_continuation", "\x80ok", "\\ufffdok", "\\ufffdk"},
    {"cp1252", "\xE9t\xE9", "\\ufffdt\\ufffd", "\\u9d29"},
    {"lead_byte_before_ascii", "\xC3" "A", "\\ufffdA", "\\u00c1"},
    {"lead_byte_before_a_quote", "\xC3\"x", "\\ufffd\\\"x", "\\u00e2x"},
    {"cut_short_at_the_end", "ab\xE2\x82", "ab\\ufffd\\ufffd", "ab\\ufffd\\ufffd"},
    {"overlong", "\xC0\xAF", "\\ufffd\\ufffd", "\\ufffd"},
    {"surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd", "\\ufffd"},
    {"beyond_u10ffff_wraps_as_jsoncpp_does", "\xF4\x90\x80\x80",
     "\\ufffd\\ufffd\\ufffd\\ufffd", "\\ud800\\udc00"},
    {"lead_byte_f8_and_up", "\xF8\xFF", "\\ufffd\\ufffd", "\\ufffd\\ufffd"},
    {"well_formed_around_a_stray_byte", "\xC3\xA9\x80\xC3\xA9", "\\u00e9\\ufffd\\u00e9",
     "\\u00e9\\ufffd\\ufffd"},
};

INSTANTIATE_TEST_SUITE_P(Table, JsonEscapes, ::testing::ValuesIn(ESCAPE_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// Repeats of every kind of byte the writer treats apart, 15 bytes long, so that a text written
// a piece at a time has its pieces end in the middle of characters and escapes alike.
std::string long_text(std::size_t size) {
    const std::string_view unit = "x\xC3\xA9\xE2\x99\xAA\xF0\x9F\x98\x80\"\\\n\x01\xE9";
    std::string text;
    while (text.size() < size) text.append(unit);
    return text;
}

// The pipelines' own shape at a size where the sort, the duplicate keys and the growth of the
// output past its reserve all run: thousands of members, copied and lent, with texts of every
// kind above, and texts and a key long enough to be written a piece at a time, against jsoncpp.
TEST(ExportDocument, LargeDocumentIsWhatJsoncppWrites) {
    std::vector<std::string> texts;
    for (const EscapeCase& c : ESCAPE_CASES) texts.push_back(c.bytes);
    texts.push_back(std::string(300, '\x01'));  // six bytes written for each
    texts.push_back("{\\i1}Onii-chan,{\\i0}\\Nwait!");
    Members members;
    ExportDocument gathered(16, 4);
    for (int i = 0; i < 4000; ++i) {
        // Every 7th member sets a key an earlier one set.
        std::string key = std::to_string(i % 7 == 6 ? i / 2 : i);
        members.emplace_back(key, texts[static_cast<std::size_t>(i) % texts.size()]);
        if (i % 2 == 0) {
            gathered.set(key, members.back().second);
        } else {
            gathered.set_lent(key, texts[static_cast<std::size_t>(i) % texts.size()]);
        }
    }
    const std::string long_texts[] = {long_text(40000), long_text(16 * 1024 - 3), long_text(16 * 1024 + 7)};
    for (const std::string& text : long_texts) {
        members.emplace_back("long " + std::to_string(text.size()), text);
        gathered.set_lent(members.back().first, text);
        members.emplace_back("copied " + std::to_string(text.size()), text);
        gathered.set(members.back().first, text);
    }
    members.emplace_back(long_texts[0], "long key");
    gathered.set(long_texts[0], "long key");
    EXPECT_EQ(gathered.json(), jsoncpp_document(members));
}

// --- Output files -----------------------------------------------------------------------------

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        char name[] = "/tmp/modify_subs_test_XXXXXX";
        path_ = ::mkdtemp(name) ? name : "";
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    std::set<std::string> entries() const {
        std::set<std::string> names;
        if (DIR* dir = ::opendir(path_.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.insert(name);
            }
            ::closedir(dir);
        }
        return names;
    }

private:
    std::string path_;
};

void put(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(WriteOutputFile, CreatesFileWithExactBytes) {
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    std::string bytes("a\r\nb\0c", 6);
    ASSERT_TRUE(write_output_file(dir / "out.ass", bytes));
    EXPECT_EQ(read_whole_file(dir / "out.ass"), bytes);
    EXPECT_EQ(dir.entries(), std::set<std::string>{"out.ass"});
}

TEST(WriteOutputFile, ReplacesExistingFile) {
    TemporaryDirectory dir;
    put(dir / "out.json", "a much longer old content that must not survive");
    ASSERT_TRUE(write_output_file(dir / "out.json", "new"));
    EXPECT_EQ(read_whole_file(dir / "out.json"), "new");
    EXPECT_EQ(dir.entries(), std::set<std::string>{"out.json"});
}

TEST(WriteOutputFile, EmptyContent) {
    TemporaryDirectory dir;
    ASSERT_TRUE(write_output_file(dir / "out.json", ""));
    EXPECT_EQ(read_whole_file(dir / "out.json"), "");
}

TEST(WriteOutputFile, MissingDirectoryFailsLeavingNothing) {
    TemporaryDirectory dir;
    EXPECT_FALSE(write_output_file(dir / "missing/out.json", "x"));
    EXPECT_TRUE(dir.entries().empty());
}

TEST(WriteOutputFile, DirectoryInTheWayFailsLeavingNothing) {
    TemporaryDirectory dir;
    ASSERT_EQ(::mkdir((dir / "out.json").c_str(), 0777), 0);
    EXPECT_FALSE(write_output_file(dir / "out.json", "x"));
    EXPECT_EQ(dir.entries(), std::set<std::string>{"out.json"});
    EXPECT_EQ(read_whole_file(dir / "out.json"), std::nullopt);
}

TEST(WriteOutputFile, PathWithNulByteIsRefused) {
    TemporaryDirectory dir;
    std::string path = dir / "out.json";
    path += std::string("\0x", 2);
    EXPECT_FALSE(write_output_file(path, "x"));
    EXPECT_TRUE(dir.entries().empty());
}

TEST(WriteOutputFile, EmptyPathIsRefused) {
    EXPECT_FALSE(write_output_file("", "x"));
}

// --- Reading ----------------------------------------------------------------------------------

TEST(ReadWholeFile, RawBytes) {
    TemporaryDirectory dir;
    std::string bytes("\xEF\xBB\xBF" "a\r\n\0b", 8);
    put(dir / "in.ass", bytes);
    EXPECT_EQ(read_whole_file(dir / "in.ass"), bytes);
}

TEST(ReadWholeFile, MissingDirectoryAndNulPathGiveNothing) {
    TemporaryDirectory dir;
    put(dir / "in.ass", "x");
    EXPECT_EQ(read_whole_file(dir / "missing.ass"), std::nullopt);
    EXPECT_EQ(read_whole_file(dir.path()), std::nullopt);
    EXPECT_EQ(read_whole_file("/dev/zero"), std::nullopt);  // would never end
    // Truncated at the NUL this would name in.ass, which exists.
    EXPECT_EQ(read_whole_file(dir / "in.ass" + std::string("\0.x", 3)), std::nullopt);
}

}  // namespace
