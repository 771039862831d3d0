// zstd decompression offload: two of the game's decompression entries are served on the host by
// the zstd library, straight into guest memory. Whatever the host cannot or will not take goes to
// the game's own decoder with the unchanged arguments. Host copies of the game's dictionaries are
// kept, each known by the SHA-256 of its whole content.
#pragma once

#include <cstddef>
#include <cstdint>

struct Cpu;
struct ZSTD_DDict_s;

// Guest addresses whose host functions serve the two entries.
constexpr uint64_t ZSTD_ENTRY_MULTIFRAME = 0xFF0;    // x0 dctx, x1 dst, x2 cap, x3 src, x4 size, x5 dict, x6 dict size, x7 DDict
constexpr uint64_t ZSTD_ENTRY_USING_DDICT = 0xFE0;   // x0 dctx, x1 dst, x2 cap, x3 src, x4 size, x5 DDict
constexpr int ZSTD_DICTS_MAX = 32;
constexpr uint64_t ZSTD_DICT_MAX_BYTES = 64ull << 20;

struct ZstdStats {
    uint64_t calls;       // calls decoded on the host
    uint64_t in;          // source bytes
    uint64_t out;         // decoded bytes
    uint64_t ns;          // host decoding time
    uint64_t guest_ns;    // the game decoder's time in check mode
    uint64_t fallbacks;   // calls given to the game's decoder
    uint64_t inplace;     // calls whose source and destination overlap
    uint64_t away;        // host decodes during which the thread gave its virtual core away
};

// Registers the two entries (runs once, as a static constructor, before the dispatcher is built).
void zstd_register();
void host_multiframe(Cpu* cpu);
void host_using_ddict(Cpu* cpu);

// The host decode of one call; *taken is 0 when the inputs were not taken (the result is then 0).
size_t tracked_decode(Cpu* cpu, uint64_t dst, uint64_t cap, uint64_t src, uint64_t size, uint64_t dict,
                      uint64_t dict_size, uint64_t ddict, int* taken);
// The host dictionary for the guest DDict object (0 for a raw dictionary) with this content;
// null when it cannot be had.
const ZSTD_DDict_s* dict_for(uint64_t ddict, uint64_t content, uint64_t size);

void zstd_stats(ZstdStats* out);
int zstd_dict_count();

// Test seams: the guest addresses of the game's own two decoder entries (0 while the build knows
// none: a call that needs one stops the program); forget dictionaries, counters, log limits and
// the check setting.
void zstd_test_guest_decoders(uint64_t multiframe, uint64_t using_ddict);
void zstd_test_reset();
