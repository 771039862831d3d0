// The ADTS frame header as the AAC helper reads it: a frame must start with the sync word, be an
// MPEG AAC frame of a known sampling frequency, and give a frame length that covers its header
// and lies within the bytes received.
#pragma once

#include <cstddef>
#include <cstdint>

struct AdtsHeader {
    int profile;      // audio object type - 1
    int freq_index;   // 0..12
    int channels;     // channel configuration, 0..7
    size_t header;    // 7, or 9 with a CRC
    size_t frame;     // the whole frame, header included
};

// Reads the header of the frame at p (n bytes received); false when it is not a usable frame.
inline bool adts_parse(const uint8_t* p, size_t n, AdtsHeader* h) {
    if (n < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;   // sync word, layer 0
    h->header = (p[1] & 1) ? 7 : 9;
    h->profile = p[2] >> 6;
    h->freq_index = (p[2] >> 2) & 15;
    h->channels = (p[2] & 1) << 2 | p[3] >> 6;
    h->frame = (size_t)(p[3] & 3) << 11 | (size_t)p[4] << 3 | p[5] >> 5;
    return h->freq_index <= 12 && h->frame >= h->header && h->frame <= n;
}
