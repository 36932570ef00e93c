#include "srt/srt_pipelines.hpp"

#include <stdexcept>

namespace modify_subs {

std::string modify_srt(const std::string&, const std::string&) {
    throw std::runtime_error("The SRT export is not built yet");
}

std::string overwrite_srt(const std::string&, const std::string&) {
    throw std::runtime_error("The SRT rewrite is not built yet");
}

}  // namespace modify_subs
