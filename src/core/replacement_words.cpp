#include "core/replacement_words.hpp"

#include <sstream>
#include <stdexcept>

#include <json/json.h>

#include "core/files.hpp"

namespace modify_subs {

ReplacementMap load_replacement_words(const std::string& path) {
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) throw std::runtime_error("Failed to open replacement words file");

    std::istringstream stream(std::move(*bytes));
    Json::Value root;  // null until the reader fills it
    stream >> root;    // throws Json::RuntimeError on a document it cannot parse

    ReplacementMap map;
    for (const std::string& name : root.getMemberNames()) {
        map[name] = root[name].asString();
    }
    return map;
}

}  // namespace modify_subs
