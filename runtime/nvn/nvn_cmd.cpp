// Command buffers: host recordings, command blocks behind command handles and their retirement
// by control memory, inlined calls, the preparation of handles at submission, pinned texture
// copies, and the byte-keyed hash map the NVN layer's tables use.
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

// ---------------------------------------------------------------------------------------------
// Hash map

uint64_t nvn_hm_hash(const void* key, size_t klen) {
    const uint8_t* k = (const uint8_t*)key;
    // Seeding with the length keeps keys apart that differ only in trailing zero bytes, since the
    // tail below is padded with zeros.
    uint64_t h = 0x9e3779b97f4a7c15ull ^ klen;
    size_t i = 0;
    for (; i + 8 <= klen; i += 8) {
        uint64_t w;
        memcpy(&w, k + i, 8);
        h ^= w;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    if (i < klen) {
        uint64_t t = 0;
        memcpy(&t, k + i, klen - i);
        h ^= t;
        h *= 0xff51afd7ed558ccdull;
    }
    // The closing mix folds high bits into low ones. hm_home keeps just the low bits of the
    // result, so without it keys that differ in their upper bytes would cluster.
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

namespace {

// The mask works as a modulo because cap is a power of two: hm_grow starts at 64 and doubles. The
// map must have a table, since a cap of 0 would give a mask of all ones.
uint32_t hm_home(const nvn_hmap* m, const uint8_t* k) { return (uint32_t)nvn_hm_hash(k, m->klen) & (m->cap - 1); }

// Slot of the key, or of the empty slot that ends its probe chain.
uint32_t hm_probe(const nvn_hmap* m, const void* key) {
    // A null value marks an empty slot, so the keys array alone does not tell whether a slot is in
    // use. The loop ends because nvn_hm_swap keeps at least a quarter of the slots empty.
    uint32_t i = hm_home(m, (const uint8_t*)key);
    while (m->vals[i] && memcmp(m->keys + (size_t)i * m->klen, key, m->klen) != 0) i = (i + 1) & (m->cap - 1);
    return i;
}

// Allocates the first table of 64 slots or doubles the present one. Slots depend on cap, so each
// entry is probed again rather than copied to its old index.
void hm_grow(nvn_hmap* m) {
    uint32_t cap = m->cap ? m->cap * 2 : 64;
    uint8_t* keys = (uint8_t*)calloc(cap, m->klen);
    void** vals = (void**)calloc(cap, sizeof(void*));
    if (!keys || !vals) abort();
    // The old table is kept aside because hm_probe must already work on the new arrays. The keys
    // are distinct, so each probe ends at an empty slot.
    nvn_hmap old = *m;
    m->keys = keys;
    m->vals = vals;
    m->cap = cap;
    for (uint32_t i = 0; i < old.cap; i++)
        if (old.vals[i]) {
            uint32_t j = hm_probe(m, old.keys + (size_t)i * m->klen);
            memcpy(m->keys + (size_t)j * m->klen, old.keys + (size_t)i * m->klen, m->klen);
            m->vals[j] = old.vals[i];
        }
    free(old.keys);
    free(old.vals);
}

}  // namespace

// Stores value under key and returns the value it replaced, or null for a new key. The value must
// not be null, because a null would read as an empty slot and cut the probe chains that run
// through it.
void* nvn_hm_swap(nvn_hmap* m, const void* key, void* value) {
    // Grows before one more key would take the table over three quarters full. With 64 slots, 47
    // keys give 192 < 192, so the 48th still fits; with 48 keys 192 < 196 holds and the table
    // doubles. A cap of 0 gives 0 < 4, which makes the first table.
    if ((uint64_t)m->cap * 3 < (uint64_t)m->n * 4 + 4) hm_grow(m);
    uint32_t i = hm_probe(m, key);
    void* old = m->vals[i];
    if (!old) {
        memcpy(m->keys + (size_t)i * m->klen, key, m->klen);
        m->n++;
    }
    m->vals[i] = value;
    return old;
}

// Returns 1 when the key is new and 0 when an older value was replaced; the old value is dropped
// without being freed.
int nvn_hm_put(nvn_hmap* m, const void* key, void* value) { return nvn_hm_swap(m, key, value) == nullptr; }

void* nvn_hm_get(const nvn_hmap* m, const void* key) { return m->cap ? m->vals[hm_probe(m, key)] : nullptr; }

// Removes the key and returns its value, or null if it is absent. No tombstones are left: later
// entries of the chain are moved back into the gap, so hm_probe can still stop at the first empty
// slot.
void* nvn_hm_del(nvn_hmap* m, const void* key) {
    if (!m->cap) return nullptr;
    uint32_t mask = m->cap - 1, i = hm_probe(m, key);
    void* v = m->vals[i];
    if (!v) return nullptr;
    m->vals[i] = nullptr;
    for (uint32_t j = (i + 1) & mask; m->vals[j]; j = (j + 1) & mask) {
        uint32_t h = hm_home(m, m->keys + (size_t)j * m->klen);
        // An entry stays if its home h lies cyclically in (i, j], since its probe does not pass
        // the gap. With the gap at 10 and an entry at 11, home 11 stays and home 10 moves. Across
        // the wrap, with the gap at 63 and an entry at 0, home 0 stays and home 63 moves.
        bool inside = i <= j ? (h > i && h <= j) : (h > i || h <= j);
        if (inside) continue;
        memcpy(m->keys + (size_t)i * m->klen, m->keys + (size_t)j * m->klen, m->klen);
        m->vals[i] = m->vals[j];
        m->vals[j] = nullptr;
        // The moved entry leaves a new gap at j, which the rest of the chain is now tested
        // against.
        i = j;
    }
    m->n--;
    return v;
}

// ---------------------------------------------------------------------------------------------
// Command blocks

namespace {

constexpr uint64_t kCopyMagic = 0x0059504f43444d43ull;   // "CMDCOPY\0"
// These are bits, so one integer can hold both kinds.
enum { CB_NO_COMMAND = 1, CB_NO_CONTROL = 2 };

// One command block, positioned at the half-open range [lo, hi) of control memory. Adding control
// memory that overlaps the range releases the block.
struct cmd_copy {
    uint64_t lo, hi;
    uint8_t* copy;   // the handle
};
// The blocks whose position falls in one 64 KiB page, in no particular order: removal moves the
// last entry into the hole.
struct copy_bucket {
    cmd_copy* v;
    uint32_t n, cap;
};

// Guards the two block tables, the zombie list and the block counters. Lookups take it shared;
// adding, retiring and cloning take it exclusive.
PlatMutex copy_lock;
nvn_hmap copy_live = {nullptr, nullptr, 8, 0, 0};    // handle -> copy_prefix
nvn_hmap copy_pages = {nullptr, nullptr, 8, 0, 0};   // control-memory page -> copy_bucket
// Blocks that are out of the live table but may still be read by the replay of a submission.
// free_zombies releases them.
copy_prefix** zombies;
uint64_t nzombies, cap_zombies;
uint64_t nsubmits, ncopies, copy_bytes, copies_made, n_clones, def_reads, def_changed;

PlatMutex cb_lock;
// A command buffer has an entry only while at least one callback kind is disabled; absence means
// both are enabled.
nvn_hmap cb_off = {nullptr, nullptr, 8, 0, 0};   // command buffer -> disabled kinds | 0x100

PlatMutex pin_lock;
nvn_hmap pins = {nullptr, nullptr, 8, 0, 0};   // texture serial -> pinned tex_t copy

// A command handle is the address of the first recorded byte, directly behind the prefix in the
// same allocation. The two conversions are pure arithmetic and do not check that the handle is
// live.
copy_prefix* prefix_of(uint64_t handle) { return (copy_prefix*)(handle - sizeof(copy_prefix)); }
uint64_t handle_of(copy_prefix* p) { return (uint64_t)p + sizeof(copy_prefix); }

// Takes ownership of the block until free_zombies frees it. The caller holds copy_lock exclusive.
void add_zombie(copy_prefix* p) {
    if (nzombies == cap_zombies) {
        uint64_t cap = cap_zombies ? cap_zombies * 2 : 64;
        copy_prefix** z = (copy_prefix**)realloc(zombies, sizeof(copy_prefix*) * cap);
        if (!z) rt_fatal("nvn: out of memory (released recording copies)");
        zombies = z;
        cap_zombies = cap;
    }
    zombies[nzombies++] = p;
}

// Frees the zombies whose last submission is replayed. Under copy_lock exclusive.
void free_zombies(uint64_t replayed) {
    // The index stands still after a removal, because the last entry has just been moved into slot
    // i and has not been looked at yet.
    for (uint64_t i = 0; i < nzombies;) {
        if (zombies[i]->used_at <= replayed) {
            free(zombies[i]);
            zombies[i] = zombies[--nzombies];
        } else {
            i++;
        }
    }
}

// Retires the blocks of one page positioned in [base, base + size). Under copy_lock exclusive.
void retire_page(uint64_t page, uint64_t base, uint64_t size, uint64_t replayed) {
    copy_bucket* b = (copy_bucket*)nvn_hm_get(&copy_pages, &page);
    if (!b) return;
    for (uint32_t i = 0; i < b->n;) {
        cmd_copy& e = b->v[i];
        // Half-open overlap test. A block stored with hi 0 fails base < e.hi for any base, so no
        // range retires it.
        if (!(e.lo < base + size && base < e.hi)) {
            i++;
            continue;
        }
        uint64_t h = (uint64_t)e.copy;
        copy_prefix* p = prefix_of(h);
        nvn_hm_del(&copy_live, &h);
        ncopies--;
        copy_bytes -= p->bytes;
        p->magic = 0;
        // A block used by submission 12 while the replay has finished 10 may still be read, so it
        // waits as a zombie. With used_at at 10 or below it can be freed at once.
        if (p->used_at > replayed)
            add_zombie(p);
        else
            free(p);
        b->v[i] = b->v[--b->n];
    }
    // Dropping empty buckets keeps copy_pages.n equal to the number of pages that hold blocks,
    // which retire compares with the length of its range.
    if (!b->n) {
        nvn_hm_del(&copy_pages, &page);
        free(b->v);
        free(b);
    }
}

// Releases the blocks positioned in [base, base + size). The size must not be 0 and the sum must
// not wrap, or the last page would be computed wrongly; AddControlMemory checks both.
void retire(uint64_t base, uint64_t size) {
    uint64_t replayed = gfx_replayed_submits();
    plat_mutex_lock(&copy_lock);
    free_zombies(replayed);
    // Pages are 64 KiB. Base 0x1fff0 with size 0x20 ends at 0x2000f, so pages 1 and 2 are visited.
    uint64_t first = base >> 16, last = (base + size - 1) >> 16;
    if (last - first < copy_pages.n) {
        for (uint64_t pg = first; pg <= last; pg++) retire_page(pg, base, size, replayed);
    } else {
        // A range of more pages than have blocks: visit the pages that have them.
        uint64_t pages[64];
        // Page numbers are gathered first, up to 64 at a time, because retire_page deletes from
        // copy_pages and so moves slots under a running scan. Each gathered page holds an
        // overlapping block, so each round removes something and the loop ends.
        for (;;) {
            int k = 0;
            for (uint32_t i = 0; i < copy_pages.cap && k < 64; i++) {
                uint64_t pg;
                memcpy(&pg, copy_pages.keys + (size_t)i * 8, 8);
                const copy_bucket* b = (const copy_bucket*)copy_pages.vals[i];
                if (!b || pg < first || pg > last) continue;
                for (uint32_t j = 0; j < b->n; j++)
                    if (b->v[j].lo < base + size && base < b->v[j].hi) {
                        pages[k++] = pg;
                        break;
                    }
            }
            for (int i = 0; i < k; i++) retire_page(pages[i], base, size, replayed);
            // Fewer than 64 pages means the scan reached the end of the table; a full batch may
            // have stopped early, so the table is scanned again.
            if (k < 64) break;
        }
    }
    plat_mutex_unlock(&copy_lock);
}

// Makes a finished block live: files it under the page of lo and enters its handle in copy_live.
// Only the page of lo is used, which is enough because EndRecording gives a range of one byte.
void index_block(copy_prefix* p, uint64_t lo, uint64_t hi) {
    plat_mutex_lock(&copy_lock);
    p->made_at = __atomic_load_n(&nsubmits, __ATOMIC_ACQUIRE);
    uint64_t page = lo >> 16;
    copy_bucket* b = (copy_bucket*)nvn_hm_get(&copy_pages, &page);
    if (!b) {
        if (!(b = (copy_bucket*)calloc(1, sizeof *b))) rt_fatal("nvn: command copy index");
        nvn_hm_put(&copy_pages, &page, b);
    }
    if (b->n == b->cap) {
        uint32_t cap = b->cap ? b->cap * 2 : 8;
        cmd_copy* v = (cmd_copy*)realloc(b->v, sizeof(cmd_copy) * cap);
        if (!v) rt_fatal("nvn: command copy index");
        b->v = v;
        b->cap = cap;
    }
    uint64_t h = handle_of(p);
    b->v[b->n++] = {lo, hi, (uint8_t*)h};
    nvn_hm_put(&copy_live, &h, p);
    ncopies++;
    copy_bytes += p->bytes;
    uint64_t made = ++copies_made;
    if (made % 20000 == 0 && (rt_trace & RT_TRACE_GFX))
        rt_log("nvn: recording copies: %llu made, %llu live, %.1f MiB, submit %llu", (unsigned long long)made,
               (unsigned long long)ncopies, copy_bytes / 1048576.0, (unsigned long long)p->made_at);
    plat_mutex_unlock(&copy_lock);
}

// Looks up a live handle under copy_lock (held by the caller); stops for a dead one.
copy_prefix* live_block(uint64_t handle, const char* what) {
    // The returned pointer is good only while the caller keeps copy_lock, unless used_at has been
    // set to a submission not yet replayed, which makes retire_page defer the free.
    copy_prefix* p = (copy_prefix*)nvn_hm_get(&copy_live, &handle);
    if (!p) {
        plat_mutex_unlock_shared(&copy_lock);
        rt_fatal("nvn: %s: command handle %#llx is not a live recording (released or never recorded)", what,
                 (unsigned long long)handle);
    }
    return p;
}

// The disabled memory-callback kinds of a command buffer.
int cb_disabled(uint64_t cmd) {
    plat_mutex_lock_shared(&cb_lock);
    // A missing entry reads as null, hence 0: nothing is disabled.
    uint64_t v = (uint64_t)nvn_hm_get(&cb_off, &cmd);
    plat_mutex_unlock_shared(&cb_lock);
    return (int)(v & 0xff);
}

void cb_set_disabled(uint64_t cmd, int kinds, int disabled) {
    plat_mutex_lock(&cb_lock);
    int old = (int)((uint64_t)nvn_hm_get(&cb_off, &cmd) & 0xff);
    // Changes just the given kinds. From 1, disabling kind 2 gives 3, and enabling kind 1 then
    // gives 2. The exclusive lock spans the read and the write so that two callers do not lose
    // each other's change.
    int now = disabled ? old | kinds : old & ~kinds;
    if (now)
        nvn_hm_put(&cb_off, &cmd, (void*)(uint64_t)(now | 0x100));
    else
        nvn_hm_del(&cb_off, &cmd);
    plat_mutex_unlock(&cb_lock);
}

cmd_t* cmd_of(Cpu* c) { return (cmd_t*)c->x[0]; }

// Asks the guest for more memory: event 0 is command memory, event 1 control memory. Without a
// callback, or with that kind disabled, it does nothing and the recording goes on.
void memory_event(Cpu* cpu, cmd_t* c, int event, uint64_t min) {
    if (!c->cb) return;
    int kind = event == 0 ? CB_NO_COMMAND : CB_NO_CONTROL;
    if (cb_disabled((uint64_t)c) & kind) return;
    if (rt_trace & RT_TRACE_GFX)
        rt_log("nvn: command buffer %p: memory callback %p (%s memory, %llu bytes)", (void*)c, (void*)c->cb,
               event == 0 ? "command" : "control", (unsigned long long)min);
    // No lock is held here, so the callback can add control memory, for which retire takes
    // copy_lock exclusive.
    rt_call(cpu, c->cb, 4, (uint64_t)c, (uint64_t)event, min, c->cb_data);
}

// Room for n more bytes (plus the END and BEGIN that may follow).
void reserve(cmd_t* c, uint64_t n) {
    if (c->seg && (uint64_t)(c->end - c->cur) >= n + 24) return;
    // The fill level is kept as an offset because realloc may move the segment. Payload pointers
    // handed out earlier are stale after a growth.
    uint64_t used = c->seg ? (uint64_t)(c->cur - c->seg) : 0, cap = c->seg ? (uint64_t)(c->end - c->seg) : 0;
    // Doubles until the data fits: with 65000 of 65536 bytes used and n at 1000, 66024 bytes are
    // needed and the segment becomes 131072.
    uint64_t want = cap ? cap : 65536;
    while (want < used + n + 24) want *= 2;
    uint8_t* seg = (uint8_t*)realloc(c->seg, want);
    if (!seg) rt_fatal("nvn: command recording buffer of %zu bytes", (size_t)want);
    c->seg = seg;
    c->cur = seg + used;
    c->end = seg + want;
}

// Appends records already encoded elsewhere. They count with their full size in both usage
// counters, and last_rec is cleared because no single record was written.
void append_raw(cmd_t* c, const uint8_t* p, uint64_t n) {
    reserve(c, n);
    memcpy(c->cur, p, n);
    c->cur += n;
    c->cmd_used += n;
    c->hw_used += n;
    c->last_rec = 0;
}

// Walks a finished block once before its handle is given out. It must start with BEGIN, consist of
// records whose sizes are multiples of 8, and contain no JUMP or CALL.
void check_recording(const uint8_t* rec, uint64_t len) {
    for (uint64_t pos = 0;;) {
        // The default header has size 0, so a stream too short for another header fails the size
        // test and the message prints defined values.
        op_hdr h = {OP_END, 0};
        if (pos + 8 <= len) memcpy(&h, rec + pos, 8);
        if (pos + 8 > len || h.size < 8 || (h.size & 7) || h.op >= OP_COUNT_ || h.op == OP_JUMP || h.op == OP_CALL ||
            h.size > len - pos || (pos == 0 && h.op != OP_BEGIN))
            rt_fatal("nvn: corrupt recording at %p (op %u size %u)", (const void*)(rec + pos), h.op, h.size);
        if (h.op == OP_END) {
            // END must be the last record, with no bytes behind it.
            if (pos + h.size != len)
                rt_fatal("nvn: recording at %p ends at %zu of %zu bytes", (const void*)rec, (size_t)(pos + h.size),
                         (size_t)len);
            return;
        }
        pos += h.size;
    }
}

void inline_commands(Cpu* cpu, const char* what) {
    cmd_t* c = cmd_of(cpu);
    // The count is a signed 32-bit value; zero or a negative number inlines nothing.
    int n = (int)(int32_t)cpu->x[1];
    const uint64_t* handles = (const uint64_t*)cpu->x[2];
    for (int i = 0; i < n; i++) {
        uint64_t h = handles ? handles[i] : 0;
        if (nvn_callers_on()) rt_log("draw callers: %s cmd %p inlines handle %#llx", what, (void*)c, (unsigned long long)h);
        if (!h) rt_fatal("nvn: %s with a null handle", what);
        // The lock is held until the bytes are copied, so that retire on another thread cannot
        // free the block in between.
        plat_mutex_lock_shared(&copy_lock);
        copy_prefix* p = live_block(h, what);
        // Marks the block as used by the latest submission; if it is released before the replay
        // gets that far, it becomes a zombie.
        __atomic_store_n(&p->used_at, __atomic_load_n(&nsubmits, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
        // Leaves out the 8-byte BEGIN and the 8-byte END, as the receiving recording has its own.
        // A block of 56 bytes contributes 40; one of 16 bytes is an empty recording.
        if (p->bytes > 16) append_raw(c, (const uint8_t*)h + 8, p->bytes - 16);
        plat_mutex_unlock_shared(&copy_lock);
    }
}

}  // namespace

const char* nvn_op_name(uint32_t op) {
    // Indexed by op value, so the order must follow the op enumeration.
    static const char* const names[OP_COUNT_] = {
        "END",          "JUMP",           "BEGIN",         "CALL",          "SIGNAL_EVENT", "REPORT_COUNTER",
        "COPY_B2B",     "UPDATE_UB",      "SET_RT",        "CLEAR_COLOR",   "CLEAR_DS",     "VIEWPORTS",
        "SCISSOR",      "DEPTH_RANGE",    "BIND_PROGRAM",  "BIND_STATE",    "BIND_VATTR",   "BIND_VSTREAM",
        "BIND_VBUF",    "BIND_UBO",       "BIND_SSBO",     "BIND_TEX",      "BIND_SAMP",    "STENCIL",
        "POLY_OFFSET",  "DRAW",           "DRAW_IDX",      "DISPATCH",      "BARRIER",      "SET_TEX_POOL",
        "SET_SAMP_POOL", "COPY_B2T",      "COPY_STRIDE",   "BLEND_COLOR",   "COPY_T2B",     "BIND_IMG",
        "COPY_T2T",     "RESET_COUNTER",  "CLEAR_TEX",     "DEPTH_CLAMP",   "RENDER_ENABLE", "RASTER_DISCARD",
        "RENDER_COND",  "PRIM_RESTART",   "DRAW_IDX_IND",  "DISPATCH_IND",  "CLEAR_BUF",    "XFB_BIND",
        "XFB_ACTIVE",   "FENCE_SYNC",
    };
    return op < OP_COUNT_ ? names[op] : "?";
}

// Appends one record and returns its zeroed payload for the caller to fill. The size includes the
// 8-byte header and must be a multiple of 8, at least 8. The charge is what the record adds to the
// command memory the game sees in use, apart from its host size. The pointer holds until the next
// append, which may move the segment.
void* nvn_rec(cmd_t* c, uint32_t op, uint32_t size, uint64_t charge) {
    reserve(c, size);
    uint8_t* p = c->cur;
    op_hdr h = {op, size};
    memcpy(p, &h, sizeof h);
    memset(p + 8, 0, size - 8);
    c->cur += size;
    c->cmd_used += size;
    c->hw_used += charge;
    c->last_rec = charge;
    return p + 8;
}

// The answer is a snapshot: the lock is released before the return, so another thread may retire
// the block right after.
int nvn_handle_live(uint64_t handle) {
    plat_mutex_lock_shared(&copy_lock);
    int live = nvn_hm_get(&copy_live, &handle) != nullptr;
    plat_mutex_unlock_shared(&copy_lock);
    return live;
}

// Returns 0 for a dead handle. A live block has at least 16 bytes, its BEGIN and END.
uint64_t nvn_handle_bytes(uint64_t handle) {
    plat_mutex_lock_shared(&copy_lock);
    const copy_prefix* p = (const copy_prefix*)nvn_hm_get(&copy_live, &handle);
    uint64_t n = p ? p->bytes : 0;
    plat_mutex_unlock_shared(&copy_lock);
    return n;
}

uint64_t nvn_submit_count() { return __atomic_load_n(&nsubmits, __ATOMIC_ACQUIRE); }

// ---------------------------------------------------------------------------------------------
// Submission

uint64_t resolve_deferred(uint8_t* stream, int depth) {
    // Counts the binds that have a source address, changed or not, including those in called
    // streams. The caller uses the count to learn whether a block can be rewritten at submission.
    uint64_t count = 0;
    for (uint8_t* p = stream;;) {
        op_hdr* h = (op_hdr*)p;
        // A size below 8 could leave the walk standing still, so sizes are checked before anything
        // is read from the payload.
        if (h->size < 8 || (h->size & 7) || h->op >= OP_COUNT_)
            rt_fatal("nvn: corrupt recording at %p while resolving deferred binds (op %u size %u)", (void*)p, h->op,
                     h->size);
        switch (h->op) {
        case OP_END: return count;
        // A jump does not come back: the walk goes on in the target, and the END found there ends
        // this stream.
        case OP_JUMP: p = (uint8_t*)rec_payload<p_jump>(h)->target; continue;
        case OP_CALL:
            if (depth > 15) rt_fatal("nvn: deferred bind resolution: call depth over 16");
            count += resolve_deferred((uint8_t*)rec_payload<p_jump>(h)->target, depth + 1);
            break;
        case OP_BIND_TEX:
        case OP_BIND_SAMP:
        case OP_BIND_IMG: {
            p_bind_handles* b = rec_payload<p_bind_handles>(h);
            // A record without a source, without a handle array or with a count outside 1 to 32
            // keeps the handles it was recorded with.
            if (h->size < rec_size(offsetof(p_bind_handles, h)) || !b->src || b->n < 1 || b->n > 32) break;
            if (h->size < rec_size(offsetof(p_bind_handles, h) + 8 * (size_t)b->n))
                rt_fatal("nvn: corrupt recording at %p while resolving deferred binds (op %u size %u)", (void*)p, h->op,
                         h->size);
            uint64_t now[32];
            // The source is read once into a local array, so the comparison and the store see the
            // same handles even if the guest writes there meanwhile.
            memcpy(now, (const void*)b->src, 8 * (size_t)b->n);
            __atomic_add_fetch(&def_reads, 1, __ATOMIC_RELAXED);
            if (memcmp(now, b->h, 8 * (size_t)b->n) != 0) {
                uint64_t k = __atomic_add_fetch(&def_changed, 1, __ATOMIC_RELAXED);
                if (k <= 6 && (rt_trace & RT_TRACE_GFX))
                    rt_log("nvn: deferred bind read new handles at submit: stage %d slot %d, %#llx at record -> %#llx",
                           b->stage, b->first, (unsigned long long)b->h[0], (unsigned long long)now[0]);
                // The block itself is changed in place. This is why an asynchronous submission
                // must not resolve a block that the replay may still be reading.
                memcpy(b->h, now, 8 * (size_t)b->n);
            }
            count++;
            break;
        }
        default: break;
        }
        p += h->size;
    }
}

// Marks all blocks with the new submission number, then reads their deferred binds. The second
// loop runs without copy_lock; the marks keep retire from freeing a block until the replay has
// reached this submission.
void nvn_submit_prepare(const uint64_t* handles, int n) {
    uint64_t s = __atomic_add_fetch(&nsubmits, 1, __ATOMIC_ACQ_REL);
    for (int i = 0; i < n; i++) {
        plat_mutex_lock_shared(&copy_lock);
        copy_prefix* p = live_block(handles[i], "QueueSubmitCommands");
        __atomic_store_n(&p->used_at, s, __ATOMIC_RELEASE);
        plat_mutex_unlock_shared(&copy_lock);
    }
    for (int i = 0; i < n; i++) resolve_deferred((uint8_t*)handles[i], 0);
}

// Like nvn_submit_prepare, for a replay that runs behind. Each out[i] receives the handle to
// replay: the block itself where it may be written now, otherwise a private clone.
void nvn_submit_prepare_async(const uint64_t* handles, uint64_t* out, int n) {
    uint64_t s = __atomic_add_fetch(&nsubmits, 1, __ATOMIC_ACQ_REL);
    uint64_t replayed = gfx_replayed_submits();
    plat_mutex_lock(&copy_lock);
    free_zombies(replayed);
    for (int i = 0; i < n; i++) {
        uint64_t h = handles[i];
        copy_prefix* p = (copy_prefix*)nvn_hm_get(&copy_live, &h);
        if (!p) {
            plat_mutex_unlock(&copy_lock);
            rt_fatal("nvn: QueueSubmitCommands: command handle %#llx is not a live recording (released or never recorded)",
                     (unsigned long long)h);
        }
        out[i] = h;
        // The block itself will do if this submission already holds it, if the replay is past its
        // last use, or if it is known to have no deferred binds. With the replay at 9, a block
        // last used at 9 is taken as it is; one last used at 10 with deferred binds is cloned.
        if (p->used_at == s || p->used_at <= replayed || p->deferred == 1) {
            p->used_at = s;
            continue;
        }
        size_t total = sizeof(copy_prefix) + p->bytes;
        copy_prefix* clone = (copy_prefix*)malloc(total);
        if (!clone) rt_fatal("nvn: out of memory (recording clone, %zu bytes)", total);
        // A plain byte copy is complete in itself, because check_recording admits no JUMP or CALL
        // into other streams.
        memcpy(clone, p, total);
        clone->magic = 0;
        clone->used_at = s;
        // The clone is a zombie from the start: it is not in the live table, and it is freed once
        // submission s is replayed. The original keeps its used_at, so a second mention of the
        // same handle in this list gets a clone of its own.
        add_zombie(clone);
        out[i] = handle_of(clone);
        n_clones++;
    }
    uint64_t waiting = nzombies;
    plat_mutex_unlock(&copy_lock);
    for (int i = 0; i < n; i++) {
        uint64_t d = resolve_deferred((uint8_t*)out[i], 0);
        // Records what the walk found: 1 for no deferred binds, 2 for some. A new block has 0, not
        // known yet, and is treated like 2 in the test above. Clones need no mark, as they serve
        // one submission.
        if (out[i] == handles[i]) prefix_of(out[i])->deferred = d > 0 ? 2 : 1;
    }
    if (s % 7200 == 0)
        rt_log("nvn: asynchronous replay at submit %llu: %llu recording clones so far, %u copies waiting for the replay",
               (unsigned long long)s, (unsigned long long)n_clones, (unsigned)waiting);
}

// ---------------------------------------------------------------------------------------------
// Pinned texture copies and the draw-callers frame

const tex_t* tex_pin(uint64_t obj) {
    // Returns a host copy of the texture object, made the first time its serial is seen. The table
    // owns the copy, and later changes to the guest object under the same serial do not reach it.
    if (!obj) return nullptr;
    uint64_t serial = ((const tex_t*)obj)->serial;
    if (!serial) rt_fatal("nvn: a recording references the uninitialized texture object %p", (void*)obj);
    plat_mutex_lock_shared(&pin_lock);
    const tex_t* t = (const tex_t*)nvn_hm_get(&pins, &serial);
    plat_mutex_unlock_shared(&pin_lock);
    if (t) return t;
    plat_mutex_lock(&pin_lock);
    // Looked up again because another thread may have pinned the same serial between the two
    // locks; without this its copy would be replaced while in use.
    t = (const tex_t*)nvn_hm_get(&pins, &serial);
    if (!t) {
        tex_t* copy = (tex_t*)malloc(sizeof(tex_t));
        if (!copy) rt_fatal("nvn: texture pin copy");
        memcpy(copy, (const void*)obj, sizeof(tex_t));
        nvn_hm_put(&pins, &serial, copy);
        t = copy;
    }
    plat_mutex_unlock(&pin_lock);
    return t;
}

// True during the configured frame and the one after it: a setting of 100 covers frames 100 and
// 101. The static holds -2 until the setting is read and -1 when it is off; threads that race on
// the first call each read the setting and store what they found.
int nvn_callers_on() {
    static long long frame = -2;
    long long f = __atomic_load_n(&frame, __ATOMIC_ACQUIRE);
    if (f == -2) {
        const char* v = cfg_get("QUIL_DRAW_CALLERS");
        f = v && *v ? strtoll(v, nullptr, 0) : -1;
        if (f < 0) f = -1;
        __atomic_store_n(&frame, f, __ATOMIC_RELEASE);
    }
    if (f < 0) return 0;
    uint64_t now = __atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED);
    return now == (uint64_t)f || now == (uint64_t)f + 1;
}

// Follows the guest's frame pointer chain from x29. Each frame record holds the caller's frame
// pointer, then the return address, which is passed to fn; a 0 from fn ends the walk.
void nvn_walk_frames(const Cpu* cpu, int max, int (*fn)(uint64_t ret, void* ctx), void* ctx) {
    uint64_t fp = cpu->x[29];
    for (int n = 0; n < max && fp > 0xffff && !(fp & 7) && fp < (1ull << 39); n++) {
        uint64_t rec[2];
        // The caller's record must lie at a higher address, as the stack grows downward. This also
        // keeps a damaged chain from looping.
        if (!plat_mem_read(fp, rec, sizeof rec) || !fn(rec[1], ctx) || rec[0] <= fp) return;
        fp = rec[0];
    }
}

// ---------------------------------------------------------------------------------------------
// Command buffer procedures

void nvnp_nvnCommandBufferInitialize(Cpu* c) {
    NVN_CALLED();
    cmd_t* b = cmd_of(c);
    if (b->magic == MAGIC_CMDB) free(b->seg);   // initialized again without Finalize
    *b = {};
    b->magic = MAGIC_CMDB;
    b->dev = c->x[1];
    b->inline_cur = ~0ull;
    // The disabled kinds live in a table keyed by address, not in the object, so clearing the
    // object does not reset them.
    cb_set_disabled((uint64_t)b, CB_NO_COMMAND | CB_NO_CONTROL, 0);
    c->x[0] = 1;
}

void nvnp_nvnCommandBufferFinalize(Cpu* c) {
    NVN_CALLED();
    cmd_t* b = cmd_of(c);
    free(b->seg);
    b->seg = b->cur = b->end = nullptr;
    b->magic = 0;
    cb_set_disabled((uint64_t)b, CB_NO_COMMAND | CB_NO_CONTROL, 0);
}

void nvnp_nvnCommandBufferSetMemoryCallback(Cpu* c) {
    NVN_CALLED();
    cmd_of(c)->cb = c->x[1];
}

void nvnp_nvnCommandBufferSetMemoryCallbackData(Cpu* c) {
    NVN_CALLED();
    cmd_of(c)->cb_data = c->x[1];
}

void nvnp_nvnCommandBufferGetMemoryCallback(Cpu* c) {
    NVN_CALLED();
    c->x[0] = cmd_of(c)->cb;
}

void nvnp_nvnCommandBufferGetMemoryCallbackData(Cpu* c) {
    NVN_CALLED();
    c->x[0] = cmd_of(c)->cb_data;
}

void nvnp_nvnCommandBufferSetCommandMemoryCallbackEnabled(Cpu* c) {
    NVN_CALLED();
    // Only the low byte of the argument counts, as for a C boolean; zero disables the callback.
    cb_set_disabled(c->x[0], CB_NO_COMMAND, (uint8_t)c->x[1] == 0);
}

void nvnp_nvnCommandBufferSetControlMemoryCallbackEnabled(Cpu* c) {
    NVN_CALLED();
    cb_set_disabled(c->x[0], CB_NO_CONTROL, (uint8_t)c->x[1] == 0);
}

void nvnp_nvnCommandBufferAddCommandMemory(Cpu* c) {
    NVN_CALLED();
    cmd_t* b = cmd_of(c);
    const pool_t* p = (const pool_t*)c->x[1];
    // With a null pool the offset alone becomes the base.
    b->cmd_base = (p ? (uint64_t)p->mem : 0) + c->x[2];
    b->game_size = c->x[3];
    b->cmd_used = 0;
    b->hw_used = 0;
}

void nvnp_nvnCommandBufferAddControlMemory(Cpu* c) {
    NVN_CALLED();
    cmd_t* b = cmd_of(c);
    uint64_t mem = c->x[1], size = c->x[2];
    // An empty or wrapping range is ignored and the present control memory stays in use.
    if (!size || mem + size < mem) return;
    // Handing over control memory is what releases recordings: those positioned in the range
    // become dead handles here, before new ones are placed in it.
    retire(mem, size);
    b->ctl = mem;
    b->ctl_size = size;
    b->ctl_used = 0;
}

void nvnp_nvnCommandBufferGetControlMemorySize(Cpu* c) {
    NVN_CALLED();
    c->x[0] = cmd_of(c)->ctl_size;
}

void nvnp_nvnCommandBufferGetControlMemoryUsed(Cpu* c) {
    NVN_CALLED();
    const cmd_t* b = cmd_of(c);
    // Clamped because EndRecording adds 64 even when no room is left. With 100 bytes and two
    // recordings the counter is 128; used reads 100 and free reads 0.
    c->x[0] = b->ctl_used < b->ctl_size ? b->ctl_used : b->ctl_size;
}

void nvnp_nvnCommandBufferGetControlMemoryFree(Cpu* c) {
    NVN_CALLED();
    const cmd_t* b = cmd_of(c);
    c->x[0] = b->ctl_used < b->ctl_size ? b->ctl_size - b->ctl_used : 0;
}

void nvnp_nvnCommandBufferGetCommandMemorySize(Cpu* c) {
    NVN_CALLED();
    c->x[0] = cmd_of(c)->game_size;
}

void nvnp_nvnCommandBufferGetCommandMemoryUsed(Cpu* c) {
    NVN_CALLED();
    const cmd_t* b = cmd_of(c);
    c->x[0] = b->hw_used < b->game_size ? b->hw_used : b->game_size;
}

void nvnp_nvnCommandBufferGetCommandMemoryFree(Cpu* c) {
    NVN_CALLED();
    const cmd_t* b = cmd_of(c);
    c->x[0] = b->hw_used < b->game_size ? b->game_size - b->hw_used : 0;
}

void nvnp_nvnCommandBufferBeginRecording(Cpu* c) {
    NVN_CALLED();
    cmd_t* b = cmd_of(c);
    if (b->recording) rt_log("nvn: BeginRecording on command buffer %p while it records", (void*)b);
    b->recording = 1;
    // Rewinds the segment but keeps its allocation for reuse; whatever an unfinished recording
    // held is dropped.
    b->cur = b->seg;
    b->rec_start = b->cmd_used;
    nvn_rec(b, OP_BEGIN, 8, 0);
    // Set after nvn_rec, which has just stored the charge of 0 there.
    b->last_rec = 8;
    b->hw_start = b->hw_used;
    if (!b->game_size) memory_event(c, b, 0, 512);
}

void nvnp_nvnCommandBufferEndRecording(Cpu* c) {
    NVN_CALLED();
    cmd_t* b = cmd_of(c);
    if (!b->recording || !b->seg) rt_fatal("nvn: EndRecording on command buffer %p, which does not record", (void*)b);
    // Control memory is asked for before the position is computed and the block indexed. A
    // callback that adds memory later would leave this block without a position, or retire it at
    // once.
    if (!b->ctl_size) memory_event(c, b, 1, 256);
    nvn_rec(b, OP_END, 8, 0);
    b->recording = 0;
    uint64_t len = (uint64_t)(b->cur - b->seg);
    // The block gets its own allocation of exact size, because the next BeginRecording overwrites
    // the segment.
    copy_prefix* p = (copy_prefix*)malloc(sizeof(copy_prefix) + len);
    if (!p) rt_fatal("nvn: command copy allocation");
    uint8_t* rec = (uint8_t*)(p + 1);
    memcpy(rec, b->seg, len);
    check_recording(rec, len);
    *p = {kCopyMagic, len, 0, 0, 0};
    // Control memory at 0x10000 with 128 bytes used gives lo 0x10080 and hi 0x10081. When it is
    // full, the block is placed at the start of the range, so it is still released with it.
    // Without control memory hi is 0 and no range matches.
    uint64_t lo = b->ctl + (b->ctl_used < b->ctl_size ? b->ctl_used : 0), hi = b->ctl ? lo + 1 : 0;
    b->ctl_used += 64;
    index_block(p, lo, hi);
    if (nvn_callers_on())
        rt_log("draw callers: EndRecording cmd %p -> handle %p (%zu bytes), lr %#llx", (void*)b, (void*)rec, (size_t)len,
               (unsigned long long)c->x[30]);
    c->x[0] = (uint64_t)rec;
}

void nvnp_nvnCommandBufferIsRecording(Cpu* c) {
    NVN_CALLED();
    c->x[0] = cmd_of(c)->recording ? 1 : 0;
}

void nvnp_nvnCommandBufferCallCommands(Cpu* c) {
    NVN_CALLED();
    // Calls are inlined like copies, with no CALL record. The caller holds its own bytes, so the
    // called handle may be released afterwards.
    inline_commands(c, "CallCommands");
}

void nvnp_nvnCommandBufferCopyCommands(Cpu* c) {
    NVN_CALLED();
    inline_commands(c, "CopyCommands");
}
