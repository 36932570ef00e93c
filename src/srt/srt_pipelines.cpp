#include "srt/srt_pipelines.hpp"

#include <cstddef>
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
#include "srt/srt_markup.hpp"
#include "srt/srt_parser.hpp"
#include "srt/srt_rewrite.hpp"

namespace modify_subs {

namespace {

// The export and the preview show a cue's lines joined by the blank the export has always
// used.
constexpr std::string_view EXPORT_JOIN = " ";

std::string_view replace_cue_text(Replacer& replacer, const SubtitleEntry& entry,
                                  std::string_view join, std::string& storage) {
    return replacer.apply(entry.text, storage, Spelling{}, [&](std::string_view, VisibleText& out) {
        return read_srt_text(entry, join, out);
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
        std::string_view text = replace_cue_text(*replacer, *entry, EXPORT_JOIN, replaced);
        if (text.data() == entry->text.data()) {
            document.set_lent(std::to_string(entry->number), text);
        } else {
            document.set(std::to_string(entry->number), text);
        }
    }
    return document.json();
}

std::string rewrite_srt_bytes(std::string bytes, const ReplacementStep& words) {
    CleanedSubRip cleaned = clean_srt_input(std::move(bytes), true);
    std::unique_ptr<Replacer> replacer = words.start(cleaned.encoding);
    std::optional<std::string> rewritten = rewrite_srt_text(cleaned, *replacer);
    // Nothing changed: the input as it came, whatever its encoding.
    if (!rewritten) return std::string(cleaned.file_bytes());
    return encode_text(std::move(*rewritten), cleaned.encoding);
}

std::vector<Change> preview_srt_bytes(std::string bytes, const Dictionary& dictionary) {
    SubtitleParserMaker maker(clean_srt_input(std::move(bytes)));
    std::unique_ptr<SubtitleParser> parser = maker.make_parser();
    Preview preview(dictionary);
    for (const SubtitleEntry* entry : parser->entry_list()) {
        preview.text(entry->number, entry->text, Spelling{},
                     [&](std::string_view, VisibleText& out) {
                         return read_srt_text(*entry, EXPORT_JOIN, out);
                     });
    }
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
