#include "pattern/prefilter.hpp"

#include <algorithm>

namespace modify_subs {

Prefilter::Prefilter(const std::vector<std::vector<std::string>>& factors, const CaseFold& fold)
    : fold_(fold), pattern_count_(factors.size()) {
    // Symbols: one per folded byte that occurs in some factor, 0 for every other byte. They
    // are numbered in byte order, so that literals sorted as bytes are sorted as symbols.
    std::array<bool, 256> used{};
    std::size_t total_length = 0;
    std::size_t literal_total = 0;
    for (const auto& strings : factors) {
        literal_total += strings.size();
        for (const std::string& literal : strings) {
            total_length += literal.size();
            for (char c : literal) used[fold_(static_cast<unsigned char>(c))] = true;
        }
    }
    std::array<std::uint16_t, 256> folded_symbol{};
    for (unsigned b = 0; b < 256; ++b) {
        if (used[b]) folded_symbol[b] = static_cast<std::uint16_t>(alphabet_++);
    }
    for (unsigned b = 0; b < 256; ++b) symbol_[b] = folded_symbol[fold_(static_cast<unsigned char>(b))];

    // Every factor folded into one buffer and sorted, so that the trie is built in one pass in
    // which each literal shares the path of its common prefix with the one before it.
    struct Factor {
        std::uint64_t head;  // the first 8 bytes, big-endian: most comparisons end here
        std::uint32_t offset;
        std::uint32_t size;
        std::uint32_t pattern;
    };
    std::string folded;
    folded.reserve(total_length);
    std::vector<Factor> sorted;
    sorted.reserve(literal_total);
    literal_begin_.reserve(literal_total + 1);
    literal_patterns_.reserve(literal_total);
    for (std::size_t p = 0; p < factors.size(); ++p) {
        if (factors[p].empty()) always_.push_back(static_cast<std::uint32_t>(p));
        for (const std::string& literal : factors[p]) {
            std::uint64_t head = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                head <<= 8;
                if (k < literal.size()) head |= fold_(static_cast<unsigned char>(literal[k]));
            }
            sorted.push_back(Factor{head, static_cast<std::uint32_t>(folded.size()),
                                    static_cast<std::uint32_t>(literal.size()),
                                    static_cast<std::uint32_t>(p)});
            for (char c : literal) folded += static_cast<char>(fold_(static_cast<unsigned char>(c)));
        }
    }
    auto text_of = [&folded](const Factor& f) { return std::string_view(folded).substr(f.offset, f.size); };
    std::sort(sorted.begin(), sorted.end(), [&](const Factor& a, const Factor& b) {
        if (a.head != b.head) return a.head < b.head;
        int order = text_of(a).compare(text_of(b));
        return order != 0 ? order < 0 : a.pattern < b.pattern;
    });

    // The trie (state 0 is the root). Children are made in ascending symbol order (symbols
    // follow byte order, and std::string_view compares bytes as unsigned), so grouping
    // the edges by parent keeps each state's children sorted.
    std::vector<Edge> edges;
    edges.reserve(total_length);
    literal_at_.reserve(total_length + 1);
    literal_at_.assign(1, -1);
    std::vector<std::uint32_t> path{0};  // path[d]: the state of the previous literal at depth d
    std::string_view previous;
    for (const Factor& factor : sorted) {
        std::string_view literal = text_of(factor);
        std::size_t common = 0;
        while (common < literal.size() && common < previous.size() && literal[common] == previous[common]) ++common;
        path.resize(common + 1);
        std::uint32_t state = path[common];
        for (std::size_t k = common; k < literal.size(); ++k) {
            auto child = static_cast<std::uint32_t>(literal_at_.size());
            edges.push_back(Edge{state, symbol_[static_cast<unsigned char>(literal[k])], child});
            literal_at_.push_back(-1);
            path.push_back(child);
            state = child;
        }
        previous = literal;
        // Equal literals are neighbours in the sorted order, so each literal's patterns are
        // one run of literal_patterns_, in ascending order.
        if (literal_at_[state] < 0) {
            literal_at_[state] = static_cast<std::int32_t>(literal_begin_.size());
            literal_begin_.push_back(static_cast<std::uint32_t>(literal_patterns_.size()));
        }
        if (literal_patterns_.size() == literal_begin_.back() || literal_patterns_.back() != factor.pattern) {
            literal_patterns_.push_back(factor.pattern);
        }
    }
    literal_count_ = literal_begin_.size();
    literal_begin_.push_back(static_cast<std::uint32_t>(literal_patterns_.size()));
    link_automaton(edges);
}

std::size_t Prefilter::memory_size() const {
    auto bytes = [](const auto& vector) { return vector.capacity() * sizeof(vector[0]); };
    return sizeof(Prefilter) + bytes(always_) + bytes(child_begin_) + bytes(edge_symbol_) +
           bytes(edge_child_) + bytes(failure_) + bytes(literal_at_) + bytes(output_link_) +
           bytes(first_output_) + bytes(literal_begin_) + bytes(literal_patterns_);
}

std::uint32_t Prefilter::child(std::uint32_t state, std::uint16_t symbol) const {
    auto first = edge_symbol_.begin() + child_begin_[state];
    auto last = edge_symbol_.begin() + child_begin_[state + 1];
    auto found = std::lower_bound(first, last, symbol);
    if (found == last || *found != symbol) return 0;  // the root is nobody's child
    return edge_child_[static_cast<std::size_t>(found - edge_symbol_.begin())];
}

void Prefilter::link_automaton(const std::vector<Edge>& edges) {
    const std::size_t states = literal_at_.size();
    child_begin_.assign(states + 1, 0);  // edges grouped by parent
    for (const Edge& edge : edges) ++child_begin_[edge.parent + 1];
    for (std::size_t state = 0; state < states; ++state) child_begin_[state + 1] += child_begin_[state];
    edge_symbol_.resize(edges.size());
    edge_child_.resize(edges.size());
    {
        std::vector<std::uint32_t> fill(child_begin_.begin(), child_begin_.end() - 1);
        for (const Edge& edge : edges) {
            std::uint32_t at = fill[edge.parent]++;
            edge_symbol_[at] = edge.symbol;
            edge_child_[at] = edge.child;
        }
    }

    // Breadth-first: each state learns its failure state (the longest proper suffix of its
    // path that is a trie path) and the nearest such suffix state that ends a literal.
    failure_.assign(states, 0);
    output_link_.assign(states, 0);
    // Most failure searches end at the root, and its full row answers them at once.
    std::vector<std::uint32_t> root_row(alphabet_, 0);
    for (std::uint32_t k = child_begin_[0]; k < child_begin_[1]; ++k) {
        root_row[edge_symbol_[k]] = edge_child_[k];
    }
    auto child_or_root = [&](std::uint32_t state, std::uint16_t symbol) {
        return state == 0 ? root_row[symbol] : child(state, symbol);
    };
    std::vector<std::uint32_t> queue;
    queue.reserve(states);
    for (std::uint32_t k = child_begin_[0]; k < child_begin_[1]; ++k) queue.push_back(edge_child_[k]);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        std::uint32_t state = queue[head];
        for (std::uint32_t k = child_begin_[state]; k < child_begin_[state + 1]; ++k) {
            std::uint32_t next = edge_child_[k];
            std::uint32_t f = failure_[state];
            std::uint32_t target = child_or_root(f, edge_symbol_[k]);
            while (target == 0 && f != 0) {
                f = failure_[f];
                target = child_or_root(f, edge_symbol_[k]);
            }
            failure_[next] = target;
            output_link_[next] = literal_at_[target] >= 0 ? target : output_link_[target];
            queue.push_back(next);
        }
    }

    // The scan asks of every state it enters whether some literal ends there: one load.
    first_output_.resize(states);
    for (std::size_t state = 0; state < states; ++state) {
        first_output_[state] = literal_at_[state] >= 0 ? static_cast<std::uint32_t>(state) : output_link_[state];
    }
}

Prefilter::Scan::Scan(const Prefilter& prefilter)
    : prefilter_(&prefilter),
      row_of_(prefilter.literal_at_.size(), NO_ROW),
      scan_row_(prefilter.literal_at_.size(), SLOW_STATE),
      seen_in_scan_(prefilter.literal_count_, 0) {
    make_row(0);
}

std::uint32_t Prefilter::Scan::make_row(std::uint32_t state) {
    const Prefilter& p = *prefilter_;
    const std::size_t alphabet = p.alphabet_;
    // The failure states' rows first, shallowest first: each row starts as a copy of its
    // failure state's, which is complete.
    std::vector<std::uint32_t>& chain = row_chain_;
    chain.clear();
    for (std::uint32_t s = state; row_of_[s] == NO_ROW; s = p.failure_[s]) {
        chain.push_back(s);
        if (s == 0) break;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::uint32_t s = *it;
        auto offset = static_cast<std::uint32_t>(next_.size());
        next_.resize(next_.size() + alphabet, 0);
        if (s != 0) {
            std::uint32_t from = row_of_[p.failure_[s]];
            std::copy_n(next_.begin() + from, alphabet, next_.begin() + offset);
        }
        for (std::uint32_t k = p.child_begin_[s]; k < p.child_begin_[s + 1]; ++k) {
            next_[offset + p.edge_symbol_[k]] = p.edge_child_[k];
        }
        row_of_[s] = offset;
        // A state where some literal ends stays SLOW_STATE: the scan must stop there to report it.
        if (p.literal_at_[s] < 0 && p.output_link_[s] == 0) scan_row_[s] = offset;
    }
    return row_of_[state];
}

std::uint32_t Prefilter::Scan::enter(std::uint32_t state, std::vector<std::uint32_t>& candidates) {
    const Prefilter& p = *prefilter_;
    std::uint32_t row = row_of_[state];
    if (row == NO_ROW) row = make_row(state);
    for (std::uint32_t s = p.first_output_[state]; s != 0; s = p.output_link_[s]) {
        // A literal seen before had this same chain of shorter suffixes walked then.
        auto id = static_cast<std::size_t>(p.literal_at_[s]);
        if (seen_in_scan_[id] == scan_) break;
        seen_in_scan_[id] = scan_;
        candidates.insert(candidates.end(), p.literal_patterns_.begin() + p.literal_begin_[id],
                          p.literal_patterns_.begin() + p.literal_begin_[id + 1]);
    }
    return row;
}

void Prefilter::Scan::find_candidates(std::string_view text, std::vector<std::uint32_t>& candidates) {
    const Prefilter& p = *prefilter_;
    candidates.assign(p.always_.begin(), p.always_.end());
    if (p.literal_count_ == 0) return;
    if (++scan_ == 0) {  // the counter wrapped: forget every earlier scan
        std::fill(seen_in_scan_.begin(), seen_in_scan_.end(), 0);
        scan_ = 1;
    }
    // Nearly every byte leads to a state whose row is made and where no literal ends: two
    // loads. The rest go through enter(), which may grow next_.
    std::uint32_t row = row_of_[0];
    const std::uint32_t* next = next_.data();
    const std::uint32_t* scan_row = scan_row_.data();
    const std::uint16_t* symbol = p.symbol_.data();
    for (char c : text) {
        std::uint32_t state = next[row + symbol[static_cast<unsigned char>(c)]];
        row = scan_row[state];
        if (row == SLOW_STATE) {
            row = enter(state, candidates);
            next = next_.data();
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
}

}  // namespace modify_subs
