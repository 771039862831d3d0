// The main game's collection list, scenario list and scene chart files, written from plain
// descriptions (stored texts bit-inverted, their terminators 0). Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace p0_lists_build {

// Writes at an offset, lowest byte first, and grows the string with zeros when the field reaches
// past its end. Passing the current size as the offset therefore appends.
inline void put(std::string& s, size_t at, uint64_t v, int bytes) {
    if (s.size() < at + bytes) s.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; i++) s[at + i] = (char)(v >> (8 * i));
}
// Adds no terminator: callers append a 0 or leave zero bytes behind the text in a fixed field.
inline std::string inverted(const std::string& text) {
    std::string out;
    for (char c : text) out += (char)~c;
    return out;
}

// Takes 20 bytes in the file; the depth is at 4 and sx and sy at 10 and 12, with the bytes between
// and after them zero.
struct Strip {
    int16_t x, y, depth, sx, sy;
};
struct CollectionEntry {
    int32_t flag;     // unlock flag 2000 + flag, seen flag 2600 + flag
    uint16_t key;     // the scenario key whose name the info line shows
    int16_t picture;  // 0: none
    std::vector<Strip> strips;
    std::string title;
    std::vector<std::string> lines;
};

// Each entry is a 72-byte head, its strips, then its lines. For two entries the directory ends at
// 20, where the first head starts; with one strip, that entry's lines begin at 20 + 72 + 20 = 112.
inline std::string collection(const std::vector<CollectionEntry>& entries) {
    std::string out;
    put(out, 0, entries.size(), 4);
    // Reserves the directory before any entry is added, so that out.size() in the loop is the
    // place of the next entry.
    out.resize(4 + 8 * entries.size(), '\0');
    for (size_t i = 0; i < entries.size(); i++) {
        const CollectionEntry& e = entries[i];
        const size_t at = out.size();
        put(out, 4 + 8 * i, (uint32_t)e.flag, 4);
        put(out, 8 + 8 * i, at, 4);
        put(out, at, e.key, 2);
        put(out, at + 2, (uint16_t)e.picture, 2);
        put(out, at + 4, e.strips.size(), 2);
        put(out, at + 6, e.lines.size(), 2);
        // Completes the head with zeros, which leaves a 64-byte title field from byte 8 on.
        out.resize(at + 72, '\0');
        // At most 63 bytes, not characters, so that a zero always remains in the field as
        // terminator.
        const std::string t = inverted(e.title.substr(0, 63));
        // Replaces as many bytes as it inserts, so nothing behind the title moves.
        out.replace(at + 8, t.size(), t);
        for (const Strip& s : e.strips) {
            const size_t p = out.size();
            out.resize(p + 20, '\0');
            put(out, p, (uint16_t)s.x, 2);
            put(out, p + 2, (uint16_t)s.y, 2);
            put(out, p + 4, (uint16_t)s.depth, 2);
            put(out, p + 10, (uint16_t)s.sx, 2);
            put(out, p + 12, (uint16_t)s.sy, 2);
        }
        // Lines vary in length and have no offsets; a reader steps over the terminators,
        // e.lines.size() times.
        for (const std::string& line : e.lines) out += inverted(line) + '\0';
    }
    return out;
}

struct ScenarioEntry {
    std::string name, subtitle;   // at most 32 and 16 bytes
    uint32_t start_id;
    int32_t first_id, last_id;
    uint16_t min_flags, grade_flag;
    int8_t picture;
    uint8_t grade_var, key, hidden;
    std::vector<uint16_t> required, excluded;
};

// Each entry is 72 bytes and two more per flag: three required and one excluded make 80. The
// directory holds one offset per entry, counted from the start of the file.
inline std::string scenarios(const std::vector<ScenarioEntry>& entries) {
    std::string out;
    put(out, 0, entries.size(), 4);
    out.resize(4 + 4 * entries.size(), '\0');
    for (size_t k = 0; k < entries.size(); k++) {
        const ScenarioEntry& e = entries[k];
        const size_t at = out.size();
        put(out, 4 + 4 * k, at, 4);
        out.resize(at + 72, '\0');
        // Both texts may fill their fields completely. A name of 32 bytes has no terminator, and
        // the subtitle follows directly at 32, so a reader must stop at the field's width.
        const std::string name = inverted(e.name.substr(0, 32)), sub = inverted(e.subtitle.substr(0, 16));
        out.replace(at, name.size(), name);
        out.replace(at + 32, sub.size(), sub);
        put(out, at + 48, e.start_id, 4);
        put(out, at + 52, (uint32_t)e.first_id, 4);
        put(out, at + 56, (uint32_t)e.last_id, 4);
        put(out, at + 60, e.min_flags, 2);
        put(out, at + 62, e.grade_flag, 2);
        out[at + 66] = (char)e.picture;
        out[at + 67] = (char)e.grade_var;
        out[at + 68] = (char)e.key;
        out[at + 69] = (char)e.hidden;
        // The flag counts are single bytes, so each list holds at most 255 flags; the required
        // ones come first.
        out[at + 70] = (char)e.required.size();
        out[at + 71] = (char)e.excluded.size();
        for (uint16_t f : e.required) put(out, out.size(), f, 2);
        for (uint16_t f : e.excluded) put(out, out.size(), f, 2);
    }
    return out;
}

struct ChartNode {
    uint16_t id;
    int16_t x, y;
    uint16_t depth, width, height;
    int16_t src[4];   // left, top, right, bottom (halved texels)
    uint16_t flag, kind;
    std::vector<int32_t> a, b;
};

// The tag is copied as exactly four characters and needs no terminator. There is no offset table:
// a reader finds the next node by adding 32 + 4 * (a + b) bytes, so two ids in a and one in b make
// a record of 44.
inline std::string chart(const char tag[4], int32_t focus_x, const std::vector<ChartNode>& nodes) {
    std::string out(tag, 4);
    put(out, 4, nodes.size(), 4);
    // Fixes the header at 28 bytes, where the first node starts; what lies outside the tag, the
    // count and focus_x stays zero.
    out.resize(28, '\0');
    put(out, 20, (uint32_t)focus_x, 4);
    for (const ChartNode& n : nodes) {
        const size_t at = out.size();
        out.resize(at + 32, '\0');
        put(out, at, n.id, 2);
        put(out, at + 2, (uint16_t)n.x, 2);
        put(out, at + 4, (uint16_t)n.y, 2);
        put(out, at + 6, n.depth, 2);
        put(out, at + 8, n.width, 2);
        put(out, at + 10, n.height, 2);
        for (int k = 0; k < 4; k++) put(out, at + 12 + 2 * k, (uint16_t)n.src[k], 2);
        put(out, at + 20, n.flag, 2);
        put(out, at + 22, n.a.size(), 2);
        put(out, at + 24, n.b.size(), 2);
        put(out, at + 26, n.kind, 2);
        for (int32_t id : n.a) put(out, out.size(), (uint32_t)id, 4);
        for (int32_t id : n.b) put(out, out.size(), (uint32_t)id, 4);
    }
    return out;
}

}  // namespace p0_lists_build
