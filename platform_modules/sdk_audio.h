// The sdk audio-renderer client's record of the update exchange, which the plt_ layer's renderer
// configuration builds on: the update input, output and performance buffers in the configuration's
// work buffer, and the elapsed frames of the last update.
#pragma once

#include <cstdint>

struct SdkAudioConfig {
    uint64_t in, out, perf;
    uint32_t in_size;    // room of the input buffer: every section, and a channel record per voice channel
    uint32_t out_size;
    uint64_t elapsed_frames;
};
static_assert(sizeof(SdkAudioConfig) == 40);
