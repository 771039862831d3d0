// Engine C's interpreter over arbitrary program images: the first 11 bytes give contexts 0..10 a
// starting mode, the 12th their flag bits 3, 8, 14, 17, 18 and 36 and the shared skip and
// automatic-advance bits, the rest is the program. A program the checks accept is installed; every
// context starts at an entry and all are stepped for 64 frames with changing input words. The file
// is an exact-size C heap copy, which the game heaps' free ignores, so that any read past it is
// caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/foundation/game_data.h"
#include "tests/fuzz/engc_fuzz.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using engc_fuzz::rd32;
using engc_fuzz::setup;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    constexpr size_t kHead = kCscrContexts + 1;
    if (size < kHead || size > (1u << 20)) return 0;
    const size_t n = size - kHead;
    uint8_t* file = fuzz_copy(data + kHead, n);
    const bool good = cscr_program_problem(file, n) == nullptr;
    cscr_system_init();
    cscr_program_set(file, n);
    FUZZ_CHECK((cscr_system.program_a != nullptr) == good);
    if (good) {
        const uint8_t f = data[kCscrContexts];
        const int bits[6] = {3, 8, 14, 17, 18, 36};
        uint64_t flags = 0;
        for (int b = 0; b < 6; b++)
            if (f >> b & 1) flags |= 1ull << bits[b];
        engc_state_bank->shared_flags = (f & 0x40 ? kCscrSharedSkip : 0) | (f & 0x80 ? kCscrSharedAuto : 0);
        const int32_t count = (int32_t)rd32(file + 4);
        for (int i = 0; i < kCscrContexts && count > 0; i++) {
            cscr_context_start_at(i, (int32_t)rd32(file + 8 + 8 * (size_t)(i % count)), 0);
            CScriptContext& c = cscr_system.contexts[i];
            if (c.mode) c.mode = data[i];
            c.flags |= flags;
            c.wait_limit = data[i] & 7;
        }
        for (int frame = 0; frame < 64; frame++) {
            for (CScriptContext& c : cscr_system.contexts)
                for (int w = 0; w < 16; w++) c.input[w] = (frame + w) % 3;
            c_script_run_all();
        }
    }
    cscr_program_free();
    free(file);
    return 0;
}
