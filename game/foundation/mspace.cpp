/*
 * Carves allocations out of one caller-supplied block and keeps all its bookkeeping inside that
 * block. gmem_create_mspace puts the state record at the front and makes the remainder the top
 * chunk. Requests are served from the bins, the designated victim or, last, the top; a free first
 * merges the chunk with its free neighbours, then stores the result in one of the same places. The
 * public allocation calls take the space's lock, which is not recursive, while the internal
 * helpers and gmem_mspace_dispose_chunk expect it to be held.
 */
#include "game/foundation/mspace.h"

#include <cerrno>

#include "platform_modules/plt.h"

namespace {

constexpr uint64_t kAlignMask = kMspaceAlign - 1;
constexpr uint64_t kMinChunk = 32;
// Chunk sizes handed out are multiples of 32, which leaves the low bits of a head word for flags.
// kPinuse describes the chunk just before this one, kCinuse the chunk itself.
constexpr uint64_t kPinuse = 1, kCinuse = 2, kInuse = 3, kFlags = 7;
constexpr uint64_t kMinRequest = kMinChunk - kMspaceOverhead - 1;
// This is 2^64 - 128. Requests from here up are refused before any padding, so pad_request cannot
// wrap around.
constexpr uint64_t kMaxRequest = (uint64_t)(-(int64_t)kMinChunk) << 2;
constexpr uint32_t kSmallBins = 32, kTreeBins = 32;
constexpr uint32_t kSmallShift = 3, kTreeShift = 8;
constexpr uint64_t kMinLarge = 1ull << kTreeShift;
// 256 - 1 - 31 - 16 = 208: a request of 208 pads to 224, still a small size, while 209 pads to 256
// and belongs to the trees.
constexpr uint64_t kMaxSmallRequest = kMinLarge - 1 - kAlignMask - kMspaceOverhead;
constexpr uint32_t kLockOn = 2, kNonContiguous = 4, kExternSegment = 8;

MParams g_params;
uint32_t g_params_lock;

// ---------------------------------------------------------------------------------------------
// Chunk arithmetic

uint64_t A(const void* p) { return (uint64_t)(uintptr_t)p; }
MChunk* C(uint64_t a) { return (MChunk*)(uintptr_t)a; }

uint64_t align_offset(uint64_t a) { return (a & kAlignMask) ? (kMspaceAlign - (a & kAlignMask)) & kAlignMask : 0; }
uint64_t pad_request(uint64_t n) { return (n + kMspaceOverhead + kAlignMask) & ~kAlignMask; }
// Chunk size for a request of n bytes, header included: 0 to 16 give 32, 17 gives 64, 100 gives
// 128.
uint64_t request2size(uint64_t n) { return n < kMinRequest ? kMinChunk : pad_request(n); }

// The payload address is the one aligned to 32, so chunks themselves start 16 bytes past a
// multiple of 32.
void* chunk2mem(const MChunk* p) { return (void*)(A(p) + 16); }
MChunk* mem2chunk(const void* m) { return C(A(m) - 16); }
uint64_t chunksize(const MChunk* p) { return p->head & ~kFlags; }
bool cinuse(const MChunk* p) { return p->head & kCinuse; }
bool pinuse(const MChunk* p) { return p->head & kPinuse; }
bool is_inuse(const MChunk* p) { return (p->head & kInuse) != kPinuse && (p->head & kInuse) != 0; }
MChunk* plus(const MChunk* p, uint64_t s) { return C(A(p) + s); }
MChunk* minus(const MChunk* p, uint64_t s) { return C(A(p) - s); }

// Keeps p's own kPinuse bit and records p's new state in the following chunk as well; the two
// heads must agree, since release_chunk checks one against the other.
void set_inuse(MChunk* p, uint64_t s) {
    p->head = (p->head & kPinuse) | s | kCinuse;
    plus(p, s)->head |= kPinuse;
}
void set_inuse_and_pinuse(MChunk* p, uint64_t s) {
    p->head = s | kInuse;
    plus(p, s)->head |= kPinuse;
}
// Does not touch the following head: the caller writes the chunk at p + s itself, as the splitting
// code does for the remainder.
void set_size_and_pinuse_of_inuse_chunk(MChunk* p, uint64_t s) { p->head = s | kInuse; }
void set_size_and_pinuse_of_free_chunk(MChunk* p, uint64_t s) {
    p->head = s | kPinuse;
    plus(p, s)->prev_foot = s;
}
// n must be the chunk at p + s. Clearing its kPinuse is what makes n->prev_foot meaningful, so
// that a later free of n can step back to p.
void set_free_with_pinuse(MChunk* p, uint64_t s, MChunk* n) {
    n->head &= ~kPinuse;
    set_size_and_pinuse_of_free_chunk(p, s);
}

bool is_small(uint64_t s) { return (s >> kSmallShift) < kSmallBins; }
uint32_t small_index(uint64_t s) { return (uint32_t)(s >> kSmallShift); }
uint64_t small_index2size(uint32_t i) { return (uint64_t)i << kSmallShift; }
// A bin is a fake chunk laid over the pointer array, of which just fd and bk are used. Bin i has
// its links in slots 2i+2 and 2i+3, so bin 31 ends at slot 65 and the array needs 66 entries.
MChunk* smallbin_at(Mspace* m, uint32_t i) { return (MChunk*)&m->smallbins[i << 1]; }
TChunk** treebin_at(Mspace* m, uint32_t i) { return &m->treebins[i]; }

// Two bins per power of two, split by the bit below the leading one: 256 to 383 go to bin 0, 384
// to 511 to bin 1, 512 to 767 to bin 2. Sizes of 16 MiB and more share the last bin with those
// from 12 MiB.
uint32_t compute_tree_index(uint64_t s) {
    uint64_t x = s >> kTreeShift;
    if (x == 0) return 0;
    if (x > 0xFFFF) return kTreeBins - 1;
    uint32_t k = 63u - (uint32_t)__builtin_clzll(x);
    return (k << 1) + (uint32_t)((s >> (k + (kTreeShift - 1))) & 1);
}
// Shift that brings the first size bit not already fixed by the bin to bit 63, where the tree
// descent reads it. For bin 0 it is 57, so bit 6 decides first: 256 goes left, 320 goes right.
uint32_t leftshift_for_tree_index(uint32_t i) {
    return i == kTreeBins - 1 ? 0 : 63u - ((i >> 1) + kTreeShift - 2);
}
uint32_t idx2bit(uint32_t i) { return 1u << i; }
// For a single bit x, the mask of all higher bits: 8 gives 0xFFFFFFF0. The top bit gives 0,
// meaning that no larger bin is left.
uint32_t left_bits(uint32_t x) { return (x << 1) | (0u - (x << 1)); }
uint32_t least_bit(uint32_t x) { return x & (0u - x); }
// x must not be 0, for which the count of trailing zeros is undefined; callers test their bitmap
// first.
uint32_t bit2idx(uint32_t x) { return (uint32_t)__builtin_ctz(x); }

TChunk* leftmost_child(const TChunk* t) { return t->child[0] ? t->child[0] : t->child[1]; }

bool ok_address(const Mspace* m, const void* a) { return A(a) >= m->least_addr; }
bool ok_next(const void* p, const void* n) { return A(p) < A(n); }

[[noreturn]] void corrupt(const Mspace* m, const char* what, const void* at) {
    plt_fatal("mspace %#llx: heap corruption (%s) at %#llx", (unsigned long long)A(m), what,
              (unsigned long long)A(at));
}

void fail_request() { *plt_errno_location() = ENOMEM; }

// ---------------------------------------------------------------------------------------------
// Locks: exchange, then compare-and-swap with a yield after every failed attempt.

void lock(uint32_t* w) {
    if (__atomic_exchange_n(w, 1u, __ATOMIC_ACQUIRE) == 0) return;
    for (;;) {
        uint32_t zero = 0;
        // The plain load comes first so that waiting threads do not keep claiming the cache line
        // for writing while the lock is held.
        if (__atomic_load_n(w, __ATOMIC_RELAXED) == 0 &&
            __atomic_compare_exchange_n(w, &zero, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return;
        plt_yield_thread();
    }
}
void unlock(uint32_t* w) { __atomic_store_n(w, 0u, __ATOMIC_RELEASE); }

class Locked {
  public:
    explicit Locked(Mspace* m) : m_(m) { lock(&m->lock); }
    ~Locked() { unlock(&m_->lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    Mspace* m_;
};

void init_params() {
    lock(&g_params_lock);
    // Tested again under the lock, because several threads may have seen a zero magic at once.
    if (g_params.magic == 0) {
        g_params.page_size = 4096;
        g_params.granularity = 65536;
        g_params.mmap_threshold = ~0ull;
        g_params.trim_threshold = 2ull << 20;
        g_params.default_flags = kLockOn | kNonContiguous;
        uint64_t magic = (uint64_t)plt_time(nullptr) ^ 0x55555555ull;
        // Setting bit 3 keeps the value from being 0, which stands for parameters not yet set; the
        // low three bits are then cleared.
        magic |= 8;
        magic &= ~7ull;
        // Written last and with release order: a thread that reads a non-zero magic with acquire
        // order also sees the other parameters.
        __atomic_store_n(&g_params.magic, magic, __ATOMIC_RELEASE);
    }
    unlock(&g_params_lock);
}

// ---------------------------------------------------------------------------------------------
// Bins

// The bin and chunk steps are inlined into the public operations, so that each runs as one body.
#define HOT [[gnu::always_inline]] inline

HOT void insert_small_chunk(Mspace* m, MChunk* p, uint64_t s) {
    uint32_t i = small_index(s);
    MChunk* b = smallbin_at(m, i);
    // In an empty bin both neighbours are the bin itself. Its old links are not trusted then,
    // since unlinking the last chunk clears just the map bit and leaves them stale.
    MChunk* f = b;
    if (!(m->smallmap & idx2bit(i)))
        m->smallmap |= idx2bit(i);
    else if (ok_address(m, b->fd))
        f = b->fd;
    else
        corrupt(m, "small bin link", b->fd);
    b->fd = p;
    f->bk = p;
    p->fd = f;
    p->bk = b;
}

HOT void unlink_small_chunk(Mspace* m, MChunk* p, uint64_t s) {
    MChunk* f = p->fd;
    MChunk* b = p->bk;
    uint32_t i = small_index(s);
    MChunk* bin = smallbin_at(m, i);
    if (!(f == bin || (ok_address(m, f) && f->bk == p))) corrupt(m, "small chunk forward link", p);
    // Equal neighbours mean p is the sole chunk, as both links then lead to the bin.
    if (b == f) {
        m->smallmap &= ~idx2bit(i);
    } else if (b == bin || (ok_address(m, b) && b->fd == p)) {
        f->bk = b;
        b->fd = f;
    } else {
        corrupt(m, "small chunk backward link", p);
    }
}

HOT void unlink_first_small_chunk(Mspace* m, MChunk* b, MChunk* p, uint32_t i) {
    MChunk* f = p->fd;
    if (b == f) {
        m->smallmap &= ~idx2bit(i);
    } else if (ok_address(m, f) && f->bk == p) {
        f->bk = b;
        b->fd = f;
    } else {
        corrupt(m, "small bin head link", p);
    }
}

HOT void replace_dv(Mspace* m, MChunk* p, uint64_t s) {
    // The old victim can go straight to a small bin because this is reached for small requests
    // that did not fit in it: nb is at most 224 and dvsize is less than that.
    if (m->dvsize != 0) insert_small_chunk(m, m->dv, m->dvsize);
    m->dvsize = s;
    m->dv = p;
}

HOT void insert_large_chunk(Mspace* m, TChunk* x, uint64_t s) {
    uint32_t i = compute_tree_index(s);
    TChunk** h = treebin_at(m, i);
    x->index = i;
    x->child[0] = x->child[1] = nullptr;
    if (!(m->treemap & idx2bit(i))) {
        m->treemap |= idx2bit(i);
        *h = x;
        // The root's parent is the address of its bin slot. It serves as a non-null mark that the
        // chunk is a tree node; unlink_large_chunk compares with the slot before using it as a
        // chunk.
        x->parent = (TChunk*)h;
        x->fd = x->bk = x;
        return;
    }
    TChunk* t = *h;
    // Each level consumes one more size bit, from the top down. Nodes below a child share that
    // bit, but a node's own size has no fixed order relative to its descendants.
    uint64_t k = s << leftshift_for_tree_index(i);
    for (;;) {
        if (chunksize((MChunk*)t) != s) {
            TChunk** c = &t->child[(k >> 63) & 1];
            k <<= 1;
            if (*c) {
                t = *c;
            } else if (ok_address(m, c)) {
                *c = x;
                x->parent = t;
                x->fd = x->bk = x;
                return;
            } else {
                corrupt(m, "tree link", c);
            }
        } else {
            // A chunk of a size already in the tree joins that node's ring instead. Its null
            // parent marks it as a ring member, which can be unlinked without changing the tree.
            TChunk* f = t->fd;
            if (!(ok_address(m, t) && ok_address(m, f))) corrupt(m, "tree chain link", t);
            t->fd = f->bk = x;
            x->fd = f;
            x->bk = t;
            x->parent = nullptr;
            return;
        }
    }
}

HOT void unlink_large_chunk(Mspace* m, TChunk* x) {
    TChunk* xp = x->parent;
    TChunk* r;
    // With others of the same size in the ring, one of them takes over x's place in the tree.
    if (x->bk != x) {
        TChunk* f = x->fd;
        r = x->bk;
        if (!(ok_address(m, f) && f->bk == x && r->fd == x)) corrupt(m, "tree chain link", x);
        f->bk = r;
        r->fd = f;
    } else {
        TChunk** rp;
        // Otherwise any leaf below x can replace it, since all descendants share the size bits
        // that lead to x's position. The leaf is cut from its old parent first, so that a leaf
        // directly below x is not later made its own child.
        if ((r = *(rp = &x->child[1])) != nullptr || (r = *(rp = &x->child[0])) != nullptr) {
            TChunk** cp;
            while (*(cp = &r->child[1]) != nullptr || *(cp = &r->child[0]) != nullptr) r = *(rp = cp);
            if (!ok_address(m, rp)) corrupt(m, "tree child link", rp);
            *rp = nullptr;
        }
    }
    // A ring member without a parent has no place in the tree to fill.
    if (!xp) return;
    TChunk** h = treebin_at(m, x->index);
    if (x == *h) {
        if ((*h = r) == nullptr) m->treemap &= ~idx2bit(x->index);
    } else if (ok_address(m, xp)) {
        if (xp->child[0] == x)
            xp->child[0] = r;
        else
            xp->child[1] = r;
    } else {
        corrupt(m, "tree parent link", xp);
    }
    if (!r) return;
    if (!ok_address(m, r)) corrupt(m, "tree replacement", r);
    r->parent = xp;
    // The replacement has no children of its own at this point: it was either a leaf or a ring
    // member, whose child links were nulled on insertion.
    for (int i = 0; i < 2; i++) {
        TChunk* c = x->child[i];
        if (!c) continue;
        if (!ok_address(m, c)) corrupt(m, "tree child", c);
        r->child[i] = c;
        c->parent = r;
    }
}

HOT void insert_chunk(Mspace* m, MChunk* p, uint64_t s) {
    if (is_small(s))
        insert_small_chunk(m, p, s);
    else
        insert_large_chunk(m, (TChunk*)p, s);
}

HOT void unlink_chunk(Mspace* m, MChunk* p, uint64_t s) {
    if (is_small(s))
        unlink_small_chunk(m, p, s);
    else
        unlink_large_chunk(m, (TChunk*)p);
}

// ---------------------------------------------------------------------------------------------
// Allocation (lock held)

// Takes nb bytes from the tree chunk v, rsize bytes more than that; a rest that makes a chunk
// becomes the designated victim (small requests) or goes to the bins.
HOT void* take_tree_chunk(Mspace* m, TChunk* v, uint64_t nb, uint64_t rsize, bool rest_to_dv) {
    MChunk* vp = (MChunk*)v;
    MChunk* r = plus(vp, nb);
    if (!ok_address(m, v) || !ok_next(v, r)) corrupt(m, "tree chunk", v);
    // Must come before the remainder is written: with nb = 32, the head of r lies over
    // v->child[1], which the unlinking still reads.
    unlink_large_chunk(m, v);
    if (rsize < kMinChunk) {
        set_inuse_and_pinuse(vp, rsize + nb);
    } else {
        set_size_and_pinuse_of_inuse_chunk(vp, nb);
        set_size_and_pinuse_of_free_chunk(r, rsize);
        if (rest_to_dv)
            replace_dv(m, r, rsize);
        else
            insert_chunk(m, r, rsize);
    }
    return chunk2mem(vp);
}

// Smallest chunk of the first non-empty tree bin, for a small request.
HOT void* tmalloc_small(Mspace* m, uint64_t nb) {
    // The caller has made sure that treemap is not 0. Any tree chunk is big enough, as a small
    // request needs at most 224 bytes and tree chunks have at least 256.
    uint32_t i = bit2idx(least_bit(m->treemap));
    TChunk* v = *treebin_at(m, i);
    TChunk* t = v;
    uint64_t rsize = chunksize((MChunk*)t) - nb;
    // Sizes under child[0] are below those under child[1], so the smallest chunk lies on this
    // leftmost path. With 320 at the root and 256 to its left, a request of 64 takes the 256 and
    // leaves 192.
    while ((t = leftmost_child(t)) != nullptr) {
        uint64_t trem = chunksize((MChunk*)t) - nb;
        if (trem < rsize) {
            rsize = trem;
            v = t;
        }
    }
    return take_tree_chunk(m, v, nb, rsize, true);
}

// Best fit in the tree bins for a large request; null when the designated victim fits better.
HOT void* tmalloc_large(Mspace* m, uint64_t nb) {
    TChunk* v = nullptr;
    // The starting value 2^64 - nb doubles as a filter: for a chunk smaller than nb the
    // subtraction wraps to something larger still, so it is never picked.
    uint64_t rsize = 0 - nb;
    uint32_t idx = compute_tree_index(nb);
    TChunk* t = *treebin_at(m, idx);
    if (t) {
        uint64_t sizebits = nb << leftshift_for_tree_index(idx);
        TChunk* rst = nullptr;
        for (;;) {
            uint64_t trem = chunksize((MChunk*)t) - nb;
            if (trem < rsize) {
                v = t;
                if ((rsize = trem) == 0) break;
            }
            TChunk* rt = t->child[1];
            t = t->child[(sizebits >> 63) & 1];
            // Remembers the deepest right subtree passed by on the way. All its sizes exceed nb,
            // and being the deepest it holds the closest of them.
            if (rt && rt != t) rst = rt;
            if (!t) {
                t = rst;
                break;
            }
            sizebits <<= 1;
        }
    }
    // Nothing in the request's own bin fits, so the next non-empty bin is taken; all its chunks
    // are larger than nb.
    if (!t && !v) {
        uint32_t leftbits = left_bits(idx2bit(idx)) & m->treemap;
        if (leftbits) t = *treebin_at(m, bit2idx(least_bit(leftbits)));
    }
    while (t) {
        uint64_t trem = chunksize((MChunk*)t) - nb;
        if (trem < rsize) {
            rsize = trem;
            v = t;
        }
        t = leftmost_child(t);
    }
    // With a victim smaller than nb the right side wraps to a huge number and the tree chunk wins.
    // With nb = 512, a victim of 576 and a best tree chunk of 640, the rests are 64 and 128, so
    // null sends the caller to the victim.
    if (!v || rsize >= m->dvsize - nb) return nullptr;
    return take_tree_chunk(m, v, nb, rsize, false);
}

HOT void* malloc_locked(Mspace* m, uint64_t bytes) {
    uint64_t nb;
    void* mem = nullptr;
    if (bytes <= kMaxSmallRequest) {
        nb = request2size(bytes);
        uint32_t idx = small_index(nb);
        uint32_t smallbits = m->smallmap >> idx;
        if (smallbits & 3u) {
            // Bit 0 is the exact bin and bit 1 the next; this steps on when the exact one is
            // empty. The 8 bytes between them could not form a chunk, so the whole chunk is handed
            // out.
            idx += ~smallbits & 1u;
            MChunk* b = smallbin_at(m, idx);
            MChunk* p = b->fd;
            unlink_first_small_chunk(m, b, p, idx);
            set_inuse_and_pinuse(p, small_index2size(idx));
            return chunk2mem(p);
        }
        // The victim is preferred over splitting a larger binned chunk, which keeps successive
        // small allocations next to each other.
        if (nb > m->dvsize) {
            if (smallbits) {
                // Shifts the map back to absolute bin numbers. For nb = 64 (bin 8) with just bin
                // 16 filled, i is 16: the 128-byte chunk is split and its other 64 bytes become
                // the victim.
                uint32_t leftbits = (smallbits << idx) & left_bits(idx2bit(idx));
                uint32_t i = bit2idx(least_bit(leftbits));
                MChunk* b = smallbin_at(m, i);
                MChunk* p = b->fd;
                unlink_first_small_chunk(m, b, p, i);
                uint64_t rsize = small_index2size(i) - nb;
                if (rsize < kMinChunk) {
                    set_inuse_and_pinuse(p, small_index2size(i));
                } else {
                    set_size_and_pinuse_of_inuse_chunk(p, nb);
                    MChunk* r = plus(p, nb);
                    set_size_and_pinuse_of_free_chunk(r, rsize);
                    replace_dv(m, r, rsize);
                }
                return chunk2mem(p);
            }
            if (m->treemap && (mem = tmalloc_small(m, nb)) != nullptr) return mem;
        }
    } else if (bytes >= kMaxRequest) {
        // A size that neither the victim nor the top can satisfy, so control falls through to the
        // failure below.
        nb = ~0ull;
    } else {
        nb = pad_request(bytes);
        if (m->treemap && (mem = tmalloc_large(m, nb)) != nullptr) return mem;
    }

    if (nb <= m->dvsize) {
        uint64_t rsize = m->dvsize - nb;
        MChunk* p = m->dv;
        if (rsize >= kMinChunk) {
            MChunk* r = m->dv = plus(p, nb);
            m->dvsize = rsize;
            set_size_and_pinuse_of_free_chunk(r, rsize);
            set_size_and_pinuse_of_inuse_chunk(p, nb);
        } else {
            // The rest is too small for a chunk, so the whole victim goes out and the caller gets
            // slightly more than asked.
            uint64_t dvs = m->dvsize;
            m->dvsize = 0;
            m->dv = nullptr;
            set_inuse_and_pinuse(p, dvs);
        }
        return chunk2mem(p);
    }
    // Strictly less, so that the top is never used up entirely and m->top continues to point at a
    // chunk with a size.
    if (nb < m->topsize) {
        uint64_t rsize = m->topsize -= nb;
        MChunk* p = m->top;
        MChunk* r = m->top = plus(p, nb);
        // kPinuse is set because the piece just before the new top is being handed out. No foot is
        // written, as no chunk follows the top to read it.
        r->head = rsize | kPinuse;
        set_size_and_pinuse_of_inuse_chunk(p, nb);
        return chunk2mem(p);
    }
    // No system memory behind the space: it cannot grow.
    fail_request();
    return nullptr;
}

HOT void* malloc_counted(Mspace* m, uint64_t bytes) {
    void* p = malloc_locked(m, bytes);
    // Counts the chunk size, header included, to match what free_locked subtracts.
    if (p) m->in_use += chunksize(mem2chunk(p));
    return p;
}

// The first trim attempt finds nothing to release (the segment is the caller's) and stops
// further attempts.
void trim(Mspace* m) {
    // With the limit at its maximum, the comparison in release_chunk no longer succeeds.
    if (m->topsize > m->trim_check) m->trim_check = ~0ull;
}

// Gives the free chunk p back, merged with its free neighbours, to the top, the designated
// victim or a bin. A free (as opposed to the disposal of a cut-off piece) also checks that the
// next chunk knows p is in use, and tries a trim when p merged into the top.
HOT void release_chunk(Mspace* m, MChunk* p, uint64_t psize, bool freeing) {
    MChunk* next = plus(p, psize);
    // The next chunk's head is read on every path; fetched beside the previous chunk's links.
    __builtin_prefetch(next);
    if (!pinuse(p)) {
        // prev_foot holds a size just while the previous chunk is free, hence the kPinuse test
        // before it.
        uint64_t prevsize = p->prev_foot;
        MChunk* prev = minus(p, prevsize);
        psize += prevsize;
        p = prev;
        if (!ok_address(m, prev)) corrupt(m, "previous chunk", prev);
        // The victim is in no bin, so there is nothing to unlink. If the next chunk is in use, the
        // victim simply grows; otherwise the merge goes on below with p still equal to m->dv.
        if (p != m->dv) {
            unlink_chunk(m, p, prevsize);
        } else if ((next->head & kInuse) == kInuse) {
            m->dvsize = psize;
            set_free_with_pinuse(p, psize, next);
            return;
        }
    }
    if (freeing ? !ok_next(p, next) || !pinuse(next) : !ok_address(m, next)) corrupt(m, "next chunk", next);
    if (!cinuse(next)) {
        if (next == m->top) {
            uint64_t tsize = m->topsize += psize;
            m->top = p;
            p->head = tsize | kPinuse;
            // The victim was swallowed by the top and must be forgotten, or the same bytes could
            // be handed out twice.
            if (p == m->dv) {
                m->dv = nullptr;
                m->dvsize = 0;
            }
            if (freeing && tsize > m->trim_check) trim(m);
            return;
        }
        if (next == m->dv) {
            uint64_t dsize = m->dvsize += psize;
            m->dv = p;
            set_size_and_pinuse_of_free_chunk(p, dsize);
            return;
        }
        uint64_t nsize = chunksize(next);
        // Freeing 64 bytes between free chunks of 96 and 128 gives 64 + 96 + 128 = 288, which
        // moves from the small bins to tree bin 0.
        psize += nsize;
        unlink_chunk(m, next, nsize);
        set_size_and_pinuse_of_free_chunk(p, psize);
        // The victim stays out of the bins even after absorbing a binned neighbour; just its size
        // changes.
        if (p == m->dv) {
            m->dvsize = psize;
            return;
        }
    } else {
        set_free_with_pinuse(p, psize, next);
    }
    insert_chunk(m, p, psize);
    if (freeing && !is_small(psize) && --m->release_checks == 0) m->release_checks = ~0ull;
}

HOT void free_locked(Mspace* m, void* mem) {
    MChunk* p = mem2chunk(mem);
    if (!ok_address(m, p)) corrupt(m, "free of an address below the space", p);
    if (!is_inuse(p)) corrupt(m, "free of a chunk not in use", p);
    // Read before the release, which may rewrite this head with a merged size.
    m->in_use -= chunksize(p);
    release_chunk(m, p, chunksize(p), true);
}

// Splits the chunk p (in use) at nb when the rest makes a chunk of its own; the rest is disposed.
void split_tail(Mspace* m, MChunk* p, uint64_t nb) {
    uint64_t size = chunksize(p);
    if (size < nb + kMinChunk) return;
    MChunk* r = plus(p, nb);
    set_inuse(p, nb);
    // r's head lies in former payload, so all but its kPinuse bit is replaced, and that bit was
    // set by the line above. Disposal therefore does not look backward into p.
    set_inuse(r, size - nb);
    gmem_mspace_dispose_chunk(m, r, size - nb);
}

// Grows or shrinks the chunk in place; null when it cannot (lock held).
MChunk* try_realloc_chunk(Mspace* m, MChunk* p, uint64_t nb) {
    // Tries, in order, the chunk itself, the top, the victim and a free binned neighbour. The
    // start of the chunk stays put in every case, so no data moves; a free chunk before p is not
    // considered.
    uint64_t oldsize = chunksize(p);
    MChunk* next = plus(p, oldsize);
    if (!(ok_address(m, p) && is_inuse(p) && ok_next(p, next) && pinuse(next)))
        corrupt(m, "realloc of a chunk not in use", p);
    if (oldsize >= nb) {
        if (oldsize - nb >= kMinChunk) split_tail(m, p, nb);
        return p;
    }
    if (next == m->top) {
        // Equality fails too, as the top must keep a size above 0. With 64 bytes, a top of 1000
        // and nb = 96, the new top has 64 + 1000 - 96 = 968.
        if (oldsize + m->topsize <= nb) return nullptr;
        uint64_t newtopsize = oldsize + m->topsize - nb;
        MChunk* newtop = plus(p, nb);
        set_inuse(p, nb);
        newtop->head = newtopsize | kPinuse;
        m->top = newtop;
        m->topsize = newtopsize;
        return p;
    }
    if (next == m->dv) {
        uint64_t dvs = m->dvsize;
        if (oldsize + dvs < nb) return nullptr;
        uint64_t dsize = oldsize + dvs - nb;
        // Growing 64 to 128 with a victim of 96 leaves 32, just enough to stay the victim. A
        // smaller rest is absorbed into p.
        if (dsize >= kMinChunk) {
            MChunk* r = plus(p, nb);
            MChunk* n = plus(r, dsize);
            set_inuse(p, nb);
            set_size_and_pinuse_of_free_chunk(r, dsize);
            n->head &= ~kPinuse;
            m->dvsize = dsize;
            m->dv = r;
        } else {
            set_inuse(p, oldsize + dvs);
            m->dvsize = 0;
            m->dv = nullptr;
        }
        return p;
    }
    if (!cinuse(next)) {
        uint64_t nextsize = chunksize(next);
        if (oldsize + nextsize < nb) return nullptr;
        // The whole neighbour is joined first, then split_tail returns whatever exceeds nb.
        unlink_chunk(m, next, nextsize);
        set_inuse(p, oldsize + nextsize);
        split_tail(m, p, nb);
        return p;
    }
    return nullptr;
}

#undef HOT

}  // namespace

// ---------------------------------------------------------------------------------------------

const MParams& gmem_mparams() { return g_params; }

uint64_t gmem_usable_size(const void* p) {
    // p must be an address returned by this allocator and not null, since the head is read
    // directly, without the lock.
    const MChunk* c = mem2chunk(p);
    return (c->head & kInuse) != kPinuse ? chunksize(c) - kMspaceOverhead : 0;
}

Mspace* gmem_create_mspace(void* base, uint64_t capacity) {
    if (__atomic_load_n(&g_params.magic, __ATOMIC_ACQUIRE) == 0) init_params();
    // The lower bound is 992 + 112 = 1104 bytes, exclusive; the upper bound keeps the size sums
    // from wrapping.
    if (!(capacity > kMspaceMinCapacity && capacity < 0 - (kMspaceMinCapacity + g_params.page_size))) return nullptr;
    uint64_t tbase = A(base);
    // Both chunks are placed so that their payloads are 32-aligned. With a base at a multiple of
    // 32, the state chunk starts at base + 16, the handle is base + 32 and the top starts at base
    // + 1008; a capacity of 65536 then leaves a top of 64416.
    MChunk* msp = C(tbase + align_offset(tbase + 16));
    MChunk* top = plus(msp, kMspaceStateChunk);
    top = plus(top, align_offset(A(top) + 16));
    // The alignment must leave room for the top foot.
    if (tbase + capacity < A(top) + kMspaceTopFoot) return nullptr;
    Mspace* m = (Mspace*)chunk2mem(msp);
    // Starts at the payload, so it runs 16 bytes into the top's header; the top's head must be
    // written afterwards. It also leaves the lock open and the maps empty.
    plt_memset(m, 0, kMspaceStateChunk);
    msp->head = kMspaceStateChunk | kInuse;
    m->seg.base = m->least_addr = tbase;
    m->seg.size = m->footprint = m->max_footprint = capacity;
    m->magic = g_params.magic;
    m->release_checks = ~0ull;
    m->flags = g_params.default_flags | kNonContiguous;
    for (uint32_t i = 0; i < kSmallBins; i++) {
        MChunk* bin = smallbin_at(m, i);
        // Each empty bin links to itself, the end marker that the unlink checks compare against.
        bin->fd = bin->bk = bin;
    }
    m->top = top;
    m->topsize = tbase + capacity - A(top) - kMspaceTopFoot;
    // The state record counts as in use, so the first allocated chunk never merges backward into
    // it.
    top->head = m->topsize | kPinuse;
    plus(top, m->topsize)->head = kMspaceTopFoot;
    m->trim_check = g_params.trim_threshold;
    m->seg.flags = kExternSegment;
    m->flags |= kLockOn;
    return m;
}

void* gmem_mspace_malloc(Mspace* m, uint64_t bytes) {
    Locked l(m);
    return malloc_counted(m, bytes);
}

void gmem_mspace_free(Mspace* m, void* p) {
    if (!p) return;
    // The chunk's head and links (16 bytes below p to 48 above, two lines at most) are written
    // under the lock: fetched while the lock is taken, as the exchange waits for earlier stores.
    __builtin_prefetch((const char*)p - 16, 1);
    __builtin_prefetch((const char*)p + 47, 1);
    Locked l(m);
    free_locked(m, p);
}

uint64_t gmem_mspace_in_use(Mspace* m) {
    Locked l(m);
    return m->in_use;
}

// Takes no lock and leaves in_use alone: it is meant for pieces cut from a chunk while the caller
// holds the lock and does its own counting.
void gmem_mspace_dispose_chunk(Mspace* m, MChunk* p, uint64_t psize) { release_chunk(m, p, psize, false); }

void* gmem_mspace_memalign(Mspace* m, uint64_t alignment, uint64_t bytes) {
    if (alignment <= kMspaceAlign) return gmem_mspace_malloc(m, bytes);
    if ((alignment & (alignment - 1)) != 0) {
        // Rounds up to a power of two, as the masks below require: 100 becomes 128.
        uint64_t a = kMspaceAlign << 1;
        while (a < alignment) a <<= 1;
        alignment = a;
    }
    if (bytes >= kMaxRequest - alignment) {
        fail_request();
        return nullptr;
    }
    uint64_t nb = request2size(bytes);
    // Room for the chunk plus the worst shift to an aligned address. For alignment 64 and 100
    // bytes, nb is 128 and req is 128 + 64 + 32 - 16 = 208.
    uint64_t req = nb + alignment + kMinChunk - kMspaceOverhead;
    Locked l(m);
    // Uses the uncounted variant, since the padding is given back; the final size is added to
    // in_use at the end.
    void* mem = malloc_locked(m, req);
    if (!mem) return nullptr;
    MChunk* p = mem2chunk(mem);
    if (A(mem) & (alignment - 1)) {
        uint64_t br = A(mem2chunk((void*)((A(mem) + alignment - 1) & (0 - alignment))));
        // The piece in front must itself be a chunk of at least 32 bytes, otherwise the next
        // aligned address is used.
        uint64_t pos = br - A(p) >= kMinChunk ? br : br + alignment;
        MChunk* newp = C(pos);
        uint64_t leadsize = pos - A(p);
        uint64_t newsize = chunksize(p) - leadsize;
        set_inuse(newp, newsize);
        // Marks the lead as in use and sets kPinuse in newp; disposing of the lead then clears
        // that bit again and stores the lead's size for newp to find.
        set_inuse(p, leadsize);
        gmem_mspace_dispose_chunk(m, p, leadsize);
        p = newp;
    }
    if (chunksize(p) > nb + kMinChunk) split_tail(m, p, nb);
    m->in_use += chunksize(p);
    return chunk2mem(p);
}

void* gmem_mspace_realloc(Mspace* m, void* old, uint64_t bytes) {
    if (!old) return gmem_mspace_malloc(m, bytes);
    // On this and any later failure the old block stays valid and unchanged. A size of 0 does not
    // free but shrinks to the smallest chunk.
    if (bytes >= kMaxRequest) {
        fail_request();
        return nullptr;
    }
    uint64_t nb = request2size(bytes);
    MChunk* oldp = mem2chunk(old);
    uint64_t before;   // read under the lock: a neighbour's free rewrites the flags in this head word
    {
        Locked l(m);
        before = chunksize(oldp);
        if (MChunk* p = try_realloc_chunk(m, oldp, nb)) {
            // The difference may be negative; unsigned wrap-around still gives the right total, so
            // 256 shrunk to 128 lowers in_use by 128.
            m->in_use += chunksize(p) - before;
            return chunk2mem(p);
        }
    }
    // The lock has been released by the scope above, as this call takes it again.
    void* mem = gmem_mspace_malloc(m, bytes);
    if (mem) {
        // Copies no more than the old payload: a 64-byte chunk holds 48 bytes.
        uint64_t oc = before - kMspaceOverhead;
        plt_memcpy(mem, old, oc < bytes ? oc : bytes);
        gmem_mspace_free(m, old);
    }
    return mem;
}
