// A compiled pattern of the replacement dictionary: the ECMAScript front end's translation
// compiled by PCRE2, with JIT when available, and bounded matching.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pattern/ecmascript.hpp"
#include "pattern/step_budget.hpp"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

namespace modify_subs {

// An invalid pattern or a match that exceeded the engine's limits. The message names the
// pattern, says what went wrong and, for a syntax error, at which byte offset.
class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Offsets of a match and of its groups into the searched text.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool matched = false;
};

// What the searches of one call write: the match context with its explicit limits, the JIT
// stack, the match data and the groups of the last match. Owned by the call (one thread); the
// compiled patterns it searches with may be shared by many calls at once.
class MatchEnvironment {
public:
    // The JIT's default 32 kB machine stack overflows on "(?:a|b)*$" from about 2,000 bytes of
    // text; this one (reserved, touched only as used) covers some two million iterations of a
    // capturing group. A search that still overflows it is rerun by the interpreter.
    static constexpr std::size_t DEFAULT_JIT_STACK_SIZE = 64 * 1024 * 1024;

    explicit MatchEnvironment(std::size_t jit_stack_size = DEFAULT_JIT_STACK_SIZE);
    ~MatchEnvironment();
    MatchEnvironment(const MatchEnvironment&) = delete;
    MatchEnvironment& operator=(const MatchEnvironment&) = delete;

    // Sets the match limit for one search over `remaining` bytes of text (see regex.cpp), and
    // has the pattern's counting points count against `budget` (none when null).
    pcre2_real_match_context_8* context_for(std::size_t remaining, StepBudget* budget);

    // The match data every pattern of the dictionary searches with, holding at least
    // `group_count` groups. One for all: PCRE2 keeps the interpreter's backtracking frames in
    // the match data (20 kB and more after a first search), which per pattern made a dictionary
    // of 100,000 patterns cost gigabytes. A pattern's groups are read before the next pattern
    // searches, so sharing it is safe.
    pcre2_real_match_data_8* match_data_for(std::size_t group_count);

    // The most bytes a replacement pass may produce. Keys that match the empty text insert
    // their value between every two bytes, and each such key multiplies the length again, so
    // a words file of a few hundred bytes could otherwise make a text of many gigabytes and
    // leave the operating system to kill the interpreter. Unlimited until set.
    void set_output_limit(std::size_t bytes) { output_limit_ = bytes; }
    std::size_t output_limit() const { return output_limit_; }

    // After a successful search, until the next one: group 0 is the whole match; groups
    // 1..group count of the pattern that searched follow.
    Span group(std::size_t number) const;

private:
    friend class Regex;
    std::size_t output_limit_ = static_cast<std::size_t>(-1);
    pcre2_real_match_data_8* last_match_ = nullptr;  // after a search
    std::size_t last_group_count_ = 0;
    std::unique_ptr<pcre2_real_match_context_8, void (*)(pcre2_real_match_context_8*)> context_;
    std::unique_ptr<pcre2_real_jit_stack_8, void (*)(pcre2_real_jit_stack_8*)> jit_stack_;
    std::unique_ptr<pcre2_real_match_data_8, void (*)(pcre2_real_match_data_8*)> match_data_;
    std::size_t match_data_groups_ = 0;
};

// PCRE2 character tables made from a non-classic C++ global locale (see regex.cpp).
struct CharacterTables;

// Which of PCRE2's two matchers a Regex searches with. They must find the same matches in every
// text; `automatic` (JIT once enough text was searched to pay for compiling it) is the one to
// use, the others let tests and fuzzers hold the two matchers to that.
enum class Matcher { automatic, jit, interpreter };

// A compiled pattern. Searching does not change it (what a search writes goes to the caller's
// MatchEnvironment), so one Regex may serve many threads at once; its JIT code, made once the
// pattern has searched enough text, is made once, on a copy of the compiled program that is
// published only when complete.
class Regex {
public:
    // Parses and compiles `pattern` with the engine's semantics: case-insensitive, "^"/"$" at the
    // text's ends and at LF, "." any byte but LF and CR, ASCII "\b", folding and classification
    // from the C++ global locale. Throws RegexError.
    explicit Regex(std::string_view pattern, Matcher matcher = Matcher::automatic);
    // The same from a syntax tree that parse_pattern() made of `pattern`.
    Regex(std::string_view pattern, const ecmascript::Pattern& syntax,
          Matcher matcher = Matcher::automatic);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Finds the leftmost match starting at or after `start` in `text`. The bytes before `start`
    // are context for "^", "\b" and the like. With `not_empty_at_start`, an empty match at
    // `start` itself is not accepted (matches further on may still be empty). The search spends
    // from `budget`, the key's for the call (see step_budget.hpp); without one it is bounded at
    // each start position only. Throws RegexError when the search exceeds the engine's limits or
    // the budget. The match and its groups are then environment.group(0), group(1), ...
    bool search(std::string_view text, std::size_t start, bool not_empty_at_start,
                MatchEnvironment& environment, StepBudget* budget = nullptr) const;

    std::size_t group_count() const { return group_count_; }

    std::string_view source() const { return source_; }
    // Whether searches run JIT code (done once enough text was searched to pay for it).
    bool jit_compiled() const;
    // Whether PCRE2's start-of-match optimizations are on for this pattern (see regex.cpp).
    bool start_optimized() const { return start_optimized_; }
    // The bytes the pattern holds now: its compiled program, and its JIT code once made.
    std::size_t memory_size() const;

private:
    std::string source_;
    std::size_t group_count_ = 0;
    Matcher matcher_ = Matcher::automatic;
    bool start_optimized_ = true;
    std::shared_ptr<const CharacterTables> tables_;
    std::unique_ptr<pcre2_real_code_8, void (*)(pcre2_real_code_8*)> code_;
    struct LazyJit;
    const pcre2_real_code_8* code_for_search(std::size_t bytes) const;
    std::unique_ptr<LazyJit> jit_;  // its own allocation, so that a Regex stays movable
};

// The syntax tree of `pattern`; throws RegexError (naming the pattern, what is wrong and the
// offset) when the ECMAScript grammar rejects it.
ecmascript::Pattern parse_pattern(std::string_view pattern);

// Whether `syntax` has a shape that PCRE2 10.42's start-of-match optimizations get wrong, so
// that it must be compiled without them (see regex.cpp).
bool needs_unoptimized_start(const ecmascript::Pattern& syntax);

// Whether compiling `syntax` into a Regex is certain to succeed (PCRE2 refuses only compiled
// programs that are too large), so that compiling may wait until the pattern is needed.
bool compiles_for_certain(const ecmascript::Pattern& syntax);

// `pattern` made safe to quote in a message: control bytes escaped, long patterns shortened.
std::string printable_pattern(std::string_view pattern);

}  // namespace modify_subs
