#include "io/files.hpp"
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

std::string written(const Json::Value& document) {
    std::ostringstream out;
    write_json_document(out, document);
    return out.str();
}

TEST(WriteJsonDocument, KeysInByteOrderTwoBlankIndentNoFinalLineEnd) {
    Json::Value document;
    document["2"] = "a";
    document["1"] = "b";
    document["10"] = "c";
    EXPECT_EQ(written(document), "{\n  \"1\" : \"b\",\n  \"10\" : \"c\",\n  \"2\" : \"a\"\n}");
}

TEST(WriteJsonDocument, TwelveKeysListedAsStrings) {
    Json::Value document;
    for (int i = 1; i <= 12; ++i) document[std::to_string(i)] = std::to_string(i * 100);
    EXPECT_EQ(written(document),
              "{\n  \"1\" : \"100\",\n  \"10\" : \"1000\",\n  \"11\" : \"1100\",\n"
              "  \"12\" : \"1200\",\n  \"2\" : \"200\",\n  \"3\" : \"300\",\n"
              "  \"4\" : \"400\",\n  \"5\" : \"500\",\n  \"6\" : \"600\",\n"
              "  \"7\" : \"700\",\n  \"8\" : \"800\",\n  \"9\" : \"900\"\n}");
}

TEST(WriteJsonDocument, NoMembersIsNull) {
    EXPECT_EQ(written(Json::Value()), "null");
}

TEST(WriteJsonDocument, AssigningAnExistingKeyReplacesIt) {
    Json::Value document;
    document["1"] = "first";
    document["1"] = "second";
    EXPECT_EQ(written(document), "{\n  \"1\" : \"second\"\n}");
}

TEST(WriteJsonDocument, EscapesQuotesBackslashesAndControlCharacters) {
    Json::Value document;
    document["1"] = "say \"hi\" \\ there\r\n\ttab\x01";
    document["k\"ey"] = "";
    EXPECT_EQ(written(document),
              "{\n  \"1\" : \"say \\\"hi\\\" \\\\ there\\r\\n\\ttab\\u0001\",\n"
              "  \"k\\\"ey\" : \"\"\n}");
}

// The document the pipelines build: the same bytes as the Json::Value of the same members, with
// keys set twice, keys and texts holding NUL bytes, texts copied and texts lent (the lent ones
// that are not well-formed or hold a NUL are copied after all), and more members than the room
// reserved.
TEST(ExportDocument, WritesWhatTheJsonValueOfItsMembersWrites) {
    EXPECT_EQ(ExportDocument().json(), "null");

    const std::vector<std::pair<std::string, std::string>> members = {
        {"2", "a"}, {"1", "b"}, {"10", ""}, {"2", "again"}, {std::string("k\0y", 3), "nul key"},
        {"3", std::string("x\0\xC3\xA9\xE9", 5)}, {"", "empty key"}, {"4", "\"\\\n\x01"},
        {"5", "caf\xC3\xA9"}, {"6", "\xE9t\xE9"}};
    Json::Value document;
    ExportDocument gathered(2, 1);
    for (int round = 0; round < 40; ++round) {
        for (const auto& [key, text] : members) {
            std::string numbered = round == 0 ? key : key + std::to_string(round);
            document[numbered] = export_text(text);
            // std::string keeps a NUL after its bytes, and `members` outlives `gathered`.
            if (round % 2 == 0) {
                gathered.set(numbered, text);
            } else {
                gathered.set_lent(numbered, text);
            }
        }
    }
    EXPECT_EQ(gathered.json(), written(document));
}

struct ExportTextCase {
    const char* name;
    std::string text;
    std::string written;  // the member value as the writer puts it in the file
};

class ExportText : public ::testing::TestWithParam<ExportTextCase> {};

TEST_P(ExportText, KeepsWellFormedUtf8AndMarksEveryOtherByte) {
    const std::string expected = "{\n  \"1\" : \"" + GetParam().written + "\"\n}";
    Json::Value document;
    document["1"] = export_text(GetParam().text);
    EXPECT_EQ(written(document), expected);
    // The pipelines' document, whose texts jsoncpp borrows, writes the same bytes.
    ExportDocument copied;
    copied.set("1", GetParam().text);
    EXPECT_EQ(copied.json(), expected);
    ExportDocument lent;
    lent.set_lent("1", GetParam().text);
    EXPECT_EQ(lent.json(), expected);
}

const ExportTextCase EXPORT_TEXT_CASES[] = {
    {"ascii", "plain", "plain"},
    {"two_byte", "caf\xC3\xA9", "caf\\u00e9"},
    {"four_byte", "\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
    {"stray_continuation_keeps_next_byte", "\x80ok", "\\ufffdok"},
    {"cp1252_keeps_ascii_between", "\xE9t\xE9", "\\ufffdt\\ufffd"},
    {"truncated_sequence_at_end", "ab\xE2\x82", "ab\\ufffd\\ufffd"},
    {"overlong", "\xC0\xAF", "\\ufffd\\ufffd"},
    {"surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
    {"beyond_unicode", "\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
    {"nul_byte", std::string("a\0b", 3), "a\\u0000b"},
    {"empty", "", ""},
    {"well_formed_around_a_stray_byte", "\xC3\xA9\x80\xC3\xA9", "\\u00e9\\ufffd\\u00e9"},
};

INSTANTIATE_TEST_SUITE_P(Table, ExportText, ::testing::ValuesIn(EXPORT_TEXT_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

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
