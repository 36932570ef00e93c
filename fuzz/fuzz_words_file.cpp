// The words-file loader over arbitrary file contents: it must return a map or throw a standard
// exception, never crash, hang or exhaust the stack (deeply nested JSON included). It reads the
// document in place and walks the object's members; that must give exactly what the plain
// reading gives (jsoncpp's stream operator, the member names, asString on each), and fail
// exactly when it fails, on the bytes as decode_words_bytes gives them (a UTF-16/32 mark decoded,
// a legacy code page guessed).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include <json/json.h>

#include "core/replacement_words.hpp"
#include "io/text_encoding.hpp"
#include "scratch_file.hpp"

namespace {

std::optional<modify_subs::ReplacementMap> plain_reading(const std::string& bytes) {
    try {
        std::istringstream stream(bytes);
        Json::Value root;
        stream >> root;
        modify_subs::ReplacementMap map;
        for (const std::string& name : root.getMemberNames()) map[name] = root[name].asString();
        return map;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile words("words.json");
    words.write(data, size);
    std::optional<modify_subs::ReplacementMap> loaded;
    try {
        loaded = modify_subs::load_replacement_words(words.path());
    } catch (const std::exception&) {
        // Unreadable documents, wrong roots and wrong value types are the loader's documented
        // failures; only something that is not a std::exception would be a fault.
    }
    std::string decoded = modify_subs::decode_words_bytes(
        std::string(reinterpret_cast<const char*>(data), size), modify_subs::TextEncoding());
    if (loaded != plain_reading(decoded)) __builtin_trap();
    return 0;
}
