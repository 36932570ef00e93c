/*
 * Writes each message and its line break with one fwrite, then flushes so it appears at once.
 */
#include "core/messages.hpp"

#include <string>

namespace modify_subs {

void report_line(std::FILE* stream, std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace modify_subs
