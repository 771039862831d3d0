// Engine C's save readers: the first byte picks a slot read (the file must be one game bank) or a
// system-file read (checked, unpacked over the shared record, its section merged into the live
// system bank); the rest is the file.
#include <cstdlib>
#include <cstring>

#include "game/engine_c/scenes/save.h"
#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup() && fuzz_game::game_heaps(1 << 20);
    (void)ready;
    if (size < 1 || size > 0xffffffffu) return 0;
    const uint32_t n = (uint32_t)(size - 1);
    uint8_t* in = fuzz_game::copy(data + 1, n);
    if (data[0] & 1)
        cscene_save_take_system(in, n);
    else
        cscene_save_take_slot(in, n);
    free(in);
    return 0;
}
