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
using modify_subs::ReplacementMap;

class WordsFile : public ::testing::Test {
protected:
    std::string write(const std::string& bytes) {
        std::ofstream(path_, std::ios::binary) << bytes;
        return path_;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::string path_ = ::testing::TempDir() + "modify_subs_words_test.json";
};

TEST_F(WordsFile, MissingFileOrDirectoryCannotBeOpened) {
    for (const std::string& path : {std::string("/nonexistent/words.json"), ::testing::TempDir()}) {
        try {
            load_replacement_words(path);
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

TEST_F(WordsFile, ValuesAndNamesKeepTheirBytes) {
    ReplacementMap map = load_replacement_words(
        write("{\"a\\u0000b\": \"x\\u0000y\", \"caf\xc3\xa9\": \"$1\\\\1\", \"k\": \"first\", \"k\": \"last\"}"));
    EXPECT_EQ(map.at(std::string("a\0b", 3)), std::string("x\0y", 3));
    EXPECT_EQ(map.at("caf\xc3\xa9"), "$1\\1");
    EXPECT_EQ(map.at("k"), "last");  // jsoncpp keeps the last of a duplicated name
    EXPECT_EQ(map.size(), 3u);
}

TEST_F(WordsFile, ScalarValuesAreConvertedByTheLibrary) {
    ReplacementMap map =
        load_replacement_words(write(R"({"n": 12, "t": true, "z": null, "s": "s"})"));
    EXPECT_EQ(map, (ReplacementMap{{"n", "12"}, {"t", "true"}, {"z", ""}, {"s", "s"}}));
}

TEST_F(WordsFile, DefaultReaderSettings) {
    // Comments, a byte order mark and trailing bytes after the document are all accepted.
    EXPECT_EQ(load_replacement_words(write("\xef\xbb\xbf// words\n{\"a\": /* x */ \"b\"} trailing")),
              (ReplacementMap{{"a", "b"}}));
    EXPECT_TRUE(load_replacement_words(write("{}")).empty());
    EXPECT_TRUE(load_replacement_words(write("null")).empty());
}

TEST_F(WordsFile, LibraryExceptionsPassThrough) {
    EXPECT_THROW(load_replacement_words(write("")), Json::RuntimeError);
    EXPECT_THROW(load_replacement_words(write("{\"a\": ")), Json::RuntimeError);
    EXPECT_THROW(load_replacement_words(write("not json")), Json::RuntimeError);
    EXPECT_THROW(load_replacement_words(write("[\"a\"]")), Json::LogicError);
    EXPECT_THROW(load_replacement_words(write("3")), Json::LogicError);
    EXPECT_THROW(load_replacement_words(write(R"({"a": ["b"]})")), Json::LogicError);
    EXPECT_THROW(load_replacement_words(write(R"({"a": {"b": "c"}})")), Json::LogicError);
}

}  // namespace
