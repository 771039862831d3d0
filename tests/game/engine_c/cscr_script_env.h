// What the suites of Engine C's commands share: a one-entry script assembled in Engine C's dialect,
// installed as program A and started in context 0, the event ring's entries and the address of the
// script's n-th command.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "tools/script_asm/script_asm.h"

namespace cscr_script_test {

// Entry 1 of the lines (an end command follows them), started in context 0 with the flag bits.
inline CScriptContext& start(const std::string& lines, uint64_t flags = 0) {
    std::string image, error;
    EXPECT_TRUE(script_assemble(script_dialect_p2(), "entry 1\n" + lines + "\nend\n", &image, &error)) << error;
    void* b = gmem_alloc(image.size());
    memcpy(b, image.data(), image.size());
    cscr_program_set(b, image.size());
    cscr_context_start_at(0, 1, 0);
    CScriptContext& c = cscr_system.contexts[0];
    c.flags |= flags;
    return c;
}

// The same, run for one frame.
inline CScriptContext& run(const std::string& lines, uint64_t flags = 0) {
    CScriptContext& c = start(lines, flags);
    c_script_step(&c);
    return c;
}

// The event ring's entries from its read end: kind and the first two values.
struct Entry {
    int32_t kind, a, b;
    bool operator==(const Entry& o) const { return kind == o.kind && a == o.a && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& o, const Entry& e) {
    return o << "{" << e.kind << "," << e.a << "," << e.b << "}";
}
inline std::vector<Entry> ring() {
    std::vector<Entry> v;
    const EngcStateBank& s = *engc_state_bank;
    for (int k = s.ring_read; k != s.ring_write; k = (k + 1) % kCscrRingSize)
        v.push_back({s.ring_kind[k], s.ring_a[k], s.ring_b[k]});
    return v;
}

inline const uint8_t* command(int n) {
    const uint8_t* p = cscr_system.program_a + cscr_u32(cscr_system.program_a + 12);
    for (int k = 0; k < n; k++) p += p[1];
    return p;
}

// Engine C's embedded data record with command group 9 replaced by a suite's own commands, installed
// as the game data, the state bank cleared and the script system started; the record goes back at
// the end.
class Group9Test : public ::testing::Test {
protected:
    explicit Group9Test(const CScriptCommand* group9) : group9_(group9) {}
    void SetUp() override {
        data_ = p2_embedded_data;
        for (int r = 0; r < kCscrCommandGroups; r++) groups_[r] = data_.command_groups[r];
        groups_[9] = {9, group9_};
        data_.command_groups = groups_;
        saved_ = game_data();
        gd_ = saved_;
        gd_.p2 = &data_;
        game_data_install(&gd_);
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        cscr_system_start();
        cscr_system_init();
    }
    void TearDown() override {
        cscr_program_free();
        game_data_install(&saved_);
    }
    // Assembles the text form in the dialect and installs it as program A.
    void install(const ScriptDialect& dialect, const std::string& text) {
        std::string image, error;
        ASSERT_TRUE(script_assemble(dialect, text, &image, &error)) << error;
        void* b = gmem_alloc(image.size());
        memcpy(b, image.data(), image.size());
        cscr_program_set(b, image.size());
        ASSERT_NE(cscr_system.program_a, nullptr);
    }
    // Context i started at the script id with the text on and a character wait of 2.
    CScriptContext* start_text(int i, int32_t id) {
        cscr_context_start_at(i, id, 0);
        CScriptContext* c = &cscr_system.contexts[i];
        c->flags |= kCscrFlagTextOn;
        c->char_wait = 2;
        return c;
    }
    const CScriptCommand* group9_;
    P2Data data_;
    CScriptCommandGroup groups_[kCscrCommandGroups];
    GameData saved_, gd_;
};

}  // namespace cscr_script_test
