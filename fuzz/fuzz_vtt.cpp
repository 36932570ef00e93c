// WebVTT over arbitrary bytes: the decoding at the door, the reader, the rewrite, and both
// pipelines through files. Besides crashes and sanitizer reports:
// - the reader finds the cues of a literal reading of the W3C parser's steps (the text turned to
//   LF line ends, a buffer per block), written here without the reader's in-place line walk;
// - with the empty dictionary, the rewrite pipeline writes the input back byte for byte, and a
//   file without the signature gives "" and no output;
// - with texts changed in every way a replacement value can (emptied, given empty lines, CR
//   line ends or "-->" lines, given text where there was none), the rewrite read again has the
//   same cues, each text is the value as a cue can hold it, written with its timing line's line
//   end, and no byte outside the cue texts changed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/output.hpp"
#include "io/text_encoding.hpp"
#include "scratch_file.hpp"
#include "vtt/vtt_pipelines.hpp"
#include "vtt/vtt_reader.hpp"
#include "vtt/vtt_rewrite.hpp"

namespace {

using modify_subs::WebVttCue;
using modify_subs::WebVttDocument;

std::string to_lf(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out.push_back('\n');
        }
    }
    return out;
}

// The W3C parser's steps as written, over the text with LF line ends: the cue texts.
class LiteralParser {
public:
    explicit LiteralParser(std::string input) : input_(std::move(input)) {}

    std::vector<std::string> cue_texts() {
        if (input_.compare(0, 3, "\xEF\xBB\xBF") == 0) position_ = 3;
        collect_line();  // the signature line
        if (past_end()) return cues_;
        ++position_;
        if (past_end()) return cues_;
        if (input_[position_] != '\n') {
            collect_block(true);
        } else {
            ++position_;
        }
        skip_lfs();
        while (!past_end()) {
            collect_block(false);
            skip_lfs();
        }
        return cues_;
    }

private:
    bool past_end() const { return position_ >= input_.size(); }

    std::string collect_line() {
        std::size_t start = position_;
        while (!past_end() && input_[position_] != '\n') ++position_;
        return input_.substr(start, position_ - start);
    }

    void skip_lfs() {
        while (!past_end() && input_[position_] == '\n') ++position_;
    }

    void collect_block(bool in_header) {
        std::size_t line_count = 0;
        std::size_t previous_position = position_;
        std::string buffer;
        bool seen_arrow = false;
        bool cue = false;
        for (;;) {
            std::string line = collect_line();
            ++line_count;
            bool seen_eof = past_end();
            if (!seen_eof) ++position_;
            if (line.find("-->") != std::string::npos) {
                if (!in_header && (line_count == 1 || (line_count == 2 && !seen_arrow))) {
                    seen_arrow = true;
                    previous_position = position_;
                    cue = modify_subs::is_webvtt_timing_line(line);
                    if (cue) buffer.clear();
                } else {
                    position_ = previous_position;
                    break;
                }
            } else if (line.empty()) {
                break;
            } else {
                if (!buffer.empty()) buffer += '\n';
                buffer += line;
                previous_position = position_;
            }
            if (seen_eof) break;
        }
        if (cue) cues_.push_back(buffer);
    }

    std::string input_;
    std::size_t position_ = 0;
    std::vector<std::string> cues_;
};

// A replacement value as a cue can hold it: its non-empty lines, arrows escaped, joined by LF.
std::vector<std::string> cue_lines(std::string_view value) {
    std::vector<std::string> lines;
    std::string text = to_lf(value);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::string escaped;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.compare(i, 3, "-->") == 0) {
                escaped += "--&gt;";
                i += 2;
            } else {
                escaped += line[i];
            }
        }
        if (!escaped.empty()) lines.push_back(escaped);
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += separator;
        text += lines[i];
    }
    return text;
}

// Every way a value can change a text, chosen per cue.
std::string changed_text(std::string_view text, std::size_t choice) {
    switch (choice % 6) {
        case 0: return std::string(text);
        case 1: return std::string();
        case 2: return std::string(text) + "\n\n00:01.000 --> 00:02.000\n";
        case 3: return "A\r\rB\r\n" + std::string(text);
        case 4: return "<i>" + std::string(text) + "</i>";
        default: return "-->";
    }
}

std::string_view range(std::string_view text, const WebVttCue& cue) {
    return text.substr(cue.text_begin, cue.text_end - cue.text_begin);
}

void check_reading(const WebVttDocument& document) {
    const std::string& text = document.text();
    std::size_t end = 0;
    for (const WebVttCue& cue : document.cues()) {
        if (cue.text_begin < end || cue.text_end < cue.text_begin || cue.text_end > text.size()) {
            __builtin_trap();
        }
        end = cue.text_end;
        std::string_view cue_text = document.cue_text(cue);
        if (cue_text != to_lf(range(text, cue))) __builtin_trap();
        if (cue_text.find("-->") != std::string_view::npos) __builtin_trap();
        if (cue_text.find("\n\n") != std::string_view::npos) __builtin_trap();
        if (!cue_text.empty() && (cue_text.front() == '\n' || cue_text.back() == '\n')) {
            __builtin_trap();
        }
    }
    std::vector<std::string> expected = LiteralParser(to_lf(text)).cue_texts();
    std::vector<std::string_view> texts = modify_subs::webvtt_cue_texts(document);
    if (texts.size() != expected.size()) __builtin_trap();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] != expected[i]) __builtin_trap();
    }
}

void check_rewrite(const WebVttDocument& document, std::size_t seed) {
    const std::vector<WebVttCue>& cues = document.cues();
    std::vector<std::string> values;
    modify_subs::WebVttRewrite rewrite(document);
    for (std::size_t i = 0; i < cues.size(); ++i) {
        values.push_back(changed_text(document.cue_text(cues[i]), seed + i));
        rewrite.next_cue(values.back());
    }
    std::string output = rewrite.finish();
    std::optional<WebVttDocument> again = WebVttDocument::read(output);
    if (!again || again->cues().size() != cues.size()) __builtin_trap();

    const std::string_view before = document.text();
    const std::string_view after = output;
    std::string outside_before;
    std::string outside_after;
    std::size_t end_before = 0;
    std::size_t end_after = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const WebVttCue& old_cue = cues[i];
        const WebVttCue& new_cue = again->cues()[i];
        std::string_view old_text = document.cue_text(old_cue);
        std::string_view gap = after.substr(end_after, new_cue.text_begin - end_after);
        if (values[i] == old_text) {
            if (range(after, new_cue) != range(before, old_cue)) __builtin_trap();
        } else {
            std::vector<std::string> lines = cue_lines(values[i]);
            if (again->cue_text(new_cue) != joined(lines, "\n")) __builtin_trap();
            if (range(after, new_cue) != joined(lines, old_cue.line_end)) __builtin_trap();
            // Text where there was none went on a line of its own, after the timing line's
            // line end.
            if (old_text.empty() && !lines.empty()) {
                if (gap.size() < old_cue.line_end.size() ||
                    gap.substr(gap.size() - old_cue.line_end.size()) != old_cue.line_end) {
                    __builtin_trap();
                }
                gap.remove_suffix(old_cue.line_end.size());
            }
        }
        outside_before.append(before.substr(end_before, old_cue.text_begin - end_before));
        outside_after.append(gap);
        end_before = old_cue.text_end;
        end_after = new_cue.text_end;
    }
    outside_before.append(before.substr(end_before));
    outside_after.append(after.substr(end_after));
    if (outside_before != outside_after) __builtin_trap();
}

std::optional<std::string> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void check_pipelines(const uint8_t* data, size_t size, bool is_webvtt) {
    static fuzz::ScratchFile words("words.json");
    static fuzz::ScratchFile subtitle("input.vtt");
    static fuzz::ScratchFile rewritten =
        fuzz::ScratchFile::at(modify_subs::delocalized_output_path(subtitle.path(), ".vtt"));
    static fuzz::ScratchFile exported =
        fuzz::ScratchFile::at(modify_subs::delocalized_output_path(subtitle.path(), ".json"));
    static bool words_written = false;
    if (!words_written) {
        words.write(reinterpret_cast<const uint8_t*>("{}"), 2);
        words_written = true;
    }
    subtitle.write(data, size);
    ::unlink(rewritten.path().c_str());
    ::unlink(exported.path().c_str());

    std::string result = modify_subs::overwrite_vtt(subtitle.path(), words.path());
    std::optional<std::string> output = file_bytes(rewritten.path());
    if (!is_webvtt) {
        if (!result.empty() || output) __builtin_trap();
    } else {
        if (result != rewritten.path() || !output) __builtin_trap();
        if (*output != std::string_view(reinterpret_cast<const char*>(data), size)) {
            __builtin_trap();
        }
    }
    result = modify_subs::modify_vtt(subtitle.path(), words.path());
    if (result.empty() == is_webvtt || file_bytes(exported.path()).has_value() != is_webvtt) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    modify_subs::DecodedText decoded = modify_subs::decode_subtitle_bytes(
        std::string(reinterpret_cast<const char*>(data), size));
    const bool is_webvtt = modify_subs::has_webvtt_signature(decoded.text);
    std::optional<WebVttDocument> document = WebVttDocument::read(decoded.text);
    if (document.has_value() != is_webvtt) __builtin_trap();
    try {
        check_pipelines(data, size, is_webvtt);
    } catch (const std::exception&) {
        __builtin_trap();  // the empty dictionary has nothing that could throw
    }
    if (!document) return 0;
    check_reading(*document);
    check_rewrite(*document, size > 0 ? data[size - 1] : 0);
    return 0;
}
