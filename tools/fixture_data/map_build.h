// The main game's map data blob and map layout file, written from plain descriptions: the blob's
// directory, map records with their offset tables, sprites, points, bit-inverted messages and menu
// entries and message lists; the layout file's seven sections of tagged records. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace map_build {

struct Sprite {
    int16_t sprite_id, image, x, y, z, w, h, left, top, right, bottom;
    uint8_t placement, menu;
    std::vector<uint16_t> need, veto;
};
// Stored as 14 bytes by point(), plus two for each flag in need and veto; the flag counts take one
// byte each, so neither list may pass 255.
struct Point {
    int16_t x, y, enabled;
    uint8_t point_id, menu, zoomed;
    std::vector<uint16_t> need, veto;
};
struct Message {
    uint16_t id;
    std::vector<std::string> lines;
};
struct Menu {
    uint8_t id;
    std::vector<std::pair<uint16_t, std::string>> entries;   // flag, text
};
struct List {
    uint16_t id;
    std::vector<std::pair<uint16_t, uint16_t>> entries;      // flag, message id
};
struct Map {
    int32_t id;
    uint16_t width, height, menu_flag_first, menu_flag_last;
    std::vector<Sprite> sprites;
    std::vector<Point> points;
    std::vector<Message> messages;
    std::vector<Menu> menus;
    std::vector<List> lists;
};

// Appends the low bytes of v, lowest first: put(s, 0x1234, 2) adds 34 12. Higher bytes are dropped
// silently, so the value has to fit the width.
inline void put(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s += (char)(v >> (8 * i) & 0xFF);
}
// Overwrites four bytes in place, lowest first, without growing the string, so the slot must have
// been reserved already.
inline void set32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i) & 0xFF);
}
// Complements each byte ('A', 0x41, becomes 0xBE) but appends the terminator as a plain 0. A text
// byte of 0xFF would turn into 0 and look like the end; UTF-8 has no such byte.
inline std::string inverted(const std::string& text) {
    std::string out;
    for (char c : text) out += (char)~c;
    return out + '\0';
}
// Writes no counts of its own: the calling record stores both sizes, and these tell where need
// stops and veto starts.
inline void flags(std::string& s, const std::vector<uint16_t>& need, const std::vector<uint16_t>& veto) {
    for (uint16_t f : need) put(s, f, 2);
    for (uint16_t f : veto) put(s, f, 2);
}

// 28 fixed bytes: eleven 16-bit values, a zero word, then placement, menu and the two flag counts
// at 26 and 27. The flags start at 28.
inline std::string sprite(const Sprite& p) {
    std::string s;
    for (int16_t v : {p.sprite_id, p.image, p.x, p.y, p.z, p.w, p.h, p.left, p.top, p.right, p.bottom}) put(s, (uint16_t)v, 2);
    put(s, 0, 2);
    s += (char)p.placement, s += (char)p.menu, s += (char)p.need.size(), s += (char)p.veto.size();
    flags(s, p.need, p.veto);
    return s;
}
// Unlike in a sprite, the flag counts (bytes 10 and 11) come before menu and zoomed, so the flags
// start at 14.
inline std::string point(const Point& p) {
    std::string s;
    for (int16_t v : {int16_t(0), p.x, p.y, p.enabled}) put(s, (uint16_t)v, 2);
    s += (char)p.point_id, s += '\0', s += (char)p.need.size(), s += (char)p.veto.size();
    s += (char)p.menu, s += (char)p.zoomed;
    flags(s, p.need, p.veto);
    return s;
}
// The lines have no offsets; each one starts after the terminator of the line before, and the
// count in the header says how many to read.
inline std::string message(const Message& m) {
    std::string s;
    put(s, m.id, 2), put(s, m.lines.size(), 2);
    for (const std::string& l : m.lines) s += inverted(l);
    return s;
}
inline std::string menu(const Menu& m) {
    std::string s;
    s += (char)m.id, s += (char)m.entries.size(), put(s, 0, 2);
    for (const auto& [flag, text] : m.entries) {
        std::string e;
        put(e, flag, 2);
        e += inverted(text);
        // Entries have a fixed stride of 48 bytes: 2 of flag, the text and its terminator. A text
        // of up to 45 bytes keeps its terminator; the resize cuts a longer one.
        e.resize(48, '\0');
        s += e;
    }
    return s;
}
inline std::string list(const List& l) {
    std::string s;
    put(s, l.id, 2), put(s, l.entries.size(), 2);
    for (const auto& [flag, id] : l.entries) put(s, flag, 2), put(s, id, 2);
    return s;
}

// The blob: directory, then each map's record followed by its records.
inline std::string blob(const std::vector<Map>& maps) {
    // Offsets in the blob count from its first byte. With two maps the directory takes 4 + 2 * 8 =
    // 20 bytes, so the first map record starts at 20 and its offset table at 36.
    std::string s;
    put(s, maps.size(), 4);
    for (const Map& m : maps) put(s, (uint32_t)m.id, 4), put(s, 0, 4);
    for (size_t k = 0; k < maps.size(); k++) {
        const Map& m = maps[k];
        // The map's position is known only now, so the zero put after its id in the directory is
        // filled in here; for k = 1 that slot is at 16.
        set32(s, 4 + 8 * k + 4, (uint32_t)s.size());
        for (uint16_t v : {m.width, m.height, m.menu_flag_first, m.menu_flag_last}) put(s, v, 2);
        // One byte per count, so a map holds at most 255 records of a kind. The order must match
        // the order in which the records are pushed below, since one offset table serves all five
        // kinds.
        for (size_t n : {m.sprites.size(), m.points.size(), m.messages.size(), m.menus.size(), m.lists.size()}) s += (char)n;
        s.append(3, '\0');
        std::vector<std::string> records;
        for (const Sprite& p : m.sprites) records.push_back(sprite(p));
        for (const Point& p : m.points) records.push_back(point(p));
        for (const Message& p : m.messages) records.push_back(message(p));
        for (const Menu& p : m.menus) records.push_back(menu(p));
        for (const List& p : m.lists) records.push_back(list(p));
        const size_t table = s.size();
        // The whole table is reserved before the first record is added, because the records vary
        // in length and their offsets emerge one by one.
        s.append(4 * records.size(), '\0');
        for (size_t i = 0; i < records.size(); i++) {
            set32(s, table + 4 * i, (uint32_t)s.size());
            s += records[i];
        }
    }
    return s;
}

// A layout record: its tag and words.
struct Record {
    std::string tag;   // four characters
    std::vector<uint32_t> words;
};

// Seven sections (missing ones are empty); end ends each section.
inline std::string layout(const std::vector<std::vector<Record>>& sections, const std::string& end) {
    // 56 bytes are seven directory entries of 8: section number, then offset from the start of the
    // file. Sections past the seventh are not written.
    std::string s(56, '\0');
    for (int k = 0; k < 7; k++) {
        set32(s, 8 * k, (uint32_t)k);
        set32(s, 8 * k + 4, (uint32_t)s.size());
        if (k < (int)sections.size())
            for (const Record& r : sections[k]) {
                // A longer tag is cut to four characters, but a shorter one is not padded and
                // would shift the words after it.
                s += r.tag.substr(0, 4);
                for (uint32_t w : r.words) put(s, w, 4);
            }
        // Written for an empty section too, so its offset still leads to an end mark.
        s += end;
    }
    return s;
}

}  // namespace map_build
