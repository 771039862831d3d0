// Dispatch table, host-function window and rt_call.
#include <gtest/gtest.h>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "platform/plat.h"
#include "tests/common/test_util.h"

namespace {

// Each stub leaves its own value in x[0], so a result tells which function ran: 0xb from rt_call
// means fb.
void fa(Cpu* c) { c->x[0] = 0xa; }
void fb(Cpu* c) { c->x[0] = 0xb; }
void fc(Cpu* c) { c->x[0] = 0xc; }
void fd(Cpu* c) { c->x[0] = 0xd; }

// Two modules: a run of adjacent starts, a gap, and a start far into the second module.
const uint64_t kAddrsA[] = {0x7000000100, 0x7000000104, 0x7000000200};
// Entry i belongs to entry i of kAddrsA, so 0x7000000104 is fb. Both arrays and the count in kMods
// have to change together.
const GuestFn kFnsA[] = {fa, fb, fc};
const uint64_t kAddrsB[] = {0x7000a00040};
const GuestFn kFnsB[] = {fd};
const RtModule kMods[] = {
    {"main", 0x7000000000, 0x818000, kAddrsA, kFnsA, 3},
    {"subsdk0", 0x7000a00000, 0x69a000, kAddrsB, kFnsB, 1},
};

int g_probe_hits;
// Takes its argument from x[0] and leaves the result there, so an argument of 7 comes back as 42.
void probe(Cpu* c) {
    g_probe_hits++;
    c->x[0] = c->x[0] * 6;
}

// The table is built once per process: every case runs in a child of its own (in_child).

TEST(dispatch, starts_dispatch_and_nothing_else) {
    in_child([] {
        rt_linked_modules_set(kMods, 2);
        uint64_t w0 = hostfn_register("w0", fa);
        uint64_t w1 = hostfn_register("w1", fb);
        hostfn_seal();
        for (const RtModule& m : kMods)
            for (uint64_t i = 0; i < m.count; i++) EXPECT_EQ(rt_dispatch_lookup(m.addrs[i]), m.fns[i]) << m.addrs[i];
        // Neither half of a function, nor past the last one, nor below the modules.
        const uint64_t misses[] = {0x7000000102, 0x7000000108, 0x7000000000 - 4, 0x7000000204, w1 + 16};
        // A lookup answers a miss with null, where rt_dispatch ends the process. 0x7000000108 is
        // aligned and lies between the starts of fb and fc; w1 + 16 is the slot after the last
        // registered host function.
        for (uint64_t pc : misses) EXPECT_EQ(rt_dispatch_lookup(pc), nullptr) << std::hex << pc;
        // Host functions come through the hash, the sentinel included.
        EXPECT_NE(rt_dispatch_lookup(w0), nullptr);
        EXPECT_NE(rt_dispatch_lookup(HOSTFN_SENTINEL), nullptr);
        CpuBox h;
        EXPECT_EQ(rt_call(h.c, w1, 0), 0xbu);
        RtDispatchStats st;
        rt_dispatch_stats(&st);
        EXPECT_EQ(st.lo, 0x7000000100u);
        // The upper bound is one instruction past the last start: 0x7000a00040 + 4. The function
        // count below is the 3 + 1 module entries, without the two registered host functions.
        EXPECT_EQ(st.hi, 0x7000a00044u);
        EXPECT_EQ(st.functions, 4u);
        CpuBox b;
        b.c->pc = 0x7000a00040;
        rt_dispatch(b.c);
        EXPECT_EQ(b.c->x[0], 0xdu);
    });
}

TEST(dispatch, failures_name_the_reason) {
    // Each address fails for one reason: 0x7000000101 is not a multiple of 4, 0x7000000008 is
    // aligned and inside main but below its first start, and 0x6000000000 lies below both modules.
    struct {
        uint64_t pc;
        const char* why;
    } cases[] = {
        {0x7000000101, "misaligned address"},
        {0x7000000008, "not a function start"},
        {0x6000000000, "outside every module, no host function registered"},
    };
    for (auto& k : cases) {
        EXPECT_EXIT(
            {
                rt_linked_modules_set(kMods, 2);
                hostfn_seal();
                CpuBox b;
                b.c->pc = k.pc;
                rt_dispatch(b.c);
            },
            ::testing::ExitedWithCode(70), k.why);
    }
    // The address is a valid start, but this child never seals, so the dispatch itself has to
    // refuse to run without a table.
    EXPECT_EXIT(
        {
            CpuBox b;
            b.c->pc = 0x7000000100;
            rt_dispatch(b.c);
        },
        ::testing::ExitedWithCode(70), "before rt_dispatch_init");
}

TEST(dispatch, bad_module_tables_stop) {
    static const uint64_t descending[] = {0x7000000200, 0x7000000100};
    // Aligned, but past the end of main at 0x7000000000 + 0x818000 = 0x7000818000, so the range
    // alone is at fault.
    static const uint64_t outside[] = {0x7000900000};
    static const GuestFn two[] = {fa, fb};
    static const GuestFn null_fn[] = {nullptr};
    static const uint64_t one[] = {0x7000000100};
    struct {
        RtModule m;
        const char* msg;
    } cases[] = {
        {{"main", 0x7000000000, 0x818000, descending, two, 2}, "not strictly ascending"},
        {{"main", 0x7000000000, 0x818000, outside, two, 1}, "misaligned or outside the module"},
        {{"main", 0x7000000000, 0x818000, one, null_fn, 1}, "main_fn_ptrs\\[0\\] is NULL"},
        {{"main", 0x7000000000, 0x818000, one, two, 0}, "no functions in any module"},
    };
    for (auto& k : cases) {
        EXPECT_EXIT(
            {
                rt_linked_modules_set(&k.m, 1);
                hostfn_seal();
            },
            ::testing::ExitedWithCode(70), k.msg);
    }
}

TEST(hostfn, rt_call_reaches_a_host_function_and_restores_the_link) {
    in_child([] {
        rt_linked_modules_set(kMods, 2);
        uint64_t a = hostfn_register("<selftest probe>", probe);
        // The same name and function give the same address again. Another name gets an address of
        // its own even for the same function, which keeps the call counts apart.
        EXPECT_EQ(hostfn_register("<selftest probe>", probe), a);
        EXPECT_NE(hostfn_register("other name", probe), a);
        CpuBox b;
        b.c->x[30] = 0x1234;
        b.c->x[19] = 6425;
        // The case makes no hostfn_seal call of its own, so the first rt_call has to work without
        // one. The 1 is the number of guest arguments that follow.
        EXPECT_EQ(rt_call(b.c, a, 1, 7ull), 42u);
        EXPECT_EQ(g_probe_hits, 1);
        EXPECT_EQ(hostfn_slot_calls(a), 1u);
        EXPECT_EQ(b.c->x[30], 0x1234u);
        EXPECT_EQ(b.c->x[19], 6425u);
        EXPECT_STREQ(hostfn_name(HOSTFN_SENTINEL), "<return to host>");
        EXPECT_STREQ(hostfn_name(a), "<selftest probe>");
        // Slots are 16 bytes apart, so 8 bytes in is the middle of a slot and has no name.
        EXPECT_EQ(hostfn_name(HOSTFN_BASE + 8), nullptr);
        // A guest function calling through a register comes back to its caller.
        EXPECT_EQ(rt_call(b.c, 0x7000000104, 0), 0xbu);
    });
}

TEST(hostfn, misuse_stops) {
    EXPECT_EXIT(
        {
            CpuBox b;
            rt_linked_modules_set(kMods, 2);
            rt_call(b.c, 0x7000000100, 9, 1ull, 2ull, 3ull, 4ull, 5ull, 6ull, 7ull, 8ull, 9ull);
        },
        ::testing::ExitedWithCode(70), "rt_call: 9 arguments");
    EXPECT_EXIT(
        {
            static char names[4097][16];
            for (int i = 0; i < 4097; i++) {
                snprintf(names[i], sizeof names[i], "f%d", i);
                hostfn_register(names[i], probe);
            }
        },
        ::testing::ExitedWithCode(70), "more than 4096 host functions");
    // The name is the same each time, so duplicates take an entry too and the 65th is one too
    // many.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 65; i++) hostfn_add_override("x", probe);
        },
        ::testing::ExitedWithCode(70), "hostfn_add_override: more than 64");
    EXPECT_EXIT(
        {
            rt_linked_modules_set(kMods, 2);
            hostfn_seal();
            hostfn_register("late", probe);
        },
        ::testing::ExitedWithCode(70), "after hostfn_seal");
    // Slot 4095 is the last of the 4096 in the window. Nothing is registered there, so the call
    // stops with the same message as an address outside the modules.
    EXPECT_EXIT(
        {
            rt_linked_modules_set(kMods, 2);
            CpuBox b;
            rt_call(b.c, HOSTFN_BASE + 16 * 4095, 0);
        },
        ::testing::ExitedWithCode(70), "outside every module, no host function registered");
}

// The first override added for a name wins, so fa hides fb. There is no child process here: both
// entries stay in the test process after the case.
TEST(hostfn, runtime_overrides_win_in_order) {
    hostfn_add_override("_ZN2nn2fs8ReadFileEv", fa);
    hostfn_add_override("_ZN2nn2fs8ReadFileEv", fb);
    EXPECT_EQ(hostfn_override("_ZN2nn2fs8ReadFileEv"), fa);
    EXPECT_EQ(hostfn_override("no such symbol"), nullptr);
}

}  // namespace
