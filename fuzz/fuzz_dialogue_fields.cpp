// dialogue_text_offset against a literal reading of its rule: count the Format text's commas,
// then read the Dialogue text field by field up to that count. Input: the Format text, LF, the
// Dialogue text (neither holds an LF in a real file).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ass/dialogue_fields.hpp"

namespace {

constexpr size_t NOT_FOUND = std::string_view::npos;

// A field reader: each read takes the bytes up to the next comma (consuming it) or to the end.
struct FieldReader {
    std::string_view text;
    size_t position = 0;
    bool ended_at_comma = false;

    bool read() {
        if (position >= text.size()) {
            ended_at_comma = false;
            return false;
        }
        size_t comma = text.find(',', position);
        ended_at_comma = comma != std::string_view::npos;
        position = ended_at_comma ? comma + 1 : text.size();
        return true;
    }
};

size_t reference_offset(std::string_view format_fields, std::string_view dialogue_fields) {
    size_t commas = 0;
    for (char c : format_fields) commas += c == ',';
    size_t limit = commas - 1;  // unsigned on purpose: no commas means no limit at all

    FieldReader reader{dialogue_fields};
    size_t fields = 0;
    bool last_read = reader.read();
    if (last_read) {
        while (fields < limit) {
            ++fields;
            last_read = reader.read();
            if (!last_read) break;
        }
    }
    size_t remainder = last_read && reader.ended_at_comma ? dialogue_fields.size() - reader.position : 0;
    ++fields;  // the remainder
    return fields > limit ? dialogue_fields.size() - remainder : NOT_FOUND;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t lf = input.find('\n');
    if (lf == std::string_view::npos) return 0;
    std::string_view format_fields = input.substr(0, lf);
    std::string_view dialogue_fields = input.substr(lf + 1);

    size_t offset = modify_subs::dialogue_text_offset(format_fields, dialogue_fields);
    if (offset != NOT_FOUND && offset > dialogue_fields.size()) __builtin_trap();
    if (offset != reference_offset(format_fields, dialogue_fields)) __builtin_trap();
    return 0;
}
