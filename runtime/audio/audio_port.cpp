// Host audio devices on SDL2: the callback device and the 16-bit frame queue with its own ring.
#include "runtime/audio/audio_port.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void audio_queue_on_pull(AudioQueue* q, void (*hook)(void*), void* user) {
    if (q->port) SDL_LockAudioDevice(q->port->id);
    q->hook = hook;
    q->hook_user = user;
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

int audio_queue_resume(AudioQueue* q) { return audio_port_resume(q->port); }

int audio_queue_pause(AudioQueue* q) { return audio_port_pause(q->port); }

void audio_queue_close(AudioQueue* q) {
    if (!q) return;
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
    float gain;
    uint32_t b = __atomic_load_n(&q->gain_bits, __ATOMIC_RELAXED);
    memcpy(&gain, &b, 4);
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
