// The literal prefilter: the factors it derives from a pattern, its scan, and that it never
// changes what a dictionary does to a text.
#include <gtest/gtest.h>

#include <optional>

#include <locale>
#include <random>
#include <string>
#include <vector>

#include "pattern/ecmascript.hpp"
#include "pattern/factor_analysis.hpp"
#include "pattern/prefilter.hpp"
#include "pattern/simple_keys.hpp"
#include "pattern/regex.hpp"
#include "core/replacer.hpp"

namespace {

using modify_subs::CaseFold;
using modify_subs::Prefilter;
using modify_subs::Replacer;
using modify_subs::ReplacementMap;
using Strings = std::vector<std::string>;

Strings factors(const std::string& pattern) {
    std::locale locale;
    return modify_subs::required_factors(modify_subs::ecmascript::parse(pattern, locale),
                                         CaseFold(locale));
}

struct FactorCase {
    std::string pattern;
    Strings expected;
};

void PrintTo(const FactorCase& c, std::ostream* os) { *os << "pattern=\"" << c.pattern << "\""; }

class Factors : public ::testing::TestWithParam<FactorCase> {};

TEST_P(Factors, OfPattern) { EXPECT_EQ(factors(GetParam().pattern), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, Factors,
    ::testing::Values(
        FactorCase{"Hello", {"hello"}},
        FactorCase{"\\bSan\\b", {"san"}},
        FactorCase{"colou?r", {"color", "colour"}},
        FactorCase{"(\\w+)-kun\\b", {"-kun"}},
        FactorCase{"\\bmrs?\\.", {"mr.", "mrs."}},
        FactorCase{"onii(-chan|-san)", {"onii-chan", "onii-san"}},
        FactorCase{"[Aa]b", {"ab"}},
        FactorCase{"[abc]", {"a", "b", "c"}},
        FactorCase{"x(?=y)z", {"xz"}},          // the lookahead adds nothing to the match
        FactorCase{"ab+c", {"ab"}},
        FactorCase{"(?:ab)+c", {"abc"}},
        FactorCase{"a(b|cd+)e", {"ab", "acd"}},
        FactorCase{"(?:ab){2}", {"abab"}},
        FactorCase{"\\w+ing\\b", {"ing"}},
        FactorCase{"caf\xc3\xa9", {"caf\xc3\xa9"}},
        FactorCase{std::string("a\0b", 3), {std::string("a\0b", 3)}},
        // No factor: the pattern always runs.
        FactorCase{"", {}},
        FactorCase{"a*", {}},
        FactorCase{"\\w+", {}},
        FactorCase{"[^a]", {}},
        FactorCase{"a|b*", {}},
        FactorCase{"^", {}},
        FactorCase{"(a)\\1?", {"a"}},
        FactorCase{"(?:)", {}}));

// Words and phrases skip the parser at set-up; their factor must be the one the parse gives.
TEST(Factors, PlainPhrasesAgreeWithTheParsedForm) {
    CaseFold fold{std::locale()};
    for (const std::string& key : {std::string("Hello"), std::string("\\bSan\\b"), std::string(""),
                                   std::string("\\B"), std::string("caf\xc3\xa9 au lait!"),
                                   std::string("a\0b", 3), std::string("\\bmr\\B-x")}) {
        ASSERT_TRUE(modify_subs::ecmascript::is_plain_phrase(key)) << key;
        EXPECT_EQ(modify_subs::plain_phrase_factors(key, fold), factors(key)) << key;
    }
    for (const char* key : {"a.", "a\\d", "\\", "a|b", "a*", "(a)", "[a]", "a{2}", "^a", "a$", "a]",
                            "a}", "\\.", "\\bx\\w"}) {
        EXPECT_FALSE(modify_subs::ecmascript::is_plain_phrase(key)) << key;
    }
}

// Keys of the commonest shapes skip the parser at set-up: they must be valid and compile for
// certain, and their factors must be sound (each is checked against the parsed form: every
// factor set the parse allows contains one of them, so a text the key matches holds one).
struct SimpleKeyCase {
    std::string pattern;
    Strings expected;
};

void PrintTo(const SimpleKeyCase& c, std::ostream* os) { *os << "pattern=\"" << c.pattern << "\""; }

class SimpleKeys : public ::testing::TestWithParam<SimpleKeyCase> {};

TEST_P(SimpleKeys, SkipTheParserWithSoundFactors) {
    const SimpleKeyCase& c = GetParam();
    CaseFold fold{std::locale()};
    Strings got{"untouched"};
    ASSERT_TRUE(modify_subs::simple_key_factors(c.pattern, fold, got));
    EXPECT_EQ(got, c.expected);
    modify_subs::ecmascript::Pattern syntax;
    ASSERT_NO_THROW(syntax = modify_subs::parse_pattern(c.pattern));
    EXPECT_TRUE(modify_subs::compiles_for_certain(syntax));
    // Sound: each string of the parsed form's factors contains one of ours, or ours are none.
    for (const std::string& parsed : factors(c.pattern)) {
        bool covered = got.empty();
        for (const std::string& mine : got) covered = covered || parsed.find(mine) != std::string::npos;
        EXPECT_TRUE(covered) << parsed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimpleKeys,
    ::testing::Values(
        SimpleKeyCase{"\\bSenadoyo(s)?\\b", {"senadoyo"}},
        // Two runs alike: the first is kept.
        SimpleKeyCase{"\\bsoba\\s+mani\\b", {"soba"}},
        SimpleKeyCase{"Hesatsu-(sama|dono)\\b", {"hesatsu-dono", "hesatsu-sama"}},
        SimpleKeyCase{"\\b(bugi|harusa)\\b", {"bugi", "harusa"}},
        SimpleKeyCase{"\\b(Nka)-(san|kun|chan|sama)\\b", {"nka-chan", "nka-kun", "nka-sama", "nka-san"}},
        SimpleKeyCase{"\\b[rR]ukehame\\b", {"rukehame"}},
        SimpleKeyCase{"[ab]c", {"ac", "bc"}},
        SimpleKeyCase{"ab+c", {"ab"}},
        SimpleKeyCase{"(xy|z)+w", {"w"}},  // as long as "z", and one string
        SimpleKeyCase{"colou?r", {"colo"}},
        SimpleKeyCase{"a*?bc", {"bc"}},
        SimpleKeyCase{"\\w+-kun\\b", {"-kun"}},
        SimpleKeyCase{"(a|)b", {"ab", "b"}},
        SimpleKeyCase{"\\d\\s\\w", {}},
        SimpleKeyCase{"(s)?", {}},
        SimpleKeyCase{"()", {}},
        // More than 32 strings: the run starts again from the alternatives.
        SimpleKeyCase{"(a|b|c|d|e|f)(a|b|c|d|e|f)x", {"ax", "bx", "cx", "dx", "ex", "fx"}}));

TEST(SimpleKeys, OtherShapesAreLeftToTheParser) {
    CaseFold fold{std::locale()};
    for (const std::string& key :
         {std::string("a{2}"), std::string("a**"), std::string("a+*"), std::string("\\b?"),
          std::string("\\b+x"), std::string("(?:a)"), std::string("(a(b))"), std::string("(a"),
          std::string("a)"), std::string("a|b"), std::string("^a"), std::string("a$"),
          std::string("a."), std::string("[^a]"), std::string("[a-z]"), std::string("[]"),
          std::string("[a"), std::string("a]"), std::string("a}"), std::string("\\1"),
          std::string("\\x41"), std::string("\\"), std::string("*a"), std::string("(a)\\1"),
          std::string(modify_subs::SIMPLE_KEY_LIMIT + 1, 'a')}) {
        Strings untouched{"untouched"};
        EXPECT_FALSE(modify_subs::simple_key_factors(key, fold, untouched)) << key;
        EXPECT_EQ(untouched, Strings{"untouched"}) << key;
    }
}

TEST(Prefilter, ScanFindsOverlappingFactorsCaseInsensitively) {
    CaseFold fold{std::locale()};
    // Patterns: 0 "he", 1 "she" or "his", 2 "hers", 3 no factor, 4 "xyz".
    Prefilter prefilter({{"he"}, {"she", "his"}, {"hers"}, {}, {"xyz"}}, fold);
    Prefilter::Scan scan(prefilter);
    std::vector<std::uint32_t> candidates;
    scan.find_candidates("USHERS", candidates);
    EXPECT_EQ(candidates, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    scan.find_candidates("", candidates);
    EXPECT_EQ(candidates, (std::vector<std::uint32_t>{3}));
    scan.find_candidates("h-is xy", candidates);
    EXPECT_EQ(candidates, (std::vector<std::uint32_t>{3}));
    scan.find_candidates("xYz his", candidates);
    EXPECT_EQ(candidates, (std::vector<std::uint32_t>{1, 3, 4}));
}

// The automaton against a plain search for every factor: small alphabets make factors share
// prefixes and suffixes, so transitions run through failure links of every depth, and the
// patterns list their factors in no particular byte order. Two scans share each automaton, one
// of them made afresh now and then, as the calls sharing one dictionary do.
TEST(Prefilter, ScanAgreesWithSearchingEachFactor) {
    CaseFold fold{std::locale()};
    std::mt19937 rng(7);
    auto random_string = [&](std::size_t max_length) {
        std::string out(1 + rng() % max_length, ' ');
        for (char& c : out) c = "zaBbc-"[rng() % 6];
        return out;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::vector<std::string>> factors(1 + rng() % 12);
        for (auto& strings : factors) {
            std::size_t count = rng() % 3;
            for (std::size_t k = 0; k < count; ++k) strings.push_back(random_string(5));
        }
        Prefilter prefilter(factors, fold);
        Prefilter::Scan long_lived(prefilter);
        std::optional<Prefilter::Scan> fresh;
        std::vector<std::uint32_t> candidates;
        for (int t = 0; t < 20; ++t) {
            if (t % 7 == 0) fresh.emplace(prefilter);
            std::string text = random_string(30);
            std::string folded = fold.apply(text);
            std::vector<std::uint32_t> expected;
            for (std::uint32_t p = 0; p < factors.size(); ++p) {
                bool found = factors[p].empty();
                for (const std::string& f : factors[p]) found = found || folded.find(fold.apply(f)) != std::string::npos;
                if (found) expected.push_back(p);
            }
            (t % 2 == 0 ? long_lived : *fresh).find_candidates(text, candidates);
            ASSERT_EQ(candidates, expected) << "round " << round << " text " << text;
        }
    }
}

// --- prefilter on vs off ---------------------------------------------------------------------

// Dictionaries like real words files: names, honorifics and phrases, some with classes,
// optional parts, alternations, anchors and groups referenced from the value.
class DictionaryGenerator {
public:
    explicit DictionaryGenerator(unsigned seed) : rng_(seed) {}

    ReplacementMap dictionary(std::size_t size) {
        ReplacementMap map;
        while (map.size() < size) map[key()] = value();
        // Now and then a key that does not compile, or one too large to be sure it compiles.
        static const char* const special[] = {"(" , "san(", "a{2,1}", "(?:[a-z]x){5000}",
                                              "(?:ab){600}", "(?:s[a-z]n){400}"};
        if (pick(8) == 0) map[special[pick(6)]] = value();
        return map;
    }

    std::string text() {
        std::string out;
        int words = pick(8);
        for (int i = 0; i < words; ++i) {
            if (i > 0) out += pick(6) == 0 ? "\n" : (pick(5) == 0 ? ", " : " ");
            out += pick(3) == 0 ? word() : mutate(word());
        }
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string word() {
        static const char* const words[] = {"san", "kun", "chan", "sama", "senpai", "onii",
                                            "Tanaka", "sato", "desu", "ne", "a", "ab", "b",
                                            "Hello", "mr", "mrs", "ing", "xyz", "\xc3\xa9t\xc3\xa9"};
        return words[pick(static_cast<int>(sizeof words / sizeof words[0]))];
    }

    std::string mutate(std::string w) {
        switch (pick(4)) {
        case 0: for (char& c : w) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32); break;
        case 1: w += "-" + word(); break;
        case 2: w = word() + w; break;
        default: if (!w.empty()) w.pop_back(); break;
        }
        return w;
    }

    std::string key() {
        switch (pick(17)) {
        case 12: return "\\b" + word() + "(s)?\\b";
        case 13: return "\\b" + word() + "\\s+" + word() + "\\b";
        case 14: return word() + "-(" + word() + "|" + word() + ")\\b";
        case 15: return "\\b[" + word().substr(0, 1) + "X]" + word() + "\\b";
        case 16: return "(" + word() + "|" + word() + ")+?" + word() + "*";
        case 10: return "(?:" + word() + ")+" + word();
        case 11: return word() + "+(" + word() + "|" + word() + "d*)" + word();
        case 0: return "\\b" + word() + "\\b";
        case 1: return "(\\w+)-" + word();
        case 2: return word() + "s?";
        case 3: return "(?:" + word() + "|" + word() + ")";
        case 4: return "[" + word().substr(0, 1) + "x]" + word();
        case 5: return "^" + word();
        case 6: return word() + "$";
        case 7: return std::vector<std::string>{"", "a*", "\\s+", "(b)?", "\\w+ne", "e|a", "."}[pick(7)];
        case 8: return word() + "(?= " + word() + ")";
        default: return word();
        }
    }

    std::string value() {
        static const char* const values[] = {"", "X", "$1", "[$&]", "<$`>", "san", "A", "kun"};
        return values[pick(static_cast<int>(sizeof values / sizeof values[0]))];
    }

    std::mt19937 rng_;
};

std::string outcome(Replacer& replacer, const std::string& text) {
    try {
        return "ok:" + replacer.apply(text);
    } catch (const modify_subs::RegexError& error) {
        return std::string("error:") + error.what();
    }
}

TEST(PrefilterDifferential, ResultsAreTheSameWithAndWithout) {
    DictionaryGenerator generator(99);
    int changed = 0;
    int errors = 0;
    for (int d = 0; d < 150; ++d) {
        ReplacementMap map = generator.dictionary(1 + static_cast<std::size_t>(d % 40));
        Replacer filtered(map, true);
        Replacer plain(map, false);
        for (int t = 0; t < 60; ++t) {
            std::string text = generator.text();
            std::string expected = outcome(plain, text);
            ASSERT_EQ(outcome(filtered, text), expected) << "dictionary " << d << " text \"" << text << "\"";
            if (expected != "ok:" + text) ++changed;
            if (expected.compare(0, 6, "error:") == 0) ++errors;
        }
    }
    EXPECT_GT(changed, 1000);  // the dictionaries do rewrite texts
    EXPECT_GT(errors, 100);    // and some fail, the same way with and without the prefilter
}

TEST(PrefilterDifferential, InvalidKeyStillFailsAtTheFirstAndEveryText) {
    ReplacementMap map{{"a", "b"}, {"b(", "x"}, {"zzz", "y"}};
    Replacer replacer(map);
    for (int t = 0; t < 3; ++t) {
        EXPECT_THROW(replacer.apply("no factor of any key here"), modify_subs::RegexError);
    }
}

TEST(PrefilterDifferential, ReplacementsCanCreateFactorsForLaterKeys) {
    ReplacementMap map{{"cat", "dog"}, {"dog", "bird"}, {"x", "y"}};
    Replacer replacer(map);
    EXPECT_EQ(replacer.apply("first"), "first");
    EXPECT_EQ(replacer.apply("a cat"), "a bird");
    EXPECT_EQ(replacer.apply("CAT x"), "bird y");
}

}  // namespace
