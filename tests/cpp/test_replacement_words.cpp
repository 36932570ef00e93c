// Loading the user's words file into a ReplacementMap.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include <json/json.h>

#include "core/replacement_words.hpp"

namespace {

using modify_subs::load_replacement_words;
using modify_subs::read_words_members;
using modify_subs::ReplacementMap;

// Fixture in which every test shares one file name under the gtest temp directory; write()
// overwrites that file and returns its path, and TearDown deletes it after each test.
class WordsFile : public ::testing::Test {
protected:
    std::string write(const std::string& bytes) {
        // Binary mode writes the bytes without newline translation. The unnamed stream is
        // destroyed at the end of this statement, so the file is flushed and closed before the
        // path is returned and loaded.
        std::ofstream(path_, std::ios::binary) << bytes;
        return path_;
    }
    // Also runs for tests that never call write(); std::remove then fails and its result is
    // ignored.
    void TearDown() override { std::remove(path_.c_str()); }

    std::string path_ = ::testing::TempDir() + "modify_subs_words_test.json";
};

TEST_F(WordsFile, MissingFileOrDirectoryCannotBeOpened) {
    // Two paths that cannot be read: one under a directory that does not exist, and the temp
    // directory itself. Both must give the same message.
    for (const std::string& path : {std::string("/nonexistent/words.json"), ::testing::TempDir()}) {
        try {
            load_replacement_words(path);
            // Reached only when no exception was thrown; the path is printed to show which case
            // failed.
            FAIL() << path;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to open replacement words file");
        }
    }
}

TEST_F(WordsFile, KeysAreOrderedAsUnsignedBytes) {
    ReplacementMap map = load_replacement_words(
        write(R"({"\u00e9": "1", "ab": "2", "a": "3", "B": "4", "": "5"})"));
    std::string order;
    for (const auto& [key, value] : map) order += value;
    EXPECT_EQ(order, "54321");
    EXPECT_EQ(map.count("\xc3\xa9"), 1u);  // JSON escapes arrive as UTF-8
}

// An escaped NUL stays inside names and values, which gives strings of length 3. The C++ literal
// "$1\\\\1" is JSON "$1\\1", which decodes to $1\1. The repeated "k" counts once, so the size is
// 3.
TEST_F(WordsFile, ValuesAndNamesKeepTheirBytes) {
    ReplacementMap map = load_replacement_words(
        write("{\"a\\u0000b\": \"x\\u0000y\", \"caf\xc3\xa9\": \"$1\\\\1\", \"k\": \"first\", \"k\": \"last\"}"));
    EXPECT_EQ(map.at(std::string("a\0b", 3)), std::string("x\0y", 3));
    EXPECT_EQ(map.at("caf\xc3\xa9"), "$1\\1");
    EXPECT_EQ(map.at("k"), "last");  // jsoncpp keeps the last of a duplicated name
    EXPECT_EQ(map.size(), 3u);
}

// Values that are not strings are converted to strings: 12 becomes "12", true becomes "true" and
// null becomes "".
TEST_F(WordsFile, ScalarValuesAreConvertedByTheLibrary) {
    ReplacementMap map =
        load_replacement_words(write(R"({"n": 12, "t": true, "z": null, "s": "s"})"));
    EXPECT_EQ(map, (ReplacementMap{{"n", "12"}, {"t", "true"}, {"z", ""}, {"s", "s"}}));
}

TEST_F(WordsFile, DefaultReaderSettings) {
    // Comments, a byte order mark and trailing bytes after the document are all accepted.
    EXPECT_EQ(load_replacement_words(write("\xef\xbb\xbf// words\n{\"a\": /* x */ \"b\"} trailing")),
              (ReplacementMap{{"a", "b"}}));
    // An empty object gives an empty map.
    EXPECT_TRUE(load_replacement_words(write("{}")).empty());
    // A root of null is not an error either; it also gives an empty map.
    EXPECT_TRUE(load_replacement_words(write("null")).empty());
}

// Errors from the JSON library reach the caller unchanged: parse failures as Json::RuntimeError,
// and values of the wrong kind (an array or number root, an array or object value) as
// Json::LogicError.
TEST_F(WordsFile, LibraryExceptionsPassThrough) {
    // An empty file is a parse error, unlike the document "null".
    EXPECT_THROW(load_replacement_words(write("")), Json::RuntimeError);
    EXPECT_THROW(load_replacement_words(write("{\"a\": ")), Json::RuntimeError);
    EXPECT_THROW(load_replacement_words(write("not json")), Json::RuntimeError);
    EXPECT_THROW(load_replacement_words(write("[\"a\"]")), Json::LogicError);
    EXPECT_THROW(load_replacement_words(write("3")), Json::LogicError);
    EXPECT_THROW(load_replacement_words(write(R"({"a": ["b"]})")), Json::LogicError);
    EXPECT_THROW(load_replacement_words(write(R"({"a": {"b": "c"}})")), Json::LogicError);
}

// read_words_members gives one record per member: the value converted to text, a type word for
// values that are not strings, and whether the value is refused. Only arrays and objects are
// refused, and they leave the value empty.
TEST(WordsMembers, EachValueTypeAsThePipelinesTakeIt) {
    struct Row {
        const char* json;
        const char* value;
        const char* type;
        bool refused;
    };
    for (const Row& row : {
             Row{R"({"k": "text"})", "text", "", false},
             Row{R"({"k": 12})", "12", "a number", false},
             Row{R"({"k": 1.5})", "1.5", "a number", false},
             Row{R"({"k": false})", "false", "a boolean", false},
             Row{R"({"k": null})", "", "null", false},
             Row{R"({"k": ["b"]})", "", "an array", true},
             Row{R"({"k": {"b": "c"}})", "", "an object", true},
             // The last of a repeated name decides, as it does for the pipelines.
             Row{R"({"k": ["b"], "k": "c"})", "c", "", false},
         }) {
        auto members = read_words_members(row.json);
        // The result is engaged for an object root; each row here has one.
        ASSERT_TRUE(members) << row.json;
        // The row with a repeated name still gives a single member.
        ASSERT_EQ(members->size(), 1u) << row.json;
        const auto& member = members->front();
        EXPECT_EQ(member.key, "k");
        EXPECT_EQ(member.value, row.value) << row.json;
        EXPECT_EQ(member.type, row.type) << row.json;
        EXPECT_EQ(member.refused, row.refused) << row.json;
    }
}

// Roots that are arrays, numbers, strings or booleans give a disengaged result rather than
// throwing, while "null" gives an empty list. A truncated document still throws
// Json::RuntimeError.
TEST(WordsMembers, RootsThatAreNotObjects) {
    for (const char* json : {"[\"a\"]", "3", "\"a\"", "true"}) EXPECT_FALSE(read_words_members(json)) << json;
    EXPECT_TRUE(read_words_members("null")->empty());
    EXPECT_THROW(read_words_members("{\"a\": "), Json::RuntimeError);
}

}  // namespace
