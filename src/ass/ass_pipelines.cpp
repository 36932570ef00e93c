#include "ass/ass_pipelines.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "ass/ass_markup.hpp"
#include "ass/dialogue_fields.hpp"
#include "ass/libass_handles.hpp"
#include "io/bytes.hpp"
#include "io/files.hpp"
#include "io/messages.hpp"
#include "core/output.hpp"
#include "core/replacer.hpp"
#include "io/text_encoding.hpp"

namespace modify_subs {

namespace {

// libass parses in place, writing into the buffer it is given (which must end in a NUL byte, as
// a string's does). The export needs the text no more afterwards and hands over its own. The
// text is UTF-8 whenever the file's encoding could be told, so libass is never asked to convert it.
TrackHandle parse_track_in_place(ASS_Library* library, std::string& text) {
    return TrackHandle(ass_read_memory(library, text.data(), text.size(), nullptr));
}

// The rewrite walk must see the text exactly as decoded, so libass gets a copy of its own.
TrackHandle parse_track(ASS_Library* library, const std::string& bytes) {
    std::string copy(bytes);
    return parse_track_in_place(library, copy);
}

std::string_view event_text(const ASS_Event& event) {
    return event.Text ? std::string_view(event.Text) : std::string_view();
}

std::string_view style_name(const ASS_Track& track, const ASS_Event& event) {
    if (event.Style < 0 || event.Style >= track.n_styles || !track.styles[event.Style].Name) {
        return std::string_view();
    }
    return track.styles[event.Style].Name;
}

// One event's text through the keys, unless its style is one the dictionary leaves alone.
std::string_view replace_event_text(Replacer& replacer, std::string_view style,
                                    std::string_view text, std::string& storage) {
    if (replacer.skips_style(style)) return text;
    return replacer.apply(text, storage, ASS_SPELLING, read_ass_text);
}

// The export document of the track's event texts, keyed 1..n in array order. A text no key
// changed is lent to the document where the track holds it.
std::string export_document(const ASS_Track& track, Replacer& replacer) {
    ExportDocument document(0, static_cast<std::size_t>(std::max(track.n_events, 0)));
    std::string replaced;
    for (int i = 0; i < track.n_events; ++i) {
        std::string_view event = event_text(track.events[i]);
        std::string_view text =
            replace_event_text(replacer, style_name(track, track.events[i]), event, replaced);
        if (text.data() == event.data()) {
            document.set_lent(std::to_string(i + 1), text);
        } else {
            document.set(std::to_string(i + 1), text);
        }
    }
    return document.json();
}

// The export's reading: the track of a file's decoded text, or an exception with the export's
// message. Holds the library the track needs.
struct ExportTrack {
    LibraryHandle library;
    TextEncoding encoding;
    TrackHandle track;
};

LibraryHandle export_library() {
    LibraryHandle library = make_quiet_library();
    if (!library) throw std::runtime_error("Failed to initialize libass");
    return library;
}

ExportTrack read_export_track(LibraryHandle library, std::string bytes) {
    DecodedText input = decode_subtitle_bytes(std::move(bytes));
    TrackHandle track = parse_track_in_place(library.get(), input.text);
    if (!track) throw std::runtime_error("Failed to load SSA file");
    return ExportTrack{std::move(library), std::move(input.encoding), std::move(track)};
}

std::string export_ass_document(const ExportTrack& read, const ReplacementStep& words) {
    std::unique_ptr<Replacer> replacer = words.start(read.encoding);
    return export_document(*read.track, *replacer);
}

std::vector<Change> preview_ass_track(const ExportTrack& read, const Dictionary& dictionary) {
    Preview preview(dictionary);
    const ASS_Track& track = *read.track;
    for (int i = 0; i < track.n_events; ++i) {
        if (preview.replacer().skips_style(style_name(track, track.events[i]))) continue;
        preview.text(i + 1, event_text(track.events[i]), ASS_SPELLING, read_ass_text);
    }
    return preview.take();
}

// --- The rewrite walk -------------------------------------------------------------------------

constexpr std::string_view EVENTS_HEADER = "[Events]";
constexpr std::string_view FORMAT_KEY = "Format:";
constexpr std::string_view DIALOGUE_KEY = "Dialogue:";

// A line's bytes from its first byte that is not a blank or a tab. Keys and section headers
// are only recognised there: a text or a Comment line may hold "[", "Format:" or "Dialogue:"
// anywhere, and must neither end the section nor change its field count.
std::string_view line_body(std::string_view line) {
    std::size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

class RewriteWalk {
public:
    RewriteWalk(Replacer& replacer, std::size_t input_size) : replacer_(replacer) {
        // The output is the input with some texts replaced: about its size.
        output_.reserve(input_size + input_size / 16 + 64);
    }

    void line(std::string_view bytes, std::string_view body) {
        if (starts_with(body, EVENTS_HEADER)) {
            in_events_ = true;
        } else if (in_events_ && starts_with(body, FORMAT_KEY)) {
            format_commas_ = format_field_commas(body.substr(FORMAT_KEY.size()));
            style_field_ = format_style_field(body.substr(FORMAT_KEY.size()));
        } else if (in_events_ && starts_with(body, DIALOGUE_KEY)) {
            if (dialogue(body.substr(DIALOGUE_KEY.size()))) return;
        } else if (starts_with(body, "[")) {
            in_events_ = false;
        }
        output_.append(bytes).push_back('\n');
    }

    std::string& output() { return output_; }

private:
    // Writes the line with its Text field replaced; false, writing nothing, when the line has
    // too few fields to tell where its Text field begins (it is then copied as it stands).
    bool dialogue(std::string_view fields) {
        std::size_t text_start = dialogue_text_offset(format_commas_, fields);
        if (text_start == std::string_view::npos) return false;
        // The blanks before "Dialogue:" are not kept, as files written by this pipeline
        // always did; a CR before the LF stays at the end of the text.
        output_.append(DIALOGUE_KEY).append(fields.substr(0, text_start));
        std::string_view text = fields.substr(text_start);
        // What a viewer reads ends before the line end's CR; it is written back after the text.
        std::string_view cr;
        if (replacer_.options().plain_text && !text.empty() && text.back() == '\r') {
            cr = text.substr(text.size() - 1);
            text.remove_suffix(1);
        }
        std::string_view style = dialogue_style_name(style_field_, fields.substr(0, text_start));
        output_.append(replace_event_text(replacer_, style, text, replaced_));
        output_.append(cr).push_back('\n');
        return true;
    }

    Replacer& replacer_;
    bool in_events_ = false;
    std::size_t format_commas_ = 0;  // no Format line yet: as many as an empty one has
    std::size_t style_field_ = 3;    // no Format line yet: where the standard formats have it
    std::string replaced_;
    std::string output_;
};

}  // namespace

// Every line of `bytes`, split at LF (kept out of the line, a CR before it kept in), through
// the walk. Bytes after the last LF form a last line; a final LF adds no empty line.
std::string rewrite_ass_lines(std::string_view bytes, Replacer& replacer) {
    RewriteWalk walk(replacer, bytes.size());
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        std::string_view body = line_body(line);
        // A byte-order mark is part of the first line's bytes but not of what it says.
        if (start == 0 && starts_with(body, UTF8_BYTE_ORDER_MARK)) {
            body = line_body(body.substr(UTF8_BYTE_ORDER_MARK.size()));
        };
        walk.line(line, body);
        start = end + 1;
    }
    return std::move(walk.output());
}

namespace {

// Every failure of the export and the preview is the user's to read (on standard output, from
// the file door), never an exception.
template <typename Body>
auto reporting_every_failure(FailureReport& report, Body&& body) -> std::optional<decltype(body())> {
    try {
        return body();
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("Unknown exception");
    }
    return std::nullopt;
}

// The rewrite never renders; it only refuses to run where libass cannot make a renderer. Making
// one is cheap, but releasing it costs more than rewriting a 3,000-line file (its caches are
// torn down), so the first renderer made in the process is kept until the process ends and
// answers for every later call. A failed attempt is made again by the next call.
struct ProcessRenderer {
    std::mutex mutex;
    LibraryHandle library;    // declared before the renderer, which is released first
    RendererHandle renderer;
};

// Read without the mutex once set, so a call never waits for another after the first success.
std::atomic<bool> renderer_made{false};

bool renderer_can_be_made() {
    if (renderer_made.load(std::memory_order_acquire)) return true;
    static ProcessRenderer process;
    std::lock_guard<std::mutex> lock(process.mutex);
    if (!process.library) process.library = make_quiet_library();
    if (process.library && !process.renderer) {
        process.renderer.reset(ass_renderer_init(process.library.get()));
    }
    renderer_made.store(static_cast<bool>(process.renderer), std::memory_order_release);
    return static_cast<bool>(process.renderer);
}

// What the rewrite makes sure of before it reads its input: libass (an exception when it cannot
// be initialised) and a renderer (reported). Empty after the report.
LibraryHandle rewrite_library(FailureReport& report) {
    LibraryHandle library = make_quiet_library();
    if (!library) throw std::runtime_error("Failed to initialize libass");
    if (!renderer_can_be_made()) {
        report("Failed to initialize ASS renderer.");
        return LibraryHandle();
    }
    return library;
}

// The rewrite of a file's bytes, in the input's own encoding; nullopt after reporting that
// libass cannot parse them.
std::optional<std::string> rewrite_ass_input(ASS_Library* library, std::string bytes,
                                             const ReplacementStep& words, FailureReport& report) {
    DecodedText input = decode_subtitle_bytes(std::move(bytes));
    TrackHandle track = parse_track(library, input.text);
    if (!track) {
        report("Failed to parse the ASS file.");
        return std::nullopt;
    }
    std::unique_ptr<Replacer> replacer = words.start(input.encoding);
    return encode_text(rewrite_ass_lines(input.text, *replacer), input.encoding);
}

}  // namespace

std::optional<std::string> export_ass_bytes(std::string bytes, const ReplacementStep& words,
                                            FailureReport& report) {
    return reporting_every_failure(report, [&] {
        return export_ass_document(read_export_track(export_library(), std::move(bytes)), words);
    });
}

std::optional<std::string> rewrite_ass_bytes(std::string bytes, const ReplacementStep& words,
                                             FailureReport& report) {
    LibraryHandle library = rewrite_library(report);
    if (!library) return std::nullopt;
    return rewrite_ass_input(library.get(), std::move(bytes), words, report);
}

std::optional<std::vector<Change>> preview_ass_bytes(std::string bytes,
                                                     const Dictionary& dictionary,
                                                     FailureReport& report) {
    return reporting_every_failure(report, [&] {
        return preview_ass_track(read_export_track(export_library(), std::move(bytes)),
                                 dictionary);
    });
}

// --- The file door --------------------------------------------------------------------------------

namespace {

// The export's input, read from the file; "Failed to load SSA file" when it cannot be read.
// A library that cannot be made is reported first, as it always was.
ExportTrack read_export_file(const std::string& subfile) {
    LibraryHandle library = export_library();
    std::optional<std::string> bytes = read_whole_file(subfile);
    if (!bytes) throw std::runtime_error("Failed to load SSA file");
    return read_export_track(std::move(library), std::move(*bytes));
}

}  // namespace

std::string modify_ass(const std::string& subfile, const ReplacementStep& words) {
    FailureReport report(stdout);
    std::optional<std::string> written = reporting_every_failure(report, [&] {
        ExportTrack read = read_export_file(subfile);
        std::string output_path = delocalized_output_path(subfile, ".json");
        if (!write_output_file(output_path, export_ass_document(read, words))) {
            throw std::runtime_error("Failed to open output file");
        }
        return output_path;
    });
    return written ? std::move(*written) : std::string();
}

std::string modify_ass(const std::string& subfile, const std::string& replacementFile) {
    return modify_ass(subfile, ReplacementStep(replacementFile));
}

std::vector<Change> preview_ass(const std::string& subfile, const Dictionary& dictionary) {
    FailureReport report(stdout);
    std::optional<std::vector<Change>> changes = reporting_every_failure(
        report, [&] { return preview_ass_track(read_export_file(subfile), dictionary); });
    return changes ? std::move(*changes) : std::vector<Change>();
}

std::string overwrite_ass(const std::string& subfile, const ReplacementStep& words) {
    FailureReport report(stderr);
    LibraryHandle library = rewrite_library(report);
    if (!library) return std::string();
    std::optional<std::string> bytes = read_whole_file(subfile);
    if (!bytes) {
        report("Could not open the input file: " + subfile);
        return std::string();
    }
    std::optional<std::string> output =
        rewrite_ass_input(library.get(), std::move(*bytes), words, report);
    if (!output) return std::string();
    // The rewrite keeps the input's own suffix: ".ssa", ".ASS" and ".ass" alike.
    std::string output_path = delocalized_output_path(subfile, file_extension(subfile));
    if (!write_output_file(output_path, *output)) {
        report("Could not open the output file: " + output_path);
        return std::string();
    }
    return output_path;
}

std::string overwrite_ass(const std::string& subfile, const std::string& replacementFile) {
    return overwrite_ass(subfile, ReplacementStep(replacementFile));
}

}  // namespace modify_subs
