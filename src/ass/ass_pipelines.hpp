// The two ASS/SSA pipelines behind modify_subs_py and overwrite_subs.
#pragma once

#include <string>
#include <string_view>

namespace modify_subs {

class Replacer;

// Applies the replacement words to every subtitle text and exports them as JSON.
// Returns the path of the file written, or "" after a failure it reported.
std::string modify_ass(const std::string& subfile, const std::string& replacementFile);

// Applies the replacement words and writes a rewritten subtitle file of the same format.
// Returns the path of the file written, or "" after a failure it reported.
std::string overwrite_ass(const std::string& subfile, const std::string& replacementFile);

// The line walk of overwrite_ass over a whole file's bytes in memory: every line copied as it
// stands, except that each Dialogue line of the events section has its Text field run through
// `replacer`; every line ends with LF. Throws what the replacer throws.
std::string rewrite_ass_lines(std::string_view bytes, Replacer& replacer);

}  // namespace modify_subs
