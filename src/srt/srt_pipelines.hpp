// The SubRip pipelines behind modify_subs_py and overwrite_subs, and the Dictionary's preview.
#pragma once

#include <string>
#include <vector>

#include "core/preview.hpp"
#include "core/replacer.hpp"

namespace modify_subs {

// What the pipelines make of a SubRip file's bytes, failing only as the replacement step fails
// (a SubRip file always reads as some cues, maybe none): the export document, and the rewritten
// file's bytes in the input's own encoding.
std::string export_srt_bytes(std::string bytes, const ReplacementStep& words);
std::string rewrite_srt_bytes(std::string bytes, const ReplacementStep& words);

// The texts `dictionary` changes in a SubRip file's bytes, read as the pipelines read them,
// keyed by cue number.
std::vector<Change> preview_srt_bytes(std::string bytes, const Dictionary& dictionary);

// The file door: the pipelines over the file at `subfile`, writing their output beside it.
//
// Applies the replacement words to every subtitle text and exports them as JSON.
// Returns the path of the file written, or "" after a failure it reported.
std::string modify_srt(const std::string& subfile, const ReplacementStep& words);
std::string modify_srt(const std::string& subfile, const std::string& replacementFile);

// Applies the replacement words and writes a rewritten subtitle file of the same format.
// Returns the path of the file written, or "" after a failure it reported.
std::string overwrite_srt(const std::string& subfile, const ReplacementStep& words);
std::string overwrite_srt(const std::string& subfile, const std::string& replacementFile);

// The texts `dictionary` changes, read as the pipelines read them, keyed by cue number; writes
// nothing. Empty after a failure it reported as the pipelines do.
std::vector<Change> preview_srt(const std::string& subfile, const Dictionary& dictionary);

}  // namespace modify_subs
