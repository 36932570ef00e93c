// SubRip cleaning and parsing over arbitrary bytes, as both SubRip pipelines run them. Besides
// crashes and sanitizer reports: every entry's text is its lines joined by blanks, so it can
// hold neither LF nor CR, and a parse cannot make more entries than the text has lines.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "srt/srt_cleaning.hpp"
#include "srt/srt_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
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
    }
    return 0;
}
