#include "ass/ass_pipelines.hpp"

#include <stdexcept>

namespace modify_subs {

std::string modify_ass(const std::string&, const std::string&) {
    throw std::runtime_error("The ASS export is not built yet");
}

std::string overwrite_ass(const std::string&, const std::string&) {
    throw std::runtime_error("The ASS rewrite is not built yet");
}

}  // namespace modify_subs
