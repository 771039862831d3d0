// The cheat machine: any instruction words are sorted by the static check and run once against
// guest memory (a heap, no main module); every access must stay checked and nothing may fault.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/fs/cheat_vm.h"
#include "tests/fuzz/fuzz_guest.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_guest_init();
    FUZZ_CHECK(mem_set_heap_size(0x200000, nullptr) == MEM_OK);
    return 0;
}

// The first 8 bytes are the held buttons, the rest the words (at most one cheat's worth).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t buttons;
    memcpy(&buttons, data, 8);
    size_t n = (size - 8) / 4;
    if (n > CHEAT_WORDS_MAX) n = CHEAT_WORDS_MAX;
    std::vector<uint32_t> words(n);
    if (n) memcpy(words.data(), data + 8, n * 4);
    char note[160];
    const CheatKind k = cheat_vm::classify(words.data(), (uint32_t)n, note, sizeof note);
    FUZZ_CHECK(k == CHEAT_DATA || k == CHEAT_HEADING || k == CHEAT_REBUILD || k == CHEAT_UNSUPPORTED);
    FUZZ_CHECK(memchr(note, 0, sizeof note));
    // A small budget keeps each input quick; the frame budget is the same code path.
    cheat_vm::State st;
    cheat_vm::run(words.data(), (uint32_t)n, buttons, &st, 1u << 14);
    FUZZ_CHECK(st.executed <= 1u << 14);
    return 0;
}
