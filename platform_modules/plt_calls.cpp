// The plt_ layer: the game's calls into the console's system software, carried to the runtime's
// supervisor calls and nn:: overrides on the calling guest thread's Cpu record.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/fs/fs_host.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "platform_modules/embedded_set.h"
#include "platform_modules/plt.h"
#include "platform_modules/plt_internal.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"
#include "runtime/nvn/gfx.h"

namespace {

// Fallback Cpu record for this host thread, set by plt_test_bind_cpu. cpu_for consults it only
// when kern_cpu() has none, so a real guest thread's record always wins.
thread_local Cpu* t_test_cpu;
// The errno the game sees through plt_errno_location: one int per host thread, apart from the host
// C library's own errno.
thread_local int t_errno;

}  // namespace

namespace plt_internal {

Cpu* cpu_for(const char* call) {
    if (Cpu* c = kern_cpu()) return c;
    if (t_test_cpu) return t_test_cpu;
    rt_fatal("%s: called on a host thread that is no guest thread", call);
}

// Runs supervisor call `number` on the arguments already put in the registers; results come back
// the same way. sp is set from top_ each time, so every call starts at this Call's own stack
// position whatever sp held before.
void Call::svc(uint32_t number) {
    c_->sp = top_;
    rt_svc(c_, number, 0);
}

// Runs a runtime service on the guest's registers. A blocking call is bracketed by kern_core_away
// and kern_core_back, so pass true for services that may wait, as the file calls here do.
void Call::host(GuestFn fn, bool blocking) {
    c_->sp = top_;
    int away = blocking ? kern_core_away() : 0;
    // Decided once, before the call: the decrement below then matches the increment even if
    // kern_host_track changes while fn runs.
    RtThread* t = kern_host_track ? c_->thread : nullptr;
    if (t) __atomic_add_fetch(&t->host_depth, 1, __ATOMIC_RELAXED);
    fn(c_);
    // Host calls can nest on one thread. Only the exit that brings host_depth back to 0 looks at
    // preempt, so an inner call returning leaves a pending preemption to the outermost one.
    if (t && __atomic_sub_fetch(&t->host_depth, 1, __ATOMIC_RELAXED) == 0 &&
        __atomic_load_n(&t->preempt, __ATOMIC_ACQUIRE))
        kern_host_left(t);
    if (blocking) kern_core_back(&away);
}

// Looks a service up by its mangled symbol and ends the run if there is none, so callers never
// test for null. Wrappers with one fixed symbol keep the answer in a function-local static and
// search once.
GuestFn override_fn(const char* sym, const char* call) {
    GuestFn f = hostfn_override(sym);
    if (!f) rt_fatal("%s: the runtime has no host service for %s", call, sym);
    return f;
}

}  // namespace plt_internal

using plt_internal::Call;
using plt_internal::cpu_for;
using plt_internal::override_fn;

namespace {

constexpr uint64_t kCurrentProcess = 0xFFFF8001ull;
constexpr uint64_t kBlockUnit = 4096;
// Longest path handed to Call::text. It answers 0 for text that does not fit, which the file calls
// turn into FS_BAD_PATH.
constexpr size_t kPathMax = FS_PATH - 1;

// x1 carries the id in and the value out, so it must be read after x0 has shown success. A failed
// query answers 0, which a caller cannot tell from a true value of 0.
uint64_t get_info(Call& k, uint32_t id) {
    k.x(1) = id;
    k.x(2) = kCurrentProcess;
    k.x(3) = 0;
    k.svc(0x29);
    return k.x(0) == 0 ? k.x(1) : 0;
}

// The memory heap as set, and the part of it handed out as blocks.
PlatMutex g_heap_lock;
// All three are under g_heap_lock, and g_heap_used never exceeds g_heap_size. g_heap_used is a
// high-water mark: releasing a block does not lower it, and reusing one does not raise it.
uint64_t g_heap_base, g_heap_size, g_heap_used;

// Blocks given back (plt_pool_storage_release), in address order, neighbours merged; handed out
// again first fit. Under g_heap_lock.
struct FreeBlock {
    uint64_t addr, size;
};
// Only the first g_nfree entries count. They never overlap or touch, which the insertion in
// plt_pool_storage_release keeps true.
FreeBlock g_free_blocks[64];
int g_nfree;

// Takes n bytes, a multiple of kBlockUnit, from the front of the first block large enough, or
// answers 0. Zero can mean "none" because a release at address 0 is never recorded. Example: n =
// 0x1000 from a block at 0x10000 of 0x3000 bytes returns 0x10000 and leaves 0x11000 with 0x2000
// bytes. Cutting from the front keeps the address order.
uint64_t reuse_block(uint64_t n) {
    for (int i = 0; i < g_nfree; i++) {
        FreeBlock& b = g_free_blocks[i];
        if (b.size < n) continue;
        uint64_t a = b.addr;
        b.addr += n;
        b.size -= n;
        if (!b.size) {
            // A used-up block is removed, since an empty entry would take one of the 64 slots and
            // stand as a false neighbour when blocks are merged.
            memmove(&g_free_blocks[i], &g_free_blocks[i + 1], sizeof b * (g_nfree - i - 1));
            g_nfree--;
        }
        return a;
    }
    return 0;
}

PltAllocFn g_alloc;
PltFreeFn g_free;

PltAllocFn alloc_fn(const char* call) {
    // The acquire load pairs with the release store in plt_set_allocator_callbacks, so what the
    // setting thread wrote before installing the callback is visible here.
    PltAllocFn f = __atomic_load_n(&g_alloc, __ATOMIC_ACQUIRE);
    if (!f) rt_fatal("%s: the allocator callbacks are not set", call);
    return f;
}

PltFreeFn free_fn(const char* call) {
    PltFreeFn f = __atomic_load_n(&g_free, __ATOMIC_ACQUIRE);
    if (!f) rt_fatal("%s: the allocator callbacks are not set", call);
    return f;
}

// Exit hooks of one thread, run last registered first. They run from plt_thread_exit_hooks_run or,
// failing that, when the thread's storage is destroyed; an explicit run leaves n at 0, so the
// destructor does not repeat them.
struct ExitHooks {
    struct Hook {
        void (*fn)(void*);
        void* arg;
    };
    Hook hooks[32];
    int n = 0;
    void run() {
        while (n > 0) {
            // The hook is copied and its slot given up before it is called. A hook may therefore
            // register another, which can reuse the slot and is run by this same loop.
            Hook h = hooks[--n];
            h.fn(h.arg);
        }
    }
    ~ExitHooks() { run(); }
};
thread_local ExitHooks t_exit_hooks;

}  // namespace

// ---------------------------------------------------------------------------------------------
// C library

void* plt_memset(void* dst, int value, size_t n) { return memset(dst, value, n); }
void* plt_memcpy(void* dst, const void* src, size_t n) { return memcpy(dst, src, n); }
void* plt_memmove(void* dst, const void* src, size_t n) { return memmove(dst, src, n); }
int plt_memcmp(const void* a, const void* b, size_t n) { return memcmp(a, b, n); }
char* plt_strcpy(char* dst, const char* src) { return strcpy(dst, src); }
size_t plt_strlen(const char* s) { return strlen(s); }
int plt_strcmp(const char* a, const char* b) { return strcmp(a, b); }
int plt_strncmp_b(const char* a, const char* b, size_t n) { return strncmp(a, b, n); }
int* plt_errno_location() { return &t_errno; }
// A run that plays an input script replays the same game: the seed the game takes from its clock
// is then a fixed one.
void plt_srand(uint32_t seed) {
    // An empty setting counts as no script, so the game's own seed is kept.
    const char* script = cfg_get("QUIL_INPUT_SCRIPT");
    srand(script && *script ? 1u : seed);
}
int plt_rand() { return rand(); }

int plt_snprintf(char* out, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out, size, fmt, ap);
    va_end(ap);
    return n;
}

int plt_vsnprintf(char* out, size_t size, const char* fmt, va_list ap) { return vsnprintf(out, size, fmt, ap); }

int64_t plt_time(int64_t* out) {
    // Whole seconds, with the fraction dropped: 1,999,999,999 ns gives 1.
    int64_t t = (int64_t)(plat_unix_time_ns() / 1000000000ull);
    if (out) *out = t;
    return t;
}

void* plt_operator_new(uint64_t size) {
    // A request for 0 bytes becomes 1, so the allocator is never asked for an empty block. Running
    // out ends the run, so the game never gets null from here.
    void* p = alloc_fn("plt_operator_new")(size ? size : 1, 16);
    if (!p) rt_fatal("plt_operator_new: out of memory for %llu bytes", (unsigned long long)size);
    return p;
}

void plt_operator_delete(void* p) {
    // Null is tested before free_fn, so deleting null is harmless even while no callbacks are set.
    if (p) free_fn("plt_operator_delete")(p);
}

void plt_operator_delete_array(void* p) {
    if (p) free_fn("plt_operator_delete_array")(p);
}

void plt_fatal(const char* fmt, ...) {
    char b[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign in it is not taken as a format again.
    // Text beyond 1023 bytes is cut.
    rt_fatal("%s", b);
}

// Splits the result for the message: the low 9 bits are the module, the next 13 the description.
// For 0x202 that gives module 2, description 1.
void plt_abort_on_result(uint32_t result) {
    rt_fatal("the game stopped on the platform result %#x (module %u, description %u)", result, result & 0x1ff,
             (result >> 9) & 0x1fff);
}

// Relaxed order is enough for a bare counter that publishes no other data.
void plt_note_dropped_draw() { __atomic_add_fetch(&gfx_game_draws_dropped, 1, __ATOMIC_RELAXED); }

const char* plt_setting(const char* key) { return cfg_get(key); }

void plt_log(const char* fmt, ...) {
    char b[2040];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    rt_log("%s", b);
}

// ---------------------------------------------------------------------------------------------
// Memory

void plt_query_memory_info(PltMemoryInfo* out) {
    Call k("plt_query_memory_info");
    PltMemoryInfo m = {};
    m.total = get_info(k, 6);
    m.used = get_info(k, 7);
    // Size and allocated part are read under one lock, so the pair belongs to the same moment. The
    // two supervisor queries above are taken outside it.
    plat_mutex_lock(&g_heap_lock);
    m.heap_size = g_heap_size;
    m.heap_allocated = g_heap_used;
    plat_mutex_unlock(&g_heap_lock);
    *out = m;
}

// Sets the heap to `size` bytes. A size below what has been handed out is refused with
// MEM_BAD_STATE before the supervisor is asked, which keeps g_heap_used within g_heap_size. On
// failure the recorded base and size stay as they were.
uint32_t plt_set_memory_heap_size(uint64_t size) {
    Call k("plt_set_memory_heap_size");
    plat_mutex_lock(&g_heap_lock);
    uint32_t r = MEM_BAD_STATE;
    if (size >= g_heap_used) {
        k.x(1) = size;
        // The lock is held across the supervisor call, so no block can be cut from the old range
        // while the heap is being changed.
        k.svc(0x01);
        r = (uint32_t)k.x(0);
        if (r == 0) {
            g_heap_base = k.x(1);
            g_heap_size = size;
        }
    }
    plat_mutex_unlock(&g_heap_lock);
    return r;
}

// Hands out whole 4096-byte units, first from released blocks, then from the untouched end of the
// heap. Before a heap is set, size and used are both 0, so the answer is MEM_LIMIT.
uint32_t plt_alloc_memory_block(uint64_t* addr, uint64_t size) {
    if (!addr) return MEM_BAD_ADDRESS;
    // The upper bound keeps the rounding below from wrapping past 2^64 to a tiny block.
    if (size == 0 || size > ~0ull - kBlockUnit) return MEM_BAD_SIZE;
    // Rounds up to a full unit: 5000 becomes 8192, and 4096 stays 4096.
    uint64_t n = (size + kBlockUnit - 1) & ~(kBlockUnit - 1);
    plat_mutex_lock(&g_heap_lock);
    uint32_t r = MEM_LIMIT;
    if (uint64_t a = reuse_block(n)) {
        *addr = a;
        r = 0;
    } else if (n <= g_heap_size - g_heap_used) {
        *addr = g_heap_base + g_heap_used;
        g_heap_used += n;
        r = 0;
    }
    plat_mutex_unlock(&g_heap_lock);
    return r;
}

void plt_set_allocator_callbacks(PltAllocFn alloc, PltFreeFn free) {
    // The free callback is stored first, so a thread that already sees the new alloc callback also
    // sees a free callback to go with it.
    __atomic_store_n(&g_free, free, __ATOMIC_RELEASE);
    __atomic_store_n(&g_alloc, alloc, __ATOMIC_RELEASE);
}

// Guest-side entry to the allocator callback: size in x0, alignment in x1, and the pointer
// returned in x0. The callback is looked up on each call, so a later change takes effect.
void plt_allocator_alloc_entry(Cpu* c) {
    c->x[0] = (uint64_t)(uintptr_t)alloc_fn("the platform's allocation callback")(c->x[0], c->x[1]);
}

void plt_allocator_free_entry(Cpu* c) { free_fn("the platform's free callback")((void*)(uintptr_t)c->x[0]); }

// ---------------------------------------------------------------------------------------------
// Files

uint32_t plt_fs_open_file(uint64_t* handle, const char* path, int mode) {
    static const GuestFn fn = override_fn("_ZN2nn2fs8OpenFileEPNS0_10FileHandleEPKci", "plt_fs_open_file");
    Call k("plt_fs_open_file");
    // The service writes the handle to this guest stack slot, and it is copied to the caller only
    // on success. A path too long is an error, while a null path is passed on as 0 for the service
    // to answer.
    uint64_t slot = k.reserve(8), text = k.text(path, kPathMax);
    if (path && !text) return FS_BAD_PATH;
    k.x(0) = slot;
    k.x(1) = text;
    k.x(2) = (uint64_t)(uint32_t)mode;
    k.host(fn, true);
    uint32_t r = (uint32_t)k.x(0);
    if (r == 0 && handle) *handle = k.load(slot);
    return r;
}

uint32_t plt_fs_get_file_size(int64_t* size, uint64_t handle) {
    static const GuestFn fn = override_fn("_ZN2nn2fs11GetFileSizeEPlNS0_10FileHandleE", "plt_fs_get_file_size");
    Call k("plt_fs_get_file_size");
    uint64_t slot = k.reserve(8);
    k.x(0) = slot;
    k.x(1) = handle;
    k.host(fn, true);
    uint32_t r = (uint32_t)k.x(0);
    if (r == 0 && size) *size = (int64_t)k.load(slot);
    return r;
}

uint32_t plt_fs_read_file(uint64_t* read, uint64_t handle, int64_t offset, void* buffer, uint64_t size) {
    static const GuestFn fn = override_fn("_ZN2nn2fs8ReadFileEPmNS0_10FileHandleElPvm", "plt_fs_read_file");
    // Room for the longest 64-bit decimal, 20 digits, and its terminating zero.
    char bytes[24];
    snprintf(bytes, sizeof bytes, "%llu", (unsigned long long)size);
    // A trace hook that answers nonzero replaces the read: its value becomes the result and the
    // service is not called.
    if (uint32_t r = plt_trace("plt_fs_read_file", bytes)) return r;
    Call k("plt_fs_read_file");
    uint64_t slot = k.reserve(8);
    k.x(0) = slot;
    k.x(1) = handle;
    k.x(2) = (uint64_t)offset;
    k.x(3) = (uint64_t)(uintptr_t)buffer;
    k.x(4) = size;
    k.host(fn, true);
    uint32_t r = (uint32_t)k.x(0);
    if (r == 0 && read) *read = k.load(slot);
    return r;
}

void plt_fs_close_file(uint64_t handle) {
    static const GuestFn fn = override_fn("_ZN2nn2fs9CloseFileENS0_10FileHandleE", "plt_fs_close_file");
    Call k("plt_fs_close_file");
    k.x(0) = handle;
    k.host(fn, true);
}

uint32_t plt_fs_write_file(uint64_t handle, int64_t offset, const void* buffer, uint64_t size, uint32_t option) {
    static const GuestFn fn =
        override_fn("_ZN2nn2fs9WriteFileENS0_10FileHandleElPKvmRKNS0_11WriteOptionE", "plt_fs_write_file");
    char bytes[24];
    snprintf(bytes, sizeof bytes, "%llu", (unsigned long long)size);
    if (uint32_t r = plt_trace("plt_fs_write_file", bytes)) return r;
    Call k("plt_fs_write_file");
    // The service takes the option by reference, so it needs an address on the guest stack. A
    // guest address can be used directly as a host pointer, as here and for the buffer.
    uint64_t opt = k.reserve(8);
    *(uint32_t*)opt = option;
    k.x(0) = handle;
    k.x(1) = (uint64_t)offset;
    k.x(2) = (uint64_t)(uintptr_t)buffer;
    k.x(3) = size;
    k.x(4) = opt;
    k.host(fn, true);
    return (uint32_t)k.x(0);
}

uint32_t plt_fs_set_file_size(uint64_t handle, int64_t size) {
    static const GuestFn fn = override_fn("_ZN2nn2fs11SetFileSizeENS0_10FileHandleEl", "plt_fs_set_file_size");
    Call k("plt_fs_set_file_size");
    k.x(0) = handle;
    k.x(1) = (uint64_t)size;
    k.host(fn, true);
    return (uint32_t)k.x(0);
}

namespace {

// A call of a file-system override that takes one path and answers a result.
uint32_t path_call(const char* sym, const char* call, const char* path, uint64_t x1 = 0, uint64_t x2 = 0) {
    // Looked up on every call and not kept in a static: the symbol differs per caller, and a
    // static would hold the first one for all.
    const GuestFn fn = override_fn(sym, call);
    Call k(call);
    uint64_t text = k.text(path, kPathMax);
    if (!text) return FS_BAD_PATH;
    k.x(0) = text;
    k.x(1) = x1;
    k.x(2) = x2;
    k.host(fn, true);
    return (uint32_t)k.x(0);
}

}  // namespace

uint32_t plt_fs_create_file(const char* path, int64_t size) {
    return path_call("_ZN2nn2fs10CreateFileEPKcl", "plt_fs_create_file", path, (uint64_t)size);
}

uint32_t plt_fs_delete_file(const char* path) {
    return path_call("_ZN2nn2fs10DeleteFileEPKc", "plt_fs_delete_file", path);
}

uint32_t plt_fs_query_mount_rom_cache_size(uint64_t* size) {
    static const GuestFn fn = override_fn("_ZN2nn2fs22QueryMountRomCacheSizeEPm", "plt_fs_query_mount_rom_cache_size");
    plt_trace("plt_fs_query_mount_rom_cache_size", "");
    Call k("plt_fs_query_mount_rom_cache_size");
    uint64_t slot = k.reserve(8);
    k.x(0) = slot;
    k.host(fn, true);
    uint32_t r = (uint32_t)k.x(0);
    // Unlike the other calls with an out value, this one writes it on failure too, as 0.
    if (size) *size = r == 0 ? k.load(slot) : 0;
    return r;
}

uint32_t plt_fs_mount_rom(const char* name, void* cache, uint64_t cache_size) {
    plt_trace("plt_fs_mount_rom", name ? name : "");
    return path_call("_ZN2nn2fs8MountRomEPKcPvm", "plt_fs_mount_rom", name, (uint64_t)(uintptr_t)cache, cache_size);
}

void plt_fs_unmount(const char* name) {
    plt_trace("plt_fs_unmount", name ? name : "");
    path_call("_ZN2nn2fs7UnmountEPKc", "plt_fs_unmount", name);
}

namespace {

// A call of a save-data override whose arguments are a path (may be null) and a user id, both
// copied to the guest stack.
uint32_t user_call(const char* sym, const char* call, const char* name, const PltUserId* user) {
    if (uint32_t r = plt_trace(call, name ? name : "")) return r;
    const GuestFn fn = override_fn(sym, call);
    Call k(call);
    uint64_t text = name ? k.text(name, kPathMax) : 0, id = k.reserve(sizeof *user);
    if (name && !text) return FS_BAD_PATH;
    memcpy((void*)id, user, sizeof *user);
    int i = 0;
    // Without a name the user id moves down a register. Mounting passes the name in x0 and the id
    // in x1; ensuring passes the id in x0.
    if (name) k.x(i++) = text;
    k.x(i) = id;
    k.host(fn, true);
    return (uint32_t)k.x(0);
}

// Commit, then the wait for the commit it started: its outcome is the call's result.
void commit_and_wait(Cpu* c) {
    static const GuestFn commit = override_fn("_ZN2nn2fs14CommitSaveDataEPKc", "plt_fs_commit_save_data");
    commit(c);
    if ((uint32_t)c->x[0] == FS_OK) c->x[0] = fs_save_commit_wait();
}

}  // namespace

uint32_t plt_fs_ensure_save_data(const PltUserId* user) {
    return user_call("_ZN2nn2fs14EnsureSaveDataERKNS_7account3UidE", "plt_fs_ensure_save_data", nullptr, user);
}

uint32_t plt_fs_mount_save_data(const char* name, const PltUserId* user) {
    return user_call("_ZN2nn2fs13MountSaveDataEPKcRKNS_7account3UidE", "plt_fs_mount_save_data", name, user);
}

uint32_t plt_fs_commit_save_data(const char* name) {
    if (uint32_t r = plt_trace("plt_fs_commit_save_data", name ? name : "")) return r;
    Call k("plt_fs_commit_save_data");
    uint64_t text = k.text(name, kPathMax);
    if (!text) return FS_BAD_PATH;
    k.x(0) = text;
    k.host(commit_and_wait, true);
    return (uint32_t)k.x(0);
}

uint32_t plt_fs_get_entry_type(int* type, const char* path) {
    static const GuestFn fn = override_fn("_ZN2nn2fs12GetEntryTypeEPNS0_18DirectoryEntryTypeEPKc", "plt_fs_get_entry_type");
    Call k("plt_fs_get_entry_type");
    uint64_t slot = k.reserve(8), text = k.text(path, kPathMax);
    if (!text) return FS_BAD_PATH;
    k.x(0) = slot;
    k.x(1) = text;
    k.host(fn, true);
    uint32_t r = (uint32_t)k.x(0);
    // Only the size of an int is copied out of the 8-byte slot; the rest is not part of the
    // answer.
    if (r == 0 && type) memcpy(type, (const void*)slot, sizeof *type);
    return r;
}

// The guard calls only report to the trace hook, and its answer is ignored.
void plt_save_guard_begin() { plt_trace("plt_save_guard_begin", ""); }
void plt_save_guard_end() { plt_trace("plt_save_guard_end", ""); }

void plt_set_allocator(void* (*alloc)(uint64_t), void (*free)(void*, uint64_t)) {
    static const GuestFn fn = override_fn("_ZN2nn2fs12SetAllocatorEPFPvmEPFvS1_mE", "plt_set_allocator");
    plt_trace("plt_set_allocator", "");
    Call k("plt_set_allocator");
    k.x(0) = (uint64_t)(uintptr_t)alloc;
    k.x(1) = (uint64_t)(uintptr_t)free;
    k.host(fn, false);
}

// ---------------------------------------------------------------------------------------------
// Time and threads

uint64_t plt_get_system_tick() { return rt_ticks(); }

int64_t plt_tick_to_nanoseconds(uint64_t tick) {
    // One tick is 625/12 ns, so 19,200,000 ticks make exactly one second. The product is formed in
    // 128 bits because tick * 625 can pass 2^64 long before the quotient does.
    return (int64_t)(uint64_t)((unsigned __int128)tick * 625u / 12u);
}

// The reverse ratio, also rounded down: 1000 ns gives 19 ticks. Both directions truncate, so a
// round trip can lose a tick: 1 tick is 52 ns, which goes back to 0. Zero and negative times give
// 0.
uint64_t plt_time_to_ticks(int64_t ns) { return ns > 0 ? (uint64_t)((unsigned __int128)ns * 12u / 625u) : 0; }

void plt_sleep_thread(int64_t ns) {
    // Asks kern_cpu() directly rather than cpu_for, because a plain host thread is allowed here:
    // it sleeps or yields on the host. A guest thread hands the time to the kernel unchanged, zero
    // and negative values included.
    if (Cpu* c = kern_cpu()) {
        Call k(c);
        k.x(0) = (uint64_t)ns;
        k.svc(0x0b);
    } else if (ns > 0) {
        plat_sleep_ns((uint64_t)ns);
    } else {
        plat_yield();
    }
}

void plt_yield_thread() { plt_sleep_thread(0); }

// Registers a hook for the calling thread only. The third argument is not used. The list holds 32
// hooks, and one more ends the run.
void plt_thread_atexit(void (*hook)(void*), void* arg, void*) {
    ExitHooks& e = t_exit_hooks;
    if (e.n == (int)(sizeof e.hooks / sizeof e.hooks[0]))
        rt_fatal("plt_thread_atexit: more than %d exit hooks on one thread", e.n);
    e.hooks[e.n++] = {hook, arg};
}

void plt_thread_exit_hooks_run() { t_exit_hooks.run(); }

// Passes a supervisor call through raw: all eight entries of regs go into x0 to x7, and all eight
// are overwritten afterwards, so the array must have eight.
void plt_svc(const char* call, uint32_t number, uint64_t regs[8]) {
    Call k(call);
    for (int i = 0; i < 8; i++) k.x(i) = regs[i];
    k.svc(number);
    for (int i = 0; i < 8; i++) regs[i] = k.x(i);
}

void plt_test_bind_cpu(Cpu* cpu) { t_test_cpu = cpu; }

namespace {

struct Trace {
    PltTraceFn fn;
    void* context;
};
PlatMutex g_trace_lock;
Trace g_trace;

}  // namespace

void plt_test_trace(PltTraceFn fn, void* context) {
    plat_mutex_lock(&g_trace_lock);
    g_trace = {fn, context};
    plat_mutex_unlock(&g_trace_lock);
}

bool plt_internal::trace_on() {
    plat_mutex_lock_shared(&g_trace_lock);
    const bool on = g_trace.fn != nullptr;
    plat_mutex_unlock_shared(&g_trace_lock);
    return on;
}

uint32_t plt_trace(const char* call, const char* detail) {
    plat_mutex_lock_shared(&g_trace_lock);
    // Function and context are copied as a pair under the lock and called after it is released, so
    // a hook may itself call plt_trace or plt_test_trace without blocking on the lock.
    Trace t = g_trace;
    plat_mutex_unlock_shared(&g_trace_lock);
    return t.fn ? t.fn(call, detail ? detail : "", t.context) : 0;
}

// ---------------------------------------------------------------------------------------------
// Graphics

void plt_pool_storage_release(uint64_t size, uint64_t address) {
    uint64_t n = (size + kBlockUnit - 1) & ~(kBlockUnit - 1);
    if (!n || !address) return;
    plat_mutex_lock(&g_heap_lock);
    // The block must lie wholly in the handed-out part. The first two tests keep the last
    // subtraction from wrapping. With 0x3000 bytes used, offset 0x2000 and n = 0x1000 pass, while
    // n = 0x2000 is fatal.
    if (address < g_heap_base || address - g_heap_base > g_heap_used || g_heap_used - (address - g_heap_base) < n) {
        plat_mutex_unlock(&g_heap_lock);
        rt_fatal("plt_pool_storage_release: %#llx+%#llx is no block of the memory heap", (unsigned long long)address,
                 (unsigned long long)size);
    }
    // Finds the place by address: prev starts below the block, next at or above it. As the list is
    // sorted and free of overlaps, checking these two is enough to find a double release.
    int i = 0;
    while (i < g_nfree && g_free_blocks[i].addr < address) i++;
    FreeBlock* prev = i ? &g_free_blocks[i - 1] : nullptr;
    FreeBlock* next = i < g_nfree ? &g_free_blocks[i] : nullptr;
    if ((prev && prev->addr + prev->size > address) || (next && address + n > next->addr)) {
        plat_mutex_unlock(&g_heap_lock);
        rt_fatal("plt_pool_storage_release: %#llx+%#llx was given back already", (unsigned long long)address,
                 (unsigned long long)size);
    }
    bool kept = true;
    // A block that closes a gap joins both sides. With 0x1000 and 0x3000 free, 0x1000 bytes each,
    // releasing 0x2000 grows prev to 0x2000 bytes; it then touches next, takes it in as 0x3000
    // bytes, and next's entry is dropped.
    if (prev && prev->addr + prev->size == address) {
        prev->size += n;
        if (next && prev->addr + prev->size == next->addr) {
            prev->size += next->size;
            memmove(next, next + 1, sizeof *next * (g_nfree - i - 1));
            g_nfree--;
        }
    } else if (next && address + n == next->addr) {
        // Touching only the next block, the start moves down. Its place in the order does not
        // change, since prev still ends below it.
        next->addr = address;
        next->size += n;
    } else if (g_nfree < (int)(sizeof g_free_blocks / sizeof g_free_blocks[0])) {
        // No neighbour touches, so the later entries move up one to open slot i and keep the
        // address order.
        memmove(&g_free_blocks[i + 1], &g_free_blocks[i], sizeof g_free_blocks[0] * (g_nfree - i));
        g_free_blocks[i] = {address, n};
        g_nfree++;
    } else {
        // The table is full and nothing could be merged, so the block is left out of the list and
        // its memory is not handed out again.
        kept = false;
    }
    plat_mutex_unlock(&g_heap_lock);
    if (!kept)
        rt_log("plt_pool_storage_release: %d separate blocks are free already; %#llx+%#llx is not handed out again",
               g_nfree, (unsigned long long)address, (unsigned long long)n);
}

// Remembers the guest sp, which the destructor puts back. This frees everything alloc took, so
// pointers from alloc end with the frame, and nested frames must end in reverse order.
PltFrame::PltFrame() : c_(cpu_for("PltFrame")), sp_(c_->sp) {}
PltFrame::~PltFrame() { c_->sp = sp_; }

void* PltFrame::alloc(size_t n) {
    // The stack grows down, and rounding down keeps sp on 16 bytes: from 0x1008, 0x20 bytes give
    // 0xfe0. The block is cleared, so callers start from zeros.
    c_->sp = (c_->sp - n) & ~15ull;
    memset((void*)c_->sp, 0, n);
    return (void*)c_->sp;
}

namespace {

PltGfxAllocFn g_gfx_alloc;
PltGfxFreeFn g_gfx_free;
PltGfxReallocFn g_gfx_realloc;

template <class F>
F gfx_fn(F* slot, const char* what) {
    F f = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!f) rt_fatal("the graphics driver's %s callback is not set", what);
    return f;
}

void* ptr_of(uint64_t a) { return (void*)(uintptr_t)a; }

// The guest entries the graphics driver calls: (x0 size, x1 alignment, x2 user), (x0 pointer,
// x1 user) and (x0 pointer, x1 size, x2 user).
void gfx_alloc_entry(Cpu* c) {
    c->x[0] = (uint64_t)(uintptr_t)gfx_fn(&g_gfx_alloc, "allocate")(c->x[0], c->x[1], ptr_of(c->x[2]));
}
void gfx_free_entry(Cpu* c) { gfx_fn(&g_gfx_free, "free")(ptr_of(c->x[0]), ptr_of(c->x[1])); }
void gfx_realloc_entry(Cpu* c) {
    c->x[0] = (uint64_t)(uintptr_t)gfx_fn(&g_gfx_realloc, "reallocate")(ptr_of(c->x[0]), c->x[1], ptr_of(c->x[2]));
}

// Registered before anything can seal the host-function window.
const uint64_t g_gfx_entries[3] = {hostfn_register("<plt graphics allocate>", gfx_alloc_entry),
                                   hostfn_register("<plt graphics free>", gfx_free_entry),
                                   hostfn_register("<plt graphics reallocate>", gfx_realloc_entry)};

// Shared form of the display calls that take an out pointer and at most one argument. The opening
// call takes no argument and passes 0 in x1. `out` is written only on success.
uint32_t vi_out(const char* sym, const char* call, uint64_t* out, uint64_t arg) {
    const GuestFn fn = override_fn(sym, call);
    Call k(call);
    uint64_t slot = k.reserve(8);
    k.x(0) = slot;
    k.x(1) = arg;
    k.host(fn, false);
    uint32_t r = (uint32_t)k.x(0);
    if (r == 0 && out) *out = k.load(slot);
    return r;
}

}  // namespace

void plt_nv_set_graphics_allocator(PltGfxAllocFn alloc, PltGfxFreeFn free, PltGfxReallocFn realloc, void* user) {
    static const GuestFn fn = override_fn("_ZN2nv20SetGraphicsAllocatorEPFPvmmS0_EPFvS0_S0_EPFS0_S0_mS0_ES0_",
                                          "plt_nv_set_graphics_allocator");
    // The callbacks are stored before the driver is told of the entries, as it may call them as
    // soon as it has them.
    __atomic_store_n(&g_gfx_alloc, alloc, __ATOMIC_RELEASE);
    __atomic_store_n(&g_gfx_free, free, __ATOMIC_RELEASE);
    __atomic_store_n(&g_gfx_realloc, realloc, __ATOMIC_RELEASE);
    Call k("plt_nv_set_graphics_allocator");
    // The order of g_gfx_entries is the driver's argument order: allocate, free, reallocate. x3
    // holds the user pointer, which the entries receive back as their last argument.
    for (int i = 0; i < 3; i++) k.x(i) = g_gfx_entries[i];
    k.x(3) = (uint64_t)(uintptr_t)user;
    k.host(fn, false);
}

void plt_nv_initialize_graphics(void* memory, uint64_t size) {
    static const GuestFn fn = override_fn("_ZN2nv18InitializeGraphicsEPvm", "plt_nv_initialize_graphics");
    Call k("plt_nv_initialize_graphics");
    k.x(0) = (uint64_t)(uintptr_t)memory;
    k.x(1) = size;
    k.host(fn, false);
}

void plt_vi_initialize() {
    static const GuestFn fn = override_fn("_ZN2nn2vi10InitializeEv", "plt_vi_initialize");
    Call k("plt_vi_initialize");
    k.host(fn, false);
}

uint32_t plt_vi_open_default_display(uint64_t* display) {
    return vi_out("_ZN2nn2vi18OpenDefaultDisplayEPPNS0_7DisplayE", "plt_vi_open_default_display", display, 0);
}

uint32_t plt_vi_create_layer(uint64_t* layer, uint64_t display) {
    return vi_out("_ZN2nn2vi11CreateLayerEPPNS0_5LayerEPNS0_7DisplayE", "plt_vi_create_layer", layer, display);
}

uint32_t plt_vi_get_native_window(uint64_t* window, uint64_t layer) {
    return vi_out("_ZN2nn2vi15GetNativeWindowEPPvPNS0_5LayerE", "plt_vi_get_native_window", window, layer);
}

uint32_t plt_vi_get_display_vsync_event(PltSystemEvent* event, uint64_t display) {
    static const GuestFn fn = override_fn("_ZN2nn2vi20GetDisplayVsyncEventEPNS_2os15SystemEventTypeEPNS0_7DisplayE",
                                          "plt_vi_get_display_vsync_event");
    Call k("plt_vi_get_display_vsync_event");
    k.x(0) = (uint64_t)(uintptr_t)event;
    k.x(1) = display;
    k.host(fn, false);
    return (uint32_t)k.x(0);
}

void plt_shared_release_weak(PltSharedCount* c) {
    // The count is one less than the number of holders, so 0 means this is the last one and the
    // atomic write can be skipped. With weak at 1, the first release brings it to 0 and the second
    // calls zero_weak. The test for -1 covers another holder letting go between the load and the
    // decrement.
    if (__atomic_load_n(&c->weak, __ATOMIC_ACQUIRE) == 0 || __atomic_sub_fetch(&c->weak, 1, __ATOMIC_ACQ_REL) == -1)
        c->ops->zero_weak(c);
}

void plt_display_resolution_get(int32_t* width, int32_t* height) {
    static const GuestFn fn = override_fn("_ZN2nn2oe27GetDefaultDisplayResolutionEPiS1_", "plt_display_resolution_get");
    Call k("plt_display_resolution_get");
    // One 8-byte slot takes both 32-bit values, width first and height 4 bytes on. Loaded as one
    // little-endian word, 1920 by 1080 reads 0x0000043800000780: the low half is the width.
    const uint64_t slot = k.reserve(8);
    k.x(0) = slot;
    k.x(1) = slot + 4;
    k.host(fn, false);
    const uint64_t both = k.load(slot);
    *width = (int32_t)(uint32_t)both;
    *height = (int32_t)(uint32_t)(both >> 32);
}

void plt_display_resolution_change_event_get(PltSystemEvent* event) {
    static const GuestFn fn = override_fn("_ZN2nn2oe38GetDefaultDisplayResolutionChangeEventEPNS_2os11SystemEventE",
                                          "plt_display_resolution_change_event_get");
    Call k("plt_display_resolution_change_event_get");
    k.x(0) = (uint64_t)(uintptr_t)event;
    k.host(fn, false);
}

uint64_t plt_nvn_bootstrap_loader(const char* name) {
    Call k("plt_nvn_bootstrap_loader");
    uint64_t text = k.text(name, 255);
    if (name && !text) rt_fatal("plt_nvn_bootstrap_loader: a procedure name of more than 255 characters");
    // The guest code called next pushes below sp, so sp is set to the start of the name to keep it
    // from being overwritten.
    if (text) k.cpu()->sp = text;
    return rt_call(k.cpu(), emb::kMainBase + emb::kMainNvnBootstrap, 1, text);
}

// Calls guest code at `address` with up to eight integer and eight float arguments, which the
// AArch64 convention passes in x0 to x7 and v0 to v7. Registers without an argument are cleared,
// so the callee sees no leftovers.
uint64_t plt_proc_call(uint64_t address, const uint64_t* x, int nx, const float* f, int nf) {
    if (nx < 0 || nx > 8 || nf < 0 || nf > 8) rt_fatal("plt_proc_call: %d integer and %d float arguments", nx, nf);
    Call k("plt_proc_call");
    Cpu* c = k.cpu();
    for (int i = 0; i < 8; i++) c->x[i] = i < nx ? x[i] : 0;
    for (int i = 0; i < 8; i++) c->v[i] = 0;
    // A float fills only the low 4 bytes of its vector register; the loop above has already
    // cleared the rest.
    for (int i = 0; i < nf; i++) memcpy(&c->v[i], &f[i], sizeof f[i]);
    // AArch64 requires a 16-byte aligned sp at a call.
    c->sp &= ~15ull;
    return rt_call(c, address, 0);
}
