// The export document against jsoncpp's writer, which wrote it before it had a writer of its
// own: any member names and texts (any bytes, NUL, broken UTF-8, names set twice), copied or
// lent, must give exactly the bytes jsoncpp's StreamWriterBuilder (two blanks of indentation)
// writes for a Json::Value of the same members, each text with every byte that is not part of
// well-formed UTF-8 replaced by U+FFFD first.
//
// The input is a list of members, each: one byte of flags, then the name and the text, each a
// length byte and that many bytes (cut short at the end of the input). Flags bit 0: the text is
// lent rather than copied; bit 1: the name is that of an earlier member (the next byte picks
// which) instead of bytes of its own; bit 2: the text's length is two bytes, for texts past 255.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/json.h>

#include "core/output.hpp"
#include "io/text_encoding.hpp"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return bytes_.empty(); }
    unsigned byte() {
        if (bytes_.empty()) return 0;
        unsigned value = static_cast<unsigned char>(bytes_.front());
        bytes_.remove_prefix(1);
        return value;
    }
    std::string_view bytes(size_t count) {
        std::string_view taken = bytes_.substr(0, count);
        bytes_.remove_prefix(taken.size());
        return taken;
    }

private:
    std::string_view bytes_;
};

std::string repaired(std::string_view text) {
    std::string out;
    for (size_t valid; (valid = modify_subs::well_formed_utf8_prefix(text)) < text.size();
         text.remove_prefix(valid + 1)) {
        out.append(text.substr(0, valid)).append("\xEF\xBF\xBD");
    }
    return out.append(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    std::vector<std::pair<std::string_view, std::string_view>> members;
    modify_subs::ExportDocument document;
    Json::Value expected;  // null until the first member, as the document without members is
    while (!input.empty()) {
        unsigned flags = input.byte();
        std::string_view name;
        if ((flags & 2) && !members.empty()) {
            name = members[input.byte() % members.size()].first;
        } else {
            name = input.bytes(input.byte());
        }
        size_t text_size = input.byte();
        if (flags & 4) text_size = text_size << 8 | input.byte();
        std::string_view text = input.bytes(text_size);
        members.emplace_back(name, text);
        // The input outlives the document, as a parsed file outlives a pipeline's.
        if (flags & 1) {
            document.set_lent(name, text);
        } else {
            document.set(name, text);
        }
        std::string value = repaired(text);
        expected[std::string(name)] = Json::Value(value.data(), value.data() + value.size());
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    if (document.json() != Json::writeString(builder, expected)) __builtin_trap();
    return 0;
}
