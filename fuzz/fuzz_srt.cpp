// SubRip decoding, cleaning and parsing over arbitrary bytes, as both SubRip pipelines run them
// (a UTF-16/32 mark or a legacy code page decodes the file first). Besides
// crashes and sanitizer reports: every entry's text is its lines joined by blanks, so it can
// hold neither LF nor CR; a parse cannot make more entries than the text has lines; and the
// milliseconds of each time, however they are read, are what the plain rule gives: split at
// ':' and the rest at ',', each part read as atoi reads it, summed in 32-bit arithmetic.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/text_encoding.hpp"
#include "srt/srt_cleaning.hpp"
#include "srt/srt_parser.hpp"
#include "srt/subtitle_entry.hpp"

namespace {

int32_t plain_time_to_ms(std::string_view time) {
    std::vector<std::string> parts = modify_subs::split_string(time, ':');
    auto part = [](const std::vector<std::string>& list, size_t i) {
        return i < list.size() ? std::string_view(list[i]) : std::string_view();
    };
    std::vector<std::string> seconds = modify_subs::split_string(part(parts, 2), ',');
    auto number = [](std::string_view text) {
        return static_cast<uint32_t>(modify_subs::read_decimal_number(text));
    };
    uint32_t total = ((number(part(parts, 0)) * 60u + number(part(parts, 1))) * 60u +
                      number(part(seconds, 0))) * 1000u + number(part(seconds, 1));
    return static_cast<int32_t>(total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    modify_subs::DecodedText decoded = modify_subs::decode_subtitle_bytes(
        std::string(reinterpret_cast<const char*>(data), size));
    std::string_view input(decoded.text);
    std::string cleaned = modify_subs::clean_srt_text(input);
    if (cleaned.size() > input.size()) __builtin_trap();
    size_t lines = cleaned.empty() ? 0 : 1;
    for (char c : cleaned) lines += c == '\n';

    modify_subs::SubtitleParserMaker maker(cleaned);
    std::unique_ptr<modify_subs::SubRipParser> parser = maker.make_parser();
    std::vector<const modify_subs::SubtitleEntry*> entries = parser->entry_list();
    if (entries.size() > lines) __builtin_trap();
    for (const modify_subs::SubtitleEntry* entry : entries) {
        if (entry->text.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        if (entry->word_count != static_cast<int32_t>(entry->words.size())) __builtin_trap();
        if (entry->start_ms != plain_time_to_ms(entry->start_time)) __builtin_trap();
        if (entry->end_ms != plain_time_to_ms(entry->end_time)) __builtin_trap();
        if (modify_subs::time_string_to_ms(entry->text) != plain_time_to_ms(entry->text)) {
            __builtin_trap();
        }
    }
    return 0;
}
