// The save data screen (modes 10 and 11) and its five job starters. One job at a time: state 1
// runs the kind's flow and starts a job, state 3 waits for it and acts on its result, state 5
// handles a failed system data job, state 6 takes a read system file over, and states 2, 4 and 7
// select the retry, abandon and idle handlers through the data's table.
#include "game/program0/save_screen.h"

#include <cstdio>
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/menu/menu_program.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/save/shared_record.h"
#include "game/program0/screens/entry_list.h"
#include "game/program0/screens/fade.h"
#include "game/services/gsys_data.h"
#include "game/util/banks.h"
#include "game/util/file_calls.h"
#include "game/util/gutil_data.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "game/util/sys_setup.h"
#include "platform_modules/plt.h"

ModeSaveState mode_save_state;
SaveRequest mode_save_request;
uint8_t mode_save_slot_buffer[kSaveSlotSize];

namespace {

ModeSaveState& S = mode_save_state;

const ModeSaveJobOps* g_job = &gutil_save_job_calls;

enum Handler : uint8_t { kRetry = 1, kAbandon = 2, kIdle = 3 };

void reset_job() { g_job->reset(); }

uint8_t* settings() { return (uint8_t*)app_settings_block; }
GameDataBank* directory() { return app_banks.data; }

void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}

void copy_text(char* dest, size_t size, const char* src) {
    snprintf(dest, size, "%s", src ? src : "");
}

// The request cleared, with the fields every job shares.
SaveRequest& request(uint32_t op, uint32_t number) {
    SaveRequest& q = mode_save_request;
    memset(&q, 0, sizeof q);
    q.kind = op;
    q.mode = kSaveModeFile;
    q.caller_word_a = 4;
    q.caller_word_b = number;
    return q;
}

// The texts of a job: T1..T6 of the data by field (0: none).
void texts(SaveRequest& q, int a, int b, int c, int d, int f, int g) {
    const P0Data& p = p0_data();
    auto t = [&](int k) { return k ? p.save_texts[k - 1] : ""; };
    copy_text(q.title, 64, t(a));
    copy_text(q.title + 64, 128, t(b));
    copy_text(q.description, sizeof q.description, t(c));
    copy_text(q.caller_text_64, sizeof q.caller_text_64, t(d));
    copy_text(q.caller_text_256a, sizeof q.caller_text_256a, t(f));
    copy_text(q.caller_text_256b, sizeof q.caller_text_256b, t(g));
}

// The save image's system part from the shared record, whose first 64 bytes are its head.
void image_from_record() { memcpy(scr_save_image(), (const uint8_t*)&gutil_save_record + 64, 14912); }

int32_t start(const SaveRequest& q) { return g_job->start(&q) ? 1 : 0; }

void free_block(uint8_t*& p) {
    if (p) gmem_free(p);
    p = nullptr;
}

// A question answered yes to a load or a save keeps its veil over the list as its box closes, to
// the notice of the save written (whose veil takes it over) or through the fade out of the load.
bool g_veil_held = false;
int32_t g_notice_level = -1;   // the level of the list's notice veil drawn this frame (-1: none)

bool veil_held() {
    const bool yes = (S.kind == 1 || S.kind == 2) && (mode_popup_closing() || mode_popup_state()) && mode_popup_result();
    return g_veil_held || yes;
}

void draw_held_veil() {
    const int32_t notice = g_notice_level;
    g_notice_level = -1;
    if (notice >= 128) g_veil_held = false;
    if (!veil_held()) return;
    // (Once its yes is taken the question is gone, its veil with it.)
    const int32_t other = notice >= 0 ? notice : g_veil_held ? 0 : 128 * mode_popup_veil() / 15;
    scr_held_veil(28940, other);
}

// The list, and its keys beside the page's name: not under its questions; faint while its rows
// move in, or a row is erased or opened, or the page fades in or out, when it takes none of them.
// Left (state 9, then 0 once it is done), the list keeps its keys as they stood, to fade with it.
void draw_list(bool fading = false) {
    const int32_t state = scr_list_state(mode_save_slot_list());
    const bool left = state == 9 || (state == 0 && S.step >= 1);
    scr_list_draw(mode_save_slot_list(), directory(), app_settings_block, left);
    draw_held_veil();
    // (Once a question's yes is taken the list takes no key: its keys stay down, faint under the
    // veil it holds.) Asked (state 2), they fade to faint as its question opens, and back as it closes.
    const bool asking = state == 2;
    if ((((state == 1 || state == 5 || state == 6 || left) && !mode_popup_slot) || asking) && !g_veil_held) {
        const P0Data& d = p0_data();
        const bool taking = (!fading && !veil_held() && state == 1 && mode_save_slot_list()->rows[0].settled) || left;
        // Faint as the map's keys that do not act (a glyph takes four times an alpha below 64).
        const int32_t* c = d.colour_default;
        const int32_t faint[4] = {c[0], c[1], c[2], c[3] / 6};
        const int32_t asked[4] = {c[0], c[1], c[2], mode_popup_keys_alpha(c[3], mode_popup_veil())};
        // Under six rows the list stops at its ends, where it takes one arrow; one row takes none.
        const ScrEntryList* l = mode_save_slot_list();
        const int32_t n = l->row_count;
        const int arrows = n >= 6 ? 3 : n <= 1 ? -1 : l->cursor_row <= 0 ? 9 : l->cursor_row >= n - 1 ? 10 : 3;
        // A's word is what the list does: load, save or delete (kind 4 writes between two of its jobs).
        const int32_t kind = S.kind == 4 ? S.saved_kind : S.kind;
        const char* a = kind >= 1 && kind <= 3 ? d.slot_keys[kind - 1] : d.choice_keys[7];
        const char* const parts[3] = {arrows >= 0 ? d.choice_keys[arrows] : nullptr, a, d.choice_keys[5]};
        const int32_t w = mode_text_parts_width(arrows >= 0 ? parts : parts + 1, arrows >= 0 ? 3 : 2, -3, "    ");
        const ScaledTraceBox row("key_row", 104.0f, 249.0f, (float)w + 3.0f, 21.0f);
        mode_text_draw_parts(105, 254, 28000, arrows >= 0 ? parts : parts + 1, arrows >= 0 ? 3 : 2, -3,
                             asking && !veil_held() ? asked : taking ? c : faint);
    } else if (state == 8) {
        // The notice of a list with no save: the keys that close it, faint until they count.
        const P0Data& d = p0_data();
        const int32_t* c = d.colour_default;
        const int32_t faint[4] = {c[0], c[1], c[2], c[3] / 6};
        // They belong to the notice: over its veil.
        mode_text_draw_parts(105, 254, 29100, &d.list_empty_keys, 1, -3,
                             !fading && mode_save_slot_list()->message_wait >= 16 ? c : faint);
    }
}

void list_draw() {
    if (S.return_mode || S.alt_return_mode) draw_list();
}

// The page stands with its picture: the list is set up once the picture shows (sub-step 2 of the
// fade in), and drawn through the fades in and out, taking its keys only between them.
void page_with_picture() {
    if (S.step == 0 && S.sub_step != 2) return;
    ScrEntryList* l = mode_save_slot_list();
    if (S.step == 0 && scr_list_state(l) == 0) {
        ScrListPick ignored = {};
        scr_list_step(l, S.kind, directory(), &ignored);   // its set-up: no key is read
    }
    draw_list(true);
}

void set_kind4(int32_t from) {
    S.saved_kind = from;
    S.kind = 4;
}

void title_ending() {
    app_apply_volume_levels();
    gutil_nop_b();
    mode_menu_word_exchange(S.saved_menu_word);
    mode_refresh_entry_flags();
    S.step = S.sub_step = 0;
    mode_word = 100;
    mode_set_word_f(app_count_marked() > 0);
}

void load_first_half() {
    gutil_snd_reset();
    mode_map_reset_first_open();
    scr_save_load_slot_core(0);
}

void load_second_half() {
    mode_select_entry_ptr(0);
    scr_save_load_screen(0);
    S.step = S.sub_step = 0;
    mode_word = app_banks.game ? app_banks.game->word : 100;
    scr_fade_colour_b(0, 0, 0, 128, 0);
    app_apply_volume_levels();
    gutil_nop_b();
    if (mode_word == 201) mode_set_short_a();
}

ScrListPick pick_current() {
    ScrListPick c = {};
    scr_list_pick_current(mode_save_slot_list(), directory(), &c);
    return c;
}

// ---------------------------------------------------------------------------------------------
// State 1: the kind's flow

void quick_load() {
    if (S.step == 0) {
        ScrListPick c = {};
        scr_list_open(mode_save_slot_list(), directory());
        scr_list_pick_current(mode_save_slot_list(), directory(), &c);
        mode_save_start_slot_read(c.position, c.entry);
        S.state = 3;
        S.step = 1;
    } else if (S.step == 1) {
        program_resume_flag[0] = 0;
        if (S.last_result == 1) {
            load_first_half();
            load_second_half();
        } else {
            mode_word = S.return_mode;
            S.step = S.sub_step = 0;
        }
    }
}

void boot_read() {
    switch (S.step) {
    case 0: mode_fade_in_step(&S.step, 30); return;
    case 1:
        scr_save_clear();
        scr_save_build();
        mode_save_start_system_read();
        S.state = 3;
        S.step = 2;
        [[fallthrough]];
    case 2:
        if (!mode_fade_out_step(&S.step, 30)) return;
        scr_save_load_settings();
        scr_save_merge_flags();
        scr_save_load_bank_c();
        title_ending();
        return;
    default: return;
    }
}

void fresh_system_file() {
    switch (S.step) {
    case 0: mode_fade_in_step(&S.step, 30); return;
    case 1:
        mode_save_start_system_write();
        S.state = 3;
        S.step = 2;
        [[fallthrough]];
    case 2:
        if (mode_fade_out_step(&S.step, 30)) title_ending();
        return;
    default: return;
    }
}

void settings_write() {
    if (S.step == 0) {
        scr_save_build();
        mode_save_start_system_write();
        S.state = 3;
        S.step = 1;
    } else if (S.step == 1) {
        gutil_nop_b();
        mode_menu_word_exchange(S.saved_menu_word);
        S.step = S.sub_step = 0;
        mode_word = S.alt_return_mode;
    }
}

void load_flow() {
    switch (S.step) {
    case 0:
        g_veil_held = false;   // a page that comes anew
        mode_picture_show_step(&S.step, 30, kSaveBackground, 5);
        if (S.step == 0) page_with_picture();
        else draw_list(true);
        return;
    case 1: {
        ScrListPick c = {};
        scr_list_step(mode_save_slot_list(), S.kind, directory(), &c);
        g_veil_held = g_veil_held || (!c.finished && c.chosen);
        draw_list();
        if (c.finished) {
            S.step = 2;
            S.sub_step = 0;
        } else if (c.chosen) {
            mode_save_start_slot_read(c.position, c.entry);
            S.state = 3;
            S.step = 2;
            S.sub_step = 0;
        }
        return;
    }
    case 2:
        if (!mode_fade_wait_step(&S.step, 30, 5)) {
            page_with_picture();
            return;
        }
        mode_menu_word_exchange(S.saved_menu_word);
        if (S.last_result != 1) {
            mode_word = S.return_mode;
            S.step = S.sub_step = 0;
        }
        return;
    case 3:
        load_first_half();
        S.step = 4;
        return;
    case 4: load_second_half(); return;
    default: return;
    }
}

void save_or_delete_flow() {
    switch (S.step) {
    case 0:
        g_veil_held = false;   // a page that comes anew
        if (S.sub_step == 0) {
            gutil_slot_setup(5, kSaveBackground);
            S.sub_step = 1;
        } else if (S.sub_step == 1) {
            if (!gutil_slot_is_ready(5)) return;
            gutil_slot_set_colour(5, gutil_data().colours_shown, 0);
            scr_fade_colour_b(0, 0, 0, 0, 30);
            S.timer = 0;
            S.sub_step = 2;
        } else if (S.timer > 29) {
            S.sub_step = 0;
            S.step = 1;
        } else {
            S.timer++;
        }
        page_with_picture();
        return;
    case 1: {
        ScrListPick c = {};
        // The notice of the save written: the level its veil stands at this frame.
        const ScrEntryList* l = mode_save_slot_list();
        const bool notice = (scr_list_state(l) == 3 || scr_list_state(l) == 4) && l->message_out == 0;
        const int32_t wait = l->message_wait;
        scr_list_step(mode_save_slot_list(), S.kind, directory(), &c);
        if (notice) g_notice_level = 128 * (wait + 1 < kNoticeIn ? wait + 1 : kNoticeIn) / kNoticeIn;
        g_veil_held = g_veil_held || (!c.finished && c.chosen && S.kind == 2);
        draw_list();
        if (c.finished) {
            S.step = 2;
            S.sub_step = 0;
        } else if (c.chosen) {
            if (S.kind == 2) mode_save_start_slot_write(c.position, c.entry);
            else mode_save_start_slot_delete(c.position, c.entry);
            S.state = 3;
        }
        return;
    }
    case 2:
        if (S.sub_step == 0) {
            scr_fade_colour_b(0, 0, 0, 128, 30);
            S.timer = 0;
            S.sub_step = 1;
            page_with_picture();
        } else if (S.timer < 30) {
            S.timer++;
            page_with_picture();
            return;
        } else {
            gutil_slot_set_colour(5, p0_data().params_default, 0);
            mode_menu_word_exchange(S.saved_menu_word);
            mode_word = S.return_mode;
            S.step = S.sub_step = 0;
        }
        return;
    default: return;
    }
}

void state_flow() {
    if ((program_resume_flag[0] & 1) && S.kind == 1) return quick_load();
    switch (S.kind) {
    case 0: return boot_read();
    case 5: return fresh_system_file();
    case 6: return settings_write();
    case 4:
        list_draw();
        mode_save_start_system_write();
        S.state = 3;
        return;
    case 1: return load_flow();
    case 2:
    case 3: return save_or_delete_flow();
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// State 3: the job's result

// A slot file of another size is not this program's: nothing of it is applied.
bool slot_size_ok(uint32_t size) {
    if (size == kSaveSlotSize) return true;
    plt_log("p0 save: a slot file of %u bytes, not %u; refused, the game keeps its state", size, kSaveSlotSize);
    return false;
}

void on_result() {
    const uint32_t r = (uint32_t)S.last_result;
    switch (S.kind) {
    case 2:
        reset_job();
        if (r == 1) {
            const ScrListPick c = pick_current();
            if (directory() && c.entry >= 0 && c.entry < kListEntries) directory()->bytes[kBankFlags + c.entry] = 1;
            scr_save_store_bank_c();
            set_kind4(2);
            mode_word = 10;
        } else if (r == 4 || r == 5) {
            g_veil_held = false;
            S.state = 7;
        } else {
            g_veil_held = false;
            mode_save_resume_kind();
        }
        return;
    case 1:
        if (r == 1) {
            if (slot_size_ok(g_job->size())) {
                memcpy(scr_save_slots(), g_job->data(), kSaveSlotSize);
            } else {
                S.last_result = kSaveDamaged;
            }
        }
        reset_job();
        mode_save_resume_kind();
        return;
    case 3:
        reset_job();
        if (r == 1) {
            set_kind4(3);
            mode_word = 10;
        } else {
            mode_save_resume_kind();
        }
        return;
    case 4:
    case 5:
    case 6:
        if (r == 1) free_block(S.file_data);
        if (r == 3 || r == 6 || r == 7) {
            S.state = 5;
        } else if (r == 4 || r == 5) {
            reset_job();
            S.state = 7;
        } else {
            reset_job();
            mode_save_resume_kind();
        }
        return;
    case 0:
        if (r == 0 || r == 6) {
            scr_save_clear();
            scr_save_build();
            set_kind4(0);
            S.state = 1;
            reset_job();
        } else if (r == 3 || r == 7) {
            S.state = 5;
        } else {
            S.file_data = (uint8_t*)g_job->data();
            S.state = 6;
        }
        return;
    default: return;
    }
}

void state_wait() {
    list_draw();
    if (!g_job->is_done()) return;
    S.last_result = (int32_t)g_job->result();
    if (S.aside_pending) {
        // The failed file is kept aside (or its write failed, which the log says); the fresh
        // system file is written next.
        S.aside_pending = 0;
        if (S.last_result != 1) plt_log("p0 save: keeping the failed system file aside failed (result %d)", S.last_result);
        free_block(S.file_data);
        reset_job();
        S.last_result = 0;
        S.state = 1;
        return;
    }
    on_result();
}

// Starts the write of a failed system file under another name; false when there is nothing to keep.
bool keep_aside(const uint8_t* file, uint32_t size) {
    if (!file || !size) return false;
    uint8_t* copy = (uint8_t*)gmem_alloc_aligned(16, size);
    if (!copy) return false;
    memcpy(copy, file, size);
    reset_job();   // releases the job's buffer of the read
    SaveRequest& q = request(kSaveKindWrite, kSystemFileNumber);
    mode_save_aside_name(q.file_name, sizeof q.file_name);
    q.data = copy;
    q.data_size = size;
    texts(q, 1, 2, 3, 0, 0, 0);
    free_block(S.file_data);
    S.file_data = copy;
    S.aside_pending = 1;
    start(q);
    S.state = 3;
    plt_log("p0 save: the system file %s failed its checks; kept aside as %s before a fresh one is written",
            gsys_data().shared_save_file, q.file_name);
    return true;
}

void state_take_over() {
    if (S.kind != 0) return;
    free_block(S.unpack_buffer);
    bool taken = false;
    const uint32_t size = g_job->size();
    if (S.file_data) {
        S.unpack_buffer = (uint8_t*)gmem_alloc_aligned(16, kSharedRecordSize);
        if (!S.unpack_buffer) plt_fatal("p0 save: the game heaps have no room to unpack the system file");
        if (gutil_save_record_unpack(S.file_data, size, (SharedSaveRecord*)S.unpack_buffer)) {
            memcpy(&gutil_save_record, S.unpack_buffer, kSharedRecordSize);
            image_from_record();
            taken = true;
        }
    }
    const uint8_t* failed = taken ? nullptr : S.file_data;
    S.file_data = nullptr;
    free_block(S.unpack_buffer);
    if (!taken) {
        scr_save_clear();
        scr_save_build();
        set_kind4(S.kind);
        S.state = 1;
        if (keep_aside(failed, size)) return;
        reset_job();
        return;
    }
    reset_job();
    mode_save_resume_kind();
    if (!(gutil_save_record.has_data[0] & 1)) {
        scr_save_clear();
        scr_save_build();
        set_kind4(S.kind);
        S.state = 1;
        reset_job();
    }
}

void state_failed() {
    switch (S.last_result) {
    case 4:
    case 5:
    case 6:
    case 7:
        S.state = 1;
        reset_job();
        return;
    case 3:
        reset_job();
        mode_save_resume_kind();
        return;
    default: reset_job(); return;
    }
}

void retry() {
    list_draw();
    if (S.kind == 2) {
        const ScrListPick c = pick_current();
        mode_save_start_slot_write(c.position, c.entry);
        S.state = 3;
    } else if (S.kind >= 4 && S.kind <= 6) {
        mode_save_start_system_write();
        S.state = 3;
    }
}

void abandon() {
    if (S.kind == 0) {
        if (S.last_result != 1) {
            reset_job();
            mode_save_resume_kind();
        }
    } else if (S.kind >= 4 && S.kind <= 6) {
        reset_job();
        mode_save_resume_kind();
    }
}

void build_header() {
    uint8_t* s = settings();
    if (!s) return;
    const P0Data& d = p0_data();
    char a[33] = {}, b[33] = {};
    app_get_name(8, a);
    app_get_name(9, b);
    a[32] = b[32] = 0;
    snprintf((char*)s + 18, 44, d.save_header_format, a, b);
    memset(s + 62, 0, 32);
    memset(s + 94, 0, 46);
    const int32_t resume = app_banks.game ? app_banks.game->word : 0;
    if (S.return_mode == 101) {
        copy_text((char*)s + 62, 32, d.save_header_start[0]);
        copy_text((char*)s + 94, 46, d.save_header_start[1]);
    } else if (resume == 800) {
        copy_text((char*)s + 62, 32, d.save_header_800[0]);
        copy_text((char*)s + 94, 46, d.save_header_800[1]);
    } else {
        char title[32] = {};
        mode_save_header_title(app_banks.game ? ((const uint8_t*)app_banks.game)[3218] : 0, title);
        title[31] = 0;
        copy_text((char*)s + 62, 32, title);
        uint16_t line[23] = {};
        scr_copy_entry_codes(line, 23);
        memcpy(s + 94, line, sizeof line);
    }
    s[138] = s[139] = 0;
    s[181] = (uint8_t)mode_status_byte_from_list(app_banks.system);
    s[182] = (uint8_t)mode_count_half_percent(app_banks.system, app_banks.game);
}

}  // namespace

void mode_save_job_ops_set(const ModeSaveJobOps* ops) { g_job = ops ? ops : &gutil_save_job_calls; }

ScrEntryList* mode_save_slot_list() {
    static ScrEntryList* list = [] {
        static ScrEntryList l;
        for (ScrRowBox& b : l.rows) scr_box_construct(&b);
        for (ScrRowBox& b : l.fillers) scr_box_construct(&b);
        scr_list_init(&l);
        return &l;
    }();
    return list;
}

void mode_save_slot_name(char* out, uint32_t size, int32_t slot) {
    snprintf(out, size, p0_data().save_slot_format, (unsigned)slot);
}

void mode_save_aside_name(char* out, uint32_t size) { snprintf(out, size, "%s.bad", gsys_data().shared_save_file); }

void mode_save_reset() {
    free_block(S.header);
    S.step = S.sub_step = 0;
    S.timer = 0;
    S.return_mode = S.alt_return_mode = 0;
    S.kind = S.saved_kind = 0;
    S.first_enter_done = 0;
}

void mode_set_word_a(int32_t mode) { S.return_mode = mode; }
void mode_set_word_b(int32_t mode) { S.alt_return_mode = mode; }

void mode_save_set_kind(int32_t kind, int32_t resume_mode) {
    S.kind = kind;
    if (app_banks.game) app_banks.game->word = (uint16_t)resume_mode;
}
__attribute__((weak)) void mode_save_prepare_boot() { mode_save_set_kind(0, 0); }
void mode_set_word_c() { mode_save_set_kind(1, 0); }
void mode_save_prepare_save(int32_t resume_mode) { mode_save_set_kind(2, resume_mode); }
void mode_save_prepare_delete() { mode_save_set_kind(3, 0); }
void mode_save_prepare_settings() { mode_save_set_kind(6, 0); }
int32_t mode_save_get_kind() { return S.kind; }
bool mode_save_succeeded() { return S.last_result == 1; }

void mode_save_resume_kind() {
    if (S.kind == 4) S.kind = S.saved_kind;
    S.state = 1;
}

// The enter, the update and the boot's preparation are weak: the flow's and the mode machine's
// tests stand in for them.
__attribute__((weak)) bool mode_save_enter() {
    S.last_result = 0;
    if (!S.header) {
        S.header = (uint8_t*)gmem_alloc_aligned(16, 12);
        if (!S.header) plt_fatal("p0 save: the game heaps have no room for the system file's head");
        memset(S.header, 0, 12);
    }
    S.state = 1;
    if (!S.job_reset_done) {
        S.job_reset_done = 1;
        reset_job();
    }
    build_header();
    S.saved_menu_word = mode_menu_word_exchange(1);
    mode_word = 11;
    app_set_word_a(0);
    if (S.first_enter_done) return true;
    S.first_enter_done = 1;
    if (!gutil_any_flag_4to6()) return true;
    if (gutil_save_record.has_data[0] & 1) {
        image_from_record();
        scr_save_load_settings();
        scr_save_merge_flags();
        scr_save_load_bank_c();
        app_apply_volume_levels();
        mode_menu_word_exchange(S.saved_menu_word);
        mode_refresh_entry_flags();
        mode_set_word_f(app_count_marked() > 0);
        return false;
    }
    scr_save_clear();
    scr_save_build();
    S.kind = 5;
    return true;
}

__attribute__((weak)) void mode_save_update() {
    scr_fade_set_mode(0);
    const uint8_t* handlers = p0_data().save_state_handlers;   // states 2, 4 and 7
    uint8_t h = 0;
    switch (S.state) {
    case 1: return state_flow();
    case 3: return state_wait();
    case 5: return state_failed();
    case 6: return state_take_over();
    case 2: h = handlers[0]; break;
    case 4: h = handlers[1]; break;
    case 7: h = handlers[2]; break;
    default: return;
    }
    if (h == kRetry) retry();
    else if (h == kAbandon) abandon();
}

// ---------------------------------------------------------------------------------------------
// Job starters

int32_t mode_save_start_slot_read(int32_t, int32_t slot) {
    SaveRequest& q = request(kSaveKindRead, (uint32_t)slot);
    mode_save_slot_name(q.file_name, sizeof q.file_name, slot);
    q.caller_bytes[2] = 1;
    q.data_size = kSaveSlotSize;
    q.data = mode_save_slot_buffer;
    texts(q, 0, 0, 0, 0, 4, 4);
    return start(q);
}

int32_t mode_save_start_system_read() {
    free_block(S.file_data);
    free_block(S.unpack_buffer);
    SaveRequest& q = request(kSaveKindRead, kSystemFileNumber);
    copy_text(q.file_name, sizeof q.file_name, gsys_data().shared_save_file);
    if (S.header) put32(S.header, 12);
    q.data_size = kSharedReadSize;
    q.caller_bytes[2] = 1;
    return start(q);
}

int32_t mode_save_start_system_write() {
    free_block(S.file_data);
    uint8_t* image = scr_save_image();
    gutil_save_store_p0(image, image + 256, image + 2624);
    void* packed = nullptr;
    uint32_t n = kSharedRecordSize;
    if (!zrcmp_encode(&gutil_save_record, kSharedRecordSize, &packed, &n, 1))
        plt_fatal("p0 save: the system data does not pack");
    if (!S.header) S.header = (uint8_t*)gmem_alloc_aligned(16, 12);
    if (!S.header) plt_fatal("p0 save: the game heaps have no room for the system file's head");
    put32(S.header, n + 12);
    put32(S.header + 4, n);
    put32(S.header + 8, kSharedRecordSize);
    S.file_data = (uint8_t*)gmem_alloc_aligned(16, n + 12);
    if (!S.file_data) plt_fatal("p0 save: the game heaps have no %u bytes for the system file", n + 12);
    memcpy(S.file_data, S.header, 12);
    memcpy(S.file_data + 12, packed, n);
    pkg_free(packed);
    SaveRequest& q = request(kSaveKindWrite, kSystemFileNumber);
    copy_text(q.file_name, sizeof q.file_name, gsys_data().shared_save_file);
    q.data = S.file_data;
    q.data_size = n + 12;
    texts(q, 1, 2, 3, 0, 0, 0);
    return start(q);
}

int32_t mode_save_start_slot_write(int32_t position, int32_t slot) {
    gutil_save_record.resume_code = position;
    GameDataBank* dir = directory();
    if (dir && slot >= 0 && slot < kListEntries) {
        dir->bytes[kBankPosA] = dir->bytes[kBankPosB] = (uint8_t)position;
        dir->bytes[kBankPositions + slot] = (uint8_t)position;
        char* t = (char*)dir->bytes;
        const char* s = (const char*)settings();
        memset(t + kBankTitles + kBankTitleSize * slot, 0, kBankTitleSize);
        memset(t + kBankLabels + kBankLabelSize * slot, 0, kBankLabelSize);
        memset(t + kBankNotes + kBankNoteSize * slot, 0, kBankNoteSize);
        if (s) {
            memcpy(t + kBankTitles + kBankTitleSize * slot, s + 18, kBankTitleSize);
            memcpy(t + kBankLabels + kBankLabelSize * slot, s + 62, kBankLabelSize);
            memcpy(t + kBankNotes + kBankNoteSize * slot, s + 94, kBankNoteSize);
        }
    }
    scr_save_build();
    SaveRequest& q = request(kSaveKindWrite, (uint32_t)slot);
    mode_save_slot_name(q.file_name, sizeof q.file_name, slot);
    q.data = scr_save_slots();
    q.data_size = kSaveSlotSize;
    q.caller_bytes[1] = 1;
    q.commit_with_next = 1;   // with the system file that names it
    texts(q, 5, 6, 3, 4, 4, 4);
    return start(q);
}

int32_t mode_save_start_slot_delete(int32_t position, int32_t slot) {
    scr_save_store_bank_c();
    scr_save_entry_remove(position, slot);
    SaveRequest& q = request(kSaveKindRemove, (uint32_t)slot);
    mode_save_slot_name(q.file_name, sizeof q.file_name, slot);
    q.commit_with_next = 1;
    texts(q, 0, 0, 0, 0, 4, 4);
    return start(q);
}
