// The compiled Dictionary shared by calls and threads, against the per-call Replacer of the file
// functions; match counts; the words file's repeated member names.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/replacement_words.hpp"
#include "core/replacer.hpp"
#include "pattern/regex.hpp"

namespace {

using modify_subs::Dictionary;
using modify_subs::KeyMatches;
using modify_subs::MatchEnvironment;
using modify_subs::Regex;
using modify_subs::RegexError;
using modify_subs::Replacer;
using modify_subs::ReplacementMap;

// The keys mix plain words with empty matches ("x*", "^"), a lookahead and a group reference, so
// the shared and per-call replacers are compared on more than literal words.
const ReplacementMap WORDS{
    {"\\b(\\w+)-san\\b", "$1"},
    {"\\bonii-chan\\b", "big brother"},
    {"(?:Onii|Onee)(?:-san|-chan|)[- ]*chan", "sibling"},  // compiled without start optimizations
    {"(?=ab)a", "A"},
    {"x*", "-"},
    {"^", "> "},
    {"e", "E"},
};

// Texts short and long: a key switches to JIT code once it has searched 4 kB.
std::vector<std::string> texts() {
    std::vector<std::string> out{"", "Onii-chan, Tanaka-san", "abab onee chan", "xx\nexx"};
    std::string long_text;
    // Each line is 45 bytes, so 300 of them make 13,500 bytes, well past the 4 kB after which a
    // key switches to JIT code.
    for (int i = 0; i < 300; ++i) long_text += "Onii-chan tells Sato-san: abacus, xylophone.\n";
    out.push_back(long_text);
    // The same long text, ending in a name with no LF after it.
    out.push_back(long_text + "Onee-chan");
    return out;
}

TEST(SharedDictionary, GivesWhatThePerCallReplacerGives) {
    Dictionary dictionary(WORDS);
    // The shared replacer uses the prebuilt Dictionary; per_call is built straight from WORDS.
    Replacer shared(dictionary), per_call(WORDS);
    for (int round = 0; round < 2; ++round) {  // the second round runs JIT code
        for (const std::string& text : texts()) {
            EXPECT_EQ(shared.apply(text), per_call.apply(text)) << text.substr(0, 40);
        }
    }
}

TEST(SharedDictionary, ThreadsWithTheirOwnReplacersShareOneDictionary) {
    std::vector<std::string> expected;
    // The expected results come from a fresh per-call Replacer for each text, before any thread
    // starts.
    for (const std::string& text : texts()) expected.push_back(Replacer(WORDS).apply(text));
    Dictionary dictionary(WORDS);  // no JIT code yet: the threads race to make it
    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&dictionary, &result] {
            Replacer replacer(dictionary);
            // Each round clears the result, so only the last round is compared; later rounds may
            // run JIT code another thread made.
            for (int round = 0; round < 3; ++round) {
                result.clear();
                for (const std::string& text : texts()) result.push_back(replacer.apply(text));
            }
        });
    }
    // All threads are joined before any result is read.
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST(SharedDictionary, RecordsHowManyMatchesEachKeyReplaced) {
    // "a" becomes "b" before the "b" key runs, so "aab\nb" turns into "bbb\nb" and then "ccc\nc".
    // That is why "b" counts 4 matches, and "zzz", which never matches, is not listed.
    Dictionary dictionary({{"a", "b"}, {"b", "c"}, {"zzz", "y"}, {"^", ""}});
    Replacer replacer(dictionary);
    std::vector<KeyMatches> matches;
    // The replacer fills this vector on each apply.
    replacer.record_matches(&matches);
    EXPECT_EQ(replacer.apply("aab\nb"), "ccc\nc");
    std::vector<std::pair<std::string, std::size_t>> named;
    for (const KeyMatches& m : matches) named.emplace_back(dictionary.key(m.key), m.count);
    // "^" matches twice but leaves the text as it was: still counted, as it did replace.
    EXPECT_EQ(named, (std::vector<std::pair<std::string, std::size_t>>{{"^", 2}, {"a", 2}, {"b", 4}}));
    replacer.apply("nothing");
    EXPECT_EQ(matches.size(), 1u);  // cleared for each text: only "^" again
}

TEST(SharedDictionary, MadeWithPreserveCaseKeepsCapitals) {
    // With true as the second argument the replacement takes the case of what it replaced: "NANI"
    // gives "WHAT".
    Dictionary dictionary({{"\\bnani\\b", "what"}}, true);
    EXPECT_EQ(Replacer(dictionary).apply("Nani? NANI! nani"), "What? WHAT! what");
}

TEST(SharedDictionary, RefusesTheFirstInvalidKeyInKeyOrder) {
    try {
        // In byte order "(?:[a-z]x){5000}" comes before "a[" and "b(". The expected "too large"
        // error shows that keys are checked in that order, not in the order written.
        Dictionary dictionary(ReplacementMap{{"b(", "x"}, {"a[", "y"}, {"(?:[a-z]x){5000}", "z"}});
        FAIL() << "no error";
    } catch (const RegexError& error) {
        EXPECT_NE(std::string(error.what()).find("too large"), std::string::npos) << error.what();
    }
}

TEST(SharedRegex, OneCompiledPatternKeepsEachEnvironmentsGroups) {
    const Regex regex("(\\w+)-san");
    MatchEnvironment first, second;
    // One const Regex searches with two environments; each environment keeps its own groups.
    ASSERT_TRUE(regex.search("Tanaka-san", 0, false, first));
    ASSERT_TRUE(regex.search("hi Sato-san", 0, false, second));
    EXPECT_EQ(first.group(1).begin, 0u);
    EXPECT_EQ(first.group(1).end, 6u);
    // In "hi Sato-san" the group starts after "hi ", at 3.
    EXPECT_EQ(second.group(1).begin, 3u);
}

struct RepeatedCase {
    const char* json;
    std::vector<std::pair<std::string, std::size_t>> repeated;
};

TEST(RepeatedMemberNames, ListsEachNameGivenMoreThanOnce) {
    // Each result pairs a name with its count, in the order names were first seen. Names inside
    // nested objects are counted apart from the outer ones. A top-level array or null gives
    // nothing.
    const RepeatedCase cases[] = {
        {R"({"a": "1", "b": "2"})", {}},
        {R"({"a": "1", "a": "2", "b": "x", "a": "3"})", {{"a", 3}}},
        {R"({"a": "1", "\u0061": "2"})", {{"a", 2}}},                         // escapes decoded
        {R"({"q\"": "1", "q\"": "}"})", {{"q\"", 2}}},                       // quotes in names
        {R"({"a": {"a": 1, "x": "}"}, "b": [1, {"b": 2}], "a": "z"})", {{"a", 2}}},  // nesting
        {"{ // line\n \"a\": /* block, \"a\" */ \"1\", \"a\": \"2\"}", {{"a", 2}}},  // comments
        {R"({"b": "1", "a": "1", "b": "2", "a": "2"})", {{"b", 2}, {"a", 2}}},  // first seen first
        {R"(["a", "a"])", {}},
        {"null", {}},
    };
    for (const RepeatedCase& c : cases) {
        EXPECT_EQ(modify_subs::repeated_member_names(c.json), c.repeated) << c.json;
    }
}

}  // namespace
