// Lifted functions of the embedded sdk: nn::os::CreateSystemEvent and WaitSystemEvent, the
// service-manager client, and the audio-renderer client that speaks to audren:u the way the
// console's SDK does (CMIF requests in the thread's message buffer, transfer memory over the
// work buffer, the renderer's frame event attached to the caller's system event).
#include <cstring>

#include "runtime/audio/audren.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"
#include "platform_modules/sdk_audio.h"
#include "platform_modules/translated.h"

using namespace emb;

namespace {

constexpr uint32_t kSfci = 0x49434653, kSfco = 0x4f434653;
constexpr uint32_t kProcessSelf = 0xffff8001u;
constexpr uint32_t kRev11 = 0x3b564552;   // "REV;"
constexpr uint32_t kNoReply = 0xffffffffu;   // a reply without its "SFCO" header
constexpr uint32_t kBadArgument = 0x7e02;    // a parameter the client refuses
constexpr uint64_t kClientPart = 0x1000;     // the client's records after the service's part
constexpr uint32_t kPerfSize = 256;
constexpr uint64_t kSmSession = kSdkBase + kSdkSmSession, kRenderers = kSdkBase + kSdkRenderers;

uint32_t sv(Cpu* c, uint32_t n, uint64_t pc, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0) {
    c->x[0] = a0, c->x[1] = a1, c->x[2] = a2, c->x[3] = a3;
    rt_svc(c, n, pc);
    return (uint32_t)c->x[0];
}

// ---------------------------------------------------------------------------------------------
// CMIF requests

struct Buf {
    uint64_t addr, size;
};

struct Request {
    uint32_t cmd = 0;
    bool pid = false;
    uint32_t ncopy = 0, copy[2] = {};
    uint32_t na = 0, nb = 0;
    Buf a[1] = {}, b[2] = {};
    const void* data = nullptr;
    uint32_t size = 0;
};

struct Response {
    uint32_t ncopy, nmove, copy, move;   // the first handle of each kind
    uint64_t data;                       // the payload, in the message buffer
};

void put_buffer(uint32_t* w, uint32_t* p, const Buf& b) {
    w[(*p)++] = (uint32_t)b.size;
    w[(*p)++] = (uint32_t)b.addr;
    w[(*p)++] = (uint32_t)((b.addr >> 36) & 0x3fffff) << 2 | (uint32_t)((b.size >> 32) & 0xf) << 24 |
                (uint32_t)((b.addr >> 32) & 0xf) << 28;
}

// Sends one request on session; the kernel's result, else the service's.
uint32_t request(Cpu* c, uint32_t session, const Request& q, Response* r, uint64_t pc) {
    uint32_t* w = (uint32_t*)c->tpidrro;
    memset(w, 0, 256);
    w[0] = 4 | q.na << 20 | q.nb << 24;
    uint32_t p = 2;
    const bool special = q.pid || q.ncopy;
    if (special) {
        w[p++] = (q.pid ? 1u : 0u) | q.ncopy << 1;
        if (q.pid) p += 2;
        for (uint32_t i = 0; i < q.ncopy; i++) w[p++] = q.copy[i];
    }
    for (uint32_t i = 0; i < q.na; i++) put_buffer(w, &p, q.a[i]);
    for (uint32_t i = 0; i < q.nb; i++) put_buffer(w, &p, q.b[i]);
    const uint32_t head = (p * 4 + 15) & ~15u;
    w[head / 4] = kSfci;
    w[head / 4 + 2] = q.cmd;
    if (q.size) memcpy((uint8_t*)w + head + 16, q.data, q.size);
    w[1] = (q.size + 35) / 4 | (special ? 1u << 31 : 0);
    const uint32_t k = sv(c, 0x21, pc, session);
    *r = {};
    if (k) return k;
    p = 2;
    if (w[1] >> 31) {
        const uint32_t d = w[p++];
        r->ncopy = (d >> 1) & 0xf, r->nmove = (d >> 5) & 0xf;
        if (d & 1) p += 2;
        if (r->ncopy) r->copy = w[p];
        p += r->ncopy;
        if (r->nmove) r->move = w[p];
        p += r->nmove;
    }
    p += 2 * ((w[0] >> 16) & 0xf);
    const uint32_t at = (p * 4 + 15) & ~15u;
    if (at + 16 > 256 || w[at / 4] != kSfco) return kNoReply;
    r->data = c->tpidrro + at + 16;
    return w[at / 4 + 2];
}

Request cmd(uint32_t n, const void* data = nullptr, uint32_t size = 0) {
    Request q;
    q.cmd = n;
    q.data = data;
    q.size = size;
    return q;
}

// The sm: session in *out, opened and registered on first use and kept for the process.
uint32_t sm_session(Cpu* c, uint32_t* out, uint64_t pc) {
    *out = __atomic_load_n((uint32_t*)kSmSession, __ATOMIC_ACQUIRE);
    if (*out) return 0;
    uint32_t res = sv(c, 0x1f, pc, 0, kSdkBase + kSdkSmName);
    if (res) return res;
    const uint32_t h = (uint32_t)c->x[1];
    const uint64_t zero = 0;
    Request reg = cmd(0, &zero, 8);
    reg.pid = true;
    Response r;
    res = request(c, h, reg, &r, pc);
    if (res) {
        sv(c, 0x16, pc, h);
        return res;
    }
    uint32_t none = 0;
    if (__atomic_compare_exchange_n((uint32_t*)kSmSession, &none, h, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        *out = h;
    } else {
        sv(c, 0x16, pc, h);   // another thread registered first
        *out = none;
    }
    return 0;
}

// A session of the named service in *out.
uint32_t service(Cpu* c, const char* name, uint32_t* out, uint64_t pc) {
    *out = 0;
    uint32_t sm;
    uint32_t res = sm_session(c, &sm, pc);
    if (res) return res;
    char n[8] = {};
    memcpy(n, name, strnlen(name, 8));
    Response r;
    res = request(c, sm, cmd(1, n, 8), &r, pc);
    if (res) return res;
    if (r.nmove != 1) return kNoReply;
    *out = r.move;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Records of the client in guest memory

// nn::os::SystemEventType.
struct SystemEvent {
    uint32_t readable, writable, clear_mode, live;
};
static_assert(sizeof(SystemEvent) == 16);

// What an AudioRendererHandle points to: in the client part at the end of the work buffer.
struct Renderer {
    uint32_t session, tmem, event, pad;
    uint64_t system_event;
};

// nn::audio::AudioRendererConfig: the update exchange's buffers in the config work buffer.
using Config = SdkAudioConfig;

template <class T>
T get(uint64_t a) {
    T v;
    memcpy(&v, (const void*)a, sizeof v);
    return v;
}
template <class T>
void put(uint64_t a, const T& v) {
    memcpy((void*)a, &v, sizeof v);
}

uint64_t align(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

bool parameter_ok(const AudrenParameter& p) {
    return p.voice_count >= 0 && p.voice_count <= 1024 && p.effect_count >= 0 && p.effect_count <= 64 &&
           p.submix_count >= 0 && p.submix_count <= 64 && p.sink_count >= 0 && p.sink_count <= 8;
}

uint32_t pool_count(const AudrenParameter& p) { return (uint32_t)(p.voice_count * 4 + p.effect_count); }

uint64_t update_in_size(const AudrenParameter& p) {
    return sizeof(AudrenHeader) + 16 + pool_count(p) * sizeof(AudrenPoolIn) +
           (uint64_t)p.voice_count * sizeof(AudrenVoiceIn) + (uint64_t)p.effect_count * sizeof(AudrenEffectIn) +
           (uint64_t)(p.submix_count + 1) * sizeof(AudrenMixIn) + (uint64_t)p.sink_count * sizeof(AudrenSinkIn) + 16;
}

// Room after the sections of the first input for one channel record per voice channel.
uint64_t channel_room(const AudrenParameter& p) { return (uint64_t)p.voice_count * 6 * sizeof(AudrenChannelIn); }

// The service's output for these counts at revision 11: header, pools, voices, effects (144
// bytes each), sinks, performance, behaviour and the render information.
uint64_t update_out_size(const AudrenParameter& p) {
    return sizeof(AudrenHeader) + pool_count(p) * 16ull + (uint64_t)p.voice_count * sizeof(AudrenVoiceOut) +
           (uint64_t)p.effect_count * 144 + (uint64_t)p.sink_count * sizeof(AudrenSinkOut) + 176 + 16 + 16;
}

// The first update input: every voice and pool unused, the final mix and one stereo device sink.
void config_input(uint8_t* u, const AudrenParameter& p, uint64_t size) {
    memset(u, 0, size);
    AudrenHeader h = {};
    h.revision = kRev11;
    h.behavior = 16;
    h.memory_pools = pool_count(p) * (uint32_t)sizeof(AudrenPoolIn);
    h.voices = (uint32_t)p.voice_count * (uint32_t)sizeof(AudrenVoiceIn);
    h.effects = (uint32_t)p.effect_count * (uint32_t)sizeof(AudrenEffectIn);
    h.mixes = (uint32_t)(p.submix_count + 1) * (uint32_t)sizeof(AudrenMixIn);
    h.sinks = (uint32_t)p.sink_count * (uint32_t)sizeof(AudrenSinkIn);
    h.performance = 16;
    h.total = (uint32_t)size;
    memcpy(u, &h, sizeof h);
    uint8_t* at = u + sizeof h + h.behavior + h.memory_pools;
    for (int i = 0; i < p.voice_count; i++, at += sizeof(AudrenVoiceIn)) {
        AudrenVoiceIn v = {};
        v.id = (uint32_t)i;
        v.splitter_id = 0xffffffffu;
        memcpy(at, &v, sizeof v);
    }
    at += h.effects;
    for (int m = 0; m <= p.submix_count; m++, at += sizeof(AudrenMixIn)) {
        AudrenMixIn mx = {};
        mx.mix_id = m;
        mx.dest_mix_id = -1;
        mx.dest_splitter_id = 0xffffffffu;
        if (m == 0) {
            mx.volume = 1.0f;
            mx.sample_rate = (uint32_t)p.sample_rate;
            mx.buffer_count = p.mix_buffer_count < 2 ? p.mix_buffer_count : 2;
            mx.in_use = 1;
        }
        memcpy(at, &mx, sizeof mx);
    }
    if (p.sink_count > 0) {
        AudrenSinkIn s = {};
        s.type = SINK_DEVICE;
        s.in_use = 1;
        s.input_count = 2;
        s.inputs[1] = 1;
        memcpy(at, &s, sizeof s);
    }
}

uint32_t renderer_cmd(Cpu* c, uint64_t handle, uint32_t n, uint64_t pc) {
    Response r;
    return request(c, get<Renderer>(handle).session, cmd(n), &r, pc);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// nn::os

// nn::os::CreateSystemEvent(SystemEventType*, EventClearMode, bool): a kernel event pair.
void f_7001200380(Cpu* c) {
    QUIL_FN_ENTER(0x7001200380);
    constexpr uint64_t pc = 0x7001200380;
    const uint64_t ev = c->x[0];
    const uint32_t mode = (uint32_t)c->x[1];
    const uint32_t res = sv(c, 0x45, pc);
    if (res == 0) put(ev, SystemEvent{(uint32_t)c->x[2], (uint32_t)c->x[1], mode, 1});
    c->x[0] = res;
}
static_assert(kSdkBase + kSdkCreateSystemEvent == 0x7001200380);

// nn::os::WaitSystemEvent(SystemEventType*): waits on the readable end; with automatic clearing
// the signal is taken, and one another waiter took first counts as none.
void f_70013e0060(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0060);
    constexpr uint64_t pc = 0x70013e0060;
    const uint64_t ev = c->x[0], sp = c->sp;
    c->sp = sp - 16;
    for (;;) {
        const SystemEvent e = get<SystemEvent>(ev);
        st32(c->sp, e.readable);
        const uint32_t r = sv(c, 0x18, pc, 0, c->sp, 1, ~0ull);
        if (r) rt_fatal("nn::os::WaitSystemEvent: WaitSynchronization(%#x) failed %#x", e.readable, r);
        if (e.clear_mode != 1 || sv(c, 0x17, pc, e.readable) == 0) break;
    }
    c->sp = sp;
}
static_assert(kSdkBase + sdk_audio(6) == 0x70013e0060);

// ---------------------------------------------------------------------------------------------
// nn::audio

// InitializeAudioRendererParameter(AudioRendererParameter*): the defaults.
void f_70013e0000(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0000);
    AudrenParameter p = {};
    p.sample_rate = 48000;
    p.sample_count = 240;
    p.mix_buffer_count = 1;
    p.voice_count = 24;
    p.sink_count = 1;
    p.revision = kRev11;
    put(c->x[0], p);
}
static_assert(kSdkBase + sdk_audio(0) == 0x70013e0000);

// GetAudioRendererWorkBufferSize(const AudioRendererParameter&): the service's part and the
// client's; 0 when the service does not answer.
void f_70013e0010(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0010);
    constexpr uint64_t pc = 0x70013e0010;
    const AudrenParameter p = get<AudrenParameter>(c->x[0]);
    uint64_t size = 0;
    uint32_t aud;
    if (parameter_ok(p) && service(c, "audren:u", &aud, pc) == 0) {
        Response r;
        if (request(c, aud, cmd(1, &p, sizeof p), &r, pc) == 0)
            size = align(get<uint64_t>(r.data), 0x1000) + kClientPart;
        sv(c, 0x16, pc, aud);
    }
    c->x[0] = size;
}
static_assert(kSdkBase + sdk_audio(1) == 0x70013e0010);

// OpenAudioRenderer(AudioRendererHandle*, SystemEvent*, const AudioRendererParameter&, void* work,
// size_t size): the renderer session over transfer memory of the work buffer's service part,
// its frame event attached to the system event.
void f_70013e0020(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0020);
    constexpr uint64_t pc = 0x70013e0020;
    const uint64_t out = c->x[0], event = c->x[1], work = c->x[3], size = c->x[4];
    const AudrenParameter p = get<AudrenParameter>(c->x[2]);
    put<uint64_t>(out, 0);
    if (!parameter_ok(p) || !work || (work & 0xfff) || size <= kClientPart || (size & 0xfff)) {
        c->x[0] = kBadArgument;
        return;
    }
    const uint64_t service_size = size - kClientPart;
    uint32_t aud;
    uint32_t res = service(c, "audren:u", &aud, pc);
    if (res) {
        c->x[0] = res;
        return;
    }
    Renderer rec = {};
    res = sv(c, 0x15, pc, 0, work, service_size, 0);
    if (res == 0) {
        rec.tmem = (uint32_t)c->x[1];
        uint8_t open[72] = {};
        memcpy(open, &p, sizeof p);
        memcpy(open + 56, &service_size, 8);
        Request q = cmd(0, open, sizeof open);
        q.pid = true;
        q.ncopy = 2;
        q.copy[0] = rec.tmem;
        q.copy[1] = kProcessSelf;
        Response r;
        res = request(c, aud, q, &r, pc);
        if (res == 0 && r.nmove != 1) res = kNoReply;
        if (res == 0) {
            rec.session = r.move;
            res = request(c, rec.session, cmd(7), &r, pc);
            if (res == 0 && r.ncopy != 1) res = kNoReply;
            if (res == 0) rec.event = r.copy;
        }
    }
    sv(c, 0x16, pc, aud);
    if (res) {
        if (rec.session) sv(c, 0x16, pc, rec.session);
        if (rec.tmem) sv(c, 0x16, pc, rec.tmem);
        c->x[0] = res;
        return;
    }
    rec.system_event = event;
    put(event, SystemEvent{rec.event, 0, 1, 1});
    const uint64_t handle = work + service_size;
    put(handle, rec);
    __atomic_fetch_add((uint32_t*)kRenderers, 1u, __ATOMIC_ACQ_REL);
    put(out, handle);
    c->x[0] = 0;
}
static_assert(kSdkBase + sdk_audio(2) == 0x70013e0020);

// GetAudioRendererConfigWorkBufferSize(const AudioRendererParameter&): the update input, output
// and performance buffers.
void f_70013e0030(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0030);
    const AudrenParameter p = get<AudrenParameter>(c->x[0]);
    c->x[0] = parameter_ok(p) ? align(update_in_size(p) + channel_room(p), 64) + align(update_out_size(p), 64) + kPerfSize
                              : 0;
}
static_assert(kSdkBase + sdk_audio(3) == 0x70013e0030);

// InitializeAudioRendererConfig(AudioRendererConfig*, const AudioRendererParameter&, void* work,
// size_t size): the buffers laid out in the work buffer and the first update input.
void f_70013e0040(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0040);
    const uint64_t config = c->x[0], work = c->x[2], size = c->x[3];
    const AudrenParameter p = get<AudrenParameter>(c->x[1]);
    Config cf = {};
    if (parameter_ok(p)) {
        const uint64_t room = update_in_size(p) + channel_room(p);
        const uint64_t in = align(room, 64), outs = align(update_out_size(p), 64);
        if (work && in + outs + kPerfSize <= size) {
            cf = {work, work + in, work + in + outs, (uint32_t)room, (uint32_t)outs, 0};
            memset((void*)work, 0, room);
            config_input((uint8_t*)work, p, update_in_size(p));
        }
    }
    put(config, cf);
}
static_assert(kSdkBase + sdk_audio(4) == 0x70013e0040);

// StartAudioRenderer(AudioRendererHandle) and StopAudioRenderer(AudioRendererHandle).
void f_70013e0050(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0050);
    c->x[0] = renderer_cmd(c, c->x[0], 5, 0x70013e0050);
}
static_assert(kSdkBase + sdk_audio(5) == 0x70013e0050);

void f_70013e0090(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0090);
    c->x[0] = renderer_cmd(c, c->x[0], 6, 0x70013e0090);
}
static_assert(kSdkBase + sdk_audio(9) == 0x70013e0090);

// RequestUpdateAudioRenderer(AudioRendererHandle, const AudioRendererConfig*): one update; the
// elapsed-frame count comes back in the output's last 16 bytes.
void f_70013e0070(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0070);
    constexpr uint64_t pc = 0x70013e0070;
    const uint64_t handle = c->x[0], config = c->x[1];
    Config cf = get<Config>(config);
    if (!cf.in) {
        c->x[0] = kBadArgument;
        return;
    }
    Request q = cmd(4);
    q.na = 1;
    q.a[0] = {cf.in, cf.in_size};
    q.nb = 2;
    q.b[0] = {cf.out, cf.out_size};
    q.b[1] = {cf.perf, kPerfSize};
    Response r;
    const uint32_t res = request(c, get<Renderer>(handle).session, q, &r, pc);
    const uint32_t total = get<uint32_t>(cf.out + offsetof(AudrenHeader, total));
    if (res == 0 && total >= 16 && total <= cf.out_size) {
        cf.elapsed_frames = get<uint64_t>(cf.out + total - 16);
        put(config, cf);
    }
    c->x[0] = res;
}
static_assert(kSdkBase + sdk_audio(7) == 0x70013e0070);

// GetAudioRendererElapsedFrameCount(const AudioRendererConfig*): as of the last update.
void f_70013e0080(Cpu* c) {
    QUIL_FN_ENTER(0x70013e0080);
    c->x[0] = get<Config>(c->x[0]).elapsed_frames;
}
static_assert(kSdkBase + sdk_audio(8) == 0x70013e0080);

// CloseAudioRenderer(AudioRendererHandle): the renderer session, its event (the system event
// loses it) and the transfer memory.
void f_70013e00a0(Cpu* c) {
    QUIL_FN_ENTER(0x70013e00a0);
    constexpr uint64_t pc = 0x70013e00a0;
    const uint64_t handle = c->x[0];
    const Renderer rec = get<Renderer>(handle);
    sv(c, 0x16, pc, rec.session);
    sv(c, 0x16, pc, rec.event);
    sv(c, 0x16, pc, rec.tmem);
    if (rec.system_event) put(rec.system_event, SystemEvent{});
    put(handle, Renderer{});
    __atomic_fetch_sub((uint32_t*)kRenderers, 1u, __ATOMIC_ACQ_REL);
}
static_assert(kSdkBase + sdk_audio(10) == 0x70013e00a0);

