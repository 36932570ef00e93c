#include "core/output.hpp"

#include <memory>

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

// The bytes up to the first that is not part of a well-formed UTF-8 sequence. Nearly every
// text is all ASCII or all well-formed, so this scan is all the export needs.
size_t well_formed_prefix(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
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

}  // namespace

Json::Value export_text(std::string_view text) {
    size_t valid = well_formed_prefix(text);
    if (text.empty()) return Json::Value("");
    if (valid == text.size()) return Json::Value(text.data(), text.data() + text.size());
    std::string repaired;
    repaired.reserve(text.size() + 2 * REPLACEMENT_CHARACTER.size());
    while (!text.empty()) {
        repaired.append(text.substr(0, valid)).append(REPLACEMENT_CHARACTER);
        text.remove_prefix(valid + 1);
        valid = well_formed_prefix(text);
        if (valid == text.size()) {
            repaired.append(text);
            break;
        }
    }
    return Json::Value(repaired);
}

void write_json_document(std::ostream& out, const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(document, &out);
}

}  // namespace modify_subs
