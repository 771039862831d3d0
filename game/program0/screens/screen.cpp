// The virtual screen of 480 x 272 units scaled to the 1920 x 1080 display, its two screen words,
// the depth sort of the drawing passes' 16-byte records, and the reset of the whole screen layer.
#include <cstring>
#include <utility>

#include "game/program0/program0.h"
#include "game/program0/screens/frames.h"
#include "game/util/file_calls.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"

int32_t scr_screen_mode, scr_virtual_width, scr_virtual_height, scr_screen_word_a, scr_screen_word_b;
float scr_scale_x, scr_scale_y;

void scr_virtual_screen_set(int32_t mode) {
    scr_screen_mode = mode;
    if (mode == 1) {
        scr_virtual_width = 480;
        scr_virtual_height = 272;
        scr_scale_x = 1920.0f / (float)scr_virtual_width;
        scr_scale_y = 1080.0f / (float)scr_virtual_height;
    }
    scr_screen_word_a_set(0);
    const float zero = 0.0f;
    int32_t bits;
    memcpy(&bits, &zero, sizeof bits);
    scr_screen_word_b_set(bits);
}

void scr_screen_word_a_set(int32_t value) { scr_screen_word_a = value; }
void scr_screen_word_b_set(int32_t value) { scr_screen_word_b = value; }

// Quicksort with Hoare's partition around the middle record's key; not stable.
void scr_sort_by_key(ScrSortRecord* r, int32_t lo, int32_t hi) {
    while (lo < hi) {
        const int32_t pivot = r[lo + (hi - lo) / 2].key;
        int32_t i = lo - 1, j = hi + 1;
        for (;;) {
            do i++;
            while (r[i].key < pivot);
            do j--;
            while (r[j].key > pivot);
            if (i >= j) break;
            std::swap(r[i], r[j]);
        }
        // Recursing into the smaller side bounds the depth by log2 of the range.
        if (i - 1 - lo < hi - (j + 1)) {
            scr_sort_by_key(r, lo, i - 1);
            lo = j + 1;
        } else {
            scr_sort_by_key(r, j + 1, hi);
            hi = i - 1;
        }
    }
}

int32_t scr_stub_return_first(int32_t a, int32_t, int32_t) { return a; }

void scr_reset_all() {
    gutil_task_free_group(-1);
    scr_screen_word_a = scr_screen_word_b = 0;
    mode_frame_list_clear();
    mode_frame_records_clear();
    mode_sprite_table_reset();
    scr_windows_reset();
    gutil_picture_slots_reset();
    scr_fade_reset();
    scr_effects_stop_all();
    scr_tween74_clear();
    gutil_nop_c();
    mode_replay_reset();
    gutil_snd_reset();
}

void scr_windows_reset() {
    mscr_page_reset();
    mode_choice_clear();
    for (int32_t i = 0; i < 10; i++) mscr_context_reset_at(i);
    mscr_log_clear();
    // Context 0's style and size, both 0 after its reset.
    mscr_page_set_size(0);
    mscr_page_set_style(0);
}
