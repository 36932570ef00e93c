// The words-file loader over arbitrary file contents: it must return a map or throw a standard
// exception, never crash, hang or exhaust the stack (deeply nested JSON included). It reads the
// document in place and walks the object's members; that must give exactly what the plain
// reading gives (jsoncpp's stream operator, the member names, asString on each), and fail
// exactly when it fails, on the bytes as decode_words_bytes gives them (a UTF-16/32 mark decoded,
// a legacy code page guessed). check_words' walk for repeated member names runs on every
// document the loader reads.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// check_words' walk over a document the loader read: it must not fail, every name it reports
// given more than once is a key of the map, and jsoncpp refusing repeated names refuses it.
void check_repeated_names(const std::string& decoded, const modify_subs::ReplacementMap& map) {
    std::vector<std::pair<std::string, std::size_t>> repeated;
    try {
        repeated = modify_subs::repeated_member_names(decoded);
    } catch (const std::exception&) {
        __builtin_trap();
    }
    for (const auto& [name, times] : repeated) {
        if (times < 2 || map.count(name) == 0) __builtin_trap();
    }
    if (repeated.empty()) return;
    Json::CharReaderBuilder builder;
    builder["rejectDupKeys"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    Json::String errors;
    if (reader->parse(decoded.data(), decoded.data() + decoded.size(), &root, &errors)) {
        __builtin_trap();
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
    if (loaded) check_repeated_names(decoded, *loaded);
    return 0;
}
