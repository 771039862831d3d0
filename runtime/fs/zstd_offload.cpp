// zstd decompression offload: the two host entries, the dispatch between the host decoder and
// the game's, the dictionary cache and the check mode that runs both decoders.
#include "runtime/fs/zstd_offload.h"

#include <zstd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/cpu.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/core/sha256.h"

namespace {

// Takes over two of the game's zstd entries and decompresses on the host, straight between guest
// addresses. decode picks the route: overlapping buffers go to the game's decoder, check mode runs
// both, and the rest goes to tracked_decode, with the game's decoder as fallback if the host
// refuses or fails. tracked_decode uses one context per thread and gets prepared dictionaries from
// dict_for. Those are shared by all threads under dict_lock and live until zstd_test_reset, so a
// pointer to one may be used after the lock is released.
constexpr uint64_t kTop = MEM_GUEST_TOP;
// Sources of at least this size make tracked_decode offer up the core while it decodes: 65536
// bytes do, 65535 do not.
constexpr size_t kBigSource = 65536;
constexpr size_t kBounce = 64 * 1024;

// An entry matches only if object, address, size and digest all agree. New bytes at an old address
// therefore get a new entry, while the old one keeps its slot.
struct Dict {
    uint64_t guest;       // the game's DDict object, 0 for a raw dictionary
    uint64_t content;     // guest address of the dictionary bytes
    uint64_t size;
    uint8_t print[32];    // SHA-256 of the bytes
    ZSTD_DDict* dd;
};

Dict dicts[ZSTD_DICTS_MAX];
int ndicts;
PlatMutex dict_lock;

struct Stats {
    std::atomic<uint64_t> calls, in, out, ns, guest_ns, fallbacks, inplace, away;
} g_stats;

// Guest addresses of the game's own decoder entries with the same arguments.
uint64_t g_guest_multiframe;
uint64_t g_guest_using_ddict;

// -1 means that the setting has not been read yet.
std::atomic<int> g_check{-1};
std::atomic<int> g_fallback_logs, g_ddict_logs, g_check_logs, g_mismatch_logs;
int g_registered;

// One host decompression context per host thread, and a buffer for fault-safe reads.
struct ThreadCtx {
    ZSTD_DCtx* dctx = nullptr;
    uint8_t* bounce = nullptr;
    ~ThreadCtx() {
        ZSTD_freeDCtx(dctx);
        free(bounce);
    }
};
// Both members are created on first use and freed when the thread ends; the two free functions
// accept null.
thread_local ThreadCtx t_ctx;

ZSTD_DCtx* thread_dctx() {
    if (!t_ctx.dctx) t_ctx.dctx = ZSTD_createDCtx();
    return t_ctx.dctx;
}

void* host(uint64_t a) { return (void*)(uintptr_t)a; }

// Half-open ranges: 100 to 110 and 110 to 115 do not overlap. The 128-bit sums cannot wrap, even
// for lengths near the 64-bit limit.
bool overlaps(uint64_t a, uint64_t an, uint64_t b, uint64_t bn) {
    return (unsigned __int128)a < (unsigned __int128)b + bn && (unsigned __int128)b < (unsigned __int128)a + an;
}

// Threads may race to read the setting, but each stores what it read, so relaxed order is enough.
bool check_mode() {
    int c = g_check.load(std::memory_order_relaxed);
    if (c < 0) {
        c = cfg_bool("QUIL_ZSTD_CHECK");
        g_check.store(c, std::memory_order_relaxed);
    }
    return c != 0;
}

// SHA-256 of guest bytes read without faulting; 0 when some of them cannot be read.
int guest_digest(uint64_t p, uint64_t n, uint8_t out[32]) {
    if (!t_ctx.bounce && !(t_ctx.bounce = (uint8_t*)malloc(kBounce))) return 0;
    Sha256 s;
    sha256_init(&s);
    // Goes through the bounce buffer in pieces: 150000 bytes are read as 65536, 65536 and 18928.
    // One unreadable piece fails the whole digest.
    for (uint64_t done = 0; done < n;) {
        size_t k = n - done < kBounce ? (size_t)(n - done) : kBounce;
        if (!plat_mem_read(p + done, t_ctx.bounce, k)) return 0;
        sha256_update(&s, t_ctx.bounce, k);
        done += k;
    }
    sha256_final(&s, out);
    return 1;
}

// The caller must hold dict_lock, shared or exclusive.
int find_dict(uint64_t g, uint64_t p, uint64_t n, const uint8_t print[32]) {
    for (int i = 0; i < ndicts; i++)
        if (dicts[i].guest == g && dicts[i].content == p && dicts[i].size == n && !memcmp(dicts[i].print, print, 32))
            return i;
    return -1;
}

void log_full() {
    rt_log("zstd: more than %d dictionaries: further ones decode in the guest", ZSTD_DICTS_MAX);
}

void log_fallback(uint64_t size, uint64_t src, const char* why) {
    if (g_fallback_logs.fetch_add(1, std::memory_order_relaxed) < 8)
        rt_log("zstd: %llu bytes at %#llx go to the guest decoder: %s", (unsigned long long)size,
               (unsigned long long)src, why);
}

void periodic(uint64_t calls) {
    // Logs the first call and then every 16384th. Callers pass the value their own increment
    // returned, so two threads do not log the same milestone.
    if (calls != 1 && calls % 16384 != 0) return;
    const double mib = 1024.0 * 1024.0;
    rt_log("zstd: %llu calls on the host, %.1f MiB in, %.1f MiB out, %.0f ms (check mode: the guest decoder %.0f ms); "
           "%llu to the guest decoder, %llu in place in the guest, %llu with the core given up",
           (unsigned long long)calls, g_stats.in.load() / mib, g_stats.out.load() / mib, g_stats.ns.load() / 1e6,
           g_stats.guest_ns.load() / 1e6, (unsigned long long)g_stats.fallbacks.load(),
           (unsigned long long)g_stats.inplace.load(), (unsigned long long)g_stats.away.load());
}

// The game's decoder with the unchanged arguments; its result is in x0.
uint64_t guest(Cpu* cpu, uint64_t entry, int nargs, const uint64_t a[8]) {
    if (!entry)
        rt_fatal("zstd: this build does not know the game's own decoder entry for %s",
                 nargs == 8 ? "MultiFrame" : "usingDDict");
    return rt_call(cpu, entry, nargs, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

uint64_t since(uint64_t t0) { return plat_now_ns() - t0; }

// Both decoders: the host one into a buffer of its own, then the game's; the game keeps its result.
void check(Cpu* cpu, const uint64_t a[8], uint64_t dict, uint64_t dict_size, uint64_t ddict, uint64_t entry,
           int nargs) {
    uint64_t dst = a[1], cap = a[2], src = a[3], size = a[4];
    // The host writes here because the guest decoder will fill dst. With a capacity of 0 or a
    // failed malloc the host pass is skipped and only the guest runs.
    uint8_t* tmp = cap ? (uint8_t*)malloc(cap) : nullptr;
    const char* outcome = "inputs not taken";
    size_t got = 0;
    bool ok = false;
    uint64_t t0 = plat_now_ns();
    if (tmp) {
        int taken;
        size_t r = tracked_decode(cpu, (uint64_t)(uintptr_t)tmp, cap, src, size, dict, dict_size, ddict, &taken);
        if (taken && ZSTD_isError(r))
            outcome = ZSTD_getErrorName(r);
        else if (taken)
            got = r, ok = true;
    }
    g_stats.ns += since(t0);
    t0 = plat_now_ns();
    uint64_t g = guest(cpu, entry, nargs, a);
    g_stats.guest_ns += since(t0);
    if (!ok && g_check_logs.fetch_add(1, std::memory_order_relaxed) < 6)
        rt_log("zstd check: host %s, guest %llu; dctx %#llx dst %#llx cap %llu src %#llx size %llu dict %#llx/%llu "
               "ddict %#llx",
               outcome, (unsigned long long)g, (unsigned long long)a[0], (unsigned long long)dst,
               (unsigned long long)cap, (unsigned long long)src, (unsigned long long)size, (unsigned long long)dict,
               (unsigned long long)dict_size, (unsigned long long)ddict);
    // Contents are compared only when the sizes agree, which keeps memcmp within what the host
    // wrote to tmp. An error code from the guest differs from got and so counts as a mismatch.
    if (ok && (g != got || (g != 0 && memcmp(tmp, host(dst), g) != 0))) {
        ZSTD_DCtx* fresh = ZSTD_createDCtx();
        // Overwrites tmp, so it has to follow the comparison. The retry without a dictionary or
        // earlier context state helps to narrow down the cause.
        size_t fr = fresh ? ZSTD_decompressDCtx(fresh, tmp, cap, host(src), size) : (size_t)-1;
        ZSTD_freeDCtx(fresh);
        if (g_mismatch_logs.fetch_add(1, std::memory_order_relaxed) < 8) {
            const uint8_t* s = (const uint8_t*)host(src);
            uint8_t b[5] = {};
            // A source shorter than five bytes leaves the rest of b zero.
            memcpy(b, s, size < 5 ? size : 5);
            size_t first = ZSTD_findFrameCompressedSize(s, size);
            rt_log("zstd check: MISMATCH %llu bytes from %#llx (cap %llu, first frame %lld bytes, content %lld, magic "
                   "%02x%02x%02x%02x, header %02x, dict %#llx/%llu, ddict %#llx, entry %s, lr %#llx): the host decoded "
                   "%llu bytes, the guest %lld%s; a fresh context without a dictionary: %s",
                   (unsigned long long)size, (unsigned long long)src, (unsigned long long)cap,
                   ZSTD_isError(first) ? -1ll : (long long)first, (long long)ZSTD_getFrameContentSize(s, size), b[3],
                   b[2], b[1], b[0], b[4], (unsigned long long)dict, (unsigned long long)dict_size,
                   (unsigned long long)ddict, nargs == 8 ? "MultiFrame" : "usingDDict", (unsigned long long)cpu->x[30],
                   (unsigned long long)got, (long long)g, g == got ? " (other contents)" : "",
                   !fresh ? "no context" : ZSTD_isError(fr) ? ZSTD_getErrorName(fr) : "decodes");
        }
    }
    free(tmp);
    uint64_t calls = ++g_stats.calls;
    g_stats.in += size;
    g_stats.out += ok ? got : 0;
    periodic(calls);
}

void decode(Cpu* cpu, uint64_t dict, uint64_t dict_size, uint64_t ddict, uint64_t entry, int nargs) {
    uint64_t a[8];
    // Saved up front so that the game's decoder gets the arguments unchanged, whatever ran before
    // it.
    memcpy(a, cpu->x, sizeof a);
    uint64_t dst = a[1], cap = a[2], src = a[3], size = a[4];
    // A host attempt on overlapping buffers could overwrite the source and then fail, leaving the
    // game's decoder nothing intact to start from. The same holds for running both decoders in
    // check mode.
    if (cap && overlaps(src, size, dst, cap)) {
        g_stats.inplace++;
        guest(cpu, entry, nargs, a);
        return;
    }
    if (check_mode()) return check(cpu, a, dict, dict_size, ddict, entry, nargs);
    // cap is tested first, since kTop - cap would wrap for a larger cap and let any dst through.
    if (cap > kTop || dst > kTop - cap) {
        g_stats.fallbacks++;
        log_fallback(size, src, "inputs not taken");
        guest(cpu, entry, nargs, a);
        return;
    }
    int taken;
    uint64_t t0 = plat_now_ns();
    size_t r = tracked_decode(cpu, dst, cap, src, size, dict, dict_size, ddict, &taken);
    uint64_t spent = since(t0);
    // taken is tested before r, which is 0 when the decoder did not run. On bad data the game's
    // decoder starts over, so the game sees that decoder's own error result.
    if (!taken || ZSTD_isError(r)) {
        g_stats.fallbacks++;
        log_fallback(size, src, taken ? ZSTD_getErrorName(r) : "inputs not taken");
        guest(cpu, entry, nargs, a);
        return;
    }
    // The decompressed size is the return value the game reads.
    cpu->x[0] = r;
    uint64_t calls = ++g_stats.calls;
    g_stats.in += size;
    g_stats.out += r;
    g_stats.ns += spent;
    periodic(calls);
}

// Registers the entries during static initialisation. g_registered is already zero then, and a
// later explicit call does nothing.
[[maybe_unused]] const int g_register_at_start = (zstd_register(), 1);

}  // namespace

void zstd_register() {
    if (g_registered) return;
    g_registered = 1;
    rt_register_host(ZSTD_ENTRY_MULTIFRAME, host_multiframe);
    rt_register_host(ZSTD_ENTRY_USING_DDICT, host_using_ddict);
}

// Raw dictionary address and size are in x5 and x6, the DDict in x7. The context in x0 is not used
// by the host decoder.
void host_multiframe(Cpu* cpu) { decode(cpu, cpu->x[5], cpu->x[6], cpu->x[7], g_guest_multiframe, 8); }

// This entry has no raw dictionary, so zeros stand in for it and the DDict comes from x5.
void host_using_ddict(Cpu* cpu) { decode(cpu, 0, 0, cpu->x[5], g_guest_using_ddict, 6); }

// Returns the prepared dictionary for these guest bytes, or null if they are unreadable, out of
// range or the cache is full. The bytes are hashed on each call, since the game may reuse the
// address. The cache keeps ownership of the result.
const ZSTD_DDict_s* dict_for(uint64_t g, uint64_t p, uint64_t n) {
    if (n < 1 || n > ZSTD_DICT_MAX_BYTES || p < 1 || p > kTop - n) return nullptr;
    uint8_t print[32];
    if (!guest_digest(p, n, print)) return nullptr;
    plat_mutex_lock_shared(&dict_lock);
    int i = find_dict(g, p, n, print);
    ZSTD_DDict* found = i >= 0 ? dicts[i].dd : nullptr;
    bool full = ndicts >= ZSTD_DICTS_MAX;
    plat_mutex_unlock_shared(&dict_lock);
    if (found) return found;
    if (full) {
        log_full();
        return nullptr;
    }
    // Prepared from a host copy, so that the dictionary is exactly the bytes the digest covers.
    uint8_t* bytes = (uint8_t*)malloc(n);
    if (!bytes) return nullptr;
    ZSTD_DDict* dd = nullptr;
    if (plat_mem_read(p, bytes, n)) {
        // The guest bytes may have changed since the first digest, so the key is computed again
        // from the copy.
        rt_sha256(bytes, n, print);
        dd = ZSTD_createDDict(bytes, n);
    }
    // ZSTD_createDDict keeps its own copy of the content, so this buffer can go.
    free(bytes);
    if (!dd) return nullptr;
    plat_mutex_lock(&dict_lock);
    // Preparation ran without the lock, so another thread may have added the same dictionary or
    // filled the last slot. In either case the one built here is freed below.
    i = find_dict(g, p, n, print);
    if (i >= 0) {
        found = dicts[i].dd;
    } else if (ndicts < ZSTD_DICTS_MAX) {
        i = ndicts;
        dicts[i] = {g, p, n, {}, dd};
        memcpy(dicts[i].print, print, 32);
        ndicts++;
    }
    plat_mutex_unlock(&dict_lock);
    if (found || i < 0) {
        ZSTD_freeDDict(dd);
        if (!found) log_full();
        return found;
    }
    rt_log("zstd: host dictionary %d for %s %#llx: %llu bytes at %#llx, id %u", i, g ? "DDict" : "raw dict",
           (unsigned long long)(g ? g : p), (unsigned long long)n, (unsigned long long)p, ZSTD_getDictID_fromDDict(dd));
    return dd;
}

size_t tracked_decode(Cpu* cpu, uint64_t dst, uint64_t cap, uint64_t src, uint64_t size, uint64_t dict,
                      uint64_t dict_size, uint64_t ddict, int* taken) {
    *taken = 0;
    RtThread* t = cpu ? cpu->thread : nullptr;
    // Remembered so that the decrement at the end matches, even if kern_host_track changes during
    // the decode.
    bool raised = kern_host_track && t;
    if (raised) __atomic_add_fetch(&t->host_depth, 1, __ATOMIC_RELAXED);
    int away = 0;
    if (size >= kBigSource && (away = kern_core_away())) g_stats.away++;
    size_t r = 0;
    // A null dst is accepted only with a capacity of 0. size is bounded before the subtraction,
    // which could otherwise wrap.
    if ((cap == 0 || dst != 0) && src != 0 && size <= kTop && src <= kTop - size) {
        const ZSTD_DDict* dd = nullptr;
        bool ok = true;
        if (ddict) {
            uint64_t obj[8] = {};
            // Only the first 24 bytes are needed: the second word is the content address, the
            // third its size. The object is read without faulting.
            ok = ddict <= kTop - 25 && plat_mem_read(ddict, obj, 24);
            if (ok) dd = dict_for(ddict, obj[1], obj[2]);
            if (ok && !dd) {
                // The remaining 40 bytes are read for the log only.
                plat_mem_read(ddict + 24, obj + 3, 40);
                if (g_ddict_logs.fetch_add(1, std::memory_order_relaxed) < 4)
                    rt_log("zstd: DDict %#llx not taken: %llx %llx %llx %llx %llx %llx %llx %llx",
                           (unsigned long long)ddict, (unsigned long long)obj[0], (unsigned long long)obj[1],
                           (unsigned long long)obj[2], (unsigned long long)obj[3], (unsigned long long)obj[4],
                           (unsigned long long)obj[5], (unsigned long long)obj[6], (unsigned long long)obj[7]);
                ok = false;
            }
        } else if (dict && dict_size) {
            ok = (dd = dict_for(0, dict, dict_size)) != nullptr;
        }
        ZSTD_DCtx* c = ok ? thread_dctx() : nullptr;
        if (c) {
            *taken = 1;
            r = dd ? ZSTD_decompress_usingDDict(c, host(dst), cap, host(src), size, dd)
                   : ZSTD_decompressDCtx(c, host(dst), cap, host(src), size);
        }
    }
    // Reached on every path, as nothing above returns early, so the core and the depth are always
    // given back.
    kern_core_back(&away);
    // When the outermost host section ends with a preemption pending, it is handed to the kernel
    // here.
    if (raised && __atomic_sub_fetch(&t->host_depth, 1, __ATOMIC_RELAXED) == 0 &&
        __atomic_load_n(&t->preempt, __ATOMIC_ACQUIRE))
        kern_host_left(t);
    return r;
}

// The counters are loaded one by one, so they may not match each other while decodes are running.
void zstd_stats(ZstdStats* out) {
    *out = {g_stats.calls.load(),     g_stats.in.load(),        g_stats.out.load(),     g_stats.ns.load(),
            g_stats.guest_ns.load(), g_stats.fallbacks.load(), g_stats.inplace.load(), g_stats.away.load()};
}

int zstd_dict_count() {
    plat_mutex_lock_shared(&dict_lock);
    int n = ndicts;
    plat_mutex_unlock_shared(&dict_lock);
    return n;
}

// An entry left at 0 makes guest() stop fatally. decode reads both without synchronisation, so set
// them before any decoding starts.
void zstd_test_guest_decoders(uint64_t multiframe, uint64_t using_ddict) {
    g_guest_multiframe = multiframe;
    g_guest_using_ddict = using_ddict;
}

// No decode may be running: dict_for's results are used outside the lock and are freed here.
// Registration and the guest entries stay, and check mode is read from the configuration again.
void zstd_test_reset() {
    plat_mutex_lock(&dict_lock);
    for (int i = 0; i < ndicts; i++) ZSTD_freeDDict(dicts[i].dd);
    ndicts = 0;
    plat_mutex_unlock(&dict_lock);
    for (std::atomic<uint64_t>* c : {&g_stats.calls, &g_stats.in, &g_stats.out, &g_stats.ns, &g_stats.guest_ns,
                                     &g_stats.fallbacks, &g_stats.inplace, &g_stats.away})
        c->store(0);
    for (std::atomic<int>* c : {&g_fallback_logs, &g_ddict_logs, &g_check_logs, &g_mismatch_logs}) c->store(0);
    g_check.store(-1);
}
