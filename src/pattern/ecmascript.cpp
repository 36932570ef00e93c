#include "pattern/ecmascript.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

namespace modify_subs::ecmascript {

namespace {

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_word(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_'; }

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

ByteSet ascii_word_set() {
    ByteSet set;
    for (unsigned c = 0; c < 256; ++c) set[c] = is_ascii_word(static_cast<unsigned char>(c));
    return set;
}

ByteSet ctype_set(const std::locale& locale, std::ctype_base::mask mask) {
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    ByteSet set;
    for (unsigned c = 0; c < 256; ++c) set[c] = ctype.is(mask, static_cast<char>(c));
    return set;
}

Node literal_node(unsigned char byte) {
    Node node;
    node.kind = Node::Kind::Literal;
    node.byte = byte;
    return node;
}

// What PCRE2's own classes and case-insensitivity mean under the character tables that
// regex.cpp compiles with: the C++ global locale's ctype (PCRE2's built-in tables are those of
// the classic locale), with ASCII word characters whatever the locale.
struct Tables {
    ByteSet digit, space, word;
    std::array<unsigned char, 256> lower{};
    std::array<unsigned char, 256> other_case{};

    explicit Tables(const std::locale& locale)
        : digit(ctype_set(locale, std::ctype_base::digit)),
          space(ctype_set(locale, std::ctype_base::space)),
          word(ascii_word_set()) {
        const auto& ctype = std::use_facet<std::ctype<char>>(locale);
        for (unsigned c = 0; c < 256; ++c) {
            auto lowered = static_cast<unsigned char>(ctype.tolower(static_cast<char>(c)));
            auto upper = static_cast<unsigned char>(ctype.toupper(static_cast<char>(c)));
            lower[c] = lowered;
            other_case[c] = ctype.is(std::ctype_base::lower, static_cast<char>(c)) ? upper : lowered;
        }
    }

    // The bytes of the range low-high: those whose lower-case form lies between the lower-case
    // forms of the bounds, as the platform's case-insensitive facility reads a range. So "[A-z]"
    // is the letters alone, "[a-Z]" is "[a-z]" and "[Z-a]" ("z" to "a") is empty (the parser
    // refuses only ranges out of order both ways, such as "[b-a]").
    // PCRE2 adds each byte's other case, which (in any ctype whose upper and lower cases map
    // back to each other) shares its lower-case form and so is in the set already.
    ByteSet range(unsigned char low, unsigned char high) const {
        ByteSet set;
        for (unsigned c = 0; c < 256; ++c) {
            set[c] = lower[low] <= lower[c] && lower[c] <= lower[high];
        }
        return set;
    }

    // The one of `c` and its other case that stands for both.
    unsigned char one_case(unsigned char c) const { return std::min(c, other_case[c]); }

    // The bytes a caseless PCRE2 class of `set` admits (before any negation).
    ByteSet caseless(const ByteSet& set) const {
        ByteSet closed = set;
        for (unsigned c = 0; c < 256; ++c) {
            if (set[c]) closed.set(other_case[c]);
        }
        return closed;
    }
};

// Building the tables costs more than parsing a typical key, and the locale seldom changes.
const Tables& tables_for(const std::locale& locale) {
    thread_local std::optional<std::locale> cached_locale;
    thread_local std::optional<Tables> cached;
    if (!cached || !(*cached_locale == locale)) {
        cached.reset();
        cached.emplace(locale);
        cached_locale = locale;
    }
    return *cached;
}

Node class_node(const ByteSet& set, bool negated, const Tables& tables) {
    Node node;
    node.kind = Node::Kind::Class;
    node.set = set;
    node.negated = negated;
    ByteSet matched = tables.caseless(set);
    if (negated) matched.flip();
    const std::pair<const ByteSet&, char> escapes[] = {
        {tables.digit, 'd'}, {tables.space, 's'}, {tables.word, 'w'}};
    for (const auto& [escaped, letter] : escapes) {
        if (matched == escaped) node.compact = letter;
        if (matched == ~escaped) node.compact = static_cast<char>(letter - 'a' + 'A');
    }
    if (node.compact == 0 && set.any()) {
        // "[aA]", "[^xX]": one character under case-insensitivity.
        unsigned first = 0;
        while (!set[first]) ++first;
        ByteSet one;
        one.set(first);
        if (tables.caseless(one) == tables.caseless(set)) {
            node.compact = 'c';
            node.byte = static_cast<unsigned char>(first);
        }
    }
    return node;
}

Node simple_node(Node::Kind kind) {
    Node node;
    node.kind = kind;
    return node;
}

std::string quoted_byte(unsigned char c) {
    if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", c);
    return buffer;
}

class Parser {
public:
    Parser(std::string_view pattern, const std::locale& locale) : p_(pattern), locale_(locale) {}

    Pattern parse() {
        Pattern result;
        result.root = parse_disjunction(0);
        if (!at_end()) {
            // Only an unmatched ")" stops the top-level disjunction early.
            fail("unmatched ')'", pos_);
        }
        for (const auto& [number, offset] : backreferences_) {
            if (number > group_count_) {
                fail("back reference \\" + std::to_string(number) + " to a group that does not exist",
                     offset);
            }
        }
        result.group_count = group_count_;
        return result;
    }

private:
    // An escape, class item or term decoded to a character or to a class.
    struct ClassAtom {
        bool is_class = false;
        unsigned char byte = 0;
        ByteSet set;
    };

    [[noreturn]] void fail(const std::string& what, std::size_t offset) const {
        throw SyntaxError(what, offset);
    }

    bool at_end() const { return pos_ >= p_.size(); }
    unsigned char peek(std::size_t ahead = 0) const {
        return static_cast<unsigned char>(p_[pos_ + ahead]);
    }
    bool has(std::size_t count) const { return pos_ + count <= p_.size(); }

    Node parse_disjunction(unsigned depth) {
        Node alternation = simple_node(Node::Kind::Alternation);
        alternation.children.push_back(parse_alternative(depth));
        while (!at_end() && peek() == '|') {
            ++pos_;
            alternation.children.push_back(parse_alternative(depth));
        }
        if (alternation.children.size() >= MIN_TRIE_ALTERNATIVES) mark_literal_trie(alternation);
        return alternation;
    }

    // A list of thousands of names costs PCRE2 two code units a letter and three an
    // alternative, so some 3,800 seven-letter names fill a compiled pattern; factored into a
    // trie they take about half.
    static constexpr std::size_t MIN_TRIE_ALTERNATIVES = 32;

    void mark_literal_trie(Node& alternation) {
        const Tables& folding = tables();
        std::vector<std::string> folded;
        folded.reserve(alternation.children.size());
        for (const Node& sequence : alternation.children) {
            if (sequence.children.empty()) return;
            std::string word;
            word.reserve(sequence.children.size());
            for (const Node& term : sequence.children) {
                if (term.kind != Node::Kind::Literal) return;
                word += static_cast<char>(folding.one_case(term.byte));
            }
            folded.push_back(std::move(word));
        }
        std::vector<std::string> sorted = folded;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const std::string& shorter = sorted[i - 1];
            if (shorter.size() < sorted[i].size() && sorted[i].compare(0, shorter.size(), shorter) == 0) {
                return;
            }
        }
        for (std::size_t i = 0; i < folded.size(); ++i) {
            std::vector<Node>& terms = alternation.children[i].children;
            for (std::size_t k = 0; k < terms.size(); ++k) {
                terms[k].byte = static_cast<unsigned char>(folded[i][k]);
            }
        }
        alternation.literal_trie = true;
    }

    Node parse_alternative(unsigned depth) {
        Node sequence = simple_node(Node::Kind::Sequence);
        sequence.children.reserve(std::min<std::size_t>(p_.size() - pos_, 16));
        while (!at_end() && peek() != '|' && peek() != ')') {
            sequence.children.push_back(parse_term(depth));
        }
        return sequence;
    }

    bool at_quantifier() const {
        if (at_end()) return false;
        unsigned char c = peek();
        return c == '*' || c == '+' || c == '?' || c == '{';
    }

    Node parse_term(unsigned depth) {
        std::size_t start = pos_;
        unsigned char c = peek();
        Node atom;
        bool quantifiable = true;
        switch (c) {
        case '^':
            ++pos_;
            atom = simple_node(Node::Kind::LineStart);
            quantifiable = false;
            break;
        case '$':
            ++pos_;
            atom = simple_node(Node::Kind::LineEnd);
            quantifiable = false;
            break;
        case '(':
            atom = parse_group(depth);
            quantifiable = atom.kind != Node::Kind::Lookahead &&
                           atom.kind != Node::Kind::NegativeLookahead;
            break;
        case '.': {
            ++pos_;
            ByteSet any;
            any.set();
            any.reset('\n');
            any.reset('\r');
            atom = make_class(any, false);
            break;
        }
        case '[':
            atom = parse_class();
            break;
        case '*':
        case '+':
        case '?':
        case '{':
            fail("nothing to repeat before " + quoted_byte(c), start);
        case '\\':
            if (has(2) && (peek(1) == 'b' || peek(1) == 'B')) {
                atom = simple_node(peek(1) == 'b' ? Node::Kind::WordBoundary
                                                  : Node::Kind::NotWordBoundary);
                pos_ += 2;
                quantifiable = false;
            } else {
                atom = parse_atom_escape();
            }
            break;
        default:  // includes a lone "]" and "}", which ECMAScript reads as themselves
            ++pos_;
            atom = literal_node(c);
            break;
        }
        if (!at_quantifier()) return atom;
        if (!quantifiable) fail("nothing to repeat before " + quoted_byte(peek()), pos_);
        Node repeat = parse_quantifier();
        repeat.children.push_back(std::move(atom));
        if (at_quantifier()) fail("nothing to repeat before " + quoted_byte(peek()), pos_);
        return repeat;
    }

    Node parse_quantifier() {
        Node repeat = simple_node(Node::Kind::Repeat);
        std::size_t start = pos_;
        unsigned char c = peek();
        ++pos_;
        if (c == '*') {
            repeat.unbounded = true;
        } else if (c == '+') {
            repeat.min = 1;
            repeat.unbounded = true;
        } else if (c == '?') {
            repeat.max = 1;
        } else {  // '{'
            repeat.min = parse_count(start);
            if (!at_end() && peek() == ',') {
                ++pos_;
                if (!at_end() && peek() == '}') {
                    repeat.unbounded = true;
                } else {
                    repeat.max = parse_count(start);
                }
            } else {
                repeat.max = repeat.min;
            }
            if (at_end() || peek() != '}') fail("incomplete quantifier", start);
            ++pos_;
            if (!repeat.unbounded && repeat.max < repeat.min) {
                fail("numbers out of order in quantifier", start);
            }
        }
        if (!at_end() && peek() == '?') {
            ++pos_;
            repeat.greedy = false;
        }
        return repeat;
    }

    unsigned parse_count(std::size_t quantifier_start) {
        if (at_end() || !is_ascii_digit(peek())) fail("incomplete quantifier", quantifier_start);
        unsigned long value = 0;
        while (!at_end() && is_ascii_digit(peek())) {
            value = value * 10 + (peek() - '0');
            if (value > MAX_REPEAT) {
                fail("repeat count larger than " + std::to_string(MAX_REPEAT), quantifier_start);
            }
            ++pos_;
        }
        return static_cast<unsigned>(value);
    }

    Node parse_group(unsigned depth) {
        std::size_t start = pos_;
        if (depth + 1 > MAX_NESTING) {
            fail("groups nested deeper than " + std::to_string(MAX_NESTING), start);
        }
        ++pos_;
        Node group;
        if (!at_end() && peek() == '?') {
            unsigned char kind = has(2) ? peek(1) : 0;
            if (kind == ':') {
                group = simple_node(Node::Kind::NonCapturing);
            } else if (kind == '=') {
                group = simple_node(Node::Kind::Lookahead);
            } else if (kind == '!') {
                group = simple_node(Node::Kind::NegativeLookahead);
            } else {
                // Lookbehind, named groups, inline options and the like are not ECMAScript
                // here; reading "(?" as a quantifier would be the only other way.
                fail("invalid group: '(?' must be followed by ':', '=' or '!'", start);
            }
            pos_ += 2;
        } else {
            group = simple_node(Node::Kind::Group);
            group.number = ++group_count_;
        }
        group.children.push_back(parse_disjunction(depth + 1));
        if (at_end()) fail("missing ')'", start);
        ++pos_;  // ')'
        return group;
    }

    Node parse_atom_escape() {
        std::size_t start = pos_;
        ++pos_;  // '\'
        if (at_end()) fail("'\\' at the end of the pattern", start);
        unsigned char c = peek();
        if (is_ascii_digit(c) && c != '0') {
            unsigned long number = 0;
            while (!at_end() && is_ascii_digit(peek())) {
                number = number * 10 + (peek() - '0');
                if (number > 100000) fail("back reference number too large", start);
                ++pos_;
            }
            Node backreference = simple_node(Node::Kind::Backreference);
            backreference.number = static_cast<unsigned>(number);
            backreferences_.emplace_back(backreference.number, start);
            return backreference;
        }
        ClassAtom atom = parse_character_escape(start, false);
        return atom.is_class ? make_class(atom.set, false) : literal_node(atom.byte);
    }

    // The escapes shared by terms and bracket classes; pos_ is just after the backslash.
    ClassAtom parse_character_escape(std::size_t start, bool in_class) {
        unsigned char c = peek();
        ++pos_;
        ClassAtom atom;
        switch (c) {
        case 'd':
        case 'D':
            atom.is_class = true;
            atom.set = tables().digit;
            if (c == 'D') atom.set.flip();
            return atom;
        case 's':
        case 'S':
            atom.is_class = true;
            atom.set = tables().space;
            if (c == 'S') atom.set.flip();
            return atom;
        case 'w':
        case 'W':
            atom.is_class = true;
            atom.set = ascii_word_set();
            if (c == 'W') atom.set.flip();
            return atom;
        case 'f': atom.byte = '\f'; return atom;
        case 'n': atom.byte = '\n'; return atom;
        case 'r': atom.byte = '\r'; return atom;
        case 't': atom.byte = '\t'; return atom;
        case 'v': atom.byte = '\v'; return atom;
        case 'b':  // only reached inside a class, where it is the backspace
            atom.byte = '\b';
            return atom;
        case '0':
            if (!at_end() && is_ascii_digit(peek())) {
                fail("invalid escape '\\0' followed by a digit", start);
            }
            atom.byte = 0;
            return atom;
        case 'c':
            if (at_end() || !is_ascii_alpha(peek())) {
                fail("'\\c' must be followed by a letter", start);
            }
            atom.byte = static_cast<unsigned char>(peek() % 32);
            ++pos_;
            return atom;
        case 'x':
        case 'u': {
            int digits = c == 'x' ? 2 : 4;
            unsigned value = 0;
            for (int i = 0; i < digits; ++i) {
                int digit = at_end() ? -1 : hex_value(peek());
                if (digit < 0) {
                    fail(c == 'x' ? "'\\x' must be followed by two hexadecimal digits"
                                  : "'\\u' must be followed by four hexadecimal digits",
                         start);
                }
                value = value * 16 + static_cast<unsigned>(digit);
                ++pos_;
            }
            if (value > 0xff) {
                // Patterns match bytes; a code point above 0xFF is no single character here.
                fail("'\\u' escape above \\u00FF (patterns match single bytes)", start);
            }
            atom.byte = static_cast<unsigned char>(value);
            return atom;
        }
        default:
            break;
        }
        // Outside a class a digit was taken as a back reference before getting here.
        if (is_ascii_digit(c)) fail("invalid escape '\\" + std::string(1, char(c)) + "' in a class", start);
        // Any other escaped byte stands for itself, letters included (\A, \z, \K, \h, \_ ...):
        // the platform's ECMAScript facility and the web's (ECMA-262 Annex B) read them so, and
        // words files were written against them.
        (void)in_class;
        atom.byte = c;
        return atom;
    }

    Node parse_class() {
        std::size_t start = pos_;
        ++pos_;  // '['
        bool negated = false;
        if (!at_end() && peek() == '^') {
            negated = true;
            ++pos_;
        }
        ByteSet set;
        // In ECMAScript a "]" right after "[" or "[^" closes the class: "[]" matches nothing
        // and "[^]" matches every byte.
        for (;;) {
            if (at_end()) fail("missing ']'", start);
            if (peek() == ']') {
                ++pos_;
                break;
            }
            std::size_t low_start = pos_;
            ClassAtom low = parse_class_atom();
            if (has(2) && peek() == '-' && peek(1) != ']') {
                ++pos_;  // '-'
                ClassAtom high = parse_class_atom();
                if (low.is_class || high.is_class) {
                    // "[\\w-.]", "[a-\\d]", "[[:alpha:]-z]": a class cannot bound a range, so
                    // the dash is literal, as in ECMA-262 Annex B.
                    add_to_set(set, low);
                    set.set('-');
                    add_to_set(set, high);
                    continue;
                }
                // Out of order both as written and once lower-cased: the platform's facility
                // refuses it in every version. Out of order only one way ("[a-Z]", "[Z-a]") is
                // a range of the lower-case forms, as it reads them.
                if (low.byte > high.byte && tables().lower[low.byte] > tables().lower[high.byte]) {
                    fail("range out of order in character class", low_start);
                }
                set |= tables().range(low.byte, high.byte);
                continue;
            }
            add_to_set(set, low);
        }
        return make_class(set, negated);
    }

    static void add_to_set(ByteSet& set, const ClassAtom& atom) {
        if (atom.is_class) {
            set |= atom.set;
        } else {
            set.set(atom.byte);
        }
    }

    ClassAtom parse_class_atom() {
        std::size_t start = pos_;
        unsigned char c = peek();
        if (c == '\\') {
            ++pos_;
            if (at_end()) fail("'\\' at the end of the pattern", start);
            if (peek() == 'B') fail("invalid escape '\\B' in a class", start);
            return parse_character_escape(start, true);
        }
        if (c == '[' && has(2) && (peek(1) == ':' || peek(1) == '.' || peek(1) == '=')) {
            return parse_bracket_expression();
        }
        ++pos_;
        ClassAtom atom;
        atom.byte = c;
        return atom;
    }

    // "[:name:]", "[.x.]" or "[=x=]" inside a class.
    ClassAtom parse_bracket_expression() {
        std::size_t start = pos_;
        char kind = static_cast<char>(peek(1));
        pos_ += 2;
        std::size_t close = p_.find(std::string{kind, ']'}, pos_);
        if (close == std::string_view::npos) {
            fail(std::string("missing '") + kind + "]' after '[" + kind + "'", start);
        }
        std::string_view name = p_.substr(pos_, close - pos_);
        pos_ = close + 2;
        ClassAtom atom;
        if (kind != ':') {
            // Collating elements and equivalence classes of the "C" collation: single bytes.
            if (name.size() != 1) {
                fail(std::string("unknown ") + (kind == '.' ? "collating element" : "equivalence class") +
                         " '" + std::string(name) + "'",
                     start);
            }
            atom.byte = static_cast<unsigned char>(name[0]);
            return atom;
        }
        atom.is_class = true;
        atom.set = named_class(name, start);
        return atom;
    }

    ByteSet named_class(std::string_view name, std::size_t offset) const {
        using M = std::ctype_base;
        struct Named {
            const char* name;
            M::mask mask;
        };
        // Patterns are case-insensitive, so "lower" and "upper" both mean the letters. "blank"
        // is the space class, as in the platform's facility that words files were written for.
        static const Named table[] = {
            {"alnum", M::alnum}, {"alpha", M::alpha}, {"blank", M::space}, {"cntrl", M::cntrl},
            {"digit", M::digit}, {"d", M::digit},     {"graph", M::graph}, {"lower", M::alpha},
            {"print", M::print}, {"punct", M::punct}, {"space", M::space}, {"s", M::space},
            {"upper", M::alpha}, {"xdigit", M::xdigit},
        };
        // Names are compared without case, as the platform's facility does ("[[:Alpha:]]").
        std::string lower(name);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (lower == "w") return ascii_word_set();
        for (const Named& entry : table) {
            if (lower == entry.name) return ctype_set(locale_, entry.mask);
        }
        fail("unknown character class '" + std::string(name) + "'", offset);
    }

    const Tables& tables() {
        if (!tables_) tables_ = &tables_for(locale_);
        return *tables_;
    }

    Node make_class(const ByteSet& set, bool negated) {
        return class_node(set, negated, tables());
    }

    std::string_view p_;
    const std::locale& locale_;
    // Looked up at the first class: most keys have none.
    const Tables* tables_ = nullptr;
    std::size_t pos_ = 0;
    unsigned group_count_ = 0;
    std::vector<std::pair<unsigned, std::size_t>> backreferences_;
};

// --- translation -----------------------------------------------------------------------------

void emit_byte(std::string& out, unsigned char c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c)) {
        out += static_cast<char>(c);
        return;
    }
    static const char hex[] = "0123456789abcdef";
    const char escaped[] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
    out.append(escaped, sizeof escaped);
}

void emit_class(std::string& out, const ByteSet& set, bool negated) {
    if (!negated && set.count() == 1) {
        for (unsigned b = 0; b < 256; ++b) {
            if (set[b]) emit_byte(out, static_cast<unsigned char>(b));
        }
        return;
    }
    if (set.none()) {
        // PCRE2 has no empty class; these two never match / always match one byte.
        out += negated ? "[\\x00-\\xff]" : "[^\\x00-\\xff]";
        return;
    }
    out += negated ? "[^" : "[";
    for (unsigned b = 0; b < 256;) {
        if (!set[b]) {
            ++b;
            continue;
        }
        unsigned end = b;
        while (end + 1 < 256 && set[end + 1]) ++end;
        emit_byte(out, static_cast<unsigned char>(b));
        if (end > b) {
            if (end > b + 1) out += '-';
            emit_byte(out, static_cast<unsigned char>(end));
        }
        b = end + 1;
    }
    out += ']';
}

// Where matching may go back to try another way (a later alternative, a repeat giving back or
// taking one more iteration) the translation can put a counting point, a callout, so that the
// matcher's work can be counted against a budget (see step_budget.hpp). Every way back passes
// one: the alternatives after the first, and the place right after a repeat of varying count.
// Between two of them the matcher makes at most one pass over the pattern's items (a repeated
// single character scanning its run). Users cannot write callouts: the grammar has no syntax
// for them.
constexpr const char* COUNTING_POINT = "(?C)";

void emit(std::string& out, const Node& node, bool counting);

void emit_group(std::string& out, const char* open, const Node& node, bool counting) {
    out += open;
    emit(out, node.children[0], counting);
    out += ')';
}

// Deepest nesting of a factored alternation's groups; below it the rest of the alternatives are
// written out in full (PCRE2 limits the nesting of groups, see regex.cpp).
constexpr unsigned MAX_TRIE_DEPTH = 64;

using Words = std::vector<std::string>;

void emit_trie_branches(std::string& out, const Words& words, std::size_t begin, std::size_t end,
                        std::size_t offset, unsigned depth);

// words[begin, end) are sorted and share their first `offset` bytes, which are already written.
void emit_trie_chain(std::string& out, const Words& words, std::size_t begin, std::size_t end,
                     std::size_t offset, unsigned depth) {
    for (;;) {
        // No word is a proper prefix of another, so when one ends here all of them do (they are
        // the same word, written twice in the key).
        if (words[begin].size() == offset) return;
        unsigned char first = static_cast<unsigned char>(words[begin][offset]);
        if (static_cast<unsigned char>(words[end - 1][offset]) != first) break;
        emit_byte(out, first);
        ++offset;
    }
    out += "(?:";
    if (depth + 1 >= MAX_TRIE_DEPTH) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i > begin) out += '|';
            for (std::size_t k = offset; k < words[i].size(); ++k) {
                emit_byte(out, static_cast<unsigned char>(words[i][k]));
            }
        }
    } else {
        emit_trie_branches(out, words, begin, end, offset, depth + 1);
    }
    out += ')';
}

// One alternative per distinct byte at `offset`.
void emit_trie_branches(std::string& out, const Words& words, std::size_t begin, std::size_t end,
                        std::size_t offset, unsigned depth) {
    for (std::size_t group = begin; group < end;) {
        char first = words[group][offset];
        std::size_t group_end = group + 1;
        while (group_end < end && words[group_end][offset] == first) ++group_end;
        if (group > begin) out += '|';
        emit_trie_chain(out, words, group, group_end, offset, depth);
        group = group_end;
    }
}

void emit_literal_trie(std::string& out, const Node& alternation) {
    Words words;
    words.reserve(alternation.children.size());
    for (const Node& sequence : alternation.children) {
        std::string word;
        for (const Node& literal : sequence.children) word += static_cast<char>(literal.byte);
        words.push_back(std::move(word));
    }
    std::sort(words.begin(), words.end());
    emit_trie_branches(out, words, 0, words.size(), 0, 0);
}

void emit(std::string& out, const Node& node, bool counting) {
    switch (node.kind) {
    case Node::Kind::Alternation:
        if (node.literal_trie) {
            emit_literal_trie(out, node);
            break;
        }
        // A literal trie needs no counting: at most one of its alternatives matches.
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i > 0) {
                out += '|';
                if (counting) out += COUNTING_POINT;
            }
            emit(out, node.children[i], counting);
        }
        break;
    case Node::Kind::Sequence:
        for (const Node& child : node.children) emit(out, child, counting);
        break;
    case Node::Kind::Literal: emit_byte(out, node.byte); break;
    case Node::Kind::Class:
        if (node.compact == 'c') {
            if (node.negated) out += "[^";
            emit_byte(out, node.byte);
            if (node.negated) out += ']';
        } else if (node.compact != 0) {
            out += '\\';
            out += node.compact;
        } else {
            emit_class(out, node.set, node.negated);
        }
        break;
    case Node::Kind::LineStart: out += '^'; break;
    case Node::Kind::LineEnd: out += '$'; break;
    case Node::Kind::WordBoundary: out += "\\b"; break;
    case Node::Kind::NotWordBoundary: out += "\\B"; break;
    case Node::Kind::Group: emit_group(out, "(", node, counting); break;
    case Node::Kind::NonCapturing: emit_group(out, "(?:", node, counting); break;
    case Node::Kind::Lookahead: emit_group(out, "(?=", node, counting); break;
    case Node::Kind::NegativeLookahead: emit_group(out, "(?!", node, counting); break;
    case Node::Kind::Backreference:
        out += "(?:\\g{" + std::to_string(node.number) + "})";
        break;
    case Node::Kind::Repeat:
        emit(out, node.children[0], counting);
        if (node.unbounded && node.min == 0) {
            out += '*';
        } else if (node.unbounded && node.min == 1) {
            out += '+';
        } else if (!node.unbounded && node.min == 0 && node.max == 1) {
            out += '?';
        } else {
            out += '{' + std::to_string(node.min);
            if (node.unbounded) {
                out += ',';
            } else if (node.max != node.min) {
                out += ',' + std::to_string(node.max);
            }
            out += '}';
        }
        if (!node.greedy) out += '?';
        if (counting && (node.unbounded || node.max != node.min)) out += COUNTING_POINT;
        break;
    }
}

}  // namespace

Pattern parse(std::string_view pattern, const std::locale& locale) {
    return Parser(pattern, locale).parse();
}

bool is_plain_phrase(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        switch (pattern[i]) {
        case '\\':
            if (i + 1 == pattern.size() || (pattern[i + 1] != 'b' && pattern[i + 1] != 'B')) return false;
            ++i;
            break;
        case '^': case '$': case '.': case '*': case '+': case '?': case '(': case ')':
        case '[': case ']': case '{': case '}': case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

std::string to_pcre2(const Pattern& pattern, bool counting_points) {
    std::string out;
    out.reserve(64);
    emit(out, pattern.root, counting_points);
    return out;
}

}  // namespace modify_subs::ecmascript
