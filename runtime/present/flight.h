// The flight recorder (flight): one 128-byte record per presented frame in a ring, and on a
// trigger (F8, a slow frame, listed frame numbers) a dump of the last frames to a new folder as
// frames.tsv and 320x180 thumbnails, written by a "flight dump" thread. flight_init,
// flight_frame and flight_on are declared in runtime/present/perf.h.
#pragma once

#include <cstddef>
#include <cstdint>

// What the recorder uses of the input layer: 1 while F8 is held and the game window is in front.
int input_flight_key();

// One frame of the ring.
struct FlightRec {
    uint64_t frame;
    uint64_t t_ns;           // since the first recorded frame
    uint32_t interval_us;
    uint32_t blocked_us[7];  // PERF_PACE .. PERF_ASTC
    uint32_t n[20];          // replay counters, shaders translated, counter differences
};
static_assert(sizeof(FlightRec) == 128, "one record is 128 bytes");

// How many frames after its trigger a dump is taken, for a ring of ring_n records.
int flight_dump_delay(int ring_n);
// The frame numbers of a QUIL_FLIGHT_AT text (at most max).
int flight_parse_frames(const char* text, uint64_t* out, int max);
// The thumbnail encoder: a 320x180 8-bit RGB PNG of an RGBA thumbnail (alpha dropped); 1 when the
// file was written and closed.
int flight_write_png(const char* path, const uint8_t* rgba);

// Tests: the recorder off and forgotten (the ring freed, the trigger state cleared), the F8 key
// read from another source (null: the input layer), and waiting until no dump thread runs.
void flight_test_reset();
void flight_test_key_source(int (*key)());
void flight_test_wait_dumps();
