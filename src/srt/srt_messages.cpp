/*
 * Appends a newline to the message, writes it to standard error, then flushes.
 */
#include "srt/srt_messages.hpp"

#include <cstdio>
#include <string>

namespace modify_subs {

void report_srt_failure(std::string_view message) {
    // Copied so that the message and its newline go out in one write.
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace modify_subs
