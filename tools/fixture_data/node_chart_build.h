// A builder of Engine C's node-chart files from records: a 20-byte header with the node count at
// byte 4, the table of node offsets, then each 376-byte node record followed by its marks. Slot 0
// is the empty node (a node's id is its own index, and id 0 marks an empty slot). Header-only; the
// fixture builder and the tests use it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace node_chart_build {

using Bytes = std::vector<uint8_t>;

inline void put(Bytes& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    for (int k = 0; k < n; k++) b[at + k] = (uint8_t)(v >> (8 * k));
}
inline void put_text(Bytes& b, size_t at, const std::string& s, size_t field) {
    for (size_t k = 0; k < s.size() && k + 1 < field; k++) b[at + k] = (uint8_t)s[k];
}

struct Link {
    uint16_t target = 0, flag = 0;
    int16_t style = 0;
};
struct Node {
    int16_t id = 0;   // 0: an empty slot
    uint16_t sprite = 0;
    int16_t cell_x = 0, cell_y = 0;
    uint16_t width = 24, height = 24;
    uint16_t seen_flag = 0, state3_flag = 0, state2_flag = 0;
    uint32_t event_id = 0;
    std::string title{};
    std::array<std::string, 3> lines{};
    std::string footer{};
    std::vector<uint32_t> marks_a{}, marks_b{};
    Link links[4]{};
};

constexpr size_t kHeader = 20, kNodeSize = 376;

// The nodes in order, each record right after the one before.
inline Bytes file(const std::vector<Node>& nodes) {
    Bytes b(kHeader + 4 * nodes.size(), 0);
    memcpy(b.data(), "NCH1", 4);
    put(b, 4, nodes.size(), 4);
    for (size_t i = 0; i < nodes.size(); i++) {
        const Node& n = nodes[i];
        const size_t at = b.size();
        put(b, kHeader + 4 * i, at, 4);
        b.resize(at + kNodeSize + 4 * (n.marks_a.size() + n.marks_b.size()), 0);
        put(b, at + 0, (uint16_t)n.id, 2);
        put(b, at + 2, n.sprite, 2);
        put(b, at + 4, (uint16_t)n.cell_x, 2);
        put(b, at + 6, (uint16_t)n.cell_y, 2);
        put(b, at + 10, n.width, 2);
        put(b, at + 12, n.height, 2);
        put(b, at + 14, n.seen_flag, 2);
        put(b, at + 16, n.state3_flag, 2);
        put(b, at + 18, n.state2_flag, 2);
        put(b, at + 36, n.event_id, 4);
        put_text(b, at + 44, n.title, 32);
        for (int k = 0; k < 3; k++) put_text(b, at + 76 + 64 * k, n.lines[k], 64);
        put_text(b, at + 268, n.footer, 64);
        put(b, at + 332, n.marks_a.size(), 2);
        put(b, at + 334, n.marks_b.size(), 2);
        for (int k = 0; k < 4; k++) {
            put(b, at + 336 + 8 * k, n.links[k].target, 2);
            put(b, at + 338 + 8 * k, n.links[k].flag, 2);
            put(b, at + 340 + 8 * k, (uint16_t)n.links[k].style, 2);
        }
        size_t m = at + kNodeSize;
        for (uint32_t v : n.marks_a) put(b, m, v, 4), m += 4;
        for (uint32_t v : n.marks_b) put(b, m, v, 4), m += 4;
    }
    return b;
}

}  // namespace node_chart_build
