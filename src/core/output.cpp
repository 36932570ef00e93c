#include "core/output.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <streambuf>

#include <json/writer.h>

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

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 if there is none
// (a stray continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF, or a
// sequence cut short).
size_t utf8_sequence_length(std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto continuation = [&](size_t i) { return i < bytes.size() && (byte(i) & 0xC0) == 0x80; };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// True when none of the eight bytes at `p` has its high bit set.
bool eight_ascii_bytes(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// The bytes up to the first that is not part of a well-formed UTF-8 sequence. Nearly every
// text is all ASCII or all well-formed, so this scan is all the export needs.
size_t well_formed_prefix(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (at + 8 <= bytes.size() && eight_ascii_bytes(bytes.data() + at)) {
            at += 8;
            continue;
        }
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        size_t length = utf8_sequence_length(bytes.substr(at));
        if (length == 0) break;
        at += length;
    }
    return at;
}

// Appends `text` with each byte that is not part of a well-formed UTF-8 sequence as U+FFFD.
void append_export_text(std::string& out, std::string_view text) {
    size_t valid = well_formed_prefix(text);
    while (valid < text.size()) {
        out.append(text.substr(0, valid)).append(REPLACEMENT_CHARACTER);
        text.remove_prefix(valid + 1);
        valid = well_formed_prefix(text);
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
    if (well_formed_prefix(text) == text.size()) {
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
    Member member{add_key(key), key.size(), nullptr, bytes_.size(), 0};
    append_export_text(bytes_, text);
    member.text_size = bytes_.size() - member.text_at;
    bytes_.push_back('\0');
    text_bytes_ += member.text_size;
    members_.push_back(member);
}

void ExportDocument::set_lent(std::string_view key, std::string_view text) {
    if (well_formed_prefix(text) != text.size() || text.find('\0') != std::string_view::npos) {
        set(key, text);
        return;
    }
    members_.push_back(Member{add_key(key), key.size(), text.data(), 0, text.size()});
    text_bytes_ += text.size();
}

std::string ExportDocument::json() const {
    // A key or text with a NUL of its own would be cut short as a static string: jsoncpp gets
    // a copy of it instead.
    auto holds_nul = [](std::string_view piece) { return piece.find('\0') != std::string_view::npos; };
    const std::string_view bytes = bytes_;
    Json::Value document;  // null until the first member, so a document without members is "null"
    for (const Member& member : members_) {
        std::string_view key = bytes.substr(member.key_at, member.key_size);
        std::string_view text = member.lent ? std::string_view(member.lent, member.text_size)
                                            : bytes.substr(member.text_at, member.text_size);
        Json::Value value = holds_nul(text)
                                ? Json::Value(text.data(), text.data() + text.size())
                                : Json::Value(Json::StaticString(text.data()));
        if (holds_nul(key)) {
            document[std::string(key)] = std::move(value);
        } else {
            document[Json::StaticString(key.data())] = std::move(value);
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
