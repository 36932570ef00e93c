// The ASS/SSA pipelines behind modify_subs_py and overwrite_subs, and the Dictionary's preview.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preview.hpp"
#include "core/replacer.hpp"
#include "io/messages.hpp"

namespace modify_subs {

// What the pipelines make of an ASS/SSA file's bytes; nullopt after a failure reported into
// `report`, with the message the file door prints for it. The export document and the preview
// report every failure, as modify_ass always has ("Failed to load SSA file" when libass cannot
// read the bytes, the words file's and the patterns' messages); the rewrite (the file's bytes in
// their own encoding) reports "Failed to initialize ASS renderer." and "Failed to parse the ASS
// file." and lets the replacement step's exceptions through.
std::optional<std::string> export_ass_bytes(std::string bytes, const ReplacementStep& words,
                                            FailureReport& report);
std::optional<std::string> rewrite_ass_bytes(std::string bytes, const ReplacementStep& words,
                                             FailureReport& report);
std::optional<std::vector<Change>> preview_ass_bytes(std::string bytes,
                                                     const Dictionary& dictionary,
                                                     FailureReport& report);

// The file door: the pipelines over the file at `subfile`, writing their output beside it. The
// export and the preview print their failures on standard output, the rewrite on standard error.
//
// Applies the replacement words to every subtitle text and exports them as JSON.
// Returns the path of the file written, or "" after a failure it reported.
std::string modify_ass(const std::string& subfile, const ReplacementStep& words);
std::string modify_ass(const std::string& subfile, const std::string& replacementFile);

// Applies the replacement words and writes a rewritten subtitle file of the same format.
// Returns the path of the file written, or "" after a failure it reported.
std::string overwrite_ass(const std::string& subfile, const ReplacementStep& words);
std::string overwrite_ass(const std::string& subfile, const std::string& replacementFile);

// The event texts `dictionary` changes, read as modify_ass reads them, keyed by position 1..n;
// writes nothing. Empty after a failure, reported as modify_ass reports it.
std::vector<Change> preview_ass(const std::string& subfile, const Dictionary& dictionary);

// The line walk of overwrite_ass over a whole file's bytes in memory: every line copied as it
// stands, except that each Dialogue line of the events section has its Text field run through
// `replacer`; every line ends with LF. Throws what the replacer throws.
std::string rewrite_ass_lines(std::string_view bytes, Replacer& replacer);

}  // namespace modify_subs
