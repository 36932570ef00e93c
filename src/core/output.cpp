#include "core/output.hpp"

#include <memory>
#include <streambuf>

#include <json/writer.h>

#include "io/text_encoding.hpp"

namespace modify_subs {

std::string delocalized_output_path(std::string_view subfile, std::string_view extension) {
    size_t slash = subfile.rfind('/');
    size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view directory = subfile.substr(0, name_start);
    std::string_view name = subfile.substr(name_start);

    std::string path;
    path.reserve(subfile.size() + DELOCALIZED_PREFIX.size() + extension.size());
    path.append(directory).append(DELOCALIZED_PREFIX);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        path.append(name);
    } else {
        path.append(name.substr(0, dot)).append(extension);
    }
    return path;
}

std::string_view file_extension(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Appends `text` with each byte that is not part of a well-formed UTF-8 sequence as U+FFFD.
void append_export_text(std::string& out, std::string_view text) {
    size_t valid = well_formed_utf8_prefix(text);
    while (valid < text.size()) {
        out.append(text.substr(0, valid)).append(REPLACEMENT_CHARACTER);
        text.remove_prefix(valid + 1);
        valid = well_formed_utf8_prefix(text);
    }
    out.append(text);
}

// An ostream's target that appends to a string the caller owns, so the document is written
// once, into the string that is then written to the file.
class StringOutput : public std::streambuf {
public:
    explicit StringOutput(std::string& out) : out_(out) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) out_.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        out_.append(bytes, static_cast<size_t>(count));
        return count;
    }

private:
    std::string& out_;
};

}  // namespace

Json::Value export_text(std::string_view text) {
    if (is_valid_utf8(text)) {
        return Json::Value(text.data(), text.data() + text.size());
    }
    std::string repaired;
    repaired.reserve(text.size() + 2 * REPLACEMENT_CHARACTER.size());
    append_export_text(repaired, text);
    return Json::Value(repaired);
}

void write_json_document(std::ostream& out, const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(document, &out);
}

ExportDocument::ExportDocument(std::size_t text_bytes, std::size_t members) {
    bytes_.reserve(text_bytes);
    members_.reserve(members);
}

std::size_t ExportDocument::add_key(std::string_view key) {
    std::size_t at = bytes_.size();
    bytes_.append(key).push_back('\0');
    return at;
}

void ExportDocument::set(std::string_view key, std::string_view text) {
    Member member{add_key(key), key.size(), nullptr, bytes_.size(), 0, false};
    append_export_text(bytes_, text);
    member.text_size = bytes_.size() - member.text_at;
    bytes_.push_back('\0');
    // A key or text with a NUL of its own would be cut short as a static string: jsoncpp gets
    // a copy of it instead.
    const std::string_view written(bytes_);
    member.copied = written.substr(member.key_at, member.key_size).find('\0') != std::string_view::npos ||
                    written.substr(member.text_at, member.text_size).find('\0') != std::string_view::npos;
    text_bytes_ += member.text_size;
    members_.push_back(member);
}

void ExportDocument::set_lent(std::string_view key, std::string_view text) {
    if (text.data() == nullptr || !is_valid_utf8(text) || text.find('\0') != std::string_view::npos ||
        key.find('\0') != std::string_view::npos) {
        set(key, text);
        return;
    }
    members_.push_back(Member{add_key(key), key.size(), text.data(), 0, text.size(), false});
    text_bytes_ += text.size();
}

std::string ExportDocument::json() const {
    const std::string_view bytes = bytes_;
    Json::Value document;  // null until the first member, so a document without members is "null"
    for (const Member& member : members_) {
        std::string_view key = bytes.substr(member.key_at, member.key_size);
        std::string_view text = member.lent ? std::string_view(member.lent, member.text_size)
                                            : bytes.substr(member.text_at, member.text_size);
        if (member.copied) {
            document[std::string(key)] = Json::Value(text.data(), text.data() + text.size());
        } else {
            document[Json::StaticString(key.data())] = Json::Value(Json::StaticString(text.data()));
        }
    }
    std::string json;
    // The texts, their keys, and about 12 bytes of quotes, colon, comma and indent a member.
    json.reserve(bytes_.size() + text_bytes_ + 12 * members_.size() + 16);
    StringOutput buffer(json);
    std::ostream out(&buffer);
    write_json_document(out, document);
    return json;
}

}  // namespace modify_subs
