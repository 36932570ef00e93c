// The ASS rewrite walk over arbitrary file contents in memory, decoded as the pipelines decode
// them (a UTF-16/32 mark or a legacy code page), with dialogue_text_offset finding each
// Dialogue line's Text field. Besides crashes and sanitizer reports: the output has
// one line per input line; with an empty dictionary every output line is its input line, or
// that line from its "Dialogue:" on; and with any dictionary a line that changed starts with
// "Dialogue:".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "ass/ass_pipelines.hpp"
#include "core/replacement_words.hpp"
#include "core/replacer.hpp"
#include "io/text_encoding.hpp"

namespace {

std::vector<std::string_view> lines_of(std::string_view bytes) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool ends_with(std::string_view bytes, std::string_view suffix) {
    return suffix.size() <= bytes.size() && bytes.substr(bytes.size() - suffix.size()) == suffix;
}

void check_walk(std::string_view input, const modify_subs::ReplacementMap& map, bool identity) {
    modify_subs::Replacer replacer(map);
    std::string output;
    try {
        output = modify_subs::rewrite_ass_lines(input, replacer);
    } catch (const std::exception&) {
        if (identity) __builtin_trap();  // nothing in an empty dictionary can fail
        return;  // a search over the engine's limits
    }
    if (!input.empty() && (output.empty() || output.back() != '\n')) __builtin_trap();
    std::vector<std::string_view> in = lines_of(input);
    std::vector<std::string_view> out = lines_of(output);
    if (in.size() != out.size()) __builtin_trap();
    for (size_t i = 0; i < in.size(); ++i) {
        if (out[i] == in[i]) continue;
        if (out[i].substr(0, 9) != "Dialogue:") __builtin_trap();
        if (identity && !ends_with(in[i], out[i])) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    modify_subs::DecodedText decoded = modify_subs::decode_subtitle_bytes(
        std::string(reinterpret_cast<const char*>(data), size));
    std::string_view input(decoded.text);
    static const modify_subs::ReplacementMap empty;
    // None of the values holds an LF, so no replacement can add a line.
    static const modify_subs::ReplacementMap words{
        {"a", "b"}, {",", ";;"}, {"^", ">"}, {"$", "<"}, {"\\{[^}]*\\}", ""}, {"\\r", "CR"}};
    check_walk(input, empty, true);
    check_walk(input, words, false);
    return 0;
}
