// Sound file builders for the tests and the fixture data: synthetic tones, 4-bit ADPCM channels
// (8-byte frames of 14 samples with a 96-byte big-endian channel header) in format-8 files, and
// streamed format-9 files of fixed-size Opus blocks encoded with libopus. Header-only; written
// apart from the game's readers.
#pragma once

#include <opus.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sound_build {

inline void put_le(std::string& s, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + i] = (char)(v >> (8 * i));
}
inline void put_be(std::string& s, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + i] = (char)(v >> (8 * (bytes - 1 - i)));
}

// A sine of amplitude amp (of full scale) at hz, n samples at rate.
inline std::vector<int16_t> tone(size_t n, double hz, double amp, int rate) {
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; i++) out[i] = (int16_t)std::lround(amp * 32767.0 * std::sin(2 * M_PI * hz * (double)i / rate));
    return out;
}

// The 24-byte sound file header.
inline std::string file_header(uint32_t format, uint32_t body, uint16_t rate, bool stereo, uint32_t count,
                               uint32_t loop_start, uint32_t loop_end) {
    std::string h(24, '\0');
    put_le(h, 0, format, 4);
    put_le(h, 4, body, 4);
    put_le(h, 8, rate, 2);
    h[10] = stereo ? 1 : 0;
    put_le(h, 12, count, 4);
    put_le(h, 16, loop_start, 4);
    put_le(h, 20, loop_end, 4);
    return h;
}

// ---------------------------------------------------------------------------------------------
// ADPCM

struct AdpcmChannel {
    std::string header;   // 96 bytes
    std::string data;     // 8 bytes per 14 samples
    std::vector<int16_t> decoded;   // what a decoder gives back for every sample
};

inline const int16_t kCoefs[16] = {0, 0, 2048, 0, 4096, -2048, 3584, -1536, 3072, -1024, 4000, -2000, 3900, -1950, 1024, 0};

inline int16_t adpcm_predict(int n, int scale, int c1, int c2, int h1, int h2) {
    int64_t p = ((int64_t)n * ((int64_t)1 << scale) * 2048 + (int64_t)c1 * h1 + (int64_t)c2 * h2 + 1024) >> 11;
    return (int16_t)(p < -32768 ? -32768 : p > 32767 ? 32767 : p);
}

// Nibble address of sample i: two header nibbles start every frame.
inline uint32_t nibble_of(uint32_t i) { return i / 14 * 16 + 2 + i % 14; }

// Encodes every frame with the pair and scale of least squared error. loop_end is exclusive.
inline AdpcmChannel adpcm_encode(const std::vector<int16_t>& pcm, int rate, bool loop, uint32_t loop_start,
                                 uint32_t loop_end) {
    AdpcmChannel c;
    const size_t frames = (pcm.size() + 13) / 14;
    c.data.assign(frames * 8, '\0');
    c.decoded.resize(frames * 14);
    int h1 = 0, h2 = 0;
    for (size_t f = 0; f < frames; f++) {
        double best = -1;
        for (int pair = 0; pair < 8; pair++)
            for (int scale = 0; scale < 12; scale++) {
                int a = h1, b = h2;
                double err = 0;
                uint8_t bytes[8] = {(uint8_t)(pair << 4 | scale)};
                int16_t out[14];
                for (int k = 0; k < 14; k++) {
                    const size_t i = f * 14 + k;
                    const int x = i < pcm.size() ? pcm[i] : 0;
                    const int64_t base = ((int64_t)kCoefs[2 * pair] * a + (int64_t)kCoefs[2 * pair + 1] * b + 1024) >> 11;
                    long n = std::lround((double)(x - base) / (double)(1 << scale));
                    n = n < -8 ? -8 : n > 7 ? 7 : n;
                    const int16_t y = adpcm_predict((int)n, scale, kCoefs[2 * pair], kCoefs[2 * pair + 1], a, b);
                    err += (double)(x - y) * (x - y);
                    bytes[1 + k / 2] |= (uint8_t)((n & 15) << (k & 1 ? 0 : 4));
                    out[k] = y;
                    b = a;
                    a = y;
                }
                if (best >= 0 && err >= best) continue;
                best = err;
                memcpy(&c.data[f * 8], bytes, 8);
                memcpy(&c.decoded[f * 14], out, sizeof out);
            }
        h1 = c.decoded[f * 14 + 13];
        h2 = c.decoded[f * 14 + 12];
    }
    // The decoder's context at the loop start: the frame's header byte and the two samples before.
    const uint8_t loop_ps = loop ? (uint8_t)c.data[loop_start / 14 * 8] : 0;
    const int16_t loop_h1 = loop && loop_start >= 1 ? c.decoded[loop_start - 1] : 0;
    const int16_t loop_h2 = loop && loop_start >= 2 ? c.decoded[loop_start - 2] : 0;
    c.header.assign(96, '\0');
    put_be(c.header, 0, pcm.size(), 4);
    put_be(c.header, 4, frames * 16, 4);
    put_be(c.header, 8, (uint32_t)rate, 4);
    put_be(c.header, 12, loop ? 1 : 0, 2);
    put_be(c.header, 16, loop ? nibble_of(loop_start) : 2, 4);
    put_be(c.header, 20, loop ? nibble_of(loop_end - 1) : 0, 4);
    put_be(c.header, 24, 2, 4);
    for (int i = 0; i < 16; i++) put_be(c.header, 28 + 2 * i, (uint16_t)kCoefs[i], 2);
    put_be(c.header, 62, (uint8_t)c.data[0], 2);
    put_be(c.header, 68, loop_ps, 2);
    put_be(c.header, 70, (uint16_t)loop_h1, 2);
    put_be(c.header, 72, (uint16_t)loop_h2, 2);
    return c;
}

// A format-8 file of one or two channels of equal length; loop_end exclusive, 0 for no loop.
inline std::string adpcm_file(const std::vector<std::vector<int16_t>>& channels, int rate, uint32_t loop_start = 0,
                              uint32_t loop_end = 0) {
    const bool loop = loop_end != 0;
    std::string body;
    size_t size = 0;
    std::vector<AdpcmChannel> enc;
    for (const auto& pcm : channels) {
        enc.push_back(adpcm_encode(pcm, rate, loop, loop_start, loop_end));
        size = std::max(size, enc.back().data.size());
    }
    for (AdpcmChannel& c : enc) {
        c.data.resize(size, '\0');
        body += c.header + c.data;
    }
    return file_header(8, (uint32_t)body.size(), (uint16_t)rate, channels.size() == 2, (uint32_t)channels[0].size(),
                       loop_start, loop_end) +
           body;
}

// ---------------------------------------------------------------------------------------------
// Streamed Opus

struct OpusStream {
    std::string file;     // header, stream header, blocks
    uint32_t block = 0;   // bytes of one block
    uint32_t frames = 0;  // frames of one block
};

// Interleaved pcm of channels at 48000 Hz in 20 ms blocks at a constant bit rate; the count and
// loop words of the file header as given.
inline OpusStream opus_file(const std::vector<int16_t>& pcm, int channels, uint32_t count, uint32_t loop_start,
                            uint32_t loop_end, int bitrate = 64000) {
    OpusStream s;
    int err = 0;
    OpusEncoder* e = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &err);
    if (!e) return s;
    opus_encoder_ctl(e, OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(e, OPUS_SET_VBR(0));
    s.frames = 960;
    const size_t total = pcm.size() / (size_t)channels;
    std::string data;
    std::vector<int16_t> frame(960 * (size_t)channels);
    for (size_t at = 0; at < total; at += 960) {
        for (size_t i = 0; i < frame.size(); i++) {
            const size_t j = at * (size_t)channels + i;
            frame[i] = j < pcm.size() ? pcm[j] : 0;
        }
        unsigned char packet[1500];
        const int n = opus_encode(e, frame.data(), 960, packet, sizeof packet);
        if (n <= 0) break;
        opus_uint32 range = 0;
        opus_encoder_ctl(e, OPUS_GET_FINAL_RANGE(&range));
        std::string b(8, '\0');
        put_be(b, 0, (uint32_t)n, 4);
        put_be(b, 4, range, 4);
        b.append((const char*)packet, (size_t)n);
        if (!s.block) s.block = (uint32_t)b.size();
        data += b;
    }
    opus_encoder_destroy(e);
    std::string sh(40, '\0');
    sh[9] = (char)channels;
    put_le(sh, 12, 48000, 4);
    put_le(sh, 36, data.size(), 4);
    s.file = file_header(9, (uint32_t)(sh.size() + data.size()), 48000, channels == 2, count, loop_start, loop_end) +
             sh + data;
    return s;
}

}  // namespace sound_build
