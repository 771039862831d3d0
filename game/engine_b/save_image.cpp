// Engine B's save image: the settings, the three banks and the board record gathered into fixed
// places; loads put each back, merging the shared flags and counters instead of replacing them.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/save.h"
#include "platform_modules/plt.h"

namespace {

// Keeps the single static image through which saves and loads pass. A save copies the live records
// in, and a load checks the image's records in place before copying them out. Bank B is the
// exception: it is merged in both directions, so a flag or counter reached on either side
// survives. The settings, bank B and directory are restored together, while bank A and the board
// come back through separate calls when a slot is loaded.
BSaveImage g_image;

// The shared bank's three merges: flag bits ORed, counters raised to the larger (signed) value.
void merge_bank_b(BSystemBank* into, const BSystemBank* from) {
    // One run covers the flags and the reserved bytes, so the two fields must stay next to each
    // other in BSystemBank.
    engb_part_or_words(into->global_flags, from->global_flags,
                       (int32_t)(sizeof into->global_flags + sizeof into->reserved));
    for (int i = 0; i < 16; i++)
        if (into->counters[i] < from->counters[i]) into->counters[i] = from->counters[i];
    engb_part_or_words(into->pair_bits, from->pair_bits, (int32_t)sizeof into->pair_bits);
}

// True when the text had no end and its last character was overwritten to give it one.
bool terminate(char* text, size_t size) {
    if (memchr(text, 0, size)) return false;
    text[size - 1] = 0;
    return true;
}

}  // namespace

BSaveImage* engb_part_save_image() { return &g_image; }
// There is one slot area, whatever slot is asked for, so its contents last only until the next
// build or load.
uint8_t* engb_part_save_slots(int32_t) { return (uint8_t*)&g_image + kEngbSlotAreaOffset; }
// Bank A alone, 3,236 bytes; the slot area adds the 320 of the board.
int32_t engb_part_save_slot_size() { return (int32_t)sizeof(BGameBank); }
void engb_part_save_clear() { memset(&g_image, 0, sizeof g_image); }

void engb_part_or_words(void* dst, const void* src, int32_t n) {
    // Word by word through copies: the areas need not be aligned.
    auto* d = (uint8_t*)dst;
    auto* s = (const uint8_t*)src;
    // Only whole words are merged: with n = 10 the last 2 bytes would stay as they were.
    for (int32_t i = 0; i + 4 <= n; i += 4) {
        uint32_t a, b;
        memcpy(&a, d + i, 4);
        memcpy(&b, s + i, 4);
        a |= b;
        memcpy(d + i, &a, 4);
    }
}

void engb_part_save_store_settings() { memcpy(&g_image.settings, engb_settings, sizeof g_image.settings); }
// Merging means bits already in the image stay set even if the live bank lacks them; only clearing
// the image drops them.
void engb_part_save_store_bank_b() { merge_bank_b(&g_image.bank_b, engb_system_bank); }
void engb_part_save_store_bank_c() { memcpy(&g_image.bank_c, engb_slot_directory, sizeof g_image.bank_c); }
int32_t engb_part_save_figure_a() { return engb_part_figure_seen(&g_image.bank_b); }
// The null game bank is fine here because the flag count reads only the system bank.
int32_t engb_part_save_figure_b() { return engb_part_figure_flags(&g_image.bank_b, nullptr); }

void engb_part_save_build(int32_t) {
    int32_t a = 0, b = 0;
    engb_part_read_setting_pair(&a, &b);
    engb_settings->setting_a = (int8_t)a;
    engb_settings->setting_b = (int8_t)b;
    engb_part_save_store_settings();
    engb_part_save_store_bank_b();
    engb_part_save_store_bank_c();
    uint8_t* s = (uint8_t*)&g_image.settings;
    // Worked out after the merge and written over the copied settings, so the figures match the
    // bank B being saved, which may hold more flags than the live one.
    s[kSetFigureA] = (uint8_t)engb_part_save_figure_a();
    s[kSetFigureB] = (uint8_t)engb_part_save_figure_b();
    memcpy(&g_image.bank_a, engb_game_bank, sizeof g_image.bank_a);
    engb_board_save(g_image.board);
}

void engb_part_save_load_settings() {
    engb_save_settings_check(&g_image.settings);
    memcpy(engb_settings, &g_image.settings, sizeof *engb_settings);
}

void engb_part_save_merge_flags() { merge_bank_b(engb_system_bank, &g_image.bank_b); }

void engb_part_save_load_bank_c() {
    engb_save_directory_check(&g_image.bank_c);
    memcpy(engb_slot_directory, &g_image.bank_c, sizeof *engb_slot_directory);
}

void engb_save_take_image() {
    engb_part_save_load_settings();
    engb_part_save_merge_flags();
    engb_part_save_load_bank_c();
    // The configuration and marks are refreshed only after the copies, as they work from the live
    // records; the marks test flags that the merge may just have set.
    engb_apply_config();
    engb_part_refresh_marks();
    engb_save_set_any_used(engb_count_marked() > 0);
}

void engb_part_save_load_slot(int32_t) {
    engb_save_game_bank_check(&g_image.bank_a);
    memcpy(engb_game_bank, &g_image.bank_a, sizeof *engb_game_bank);
    // A slot file holds no settings, so the pair applied is the one in the live settings.
    engb_part_apply_setting_pair(engb_settings->setting_a, engb_settings->setting_b);
}

// Kept apart from bank A because a game that resumes at the extras never restores the board.
void engb_part_save_call_a(int32_t) { engb_board_load(g_image.board); }

// Frees the slot in the image's directory and closes the gap in the rows. With rows 0, 1 and 2 in
// use, deleting row 1 moves row 2 to 1 and leaves 2 marked; a start position of 2 then drops to 1
// in both the image and the live directory, while 1 stays.
void engb_part_save_set_mark(int32_t row, int32_t slot) {
    if (slot < 0 || slot >= kEngbSlots) return;
    BSlotDirectory& d = g_image.bank_c;
    d.used[slot] = 0;
    int32_t marked = 0;
    for (int32_t e = 0; e < kEngbSlots; e++) {
        if (!(d.used[e] & 1)) continue;
        marked++;
        if (d.order[e] > row) d.order[e]--;
    }
    BSlotDirectory& live = *engb_slot_directory;
    if (live.start_position != 0 && marked <= live.start_position) d.start_position = --live.start_position;
}

void engb_save_settings_check(BSettings* s) {
    auto* b = (uint8_t*)s;
    // Both calls run before the test, so a cut title does not keep the place from being mended.
    const bool a = terminate((char*)b + kSetTitle, kSetTitleSize), c = terminate((char*)b + kSetPlace, kSetPlaceSize);
    if (a || c) plt_log("engb save: the saved settings' description texts were not terminated; cut");
}

void engb_save_directory_check(BSlotDirectory* d) {
    int32_t cut = 0, rows = 0;
    for (int32_t s = 0; s < kEngbSlots; s++) {
        cut += terminate(d->title[s], sizeof d->title[s]);
        cut += terminate(d->text_b[s], sizeof d->text_b[s]);
        // A row of 99 or more is only counted for the log; the entry itself is left unchanged.
        if ((d->used[s] & 1) && d->order[s] >= kEngbSlots) rows++;
    }
    if (d->start_position > kEngbSlots) d->start_position = kEngbSlots, cut++;
    if (d->unused > kEngbSlots) d->unused = kEngbSlots, cut++;
    if (cut) plt_log("engb save: the saved slot directory had %d unterminated texts or counts past 99; mended", cut);
    if (rows) plt_log("engb save: %d saved slots name a row past the list; the list leaves them out", rows);
}

void engb_save_game_bank_check(BGameBank* a) {
    int32_t cut = 0;
    // The reference keeps the array type, so sizeof gives the full name length and the cut lands
    // in the bank itself.
    for (auto& name : a->names) cut += terminate(name, sizeof name);
    if (cut) plt_log("engb save: %d saved names were not terminated; cut", cut);
}
