#include "srt/srt_cleaning.hpp"

#include "io/text_encoding.hpp"

namespace modify_subs {

namespace {

constexpr std::string_view CR_LF = "\r\n";
constexpr std::string_view LF = "\n";

// Old Mac files end their lines with CR alone: no LF anywhere, and a CR somewhere.
bool has_cr_line_ends(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos;
}

}  // namespace

std::string clean_srt_text(std::string_view text) {
    const bool cr_only = has_cr_line_ends(text);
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

namespace {

// A line clean_srt_text leaves out at either end of the text: empty once the CR of its CR LF
// is dropped. `line` ends at an LF.
bool is_empty_line(std::string_view line) { return line.empty() || line == "\r"; }

}  // namespace

CleanedSubRip clean_srt_bytes(std::string decoded, TextEncoding encoding) {
    std::string_view text = decoded;
    std::string_view line_end = srt_line_end(text);
    if (has_cr_line_ends(text)) {
        std::string cleaned = clean_srt_text(text);
        std::size_t size = cleaned.size();
        return CleanedSubRip{std::move(cleaned), 0, size, std::move(encoding), line_end};
    }
    // The first line that is kept: a line without an LF after it is the last one, kept unless
    // it is empty.
    std::size_t begin = 0;
    for (std::size_t lf; (lf = text.find('\n', begin)) != std::string_view::npos &&
                         is_empty_line(text.substr(begin, lf - begin));) {
        begin = lf + 1;
    }
    // The end of the last line that is kept, without its line end: the line an LF at the end
    // closes is dropped while it is empty. The first kept line is never empty, so it stops the
    // walk.
    std::size_t end = text.size();
    while (end > begin && text[end - 1] == '\n') {
        std::size_t lf = end - 1;
        std::size_t start = begin;
        if (lf > begin) {
            std::size_t previous = text.rfind('\n', lf - 1);
            if (previous != std::string_view::npos && previous >= begin) start = previous + 1;
        }
        if (!is_empty_line(text.substr(start, lf - start))) {
            end = text[lf - 1] == '\r' ? lf - 1 : lf;  // the CR of its CR LF goes with the LF
            break;
        }
        end = start;
    }
    return CleanedSubRip{std::move(decoded), begin, end - begin, std::move(encoding), line_end};
}

CleanedSubRip clean_srt_input(std::string bytes) {
    DecodedText decoded = decode_subtitle_bytes(std::move(bytes));
    return clean_srt_bytes(std::move(decoded.text), std::move(decoded.encoding));
}

}  // namespace modify_subs
