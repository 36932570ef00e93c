// Both ASS pipelines over arbitrary file contents, through files as a user runs them (slow: a
// libass renderer per call; fuzz_ass runs the walk alone in memory): libass as the gate
// and the source of the exported texts, the line walk that finds each Dialogue line's Text field
// and rewrites it, and the output written beside the input. Besides crashes, hangs and sanitizer
// reports: with replacements that never add a line end, the rewrite has exactly one line per
// input line, counted in the text each file decodes to (the rewrite is in the input's encoding,
// or UTF-8 with a mark).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "ass/ass_pipelines.hpp"
#include "core/output.hpp"
#include "io/text_encoding.hpp"
#include "scratch_file.hpp"

namespace {

size_t line_count(std::string_view bytes) {
    size_t lines = 0;
    for (char c : bytes) lines += c == '\n';
    return lines + (!bytes.empty() && bytes.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile words("words.json");
    static fuzz::ScratchFile subtitle("input.ass");
    static fuzz::ScratchFile rewrite =
        fuzz::ScratchFile::at(modify_subs::delocalized_output_path(subtitle.path(), ".ass"));
    static fuzz::ScratchFile exported =
        fuzz::ScratchFile::at(modify_subs::delocalized_output_path(subtitle.path(), ".json"));
    static bool words_written = false;
    if (!words_written) {
        const char json[] = R"({"a": "b", ",": ";;", "^": ">", "$": "<", "\\{[^}]*\\}": "", "(x+x+)+y": "z"})";
        words.write(reinterpret_cast<const uint8_t*>(json), sizeof json - 1);
        words_written = true;
    }
    subtitle.write(data, size);

    std::string output = modify_subs::modify_ass(subtitle.path(), words.path());
    if (!output.empty() && output != exported.path()) __builtin_trap();
    try {
        output = modify_subs::overwrite_ass(subtitle.path(), words.path());
    } catch (const std::exception&) {
        return 0;  // a search over the engine's limits
    }
    if (output.empty()) return 0;
    if (output != rewrite.path()) __builtin_trap();
    std::ifstream in(output, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string input(reinterpret_cast<const char*>(data), size);
    if (line_count(modify_subs::decode_subtitle_bytes(std::move(bytes)).text) !=
        line_count(modify_subs::decode_subtitle_bytes(std::move(input)).text)) {
        __builtin_trap();
    }
    return 0;
}
