// The effect-file writer of the fixture data: a small text form made into the game's effect file
// (64-byte header, index of 32-byte entries, records, image blocks, a relocation area), with the
// offsets of what it wrote so that tests can break one field. Header-only; written apart from the
// game's reader.
//
// One directive per line; '#' starts a comment; names are at most 8 characters (the record keys);
// a reference is an object's name or "-" for none.
//   effect NAME [CHILD,CHILD,...]                 a definition with its child references
//   clip ID [ROOT [SLOTS]]                        a clip of the definition above (ids ascending)
//   key FRAME KIND [REPEAT [LABEL]]               a timeline key of the clip above
//   node NAME CHILD SIBLING                       a node of the definition above ("-": unnamed;
//                                                 node indices, -1 for none); without nodes a
//                                                 definition has one empty node
//   nkey START ASSET LAYER X Y W H [QUAD [KIND [TRIGGER [SELECTOR [GRID]]]]]
//                                                 a key of the node above: white corners, easing
//                                                 and mode inherited, GRID -1 (none) by default;
//                                                 KIND 0 draws plainly, other kinds but 7 (a
//                                                 group) give the item a stencil test of its own
//   nrect TX TY TW TH AX AY                       the image rectangle of the key above, in texels,
//                                                 and the point of it that lands on the node
//   nflags BITS                                   the flags byte of the key above (0x10: it takes
//                                                 the tint, and draws with the tinting programs)
//   ncolour R G B A                               the four corner colours of the key above (0 to 1)
//   nadd BYTE                                     the additive byte of the key above (1: adds)
//   nease KIND                                    the easing of the key above toward the next
//                                                 (0 and 1: it holds; 2 and on: curves)
//   nblend MODE                                   the blend mode of the key above (5, the
//                                                 default: inherited; 1: alpha-blended)
//   particles ITEM SHAPE RATE LIFE SPEED W H R G B A
//                                                 item ITEM of the item set above as a particle
//                                                 layer: its shape (0 rectangle W x H, 1 an arc of
//                                                 radius W, 2 a point), particles a second, their
//                                                 life in seconds, their speed in any direction,
//                                                 their colour; it spawns from its start for good
//   grid COLUMNS ROWS [R G B A R G B A]           a colour grid of the definition above; point p
//                                                 has the colour (p / 64, 1 - p / 64, 0.5, 1), or
//                                                 with two colours (0 to 1) the first in its left
//                                                 column, blending to the second in its right one
//   itemset NAME COUNT [REF,REF,...]              COUNT items; item i refers to REF i (none after them)
//   reflist NAME REF,REF,...
//   programset NAME LEVEL ROW MASK
//   texts NAME V1 V2 V3                           a text table; its records follow:
//   text VALUE S1|S2|S3|S4|S5
//   image NAME file PICTURE W H                   a whole image file (picture bytes as given)
//   image NAME rgba PICTURE W H [packed]          32-bit texels, stored plainly or in a ZRCMP container
//   image NAME indexed PICTURE W H ENTRIES        an 8-bit image: ENTRIES x 4 palette bytes, then texels
// Objects are numbered in the order of the records, program sets left out, then the images.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/pkg_build/zrcmp_build.h"

namespace effect_build {

struct Built {
    std::string bytes;
    std::vector<uint32_t> records;   // offset of each record, in index order
    std::vector<uint32_t> blocks;    // offset of each image block, in index order
    std::map<std::string, int32_t> objects;   // name to object index
};

inline void put(std::string& s, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + i] = (char)(v >> (8 * i));
}
inline void put_f32(std::string& s, size_t at, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    put(s, at, v, 4);
}
inline uint64_t key(const std::string& name) {
    uint64_t k = 0;
    for (size_t i = 0; i < name.size() && i < 8; i++) k |= (uint64_t)(uint8_t)name[i] << (8 * i);
    return k;
}
inline std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}
inline void align(std::string& s, size_t unit) { s.resize((s.size() + unit - 1) / unit * unit, '\0'); }

constexpr uint32_t kItemBytes = 896;

inline Built build(const std::string& text, const std::map<std::string, std::string>& pictures) {
    struct Record {
        uint32_t kind;
        std::string name;
        std::vector<std::string> refs;
        uint32_t count = 0;
        uint32_t level = 0, row = 0, mask = 0;
        uint32_t values[3] = {};
        std::vector<std::pair<uint64_t, std::vector<std::string>>> texts;
        struct Clip {
            uint32_t id, root, slots;
            std::vector<std::array<int64_t, 4>> keys;   // frame, kind, repeat, label
        };
        std::vector<Clip> clips;
        struct NodeKey {
            uint32_t start;
            std::string asset;
            int32_t layer;
            float x, y, w, h;
            uint32_t quad, kind;
            int32_t trigger;
            float selector;
            int32_t grid;
            bool has_rect = false;
            float rect[6] = {};   // texel x, y, width, height, anchor x, y
            uint32_t flags = 0;
            float colour[4] = {1, 1, 1, 1};
            uint32_t ease = 0;
            uint32_t additive = 0;
            uint32_t blend = 5;
        };
        struct Layer {
            uint32_t item, shape;
            float rate, life, speed, w, h;
            float colour[4];
        };
        std::vector<Layer> layers;
        struct Node {
            std::string name;
            int32_t child, sibling;
            std::vector<NodeKey> keys;
        };
        std::vector<Node> nodes;
        struct Grid {
            int32_t columns, rows;
            bool coloured;
            float left[4], right[4];
        };
        std::vector<Grid> grids;
    };
    struct Image {
        std::string name, kind, picture;
        uint32_t w = 0, h = 0, entries = 0;
        bool packed = false;
    };
    std::vector<Record> records;
    std::vector<Image> images;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error("effect_build: line " + std::to_string(number) + ": " + why);
    };
    while (std::getline(in, line)) {
        number++;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string what, name;
        if (!(words >> what)) continue;
        if (what == "text") {
            if (records.empty() || records.back().kind != 5) fail("a text outside a text table");
            uint64_t value = 0;
            std::string rest;
            words >> value;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            std::vector<std::string> s = split(rest, '|');
            if (s.size() != 5) fail("a text needs five strings");
            records.back().texts.push_back({value, s});
            continue;
        }
        if (what == "grid") {
            if (records.empty() || records.back().kind != 2) fail("a grid outside an effect");
            Record::Grid g = {0, 0, false, {}, {}};
            if (!(words >> g.columns >> g.rows)) fail("a grid's columns and rows");
            if (words >> g.left[0]) {
                g.coloured = true;
                for (float* v : {&g.left[1], &g.left[2], &g.left[3], &g.right[0], &g.right[1], &g.right[2],
                                 &g.right[3]})
                    if (!(words >> *v)) fail("a grid's two colours");
            }
            records.back().grids.push_back(g);
            continue;
        }
        if (what == "particles") {
            if (records.empty() || records.back().kind != 3) fail("particles outside an item set");
            Record::Layer l;
            if (!(words >> l.item >> l.shape >> l.rate >> l.life >> l.speed >> l.w >> l.h >> l.colour[0] >> l.colour[1] >>
                  l.colour[2] >> l.colour[3]) ||
                l.item >= records.back().count)
                fail("a particle layer's item, shape, rate, life, speed, size and colour");
            records.back().layers.push_back(l);
            continue;
        }
        if (what == "nadd" || what == "nease" || what == "nblend") {
            if (records.empty() || records.back().kind != 2 || records.back().nodes.empty() ||
                records.back().nodes.back().keys.empty())
                fail("an " + what + " outside a node key");
            Record::NodeKey& k = records.back().nodes.back().keys.back();
            uint32_t& byte = what == "nadd" ? k.additive : what == "nease" ? k.ease : k.blend;
            if (!(words >> byte) || byte > 255) fail("an " + what + " without its byte");
            continue;
        }
        if (what == "ncolour") {
            if (records.empty() || records.back().kind != 2 || records.back().nodes.empty() ||
                records.back().nodes.back().keys.empty())
                fail("an ncolour outside a node key");
            Record::NodeKey& k = records.back().nodes.back().keys.back();
            for (float& v : k.colour)
                if (!(words >> v)) fail("an ncolour's four numbers");
            continue;
        }
        if (what == "nrect" || what == "nflags") {
            if (records.empty() || records.back().kind != 2 || records.back().nodes.empty() ||
                records.back().nodes.back().keys.empty())
                fail("an " + what + " outside a node key");
            Record::NodeKey& k = records.back().nodes.back().keys.back();
            if (what == "nflags") {
                if (!(words >> std::hex >> k.flags) || k.flags > 255) fail("an nflags byte");
                continue;
            }
            for (float& v : k.rect)
                if (!(words >> v)) fail("an nrect's six numbers");
            k.has_rect = true;
            continue;
        }
        if (what == "node" || what == "nkey") {
            if (records.empty() || records.back().kind != 2) fail("a " + what + " outside an effect");
            auto& nodes = records.back().nodes;
            if (what == "node") {
                Record::Node n;
                if (!(words >> n.name >> n.child >> n.sibling) || n.name.size() > 8) fail("a node's name, child and sibling");
                nodes.push_back(n);
            } else {
                if (nodes.empty()) fail("a node key outside a node");
                Record::NodeKey k = {0, "-", 0, 0, 0, 0, 0, 0, 0, -1, 0, -1};
                if (!(words >> k.start >> k.asset >> k.layer >> k.x >> k.y >> k.w >> k.h)) fail("a node key's fields");
                words >> k.quad >> k.kind >> k.trigger >> k.selector >> k.grid;
                nodes.back().keys.push_back(k);
            }
            continue;
        }
        if (what == "clip" || what == "key") {
            if (records.empty() || records.back().kind != 2) fail("a " + what + " outside an effect");
            auto& clips = records.back().clips;
            if (what == "clip") {
                Record::Clip c = {0, 0, 0, {}};
                if (!(words >> c.id)) fail("a clip id");
                words >> c.root >> c.slots;
                clips.push_back(c);
            } else {
                if (clips.empty()) fail("a key outside a clip");
                std::array<int64_t, 4> k = {0, 0, 0, 0};
                if (!(words >> k[0] >> k[1])) fail("a key's frame and kind");
                words >> k[2] >> k[3];
                clips.back().keys.push_back(k);
            }
            continue;
        }
        if (!(words >> name) || name.size() > 8) fail("a name of 1 to 8 characters");
        Record r;
        r.name = name;
        std::string list;
        if (what == "effect") {
            r.kind = 2;
            if (words >> list) r.refs = split(list, ',');
        } else if (what == "itemset") {
            r.kind = 3;
            if (!(words >> r.count)) fail("an item count");
            if (words >> list) r.refs = split(list, ',');
        } else if (what == "reflist") {
            r.kind = 1;
            if (!(words >> list)) fail("references");
            r.refs = split(list, ',');
        } else if (what == "programset") {
            r.kind = 4;
            if (!(words >> r.level >> r.row >> r.mask)) fail("level, row and mask");
        } else if (what == "texts") {
            r.kind = 5;
            if (!(words >> r.values[0] >> r.values[1] >> r.values[2])) fail("three values");
        } else if (what == "image") {
            Image i;
            i.name = name;
            if (!(words >> i.kind >> i.picture >> i.w >> i.h)) fail("a kind, a picture and its size");
            std::string extra;
            if (i.kind == "indexed" && !(words >> i.entries)) fail("the palette's entries");
            if (words >> extra) i.packed = extra == "packed";
            if (!pictures.count(i.picture)) fail("no picture " + i.picture);
            images.push_back(i);
            continue;
        } else {
            fail("unknown directive " + what);
        }
        records.push_back(r);
    }

    Built b;
    int32_t next = 0;
    for (const Record& r : records)
        if (r.kind != 4) b.objects[r.name] = next++;
    for (const Image& i : images) b.objects[i.name] = next++;
    auto index_of = [&](const std::string& ref) -> int32_t {
        if (ref == "-" || ref.empty()) return -1;
        auto it = b.objects.find(ref);
        if (it == b.objects.end()) throw std::runtime_error("effect_build: no object " + ref);
        return it->second;
    };

    uint32_t counts[6] = {};
    for (const Record& r : records) counts[r.kind]++;
    std::string& s = b.bytes;
    const size_t entries = records.size() + images.size();
    s.assign(64 + 32 * entries, '\0');
    put(s, 4, counts[1], 4);
    put(s, 8, counts[2], 4);
    put(s, 12, images.size(), 4);
    put(s, 16, counts[3], 4);
    put(s, 20, counts[4], 4);
    put(s, 24, counts[5], 4);
    for (size_t t = 0; t < records.size(); t++) {
        const Record& r = records[t];
        align(s, 16);
        const size_t at = s.size();
        b.records.push_back((uint32_t)at);
        put(s, 64 + 32 * t + 16, at, 4);
        std::string rec(32, '\0');
        put(rec, 0, key(r.name), 8);
        put(rec, 12, r.kind, 4);
        switch (r.kind) {
        case 1:
            rec.resize(40 + 16 * r.refs.size(), '\0');
            put(rec, 32, r.refs.size(), 4);
            for (size_t j = 0; j < r.refs.size(); j++) put(rec, 40 + 16 * j + 8, (uint32_t)index_of(r.refs[j]), 4);
            break;
        case 2: {
            // Tables 4 to 6 share one empty area; table 7 holds the children, then come the clip
            // table (table 0: a 16-byte header with the count, the clips), the keys (table 2), the
            // nodes (table 1) and their keys (table 3).
            rec.resize(128 + 4 * r.refs.size(), '\0');
            for (uint32_t off : {64u, 68u, 76u, 80u, 92u}) put(rec, off, 112, 4);   // 1 and 3 are replaced below
            put(rec, 96, 128, 4);
            put(rec, 52, r.refs.size(), 2);
            for (size_t j = 0; j < r.refs.size(); j++) put(rec, 128 + 4 * j, (uint32_t)index_of(r.refs[j]), 4);
            align(rec, 16);
            const size_t clips = rec.size(), keys = clips + 16 + 16 * r.clips.size();
            put(rec, 56, clips, 4);
            put(rec, 60, keys, 4);
            rec.resize(keys, '\0');
            put(rec, clips, r.clips.size(), 2);
            uint32_t first = 0;
            for (size_t c = 0; c < r.clips.size(); c++) {
                const auto& clip = r.clips[c];
                const size_t at = clips + 16 + 16 * c;
                put(rec, at, clip.id, 2);
                put(rec, at + 2, clip.keys.size(), 2);
                put(rec, at + 4, first, 2);
                put(rec, at + 6, clip.root, 2);
                put(rec, at + 10, clip.slots, 2);
                for (const auto& k : clip.keys) {
                    std::string key(16, '\0');
                    put(key, 0, (uint32_t)(int32_t)k[0], 4);
                    put(key, 4, (uint32_t)k[1], 4);
                    put(key, 8, (uint32_t)k[2], 2);
                    put(key, 10, (uint32_t)k[3], 2);
                    rec += key;
                }
                first += (uint32_t)clip.keys.size();
            }
            // Table 1: the nodes (one empty node when none are given); table 3: their keys.
            std::vector<Record::Node> nodes = r.nodes;
            if (nodes.empty()) nodes.push_back({"-", -1, -1, {}});
            align(rec, 16);
            put(rec, 64, rec.size(), 4);
            int32_t node_keys = 0;
            for (const auto& n : nodes) {
                std::string node(32, '\0');
                put(node, 0, n.name == "-" ? 0 : key(n.name), 8);
                put(node, 8, (uint16_t)(int16_t)n.child, 2);
                put(node, 10, (uint16_t)(int16_t)n.sibling, 2);
                put(node, 12, n.keys.size(), 2);
                put(node, 16, (uint32_t)node_keys, 4);
                node_keys += (int32_t)n.keys.size();
                rec += node;
            }
            put(rec, 68, rec.size(), 4);
            for (const auto& n : nodes)
                for (const auto& k : n.keys) {
                    std::string nk(160, '\0');
                    put(nk, 0, (uint32_t)index_of(k.asset), 4);
                    put(nk, 4, k.start, 4);
                    put(nk, 14, (uint16_t)(int16_t)k.layer, 2);
                    put_f32(nk, 16, k.selector);
                    put_f32(nk, 32, 100.0f);
                    put_f32(nk, 36, 100.0f);
                    if (k.has_rect)
                        for (int i = 0; i < 6; i++) put_f32(nk, 16 + 4 * i, k.rect[i]);
                    nk[12] = (char)k.flags;
                    put_f32(nk, 40, k.x);
                    put_f32(nk, 44, k.y);
                    put_f32(nk, 48, k.w);
                    put_f32(nk, 52, k.h);
                    for (int c = 0; c < 16; c++) put_f32(nk, 64 + 4 * c, k.colour[c % 4]);
                    nk[128] = (char)k.ease;
                    nk[138] = (char)k.additive;
                    nk[132] = (char)k.blend;
                    nk[133] = (char)k.quad;
                    nk[137] = (char)k.kind;
                    put(nk, 144, (uint32_t)k.grid, 4);
                    put(nk, 148, 0xFFFFFFFFu, 4);
                    put(nk, 152, (uint32_t)k.trigger, 4);
                    rec += nk;
                }
            // Table 4: the grids, 41 points of 32 bytes (16 of position, then the colour), then
            // the columns and rows.
            if (!r.grids.empty()) {
                align(rec, 16);
                put(rec, 80, rec.size(), 4);
                for (const auto& g : r.grids) {
                    std::string grid(1328, '\0');
                    for (int p = 0; p < 41; p++) {
                        // Points run row by row, columns + 1 a row.
                        const float t = g.columns > 0 ? (float)(p % (g.columns + 1)) / (float)g.columns : 0.0f;
                        const float plain[4] = {p / 64.0f, 1.0f - p / 64.0f, 0.5f, 1.0f};
                        for (int c = 0; c < 4; c++)
                            put_f32(grid, 32 * p + 16 + 4 * c,
                                    g.coloured ? g.left[c] + (g.right[c] - g.left[c]) * std::min(t, 1.0f) : plain[c]);
                    }
                    put(grid, 1312, (uint32_t)g.columns, 4);
                    put(grid, 1316, (uint32_t)g.rows, 4);
                    rec += grid;
                }
            }
            break;
        }
        case 3:
            rec.resize(64 + kItemBytes * r.count, '\0');
            put(rec, 40, r.count, 2);
            put(rec, 48, 32, 4);
            put_f32(rec, 56, 1.0f);
            for (uint32_t i = 0; i < r.count; i++) {
                const size_t item = 64 + kItemBytes * i;
                if (i < r.refs.size() && r.refs[i] != "-") put(rec, item + 8, (uint32_t)index_of(r.refs[i]), 8);
                rec[item + 19] = (char)(1 + i);
                rec[item + 20] = (char)(2 + i);
                rec[item + 21] = (char)(3 + i);
                put(rec, item + 24, 0x11223344u + i, 4);
                rec[item + 74] = (char)-1;
                for (uint32_t k = 0; k < 640; k++) rec[item + 256 + k] = (char)(k + 7 * i);
            }
            for (const Record::Layer& l : r.layers) {
                const size_t item = 64 + kItemBytes * l.item;
                rec[item + 17] = (char)l.shape;
                put_f32(rec, item + 28, l.w);          // the arc's radius
                put_f32(rec, item + 32, 6.2831853f);   // a whole circle
                put_f32(rec, item + 36, l.w);
                put_f32(rec, item + 40, l.h);
                put_f32(rec, item + 56, 1.0e6f);       // the spawn window
                put_f32(rec, item + 60, l.rate);
                put_f32(rec, item + 96, l.life);
                put_f32(rec, item + 136, l.speed);      // motion lane 2: the speed
                put_f32(rec, item + 156, 3.1415927f);   // lane 3's spread: any direction
                for (int c = 0; c < 4; c++) put_f32(rec, item + 160 + 4 * c, l.colour[c]), put_f32(rec, item + 176 + 4 * c, l.colour[c]);
            }
            break;
        case 4:
            rec.resize(64, '\0');
            rec[32] = (char)r.level;
            put(rec, 36, r.row, 2);
            rec[39] = (char)r.mask;
            break;
        case 5:
            rec.resize(64, '\0');
            for (int k = 0; k < 3; k++) put(rec, 32 + 2 * k, r.values[k], 2);
            put(rec, 38, r.texts.size(), 2);
            put(rec, 48, 32, 4);
            for (const auto& [value, strings] : r.texts) {
                std::string t(16, '\0');
                put(t, 0, value, 8);
                for (const std::string& str : strings) {
                    std::string len(4, '\0');
                    put(len, 0, str.size(), 4);
                    t += len + str;
                }
                rec += t;
            }
            break;
        }
        s += rec;
    }
    for (size_t k = 0; k < images.size(); k++) {
        const Image& i = images[k];
        const std::string& pic = pictures.at(i.picture);
        std::string data = pic, desc(32, '\0');
        uint32_t decoded = (uint32_t)pic.size();
        put(desc, 8, i.w, 2);
        put(desc, 10, i.h, 2);
        put(desc, 20, i.w, 2);
        put(desc, 22, i.h, 2);
        desc[15] = 1;
        if (i.kind == "file") {
            desc[16] = (char)0x80;
        } else if (i.kind == "rgba") {
            desc[14] = 32;
            if (i.packed) data = zrcmp_build::container(zrcmp_build::kZlib, zrcmp_build::zlib_payload(pic, 9), (uint32_t)pic.size());
        } else if (i.kind == "indexed") {
            desc[14] = 8;
            put(desc, 12, i.entries, 2);
        } else {
            throw std::runtime_error("effect_build: unknown image kind " + i.kind);
        }
        put(desc, 0, data.size(), 4);
        put(desc, 4, decoded, 4);
        align(s, 16);
        const size_t at = s.size();
        b.blocks.push_back((uint32_t)at);
        s += std::string(32, '\0') + desc + data;
        const size_t e = 64 + 32 * (records.size() + k);
        put(s, e, key(i.name), 8);
        put(s, e + 8, s.size() - at, 4);
        put(s, e + 16, at, 4);
        put(s, e + 24, i.w, 4);
        put(s, e + 28, i.h, 4);
    }
    align(s, 16);
    put(s, 48, s.size(), 4);   // the relocation area: 16 bytes at the end
    s += std::string(16, '\0');
    put(s, 36, s.size(), 4);
    return b;
}

}  // namespace effect_build
