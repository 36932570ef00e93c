// SubRip decoding, cleaning and parsing over arbitrary bytes, as both SubRip pipelines run them
// (a UTF-16/32 mark or a legacy code page decodes the file first). Besides
// crashes and sanitizer reports: every entry's text is its lines joined by blanks, so it can
// hold neither LF nor CR; a parse cannot make more entries than the text has lines; the
// milliseconds of each time, however they are read, are what the plain rule gives (split at
// ':' and the rest at ',', each part read as atoi reads it, summed in 32-bit arithmetic); and
// the entries are those of a plain reading of the cue rules over a list of lines, written
// here without the parser's single pass and look-ahead. A text whose only line ends are CR
// cleans as the same text with LF would; the rewrite's line end is CR LF exactly when the
// first LF follows a CR. The cleaned lines read where they lie in the decoded text parse to the
// same entries as the cleaned copy. The rewrite, with one of a few dictionaries (picked by the
// first byte) that join, split, empty and grow lines, changes no byte outside the text lines of
// the cues the dictionary changes (found again by parsing the rewrite), comes back with no
// rewrite at all when no text changes, and leaves no empty line in a changed cue.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/replacer.hpp"
#include "io/text_encoding.hpp"
#include "srt/srt_cleaning.hpp"
#include "srt/srt_parser.hpp"
#include "srt/srt_rewrite.hpp"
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

struct PlainCue {
    int32_t number;
    std::string start_time;
    std::string end_time;
    std::string text;
};

std::string without_cr(std::string line) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return line;
}

bool has_arrow(const std::string& line) { return line.find("-->") != std::string::npos; }

std::string first_nonempty(const std::vector<std::string>& fields) {
    for (const std::string& field : fields) {
        if (!field.empty()) return field;
    }
    return std::string();
}

bool digits_only(const std::string& line) {
    std::string trimmed = line;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
    size_t start = 0;
    while (start < trimmed.size() && (trimmed[start] == ' ' || trimmed[start] == '\t')) ++start;
    trimmed.erase(0, start);
    return !trimmed.empty() &&
           std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<PlainCue> plain_parse(const std::string& cleaned) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf; (lf = cleaned.find('\n', start)) != std::string::npos; start = lf + 1) {
        lines.push_back(cleaned.substr(start, lf - start));
    }
    const bool ends_without_lf = start < cleaned.size();
    if (ends_without_lf) lines.push_back(cleaned.substr(start));
    if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);

    std::vector<PlainCue> cues;
    PlainCue cue{0, "", "", ""};
    bool started = false;
    bool has_time_line = false;
    auto read_times = [&](const std::string& line) {
        size_t arrow = line.find("-->");
        cue.start_time = first_nonempty(modify_subs::split_string(line.substr(0, arrow), ' '));
        cue.end_time = first_nonempty(modify_subs::split_string(line.substr(arrow + 3), ' '));
        has_time_line = true;
    };
    auto close = [&] {
        if (started) cues.push_back(cue);
        cue.text.clear();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = without_cr(lines[i]);
        const bool last = ends_without_lf && i + 1 == lines.size();
        if (line.empty()) {
            close();
            started = false;
            continue;
        }
        if (!started) {
            started = true;
            has_time_line = false;
            if (has_arrow(line)) {
                if (cue.number != std::numeric_limits<int32_t>::max()) ++cue.number;
                read_times(line);
            } else {
                cue.number = modify_subs::read_decimal_number(line);
                continue;
            }
        } else if (has_time_line && digits_only(line) && i + 1 < lines.size() &&
                   has_arrow(without_cr(lines[i + 1]))) {
            close();
            cue.number = modify_subs::read_decimal_number(line);
            has_time_line = false;
            continue;
        } else if (has_arrow(line)) {
            read_times(line);
        } else {
            cue.text += (cue.text.empty() ? "" : " ") + line;
        }
        if (last) close();
    }
    return cues;
}

// Values of letters, blanks and line feeds only: a rewritten line never reads as a time line.
const modify_subs::ReplacementMap REWRITE_WORDS[] = {
    {},
    {{"e", "E\nx"}, {" ", ""}, {"a b", "ab"}},
    {{"[a-z]+", ""}, {"\\d", "n"}},
    {{"(?= )", "q"}, {"x\\s+y", "z\nw"}, {"o", "\n\n"}, {"^", "\n"}},
};

struct Parsed {
    modify_subs::CleanedSubRip cleaned;
    std::unique_ptr<modify_subs::SubRipParser> parser;

    explicit Parsed(std::string text)
        : cleaned(modify_subs::clean_srt_bytes(std::move(text))),
          parser(std::make_unique<modify_subs::SubRipParser>(cleaned.text(), cleaned.line_separator)) {}

    // In the decoded file: where the cue's text lines are, or where the line end before them
    // starts (a cue without them: the end of its last line).
    size_t lines_begin(size_t cue) const {
        const modify_subs::CueLayout& layout = parser->layouts()[cue];
        return cleaned.begin + (layout.line_count == 0 ? layout.before_text
                                                       : parser->text_lines()[layout.first_line].begin);
    }
    size_t before_lines(size_t cue) const { return cleaned.begin + parser->layouts()[cue].before_text; }
    // Whether other lines (a late time line) lie between two of the cue's text lines.
    bool has_lines_between(size_t cue) const {
        const modify_subs::CueLayout& layout = parser->layouts()[cue];
        const std::vector<modify_subs::TextLine>& lines = parser->text_lines();
        for (size_t k = layout.first_line; k + 1 < layout.first_line + layout.line_count; ++k) {
            std::string_view gap = cleaned.text().substr(lines[k].end, lines[k + 1].begin - lines[k].end);
            if (gap != "\n" && gap != "\r\n" && gap != "\r") return true;
        }
        return false;
    }
    size_t lines_end(size_t cue) const {
        const modify_subs::CueLayout& layout = parser->layouts()[cue];
        if (layout.line_count == 0) return cleaned.begin + layout.before_text;
        return cleaned.begin + parser->text_lines()[layout.first_line + layout.line_count - 1].end;
    }
};

void check_rewrite(const std::string& decoded, const modify_subs::ReplacementMap& words) {
    modify_subs::Replacer replacer(words);
    std::optional<std::string> rewritten =
        modify_subs::rewrite_srt_text(modify_subs::clean_srt_bytes(decoded), replacer);
    const Parsed before(decoded);
    std::vector<const modify_subs::SubtitleEntry*> entries = before.parser->entry_list();
    std::vector<bool> changed(entries.size());
    bool any_changed = false;
    modify_subs::Replacer again(words);
    for (size_t i = 0; i < entries.size(); ++i) {
        changed[i] = again.apply(entries[i]->text) != entries[i]->text;
        any_changed = any_changed || changed[i];
    }
    if (rewritten.has_value() != any_changed) __builtin_trap();
    if (!rewritten) return;

    const Parsed after(*rewritten);
    std::vector<const modify_subs::SubtitleEntry*> read_again = after.parser->entry_list();
    // A line the keys left as digits alone before a late time line starts a cue of its own, and
    // a rewrite that took a file's only LF reads its stray CRs as line ends: the cues no longer
    // pair up, which says nothing about the bytes.
    if (read_again.size() != entries.size() ||
        after.cleaned.line_separator != before.cleaned.line_separator) {
        return;
    }
    // The file again from its own bytes and the changed cues' new text lines.
    std::string expected;
    size_t copied = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (read_again[i]->number != entries[i]->number) return;
        if (!changed[i]) continue;
        // Those lines may end up after the cue's last text line, outside the span compared
        // here; the unit tests pin down where they go.
        if (before.has_lines_between(i)) return;
        const bool had_lines = before.parser->layouts()[i].line_count > 0;
        const bool has_lines = after.parser->layouts()[i].line_count > 0;
        size_t begin = had_lines && has_lines ? before.lines_begin(i) : before.before_lines(i);
        expected.append(decoded, copied, begin - copied);
        if (has_lines) {
            size_t from = had_lines ? after.lines_begin(i) : after.before_lines(i);
            std::string_view lines = std::string_view(*rewritten).substr(from, after.lines_end(i) - from);
            if (lines.find("\n\n") != std::string_view::npos || lines.find("\r\n\r\n") != std::string_view::npos) {
                __builtin_trap();
            }
            expected.append(lines);
        }
        copied = before.lines_end(i);
    }
    expected.append(decoded, copied, std::string::npos);
    if (expected != *rewritten) __builtin_trap();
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

    if (input.find('\n') == std::string_view::npos) {
        std::string with_lf(input);
        std::replace(with_lf.begin(), with_lf.end(), '\r', '\n');
        if (modify_subs::clean_srt_text(with_lf) != cleaned) __builtin_trap();
    }
    size_t first_lf = input.find('\n');
    bool crlf = first_lf != std::string_view::npos && first_lf > 0 && input[first_lf - 1] == '\r';
    if (modify_subs::srt_line_end(input) != (crlf ? "\r\n" : "\n")) __builtin_trap();

    modify_subs::SubtitleParserMaker maker(cleaned);
    std::unique_ptr<modify_subs::SubRipParser> parser = maker.make_parser();
    std::vector<const modify_subs::SubtitleEntry*> entries = parser->entry_list();
    if (entries.size() > lines) __builtin_trap();
    std::vector<PlainCue> expected = plain_parse(cleaned);
    if (entries.size() != expected.size()) __builtin_trap();
    for (size_t i = 0; i < entries.size(); ++i) {
        const modify_subs::SubtitleEntry* entry = entries[i];
        if (entry->number != expected[i].number || entry->start_time != expected[i].start_time ||
            entry->end_time != expected[i].end_time || entry->text != expected[i].text) {
            __builtin_trap();
        }
        if (entry->text.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        modify_subs::CueDialogue dialogue = modify_subs::cue_dialogue(entry->text);
        if (dialogue.word_count != static_cast<int32_t>(dialogue.words.size())) __builtin_trap();
        for (std::string_view time : {entry->start_time, entry->end_time}) {
            if (modify_subs::time_string_to_ms(time) != plain_time_to_ms(time)) __builtin_trap();
        }
        if (modify_subs::time_string_to_ms(entry->text) != plain_time_to_ms(entry->text)) {
            __builtin_trap();
        }
    }
    // The pipelines parse the cleaned lines where they lie in the decoded text: the same entries.
    modify_subs::SubtitleParserMaker in_place(modify_subs::clean_srt_bytes(decoded.text));
    std::unique_ptr<modify_subs::SubRipParser> in_place_parser = in_place.make_parser();
    std::vector<const modify_subs::SubtitleEntry*> read_in_place = in_place_parser->entry_list();
    if (read_in_place.size() != entries.size()) __builtin_trap();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (read_in_place[i]->number != entries[i]->number ||
            read_in_place[i]->start_time != entries[i]->start_time ||
            read_in_place[i]->end_time != entries[i]->end_time ||
            read_in_place[i]->text != entries[i]->text) {
            __builtin_trap();
        }
    }
    check_rewrite(decoded.text, REWRITE_WORDS[size > 0 ? data[0] % 4 : 0]);
    return 0;
}
