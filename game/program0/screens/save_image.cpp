// Program 0's save image: the system part (settings block, system bank mirror, entry bank copy)
// shared by all saved games, and the slot part (game bank and the screen-state snapshot) that one
// saved entry holds. Only copies between the image and the live data; the save data screen decides
// when. The offsets are those of saves already written.
#include <cstring>

#include "game/program0/program0.h"
#include "game/program0/script.h"
#include "game/program0/screens/entry_list.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/sprites.h"
#include "game/program0/screens/tweens.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

// Byte offsets into scr_save_data. What lies before kSlotPart is the shared system part; the slot
// part runs from there for 164832 bytes, with the game bank first and the map state last.
enum : size_t {
    kSettings = 64,
    kSystemMirror = 320,
    kEntryBank = 2688,
    kSlotPart = 14968,
    kPictures = 18232,
    kSprites = 19824,
    kSound = 72876,
    kFrames = 72900,
    kFade = 73304,
    kWindows = 73360,
    kWindowsSize = 104024,
    kTextTweens = 177384,
    kNumberTweens = 178580,
    kMapState = 179480,
};
// These tie the offsets to the sizes of the live structures: one that changes size stops the build
// here instead of shifting or overlapping its neighbours in the image.
static_assert(kSlotPart + 164832 == 179800 && kMapState + 320 == 179800);
static_assert(kPictures + kPictureSaveSize <= kSprites && kSprites + sizeof(SpriteBlock) == kSound);
static_assert(kSound + sizeof(GroupSnapshot) == kFrames && kFrames + 4 * sizeof(FrameRecord) == 73300);
static_assert(kFade + sizeof(ScreenFade) == kWindows && kWindows + kWindowsSize == kTextTweens);
static_assert(kTextTweens + sizeof(TextTweenBlock) == kNumberTweens && kNumberTweens + sizeof(NumberTweenBlock) == kMapState);
static_assert(kSystemMirror + offsetof(SystemFlagBank, unused) <= kEntryBank && kEntryBank + sizeof(GameDataBank) <= 14966);

uint8_t* at(size_t offset) { return scr_save_data + offset; }
SystemFlagBank* mirror() { return (SystemFlagBank*)at(kSystemMirror); }
GameDataBank* bank_copy() { return (GameDataBank*)at(kEntryBank); }

void or_bytes(uint8_t* dest, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; i++) dest[i] |= src[i];
}

// dest := dest merged with src: flag bits ORed, variables and the value never decrease.
void merge(SystemFlagBank* dest, const SystemFlagBank* src) {
    // Merging the same bank twice changes nothing, so it can be done at any time and in both
    // directions: live bank into mirror when storing, mirror into live bank when loading.
    or_bytes(dest->flags_2000, src->flags_2000, sizeof dest->flags_2000);
    for (int i = 0; i < 16; i++)
        if (src->vars[i] > dest->vars[i]) dest->vars[i] = src->vars[i];
    or_bytes(dest->pair_bits, src->pair_bits, sizeof dest->pair_bits);
    or_bytes(dest->flags_4300, src->flags_4300, sizeof dest->flags_4300);
    if (src->merged_max > dest->merged_max) dest->merged_max = src->merged_max;
}

// Read from the live game bank, not from the image, so after a load it tells of the saved game
// only once that bank has been copied back.
int32_t resume_mode() { return app_banks.game ? app_banks.game->word : 0; }

}  // namespace

void scr_save_clear() { memset(scr_save_data, 0, sizeof scr_save_data); }
uint8_t* scr_save_image() { return at(kSettings); }
uint8_t* scr_save_slots() { return at(kSlotPart); }

// Without a live block the image keeps the settings it had; the other copies here skip a missing
// bank in the same way.
void scr_save_store_settings() {
    if (app_settings_block) memcpy(at(kSettings), app_settings_block, sizeof(GameSettingsBlock));
}

void scr_save_merge_into_image() {
    if (app_banks.system) merge(mirror(), app_banks.system);
}

// The live bank gains what the mirror has and loses nothing, so progress made since the last save
// survives a load.
void scr_save_merge_flags() {
    if (app_banks.system) merge(app_banks.system, mirror());
}

// A plain overwrite, unlike the system bank's merge: the entry bank holds positions and flags that
// must be able to go down.
void scr_save_store_bank_c() {
    if (app_banks.data) memcpy(bank_copy(), app_banks.data, sizeof(GameDataBank));
}

void scr_save_load_bank_c() {
    if (app_banks.data) memcpy(app_banks.data, bank_copy(), sizeof(GameDataBank));
}

void scr_save_load_settings() {
    if (app_settings_block) memcpy(app_settings_block, at(kSettings), sizeof(GameSettingsBlock));
}

// Both status bytes are worked out from the mirror, so they cover what has been merged into the
// image and not just the live bank.
uint8_t scr_save_status_a() { return (uint8_t)mode_status_byte_from_list(mirror()); }
uint8_t scr_save_status_b() { return (uint8_t)mode_count_half_percent(mirror(), nullptr); }

// The merge has to come before the two status bytes, which are computed from the mirror. Of the
// slot part only the game bank and the map state are refreshed; pictures, sprites, sound, windows
// and tweens stay as scr_screen_state_snapshot last left them.
void scr_save_build() {
    scr_save_store_settings();
    scr_save_merge_into_image();
    scr_save_store_bank_c();
    *at(kSettings + 181) = scr_save_status_a();
    *at(kSettings + 182) = scr_save_status_b();
    if (app_banks.game) memcpy(at(kSlotPart), app_banks.game, sizeof(GameFlagBank));
    mode_copy_320(at(kMapState));
}

// Changes the image's copy of the bank, not the live one. Only the lowest bit counts, so 3 sets
// the flag and 2 clears it.
void scr_save_entry_set_flag(int32_t entry, int32_t value) {
    if (entry >= 0 && entry < kListEntries) bank_copy()->bytes[kBankFlags + entry] = (uint8_t)(value & 1);
}

int32_t scr_save_entry_count() {
    int32_t n = 0;
    for (int i = 0; i < kListEntries; i++) n += bank_copy()->bytes[kBankFlags + i] & 1;
    return n;
}

void scr_save_set_position_b(int32_t position) { bank_copy()->bytes[kBankPosB] = (uint8_t)position; }

// Takes an entry out of the image's list and closes the gap: with positions 0, 1 and 2 in use,
// removing position 1 moves 2 down to 1. The entry's flag is cleared first, so that the loop
// passes it over and the count below no longer includes it.
void scr_save_entry_remove(int32_t position, int32_t entry) {
    uint8_t* b = bank_copy()->bytes;
    if (entry >= 0 && entry < kListEntries) b[kBankFlags + entry] = 0;
    for (int i = 0; i < kListEntries; i++)
        if ((b[kBankFlags + i] & 1) && b[kBankPositions + i] > position) b[kBankPositions + i]--;
    if (!app_banks.data) return;
    uint8_t& live_b = app_banks.data->bytes[kBankPosB];
    // Keeps the live position inside the shortened list: at 2 of three entries, the count is now 2
    // and it drops to 1. Position 0 stays even when the list is empty. The image gets the value
    // only when it changed.
    if (live_b != 0 && live_b >= scr_save_entry_count()) {
        live_b--;
        b[kBankPosB] = live_b;
    }
}

// Copies the live screen state into the slot part, all but the game bank, which scr_save_build
// stores. Each block written here has its reader in scr_save_load_screen, so the two must change
// together.
void scr_screen_state_snapshot() {
    // The offset of log_stop below counts on the contexts filling exactly this much of the
    // snapshot.
    static_assert(sizeof(mscr_system.contexts) == 10480);
    gutil_picture_save(at(kPictures));
    mode_sprite_table_save(at(kSprites));
    gutil_snd_group1_snapshot((GroupSnapshot*)at(kSound));
    mode_frame_save(at(kFrames));
    scr_fade_store(at(kFade));
    memset(at(kFade + offsetof(ScreenFade, shake)), 0, 8);
    // Checked before the copy, because a larger snapshot would run over the text tweens that
    // follow it in the image.
    if (mscr_snapshot_size() > kWindowsSize) plt_fatal("save image: the window layer's %zu bytes exceed its %zu", mscr_snapshot_size(), (size_t)kWindowsSize);
    mscr_snapshot(at(kWindows));
    // The pointer words mean nothing in another run.
    memset(at(kWindows + sizeof mscr_system.contexts + offsetof(WindowTextArea, log_stop)), 0, 8);
    // The contexts lie one after another at the start of the window block, and each has such a
    // pointer of its own.
    for (int w = 0; w < kMscrContexts; w++)
        memset(at(kWindows + w * sizeof(ModeScriptContext) + offsetof(ModeScriptContext, flag_list)), 0, 8);
    scr_tween74_store(at(kTextTweens));
    scr_tween56_store(at(kNumberTweens));
    mode_copy_320(at(kMapState));
}

// The first half of a load. The game bank comes first, since resume_mode reads its word to decide
// whether the saved sound is prepared.
void scr_save_load_slot_core(int32_t) {
    if (app_banks.game) memcpy(app_banks.game, at(kSlotPart), sizeof(GameFlagBank));
    gutil_picture_restore(at(kPictures));
    mode_sprite_latches_restore(at(kSprites));
    if (resume_mode() == 201) gutil_snd_activate_prepare((const GroupSnapshot*)at(kSound));
}

// The second half: it does not copy the game bank itself, so the test for 201 relies on
// scr_save_load_slot_core having run before.
void scr_save_load_screen(int32_t) {
    gutil_picture_load(at(kPictures));
    mode_sprite_table_restore(at(kSprites));
    if (resume_mode() == 201) gutil_snd_group1_restore((const GroupSnapshot*)at(kSound));
    mode_frame_restore(at(kFrames));
    scr_fade_load(at(kFade));
    mscr_restore(at(kWindows));
    scr_tween74_load(at(kTextTweens));
    scr_tween56_load(at(kNumberTweens));
    mode_map_restore(at(kMapState));
}
