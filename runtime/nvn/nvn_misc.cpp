// Debug labels, groups, markers and checkpoints (accepted and dropped), timestamps in
// nanoseconds, and the rasteriser states the replay does not apply (reported once).
#include "runtime/nvn/nvn.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"

namespace {

// 19.2 MHz ticks to nanoseconds: 12 ticks are 625 ns.
uint64_t ticks_ns(uint64_t t) { return t / 12 * 625 + (((t % 12) * 6826875ull) >> 17); }

// The atomic add returns the old count, so one of several racing threads sees 0 and logs; relaxed
// order is enough because the counter guards no other data.
bool first_time(uint32_t* once) { return __atomic_fetch_add(once, 1, __ATOMIC_RELAXED) == 0; }

// One counter per state, so that a report about line width does not use up the one about depth
// bounds.
uint32_t g_line_once, g_conservative_once, g_sample_mask_once, g_depth_bounds_once, g_provoking_once;

}  // namespace

// The body reads no registers, so x0 still holds the call's first argument on return. The name is
// pasted after nvnp_ and must be the full procedure name.
#define NVN_COUNT_ONLY(name) \
    void nvnp_##name(Cpu*) { NVN_CALLED(); }
// Besides labels and markers the list holds state calls such as SetAlphaRef and the ZCull ones;
// unlike the setters further down, these have no message of their own.
NVN_COUNT_ONLY(nvnDeviceSetDebugLabel)
NVN_COUNT_ONLY(nvnQueueSetDebugLabel)
NVN_COUNT_ONLY(nvnWindowSetDebugLabel)
NVN_COUNT_ONLY(nvnProgramSetDebugLabel)
NVN_COUNT_ONLY(nvnMemoryPoolSetDebugLabel)
NVN_COUNT_ONLY(nvnTexturePoolSetDebugLabel)
NVN_COUNT_ONLY(nvnSamplerPoolSetDebugLabel)
NVN_COUNT_ONLY(nvnBufferSetDebugLabel)
NVN_COUNT_ONLY(nvnTextureSetDebugLabel)
NVN_COUNT_ONLY(nvnSamplerSetDebugLabel)
NVN_COUNT_ONLY(nvnCommandBufferSetDebugLabel)
NVN_COUNT_ONLY(nvnSyncSetDebugLabel)
NVN_COUNT_ONLY(nvnCommandBufferPushDebugGroupStatic)
NVN_COUNT_ONLY(nvnCommandBufferPushDebugGroupDynamic)
NVN_COUNT_ONLY(nvnCommandBufferPushDebugGroup)
NVN_COUNT_ONLY(nvnCommandBufferPopDebugGroup)
NVN_COUNT_ONLY(nvnCommandBufferPopDebugGroupId)
NVN_COUNT_ONLY(nvnCommandBufferInsertDebugMarkerStatic)
NVN_COUNT_ONLY(nvnCommandBufferInsertDebugMarkerDynamic)
NVN_COUNT_ONLY(nvnCommandBufferInsertDebugMarker)
NVN_COUNT_ONLY(nvnCommandBufferInsertCheckpointStatic)
NVN_COUNT_ONLY(nvnCommandBufferInsertCheckpointDynamic)
NVN_COUNT_ONLY(nvnDeviceSetAutomaticCheckpointsMask)
NVN_COUNT_ONLY(nvnBufferInvalidateMappedRange)
NVN_COUNT_ONLY(nvnCommandBufferSetConservativeRasterDilate)
NVN_COUNT_ONLY(nvnCommandBufferSetAlphaRef)
NVN_COUNT_ONLY(nvnCommandBufferSetTiledCacheAction)
NVN_COUNT_ONLY(nvnCommandBufferSetTiledCacheTileSize)
NVN_COUNT_ONLY(nvnCommandBufferSetSubpixelPrecisionBias)
NVN_COUNT_ONLY(nvnCommandBufferDiscardColor)
NVN_COUNT_ONLY(nvnCommandBufferDiscardDepthStencil)
NVN_COUNT_ONLY(nvnCommandBufferSaveZCullData)
NVN_COUNT_ONLY(nvnCommandBufferRestoreZCullData)
NVN_COUNT_ONLY(nvnCommandBufferOverrideSubtileSize)
NVN_COUNT_ONLY(nvnCommandBufferSetZCullZF32CompressionEnable)
#undef NVN_COUNT_ONLY

void nvnp_nvnDeviceIsExternalDebuggerAttached(Cpu* c) {
    NVN_CALLED();
    c->x[0] = 0;
}

void nvnp_nvnDeviceGetCurrentTimestampInNanoseconds(Cpu* c) {
    NVN_CALLED();
    // ticks_ns divides by 12 before it multiplies, which overflows far later than t * 625 would:
    // 19200000 ticks give 1600000 * 625 = 1000000000 ns.
    c->x[0] = ticks_ns(rt_ticks());
}

void nvnp_nvnDeviceGetTimestampInNanoseconds(Cpu* c) {
    NVN_CALLED();
    // The report may be written meanwhile by the thread that stands in for the GPU.
    const uint64_t* t = &((const NVNcounterData*)c->x[1])->timestamp;
    // An address that is a multiple of 8 gets an atomic acquire load, so a concurrent atomic write
    // is seen whole; other addresses take the plain read.
    c->x[0] = ticks_ns((uintptr_t)t & 7 ? *t : __atomic_load_n(t, __ATOMIC_ACQUIRE));
}

void nvnp_nvnCommandBufferSetLineWidth(Cpu* c) {
    NVN_CALLED();
    float w = nvn_farg(c, 0);
    // The width is tested before first_time, so calls with width 1 do not use up the single
    // report. A NaN compares unequal to 1 and reports too.
    if (!(w == 1.0f) && first_time(&g_line_once)) rt_log("nvn: SetLineWidth %g: lines are drawn 1 pixel wide", (double)w);
}

void nvnp_nvnCommandBufferSetConservativeRasterEnable(Cpu* c) {
    NVN_CALLED();
    // The flag is a bool, so the low byte of x1 decides: 0x100 counts as off.
    if ((uint8_t)c->x[1] && first_time(&g_conservative_once))
        rt_log("nvn: conservative rasterisation requested: drawn normally");
}

void nvnp_nvnCommandBufferSetSampleMask(Cpu* c) {
    NVN_CALLED();
    uint32_t mask = (uint32_t)c->x[1];
    // Bits above the low 16 are ignored: 0xffff and 0xffffffff both stay quiet, while 0xfffe is
    // reported.
    if ((mask & 0xffff) != 0xffff && first_time(&g_sample_mask_once))
        rt_log("nvn: SetSampleMask %#x: fixed-function sample mask not applied", mask);
}

void nvnp_nvnCommandBufferSetDepthBounds(Cpu* c) {
    NVN_CALLED();
    float lo = nvn_farg(c, 0), hi = nvn_farg(c, 1);
    // The range [0, 1] is taken as excluding nothing and stays quiet; [0.25, 1] is reported, but
    // only while the test is enabled.
    if ((uint8_t)c->x[1] && (lo > 0.0f || hi < 1.0f) && first_time(&g_depth_bounds_once))
        rt_log("nvn: SetDepthBounds [%g, %g]: depth-bounds test not applied (fragments outside the range are kept)",
               (double)lo, (double)hi);
}

void nvnp_nvnCommandBufferSetProvokingVertexMode(Cpu* c) {
    NVN_CALLED();
    int32_t mode = (int32_t)c->x[1];
    // Mode 0 needs no conversion and stays quiet. The first other mode is logged; a later,
    // different one is not.
    if (mode != 0 && first_time(&g_provoking_once))
        rt_log("nvn: SetProvokingVertexMode %d: provoking-vertex conversion not implemented", mode);
}
