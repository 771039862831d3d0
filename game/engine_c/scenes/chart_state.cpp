// The chart scene's state: loading and unloading its data, the reset and textures, the switches
// other scenes set, the flags it reads and the label choices it keeps, the snapshots in the system
// and game banks, the exchange with a snapshot, and the setters scripts use.
#include <cmath>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/chart.h"
#include "game/foundation/heaps.h"
#include "game/util/file_calls.h"
#include "platform_modules/plt.h"

// Keeps one global state in two halves: S.d holds the loaded block and what belongs to it, S.v the
// values that change while the chart runs. Much of S.v is packed into a fixed little-endian
// record, used alike by the numbered slots in the system record and by the single record in the
// state bank, so the writer, the reader, the view switch and the choice lookup must agree on its
// offsets. Loading and resetting clear both halves and then put the defaults back. Flag tests go
// to the live flags or to the chart's own bank, depending on S.v.view_mode.
CChartState cscene_chart;

namespace {

CChartState& S = cscene_chart;

// Needed after each clearing of S.v, as zeroes are not a usable start: zoom 1 is the lowest value
// zoom_by permits. The highlight starts at alpha 0, and the free cursor raises it while something
// is under it.
void apply_defaults() {
    const uint8_t white[4] = {255, 255, 255, 0};
    memcpy(S.d.highlight_colour, white, 4);
    S.v.zoom = 1.0f;
    S.v.zoom_from = S.v.zoom_to = 0.0f;
    S.v.zoom_step = S.v.zoom_total = S.v.spare = 0;
    S.v.fade_enabled = 1;
}

// Clearing the pointer lets an unload be followed by a reset without freeing the block twice.
// S.d.directory may name the same block, so callers clear that as well.
void free_data() {
    if (S.d.data) gmem_free(S.d.data);
    S.d.data = nullptr;
}

// Zero without a page, so the loops over labels simply do not run.
int32_t label_count() { return S.d.page ? S.d.page->counts[kChartLabels] : 0; }

bool slot_ok(int32_t slot, const char* what) {
    if (slot >= 0 && slot < kEngcChartSnapshots) return true;
    plt_log("engc: chart %s of snapshot slot %d refused: there are 16 slots", what, (int)slot);
    return false;
}

// Does no range check: the slot must be tested before the call.
uint8_t* snapshot(int32_t slot) { return engc_system_record->chart_snapshots[slot]; }

// The top byte is made unsigned before its shift, so 128 or more does not overflow an int; FF FF
// FF FF reads back as -1.
int32_t rd32(const uint8_t* p) { return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }
int16_t rd16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
void wr32(uint8_t* p, int32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)((uint32_t)v >> (8 * k));
}
void wr16(uint8_t* p, int16_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)((uint16_t)v >> 8); }

// The six bounds in snapshot order.
float* bounds(int k) {
    // Entry k lies at record offset 56 + 4 k, so scaled_h (k = 3) is at 68. Reordering this table
    // changes the meaning of records already stored.
    float* const b[6] = {&S.v.scaled_w, &S.v.view_min_x, &S.v.view_max_x_edge,
                         &S.v.scaled_h, &S.v.view_min_y, &S.v.view_max_y_edge};
    return b[k];
}

// Floats lose their fraction here: a cursor at 100.7 comes back as 100. The view mode, its lock,
// the slot number and any running zoom or glide are not recorded.
void write_record(uint8_t* r) {
    r[0] = S.v.major_step, r[1] = S.v.minor_step, r[2] = S.v.list_delay, r[3] = S.v.spare_step;
    wr32(r + 4, S.v.return_scene);
    wr32(r + 8, S.v.timer);
    wr32(r + 12, S.v.entry_arg);
    wr16(r + 16, S.v.exit_variant);
    wr16(r + 18, S.v.fade_enabled);
    wr16(r + 20, S.v.page_no);
    wr16(r + 22, S.v.label_sel);
    wr32(r + 24, chart_trunc(S.v.cursor_x));
    wr32(r + 28, chart_trunc(S.v.cursor_y));
    // The list fields are 16 bits wide in the state but take 32 in the record, hence the narrowing
    // in read_record.
    wr32(r + 32, S.v.list_index);
    wr32(r + 36, S.v.list_row);
    wr32(r + 40, S.v.object_sel);
    wr32(r + 44, chart_trunc(S.v.view_x));
    wr32(r + 48, chart_trunc(S.v.view_y));
    wr32(r + 52, chart_trunc(S.v.zoom));
    for (int k = 0; k < 6; k++) wr32(r + 56 + 4 * k, chart_trunc(*bounds(k)));
    for (int i = 0; i < kChartMaxLabels; i++) wr32(r + 80 + 4 * i, S.v.label_choice[i]);
}

void read_record(const uint8_t* r) {
    S.v.major_step = r[0], S.v.minor_step = r[1], S.v.list_delay = r[2], S.v.spare_step = r[3];
    S.v.return_scene = rd32(r + 4);
    S.v.timer = rd32(r + 8);
    S.v.entry_arg = rd32(r + 12);
    S.v.exit_variant = rd16(r + 16);
    S.v.fade_enabled = rd16(r + 18);
    S.v.page_no = rd16(r + 20);
    S.v.label_sel = rd16(r + 22);
    S.v.cursor_x = (float)rd32(r + 24);
    S.v.cursor_y = (float)rd32(r + 28);
    S.v.list_index = (int16_t)rd32(r + 32);
    S.v.list_row = (int16_t)rd32(r + 36);
    S.v.object_sel = (int16_t)rd32(r + 40);
    S.v.view_x = (float)rd32(r + 44);
    S.v.view_y = (float)rd32(r + 48);
    S.v.zoom = (float)rd32(r + 52);
    for (int k = 0; k < 6; k++) *bounds(k) = (float)rd32(r + 56 + 4 * k);
    for (int i = 0; i < kChartMaxLabels; i++) S.v.label_choice[i] = rd32(r + 80 + 4 * i);
}

// The two flag ranges a snapshot slot keeps: 100 from 600 + 100 s, 200 from 2400 + 200 s.
template <typename F>
void each_slot_flag(int32_t slot, F f) {
    // Slot 0 has 600..699 and 2400..2599; slot 15 has 2100..2199 and 5400..5599. With sixteen
    // slots the ranges never meet and stay below the 5999 limit.
    for (int32_t q = 0; q < 100; q++) f(600 + 100 * slot + q);
    for (int32_t r = 0; r < 200; r++) f(2400 + 200 * slot + r);
}

}  // namespace

// Converting a float that does not fit an int is undefined in C++, so NaN gives 0 and values too
// large or small stop at the limits. Others are cut towards zero: -12.9 gives -12.
int32_t chart_trunc(float v) {
    if (std::isnan(v)) return 0;
    // This is 2 to the 31st, the first float past INT32_MAX, which a float cannot hold exactly.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (int32_t)v;
}

// ---------------------------------------------------------------------------------------------
// Data, reset, textures

void cscene_chart_load_data(int32_t n, void* block, uint64_t size) {
    if (n < 0) return;
    // The block belongs to the chart from here: a refused one is freed, and the load goes on as if
    // none had been given, leaving the state without data.
    if (block) {
        if (const char* why = cscene_chart_data_problem((const uint8_t*)block, size)) {
            plt_log("engc: the chart data of %d (%llu bytes) is refused: %s", (int)n, (unsigned long long)size, why);
            gmem_free(block);
            block = nullptr;
        }
    }
    // The label choices outlive a load, so they are set aside before S.v is cleared. The textures
    // also stay, being outside both halves.
    int32_t choices[kChartMaxLabels];
    memcpy(choices, S.v.label_choice, sizeof choices);
    free_data();
    S.d = {};
    S.v = {};
    memcpy(S.v.label_choice, choices, sizeof choices);
    apply_defaults();
    S.v.entry_arg = n;
    S.d.data = (uint8_t*)block;
}

// Borrows the block without owning it; the next load, unload or reset ends its use.
void cscene_chart_use_directory() { S.d.directory = S.d.data; }

void cscene_chart_unload() {
    engc_part_slots_reset_64();
    free_data();
    S.d.directory = nullptr;
    // With no page, cscene_chart_step goes straight back to the return scene instead of reading
    // freed data.
    S.d.page = nullptr;
    memset(S.d.object_shown, 0, sizeof S.d.object_shown);
}

// Unlike a load, this also gives up the textures and forgets the label choices.
void cscene_chart_reset() {
    engc_slot_drop(&S.texture_a);
    engc_slot_drop(&S.texture_b);
    free_data();
    S.d = {};
    S.v = {};
    apply_defaults();
}

void cscene_chart_set_texture_a(const char* name, void* block, uint64_t size) {
    engc_slot_load(&S.texture_a, name, block, size);
}
void cscene_chart_set_texture_b(const char* name, void* block, uint64_t size) {
    engc_slot_load(&S.texture_b, name, block, size);
}

void cscene_chart_set_switches(int32_t value) {
    gutil_set_switch_a(value);
    engc_set_switch_b(value);
    engc_set_switch_c(value);
    engc_part_set_flag_a(value);
}

void cscene_chart_hide_objects() {
    if (!S.d.data || !S.d.page) return;
    for (int32_t i = 0; i < S.d.page->counts[kChartObjects]; i++) {
        engc_part_object_set_params(cscene_chart_object_at(S.d.page, i)->part_id, p2_data().chart.hidden_params, 0);
        // The mark drops together with the part, since build_lists picks the selectable objects by
        // these marks.
        S.d.object_shown[i] = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Flags and label choices

int32_t cscene_chart_bank_test(const uint8_t* bank, int32_t id) { return engc_bit_test(bank, id); }
void cscene_chart_bank_set(uint8_t* bank, int32_t id, int32_t value) { engc_bit_write(bank, id, value); }

int32_t cscene_chart_own_flag_get(int32_t id) {
    return id > 5999 ? 0 : cscene_chart_bank_test(engc_system_record->chart_flags, id);
}
void cscene_chart_own_flag_set(int32_t id, int32_t value) {
    if (id <= 5999) cscene_chart_bank_set(engc_system_record->chart_flags, id, value);
}

// In view mode 1 the answer comes from the chart's own bank, so labels, captions and menus follow
// the stored view without knowing of it. Ids above 5999 read as clear in either mode.
int32_t cscene_test_flag(int32_t id) {
    if (id > 5999) return 0;
    if (S.v.view_mode == 1) return cscene_chart_own_flag_get(id);
    return engc_test_flag(id) ? 1 : 0;
}

// The required ids come first and the forbidden ones follow, two bytes each: with require 2 and
// forbid 1, bytes 0..3 name flags that must be set and bytes 4..5 one that must be clear. With no
// ids the answer is true.
bool cscene_chart_flags_allow(const uint8_t* ids, int32_t require, int32_t forbid) {
    for (int32_t k = 0; k < require; k++)
        if (!cscene_test_flag(cscene_read_u16le(ids + 2 * k))) return false;
    for (int32_t k = 0; k < forbid; k++)
        if (cscene_test_flag(cscene_read_u16le(ids + 2 * (require + k)))) return false;
    return true;
}

void cscene_chart_set_choice(int32_t i, int32_t value) {
    if (i >= 0 && i < kChartMaxLabels) S.v.label_choice[i] = value;
}
int32_t cscene_chart_get_choice(int32_t i) { return i >= 0 && i < kChartMaxLabels ? S.v.label_choice[i] : 0; }

namespace {

// The first label with the key wins if several share it; -1 means none.
int32_t label_by_key(int32_t key) {
    for (int32_t p = 0; p < label_count(); p++)
        if (cscene_chart_label_at(S.d.page, p)->key == key) return p;
    return -1;
}

}  // namespace

void cscene_chart_set_choice_by_key(int32_t key, int32_t value) {
    const int32_t p = label_by_key(key);
    if (p >= 0) cscene_chart_set_choice(p, value);
}
int32_t cscene_chart_get_choice_by_key(int32_t key) {
    const int32_t p = label_by_key(key);
    return p >= 0 ? cscene_chart_get_choice(p) : 0;
}
void cscene_chart_clear_choices() { memset(S.v.label_choice, 0, sizeof S.v.label_choice); }

// A choice is the flag id of the menu item taken, so it lapses once that flag is clear. The live
// flags are asked directly, whatever the view mode.
void cscene_chart_prune_choices() {
    for (int32_t i = 0; i < label_count(); i++)
        if (S.v.label_choice[i] && !engc_test_flag(S.v.label_choice[i])) S.v.label_choice[i] = 0;
}

// ---------------------------------------------------------------------------------------------
// Snapshots

void cscene_chart_snapshot_save(int32_t slot) {
    if (!slot_ok(slot, "save")) return;
    write_record(snapshot(slot));
    // The slot is part of the flag ids, so the same ids serve in the chart's bank and slots do not
    // overwrite each other.
    each_slot_flag(slot, [](int32_t f) { cscene_chart_own_flag_set(f, engc_test_flag(f)); });
    // Kept as one byte: 300 would be stored as 44.
    engc_system_record->snapshot_vars[slot] = (uint8_t)engc_get_var(10);
}

void cscene_chart_state_store() { write_record(engc_state_bank->chart_state); }
void cscene_chart_state_restore() { read_record(engc_state_bank->chart_state); }

// Loads nothing: it turns flag tests to the chart's own bank, and the lock stops the free cursor's
// key from toggling the view until leave() clears it.
int32_t cscene_chart_enter_snapshot_view(int32_t slot) {
    S.v.view_mode = 1;
    S.v.snapshot_slot = (uint8_t)slot;
    S.v.mode_lock = 1;
    return slot;
}

int32_t cscene_chart_snapshot_choice(int32_t slot, int32_t i) {
    if (slot < 0 || slot >= kEngcChartSnapshots || i < 0 || i >= kChartMaxLabels) return 0;
    return rd32(snapshot(slot) + 80 + 4 * i);
}

// Exchanges rather than copies, so a second call with the same slot brings the former values back,
// apart from the bounds' fractions. Cursor, view position, zoom and steps are not exchanged.
void cscene_chart_switch_view(int32_t slot) {
    if (!slot_ok(slot, "view switch")) return;
    uint8_t* r = snapshot(slot);
    const int32_t arg = S.v.entry_arg;
    S.v.entry_arg = rd32(r + 12);
    wr32(r + 12, arg);
    // Offsets 18, 20 and 22; the exit variant at 16 is left alone.
    int16_t* const halves[3] = {&S.v.fade_enabled, &S.v.page_no, &S.v.label_sel};
    for (int k = 0; k < 3; k++) {
        const int16_t held = *halves[k];
        *halves[k] = rd16(r + 18 + 2 * k);
        wr16(r + 18 + 2 * k, held);
    }
    int16_t* const lists[3] = {&S.v.list_index, &S.v.list_row, &S.v.object_sel};
    for (int k = 0; k < 3; k++) {
        const int16_t held = *lists[k];
        *lists[k] = (int16_t)rd32(r + 32 + 4 * k);
        wr32(r + 32 + 4 * k, held);
    }
    for (int k = 0; k < 6; k++) {
        const float held = *bounds(k);
        *bounds(k) = (float)rd32(r + 56 + 4 * k);
        wr32(r + 56 + 4 * k, chart_trunc(held));
    }
    for (int i = 0; i < kChartMaxLabels; i++) {
        const int32_t held = S.v.label_choice[i];
        S.v.label_choice[i] = rd32(r + 80 + 4 * i);
        wr32(r + 80 + 4 * i, held);
    }
    each_slot_flag(slot, [](int32_t id) {
        const int32_t own = cscene_chart_own_flag_get(id);
        // Both values are read before either is written, or one would be lost. The banks are named
        // outright because cscene_test_flag would read the chart's own bank in view mode 1.
        const bool live = engc_flag_test_banks(engc_system_record->system_flags, engc_state_bank, id);
        cscene_chart_own_flag_set(id, live);
        engc_flag_set_banks(engc_system_record->system_flags, engc_state_bank, id, own);
    });
}

// ---------------------------------------------------------------------------------------------
// Setters

int32_t cscene_chart_set_fade(int32_t value) { return S.v.fade_enabled = (int16_t)value; }
int32_t cscene_chart_set_return_scene(int32_t id) { return S.v.return_scene = id; }
int32_t cscene_chart_set_exit_variant(int32_t value) { return S.v.exit_variant = (int16_t)value; }
int32_t cscene_chart_get_exit_variant() { return S.v.exit_variant; }
