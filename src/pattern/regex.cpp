#include "pattern/regex.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <limits>
#include <locale>
#include <mutex>

#include <pcre2.h>

namespace modify_subs {

namespace {

// PCRE2's defaults (10 million backtracking steps, a 20 GB heap) would let a runaway pattern
// run for minutes or exhaust memory, so every search gets explicit bounds. PCRE2 counts steps
// afresh at each start position, so ordinary patterns stay far below any limit however long the
// text; but one legitimate match may span a whole long text with a few steps per byte, so the
// limit grows with the text still to be searched. Exponential backtracking still trips it
// quickly.
constexpr std::uint64_t MATCH_LIMIT_BASE = 10'000'000;
constexpr std::uint64_t MATCH_LIMIT_PER_BYTE = 20;
// Nested backtracking depth of the interpreter; bounded in practice by the heap limit below.
constexpr std::uint32_t DEPTH_LIMIT = 50'000'000;
// Interpreter backtracking memory, in KiB (256 MiB: some 700,000 iterations of a capturing
// group that cannot be made possessive).
constexpr std::uint32_t HEAP_LIMIT_KIB = 256 * 1024;
// JIT code starts to pay for its compilation (some 5 to 15 microseconds) after a few kilobytes
// of searching, so a pattern is JIT-compiled once it has searched this many bytes.
constexpr std::size_t JIT_AFTER_BYTES = 4096;

// Extended PCRE2 character tables (the layout pcre2_maketables() produces), made from a C++
// locale's ctype facet instead of the C library's locale, which the interpreter sets itself.
constexpr std::size_t TABLES_LENGTH = 1088;
constexpr std::size_t LCC_OFFSET = 0, FCC_OFFSET = 256, CBITS_OFFSET = 512, CTYPES_OFFSET = 832;
constexpr std::size_t CBIT_SPACE = 0, CBIT_XDIGIT = 32, CBIT_DIGIT = 64, CBIT_UPPER = 96,
                      CBIT_LOWER = 128, CBIT_WORD = 160, CBIT_GRAPH = 192, CBIT_PRINT = 224,
                      CBIT_PUNCT = 256, CBIT_CNTRL = 288;
constexpr unsigned char CTYPE_SPACE = 0x01, CTYPE_LETTER = 0x02, CTYPE_LCLETTER = 0x04,
                        CTYPE_DIGIT = 0x08, CTYPE_WORD = 0x10;

bool is_ascii_word(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string pcre2_message(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
        return "PCRE2 error " + std::to_string(code);
    }
    return reinterpret_cast<const char*>(buffer);
}

// Whether `bytes` is UTF-8 that a strict decoder accepts (no overlong forms, no surrogates).
bool valid_utf8(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = at(i);
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + extra >= bytes.size() && extra > 0) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char next = at(i + k);
            unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi) return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string printable_pattern(std::string_view pattern) {
    constexpr std::size_t MAX_SHOWN = 200;
    bool escape_high = !valid_utf8(pattern);
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        auto c = static_cast<unsigned char>(pattern[i]);
        // Stop at a character boundary once the quote is long enough.
        if (shown >= MAX_SHOWN && (c & 0xC0) != 0x80) {
            out += "...";
            break;
        }
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && escape_high)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
        ++shown;
    }
    return out;
}

struct CharacterTables {
    std::array<unsigned char, TABLES_LENGTH> bytes{};
};

namespace {

// Character tables for the C++ global locale, or null for PCRE2's built-in "C" tables. Word
// characters stay ASCII whatever the locale, as "\b" requires.
std::shared_ptr<const CharacterTables> tables_for(const std::locale& locale);

}  // namespace

MatchEnvironment::MatchEnvironment(std::size_t jit_stack_size)
    : context_(pcre2_match_context_create(nullptr), pcre2_match_context_free),
      jit_stack_(pcre2_jit_stack_create(std::min<std::size_t>(32 * 1024, jit_stack_size),
                                        jit_stack_size, nullptr),
                 pcre2_jit_stack_free),
      match_data_(nullptr, pcre2_match_data_free) {
    if (!context_) throw std::bad_alloc();
    pcre2_set_depth_limit(context_.get(), DEPTH_LIMIT);
    pcre2_set_heap_limit(context_.get(), HEAP_LIMIT_KIB);
    // Without a stack of its own the JIT would use a 32 kB one.
    if (jit_stack_) pcre2_jit_stack_assign(context_.get(), nullptr, jit_stack_.get());
}

MatchEnvironment::~MatchEnvironment() = default;

namespace {

// Called by PCRE2 at every counting point of a pattern (see ecmascript.cpp); a negative result
// ends the search with that code.
int count_step(pcre2_callout_block*, void* budget) {
    return static_cast<StepBudget*>(budget)->spend(1) ? 0 : PCRE2_ERROR_CALLOUT;
}

}  // namespace

pcre2_real_match_context_8* MatchEnvironment::context_for(std::size_t remaining,
                                                          StepBudget* budget) {
    std::uint64_t limit = MATCH_LIMIT_BASE + MATCH_LIMIT_PER_BYTE * remaining;
    if (limit > std::numeric_limits<std::uint32_t>::max()) {
        limit = std::numeric_limits<std::uint32_t>::max();
    }
    pcre2_set_match_limit(context_.get(), static_cast<std::uint32_t>(limit));
    pcre2_set_callout(context_.get(), budget ? count_step : nullptr, budget);
    return context_.get();
}

Span MatchEnvironment::group(std::size_t number) const {
    Span span;
    if (number > last_group_count_ || !last_match_) return span;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(last_match_);
    if (number >= pcre2_get_ovector_count(last_match_)) return span;
    PCRE2_SIZE begin = ovector[2 * number];
    PCRE2_SIZE end = ovector[2 * number + 1];
    if (begin == PCRE2_UNSET) return span;
    span.begin = begin;
    span.end = end;
    span.matched = true;
    return span;
}

pcre2_real_match_data_8* MatchEnvironment::match_data_for(std::size_t group_count) {
    if (!match_data_ || match_data_groups_ < group_count) {
        match_data_.reset(pcre2_match_data_create(static_cast<std::uint32_t>(group_count + 1),
                                                  nullptr));
        if (!match_data_) throw std::bad_alloc();
        match_data_groups_ = group_count;
    }
    return match_data_.get();
}

ecmascript::Pattern parse_pattern(std::string_view pattern) {
    try {
        return ecmascript::parse(pattern, std::locale());
    } catch (const ecmascript::SyntaxError& error) {
        throw RegexError("invalid regular expression \"" + printable_pattern(pattern) + "\": " +
                         error.what() + " at offset " + std::to_string(error.offset()));
    }
}

namespace {

// An upper bound of the PCRE2 code units that the translation of `node` compiles to (8-bit
// code, 2-byte links: a class is 33 units, a character 2, a group's brackets 6 to 8, and a
// counted repeat of a group is compiled as that many copies of it, a counting point is 6 units).
// Saturates.
constexpr std::uint64_t CALLOUT_UNITS = 6;

std::uint64_t code_size_bound(const ecmascript::Node& node) {
    using Kind = ecmascript::Node::Kind;
    constexpr std::uint64_t SATURATED = std::uint64_t{1} << 40;
    auto sum_children = [&](std::uint64_t per_child) {
        std::uint64_t total = 0;
        for (const auto& child : node.children) {
            total = std::min(SATURATED, total + code_size_bound(child) + per_child);
        }
        return total;
    };
    switch (node.kind) {
    case Kind::Alternation: return sum_children(4 + CALLOUT_UNITS);
    case Kind::Sequence: return sum_children(0);
    case Kind::Literal: return 4;
    case Kind::Class: return 40;
    case Kind::LineStart:
    case Kind::LineEnd:
    case Kind::WordBoundary:
    case Kind::NotWordBoundary: return 4;
    case Kind::Backreference: return 8;
    case Kind::Group:
    case Kind::NonCapturing:
    case Kind::Lookahead:
    case Kind::NegativeLookahead: return std::min(SATURATED, code_size_bound(node.children[0]) + 12);
    case Kind::Repeat: {
        std::uint64_t copies = node.unbounded ? std::uint64_t{node.min} + 1 : node.max;
        copies = std::max<std::uint64_t>(copies, 1);
        return std::min(SATURATED,
                        copies * (code_size_bound(node.children[0]) + 12) + CALLOUT_UNITS);
    }
    }
    return SATURATED;
}

}  // namespace

bool compiles_for_certain(const ecmascript::Pattern& syntax) {
    // PCRE2 with 2-byte links refuses compiled patterns above 64K code units; a quarter of
    // that under a generous bound leaves no doubt.
    return code_size_bound(syntax.root) <= 16 * 1024;
}

// --- PCRE2 10.42's start-of-match faults --------------------------------------------------------
//
// The PCRE2 of Debian 12 (10.42) has two faults in its start-of-match optimizations that lose
// matches silently (both fixed upstream, in 10.43 and 10.45):
//  - The JIT's "early fail" of a repeat assumes that within one match attempt the repeat is only
//    ever tried again further on in the text. A group with alternatives of different lengths
//    before it (an empty one too, as in "(?:-san|-chan|)") backtracks to exactly that, and the
//    JIT gives up where the interpreter goes on: "(?:ab|a)\s*b" finds "ab" in the interpreter and
//    nothing in JIT code, so a dictionary stopped matching once its pattern had searched enough
//    text to be JIT-compiled.
//  - A leading positive lookahead yields a first code unit that makes both matchers skip real
//    matches: "(?=a)b?a" never matches "a".
// PCRE2_NO_START_OPTIMIZE turns both optimizations off, but for every pattern it made the
// benchmark's dictionaries 1.2 to 1.3 times slower (no more skipping ahead to a pattern's first
// byte), so it is used only for the shapes that can meet a fault, found generously: a positive
// lookahead anywhere, or a repeat anywhere after the start of a group with alternatives (a group
// with alternatives that may repeat counts: its next iteration comes after them). The
// alternatives of the whole pattern do not count: each has repeats of its own, which no other
// alternative can reach. Of 1.8 million generated patterns, some 600 made JIT and interpreter
// disagree without an error; this rule catches every one of them. fuzz_matchers holds the two
// matchers to the same matches on any pattern and text.

namespace {

class StartFaultScan {
public:
    bool found() const { return found_; }

    void visit(const ecmascript::Node& node, bool root) {
        using Kind = ecmascript::Node::Kind;
        if (found_) return;
        switch (node.kind) {
        case Kind::Alternation:
            if (!root && node.children.size() > 1) after_alternatives_ = true;
            for (const auto& child : node.children) visit(child, false);
            break;
        case Kind::Sequence:
            for (const auto& child : node.children) visit(child, false);
            break;
        case Kind::Lookahead:
            found_ = true;
            break;
        case Kind::Group:
        case Kind::NonCapturing:
        case Kind::NegativeLookahead:
            visit(node.children[0], false);
            break;
        case Kind::Repeat:
            if (after_alternatives_) {
                found_ = true;
                break;
            }
            visit(node.children[0], false);
            // A second iteration comes after the alternatives of the first (and this repeat is
            // then one after alternatives, too).
            if (after_alternatives_ && (node.unbounded || node.max > 1)) found_ = true;
            break;
        case Kind::Literal:
        case Kind::Class:
        case Kind::LineStart:
        case Kind::LineEnd:
        case Kind::WordBoundary:
        case Kind::NotWordBoundary:
        case Kind::Backreference:
            break;
        }
    }

private:
    bool after_alternatives_ = false;
    bool found_ = false;
};

}  // namespace

bool needs_unoptimized_start(const ecmascript::Pattern& syntax) {
    StartFaultScan scan;
    scan.visit(syntax.root, true);
    return scan.found();
}

// -------------------------------------------------------------------------------------------------

Regex::Regex(std::string_view pattern, Matcher matcher)
    : Regex(pattern, parse_pattern(pattern), matcher) {}

// pcre2_jit_compile() adds the JIT code to the compiled program it is given, which another
// thread may be searching with at that moment; so the JIT code is made on a copy, and searches
// switch to the copy once it is complete.
struct Regex::LazyJit {
    // Bytes searched until JIT compilation is tried. Concurrent searches update it without a
    // lock: an update lost to another thread's only delays the JIT a little.
    std::atomic<std::size_t> searched_bytes{0};
    std::atomic<bool> tried{false};
    std::atomic<const pcre2_code*> code{nullptr};  // `owned`, once its JIT code is made
    std::mutex mutex;
    std::unique_ptr<pcre2_code, void (*)(pcre2_code*)> owned{nullptr, pcre2_code_free};
};

Regex::Regex(std::string_view pattern, const ecmascript::Pattern& syntax, Matcher matcher)
    : source_(pattern),
      matcher_(matcher),
      code_(nullptr, pcre2_code_free),
      jit_(std::make_unique<LazyJit>()) {
    if (matcher == Matcher::interpreter) jit_->tried = true;
    std::locale locale;
    group_count_ = syntax.group_count;
    start_optimized_ = !needs_unoptimized_start(syntax);
    std::string translated = ecmascript::to_pcre2(syntax, true);
    tables_ = tables_for(locale);

    std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> compile_context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!compile_context) throw std::bad_alloc();
    pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_LF);
    pcre2_set_parens_nest_limit(compile_context.get(), 2 * ecmascript::MAX_NESTING + 10);
    if (tables_) pcre2_set_character_tables(compile_context.get(), tables_->bytes.data());

    // ALT_CIRCUMFLEX: "^" also matches after an LF that ends the text, as after any other LF.
    // MATCH_UNSET_BACKREF: a back reference to a group that took no part matches empty.
    const std::uint32_t options = PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX |
                                  PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP |
                                  PCRE2_NEVER_BACKSLASH_C |
                                  (start_optimized_ ? 0u : PCRE2_NO_START_OPTIMIZE);
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                              options, &error_code, &error_offset, compile_context.get()));
    if (!code_) {
        // The front end accepted the pattern, so this is a limit of PCRE2's (a pattern too large
        // once its repeats are expanded, for instance); its offset would point into our
        // translation, not into the user's pattern.
        throw RegexError("invalid regular expression \"" + printable_pattern(pattern) +
                         "\": " + pcre2_message(error_code));
    }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::jit_compiled() const { return jit_->code.load(std::memory_order_acquire) != nullptr; }

std::size_t Regex::memory_size() const {
    auto info = [](const pcre2_code* code, std::uint32_t what) {
        std::size_t size = 0;
        pcre2_pattern_info(code, what, &size);
        return size;
    };
    std::size_t size = sizeof(Regex) + sizeof(LazyJit) + source_.capacity() +
                       info(code_.get(), PCRE2_INFO_SIZE);
    if (const pcre2_code* jit = jit_->code.load(std::memory_order_acquire)) {
        size += info(jit, PCRE2_INFO_SIZE) + info(jit, PCRE2_INFO_JITSIZE);
    }
    return size;
}

const pcre2_code* Regex::code_for_search(std::size_t bytes) const {
    LazyJit& jit = *jit_;
    if (const pcre2_code* compiled = jit.code.load(std::memory_order_acquire)) return compiled;
    if (jit.tried.load(std::memory_order_acquire)) return code_.get();
    std::size_t searched = jit.searched_bytes.load(std::memory_order_relaxed) + bytes;
    jit.searched_bytes.store(searched, std::memory_order_relaxed);
    // Without start optimizations the interpreter tries a match at every byte and runs 8 to
    // 10 times slower, so such a pattern is JIT-compiled (some 7 us) at once.
    bool worth_it = searched >= JIT_AFTER_BYTES || !start_optimized_;
    if (!worth_it && matcher_ != Matcher::jit) return code_.get();
    std::lock_guard<std::mutex> lock(jit.mutex);
    if (!jit.tried.load(std::memory_order_relaxed)) {
        jit.owned.reset(pcre2_code_copy(code_.get()));
        if (jit.owned && pcre2_jit_compile(jit.owned.get(), PCRE2_JIT_COMPLETE) == 0) {
            jit.code.store(jit.owned.get(), std::memory_order_release);
        }
        jit.tried.store(true, std::memory_order_release);
    }
    const pcre2_code* compiled = jit.code.load(std::memory_order_acquire);
    return compiled ? compiled : code_.get();
}

bool Regex::search(std::string_view text, std::size_t start, bool not_empty_at_start,
                   MatchEnvironment& environment, StepBudget* budget) const {
    const pcre2_code* code = code_for_search(text.size() - start);
    // PCRE2 10.42 refuses a null subject even when it is empty.
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data() ? text.data() : "");
    std::uint32_t options = not_empty_at_start ? PCRE2_NOTEMPTY_ATSTART : 0;
    pcre2_match_context* context = environment.context_for(text.size() - start, budget);
    pcre2_match_data* match_data = environment.match_data_for(group_count_);
    environment.last_match_ = match_data;
    environment.last_group_count_ = group_count_;
    int rc = budget && !budget->spend(StepBudget::PER_SEARCH)
                 ? PCRE2_ERROR_CALLOUT
                 : pcre2_match(code, subject, text.size(), start, options, match_data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // Long but not runaway: the interpreter keeps its backtracking on the heap.
        rc = pcre2_match(code, subject, text.size(), start, options | PCRE2_NO_JIT, match_data,
                         context);
    }
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    std::string reason;
    switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
        reason = "too much backtracking (the pattern's nested or overlapping repeats make it "
                 "try too many ways to match; rewrite them)";
        break;
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
        reason = "backtracking too deep for the engine's memory limit (" + pcre2_message(rc) + ")";
        break;
    case PCRE2_ERROR_CALLOUT:
        reason = "too much backtracking over the whole file (more than " +
                 std::to_string(budget ? budget->limit : 0) +
                 " steps, what one pattern may take for the file's texts; its nested or "
                 "overlapping repeats make it try too many ways to match; rewrite them)";
        break;
    case PCRE2_ERROR_NOMEMORY:
        throw std::bad_alloc();
    default:
        reason = pcre2_message(rc);
        break;
    }
    throw RegexError("regular expression \"" + printable_pattern(source_) +
                     "\" could not be matched against a text of " + std::to_string(text.size()) +
                     " bytes: " + reason);
}

namespace {

std::shared_ptr<const CharacterTables> tables_for(const std::locale& locale) {
    if (locale == std::locale::classic()) return nullptr;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    auto tables = std::make_shared<CharacterTables>();
    unsigned char* t = tables->bytes.data();
    auto is = [&](std::ctype_base::mask mask, unsigned c) {
        return ctype.is(mask, static_cast<char>(c));
    };
    for (unsigned c = 0; c < 256; ++c) {
        auto lower = static_cast<unsigned char>(ctype.tolower(static_cast<char>(c)));
        auto upper = static_cast<unsigned char>(ctype.toupper(static_cast<char>(c)));
        t[LCC_OFFSET + c] = lower;
        t[FCC_OFFSET + c] = is(std::ctype_base::lower, c) ? upper : lower;
        auto bit = [&](std::size_t offset) {
            t[CBITS_OFFSET + offset + c / 8] |= static_cast<unsigned char>(1u << (c & 7));
        };
        if (is(std::ctype_base::digit, c)) bit(CBIT_DIGIT);
        if (is(std::ctype_base::upper, c)) bit(CBIT_UPPER);
        if (is(std::ctype_base::lower, c)) bit(CBIT_LOWER);
        if (is_ascii_word(c)) bit(CBIT_WORD);
        if (is(std::ctype_base::space, c)) bit(CBIT_SPACE);
        if (is(std::ctype_base::xdigit, c)) bit(CBIT_XDIGIT);
        if (is(std::ctype_base::graph, c)) bit(CBIT_GRAPH);
        if (is(std::ctype_base::print, c)) bit(CBIT_PRINT);
        if (is(std::ctype_base::punct, c)) bit(CBIT_PUNCT);
        if (is(std::ctype_base::cntrl, c)) bit(CBIT_CNTRL);
        unsigned char type = 0;
        if (is(std::ctype_base::space, c)) type |= CTYPE_SPACE;
        if (is(std::ctype_base::alpha, c)) type |= CTYPE_LETTER;
        if (is(std::ctype_base::lower, c)) type |= CTYPE_LCLETTER;
        if (is(std::ctype_base::digit, c)) type |= CTYPE_DIGIT;
        if (is_ascii_word(c)) type |= CTYPE_WORD;
        t[CTYPES_OFFSET + c] = type;
    }
    return tables;
}

}  // namespace

}  // namespace modify_subs
