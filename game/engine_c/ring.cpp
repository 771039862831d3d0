// Engine C's event ring in the story bank: page entries, checkpoints and undo entries of the
// running script, with the undo of logged changes, the history view's entry and moves, and the
// rewinds to a past page or checkpoint. The bank comes from save files, so its indexes are taken
// modulo the ring's size wherever they are read.
#include "game/engine_c/engine_c.h"
#include "game/util/file_calls.h"
#include "game/util/overlay_request.h"
#include "game/util/sound_table.h"

namespace {

constexpr uint32_t kRing = kCscrRingSize;

// The bank pointer is followed without a test, so a bank must be installed before these functions
// are used; cscr_event_push makes that test itself.
EngcStateBank& B() { return *engc_state_bank; }
uint32_t wr() { return B().ring_write % kRing; }
uint32_t rd() { return B().ring_read % kRing; }
// Distance 1 is the newest entry and 0 the cell to be written next. In a ring of 100 with the
// write index at 3, distance 5 gives (3 + 100 - 5) % 100 = 98.
uint32_t cell(int32_t distance) { return (wr() + kRing - (uint32_t)distance % kRing) % kRing; }
uint16_t kind_at(uint32_t k) { return (uint16_t)B().ring_kind[k]; }

void set_bit(uint64_t* word, int bit, int32_t v) {
    if (v & 1) *word |= 1ull << bit;
    else *word &= ~(1ull << bit);
}
void set_shared(int bit, int32_t v) {
    uint64_t w = B().shared_flags;
    set_bit(&w, bit, v);
    B().shared_flags = (uint32_t)w;
}

// Undoes one popped entry for context i; kind 99 only when settings are undone too.
void undo(int32_t i, const CscrEvent& e, bool settings) {
    CScriptContext& c = cscr_system.contexts[i];
    switch (e.kind) {
        case 801:
            // The sign carries the direction: 25 lowers flag 25 and -25 raises it.
            if (e.a >= 0) engc_lower_flag(e.a);
            else engc_raise_flag(-e.a);
            break;
        case 802: engc_set_var(e.a, e.b); break;
        case 1005: cscene_set_scene_word(e.a); break;
        case 1101: set_bit(&c.flags, 13, e.a); break;
        case 1306: set_bit(&c.flags, 17, e.a); break;
        case 2004: set_bit(&c.flags, 15, e.a); break;
        case 1303: set_shared(1, e.a); break;
        case 1308: set_shared(10, e.a); break;
        case 1309: set_shared(7, e.a); break;
        case 1314: set_shared(12, e.a); break;
        case 1315: set_shared(13, e.a); break;
        case 2007: set_shared(8, e.a); break;
        case 99:
            if (!settings) break;
            // For kind 99, a selects the setting and b holds the value to put back.
            if (e.a == 0) set_bit(&c.flags, 32, e.b);
            else if (e.a == 2) set_shared(9, e.b);
            else if (e.a == 3) set_shared(6, e.b);
            break;
        default: break;
    }
}

void undo_newest(int32_t i, int32_t n, bool settings) {
    // Going from newest to oldest matters when one value changed more than once. A variable that
    // went from 5 to 7 to 9 has 5 and 7 logged; 7 is put back first, then 5, which is where it
    // stood.
    for (int32_t k = 0; k < n; k++) undo(i, cscr_event_pop(), settings);
}

bool in_view(int32_t i) {
    const uint8_t m = cscr_system.contexts[i].mode;
    return m == 27 || m == 31;
}

// The scan moved to distance d finds an entry of that kind, or the read index ends the search.
enum class Seek { found, end, go_on };
Seek look(int32_t d, uint16_t kind) {
    const uint32_t k = cell(d);
    // The kind is tested before the end, because the cell at the read index is the oldest entry
    // and may itself be the match.
    if (kind_at(k) == kind) return Seek::found;
    return k == rd() ? Seek::end : Seek::go_on;
}

void show_page(int32_t i) {
    cscr_text_reset();
    cscr_history_show_page(i);
    // Page moves demand sub-state 1, so they are refused from here until it is set back to 1.
    cscr_system.contexts[i].sub_state = 2;
}

bool rewind_to(int32_t i, uint32_t k) {
    CScriptContext& c = cscr_system.contexts[i];
    const int32_t a = B().ring_a[k];
    const uint8_t b = (uint8_t)B().ring_b[k];
    // The checkpoint fields must be set before cscr_history_return below, which starts context 8
    // from them. The values are read from the ring first, since the undo at the end erases this
    // cell.
    B().checkpoint_script = a;
    B().checkpoint_message = b;
    B().resume_script = a;
    B().resume_message = b;
    c.char_wait = 2;
    c.attr_a[0] = 0;
    c.attr_b[0] = 0;
    c.depth = 0;
    cscr_text_reset();
    cscr_overlay_clear();
    cscr_selection_clear();
    cscr_text_set_top(142);
    for (int32_t j = 1; j < kCscrContexts; j++) {
        cscr_context_reset(&cscr_system.contexts[j]);
        B().shared_flags &= ~(kCscrSharedAuto | kCscrSharedSkip);
    }
    cscr_text_set_attr_b(cscr_system.contexts[0].attr_b[0]);
    cscr_text_set_attr_a(cscr_system.contexts[0].attr_a[0]);
    engc_part_fx_sub_stop(0);
    engc_part_fx_sub_stop(4);
    // This comes after the loop that resets contexts 1 and up, or context 8 would be reset again
    // after its start. It also puts context 0 in mode 31, which the mode set near the end replaces
    // when i is 0.
    cscr_history_return();
    gutil_reset_global_record();
    engc_part_fx_stop_all();
    engc_part_planes_clear();
    engc_part_layers_reset();
    cscr_clear_block_a();
    gutil_nop_c();
    gutil_snd_reset();
    gutil_snd_group_activate(1);
    cscr_context_start_at(0, a, 0);
    c.mode = 1;
    c.sub_state = c.mode_counter = c.mode_byte3 = 0;
    // ring_scan must hold the distance of cell k. A distance of 5 pops entries 1 to 5, the
    // checkpoint included. Running last puts the logged values on top of whatever the resets above
    // left.
    undo_newest(i, B().ring_scan, true);
    return true;
}

}  // namespace

void cscr_event_push(int16_t kind, int32_t a, int32_t b, int32_t c) {
    if (!engc_state_bank) return;
    uint32_t w = wr();
    B().ring_kind[w] = kind;
    B().ring_a[w] = a;
    B().ring_b[w] = b;
    B().ring_c[w] = c;
    w = (w + 1) % kRing;
    B().ring_write = (uint16_t)w;
    // Equal indexes mean an empty ring, so when the write index catches up, the oldest entry is
    // given up. The ring therefore holds at most kRing - 1 entries.
    if (w == rd()) B().ring_read = (uint16_t)((rd() + 1) % kRing);
}

CscrEvent cscr_event_pop() {
    uint32_t w = (wr() + kRing - 1) % kRing;
    B().ring_write = (uint16_t)w;
    if (w == rd()) B().ring_read = (uint16_t)((rd() + kRing - 1) % kRing);
    // The entry is copied out before its cell is zeroed.
    const CscrEvent e{kind_at(w), B().ring_a[w], B().ring_b[w], B().ring_c[w]};
    B().ring_kind[w] = 0;
    B().ring_a[w] = B().ring_b[w] = B().ring_c[w] = 0;
    return e;
}

CscrEvent cscr_event_at(int32_t distance) {
    const uint32_t k = cell(distance);
    return {kind_at(k), B().ring_a[k], B().ring_b[k], B().ring_c[k]};
}

void cscr_event_ring_clear() { B().ring_write = B().ring_read = 0; }

// Adding kRing keeps the difference positive after a wrap: in a ring of 100, write 3 and read 98
// give 5.
int32_t cscr_event_count() { return (int32_t)((wr() + kRing - rd()) % kRing); }

int32_t cscr_event_count_pages() {
    int32_t n = 0;
    for (int32_t d = 1; d <= (int32_t)kRing; d++) {
        const uint32_t k = cell(d);
        if (kind_at(k) == 4) n++;
        if (k == rd()) break;
    }
    return n;
}

// Gives the distance of the newest matching checkpoint, or 0 when there is none. As an undo count,
// 0 leaves everything as it is.
int32_t cscr_event_find_checkpoint(int32_t a, int32_t b) {
    for (int32_t d = 1; d <= (int32_t)kRing; d++) {
        const uint32_t k = cell(d);
        if (kind_at(k) == 3 && B().ring_a[k] == a && B().ring_b[k] == b) return d;
        if (k == rd()) return 0;
    }
    return 0;
}

int32_t cscr_apply_state_commands(int32_t i, int32_t a, int32_t b) {
    undo_newest(i, cscr_event_find_checkpoint(a, b), false);
    return 1;
}

void cscr_history_enter(CScriptContext* c) {
    // The four bytes from mode onwards are saved before they are overwritten below.
    memcpy(B().saved_state, &c->mode, 4);
    B().saved_position = (uint64_t)(uintptr_t)cscr_cmd_ptr(c);
    B().ring_scan = -1;
    c->mode = 27;
    c->sub_state = c->mode_counter = c->mode_byte3 = 0;
    cscr_text_clear();
}

// The count is tested first because clearing the ring resets only its indexes. In an empty ring
// the page count would walk through old cells and could find pages there.
bool cscr_event_log_opens() { return cscr_event_count() > 0 && cscr_event_count_pages() > 0; }

bool cscr_event_pump_quiet(int32_t i) {
    if (!cscr_event_log_opens()) return false;
    cscr_history_enter(&cscr_system.contexts[i]);
    return true;
}

bool cscr_event_pump(int32_t i) {
    if (cscr_event_pump_quiet(i)) return true;
    gutil_se_play_05(1);
    return false;
}

bool cscr_history_page_back(int32_t i) {
    if (!in_view(i) || cscr_system.contexts[i].sub_state != 1) return false;
    const int16_t saved = B().ring_scan;
    for (int32_t d = saved + 1; d <= (int32_t)kRing; d++) {
        const Seek s = look(d, 4);
        if (s == Seek::found) {
            // In an empty ring the scan does not meet the read index until it has gone all the way
            // round, so it can match an old cell; the count rejects such a match.
            if (cscr_event_count() < d) break;
            B().ring_scan = (int16_t)d;
            show_page(i);
            return true;
        }
        if (s == Seek::end) break;
    }
    B().ring_scan = saved;
    return false;
}

bool cscr_history_page_forward(int32_t i) {
    if (!in_view(i) || cscr_system.contexts[i].sub_state != 1) return false;
    const int16_t saved = B().ring_scan;
    for (int32_t scan = saved;;) {
        const int32_t f = scan;
        scan = f - 1;
        // Nothing newer lies beyond distance 1, so moving forward from there leaves the view. From
        // 3, cells 2 and 1 are tried; if neither is a page, the scan drops to 0 and the view
        // closes.
        if (f < 2) {
            B().ring_scan = (int16_t)scan;
            cscr_text_reset();
            cscr_history_return();
            cscr_system.contexts[i].sub_state = 3;
            return true;
        }
        const uint32_t k = cell(scan);
        if (kind_at(k) == 4) {
            if (cscr_event_count() < scan) break;
            B().ring_scan = (int16_t)scan;
            show_page(i);
            return true;
        }
        if (k == rd()) break;
    }
    B().ring_scan = saved;
    return false;
}

bool cscr_history_seek_checkpoint(int32_t i, int32_t id) {
    if (!in_view(i)) return false;
    const int16_t saved = B().ring_scan;
    for (int32_t d = saved + 1; d <= (int32_t)kRing; d++) {
        const uint32_t k = cell(d);
        if (kind_at(k) == 3 && B().ring_a[k] == id && B().ring_b[k] == 0) {
            if (cscr_event_count() < d) break;
            B().ring_scan = (int16_t)d;
            cscr_text_reset();
            // Sub-state 1 is what cscr_history_rewind_checkpoint asks for, so a rewind to the
            // checkpoint found here can follow directly.
            cscr_system.contexts[i].sub_state = 1;
            return true;
        }
        if (k == rd()) break;
    }
    B().ring_scan = saved;
    return false;
}

bool cscr_history_rewind_page(int32_t i) {
    if (!in_view(i) || cscr_system.contexts[i].sub_state != 1) return false;
    const int16_t saved = B().ring_scan;
    const uint32_t page = cell(saved);
    if (kind_at(page) != 4) return false;
    const int32_t a = B().ring_a[page], b = B().ring_b[page];
    // A page carries the same a and b as its checkpoint, which is looked for among the older
    // entries only.
    for (int32_t d = saved + 1; d <= (int32_t)kRing; d++) {
        const uint32_t k = cell(d);
        if (kind_at(k) == 3 && B().ring_a[k] == a && B().ring_b[k] == b) {
            if (cscr_event_count() < d) break;
            // This must be set before the call, which undoes that many entries.
            B().ring_scan = (int16_t)d;
            return rewind_to(i, k);
        }
        if (k == rd()) break;
    }
    B().ring_scan = saved;
    return false;
}

bool cscr_history_rewind_checkpoint(int32_t i) {
    if (!in_view(i) || cscr_system.contexts[i].sub_state != 1) return false;
    const uint32_t k = cell(B().ring_scan);
    if (kind_at(k) != 3) return false;
    return rewind_to(i, k);
}

void cscr_history_return() {
    cscr_context_start_label_restore(8, B().checkpoint_script, B().checkpoint_message);
    CScriptContext& h = cscr_system.contexts[8];
    h.char_wait = 0;
    h.flags |= 1ull << 19;
    h.mode = 0;
    // Mode 31 still counts as being in the view; the callers that close it set sub-state 3
    // afterwards.
    cscr_system.contexts[0].mode = 31;
}

bool cscr_context_close_27_31(int32_t i) {
    if (!in_view(i) || cscr_system.contexts[i].sub_state != 1) return false;
    cscr_text_reset();
    cscr_history_return();
    cscr_system.contexts[i].sub_state = 3;
    return true;
}

void cscr_history_jump_latest() {
    cscr_history_enter(&cscr_system.contexts[0]);
    cscr_text_reset();
    cscr_history_return();
    cscr_system.contexts[0].sub_state = 3;
}

// The cast turns a negative index into a huge number, so one comparison rejects both ends before
// the array is read.
bool cscr_context_in_history(int32_t i) { return (uint32_t)i < kCscrContexts && in_view(i); }
