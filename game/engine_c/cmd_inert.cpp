// Engine C's inert commands: the nine spare-table commands, which file themselves in the replay
// record's spare table while a scene is rebuilt and otherwise only read their operands, and the
// commands that only step past themselves. Every one waits for a shown page first. A spare entry
// outside the table's 16 skips its command with a log line.
#include "game/engine_c/engine_c.h"
#include "platform_modules/plt.h"

namespace {

using cscr_bits::rebuilding;

// Where each spare slot's command holds its entry operand.
constexpr uint8_t kSpareEntryAt[9] = {10, 16, 14, 14, 18, 26, 8, 12, 8};
constexpr int kSpareEntries = 16;

template <int Slot>
int32_t spare(CScriptContext* c) {
    if (cscr_page_wait_guard(c)) return 0;
    const uint8_t* p = cscr_take(c, kSpareEntryAt[Slot] + 2);
    if (!p || !rebuilding(c)) return 0;
    const int32_t entry = cscr_operand(c, cscr_u16(p + kSpareEntryAt[Slot]));
    if (entry < 0 || entry >= kSpareEntries) {
        plt_log("engc: context %d: the spare command %d of script %d names entry %d; it is skipped",
                (int)(c - cscr_system.contexts), (int)cscr_u16(p + 2), (int)c->script_id, (int)entry);
        return 0;
    }
    const uint8_t** row = cscr_replay.spare[entry];
    if (Slot == 0)
        for (int k = 1; k < 9; k++) row[k] = nullptr;
    row[Slot] = p;
    return 0;
}

// Steps past a command of at least need bytes (its operands are read by nothing).
template <int Need>
int32_t inert(CScriptContext* c) {
    if (!cscr_page_wait_guard(c)) cscr_take(c, Need);
    return 0;
}

}  // namespace

int32_t cscr_cmd_spare_load(CScriptContext* c) { return spare<0>(c); }
int32_t cscr_cmd_spare_move(CScriptContext* c) { return spare<1>(c); }
int32_t cscr_cmd_spare_colour(CScriptContext* c) { return spare<2>(c); }
int32_t cscr_cmd_spare_vec2(CScriptContext* c) { return spare<3>(c); }
int32_t cscr_cmd_spare_vec4(CScriptContext* c) { return spare<4>(c); }
int32_t cscr_cmd_spare_params(CScriptContext* c) { return spare<5>(c); }
int32_t cscr_cmd_spare_byte_a(CScriptContext* c) { return spare<6>(c); }
int32_t cscr_cmd_spare_vec1(CScriptContext* c) { return spare<7>(c); }
int32_t cscr_cmd_spare_byte_b(CScriptContext* c) { return spare<8>(c); }

int32_t cscr_cmd_inert_duration(CScriptContext* c) { return inert<14>(c); }
int32_t cscr_cmd_inert_index_a(CScriptContext* c) { return inert<11>(c); }
int32_t cscr_cmd_inert_index_b(CScriptContext* c) { return inert<17>(c); }
int32_t cscr_cmd_inert_index_c(CScriptContext* c) { return inert<15>(c); }
int32_t cscr_cmd_inert_index_d(CScriptContext* c) { return inert<15>(c); }
int32_t cscr_cmd_inert_index_e(CScriptContext* c) { return inert<11>(c); }
int32_t cscr_cmd_inert_index_f(CScriptContext* c) { return inert<9>(c); }
int32_t cscr_cmd_inert_index_g(CScriptContext* c) { return inert<9>(c); }
int32_t cscr_cmd_inert(CScriptContext* c) { return inert<8>(c); }
