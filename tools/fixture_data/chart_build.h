// A builder of Engine C's chart data blocks from records: the page directory, then each page's head
// and offset table followed by its objects, labels, texts, menus and captions (texts stored
// inverted). Header-only; the fixture builder and the tests use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace chart_build {

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v at offset at, lowest first, so 544 in two bytes becomes 0x20, 0x02.
// The block grows, zero-filled, when the write passes its end and otherwise keeps its size, so one
// call serves both to append and to fill in an offset reserved earlier.
inline void put(Bytes& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    for (int k = 0; k < n; k++) b[at + k] = (uint8_t)(v >> (8 * k));
}
inline void append(Bytes& b, uint64_t v, int n) { put(b, b.size(), v, n); }
// The closing zero is stored plain: 'A' (0x41) becomes 0xBE, and a 0xFF byte in the text would
// become a zero like the terminator.
inline void append_inverted(Bytes& b, const std::string& s) {
    for (char c : s) b.push_back((uint8_t)~(uint8_t)c);
    b.push_back(0);
}

struct Obj {
    int16_t part = 300, image = 1, x = 0, y = 0, depth = 0, w = 10, h = 10;
    uint8_t on_map = 1, caption = 0;
    std::vector<uint16_t> require{}, forbid{};
    uint8_t mirror_x = 0, mirror_y = 0;
};
struct Label {
    int16_t x = 0, y = 0, depth = 0;
    uint8_t key = 0, style = 0, menu = 0, on_map = 1;
    std::vector<uint16_t> require{}, forbid{};
};
struct Text {
    uint16_t key = 0;
    std::vector<std::string> lines;
};
struct Item {
    uint16_t flag = 0;
    std::string text = "item";
    uint8_t mark_first = 0, mark_second = 0;
};
struct Menu {
    uint8_t key = 0;
    std::vector<Item> items;
};
struct Caption {
    uint16_t key = 0;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
};
// Each list's size goes into one byte of the page head, so a list may hold at most 255 records.
struct Page {
    int32_t id = 0;
    uint16_t w = 960, h = 544, flag_first = 1, flag_last = 0;
    std::vector<Obj> objects;
    std::vector<Label> labels;
    std::vector<Text> texts;
    std::vector<Menu> menus;
    std::vector<Caption> captions;
};

// The two lists run on without a separator; the count bytes the caller writes just before them
// tell where the first ends.
inline void flags(Bytes& r, const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    for (uint16_t f : a) append(r, f, 2);
    for (uint16_t f : b) append(r, f, 2);
}

// The block: the directory, then each page's head and offset table followed by its records;
// aligned, each page and record at a multiple of four bytes, as the game's files lay them out for
// the reader that reads them in place.
inline Bytes chart(const std::vector<Page>& pages, bool aligned = false) {
    Bytes b;
    append(b, pages.size(), 4);
    // The zero holds the place of the page's offset, unknown until the page is reached.
    for (size_t k = 0; k < pages.size(); k++) append(b, (uint32_t)pages[k].id, 4), append(b, 0, 4);
    for (size_t k = 0; k < pages.size(); k++) {
        const Page& p = pages[k];
        if (aligned) b.resize((b.size() + 3) & ~(size_t)3);
        // Entry k starts at 4 + 8 * k and its offset follows the id, so page 1's lands at byte 16.
        // Padding comes first, or the offset would point at it.
        put(b, 8 + 8 * k, b.size(), 4);
        append(b, p.w, 2), append(b, p.h, 2), append(b, p.flag_first, 2), append(b, p.flag_last, 2);
        const size_t n[5] = {p.objects.size(), p.labels.size(), p.texts.size(), p.menus.size(), p.captions.size()};
        for (size_t c : n) b.push_back((uint8_t)c);
        append(b, 0, 3);
        const size_t table = b.size();
        // The whole table is reserved before any record is appended, because records follow it
        // directly.
        b.resize(table + 4 * (n[0] + n[1] + n[2] + n[3] + n[4]));
        // Runs on across all five kinds: with two objects, the first label is entry 2.
        size_t e = 0;
        // Offsets count from the start of the block, not of the page.
        auto record = [&](const Bytes& r) {
            if (aligned) b.resize((b.size() + 3) & ~(size_t)3);
            put(b, table + 4 * e++, b.size(), 4);
            b.insert(b.end(), r.begin(), r.end());
        };
        for (const Obj& o : p.objects) {
            Bytes r;
            for (int16_t v : {o.part, o.image, o.x, o.y, o.depth, o.w, o.h}) append(r, (uint16_t)v, 2);
            append(r, 0, 8), r.push_back(o.mirror_x), r.push_back(o.mirror_y), append(r, 0, 2);
            r.push_back(o.on_map), r.push_back(o.caption);
            r.push_back((uint8_t)o.require.size()), r.push_back((uint8_t)o.forbid.size());
            // The flags start at byte 30 of an object's record, after its fixed fields.
            flags(r, o.require, o.forbid);
            record(r);
        }
        for (const Label& l : p.labels) {
            Bytes r;
            append(r, 0, 2);
            for (int16_t v : {l.x, l.y, l.depth}) append(r, (uint16_t)v, 2);
            r.push_back(l.key), r.push_back(l.style);
            r.push_back((uint8_t)l.require.size()), r.push_back((uint8_t)l.forbid.size());
            r.push_back(l.menu), r.push_back(l.on_map);
            flags(r, l.require, l.forbid);
            record(r);
        }
        for (const Text& t : p.texts) {
            Bytes r;
            append(r, t.key, 2), append(r, t.lines.size(), 2);
            for (const std::string& s : t.lines) append_inverted(r, s);
            record(r);
        }
        for (const Menu& m : p.menus) {
            // Items are 50 bytes apart, and the menu's key and count sit in the first four bytes
            // of item 0's stretch; an empty menu still gets one stretch to hold them.
            Bytes r(50 * std::max<size_t>(1, m.items.size()), 0);
            r[0] = m.key, r[1] = (uint8_t)m.items.size();
            for (size_t i = 0; i < m.items.size(); i++) {
                put(r, 50 * i + 4, m.items[i].flag, 2);
                r[50 * i + 6] = m.items[i].mark_first, r[50 * i + 7] = m.items[i].mark_second;
                // At most 41 bytes are kept, at 8 to 48 of the item, so byte 49 stays zero and
                // ends even a full text.
                for (size_t c = 0; c < m.items[i].text.size() && c < 41; c++)
                    r[50 * i + 8 + c] = (uint8_t)~(uint8_t)m.items[i].text[c];
            }
            record(r);
        }
        for (const Caption& c : p.captions) {
            Bytes r;
            append(r, c.key, 2), append(r, c.pairs.size(), 2);
            for (auto [f, t] : c.pairs) append(r, f, 2), append(r, t, 2);
            record(r);
        }
    }
    return b;
}

}  // namespace chart_build
