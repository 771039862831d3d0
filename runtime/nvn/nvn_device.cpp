// The conventions of every NVN procedure body (call accounting, serial numbers, guest ranges),
// the device and its properties, texture and sampler handles, and the memcpy override.
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Counted per thread to spare a shared atomic on each call; up to 1023 calls of a thread are not
// in the global counter yet.
thread_local uint32_t tl_calls;
uint64_t g_serial;
// Process-wide, not per device: the last mode set on any device holds. Both are 0 until a mode is
// set.
int g_depth_minus_w, g_origin_upper_left;

// The game sets the depth mode every frame: its line is written when the mode or the device
// changes; a call that sets them again is counted, and the count stands in the next line.
struct DepthModeLine {
    PlatMutex lock;
    int written;
    uint32_t mode;
    uint64_t device;
    uint64_t repeats;
} g_depth_line;

// Device properties by NVN device-info enumerant (device ABI 55.15).
const int32_t kDevInfo[96] = {
    55,    15,    14,    65536,  256,     8,      16,        4,      //
    16,    32,    16,    4,      4,       4,      16,        32,     //
    32,    256,   256,   4,      8,       512,    256,       2,      //
    256,   4096,  131072, 16,    1536,    1024,   64,        1536,   //
    65535, 65535, 65535, 8,      1048576, 4096,   16,        4096,   //
    1,     1,     1,     262144, 15,      2048,   1,         1,      //
    14,    5,     1,     8,      8,       4,      32,        128,    //
    32,    128,   65536, 1,      4,       16384,  134217728, 2048,   //
    16384, 16384, 1,     1,      1,       1,      5,         1,      //
    1,     1,     1,     1,      1,       16,     1024,      32,     //
    4096,  65536, 65536, 256,    16384,   262144, 4096,      1,      //
    4,     2,     0,     4096,   16384,   4096,   128,       4096,   //
};

dev_t_* dev_of(Cpu* c) { return (dev_t_*)c->x[0]; }

}  // namespace

void nvn_called(uint8_t* seen, const char* name) {
    if (++tl_calls == 1024) {
        __atomic_add_fetch(&gfx_counters.nvn_calls, 1024, __ATOMIC_RELAXED);
        tl_calls = 0;
    }
    // The plain load spares later calls an atomic write. On the first call the exchange lets just
    // one of several racing threads count and log the name.
    if (!__atomic_load_n(seen, __ATOMIC_RELAXED) && __atomic_exchange_n(seen, (uint8_t)1, __ATOMIC_ACQ_REL) == 0) {
        uint64_t n = __atomic_add_fetch(&gfx_counters.nvn_distinct, 1, __ATOMIC_RELAXED);
        if (rt_trace & RT_TRACE_GFX) rt_log("nvn: first call %llu: %s", (unsigned long long)n, name);
    }
}

// Calls a procedure with arguments laid out as a guest call would have them, and returns x0. It
// overwrites x0 to x7 and v0 to v7 without restoring them; a caller that needs the old values must
// save them.
uint64_t nvn_call(Cpu* c, GuestFn fn, std::initializer_list<uint64_t> xs, std::initializer_list<float> fs) {
    int i = 0;
    for (uint64_t v : xs)
        if (i < 8) c->x[i++] = v;
    // Unused argument registers are zeroed so that the procedure sees no leftovers; arguments past
    // the eighth are dropped.
    for (; i < 8; i++) c->x[i] = 0;
    for (int k = 0; k < 8; k++) c->v[k] = 0;
    i = 0;
    for (float f : fs)
        if (i < 8) memcpy(&c->v[i++], &f, sizeof f);
    fn(c);
    return c->x[0];
}

// The first serial is 1, which leaves 0 to mean an uninitialized object, as tex_pin tests.
uint64_t nvn_new_serial() { return __atomic_add_fetch(&g_serial, 1, __ATOMIC_RELAXED); }
int nvn_depth_minus_w() { return __atomic_load_n(&g_depth_minus_w, __ATOMIC_RELAXED); }
int nvn_origin_upper_left() { return __atomic_load_n(&g_origin_upper_left, __ATOMIC_RELAXED); }

void nvn_guest_written(uint64_t addr, uint64_t size) {
    if (size) gfx_backend()->guest_written(addr, size);
}

// Returns 1 if the whole range is mapped readable below MEM_GUEST_TOP, writable or not.
int nvn_guest_range(uint64_t addr, uint64_t size) {
    // A size of 0 is checked as one byte, so the address itself must still be mapped. A sum that
    // wraps fails the next test.
    uint64_t end = addr + (size ? size : 1);
    if (end < addr || end > MEM_GUEST_TOP) return 0;
    for (uint64_t a = addr; a < end;) {
        uint64_t e = 0;
        int k = plat_mem_state(a, end, &e);
        // Each query covers the stretch from a up to e, so a range over several mappings is walked
        // piece by piece. An end that does not advance is refused, or the loop would not finish.
        if ((k != PLAT_PROT_RW && k != PLAT_PROT_READ) || e <= a) return 0;
        a = e;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Device

void nvnp_nvnDeviceBuilderSetDefaults(Cpu* c) {
    NVN_CALLED();
    ((dev_builder_t*)c->x[0])->flags = 0;
}

void nvnp_nvnDeviceBuilderSetFlags(Cpu* c) {
    NVN_CALLED();
    ((dev_builder_t*)c->x[0])->flags = (uint32_t)c->x[1];
}

void nvnp_nvnDeviceInitialize(Cpu* c) {
    NVN_CALLED();
    dev_t_* d = dev_of(c);
    *d = {};
    d->magic = MAGIC_DEV;
    d->flags = ((const dev_builder_t*)c->x[1])->flags;
    if (rt_trace & RT_TRACE_GFX)
        rt_log("nvn: DeviceInitialize %p flags %#x, back end %s", (void*)d, d->flags, gfx_backend()->name);
    c->x[0] = 1;
}

void nvnp_nvnDeviceFinalize(Cpu* c) {
    NVN_CALLED();
    dev_of(c)->magic = 0;
}

void nvnp_nvnDeviceGetInteger(Cpu* c) {
    NVN_CALLED();
    uint32_t prop = (uint32_t)c->x[1];
    // The bound is the length of kDevInfo.
    if (prop >= 96) rt_fatal("nvn: unsupported NVN device property %#x", prop);
    *(int32_t*)c->x[2] = kDevInfo[prop];
    if (rt_trace & RT_TRACE_GFX) rt_log("nvn: DeviceGetInteger %#x -> %d", prop, kDevInfo[prop]);
}

// These register nothing and return 0.
#define NVN_FAST_CLEAR(name)   \
    void nvnp_##name(Cpu* c) { \
        NVN_CALLED();          \
        c->x[0] = 0;           \
    }
NVN_FAST_CLEAR(nvnDeviceRegisterFastClearColor)
NVN_FAST_CLEAR(nvnDeviceRegisterFastClearColori)
NVN_FAST_CLEAR(nvnDeviceRegisterFastClearColorui)
NVN_FAST_CLEAR(nvnDeviceRegisterFastClearDepth)
#undef NVN_FAST_CLEAR

void nvnp_nvnDeviceGetTextureHandle(Cpu* c) {
    NVN_CALLED();
    uint32_t tex = (uint32_t)c->x[1], smp = (uint32_t)c->x[2];
    // The handle has 20 bits for the texture id and 12 for the sampler id; a larger id would spill
    // into the other field or past the handle.
    if (tex > 0xFFFFF || smp > 4095) rt_fatal("nvn: texture handle ids out of range %d/%d", (int)tex, (int)smp);
    // Texture 5 with sampler 3 gives 0x300005.
    c->x[0] = (uint64_t)smp << 20 | tex;
}

void nvnp_nvnDeviceGetTexelFetchHandle(Cpu* c) {
    NVN_CALLED();
    uint32_t tex = (uint32_t)c->x[1];
    if (tex > 0xFFFFF) rt_fatal("nvn: texel fetch id out of range %d", (int)tex);
    c->x[0] = tex;
}

// Image, separate texture and separate sampler handles: the id sign-extended, samplers shifted.
#define NVN_ID_HANDLE(name, shift)                                      \
    void nvnp_##name(Cpu* c) {                                         \
        NVN_CALLED();                                                  \
        c->x[0] = (uint64_t)(int64_t)(int32_t)c->x[1] << (shift);      \
    }
// Image id 3 stays 3, while sampler id 3 becomes 0x300000, the place it has in a combined handle.
// An id of -1 gives all ones without a shift. No range is checked here.
NVN_ID_HANDLE(nvnDeviceGetImageHandle, 0)
NVN_ID_HANDLE(nvnDeviceGetSeparateTextureHandle, 0)
NVN_ID_HANDLE(nvnDeviceGetSeparateSamplerHandle, 20)
#undef NVN_ID_HANDLE

void nvnp_nvnDeviceInstallDebugCallback(Cpu* c) {
    NVN_CALLED();
    dev_t_* d = dev_of(c);
    // The low byte of the fourth argument enables the callback; zero clears it, though the data
    // pointer is stored either way.
    d->dbg_cb = (uint8_t)c->x[3] ? c->x[1] : 0;
    d->dbg_data = c->x[2];
}

void nvnp_nvnDeviceSetWindowOriginMode(Cpu* c) {
    NVN_CALLED();
    uint32_t mode = (uint32_t)c->x[1];
    dev_of(c)->origin = mode;
    __atomic_store_n(&g_origin_upper_left, mode == 1, __ATOMIC_RELAXED);
    rt_log("nvn: window origin %s (device %p, caller %#llx)", mode == 0 ? "lower left (GL)" : "upper left (as D3D and Vulkan)",
           (void*)c->x[0], (unsigned long long)c->x[30]);
}

void nvnp_nvnDeviceSetDepthMode(Cpu* c) {
    NVN_CALLED();
    uint32_t mode = (uint32_t)c->x[1];
    dev_of(c)->depth_mode = mode;
    // Stored before the check for repeats, so the global follows each call even when no line is
    // written.
    __atomic_store_n(&g_depth_minus_w, mode == 0, __ATOMIC_RELAXED);
    DepthModeLine& l = g_depth_line;
    // Held through the logging, so that the comparison, the line and the new state belong together
    // when several threads set the mode.
    plat_mutex_lock(&l.lock);
    if (l.written && l.mode == mode && l.device == c->x[0]) {
        l.repeats++;
        plat_mutex_unlock(&l.lock);
        return;
    }
    const char* name = mode == 0 ? "near is -w (GL)" : "near is 0 (as D3D and Vulkan)";
    // Setting one mode 1000 times writes one line and counts 999 repeats, which the line for the
    // next change reports.
    if (l.repeats)
        rt_log("nvn: depth mode %s (device %p, caller %#llx; the one before was set %llu more times)", name,
               (void*)c->x[0], (unsigned long long)c->x[30], (unsigned long long)l.repeats);
    else
        rt_log("nvn: depth mode %s (device %p, caller %#llx)", name, (void*)c->x[0], (unsigned long long)c->x[30]);
    l.written = 1;
    l.mode = mode;
    l.device = c->x[0];
    l.repeats = 0;
    plat_mutex_unlock(&l.lock);
}

// Frees nothing: a block stays live until control memory covering its position is added again.
void nvnp_nvnDeviceFinalizeCommandHandle(Cpu*) { NVN_CALLED(); }

void nvnp_nvnDeviceGetProcAddress(Cpu* c) { c->x[0] = nvn_proc_address((const char*)c->x[1]); }

// ---------------------------------------------------------------------------------------------
// memcpy of the guest C library: bulk copies first make what the GPU wrote current.

void ov_memcpy(Cpu* c) {
    uint64_t dst = c->x[0], src = c->x[1], n = c->x[2];
    // Only copies of 1024 bytes or more ask the back end to update the source; smaller ones read
    // guest memory as it stands.
    if (n >= 1024) gfx_backend()->guest_read(src, n);
    // memmove gives a defined result for overlapping ranges too, and a length of 0 touches neither
    // pointer.
    if (n) memmove((void*)dst, (const void*)src, n);
    c->x[0] = dst;
}

QUIL_OVERRIDE("memcpy", ov_memcpy);
