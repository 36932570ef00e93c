// Words kept compiled between the calls of the file functions: CompiledWords shared by many
// Replacers, and the cache that finds them by a words file's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/replacer.hpp"
#include "core/words_cache.hpp"
#include "pattern/regex.hpp"

namespace {

using modify_subs::CompiledWords;
using modify_subs::EncodingForm;
using modify_subs::ReplacementMap;
using modify_subs::Replacer;
using modify_subs::TextEncoding;

// A text's result, or the error it raised.
std::string result_of(Replacer& replacer, const std::string& text) {
    // The "= " and "! " prefixes keep a result apart from an error, and an error's message is part
    // of the compared string.
    try {
        return "= " + replacer.apply(text);
    } catch (const std::exception& error) {
        return std::string("! ") + error.what();
    }
}

// Runs every text through one Replacer in order, so the results line up by index with the texts.
std::vector<std::string> results_of(Replacer& replacer, const std::vector<std::string>& texts) {
    std::vector<std::string> results;
    for (const std::string& text : texts) results.push_back(result_of(replacer, text));
    return results;
}

// The empty text, a text with none of the keys and a 5000-character run of 'a' before " cat" give
// each map its edge cases; the long run makes "a+" match one long stretch.
const std::vector<std::string> TEXTS = {"The cat sat.", "", "zz top", "Tanaka-san 42",
                                        std::string(5000, 'a') + " cat"};

// A dictionary that runs filtered, one that runs in order (a key does not parse), and one
// whose key parses but is too large to compile (it always runs, and fails in its turn).
const std::vector<ReplacementMap> MAPS = {
    {{"cat", "dog"}, {"(\\d+)", "<$1>"}, {"-san\\b", ""}, {"a+", "b"}},
    {{"cat", "dog"}, {"z(", "x"}, {"zz", "y"}},
    {{"cat", "dog"}, {"z(?:[a-z]x){5000}", "x"}, {"zz", "y"}},
};

// The reference comes from a Replacer built from the map itself, and the shared Replacers must
// match it text by text, including the error messages of the map that fails.
TEST(CompiledWords, ReplacersSharingThemGiveWhatAReplacerOfTheirOwnGives) {
    for (const ReplacementMap& map : MAPS) {
        Replacer own(map);
        std::vector<std::string> expected = results_of(own, TEXTS);
        auto words = std::make_shared<const CompiledWords>(map);
        // Interleaved: what one compiles (or fails to) the other finds done.
        Replacer first(words);
        Replacer second(words);
        for (std::size_t i = 0; i < TEXTS.size(); ++i) {
            EXPECT_EQ(result_of(first, TEXTS[i]), expected[i]) << i;
            EXPECT_EQ(result_of(second, TEXTS[i]), expected[i]) << i;
        }
        // A Replacer created after both have run finds the keys already compiled and must still
        // give the same results.
        Replacer later(words);
        EXPECT_EQ(results_of(later, TEXTS), expected);
    }
}

TEST(CompiledWords, GrowAsTheirKeysAreCompiledAndNotBefore) {
    auto words = std::make_shared<const CompiledWords>(MAPS[0]);
    const std::size_t unused = words->memory_size();
    { Replacer no_texts(words); }
    // Building and dropping a Replacer that applies no text leaves the size unchanged, so building
    // one compiles no key.
    EXPECT_EQ(words->memory_size(), unused);
    Replacer replacer(words);
    replacer.apply("The cat sat.");
    const std::size_t used = words->memory_size();
    EXPECT_GT(used, unused);
    // Each key's program is counted once, however many calls use it.
    Replacer again(words);
    again.apply("The cat sat.");
    EXPECT_EQ(words->memory_size(), used);
}

TEST(CompiledWords, ThreadsSharingThemGiveWhatOneThreadGives) {
    std::vector<std::string> texts;
    // Each text has a distinct number, the "-san" suffix, "zz" and 0 to 49 'a's, so most keys of
    // the three maps find matches.
    for (int i = 0; i < 200; ++i) {
        texts.push_back("Tanaka-san has " + std::to_string(i * 7919) + " cats, zz " +
                        std::string(static_cast<std::size_t>(i % 50), 'a'));
    }
    for (const ReplacementMap& map : MAPS) {
        Replacer own(map);
        std::vector<std::string> expected = results_of(own, texts);
        auto words = std::make_shared<const CompiledWords>(map);
        std::vector<std::vector<std::string>> got(4);
        std::vector<std::thread> threads;
        for (auto& results : got) {
            // Each thread builds a fresh Replacer three times over the same shared words and keeps
            // the last call's results; the captured vectors outlive the threads because all are
            // joined below.
            threads.emplace_back([&words, &texts, &results] {
                for (int call = 0; call < 3; ++call) {
                    Replacer replacer(words);
                    results = results_of(replacer, texts);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (const auto& results : got) EXPECT_EQ(results, expected);
    }
}

class WordsCache : public ::testing::Test {
protected:
    // Clearing before each test keeps entries from an earlier test from being found.
    void SetUp() override { modify_subs::clear_words_cache(); }
    void TearDown() override {
        // KeepsNoMoreBytesThanItsBound changes the bounds, so they go back to the defaults before
        // the cache is emptied and the written files are deleted.
        modify_subs::set_words_cache_bounds(modify_subs::WORDS_CACHE_ENTRIES,
                                            modify_subs::WORDS_CACHE_BYTES);
        modify_subs::clear_words_cache();
        for (const std::string& path : paths_) std::remove(path.c_str());
    }

    // Files are named by number, so writing again with the same number overwrites the same path;
    // SameBytesEncodingAndLocaleFindTheKeptWords edits its file this way.
    std::string write(const std::string& bytes, int number = 0) {
        std::string path = ::testing::TempDir() + "modify_subs_cache_" + std::to_string(number) +
                           ".json";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        paths_.push_back(path);
        return path;
    }

    std::vector<std::string> paths_;
};

TEST_F(WordsCache, SameBytesEncodingAndLocaleFindTheKeptWords) {
    const TextEncoding utf8;
    const TextEncoding legacy{EncodingForm::LEGACY, "WINDOWS-1252"};
    std::string path = write(R"({"cat": "dog"})");
    auto first = modify_subs::cached_words(path, utf8);
    // The same path and encoding return the very same shared object, compared by pointer.
    EXPECT_EQ(modify_subs::cached_words(path, utf8), first);
    EXPECT_EQ(first->words().at("cat"), "dog");

    // Another subtitle encoding may decode the same bytes otherwise.
    auto for_legacy = modify_subs::cached_words(path, legacy);
    EXPECT_NE(for_legacy, first);
    EXPECT_EQ(modify_subs::cached_words(path, legacy), for_legacy);

    // The keys compile with the global locale's character tables.
    struct Ctype : std::ctype<char> {
        Ctype() : std::ctype<char>(nullptr, false, 1) {}  // refs == 1: no locale deletes it
    };
    // Static storage keeps the facet alive for as long as a locale may still refer to it.
    static Ctype facet;
    // std::locale::global returns the previous global locale, which is restored right after the
    // lookup.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), &facet));
    auto other_locale = modify_subs::cached_words(path, utf8);
    std::locale::global(previous);
    EXPECT_NE(other_locale, first);
    // Under the restored locale the first entry is found again, so the other locale's entry did
    // not replace it.
    EXPECT_EQ(modify_subs::cached_words(path, utf8), first);

    // Other bytes of the same size.
    write(R"({"cat": "cow"})");
    // The new content has the same length as the old, so the differing object shows the lookup
    // depends on the bytes themselves.
    auto edited = modify_subs::cached_words(path, utf8);
    EXPECT_NE(edited, first);
    EXPECT_EQ(edited->words().at("cat"), "cow");
}

TEST_F(WordsCache, KeepsTheMostRecentlyUsed) {
    std::vector<std::string> paths;
    // Nine distinct files; the checks below rely on the default entry bound being eight, so the
    // ninth evicts one.
    for (int n = 0; n < 9; ++n) {
        paths.push_back(write("{\"k" + std::to_string(n) + "\": \"v\"}", n));
    }
    std::vector<std::shared_ptr<const CompiledWords>> kept;
    for (int n = 0; n < 8; ++n) kept.push_back(modify_subs::cached_words(paths[n], {}));
    modify_subs::cached_words(paths[0], {});  // now the most recently used: 1 goes next
    modify_subs::cached_words(paths[8], {});
    EXPECT_EQ(modify_subs::words_cache_statistics().entries, modify_subs::WORDS_CACHE_ENTRIES);
    EXPECT_EQ(modify_subs::cached_words(paths[0], {}), kept[0]);
    // This lookup rebuilds file 1 and adds it back, evicting file 2, then the least recently used,
    // so file 3 is still kept.
    EXPECT_NE(modify_subs::cached_words(paths[1], {}), kept[1]);
    EXPECT_EQ(modify_subs::cached_words(paths[3], {}), kept[3]);
}

TEST_F(WordsCache, KeepsNoMoreBytesThanItsBound) {
    // Each key is its index followed by 40 'x's and maps to "y", so the file grows with the number
    // of keys.
    auto file_of = [](std::size_t keys) {
        std::string json = "{";
        for (std::size_t k = 0; k < keys; ++k) {
            json += (k ? ",\"" : "\"") + std::to_string(k) + std::string(40, 'x') + "\": \"y\"";
        }
        return json + "}";
    };
    std::vector<std::string> paths;
    for (int n = 0; n < 4; ++n) paths.push_back(write(file_of(200 + n), n));
    modify_subs::cached_words(paths[0], {});
    // One entry's byte count, from the 200-key file; the other three have 201 to 203 keys and are
    // slightly larger.
    const std::size_t one = modify_subs::words_cache_statistics().bytes;
    // Room for three of the four, and never for a file five times their size.
    const std::size_t bound = one * 7 / 2;
    // With eight entries allowed, only bytes limit the cache: if one were 10000 bytes the bound
    // would be 35000, room for three such entries and not four.
    modify_subs::set_words_cache_bounds(8, bound);
    for (const std::string& path : paths) modify_subs::cached_words(path, {});
    modify_subs::WordsCacheStatistics statistics = modify_subs::words_cache_statistics();
    EXPECT_EQ(statistics.entries, 3u);
    EXPECT_LE(statistics.bytes, bound);

    // A thousand keys, about five times the first file, which is more than the whole bound of
    // three and a half files.
    std::string large = write(file_of(1000), 9);
    auto first = modify_subs::cached_words(large, {});
    // The large file is not kept: a second lookup builds a new object, and the three entries
    // already kept remain.
    EXPECT_NE(modify_subs::cached_words(large, {}), first);
    EXPECT_EQ(modify_subs::words_cache_statistics().entries, 3u);
}

TEST_F(WordsCache, FailuresAreNotKept) {
    std::string path = write(R"({"cat": )");
    // A load that fails must throw on every attempt, not be remembered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_ANY_THROW(modify_subs::cached_words(path, {}));
    }
    EXPECT_EQ(modify_subs::words_cache_statistics().entries, 0u);
    try {
        // A missing file throws runtime_error with this exact message; FAIL is reached only if
        // nothing is thrown.
        modify_subs::cached_words(::testing::TempDir() + "no such words file.json", {});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to open replacement words file");
    }
}

}  // namespace
