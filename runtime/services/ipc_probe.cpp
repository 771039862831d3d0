// --probe-ipc: the IPC layer, the service manager and the audio renderer service end to end, first
// with requests the probe frames itself, then through the SDK's own audio-renderer client, and in a
// child process the fatal stop for an unknown service.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audren.h"
#include "runtime/core/hostfn.h"
#include "runtime/services/ipc.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"

namespace {

// The words that open a CMIF request and its reply. call() writes the first and reports a reply
// that lacks the second as result 0xffffffff.
constexpr uint32_t kSfci = 0x49434653, kSfco = 0x4f434653;
constexpr uint32_t kRev11 = 0x3b564552;   // "REV;"
constexpr uint32_t kProcessSelf = 0xffff8001u;
// These sizes and offsets belong to the counts in probe_parameter(). update_build() derives its
// section sizes from those counts but writes kUpdateSize as the total, so changing a count means
// changing this constant too. kOutSize is the room offered for the reply and kOutExpect the length
// its header has to report.
constexpr uint32_t kUpdateSize = 119824, kOutSize = 0x8000, kPerfSize = 256, kOutExpect = 0x44d0, kVoiceOut = 0x3100;
// At 48000 Hz this is 100 ms of sound, or 20 frames of 240 samples, so the 200 ticks below run
// well past its end.
constexpr uint32_t kWaveSamples = 4800;
constexpr int kTicks = 200;
// Searched for in the child's output with strstr(), so it has to match the text of the fatal
// message to the letter.
constexpr char kFatalLm[] = "FATAL: sm: service \"lm\" is not implemented";

ProbeTally tally;
uint64_t g_service_work;  // audren:u's work buffer size for probe_parameter(), 0 until asked

// A request before framing. pid is a flag and not an id, and data is borrowed: it has to stay
// valid until call() has copied it. The counts must stay within four copy handles and two buffers
// of each kind.
struct Msg {
    uint32_t type, cmd;
    int pid;
    uint32_t ncopy, na, nb;
    uint32_t copy[4];
    IpcBuffer a[2], b[2];
    const void* data;
    uint32_t size;
};

// A parsed reply. data points into the thread's message buffer, so the next call() overwrites it:
// copy what is needed first. After a kernel error it is null, which is why callers test the return
// value of call() before they read a payload.
struct Reply {
    uint32_t result;
    uint32_t copy[8], move[8];
    uint32_t ncopy, nmove;
    const uint8_t* data;
};

// Runs one supervisor call with up to four arguments and returns its result code. Further results
// stay in the registers: connect_sm() and renderer_checks() take the new handle from x[1] right
// afterwards.
uint32_t sv(Cpu* c, uint32_t n, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0) {
    c->x[0] = a0, c->x[1] = a1, c->x[2] = a2, c->x[3] = a3;
    rt_svc(c, n, 0);
    return (uint32_t)c->x[0];
}

void put_abw(uint32_t* w, uint32_t* p, const IpcBuffer& b) {
    w[(*p)++] = (uint32_t)b.size;
    w[(*p)++] = (uint32_t)b.addr;
    // The third word gathers the high bits: address bits from 36 up go to bit 2, size bits 32 to
    // 35 to bit 24 and address bits 32 to 35 to bit 28. For address 0x1234567890 and a size below
    // 4 GiB that is 1 << 2 | 2 << 28 = 0x20000004.
    w[(*p)++] = (uint32_t)((b.addr >> 36) & 0x3fffff) << 2 | (uint32_t)((b.size >> 32) & 0xf) << 24 |
                (uint32_t)((b.addr >> 32) & 0xf) << 28;
}

// The client side of the framing: writes the request into the thread's message buffer, sends it
// and parses the reply.
uint32_t call(Cpu* c, uint32_t h, const Msg& m, Reply* r) {
    // Zeroed and later copied whole, all 256 bytes, so that nothing of the previous message
    // remains behind a shorter one.
    uint32_t w[64] = {};
    w[0] = m.type | m.na << 20 | m.nb << 24;
    uint32_t p = 2;
    const bool hd = m.pid || m.ncopy;
    if (hd) {
        // Bit 0 announces a process id and the bits from 1 up count the copy handles: a process id
        // with two handles gives 1 | 2 << 1 = 5.
        w[p++] = (m.pid ? 1u : 0u) | m.ncopy << 1;
        // Leaves the two process id words zero; the probe sends no id of its own.
        if (m.pid) p += 2;
        for (uint32_t i = 0; i < m.ncopy; i++) w[p++] = m.copy[i];
    }
    for (uint32_t i = 0; i < m.na; i++) put_abw(w, &p, m.a[i]);
    for (uint32_t i = 0; i < m.nb; i++) put_abw(w, &p, m.b[i]);
    uint32_t raw;
    uint8_t* bytes = (uint8_t*)w;
    // TIPC data follows the descriptors directly, with no alignment, magic or command word.
    if (m.type >= T_TIPC_BASE) {
        memcpy(bytes + p * 4, m.data, m.size);
        raw = (m.size + 3) / 4;
    } else {
        // The CMIF header starts at the next 16-byte boundary of the message. When opening a
        // renderer, two header words, the descriptor, two process id words and two handles make 7
        // words or 28 bytes, so it starts at 32.
        uint32_t hdr = (p * 4 + 15) & ~15u;
        const uint32_t head[4] = {kSfci, 0, m.cmd, 0};
        memcpy(bytes + hdr, head, sizeof head);
        if (m.size) memcpy(bytes + hdr + 16, m.data, m.size);
        // The length counts 16 bytes of CMIF header and 16 of alignment padding besides the data,
        // and 3 more round it up to whole words. The 72 bytes of an open request give 107 / 4 = 26
        // words.
        raw = (m.size + 35) / 4;
    }
    // The top bit says that a handle descriptor follows the two header words; without it the
    // receiver would read that word as something else.
    w[1] = raw | (hd ? 1u << 31 : 0);
    uint8_t* msg = (uint8_t*)c->tpidrro;
    memcpy(msg, w, sizeof w);
    uint32_t k = sv(c, 0x21, h);
    *r = {};
    // The message was not answered, so there is nothing to parse; r has just been cleared and
    // stays that way.
    if (k) return k;
    // Parses a copy of the message, while r->data below still points into the message buffer
    // itself.
    uint32_t rw[64];
    memcpy(rw, msg, sizeof rw);
    uint32_t q = 2;
    if (rw[1] >> 31) {
        uint32_t d = rw[q++];
        r->ncopy = (d >> 1) & 0xf, r->nmove = (d >> 5) & 0xf;
        // Steps over a process id in the reply, which takes two words.
        if (d & 1) q += 2;
        for (uint32_t i = 0; i < r->ncopy && i < 8; i++) r->copy[i] = rw[q++];
        for (uint32_t i = 0; i < r->nmove && i < 8; i++) r->move[i] = rw[q++];
    }
    // Steps over the X descriptors, two words apiece, to reach the raw data. Their number is in
    // bits 16 to 19 of the first word.
    q += 2 * ((rw[0] >> 16) & 0xf);
    if (m.type >= T_TIPC_BASE) {
        // In a TIPC reply the result is the first raw word and the payload starts right behind it.
        r->result = rw[q];
        r->data = msg + (q + 1) * 4;
    } else {
        uint32_t hdr = (q * 4 + 15) & ~15u;
        // Substituting a nonzero result for a bad magic lets callers find a malformed reply with
        // the same test as a refused request.
        r->result = rw[hdr / 4] == kSfco ? rw[hdr / 4 + 2] : 0xffffffffu;
        r->data = msg + hdr + 16;
    }
    return 0;
}

// Starts a plain request without process id, handles or buffers; callers add those to the returned
// value. The data pointer is kept as given, so the caller's variable has to outlive the call().
Msg cmif(uint32_t cmd, const void* data = nullptr, uint32_t size = 0) {
    Msg m = {};
    m.type = T_REQUEST;
    m.cmd = cmd;
    m.data = data;
    m.size = size;
    return m;
}

uint32_t get_service(Cpu* c, uint32_t sm, const char* name, bool tipc) {
    // The name travels as eight bytes padded with zeros. "audren:u" fills them exactly, so there
    // is no terminator to rely on.
    char n[8] = {};
    memcpy(n, name, strnlen(name, 8));
    Msg m = cmif(1, n, 8);
    // With a TIPC type call() no longer sends m.cmd; the command is the 1 added here.
    if (tipc) m.type = T_TIPC_BASE + 1;
    Reply r;
    uint32_t k = call(c, sm, m, &r);
    if (!tally.check(!k && !r.result && r.nmove == 1, "%s GetServiceHandle(%s): kernel %#x result %#x move %u",
                     tipc ? "TIPC" : "CMIF", name, k, r.result, r.nmove))
        return 0;
    // The handle was moved to the caller, who has to close it. 0 stands for failure.
    return r.move[0];
}

uint32_t connect_sm(Cpu* c) {
    static const char kName[] = "sm:";
    uint32_t k = sv(c, 0x1f, 0, (uint64_t)kName);
    if (!tally.check(!k, "ConnectToNamedPort(sm:) %#x", k)) return 0;
    return (uint32_t)c->x[1];
}

// Only meaningful after call() returned 0, since r.data is null otherwise.
uint32_t reply_u32(const Reply& r) {
    uint32_t v;
    memcpy(&v, r.data, 4);
    return v;
}

// Used for the size query, the open request and the update layout alike. The three have to agree,
// because the sizes of the update sections follow from these counts.
AudrenParameter probe_parameter() {
    AudrenParameter p = {};
    p.sample_rate = 48000;
    p.sample_count = 240;
    p.mix_buffer_count = 24;
    p.submix_count = 8;
    p.voice_count = 192;
    p.sink_count = 2;
    p.effect_count = 12;
    p.revision = kRev11;
    return p;
}

// One PCM16 voice at 48000 Hz from one wave buffer, into the final mix and a stereo device sink.
void update_build(uint8_t* u, uint64_t wave, bool first) {
    const AudrenParameter P = probe_parameter();
    // Four wave buffers for each voice and one pool for each effect: 192 * 4 + 12 = 780.
    const uint32_t pools = (uint32_t)(P.voice_count * 4 + P.effect_count);
    // Sections that are not written below, such as the pools, the effects and the second sink, go
    // out as zeros.
    memset(u, 0, kUpdateSize);
    AudrenHeader h = {};
    h.revision = kRev11;
    h.behavior = 16;
    h.memory_pools = pools * sizeof(AudrenPoolIn);
    h.voices = (uint32_t)P.voice_count * sizeof(AudrenVoiceIn);
    h.effects = (uint32_t)P.effect_count * sizeof(AudrenEffectIn);
    h.mixes = (uint32_t)(P.submix_count + 1) * sizeof(AudrenMixIn);
    h.sinks = (uint32_t)P.sink_count * sizeof(AudrenSinkIn);
    h.performance = 16;
    h.total = kUpdateSize;
    memcpy(u, &h, sizeof h);
    // The sections follow one another without gaps in the order behavior, pools, voices, effects,
    // mixes, sinks, performance, so at has to advance by the size of each one, filled in or not.
    uint8_t* at = u + sizeof h + h.behavior + h.memory_pools;
    for (int i = 0; i < P.voice_count; i++) {
        AudrenVoiceIn v = {};
        v.id = (uint32_t)i;
        v.splitter_id = 0xFFFFFFFFu;
        // Voice 0 is the one that plays. The others carry just their id and an absent splitter,
        // but still take up their place in the section.
        if (i == 0) {
            v.is_new = first;
            v.in_use = 1;
            v.sample_format = FMT_PCM16;
            v.sample_rate = 48000;
            v.channel_count = 1;
            v.pitch = 1.0f;
            v.volume = 1.0f;
            v.wave_buffer_count = 1;
            // A mono voice uses the first channel id, which stays 0; the other five are marked
            // absent.
            for (int k = 1; k < 6; k++) v.channel_ids[k] = -1;
            // Slots 1 to 3 hold no buffer: marked as taken, so the server leaves them alone.
            for (int k = 1; k < 4; k++) v.wave_buffers[k].sent = 1;
            AudrenWaveBuffer& b = v.wave_buffers[0];
            b.address = wave;
            // The size is in bytes and the end in samples: 4800 samples of two bytes make 9600.
            b.size = kWaveSamples * 2;
            b.end = (int32_t)kWaveSamples;
            // The first update offers the buffer; later ones mark it as taken. Otherwise the same
            // buffer would be offered again with each tick, and the check for one consumed buffer
            // in renderer_checks() depends on it being played once.
            b.sent = !first;
        }
        memcpy(at, &v, sizeof v);
        at += sizeof v;
    }
    // Passes over the effects, which stay zero.
    at += h.effects;
    // Runs up to and including submix_count, because the final mix at index 0 comes on top of the
    // submixes: 9 entries for 8 submixes.
    for (int m = 0; m <= P.submix_count; m++) {
        AudrenMixIn mx = {};
        mx.mix_id = m;
        mx.dest_mix_id = -1;
        mx.dest_splitter_id = 0xFFFFFFFFu;
        if (m == 0) {
            mx.volume = 1.0f;
            mx.sample_rate = 48000;
            mx.buffer_count = 2;
            mx.in_use = 1;
        }
        memcpy(at, &mx, sizeof mx);
        at += sizeof mx;
    }
    AudrenSinkIn s = {};
    s.type = SINK_DEVICE;
    s.in_use = 1;
    s.input_count = 2;
    // inputs[0] is already 0, so the sink takes mix buffers 0 and 1, the two that the final mix
    // has.
    s.inputs[1] = 1;
    memcpy(at, &s, sizeof s);
}

struct Update {
    uint64_t in, out, perf;
};

// Sends the input as a type A buffer and offers two type B buffers, the status first and the
// performance data second. The same input may be sent repeatedly, as render_tick() does.
uint32_t send_update(Cpu* c, uint32_t ren, const Update& u, Reply* r) {
    Msg m = cmif(4);
    m.na = 1;
    m.a[0] = {u.in, kUpdateSize, 0};
    m.nb = 2;
    m.b[0] = {u.out, kOutSize, 0};
    m.b[1] = {u.perf, kPerfSize, 1};
    return call(c, ren, m, r);
}

uint64_t out_frames(const Update& u) {
    uint64_t f;
    // The frame count sits 16 bytes before the end of the reply, at 0x44c0. It is as recent as the
    // last update that wrote to u.out.
    memcpy(&f, (const void*)(u.out + kOutExpect - 16), 8);
    return f;
}

// Asks for one 32-bit value. On failure *value becomes 0xffffffff, a value none of the callers
// expects, so they can test the value and ignore the return code.
uint32_t renderer_u32(Cpu* c, uint32_t ren, uint32_t cmd, uint32_t* value) {
    Reply r;
    uint32_t k = call(c, ren, cmif(cmd), &r);
    *value = k || r.result ? 0xffffffffu : reply_u32(r);
    return k ? k : r.result;
}

// The renderer's frame period as a client sees it: the time between two of its frames reached by
// the client, over the frames rendered meanwhile. The frame event is a flag, so a client that
// comes late finds several frames behind one signal; the renderer keeps its period regardless,
// catching up on the frames a busy host held it back from. `waited`: what the process's threads
// spent waiting for a CPU meanwhile, by which the renderer may lag or the client run late.
struct RenderPace {
    uint64_t t0 = 0, t1 = 0, f0 = 0, f1 = 0, wait0 = 0, waited = 0;
    void start(uint64_t t, uint64_t f) { t0 = t, f0 = f, wait0 = plat_process_wait_ns(); }
    void end(uint64_t t, uint64_t f) {
        t1 = t, f1 = f;
        const uint64_t w = plat_process_wait_ns();
        // Held at 0 if the counter did not grow, as the unsigned difference would otherwise wrap
        // to a huge allowance.
        waited = w > wait0 ? w - wait0 : 0;
    }
    // Without new frames the period is 0, which period_ok() rejects as below 4.5.
    double period_ms() const { return f1 > f0 ? (double)(t1 - t0) / (double)(f1 - f0) / 1e6 : 0; }
    // Frames that CPU waits may have put behind (or, for a client, together).
    double lag_frames() const { return (double)waited / 5e6; }
    // 5 ms within a tenth, late by no more than the lag spread over the frames.
    bool period_ok() const {
        const double p = period_ms();
        // The allowance widens just the upper bound. With 398 ms of waiting over 199 frames it
        // adds 2 ms, so a period below 7.5 ms passes. The inner choice avoids a division by zero.
        return p > 4.5 && p < 5.5 + (double)waited / 1e6 / (double)(f1 - f0 ? f1 - f0 : 1);
    }
};

// Render tick: 200 waits on the frame event, each followed by an update.
void render_tick(Cpu* c, uint32_t ren, uint32_t ev, const Update& u) {
    int waits = 0, updates = 0;
    uint64_t prev = 0, worst = 0;
    RenderPace pace;
    // Drops a signal raised before the loop, so that the first wait measures a fresh frame.
    sv(c, 0x17, ev);
    for (int i = 0; i < kTicks; i++) {
        uint32_t hs[1] = {ev};
        // Gives up after one second. The loop then goes on, but the missing wait makes the count
        // differ from kTicks and the check below fails.
        uint32_t k = sv(c, 0x18, 0, (uint64_t)hs, 1, 1000000000ull);
        uint64_t now = kern_now_ns();
        if (k == 0) {
            waits++;
            if (prev && now - prev > worst) worst = now - prev;
            prev = now;
        }
        // Reset before the update and not after it: a frame that finishes while the update runs
        // then still signals for the next wait.
        sv(c, 0x17, ev);
        Reply r;
        if (send_update(c, ren, u, &r) == 0 && r.result == 0) updates++;
        // Measured from the first tick to the last, both taken after an update has refreshed the
        // frame count. That spans 199 intervals, not 200.
        if (i == 0) pace.start(now, out_frames(u));
        if (i == kTicks - 1) pace.end(now, out_frames(u));
    }
    const double periods = (double)(pace.t1 - pace.t0) / 5e6, rendered = (double)(pace.f1 - pace.f0);
    printf("render tick: %d waits on the frame event (%d ok), %d RequestUpdate (%d ok); frame period %.3f ms (expect "
           "%.3f), worst gap %.3f ms; frames rendered %llu over %.1f periods; %.3f ms waiting for a CPU\n",
           kTicks, waits, kTicks, updates, pace.period_ms(), 5.0, (double)worst / 1e6,
           (unsigned long long)(pace.f1 - pace.f0), periods, (double)pace.waited / 1e6);
    tally.check(!(waits != kTicks || updates != kTicks), "event waits / updates");
    tally.check(pace.period_ok(), "frame event period %.3f ms", pace.period_ms());
    // Three frames of slack either way, and more below when threads waited for a CPU. Over 995 ms,
    // which is 199 periods, 196 to 202 frames pass without such waiting.
    tally.check(!(rendered < periods - 3 - pace.lag_frames() || rendered > periods + 3),
                "frames rendered %.0f vs elapsed %.1f", rendered, periods);
}

// From the step of part1 that opens a renderer: the renderer's life from open to close.
void renderer_checks(Cpu* c, uint32_t aud, uint64_t work_size) {
    const uint64_t work = mem_kernel_alloc(work_size, 4096);
    // The renderer works in this memory through the handle, so the block is freed last, after the
    // renderer and the handle are closed.
    uint32_t k = sv(c, 0x15, 0, work, work_size, 0);
    if (!tally.check(!k, "CreateTransferMemory %#x", k)) {
        mem_kernel_free(work, work_size);
        return;
    }
    const uint32_t tmem = (uint32_t)c->x[1];
    // Taken before the renderer is opened; closing it has to bring the count back to this number.
    const int live_before = ipc_sessions_live();
    const AudrenParameter P = probe_parameter();
    // The parameter comes first and the work buffer size at offset 56; the last eight bytes stay
    // zero.
    uint8_t open[72] = {};
    memcpy(open, &P, sizeof P);
    memcpy(open + 56, &work_size, 8);
    Msg m = cmif(0, open, sizeof open);
    m.pid = 1;
    m.ncopy = 2;
    m.copy[0] = tmem;
    m.copy[1] = kProcessSelf;
    Reply r;
    k = call(c, aud, m, &r);
    if (!tally.check(!k && !r.result && r.nmove == 1 && audren_renderers_live() == 1,
                     "OpenAudioRenderer: kernel %#x result %#x", k, r.result)) {
        // A reply can carry a handle and still fail the check, for instance when the renderer
        // count is off, so it is closed here.
        if (r.nmove) sv(c, 0x16, r.move[0]);
        sv(c, 0x16, tmem);
        mem_kernel_free(work, work_size);
        return;
    }
    const uint32_t ren = r.move[0];
    uint32_t rate, count;
    renderer_u32(c, ren, 0, &rate);
    renderer_u32(c, ren, 1, &count);
    tally.check(!(rate != 48000 || count != 240), "GetSampleRate %d, GetSampleCount %d", (int)rate, (int)count);
    k = call(c, ren, cmif(7), &r);
    // Stays 0 when the query failed. The render tick is then skipped, and the close at the end
    // counts as failed.
    const uint32_t ev = !k && r.ncopy == 1 ? r.copy[0] : 0;
    tally.check(!(k || r.result || r.ncopy != 1), "QuerySystemEvent: result %#x, %u copy handles", k ? k : r.result,
                r.ncopy);

    Update u = {mem_kernel_alloc(kUpdateSize, 64), mem_kernel_alloc(kOutSize, 64), mem_kernel_alloc(kPerfSize, 64)};
    const uint64_t wave = mem_kernel_alloc(kWaveSamples * 2, 64);
    // A ramp from -30000 to 4799 * 13 - 30000 = 32387, which just fits into 16 bits.
    for (uint32_t i = 0; i < kWaveSamples; i++) ((int16_t*)wave)[i] = (int16_t)(i * 13 - 30000);
    update_build((uint8_t*)u.in, wave, true);
    k = send_update(c, ren, u, &r);
    uint32_t word0, total;
    memcpy(&word0, (const void*)u.out, 4);
    memcpy(&total, (const void*)(u.out + 60), 4);
    const uint64_t frames = out_frames(u);
    // Nothing may have been rendered before Start, so the frame count has to be 0, while the
    // header already has to carry the revision and the full length.
    tally.check(!(k || r.result || word0 != kRev11 || total != kOutExpect || frames != 0),
                "RequestUpdate before Start: %#x, %llu frames", k ? k : r.result, (unsigned long long)frames);
    // Rebuilt after the first update has gone out: from here on the voice is no longer new and its
    // buffer counts as taken.
    update_build((uint8_t*)u.in, wave, false);

    uint32_t state;
    k = call(c, ren, cmif(5), &r);
    tally.check(!(k || r.result), "Start");
    renderer_u32(c, ren, 3, &state);
    // The checks expect state 0 while the renderer runs and 1 once it is stopped.
    tally.check(state == 0, "GetState after Start: %u", state);
    if (ev) render_tick(c, ren, ev, u);
    uint64_t played;
    uint32_t consumed;
    memcpy(&played, (const void*)(u.out + kVoiceOut), 8);
    memcpy(&consumed, (const void*)(u.out + kVoiceOut + 8), 4);
    printf("voice 0 (PCM16, %u samples): played %llu, wave buffers consumed %u\n", kWaveSamples,
           (unsigned long long)played, consumed);
    // 200 ticks of 240 samples ask for about 48000, ten times what the buffer holds, so the voice
    // must have stopped at exactly 4800 with one buffer used up.
    tally.check(!(played != kWaveSamples || consumed != 1), "voice clock with the null mixer");
    k = call(c, ren, cmif(6), &r);
    tally.check(!(k || r.result), "Stop");
    renderer_u32(c, ren, 3, &state);
    tally.check(state == 1, "GetState after Stop: %u", state);

    // Read directly before the close, so that the difference counts this one session.
    const uint64_t released = ipc_sessions_released();
    k = sv(c, 0x16, ren);
    const int live_after = ipc_sessions_live();
    const uint64_t released_more = ipc_sessions_released() - released;
    printf("CloseHandle(IAudioRenderer) -> %#x: sessions %ld -> %ld, released +%llu, renderers running %ld\n", k,
           (long)live_before, (long)live_after, (unsigned long long)released_more, (long)audren_renderers_live());
    tally.check(!(k || live_after != live_before || released_more != 1 || audren_renderers_live() != 0),
                "renderer close");
    uint32_t k1 = ev ? sv(c, 0x16, ev) : 1, k2 = sv(c, 0x16, tmem);
    tally.check(!(k1 || k2), "close event and transfer memory");
    mem_kernel_free(u.in, kUpdateSize);
    mem_kernel_free(u.out, kOutSize);
    mem_kernel_free(u.perf, kPerfSize);
    mem_kernel_free(wave, kWaveSamples * 2);
    mem_kernel_free(work, work_size);
}

void part1(Cpu* c) {
    const uint32_t sm = connect_sm(c);
    if (!sm) return;
    uint8_t zero[8] = {};
    Msg reg = cmif(0, zero, 8);
    reg.pid = 1;
    Reply r;
    uint32_t k = call(c, sm, reg, &r);
    tally.check(!(k || r.result), "sm: RegisterClient: kernel %#x result %#x", k, r.result);
    // Two separate sessions to the same service, one over each protocol, and each needs its own
    // close. The TIPC one is closed at once to check that a close releases exactly one session.
    const uint32_t aud = get_service(c, sm, "audren:u", false), tipc = get_service(c, sm, "audren:u", true);
    printf("sm: connected, RegisterClient ok, GetServiceHandle(audren:u) -> %#x (CMIF), %#x (TIPC)\n", aud, tipc);
    const uint64_t released = ipc_sessions_released();
    tally.check(!(!tipc || sv(c, 0x16, tipc) != 0 || ipc_sessions_released() != released + 1),
                "CloseHandle(TIPC audren:u)");
    if (aud) {
        Msg q = cmif(3);
        // Sent as a control request, so command 3 addresses the session layer and not the
        // service's own command 3.
        q.type = T_CONTROL;
        k = call(c, aud, q, &r);
        uint16_t size = 0;
        if (!k) memcpy(&size, r.data, 2);
        tally.check(!(k || r.result || size != 0x8000), "QueryPointerBufferSize %#x", k ? k : r.result);
    }
    // The error has to come from the kernel as the return value of call(); no service is reached.
    tally.check(call(c, 0xfff, cmif(0), &r) == 0xe401, "SendSyncRequest on a bad handle");
    if (aud) {
        const AudrenParameter P = probe_parameter();
        k = call(c, aud, cmif(1, &P, sizeof P), &r);
        uint64_t size = 0;
        if (!k) memcpy(&size, r.data, 8);
        printf("audren:u GetWorkBufferSize(48000 Hz x240, %d voices, %d submixes, %d effects, REV11) -> result %#x, "
               "%#llx bytes\n",
               P.voice_count, P.submix_count, P.effect_count, k ? k : r.result, (unsigned long long)size);
        // The size has to be whole 4 KiB pages, as it is used unchanged for the page-aligned work
        // buffer and the transfer memory.
        if (tally.check(!k && !r.result && !(size & 0xfff) && size >= 0x1000 && size <= 0xfffffff,
                        "GetWorkBufferSize")) {
            g_service_work = size;
            renderer_checks(c, aud, size);
        }
    }
    uint32_t k1 = aud ? sv(c, 0x16, aud) : 1, k2 = sv(c, 0x16, sm);
    tally.check(!(k1 || k2), "close audren:u and sm:");
    printf("sessions alive at the end: %ld, released %llu\n", (long)ipc_sessions_live(),
           (unsigned long long)ipc_sessions_released());
    // Counts the whole process, so it holds only while nobody else has a session open; part2()
    // leaves one behind and has to come later.
    tally.check(ipc_sessions_live() == 0, "sessions leaked");
}

// ---------------------------------------------------------------------------------------------
// part2: the SDK's own client through the game module's import stubs

uint64_t stub(const char* sym) {
    uint64_t s = ldr_plt_stub("main", sym);
    if (!s) rt_fatal("probe-ipc: no PLT stub for %s in main", sym);
    return s;
}

// Runs one constructor of the sdk module, but only after finding its address in the module's
// init_array. With a different build the fixed offsets of the callers stop with a message here
// instead of running arbitrary code.
void sdk_constructor(Cpu* c, uint64_t off) {
    const RtLoaded* sdk = nullptr;
    for (int i = 0; i < ldr_count() && !sdk; i++)
        if (strcmp(ldr_module(i)->name, "sdk") == 0) sdk = ldr_module(i);
    bool listed = false;
    for (uint64_t i = 0; sdk && sdk->init_array && i < sdk->init_array_size / 8 && !listed; i++)
        listed = ((const uint64_t*)sdk->init_array)[i] == sdk->base + off;
    if (!listed) rt_fatal("probe-ipc: sdk+%#llx is not an sdk constructor", (unsigned long long)off);
    rt_call(c, sdk->base + off, 0);
}

constexpr char kInitParam[] = "_ZN2nn5audio32InitializeAudioRendererParameterEPNS0_22AudioRendererParameterE";
constexpr char kWorkSize[] = "_ZN2nn5audio30GetAudioRendererWorkBufferSizeERKNS0_22AudioRendererParameterE";
constexpr char kOpen[] =
    "_ZN2nn5audio17OpenAudioRendererEPNS0_19AudioRendererHandleEPNS_2os11SystemEventERKNS0_22AudioRendererParameterEPvm";
constexpr char kConfigSize[] = "_ZN2nn5audio36GetAudioRendererConfigWorkBufferSizeERKNS0_22AudioRendererParameterE";
constexpr char kInitConfig[] =
    "_ZN2nn5audio29InitializeAudioRendererConfigEPNS0_19AudioRendererConfigERKNS0_22AudioRendererParameterEPvm";
constexpr char kStart[] = "_ZN2nn5audio18StartAudioRendererENS0_19AudioRendererHandleE";
constexpr char kWait[] = "_ZN2nn2os15WaitSystemEventEPNS0_15SystemEventTypeE";
constexpr char kUpdate[] = "_ZN2nn5audio26RequestUpdateAudioRendererENS0_19AudioRendererHandleEPKNS0_19AudioRendererConfigE";
constexpr char kFrames[] = "_ZN2nn5audio33GetAudioRendererElapsedFrameCountEPKNS0_19AudioRendererConfigE";
constexpr char kStop[] = "_ZN2nn5audio17StopAudioRendererENS0_19AudioRendererHandleE";
constexpr char kClose[] = "_ZN2nn5audio18CloseAudioRendererENS0_19AudioRendererHandleE";

void part2(Cpu* c) {
    // Starting points: part1() has already raised both totals, and the checks below look at the
    // increase.
    const uint64_t released = ipc_sessions_released(), requests = ipc_requests();
    const uint32_t trace = rt_trace;
    // Tracing covers the setup and the first update. The loop restores the old setting at its
    // first tick, and so do the early returns.
    rt_trace |= RT_TRACE_IPC;
    Cpu* mc;
    const uint32_t self = kern_main_thread(&mc);
    const uint64_t rec = *(const uint64_t*)(c->tpidrro + 0x1f8);
    if (rec) {
        // The thread record is found through the pointer at 0x1f8 of the thread's local area and
        // receives the main thread's handle. mem_thaw() has to precede the write; without a record
        // nothing is written.
        mem_thaw(rec + 432, 4);
        memcpy((void*)(rec + 432), &self, 4);
    }
    sdk_constructor(c, 0x1dcbd0);
    sdk_constructor(c, 0x1de8a0);

    const uint64_t param = mem_kernel_alloc(64, 64);
    rt_call(c, stub(kInitParam), 1, param);
    AudrenParameter p;
    memcpy(&p, (const void*)param, sizeof p);
    printf("sdk: InitializeAudioRendererParameter -> %d Hz x%d, mix buffers %d, revision word %#x (REV%d)\n",
           p.sample_rate, p.sample_count, p.mix_buffer_count, p.revision, audren_rev_number(p.revision));
    tally.check(!(p.sample_rate != 48000 || p.sample_count != 240 || audren_rev_number(p.revision) != 11),
                "SDK default parameter (QVZ 1.2.1 builds REV11 requests, 1.4.3 REV15)");
    // The same counts as in probe_parameter(), so that the size returned below can be compared
    // with g_service_work. The other fields keep the SDK's defaults.
    p.mix_buffer_count = 24, p.submix_count = 8, p.voice_count = 192, p.sink_count = 2, p.effect_count = 12;
    memcpy((void*)param, &p, sizeof p);
    const uint64_t work_size = rt_call(c, stub(kWorkSize), 1, param);
    // The service answered g_service_work for this parameter in part 1; the rest is the client's.
    if (g_service_work && work_size > g_service_work)
        printf("sdk: GetAudioRendererWorkBufferSize -> %#llx (the service's %#llx + a client part of %#llx)\n",
               (unsigned long long)work_size, (unsigned long long)g_service_work,
               (unsigned long long)(work_size - g_service_work));
    else
        printf("sdk: GetAudioRendererWorkBufferSize -> %#llx\n", (unsigned long long)work_size);
    // Has to exceed the service's size, as the client adds a part of its own. If part1() got no
    // size, g_service_work is 0 and the lower bound just demands a nonzero answer.
    if (!tally.check(work_size > g_service_work && work_size <= 0x3ffffff, "SDK GetAudioRendererWorkBufferSize %#llx",
                     (unsigned long long)work_size)) {
        rt_trace = trace;
        return;
    }
    const uint64_t work = mem_kernel_alloc(work_size, 4096);
    const uint64_t handle = mem_kernel_alloc(16, 16), event = mem_kernel_alloc(64, 64);
    const uint32_t res = (uint32_t)rt_call(c, stub(kOpen), 5, handle, event, param, work, work_size);
    uint64_t h;
    memcpy(&h, (const void*)handle, 8);
    printf("sdk: OpenAudioRenderer -> %#x, renderers running %ld\n", res, (long)audren_renderers_live());
    if (!tally.check(!res && h && audren_renderers_live() == 1, "SDK OpenAudioRenderer %#x", res)) {
        rt_trace = trace;
        // Without a renderer there is nothing to go on with. If only the renderer count was wrong,
        // the run continues, so that the renderer still gets closed.
        if (res || !h) return;
    }
    const uint64_t config_size = rt_call(c, stub(kConfigSize), 1, param);
    // A config size of 0 still gets a block of one byte; the free at the end repeats the same
    // expression so that both sizes agree.
    const uint64_t config_work = mem_kernel_alloc(config_size ? config_size : 1, 4096), config = mem_kernel_alloc(256, 64);
    rt_call(c, stub(kInitConfig), 4, config, param, config_work, config_size);
    rt_call(c, stub(kStart), 1, h);
    int failed = 0;
    RenderPace pace;
    for (int i = 0; i < kTicks; i++) {
        rt_call(c, stub(kWait), 1, event);
        const uint64_t now = kern_now_ns();
        failed += rt_call(c, stub(kUpdate), 2, h, config) != 0;
        if (i == 0) rt_trace = trace;
        const uint64_t f = rt_call(c, stub(kFrames), 1, config);
        if (i == 0) pace.start(now, f);
        if (i == kTicks - 1) pace.end(now, f);
    }
    // Each wait after the first takes at least one new frame; more only when the client ran late.
    const uint64_t frames = pace.f1 - pace.f0;
    printf("sdk: %d x WaitSystemEvent + RequestUpdateAudioRenderer: %d failed, frame period %.3f ms, elapsed frames %d "
           "-> %d; %.3f ms waiting for a CPU\n",
           kTicks, failed, pace.period_ms(), (int)pace.f0, (int)pace.f1, (double)pace.waited / 1e6);
    // 199 waits follow the first one, so 196 to 202 frames are accepted, and more at the top when
    // late running put several frames behind one wait.
    tally.check(!(!pace.period_ok() || failed || frames < 196 || (double)frames > 202 + pace.lag_frames()),
                "SDK render loop");
    rt_call(c, stub(kStop), 1, h);
    rt_call(c, stub(kClose), 1, h);
    const uint64_t more = ipc_sessions_released() - released;
    printf("sdk: CloseAudioRenderer: renderers running %ld, sessions released +%llu; %llu requests served for the lifted "
           "client (sm: kept open by the SDK: %ld session)\n",
           (long)audren_renderers_live(), (unsigned long long)more, (unsigned long long)(ipc_requests() - requests),
           (long)ipc_sessions_live());
    // The one session still alive is the SDK's own connection to sm:, so the expected count is 1
    // here and not 0 as in part1().
    tally.check(!(audren_renderers_live() != 0 || more < 3 || ipc_sessions_live() != 1), "SDK CloseAudioRenderer");
    mem_kernel_free(config, 256);
    mem_kernel_free(config_work, config_size ? config_size : 1);
    mem_kernel_free(handle, 16);
    mem_kernel_free(event, 64);
    mem_kernel_free(work, work_size);
    mem_kernel_free(param, 64);
}

// The order matters: part1() supplies g_service_work and expects no session to be left at its end,
// whereas part2() leaves the SDK's one open.
void guest_checks(Cpu* c) {
    part1(c);
    part2(c);
}

// Asks for a service that does not exist and should be stopped inside call(). The line printed
// afterwards shows up in the parent's captured output if that did not happen.
void child(Cpu* c) {
    const uint32_t sm = connect_sm(c);
    if (!sm) return;
    char name[8] = {'l', 'm'};
    Reply r;
    call(c, sm, cmif(1, name, 8), &r);
    printf("child: GetServiceHandle(%s) returned\n", "lm");
}

}  // namespace

int probe_ipc() {
    char v[8];
    // The same program plays both roles: with this variable set it is the child and returns before
    // the game is loaded.
    if (plat_getenv("QUIL_PROBE_IPC_CHILD", v, sizeof v) > 0) {
        kern_run_on_guest_main(child);
        return 0;
    }
    ldr_load(rt_config()->exefs);
    if (!hostfn_sealed()) hostfn_seal();
    kern_run_on_guest_main(guest_checks);

    fflush(stdout);
    static char out[0x10000];
    const int code = plat_run_self("QUIL_PROBE_IPC_CHILD", "1", out, sizeof out, 30000);
    if (code < 0) rt_fatal("probe-ipc: cannot start the child");
    const char* line = strstr(out, kFatalLm);
    printf("child GetServiceHandle(%s): exit code %d, %s\n", "lm", code, line ? "named fatal seen" : "named fatal MISSING");
    if (line) printf("  child: %.*s\n", (int)strcspn(line, "\r\n"), line);
    // Both signs are needed: the named message, and exit code 70, which tells the intended stop
    // from a crash or a normal return.
    tally.check(!(!line || code != 70), "unknown service fatal (child output: %s)", out);
    const RtStats s = rt_stats();
    printf("stats: %llu SVCs, %llu threads, %llu host calls\n", (unsigned long long)s.svcs, (unsigned long long)s.threads,
           (unsigned long long)s.host_calls);
    return tally.summary("probe-ipc");
}
