// The frame dump's notes on an indexed draw: the instanced streams it reads, the box of its
// positions (and their mesh files when QUIL_DUMP_MESH lists its count), and the colour and
// texture coordinates of the two-attribute vertex layout. Guest memory is read as it is now.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/vk/vk_draw_internal.h"
#include "runtime/vk/vk_hooks.h"

namespace vk_draw_impl {

namespace {

// NVN formats of the attributes the notes look at.
constexpr uint32_t kRGB32F = 34, kRGBA8 = 37, kRG32F = 22;
// Bounds both the scan and its buffers: at the cap, positions take 60000 * 12 = 720000 bytes and
// indices 240000.
constexpr uint64_t kScanMax = 60000;

// The same test as `address >> 36 == 8`, which is how dump_draw_idx_notes checks the index buffer.
// Streams in this range are left out of the notes.
bool in_window(uint64_t a) { return a >= 0x8000000000ull && a < 0x9000000000ull; }

// The bytes of one vertex stream the CPU can read now: [lo, hi) of guest memory, empty when none.
struct StreamView {
    // hi == 0 is the mark of an empty view; readers test it before they use lo.
    uint64_t lo, hi;
    uint32_t stride;
};

// The stride is filled in even when the view comes back empty, so callers have to check hi as well
// as stride.
StreamView stream_view(const VkExec* ex, uint32_t k) {
    StreamView v = {0, 0, ex->pipe.vstream[k].stride};
    const NVNbufferRange& b = ex->vbuf[k];
    VkMemSpan s;
    if (!b.address || in_window(b.address) || !vk_mem_resolve(b.address, 1, &s) || s.alloc) return v;
    v.lo = b.address;
    // The end is the nearer of the bound size and the resolved span, and a bound size of 0 means
    // the whole span. With 0x1000 bytes available, a size of 0x100 gives 0x100 bytes and a size of
    // 0 gives 0x1000.
    v.hi = b.address + (b.size && b.size < s.avail ? b.size : s.avail);
    return v;
}

// The attribute's bytes of vertex `vertex`, or null outside what its stream can read.
const uint8_t* attr_at(const StreamView& v, uint32_t attr, int64_t vertex, uint32_t size) {
    // An attribute word holds the format in bits 0-7, the offset in bits 8-26 and the stream in
    // bits 27-31. 0x08000c22 is format 34 at offset 12 of stream 1.
    const uint64_t offset = (attr >> 8) & 0x7ffff;
    if (vertex < 0 || !v.hi) return nullptr;
    const uint64_t a = v.lo + (uint64_t)vertex * v.stride + offset;
    // The first comparison catches an address that wrapped round; the second needs the whole
    // attribute, not just its first byte, to lie inside the view.
    return a >= v.lo && a + size <= v.hi ? (const uint8_t*)(uintptr_t)a : nullptr;
}

// Type 1 is 16-bit and any other type is read as 32-bit, so the caller must turn type 0 away
// first. memcpy keeps the read valid at an unaligned index address.
uint32_t index_at(const uint8_t* src, int itype, uint64_t i) {
    if (itype == 1) {
        uint16_t v;
        memcpy(&v, src + 2 * i, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, src + 4 * i, 4);
    return v;
}

// The draw counts QUIL_DUMP_MESH lists (read once).
bool mesh_wanted(int32_t count) {
    // n stays -1 until the first call has parsed the setting; later calls only search the list.
    static int n = -1;
    static int32_t counts[64];
    if (n < 0) {
        n = 0;
        for (const char* t = cfg_get("QUIL_DUMP_MESH"); t && *t && n < 64;) {
            char* end;
            const long v = strtol(t, &end, 10);
            // Parsing stops at the first item that is not a number and keeps what came before:
            // "36,600,x" gives 36 and 600.
            if (end == t) break;
            counts[n++] = (int32_t)v;
            t = *end == ',' ? end + 1 : end;
        }
    }
    for (int i = 0; i < n; i++)
        if (counts[i] == count) return true;
    return false;
}

// Covers just the streams that step per instance and have a stride. It needs no index data, so
// these notes appear even for draws whose indices cannot be read.
void instanced_notes(const VkExec* ex, const p_draw_idx* p) {
    for (uint32_t k = 0; k < 16; k++) {
        const vs_st& st = ex->pipe.vstream[k];
        if (!st.divisor || !st.stride) continue;
        const NVNbufferRange& b = ex->vbuf[k];
        // Bytes from the bound address to the end of the last instance's row, with at least one
        // instance counted. Stride 48, 10 instances and base instance 2 need 48 * 12 = 576 bytes
        // (0x240).
        const uint64_t needs = (uint64_t)st.stride * ((uint64_t)std::max(p->instances, 1) + (uint64_t)p->base_instance);
        float f[12] = {};
        const StreamView v = stream_view(ex, k);
        // The note prints twelve floats, 48 bytes, so a smaller stride is not read. Zeros in the
        // note can therefore also mean a short stride or a row outside the readable view.
        if (st.stride > 47) {
            const uint64_t a = b.address + (uint64_t)st.stride * (uint64_t)p->base_instance;
            if (v.hi && a >= v.lo && a + sizeof f <= v.hi) memcpy(f, (const void*)(uintptr_t)a, sizeof f);
        }
        vk_dump_note("instanced draw count %d: stream %u addr %#llx bound %#llx stride %u base_instance %d instances "
                     "%d needs %#llx%s; first rows (%g %g %g %g) (%g %g %g %g) (%g %g %g %g)",
                     p->count, k, (unsigned long long)b.address, (unsigned long long)b.size, st.stride,
                     p->base_instance, p->instances, (unsigned long long)needs, b.size < needs ? " OUT OF RANGE" : "",
                     f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]);
    }
}

// Writes one position per index, already fetched through it, so both files hold n records in draw
// order. The serial in the name keeps several draws of the same count apart.
void write_mesh(const VkExec* ex, const p_draw_idx* p, const float* xyz, const uint32_t* idx, uint64_t n) {
    static int serial;
    const char* d = cfg_get("QUIL_DUMP_DIR");
    char path[512];
    snprintf(path, sizeof path, "%s/mesh_%d_%d.bin", d && *d ? d : "dump", p->count, serial++);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    const bool ok = fwrite(xyz, 12, n, f) == n;
    fclose(f);
    char ipath[520];
    snprintf(ipath, sizeof ipath, "%.*s.idx", (int)(strlen(path) - 4), path);
    // The index file is opened only after every position was written; a short write ends here
    // without a note.
    FILE* g = ok ? fopen(ipath, "wb") : nullptr;
    if (!g) return;
    fwrite(idx, 4, n, g);
    fclose(g);
    const uint32_t poly = ex->pipe.poly.v;
    vk_dump_note("mesh of count %d written to %s (prim %d, cull %u front %u)", p->count, path, p->prim, poly & 3,
                 poly >> 2 & 1);
}

}  // namespace

void dump_draw_idx_notes(const VkExec* ex, const p_draw_idx* p, bool indices_readable) {
    // Everything below costs guest reads and allocations, so it runs only while a dump is being
    // taken.
    if (!vk_dump_armed || !vk_dump_active()) return;
    instanced_notes(ex, p);
    const uint32_t a0 = ex->pipe.vattr[0], a1 = ex->pipe.vattr[1], a2 = ex->pipe.vattr[2];
    if (!indices_readable || p->itype == 0 || (p->ibuf >> 36) == 8) return;
    const uint8_t* src = (const uint8_t*)(uintptr_t)p->ibuf;
    const uint64_t n = std::min<uint64_t>((uint64_t)p->count, kScanMax);

    const StreamView pos = stream_view(ex, a0 >> 27);
    // The box needs three-float positions with a non-zero stride in a readable stream; other
    // layouts skip straight to the colour part.
    if ((a0 & 0xff) == kRGB32F && pos.stride && pos.hi) {
        float* xyz = (float*)calloc(n, 12);
        uint32_t* idx = (uint32_t*)calloc(n, 4);
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        uint32_t max_index = 0;
        int zero = 0, bad = 0;
        // If either allocation failed the loop does not run: the note then shows the starting
        // infinities and no mesh is written. The same box is printed for a count of 0.
        for (uint64_t i = 0; i < n && xyz && idx; i++) {
            const uint32_t k = index_at(src, p->itype, i);
            max_index = std::max(max_index, k);
            idx[i] = (uint32_t)((int64_t)k + p->base_vertex);
            // A vertex outside the view is taken as (0, 0, 0). It adds to the zero count and pulls
            // the box to the origin, so a high zero count can point to unreadable vertices.
            const uint8_t* at = attr_at(pos, a0, (int64_t)k + p->base_vertex, 12);
            float v[3] = {};
            if (at) memcpy(v, at, 12);
            memcpy(xyz + 3 * i, v, 12);
            zero += v[0] == 0 && v[1] == 0 && v[2] == 0;
            // Non-finite positions still go into the mesh data but stay out of the box, which one
            // NaN or infinity would spoil.
            if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
                bad++;
                continue;
            }
            for (int c = 0; c < 3; c++) lo[c] = std::min(lo[c], v[c]), hi[c] = std::max(hi[c], v[c]);
        }
        // The end of the highest vertex by raw index, without the base vertex. Max index 99 at
        // stride 32 and offset 0 gives 99 * 32 + 12 = 3180 bytes (0xc6c).
        const uint64_t bytes = (uint64_t)max_index * pos.stride + ((a0 >> 8) & 0x7ffff) + 12;
        vk_dump_note("positions of draw count %d instances %d prog %llu: vbuf %#llx size %#llx stride %u, max index %u "
                     "(bytes %#llx), box (%g %g %g)..(%g %g %g), zero %d, non-finite %d",
                     p->count, p->instances, (unsigned long long)(ex->prog ? ex->prog->serial : 0),
                     (unsigned long long)ex->vbuf[a0 >> 27].address, (unsigned long long)ex->vbuf[a0 >> 27].size,
                     pos.stride, max_index, (unsigned long long)bytes, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], zero,
                     bad);
        if (xyz && idx && mesh_wanted(p->count)) write_mesh(ex, p, xyz, idx, n);
        free(xyz);
        free(idx);
    }

    const StreamView col = stream_view(ex, a1 >> 27), uv = stream_view(ex, a2 >> 27);
    // Strides must hold at least one element, four bytes of colour and eight of coordinates. This
    // also rejects a stride of 0, where every vertex would read the same bytes.
    if ((a1 & 0xff) == kRGBA8 && col.stride > 3 && (a2 & 0xff) == kRG32F && uv.stride > 7 && col.hi && uv.hi) {
        uint8_t first[4] = {};
        float uv0[2] = {}, ulo = INFINITY, uhi = -INFINITY, vlo = INFINITY, vhi = -INFINITY;
        int uniform = 1, bad = 0;
        for (uint64_t i = 0; i < n; i++) {
            const int64_t vtx = (int64_t)index_at(src, p->itype, i) + p->base_vertex;
            const uint8_t* c = attr_at(col, a1, vtx, 4);
            const uint8_t* t = attr_at(uv, a2, vtx, 8);
            uint8_t rgba[4] = {};
            float st[2] = {};
            if (c) memcpy(rgba, c, 4);
            if (t) memcpy(st, t, 8);
            // The first vertex is the reference: one later colour that differs clears `uniform`.
            // An unreadable colour compares as four zero bytes.
            if (i == 0) {
                memcpy(first, rgba, 4);
                memcpy(uv0, st, 8);
            } else if (memcmp(first, rgba, 4) != 0) {
                uniform = 0;
            }
            if (!std::isfinite(st[0]) || !std::isfinite(st[1])) {
                bad++;
                continue;
            }
            ulo = std::min(ulo, st[0]), uhi = std::max(uhi, st[0]);
            vlo = std::min(vlo, st[1]), vhi = std::max(vhi, st[1]);
        }
        vk_dump_note("vx12 of draw prog %llu: color0 [%u %u %u %u] uniform %d, uv0 (%g %g) u %g..%g v %g..%g bad %d",
                     (unsigned long long)(ex->prog ? ex->prog->serial : 0), first[0], first[1], first[2], first[3],
                     uniform, uv0[0], uv0[1], ulo, uhi, vlo, vhi, bad);
    }
}

}  // namespace vk_draw_impl
