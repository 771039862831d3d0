// Host audio devices on SDL2: the callback device and the 16-bit frame queue with its own ring,
// which its own device drains or the renderers' output mixes in.
#include "runtime/audio/audio_port.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"

struct AudioPort {
    SDL_AudioDeviceID id;
    AudioPortFill fill;
    void* user;
    char name[128];
};

// The ring's positions count bytes since open and only grow. wr is written by the producer,
// rd by the device thread; clear_to (written by clear) moves the read position forward without
// touching rd, so rd keeps a single writer. The data the device takes starts at max(rd, clear_to).
struct AudioQueue {
    AudioPort* port;
    uint8_t* ring;
    uint64_t cap;        // bytes, a multiple of the frame size
    uint32_t frame;      // bytes per frame
    uint64_t wr, rd, clear_to;
    uint32_t gain_bits;  // float gain
    void (*hook)(void*);
    void* hook_user;
    // A mixed queue (no port): its frames at rate, started or not, the mix's position between the
    // frame at read_pos and the next (0..1), and where the host clock stands while it drains it.
    int mixed;
    int rate;
    int running;   // atomic
    double phase;
    uint64_t clock_ns;
    AudioQueue* next;   // the mixed queues, under g_mixed_lock
};

namespace {

void port_callback(void* user, Uint8* out, int len) {
    AudioPort* p = (AudioPort*)user;
    p->fill(p->user, out, len);
}

uint64_t ld(const uint64_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void st(uint64_t* p, uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

uint64_t read_pos(const AudioQueue* q) {
    uint64_t rd = ld(&q->rd), cl = ld(&q->clear_to);
    return rd > cl ? rd : cl;
}

AudioQueue* queue_new(int channels, uint64_t frames) {
    AudioQueue* q = (AudioQueue*)calloc(1, sizeof *q);
    if (!q) return nullptr;
    q->frame = 2u * (uint32_t)channels;
    q->cap = frames * q->frame;
    q->ring = (uint8_t*)malloc(q->cap);
    if (!q->ring) {
        free(q);
        return nullptr;
    }
    float one = 1.0f;
    memcpy(&q->gain_bits, &one, 4);
    return q;
}

void copy_out(const AudioQueue* q, uint64_t pos, uint8_t* out, uint64_t n) {
    uint64_t at = pos % q->cap, first = q->cap - at < n ? q->cap - at : n;
    memcpy(out, q->ring + at, first);
    memcpy(out + first, q->ring, n - first);
}

float gain_of(const AudioQueue* q) {
    float gain;
    uint32_t b = __atomic_load_n(&q->gain_bits, __ATOMIC_RELAXED);
    memcpy(&gain, &b, 4);
    return gain;
}

// The mixed queues, and when a renderer's output last mixed them. A queue's read position moves
// under this lock only.
PlatMutex g_mixed_lock;
AudioQueue* g_mixed;
uint64_t g_mixed_at_ns;

// A mix older than this leaves the queues to the host clock.
constexpr uint64_t kMixGone = 100000000;

// The frame at byte position pos as stereo: mono on both sides; six channels (5.1) folded down with
// the renderer's default weights.
void stereo(const AudioQueue* q, uint64_t pos, float* l, float* r) {
    int16_t s[6] = {};
    const uint32_t channels = q->frame / 2, used = channels < 6 ? channels : 6;
    copy_out(q, pos, (uint8_t*)s, (uint64_t)used * 2);
    const float k = 1.0f / 32768.0f;
    if (channels == 1) {
        *l = *r = s[0] * k;
    } else if (channels < 6) {
        *l = s[0] * k;
        *r = s[1] * k;
    } else {
        const float c = 0.7071f * s[2] * k, lfe = 0.251f * s[3] * k;
        *l = s[0] * k + c + lfe + 0.7071f * s[4] * k;
        *r = s[1] * k + c + lfe + 0.7071f * s[5] * k;
    }
}

// Adds the queue's next frames to out at the output's rate (linear between the queue's frames when
// the rates differ); stops where the queue runs dry.
void mix_one(AudioQueue* q, float* out, int frames, int rate, float gain) {
    const uint64_t start = read_pos(q), avail = (ld(&q->wr) - start) / q->frame;
    const double step = (double)q->rate / rate;
    const float g = gain * gain_of(q);
    uint64_t whole = 0;   // frames stepped over
    double phase = q->phase;
    for (int n = 0; n < frames; n++) {
        const bool between = phase > 0;
        if (whole + (between ? 1 : 0) >= avail) break;
        float l, r;
        stereo(q, start + whole * q->frame, &l, &r);
        if (between) {
            float l1, r1;
            stereo(q, start + (whole + 1) * q->frame, &l1, &r1);
            l += (float)phase * (l1 - l);
            r += (float)phase * (r1 - r);
        }
        out[2 * n] += g * l;
        out[2 * n + 1] += g * r;
        phase += step;
        const double skip = std::floor(phase);
        whole += (uint64_t)skip;
        phase -= skip;
    }
    if (whole > avail) whole = avail;
    q->phase = phase;
    st(&q->rd, start + whole * q->frame);
}

// With no renderer mixing, a started queue is drained at its rate by the host clock.
void clock_drain(AudioQueue* q, uint64_t now) {
    if (!__atomic_load_n(&q->running, __ATOMIC_ACQUIRE) || now - g_mixed_at_ns < kMixGone || now <= q->clock_ns) {
        q->clock_ns = now;
        return;
    }
    const uint64_t frames = (uint64_t)((unsigned __int128)(now - q->clock_ns) * (uint64_t)q->rate / 1000000000u);
    if (!frames) return;
    const uint64_t start = read_pos(q), avail = (ld(&q->wr) - start) / q->frame;
    st(&q->rd, start + (frames < avail ? frames : avail) * q->frame);
    q->clock_ns += (uint64_t)((unsigned __int128)frames * 1000000000u / (uint64_t)q->rate);
}

}  // namespace

int audio_port_init() {
    // The runtime owns the process's signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void audio_port_quit() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

const char* audio_port_error() { return SDL_GetError(); }

AudioPort* audio_port_open(int rate, int channels, int format, AudioPortFill fill, void* user) {
    AudioPort* p = (AudioPort*)calloc(1, sizeof *p);
    if (!p) {
        SDL_SetError("out of memory");
        return nullptr;
    }
    p->fill = fill;
    p->user = user;
    SDL_AudioSpec want = {}, have = {};
    want.freq = rate;
    want.format = format == AUDIO_PORT_F32 ? AUDIO_F32SYS : AUDIO_S16LSB;
    want.channels = (Uint8)channels;
    want.samples = 512;
    want.callback = port_callback;
    want.userdata = p;
    // No allowed changes: SDL converts to whatever the device wants.
    p->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!p->id) {
        free(p);
        return nullptr;
    }
    char* name = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
        snprintf(p->name, sizeof p->name, "%s", name);
        SDL_free(name);
    } else if (SDL_GetNumAudioDevices(0) > 0 && SDL_GetAudioDeviceName(0, 0)) {
        snprintf(p->name, sizeof p->name, "%s", SDL_GetAudioDeviceName(0, 0));
    } else {
        snprintf(p->name, sizeof p->name, "?");
    }
    return p;
}

int audio_port_resume(AudioPort* p) {
    if (!p) return 0;
    SDL_PauseAudioDevice(p->id, 0);
    return SDL_GetAudioDeviceStatus(p->id) == SDL_AUDIO_PLAYING;
}

int audio_port_pause(AudioPort* p) {
    if (!p) return 0;
    SDL_PauseAudioDevice(p->id, 1);
    return 1;
}

const char* audio_port_name(const AudioPort* p) { return p && p->name[0] ? p->name : "?"; }

void audio_port_close(AudioPort* p) {
    if (!p) return;
    SDL_CloseAudioDevice(p->id);
    free(p);
}

// ---------------------------------------------------------------------------------------------
// Queue

AudioQueue* audio_queue_open(int rate, int channels) {
    // About five seconds at 48000 Hz, whatever the channel count.
    AudioQueue* q = queue_new(channels, 1u << 18);
    if (!q) return nullptr;
    q->port = audio_port_open(rate, channels, AUDIO_PORT_S16, audio_queue_fill, q);
    if (!q->port) {
        free(q->ring);
        free(q);
        return nullptr;
    }
    return q;
}

AudioQueue* audio_queue_test_new(int channels, uint64_t capacity) {
    return queue_new(channels, capacity / (2u * (uint32_t)channels));
}

AudioQueue* audio_queue_open_mixed(int rate, int channels) {
    if (rate <= 0) return nullptr;
    AudioQueue* q = queue_new(channels, 1u << 18);
    if (!q) return nullptr;
    q->mixed = 1;
    q->rate = rate;
    plat_mutex_lock(&g_mixed_lock);
    q->clock_ns = plat_now_ns();
    q->next = g_mixed;
    g_mixed = q;
    plat_mutex_unlock(&g_mixed_lock);
    return q;
}

void audio_queue_mix(float* out, int frames, int rate, float gain) {
    if (frames <= 0 || rate <= 0) return;
    plat_mutex_lock(&g_mixed_lock);
    g_mixed_at_ns = plat_now_ns();
    for (AudioQueue* q = g_mixed; q; q = q->next) {
        q->clock_ns = g_mixed_at_ns;
        if (!__atomic_load_n(&q->running, __ATOMIC_ACQUIRE)) continue;
        mix_one(q, out, frames, rate, gain);
        if (q->hook) q->hook(q->hook_user);
    }
    plat_mutex_unlock(&g_mixed_lock);
}

void audio_queue_tick(AudioQueue* q) {
    if (!q || !q->mixed) return;
    plat_mutex_lock(&g_mixed_lock);
    clock_drain(q, plat_now_ns());
    plat_mutex_unlock(&g_mixed_lock);
}

void audio_queue_on_pull(AudioQueue* q, void (*hook)(void*), void* user) {
    if (q->port) SDL_LockAudioDevice(q->port->id);
    if (q->mixed) plat_mutex_lock(&g_mixed_lock);
    q->hook = hook;
    q->hook_user = user;
    if (q->mixed) plat_mutex_unlock(&g_mixed_lock);
    if (q->port) SDL_UnlockAudioDevice(q->port->id);
}

uint64_t audio_queue_put(AudioQueue* q, const void* data, uint64_t bytes) {
    // Room counts from rd, not from a clear: the device may still be copying cleared bytes.
    uint64_t wr = q->wr, room = q->cap - (wr - ld(&q->rd));
    uint64_t n = bytes < room ? bytes : room;
    n -= n % q->frame;
    uint64_t at = wr % q->cap, first = q->cap - at < n ? q->cap - at : n;
    memcpy(q->ring + at, data, first);
    memcpy(q->ring, (const uint8_t*)data + first, n - first);
    st(&q->wr, wr + n);
    return n;
}

int64_t audio_queue_queued(const AudioQueue* q) {
    uint64_t wr = ld(&q->wr), r = read_pos(q);
    return r > wr ? 0 : (int64_t)(wr - r);
}

uint64_t audio_queue_consumed(const AudioQueue* q) { return read_pos(q); }

void audio_queue_clear(AudioQueue* q) { st(&q->clear_to, ld(&q->wr)); }

void audio_queue_gain(AudioQueue* q, float gain) {
    uint32_t b;
    memcpy(&b, &gain, 4);
    __atomic_store_n(&q->gain_bits, b, __ATOMIC_RELAXED);
}

int audio_queue_resume(AudioQueue* q) {
    if (!q->mixed) return audio_port_resume(q->port);
    plat_mutex_lock(&g_mixed_lock);
    q->clock_ns = plat_now_ns();
    __atomic_store_n(&q->running, 1, __ATOMIC_RELEASE);
    plat_mutex_unlock(&g_mixed_lock);
    return 1;
}

int audio_queue_pause(AudioQueue* q) {
    if (!q->mixed) return audio_port_pause(q->port);
    plat_mutex_lock(&g_mixed_lock);
    clock_drain(q, plat_now_ns());
    __atomic_store_n(&q->running, 0, __ATOMIC_RELEASE);
    plat_mutex_unlock(&g_mixed_lock);
    return 1;
}

void audio_queue_close(AudioQueue* q) {
    if (!q) return;
    if (q->mixed) {
        plat_mutex_lock(&g_mixed_lock);
        for (AudioQueue** p = &g_mixed; *p; p = &(*p)->next)
            if (*p == q) {
                *p = q->next;
                break;
            }
        plat_mutex_unlock(&g_mixed_lock);
    }
    audio_port_close(q->port);
    free(q->ring);
    free(q);
}

void audio_queue_fill(void* queue, uint8_t* out, int bytes) {
    AudioQueue* q = (AudioQueue*)queue;
    uint64_t want = bytes > 0 ? (uint64_t)bytes : 0;
    want -= want % q->frame;
    uint64_t start = read_pos(q), avail = ld(&q->wr) - start;
    uint64_t n = avail < want ? avail : want;
    copy_out(q, start, out, n);
    const float gain = gain_of(q);
    if (gain != 1.0f) {
        for (uint64_t i = 0; i + 1 < n; i += 2) {
            int16_t s;
            memcpy(&s, out + i, 2);
            float y = (float)s * gain;
            int16_t v = !(y == y) ? 0 : y >= 32767.0f ? 32767 : y <= -32768.0f ? -32768 : (int16_t)y;
            memcpy(out + i, &v, 2);
        }
    }
    memset(out + n, 0, (size_t)bytes - n);
    st(&q->rd, start + n);
    if (q->hook) q->hook(q->hook_user);
}
