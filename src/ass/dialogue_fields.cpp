#include "ass/dialogue_fields.hpp"

#include <algorithm>
#include <string>

namespace modify_subs {

namespace {

// Reads comma-separated fields the way std::getline with ',' does: a read takes the bytes up
// to the next comma and consumes it, or the bytes up to the end; it fails when no byte is left,
// so a trailing comma does not produce a last, empty field.
class FieldReader {
public:
    explicit FieldReader(std::string_view text) : text_(text) {}

    bool read() {
        if (position_ >= text_.size()) {
            ended_at_comma_ = false;
            return false;
        }
        std::size_t comma = text_.find(',', position_);
        ended_at_comma_ = comma != std::string_view::npos;
        position_ = ended_at_comma_ ? comma + 1 : text_.size();
        return true;
    }

    // The bytes after the comma that ended the last read; empty when the last read ran to
    // the end of the text or failed.
    std::string_view remainder() const {
        return ended_at_comma_ ? text_.substr(position_) : std::string_view();
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    bool ended_at_comma_ = false;
};

}  // namespace

std::size_t format_field_commas(std::string_view format_fields) {
    return static_cast<std::size_t>(std::count(format_fields.begin(), format_fields.end(), ','));
}

std::size_t dialogue_text_offset(std::string_view format_fields, std::string_view dialogue_fields) {
    return dialogue_text_offset(format_field_commas(format_fields), dialogue_fields);
}

std::size_t dialogue_text_offset(std::size_t commas, std::string_view dialogue_fields) {
    // Unsigned on purpose: no commas makes the limit unreachable, so nothing is ever found.
    std::size_t limit = commas - 1;

    // Only the number of fields collected matters, not their bytes.
    std::size_t fields = 0;
    FieldReader reader(dialogue_fields);
    if (reader.read()) {
        while (fields < limit) {
            ++fields;
            if (!reader.read()) break;
        }
    }
    std::string_view remainder = reader.remainder();
    ++fields;  // the remainder counts as the last field, even when empty

    if (fields > limit) return dialogue_fields.size() - remainder.size();
    return std::string_view::npos;
}

namespace {

std::string_view trimmed(std::string_view field) {
    std::size_t begin = field.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::string_view();
    std::size_t end = field.find_last_not_of(" \t\r");
    return field.substr(begin, end + 1 - begin);
}

// The field at `index` of a comma-separated text, or nothing.
bool field_at(std::string_view text, std::size_t index, std::string_view& field) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < index; ++i) {
        std::size_t comma = text.find(',', begin);
        if (comma == std::string_view::npos) return false;
        begin = comma + 1;
    }
    field = text.substr(begin, text.find(',', begin) - begin);
    return true;
}

}  // namespace

std::size_t format_style_field(std::string_view format_fields) {
    std::string_view field;
    for (std::size_t index = 0; field_at(format_fields, index, field); ++index) {
        std::string_view name = trimmed(field);
        if (name.size() == 5) {
            std::string lower(name);
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (lower == "style") return index;
        }
    }
    return 3;
}

std::string_view dialogue_style_name(std::size_t index, std::string_view dialogue_fields) {
    std::string_view field;
    if (!field_at(dialogue_fields, index, field)) return std::string_view();
    std::string_view name = trimmed(field);
    if (!name.empty() && name[0] == '*') name.remove_prefix(1);
    return name;
}

}  // namespace modify_subs
