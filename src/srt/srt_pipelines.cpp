#include "srt/srt_pipelines.hpp"

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/bytes.hpp"
#include "io/files.hpp"
#include "io/messages.hpp"
#include "core/output.hpp"
#include "core/replacer.hpp"
#include "io/text_encoding.hpp"
#include "srt/srt_cleaning.hpp"
#include "srt/srt_parser.hpp"

namespace modify_subs {

namespace {

// Writes `text` with each LF in it written as `line_end`: the text of a cue holds one only
// where a replacement value put it, and a Windows file must not get a bare LF from it. A CR LF
// the value already holds stays as it is.
char* put_text(char* out, std::string_view text, std::string_view line_end) {
    if (line_end == "\n") return put_bytes(out, text);
    for (size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
        bool has_cr = lf > 0 && text[lf - 1] == '\r';
        out = put_bytes(put_bytes(out, text.substr(0, has_cr ? lf - 1 : lf)), line_end);
    }
    return put_bytes(out, text);
}

// Appends one cue as the rewrite writes it (the empty line before it, but for the first): its
// number, its time line and its text, in one piece.
void append_cue(std::string& out, const SubtitleEntry& entry, std::string_view text,
                std::string_view line_end, bool first) {
    constexpr std::string_view ARROW = " --> ";
    constexpr std::size_t NUMBER_ROOM = 11;  // "-2147483648"
    const std::size_t room = 2 * line_end.size() + NUMBER_ROOM + line_end.size() + entry.start_time.size() +
                             ARROW.size() + entry.end_time.size() + line_end.size() +
                             text.size() * line_end.size();
    append_within(out, room, [&](char* at) {
        if (!first) at = put_bytes(put_bytes(at, line_end), line_end);
        at = std::to_chars(at, at + NUMBER_ROOM, entry.number).ptr;
        at = put_bytes(at, line_end);
        at = put_bytes(put_bytes(put_bytes(at, entry.start_time), ARROW), entry.end_time);
        return put_text(put_bytes(at, line_end), text, line_end);
    });
}

}  // namespace

std::string export_srt_bytes(std::string bytes, const ReplacementStep& words) {
    CleanedSubRip cleaned = clean_srt_input(std::move(bytes));
    std::unique_ptr<Replacer> replacer = words.start(cleaned.encoding);

    SubtitleParserMaker maker(std::move(cleaned));
    std::unique_ptr<SubtitleParser> parser = maker.make_parser();
    // Keyed by cue number: a number met twice keeps the text of its later cue. A text no key
    // changed is lent to the document where the parser keeps it.
    std::vector<const SubtitleEntry*> entries = parser->entry_list();
    ExportDocument document(0, entries.size());
    std::string replaced;
    for (const SubtitleEntry* entry : entries) {
        std::string_view text = replacer->apply(entry->text, replaced);
        if (text.data() == entry->text.data()) {
            document.set_lent(std::to_string(entry->number), text);
        } else {
            document.set(std::to_string(entry->number), text);
        }
    }
    return document.json();
}

std::string rewrite_srt_bytes(std::string bytes, const ReplacementStep& words) {
    CleanedSubRip cleaned = clean_srt_input(std::move(bytes));
    std::unique_ptr<Replacer> replacer = words.start(cleaned.encoding);

    const std::string_view line_end = cleaned.line_end;
    const TextEncoding encoding = cleaned.encoding;
    // The rewrite is the cleaned text with some texts replaced: about its size.
    const std::size_t text_size = cleaned.size;
    std::string rewritten;
    rewritten.reserve(text_size + text_size / 16 + 64);
    // Players that rely on the mark to pick UTF-8 should still find it in the rewrite.
    if (starts_with(cleaned.text(), UTF8_BYTE_ORDER_MARK)) rewritten.append(UTF8_BYTE_ORDER_MARK);
    SubtitleParserMaker maker(std::move(cleaned));
    std::unique_ptr<SubtitleParser> parser = maker.make_parser();
    std::string replaced;
    bool first_block = true;
    for (const SubtitleEntry* entry : parser->entry_list()) {
        append_cue(rewritten, *entry, replacer->apply(entry->text, replaced), line_end, first_block);
        first_block = false;
    }
    return encode_text(std::move(rewritten), encoding);
}

std::vector<Change> preview_srt_bytes(std::string bytes, const Dictionary& dictionary) {
    SubtitleParserMaker maker(clean_srt_input(std::move(bytes)));
    std::unique_ptr<SubtitleParser> parser = maker.make_parser();
    Preview preview(dictionary);
    for (const SubtitleEntry* entry : parser->entry_list()) preview.text(entry->number, entry->text);
    return preview.take();
}

// --- The file door --------------------------------------------------------------------------------

namespace {

// The SubRip file's bytes, or nullopt after saying on standard error that it cannot be read.
std::optional<std::string> read_srt_file(const std::string& path) {
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) report_line(stderr, "Error opening input file.");
    return bytes;
}

}  // namespace

std::string modify_srt(const std::string& subfile, const ReplacementStep& words) {
    std::optional<std::string> bytes = read_srt_file(subfile);
    if (!bytes) return std::string();
    std::string output_path = delocalized_output_path(subfile, ".json");
    return write_output_or_report(output_path, export_srt_bytes(std::move(*bytes), words));
}

std::string modify_srt(const std::string& subfile, const std::string& replacementFile) {
    return modify_srt(subfile, ReplacementStep(replacementFile));
}

std::string overwrite_srt(const std::string& subfile, const ReplacementStep& words) {
    std::optional<std::string> bytes = read_srt_file(subfile);
    if (!bytes) return std::string();
    // The rewrite keeps the input's own suffix, "EP01.SRT" as well as "ep01.srt".
    std::string output_path = delocalized_output_path(subfile, file_extension(subfile));
    return write_output_or_report(output_path, rewrite_srt_bytes(std::move(*bytes), words));
}

std::string overwrite_srt(const std::string& subfile, const std::string& replacementFile) {
    return overwrite_srt(subfile, ReplacementStep(replacementFile));
}

std::vector<Change> preview_srt(const std::string& subfile, const Dictionary& dictionary) {
    std::optional<std::string> bytes = read_srt_file(subfile);
    if (!bytes) return {};
    return preview_srt_bytes(std::move(*bytes), dictionary);
}

}  // namespace modify_subs
