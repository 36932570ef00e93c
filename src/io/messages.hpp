// The one way a pipeline reports a failure it handles itself.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace modify_subs {

// One line on the process's own stream (not Python's sys.stdout or sys.stderr), flushed at once
// so that it appears before anything the caller prints next. Bytes are written as they are, so
// a path holding any byte is reported whole. Safe to call from several threads at once: each
// line reaches the stream whole.
void report_line(std::FILE* stream, std::string_view message);

// Where a pipeline puts the message of a failure it handles itself, before it gives up with an
// empty result. The file functions print it with report_line on the stream their format has
// always used; the bytes methods, whose callers (a worker of a cluster, a web service) have no
// one reading the process's streams, keep it to raise it.
class FailureReport {
public:
    // Prints each message on `stream`.
    explicit FailureReport(std::FILE* stream) : stream_(stream) {}
    // Keeps the message instead.
    FailureReport() = default;

    void operator()(std::string_view message);

    // The message kept, when there was a failure and nothing was printed. A pipeline gives up at
    // its first failure, so there is at most one.
    const std::optional<std::string>& kept() const { return kept_; }

private:
    std::FILE* stream_ = nullptr;
    std::optional<std::string> kept_;
};

}  // namespace modify_subs
