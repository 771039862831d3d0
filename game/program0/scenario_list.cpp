// The scenario list: its checked file, the pictures and the atlas, and the completion queries.
#include <cstring>

#include "game/app/texture_registry.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/program0/program0.h"
#include "game/program0/scenario.h"
#include "game/util/banks.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

// Parses the scenario list file into one shared record, which also holds the pictures and atlas,
// and answers completion, name and subtitle queries from it. A load takes over the file's block:
// texts and numbers are copied into the entries, while the flag lists stay pointers into the
// block, so the two must be replaced together. File entries fill indexes 0 to count - 1 and the
// built-in extra scenario sits at index count. Reset, load and unload each restore that layout,
// and one of them must run before a query can find the extra entry.
ScenarioSelectState mode_scenario_state;

namespace {

ScenarioSelectState& S() { return mode_scenario_state; }

// The record's handles start empty (zero) and go at the module's exit.
[[maybe_unused]] const bool g_exit =
    (guest_atexit([](void*) { mode_scenario_state_destroy(&mode_scenario_state); }, nullptr, nullptr), true);

// A stored text: bytes inverted up to its zero byte or the field's end.
void restore(char* out, const uint8_t* field, int32_t n) {
    // Needs n + 1 bytes in out, because a field with no zero byte fills all n and the terminator
    // follows. A stored 0xBE comes out as 0x41, 'A'.
    int32_t i = 0;
    for (; i < n && field[i]; i++) out[i] = (char)~field[i];
    out[i] = 0;
}

// Keeps a started scenario from showing as 0: 0.4 gives 1, while exactly 0 stays 0.
int32_t at_least_one(float p) { return p > 0 && p < 1 ? 1 : gutil_trunc_int(p); }

// Searches the file's entries only, so the extra scenario is not found by its key. The first of
// duplicate keys wins, and index is left unwritten on a miss.
const P0ScenarioEntry* find_key(int32_t key, int32_t* index = nullptr) {
    for (int32_t k = 0; k < S().count; k++)
        if (S().entries[k].key == key) {
            if (index) *index = k;
            return &S().entries[k];
        }
    return nullptr;
}

// The pictures, the slide's two and the atlas go back to the texture registry.
void drop_pictures() {
    for (RefHandle& h : S().pictures) mode_texture_give_up(&h);
    gutil_handle_assign_raw(&S().slide.out_picture, nullptr);
    gutil_handle_assign_raw(&S().slide.in_picture, nullptr);
    mode_texture_give_up(&S().atlas);
}

}  // namespace

const char* mode_scenario_list_parse(const uint8_t* data, uint32_t size, P0ScenarioEntry* entries, int32_t* count) {
    if (!data || size < 4) return "shorter than its count";
    const int32_t n = (int32_t)mode_read_u32(data);
    // The cap leaves the last of the 16 slots free for the extra scenario. A count with its top
    // bit set reads as negative and is refused too.
    if (n < 0 || n > kScenarioMax) return "entry count outside 0..15";
    // Dividing the remaining size, instead of multiplying the count, cannot overflow.
    if ((size - 4) / 4 < (uint32_t)n) return "offset table past the end";
    for (int32_t k = 0; k < n; k++) {
        const uint32_t off = mode_read_u32(data + 4 + 4 * k);
        // Offsets count from the start of the file. Testing off > size first keeps the unsigned
        // subtraction from wrapping.
        if (off > size || size - off < kScenarioEntryHead) return "entry past the end";
        const uint8_t* e = data + off;
        // Flags take two bytes each: 3 required and 2 excluded need 10 bytes after the 72-byte
        // head, with the excluded ones starting at byte 78 of the entry.
        const uint32_t lists = 2u * (e[70] + e[71]);
        if (size - off - kScenarioEntryHead < lists) return "flag lists past the end";
        // Without an output array the loop still checks the remaining entries.
        if (!entries) continue;
        P0ScenarioEntry& d = entries[k];
        restore(d.name, e, 32);
        restore(d.subtitle, e + 32, 16);
        d.start_id = mode_read_u32(e + 48);
        d.first_id = (int32_t)mode_read_u32(e + 52);
        d.last_id = (int32_t)mode_read_u32(e + 56);
        d.min_flags = mode_read_u16le(e + 60);
        d.grade_flag = mode_read_u16le(e + 62);
        d.picture = (int8_t)e[66];
        d.grade_var = e[67];
        d.key = e[68];
        d.hidden = e[69];
        d.required_count = e[70];
        d.excluded_count = e[71];
        // Points into data, so the caller must keep the block alive as long as the entries are
        // used.
        d.required = e + kScenarioEntryHead;
        d.excluded = d.required + 2 * d.required_count;
    }
    if (count) *count = n;
    return nullptr;
}

void mode_scenario_state_construct(ScenarioSelectState* s) {
    for (RefHandle& h : s->pictures) handle_init_null(&h);
    handle_init_null(&s->atlas);
    handle_init_null(&s->slide.out_picture);
    handle_init_null(&s->slide.in_picture);
}

// Releases in the reverse order of the construct.
void mode_scenario_state_destroy(ScenarioSelectState* s) {
    handle_release(&s->slide.in_picture);
    handle_release(&s->slide.out_picture);
    handle_release(&s->atlas);
    for (int32_t k = 9; k >= 0; k--) handle_release(&s->pictures[k]);
}

void mode_scenario_reset() {
    // Handles and block must go before the memset, which would wipe the only references held here.
    drop_pictures();
    if (S().list_data) gmem_free(S().list_data);
    memset((void*)&S(), 0, sizeof S());
    S().entries[0] = p0_screens().scenario_extra;
    if (app_banks.game) ((int8_t*)app_banks.game)[3219] = 0;
}

// Takes ownership of data: a sound block is kept until the next load, unload or reset, a refused
// one is freed here. Null data leaves just the extra scenario.
void mode_scenario_list_load(void* data, uint32_t size) {
    if (S().list_data) gmem_free(S().list_data);
    S().list_data = nullptr;
    S().count = 0;
    if (data) {
        if (const char* why = mode_scenario_list_parse((const uint8_t*)data, size, S().entries, &S().count)) {
            plt_log("p0: scenario list %s refused: %s", p0_screens().scenario_file, why);
            gmem_free(data);
            // A refusal at a later entry may have filled earlier slots already; a count of 0 keeps
            // them out of use, and the extra scenario then overwrites slot 0.
            S().count = 0;
        } else {
            S().list_data = (uint8_t*)data;
        }
    }
    S().entries[S().count] = p0_screens().scenario_extra;
    for (float& p : S().percents) p = 0;
}

void mode_scenario_picture_load(int32_t index, const char* name, void* data, uint32_t size) {
    if (index < 0 || index > 9) {
        // The block belongs to this call, so a refused index must free it.
        gmem_free(data);
        return;
    }
    mode_texture_load(&S().pictures[index], name, data, size);
}

void mode_scenario_atlas_load(const char* name, void* data, uint32_t size) { mode_texture_load(&S().atlas, name, data, size); }

void mode_scenario_unload() {
    if (S().list_data) gmem_free(S().list_data);
    S().list_data = nullptr;
    S().count = 0;
    S().entries[0] = p0_screens().scenario_extra;
    drop_pictures();
}

// With 4 file entries the result is 4, with 12 it is 9. In the second case it is a display
// position only, since the extra entry is stored at entries[12].
int32_t mode_scenario_extra_index() { return S().count < 9 ? S().count : 9; }

// The name of the list's entry (the file's, then the extra one) whose key is id; empty for none.
void mode_save_header_title(int32_t id, char* dest) {
    dest[0] = 0;
    // The bound includes index count, so the extra scenario is found as well, after any file entry
    // with the same key.
    for (int32_t i = 0; i <= S().count && i <= kScenarioMax; i++) {
        const P0ScenarioEntry& e = S().entries[i];
        if (e.key != id) continue;
        // dest needs 32 bytes; a full 32-character name loses its last character.
        strncpy(dest, e.name, 31);
        dest[31] = 0;
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Completion queries

int32_t mode_scenario_entry_percent(int32_t index) {
    if (index < 0 || index > S().count) return 0;
    const P0ScenarioEntry& e = S().entries[index];
    return at_least_one(app_completion_percent((uint32_t)e.first_id, (uint32_t)e.last_id));
}

// Truncates without the minimum of 1, so 0.4 gives 0 here but 1 from mode_scenario_entry_percent
// at the same index.
int32_t mode_scenario_extra_percent() {
    const P0ScenarioEntry& e = S().entries[S().count];
    return gutil_trunc_int(app_completion_percent((uint32_t)e.first_id, (uint32_t)e.last_id));
}

bool mode_scenario_counts_pairs(int32_t index) {
    if (index < 0 || index > S().count) return false;
    const P0ScenarioEntry& e = S().entries[index];
    if (e.first_id == 201 && e.last_id == 299) return true;   // the story's own block
    const PairFlagTable* t = app_banks.pair_table;
    // A missing table counts no pairs, and the scan stops at kPairBits even if the table claims
    // more entries.
    for (uint32_t i = 0; t && i < t->count && i < (uint32_t)kPairBits; i++)
        if (t->entries[i].counted == 1 && (uint32_t)e.first_id <= (uint32_t)t->entries[i].group &&
            (uint32_t)t->entries[i].group <= (uint32_t)e.last_id)
            return true;
    return false;
}

int32_t mode_status_byte_from_list(const SystemFlagBank* flag_bank) {
    // Room for two ids from each of 15 file entries and the extra one.
    int32_t pairs[2 * (kScenarioMax + 1)], n = 0;
    // Packs the visible ranges without gaps: if entry 1 of 3 is hidden, entries 0 and 2 fill
    // pairs[0] to pairs[3] and n is 2.
    for (int32_t k = 0; k < S().count; k++)
        if (S().entries[k].hidden == 0) {
            pairs[2 * n] = S().entries[k].first_id;
            pairs[2 * n + 1] = S().entries[k].last_id;
            n++;
        }
    if (S().extra_enabled) {
        pairs[2 * n] = S().entries[S().count].first_id;
        pairs[2 * n + 1] = S().entries[S().count].last_id;
        n++;
    }
    if (n == 0 || !flag_bank) return 0;
    return at_least_one(app_completion_percent_ranges(flag_bank, pairs, n));
}

int32_t mode_scenario_percent_by_key(int32_t key) {
    int32_t index;
    // An unknown key gives 0, the same as a scenario not yet started.
    return find_key(key, &index) ? mode_scenario_entry_percent(index) : 0;
}

namespace {

void copy_text(const char* text, char* buffer, size_t size) {
    if (size == 0) return;
    // Handled apart because the null-text case below writes two bytes.
    if (size == 1) {
        buffer[0] = 0;
        return;
    }
    if (!text) {
        buffer[0] = buffer[1] = 0;
        return;
    }
    // Cuts to fit: with size 5, "abcdefg" becomes "abcd" and its terminator.
    const size_t n = strnlen(text, size - 1);
    memcpy(buffer, text, n);
    buffer[n] = 0;
}

}  // namespace

void mode_scenario_name_by_key(int32_t key, char* buffer, size_t size) {
    const P0ScenarioEntry* e = find_key(key);
    // A key with no file entry passes null, which leaves the buffer an empty text.
    copy_text(e ? e->name : nullptr, buffer, size);
}

void mode_scenario_subtitle_by_key(int32_t key, char* buffer, size_t size) {
    const P0ScenarioEntry* e = find_key(key);
    copy_text(e ? e->subtitle : nullptr, buffer, size);
}
