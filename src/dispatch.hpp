// The core entries: a subtitle path goes to the pipeline its last four bytes name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preview.hpp"
#include "core/replacer.hpp"
#include "io/messages.hpp"

namespace modify_subs {

// ".ass" or ".ssa" -> modify_ass, ".srt" -> modify_srt, ".vtt" -> modify_vtt, in any ASCII
// case ("EP01.SRT"); anything else -> "" with nothing read or written. Returns the path of the
// JSON file written, or "".
std::string modify_subs_file(const std::string& subfile, const std::string& replacementFile);

// The same choice for overwrite_ass, overwrite_srt and overwrite_vtt; the rewrite keeps the input's suffix.
std::string overwrite_subs_file(const std::string& subfile, const std::string& replacementFile);

// The same two with a Dictionary compiled beforehand in place of the words file.
std::string modify_subs_file(const std::string& subfile, const Dictionary& dictionary);
std::string overwrite_subs_file(const std::string& subfile, const Dictionary& dictionary);

// The texts `dictionary` changes in the file, by the same choice (preview_ass, preview_srt, preview_vtt);
// nothing for any other path.
std::vector<Change> preview_subs_file(const std::string& subfile, const Dictionary& dictionary);

// One text through `replacer`, read as an ASS text field (as subtitle libraries hold the texts
// of every format) when its dictionary reads plain text. Returns `text` itself when nothing
// changed, else a view of `storage`.
std::string_view replace_text(Replacer& replacer, std::string_view text, std::string& storage);

// --- Bytes in hand ---------------------------------------------------------------------------
//
// The pipelines below the file door, for subtitles held in memory (an object store, an archive,
// a worker of a cluster): the same bytes give what the file functions write, byte for byte.
// `format` names the pipeline: "srt", "ass", "ssa" or "vtt" in any ASCII case, or a file name
// whose suffix chooses as above (its name then stands for the file in messages). Any other
// format throws std::invalid_argument. A failure the file door would print is kept in `report`
// instead, and the result is nullopt; what the file functions raise is thrown as they throw it.

// The export document (the JSON file's bytes).
std::optional<std::string> export_subs_bytes(std::string bytes, std::string_view format,
                                             const Dictionary& dictionary, FailureReport& report);

// The rewritten subtitle file's bytes.
std::optional<std::string> rewrite_subs_bytes(std::string bytes, std::string_view format,
                                              const Dictionary& dictionary, FailureReport& report);

// The texts `dictionary` changes.
std::optional<std::vector<Change>> preview_subs_bytes(std::string bytes, std::string_view format,
                                                      const Dictionary& dictionary,
                                                      FailureReport& report);

}  // namespace modify_subs
