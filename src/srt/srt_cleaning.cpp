#include "srt/srt_cleaning.hpp"

#include "core/files.hpp"
#include "core/messages.hpp"
#include "core/text_encoding.hpp"

namespace modify_subs {

namespace {

constexpr std::string_view CR_LF = "\r\n";
constexpr std::string_view LF = "\n";

}  // namespace

std::string clean_srt_text(std::string_view text) {
    const bool cr_only = text.find('\n') == std::string_view::npos &&
                         text.find('\r') != std::string_view::npos;
    const char line_end = cr_only ? '\r' : '\n';
    std::string cleaned;
    cleaned.reserve(text.size());
    // Empty lines met since the last line that was kept; written only once a non-empty line
    // follows them, so runs inside the file stay and runs at its end disappear.
    size_t pending_empty_lines = 0;
    bool kept_any = false;
    while (!text.empty()) {
        size_t end = text.find(line_end);
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!cr_only && end != std::string_view::npos && !line.empty() && line.back() == '\r') {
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

std::string_view srt_line_end(std::string_view text) {
    size_t lf = text.find('\n');
    return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? CR_LF : LF;
}

std::optional<CleanedSubRip> clean_srt_file(const std::string& path) {
    std::optional<std::string> contents = read_whole_file(path);
    if (!contents) {
        report_line(stderr, "Error opening input file.");
        return std::nullopt;
    }
    DecodedText decoded = decode_subtitle_bytes(std::move(*contents));
    std::string_view line_end = srt_line_end(decoded.text);
    return CleanedSubRip{clean_srt_text(decoded.text), decoded.encoding, line_end};
}

}  // namespace modify_subs
