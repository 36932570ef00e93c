// The per-key step budget of a call: where the translation counts, the stop and its message on
// both matchers, a budget that spans every text of one call and starts afresh with the next.
#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "core/replace.hpp"
#include "core/replacer.hpp"
#include "pattern/ecmascript.hpp"
#include "pattern/regex.hpp"
#include "pattern/step_budget.hpp"

namespace {

using modify_subs::MatchEnvironment;
using modify_subs::Matcher;
using modify_subs::Regex;
using modify_subs::RegexError;
using modify_subs::Replacer;
using modify_subs::ReplacementMap;
using modify_subs::StepBudget;

std::string counted(const std::string& pattern) {
    return modify_subs::ecmascript::to_pcre2(
        modify_subs::ecmascript::parse(pattern, std::locale::classic()), true);
}

TEST(CountingPoints, StandWhereMatchingCanGoBack) {
    EXPECT_EQ(counted("ab"), "ab");
    EXPECT_EQ(counted("a|b|c"), "a|(?C)b|(?C)c");
    EXPECT_EQ(counted("a*b+?c?"), "a*(?C)b+?(?C)c?(?C)");
    EXPECT_EQ(counted("a{3}(?:b){2,}"), "a{3}(?:b){2,}(?C)");       // a fixed count is no choice
    EXPECT_EQ(counted("(x|y)+(?=z|w)"), "(x|(?C)y)+(?C)(?=z|(?C)w)");
    // A long list of words is a trie, in which at most one alternative can match.
    std::string names;
    for (char c = 'a'; c <= 'z'; ++c) names += std::string(names.empty() ? "" : "|") + c + "x" + c + c + "ko";
    for (char c = 'a'; c <= 'z'; ++c) names += std::string("|") + c + "y" + c + "ko";
    EXPECT_EQ(counted(names).find("(?C"), std::string::npos) << counted(names);
}

// Some 2^20 ways to try at each of 3,600 positions: far over any budget a text of this size
// gives, though no single position reaches PCRE2's own limit.
const std::string RUNAWAY_KEY = "(?:a|){20}b";
const std::string RUNAWAY_TEXT = std::string(3600, 'a') + "b";

TEST(StepBudget, StopsAKeyThatBacktracksAtEveryPositionOnBothMatchers) {
    for (Matcher matcher : {Matcher::interpreter, Matcher::jit}) {
        Regex regex(RUNAWAY_KEY, matcher);
        MatchEnvironment environment;
        StepBudget budget;
        budget.limit = 2'000'000;  // a call's limit is larger; it is spent the same way
        try {
            regex.search(RUNAWAY_TEXT, 0, false, environment, &budget);
            FAIL() << "no error";
        } catch (const RegexError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "regular expression \"" + RUNAWAY_KEY +
                          "\" could not be matched against a text of 3601 bytes: too much "
                          "backtracking over the whole file (more than 2000000 steps, what one "
                          "pattern may take for the file's texts; its nested or overlapping "
                          "repeats make it try too many ways to match; rewrite them)");
        }
        EXPECT_EQ(budget.spent, budget.limit + 1);
    }
}

TEST(StepBudget, WithoutABudgetOnlyEachPositionIsBounded) {
    // The same key on a text it handles in a few million steps: no error without a budget, and
    // the budget records what was spent.
    Regex regex(RUNAWAY_KEY);
    MatchEnvironment environment;
    const std::string text = std::string(21, 'a') + "b";
    EXPECT_TRUE(regex.search(text, 0, false, environment));
    StepBudget budget;
    EXPECT_TRUE(regex.search(text, 0, false, environment, &budget));
    EXPECT_GT(budget.spent, 100'000u);
    EXPECT_LT(budget.spent, budget.limit);
}

// How many texts a call gets through before a key's budget stops it (1,500 if none does).
std::size_t texts_before_stop(const ReplacementMap& map, bool prefilter, const std::string& text) {
    Replacer replacer(map, prefilter);
    std::size_t done = 0;
    try {
        for (; done < 1500; ++done) EXPECT_EQ(replacer.apply(text), text);
    } catch (const RegexError& error) {
        EXPECT_NE(std::string(error.what()).find("over the whole file"), std::string::npos)
            << error.what();
    }
    return done;
}

// One call spends one budget per key over all of its texts, so a key that costs a few million
// steps per short text stops within a few texts of a long file; the next call starts afresh.
TEST(StepBudget, SpansTheTextsOfOneCallAndStartsAfreshWithTheNext) {
    const std::string text = std::string(21, 'a') + "b";
    const ReplacementMap map{{"a", "a"}, {RUNAWAY_KEY, "$&"}, {"z", "y"}};
    for (bool prefilter : {true, false}) {
        std::size_t done = texts_before_stop(map, prefilter, text);
        EXPECT_GE(done, 1u);
        EXPECT_LT(done, 50u);
        EXPECT_EQ(Replacer(map, prefilter).apply(text), text);  // a new call
    }
}

// A Dictionary is shared by many calls: each Replacer made from it spends budgets of its own,
// and a Replacer kept for many calls (as Dictionary.replace keeps one) starts each afresh.
TEST(StepBudget, CallsSharingADictionarySpendTheirOwn) {
    const std::string text = std::string(21, 'a') + "b";
    const ReplacementMap map{{RUNAWAY_KEY, "$&"}};
    const std::size_t done = texts_before_stop(map, true, text);
    ASSERT_LT(done, 50u);
    const modify_subs::Dictionary dictionary{ReplacementMap(map)};
    Replacer first(dictionary);
    for (std::size_t i = 0; i < done; ++i) EXPECT_EQ(first.apply(text), text);
    EXPECT_THROW(first.apply(text), RegexError);
    Replacer second(dictionary);  // the first one's spending is not the second's
    EXPECT_EQ(second.apply(text), text);
    for (std::size_t i = 0; i < done + 2; ++i) {
        second.begin_call();
        EXPECT_EQ(second.apply(text), text);
    }
}

TEST(StepBudget, EachKeySpendsItsOwn) {
    // A second key doing the same work in the same call stops the call no sooner.
    const std::string text = std::string(21, 'a') + "b";
    std::size_t one = texts_before_stop({{RUNAWAY_KEY, "$&"}}, true, text);
    EXPECT_EQ(texts_before_stop({{RUNAWAY_KEY, "$&"}, {RUNAWAY_KEY + "|x", "$&"}}, true, text), one);
}

TEST(StepBudget, SearchesCostStepsSoKeysMatchingTheEmptyTextStop) {
    // Each key inserts its value between every two bytes; twelve of them on a 64 kB text would
    // make the text grow to the output limit through tens of millions of searches.
    ReplacementMap map;
    for (const char* key : {"", "(?:)", "(?=)", "(?!q)", "()", "q*", "r*", "s*", "t*", "u*", "v*",
                            "w?"}) {
        map[key] = "0123456789";
    }
    try {
        Replacer(map).apply(std::string(64 * 1024, 'a'));
        FAIL() << "no error";
    } catch (const RegexError& error) {
        EXPECT_NE(std::string(error.what()).find("over the whole file"), std::string::npos)
            << error.what();
    }
}

}  // namespace
