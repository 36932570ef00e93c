#include "io/files.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/messages.hpp"

namespace modify_subs {

namespace {

// Owns a POSIX file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close succeeded (a late write error shows up here).
    bool close() {
        if (fd_ < 0) return true;
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A name beside `path` that no other call is using: the same directory, so that the final
// rename stays within one file system, and short, so that it fits wherever the output fits.
std::string sibling_temporary_name(const std::string& path, unsigned attempt) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".modify_subs-%ld-%llx-%u.tmp",
                  static_cast<long>(::getpid()), ticks & 0xffffffffULL, attempt);
    return dir + suffix;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path) {
    if (has_nul(path)) return std::nullopt;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    // A device never ends (a link named ep01.srt to /dev/zero would read until memory runs
    // out), and a directory has no bytes to read.
    if (S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return std::nullopt;

    std::string bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
}

bool write_output_file(const std::string& path, std::string_view bytes) {
    if (path.empty() || has_nul(path)) return false;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = sibling_temporary_name(path, attempt);
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return false;
        }
        bool written = write_all(fd.get(), bytes);
        written = fd.close() && written;
        if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
        ::unlink(temporary.c_str());
        return false;
    }
    return false;
}

std::string write_output_or_report(const std::string& path, std::string_view bytes) {
    if (!write_output_file(path, bytes)) {
        report_line(stderr, "Could not open the output file: " + path);
        return std::string();
    }
    return path;
}

}  // namespace modify_subs
