// Engine C's banks: the story's flags, variables, names and save captions, the player's system
// flags and variables, the keyed flags over sorted key tables, the text table, the sound options
// and the play clock.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/foundation/heaps.h"
#include "game/program0/screens/text_table.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

// Holds the state that outlives one script command and the accessors over it. Flags and variables
// are split by number between a story bank and a system record, both reached through global
// pointers, while keyed flags turn an id into a bit position by searching tables loaded at run
// time. A key table is checked before it is installed, and a text table must be set and then bound
// before lookups find anything. The play clock advances one frame per tick while it is enabled.
EngcStateBank g_state;
EngcSystemRecord g_system;

// Laid directly over the table's bytes, so field order and the eight-byte size are part of the
// data format.
struct KeyEntry {
    uint32_t key;
    uint8_t unused[2];
    uint8_t kind;
    // Second part of the sort key: entries may share a key and differ only here.
    uint8_t sub;
};
static_assert(sizeof(KeyEntry) == 8);

// Owns block; entries points into it just past the four-byte count. A null block marks a group
// with no table.
struct KeyTable {
    uint8_t* block;
    int32_t count;
    const KeyEntry* entries;
};
KeyTable g_keys[kEngcKeyGroups];

uint8_t* g_text_block;
uint64_t g_text_size;
const uint8_t* g_text_base;
const TextTableEntry* g_text_entries;

// Reads little-endian bytes, so the block needs no alignment here. The top byte is widened to
// unsigned first, because shifting it as an int could run into the sign bit.
int32_t rd32(const uint8_t* p) { return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

bool key_before(const KeyEntry& a, uint32_t key, uint8_t sub) { return a.key < key || (a.key == key && a.sub < sub); }

// Linear scan that returns the first entry with the id. The entries pointer stays null until the
// bind call, so a table that is set but not bound finds nothing.
const TextTableEntry* text_find(int32_t id) {
    if (!g_text_entries || id < 0 || id > 0xFFFF) return nullptr;
    const int32_t n = rd32(g_text_block);
    for (int32_t i = 0; i < n; i++)
        if (g_text_entries[i].id == id) return &g_text_entries[i];
    return nullptr;
}

// The table was checked when it was set: every text ends inside the block.
void text_copy(int32_t id, int which, char* buffer, size_t capacity) {
    const TextTableEntry* e = text_find(id);
    // An unknown id or zero capacity leaves the buffer untouched, so the caller must not assume it
    // was terminated.
    if (!e || !capacity) return;
    const int32_t off = which == 0 ? e->string1 : which == 1 ? e->string2 : e->string3;
    const char* s = (const char*)g_text_base + off;
    size_t n = strlen(s);
    // Cuts the text to leave room for the terminator: with capacity 8, a ten-byte text keeps 7
    // bytes. The cut is by bytes and ignores character boundaries.
    if (n >= capacity) n = capacity - 1;
    memcpy(buffer, s, n);
    buffer[n] = 0;
}

// Up to the terminator, at most n bytes; the rest of the field is cleared.
void copy_field(char* field, size_t n, const char* text) {
    // A text of n bytes or more fills the field with no terminator, so readers must bound their
    // reads. Null text clears the whole field.
    const size_t len = text ? strnlen(text, n) : 0;
    if (len) memcpy(field, text, len);
    memset(field + len, 0, n - len);
}

bool slot_ok(int32_t slot) { return slot >= 0 && slot < kEngcNameSlots; }

}  // namespace

EngcStateBank* engc_state_bank = &g_state;
EngcSystemRecord* engc_system_record = &g_system;
int32_t engc_play_clock_running;
int32_t engc_word_c;

// ---------------------------------------------------------------------------------------------
// Flags

int32_t engc_bit_test(const uint8_t* bytes, int32_t i) {
    // Zero and negative indices all land on bit 0. Others count from the low bit of each byte: 13
    // is byte 1, bit 5.
    if (i <= 0) return bytes[0] & 1;
    return (bytes[i / 8] >> (i % 8)) & 1;
}

void engc_bit_write(uint8_t* bytes, int32_t i, int32_t v) {
    const int32_t byte = i <= 0 ? 0 : i / 8, bit = i <= 0 ? 0 : i % 8;
    // Clears the bit first, then sets it if v is nonzero, so values other than 1 also raise the
    // flag.
    bytes[byte] = (uint8_t)(bytes[byte] & ~(1u << bit));
    if (v) bytes[byte] = (uint8_t)(bytes[byte] | 1u << bit);
}

namespace {

// The array and bit of a flag id; null when the id has no flag.
uint8_t* flag_place(uint8_t* system_flags, EngcStateBank* state, int32_t id, int32_t* bit) {
    // Ids 6000 to 11999 belong to the system flags; those on either side share the state bank
    // without a gap. So 6000 is system bit 0, 5999 is state bit 5999 and 12000 is state bit 6000.
    if (id > 16383) return nullptr;
    if (id >= 6000 && id < 12000) {
        *bit = id - 6000;
        return system_flags;
    }
    *bit = id >= 12000 ? id - 6000 : id;
    return state ? state->flags : nullptr;
}

}  // namespace

bool engc_flag_test_banks(const uint8_t* system_flags, const EngcStateBank* state, int32_t id) {
    int32_t bit;
    // The casts only let the test share the lookup with the writer; nothing is written through
    // them.
    const uint8_t* a = flag_place((uint8_t*)system_flags, (EngcStateBank*)state, id, &bit);
    return a && engc_bit_test(a, bit);
}

void engc_flag_set_banks(uint8_t* system_flags, EngcStateBank* state, int32_t id, int32_t value) {
    int32_t bit;
    if (uint8_t* a = flag_place(system_flags, state, id, &bit)) engc_bit_write(a, bit, value);
}

bool engc_test_flag(int32_t id) { return engc_flag_test_banks(engc_system_record->system_flags, engc_state_bank, id); }
void engc_write_flag(int32_t id, int32_t v) {
    engc_flag_set_banks(engc_system_record->system_flags, engc_state_bank, id, v);
}
void engc_raise_flag(int32_t id) { engc_write_flag(id, 1); }
void engc_lower_flag(int32_t id) { engc_write_flag(id, 0); }
// Leaves ids 6000 to 11999 alone, since they live in the system record.
void engc_clear_state_flags() { memset(engc_state_bank->flags, 0, sizeof engc_state_bank->flags); }

// ---------------------------------------------------------------------------------------------
// Keyed flags

int32_t engc_keyed_flag_search(uint32_t id, uint8_t sub) {
    if (id >= 160000) return -1;
    // The group comes from the id itself: 25000 is looked up only in group 2.
    const uint32_t g = id / 10000;
    const KeyTable& t = g_keys[g];
    if (!t.block) return -1;
    int32_t lo = 0, hi = t.count - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const KeyEntry& e = t.entries[mid];
        // The bit position is the entry's place in its table plus a fixed block of bits per group.
        // Inserting or reordering entries therefore changes which stored bit belongs to which key.
        if (e.key == id && e.sub == sub) return mid + kEngcKeysPerGroup * (int32_t)g;
        if (key_before(e, id, sub))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int32_t engc_keyed_flag_index(uint32_t id, uint8_t sub) { return engc_keyed_flag_search(id, sub); }

bool engc_keyed_flag_test_bank(const uint8_t* bits, uint32_t id, uint8_t sub) {
    const int32_t i = engc_keyed_flag_search(id, sub);
    // An id with no entry reads as unset, and the writer below ignores it.
    return i >= 0 && (bits[i / 8] >> (i % 8)) & 1;
}
bool engc_keyed_flag_test_in(const uint8_t* bits, uint32_t id, uint8_t sub) {
    return engc_keyed_flag_test_bank(bits, id, sub);
}

void engc_keyed_flag_write_bank(uint8_t* bits, uint32_t id, uint8_t sub, int32_t value) {
    const int32_t i = engc_keyed_flag_search(id, sub);
    if (i < 0) return;
    if (value)
        bits[i / 8] = (uint8_t)(bits[i / 8] | 1u << (i % 8));
    else
        bits[i / 8] = (uint8_t)(bits[i / 8] & ~(1u << (i % 8)));
}

bool engc_keyed_flag_test(uint32_t id, uint8_t sub) {
    return engc_keyed_flag_test_bank(engc_system_record->keyed_flags, id, sub);
}
void engc_keyed_flag_write(uint32_t id, uint8_t sub, int32_t value) {
    engc_keyed_flag_write_bank(engc_system_record->keyed_flags, id, sub, value);
}

namespace {

// Walks every kind-1 entry that counts and returns set x 100 / total.
template <typename Counts>
float percent(const uint8_t* bits, Counts counts) {
    int32_t total = 0, set = 0;
    for (const KeyTable& t : g_keys) {
        if (!t.block) continue;
        for (int32_t k = 0; k < t.count; k++) {
            const KeyEntry& e = t.entries[k];
            if (e.kind != 1 || !counts(e.key)) continue;
            total++;
            const int32_t i = k + kEngcKeysPerGroup * (int32_t)(e.key / 10000);
            if ((bits[i / 8] >> (i % 8)) & 1) set++;
        }
    }
    // Multiplies before dividing, so one set flag of three gives about 33.3. With no matching
    // entries the result is 0 instead of a division by zero.
    return total ? (float)(set * 100) / (float)total : 0.0f;
}

}  // namespace

float engc_keyed_flag_percent(uint32_t lo, uint32_t hi) {
    // A pair of zeros means no range and skips the walk; otherwise both ends are inclusive.
    if (lo == 0 && hi == 0) return 0.0f;
    return percent(engc_system_record->keyed_flags, [&](uint32_t key) { return lo <= key && key <= hi; });
}

float engc_keyed_flag_percent_ranges(const uint8_t* bits, const EngcKeyRange* ranges, int32_t n) {
    // Stops at the first range that holds the key, so overlapping ranges count an entry once.
    return percent(bits, [&](uint32_t key) {
        for (int32_t r = 0; r < n; r++)
            if (ranges[r].lo <= key && key <= ranges[r].hi) return true;
        return false;
    });
}

const char* engc_key_table_problem(const uint8_t* block, uint64_t size) {
    if (!block || size < 4) return "shorter than its count";
    const int32_t n = rd32(block);
    if (n < 0) return "a negative entry count";
    if (n > kEngcKeysPerGroup) return "more entries than a group has flags";
    // Widened to 64 bits so the sum cannot wrap. Three entries need 28 bytes; extra bytes after
    // them are accepted.
    if (4 + 8 * (uint64_t)n > size) return "its entries run past the end of the file";
    const KeyEntry* e = (const KeyEntry*)(block + 4);
    for (int32_t k = 0; k < n; k++) {
        if (e[k].key >= 160000) return "a key beyond the sixteen groups";
        // The binary search depends on this order. Equal neighbours pass, as only a step backwards
        // is refused.
        if (k && key_before(e[k], e[k - 1].key, e[k - 1].sub)) return "its keys are out of order";
    }
    return nullptr;
}

// Takes ownership of the block: a refused one is freed here, so the caller must not use it after a
// failure either.
void engc_keyed_table_set(int32_t g, void* block, uint64_t size) {
    if (!block) return;
    const char* why = g < 0 || g >= kEngcKeyGroups ? "no such group" : engc_key_table_problem((uint8_t*)block, size);
    if (why) {
        plt_log("engc: the key table of group %d (%llu bytes) is refused: %s", (int)g, (unsigned long long)size, why);
        gmem_free(block);
        return;
    }
    KeyTable& t = g_keys[g];
    // The old table is released only after the new one has passed, so a refusal keeps the current
    // table in place.
    if (t.block) gmem_free(t.block);
    t.block = (uint8_t*)block;
    t.count = rd32(t.block);
    t.entries = (const KeyEntry*)(t.block + 4);
    plt_log("engc: key table %d", 98);
    plt_log("engc: key table group %d: %d entries", (int)g, (int)t.count);
}

void engc_keyed_tables_free() {
    for (KeyTable& t : g_keys) {
        if (t.block) gmem_free(t.block);
        t = {};
    }
}

// ---------------------------------------------------------------------------------------------
// Variables, names, captions

int32_t engc_get_var(int32_t i) {
    if (i < 0 || i > 31) return 0;
    // Indices 0 to 15 are the state's and 16 to 31 the system's: index 20 is system_vars[4].
    return i < 16 ? engc_state_bank->vars[i] : engc_system_record->system_vars[i - 16];
}

void engc_set_var(int32_t i, int32_t v) {
    if (i < 0 || i > 31) return;
    if (i < 16)
        engc_state_bank->vars[i] = v;
    else
        engc_system_record->system_vars[i - 16] = v;
}

void engc_clear_vars() { memset(engc_state_bank->vars, 0, sizeof engc_state_bank->vars); }

void engc_get_name(int32_t slot, char* buffer) {
    // Copies the whole field, so the buffer must hold kEngcNameBytes, and a name that fills it
    // arrives without a terminator.
    if (slot_ok(slot))
        memcpy(buffer, engc_state_bank->names[slot], kEngcNameBytes);
    else
        memset(buffer, 0, kEngcNameBytes);
}

void engc_set_name(int32_t slot, const char* text) {
    if (slot_ok(slot)) copy_field(engc_state_bank->names[slot], kEngcNameBytes, text);
}

int32_t engc_compare_name(int32_t slot, const char* text) {
    // A slot out of range compares like an empty name: null or empty text matches, other text
    // gives -1.
    if (!slot_ok(slot)) return text && *text ? -1 : 0;
    char name[kEngcNameBytes + 1];
    // The extra byte supplies the terminator that a full-length name lacks in the bank.
    memcpy(name, engc_state_bank->names[slot], kEngcNameBytes);
    name[kEngcNameBytes] = 0;
    return plt_strcmp(text, name);
}

void engc_set_save_caption_a(const char* t) { copy_field(engc_state_bank->caption_a, sizeof engc_state_bank->caption_a, t); }
void engc_set_save_caption_b(const char* t) { copy_field(engc_state_bank->caption_b, sizeof engc_state_bank->caption_b, t); }
void engc_set_save_caption_c(const char* t) { copy_field(engc_state_bank->caption_c, sizeof engc_state_bank->caption_c, t); }

// ---------------------------------------------------------------------------------------------
// Text table

void engc_copy_text_by_id(int32_t id, char* buffer, size_t capacity) { text_copy(id, 0, buffer, capacity); }
void engc_copy_text_b_by_id(int32_t id, char* buffer, size_t capacity) { text_copy(id, 1, buffer, capacity); }
void engc_copy_text_c_by_id(int32_t id, char* buffer, size_t capacity) { text_copy(id, 2, buffer, capacity); }

uint8_t engc_text_value_a(int32_t id) {
    const TextTableEntry* e = text_find(id);
    // A missing id gives 0, which the caller cannot tell from a stored 0.
    return e ? e->byte_a : 0;
}
uint8_t engc_text_value_b(int32_t id) {
    const TextTableEntry* e = text_find(id);
    return e ? e->byte_b : 0;
}

bool engc_text_table_set_block(int32_t n, void* block, uint64_t size) {
    // Returns before taking the block, so here it stays with the caller and the current table
    // survives. Past this point the block is owned, and the old table is gone even if the new one
    // is refused.
    if (n < 0) return false;
    engc_text_table_free();
    if (!block) return false;
    if (const char* why = scr_text_table_problem((const uint8_t*)block, size)) {
        plt_log("engc: the text table (%llu bytes) is refused: %s", (unsigned long long)size, why);
        gmem_free(block);
        return false;
    }
    g_text_block = (uint8_t*)block;
    g_text_size = size;
    return true;
}

// Second step after setting the block: text offsets count from the block's start, while entries
// begin after the four-byte count. With no block it leaves both pointers null.
void engc_text_table_bind() {
    g_text_base = g_text_block;
    g_text_entries = g_text_block ? (const TextTableEntry*)(g_text_block + 4) : nullptr;
}

void engc_text_table_free() {
    if (g_text_block) gmem_free(g_text_block);
    g_text_block = nullptr;
    g_text_size = 0;
    g_text_base = nullptr;
    g_text_entries = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Options and clock

void engc_apply_config() {
    const EngcSystemRecord& r = *engc_system_record;
    gutil_stub_int_b((r.option_word[0] >> 1) & 1);
    // The cast to a signed byte makes a stored 0xFF reach the call as -1.
    gutil_snd_set_bgm_setting((int8_t)r.options[11 - 9]);
    gutil_stub_int_a((int8_t)r.options[14 - 9]);
    gutil_snd_set_se_setting((int8_t)r.options[13 - 9]);
}

void engc_play_clock_tick() {
    EngcSystemRecord& r = *engc_system_record;
    // The clock stops for good on reaching 9999 hours, with minutes, seconds and frames at zero.
    if (!engc_play_clock_running || r.hours >= 9999) return;
    // Sixty ticks make a second, so the caller sets the pace; each unit carries into the next only
    // when it reaches 60.
    if (++r.frames < 60) return;
    r.frames = 0;
    if (++r.seconds < 60) return;
    r.seconds = 0;
    if (++r.minutes < 60) return;
    r.minutes = 0;
    r.hours++;
}

void engc_play_clock_enable(int32_t v) { engc_play_clock_running = v; }
void engc_set_word_c(int32_t v) { engc_word_c = v; }
void engc_nop_a() {}
void engc_nop_b() {}
