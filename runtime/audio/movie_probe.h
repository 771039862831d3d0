// --probe-movie's parts that its tests use on their own: the WebM frame index reader and the
// fake guest that stands in for the game's multimedia library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/audio/movie.h"

// One frame of the chosen track: its bytes inside the file and its presentation time.
struct Frame {
    uint32_t off;
    uint32_t size;
    int64_t pts;   // microseconds at the default time-code scale
};

// The frame index of a WebM file's first track (the caller zeroes it and frees f).
struct Track {
    Frame* f;
    int n, cap;
    int w, h;
    char codec[32];
};

// Reads the whole file once; null when all of it was read, else a fixed error text. The frames
// found before an error stay in the track.
const char* demux(const uint8_t* data, size_t size, Track* track);

// The probe's movie::Buffer and movie::MediaData.
struct PBuf {
    uint64_t base;
    uint64_t cap;
    int off;
    int size;
};

struct PMdEntry {
    char key[32];
    int kind;   // 1 a 32-bit integer, 2 a string, 3 a rectangle
    int i;
    int r[4];
    char s[64];
};

struct PMd {
    int n;
    PMdEntry e[32];
};

// Registers the fake guest's functions in the host-function window (before it is sealed) and
// fills a MovieGuest with their addresses: orig[1] and orig[2] are its own destructors, every
// other orig entry is 0.
void movie_fake_guest(MovieGuest* out);
// Calls that reached the fake guest's deleting and complete-object destructors.
int movie_fake_d0();
int movie_fake_d2();
// The integer of a media-data entry of kind 1, else -1.
int md_int(const PMd* md, const char* key);
