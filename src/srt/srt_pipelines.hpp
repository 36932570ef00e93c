// The two SubRip pipelines behind modify_subs_py and overwrite_subs.
#pragma once

#include <string>

namespace modify_subs {

// Applies the replacement words to every subtitle text and exports them as JSON.
// Returns the path of the file written, or "" after a failure it reported.
std::string modify_srt(const std::string& subfile, const std::string& replacementFile);

// Applies the replacement words and writes a rewritten subtitle file of the same format.
// Returns the path of the file written, or "" after a failure it reported.
std::string overwrite_srt(const std::string& subfile, const std::string& replacementFile);

}  // namespace modify_subs
