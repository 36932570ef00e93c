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

void write_json_document(std::ostream& out, const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(document, &out);
}

}  // namespace modify_subs
