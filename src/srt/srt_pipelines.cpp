#include "srt/srt_pipelines.hpp"

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <json/value.h>

#include "core/bytes.hpp"
#include "core/files.hpp"
#include "core/messages.hpp"
#include "core/output.hpp"
#include "core/replacement_words.hpp"
#include "core/replacer.hpp"
#include "core/text_encoding.hpp"
#include "srt/srt_cleaning.hpp"
#include "srt/srt_parser.hpp"

namespace modify_subs {

namespace {

// Both outputs are built whole in memory before anything is written, so a failing pattern
// leaves no half-written file and never clobbers an earlier output of the same name.
std::string write_or_report(const std::string& output_path, std::string_view bytes) {
    if (!write_output_file(output_path, bytes)) {
        report_line(stderr, "Could not open the output file: " + output_path);
        return std::string();
    }
    return output_path;
}

}  // namespace

std::string modify_srt(const std::string& subfile, const std::string& replacementFile) {
    std::optional<DecodedText> cleaned = clean_srt_file(subfile);
    if (!cleaned) return std::string();
    std::string output_path = delocalized_output_path(subfile, ".json");
    ReplacementMap words = load_replacement_words(replacementFile, cleaned->encoding);

    SubtitleParserMaker maker(std::move(cleaned->text));
    std::unique_ptr<SubtitleParser> parser = maker.make_parser();
    Replacer replacer(words);
    // Keyed by cue number: a number met twice keeps the text of its later cue.
    Json::Value document;
    for (const SubtitleEntry* entry : parser->entry_list()) {
        document[std::to_string(entry->number)] = export_text(replacer.apply(entry->text));
    }

    std::ostringstream json;
    write_json_document(json, document);
    return write_or_report(output_path, json.str());
}

std::string overwrite_srt(const std::string& subfile, const std::string& replacementFile) {
    std::optional<DecodedText> cleaned = clean_srt_file(subfile);
    if (!cleaned) return std::string();
    std::string output_path = delocalized_output_path(subfile, ".srt");
    ReplacementMap words = load_replacement_words(replacementFile, cleaned->encoding);

    // Players that rely on the mark to pick UTF-8 should still find it in the rewrite.
    std::string rewritten;
    if (starts_with(cleaned->text, UTF8_BYTE_ORDER_MARK)) rewritten.append(UTF8_BYTE_ORDER_MARK);
    SubtitleParserMaker maker(std::move(cleaned->text));
    std::unique_ptr<SubtitleParser> parser = maker.make_parser();
    Replacer replacer(words);
    bool first_block = true;
    for (const SubtitleEntry* entry : parser->entry_list()) {
        if (!first_block) rewritten.append("\n\n");
        first_block = false;
        rewritten.append(std::to_string(entry->number)).push_back('\n');
        rewritten.append(entry->start_time).append(" --> ").append(entry->end_time).push_back('\n');
        rewritten.append(replacer.apply(entry->text));
    }
    return write_or_report(output_path, encode_text(std::move(rewritten), cleaned->encoding));
}

}  // namespace modify_subs
