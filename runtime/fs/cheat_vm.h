// Cheat machine: runs a cheat's 32-bit instruction words once against game memory, and sorts a
// cheat's words statically into data, heading, needs-rebuild or unsupported.
//
// Every access goes to mapped guest memory of the right state and permission; nothing a cheat
// holds can stop the program. Writes into read-only pages of the main module go through the
// kernel's view of this process (/proc/self/mem): the page protection never changes, so no guest
// thread and no permission change of the memory services can meet a page made writable for a
// cheat.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/fs/cheats.h"

// The main module: module-relative addresses (region 0) and the static check point at it.
struct CheatModule {
    uint64_t base;
    uint64_t size;
    uint64_t code_end;   // base + text end rounded up to 4 KiB
};

namespace cheat_vm {

constexpr uint32_t kBudget = 1u << 20;   // executed instructions per frame, all cheats together

// The machine state of one run.
struct State {
    uint64_t reg[16];
    uint32_t loop[16];   // loop-start positions
    uint32_t pos;
    uint32_t executed;
};

void set_main(const CheatModule& m);
const CheatModule& main_module();

// Words an instruction occupies (also while skipping).
uint32_t length(uint32_t word);

// Runs the words once with the pad's button mask from a zeroed state, executing at most budget
// instructions; st (optional) receives the final state. Returns 0 when the budget ran out first.
int run(const uint32_t* words, uint32_t n, uint64_t buttons, State* st = nullptr, uint32_t budget = kBudget);

// Skips a conditional block from pos (the word after the conditional); returns the position after
// the instruction that ended the skip, or n when the block has no end (the run ends).
uint32_t skip(const uint32_t* words, uint32_t n, uint32_t pos, int else_allowed);

// The checked write of width bytes (1, 2, 4 or 8; others write nothing).
void wr(uint64_t addr, int width, uint64_t value);

// Static check: CHEAT_DATA, CHEAT_HEADING, CHEAT_REBUILD or CHEAT_UNSUPPORTED (with the reason in
// note).
CheatKind classify(const uint32_t* words, uint32_t n, char* note, size_t cap);

}  // namespace cheat_vm
