// The records the scripts prepare for Engine B's screen parts, and the item and category lookups.
#include "game/engine_b/parts/scene_setters.h"

#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/collection.h"
#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/name_entry.h"
#include "game/engine_b/p1_data.h"

// Takes values from the scripts, hands the name entry and board ones on to their screens and keeps
// a copy in the set-up records. The movie scene's values are only stored here. Item ownership
// lives in the game's flags, while item names and category ranges are looked up in loaded data.
BNameEntrySetup engb_name_entry_setup;
BBoardSetup engb_board_setup;
BMovieSceneSetup engb_movie_scene_setup;
uint8_t engb_scene_part_state;

namespace {

// Lead bytes of two-byte Shift-JIS characters; the gap 0xA0..0xDF holds the single-byte katakana,
// which must not swallow the byte after them.
bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool item_id(int32_t id) { return id >= 1 && id <= 200; }

}  // namespace

int32_t engb_part_answer_query() { return 1; }

int32_t engb_part_name_entry_set_slot(int32_t slot) {
    engb_name_entry_begin((uint16_t)slot);
    BNameEntrySetup& e = engb_name_entry_setup;
    e.slot = slot;
    char name[kEngbNameBytes + 1] = {};
    engb_get_name(slot, name);
    // The loop below writes no end mark, so the units after the text are 0 only because of this
    // clear.
    memset(e.buffer, 0, sizeof e.buffer);
    for (int32_t i = 0, n = 0; name[i] && n < 64; n++) {
        const uint8_t b = (uint8_t)name[i];
        // A lead byte with nothing after it is stored alone; taking it as a pair would step over
        // the ending zero.
        if (lead_byte(b) && name[i + 1]) {
            // The first byte goes into the low half: 0x82 0xA0 becomes 0xA082.
            e.buffer[n] = (uint16_t)(b | (uint8_t)name[i + 1] << 8);
            i += 2;
        } else {
            e.buffer[n] = b;
            i += 1;
        }
    }
    return 1;
}

bool engb_part_name_entry_set_prompt(const char* text) {
    engb_name_entry_set_caption(text);
    char* prompt = engb_name_entry_setup.prompt;
    // 255 bytes still fit with their zero. A longer text empties the stored prompt and returns
    // false, after the caption has been handed on.
    if (strnlen(text, sizeof engb_name_entry_setup.prompt) >= sizeof engb_name_entry_setup.prompt) {
        prompt[0] = 0;
        return false;
    }
    strcpy(prompt, text);
    return true;
}

bool engb_part_name_entry_set_max_length(int32_t n) {
    engb_name_entry_set_max_length(n);
    // A length of 0 or 16 is stored as 15 and answered with false; the name entry itself gets n
    // unchanged.
    const bool ok = n >= 1 && n <= 15;
    engb_name_entry_setup.max_length = ok ? n : 15;
    return ok;
}

void engb_part_name_entry_set_option_a(int32_t v) {
    engb_name_entry_enable_tab2(v);
    // Only exactly 1 is stored as on; a 2 is stored as 0.
    engb_name_entry_setup.option_a = v == 1;
}
void engb_part_name_entry_set_option_b(int32_t v) {
    engb_name_entry_enable_tab3(v);
    engb_name_entry_setup.option_b = v == 1;
}
void engb_part_name_entry_set_option_c(int32_t v) {
    engb_name_entry_allow_cancel(v);
    engb_name_entry_setup.option_c = v == 1;
}
void engb_part_name_entry_set_option_d(int32_t v) {
    engb_name_entry_allow_default(v);
    engb_name_entry_setup.option_d = v == 1;
}

void engb_part_name_entry_set_second_text(const char* text) {
    engb_name_entry_set_default_name(text);
    char* t = engb_name_entry_setup.second_text;
    strncpy(t, text, sizeof engb_name_entry_setup.second_text - 1);
    // strncpy writes no zero when the text fills all 63 bytes, so the last byte is set by hand.
    t[sizeof engb_name_entry_setup.second_text - 1] = 0;
}

void engb_part_name_entry_set_value(int32_t v) {
    engb_name_entry_set_return_screen(v);
    engb_name_entry_setup.value = v;
}

// The board's return screen, close mode and fade flag.
int32_t engb_part_screen700_set_value(int32_t v) {
    engb_board_set_return_screen(v);
    return engb_board_setup.value = v;
}
int32_t engb_part_screen700_set_word_a(int32_t v) {
    engb_board_set_close_mode((int16_t)v);
    // Stored as 16 bits, while the return value keeps the full v.
    engb_board_setup.word_a = (int16_t)v;
    return v;
}
int32_t engb_part_screen700_set_word_b(int32_t v) {
    engb_board_set_fade((int16_t)v);
    engb_board_setup.word_b = (int16_t)v;
    return v;
}

int32_t engb_part_set_scene_word(int32_t v) {
    engb_scene_part_state = 5;
    engb_game_bank->scene_word = (int16_t)v;
    return v;
}

void engb_part_return_screen_set(int32_t v) { engb_movie_scene_setup.return_screen = v; }
void engb_part_param_a_set(int32_t v) { engb_movie_scene_setup.param_a = v; }
void engb_part_param_b_set(int32_t v) { engb_movie_scene_setup.param_b = v; }

// Item 1 is flag 2000 and item 200 is flag 2199; an id outside that range reads as not owned.
int32_t engb_part_item_owned(int32_t id) { return item_id(id) ? engb_test_flag(id + 1999) : 0; }
void engb_part_item_set_owned(int32_t id, int32_t value) {
    if (item_id(id)) engb_set_flag(id + 1999, value);
}
const char* engb_part_item_name(int32_t id) {
    if (const char* name = engb_part_collection_item_text(id)) return name;
    const P1Data& d = p1_data();
    // The fallback table counts from 0, so id 1 is item_names[0], and its limit is the loaded
    // item_count instead of the fixed 200.
    return d.item_names && id >= 1 && id <= d.item_count ? d.item_names[id - 1] : nullptr;
}

int32_t engb_part_category_percent(int32_t category) {
    const P1Data& d = p1_data();
    // The first entry with a matching id decides; an absent table or an unknown category gives 0.
    for (int32_t i = 0; d.categories && i < d.category_count; i++)
        if (d.categories[i].id == category)
            return (int32_t)engb_pair_flag_percent(d.categories[i].low, d.categories[i].high);
    return 0;
}
