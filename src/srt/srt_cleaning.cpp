#include "srt/srt_cleaning.hpp"

#include "core/files.hpp"
#include "core/messages.hpp"
#include "core/text_encoding.hpp"

namespace modify_subs {

std::string clean_srt_text(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    // Empty lines met since the last line that was kept; written only once a non-empty line
    // follows them, so runs inside the file stay and runs at its end disappear.
    size_t pending_empty_lines = 0;
    bool kept_any = false;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            if (kept_any) ++pending_empty_lines;
            continue;
        }
        if (kept_any) cleaned.append(pending_empty_lines + 1, '\n');
        pending_empty_lines = 0;
        cleaned.append(line);
        kept_any = true;
    }
    return cleaned;
}

std::optional<DecodedText> clean_srt_file(const std::string& path) {
    std::optional<std::string> contents = read_whole_file(path);
    if (!contents) {
        report_line(stderr, "Error opening input file.");
        return std::nullopt;
    }
    DecodedText decoded = decode_subtitle_bytes(std::move(*contents));
    decoded.text = clean_srt_text(decoded.text);
    return decoded;
}

}  // namespace modify_subs
