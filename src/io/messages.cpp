#include "io/messages.hpp"

#include <mutex>
#include <string>

namespace modify_subs {

namespace {

// Calls run at once on several threads. One fwrite is one locked stdio operation, but an
// unbuffered stream may still pass a long line to the kernel in pieces, and the flush that
// follows belongs with it; so a whole line is written and flushed under this lock, and lines
// of different calls never mix.
std::mutex message_lock;

}  // namespace

void report_line(std::FILE* stream, std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    const std::lock_guard<std::mutex> hold(message_lock);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace modify_subs

namespace modify_subs {

void FailureReport::operator()(std::string_view message) {
    if (stream_) {
        report_line(stream_, message);
    } else if (!kept_) {
        kept_.emplace(message);
    }
}

}  // namespace modify_subs
