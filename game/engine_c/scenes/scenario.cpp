// The scenario select scene's record and its loading: the scenario entry files (checked before
// their records are copied), the pictures and message tables of scenarios 2..11, the completion
// percentages and the availability of each entry.
#include "game/engine_c/scenes/scenario.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/text_units.h"
#include "game/engine_c/scenes/collection.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

// Fills the one shared record that the scene's frame handler reads. cscene_scenario_load runs the
// whole path for one index: entries first, then the picture, then the message table, whose slot
// comes from the script number the entries have just brought in. Loaded blocks are handed on
// together with their ownership, so the receiving function keeps, passes on or frees them.
// cscene_scenario_update_available needs the entries in place, since it judges their flags and
// counts. Percentages are worked out on request, from id ranges in a data record that can be
// replaced.
CScenarioSelect cscene_scenario_select;

namespace {

CScenarioSelect& S = cscene_scenario_select;

// Scenario i's ids lie in group i: the overall figure counts groups 1..11 (the story a new game
// starts and the select's scenarios), each entry its own.
constexpr CScenarioData make_built_in() {
    CScenarioData d{};
    d.picture_format = "engc/scenario%02d.tex";
    d.message_format = "engc/keys%02d.tbl";
    for (uint32_t i = 0; i < kScenarioEntries; i++) {
        d.entry_ranges[i][0] = 10000 * i;
        d.entry_ranges[i][1] = 10000 * i + 9999;
        // Entry 2 gets 20000..29999 in both tables. Entries 0 and 12 to 15 get 1..0 in the overall
        // one, a range whose start lies past its end.
        const bool counted = i >= 1 && i <= 11;
        d.overall_ranges[i][0] = counted ? 10000 * i : 1;
        d.overall_ranges[i][1] = counted ? 10000 * i + 9999 : 0;
    }
    d.colour[0] = d.colour[1] = d.colour[2] = d.colour[3] = 255;
    d.digits_colour[0] = 255, d.digits_colour[1] = 230, d.digits_colour[2] = 120, d.digits_colour[3] = 255;
    d.options[0] = "Start on the chart"_units;
    d.options[1] = "Start in the replay"_units;
    d.key_texts[0] = "Choose"_units;
    d.key_texts[1] = "Start"_units;
    d.key_texts[2] = "Options"_units;
    d.key_texts[3] = "Load"_units;
    d.key_texts[4] = "Save"_units;
    d.key_texts[5] = "Menu"_units;
    d.key_texts[6] = "Back"_units;
    d.percent_labels[0] = "Overall"_units;
    d.percent_labels[1] = "This one"_units;
    return d;
}
constexpr CScenarioData kBuiltIn = make_built_in();
const CScenarioData* g_data = &kBuiltIn;

void* g_last_block;   // the block cscene_scenario_load_file last loaded
// Points at the local name buffer of cscene_scenario_load, so it must be cleared before that
// buffer is reused or goes out of scope.
const char* g_entry_file;   // the file of the entries being installed, while cscene_scenario_load installs them

int32_t rd32(const uint8_t* p) { return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

const char* entry_format() { return p2_data().pack_pattern; }

void file_name(char (&name)[257], const char* format, int32_t i) {
    memset(name, 0, sizeof name);
    snprintf(name, sizeof name - 1, format, (int)i);
}

// A percentage from a float: anything above 0 shows at least 1.
int32_t percent_of(float r) {
    // 0.4 gives 1, where plain truncation would show 0; 57.9 gives 57. NaN and values outside
    // int32 are caught before the cast, which would be undefined for them.
    if (r > 0.0f && r < 1.0f) return 1;
    if (!(r == r)) return 0;
    if (r >= 2147483647.0f) return INT32_MAX;
    if (r <= -2147483648.0f) return INT32_MIN;
    return (int32_t)r;
}

// Copies a stored text field, complementing each byte up to the first zero byte, which stays 0.
void copy_inverted(uint8_t* dst, const uint8_t* src, size_t n) {
    // Bytes of dst past the end of the text are left as they were, so the caller clears the field
    // first. A field without a zero byte fills all n bytes and gets no terminator. A stored 0xBE
    // comes out as 0x41.
    for (size_t k = 0; k < n; k++) {
        if (!src[k]) {
            dst[k] = 0;
            return;
        }
        dst[k] = (uint8_t)~src[k];
    }
}

}  // namespace

const CScenarioData& cscene_scenario_data() { return *g_data; }
void cscene_scenario_data_set(const CScenarioData* data) { g_data = data ? data : &kBuiltIn; }

const char* cscene_scenario_file_problem(const uint8_t* b, uint64_t size) {
    if (!b || size < 4) return "shorter than its count";
    const int32_t n = rd32(b);
    if (n < 0) return "a negative record count";
    if (n == 0) return nullptr;
    // Computed in 64 bits so that a huge count cannot wrap and pass. With one record the offsets
    // end at byte 8, and a record placed there needs a file of at least 96 bytes.
    if (4 + 4 * (uint64_t)n > size) return "its record offsets run past the end of the file";
    for (int32_t k = 0; k < n; k++) {
        const int32_t at = rd32(b + 4 + 4 * (size_t)k);
        if (at < 0 || (uint64_t)at + sizeof(CScenarioEntry) > size) return "a record outside the file";
        const uint8_t* r = b + at;
        // The two byte counts are added as int, so 200 + 100 is 300 and not a wrapped 44.
        // Installing relies on this limit when it copies flags.
        if (r[offsetof(CScenarioEntry, require_count)] + r[offsetof(CScenarioEntry, forbid_count)] > 8)
            return "a record with more than eight flag ids";
    }
    return nullptr;
}

void cscene_scenario_release() {
    if (S.entry_block) gmem_free(S.entry_block);
    S.entry_block = nullptr;
    engc_slot_drop(&S.background);
    engc_slot_drop(&S.icon_sheet);
    for (RefHandle& p : S.pictures) engc_slot_drop(&p);
}

void cscene_scenario_set_background(const char* name, void* block, uint64_t size) {
    engc_slot_load(&S.background, name, block, size);
}
void cscene_scenario_set_icon_sheet(const char* name, void* block, uint64_t size) {
    engc_slot_load(&S.icon_sheet, name, block, size);
}
void cscene_scenario_set_picture(int32_t i, const char* name, void* block, uint64_t size) {
    // The block belongs to this function even when the index is refused, so it is freed here. A
    // null block leaves the present picture and its loaded mark.
    if (!block || i < 0 || i >= kScenarioEntries) {
        if (block) gmem_free(block);
        return;
    }
    engc_slot_load(&S.pictures[i], name, block, size);
    S.picture_loaded[i] = 1;
}

// Only raises the entry's availability: a missing or empty file leaves the earlier value. An index
// outside 0..15 is still answered but marks nothing.
bool cscene_scenario_exists(int32_t i) {
    char name[257];
    file_name(name, entry_format(), i);
    if (engc_load_ops()->file_size(name) <= 0) return false;
    if (i >= 0 && i < kScenarioEntries) S.available[i] = 1;
    return true;
}

int32_t cscene_scenario_stub_ready(int32_t) { return 1; }

// The caller takes over the block. A file size of zero or less skips the load, and the reported
// size is 0 whenever there is no block.
void* cscene_scenario_load_file(const char* name, uint64_t* size) {
    const int32_t n = engc_load_ops()->file_size(name);
    g_last_block = n > 0 ? engc_load_ops()->file_load(name, (uint32_t)n) : nullptr;
    if (size) *size = g_last_block ? (uint64_t)n : 0;
    return g_last_block;
}

void cscene_scenario_load(int32_t i) {
    char name[257];
    uint64_t size = 0;
    file_name(name, entry_format(), i);
    void* block = cscene_scenario_load_file(name, &size);
    g_entry_file = name;
    cscene_scenario_install_entries(block, size);
    g_entry_file = nullptr;
    file_name(name, g_data->picture_format, i);
    block = cscene_scenario_load_file(name, &size);
    cscene_scenario_set_picture(i, name, block, size);
    file_name(name, g_data->message_format, i);
    block = cscene_scenario_load_file(name, &size);
    if (i >= 0 && i < kScenarioEntries) {
        // The entries had to be installed first, since the slot comes from entry i's script: 20010
        // gives slot 2.
        engc_keyed_table_set((int32_t)((uint32_t)S.entries[i].script / 10000), block, size);
    } else if (block) {
        gmem_free(block);
    }
}

void cscene_scenario_install_entries(void* block, uint64_t size) {
    if (!block) return;
    const uint8_t* b = (const uint8_t*)block;
    if (const char* why = cscene_scenario_file_problem(b, size)) {
        plt_log("engc: %s%s (%llu bytes) is refused: %s",
                g_entry_file ? "the scenario entry file " : "a scenario entry file", g_entry_file ? g_entry_file : "",
                (unsigned long long)size, why);
        gmem_free(block);
        return;
    }
    // The earlier block goes only once the new file has passed, so a refused file leaves the
    // scene's entries as they were.
    if (S.entry_block) gmem_free(S.entry_block);
    S.entry_block = block;
    const int32_t n = rd32(b);
    for (int32_t k = 0; k < n; k++) {
        CScenarioEntry r;
        memcpy(&r, b + rd32(b + 4 + 4 * (size_t)k), sizeof r);
        // Ids of 16 and above are skipped. When two records carry the same id, the later one
        // replaces the earlier.
        if (r.id >= kScenarioEntries) continue;
        CScenarioEntry& e = S.entries[r.id];
        memset(e.name, 0, sizeof e.name);
        memset(e.title, 0, sizeof e.title);
        copy_inverted(e.name, r.name, sizeof r.name);
        copy_inverted(e.title, r.title, sizeof r.title);
        constexpr size_t kPlainAt = offsetof(CScenarioEntry, script);
        memcpy((uint8_t*)&e + kPlainAt, (const uint8_t*)&r + kPlainAt, offsetof(CScenarioEntry, flags) - kPlainAt);
        memset(e.flags, 0, sizeof e.flags);
        // Only the ids in use are taken: 3 required and 2 excluding ones make 10 bytes, and the
        // rest stay zero. The file check holds the sum to 8, so the copy stays inside flags.
        memcpy(e.flags, r.flags, 2 * (size_t)(r.require_count + r.forbid_count));
    }
}

void cscene_scenario_copy_title(int32_t id, char* buffer) {
    for (const CScenarioEntry& e : S.entries) {
        if (e.id != id) continue;
        memcpy(buffer, e.title, sizeof e.title);
        buffer[sizeof e.title] = 0;
        return;
    }
    buffer[0] = buffer[1] = 0;
}

int32_t cscene_scenario_progress(int32_t i) {
    return i >= 0 && i < kScenarioEntries ? engc_get_var(S.entries[i].progress_var) : 0;
}

int32_t cscene_scenario_overall_percent(const uint8_t* bitmap) {
    EngcKeyRange r[kScenarioEntries];
    for (int32_t k = 0; k < kScenarioEntries; k++) r[k] = {g_data->overall_ranges[k][0], g_data->overall_ranges[k][1]};
    return percent_of(engc_keyed_flag_percent_ranges(bitmap, r, kScenarioEntries));
}

int32_t cscene_scenario_entry_percent(int32_t i) {
    if (i < 0 || i >= kScenarioEntries) return 0;
    return percent_of(engc_keyed_flag_percent(g_data->entry_ranges[i][0], g_data->entry_ranges[i][1]));
}

void cscene_scenario_update_available() {
    const uint8_t* system_flags = engc_system_record ? engc_system_record->system_flags : nullptr;
    const int32_t obtained = cscene_collection_count_obtained(system_flags, engc_state_bank);
    for (int32_t a = 0; a < kScenarioEntries; a++) {
        const CScenarioEntry& e = S.entries[a];
        // An entry with id 0 is not raised here: it keeps what cscene_scenario_exists or an
        // earlier pass left, and the tests below can still clear it.
        if (e.id) S.available[a] = 1;
        if (e.hidden == 1) {
            S.available[a] = 0;
            continue;
        }
        // With 2 required ids and 1 excluding id, flags[0] and flags[1] must be set and flags[2]
        // clear. One failure is enough, as nothing below raises the value again.
        for (int32_t k = 0; k < e.require_count; k++)
            if (!engc_test_flag(e.flags[k])) S.available[a] = 0;
        for (int32_t k = 0; k < e.forbid_count; k++)
            if (engc_test_flag(e.flags[e.require_count + k])) S.available[a] = 0;
        if (obtained < e.required_count) S.available[a] = 0;
    }
}
