#include "core/replacement_words.hpp"

#include <memory>
#include <stdexcept>

#include <json/json.h>

#include "io/files.hpp"

namespace modify_subs {

ReplacementMap load_replacement_words(const std::string& path,
                                      const TextEncoding& subtitle_encoding) {
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) throw std::runtime_error("Failed to open replacement words file");
    *bytes = decode_words_bytes(std::move(*bytes), subtitle_encoding);

    // What `stream >> root` does (a default CharReaderBuilder, the whole input, a
    // Json::RuntimeError carrying the reader's messages), without first copying the bytes
    // through a stream.
    Json::Value root;  // null until the reader fills it
    {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::String errors;
        const char* begin = bytes->data();
        if (!reader->parse(begin, begin + bytes->size(), &root, &errors)) {
            Json::throwRuntimeError(errors);
        }
    }

    // A root that is neither an object nor null fails here exactly as listing its member names
    // would; a null root has none.
    if (!root.isObject()) {
        root.getMemberNames();
        return ReplacementMap();
    }
    // Members come in the object's own order, which is the map's (both compare names as
    // unsigned bytes, shorter first on a tie), so each insertion lands at the end. A name given
    // twice in the file is one member holding the last value.
    ReplacementMap map;
    for (auto member = root.begin(); member != root.end(); ++member) {
        map.emplace_hint(map.end(), member.name(), member->asString());
    }
    return map;
}

}  // namespace modify_subs
