// The ECMAScript front end and the replace loop: pattern, replacement value and text all come
// from the input, laid out as  pattern NUL value NUL text  (the text may hold further NULs).
// Besides crashes, hangs and sanitizer reports, the loop is held to two properties any correct
// one has: replacing every match by itself ("$&") gives back the text, and a compiled
// dictionary gives the same result the second time it is applied.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "core/replacement_words.hpp"
#include "core/replacer.hpp"

namespace {

bool next_field(std::string_view& rest, std::string_view& field) {
    size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return false;
    field = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view pattern, value;
    if (!next_field(rest, pattern) || !next_field(rest, value)) return 0;
    const std::string_view text = rest;

    modify_subs::ReplacementMap map{{std::string(pattern), std::string(value)}};
    modify_subs::ReplacementMap identity{{std::string(pattern), "$&"}};
    try {
        modify_subs::Replacer replacer(map);
        std::string first = replacer.apply(text);
        std::string again = replacer.apply(text);
        if (first != again) __builtin_trap();

        if (modify_subs::apply_replacements(text, identity) != text) __builtin_trap();
    } catch (const std::exception&) {
        // An invalid pattern or a search over the engine's limits: the documented failures.
    }
    return 0;
}
