// A whole dictionary at once: up to sixteen keys with their values and a text, laid out as
// key NUL value NUL key NUL value ... NUL text. The dictionary-wide literal prefilter only
// decides which patterns a text is searched with, so a Replacer with it must give exactly what
// one without it gives, text after text (the lazily compiled keys carry over between texts), and
// fail exactly where it fails, apart from searches over the engine's step limits, which may
// be reached or not depending on what ran before.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/replacement_words.hpp"
#include "core/replacer.hpp"

namespace {

struct Outcome {
    std::optional<std::string> text;  // empty when the call threw
    bool limit = false;               // the throw was a search over the engine's limits
};

Outcome apply(modify_subs::Replacer& replacer, std::string_view text) {
    try {
        return Outcome{replacer.apply(text)};
    } catch (const std::exception& error) {
        return Outcome{std::nullopt, std::string_view(error.what()).find("could not be matched") !=
                                         std::string_view::npos};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    modify_subs::ReplacementMap map;
    for (int pair = 0; pair < 16; ++pair) {
        size_t key_end = rest.find('\0');
        if (key_end == std::string_view::npos) break;
        size_t value_end = rest.find('\0', key_end + 1);
        if (value_end == std::string_view::npos) break;
        map[std::string(rest.substr(0, key_end))] =
            std::string(rest.substr(key_end + 1, value_end - key_end - 1));
        rest.remove_prefix(value_end + 1);
    }
    const std::string_view texts[] = {rest, rest.substr(rest.size() / 2), rest};

    modify_subs::Replacer filtered(map, true);
    modify_subs::Replacer plain(map, false);
    for (std::string_view text : texts) {
        Outcome a = apply(filtered, text);
        Outcome b = apply(plain, text);
        if (a.limit || b.limit) return 0;
        if (a.text != b.text) __builtin_trap();
        if (!a.text) return 0;
    }
    return 0;
}
