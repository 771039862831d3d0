// Cheat files and the cheat list (suite cheats) and the cheat machine (suite cheat_vm), on a
// synthetic main module and the guest heap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/fs/cheat_vm.h"
#include "runtime/fs/cheats.h"
#include "runtime/core/patch.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "runtime/fs/mods.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kMain = 0x7000000000ull, kMainSize = 0x20000;
constexpr uint64_t kSdk = 0x7000100000ull;
constexpr uint64_t kHeapSize = 0x400000;   // the second 2 MiB region is frozen by one case
constexpr uint64_t kRoData = kMain + 0x4000;   // read-only data page of main
constexpr uint64_t kData = kMain + 0x9000;     // read-write data page of main
constexpr uint64_t kNone = kMain + 0xa000;     // data page without access

// The initializer zeroes the fields that are not set here. For main, text_end is 0x2800, inside
// the last code page, while the machine cases pass the page-rounded end 0x3000 to set_main.
RtLoaded loaded(const char* name, uint64_t base, uint64_t size, uint64_t text_end, uint64_t data_off) {
    RtLoaded m{};
    m.name = name, m.base = base, m.size = size, m.text_end = text_end, m.data_off = data_off;
    return m;
}
// main: code [0, 0x3000), read-only data [0x3000, 0x8000), data [0x8000, 0x20000); sdk likewise.
const RtLoaded kMods[] = {
    loaded("main", kMain, kMainSize, 0x2800, 0x8000),
    loaded("sdk", kSdk, 0x10000, 0x1000, 0x4000),
};

uint64_t heap() { return mem_layout()->heap.base; }

// The address space once per process: a 4 MiB heap and the two modules committed, with main's
// code and read-only data and sdk's read-only part protected as the loader leaves them.
[[maybe_unused]] const auto* g_env = add_guest_env([] { setenv("QUIL_APP_POOL", "0x180000000", 0); },
                                                    [] {
                                                        // The heap size comes first, then the module ranges
                                                        // are committed and registered, and protection comes
                                                        // last, because it applies to pages that are already
                                                        // committed.
                                                        ASSERT_EQ(mem_set_heap_size(kHeapSize, nullptr), 0u);
                                                        mem_commit(kMain, kMainSize, "test main");
                                                        mem_commit(kSdk, 0x10000, "test sdk");
                                                        mem_test_modules(kMods, 2);
                                                        mem_protect(kMain, 0x8000, PLAT_PROT_READ, "test main");
                                                        mem_protect(kSdk, 0x4000, PLAT_PROT_READ, "test sdk");
                                                        // One page in the middle of main's read-write data,
                                                        // so a refused access here has writable neighbours
                                                        // on both sides.
                                                        mem_protect(kNone, kPage, PLAT_PROT_NONE, "test main");
                                                    });

// Reads through the platform call, so an unreadable address fails the expectation and gives 0 in
// place of a fault. poke below is a plain store and needs a page that is writable at that moment.
uint64_t peek(uint64_t a) {
    uint64_t v = 0;
    EXPECT_TRUE(plat_mem_read(a, &v, 8)) << std::hex << a;
    return v;
}
void poke(uint64_t a, uint64_t v) { memcpy((void*)a, &v, 8); }

// Instruction word from its eight digits T W M R S X O L.
constexpr uint32_t op(uint32_t t, uint32_t w, uint32_t m, uint32_t r, uint32_t s = 0, uint32_t x = 0, uint32_t o = 0,
                      uint32_t l = 0) {
    // The digits are not masked, so each must be below 16 or it spills into its neighbour. op(0,
    // 4, 1, 3) gives 0x04130000.
    return t << 28 | w << 24 | m << 20 | r << 16 | s << 12 | x << 8 | o << 4 | l;
}
// Register r := v.
std::vector<uint32_t> set_reg(uint32_t r, uint64_t v) { return {op(4, 0, 0, r), (uint32_t)(v >> 32), (uint32_t)v}; }

std::vector<uint32_t> cat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each call gets a new State, so registers set by one run cannot reach the next. With the default
// argument no button is held.
cheat_vm::State run(const std::vector<uint32_t>& w, uint64_t buttons = 0) {
    cheat_vm::State st;
    cheat_vm::run(w.data(), (uint32_t)w.size(), buttons, &st);
    return st;
}

constexpr uint64_t kV = 0x1122334455667788ull;   // at heap + 0x10 before every case
constexpr uint32_t kEnd = 0x20000000, kElse = 0x21000000;

// Every machine case starts from main set up, zeroed scratch memory and kV at heap + 0x10.
void vm_setup() {
    cheat_vm::set_main({kMain, kMainSize, kMain + 0x3000});
    memset((void*)heap(), 0, 0x1000);
    // Has to follow the memset, which clears the page that holds this word.
    poke(heap() + 0x10, kV);
    memset((void*)kData, 0, kPage);
}

// ---------------------------------------------------------------------------------------------
// Machine

struct OpCase {
    const char* name;
    std::vector<uint32_t> words;
    int reg;             // register to check, -1 none
    uint64_t reg_value;
    uint64_t at;         // address of an 8-byte word to check, 0 none
    uint64_t mem_value;
};

TEST(cheat_vm, each_opcode_changes_memory_and_registers) {
    vm_setup();
    const uint64_t h = heap();
    const uint64_t v = 0xAABBCCDD;   // r4 in the type 10 cases
    // Some results rest on wrapping or order. In the case on the offset's top 8 bits,
    // 0xFFFFFFFF00000000 + 0x100000018 wraps to 0x18. And, or, xor run in sequence on 0xF0F0:
    // 0xF000, 0xF001, 0xF100. An increment adds the width and not the offset, so in mode 2 the
    // store lands at h + 0x310 while the register moves from h + 0x300 to h + 0x304.
    const OpCase cases[] = {
        {"0: 4 bytes at heap + offset + register", cat({set_reg(3, 0x20), {op(0, 4, 1, 3), 0x100, 0xCAFEF00D}}), -1, 0,
         h + 0x120, 0xCAFEF00D},
        {"0: 8 bytes in main's data", {op(0, 8, 0, 0), 0x9000, 0x01020304, 0x05060708}, -1, 0, kData,
         0x0102030405060708ull},
        {"0: 1 byte keeps its neighbours", {op(0, 1, 1, 0), 0x10, 0xFFFFFFAB}, -1, 0, h + 0x10, 0x11223344556677ABull},
        {"0: the offset's top 8 bits", cat({set_reg(3, ~0ull << 32), {op(0, 4, 1, 3, 0, 0, 0, 1), 0x18, 7}}), -1, 0,
         h + 0x18, 7},
        {"4: 64-bit register load", set_reg(9, 0x8877665544332211ull), 9, 0x8877665544332211ull, 0, 0},
        {"5: 4 bytes from a region", {op(5, 4, 1, 2), 0x10}, 2, 0x55667788, 0, 0},
        {"5: 8 bytes through a register", cat({set_reg(2, h), {op(5, 8, 0, 2, 1), 0x10}}), 2, kV, 0, 0},
        {"6: store through two registers",
         cat({set_reg(1, h + 0x200), set_reg(3, 8), {op(6, 2, 0, 1, 0, 1, 3), 0, 0xBEEF}}), 1, h + 0x200, h + 0x208,
         0xBEEF},
        {"6: increment after the store", cat({set_reg(1, h + 0x200), {op(6, 4, 0, 1, 1), 0, 0x12345678}}), 1,
         h + 0x204, h + 0x200, 0x12345678},
        {"7: add masked to 1 byte", cat({set_reg(0, 0xFF), {op(7, 1, 0, 0, 0), 2}}), 0, 0x01, 0, 0},
        {"7: subtract", cat({set_reg(0, 5), {op(7, 8, 0, 0, 1), 7}}), 0, ~0ull - 1, 0, 0},
        {"7: multiply masked to 4 bytes", cat({set_reg(0, 0x10000), {op(7, 4, 0, 0, 2), 0x10000}}), 0, 0, 0, 0},
        {"7: shift left", cat({set_reg(0, 1), {op(7, 8, 0, 0, 3), 40}}), 0, 1ull << 40, 0, 0},
        {"7: shift left by 64 gives 0", cat({set_reg(0, 1), {op(7, 8, 0, 0, 3), 64}}), 0, 0, 0, 0},
        {"7: shift right by 64 gives 0", cat({set_reg(0, ~0ull), {op(7, 8, 0, 0, 4), 64}}), 0, 0, 0, 0},
        {"7: and, or, xor",
         cat({set_reg(0, 0xF0F0), {op(7, 8, 0, 0, 5), 0xFF00, op(7, 8, 0, 0, 6), 1, op(7, 8, 0, 0, 8), 0x101}}), 0,
         0xF100, 0, 0},
        {"7: not of the register, 2 bytes", cat({set_reg(0, 0xF0), {op(7, 2, 0, 0, 7), 0}}), 0, 0xFF0F, 0, 0},
        {"7: operations 9 to 15 keep the register", cat({set_reg(0, 77), {op(7, 8, 0, 0, 12), 5}}), 0, 77, 0, 0},
        {"9: register by register", cat({set_reg(1, 6), set_reg(2, 7), {op(9, 8, 2, 0, 1, 0, 2)}}), 0, 42, 0, 0},
        {"9: 64-bit immediate", cat({set_reg(1, 1), {op(9, 8, 0, 0, 1, 1), 1, 0}}), 0, 0x100000001ull, 0, 0},
        {"9: 32-bit immediate, 1 byte", cat({set_reg(1, 0xFF), {op(9, 1, 0, 0, 1, 1), 2}}), 0, 1, 0, 0},
        {"10: mode 0, register", cat({set_reg(4, v), set_reg(1, h + 0x300), {op(10, 4, 4, 1)}}), -1, 0, h + 0x300, v},
        {"10: mode 1, two registers", cat({set_reg(4, v), set_reg(1, h + 0x300), set_reg(2, 8), {op(10, 4, 4, 1, 0, 1, 2)}}),
         -1, 0, h + 0x308, v},
        {"10: mode 2, register + immediate, increment",
         cat({set_reg(4, v), set_reg(1, h + 0x300), {op(10, 4, 4, 1, 1, 2), 0x10}}), 1, h + 0x304, h + 0x310, v},
        {"10: mode 3, region + register", cat({set_reg(4, v), set_reg(1, 0x318), {op(10, 4, 4, 1, 0, 3, 1)}}), -1, 0,
         h + 0x318, v},
        {"10: mode 4, region + immediate", cat({set_reg(4, v), {op(10, 4, 4, 0, 0, 4, 1), 0x320}}), -1, 0, h + 0x320, v},
        {"10: mode 5, region + immediate + register",
         cat({set_reg(4, v), set_reg(1, 0x20), {op(10, 8, 4, 1, 0, 5, 1), 0x308}}), -1, 0, h + 0x328, v},
    };
    for (const OpCase& k : cases) {
        // The cases store to overlapping scratch addresses, so each starts from cleared memory.
        // The heap base stays the same, which keeps h and the addresses in the table valid.
        vm_setup();
        cheat_vm::State st = run(k.words);
        if (k.reg >= 0) {
            EXPECT_EQ(st.reg[k.reg], k.reg_value) << k.name;
        }
        // The check reads 8 bytes even after a narrower store, so it also catches bytes written
        // beside the target: storing 0xAB as 1 byte over kV must give 0x11223344556677AB.
        if (k.at) {
            EXPECT_EQ(peek(k.at), k.mem_value) << k.name;
        }
        // Ending exactly at the word count shows that the instructions took as many words as they
        // should; a wrong length would make the next word be read as an opcode.
        EXPECT_EQ(st.pos, k.words.size()) << k.name;
    }
}

TEST(cheat_vm, comparisons_follow_the_condition_code) {
    vm_setup();
    // r5 := 1 when the comparison of the 8 bytes at heap + 0x10 with b holds.
    struct {
        // The table fixes the codes with memory on the left: 1 is greater, 2 greater or equal, 3
        // less, 4 less or equal, 5 equal, 6 not equal. Codes 0 and 7 are false even for equal
        // operands.
        uint32_t cond;
        uint64_t b;
        bool holds;
    } cases[] = {
        {1, kV - 1, true}, {1, kV, false}, {2, kV, true},  {2, kV + 1, false}, {3, kV + 1, true}, {3, kV, false},
        {4, kV, true},     {4, kV - 1, false}, {5, kV, true}, {5, kV + 1, false}, {6, kV + 1, true}, {6, kV, false},
        {0, kV, false},    {7, kV, false},
    };
    for (const auto& k : cases) {
        // The comparison value is given high half first. A false comparison skips the load of r5
        // up to the end word, so r5 keeps the 0 of the new State.
        auto st = run(cat({{op(1, 8, 1, k.cond), 0x10, (uint32_t)(k.b >> 32), (uint32_t)k.b}, set_reg(5, 1), {kEnd}}));
        EXPECT_EQ(st.reg[5], k.holds ? 1u : 0u) << "condition " << k.cond << " b " << std::hex << k.b;
    }
    // Four bytes compare the low half; an unreadable address is false.
    EXPECT_EQ(run(cat({{op(1, 4, 1, 5), 0x10, 0x55667788}, set_reg(5, 1), {kEnd}})).reg[5], 1u);
    // Uses "not equal" on an address 0x1000 past the heap's size: a failed read makes the
    // condition false and does not count as a difference.
    EXPECT_EQ(run(cat({{op(1, 4, 1, 6), kHeapSize + 0x1000, 0}, set_reg(5, 1), {kEnd}})).reg[5], 0u);
}

TEST(cheat_vm, key_conditionals_skip_nested_blocks_and_take_the_else) {
    vm_setup();
    // Held A (bit 0): r1; inner true comparison: r2; end; r3; end; r4 after everything.
    const auto nested = cat({{0x80000001u}, set_reg(1, 1), {op(1, 8, 1, 5), 0x10, (uint32_t)(kV >> 32), (uint32_t)kV},
                             set_reg(2, 1), {kEnd}, set_reg(3, 1), {kEnd}, set_reg(4, 1)});
    // The second run holds another button, bit 1, and not none, so the mask itself is tested.
    // Without bit 0 the skip passes over the inner block with its own end and resumes at the load
    // of r4.
    auto held = run(nested, 1), not_held = run(nested, 2);
    EXPECT_EQ((std::vector<uint64_t>{held.reg[1], held.reg[2], held.reg[3], held.reg[4]}),
              (std::vector<uint64_t>{1, 1, 1, 1}));
    EXPECT_EQ((std::vector<uint64_t>{not_held.reg[1], not_held.reg[2], not_held.reg[3], not_held.reg[4]}),
              (std::vector<uint64_t>{0, 0, 0, 1}));
    // A false inner conditional's end does not end the outer skip; an else inside it neither.
    const auto inner_false = cat({{0x80000002u}, {0x80000004u}, {kElse}, set_reg(1, 1), {kEnd}, set_reg(2, 1), {kEnd},
                                  set_reg(3, 1)});
    // No button is held, so the outer block is skipped from the start. The inner else and inner
    // end belong to the inner conditional; were either taken for the outer one, r1 or r2 would be
    // set.
    auto st = run(inner_false, 0);
    EXPECT_EQ(st.reg[1] + st.reg[2], 0u);
    EXPECT_EQ(st.reg[3], 1u);
    // With an else: the else branch runs when the key is not held, the then branch when it is.
    const auto with_else = cat({{0x80000001u}, set_reg(1, 1), {kElse}, set_reg(2, 1), {kEnd}, set_reg(3, 1)});
    // A false condition resumes after the else word.
    st = run(with_else, 0);
    EXPECT_EQ(st.reg[1], 0u);
    EXPECT_EQ(st.reg[2], 1u);
    EXPECT_EQ(st.reg[3], 1u);
    // A true condition runs into the else word, which then has to skip to the end, or r2 would be
    // set as well.
    st = run(with_else, 1);
    EXPECT_EQ(st.reg[1], 1u);
    EXPECT_EQ(st.reg[2], 0u);
    EXPECT_EQ(st.reg[3], 1u);
    // Every bit of the key mask must be held.
    EXPECT_EQ(run(cat({{0x80000041u}, set_reg(1, 1), {kEnd}}), 0x1).reg[1], 0u);
    // The mask 0x41 asks for bits 0 and 6 together; the line above held bit 0 alone.
    EXPECT_EQ(run(cat({{0x80000041u}, set_reg(1, 1), {kEnd}}), 0x41).reg[1], 1u);
    // A false conditional without an end ends the run.
    st = run(cat({{0x80000001u}, set_reg(1, 1)}), 0);
    // With no end word to find, the skip reaches the end of the code and the run stops there.
    EXPECT_EQ(st.reg[1], 0u);
    // The skip starts at word 1, the inner conditional. The inner end is word 6 and the outer end
    // word 10, so it returns 11, the first word of the last register load: 14 words less 3.
    EXPECT_EQ(cheat_vm::skip(inner_false.data(), (uint32_t)inner_false.size(), 1, 1), inner_false.size() - 3);
}

TEST(cheat_vm, loops_run_their_body_count_times_and_zero_once) {
    vm_setup();
    for (uint32_t count : {3u, 1u, 0u}) {
        // r1 += 1 in the body of a loop on r0.
        auto st = run({op(3, 0, 0, 0), count, op(7, 8, 0, 1, 0), 1, op(3, 1, 0, 0)});
        // Count 3 leaves r1 at 3. Count 0 runs the body once and does not wrap round to 2^32 - 1
        // rounds; in each case the counter r0 ends at 0.
        EXPECT_EQ(st.reg[1], count ? count : 1u) << count;
        EXPECT_EQ(st.reg[0], 0u);
    }
}

TEST(cheat_vm, a_run_stops_at_its_budget_and_starts_afresh) {
    vm_setup();
    // A loop of 2^32 - 1 rounds of r1 += 1: the budget ends it after 2^20 instructions.
    const std::vector<uint32_t> forever = {op(3, 0, 0, 0), 0xFFFFFFFF, op(7, 8, 0, 1, 0), 1, op(3, 1, 0, 0)};
    // The second round repeats the first with a new State: neither the loop position nor the spent
    // budget may carry over.
    for (int frame = 0; frame < 2; frame++) {
        auto st = run(forever);
        EXPECT_EQ(st.executed, cheat_vm::kBudget);
        // The loop start takes one instruction and each round two, the add and the loop end. Of
        // the 1048576 in the budget, 1048575 are left for rounds: 524287 full ones and one last
        // add, which makes 524288 adds, half the budget.
        EXPECT_EQ(st.reg[1], cheat_vm::kBudget / 2);
    }
}

TEST(cheat_vm, a_run_ends_at_a_cut_short_or_unknown_instruction) {
    vm_setup();
    auto st = run(cat({set_reg(1, 1), {op(0, 4, 1, 0), 0x100}}));
    // The store needs three words and has two. The position stays at 3, where the cut instruction
    // begins, just after the register load, and nothing is written.
    EXPECT_EQ(st.pos, 3u);
    EXPECT_EQ(peek(heap() + 0x100), 0u);
    st = run(cat({set_reg(1, 1), {0xC0000000}, set_reg(2, 1)}));
    // What ran before the unknown word keeps its effect; the load of r2 after it is not reached.
    EXPECT_EQ(st.reg[1], 1u);
    EXPECT_EQ(st.reg[2], 0u);
}

TEST(cheat_vm, refused_accesses_change_nothing) {
    vm_setup();
    const uint64_t h = heap();
    const uint64_t sdk_ro = kSdk + 0x2000;
    // The contents are whatever the earlier cases left, so they are recorded here and compared
    // afterwards, not assumed to be zero.
    uint64_t sdk_before = peek(sdk_ro), tail_before = peek(h + kHeapSize - 8);
    struct {
        const char* name;
        std::vector<uint32_t> words;
    } cases[] = {
        {"address 0", {op(6, 4, 0, 0), 0, 1}},
        {"free memory past the heap", cat({set_reg(1, h + kHeapSize + 0x10000), {op(6, 4, 0, 1), 0, 1}})},
        {"across the heap's end", cat({set_reg(1, h + kHeapSize - 2), {op(6, 4, 0, 1), 0, 0xFFFFFFFF}})},
        {"read-only data of another module", cat({set_reg(1, sdk_ro), {op(6, 8, 0, 1), 1, 2}})},
        {"main's page without access", {op(0, 4, 0, 0), (uint32_t)(kNone - kMain), 5}},
        {"a width of 3", {op(0, 3, 1, 0), 0x10, 0}},
        {"the host-function window", cat({set_reg(1, mem_layout()->hostfn.base), {op(6, 4, 0, 1), 0, 1}})},
    };
    for (const auto& k : cases) {
        auto st = run(k.words);
        // A refused store is stepped over and the run goes on to the end of its words, unlike a
        // refused load further down, which ends the run.
        EXPECT_EQ(st.pos, k.words.size()) << k.name;
    }
    EXPECT_EQ(peek(sdk_ro), sdk_before);
    // The store across the heap's end starts 2 bytes before it. The last word must be unchanged,
    // so a store that fits in part is refused as a whole.
    EXPECT_EQ(peek(h + kHeapSize - 8), tail_before);
    // The width 3 case aims at this word, and a store of any size would have put zeros into it.
    EXPECT_EQ(peek(h + 0x10), kV);
    uint64_t end;
    // The page must still be without access: the machine may open read-only pages of main for a
    // write, but not this one.
    EXPECT_EQ(plat_mem_state(kNone, kNone + kPage, &end), PLAT_PROT_NONE);
    // A load that cannot be made ends the run: free memory, main's page without access.
    for (uint64_t a : {h + kHeapSize + 0x10000, kNone}) {
        // The load reads through r1 into r1. Since it fails, r1 must still hold the address and
        // the following load of r2 must not run.
        auto st = run(cat({set_reg(1, a), {op(5, 4, 0, 1, 1), 0}, set_reg(2, 1)}));
        EXPECT_EQ(st.reg[2], 0u) << std::hex << a;
        EXPECT_EQ(st.reg[1], a);
    }
}

TEST(cheat_vm, a_read_only_page_of_main_is_written_and_stays_read_only) {
    vm_setup();
    uint64_t before = peek(kRoData);
    run({op(0, 4, 0, 0), (uint32_t)(kRoData - kMain), 0x600DF00D});
    // A 4-byte store replaces the low half of the word on this little-endian layout; the high half
    // keeps its earlier contents.
    EXPECT_EQ(peek(kRoData), (before & ~0xFFFFFFFFull) | 0x600DF00D);
    uint64_t end;
    // The write had to open the page for a moment, so the permission is checked as well as the
    // value.
    EXPECT_EQ(plat_mem_state(kRoData, kRoData + kPage, &end), PLAT_PROT_READ);
    // A write across two pages of main: read-only, then read-write.
    cheat_vm::wr(0x7000007ffc, 8, 0x1111111122222222ull);
    EXPECT_EQ(peek(0x7000007ffc), 0x1111111122222222ull);
    EXPECT_EQ(plat_mem_state(0x7000007000, 0x7000008000, &end), PLAT_PROT_READ);
    EXPECT_EQ(plat_mem_state(0x7000008000, 0x7000009000, &end), PLAT_PROT_RW);
}

TEST(cheat_vm, a_write_into_a_frozen_region_thaws_it) {
    vm_setup();
    // The second 2 MiB region, away from the scratch page and kV at the heap's start that vm_setup
    // writes to.
    const uint64_t region = heap() + 0x200000;
    ASSERT_EQ(mem_freeze(region), 1);
    ASSERT_EQ(mem_frozen(region), 1);
    cheat_vm::wr(region + 0x40, 4, 0x1234);
    EXPECT_EQ(peek(region + 0x40), 0x1234u);
    // The write itself has to thaw the region; nothing else between the two checks does.
    EXPECT_EQ(mem_frozen(region), 0);
}

// The memory services change a data page's permission while cheats write into it: the page ends
// with the permission the services set last, and nothing faults.
TEST(cheat_vm, cheat_writes_never_undo_permission_changes) {
    vm_setup();
    const uint64_t page = kMain + 0xb000;
    std::atomic<bool> done{false};
    // Both threads may log while the capture is open, so it is closed after the writer has been
    // joined.
    testing::internal::CaptureStderr();
    std::thread writer([&] {
        for (uint32_t i = 1; !done.load(); i++) cheat_vm::wr(page + 8, 4, i);
    });
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(mem_set_permission(page, kPage, PERM_R), 0u);
        // Each round ends on PERM_RW. A cheat write that noted the read-only state and put it back
        // after this call would leave the page read-only, which the check after the loop finds.
        ASSERT_EQ(mem_set_permission(page, kPage, PERM_RW), 0u);
    }
    // Has to come before the join, since the writer loops until it sees the flag.
    done = true;
    writer.join();
    testing::internal::GetCapturedStderr();
    uint64_t end;
    ASSERT_EQ(plat_mem_state(page, page + kPage, &end), PLAT_PROT_RW);
    poke(page, 1);   // a plain store: the page is really writable
    EXPECT_EQ(peek(page), 1u);
}

TEST(cheat_vm, classification_sorts_by_the_first_instruction_that_fails) {
    vm_setup();
    // main's code ends at offset 0x3000, so a store at 0x2ffc needs a rebuild and one at 0x3000 is
    // data. A single end word counts as a heading, two as data. An 8-byte store takes four words
    // and is cut short with three. The notes quote the first word of the failing instruction, so
    // op(7, 3, 0, 0) appears as 73000000.
    struct {
        std::vector<uint32_t> words;
        CheatKind kind;
        const char* note;
    } cases[] = {
        {{op(0, 4, 0, 0), 0x2ffc, 1}, CHEAT_REBUILD, ""},
        {{op(0, 4, 0, 0), 0x3000, 1}, CHEAT_DATA, ""},
        {{op(0, 4, 0, 0, 0, 0, 0, 1), 0, 1}, CHEAT_DATA, ""},   // offset 2^32: past the code
        {{op(0, 4, 1, 0), 0x10, 1}, CHEAT_DATA, ""},
        {{op(0, 8, 1, 0), 0x10, 1}, CHEAT_UNSUPPORTED, "opcode 08100000 is cut short"},
        {{op(9, 4, 0, 0, 1, 1)}, CHEAT_UNSUPPORTED, "opcode 94001100 is cut short"},
        {{0xB0000000}, CHEAT_UNSUPPORTED, "opcode B0000000 is not supported"},
        {{op(5, 4, 1, 0, 2), 0}, CHEAT_UNSUPPORTED, "opcode 54102000 is not supported"},
        {{op(10, 4, 4, 0, 0, 6)}, CHEAT_UNSUPPORTED, "opcode A4400600 is not supported"},
        {{op(7, 3, 0, 0), 1}, CHEAT_UNSUPPORTED, "opcode 73000000 has a bad width"},
        {{op(1, 0, 1, 5), 0, 0}, CHEAT_UNSUPPORTED, "opcode 10150000 has a bad width"},
        {{kEnd}, CHEAT_HEADING, ""},
        {{kEnd, kEnd}, CHEAT_DATA, ""},
        {{0x80000001, op(4, 0, 0, 1), 0, 1, kEnd}, CHEAT_DATA, ""},
        // The first failing instruction decides.
        {{0xB0000000, op(0, 4, 0, 0), 0, 1}, CHEAT_UNSUPPORTED, "opcode B0000000 is not supported"},
        {{op(0, 4, 0, 0), 0, 1, 0xB0000000}, CHEAT_REBUILD, ""},
    };
    for (const auto& k : cases) {
        // Not initialized, so classify has to write an empty string itself when it has nothing to
        // report.
        char note[160];
        EXPECT_EQ(cheat_vm::classify(k.words.data(), (uint32_t)k.words.size(), note, sizeof note), k.kind)
            << std::hex << k.words[0];
        EXPECT_STREQ(note, k.note);
    }
}

// ---------------------------------------------------------------------------------------------
// Cheat files and the list

constexpr char kFile[] = "0123456789ABCDEF.txt";
const RtLoaded kMainRecord = kMods[0];

std::string hex8(uint32_t v) {
    char s[9];
    snprintf(s, sizeof s, "%08X", v);
    return s;
}
uint32_t fnv(const std::string& s) { return mods_fnv1a(s.data(), s.size()); }
// Hashes the words as text with one space between them, the form in which the cases below write
// them into cheat files.
std::string words_hash(const std::string& words) { return hex8(fnv(words)); }

// The keys and status lines of cheats and mods hash with 32-bit FNV-1a: the published vectors,
// and a hash carried on across two pieces.
TEST(cheats, keys_hash_with_fnv1a_32) {
    const struct {
        const char* text;
        uint32_t hash;
    } vectors[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
    for (const auto& v : vectors) EXPECT_EQ(fnv(v.text), v.hash) << v.text;
    // Passing the hash of "foo" as the starting value makes "bar" continue it, which gives the
    // hash of "foobar".
    EXPECT_EQ(mods_fnv1a("bar", 3, mods_fnv1a("foo", 3)), 0xBF9CF968u);
}

// A mods folder, an ExeFS folder with main's header and a status file path in a temporary
// folder; the cheats list is rebuilt by init().
struct CheatBox {
    fs::path dir;
    std::string mods, exefs, status, exefs_status;
    // The configuration keys that a case sets or causes to be set; the destructor resets them so
    // that they do not reach the next case.
    std::vector<std::string> keys;
    // The address of this field is handed to the cheats code, so a case holds or releases buttons
    // by assigning to it between frames.
    uint64_t buttons = 0;

    CheatBox() {
        dir = make_temp_dir();
        mods = (dir / "mods").string();
        exefs = (dir / "exefs").string();
        status = (dir / "cheats.status").string();
        exefs_status = (dir / "exefs.status").string();
        fs::create_directories(mods);
        std::string head(96, '\0');
        memcpy(&head[0], "NSO0", 4);
        const uint8_t id[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
        memcpy(&head[64], id, 8);
        put("exefs/main", head);
        // The configuration gets a pointer into a member string. That string must not change while
        // the box lives, and the destructor clears the pointer before the member is destroyed.
        rt_config()->exefs = exefs.c_str();
        cfg_set("QUIL_MODS_DIR", mods.c_str());
        mods_test_status_file(exefs_status.c_str());
        mods_test_reset();
        cheats_test_reset();
        cheats_test_main(&kMainRecord);
        cheats_test_status_file(status.c_str());
        cheats_test_buttons(&buttons);
        // Drops the range that the cheat_vm cases set, so that a classification here cannot rest
        // on what ran before.
        cheat_vm::set_main({});
    }
    ~CheatBox() {
        // The cheats are reset first, then the pointers to this object's record, path and buttons
        // are withdrawn, while the members still exist.
        cheats_test_reset();
        cheats_test_main(nullptr);
        cheats_test_status_file(nullptr);
        cheats_test_buttons(nullptr);
        mods_test_reset();
        mods_test_status_file(nullptr);
        rt_patch_test_sets(nullptr, 0);
        rt_config()->exefs = nullptr;
        keys.push_back("QUIL_MODS_DIR");
        // The pointers are collected after the last push_back, since growing the vector can move
        // the strings and leave earlier pointers dangling.
        std::vector<const char*> k;
        for (const auto& s : keys) k.push_back(s.c_str());
        cfg_reset(k.data(), (int)k.size());
        fs::remove_all(dir);
    }
    void put(const std::string& rel, const std::string& data) const {
        fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << data;
    }
    void cheat_file(const std::string& mod, const std::string& text, const std::string& name = kFile) const {
        put("mods/" + mod + "/cheats/" + name, text);
    }
    void set_key(const std::string& label, const char* value) {
        // The label is the mod and the cheat name joined by a slash, with #2 and so on for a
        // repeated name: "m1/Same#2" gives QUIL_CHEAT_76B9BA9B.
        keys.push_back("QUIL_CHEAT_" + hex8(fnv(label)));
        cfg_set(keys.back().c_str(), value);
    }
    std::string init() {
        testing::internal::CaptureStderr();
        cheats_init();
        return testing::internal::GetCapturedStderr();
    }
    int find(const char* name) const {
        for (int i = 0; i < cheats_count(); i++)
            if (!strcmp(cheats_info(i)->name, name)) return i;
        // A missing name is recorded as a test failure here, with the name, besides returning -1.
        ADD_FAILURE() << "no cheat " << name;
        return -1;
    }
    std::string frame(uint64_t n) {
        testing::internal::CaptureStderr();
        cheats_frame(n);
        return testing::internal::GetCapturedStderr();
    }
};

// "name:kind:words:dup[:note]" per cheat, joined by ";".
std::string listing() {
    // Kinds appear as numbers: 0 heading, 1 code, 2 key, 3 data, 4 master, 5 restore, 6 waiting
    // for a rebuild, 7 not supported. "Master:4:3:1" is thus a master code of three words whose
    // name occurs for the first time.
    std::string s;
    for (int i = 0; i < cheats_count(); i++) {
        const Cheat* c = cheats_at(i);
        s += (i ? ";" : "") + std::string(c->info.name) + ":" + std::to_string(c->info.kind) + ":" + std::to_string(c->n) +
             ":" + std::to_string(c->dup) + (c->note[0] ? ":" + std::string(c->note) : "");
    }
    return s;
}

TEST(cheats, parser_reads_good_files_and_leaves_out_malformed_cheats) {
    std::string many = "[Big]\n", junk;
    // The bound is inclusive, so the cheat gets one word more than the limit and is left out,
    // while [Next] after it must still be read.
    for (int i = 0; i <= CHEAT_WORDS_MAX; i++) many += "20000000 ";
    // 40 bad lines against 32 that are reported: the log must end with "8 more problems not
    // shown".
    for (int i = 0; i < 40; i++) junk += "junk\n";
    // A bad token costs its own cheat and not the file: [Good] and [After] survive around [Seven]
    // and [Letter]. A heading with text after it is no heading, so "[B] by someone" is read as
    // words of [A] and [A] is lost, which leaves the list empty. Braces make a master code if
    // words follow; without words the entry is a plain heading.
    struct {
        const char* name;
        std::string text;
        std::string list;
        std::vector<std::string> logged;
    } cases[] = {
        {"headings", "[ Spaced Name ]\n[]\n[a}\n{Master}\n04100000 00000010 00000001\n{Empty master}\n",
         "Spaced Name:0:0:1;:0:0:1;a:0:0:1;Master:4:3:1;Empty master:0:0:1", {}},
        {"byte-order mark, CR LF, blanks", "\xEF\xBB\xBF  [Data]  \r\n\t04100000   00000010\t00000001 \r\n", "Data:3:3:1", {}},
        {"words may spread over lines", "[Two lines]\n04100000 00000010\n00000001\n", "Two lines:3:3:1", {}},
        {"bad tokens", "[Good]\n04100000 00000010 00000001\n[Seven]\n0410000 00000010 00000001\n[Letter]\n0410000G 00000010 00000001\n[After]\n",
         "Good:3:3:1;After:0:0:1",
         {"line 4: \"0410000\" is not an instruction word", "cheat [Seven] (line 3) left out", "line 6: \"0410000G\"",
          "cheat [Letter] (line 5) left out"}},
        {"text before the first heading", "some title\n[X]\n20000000\n", "X:0:1:1",
         {"line 1: text before the first cheat heading, ignored"}},
        {"control character", "[A]\n04100000\x01 00000010\n[B]\n", "B:0:0:1", {"line 2: holds a control character"}},
        {"a heading with text after it", "[A]\n04100000 00000010 00000001\n[B] by someone\n04100000 00000010 00000002\n",
         "", {"line 3: \"[B]\" is not an instruction word", "cheat [A] (line 1) left out"}},
        {"repeated names", "[X]\n[X]\n[Y]\n[X]\n", "X:0:0:1;X:0:0:2;Y:0:0:1;X:0:0:3", {" (repeated names numbered)"}},
        {"number sign", "[Item \xE2\x84\x96 5]\n", "Item No 5:0:0:1", {}},
        {"too many words", many + "\n[Next]\n", "Next:0:0:1", {"more than 4096 instruction words", "cheat [Big]"}},
        {"classified by words",
         "[Code]\n04000000 00001000 00000001\n[Cut]\n04100000 00000010\n[Lone end]\n20000000\n[Unknown]\nF0000000\n",
         "Code:6:3:1;Cut:7:2:1:opcode 04100000 is cut short;Lone end:0:1:1;Unknown:7:1:1:opcode F0000000 is not supported",
         {"1 wait for a rebuild, 2 not supported"}},
        {"empty file", "", "", {"in 1 mods: 0 cheats"}},
        {"problem lines are bounded", junk + "[X]\n", "X:0:0:1", {"line 32: text before", "8 more problems not shown"}},
    };
    for (const auto& k : cases) {
        // A new box for each case, so that no list, status file or key carries over from the one
        // before.
        CheatBox box;
        box.cheat_file("m", k.text);
        std::string log = box.init();
        EXPECT_EQ(listing(), k.list) << k.name << "\n" << log;
        for (const std::string& want : k.logged) EXPECT_NE(log.find(want), std::string::npos) << k.name << ": " << want << "\n" << log;
    }
}

TEST(cheats, file_is_found_in_any_case_and_checked_before_it_is_read) {
    CheatBox box;
    box.cheat_file("a", "[A]\n", "0123456789abcdef.TXT");
    box.cheat_file("b", "[B]\n", "other.txt");
    box.put("mods/c/cheats/" + std::string(kFile), "");
    // One byte over the limit, made by resizing an empty file, so no 4 MiB of text has to be
    // written.
    fs::resize_file(box.dir / "mods/c/cheats" / kFile, CHEAT_FILE_MAX + 1);
    std::string log = box.init();
    EXPECT_EQ(listing(), "A:0:0:1");
    EXPECT_STREQ(cheats_file(), kFile);
    EXPECT_NE(log.find("cheats: c: "), std::string::npos) << log;
    EXPECT_NE(log.find("is larger than 4194304 bytes, left out"), std::string::npos) << log;
    // Mod b has a file with another name and mod c's is too large, so one mod is counted.
    EXPECT_NE(log.find("cheats: " + std::string(kFile) + " in 1 mods: 1 cheats"), std::string::npos) << log;
}

TEST(cheats, without_a_cheat_file_or_a_main_module_the_list_is_empty) {
    {
        CheatBox box;
        box.cheat_file("b", "[B]\n", "other.txt");
        std::string log = box.init();
        EXPECT_EQ(cheats_count(), 0);
        EXPECT_NE(log.find("cheats: no enabled mod holds cheats/0123456789ABCDEF.txt"), std::string::npos) << log;
    }
    {
        CheatBox box;
        box.cheat_file("a", "[A]\n");
        cheats_test_main(nullptr);
        // Without the test record the cheats code could still find a main through the loader, so
        // this makes sure that the loader has no modules.
        ASSERT_EQ(ldr_count(), 0);
        box.init();
        EXPECT_EQ(cheats_count(), 0);
        EXPECT_STREQ(cheats_file(), "");
    }
}

TEST(cheats, names_repeated_in_one_file_are_numbered_and_keys_follow_the_labels) {
    CheatBox box;
    box.cheat_file("m1", "[Same]\n[Same]\n");
    box.cheat_file("m2", "[Same]\n");
    // Set before init, which reads the saved switch while it builds the list.
    box.set_key("m1/Same#2", "1");
    box.init();
    ASSERT_EQ(cheats_count(), 3);
    // FNV-1a of "m1/Same", "m1/Same#2" and "m2/Same", worked out apart from this code.
    EXPECT_STREQ(cheats_info(0)->key, "QUIL_CHEAT_7929976A");
    EXPECT_STREQ(cheats_info(1)->key, "QUIL_CHEAT_76B9BA9B");
    EXPECT_STREQ(cheats_info(2)->key, "QUIL_CHEAT_E2229D1D");
    // Repeats are counted within one file, so the same name in m2 starts again at 1 and its label
    // has no number.
    EXPECT_EQ(cheats_at(2)->dup, 1);
    EXPECT_STREQ(cheats_info(2)->mod, "m2");
    // Packs the three switches into one number; 2 means that the second cheat is on and the others
    // are off.
    EXPECT_EQ(cheats_on(0) + cheats_on(1) * 2 + cheats_on(2) * 4, 2);
    EXPECT_EQ(cheats_info(3), nullptr);
    EXPECT_EQ(cheats_info(-1), nullptr);
}

// One line of the status file for cheat name of mod m with these words.
std::string status_line(const std::string& label, const std::string& words, const std::string& rest) {
    return hex8(fnv(label)) + "\t" + words_hash(words) + "\t" + rest + "\n";
}

TEST(cheats, status_file_decides_kinds_and_a_stale_line_is_ignored) {
    CheatBox box;
    // Six of the cheats share these words, which by themselves mean "wait for a rebuild", so the
    // differences in the result come from the status lines.
    const std::string code = "04000000 00001000 00000001";
    box.cheat_file("m", "[Code]\n" + code + "\n[Key]\n" + code + "\n[NoSet]\n" + code + "\n{Master}\n" + code +
                            "\n[Restore]\n" + code + "\n[Odd]\n" + code + "\n[Stale]\n04100000 00000010 00000002\n");
    // The byte-order mark in front and the carriage return in the line for Odd must not disturb
    // the fields. The line for Stale carries the hash of other words, ending in 1 where the file
    // has 2, so it is ignored and the cheat is classified by its own words as data.
    std::string st = "\xEF\xBB\xBF" + status_line("m/Code", code, "code\t\t") +
                     status_line("m/Key", code, "key\t41\tsome note") + status_line("m/NoSet", code, "code\t\t") +
                     status_line("m/Master", code, "master\t\t") + status_line("m/Restore", code, "restore\t\t") +
                     status_line("m/Odd", code, "strange\t\tneeds another version\r") +
                     status_line("m/Stale", "04100000 00000010 00000001", "code\t\t");
    box.put("cheats.status", st);
    // Static, because the box clears the list of sets in its destructor, and locals declared after
    // the box are destroyed before that runs. Sets are named by the label's hash in lower case.
    static std::string set_names[] = {"cheat_" + hex8(fnv("m/Code")), "cheat_" + hex8(fnv("m/Key"))};
    for (auto& s : set_names)
        for (auto& ch : s) ch = (char)tolower(ch);
    static const char* sets[] = {set_names[0].c_str(), set_names[1].c_str()};
    rt_patch_test_sets(sets, 2);
    // Switches the key cheat's set on by hand, so the check after init shows that init turned it
    // off.
    rt_patch_switch(1, 1);
    std::string log = box.init();
    // NoSet has a valid code line but no set of its name, so it waits for a rebuild. The unknown
    // kind in the line for Odd makes it unsupported, with the line's note as the reason.
    EXPECT_EQ(listing(), "Code:1:3:1;Key:2:3:1:some note;NoSet:6:3:1;Master:4:3:1;Restore:5:3:1;"
                         "Odd:7:3:1:needs another version;Stale:3:3:1");
    EXPECT_EQ(cheats_info(box.find("Key"))->buttons, 0x41u);
    EXPECT_EQ(rt_patch_enabled(1), 0);   // a key cheat's set is off until its buttons are held
    EXPECT_EQ(cheats_at(box.find("Master"))->set, -1);
    EXPECT_EQ(cheats_unbuilt(), 1);
    EXPECT_NE(log.find("cheats: 0123456789ABCDEF.txt in 1 mods: 7 cheats, 1 on; 1 code, 1 while buttons are held, 1 "
                       "data, 1 master, 1 restore, 0 headings, 1 wait for a rebuild, 1 not supported\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("cheats: 1 code cheats and 0 ExeFS patch files are not built into the game"), std::string::npos);

    // Switching: code cheats switch their set; kinds other than code, key and data are ignored.
    testing::internal::CaptureStderr();
    cheats_set(box.find("Code"), 1);
    cheats_set(box.find("Master"), 0);
    cheats_set(box.find("Restore"), 1);
    cheats_set(box.find("NoSet"), 1);
    std::string out = testing::internal::GetCapturedStderr();
    // cheats_set stored this key in the configuration, so it is added to the list that the
    // destructor resets.
    box.keys.push_back(cheats_info(box.find("Code"))->key);
    EXPECT_EQ(rt_patch_enabled(0), 1);
    EXPECT_STREQ(cfg_get(cheats_info(box.find("Code"))->key), "1");
    // One line of output for four calls: the other three are ignored without a message.
    EXPECT_EQ(out, "[host] cheats: m/Code on\n");
    // Master codes are on without any key, and the attempt to switch this one off had no effect.
    EXPECT_EQ(cheats_on(box.find("Master")), 1);
    EXPECT_EQ(cheats_on(box.find("Restore")), 0);
}

TEST(cheats, frame_step_runs_data_cheats_and_follows_held_buttons) {
    CheatBox box;
    const uint64_t h = heap();
    poke(h + 0x40, 0);
    poke(h + 0x48, 0);
    const std::string key_words = "04000000 00001000 00000001";
    box.cheat_file("m", "[Poke]\n04100000 00000040 00000063\n{Always}\n04100000 00000048 00000007\n[Key]\n" + key_words +
                            "\n[Off]\n04100000 00000050 00000001\n");
    // 0x41 is bits 0 and 6, both of which have to be held.
    box.put("cheats.status", status_line("m/Key", key_words, "key\t41\t"));
    static std::string set_name = [] {
        std::string s = "cheat_" + hex8(fnv("m/Key"));
        for (auto& ch : s) ch = (char)tolower(ch);
        return s;
    }();
    static const char* sets[] = {set_name.c_str()};
    rt_patch_test_sets(sets, 1);
    // Keys are saved for Poke and Key alone. Off stays off for want of one, and Always runs
    // without a key because it is a master code.
    box.set_key("m/Poke", "1");
    box.set_key("m/Key", "1");
    box.init();
    ASSERT_EQ(listing(), "Poke:3:3:1;Always:4:3:1;Key:2:3:1;Off:3:3:1");

    box.buttons = 0x41;
    box.frame(59);
    // Nothing happens in frame 59, neither a write nor a switched set, although the buttons are
    // held; the step starts its work at frame 60.
    EXPECT_EQ(peek(h + 0x40), 0u);
    EXPECT_EQ(rt_patch_enabled(0), 0);
    box.frame(60);
    EXPECT_EQ(peek(h + 0x40), 0x63u);
    EXPECT_EQ(peek(h + 0x48), 7u);
    EXPECT_EQ(peek(h + 0x50), 0u);
    EXPECT_EQ(rt_patch_enabled(0), 1);
    box.buttons = 0x01;   // L released
    box.frame(61);
    EXPECT_EQ(rt_patch_enabled(0), 0);

    // Switched off, a data cheat stops writing; a key cheat stays off while its buttons are held.
    box.frame(62);
    testing::internal::CaptureStderr();
    cheats_set(box.find("Poke"), 0);
    cheats_set(box.find("Key"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(cfg_get(cheats_info(box.find("Poke"))->key), "0");
    // Clears both words after the last frame that wrote them, so what is found after frame 63 was
    // written in that frame.
    poke(h + 0x40, 0);
    poke(h + 0x48, 0);
    box.buttons = 0x41;
    box.frame(63);
    EXPECT_EQ(peek(h + 0x40), 0u);
    EXPECT_EQ(peek(h + 0x48), 7u);   // the master code always runs
    EXPECT_EQ(rt_patch_enabled(0), 0);
}

TEST(cheats, a_frame_has_one_instruction_budget_for_all_cheats) {
    CheatBox box;
    const uint64_t h = heap();
    poke(h + 0x40, 0);
    // r1 += 1, 2^32 - 1 times: far past the budget.
    std::string loop;
    // Gives the five words 30000000 FFFFFFFF 78010000 00000001 31000000 as file text, which is why
    // both loops are listed with 5 words.
    for (uint32_t w : {op(3, 0, 0, 0), 0xFFFFFFFFu, op(7, 8, 0, 1, 0), 1u, op(3, 1, 0, 0)}) loop += hex8(w) + " ";
    box.cheat_file("m", "{Poke}\n04100000 00000040 00000063\n{Loop1}\n" + loop + "\n{Loop2}\n" + loop + "\n");
    box.init();
    ASSERT_EQ(listing(), "Poke:4:3:1;Loop1:4:5:1;Loop2:4:5:1");
    // The first cheat that finds the budget used up is switched off; the ones after it wait.
    std::string out = box.frame(60);
    // Poke takes one instruction, Loop1 uses up the rest, and Loop2 finds nothing left. Only the
    // cheat that was running when the budget ended is switched off, so Loop2 is not halted for the
    // work of Loop1.
    EXPECT_EQ(out, "[host] cheats: m/Loop1 used up the frame's 1048576 instructions and is switched off\n");
    EXPECT_EQ(peek(h + 0x40), 0x63u);
    EXPECT_EQ(cheats_at(box.find("Loop1"))->halted, 1);
    EXPECT_EQ(cheats_at(box.find("Loop2"))->halted, 0);
    out = box.frame(61);
    // Loop1 no longer runs, so Loop2 now gets the budget and uses it up in turn.
    EXPECT_EQ(out, "[host] cheats: m/Loop2 used up the frame's 1048576 instructions and is switched off\n");
    poke(h + 0x40, 0);
    // Both loops are halted, so the frame logs nothing and Poke still writes.
    EXPECT_EQ(box.frame(62), "");
    EXPECT_EQ(peek(h + 0x40), 0x63u) << "the cheat that stays in the budget runs every frame";
}

TEST(cheats, built_in_cheats_are_listed_when_the_build_has_their_sets) {
    CheatBox box;
    box.init();
    EXPECT_EQ(cheats_builtin_count(), 0);
    // The list was already built without the set, so it is dropped before init runs again.
    cheats_test_reset();
    static const char* sets[] = {"tr9kill"};
    rt_patch_test_sets(sets, 1);
    std::string log = box.init();
    ASSERT_EQ(cheats_builtin_count(), 1);
    EXPECT_NE(log.find("cheats: built-in tr9kill (QUIL_CHEAT_INSTA_KILL): off"), std::string::npos) << log;
    const CheatBuiltin* b = cheats_builtin(0);
    EXPECT_EQ((int)b->name, 388);
    EXPECT_EQ((int)b->desc, 389);
    EXPECT_STREQ(b->key, "QUIL_CHEAT_INSTA_KILL");
    // Recorded before the switch below stores a value under this key, so the destructor resets it.
    box.keys.push_back(b->key);
    testing::internal::CaptureStderr();
    cheats_builtin_set(0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host] cheats: built-in QUIL_CHEAT_INSTA_KILL on\n");
    EXPECT_EQ(cheats_builtin_on(0), 1);
    EXPECT_STREQ(cfg_get("QUIL_CHEAT_INSTA_KILL"), "1");
    EXPECT_EQ(cheats_builtin(1), nullptr);
}

TEST(cheats, button_names_join_in_bit_order) {
    char buf[64];
    EXPECT_STREQ(cheats_buttons(1u | 1u << 6, buf, sizeof buf), "A + L");
    // Names come in the order of the bits and not of the expression: bit 11 before bit 23. Bit 24
    // has no name and is left out.
    EXPECT_STREQ(cheats_buttons(1u << 23 | 1u << 11 | 1u << 24, buf, sizeof buf), "- + Right stick down");
    EXPECT_STREQ(cheats_buttons(0, buf, sizeof buf), "");
    char small[8];
    // "A + B" takes 6 bytes with its terminator. A further separator and even a one-letter name
    // would need 10, so the text ends after a whole name and is not cut in the middle.
    EXPECT_STREQ(cheats_buttons(0xFFFFFF, small, sizeof small), "A + B");
}

}  // namespace
