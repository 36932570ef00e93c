// Small byte-string helpers shared by the subtitle formats.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace modify_subs {

inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

inline bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// Writes at the end of `out` through `put`, which gets a pointer to `room` bytes and returns
// where the bytes it wrote end. For outputs built of many short pieces: appending each piece
// to the string would cost a call and a capacity check per piece.
template <typename Put>
void append_within(std::string& out, std::size_t room, Put put) {
    const std::size_t at = out.size();
    out.resize(at + room);
    char* const start = &out[at];
    out.resize(at + static_cast<std::size_t>(put(start) - start));
}

// Copies `bytes` to `out` and returns where they end there.
inline char* put_bytes(char* out, std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

}  // namespace modify_subs
