#include "core/prefilter.hpp"

#include <algorithm>
#include <numeric>

namespace modify_subs {

namespace {

using ecmascript::Node;

// Bounds that keep the analysis small: sets of alternative strings grow by cross products.
constexpr std::size_t MAX_STRINGS = 32;
constexpr std::size_t MAX_CLASS_BYTES = 4;
constexpr unsigned MAX_EXPANDED_REPEAT = 4;

bool zero_width(Node::Kind kind) {
    return kind == Node::Kind::LineStart || kind == Node::Kind::LineEnd ||
           kind == Node::Kind::WordBoundary || kind == Node::Kind::NotWordBoundary ||
           kind == Node::Kind::Lookahead || kind == Node::Kind::NegativeLookahead;
}

}  // namespace

// The analysis runs once per key of a dictionary of thousands, so it allocates nothing per
// node: every string it makes is appended to one byte arena, every set of strings is a range
// of references in one pool, and both are emptied (keeping their memory) between patterns.
// Sets are never changed once made, so an Info is a few indices and copies for free.
struct FactorAnalysis::Ref {
    std::uint32_t offset;
    std::uint32_t size;
};

struct FactorAnalysis::Set {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool known = false;  // a set, as opposed to "not known"
    std::size_t count() const { return end - begin; }
};

// What is known about the strings a node can match (all folded).
struct FactorAnalysis::Info {
    // The node matches exactly one of these strings (when known).
    Set exact;
    // When `exact` is unknown: every match begins with one of `prefix` and ends with one of
    // `suffix` (each when known).
    Set prefix;
    Set suffix;
    // Every match contains one of these (none empty); no strings when nothing is known.
    Set required;

    const Set& head() const { return exact.known ? exact : prefix; }
    const Set& tail() const { return exact.known ? exact : suffix; }
};

FactorAnalysis::FactorAnalysis(const CaseFold& fold) : fold_(fold) {}
FactorAnalysis::~FactorAnalysis() = default;

std::string_view FactorAnalysis::view(Ref ref) const {
    return std::string_view(arena_.data() + ref.offset, ref.size);
}

// Sorts the references from `begin` to the pool's end by their strings and drops repeats.
FactorAnalysis::Set FactorAnalysis::finish(std::size_t begin) {
    if (pool_.size() - begin <= 1) {
        return Set{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(pool_.size()), true};
    }
    auto first = pool_.begin() + static_cast<std::ptrdiff_t>(begin);
    std::sort(first, pool_.end(), [this](Ref a, Ref b) { return view(a) < view(b); });
    pool_.erase(std::unique(first, pool_.end(), [this](Ref a, Ref b) { return view(a) == view(b); }),
                pool_.end());
    return Set{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(pool_.size()), true};
}

FactorAnalysis::Ref FactorAnalysis::concat(Ref a, Ref b) {
    // Enough room first, so that appending the arena's own bytes never reallocates under them.
    arena_.reserve(arena_.size() + a.size + b.size);
    Ref out{static_cast<std::uint32_t>(arena_.size()), a.size + b.size};
    arena_.append(arena_, a.offset, a.size);
    arena_.append(arena_, b.offset, b.size);
    return out;
}

FactorAnalysis::Set FactorAnalysis::exactly_empty() {
    std::size_t begin = pool_.size();
    pool_.push_back(Ref{0, 0});
    return finish(begin);
}

FactorAnalysis::Set FactorAnalysis::exactly_byte(unsigned char byte) {
    std::size_t begin = pool_.size();
    pool_.push_back(Ref{static_cast<std::uint32_t>(arena_.size()), 1});
    arena_.push_back(static_cast<char>(byte));
    return finish(begin);
}

bool FactorAnalysis::has_empty(const Set& set) const {
    for (std::uint32_t i = set.begin; i < set.end; ++i) {
        if (pool_[i].size == 0) return true;
    }
    return false;
}

// A requirement that filters more texts: longer shortest string first, then fewer strings.
bool FactorAnalysis::better(const Set& a, const Set& b) const {
    if (a.count() == 0) return false;
    if (b.count() == 0) return true;
    auto shortest = [this](const Set& s) {
        std::uint32_t n = pool_[s.begin].size;
        for (std::uint32_t i = s.begin; i < s.end; ++i) n = std::min(n, pool_[i].size);
        return n;
    };
    std::uint32_t la = shortest(a), lb = shortest(b);
    if (la != lb) return la > lb;
    return a.count() < b.count();
}

void FactorAnalysis::consider(Set& best, const Set& candidate) const {
    if (!candidate.known || candidate.count() == 0 || has_empty(candidate)) return;
    if (better(candidate, best)) best = candidate;
}

FactorAnalysis::Set FactorAnalysis::cross(const Set& left, const Set& right) {
    if (left.count() * right.count() > MAX_STRINGS) return Set{};
    std::size_t begin = pool_.size();
    for (std::uint32_t l = left.begin; l < left.end; ++l) {
        for (std::uint32_t r = right.begin; r < right.end; ++r) {
            Ref joined = concat(pool_[l], pool_[r]);
            pool_.push_back(joined);
        }
    }
    return finish(begin);
}

// `strings` repeated `count` times, when that stays small.
FactorAnalysis::Set FactorAnalysis::power(const Set& strings, unsigned count) {
    Set out = exactly_empty();
    for (unsigned k = 0; k < count && out.known; ++k) out = cross(out, strings);
    return out;
}

// The union of `sets`, when every one is known and the union stays small.
FactorAnalysis::Set FactorAnalysis::union_of(const Set* sets, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (!sets[k].known) return Set{};
    }
    std::size_t begin = pool_.size();
    for (std::size_t k = 0; k < count; ++k) {
        for (std::uint32_t i = sets[k].begin; i < sets[k].end; ++i) {
            Ref ref = pool_[i];
            pool_.push_back(ref);
        }
    }
    Set all = finish(begin);
    if (all.count() > MAX_STRINGS) return Set{};
    return all;
}

// `run` with the pending literal bytes appended to each of its strings.
FactorAnalysis::Set FactorAnalysis::flush(const Set& run) {
    if (pending_.empty()) return run;
    Ref suffix{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(pending_.size())};
    arena_ += pending_;
    pending_.clear();
    std::size_t begin = pool_.size();
    for (std::uint32_t i = run.begin; i < run.end; ++i) {
        Ref joined = concat(pool_[i], suffix);
        pool_.push_back(joined);
    }
    return finish(begin);
}

FactorAnalysis::Info FactorAnalysis::analyze(const Node& node) {
    switch (node.kind) {
    case Node::Kind::Alternation: return alternation(node);
    case Node::Kind::Sequence: return sequence(node);
    case Node::Kind::Literal: return exactly(exactly_byte(fold_(node.byte)));
    case Node::Kind::Class: return character_class(node);
    case Node::Kind::LineStart:
    case Node::Kind::LineEnd:
    case Node::Kind::WordBoundary:
    case Node::Kind::NotWordBoundary:
    case Node::Kind::Lookahead:
    case Node::Kind::NegativeLookahead:
        return exactly(exactly_empty());  // they add nothing to the matched string
    case Node::Kind::Group:
    case Node::Kind::NonCapturing: return analyze(node.children[0]);
    case Node::Kind::Backreference: return Info{};
    case Node::Kind::Repeat: return repeat(node);
    }
    return Info{};
}

FactorAnalysis::Info FactorAnalysis::exactly(const Set& set) {
    Info info;
    info.exact = set;
    return info;
}

FactorAnalysis::Info FactorAnalysis::character_class(const Node& node) {
    if (node.negated) return Info{};
    std::array<bool, 256> seen{};
    std::size_t begin = pool_.size();
    for (unsigned b = 0; b < 256; ++b) {
        if (!node.set[b]) continue;
        unsigned char folded = fold_(static_cast<unsigned char>(b));
        if (seen[folded]) continue;
        if (pool_.size() - begin == MAX_CLASS_BYTES) {
            pool_.resize(begin);
            return Info{};
        }
        seen[folded] = true;
        pool_.push_back(Ref{static_cast<std::uint32_t>(arena_.size()), 1});
        arena_.push_back(static_cast<char>(folded));
    }
    return exactly(finish(begin));
}

// Runs of exactly known terms concatenate into longer factors; a term known only at its
// ends extends the run before it with its prefix and starts the next run with its suffix.
FactorAnalysis::Info FactorAnalysis::sequence(const Node& node) {
    Set best;
    Set run = exactly_empty();
    Set prefix;  // known once the run before the first inexact term ends
    for (const Node& child : node.children) {
        // The common cases: a literal byte extends the run (once the next other term comes),
        // and an assertion adds nothing to the matched string.
        if (child.kind == Node::Kind::Literal) {
            pending_ += static_cast<char>(fold_(child.byte));
            continue;
        }
        if (zero_width(child.kind)) continue;
        run = flush(run);
        Info info = analyze(child);
        if (info.exact.known) {
            Set joined = cross(run, info.exact);
            if (joined.known) {
                run = joined;
                continue;
            }
            consider(best, run);
            if (!prefix.known) prefix = run;
            run = info.exact;
            continue;
        }
        Set head = info.prefix.known ? cross(run, info.prefix) : Set{};
        consider(best, head.known ? head : run);
        if (!prefix.known) prefix = head.known ? head : run;
        consider(best, info.required);
        run = info.suffix.known ? info.suffix : exactly_empty();
    }
    run = flush(run);
    consider(best, run);
    Info info;
    if (!prefix.known) {
        info = exactly(run);
    } else {
        info.prefix = prefix;
        info.suffix = run;
    }
    info.required = best;
    return info;
}

FactorAnalysis::Info FactorAnalysis::alternation(const Node& node) {
    if (node.children.size() == 1) return analyze(node.children[0]);
    // The alternatives' results on a stack shared by the whole recursion.
    const std::size_t base = infos_.size();
    for (const Node& child : node.children) {
        Info info = analyze(child);
        infos_.push_back(info);
    }
    const std::size_t count = infos_.size() - base;
    sets_.resize(count);
    auto union_over = [&](auto get) {
        for (std::size_t k = 0; k < count; ++k) sets_[k] = get(infos_[base + k]);
        return union_of(sets_.data(), count);
    };
    Info result;
    result.exact = union_over([](const Info& i) { return i.exact; });
    if (!result.exact.known) {
        result.prefix = union_over([](const Info& i) { return i.head(); });
        result.suffix = union_over([](const Info& i) { return i.tail(); });
    }
    // Each alternative must contribute a requirement of its own.
    bool every = true;
    for (std::size_t k = 0; k < count && every; ++k) {
        const Info& i = infos_[base + k];
        Set own = i.required;
        consider(own, i.exact);
        if (own.count() == 0) every = false;
        sets_[k] = own;
    }
    if (every) {
        Set any = union_of(sets_.data(), count);
        if (any.known) result.required = any;
    }
    infos_.resize(base);
    return result;
}

FactorAnalysis::Info FactorAnalysis::repeat(const Node& node) {
    if (!node.unbounded && node.max == 0) return exactly(exactly_empty());
    Info child = analyze(node.children[0]);
    if (child.exact.known && !node.unbounded && node.max <= MAX_EXPANDED_REPEAT) {
        // "colou?r", "a{2,3}": a short union of powers of the child's strings.
        std::array<Set, MAX_EXPANDED_REPEAT + 1> powers;
        std::size_t count = 0;
        for (unsigned k = node.min; k <= node.max; ++k) powers[count++] = power(child.exact, k);
        Set all = union_of(powers.data(), count);
        if (all.known) {
            Info info = exactly(all);
            consider(info.required, all);
            return info;
        }
    }
    Info result;
    if (node.min == 0) return result;
    // At least `min` iterations: the match begins and ends with that many.
    result.required = child.required;
    if (child.exact.known) {
        consider(result.required, child.exact);
        result.prefix = power(child.exact, node.min);
        result.suffix = result.prefix;
        consider(result.required, result.prefix);
    } else {
        result.prefix = child.prefix;
        result.suffix = child.suffix;
    }
    return result;
}

CaseFold::CaseFold(const std::locale& locale) {
    // Case-insensitive matching treats a byte as equal to its tolower and toupper images (PCRE2
    // compares with the flipped case); taking whole connected groups of such links is safe for
    // every locale, even one whose case mappings are not each other's inverse.
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::array<unsigned, 256> parent{};
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](unsigned x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    auto unite = [&](unsigned a, unsigned b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    };
    for (unsigned c = 0; c < 256; ++c) {
        unite(c, static_cast<unsigned char>(ctype.tolower(static_cast<char>(c))));
        unite(c, static_cast<unsigned char>(ctype.toupper(static_cast<char>(c))));
    }
    // The lower-case member represents its group, which keeps folded factors readable.
    for (unsigned c = 0; c < 256; ++c) {
        table_[c] = static_cast<unsigned char>(ctype.tolower(static_cast<char>(find(c))));
    }
}

std::string CaseFold::apply(std::string_view bytes) const {
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(table_[static_cast<unsigned char>(c)]);
    return out;
}

namespace {

// Most keys are a word or a phrase, perhaps between assertions ("\bsenpai\b"): their factor
// is the phrase itself, found without the general analysis. Empty when the key is not of
// that form.
std::string plain_phrase(const ecmascript::Pattern& pattern, const CaseFold& fold) {
    std::string phrase;
    if (pattern.root.children.size() != 1) return phrase;
    for (const Node& term : pattern.root.children[0].children) {
        if (term.kind == Node::Kind::Literal) {
            phrase += static_cast<char>(fold(term.byte));
        } else if (!zero_width(term.kind)) {
            return std::string();
        }
    }
    return phrase;
}

}  // namespace

std::vector<std::string> FactorAnalysis::required_factors(const ecmascript::Pattern& pattern) {
    std::vector<std::string> factors;
    std::string phrase = plain_phrase(pattern, fold_);
    if (!phrase.empty()) {
        factors.push_back(std::move(phrase));
        return factors;
    }
    arena_.clear();
    pool_.clear();
    pending_.clear();
    infos_.clear();
    Info info = analyze(pattern.root);
    Set best = info.required;
    consider(best, info.exact);
    factors.reserve(best.count());
    for (std::uint32_t i = best.begin; i < best.end; ++i) factors.emplace_back(view(pool_[i]));
    std::sort(factors.begin(), factors.end());
    factors.erase(std::unique(factors.begin(), factors.end()), factors.end());
    return factors;
}

std::vector<std::string> required_factors(const ecmascript::Pattern& pattern, const CaseFold& fold) {
    return FactorAnalysis(fold).required_factors(pattern);
}

std::vector<std::string> plain_phrase_factors(std::string_view pattern, const CaseFold& fold) {
    std::string phrase;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            ++i;  // "\b" or "\B": adds nothing to the matched string
            continue;
        }
        phrase += static_cast<char>(fold(static_cast<unsigned char>(pattern[i])));
    }
    if (phrase.empty()) return {};
    return {std::move(phrase)};
}

namespace {

bool is_special(char c) {
    switch (c) {
    case '\\': case '^': case '$': case '.': case '*': case '+': case '?': case '(': case ')':
    case '[': case ']': case '{': case '}': case '|':
        return true;
    default:
        return false;
    }
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// The run-by-run search of FactorAnalysis::sequence on a key's text. A run is the set of
// strings that the mandatory terms since the last break match, one of which every match
// contains; the best run is kept.
class SimpleKeyFactors::Reader {
public:
    explicit Reader(const CaseFold& fold) : fold_(fold) {}

    bool read(std::string_view pattern, std::vector<std::string>& factors) {
        p_ = pattern;
        i_ = 0;
        start_run();
        best_.clear();
        while (i_ < p_.size()) {
            if (!read_term()) return false;
        }
        consider();
        std::sort(best_.begin(), best_.end());
        best_.erase(std::unique(best_.begin(), best_.end()), best_.end());
        factors = std::move(best_);
        return true;
    }

private:
    enum class Quantifier { NONE, OPTIONAL, AT_LEAST_ONCE, INVALID };

    // After an atom: "?", "*" or "+", perhaps lazy. A counted repeat is left to the parser, and
    // a second quantifier is an error it reports.
    Quantifier quantifier() {
        if (i_ == p_.size()) return Quantifier::NONE;
        char c = p_[i_];
        if (c == '{') return Quantifier::INVALID;
        if (c != '?' && c != '*' && c != '+') return Quantifier::NONE;
        ++i_;
        if (i_ < p_.size() && p_[i_] == '?') ++i_;
        if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '*' || p_[i_] == '+' || p_[i_] == '{')) {
            return Quantifier::INVALID;
        }
        return c == '+' ? Quantifier::AT_LEAST_ONCE : Quantifier::OPTIONAL;
    }

    bool read_term() {
        char c = p_[i_];
        if (c == '\\') {
            if (i_ + 1 == p_.size()) return false;
            char e = p_[i_ + 1];
            i_ += 2;
            if (e == 'b' || e == 'B') {
                // Adds nothing to the matched string, and cannot be repeated.
                return i_ == p_.size() || !(p_[i_] == '?' || p_[i_] == '*' || p_[i_] == '+' || p_[i_] == '{');
            }
            if (e != 's' && e != 'S' && e != 'd' && e != 'D' && e != 'w' && e != 'W') return false;
            // Too many bytes to be a factor: the run ends here, whatever the quantifier.
            if (quantifier() == Quantifier::INVALID) return false;
            end_run();
            return true;
        }
        if (c == '(' || c == '[') {
            if (!(c == '(' ? read_group() : read_class())) return false;
            return quantified_alternatives();
        }
        if (is_special(c)) return false;
        // Literal bytes, the commonest terms: a run of them extends every string of the run at
        // once, but for a last byte that a quantifier follows.
        std::size_t end = i_ + 1;
        while (end < p_.size() && !is_special(p_[end])) ++end;
        if (end < p_.size() && (p_[end] == '?' || p_[end] == '*' || p_[end] == '+' || p_[end] == '{')) --end;
        if (end > i_) {
            chunk_.clear();
            for (std::size_t k = i_; k < end; ++k) {
                chunk_.push_back(static_cast<char>(fold_(static_cast<unsigned char>(p_[k]))));
            }
            for (std::string& head : run_) head += chunk_;
            i_ = end;
            return true;
        }
        ++i_;
        Quantifier q = quantifier();
        if (q == Quantifier::INVALID) return false;
        if (q != Quantifier::OPTIONAL) {
            auto folded = static_cast<char>(fold_(static_cast<unsigned char>(c)));
            for (std::string& head : run_) head.push_back(folded);
        }
        if (q != Quantifier::NONE) end_run();
        return true;
    }

    // "(a|bc|)": the group's alternatives into alternatives_.
    bool read_group() {
        ++i_;
        if (i_ < p_.size() && p_[i_] == '?') return false;  // "(?:", "(?=", ...: parsed instead
        alternatives_.assign(1, std::string());
        for (;;) {
            if (i_ == p_.size()) return false;
            char c = p_[i_++];
            if (c == ')') return true;
            if (c == '|') {
                alternatives_.emplace_back();
            } else if (is_special(c)) {
                return false;
            } else {
                alternatives_.back().push_back(static_cast<char>(fold_(static_cast<unsigned char>(c))));
            }
        }
    }

    // "[rR]": its folded bytes, each a one-byte alternative.
    bool read_class() {
        ++i_;
        alternatives_.clear();
        for (;;) {
            if (i_ == p_.size()) return false;
            char c = p_[i_++];
            if (c == ']') return !alternatives_.empty();
            if (!is_ascii_alnum(c)) return false;
            std::string folded(1, static_cast<char>(fold_(static_cast<unsigned char>(c))));
            if (std::find(alternatives_.begin(), alternatives_.end(), folded) == alternatives_.end()) {
                alternatives_.push_back(std::move(folded));
            }
        }
    }

    // The atom just read matches one of alternatives_; what its quantifier makes of the run.
    bool quantified_alternatives() {
        Quantifier q = quantifier();
        if (q == Quantifier::INVALID) return false;
        if (q == Quantifier::OPTIONAL) {
            end_run();  // the atom may be absent
            return true;
        }
        // Present at least once: the run goes on through its first (or only) occurrence.
        if (run_.size() * alternatives_.size() > MAX_STRINGS) {
            consider();
            run_ = alternatives_;
        } else if (alternatives_.size() == 1) {
            for (std::string& head : run_) head += alternatives_[0];
        } else {
            joined_.clear();
            for (const std::string& head : run_) {
                for (const std::string& tail : alternatives_) {
                    joined_.push_back(head);
                    joined_.back() += tail;
                }
            }
            run_.swap(joined_);
        }
        if (q == Quantifier::AT_LEAST_ONCE) end_run();
        return true;
    }

    void end_run() {
        consider();
        start_run();
    }

    void start_run() {
        run_.resize(1);
        run_[0].clear();
    }

    // Keeps the run when it filters more texts than the best so far: longer shortest string
    // first, then fewer strings. A run that may be empty filters nothing.
    void consider() {
        std::size_t shortest = run_.front().size();
        for (const std::string& s : run_) shortest = std::min(shortest, s.size());
        if (shortest == 0) return;
        if (!best_.empty()) {
            std::size_t best_shortest = best_.front().size();
            for (const std::string& s : best_) best_shortest = std::min(best_shortest, s.size());
            if (shortest < best_shortest) return;
            if (shortest == best_shortest && run_.size() >= best_.size()) return;
        }
        best_ = run_;
    }

    const CaseFold& fold_;
    std::string_view p_;
    std::size_t i_ = 0;
    // Kept from key to key with their memory: a words file has thousands of keys.
    std::vector<std::string> run_;
    std::vector<std::string> alternatives_;
    std::vector<std::string> joined_;
    std::vector<std::string> best_;
    std::string chunk_;
};

SimpleKeyFactors::SimpleKeyFactors(const CaseFold& fold) : reader_(std::make_unique<Reader>(fold)) {}
SimpleKeyFactors::~SimpleKeyFactors() = default;

bool SimpleKeyFactors::operator()(std::string_view pattern, std::vector<std::string>& factors) {
    if (pattern.size() > SIMPLE_KEY_LIMIT) return false;
    return reader_->read(pattern, factors);
}

bool simple_key_factors(std::string_view pattern, const CaseFold& fold, std::vector<std::string>& factors) {
    return SimpleKeyFactors(fold)(pattern, factors);
}

Prefilter::Prefilter(const std::vector<std::vector<std::string>>& factors, const CaseFold& fold)
    : fold_(fold), pattern_count_(factors.size()) {
    // Symbols: one per folded byte that occurs in some factor, 0 for every other byte. They
    // are numbered in byte order, so that literals sorted as bytes are sorted as symbols.
    std::array<bool, 256> used{};
    std::size_t total_length = 0;
    std::size_t literal_total = 0;
    for (const auto& strings : factors) {
        literal_total += strings.size();
        for (const std::string& literal : strings) {
            total_length += literal.size();
            for (char c : literal) used[fold_(static_cast<unsigned char>(c))] = true;
        }
    }
    std::array<std::uint16_t, 256> folded_symbol{};
    for (unsigned b = 0; b < 256; ++b) {
        if (used[b]) folded_symbol[b] = static_cast<std::uint16_t>(alphabet_++);
    }
    for (unsigned b = 0; b < 256; ++b) symbol_[b] = folded_symbol[fold_(static_cast<unsigned char>(b))];

    // Every factor folded into one buffer and sorted, so that the trie is built in one pass in
    // which each literal shares the path of its common prefix with the one before it.
    struct Factor {
        std::uint64_t head;  // the first 8 bytes, big-endian: most comparisons end here
        std::uint32_t offset;
        std::uint32_t size;
        std::uint32_t pattern;
    };
    std::string folded;
    folded.reserve(total_length);
    std::vector<Factor> sorted;
    sorted.reserve(literal_total);
    literal_begin_.reserve(literal_total + 1);
    literal_patterns_.reserve(literal_total);
    for (std::size_t p = 0; p < factors.size(); ++p) {
        if (factors[p].empty()) always_.push_back(static_cast<std::uint32_t>(p));
        for (const std::string& literal : factors[p]) {
            std::uint64_t head = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                head <<= 8;
                if (k < literal.size()) head |= fold_(static_cast<unsigned char>(literal[k]));
            }
            sorted.push_back(Factor{head, static_cast<std::uint32_t>(folded.size()),
                                    static_cast<std::uint32_t>(literal.size()),
                                    static_cast<std::uint32_t>(p)});
            for (char c : literal) folded += static_cast<char>(fold_(static_cast<unsigned char>(c)));
        }
    }
    auto text_of = [&folded](const Factor& f) { return std::string_view(folded).substr(f.offset, f.size); };
    std::sort(sorted.begin(), sorted.end(), [&](const Factor& a, const Factor& b) {
        if (a.head != b.head) return a.head < b.head;
        int order = text_of(a).compare(text_of(b));
        return order != 0 ? order < 0 : a.pattern < b.pattern;
    });

    // The trie (state 0 is the root). Children are made in ascending symbol order (symbols
    // follow byte order, and std::string_view compares bytes as unsigned), so grouping
    // the edges by parent keeps each state's children sorted.
    std::vector<Edge> edges;
    edges.reserve(total_length);
    literal_at_.reserve(total_length + 1);
    literal_at_.assign(1, -1);
    std::vector<std::uint32_t> path{0};  // path[d]: the state of the previous literal at depth d
    std::string_view previous;
    for (const Factor& factor : sorted) {
        std::string_view literal = text_of(factor);
        std::size_t common = 0;
        while (common < literal.size() && common < previous.size() && literal[common] == previous[common]) ++common;
        path.resize(common + 1);
        std::uint32_t state = path[common];
        for (std::size_t k = common; k < literal.size(); ++k) {
            auto child = static_cast<std::uint32_t>(literal_at_.size());
            edges.push_back(Edge{state, symbol_[static_cast<unsigned char>(literal[k])], child});
            literal_at_.push_back(-1);
            path.push_back(child);
            state = child;
        }
        previous = literal;
        // Equal literals are neighbours in the sorted order, so each literal's patterns are
        // one run of literal_patterns_, in ascending order.
        if (literal_at_[state] < 0) {
            literal_at_[state] = static_cast<std::int32_t>(literal_begin_.size());
            literal_begin_.push_back(static_cast<std::uint32_t>(literal_patterns_.size()));
        }
        if (literal_patterns_.size() == literal_begin_.back() || literal_patterns_.back() != factor.pattern) {
            literal_patterns_.push_back(factor.pattern);
        }
    }
    literal_count_ = literal_begin_.size();
    literal_begin_.push_back(static_cast<std::uint32_t>(literal_patterns_.size()));
    link_automaton(edges);
    seen_in_scan_.assign(literal_count_, 0);
}

std::uint32_t Prefilter::child(std::uint32_t state, std::uint16_t symbol) const {
    auto first = edge_symbol_.begin() + child_begin_[state];
    auto last = edge_symbol_.begin() + child_begin_[state + 1];
    auto found = std::lower_bound(first, last, symbol);
    if (found == last || *found != symbol) return 0;  // the root is nobody's child
    return edge_child_[static_cast<std::size_t>(found - edge_symbol_.begin())];
}

void Prefilter::link_automaton(const std::vector<Edge>& edges) {
    const std::size_t states = literal_at_.size();
    child_begin_.assign(states + 1, 0);  // edges grouped by parent
    for (const Edge& edge : edges) ++child_begin_[edge.parent + 1];
    for (std::size_t state = 0; state < states; ++state) child_begin_[state + 1] += child_begin_[state];
    edge_symbol_.resize(edges.size());
    edge_child_.resize(edges.size());
    {
        std::vector<std::uint32_t> fill(child_begin_.begin(), child_begin_.end() - 1);
        for (const Edge& edge : edges) {
            std::uint32_t at = fill[edge.parent]++;
            edge_symbol_[at] = edge.symbol;
            edge_child_[at] = edge.child;
        }
    }

    // Breadth-first: each state learns its failure state (the longest proper suffix of its
    // path that is a trie path) and the nearest such suffix state that ends a literal.
    failure_.assign(states, 0);
    output_link_.assign(states, 0);
    // Full transition rows are made only for the states that scans reach: a dictionary of
    // thousands of rare names has tens of thousands of states, most never entered. The root's
    // comes first: most failure searches end at the root, and its row answers them at once.
    row_of_.assign(states, NO_ROW);
    const std::uint32_t root_row = make_row(0);
    auto child_or_root = [&](std::uint32_t state, std::uint16_t symbol) {
        return state == 0 ? next_[root_row + symbol] : child(state, symbol);
    };
    std::vector<std::uint32_t> queue;
    queue.reserve(states);
    for (std::uint32_t k = child_begin_[0]; k < child_begin_[1]; ++k) queue.push_back(edge_child_[k]);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        std::uint32_t state = queue[head];
        for (std::uint32_t k = child_begin_[state]; k < child_begin_[state + 1]; ++k) {
            std::uint32_t next = edge_child_[k];
            std::uint32_t f = failure_[state];
            std::uint32_t target = child_or_root(f, edge_symbol_[k]);
            while (target == 0 && f != 0) {
                f = failure_[f];
                target = child_or_root(f, edge_symbol_[k]);
            }
            failure_[next] = target;
            output_link_[next] = literal_at_[target] >= 0 ? target : output_link_[target];
            queue.push_back(next);
        }
    }

    // The scan asks of every state it enters whether some literal ends there: one load.
    first_output_.resize(states);
    for (std::size_t state = 0; state < states; ++state) {
        first_output_[state] = literal_at_[state] >= 0 ? static_cast<std::uint32_t>(state) : output_link_[state];
    }
}

std::uint32_t Prefilter::make_row(std::uint32_t state) {
    // The failure states' rows first, shallowest first: each row starts as a copy of its
    // failure state's, which is complete.
    std::vector<std::uint32_t>& chain = row_chain_;
    chain.clear();
    for (std::uint32_t s = state; row_of_[s] == NO_ROW; s = failure_[s]) {
        chain.push_back(s);
        if (s == 0) break;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::uint32_t s = *it;
        auto offset = static_cast<std::uint32_t>(next_.size());
        next_.resize(next_.size() + alphabet_, 0);
        if (s != 0) {
            std::uint32_t from = row_of_[failure_[s]];
            std::copy_n(next_.begin() + from, alphabet_, next_.begin() + offset);
        }
        for (std::uint32_t k = child_begin_[s]; k < child_begin_[s + 1]; ++k) {
            next_[offset + edge_symbol_[k]] = edge_child_[k];
        }
        row_of_[s] = offset;
    }
    return row_of_[state];
}

void Prefilter::find_candidates(std::string_view text, std::vector<std::uint32_t>& candidates) {
    candidates.assign(always_.begin(), always_.end());
    if (literal_count_ == 0) return;
    if (++scan_ == 0) {  // the counter wrapped: forget every earlier scan
        std::fill(seen_in_scan_.begin(), seen_in_scan_.end(), 0);
        scan_ = 1;
    }
    std::uint32_t state = 0;
    for (char c : text) {
        std::uint32_t row = row_of_[state];
        if (row == NO_ROW) row = make_row(state);
        state = next_[row + symbol_[static_cast<unsigned char>(c)]];
        for (std::uint32_t s = first_output_[state]; s != 0; s = output_link_[s]) {
            // A literal seen before had this same chain of shorter suffixes walked then.
            auto id = static_cast<std::size_t>(literal_at_[s]);
            if (seen_in_scan_[id] == scan_) break;
            seen_in_scan_[id] = scan_;
            candidates.insert(candidates.end(), literal_patterns_.begin() + literal_begin_[id],
                              literal_patterns_.begin() + literal_begin_[id + 1]);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
}

}  // namespace modify_subs
