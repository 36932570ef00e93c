#include "srt/srt_cleaning.hpp"

#include "io/bytes.hpp"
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
// is dropped. `line` ends at a separator.
bool is_empty_line(std::string_view line, char separator) {
    return line.empty() || (separator == '\n' && line == "\r");
}

}  // namespace

CleanedSubRip clean_srt_bytes(std::string decoded, TextEncoding encoding) {
    std::string_view text = decoded;
    std::string_view line_end = srt_line_end(text);
    const char separator = has_cr_line_ends(text) ? '\r' : '\n';
    // The first line that is kept: a line without a separator after it is the last one, kept
    // unless it is empty.
    std::size_t begin = 0;
    for (std::size_t lf; (lf = text.find(separator, begin)) != std::string_view::npos &&
                         is_empty_line(text.substr(begin, lf - begin), separator);) {
        begin = lf + 1;
    }
    // The end of the last line that is kept, without its line end: the line a separator at the
    // end closes is dropped while it is empty. The first kept line is never empty, so it stops
    // the walk.
    std::size_t end = text.size();
    while (end > begin && text[end - 1] == separator) {
        std::size_t lf = end - 1;
        std::size_t start = begin;
        if (lf > begin) {
            std::size_t previous = text.rfind(separator, lf - 1);
            if (previous != std::string_view::npos && previous >= begin) start = previous + 1;
        }
        if (!is_empty_line(text.substr(start, lf - start), separator)) {
            // The CR of a CR LF goes with the LF.
            end = separator == '\n' && text[lf - 1] == '\r' ? lf - 1 : lf;
            break;
        }
        end = start;
    }
    CleanedSubRip cleaned{std::move(decoded), begin, end - begin, std::move(encoding), line_end,
                          separator, std::nullopt};
    return cleaned;
}

CleanedSubRip clean_srt_input(std::string bytes, bool keep_file_bytes) {
    std::optional<std::string> undecoded;
    // UTF-8 is read as it stands: only a UTF-16/32 mark or bytes that are not UTF-8 can make the
    // decoded text differ from the input.
    const std::string_view input = bytes;
    if (keep_file_bytes && (starts_with(input, "\xFF\xFE") || starts_with(input, "\xFE\xFF") ||
                            starts_with(input, std::string_view("\0\0\xFE\xFF", 4)) ||
                            !is_valid_utf8(input))) {
        undecoded = bytes;
    }
    DecodedText decoded = decode_subtitle_bytes(std::move(bytes));
    const EncodingForm form = decoded.encoding.form;
    CleanedSubRip cleaned = clean_srt_bytes(std::move(decoded.text), std::move(decoded.encoding));
    // Undecodable bytes are read as they stand too.
    if (form != EncodingForm::UTF8 && form != EncodingForm::BYTES) cleaned.undecoded = std::move(undecoded);
    return cleaned;
}

}  // namespace modify_subs
