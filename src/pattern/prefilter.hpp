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
#include <string>
#include <string_view>
#include <vector>

#include "pattern/case_fold.hpp"

namespace modify_subs {

class Prefilter {
public:
    // `factors[i]` are the required factors of pattern i (empty: pattern i always runs).
    Prefilter(const std::vector<std::vector<std::string>>& factors, const CaseFold& fold);

    // The bytes its tables hold (what a Scan makes of them is the scan's).
    std::size_t memory_size() const;

    // What scans write: the transition rows of the states they reached, and which literals the
    // current scan has seen. Owned by one caller; any number of Scans may use one Prefilter at
    // once, which they only read.
    class Scan {
    public:
        explicit Scan(const Prefilter& prefilter);

        // The patterns that may match `text`, in ascending order: those whose factors occur in
        // it and those without factors.
        void find_candidates(std::string_view text, std::vector<std::uint32_t>& candidates);

    private:
        std::uint32_t make_row(std::uint32_t state);
        // A scan's step into `state` that find_candidates' loop does not take alone: the
        // state's row is made, and the patterns of the literals that end there are added. Its
        // row.
        std::uint32_t enter(std::uint32_t state, std::vector<std::uint32_t>& candidates);

        const Prefilter* prefilter_;
        // The transitions of a state, made when a scan first reaches it: a dictionary of
        // thousands of rare names has tens of thousands of states, most never entered.
        // row_of_[state] (or NO_ROW) is where its row of alphabet_ next states starts in next_.
        std::vector<std::uint32_t> row_of_;
        std::vector<std::uint32_t> next_;
        std::vector<std::uint32_t> row_chain_;  // scratch of make_row
        // row_of_[state] for the states whose row is made and where no literal ends (a
        // literal's end: the state's own, or one of a shorter suffix), SLOW_STATE for every
        // other state.
        std::vector<std::uint32_t> scan_row_;
        // Literal i was seen in the current scan when seen_in_scan_[i] == scan_.
        std::vector<std::uint32_t> seen_in_scan_;
        std::uint32_t scan_ = 0;
    };

private:
    struct Edge {
        std::uint32_t parent;
        std::uint16_t symbol;
        std::uint32_t child;
    };
    void link_automaton(const std::vector<Edge>& edges);
    std::uint32_t child(std::uint32_t state, std::uint16_t symbol) const;  // 0: none

    static constexpr std::uint32_t NO_ROW = 0xFFFFFFFF;
    static constexpr std::uint32_t SLOW_STATE = 0xFFFFFFFF;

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
};

}  // namespace modify_subs
