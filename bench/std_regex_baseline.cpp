// The per-text std::regex baseline, as a yardstick: every text and every key builds a new
// std::regex(key, ECMAScript | icase) and runs std::regex_replace with it. Around it, plain
// readers of the same files: the SubRip cues (text lines joined by one blank) and the Text field
// of the events section's Dialogue lines, which is also what the module hands to its dictionary.
//
//   std_regex_baseline srt-export|srt-rewrite|ass-export|ass-rewrite SUBFILE WORDS OUT
//
// Prints one line "BENCH_RESULT {"seconds": ..., "output": OUT}" with the wall time of the whole
// job (read, replace, write), the same span the benchmark times for the module and the Python
// peer.
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Words = std::map<std::string, std::string>;

Words load_words(const std::string& path) {
    std::ifstream stream(path);
    if (!stream) throw std::runtime_error("cannot open " + path);
    Json::Value root;
    stream >> root;
    Words words;
    for (const auto& name : root.getMemberNames()) words[name] = root[name].asString();
    return words;
}

std::string apply_replacements(const std::string& text, const Words& words) {
    std::string current = text;
    for (const auto& [key, value] : words) {
        std::regex pattern(key, std::regex::ECMAScript | std::regex::icase);
        current = std::regex_replace(current, pattern, value);
    }
    return current;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot open " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

struct Cue {
    std::string number, times, text;
};

std::vector<Cue> read_srt(const std::string& path) {
    std::vector<Cue> cues;
    Cue cue;
    int state = 0;
    auto close = [&] {
        if (state > 0) cues.push_back(cue);
        cue = Cue{};
        state = 0;
    };
    for (const auto& line : read_lines(path)) {
        if (line.empty()) {
            close();
        } else if (state == 0) {
            cue.number = line;
            state = 1;
        } else if (line.find("-->") != std::string::npos) {
            cue.times = line;
            ++state;
        } else {
            if (!cue.text.empty()) cue.text += ' ';
            cue.text += line;
            ++state;
        }
    }
    close();
    return cues;
}

void write_json(const std::string& out, const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    std::ofstream stream(out);
    std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter())->write(document, &stream);
}

void srt_job(bool rewrite, const std::string& subfile, const Words& words, const std::string& out) {
    const auto cues = read_srt(subfile);
    if (rewrite) {
        std::ofstream stream(out);
        for (std::size_t i = 0; i < cues.size(); ++i) {
            if (i) stream << "\n\n";
            stream << cues[i].number << '\n' << cues[i].times << '\n'
                   << apply_replacements(cues[i].text, words);
        }
        return;
    }
    Json::Value document;
    for (const auto& cue : cues) document[cue.number] = apply_replacements(cue.text, words);
    write_json(out, document);
}

std::size_t comma_count(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) count += c == ',';
    return count;
}

// Offset of the Text field: after as many commas as the Format line has.
std::size_t text_offset(const std::string& fields, std::size_t commas) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < commas; ++i) {
        position = fields.find(',', position);
        if (position == std::string::npos) return position;
        ++position;
    }
    return position;
}

void ass_job(bool rewrite, const std::string& subfile, const Words& words, const std::string& out) {
    std::string output;
    Json::Value document;
    int events = 0;
    bool in_events = false;
    std::size_t commas = 0;
    for (const auto& line : read_lines(subfile)) {
        std::string written = line;
        if (line.find("[Events]") != std::string::npos) {
            in_events = true;
        } else if (in_events && line.rfind("Format:", 0) == 0) {
            commas = comma_count(line);
        } else if (in_events && line.rfind("Dialogue:", 0) == 0 && commas > 0) {
            const std::string fields = line.substr(9);
            const std::size_t offset = text_offset(fields, commas);
            if (offset != std::string::npos) {
                const std::string replaced = apply_replacements(fields.substr(offset), words);
                written = "Dialogue:" + fields.substr(0, offset) + replaced;
                document[std::to_string(++events)] = replaced;
            }
        } else if (line.find('[') != std::string::npos) {
            in_events = false;
        }
        output += written;
        output += '\n';
    }
    if (rewrite) {
        std::ofstream(out) << output;
    } else {
        write_json(out, document);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: std_regex_baseline JOB SUBFILE WORDS OUT\n";
        return 2;
    }
    const std::string job = argv[1];
    const auto started = std::chrono::steady_clock::now();
    try {
        const Words words = load_words(argv[3]);
        if (job == "srt-export" || job == "srt-rewrite") {
            srt_job(job == "srt-rewrite", argv[2], words, argv[4]);
        } else if (job == "ass-export" || job == "ass-rewrite") {
            ass_job(job == "ass-rewrite", argv[2], words, argv[4]);
        } else {
            std::cerr << "unknown job " << job << '\n';
            return 2;
        }
    } catch (const std::exception& failure) {
        std::cerr << "std_regex_baseline: " << failure.what() << '\n';
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // The output name comes from the benchmark runner and holds no characters JSON must escape.
    std::printf("BENCH_RESULT {\"seconds\": %.6f, \"output\": \"%s\"}\n", elapsed.count(), argv[4]);
    return 0;
}
