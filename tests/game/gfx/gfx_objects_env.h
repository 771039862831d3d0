// Shared pieces of the graphics-object suites: compiled stages written byte by byte from the
// documented layout, a fresh layout registry in place of the bring-up's, and NVN procedures of
// the game's table swapped for recording ones while a test runs.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/range.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "tests/game/gfx/gfx_test_env.h"

namespace gfx_objects {

// A reflection block: the 70 slot words empty, the string area at area. Words and records are
// put at the offsets the caller names.
struct Refl {
    std::vector<uint8_t> b;
    uint32_t area, strings = 0;

    explicit Refl(uint32_t size = 1024, uint32_t area_at = 640) : b(size, 0), area(area_at) {
        for (uint32_t i = 0; i < 70; i++) word(i, 0xFFFFFFFFu);
        word(70, area);
    }
    void word(uint32_t index, uint32_t v) { put(4 * index, v); }
    void put(uint32_t off, uint32_t v) { memcpy(&b[off], &v, 4); }
    void put16(uint32_t off, uint16_t v) { memcpy(&b[off], &v, 2); }
    // Appends a name to the string area; its offset there.
    uint32_t name(const char* s) {
        const uint32_t at = strings;
        memcpy(&b[area + at], s, strlen(s) + 1);
        strings += (uint32_t)strlen(s) + 1;
        return at;
    }
    // A uniform-block record at off for slot: name, size, binding, then members {name, offset,
    // factor 1, factor 2}.
    struct Member {
        const char* name;
        uint32_t offset;
        uint16_t f1, f2;
    };
    void block(uint32_t slot, uint32_t off, const char* n, uint32_t size, uint32_t binding,
               std::vector<Member> members = {}) {
        word(slot, off);
        put(off + 4, name(n));
        put(off + 8, size);
        put(off + 12, (uint32_t)members.size());
        put(off + 16, binding);
        for (size_t i = 0; i < members.size(); i++) {
            const uint32_t m = off + 20 + 16 * (uint32_t)i;
            put(m, name(members[i].name));
            put(m + 4, members[i].offset);
            put16(m + 12, members[i].f1);
            put16(m + 14, members[i].f2);
        }
    }
    // Vertex attribute records at table: {name, location}.
    void attributes(uint32_t table, std::vector<std::pair<const char*, uint32_t>> list) {
        word(71, (uint32_t)list.size());
        word(72, table);
        for (size_t i = 0; i < list.size(); i++) {
            put(table + 16 * (uint32_t)i, name(list[i].first));
            put(table + 16 * (uint32_t)i + 4, list[i].second);
        }
    }
};

// A compiled stage: the 48-byte header, the reflection at 48, 64 control bytes, the code.
struct Stage {
    std::vector<uint8_t> bytes;
    GfxStageBlob blob() const { return {bytes.data(), bytes.size()}; }
    uint32_t at(uint32_t off) const {
        uint32_t v;
        memcpy(&v, &bytes[off], 4);
        return v;
    }
    void set(uint32_t off, uint32_t v) { memcpy(&bytes[off], &v, 4); }
};

inline Stage stage(const Refl& r, uint32_t code_size = 256, uint32_t scratch = 0, uint16_t version = 110) {
    Stage s;
    const uint32_t refl = 48, control = refl + (uint32_t)r.b.size(), code = control + 64;
    s.bytes.assign(code + code_size, 0);
    s.set(16, refl);
    s.set(20, control);
    s.set(24, code);
    s.set(28, (uint32_t)r.b.size());
    s.set(36, code_size);
    s.set(40, scratch);
    memcpy(&s.bytes[44], &version, 2);
    memcpy(&s.bytes[refl], r.b.data(), r.b.size());
    for (uint32_t i = 0; i < code_size; i++) s.bytes[code + i] = (uint8_t)(i * 13 + 5);
    return s;
}

// A stage whose reflection names nothing.
inline Stage plain_stage(uint32_t code_size = 256, uint32_t scratch = 0) { return stage(Refl(), code_size, scratch); }

// The bytes from what make allocates in range allocator r to the end of a range whose end lies
// end_mod bytes past a multiple of 4 KiB. The allocator carves a request of R bytes at alignment a
// (a power of two, at most 4 KiB) from the top of a range, so the span is
// R + ((end_mod - R) mod a): a request is known exactly by its span at two values of end_mod.
template <class Make>
uint64_t span_in_fresh_range(GfxRangeAllocator* r, uint32_t end_mod, Make make) {
    const uint64_t chunk = gdev_range_take(r, 64 * 1024, 4096, "a test range");
    const GfxRangeAllocator saved = *r;
    gdev_range_init(r, chunk, 32768 + end_mod, "a test range");
    const uint64_t address = make();
    *r = saved;
    gmem_range_free(&r->heap, (void*)chunk);
    return address ? chunk + 32768 + end_mod - address : 0;
}

// An empty layout registry of room for capacity layouts with the layout without attributes as
// entry 0, in place of the bring-up's while it lives.
class FreshRegistry {
  public:
    explicit FreshRegistry(uint32_t capacity = 4) : saved_(gdev_layout_registry) {
        r_.begin = r_.end = (VertexLayout*)plt_operator_new(capacity * sizeof(VertexLayout));
        r_.cap = r_.begin + capacity;
        *r_.end++ = *gdev_empty_layout();
        gdev_layout_registry = &r_;
    }
    ~FreshRegistry() { gdev_layout_registry = saved_; }
    VertexLayoutRegistry* get() { return &r_; }

  private:
    VertexLayoutRegistry r_ = {};
    VertexLayoutRegistry* saved_;
};

// Puts a host function's guest address into one slot of the game's NVN table while it lives.
class SlotSwap {
  public:
    SlotSwap(NvnSlot s, uint64_t address) : i_((int)s - kNvnFirstSlot), saved_(gdev_nvn_procs.procs[i_]) {
        gdev_nvn_procs.procs[i_] = address;
    }
    ~SlotSwap() { gdev_nvn_procs.procs[i_] = saved_; }

  private:
    int i_;
    uint64_t saved_;
};

}  // namespace gfx_objects
