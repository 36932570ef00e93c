// The literal factors of a parsed pattern: strings of which every match contains at least one.
// A text that holds none of a pattern's factors cannot match it, which is what the prefilter
// (core/prefilter.hpp) relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/case_fold.hpp"
#include "pattern/ecmascript.hpp"

namespace modify_subs {

// The most alternative strings a set of factors may hold: sets grow by cross products, and a
// requirement of many strings filters little anyway.
constexpr std::size_t MAX_FACTOR_STRINGS = 32;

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

}  // namespace modify_subs
