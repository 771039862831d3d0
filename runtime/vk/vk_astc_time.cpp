// GPU timing of ASTC decodes: timestamp pairs around each recording and around each chunk's
// dispatches, read back when they are done and summed per footprint.
#include <cstring>
#include <mutex>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/vk/vk_astc.h"

namespace {

// Slot p of the pairs owns queries 2p (begin) and 2p + 1 (end) of the pool. It stays used from
// take_pair until poll has read both timestamps.
struct Pair {
    int used;
    int call;    // index into calls
    int whole;   // 1: around the whole recording, 0: around one chunk's dispatches
    uint64_t texels;
    int bw, bh;
};

// One recording, filled in as its pairs come back: us_dispatch sums the chunk pairs read so far
// and chunks_in counts them. The figures are complete once whole_in is set and chunks_in equals
// chunks.
struct Call {
    uint64_t texels;
    uint32_t regions, w0, h0, chunks, chunks_in;
    int whole_in;
    int bw, bh;
    double us_dispatch, us_whole;
};

struct Totals {
    uint64_t texels, batches;
    double us;
};

// m guards everything here. The setting, the totals and the largest decode outlive a device; the
// pool and the pairs belong to dev alone.
struct Timing {
    std::mutex m;
    int on = -1;   // -1 until the setting is read
    VkDevice dev = nullptr;
    VkQueryPool pool = nullptr;
    int unusable = 0;   // no host query reset or no timestamps on this device
    double period = 1;  // nanoseconds per tick
    uint64_t mask = ~0ull;
    Pair pairs[256];
    Call calls[64];
    uint64_t ncalls = 0;
    // Indexed by bw * 13 + bh, so sizes 0 to 12 fit: 6x5 lands at 83, and 83 / 13 and 83 % 13 give
    // 6 and 5 back.
    Totals tot[13 * 13];
    uint64_t largest = 0;
    Call largest_call = {};
};

Timing T;

// Called with T.m held. The setting is read only while on is negative, so a value put there by
// vk_astc_time_enable wins.
bool enabled() {
    if (T.on < 0) {
        const char* v = cfg_get("QUIL_ASTC_TIME");
        T.on = v && *v && *v != '0';
    }
    return T.on;
}

// The query pool of this device, made on first use; false when timing cannot work here.
bool pool_ready(VkCtx* c) {
    // A device whose pool could not be made is remembered with a null pool, so the attempt and its
    // log line are not repeated for each recording.
    if (T.dev == c->device) return T.pool != nullptr;
    T.dev = c->device;
    T.pool = nullptr;
    memset(T.pairs, 0, sizeof T.pairs);
    VkPhysicalDeviceVulkan12Features f12 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures2 f = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f12};
    vkGetPhysicalDeviceFeatures2(c->phys, &f);
    uint32_t n = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(c->phys, &n, nullptr);
    VkQueueFamilyProperties qf[64];
    n = n < 64 ? n : 64;
    vkGetPhysicalDeviceQueueFamilyProperties(c->phys, &n, qf);
    const uint32_t bits = c->gfx_family < n ? qf[c->gfx_family].timestampValidBits : 0;
    VkQueryPoolCreateInfo qi = {VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    qi.queryType = VK_QUERY_TYPE_TIMESTAMP;
    qi.queryCount = 512;
    // hostQueryReset is required because take_pair resets its queries from the CPU, not in a
    // command buffer.
    if (!f12.hostQueryReset || !bits || vkCreateQueryPool(c->device, &qi, nullptr, &T.pool) != VK_SUCCESS) {
        T.pool = nullptr;
        rt_log("vk: QUIL_ASTC_TIME: no hostQueryReset or no timestamps on the queue; ASTC decodes not timed");
        return false;
    }
    T.period = c->props.limits.timestampPeriod;
    // A shift by 64 would be undefined, hence the separate case. With 36 valid bits the mask is
    // 2^36 - 1.
    T.mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    return true;
}

// Reads the finished pairs into the totals and their calls, and frees them; T.m held.
void poll(VkCtx* c) {
    if (!c || T.dev != c->device || !T.pool) return;
    for (int p = 0; p < 256; p++) {
        Pair& pr = T.pairs[p];
        if (!pr.used) continue;
        // Value and availability alternate: q[0] and q[1] for the begin timestamp, q[2] and q[3]
        // for the end.
        uint64_t q[4];
        VkResult r = vkGetQueryPoolResults(c->device, T.pool, 2 * p, 2, sizeof q, q, 2 * sizeof(uint64_t),
                                           VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
        // Without a wait flag, VK_NOT_READY is an ordinary result, and the availability words tell
        // which queries are done. A pair lacking either one stays used and is tried again at the
        // next poll.
        if ((r != VK_SUCCESS && r != VK_NOT_READY) || !q[1] || !q[3]) continue;
        // Masking the difference keeps it right when the counter wraps between the two: with 36
        // bits, a begin of 2^36 - 10 and an end of 20 give 30 ticks.
        const double us = (double)((q[2] - q[0]) & T.mask) * T.period / 1000.0;
        Call& call = T.calls[pr.call];
        if (pr.whole) {
            call.us_whole = us;
            call.whole_in = 1;
        } else {
            Totals& t = T.tot[pr.bw * 13 + pr.bh];
            t.texels += pr.texels;
            t.batches++;
            t.us += us;
            call.us_dispatch += us;
            call.chunks_in++;
        }
        pr.used = 0;
        // Tested after either kind of pair, since slots are read in index order and the whole pair
        // may come in before or after its chunks.
        if (call.whole_in && call.chunks_in == call.chunks && call.texels > T.largest) {
            T.largest = call.texels;
            T.largest_call = call;
            const double mt = (double)call.texels / 1e6;
            rt_log("vk: ASTC time: largest decode so far %.2f M texels (%dx%d; %u regions, the first %ux%u; %u scratch "
                   "chunks): dispatches %.0f us of GPU time (%.0f us per M texel), %.0f us with the copies",
                   mt, call.bw, call.bh, call.regions, call.w0, call.h0, call.chunks, call.us_dispatch,
                   call.us_dispatch / mt, call.us_whole);
        }
    }
}

// Takes the lowest free slot, or returns -1 when all are in use. T.m must be held and the pool
// must exist. The reset clears the availability left by the slot's previous use, which poll would
// otherwise take for a finished result.
int take_pair(VkCtx* c, int call, int whole, uint64_t texels, int bw, int bh) {
    for (int p = 0; p < 256; p++)
        if (!T.pairs[p].used) {
            vkResetQueryPool(c->device, T.pool, 2 * p, 2);
            T.pairs[p] = {1, call, whole, texels, bw, bh};
            return p;
        }
    return -1;
}

}  // namespace

int astc_time_call_begin(VkCommandBuffer cb, int bw, int bh, uint64_t texels, uint32_t regions, uint32_t w0,
                         uint32_t h0, uint32_t chunks) {
    VkCtx* c = vk_ctx();
    std::lock_guard<std::mutex> l(T.m);
    if (!c || !enabled() || !pool_ready(c)) return -1;
    // Polling first frees finished slots for this recording's own pairs.
    poll(c);
    const int call = (int)(T.ncalls++ % 64);
    const int p = take_pair(c, call, 1, texels, bw, bh);
    if (p < 0) return -1;
    T.calls[call] = {texels, regions, w0, h0, chunks, 0, 0, bw, bh, 0, 0};
    rc_vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, T.pool, 2 * p);
    // Packs both indices: call 3 with pair 17 gives 785, and 785 / 256 and 785 % 256 give them
    // back.
    return call * 256 + p;
}

void astc_time_call_end(VkCommandBuffer cb, int handle) {
    if (handle < 0) return;
    std::lock_guard<std::mutex> l(T.m);
    rc_vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, T.pool, 2 * (handle % 256) + 1);
}

int astc_time_chunk_begin(VkCommandBuffer cb, int handle, uint64_t texels) {
    if (handle < 0) return -1;
    std::lock_guard<std::mutex> l(T.m);
    const Call& call = T.calls[handle / 256];
    const int p = take_pair(vk_ctx(), handle / 256, 0, texels, call.bw, call.bh);
    if (p < 0) return -1;   // no free pair: the chunk goes untimed, and its call never completes
    rc_vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, T.pool, 2 * p);
    return p;
}

void astc_time_chunk_end(VkCommandBuffer cb, int pair) {
    if (pair < 0) return;
    std::lock_guard<std::mutex> l(T.m);
    rc_vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, T.pool, 2 * pair + 1);
}

// Recordings already begun still write their end timestamps after a switch-off, because the later
// steps look only at the handle.
void vk_astc_time_enable(int on) {
    std::lock_guard<std::mutex> l(T.m);
    T.on = on ? 1 : 0;
}

int vk_astc_time_get(int bw, int bh, uint64_t* texels, uint64_t* calls, double* us) {
    VkCtx* c = vk_ctx();
    if (!c || bw < 0 || bh < 0 || bw > 12 || bh > 12) return 0;
    std::lock_guard<std::mutex> l(T.m);
    poll(c);
    const Totals& t = T.tot[bw * 13 + bh];
    if (texels) *texels = t.texels;
    if (calls) *calls = t.batches;
    if (us) *us = t.us;
    return 1;
}

// Takes T.m itself, so it must not be called with the lock held: std::mutex is not recursive.
void vk_astc_time_summary() {
    std::lock_guard<std::mutex> l(T.m);
    poll(vk_ctx());
    for (int i = 0; i < 13 * 13; i++) {
        const Totals& t = T.tot[i];
        if (!t.batches) continue;
        const double mt = (double)t.texels / 1e6;
        rt_log("vk: ASTC time: %dx%d: %llu dispatch batches, %.2f M texels, %.0f us GPU (%.0f us per M texel)", i / 13,
               i % 13, (unsigned long long)t.batches, mt, t.us, mt > 0 ? t.us / mt : 0.0);
    }
    if (T.largest)
        rt_log("vk: ASTC time: largest decode %.2f M texels (%dx%d): dispatches %.0f us GPU, %.0f us with the copies",
               (double)T.largest / 1e6, T.largest_call.bw, T.largest_call.bh, T.largest_call.us_dispatch,
               T.largest_call.us_whole);
}

void astc_time_release(VkCtx* c) {
    // The last poll has to come before the pool is destroyed, and outside the lock taken below.
    vk_astc_time_summary();
    std::lock_guard<std::mutex> l(T.m);
    if (c && c->device && T.dev == c->device && T.pool) vkDestroyQueryPool(c->device, T.pool, nullptr);
    T.pool = nullptr;
    // With dev cleared, the next timed recording makes a new pool even if the new device has the
    // same handle value.
    T.dev = nullptr;
}
