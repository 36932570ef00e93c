#include "srt/subtitle_entry.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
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

bool is_dialogue_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The bytes that are neither a bracket nor white space.
struct PlainBytes {
    bool is[256];
    constexpr PlainBytes() : is() {
        for (int c = 0; c < 256; ++c) {
            is[c] = !(c == '<' || c == '>' || c == '(' || c == ')' || c == ' ' || c == '\t' ||
                      c == '\n' || c == '\r' || c == '\f' || c == '\v');
        }
    }
};
constexpr PlainBytes PLAIN{};

// The dialogue is made in one pass over the text, in place in the dialogue's own buffer:
//  1. every span in angle brackets and every span in parentheses is dropped, nested spans
//     counted and the brackets included; a closing bracket without its opening one is text;
//  2. of what is left, every blank-separated word that ends in ':' after at least one other
//     byte (the "JOHN:" of "JOHN: hello") is cut out and collected, colon removed, as a
//     speaker; the blanks around it stay;
//  3. each run of white space is reduced to its first byte, and none is left at either end.
// Each byte of the text gives at most one byte of the dialogue, so the buffer never grows: a
// word is written raw after the finished dialogue and then either cut out as a speaker or
// collapsed onto the dialogue's end, which never overtakes the raw bytes it reads.
class DialogueBuilder {
public:
    DialogueBuilder(std::string& dialogue, std::vector<std::string>& speakers)
        : dialogue_(dialogue), speakers_(speakers) {}

    void build(std::string_view text) {
        dialogue_.resize(text.size());
        out_ = dialogue_.data();
        std::size_t angle_depth = 0;
        std::size_t paren_depth = 0;
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (angle_depth == 0 && paren_depth == 0 && PLAIN.is[byte]) {
                // The commonest case by far: a byte of a word outside any brackets.
                out_[raw_end_++] = c;
                continue;
            }
            if (c == '<') {
                ++angle_depth;
            } else if (c == '(') {
                ++paren_depth;
            } else if (c == '>' && angle_depth > 0) {
                --angle_depth;
            } else if (c == ')' && paren_depth > 0) {
                --paren_depth;
            } else if (angle_depth == 0 && paren_depth == 0) {
                if (c == ' ') {
                    end_word();
                    put(' ');
                    raw_end_ = size_;
                } else {
                    out_[raw_end_++] = c;
                    word_has_space_ = true;  // or a stray closing bracket: the slow way is safe
                }
            }
        }
        end_word();
        // Runs are already single bytes, so at most one trails.
        if (size_ > 0 && is_dialogue_space(out_[size_ - 1])) --size_;
        dialogue_.resize(size_);
    }

private:
    // The raw word is out_[size_, raw_end_).
    void end_word() {
        std::size_t length = raw_end_ - size_;
        if (length >= 2 && out_[raw_end_ - 1] == ':') {
            speakers_.emplace_back(out_ + size_, length - 1);
        } else if (!word_has_space_) {
            // Already in place: without white space, the collapse keeps every byte.
            if (length > 0) in_run_ = false;
            size_ = raw_end_;
        } else {
            for (std::size_t i = size_, end = raw_end_; i < end; ++i) put(out_[i]);
        }
        raw_end_ = size_;
        word_has_space_ = false;
    }

    void put(char c) {
        bool space = is_dialogue_space(c);
        // A run's later bytes, and a run at the start, are dropped.
        if (!space || !(in_run_ || size_ == 0)) out_[size_++] = c;
        in_run_ = space;
    }

    std::string& dialogue_;
    std::vector<std::string>& speakers_;
    char* out_ = nullptr;
    std::size_t size_ = 0;     // the finished dialogue
    std::size_t raw_end_ = 0;  // the end of the word being read
    bool in_run_ = false;
    bool word_has_space_ = false;  // in the raw word
};

// The first pieces of `text` between occurrences of `delimiter`, as split_string cuts them; a
// missing piece is empty, which reads the same as an empty one. Read in place: this runs for
// both times of every cue.
struct Pieces {
    static constexpr std::size_t MAX = 3;
    std::array<std::string_view, MAX> piece{};

    Pieces(std::string_view text, char delimiter, std::size_t count) {
        std::size_t start = 0;
        std::size_t index = 0;
        for (std::size_t i = 0; i < text.size() && index + 1 < count; ++i) {
            if (text[i] == delimiter) {
                piece[index++] = text.substr(start, i - start);
                start = i + 1;
            }
        }
        std::string_view rest = text.substr(std::min(start, text.size()));
        piece[index] = rest.substr(0, rest.find(delimiter));
    }
};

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
    // "HH:MM:SS,mmm", as nearly every time line writes it, read at fixed places.
    auto digit = [&time](std::size_t at) { return static_cast<std::uint32_t>(time[at] - '0'); };
    auto digits_at = [&time](std::initializer_list<std::size_t> places) {
        for (std::size_t at : places) {
            if (time[at] < '0' || time[at] > '9') return false;
        }
        return true;
    };
    if (time.size() == 12 && time[2] == ':' && time[5] == ':' && time[8] == ',' &&
        digits_at({0, 1, 3, 4, 6, 7, 9, 10, 11})) {
        std::uint32_t hours = digit(0) * 10 + digit(1);
        std::uint32_t minutes = digit(3) * 10 + digit(4);
        std::uint32_t seconds = digit(6) * 10 + digit(7);
        std::uint32_t millis = digit(9) * 100 + digit(10) * 10 + digit(11);
        return static_cast<std::int32_t>(((hours * 60u + minutes) * 60u + seconds) * 1000u + millis);
    }
    Pieces parts(time, ':', 3);
    Pieces seconds_parts(parts.piece[2], ',', 2);
    // Unsigned arithmetic wraps where the signed one would be undefined.
    auto hours = static_cast<std::uint32_t>(read_decimal_number(parts.piece[0]));
    auto minutes = static_cast<std::uint32_t>(read_decimal_number(parts.piece[1]));
    auto seconds = static_cast<std::uint32_t>(read_decimal_number(seconds_parts.piece[0]));
    auto millis = static_cast<std::uint32_t>(read_decimal_number(seconds_parts.piece[1]));
    std::uint32_t total = ((hours * 60u + minutes) * 60u + seconds) * 1000u + millis;
    return static_cast<std::int32_t>(total);
}

CueDialogue cue_dialogue(std::string_view text) {
    CueDialogue cue;
    DialogueBuilder(cue.dialogue, cue.speakers).build(text);
    cue.speaker_count = count_of(cue.speakers);
    cue.no_dialogue = cue.dialogue.empty() || cue.dialogue == " ";
    if (!cue.no_dialogue) {
        std::string_view rest = cue.dialogue;
        cue.words.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ' ')) + 1);
        while (!rest.empty()) {
            std::size_t blank = rest.find(' ');
            cue.words.emplace_back(rest.substr(0, blank));
            if (blank == std::string_view::npos) break;
            rest.remove_prefix(blank + 1);
        }
    }
    cue.word_count = count_of(cue.words);
    return cue;
}

}  // namespace modify_subs
