// Sound files: the header's checks against the input's size; for a format-8 file each channel's
// 96-byte ADPCM header parsed into its information block over the data the loader would give it,
// and the regions a player queues from that block; for a streamed file its stream header's checks
// and where its data ends.
#include <cstring>

#include "game/sound/sound.h"
#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    if (size < sizeof(SoundFileHeader)) return 0;
    SoundFileHeader h;
    memcpy(&h, data, sizeof h);
    if (!gsys_sound_file_valid(h, size, "fuzz")) return 0;
    if (h.format == kSoundMemory) {
        const int64_t n = gsys_sound_channel_size(h);
        const uint32_t channels = h.stereo ? 2 : 1;
        uint64_t at = kSoundFileHeader;
        for (uint32_t c = 0; c < channels; c++) {
            uint8_t* header = fuzz_game::copy(data + at, kSoundChannelHeader);
            uint8_t info[kSoundChannelInfo];
            if (plt_audio_parse_channel_header(info, header, kSoundChannelHeader, (uint64_t)n)) {
                uint32_t count, loop_start, loop_end;
                memcpy(&count, info + 72, 4);
                memcpy(&loop_start, info + 84, 4);
                memcpy(&loop_end, info + 88, 4);
                // What a player relies on: at least two samples, a loop inside them, all in the data.
                if (count < 2 || loop_start > loop_end || loop_end > count || ((uint64_t)count + 13) / 14 * 8 > (uint64_t)n)
                    __builtin_trap();
            }
            free(header);
            at += kSoundChannelHeader + (uint64_t)n;
        }
    } else if (h.format == kSoundStreamed && h.body_size >= kSoundStreamHeader) {
        uint8_t* sh = fuzz_game::copy(data + kSoundFileHeader, kSoundStreamHeader);
        gsys_stream_header_valid(sh);
        if (gsys_stream_data_end(sh, size, "fuzz") > size) __builtin_trap();
        free(sh);
    }
    return 0;
}
