#include "srt/subtitle_entry.hpp"

#include <algorithm>
#include <limits>

namespace modify_subs {

namespace {

// The bytes C's isspace accepts in the "C" locale; fixed, so that a number line reads the same
// whatever locale the embedding interpreter has set.
bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::int32_t clamp_to_int32(std::int64_t value) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

std::int32_t count_of(const std::vector<std::string>& list) {
    return static_cast<std::int32_t>(
        std::min<size_t>(list.size(), std::numeric_limits<std::int32_t>::max()));
}

// Drops every span in angle brackets and every span in parentheses, nested spans counted and
// the brackets included. A closing bracket without its opening one is kept as text.
std::string without_bracketed_spans(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    size_t angle_depth = 0;
    size_t paren_depth = 0;
    for (char c : text) {
        if (c == '<') {
            ++angle_depth;
        } else if (c == '(') {
            ++paren_depth;
        } else if (c == '>' && angle_depth > 0) {
            --angle_depth;
        } else if (c == ')' && paren_depth > 0) {
            --paren_depth;
        } else if (angle_depth == 0 && paren_depth == 0) {
            kept.push_back(c);
        }
    }
    return kept;
}

// Cuts out every blank-separated word that ends in ':' after at least one other byte (the
// "JOHN:" of "JOHN: hello") and collects it, colon removed, in `speakers`.
std::string without_speaker_labels(std::string_view text, std::vector<std::string>& speakers) {
    std::string kept;
    kept.reserve(text.size());
    size_t start = 0;
    while (start <= text.size()) {
        size_t blank = text.find(' ', start);
        size_t end = blank == std::string_view::npos ? text.size() : blank;
        std::string_view word = text.substr(start, end - start);
        if (word.size() >= 2 && word.back() == ':') {
            speakers.emplace_back(word.substr(0, word.size() - 1));
        } else {
            kept.append(word);
        }
        if (blank == std::string_view::npos) break;
        kept.push_back(' ');
        start = blank + 1;
    }
    return kept;
}

bool is_dialogue_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Each run of white space reduced to its first byte, and none at either end.
std::string with_collapsed_spaces(std::string_view text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    bool in_run = false;
    for (char c : text) {
        bool space = is_dialogue_space(c);
        if (!space || !in_run) collapsed.push_back(c);
        in_run = space;
    }
    size_t first = 0;
    while (first < collapsed.size() && is_dialogue_space(collapsed[first])) ++first;
    size_t last = collapsed.size();
    while (last > first && is_dialogue_space(collapsed[last - 1])) --last;
    return collapsed.substr(first, last - first);
}

}  // namespace

std::vector<std::string> split_string(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t found = text.find(delimiter, start);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, found - start));
        start = found + 1;
    }
    return pieces;
}

std::int32_t read_decimal_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Past this the result is clamped anyway, and stopping here keeps the sum far from overflow.
    constexpr std::int64_t saturated = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude < saturated) magnitude = magnitude * 10 + (text[i] - '0');
    }
    return clamp_to_int32(negative ? -magnitude : magnitude);
}

std::int32_t time_string_to_ms(std::string_view time) {
    std::vector<std::string> parts = split_string(time, ':');
    auto part = [](const std::vector<std::string>& list, size_t index) -> std::string_view {
        return index < list.size() ? std::string_view(list[index]) : std::string_view();
    };
    std::vector<std::string> seconds_parts = split_string(part(parts, 2), ',');
    // Unsigned arithmetic wraps where the signed one would be undefined.
    auto hours = static_cast<std::uint32_t>(read_decimal_number(part(parts, 0)));
    auto minutes = static_cast<std::uint32_t>(read_decimal_number(part(parts, 1)));
    auto seconds = static_cast<std::uint32_t>(read_decimal_number(part(seconds_parts, 0)));
    auto millis = static_cast<std::uint32_t>(read_decimal_number(part(seconds_parts, 1)));
    std::uint32_t total = ((hours * 60u + minutes) * 60u + seconds) * 1000u + millis;
    return static_cast<std::int32_t>(total);
}

SubtitleEntry::SubtitleEntry(std::int32_t cue_number, std::string cue_start_time,
                             std::string cue_end_time, std::string cue_text)
    : start_ms(time_string_to_ms(cue_start_time)),
      end_ms(time_string_to_ms(cue_end_time)),
      text(std::move(cue_text)),
      number(cue_number),
      start_time(std::move(cue_start_time)),
      end_time(std::move(cue_end_time)) {
    dialogue = with_collapsed_spaces(without_speaker_labels(without_bracketed_spans(text), speakers));
    speaker_count = count_of(speakers);
    no_dialogue = dialogue.empty() || dialogue == " ";
    if (!no_dialogue) words = split_string(dialogue, ' ');
    word_count = count_of(words);
}

}  // namespace modify_subs
