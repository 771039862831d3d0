// Engine B's save description (title from the two names, place, detail line) and its two progress
// figures, written into the settings record before anything is saved, and the 16 marks refreshed
// after a load.
#include <cstdio>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/save.h"
#include "game/engine_b/script/script.h"

BMarks engb_marks;

namespace {

constexpr int32_t kMaxRanges = 16, kFlagsCounted = 200;

void put_text(uint8_t* field, size_t size, const char* text) { snprintf((char*)field, size, "%s", text ? text : ""); }

void put32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }

}  // namespace

int32_t engb_part_figure_seen(const BSystemBank* bank) {
    const P1Data& d = p1_data();
    int32_t ranges[2 * kMaxRanges], n = 0;
    // The list's final entry counts too; more than 16 visible entries keep the first 16.
    for (int32_t i = 0; d.scenes && i <= d.scene_count && n < kMaxRanges; i++) {
        const EngbSceneEntry& e = d.scenes[i];
        if (e.hidden) continue;
        ranges[2 * n] = e.low;
        ranges[2 * n + 1] = e.high;
        n++;
    }
    if (n == 0) return 0;
    const float p = engb_pair_flag_percent_ranges(bank->pair_bits, ranges, n);
    // A percentage: 0..100, a share below one per cent shown as 1.
    if (p > 0 && p < 1) return 1;
    return p >= 100 ? 100 : p > 0 ? (int32_t)p : 0;
}

int32_t engb_count_flags_2000(const BSystemBank* bank, const BGameBank*) {
    int32_t n = 0;
    for (int32_t i = 0; i < kFlagsCounted; i++) n += engb_bit_test(bank->global_flags, i);
    return n;
}

int32_t engb_part_figure_flags(const BSystemBank* bank, const BGameBank* game) {
    const int32_t n = engb_count_flags_2000(bank, game), figure = n * 100 / kFlagsCounted;
    return figure == 0 && n > 0 ? 1 : figure;
}

void engb_part_entry_name(int32_t id, char* out, size_t size) {
    const P1Data& d = p1_data();
    memset(out, 0, size < 2 ? size : 2);
    for (int32_t i = 0; d.scenes && i < d.scene_count; i++) {
        if (d.scenes[i].id != id) continue;
        put_text((uint8_t*)out, size, d.scenes[i].name);
        return;
    }
}

int32_t engb_part_refresh_marks() {
    BMarks& m = engb_marks;
    uint8_t old[16];
    memcpy(old, m.marks, sizeof old);
    m = {};
    int32_t answer = 0;
    for (int32_t i = 0; i < 16; i++) {
        const EngbMarkEntry& e = p1_data().marks[i];
        if (!engb_test_flag(e.flag)) continue;
        m.marks[i] = 1;
        if (engb_test_pair_flag(e.pair_group, 0)) m.marks[i] |= 2;
        answer = 1;
        m.count++;
        if (!(old[i] & 1)) m.changed = 1;
    }
    return answer;
}

void engb_save_describe() {
    const P1Data& d = p1_data();
    auto* s = (uint8_t*)engb_settings;
    char names[2][kEngbNameBytes + 1] = {};
    engb_get_name(0, names[0]);
    engb_get_name(1, names[1]);
    // The title is drawn two bytes a unit: a name ending in a lone byte gets its filler space, so
    // that the joining text and the second name start on a unit.
    for (auto& n : names) {
        const size_t len = strnlen(n, kEngbNameBytes);
        if (len % 2) n[len] = ' ';
    }
    memset(s + kSetTitle, 0, kSetTitleSize);
    snprintf((char*)s + kSetTitle, kSetTitleSize, d.save_title_format ? d.save_title_format : "%s%s", names[0],
             names[1]);
    memset(s + kSetPlace, 0, kSetPlaceSize);
    memset(s + kSetDetail, 0, kSetDetailSize);
    put32(s + kSetDetailWord, 0);
    const auto* a = (const uint8_t*)engb_game_bank;
    if (engb_save_screen.return_a == 101) {
        put_text(s + kSetPlace, kSetPlaceSize, d.save_places[0]);
        put_text(s + kSetDetail, kSetDetailSize, d.save_details[0]);
    } else if (engb_game_bank->scene_word == kResumeExtras) {
        put_text(s + kSetPlace, kSetPlaceSize, d.save_places[1]);
        put_text(s + kSetDetail, kSetDetailSize, d.save_details[1]);
    } else {
        engb_part_entry_name(a[kBankASceneId], (char*)s + kSetPlace, kSetPlaceSize);
        // 46 codes reach 4 bytes past the detail; the word after it is cleared again below.
        engb_part_msg_copy_line((uint16_t*)(s + kSetDetail), 46);
    }
    put32(s + kSetDetailWord, 0);
    s[kSetFigureA] = s[kSetFigureCopyA] = (uint8_t)engb_part_figure_seen(engb_system_bank);
    s[kSetFigureB] = s[kSetFigureCopyB] = (uint8_t)engb_part_figure_flags(engb_system_bank, engb_game_bank);
    auto* w = (uint8_t*)engb_game_bank;
    // The load restarts this entry and runs it forward until this many pages have begun again
    // (variable 33 is this word): the page count since the scene began is where it resumes.
    put32(w + kBankAProgram, (int32_t)bscr_system.ctx[0].entry);
    put32(w + kBankAPosition, bscr_system.ctx[0].page_count);
}
