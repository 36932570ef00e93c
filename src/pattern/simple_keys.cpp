#include "pattern/simple_keys.hpp"

#include <algorithm>

#include "pattern/factor_analysis.hpp"

namespace modify_subs {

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
        if (run_.size() * alternatives_.size() > MAX_FACTOR_STRINGS) {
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

}  // namespace modify_subs
