// The ASS/SSA pipelines behind modify_subs_py and overwrite_subs, and the Dictionary's preview.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/preview.hpp"
#include "core/replacer.hpp"

namespace modify_subs {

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
