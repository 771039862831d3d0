// nn::audio audio output: the game's 16-bit PCM buffers at 48000 Hz mixed into the audio renderer's
// output when a renderer runs (as a movie's sound is), else played on a host device of their own,
// or consumed at that rate by the host clock when there is no device. A buffer is released once
// what plays it has taken its samples.
#include <cmath>
#include <cstring>

#include "runtime/audio/audio_port.h"
#include "runtime/audio/audren.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"

namespace {

constexpr int kOuts = 8, kQueue = 64, kRate = 48000;
// The game gets these numbers unchanged from GetAudioOutState, so they cannot be renumbered.
constexpr uint32_t STATE_STARTED = 0, STATE_STOPPED = 1;

// A waiting buffer: its address in the game and the output's byte total once it was appended. It
// can be released when consumed() reaches end. Two stereo buffers of 960 frames end at 3840 and
// 7680; at 4000 consumed bytes only the first is done.
struct Queued {
    uint64_t buf;
    uint64_t end;
};

// One output, open while guest is not 0. appended and consumed_at_stop are running byte counts;
// without a stream, consumed() adds the time since start_ns to consumed_at_stop. Slots stay at
// fixed addresses because device_pull is given a pointer to one.
struct AudioOutSlot {
    uint64_t guest;
    uint64_t event;
    uint32_t channels;
    uint32_t state;
    float volume;
    AudioQueue* stream;
    uint64_t appended;
    uint64_t consumed_at_stop;
    uint64_t start_ns;
    Queued q[kQueue];
    int nq;
};

AudioOutSlot outs[kOuts];
PlatMutex lock;
int sdl_ready;   // 0 not tried, 1 up, 2 failed
int stats_count;
int stats_peak;

uint64_t frame_bytes(const AudioOutSlot& s) { return 2ull * s.channels; }

// Bytes played so far, the measure by which buffers are released. A stopped output reports the
// stored count. With a queue it is what was appended less what the queue still holds, or the
// stored count if the queue's figure is negative or above appended.
uint64_t consumed(const AudioOutSlot& s) {
    if (s.state == STATE_STOPPED) return s.consumed_at_stop;
    if (s.stream) {
        audio_queue_tick(s.stream);
        int64_t q = audio_queue_queued(s.stream);
        return q < 0 || (uint64_t)q > s.appended ? s.consumed_at_stop : s.appended - (uint64_t)q;
    }
    // Without a device the host clock plays: 10 ms give 480 frames, 1920 bytes in stereo. The
    // product is 128 bits wide because ns * 48000 passes 64 bits after about 4.4 days. The cap
    // keeps the count from running ahead of what was appended.
    const uint64_t ns = plat_now_ns() - s.start_ns;
    const uint64_t frames = (uint64_t)((unsigned __int128)ns * kRate / 1000000000u);
    const uint64_t timed = s.consumed_at_stop + frame_bytes(s) * frames;
    return timed < s.appended ? timed : s.appended;
}

AudioOutSlot* find(uint64_t guest) {
    for (AudioOutSlot& s : outs)
        if (guest && s.guest == guest) return &s;
    return nullptr;
}

AudioOutSlot* need(Cpu* c, const char* op) {
    AudioOutSlot* s = find(c->x[0]);
    if (!s) rt_fatal("nn::audio::%s(%#llx): not an open AudioOut", op, (unsigned long long)c->x[0]);
    return s;
}

// Under the exclusive lock.
void audio_stats(const uint8_t* data, uint64_t bytes) {
    for (uint64_t i = 0; i + 1 < bytes; i += 2) {
        int16_t v;
        memcpy(&v, data + i, 2);
        int a = v < 0 ? -(int)v : v;
        if (a > stats_peak) stats_peak = a;
    }
    stats_count++;
    if (stats_count <= 3 || stats_count % 200 == 0) {
        double db = stats_peak ? 20.0 * std::log10(stats_peak / 32768.0) : -999.0;
        rt_log("audout: %d buffers appended, peak so far %.1f dBFS", stats_count, db);
        // The peak starts over after each line, so a line covers the buffers since the one before.
        stats_peak = 0;
    }
}

void device_pull(void* user) {
    AudioOutSlot* s = (AudioOutSlot*)user;
    // Does not wait for the lock: if a change is under way, the check is left to a later pull. The
    // event is signalled after unlocking, so that a woken thread does not find the lock still held
    // here.
    if (!plat_mutex_trylock_shared(&lock)) return;
    uint64_t ev = s->guest && s->event && s->nq > 0 && consumed(*s) >= s->q[0].end ? s->event : 0;
    plat_mutex_unlock_shared(&lock);
    if (ev) kern_signal_system_event(ev);
}

void open_out(Cpu* c, uint64_t out, uint64_t event, uint64_t param) {
    uint32_t channels = 2;
    // The parameter holds a 4-byte rate and a 2-byte channel count. Another rate is only logged,
    // and 0 channels means 2.
    if (param) {
        if (!audio_guest_range(param, 6, 0)) rt_fatal("audout: AudioOutParameter at %#llx", (unsigned long long)param);
        int32_t rate;
        uint16_t ch;
        memcpy(&rate, (const void*)param, 4);
        memcpy(&ch, (const void*)(param + 4), 2);
        if (rate != 0 && rate != kRate) rt_log("audout: the game asked for %d Hz; the output runs at %d Hz", rate, kRate);
        if (ch != 0 && ch != 1 && ch != 2 && ch != 6) rt_fatal("audout: %u channels", (unsigned)ch);
        channels = ch ? ch : 2;
    }
    if (event) kern_bind_system_event(c, event, 1);
    plat_mutex_lock(&lock);
    // Opening an address that is open already reuses its slot; the former queue is kept in old and
    // closed after the lock is released.
    AudioOutSlot* s = find(out);
    for (int i = 0; !s && i < kOuts; i++)
        if (!outs[i].guest) s = &outs[i];
    if (!s) rt_fatal("audout: more than %d AudioOuts open", kOuts);
    const bool mixed = audren_renderers_live() > 0;
    // The host's audio is brought up only when an output needs a device of its own, and a failed
    // try is not repeated.
    if (!mixed && !sdl_ready) sdl_ready = audio_port_init() ? 1 : 2;
    AudioQueue* old = s->stream;
    memset(s, 0, sizeof *s);
    s->guest = out;
    s->event = event;
    s->channels = channels;
    s->state = STATE_STOPPED;
    s->volume = 1.0f;
    if (mixed)
        s->stream = audio_queue_open_mixed(kRate, (int)channels);
    else if (sdl_ready == 1)
        s->stream = audio_queue_open(kRate, (int)channels);
    if (s->stream) audio_queue_on_pull(s->stream, device_pull, s);
    const bool device = s->stream != nullptr;
    plat_mutex_unlock(&lock);
    audio_queue_close(old);
    rt_log("audout: opened %#llx, %u channels at %d Hz, %s", (unsigned long long)out, channels, kRate,
           mixed    ? "into the audio renderer's output"
           : device ? "on the default device"
                    : "without a device (timed)");
}

void ov_open_default(Cpu* c) {
    open_out(c, c->x[0], 0, c->x[1]);
    c->x[0] = 0;
}
void ov_open_default_event(Cpu* c) {
    open_out(c, c->x[0], c->x[1], c->x[2]);
    c->x[0] = 0;
}
// The device name in x1 is not used; the parameter follows it. With an event the order is event,
// name, parameter.
void ov_open_named(Cpu* c) {
    open_out(c, c->x[0], 0, c->x[2]);
    c->x[0] = 0;
}
void ov_open_named_event(Cpu* c) {
    open_out(c, c->x[0], c->x[1], c->x[3]);
    c->x[0] = 0;
}

void ov_close(Cpu* c) {
    plat_mutex_lock(&lock);
    AudioOutSlot* s = need(c, "CloseAudioOut");
    AudioQueue* stream = s->stream;
    // The slot is emptied under the lock, so device_pull finds nothing in it, and the queue is
    // closed afterwards. Buffers still waiting are forgotten, not released.
    memset(s, 0, sizeof *s);
    plat_mutex_unlock(&lock);
    audio_queue_close(stream);
}

void ov_start(Cpu* c) {
    plat_mutex_lock(&lock);
    AudioOutSlot* s = need(c, "StartAudioOut");
    // Starting a started output changes nothing, so its clock keeps running from the earlier
    // start.
    if (s->state == STATE_STOPPED) {
        s->state = STATE_STARTED;
        s->start_ns = plat_now_ns();
        if (s->stream) audio_queue_resume(s->stream);
    }
    plat_mutex_unlock(&lock);
    c->x[0] = 0;
}

void ov_stop(Cpu* c) {
    plat_mutex_lock(&lock);
    AudioOutSlot* s = need(c, "StopAudioOut");
    uint64_t played = 0, appended = 0;
    const bool was_started = s->state == STATE_STARTED;
    if (was_started) {
        // Read before the state changes: for a stopped output consumed() gives back this very
        // field.
        s->consumed_at_stop = consumed(*s);
        s->state = STATE_STOPPED;
        if (s->stream) audio_queue_pause(s->stream);
        played = s->consumed_at_stop, appended = s->appended;
    }
    plat_mutex_unlock(&lock);
    // What a stop leaves in the queue is never played.
    if (was_started)
        rt_log("audout: stopped %#llx, %llu of the %llu bytes appended unplayed", (unsigned long long)c->x[0],
               (unsigned long long)(appended - played), (unsigned long long)appended);
}

void ov_append(Cpu* c) {
    const uint64_t buf = c->x[1];
    if (!buf) rt_fatal("nn::audio::AppendAudioOutBuffer: null buffer");
    if (!audio_guest_range(buf, 32, 0)) rt_fatal("nn::audio::AppendAudioOutBuffer: buffer %#llx", (unsigned long long)buf);
    uint64_t data, size;
    memcpy(&data, (const void*)(buf + 8), 8);
    memcpy(&size, (const void*)(buf + 24), 8);
    plat_mutex_lock(&lock);
    AudioOutSlot* s = need(c, "AppendAudioOutBuffer");
    if (s->nq == kQueue) {
        plat_mutex_unlock(&lock);
        c->x[0] = 0;
        return;
    }
    // On the host clock, an output that ran dry plays what comes next from now on, as a device
    // does: the time it stood empty is not played at once.
    if (!s->stream && s->state == STATE_STARTED && consumed(*s) >= s->appended) {
        // If 3840 stereo bytes were done a second ago, the old start time would count a new buffer
        // of that size as played on arrival; the new base makes it last its 20 ms.
        s->consumed_at_stop = s->appended;
        s->start_ns = plat_now_ns();
    }
    // Samples outside guest memory are not played; the buffer still goes through the queue.
    uint64_t whole = audio_guest_range(data, size, 0) ? size - size % frame_bytes(*s) : 0;
    // whole is cut to full frames: 1027 bytes in stereo become 1024. A part frame would shift the
    // channels of what follows.
    if (whole > 0) {
        if (audio_stats_on()) audio_stats((const uint8_t*)data, whole);
        if (s->stream) {
            // The volume reaches the queue here, so a change is passed on with the next buffer
            // that has samples.
            audio_queue_gain(s->stream, s->volume);
            audio_queue_put(s->stream, (const void*)data, whole);
        }
    }
    // The end is the total after this buffer. With no playable samples it equals the total before,
    // so the buffer becomes due together with its predecessor and the order holds.
    s->appended += whole;
    s->q[s->nq++] = {buf, s->appended};
    plat_mutex_unlock(&lock);
    c->x[0] = 1;
}

void ov_released(Cpu* c) {
    plat_mutex_lock(&lock);
    AudioOutSlot* s = need(c, "GetReleasedAudioOutBuffer");
    uint64_t r = 0;
    // Gives back the oldest buffer, one a call, or 0 while it is not done, so buffers return in
    // the order they were appended.
    if (s->nq > 0 && consumed(*s) >= s->q[0].end) {
        r = s->q[0].buf;
        memmove(s->q, s->q + 1, (size_t)(s->nq - 1) * sizeof s->q[0]);
        s->nq--;
    }
    plat_mutex_unlock(&lock);
    c->x[0] = r;
}

void ov_contains(Cpu* c) {
    plat_mutex_lock_shared(&lock);
    AudioOutSlot* s = need(c, "ContainsAudioOutBuffer");
    uint64_t r = 0;
    for (int i = 0; i < s->nq && !r; i++) r = s->q[i].buf == c->x[1];
    plat_mutex_unlock_shared(&lock);
    c->x[0] = r;
}

void ov_flush(Cpu* c) {
    plat_mutex_lock(&lock);
    AudioOutSlot* s = need(c, "FlushAudioOutBuffers");
    if (s->stream) audio_queue_clear(s->stream);
    // The dropped samples count as consumed, and an end of 0 makes the waiting buffers due at
    // once. They stay queued until the game fetches them one by one with
    // GetReleasedAudioOutBuffer.
    s->consumed_at_stop = s->appended;
    s->start_ns = plat_now_ns();
    for (int i = 0; i < s->nq; i++) s->q[i].end = 0;
    plat_mutex_unlock(&lock);
    c->x[0] = 1;
}

// Queries under the shared lock.
template <class F>
void query(Cpu* c, const char* op, F f) {
    // f runs under the lock and should return a plain value, not a pointer into the slot.
    plat_mutex_lock_shared(&lock);
    uint64_t r = f(*need(c, op));
    plat_mutex_unlock_shared(&lock);
    c->x[0] = r;
}

void ov_state(Cpu* c) {
    query(c, "GetAudioOutState", [](const AudioOutSlot& s) { return (uint64_t)s.state; });
}
void ov_channels(Cpu* c) {
    query(c, "GetAudioOutChannelCount", [](const AudioOutSlot& s) { return (uint64_t)s.channels; });
}
void ov_buffer_count(Cpu* c) {
    query(c, "GetAudioOutBufferCount", [](const AudioOutSlot& s) { return (uint64_t)s.nq; });
}
void ov_played(Cpu* c) {
    query(c, "GetAudioOutPlayedSampleCount", [](const AudioOutSlot& s) { return consumed(s) / frame_bytes(s); });
}
void ov_rate(Cpu* c) {
    need(c, "GetAudioOutSampleRate");
    c->x[0] = kRate;
}
void ov_format(Cpu* c) {
    need(c, "GetAudioOutSampleFormat");
    c->x[0] = 2;
}

void ov_get_volume(Cpu* c) {
    plat_mutex_lock_shared(&lock);
    float v = need(c, "GetAudioOutVolume")->volume;
    plat_mutex_unlock_shared(&lock);
    // The float goes back as its bit pattern in the low 32 bits of v0; a plain assignment would
    // convert its value to an integer.
    uint32_t b;
    memcpy(&b, &v, 4);
    c->v[0] = b;
}

void ov_set_volume(Cpu* c) {
    uint32_t b = (uint32_t)c->v[0];
    float v;
    memcpy(&v, &b, 4);
    plat_mutex_lock(&lock);
    need(c, "SetAudioOutVolume")->volume = v;
    plat_mutex_unlock(&lock);
}

void ov_device_name(Cpu* c) {
    const uint64_t p = c->x[0];
    // An address that is null or fails the range check is passed over, and the result is still 0.
    // Clearing all 256 bytes first leaves zeros after the name.
    if (p && audio_guest_range(p, 256, 1)) {
        mem_thaw(p, 256);
        memset((void*)p, 0, 256);
        memcpy((void*)p, AUDIO_DEVICE_NAME, sizeof AUDIO_DEVICE_NAME);
    }
    c->x[0] = 0;
}

void ov_device_channels(Cpu* c) { c->x[0] = 2; }

void ov_device_notification(Cpu* c) {
    kern_bind_system_event(c, c->x[0], 1);
    c->x[0] = 0;
}

}  // namespace

// The keys are mangled C++ names, parameter types included, so the overloads of one function get
// separate handlers, each reading the registers its own parameter list implies.
QUIL_OVERRIDE("_ZN2nn5audio19OpenDefaultAudioOutEPNS0_8AudioOutERKNS0_17AudioOutParameterE", ov_open_default);
QUIL_OVERRIDE("_ZN2nn5audio19OpenDefaultAudioOutEPNS0_8AudioOutEPNS_2os11SystemEventERKNS0_17AudioOutParameterE",
              ov_open_default_event);
QUIL_OVERRIDE("_ZN2nn5audio12OpenAudioOutEPNS0_8AudioOutEPKcRKNS0_17AudioOutParameterE", ov_open_named);
QUIL_OVERRIDE("_ZN2nn5audio12OpenAudioOutEPNS0_8AudioOutEPNS_2os11SystemEventEPKcRKNS0_17AudioOutParameterE",
              ov_open_named_event);
QUIL_OVERRIDE("_ZN2nn5audio13CloseAudioOutEPNS0_8AudioOutE", ov_close);
QUIL_OVERRIDE("_ZN2nn5audio13StartAudioOutEPNS0_8AudioOutE", ov_start);
QUIL_OVERRIDE("_ZN2nn5audio12StopAudioOutEPNS0_8AudioOutE", ov_stop);
QUIL_OVERRIDE("_ZN2nn5audio20AppendAudioOutBufferEPNS0_8AudioOutEPNS0_14AudioOutBufferE", ov_append);
QUIL_OVERRIDE("_ZN2nn5audio25GetReleasedAudioOutBufferEPNS0_8AudioOutE", ov_released);
QUIL_OVERRIDE("_ZN2nn5audio22ContainsAudioOutBufferEPKNS0_8AudioOutEPKNS0_14AudioOutBufferE", ov_contains);
QUIL_OVERRIDE("_ZN2nn5audio20FlushAudioOutBuffersEPNS0_8AudioOutE", ov_flush);
QUIL_OVERRIDE("_ZN2nn5audio16GetAudioOutStateEPKNS0_8AudioOutE", ov_state);
QUIL_OVERRIDE("_ZN2nn5audio23GetAudioOutChannelCountEPKNS0_8AudioOutE", ov_channels);
QUIL_OVERRIDE("_ZN2nn5audio21GetAudioOutSampleRateEPKNS0_8AudioOutE", ov_rate);
QUIL_OVERRIDE("_ZN2nn5audio23GetAudioOutSampleFormatEPKNS0_8AudioOutE", ov_format);
QUIL_OVERRIDE("_ZN2nn5audio22GetAudioOutBufferCountEPKNS0_8AudioOutE", ov_buffer_count);
QUIL_OVERRIDE("_ZN2nn5audio28GetAudioOutPlayedSampleCountEPKNS0_8AudioOutE", ov_played);
QUIL_OVERRIDE("_ZN2nn5audio17GetAudioOutVolumeEPKNS0_8AudioOutE", ov_get_volume);
QUIL_OVERRIDE("_ZN2nn5audio17SetAudioOutVolumeEPNS0_8AudioOutEf", ov_set_volume);
QUIL_OVERRIDE("_ZN2nn5audio24GetActiveAudioDeviceNameEPNS0_15AudioDeviceNameE", ov_device_name);
QUIL_OVERRIDE("_ZN2nn5audio30GetActiveAudioOutputDeviceNameEPNS0_15AudioDeviceNameE", ov_device_name);
QUIL_OVERRIDE("_ZN2nn5audio41GetActiveAudioDeviceChannelCountForOutputEv", ov_device_channels);
QUIL_OVERRIDE("_ZN2nn5audio39AcquireAudioDeviceNotificationForOutputEPNS_2os11SystemEventE", ov_device_notification);
