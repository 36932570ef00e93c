// The front end of the pattern engine: the ECMAScript regular-expression grammar, parsed into a
// small tree and translated into an equivalent PCRE2 pattern.
//
// Patterns and texts are byte strings and every byte is one character, so a non-ASCII UTF-8
// character is a sequence of characters to a pattern. The translation leaves three things to the
// compile options (see regex.cpp): case-insensitivity, "^"/"$" at LF only, and back references to
// unset groups matching empty. Everything else (".", "\d", bracket classes, escapes) is resolved
// here into explicit byte sets, so PCRE2 never interprets a construct in its own dialect. A set
// is emitted in a compact PCRE2 form ("\d", a single character) only where that form means the
// same bytes under the character tables regex.cpp compiles with: every class costs PCRE2 33 code
// units against one or two for the compact forms, and a compiled pattern is limited to 64K.
#pragma once

#include <bitset>
#include <cstddef>
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace modify_subs::ecmascript {

using ByteSet = std::bitset<256>;

struct Node {
    enum class Kind {
        Alternation,      // children: one Sequence per alternative (at least one); literal_trie
        Sequence,         // children: the terms, in order (possibly none)
        Literal,          // byte
        Class,            // set (negated: matches a byte outside the set); compact, byte
        LineStart,        // "^"
        LineEnd,          // "$"
        WordBoundary,     // "\b"
        NotWordBoundary,  // "\B"
        Group,            // capturing; number; children[0] is an Alternation
        NonCapturing,     // "(?:"; children[0] is an Alternation
        Lookahead,        // "(?="; children[0] is an Alternation
        NegativeLookahead,// "(?!"; children[0] is an Alternation
        Backreference,    // number
        Repeat,           // children[0] is the quantified atom; min, max (or unbounded), greedy
    };

    Kind kind = Kind::Sequence;
    unsigned char byte = 0;
    // Class only, the compact PCRE2 form that matches exactly the bytes of the class once
    // case-insensitivity is applied: 'd', 'D', 's', 'S', 'w' or 'W' for that escape; 'c' for the
    // one character `byte` (and its other case), or for any byte but it when negated; 0 for
    // none. Set by the parser, which knows the locale; `set` and `negated` stay the class's own.
    char compact = 0;
    // Alternation only: every alternative is a non-empty run of literal bytes, none a proper
    // prefix of another once case is ignored, so at most one length of match starts at any
    // position and the alternatives may be emitted factored into a trie, in any order. The
    // parser sets it on long alternations only and writes each such byte in one case.
    bool literal_trie = false;
    ByteSet set;
    bool negated = false;
    unsigned number = 0;
    unsigned min = 0;
    unsigned max = 0;
    bool unbounded = false;
    bool greedy = true;
    std::vector<Node> children;
};

// The parsed form of one pattern. The tree stays available after translation because other
// stages (the literal prefilter) reason about what every match must contain.
struct Pattern {
    Node root;                // an Alternation
    unsigned group_count = 0; // capturing groups, numbered 1..group_count left to right
};

// A pattern the grammar rejects: what is wrong and the byte offset in the pattern where it was
// found.
class SyntaxError : public std::runtime_error {
public:
    SyntaxError(const std::string& what, std::size_t offset)
        : std::runtime_error(what), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// Deepest group nesting accepted; deeper patterns are rejected rather than risking the stack of
// this recursive parser (and PCRE2 has a nesting limit of its own).
constexpr unsigned MAX_NESTING = 200;
// Largest repeat count in "{n,m}"; PCRE2 cannot express more.
constexpr unsigned MAX_REPEAT = 65535;

// Parses `pattern`. Character classification ("\s", "[[:alpha:]]", ...) comes from `locale`'s
// ctype facet, except the word characters of "\w", which are always the ASCII ones.
// Throws SyntaxError.
Pattern parse(std::string_view pattern, const std::locale& locale);

// Whether `pattern` is only literal bytes and the assertions "\b" and "\B" (a word or phrase,
// the commonest kind of key), which the grammar always accepts.
bool is_plain_phrase(std::string_view pattern);

// The PCRE2 pattern with the same meaning, to be compiled with the options of regex.cpp. With
// `counting_points`, it has a callout "(?C)" wherever matching can go back to try another way
// (after each alternative's bar, after each repeat of varying count), which the matcher's
// callout function counts; they change no match.
std::string to_pcre2(const Pattern& pattern, bool counting_points = false);

}  // namespace modify_subs::ecmascript
