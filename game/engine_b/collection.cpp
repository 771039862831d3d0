// The collection screen's record and data file: the file's check, the unlock and seen flags, the
// textures, the life cycle, the state machine and the item picture's load.
#include "game/engine_b/collection.h"

#include <cstdio>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/foundation/heaps.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

// Keeps the one record the collection screen runs on and drives it a step at a time. A data file
// is checked whole before the record owns it, so later readers follow its offsets and counts
// without testing them again. A run goes from the start to the grid, from a chosen cell through
// the picture load to the item view, and back to the grid. The unlock and seen marks live in the
// game's flags, which cells reach through the ids in the file.
BCollection engb_collection;

namespace {

BCollection& C = engb_collection;

// Ids run from 1, so id 1 has unlock flag 2000 and seen flag 2200; id 200 ends the two ranges at
// 2199 and 2399, and they do not overlap.
constexpr int32_t kUnlockBase = 1999, kSeenBase = 2199;

int32_t i32(const uint8_t* p) { return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }

int32_t entry_count() { return C.data ? i32(C.entries) : 0; }

// The flag of the entry at index i over base (its id added), or 0 when the index or id is outside
// 1..200.
int32_t entry_flag(int32_t i, int32_t base) {
    if (i < 0 || i >= kCollectionItems) return 0;
    const int32_t id = engb_part_collection_entry_id(i);
    return id >= 1 && id <= kCollectionItems ? id + base : 0;
}

// Where a zero-ended text starting at p ends within n bytes (the offset of its zero), or -1.
int64_t text_end(const uint8_t* p, uint64_t n) {
    const void* z = memchr(p, 0, n);
    return z ? (const uint8_t*)z - p : -1;
}

const char* item_problem(const uint8_t* file, uint64_t size, int32_t offset) {
    // The sign is tested before the cast, and the sum is made in 64 bits so it cannot wrap. In a
    // 100-byte file offset 28 just fits (28 + 72) and 29 does not.
    if (offset < 0 || (uint64_t)offset + kCollectionItemHead > size) return "an item record lies outside the file";
    const uint8_t* item = file + offset;
    const int32_t overlays = engb_collection_item_overlays(item), rows = engb_collection_item_rows(item);
    if (overlays < 0 || rows < 0) return "an item has a negative overlay or row count";
    if (rows > kCollectionTextRows) return "an item has more than 128 text rows";
    if (text_end(item + 8, kCollectionItemHead - 8) < 0) return "an item name does not end in its field";
    uint64_t at = (uint64_t)offset + kCollectionItemHead + (uint64_t)overlays * kCollectionOverlay;
    // This must come before the row loop: size - at is unsigned and would wrap to a huge length if
    // at lay past the end.
    if (at > size) return "an item's overlays leave the file";
    for (int32_t r = 0; r < rows; r++) {
        const int64_t n = text_end(file + at, size - at);
        if (n < 0) return "a text row does not end inside the file";
        // 63 bytes and the zero fill one 64-byte line of C.rows exactly, which decode_rows counts
        // on when it copies without a limit.
        if (n >= kCollectionRowBytes) return "a text row is longer than 63 bytes";
        at += (uint64_t)n + 1;
    }
    return nullptr;
}

void let_go_all() {
    engb_texture_let_go(&C.picture);
    engb_texture_let_go(&C.grid_texture);
    engb_texture_let_go(&C.bar_texture);
}

void state_start() {
    gutil_snd_bgm_play(0, 37, 128, 0, -1);
    engb_part_widget_set_image(5, 9556);
    C.state = 1;
    C.sub_state = C.step = 0;
    engb_part_widgets_save();
    engb_part_set_flag_c(0);
}

void run_grid() {
    switch (C.sub_state) {
    case 0: engb_part_collection_grid_open(); break;
    case 1: engb_part_collection_grid_input(); break;
    case 2: engb_part_collection_grid_close(); break;
    default: break;
    }
    engb_part_collection_grid_draw();
}

void run_view() {
    switch (C.sub_state) {
    case 0: engb_part_collection_view_open(); break;
    case 1: engb_part_collection_view_input(); break;
    case 2: engb_part_collection_view_close(); break;
    default: break;
    }
    engb_part_collection_view_draw();
}

void to_view() {
    C.state = 2;
    C.sub_state = C.step = 0;
}

}  // namespace

const EngbCollectionData& engb_collection_data() {
    const EngbCollectionData* d = p1_data().collection;
    return d ? *d : engb_collection_embedded;
}

// ---------------------------------------------------------------------------------------------
// The data file

const char* engb_part_collection_problem(const void* data, uint32_t size) {
    const uint8_t* file = (const uint8_t*)data;
    if (!file || size < 4) return "the file is shorter than its entry count";
    const int32_t n = i32(file);
    if (n < 0) return "the entry count is negative";
    // Entries take 8 bytes each after the 4-byte count, so three need 28 bytes. A count of 0
    // passes. The ids are not looked at here; entry_flag turns away those outside 1..200.
    if (4 + 8 * (uint64_t)n > size) return "the entry table leaves the file";
    for (int32_t i = 0; i < n; i++)
        if (const char* why = item_problem(file, size, i32(file + 8 + 8 * (uint64_t)i))) return why;
    return nullptr;
}

// Takes over the buffer in either outcome, so it must come from the gmem heap and the caller must
// not free it. A null or refused buffer leaves the data already held in place.
void engb_part_collection_set_data(void* buffer, uint32_t size) {
    if (!buffer) return;
    if (const char* why = engb_part_collection_problem(buffer, size)) {
        plt_log("engb: the collection data is refused: %s\n", why);
        gmem_free(buffer);
        return;
    }
    if (C.data) gmem_free(C.data);
    C.data = (uint8_t*)buffer;
    C.entries = C.data;
}

// The id is the first half of an 8-byte entry and the record's offset the second: entry 2 has them
// at bytes 20 and 24.
int32_t engb_part_collection_entry_id(int32_t i) {
    return i >= 0 && i < entry_count() ? i32(C.entries + 4 + 8 * (int64_t)i) : 0;
}

const uint8_t* engb_part_collection_item_data(int32_t i) {
    return i >= 0 && i < entry_count() ? C.data + i32(C.entries + 8 + 8 * (int64_t)i) : nullptr;
}

const uint8_t* engb_part_collection_find_item(int32_t id) {
    for (int32_t i = 0; i < entry_count(); i++)
        if (engb_part_collection_entry_id(i) == id) return engb_part_collection_item_data(i);
    return nullptr;
}

const char* engb_part_collection_item_text(int32_t id) {
    const uint8_t* item = engb_part_collection_find_item(id);
    return item ? (const char*)item + 8 : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Flags

int32_t engb_part_collection_cell_index(int32_t column, int32_t row) { return column + kCollectionColumns * row; }

int32_t engb_part_collection_unlocked_by_id(int32_t id) {
    return id >= 1 && id <= kCollectionItems ? engb_test_flag(id + kUnlockBase) : 0;
}

void engb_part_collection_set_unlocked(int32_t id, int32_t v) {
    if (id >= 1 && id <= kCollectionItems) engb_set_flag(id + kUnlockBase, v);
}

int32_t engb_part_collection_unlocked(int32_t i) {
    const int32_t f = entry_flag(i, kUnlockBase);
    return f ? engb_test_flag(f) : 0;
}

int32_t engb_part_collection_seen(int32_t i) {
    const int32_t f = entry_flag(i, kSeenBase);
    return f ? engb_test_flag(f) : 0;
}

void engb_part_collection_set_seen(int32_t i, int32_t v) {
    if (const int32_t f = entry_flag(i, kSeenBase)) engb_set_flag(f, v);
}

// Counts by id and not through the file's entries, so the result does not depend on a data file
// being loaded.
int32_t engb_part_collection_count() {
    int32_t n = 0;
    for (int32_t id = 1; id <= kCollectionItems; id++) n += engb_test_flag(id + kUnlockBase) ? 1 : 0;
    return n;
}

int32_t engb_part_collection_percent() {
    // The division rounds down: 199 items give 99, so 100 appears only when all 200 are unlocked.
    const int32_t n = engb_part_collection_count(), p = n * 100 / kCollectionItems;
    return p == 0 && n > 0 ? 1 : p;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void engb_part_collection_construct() {
    handle_init_null(&C.picture);
    handle_init_null(&C.grid_texture);
    handle_init_null(&C.bar_texture);
}

void engb_part_collection_dtor() {
    handle_release(&C.bar_texture);
    handle_release(&C.grid_texture);
    handle_release(&C.picture);
}

void engb_part_collection_set_return(int32_t screen) { C.return_screen = screen; }

void engb_part_collection_set_grid_texture(const char* name, void* data, uint32_t size) {
    engb_texture_from_file(&C.grid_texture, 2, name, data, size);
}

void engb_part_collection_set_bar_texture(const char* name, void* data, uint32_t size) {
    engb_texture_from_file(&C.bar_texture, 2, name, data, size);
}

// The data block goes with the rest: the part manager hands a new one after each release.
void engb_part_collection_release() {
    let_go_all();
    if (C.data) gmem_free(C.data);
    // Clears the fields declared before percent, return_screen and the cursor included, so a
    // field's place in BCollection decides whether it outlives a release. The textures and the
    // block must be let go first, since this wipes the handles and the pointer.
    memset(&C, 0, offsetof(BCollection, percent));
}

void engb_part_collection_enter() {
    // State 0 makes the next step run state_start. The cursor is not touched, so it stays on its
    // last cell unless a release came between.
    C.state = C.sub_state = C.step = C.spare = 0;
    engb_screen = 501;
    gutil_snd_group_activate(0);
}

void engb_part_collection_step() {
    switch (C.state) {
    case 0: state_start(); break;
    case 1: run_grid(); break;
    case 2: run_view(); break;
    case 4: engb_part_collection_load_picture(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening an item

void engb_part_collection_open_item(int32_t i) {
    C.item = engb_part_collection_item_data(i);
    if (!C.item) {
        C.overlays = C.text = nullptr;
        C.scroll_limit = 0;
        return;
    }
    const int16_t overlays = engb_collection_item_overlays(C.item);
    C.overlays = overlays > 0 ? C.item + kCollectionItemHead : nullptr;
    // The text follows the last overlay: with two overlays it starts 72 + 40 = 112 bytes into the
    // record.
    C.text = C.item + kCollectionItemHead + (overlays > 0 ? kCollectionOverlay * overlays : 0);
    // The window is 150 units high and a row 25: 10 rows can scroll by 100, 6 or fewer not at all,
    // and the checked maximum of 128 gives 3050, which fits 16 bits.
    const int32_t limit = 25 * engb_collection_item_rows(C.item) - 150;
    C.scroll_limit = (int16_t)(limit < 0 ? 0 : limit);
}

void engb_part_collection_decode_rows() {
    memset(C.rows, 0, sizeof C.rows);
    if (!C.item) return;
    const int32_t rows = engb_collection_item_rows(C.item);
    const uint8_t* p = C.text;
    for (int32_t r = 0, col = 0; r < rows;) {
        // The closing zero is stored as it is while the other bytes are inverted, so it has to be
        // tested before the inversion. A stored 0xBE becomes 0x41.
        const uint8_t b = *p++;
        if (b == 0) {
            C.rows[r][col] = 0;
            col = 0;
            r++;
        } else {
            C.rows[r][col++] = (char)~b;
        }
    }
}

void engb_part_collection_load_picture() {
    if (C.sub_state == 0) {
        engb_texture_let_go(&C.picture);
        if (!C.item || engb_collection_item_picture(C.item) <= 0) return to_view();
        char name[64];
        // Items number their pictures from 1 and the files count from 0: with the embedded format,
        // picture 1 loads engb/item0000.tex.
        snprintf(name, sizeof name, engb_collection_data().picture_format, engb_collection_item_picture(C.item) - 1);
        const EngbBlock b = engb_load_file(name);
        C.load_status = b.data != nullptr;
        engb_texture_from_file(&C.picture, 3, name, b.data, b.size);
        C.sub_state = 1;
    } else if (C.sub_state == 1) {
        to_view();
    }
}

// Engine B's extras table names the groups; until it is built in, a title is empty.
__attribute__((weak)) void engb_part_extras_entry_name(int32_t, char* buffer) { buffer[0] = 0; }
