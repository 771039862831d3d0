// Host audio devices over SDL2's callback audio: a pull device that a callback fills, and a queue of
// 16-bit frames on its own device with a consumed counter.
#pragma once

#include <cstdint>

// The audio subsystem; init is counted, so every successful init needs one quit.
int audio_port_init();
void audio_port_quit();
const char* audio_port_error();

enum { AUDIO_PORT_F32 = 1, AUDIO_PORT_S16 = 2 };

// Fills exactly bytes of interleaved samples; runs on the device's thread.
typedef void (*AudioPortFill)(void* user, uint8_t* out, int bytes);

struct AudioPort;
// Opens the default playback device, paused; null on failure (audio_port_error tells why).
AudioPort* audio_port_open(int rate, int channels, int format, AudioPortFill fill, void* user);
int audio_port_resume(AudioPort* p);
int audio_port_pause(AudioPort* p);
// The device's name, "?" when the host does not tell.
const char* audio_port_name(const AudioPort* p);
// Stops the device (no fill runs after this returns) and frees it.
void audio_port_close(AudioPort* p);

// A queue of interleaved signed 16-bit frames that its device drains. The device thread calls the
// pull hook after each time it took data.
struct AudioQueue;
AudioQueue* audio_queue_open(int rate, int channels);
void audio_queue_on_pull(AudioQueue* q, void (*hook)(void* user), void* user);
// Queues whole frames; returns the bytes queued (fewer when the queue is full).
uint64_t audio_queue_put(AudioQueue* q, const void* data, uint64_t bytes);
// Bytes queued and not yet taken by the device.
int64_t audio_queue_queued(const AudioQueue* q);
// Bytes the device has taken since open (cleared data counts as taken).
uint64_t audio_queue_consumed(const AudioQueue* q);
void audio_queue_clear(AudioQueue* q);
// Gain for the data the device takes from now on.
void audio_queue_gain(AudioQueue* q, float gain);
int audio_queue_resume(AudioQueue* q);
int audio_queue_pause(AudioQueue* q);
void audio_queue_close(AudioQueue* q);
// The device side of a queue: fills bytes from it, silence where it runs dry (tests call it directly).
void audio_queue_fill(void* queue, uint8_t* out, int bytes);
// Tests: a queue without a device (its data moves only through audio_queue_fill).
AudioQueue* audio_queue_test_new(int channels, uint64_t capacity);

// A queue without a device of its own, paused, whose frames at rate the renderers' output mixes in
// (audio_queue_mix): its pull hook runs after each mix. While no renderer has mixed for a tenth of
// a second, a started queue is drained at its rate by the host clock instead, as far as its
// position is asked (audio_queue_tick).
AudioQueue* audio_queue_open_mixed(int rate, int channels);
// The renderer's output: adds the next frames of every started mixed queue, resampled to rate, to
// out (interleaved stereo float), at gain times each queue's own.
void audio_queue_mix(float* out, int frames, int rate, float gain);
// Brings a mixed queue's position up to the host clock while no renderer mixes it; nothing for a
// queue with a device.
void audio_queue_tick(AudioQueue* q);
