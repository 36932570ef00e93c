#include "core/replacement_words.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

#include <json/json.h>

#include "io/files.hpp"

namespace modify_subs {

namespace {

// What `stream >> root` does (a default CharReaderBuilder, the whole input, a Json::RuntimeError
// carrying the reader's messages), without first copying the bytes through a stream.
Json::Value read_json(std::string_view json) {
    Json::Value root;  // null until the reader fills it
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::String errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) {
        Json::throwRuntimeError(errors);
    }
    return root;
}

}  // namespace

ReplacementMap load_replacement_words(const std::string& path,
                                      const TextEncoding& subtitle_encoding) {
    return parse_replacement_words(read_words_bytes(path, subtitle_encoding));
}

std::string read_words_file(const std::string& path) {
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) throw std::runtime_error("Failed to open replacement words file");
    return std::move(*bytes);
}

std::string read_words_bytes(const std::string& path, const TextEncoding& subtitle_encoding) {
    return decode_words_bytes(read_words_file(path), subtitle_encoding);
}

ReplacementMap parse_replacement_words(std::string_view json) {
    Json::Value root = read_json(json);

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

namespace {

// The value types jsoncpp's asString converts (number, boolean, null) or refuses (the others).
std::string_view json_type_name(const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue: return std::string_view();
        case Json::nullValue: return "null";
        case Json::booleanValue: return "a boolean";
        case Json::arrayValue: return "an array";
        case Json::objectValue: return "an object";
        default: return "a number";
    }
}

}  // namespace

std::optional<std::vector<WordsMember>> read_words_members(std::string_view json) {
    Json::Value root = read_json(json);
    std::vector<WordsMember> members;
    if (root.isNull()) return members;
    if (!root.isObject()) return std::nullopt;
    for (auto member = root.begin(); member != root.end(); ++member) {
        WordsMember read{member.name(), std::string(), json_type_name(*member), false};
        read.refused = member->isArray() || member->isObject();
        if (!read.refused) read.value = member->asString();
        members.push_back(std::move(read));
    }
    return members;
}

}  // namespace modify_subs

namespace modify_subs {

namespace {

// A walk over a document that jsoncpp's default reader accepted, so it only has to find where
// things end: blanks and comments (which that reader allows), strings, and nested values.
class MemberNameWalk {
public:
    explicit MemberNameWalk(std::string_view json) : json_(json) {}

    // The raw tokens ("..." with their escapes) of the root object's member names.
    std::vector<std::string_view> names() {
        std::vector<std::string_view> found;
        skip_blanks();
        if (!take('{')) return found;
        for (;;) {
            skip_blanks();
            if (at_ >= json_.size() || json_[at_] != '"') break;
            std::size_t start = at_;
            skip_string();
            found.push_back(json_.substr(start, at_ - start));
            skip_blanks();
            if (!take(':')) break;
            skip_blanks();
            skip_value();
            skip_blanks();
            if (!take(',')) break;
        }
        return found;
    }

private:
    bool take(char c) {
        if (at_ < json_.size() && json_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void skip_blanks() {
        while (at_ < json_.size()) {
            char c = json_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at_;
            } else if (json_.compare(at_, 2, "//") == 0) {
                std::size_t end = json_.find('\n', at_);
                at_ = end == std::string_view::npos ? json_.size() : end + 1;
            } else if (json_.compare(at_, 2, "/*") == 0) {
                std::size_t end = json_.find("*/", at_ + 2);
                at_ = end == std::string_view::npos ? json_.size() : end + 2;
            } else {
                break;
            }
        }
    }

    void skip_string() {
        ++at_;  // the opening quote
        while (at_ < json_.size() && json_[at_] != '"') at_ += json_[at_] == '\\' ? 2 : 1;
        at_ = std::min(at_ + 1, json_.size());
    }

    void skip_value() {
        std::size_t depth = 0;
        while (at_ < json_.size()) {
            char c = json_[at_];
            if (c == '"') {
                skip_string();
            } else if (c == '{' || c == '[') {
                ++depth;
                ++at_;
            } else if (c == '}' || c == ']') {
                if (depth == 0) return;
                --depth;
                ++at_;
            } else if (c == ',' && depth == 0) {
                return;
            } else if (c == '/' && (json_.compare(at_, 2, "//") == 0 || json_.compare(at_, 2, "/*") == 0)) {
                skip_blanks();
            } else {
                ++at_;
            }
            if (depth == 0 && (c == '"' || c == '}' || c == ']')) return;
        }
    }

    std::string_view json_;
    std::size_t at_ = 0;
};

}  // namespace

std::vector<std::pair<std::string, std::size_t>> repeated_member_names(std::string_view json) {
    std::vector<std::pair<std::string, std::size_t>> seen;  // every name, first occurrence first
    std::map<std::string, std::size_t> position;
    for (std::string_view token : MemberNameWalk(json).names()) {
        // The reader decodes the name's escapes, so "\u0061" and "a" are one name.
        std::string name = read_json(token).asString();
        auto [it, inserted] = position.emplace(name, seen.size());
        if (inserted) {
            seen.emplace_back(std::move(name), 1);
        } else {
            ++seen[it->second].second;
        }
    }
    std::vector<std::pair<std::string, std::size_t>> repeated;
    for (auto& entry : seen) {
        if (entry.second > 1) repeated.push_back(std::move(entry));
    }
    return repeated;
}

}  // namespace modify_subs
