// Small byte-string helpers shared by the subtitle formats.
#pragma once

#include <string_view>

namespace modify_subs {

inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

inline bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace modify_subs
