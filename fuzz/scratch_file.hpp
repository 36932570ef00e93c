// A file of this process's own in the temporary directory, for the readers that take a path.
// Removed when the process ends normally.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace fuzz {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& name)
        : path_((std::filesystem::temp_directory_path() /
                 ("modify_subs-fuzz-" + std::to_string(::getpid()) + "-" + name))
                    .string()) {}
    // A file named by the code under test (an output beside a scratch input), only removed.
    static ScratchFile at(std::string path) { return ScratchFile(std::move(path), 0); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    const std::string& path() const { return path_; }

    void write(const uint8_t* data, size_t size) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) std::abort();  // the harness itself failed, not the code under test
    }

private:
    ScratchFile(std::string path, int) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace fuzz
