// The WebVTT pipelines behind modify_subs_py and overwrite_subs, the Dictionary's preview, and
// the reading they share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preview.hpp"
#include "core/replacer.hpp"

#include "io/messages.hpp"
#include "io/text_encoding.hpp"
#include "vtt/vtt_reader.hpp"

namespace modify_subs {

// A WebVTT file as both pipelines read it.
struct WebVttInput {
    // The file's own bytes, kept only when decoding changed them (UTF-16/32, a legacy code page):
    // a rewrite that changes nothing gives them back exactly, even where the decoding could not
    // be undone (an unpaired surrogate).
    std::optional<std::string> undecoded;
    TextEncoding encoding;  // the encoding the rewrite writes back in
    WebVttDocument document;

    std::string_view file_bytes() const {
        return undecoded ? std::string_view(*undecoded) : std::string_view(document.text());
    }
};

// A WebVTT file's bytes, decoded to UTF-8 (see decode_subtitle_bytes) and read; nullopt after
// reporting "Not a WebVTT file: NAME" (just "Not a WebVTT file" when `name` is empty) when they
// lack the WebVTT signature.
std::optional<WebVttInput> read_vtt_input(std::string bytes, std::string_view name,
                                          FailureReport& report);

// What the pipelines make of a file read: the export document (keyed by cue position 1..n), the
// rewritten file's bytes (only the changed cue texts different), the changes a preview lists.
std::string export_vtt_document(const WebVttInput& input, const ReplacementStep& words);
std::string rewrite_vtt_document(const WebVttInput& input, const ReplacementStep& words);
std::vector<Change> preview_vtt_document(const WebVttInput& input, const Dictionary& dictionary);

// The same three over a file's bytes read by read_vtt_input; nullopt after its report.
std::optional<std::string> export_vtt_bytes(std::string bytes, std::string_view name,
                                            const ReplacementStep& words, FailureReport& report);
std::optional<std::string> rewrite_vtt_bytes(std::string bytes, std::string_view name,
                                             const ReplacementStep& words, FailureReport& report);
std::optional<std::vector<Change>> preview_vtt_bytes(std::string bytes, std::string_view name,
                                                     const Dictionary& dictionary,
                                                     FailureReport& report);

// The file door: the pipelines over the file at `subfile`, writing their output beside it. When
// the file cannot be read ("Could not open the input file: PATH") or is not WebVTT, they say so
// on standard error and give "" (or nothing).
//
// Applies the replacement words to every cue text and exports them as JSON, keyed by cue
// position 1..n. Returns the path of the file written, or "" after a failure it reported.
std::string modify_vtt(const std::string& subfile, const ReplacementStep& words);
std::string modify_vtt(const std::string& subfile, const std::string& replacementFile);

// Applies the replacement words and writes the file back with only the changed cue texts
// different. Returns the path of the file written, or "" after a failure it reported.
std::string overwrite_vtt(const std::string& subfile, const ReplacementStep& words);
std::string overwrite_vtt(const std::string& subfile, const std::string& replacementFile);

// The texts `dictionary` changes, read as the pipelines read them, keyed by cue position;
// writes nothing. Empty after a failure it reported as the pipelines do.
std::vector<Change> preview_vtt(const std::string& subfile, const Dictionary& dictionary);

}  // namespace modify_subs
