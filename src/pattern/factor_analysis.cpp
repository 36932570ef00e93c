#include "pattern/factor_analysis.hpp"

#include <algorithm>

namespace modify_subs {

namespace {

using ecmascript::Node;

// Bounds that keep the analysis small: sets of alternative strings grow by cross products.
constexpr std::size_t MAX_STRINGS = MAX_FACTOR_STRINGS;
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

}  // namespace modify_subs
