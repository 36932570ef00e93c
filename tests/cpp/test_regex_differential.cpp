// Differential test of the pattern engine against std::regex (ECMAScript | icase) over many
// generated patterns and short texts without CR and LF, on both of PCRE2's matchers: texts this
// short never switch a pattern to JIT code by themselves, so the JIT is forced for a second copy.
//
// std::regex is an imperfect oracle, so the generator keeps out the cases where it is known to
// be wrong or where the engine knowingly differs; the correct behaviour of those is pinned by
// unit tests (test_ecmascript.cpp, test_replace.cpp) instead:
//   - std::regex: "^" and "\b" at the start of a lookahead do not see the preceding byte, so no
//     assertion is generated inside a lookahead;
//   - std::regex: captures leak out of lookaheads that failed, so lookaheads hold no groups;
//   - std::regex: a back reference to a group that is not set fails instead of matching empty,
//     so back references only name a group that every match has set (an unrepeated group of
//     the top-level sequence, closed before the reference);
//   - std::regex: "\cX" is read as the letter X; not generated;
//   - std::regex rejects a class at the end of a range ("[\w-.]"), which the engine reads with a
//     literal dash as ECMAScript engines do; not generated (it would not compile in the oracle);
//   - libstdc++ matches a byte against a case-insensitive range when either of its cases lies in
//     the range, so "[A-z]" also takes "[ \ ] ^ _ `", "[Z-a]" takes "Z" to "a" and both cases,
//     and "[a-Z]" is an error; the engine compares lower-case forms ("[A-z]" is the letters,
//     "[a-Z]" is "[a-z]", "[Z-a]" is empty). Its "[[:blank:]]" is tab and space; the engine's is
//     the space class. The generator draws these atoms but shows the oracle the same set
//     spelled so that std::regex reads it as the engine does ("[A-z]" as "[a-z]");
//   - engine: captures inside a repeated group are not reset at each iteration, and an iteration
//     that matches empty ends the repeat instead of failing it (PCRE2's rules, not
//     ECMAScript's); so only atoms that cannot match empty are repeated, and group spans are
//     compared only when no group sits inside a repeat;
//   - replacement (std::regex_replace) is not compared: its loop looks for one more empty match
//     after a match that reached the end of the text, which the engine must not do.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/replace.hpp"
#include "pattern/regex.hpp"

namespace {

using modify_subs::MatchEnvironment;
using modify_subs::Matcher;
using modify_subs::Regex;

// A pattern as the engine reads it and the same pattern spelled for std::regex.
struct Spelled {
    std::string engine, oracle;

    Spelled() = default;
    Spelled(const char* both) : engine(both), oracle(both) {}
    Spelled(std::string both) : engine(both), oracle(std::move(both)) {}
    Spelled(std::string for_engine, std::string for_oracle)
        : engine(std::move(for_engine)), oracle(std::move(for_oracle)) {}

    Spelled& operator+=(const Spelled& more) {
        engine += more.engine;
        oracle += more.oracle;
        return *this;
    }
    friend Spelled operator+(Spelled left, const Spelled& right) { return left += right; }
};

struct Generated {
    Spelled pattern;
    bool compare_groups = true;
};

class PatternGenerator {
public:
    explicit PatternGenerator(unsigned seed) : rng_(seed) {}

    Generated next() {
        groups_ = 0;
        set_groups_.clear();
        compare_groups_ = true;
        Spelled pattern;
        if (pick(4) == 0) {
            bool nullable = false;
            pattern = alternation(0, false, false, nullable);
        } else {
            pattern = top_level_sequence();
        }
        return Generated{pattern, compare_groups_};
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // The top-level sequence may hold back references to the unrepeated groups before them.
    Spelled top_level_sequence() {
        Spelled out;
        int terms = 1 + pick(4);
        for (int i = 0; i < terms; ++i) {
            if (!set_groups_.empty() && pick(5) == 0) {
                out += "(?:\\" + std::to_string(set_groups_[pick(static_cast<int>(set_groups_.size()))]) + ")";
                continue;
            }
            if (pick(4) == 0) {
                unsigned number = ++groups_;
                bool nullable = false;
                out += "(" + alternation(1, false, false, nullable) + ")";
                set_groups_.push_back(number);
                continue;
            }
            bool nullable = false;
            out += term(1, false, false, nullable);
        }
        return out;
    }

    Spelled alternation(int depth, bool in_lookahead, bool in_repeat, bool& nullable) {
        int alternatives = 1 + (pick(3) == 0 ? 1 + pick(2) : 0);
        Spelled out;
        nullable = false;
        for (int i = 0; i < alternatives; ++i) {
            if (i > 0) out += "|";
            bool alternative_nullable = true;
            int terms = pick(4);
            if (alternatives == 1 && terms == 0) terms = 1;
            for (int t = 0; t < terms; ++t) {
                bool term_nullable = false;
                out += term(depth + 1, in_lookahead, in_repeat, term_nullable);
                alternative_nullable = alternative_nullable && term_nullable;
            }
            nullable = nullable || alternative_nullable;
        }
        return out;
    }

    Spelled term(int depth, bool in_lookahead, bool in_repeat, bool& nullable) {
        int kind = pick(depth > 3 ? 3 : 6);
        if (kind == 5 && !in_lookahead) {
            static const char* const assertions[] = {"^", "$", "\\b", "\\B"};
            nullable = true;
            return assertions[pick(4)];
        }
        if (kind == 4 && !in_lookahead) {
            bool body_nullable = false;
            Spelled body = alternation(depth, true, in_repeat, body_nullable);
            nullable = true;
            return Spelled(pick(2) ? "(?=" : "(?!") + body + ")";
        }
        // An atom, then perhaps a quantifier.
        static const char* const quantifiers[] = {"*", "+", "?", "{2}", "{1,2}", "{0,2}",
                                                  "*?", "+?", "??", "{1,}", "{2,3}?"};
        bool quantified = pick(3) == 0;
        bool atom_nullable = false;
        Spelled atom;
        if (kind == 3 || kind == 4 || kind == 5) {
            atom = group(depth, in_lookahead, in_repeat || quantified, atom_nullable);
        } else {
            atom = simple_atom();
        }
        if (!quantified || atom_nullable) {
            nullable = atom_nullable;
            return atom;
        }
        int q = pick(11);
        nullable = q == 0 || q == 2 || q == 5 || q == 6 || q == 8;
        return atom + quantifiers[q];
    }

    Spelled group(int depth, bool in_lookahead, bool in_repeat, bool& nullable) {
        bool capture = !in_lookahead && pick(2) == 0;
        const char* open = "(?:";
        if (capture) {
            ++groups_;
            open = "(";
            if (in_repeat) compare_groups_ = false;
        }
        return Spelled(open) + alternation(depth, in_lookahead, in_repeat, nullable) + ")";
    }

    // An atom as the engine sees it and as std::regex should see it.
    struct Atom {
        const char* engine;
        const char* oracle = nullptr;  // the same as engine
    };

    Spelled simple_atom() {
        static const Atom atoms[] = {
            {"a"}, {"b"}, {"A"}, {"B"}, {" "}, {"-"}, {"1"}, {"_"}, {"\\-"}, {"\\."}, {"\xc3"},
            {"."}, {"\\d"}, {"\\D"}, {"\\w"}, {"\\W"}, {"\\s"}, {"\\S"},
            {"[ab]"}, {"[^a]"}, {"[a-c]"}, {"[A-B1]"}, {"[\\w-]"}, {"[[:alpha:]]"}, {"[[:digit:]_]"},
            {"[^[:space:]]"}, {"[^\\d]"}, {"\\x41"}, {"\\u0062"}, {"[\\x61-\\x62]"},
            // escaped letters with no meaning, and the bracket readings that differ between
            // engines: ranges across the letters, class names in capitals, [:blank:]
            {"\\A"}, {"\\z"}, {"\\K"}, {"\\h"}, {"\\_"}, {"\\Q"}, {"[\\A\\z]"}, {"[^\\Q\\h]"},
            {"[\\K-\\m]", "[k-m]"}, {"[A-z]", "[a-z]"}, {"[Z-a]", "[^\\s\\S]"}, {"[^A-z]", "[^a-z]"},
            {"[B-b]", "[b]"}, {"[a-Z]", "[a-z]"}, {"[@-Z]", "[@-z]"}, {"[[:Alpha:]]"},
            {"[[:blank:]]", "[[:space:]]"}, {"[^[:BLANK:]]", "[^[:space:]]"},
        };
        const Atom& atom = atoms[pick(static_cast<int>(sizeof atoms / sizeof atoms[0]))];
        return Spelled(atom.engine, atom.oracle ? atom.oracle : atom.engine);
    }

    std::mt19937 rng_;
    unsigned groups_ = 0;
    std::vector<unsigned> set_groups_;
    bool compare_groups_ = true;
};

std::string random_text(std::mt19937& rng) {
    static const char alphabet[] = "abAB -1_.\xc3zZ\\`\t\v[";
    std::uniform_int_distribution<int> length(0, 9);
    std::uniform_int_distribution<int> letter(0, sizeof alphabet - 2);
    std::string text;
    for (int n = length(rng); n > 0; --n) text += alphabet[letter(rng)];
    return text;
}

// One search's outcome in a form both engines can produce: "none" or the spans of all groups.
std::string describe(bool matched, const std::vector<std::pair<long, long>>& spans) {
    if (!matched) return "none";
    std::string out;
    for (const auto& [begin, end] : spans) {
        out += begin < 0 ? std::string("unset") : std::to_string(begin) + "-" + std::to_string(end);
        out += ' ';
    }
    return out;
}

std::string oracle(const std::regex& regex, const std::string& text, std::size_t start,
                   bool groups) {
    std::smatch m;
    auto flags = start > 0 ? std::regex_constants::match_prev_avail
                           : std::regex_constants::match_default;
    bool matched = std::regex_search(text.begin() + static_cast<long>(start), text.end(), m,
                                     regex, flags);
    std::vector<std::pair<long, long>> spans;
    std::size_t count = groups ? m.size() : std::min<std::size_t>(m.size(), 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (!m[i].matched) {
            spans.emplace_back(-1, -1);
        } else {
            long begin = m[i].first - text.begin();
            spans.emplace_back(begin, begin + static_cast<long>(m[i].length()));
        }
    }
    return describe(matched, spans);
}

std::string engine(Regex& regex, MatchEnvironment& environment, const std::string& text,
                   std::size_t start, bool groups) {
    bool matched = regex.search(text, start, false, environment);
    std::vector<std::pair<long, long>> spans;
    std::size_t count = groups ? regex.group_count() + 1 : 1;
    for (std::size_t i = 0; matched && i < count; ++i) {
        modify_subs::Span span = environment.group(i);
        if (!span.matched) {
            spans.emplace_back(-1, -1);
        } else {
            spans.emplace_back(static_cast<long>(span.begin), static_cast<long>(span.end));
        }
    }
    return describe(matched, spans);
}

// Searches `text` from `start` with both matchers and reports where either differs from
// std::regex; returns std::regex's outcome.
std::string compare_matchers(const std::string& pattern, const std::regex& oracle_regex,
                             Regex& interpreted, Regex& jit, MatchEnvironment& environment,
                             const std::string& text, std::size_t start, bool groups,
                             int& failures) {
    std::string expected = oracle(oracle_regex, text, start, groups);
    for (Regex* regex : {&interpreted, &jit}) {
        std::string actual = engine(*regex, environment, text, start, groups);
        if (expected != actual) {
            ADD_FAILURE() << "/" << pattern << "/ on \"" << text << "\" from " << start
                          << ": std::regex " << expected << ", engine "
                          << (regex == &jit ? "(JIT) " : "(interpreter) ") << actual;
            ++failures;
        }
    }
    return expected;
}

TEST(Differential, SearchAgreesWithStdRegex) {
    PatternGenerator generator(20240611);
    std::mt19937 text_rng(7);
    MatchEnvironment environment;
    int compared = 0;
    int matches = 0;
    int failures = 0;
    for (int p = 0; p < 4000 && failures < 20; ++p) {
        Generated generated = generator.next();
        std::regex oracle_regex;
        try {
            oracle_regex.assign(generated.pattern.oracle, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error& error) {
            ADD_FAILURE() << "generator produced a pattern std::regex rejects: /"
                          << generated.pattern.oracle << "/: " << error.what();
            ++failures;
            continue;
        }
        Regex interpreted(generated.pattern.engine, Matcher::interpreter);
        Regex jit(generated.pattern.engine, Matcher::jit);
        for (int t = 0; t < 12; ++t) {
            std::string text = random_text(text_rng);
            std::size_t start = (t % 3 == 2 && !text.empty()) ? 1 + text_rng() % text.size() : 0;
            std::string expected = compare_matchers(generated.pattern.engine, oracle_regex, interpreted, jit,
                                                    environment, text, start,
                                                    generated.compare_groups, failures);
            ++compared;
            if (expected != "none") ++matches;
        }
        ASSERT_TRUE(jit.jit_compiled()) << generated.pattern.engine;
    }
    // The generator must exercise both outcomes, or the comparison proves little.
    EXPECT_GT(matches, compared / 5);
    EXPECT_LT(matches, compared * 4 / 5);
}

// A key's step budget stops runaway keys only: none of the first 1,000 generated patterns meets
// it over a text of 4 kB (longer than any cue) of the generator's own alphabet, searched match
// after match as the replace loop does, on either matcher (a few exceed PCRE2's limit at one
// start position, as before). Of 4,000, five need 35 million to 1.9 billion steps on such a
// text, seconds to a minute each, and are stopped.
TEST(Differential, GeneratedPatternsStayWithinTheStepBudget) {
    PatternGenerator generator(20240611);
    std::mt19937 text_rng(11);
    std::string text;
    while (text.size() < 4096) text += random_text(text_rng) + ' ';
    text.resize(4096);
    MatchEnvironment environment;
    const modify_subs::Expansion keep("$&");
    std::string out;
    int searched = 0;
    for (int p = 0; p < 1000; ++p) {
        Generated generated = generator.next();
        for (Matcher matcher : {Matcher::jit, Matcher::interpreter}) {
            Regex regex(generated.pattern.engine, matcher);
            modify_subs::StepBudget budget;
            budget.limit = modify_subs::StepBudget::limit_for(text.size());
            try {
                modify_subs::replace_all(regex, keep, text, environment, out, false, &budget);
                ++searched;
            } catch (const modify_subs::RegexError& error) {
                EXPECT_EQ(std::string(error.what()).find("whole file"), std::string::npos)
                    << error.what();
            }
        }
    }
    EXPECT_GT(searched, 1900);
}

// Keys in the style of honorific dictionaries, "(?:Onii|Onee)(?:-san|-chan|)[- ]*chan", on texts
// made of their own pieces. Alternatives of different lengths before a repeat are where PCRE2
// 10.42's JIT lost matches; the general generator above meets that shape too rarely.
TEST(Differential, HonorificStyleKeysAgreeWithStdRegex) {
    static const char* const names[] = {"onii", "onee", "Tanaka", "a", "ab", "kun"};
    static const char* const suffixes[] = {"-san", "-chan", "-kun", "-sama", "", "-", "san"};
    static const char* const separators[] = {"[- ]*", "\\s*", "[- ]*?", " +", "\\s?", "-*",
                                             "[^a]*", "\\W*", ""};
    static const char* const tails[] = {"chan", "san", "\\b", "!", "", "[a-z]+", "(?:!|\\?)"};
    static const char* const pieces[] = {"onii", "onee", "tanaka", "a", "ab", "-", " ", "chan",
                                         "san", "kun", "!", "x", "-san", "-chan", "?"};
    static const char* const gaps[] = {"", "-", " ", "- ", "  "};
    std::mt19937 rng(15);
    auto pick = [&](const auto& table) {
        return std::string(table[std::uniform_int_distribution<std::size_t>(
            0, std::size(table) - 1)(rng)]);
    };
    auto choose = [&](const auto& table) {
        std::vector<std::string> chosen(2 + rng() % 2);
        for (auto& alternative : chosen) alternative = pick(table);
        return chosen;
    };
    auto joined = [](const std::vector<std::string>& alternatives) {
        std::string out;
        for (const auto& alternative : alternatives) out += (out.empty() ? "" : "|") + alternative;
        return out;
    };
    MatchEnvironment environment;
    int compared = 0;
    int matches = 0;
    int failures = 0;
    for (int p = 0; p < 600 && failures < 20; ++p) {
        std::vector<std::string> key_names = choose(names), key_suffixes = choose(suffixes);
        std::string pattern = (rng() % 4 == 0 ? "\\b(" : "(?:") + joined(key_names) + ")(" +
                              joined(key_suffixes) + ")" + pick(separators) + pick(tails);
        std::regex oracle_regex(pattern, std::regex::ECMAScript | std::regex::icase);
        Regex interpreted(pattern, Matcher::interpreter);
        Regex jit(pattern, Matcher::jit);
        for (int t = 0; t < 20; ++t) {
            // Two texts in three hold one of the key's names and suffixes, a gap and a piece in
            // a row, to match often.
            std::string text = pick(pieces);
            if (t % 3 != 0) {
                text += key_names[rng() % key_names.size()] +
                        key_suffixes[rng() % key_suffixes.size()] + pick(gaps) + pick(pieces);
            }
            for (int n = static_cast<int>(rng() % 3); n > 0; --n) text += pick(pieces);
            std::string expected = compare_matchers(pattern, oracle_regex, interpreted, jit,
                                                    environment, text, 0, true, failures);
            ++compared;
            if (expected != "none") ++matches;
        }
        ASSERT_TRUE(jit.jit_compiled()) << pattern;
    }
    EXPECT_GT(matches, compared / 5);
    EXPECT_LT(matches, compared * 4 / 5);
}

}  // namespace
