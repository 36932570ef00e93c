// A dictionary-wide literal prefilter: which patterns can possibly match a text, found with one
// scan of the text for the literal factors of every pattern at once.
//
// Most keys of a words file are rare names and honorifics that match few texts; running each of
// them over every text would make a text's cost grow with the size of the dictionary. Every
// match of most patterns must contain one of a few literal strings ("san" in "\w+-san", "color"
// or "colour" in "colou?r"), so a pattern whose strings are absent from a text cannot match it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ecmascript.hpp"

namespace modify_subs {

// Maps every byte to a representative of the bytes that case-insensitive matching treats as
// equal to it (under the C++ locale it was built from: the pairs its tolower/toupper link).
class CaseFold {
public:
    explicit CaseFold(const std::locale& locale);
    unsigned char operator()(unsigned char c) const { return table_[c]; }
    std::string apply(std::string_view bytes) const;

private:
    std::array<unsigned char, 256> table_{};
};

// Case-folded strings of which every match of `pattern` contains at least one; empty when the
// pattern has no such factor (an empty key, "a*", "\w+", a back reference, ...).
std::vector<std::string> required_factors(const ecmascript::Pattern& pattern, const CaseFold& fold);

// required_factors() for many patterns in a row, reusing its working memory between them.
class FactorAnalysis {
public:
    explicit FactorAnalysis(const CaseFold& fold);
    ~FactorAnalysis();
    FactorAnalysis(const FactorAnalysis&) = delete;
    FactorAnalysis& operator=(const FactorAnalysis&) = delete;

    std::vector<std::string> required_factors(const ecmascript::Pattern& pattern);

private:
    struct Ref;
    struct Set;
    struct Info;

    std::string_view view(Ref ref) const;
    Set finish(std::size_t begin);
    Ref concat(Ref a, Ref b);
    Set exactly_empty();
    Set exactly_byte(unsigned char byte);
    bool has_empty(const Set& set) const;
    bool better(const Set& a, const Set& b) const;
    void consider(Set& best, const Set& candidate) const;
    Set cross(const Set& left, const Set& right);
    Set power(const Set& strings, unsigned count);
    Set union_of(const Set* sets, std::size_t count);
    Set flush(const Set& run);
    Info analyze(const ecmascript::Node& node);
    static Info exactly(const Set& set);
    Info character_class(const ecmascript::Node& node);
    Info sequence(const ecmascript::Node& node);
    Info alternation(const ecmascript::Node& node);
    Info repeat(const ecmascript::Node& node);

    const CaseFold& fold_;
    std::string arena_;       // the bytes of every string made for the current pattern
    std::vector<Ref> pool_;   // sets of strings: ranges of references into the arena
    std::string pending_;     // literal bytes not yet appended to a sequence's run
    std::vector<Info> infos_; // alternatives being combined, for every level of the recursion
    std::vector<Set> sets_;   // scratch of alternation()
};

// The factors of a key for which ecmascript::is_plain_phrase() holds, straight from its text.
std::vector<std::string> plain_phrase_factors(std::string_view pattern, const CaseFold& fold);

// The factors of a key of the shapes most words files are made of, read straight from its
// text: literal bytes, the assertions "\b" and "\B", the classes "\s", "\S", "\d", "\D", "\w"
// and "\W", bracket classes of ASCII letters and digits ("[rR]"), capturing groups of plain
// alternatives ("(san|kun)"), and "?", "*" or "+" (perhaps lazy) after any of these but the
// assertions. Every such key of up to SIMPLE_KEY_LIMIT bytes is valid and compiles for certain,
// so it need not be parsed before a text first needs it. The factors are sound, but may be
// fewer or shorter than those of the parsed form. False, with `factors` untouched, for a key of
// any other shape.
constexpr std::size_t SIMPLE_KEY_LIMIT = 256;
bool simple_key_factors(std::string_view pattern, const CaseFold& fold, std::vector<std::string>& factors);

// simple_key_factors() for many keys in a row, reusing its working memory between them.
class SimpleKeyFactors {
public:
    explicit SimpleKeyFactors(const CaseFold& fold);
    ~SimpleKeyFactors();
    SimpleKeyFactors(const SimpleKeyFactors&) = delete;
    SimpleKeyFactors& operator=(const SimpleKeyFactors&) = delete;

    bool operator()(std::string_view pattern, std::vector<std::string>& factors);

private:
    class Reader;
    std::unique_ptr<Reader> reader_;
};

class Prefilter {
public:
    // `factors[i]` are the required factors of pattern i (empty: pattern i always runs).
    Prefilter(const std::vector<std::vector<std::string>>& factors, const CaseFold& fold);

    // The patterns that may match `text`, in ascending order: those whose factors occur in it
    // and those without factors.
    void find_candidates(std::string_view text, std::vector<std::uint32_t>& candidates);

private:
    struct Edge {
        std::uint32_t parent;
        std::uint16_t symbol;
        std::uint32_t child;
    };
    void link_automaton(const std::vector<Edge>& edges);
    std::uint32_t child(std::uint32_t state, std::uint16_t symbol) const;  // 0: none
    std::uint32_t make_row(std::uint32_t state);

    static constexpr std::uint32_t NO_ROW = 0xFFFFFFFF;

    CaseFold fold_;
    std::size_t pattern_count_ = 0;
    std::vector<std::uint32_t> always_;  // patterns without factors
    // Aho-Corasick automaton over a reduced alphabet: bytes that occur in no literal share
    // symbol 0.
    std::array<std::uint16_t, 256> symbol_{};
    std::size_t alphabet_ = 1;
    // The trie: the children of a state, sorted by symbol, are edges child_begin_[state] to
    // child_begin_[state + 1].
    std::vector<std::uint32_t> child_begin_;
    std::vector<std::uint16_t> edge_symbol_;
    std::vector<std::uint32_t> edge_child_;
    std::vector<std::uint32_t> failure_;
    std::vector<std::int32_t> literal_at_;  // literal ending at a state, or -1
    std::vector<std::uint32_t> output_link_;// nearest proper suffix state with a literal, or 0
    std::vector<std::uint32_t> first_output_;// the state itself if a literal ends there, else its output link
    // The patterns of literal i: literal_patterns_[literal_begin_[i]] up to
    // literal_patterns_[literal_begin_[i + 1]].
    std::size_t literal_count_ = 0;
    std::vector<std::uint32_t> literal_begin_;
    std::vector<std::uint32_t> literal_patterns_;
    // The transitions of a state, made when a scan first reaches it: row_of_[state] (or
    // NO_ROW) is where its row of alphabet_ next states starts in next_.
    std::vector<std::uint32_t> row_of_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> row_chain_;  // scratch of make_row
    // Scan scratch: literal i was seen in the current scan when seen_in_scan_[i] == scan_.
    std::vector<std::uint32_t> seen_in_scan_;
    std::uint32_t scan_ = 0;
};

}  // namespace modify_subs
