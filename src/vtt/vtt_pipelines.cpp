/*
 * Runs the WebVTT pipelines: read_vtt_input decodes a file's bytes to UTF-8 and parses them into a
 * WebVttInput, and export, rewrite and preview each walk its cues in file order, reading every cue
 * text through read_vtt_text with VTT_SPELLING. The *_bytes functions chain the reading and one
 * pipeline over bytes in memory; the file door reads from a path, reports failures on standard
 * error and writes the output beside the input.
 */
#include "vtt/vtt_pipelines.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "core/output.hpp"
#include "core/preview.hpp"
#include "core/replacer.hpp"
#include "io/files.hpp"
#include "io/messages.hpp"
#include "vtt/vtt_markup.hpp"
#include "vtt/vtt_rewrite.hpp"

namespace modify_subs {

namespace {

// For these forms the decoded text stands for the file's bytes, so no copy is kept and
// file_bytes() falls back to the document's text.
bool decoding_keeps_bytes(EncodingForm form) {
    return form == EncodingForm::UTF8 || form == EncodingForm::BYTES;
}

}  // namespace

std::optional<WebVttInput> read_vtt_input(std::string bytes, std::string_view name,
                                          FailureReport& report) {
    DecodedText decoded = decode_subtitle_bytes(bytes);
    std::optional<std::string> undecoded;
    // Decoding reads `bytes` first; only afterwards may they be moved into the kept copy.
    if (!decoding_keeps_bytes(decoded.encoding.form)) undecoded = std::move(bytes);
    std::optional<WebVttDocument> document = WebVttDocument::read(std::move(decoded.text));
    // A text without the WebVTT signature is reported, and no input is given.
    if (!document) {
        report(name.empty() ? std::string("Not a WebVTT file")
                            : "Not a WebVTT file: " + std::string(name));
        return std::nullopt;
    }
    return WebVttInput{std::move(undecoded), std::move(decoded.encoding), std::move(*document)};
}

std::string export_vtt_document(const WebVttInput& input, const ReplacementStep& words) {
    // One replacer, started for the input's encoding, serves every cue, and one `replaced` buffer
    // is passed to each apply call.
    std::unique_ptr<Replacer> replacer = words.start(input.encoding);
    // Keyed by position, as the ASS export keys its events: WebVTT cue identifiers are
    // optional and need not be unique.
    const std::vector<WebVttCue>& cues = input.document.cues();
    ExportDocument document(0, cues.size());
    std::string replaced;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        std::string_view text = input.document.cue_text(cues[i]);
        // Keys are the 1-based position as text: the third cue is "3".
        document.set(std::to_string(i + 1),
                     replacer->apply(text, replaced, VTT_SPELLING, read_vtt_text));
    }
    return document.json();
}

std::string rewrite_vtt_document(const WebVttInput& input, const ReplacementStep& words) {
    std::unique_ptr<Replacer> replacer = words.start(input.encoding);
    WebVttRewrite rewrite(input.document);
    std::string replaced;
    for (const WebVttCue& cue : input.document.cues()) {
        // Called once per cue, in the document's cue order, so the rewrite pairs each result with
        // its cue; finish comes only after the last.
        rewrite.next_cue(
            replacer->apply(input.document.cue_text(cue), replaced, VTT_SPELLING, read_vtt_text));
    }
    // Nothing changed: the file as it came, whatever its encoding.
    if (!rewrite.changed()) return std::string(input.file_bytes());
    // Otherwise the rewritten UTF-8 text is encoded back into the input's encoding.
    return encode_text(rewrite.finish(), input.encoding);
}

std::vector<Change> preview_vtt_document(const WebVttInput& input, const Dictionary& dictionary) {
    const std::vector<WebVttCue>& cues = input.document.cues();
    Preview preview(dictionary);
    for (std::size_t i = 0; i < cues.size(); ++i) {
        // The same 1-based positions as the export, here as numbers.
        preview.text(static_cast<std::int64_t>(i + 1), input.document.cue_text(cues[i]),
                     VTT_SPELLING, read_vtt_text);
    }
    return preview.take();
}

// Bytes in, JSON out; a failed read has already gone through `report`, so nullopt needs no further
// message.
std::optional<std::string> export_vtt_bytes(std::string bytes, std::string_view name,
                                            const ReplacementStep& words, FailureReport& report) {
    std::optional<WebVttInput> input = read_vtt_input(std::move(bytes), name, report);
    if (!input) return std::nullopt;
    return export_vtt_document(*input, words);
}

std::optional<std::string> rewrite_vtt_bytes(std::string bytes, std::string_view name,
                                             const ReplacementStep& words, FailureReport& report) {
    std::optional<WebVttInput> input = read_vtt_input(std::move(bytes), name, report);
    if (!input) return std::nullopt;
    return rewrite_vtt_document(*input, words);
}

std::optional<std::vector<Change>> preview_vtt_bytes(std::string bytes, std::string_view name,
                                                     const Dictionary& dictionary,
                                                     FailureReport& report) {
    std::optional<WebVttInput> input = read_vtt_input(std::move(bytes), name, report);
    if (!input) return std::nullopt;
    return preview_vtt_document(*input, dictionary);
}

// --- The file door --------------------------------------------------------------------------------

namespace {

// The WebVTT file at `path`, read; nullopt after saying on standard error that it cannot be
// read ("Could not open the input file: PATH") or is not WebVTT ("Not a WebVTT file: PATH").
std::optional<WebVttInput> read_vtt_file(const std::string& path) {
    // Every failure here is written to standard error.
    FailureReport report(stderr);
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) {
        report("Could not open the input file: " + path);
        return std::nullopt;
    }
    return read_vtt_input(std::move(*bytes), path, report);
}

}  // namespace

std::string modify_vtt(const std::string& subfile, const ReplacementStep& words) {
    std::optional<WebVttInput> input = read_vtt_file(subfile);
    // An empty path: the failure was already reported and nothing is written.
    if (!input) return std::string();
    std::string output_path = delocalized_output_path(subfile, ".json");
    // The export goes beside the input with ".json" as its suffix; the result is the written path,
    // or "" after a reported failure.
    return write_output_or_report(output_path, export_vtt_document(*input, words));
}

std::string modify_vtt(const std::string& subfile, const std::string& replacementFile) {
    // Builds the replacement step from `replacementFile`, then runs the pipeline above.
    return modify_vtt(subfile, ReplacementStep(replacementFile));
}

std::string overwrite_vtt(const std::string& subfile, const ReplacementStep& words) {
    std::optional<WebVttInput> input = read_vtt_file(subfile);
    if (!input) return std::string();
    // The rewrite keeps the input's own suffix, "EP01.VTT" as well as "ep01.vtt".
    std::string output_path = delocalized_output_path(subfile, file_extension(subfile));
    return write_output_or_report(output_path, rewrite_vtt_document(*input, words));
}

std::string overwrite_vtt(const std::string& subfile, const std::string& replacementFile) {
    // As with modify_vtt, a step built from `replacementFile` runs the pipeline above.
    return overwrite_vtt(subfile, ReplacementStep(replacementFile));
}

std::vector<Change> preview_vtt(const std::string& subfile, const Dictionary& dictionary) {
    std::optional<WebVttInput> input = read_vtt_file(subfile);
    // A failed read gives no changes; nothing is written either way.
    if (!input) return {};
    return preview_vtt_document(*input, dictionary);
}

}  // namespace modify_subs
