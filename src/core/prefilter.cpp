#include "core/prefilter.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

namespace modify_subs {

namespace {

using ecmascript::Node;

// Bounds that keep the analysis small: sets of alternative strings grow by cross products.
constexpr std::size_t MAX_STRINGS = 32;
constexpr std::size_t MAX_CLASS_BYTES = 4;
constexpr unsigned MAX_EXPANDED_REPEAT = 4;

using Strings = std::vector<std::string>;  // sorted, unique

void normalise(Strings& strings) {
    std::sort(strings.begin(), strings.end());
    strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
}

bool has_empty(const Strings& strings) {
    return std::any_of(strings.begin(), strings.end(), [](const std::string& s) { return s.empty(); });
}

// What is known about the strings a node can match (all folded).
struct Info {
    // The node matches exactly one of these strings.
    std::optional<Strings> exact;
    // When `exact` is unknown: every match begins with one of `prefix` and ends with one of
    // `suffix`.
    std::optional<Strings> prefix;
    std::optional<Strings> suffix;

    const std::optional<Strings>& head() const { return exact ? exact : prefix; }
    const std::optional<Strings>& tail() const { return exact ? exact : suffix; }
    // Every match contains one of these (non-empty); empty when nothing is known.
    Strings required;
};

// A requirement that filters more texts: longer shortest string first, then fewer strings.
bool better(const Strings& a, const Strings& b) {
    if (a.empty()) return false;
    if (b.empty()) return true;
    auto shortest = [](const Strings& s) {
        std::size_t n = s.front().size();
        for (const std::string& x : s) n = std::min(n, x.size());
        return n;
    };
    std::size_t la = shortest(a), lb = shortest(b);
    if (la != lb) return la > lb;
    return a.size() < b.size();
}

void consider(Strings& best, const Strings& candidate) {
    if (candidate.empty() || has_empty(candidate)) return;
    if (better(candidate, best)) best = candidate;
}

std::optional<Strings> cross(const Strings& left, const Strings& right) {
    if (left.size() * right.size() > MAX_STRINGS) return std::nullopt;
    Strings out;
    for (const std::string& l : left) {
        for (const std::string& r : right) out.push_back(l + r);
    }
    normalise(out);
    return out;
}

// `strings` repeated `count` times, when that stays small.
std::optional<Strings> power(const Strings& strings, unsigned count) {
    Strings out{std::string()};
    for (unsigned k = 0; k < count; ++k) {
        std::optional<Strings> next = cross(out, strings);
        if (!next) return std::nullopt;
        out = std::move(*next);
    }
    return out;
}

std::optional<Strings> union_of(const std::vector<std::optional<Strings>>& sets) {
    Strings all;
    for (const auto& set : sets) {
        if (!set) return std::nullopt;
        all.insert(all.end(), set->begin(), set->end());
    }
    normalise(all);
    if (all.size() > MAX_STRINGS) return std::nullopt;
    return all;
}

bool zero_width(Node::Kind kind) {
    return kind == Node::Kind::LineStart || kind == Node::Kind::LineEnd ||
           kind == Node::Kind::WordBoundary || kind == Node::Kind::NotWordBoundary ||
           kind == Node::Kind::Lookahead || kind == Node::Kind::NegativeLookahead;
}

// The union of one known set of strings per alternative, when every one is known and the
// union stays small.
template <typename Get>
std::optional<Strings> union_over(const std::vector<Info>& infos, Get get) {
    Strings all;
    for (const Info& info : infos) {
        const std::optional<Strings>& set = get(info);
        if (!set) return std::nullopt;
        all.insert(all.end(), set->begin(), set->end());
    }
    normalise(all);
    if (all.size() > MAX_STRINGS) return std::nullopt;
    return all;
}

class Analyzer {
public:
    explicit Analyzer(const CaseFold& fold) : fold_(fold) {}

    Info analyze(const Node& node) const {
        switch (node.kind) {
        case Node::Kind::Alternation: return alternation(node);
        case Node::Kind::Sequence: return sequence(node);
        case Node::Kind::Literal: return exactly({std::string(1, static_cast<char>(fold_(node.byte)))});
        case Node::Kind::Class: return character_class(node);
        case Node::Kind::LineStart:
        case Node::Kind::LineEnd:
        case Node::Kind::WordBoundary:
        case Node::Kind::NotWordBoundary:
        case Node::Kind::Lookahead:
        case Node::Kind::NegativeLookahead:
            return exactly({std::string()});  // they add nothing to the matched string
        case Node::Kind::Group:
        case Node::Kind::NonCapturing: return analyze(node.children[0]);
        case Node::Kind::Backreference: return Info{};
        case Node::Kind::Repeat: return repeat(node);
        }
        return Info{};
    }

private:
    static Info exactly(Strings strings) {
        normalise(strings);
        Info info;
        info.exact = std::move(strings);
        return info;
    }

    Info character_class(const Node& node) const {
        if (node.negated) return Info{};
        Strings bytes;
        for (unsigned b = 0; b < 256; ++b) {
            if (!node.set[b]) continue;
            bytes.push_back(std::string(1, static_cast<char>(fold_(static_cast<unsigned char>(b)))));
            normalise(bytes);
            if (bytes.size() > MAX_CLASS_BYTES) return Info{};
        }
        return exactly(bytes);
    }

    // Runs of exactly known terms concatenate into longer factors; a term known only at its
    // ends extends the run before it with its prefix and starts the next run with its suffix.
    Info sequence(const Node& node) const {
        Strings best;
        Strings run{std::string()};
        std::optional<Strings> prefix;  // set once the run before the first inexact term ends
        for (const Node& child : node.children) {
            // The common cases, without allocations: a literal byte extends the run, and an
            // assertion adds nothing to the matched string.
            if (child.kind == Node::Kind::Literal) {
                char folded = static_cast<char>(fold_(child.byte));
                for (std::string& s : run) s += folded;
                continue;
            }
            if (zero_width(child.kind)) continue;
            Info info = analyze(child);
            if (info.exact) {
                if (std::optional<Strings> joined = cross(run, *info.exact)) {
                    run = std::move(*joined);
                    continue;
                }
                consider(best, run);
                if (!prefix) prefix = run;
                run = *info.exact;
                continue;
            }
            std::optional<Strings> head = info.prefix ? cross(run, *info.prefix) : std::nullopt;
            consider(best, head ? *head : run);
            if (!prefix) prefix = head ? *head : run;
            consider(best, info.required);
            run = info.suffix ? *info.suffix : Strings{std::string()};
        }
        consider(best, run);
        Info info;
        if (!prefix) {
            info = exactly(run);
        } else {
            info.prefix = prefix;
            info.suffix = run;
        }
        info.required = best;
        return info;
    }

    Info alternation(const Node& node) const {
        if (node.children.size() == 1) return analyze(node.children[0]);
        std::vector<Info> infos;
        for (const Node& child : node.children) infos.push_back(analyze(child));
        Info result;
        result.exact = union_over(infos, [](const Info& i) -> const std::optional<Strings>& { return i.exact; });
        if (!result.exact) {
            result.prefix = union_over(infos, [](const Info& i) -> const std::optional<Strings>& { return i.head(); });
            result.suffix = union_over(infos, [](const Info& i) -> const std::optional<Strings>& { return i.tail(); });
        }
        // Each alternative must contribute a requirement of its own.
        Strings any;
        for (const Info& i : infos) {
            Strings own = i.required;
            if (i.exact) consider(own, *i.exact);
            if (own.empty()) return result;
            any.insert(any.end(), own.begin(), own.end());
        }
        normalise(any);
        if (any.size() <= MAX_STRINGS) result.required = any;
        return result;
    }

    Info repeat(const Node& node) const {
        if (!node.unbounded && node.max == 0) return exactly({std::string()});
        Info child = analyze(node.children[0]);
        if (child.exact && !node.unbounded && node.max <= MAX_EXPANDED_REPEAT) {
            // "colou?r", "a{2,3}": a short union of powers of the child's strings.
            std::vector<std::optional<Strings>> powers;
            for (unsigned k = node.min; k <= node.max; ++k) powers.push_back(power(*child.exact, k));
            if (std::optional<Strings> all = union_of(powers)) {
                Info info = exactly(*all);
                consider(info.required, *all);
                return info;
            }
        }
        Info result;
        if (node.min == 0) return result;
        // At least `min` iterations: the match begins and ends with that many.
        result.required = child.required;
        if (child.exact) {
            consider(result.required, *child.exact);
            result.prefix = power(*child.exact, node.min);
            result.suffix = result.prefix;
            if (result.prefix) consider(result.required, *result.prefix);
        } else {
            result.prefix = child.prefix;
            result.suffix = child.suffix;
        }
        return result;
    }

    const CaseFold& fold_;
};

}  // namespace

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

std::vector<std::string> required_factors(const ecmascript::Pattern& pattern, const CaseFold& fold) {
    std::string phrase = plain_phrase(pattern, fold);
    if (!phrase.empty()) return {std::move(phrase)};
    Info info = Analyzer(fold).analyze(pattern.root);
    Strings best = info.required;
    if (info.exact) consider(best, *info.exact);
    normalise(best);
    return best;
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

Prefilter::Prefilter(const std::vector<std::vector<std::string>>& factors, const CaseFold& fold)
    : fold_(fold), pattern_count_(factors.size()) {
    // Symbols: one per folded byte that occurs in some factor, 0 for every other byte.
    std::array<std::uint16_t, 256> folded_symbol{};
    for (const auto& strings : factors) {
        for (const std::string& literal : strings) {
            for (char c : literal) {
                unsigned char b = fold_(static_cast<unsigned char>(c));
                if (folded_symbol[b] == 0) folded_symbol[b] = static_cast<std::uint16_t>(alphabet_++);
            }
        }
    }
    for (unsigned b = 0; b < 256; ++b) symbol_[b] = folded_symbol[fold_(static_cast<unsigned char>(b))];

    // The trie of all factors (state 0 is the root, and 0 also means "no child" while building,
    // as the root is nobody's child); a factor shared by several patterns is one literal.
    std::size_t most_states = 1;
    for (const auto& strings : factors) {
        for (const std::string& literal : strings) most_states += literal.size();
    }
    std::vector<std::uint32_t> trie;
    trie.reserve(most_states * alphabet_);
    trie.assign(alphabet_, 0);
    literal_at_.reserve(most_states);
    literal_at_.assign(1, -1);
    std::vector<Edge> edges;
    edges.reserve(most_states);
    for (std::size_t p = 0; p < factors.size(); ++p) {
        if (factors[p].empty()) always_.push_back(static_cast<std::uint32_t>(p));
        for (const std::string& literal : factors[p]) {
            std::uint32_t state = 0;
            for (char c : literal) {
                std::size_t slot = state * alphabet_ + symbol_[static_cast<unsigned char>(c)];
                if (trie[slot] == 0) {
                    trie[slot] = static_cast<std::uint32_t>(literal_at_.size());
                    edges.push_back(Edge{state, symbol_[static_cast<unsigned char>(c)], trie[slot]});
                    literal_at_.push_back(-1);
                    trie.resize(trie.size() + alphabet_, 0);
                }
                state = trie[slot];
            }
            if (literal_at_[state] < 0) {
                literal_at_[state] = static_cast<std::int32_t>(patterns_of_literal_.size());
                patterns_of_literal_.emplace_back();
            }
            std::vector<std::uint32_t>& patterns = patterns_of_literal_[static_cast<std::size_t>(literal_at_[state])];
            if (patterns.empty() || patterns.back() != p) patterns.push_back(static_cast<std::uint32_t>(p));
        }
    }
    link_automaton(std::move(trie), edges);
    seen_in_scan_.assign(patterns_of_literal_.size(), 0);
}

void Prefilter::link_automaton(std::vector<std::uint32_t> trie, const std::vector<Edge>& edges) {
    // Breadth-first: failure links become full transitions, and each state learns the nearest
    // proper suffix state that ends a literal.
    const std::size_t states = literal_at_.size();
    std::vector<std::uint32_t> child_begin(states + 1, 0);  // edges grouped by parent
    for (const Edge& edge : edges) ++child_begin[edge.parent + 1];
    for (std::size_t state = 0; state < states; ++state) child_begin[state + 1] += child_begin[state];
    std::vector<Edge> children(edges.size());
    {
        std::vector<std::uint32_t> fill(child_begin.begin(), child_begin.end() - 1);
        for (const Edge& edge : edges) children[fill[edge.parent]++] = edge;
    }

    next_ = std::move(trie);  // the root's row is complete: a missing child leads back to it
    output_link_.assign(states, 0);
    std::vector<std::uint32_t> failure(states, 0);
    std::vector<std::uint32_t> queue;
    queue.reserve(states);
    for (std::uint32_t k = child_begin[0]; k < child_begin[1]; ++k) queue.push_back(children[k].child);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        std::uint32_t state = queue[head];
        std::uint32_t* row = &next_[state * alphabet_];
        const std::uint32_t* fallback = &next_[failure[state] * alphabet_];
        for (std::uint32_t k = child_begin[state]; k < child_begin[state + 1]; ++k) {
            const Edge& edge = children[k];
            std::uint32_t f = fallback[edge.symbol];
            failure[edge.child] = f;
            output_link_[edge.child] = literal_at_[f] >= 0 ? f : output_link_[f];
            queue.push_back(edge.child);
        }
        // Missing transitions (0: no child is the root) follow the failure state's row, which
        // is shallower and so already complete.
        for (std::size_t s = 0; s < alphabet_; ++s) {
            if (row[s] == 0) row[s] = fallback[s];
        }
    }
}

void Prefilter::find_candidates(std::string_view text, std::vector<std::uint32_t>& candidates) {
    candidates.assign(always_.begin(), always_.end());
    if (patterns_of_literal_.empty()) return;
    if (++scan_ == 0) {  // the counter wrapped: forget every earlier scan
        std::fill(seen_in_scan_.begin(), seen_in_scan_.end(), 0);
        scan_ = 1;
    }
    std::uint32_t state = 0;
    for (char c : text) {
        state = next_[state * alphabet_ + symbol_[static_cast<unsigned char>(c)]];
        for (std::uint32_t s = literal_at_[state] >= 0 ? state : output_link_[state]; s != 0;
             s = output_link_[s]) {
            // A literal seen before had this same chain of shorter suffixes walked then.
            auto id = static_cast<std::size_t>(literal_at_[s]);
            if (seen_in_scan_[id] == scan_) break;
            seen_in_scan_[id] = scan_;
            candidates.insert(candidates.end(), patterns_of_literal_[id].begin(),
                              patterns_of_literal_[id].end());
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
}

}  // namespace modify_subs
