/*
 * Parses a replacement value once into literal runs and "$" references, then replaces every match
 * of one regex in a text with that value. Expansion's constructor splits the value into pieces,
 * and add_literal packs every literal byte into one string that Literal pieces point into.
 * replace_all runs each search, copies the gap before the match into the caller's buffer, and has
 * Expansion::append write the match's expansion from the spans the search left in the
 * MatchEnvironment. preserve_case then edits only the bytes that expansion just added.
 */
#include "core/replace.hpp"

#include <string>

namespace modify_subs {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// `literal_start` is the first byte not yet flushed; bytes join a literal run until a reference
// cuts it, so "a$1b" becomes Literal "a", Group 1, Literal "b".
Expansion::Expansion(std::string_view value) {
    std::size_t i = 0;
    std::size_t literal_start = 0;
    auto flush_literal = [&](std::size_t end) {
        add_literal(value.substr(literal_start, end - literal_start));
    };
    while (i < value.size()) {
        // A "$" as the value's last byte is passed over here and ends up in the final flush.
        if (value[i] != '$' || i + 1 == value.size()) {
            ++i;
            continue;
        }
        char next = value[i + 1];
        Piece piece{Kind::Literal};
        std::size_t consumed = 2;
        if (next == '$') {
            // The flush ends just after the first "$" of "$$" and the run restarts after the
            // second, so exactly one "$" is kept.
            flush_literal(i + 1);  // keeps one "$"
            literal_start = i + 2;
            i += 2;
            continue;
        } else if (next == '&') {
            piece.kind = Kind::Match;
        } else if (next == '`') {
            piece.kind = Kind::Before;
        } else if (next == '\'') {
            piece.kind = Kind::After;
        } else if (is_digit(next)) {
            std::size_t number = static_cast<std::size_t>(next - '0');
            // Two digits are taken greedily: "$12" is group 12, while "$1x" is group 1 followed by
            // "x".
            if (i + 2 < value.size() && is_digit(value[i + 2])) {
                number = number * 10 + static_cast<std::size_t>(value[i + 2] - '0');
                consumed = 3;
            }
            // Skipped without a flush, so these bytes stay in the current literal run.
            if (number == 0) {  // "$0" and "$00" stay as written
                i += consumed;
                continue;
            }
            piece.kind = Kind::Group;
            piece.length = number;
        } else {  // "$" and any other byte stay as written
            ++i;
            continue;
        }
        flush_literal(i);
        pieces_.push_back(piece);
        i += consumed;
        literal_start = i;
    }
    flush_literal(value.size());
}

void Expansion::add_literal(std::string_view bytes) {
    if (bytes.empty()) return;
    // Joins the last piece only when it is a Literal ending at the end of literals_, so "a$$b"
    // becomes one Literal "a$b".
    if (!pieces_.empty() && pieces_.back().kind == Kind::Literal &&
        pieces_.back().begin + pieces_.back().length == literals_.size()) {
        pieces_.back().length += bytes.size();
    } else {
        pieces_.push_back(Piece{Kind::Literal, literals_.size(), bytes.size()});
    }
    literals_.append(bytes);
}

void Expansion::append(std::string& out, std::string_view text, std::size_t resume,
                       const MatchEnvironment& environment) const {
    // Group 0 is the whole match; the Match, Before and After pieces are cut around it.
    Span match = environment.group(0);
    for (const Piece& piece : pieces_) {
        switch (piece.kind) {
        case Kind::Literal: out.append(literals_, piece.begin, piece.length); break;
        case Kind::Match: out.append(text.substr(match.begin, match.end - match.begin)); break;
        // Measured from `resume`, not from the text's start: for "x" matched in "axbx", "$`" gives
        // "a" at the first match and "b" at the second.
        case Kind::Before: out.append(text.substr(resume, match.begin - resume)); break;
        case Kind::After: out.append(text.substr(match.end)); break;
        case Kind::Group: {
            Span group = environment.group(piece.length);
            // A group that took no part adds nothing.
            if (group.matched) out.append(text.substr(group.begin, group.end - group.begin));
            break;
        }
        }
    }
}

// Only ASCII letters count, so a match "U.S." is two upper-case letters and upper-cases the whole
// replacement, while "I" raises only its first letter.
void preserve_case(std::string_view match, char* replacement, std::size_t size) {
    std::size_t letters = 0;
    bool all_upper = true;
    bool first_upper = false;
    for (char c : match) {
        if (!is_upper(c) && !is_lower(c)) continue;
        if (letters++ == 0) first_upper = is_upper(c);
        all_upper = all_upper && is_upper(c);
    }
    if (letters >= 2 && all_upper) {
        for (std::size_t i = 0; i < size; ++i) replacement[i] = to_upper(replacement[i]);
    } else if (first_upper) {
        for (std::size_t i = 0; i < size; ++i) {
            if (is_upper(replacement[i]) || is_lower(replacement[i])) {
                replacement[i] = to_upper(replacement[i]);
                break;
            }
        }
    }
}

std::size_t replace_all(const Regex& regex, const Expansion& expansion, std::string_view text,
                        MatchEnvironment& environment, std::string& out, bool keep_capitals,
                        StepBudget* budget, std::vector<Edit>* edits) {
    if (edits) edits->clear();
    std::size_t resume = 0;
    bool after_empty_match = false;
    std::size_t replaced = 0;
    // Written in place: the caller's buffer keeps its room from one text to the next.
    std::string& result = out;
    for (;;) {
        // After an empty match, a non-empty match at the same position is still acceptable, and
        // so is any match (empty ones included) further on: one search that only refuses an
        // empty match at its start finds exactly that.
        if (!regex.search(text, resume, after_empty_match, environment, budget)) break;
        Span match = environment.group(0);
        // `out` is cleared only at the first match, so a text with no match leaves it as it was;
        // for a text of 800 bytes the reservation is 916.
        if (replaced++ == 0) {
            result.clear();
            result.reserve(text.size() + text.size() / 8 + 16);
        }
        result.append(text.substr(resume, match.begin - resume));
        std::size_t expansion_start = result.size();
        expansion.append(result, text, resume, environment);
        if (keep_capitals) {
            // `expansion_start` limits the case change to this match's expansion, leaving the
            // copied text between matches untouched.
            preserve_case(text.substr(match.begin, match.end - match.begin),
                          result.data() + expansion_start, result.size() - expansion_start);
        }
        // One expansion adds at most the text's size plus the value's, so checking after each
        // keeps the overshoot small.
        if (result.size() > environment.output_limit()) {
            throw RegexError("regular expression \"" + printable_pattern(regex.source()) +
                             "\" would make a text of more than " +
                             std::to_string(environment.output_limit()) + " bytes");
        }
        if (edits) edits->push_back(Edit{match.begin, match.end, expansion_start, result.size()});
        resume = match.end;
        // A match reaching the end leaves no tail, so the append below is skipped.
        if (resume == text.size()) return replaced;
        after_empty_match = match.begin == match.end;
    }
    // Nothing matched: `out` was never cleared, and 0 tells the caller to keep the text it already
    // has.
    if (replaced == 0) return 0;
    result.append(text.substr(resume));
    return replaced;
}

}  // namespace modify_subs
