// The audio renderer service audren:u: its manager session, the IAudioRenderer sessions, renderer
// records with their "audren" render threads, and the voices' wave-buffer queues.
#include "runtime/audio/audren.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"

namespace {

// Renderers created and not yet destroyed; changed atomically, since any thread may ask.
int32_t g_live;

// Releasing a slot hands its buffer back to the guest; the queue steps on by one whichever slot
// it was.
void release(ServerVoice* v, uint32_t slot) {
    v->valid[slot] = 0;
    // The fraction is left alone, so a pitched voice keeps its sub-sample position from one buffer
    // to the next.
    v->consumed++;
    v->index = (v->index + 1) & 3;
    v->offset = 0;
    v->loops_done = 0;
}

// Releases empty buffers at the head of the queue; stops at a forever-looping empty one and after
// an end-of-stream one.
void skip_empty(AudioRenderer* r, ServerVoice* v) {
    // Each pass clears one valid flag, so there are at most four. A forever-looping empty buffer
    // stays valid and holds the queue until the voice is flushed or stopped.
    while (v->valid[v->index] && audio_buffer_empty(v->buffers[v->index])) {
        const AudrenWaveBuffer& b = v->buffers[v->index];
        if (audio_loops_forever(b)) return;
        bool eos = b.end_of_stream;
        release(v, v->index);
        r->empty_played++;
        if (eos) {
            v->played = 0;
            return;
        }
    }
}

void render_thread(void* arg) {
    AudioRenderer* r = (AudioRenderer*)arg;
    plat_thread_priority(PLAT_PRIO_HIGHEST);
    // 240 samples at 48000 Hz make 5000000 ns.
    const uint64_t frame_ns = (uint64_t)r->param.sample_count * 1000000000ull / (uint64_t)r->param.sample_rate;
    uint64_t next = kern_now_ns();
    if (!__atomic_load_n(&r->running, __ATOMIC_ACQUIRE)) return;
    do {
        audren_frame(r);
        // Signalled for stopped renderers too, for which audren_frame does no work, so a guest
        // waiting on the event keeps its rhythm.
        kern_event_signal(r->event);
        // The deadline advances by whole frames instead of from the current time, so delays do not
        // add up. A thread that is late runs frames without waiting until it has caught up; beyond
        // 100 ms the backlog is dropped and counting restarts from now.
        next += frame_ns;
        uint64_t now = kern_now_ns();
        if (next > now)
            plat_wait_ns(next - now);
        else if (now - next > 100000000ull)
            next = now;
    } while (__atomic_load_n(&r->running, __ATOMIC_ACQUIRE));
}

void open_renderer(const IpcRequest* rq, IpcResponse* rs) {
    AudrenParameter p;
    memcpy(&p, ipc_arg(rq, 0, sizeof p), sizeof p);
    uint64_t size;
    // The 52-byte parameter block is followed by 4 bytes of padding, so the 64-bit size sits at
    // 56.
    memcpy(&size, ipc_arg(rq, 56, 8), 8);
    if (rq->ncopy == 0) audren_refuse("OpenAudioRenderer without a transfer memory handle");
    // The work buffer is only checked for its size and logged; the renderer's tables are allocated
    // in host memory.
    const IpcTransferMemory* t = (const IpcTransferMemory*)kern_handle_get(rq->copy[0], KERN_TMEM);
    if (!t || t->size < size)
        audren_refuse("OpenAudioRenderer work buffer is not a transfer memory of the stated size");
    AudioRenderer* r = audren_create(&p, 1);
    rt_log("audren: renderer open %d Hz x%d, mix buffers %d, voices %d, effects %d, submixes %d, sinks %d, "
           "splitters %d/%d, REV%d, work buffer %#llx+%#llx",
           p.sample_rate, p.sample_count, p.mix_buffer_count, p.voice_count, p.effect_count, p.submix_count,
           p.sink_count, p.splitter_count, p.splitter_destination_count, audren_rev_number(p.revision),
           (unsigned long long)t->addr, (unsigned long long)size);
    // From here the session owns the renderer, and closing it runs renderer_close, which joins the
    // thread and frees everything.
    rs->move[rs->nmove++] = ipc_session_new("IAudioRenderer", renderer_handler, r, renderer_close);
}

void out_u32(IpcResponse* rs, uint32_t v) { ipc_out(rs, &v, 4); }

// The first buffer of one list whose size is not 0, else the first of the other list.
const IpcBuffer* pick(const IpcBuffer* first, uint32_t nfirst, const IpcBuffer* second, uint32_t nsecond,
                      uint32_t at) {
    // An entry of the second list is returned even when its size is 0, so callers must check the
    // size as well as null.
    if (nfirst > at && first[at].size) return &first[at];
    if (nsecond > at) return &second[at];
    return nullptr;
}

void update(AudioRenderer* r, const IpcRequest* rq, IpcResponse* rs) {
    const IpcBuffer* in = pick(rq->a, rq->na, rq->x, rq->nx, 0);
    const IpcBuffer* out = pick(rq->b, rq->nb, rq->c, rq->nc, 0);
    const IpcBuffer* perf = pick(rq->b, rq->nb, rq->c, rq->nc, 1);
    IpcBuffer none = {};
    // Absent buffers become an empty descriptor, so the code below can read addresses and sizes
    // without null checks.
    if (!in) in = &none;
    if (!out) out = &none;
    if (!perf) perf = &none;
    if (!__atomic_load_n(&r->logged, __ATOMIC_ACQUIRE))
        rt_log("audren: RequestUpdate cmd %u in=%#llx+%#llx out=%#llx+%#llx perf=%#llx+%#llx (a%u b%u x%u c%u)", rq->cmd,
               (unsigned long long)in->addr, (unsigned long long)in->size, (unsigned long long)out->addr,
               (unsigned long long)out->size, (unsigned long long)perf->addr, (unsigned long long)perf->size, rq->na,
               rq->nb, rq->nx, rq->nc);
    // Only the input and output are required. The performance buffer may be empty, and just its
    // size is passed on.
    if (!in->size || !out->size) audren_refuse("RequestUpdate buffers");
    ipc_guest(in->addr, in->size);
    ipc_guest(out->addr, out->size);
    if (!audio_guest_range(in->addr, in->size, 0) || !audio_guest_range(out->addr, out->size, 1))
        audren_refuse("RequestUpdate buffers outside guest memory");
    request_update(r, in->addr, in->size, out->addr, out->size, perf->size);
    // Command 10 also reports its C buffers back: each one that has a size and whose B buffer at
    // the same position has none, up to eight response entries.
    if (rq->cmd != 10) return;
    for (uint32_t k = 0; k < rq->nc && rs->nxout < 8; k++) {
        if (!rq->c[k].size || (k < rq->nb && rq->b[k].size)) continue;
        rs->xout[rs->nxout++] = {rq->c[k].addr, rq->c[k].size, k};
    }
}

}  // namespace

void audren_refuse(const char* reason) {
    ipc_backtrace();
    rt_fatal("audren: %s", reason);
}

bool audio_stats_on() {
    // -1 means not read yet. Threads racing here read the same variable and store the same answer,
    // so relaxed access is enough. Only the first character counts: a value starting with 0 leaves
    // the statistics off.
    static int cached = -1;
    int v = __atomic_load_n(&cached, __ATOMIC_RELAXED);
    if (v < 0) {
        char b[16];
        v = plat_getenv("QUIL_AUDIO_STATS", b, sizeof b) > 0 && b[0] != '0';
        __atomic_store_n(&cached, v, __ATOMIC_RELAXED);
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// Guest ranges

int audio_guest_range(uint64_t addr, uint64_t size, int write) {
    // An empty range passes whatever its address, even 0.
    if (!size) return 1;
    // The second test catches a sum that wraps past 64 bits, which would otherwise look like a low
    // end address.
    if (!addr || addr + size < addr || addr + size > MEM_GUEST_TOP) return 0;
    uint64_t end = addr + size;
    // Walks the range one memory region at a time, because a range may span regions with different
    // states and permissions; the first unsuitable one refuses it.
    for (uint64_t a = addr; a < end;) {
        RtMemoryInfo m;
        mem_query(a, &m);
        bool ok = (m.perm & PERM_R) && (!write || (m.perm & 2));
        switch (m.state) {
        case ST_NORMAL:
        case ST_CODEDATA:
        case ST_STACK:
        case ST_THREADLOCAL: break;
        case ST_CODE: {
            // Code and read-only data of a loaded module; the rest of the space answers "code" too.
            bool in_module = false;
            for (int i = 0; i < ldr_count() && !in_module; i++) {
                const RtLoaded* l = ldr_module(i);
                in_module = a >= l->base && a - l->base < l->size;
            }
            ok = ok && in_module;
            break;
        }
        default: ok = false;
        }
        // The region must end beyond a, or the walk would never advance.
        if (!ok || m.base + m.size <= a) return 0;
        a = m.base + m.size;
    }
    return 1;
}

double audio_voice_pitch(const ServerVoice* v, int renderer_rate) {
    double p = v->in.pitch > 0 ? (double)v->in.pitch : 1.0;
    // A 96000 Hz voice on a 48000 Hz renderer is capped at 128, as 128 * 96000 / 48000 = 256
    // source samples per output sample. A rate of 0 counts as 1 to avoid a division by zero.
    double cap = 256.0 * renderer_rate / (double)(v->in.sample_rate ? v->in.sample_rate : 1);
    return p > cap ? cap : p;
}

// ---------------------------------------------------------------------------------------------
// Renderers

int audren_renderers_live() { return __atomic_load_n(&g_live, __ATOMIC_ACQUIRE); }

AudioRenderer* audren_create(const AudrenParameter* p, int thread) {
    // The limits below also keep the table sizes non-negative and bounded before they reach
    // calloc.
    if (p->sample_rate != 32000 && p->sample_rate != 48000) audren_refuse("unsupported output rate");
    if (p->sample_count < 1 || p->sample_count > 4800) audren_refuse("sample count");
    if (p->voice_count < 1 || p->voice_count > 1024 || p->sink_count < 1 || p->sink_count > 256 ||
        p->effect_count < 0 || p->effect_count > 4096 || p->submix_count < 0 || p->submix_count >= 256 ||
        p->splitter_count < 0 || p->splitter_count > 4096 || p->splitter_destination_count < 0 ||
        p->splitter_destination_count > 16384)
        audren_refuse("renderer counts");
    // The mixer's own limits, checked before anything is allocated.
    if (p->sample_count > 1024 || p->mix_buffer_count < 1 || p->mix_buffer_count > 512)
        rt_fatal("audio mixer frame / buffer count");
    AudioRenderer* r = (AudioRenderer*)calloc(1, sizeof *r);
    if (!r) audren_refuse("renderer allocation");
    r->param = *p;
    r->revision = p->revision;
    size_t vc = (size_t)p->voice_count, ec = (size_t)p->effect_count;
    r->voices = (ServerVoice*)calloc(vc, sizeof(ServerVoice));
    r->pools = (AudrenPoolIn*)calloc(vc * 4 + ec + 1, sizeof(AudrenPoolIn));
    r->mixes = (AudrenMixIn*)calloc((size_t)p->submix_count + 1, sizeof(AudrenMixIn));
    r->sinks = (AudrenSinkIn*)calloc((size_t)p->sink_count, sizeof(AudrenSinkIn));
    // At least one record is allocated, because calloc of 0 may return null and would be taken for
    // a failure below.
    r->effects = (AudrenEffectIn*)calloc(ec ? ec : 1, sizeof(AudrenEffectIn));
    r->channels = (AudrenChannelIn*)calloc(vc * 6, sizeof(AudrenChannelIn));
    if (!r->voices || !r->pools || !r->mixes || !r->sinks || !r->effects || !r->channels)
        audren_refuse("renderer tables");
    plat_mutex_init(&r->lock);
    r->event = kern_event_new();
    // A renderer starts out stopped; its frames do nothing until command 5 sets the state to 0.
    r->state = 1;
    // The flag, lock, event and mixer must be in place before the thread starts: it leaves at once
    // when running is 0 and uses the others in its first frame.
    r->running = 1;
    audio_mixer_open(r);
    if (thread) {
        r->thread = plat_thread_new(render_thread, r, "audren");
        if (!r->thread) rt_fatal("audren: cannot start the render thread");
    }
    __atomic_add_fetch(&g_live, 1, __ATOMIC_ACQ_REL);
    return r;
}

void audren_destroy(AudioRenderer* r) {
    // The thread looks at this flag after each frame, so the join below waits for the frame in
    // progress. Only after it can the mixer, event and tables go, since a frame uses them all.
    __atomic_exchange_n(&r->running, 0, __ATOMIC_ACQ_REL);
    if (r->thread) {
        int away = kern_core_away();
        plat_thread_join(r->thread);
        kern_core_back(&away);
        r->thread = nullptr;
    }
    __atomic_sub_fetch(&g_live, 1, __ATOMIC_ACQ_REL);
    audio_mixer_close(r);
    kern_handle_close(r->event);
    rt_log("audren: renderer closed after %llu frames", (unsigned long long)r->elapsed_frames);
    free(r->voices);
    free(r->pools);
    free(r->mixes);
    free(r->sinks);
    free(r->effects);
    free(r->channels);
    free(r);
}

void renderer_close(void* state) { audren_destroy((AudioRenderer*)state); }

void audren_frame(AudioRenderer* r) {
    plat_mutex_lock(&r->lock);
    if (r->state == 0) {
        const double frame_s = (double)r->param.sample_count / (double)r->param.sample_rate;
        // The order matters: the queues are settled first, the mixer then renders from the current
        // positions, and the voices move on only afterwards. Advancing earlier would skip the
        // samples this frame should play.
        voices_prepare(r);
        audio_mixer_render(r);
        for (int i = 0; i < r->param.voice_count; i++) advance_voice(r, &r->voices[i], frame_s);
        r->elapsed_frames++;
        if (audio_stats_on() && r->elapsed_frames % 2400 == 0)
            rt_log("audren: %llu render frames, %d Hz x%d, %d mix buffers", (unsigned long long)r->elapsed_frames,
                   r->param.sample_rate, r->param.sample_count, r->param.mix_buffer_count);
        uint64_t given = r->stop_released + r->empty_played + r->flushed;
        // With tracing on, logs at most once per 1000 rendered frames, and only if more buffers
        // were given back since the last message.
        if ((rt_trace & RT_TRACE_IPC) && given != r->logged_released && r->elapsed_frames % 1000 == 0) {
            r->logged_released = given;
            rt_log("audren: wave buffers given back: %llu by stopped voices, %llu without samples, %llu flushed",
                   (unsigned long long)r->stop_released, (unsigned long long)r->empty_played,
                   (unsigned long long)r->flushed);
        }
    }
    plat_mutex_unlock(&r->lock);
}

void voices_prepare(AudioRenderer* r) {
    for (int i = 0; i < r->param.voice_count; i++) {
        ServerVoice* v = &r->voices[i];
        if (!v->in.in_use) continue;
        // Runs before the state switch, so a pending buffer that is being flushed cannot be made
        // valid below.
        if (v->flush) {
            // Flushing more than four slots walks the same slots again and changes nothing more.
            uint32_t n = v->flush < 4 ? v->flush : 4;
            for (uint32_t k = 0; k < n; k++) {
                // Slots wrap around: from slot 3 with a count of 2, slots 3 and 0 are flushed.
                // Pending ones are dropped without counting as consumed; valid ones go through
                // release.
                uint32_t p = (v->flush_from + k) & 3;
                v->pending[p] = 0;
                if (v->valid[p]) {
                    release(v, p);
                    r->flushed++;
                }
            }
            v->flush = 0;
        }
        switch (v->state) {
        // A stop gives back every valid slot and forgets the pending ones, then clears the
        // position. The state becomes SV_STOPPED, so this happens once per stop.
        case SV_STOPPING:
            for (uint32_t k = 0; k < 4; k++)
                if (v->valid[k]) {
                    release(v, k);
                    r->stop_released++;
                }
            memset(v->pending, 0, sizeof v->pending);
            v->state = SV_STOPPED;
            v->played = 0;
            v->offset = 0;
            v->fraction = 0;
            v->loops_done = 0;
            break;
        case SV_STARTED:
            // New buffers become playable only while the voice is started; stopped and paused
            // voices keep them pending. A buffer arriving in the head slot begins at its first
            // sample.
            for (uint32_t k = 0; k < 4; k++)
                if (v->pending[k]) {
                    v->pending[k] = 0;
                    v->valid[k] = 1;
                    if (k == v->index) {
                        v->offset = 0;
                        v->loops_done = 0;
                    }
                }
            skip_empty(r, v);
            break;
        default: break;
        }
    }
}

void advance_voice(AudioRenderer* r, ServerVoice* v, double frame_s) {
    if (!v->in.in_use || !v->in.sample_rate || v->state != SV_STARTED) return;
    double p = audio_voice_pitch(v, r->param.sample_rate);
    // Source samples used by one frame, plus the fraction left from the last. A 44100 Hz voice at
    // pitch 1 in a 5 ms frame needs 220.5, so it takes 220 samples, then 221.
    double c = std::fma(p, frame_s * (double)v->in.sample_rate, v->fraction);
    uint64_t n = (uint64_t)c;
    v->fraction = c - (double)n;
    // When the queue runs dry, the rest of n is discarded instead of being charged to the next
    // buffer.
    while (n > 0 && v->valid[v->index]) {
        const AudrenWaveBuffer& b = v->buffers[v->index];
        int64_t len = (int64_t)b.end - (int64_t)b.start;
        if (len <= 0) {
            // No samples in range: passed over as an empty buffer.
            if (audio_loops_forever(b)) return;
            // A range without samples counts as empty, so skip_empty always releases this slot and
            // the loop moves on.
            skip_empty(r, v);
            continue;
        }
        // The offset may already lie past the end; room is then 0 instead of wrapping to a huge
        // unsigned number.
        uint64_t room = (int64_t)v->offset < len ? (uint64_t)(len - (int64_t)v->offset) : 0;
        uint64_t take = n < room ? n : room;
        v->offset += take;
        v->played += take;
        n -= take;
        if ((int64_t)v->offset < len) return;
        // loop_count counts repeats, so 2 plays the buffer three times. The loop counter stops at
        // INT32_MAX, so a forever-looping buffer cannot overflow it.
        if (b.loop && (b.loop_count < 0 || v->loops_done < b.loop_count)) {
            if (v->loops_done < INT32_MAX) v->loops_done++;
            // The offset is relative to start: with start 100, loop_start 300 and end 1000,
            // playback resumes at 200. A loop_start outside the range restarts from 0, so there is
            // always something left to play.
            v->offset = b.start < b.loop_start && b.loop_start < b.end ? (uint64_t)(b.loop_start - b.start) : 0;
            continue;
        }
        bool eos = b.end_of_stream;
        release(v, v->index);
        // An end-of-stream buffer resets the played count and ends the frame's advance; the next
        // buffer starts with the following frame.
        if (eos) {
            v->played = 0;
            return;
        }
        skip_empty(r, v);
    }
}

// ---------------------------------------------------------------------------------------------
// Sessions

void audren_manager_handler(IpcSession* s, const IpcRequest* rq, IpcResponse* rs) {
    switch (rq->cmd) {
    case 0: open_renderer(rq, rs); return;
    case 1: {
        AudrenParameter p;
        memcpy(&p, ipc_arg(rq, 0, sizeof p), sizeof p);
        if (p.sample_rate != 32000 && p.sample_rate != 48000)
            audren_refuse("GetWorkBufferSize: unsupported output rate");
        // A fixed size suffices, because nothing of the renderer is kept in the guest's work
        // buffer.
        uint64_t size = 0x10000;
        ipc_out(rs, &size, 8);
        return;
    }
    case 2:
    // Both commands open the same kind of session, which has no state to free on close.
    case 4: rs->move[rs->nmove++] = ipc_session_new("IAudioDevice", audio_device_handler, nullptr, nullptr); return;
    default: ipc_unimplemented(s, rq);
    }
}

void renderer_handler(IpcSession* s, const IpcRequest* rq, IpcResponse* rs) {
    AudioRenderer* r = (AudioRenderer*)s->state;
    switch (rq->cmd) {
    case 0: out_u32(rs, (uint32_t)r->param.sample_rate); return;
    case 1: out_u32(rs, (uint32_t)r->param.sample_count); return;
    case 2: out_u32(rs, (uint32_t)r->param.mix_buffer_count); return;
    case 3: out_u32(rs, __atomic_load_n(&r->state, __ATOMIC_RELAXED)); return;
    case 4:
    case 10: update(r, rq, rs); return;
    case 5:
    case 6: {
        uint32_t stop = rq->cmd == 6;
        // Holding the frame lock keeps a start or stop from landing in the middle of a frame.
        // Commands 5 and 6 map straight to states 0 and 1, and the output is told in the same
        // step.
        plat_mutex_lock(&r->lock);
        __atomic_store_n(&r->state, stop, __ATOMIC_RELAXED);
        audio_mixer_set_running(r, !stop);
        plat_mutex_unlock(&r->lock);
        return;
    }
    case 7: rs->copy[rs->ncopy++] = kern_event_readable(r->event); return;
    case 8: {
        uint32_t v;
        memcpy(&v, ipc_arg(rq, 0, 4), 4);
        __atomic_store_n(&r->time_limit, v, __ATOMIC_RELAXED);
        return;
    }
    case 9: {
        uint32_t v = __atomic_load_n(&r->time_limit, __ATOMIC_RELAXED);
        // A limit of 0, which is also the value before any command 8, is reported as 100.
        out_u32(rs, v ? v : 100);
        return;
    }
    default: ipc_unimplemented(s, rq);
    }
}
