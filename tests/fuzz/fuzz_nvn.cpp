// NVN command records: the input is a guest's run of command-buffer calls on guest memory, which
// the recording procedures turn into host command records, and submissions of what was recorded
// to the null back end, which checks every record's addresses against the memory pools and
// executes the ones that touch memory. Nothing may fault or stop outside a fatal stop, and a
// submission writes nothing outside the pools: the guards around the CPU pool and the argument
// area stay as they were.
//
// Input: the argument area's first 1 KiB, then calls of 33 bytes each: the call byte (which
// procedure) and four 64-bit arguments. Object arguments are this target's objects (a command
// buffer, events, a sync, textures, a queue); what a procedure reads through a pointer lies in the
// argument area, aligned; addresses that records keep are free, or (by their low two bits) an offset into
// the CPU pool, into a GPU-window pool or into the argument area.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "tests/fuzz/fuzz_guest.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr uint64_t kGuard = 0x10000, kPool = 0x40000, kWindow = 0x20000;
constexpr uint64_t kArgs = 0x2000, kArgsFromInput = 0x400, kControl = 0x10000;
constexpr size_t kCall = 33;
constexpr int kMaxHandles = 16;

struct Objects {
    uint8_t cmd[NVN_SIZE_COMMAND_BUFFER];
    uint8_t pool[NVN_SIZE_MEMORY_POOL], window[NVN_SIZE_MEMORY_POOL];
    uint8_t ev[2][NVN_SIZE_EVENT];
    uint8_t sync[NVN_SIZE_SYNC];
    uint8_t tex[2][NVN_SIZE_TEXTURE];
    uint8_t queue[NVN_SIZE_QUEUE];
    uint8_t builder[NVN_SIZE_TEXTURE_BUILDER];   // the largest builder used
    uint64_t handles[kMaxHandles];   // the guest's array of command handles
};

Cpu g_cpu;
uint8_t* g_guarded;   // guard, CPU pool, guard
uint8_t* g_pool;
uint8_t* g_window_mem;
uint8_t* g_args;      // guard, argument area, guard
Objects* g_obj;
uint8_t* g_control;
std::vector<uint8_t> g_before;   // the guards and the argument area before a submission

uint64_t A(const void* p) { return (uint64_t)p; }

uint64_t call(GuestFn fn, std::initializer_list<uint64_t> xs = {}, std::initializer_list<float> fs = {}) {
    return nvn_call(&g_cpu, fn, xs, fs);
}

// An address a record keeps: free, or an offset into one of the pools or the argument area.
uint64_t addr(uint64_t v) {
    const uint64_t off = v >> 2;
    switch (v & 3) {
    case 0: return A(g_pool) + off % (kPool + 0x100) - 0x80;
    case 1: return (uint64_t)((pool_t*)g_obj->window)->mem + off % (kWindow + 0x100);
    case 2: return off;
    default: return A(g_args) + off % kArgs;
    }
}

// A pointer a procedure reads n bytes through: inside the argument area, and 8-byte aligned, as
// the guest's arrays and records of 64-bit fields are.
uint64_t ptr(uint64_t v, uint64_t n) { return A(g_args) + (n < kArgs ? v % (kArgs - n) : 0) / 8 * 8; }

uint64_t tex(uint64_t v) { return v % 3 == 2 ? 0 : A(g_obj->tex[v % 3]); }

// What must not change while a submission runs: the guards and the argument area.
std::vector<uint8_t> outside_pools() {
    std::vector<uint8_t> s(g_guarded, g_guarded + kGuard);
    s.insert(s.end(), g_guarded + kGuard + kPool, g_guarded + 2 * kGuard + kPool);
    s.insert(s.end(), g_args - kGuard, g_args + kArgs + kGuard);
    return s;
}

void submit(int n, uint64_t handles) {
    g_before = outside_pools();
    call(nvnp_nvnQueueSubmitCommands, {A(g_obj->queue), (uint64_t)n, handles});
    FUZZ_CHECK(outside_pools() == g_before);
}

struct Run {
    std::vector<uint64_t> handles;   // recordings of this input
    bool recording = false;

    uint64_t handle(uint64_t v) { return !handles.empty() && !(v & 1) ? handles[(v >> 1) % handles.size()] : v; }

    void begin() {
        call(nvnp_nvnCommandBufferBeginRecording, {A(g_obj->cmd)});
        recording = true;
    }
    void end() {
        const uint64_t h = call(nvnp_nvnCommandBufferEndRecording, {A(g_obj->cmd)});
        recording = false;
        if (handles.size() < kMaxHandles) handles.push_back(h);
    }
    // A guest array of n command handles picked by the value bits.
    uint64_t array(int n, uint64_t v) {
        for (int i = 0; i < n && i < kMaxHandles; i++) g_obj->handles[i] = handle(v >> (4 * i));
        return A(g_obj->handles);
    }

    void one(uint8_t which, const uint64_t* v) {
        const uint64_t C = A(g_obj->cmd);
        const int32_t n4 = (int32_t)(v[2] % 40) - 4;   // counts around the slot limits, some negative
        switch (which % 30) {
        case 0: call(nvnp_nvnCommandBufferSignalEvent, {C, A(g_obj->ev[v[0] & 1]), v[1] & 3, 0, 0, v[2]}); break;
        case 1: call(nvnp_nvnCommandBufferFenceSync, {C, A(g_obj->sync), v[1], v[2]}); break;
        case 2: call(nvnp_nvnCommandBufferReportCounter, {C, v[0], addr(v[1])}); break;
        case 3: call(nvnp_nvnCommandBufferCopyBufferToBuffer, {C, addr(v[0]), addr(v[1]), v[2] % 0x50000}); break;
        case 4: {
            // Sizes over the procedure's limit stop it before it reads.
            const uint64_t size = v[2] <= 0x1000000 ? v[2] % kArgs : v[2];
            call(nvnp_nvnCommandBufferUpdateUniformBuffer, {C, addr(v[0]), 0, v[1] % 0x1000, size, ptr(v[3], size)});
            break;
        }
        case 5: call(nvnp_nvnCommandBufferReportValue, {C, v[0], addr(v[1])}); break;
        case 6: call(nvnp_nvnCommandBufferClearBuffer, {C, addr(v[0]), v[1] % 0x50000, v[2]}); break;
        case 7: call(nvnp_nvnCommandBufferBindTexturesDeferred, {C, v[0] % 6, v[1] % 40, (uint64_t)n4, ptr(v[3], 8 * 40)}); break;
        case 8: call(nvnp_nvnCommandBufferBindSeparateSamplers, {C, v[0] % 6, v[1] % 40, (uint64_t)n4, ptr(v[3], 8 * 40)}); break;
        case 9: call(nvnp_nvnCommandBufferBindUniformBuffers, {C, v[0] % 8, v[1] % 24, (uint64_t)n4, ptr(v[3], 16 * 40)}); break;
        case 10: call(nvnp_nvnCommandBufferBindVertexBuffers, {C, v[1] % 24, (uint64_t)n4, ptr(v[3], 16 * 40)}); break;
        case 11: call(nvnp_nvnCommandBufferSetViewports, {C, v[1] % 24, (uint64_t)n4, ptr(v[3], 16 * 40)}); break;
        case 12: call(nvnp_nvnCommandBufferSetScissors, {C, v[1] % 24, (uint64_t)n4, ptr(v[3], 16 * 40)}); break;
        case 13: call(nvnp_nvnCommandBufferSetDepthRanges, {C, v[1] % 24, (uint64_t)n4, ptr(v[3], 8 * 40)}); break;
        case 14: call(nvnp_nvnCommandBufferDrawElements, {C, v[0] % 16, v[1] % 4, v[2], addr(v[3])}); break;
        case 15: call(nvnp_nvnCommandBufferDrawArrays, {C, v[0] % 16, v[1], v[2]}); break;
        case 16: call(nvnp_nvnCommandBufferDispatchComputeIndirect, {C, addr(v[0])}); break;
        case 17: {
            uint64_t* colors = (uint64_t*)(g_args + kArgs - 128);
            for (int i = 0; i < 8; i++) colors[i] = tex(v[1] >> (2 * i));
            call(nvnp_nvnCommandBufferSetRenderTargets,
                 {C, (uint64_t)n4, A(colors), 0, tex(v[2]), v[3] & 1 ? ptr(v[3], sizeof(view_t)) : 0});
            break;
        }
        case 18:
            call(nvnp_nvnCommandBufferCopyBufferToTexture,
                 {C, addr(v[0]), tex(v[1]), v[2] & 1 ? ptr(v[2], sizeof(view_t)) : 0, ptr(v[3], sizeof(NVNcopyRegion)), v[1] >> 8});
            break;
        case 19:
            call(nvnp_nvnCommandBufferClearTexture,
                 {C, tex(v[0]), v[1] & 1 ? ptr(v[1], sizeof(view_t)) : 0, ptr(v[2], sizeof(NVNcopyRegion)), ptr(v[3], 16), v[0] >> 8});
            break;
        case 20: call(nvnp_nvnCommandBufferCallCommands, {C, v[0] % 4, array((int)(v[0] % 4), v[1])}); break;
        case 21: call(nvnp_nvnCommandBufferCopyCommands, {C, v[0] % 4, array((int)(v[0] % 4), v[1])}); break;
        case 22:
            end();
            begin();
            break;
        case 23: {
            const int n = (int)(v[0] % 5);
            if (recording && n) end();
            submit(n, array(n, v[1]));
            if (!recording) begin();
            break;
        }
        case 24: call(nvnp_nvnCommandBufferBindVertexAttribState, {C, (uint64_t)n4, ptr(v[3], 4 * 40)}); break;
        case 25: call(nvnp_nvnCommandBufferSetRenderEnableConditional, {C, v[0] % 3, addr(v[1])}); break;
        case 26: call(nvnp_nvnCommandBufferBindTransformFeedbackBuffer, {C, v[0] % 2, addr(v[1]), v[2]}); break;
        case 27: call(nvnp_nvnCommandBufferBarrier, {C, v[0]}); break;
        case 28: {
            // The second event's value word: anywhere the guest puts it in the CPU pool.
            uint8_t* b = g_obj->builder;
            call(nvnp_nvnEventBuilderSetStorage, {A(b), A(g_obj->pool), v[0] % (kPool + 0x40)});
            call(nvnp_nvnEventInitialize, {A(g_obj->ev[1]), A(b)});
            break;
        }
        default: call(nvnp_nvnCommandBufferBindTexture, {C, v[0] % 6, v[1] % 40, v[2]}); break;
        }
    }
};

void setup_texture(uint8_t* t, uint32_t w, uint32_t h, uint64_t off) {
    uint8_t* b = g_obj->builder;
    call(nvnp_nvnTextureBuilderSetDefaults, {A(b)});
    call(nvnp_nvnTextureBuilderSetSize2D, {A(b), w, h});
    call(nvnp_nvnTextureBuilderSetFormat, {A(b), 37});
    call(nvnp_nvnTextureBuilderSetStorage, {A(b), A(g_obj->pool), off});
    FUZZ_CHECK(call(nvnp_nvnTextureInitialize, {A(t), A(b)}) == 1);
}

uint64_t make_pool(uint8_t* pool, void* storage, uint64_t size, uint32_t flags) {
    uint8_t* b = g_obj->builder;
    call(nvnp_nvnMemoryPoolBuilderSetDefaults, {A(b)});
    call(nvnp_nvnMemoryPoolBuilderSetStorage, {A(b), A(storage), size});
    call(nvnp_nvnMemoryPoolBuilderSetFlags, {A(b), flags});
    return call(nvnp_nvnMemoryPoolInitialize, {A(pool), A(b)});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat_setenv("QUIL_DRAW_CALLERS", nullptr);
    fuzz_guest_init();
    rt_config()->gpu = "null";
    g_guarded = (uint8_t*)mem_kernel_alloc(2 * kGuard + kPool, 0x10000);
    g_pool = g_guarded + kGuard;
    g_window_mem = (uint8_t*)mem_kernel_alloc(kWindow, 0x10000);
    g_args = (uint8_t*)mem_kernel_alloc(2 * kGuard + kArgs, 0x10000) + kGuard;
    g_control = (uint8_t*)mem_kernel_alloc(kControl, 0x10000);
    g_obj = (Objects*)mem_kernel_alloc(sizeof(Objects), 0x1000);
    memset(g_guarded, 0x5a, kGuard);
    memset(g_pool + kPool, 0x5a, kGuard);
    memset(g_args - kGuard, 0x5a, kGuard);
    memset(g_args + kArgs, 0x5a, kGuard);
    FUZZ_CHECK(make_pool(g_obj->pool, g_pool, kPool, NVN_MEMORY_POOL_FLAGS_CPU_CACHED | NVN_MEMORY_POOL_FLAGS_GPU_CACHED) == 1);
    FUZZ_CHECK(make_pool(g_obj->window, g_window_mem, kWindow,
                         NVN_MEMORY_POOL_FLAGS_PHYSICAL | NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS | NVN_MEMORY_POOL_FLAGS_GPU_CACHED) == 1);
    FUZZ_CHECK(gfx_in_gpu_window((uint64_t)((pool_t*)g_obj->window)->mem));
    setup_texture(g_obj->tex[0], 64, 32, 0x20000);
    setup_texture(g_obj->tex[1], 16, 16, 0x30000);
    call(nvnp_nvnSyncInitialize, {A(g_obj->sync), 0});
    fuzz_catch_fatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kArgsFromInput) return 0;
    memset(g_pool, 0, kPool);
    memset(g_args, 0, kArgs);
    memcpy(g_args, data, kArgsFromInput);
    uint8_t* b = g_obj->builder;
    for (uint8_t* ev : {g_obj->ev[0], g_obj->ev[1]}) {
        call(nvnp_nvnEventBuilderSetStorage, {A(b), A(g_obj->pool), 0x100});
        call(nvnp_nvnEventInitialize, {A(ev), A(b)});
    }
    const uint64_t C = A(g_obj->cmd);
    FUZZ_CHECK(call(nvnp_nvnCommandBufferInitialize, {C, 0}) == 1);
    call(nvnp_nvnCommandBufferAddCommandMemory, {C, A(g_obj->pool), 0x38000, 0x8000});
    call(nvnp_nvnCommandBufferAddControlMemory, {C, A(g_control), kControl});
    Run run;
    fuzz_stopped([&] {
        run.begin();
        for (size_t at = kArgsFromInput; at + kCall <= size; at += kCall) {
            uint64_t v[4];
            memcpy(v, data + at + 1, sizeof v);
            run.one(data[at], v);
        }
        if (run.recording) run.end();
        // Everything recorded, in order.
        const int n = (int)run.handles.size();
        memcpy(g_obj->handles, run.handles.data(), n * sizeof(uint64_t));
        submit(n, A(g_obj->handles));
    });
    // Every recording copy goes: control memory over the whole guest space retires them all.
    call(nvnp_nvnCommandBufferAddControlMemory, {C, 0, 1ull << 62});
    call(nvnp_nvnCommandBufferFinalize, {C});
    return 0;
}
