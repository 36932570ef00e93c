// Replacing every match of one compiled pattern in a text, and expanding the replacement value
// for each match.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/visible_text.hpp"
#include "pattern/regex.hpp"

namespace modify_subs {

// A replacement value parsed once into the pieces its "$" sequences name:
//   "$$" -> "$"; "$&" -> the match; "$`" -> the text from the resume position to the match;
//   "$'" -> the text after the match; "$d" / "$dd" -> that group (empty when it took no part
//   or does not exist), except that group 0 stays literal ("$0", "$00"); a "$" before any other
//   byte or at the end is itself. Every other byte, "\" and "&" included, is itself.
class Expansion {
public:
    explicit Expansion(std::string_view value);

    // Appends the expansion for the last match found in `text` with `environment`; `resume`
    // is where the search that found it started.
    void append(std::string& out, std::string_view text, std::size_t resume,
                const MatchEnvironment& environment) const;

private:
    enum class Kind { Literal, Match, Before, After, Group };
    struct Piece {
        Kind kind;
        std::size_t begin = 0;   // Literal: offset into literals_
        std::size_t length = 0;  // Literal: byte count; Group: group number
    };
    void add_literal(std::string_view bytes);

    std::string literals_;
    std::vector<Piece> pieces_;
};

// Raises the case of the ASCII letters of `replacement` (a match's expansion) after the
// capitals of `match`, so that a replaced word keeps the capitals of its sentence: a match of
// two or more letters, all upper case, upper-cases every letter of the replacement; otherwise a
// match whose first letter is upper case upper-cases the replacement's first letter. Case is
// only ever raised, so capitals the value itself holds (names) stay.
void preserve_case(std::string_view match, char* replacement, std::size_t size);

// Every match of `regex` in `text` replaced by `expansion`, left to right, matches never
// overlapping. An empty match is allowed anywhere except right after another empty match at
// the same position, and nothing is searched for after a match that reaches the end of the text.
// With `keep_capitals`, each match's expansion goes through preserve_case. Returns the number
// of matches replaced: 0, leaving `out` untouched, when there is none. `out` must not hold the
// bytes `text` views: it is cleared at the first match and written as the text is read.
// Every search spends from `budget`, the key's for the call, when there is one. With `edits`,
// it is cleared and then lists every match and where its expansion went in `out`.
std::size_t replace_all(const Regex& regex, const Expansion& expansion, std::string_view text,
                        MatchEnvironment& environment, std::string& out,
                        bool keep_capitals = false, StepBudget* budget = nullptr,
                        std::vector<Edit>* edits = nullptr);

}  // namespace modify_subs
