// PCRE2's two matchers against each other: a pattern and a text, laid out as  pattern NUL text,
// searched match after match the way the replace loop searches (an empty match is followed by
// a search that refuses an empty match at the same place), once by JIT code and once by the
// interpreter. Every match and every group must be the same. Each matcher spends from a step
// budget of its own, as a call's key does. A search that exceeds the engine's limits or the
// budget ends the comparison: the two count their steps differently, so one may stop where the
// other still finishes, and that is a clean error, never a different match.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pattern/regex.hpp"

namespace {

using modify_subs::MatchEnvironment;
using modify_subs::Matcher;
using modify_subs::Regex;
using modify_subs::RegexError;
using modify_subs::StepBudget;

bool same_groups(const Regex& regex, const MatchEnvironment& a, const MatchEnvironment& b) {
    for (std::size_t number = 0; number <= regex.group_count(); ++number) {
        modify_subs::Span x = a.group(number), y = b.group(number);
        if (x.matched != y.matched) return false;
        if (x.matched && (x.begin != y.begin || x.end != y.end)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    const std::string_view pattern = input.substr(0, nul);
    const std::string_view text = input.substr(nul + 1);

    MatchEnvironment jit_environment, interpreter_environment;
    StepBudget jit_budget, interpreter_budget;
    jit_budget.limit = interpreter_budget.limit = StepBudget::limit_for(text.size());
    try {
        Regex jit(pattern, Matcher::jit);
        Regex interpreted(pattern, Matcher::interpreter);
        std::size_t resume = 0;
        bool after_empty_match = false;
        for (;;) {
            bool found = jit.search(text, resume, after_empty_match, jit_environment, &jit_budget);
            // Without JIT code (a PCRE2 built without it) there is nothing to compare.
            if (!jit.jit_compiled()) return 0;
            if (interpreted.search(text, resume, after_empty_match, interpreter_environment,
                                   &interpreter_budget) != found) {
                __builtin_trap();
            }
            if (!found) break;
            if (!same_groups(jit, jit_environment, interpreter_environment)) __builtin_trap();
            modify_subs::Span match = jit_environment.group(0);
            if (match.end == text.size()) break;
            after_empty_match = match.begin == match.end;
            resume = match.end;
        }
    } catch (const RegexError&) {
        // An invalid pattern, or a search over the engine's limits (see above).
    }
    return 0;
}
