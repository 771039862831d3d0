// The end of a frame on the graphics device: the picture copied into the window texture, the
// frame fenced, paced against the vertical sync, submitted and presented, the timings kept and
// the command buffers of the frame before recycled; then the next frame's recording begins.
#include "game/foundation/vsync.h"
#include "game/gfx/gfx_textures.h"
#include "game/render/gfx_draw.h"
#include "platform_modules/plt.h"

// Rotates three frame slots that match the window's three textures; syncs, GPU reports and tick
// pairs are indexed by slot. rdr_frame_end drives the cycle: rdr_frame_present finishes the
// current slot, moves frame_slot on and submits, then the start of the new slot is stamped. The
// percent functions read the timings stored for previous_present. The index starts at -1, so the
// first frame waits for no frame sync.
int32_t gdev_present_index = -1;
uint32_t gdev_tick_frequency = 19200000;

namespace {

uint64_t clock_now_ns() { return (uint64_t)plt_tick_to_nanoseconds(plt_get_system_tick()); }

void clock_pause() {
    plt_yield_thread();
    plt_sleep_thread(10000);
}

// Report areas: start reports 0..2, end reports 3..5, by frame slot.
constexpr int kEnd = 3;

uint64_t* vsync_counter() { return &app_vsync.count_a; }

GfxTexture* holder(void* target) { return target ? ((RenderTarget*)target)->color : nullptr; }

// Waits for the frame sync of present index i: a GPU that is slow (a loaded machine, the CPU
// driver) is waited for; a lost device stops the run in the back end.
void frame_sync_wait(GfxDevice* d, int32_t i) {
    const uint64_t t0 = gdev_pacing_clock.now_ns();
    uint64_t before = t0, note = kFrameSyncNoteNs;
    while (gdev_nvn(NvnSlot::SyncWait, &d->frame_syncs[i], kFrameSyncSliceNs) == 2) {
        const uint64_t t = gdev_pacing_clock.now_ns();
        if (t - before < kFrameSyncSliceNs / 2) return;   // a sync never fenced answers at once
        before = t;
        if (t - t0 >= note) {
            plt_log("rdr_frame_present: the GPU has not finished the frame of present index %d after %llu s; "
                    "waiting on",
                    i, (unsigned long long)((t - t0) / 1000000000ull));
            note *= 2;
        }
    }
}

}  // namespace

FramePacingClock gdev_pacing_clock = {clock_now_ns, clock_pause};

uint32_t rdr_pacing_syncs(int32_t rate) {
    // A rate of 0 becomes the tick frequency, so 60 / r is 0 and no wait follows; -1 counts as 60.
    // The result is the number of syncs beyond the first: rate 30 gives q = 2 and returns 1, rate
    // 20 returns 2, rate 45 gives q = 1 and returns 0.
    const int32_t r = rate == -1 ? 60 : rate == 0 ? (int32_t)gdev_tick_frequency : rate;
    if (r <= 0) return 0;
    const int32_t q = 60 / r;
    return q >= 2 ? (uint32_t)(q - 1) : 0;
}

void rdr_vsync_counter_reset() { __atomic_store_n(vsync_counter(), 0, __ATOMIC_RELEASE); }

void rdr_frame_present(GfxDevice* d) {
    d->report_ticks[kEnd + d->frame_slot] = plt_get_system_tick();
    // Still the index of the frame before; the acquire below overwrites it, so this wait has to
    // come first.
    const int32_t waited = gdev_present_index;
    if (waited >= 0 && waited < 3) {
        frame_sync_wait(d, waited);
    }
    gdev_nvn(NvnSlot::WindowAcquireTexture, &d->window, &d->acquire_sync, &gdev_present_index);
    const int32_t p = gdev_present_index;
    if (p < 0 || p > 2) plt_fatal("rdr_frame_present: the window gave present index %d (three textures)", p);

    GfxTexture* src = holder(d->objects[kGfxColorTarget]);
    GfxTexture* dst = holder(d->objects[kGfxWindowTarget0 + p]);
    if (!src || !dst) plt_fatal("rdr_frame_present: the device has no colour target or window texture %d", p);
    gdev_ref(src);
    gdev_ref(dst);
    NvnCommandBuffer* cb = &d->current->cmd;
    const uint32_t w = (uint32_t)gdev_nvn(NvnSlot::TextureGetWidth, &src->texture);
    const uint32_t h = (uint32_t)gdev_nvn(NvnSlot::TextureGetHeight, &src->texture);
    const int32_t region[6] = {0, 0, 0, (int32_t)w, (int32_t)h, 1};
    gdev_nvn(NvnSlot::CommandBufferCopyTextureToTexture, cb, &src->texture, &src->view, region, &dst->texture,
             &dst->view, region, 0);
    gdev_nvn(NvnSlot::CommandBufferSetTiledCacheAction, cb, 3);
    gdev_nvn(NvnSlot::CommandBufferBarrier, cb, 23);
    gdev_nvn(NvnSlot::CommandBufferReportCounter, cb, 0, d->report_gpu[kEnd + d->frame_slot]);
    gdev_nvn(NvnSlot::CommandBufferFenceSync, cb, &d->frame_syncs[d->frame_slot], 0, 1);
    rdr_command_buffers_cycle(d, kGfxRecordNone);
    // From here on frame_slot names the next frame's slot and p this frame's texture: p = 2 gives
    // slot 0.
    d->frame_slot = (p + 1) % 3;
    d->previous_present = p;
    // Queued ahead of the submit, so the GPU does not start the copy into the window texture
    // before the acquire's sync has signalled.
    gdev_nvn(NvnSlot::QueueWaitSync, &d->queue, &d->acquire_sync);
    gdev_release(src);
    gdev_release(dst);

    // Pacing: wait for the vertical syncs the target rate leaves between frames, at most a second
    // (a display that sends none must not stop the game).
    const uint32_t extra = rdr_pacing_syncs(gdev_frame_rate);
    // The counter runs on from its last reset, normally after the previous frame's pacing, so
    // syncs that came while the frame was being built count too: at rate 30 one such sync ends the
    // loop at once.
    const uint64_t t0 = gdev_pacing_clock.now_ns();
    while (__atomic_load_n(vsync_counter(), __ATOMIC_ACQUIRE) < extra) {
        if (gdev_pacing_clock.now_ns() - t0 >= kPacingLimitNs) {
            plt_log("rdr_frame_present: %u vertical syncs did not come within %llu ms; the frame goes on", extra,
                    (unsigned long long)(kPacingLimitNs / 1000000));
            break;
        }
        gdev_pacing_clock.pause();
    }
    // This frame is submitted only further down, so the reports at p are still those of the last
    // frame that used the slot.
    d->gpu_start[p] = gdev_nvn(NvnSlot::DeviceGetTimestampInNanoseconds, gdev_nvn_device, d->report_cpu[p]);
    d->gpu_end[p] = gdev_nvn(NvnSlot::DeviceGetTimestampInNanoseconds, gdev_nvn_device, d->report_cpu[kEnd + p]);
    rdr_vsync_counter_reset();

    uint64_t handles[64];
    uint32_t n = 0;
    for (GfxCommandLink* l = d->submitted.head.next; l != &d->submitted.head; l = l->next) {
        if (n == 64) plt_fatal("rdr_frame_present: more than 64 command buffers were submitted in one frame");
        handles[n++] = l->buffer->handle;
    }
    gdev_nvn(NvnSlot::QueueSubmitCommands, &d->queue, n, handles);
    // Keeps the present behind the frame's fence on the queue, so the picture is complete when it
    // is shown.
    gdev_nvn(NvnSlot::QueueWaitSync, &d->queue, &d->frame_syncs[p]);
    gdev_nvn(NvnSlot::QueuePresentTexture, &d->queue, &d->window, p);
    gdev_nvn(NvnSlot::QueueResetMemoryUsageCounts, &d->queue);
    gdev_nvn(NvnSlot::QueueFlush, &d->queue);
    // s is already the next slot, and its ticks still describe its last use; they are saved before
    // rdr_frame_end writes a new start tick.
    const int32_t s = d->frame_slot;
    d->cpu_start_tick[s] = d->report_ticks[s];
    d->cpu_end_tick[s] = d->report_ticks[kEnd + s];

    plt_mutex_lock(&d->list_lock);
    // These buffers belong to the frame before, whose sync was waited for at the top. The lock
    // covers only the filling of the free list; the submitted buffers then take their place in
    // in_flight for one frame.
    for (GfxCommandLink* l = d->in_flight.head.next; l != &d->in_flight.head; l = l->next)
        gdev_command_list_push(&d->free_list, l->buffer);
    plt_mutex_unlock(&d->list_lock);
    while (gdev_command_list_take(&d->in_flight)) {
    }
    while (GfxCommandBuffer* b = gdev_command_list_take(&d->submitted)) gdev_command_list_push(&d->in_flight, b);
}

void rdr_frame_end(GfxDevice* d) {
    // The present comes first because it advances frame_slot, and the start tick and start report
    // belong to the new slot. The report is recorded after the cycle, which sets up the buffer it
    // goes into.
    rdr_frame_present(d);
    __atomic_store_n(&d->report_slot_counter, 0, __ATOMIC_RELAXED);
    d->report_ticks[d->frame_slot] = plt_get_system_tick();
    rdr_command_buffers_cycle(d, kGfxRecordSingle);
    gdev_nvn(NvnSlot::CommandBufferReportCounter, &d->current->cmd, 0, d->report_gpu[d->frame_slot]);
}

namespace {

float percent(uint64_t frequency, uint64_t start, uint64_t end) {
    if (!frequency || end <= start) return 0.0f;
    const int32_t r = gdev_frame_rate;
    // Works in hundredths of a percent: at 19200000 ticks a second and rate 60 a frame has 320000
    // ticks, so 160000 ticks give 5000 and then 50.0. A negative rate other than -1 turns into a
    // huge unsigned value, which makes per_frame 0 and the result 0.
    const uint64_t rate = r != 0 && r != -1 ? (uint64_t)r : 60;
    const uint64_t per_frame = frequency / rate;
    if (!per_frame) return 0.0f;
    return (float)((end - start) * 10000 / per_frame) / 100.0f;
}

}  // namespace

float rdr_gpu_frame_percent(const GfxDevice* d) {
    const int32_t i = d->previous_present;
    if (i < 0 || i > 2) return 0.0f;
    return percent(d->gpu_tick_frequency, d->gpu_start[i], d->gpu_end[i]);
}

float rdr_cpu_frame_percent(const GfxDevice* d) {
    const int32_t i = d->previous_present;
    if (i < 0 || i > 2) return 0.0f;
    return percent(gdev_tick_frequency, d->cpu_start_tick[i], d->cpu_end_tick[i]);
}
