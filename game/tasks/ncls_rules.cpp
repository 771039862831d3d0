// The rules of a match: a hit on a board cell, a played value's effect, the controller's cases of
// the opening, landings, seats, eliminations, the token walk and the results, and the operations
// of the opening's tasks, the token's move and a piece's hop.
#include <cstring>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_match.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

// Messages drive the match: ncls_controller_play_case receives one, changes the slot table and
// cursor map, and spawns tasks that show the change or posts further messages. State is changed at
// once while the moves are drawn later; the move tasks set the view cell when they stop. Slot 6 of
// the table holds the token, beside the seats. A lost last unit leads through 1956 to the
// eliminated case, and from there or from 1950 to the result screens. The text buffers are shared
// by the seat notices and the winner's text.
char ncls_text_buffers[4][64];
// A one-shot switch: when it is not zero, the next opening leaves out task 1500 and sets it back
// to zero.
uint8_t ncls_skip_1500_once;

namespace {

NclsSlotTable* table() { return ncls_slot_table; }

// Every value of the seat back to the stock, from the given end.
void return_values(int32_t seat, bool from_last) {
    // The loop ends because remove_at shortens the row on each pass. Values outside 0 to 7 leave
    // the seat without being counted in the stock, and without a stock the row is still emptied.
    while (int32_t n = ncls_slot_table_count_set(table(), seat)) {
        const int32_t v = ncls_slot_table_remove_at(table(), seat, from_last ? n - 1 : 0);
        if (ncls_value_stock && v >= 0 && v < 8) ncls_int_array_add(ncls_value_stock, v, 1);
    }
}

const char* ident_text(int32_t ident) {
    // An ident out of range gives null, which ncls_format_name turns into an empty name.
    return ident >= 0 && ident < kNclsKinds ? ncls_data().ident_texts[ident] : nullptr;
}
const char* seat_name(int32_t seat) { return ident_text(ncls_slot_table_get_ident(table(), seat, true)); }

// A text box of the controller's: 120 frames at the screen's centre.
void spawn_text_box(NclsTask* parent, int32_t hold, const char* a, const char* b, const char* c, int32_t depth) {
    // Play texts come with depth 6350 and result texts with 6340, the depth also used by the
    // result fades.
    spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(parent, [&](NclsTask1102* p) {
        ncls_task1102_ctor(p, hold, a, b, c, 240, 136, depth, false, 0, false);
    });
}

template <typename T, NclsTask* (*Spawn)(NclsTask*, const T*), void (*Dtor)(T*), typename Build>
void spawn_in_play(NclsController* c, Build&& build) {
    // Without a play area nothing is built and build is not even called. State changes must
    // therefore stay outside the callback.
    if (NclsTask* area = ncls_play_area(c)) spawn_built<T, Spawn, Dtor>(area, build);
}

// A relay of an end-of-match message (1934) to the controller.
void spawn_end_relay(NclsTask* parent, NclsController* c) {
    NclsMessage1934 m;
    ncls_msg_ctor_n(&m, c);
    NclsRelayTask1934 relay;
    ncls_relay_ctor(&relay, c, &m);
    ncls_spawn_relay(parent, &relay);
    // Destroyed in the reverse order of construction, so the message whose address the relay was
    // given outlives the local relay.
    ncls_relay_dtor(&relay);
    ncls_msg_dtor(&m);
}

}  // namespace

void ncls_format_name(char* buffer, const char* format, const char* name) {
    // The buffer must hold 64 bytes. It is cleared before the name is read, so the name must not
    // lie in the same buffer.
    memset(buffer, 0, 64);
    if (!name) name = "";
    int32_t strings = 0;
    bool other = false;
    // Counts the conversions before the format is trusted with one argument. A doubled percent
    // sign is skipped as a pair. Anything but a plain %s sets other: %d, %5s and a lone percent
    // sign at the end are all refused, while a text with one %s and a doubled percent sign passes.
    for (const char* p = format; p && *p; p++) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            p++;
        } else if (p[1] == 's') {
            strings++;
            p++;
        } else {
            other = true;
        }
    }
    // A null format skips the loop and ends up here too, so the buffer always leaves this function
    // filled, with the bare name at worst.
    if (!format || strings != 1 || other) {
        plt_log("tasks: a name format of the game data does not hold one string conversion; the name is shown alone");
        plt_snprintf(buffer, 64, "%s", name);
        return;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    plt_snprintf(buffer, 64, format, name);
#pragma GCC diagnostic pop
}

// ---------------------------------------------------------------------------------------------
// A hit

bool ncls_seat_hit(NclsTask* controller, int32_t cell, int32_t amount) {
    // True when at least one seat in state 1 or 2 stands on the cell, even if a held value 2
    // spares it the loss. Several seats on the cell are all dealt with in one call.
    bool hit = false;
    for (int32_t s = 0; s < kNclsSeats; s++) {
        const int32_t state = ncls_slot_table_get_state(table(), s, false);
        if (state != 1 && state != 2) continue;
        if ((int32_t)ncls_slot_table_get_cell(table(), s, false) != cell) continue;
        hit = true;
        ncls_slot_table_set_state(table(), s, 2);
        // A seat holding value 2 has it played for it through 1942 and loses nothing. The value
        // itself is taken away by ncls_value_effect, not here.
        if (ncls_slot_table_has_value(table(), s, 2, 1)) {
            ncls_notify_msg1942(controller, s, 2);
            continue;
        }
        // One unit is lost per hit. The amount is not subtracted; it just travels with message
        // 1943.
        const int32_t k = ncls_slot_record_word_get(table(), s, false) - 1;
        ncls_slot_record_word_set(table(), s, k);
        ncls_post_self<1943>(controller, s, amount);
        // With a word of 1, k becomes 0: the seat goes to state 3, its values return to the stock
        // and 1956 follows the 1943 already posted. With a word of 3, k is 2 and nothing more
        // happens.
        if (k == 0) {
            ncls_slot_table_set_state(table(), s, 3);
            return_values(s, true);
            ncls_post_self<1956>(controller, s, 0);
        }
    }
    return hit;
}

// ---------------------------------------------------------------------------------------------
// A played value

void ncls_value_effect(NclsController* c, int32_t seat, int32_t value) {
    // Bit 0 of the marker decides whether this call takes the value from the seat and moves the
    // token in the table. The tasks that show the effect are spawned either way.
    const bool apply = c->marker & 1;
    if (apply) {
        // Value 1 is spent four at a time, the others one at a time. The stock gets back the same
        // number, so n must serve both calls.
        const int32_t n = value == 1 ? 4 : 1;
        ncls_slot_table_remove_value(table(), seat, value, n);
        if (ncls_value_stock && value >= 0 && value < 8) ncls_int_array_add(ncls_value_stock, value, n);
    }
    NclsBasicTask group;
    ncls_basic_task_ctor(&group, "EffectGroup", false, true);
    int32_t sound = 0;
    if (value == 1) sound = 629;
    else if (value == 2) sound = 115;
    else if (value == 7) sound = 113;
    if (sound)
        spawn_built<NclsTask1109, ncls_spawn_task1109, ncls_task1109_dtor>(
            &group, [sound](NclsTask1109* p) { ncls_task1109_ctor(p, 1, sound, true); });
    // The wait for the sound and task 1927 share a plain task and run together. The text box
    // follows in the outer sequence, so it waits for both.
    NclsTask line;
    ncls_plain_task_ctor(&line, "EffectLine");
    spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(&line, [sound](NclsTask1110* p) {
        if (sound) ncls_task1110_ctor(p, 1, sound, 128, 0, 0, true);
        else ncls_task1110_ctor(p, 2, 24, 128, 0, 0, true);
    });
    spawn_built<NclsTask1927, ncls_spawn_task1927, ncls_task1927_dtor>(
        &line, [value](NclsTask1927* p) { ncls_task1927_ctor(p, ncls_current_seat, value, 1.5f, false); });
    ncls_spawn_plain_task(&group, &line);
    ncls_task_dtor(&line);
    const NclsRecord32* r = ncls_global_record32_at(value);
    // The record stores the address of the name in an integer field, hence the double cast. An
    // unknown value gives a null name.
    const char* name = r ? (const char*)(uintptr_t)r->d : nullptr;
    spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(&group, [name](NclsTask1102* p) {
        ncls_task1102_ctor(p, 60, name, nullptr, nullptr, 240, 136, 6350, true, 0, false);
    });
    ncls_spawn_in_play<NclsBasicTask, ncls_spawn_basic_task>(c, &group);
    if (value == 1 || value == 3 || value == 5 || value == 6) ncls_mark_seat_actor_done(c->task1908, seat);
    ncls_basic_task_dtor(&group);

    // Values outside 1 to 7 show the group above but have no effect; the test also keeps the index
    // below within the table.
    if (value < 1 || value > 7) return;
    NclsCursorMap* map = ncls_g_cursor_map;
    // The case numbers are effect codes from the game data, not values. Which value leads to which
    // case is decided by that table alone.
    switch (ncls_data().value_effects[value - 1]) {
    case 0:
        spawn_in_play<NclsTask1600, ncls_spawn_task1600, ncls_task16_dtor_a>(
            c, [map](NclsTask1600* p) { ncls_task1600_ctor(p, map); });
        break;
    case 1:
        spawn_in_play<NclsTask1602, ncls_spawn_task1602, ncls_task16_dtor_b>(
            c, [seat](NclsTask1602* p) { ncls_task1602_ctor(p, seat, table()); });
        // The search goes on at i + 1 after each find, so it covers all 1915 children. This holds
        // as long as ncls_finish does not take the child out of the list at once.
        if (c->task1908)
            for (int32_t i = -1; (i = ncls_task_find_child_index(c->task1908, kNclsType1915, i + 1)) >= 0;)
                ncls_finish(ncls_task_child_at(c->task1908, i));
        return;
    case 2: {
        const int32_t start = (int32_t)ncls_slot_table_get_cell(table(), 6, false);
        int32_t k = start;
        const bool back = !ncls_cursor_map_get_forward(map);
        // Walks six cells against the present direction, since back is the opposite of forward. If
        // a cell is missing, k stays where it is and the remaining passes change nothing.
        for (int32_t i = 0; i < 6; i++)
            if (const NclsCursorCell* cell = ncls_cursor_map_cell(map, k)) k = cell->ops->next_on_route(cell, back);
        if (apply) ncls_slot_table_set_cell(table(), 6, (uint32_t)k);
        // The marker's hop runs from the start cell to the end cell.
        spawn_in_play<NclsTask1603, ncls_spawn_task1603, ncls_task16_dtor_c>(
            c, [&](NclsTask1603* p) { ncls_task1603_ctor(p, k, start, table(), map); });
        break;
    }
    case 3:
        // Task 1402 is spawned for the current seat only; for another seat the case ends here.
        if (seat != ncls_current_seat) return;
        spawn_in_play<NclsTask1402, ncls_spawn_task1402, ncls_task1402_dtor>(
            c, [c](NclsTask1402* p) { ncls_task1402_ctor(p, ncls_current_seat, table(), c->task1908); });
        break;
    case 4: {
        int32_t pool[8], held[kNclsSeats];
        ncls_store_eight_ints(pool, 0, 0, 0, 0, 0, 0, 0, 0);
        // Gathers the values of all seats into one pool and notes how many each seat held. The
        // first 0 in a row marks the end of its values. Seats with two and three values give a
        // pool of five.
        for (int32_t s = 0; s < kNclsSeats; s++) {
            held[s] = ncls_slot_table_count_set(table(), s);
            for (int32_t p = 0; p < kNclsSlotValues; p++) {
                const int32_t v = ncls_slot_table_get_value(table(), s, p, false);
                if (v == 0) break;
                if (v > 0 && v < 8) pool[v]++;
            }
        }
        // The rows are refilled after the counting is complete, as clearing a row earlier would
        // lose its values from the pool. A seat gets as many draws as it had values; an empty seat
        // is passed over.
        for (int32_t s = 0; s < kNclsSeats; s++) {
            if (held[s] == 0) continue;
            ncls_slot_table_clear_values(table(), s);
            for (int32_t i = 0; i < held[s]; i++) {
                const int32_t v = ncls_weighted_draw(pool);
                if (v > 0) ncls_slot_table_append_value(table(), s, v);
            }
        }
        spawn_in_play<NclsTask1607, ncls_spawn_task1607, ncls_task16_dtor_e>(
            c, [](NclsTask1607* p) { ncls_task1607_ctor(p, table()); });
        break;
    }
    case 5:
        // The flip comes first, because the task 1801 replacement below reads the direction from
        // the map and must show the new one.
        ncls_cursor_map_flip_forward(map);
        if (c->task1800) ncls_play_and_replace_1801(c->task1800, ncls_cursor_map_get_forward(map), false);
        spawn_in_play<NclsTask1609, ncls_spawn_task1609, ncls_task16_dtor_f>(c, ncls_task1609_ctor);
        break;
    case 6:
        if (apply) {
            const uint32_t k = ncls_slot_table_get_cell(table(), seat, false);
            ncls_slot_table_set_cell(table(), 6, k);
            // With the token now on the seat's own cell, the hit falls on this seat and on others
            // standing there, as far as they are in state 1 or 2.
            ncls_seat_hit(c, (int32_t)k, 0);
        }
        spawn_in_play<NclsTask1610, ncls_spawn_task1610, ncls_task16_dtor_g>(
            c, [seat, map](NclsTask1610* p) { ncls_task1610_ctor(p, seat, table(), map); });
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// The handler's cases

namespace {

void opening(NclsController* c, bool bit) {
    const NclsData& d = ncls_data();
    ncls_slot_table_copy_all(table());
    const int32_t cell = (int32_t)ncls_slot_table_get_cell(table(), ncls_current_seat, true);
    // The cursor starts on the cell of the current seat.
    ncls_cursor_map_select(ncls_g_cursor_map, cell);
    ncls_cursor_map_confirm(ncls_g_cursor_map, cell);
    NclsTask1903 seq;
    ncls_task1903_ctor(&seq);
    for (int32_t j = 0; j < kNclsSeats; j++) {
        const int32_t ident = ncls_slot_table_get_ident(table(), j, true);
        // A seat without a valid ident still gets its 1108 task, with a null picture.
        const NclsKeyRecord* key = ident >= 0 && ident < kNclsKinds ? d.ident_pictures[ident] : nullptr;
        spawn_built<NclsTask1108, ncls_spawn_task1108, ncls_task1108_dtor>(
            &seq, [key](NclsTask1108* p) { ncls_task1108_ctor(p, key, false); });
    }
    if (ncls_skip_1500_once)
        ncls_skip_1500_once = 0;
    else
        spawn_child<NclsTask1500, ncls_task1500_ctor, ncls_spawn_task1500, ncls_task1500_dtor>(&seq);
    spawn_built<NclsTask1902, ncls_spawn_task1902, ncls_task1902_dtor>(
        &seq, [c](NclsTask1902* p) { ncls_task1902_ctor(p, c); });
    // The board fades in; the spinner turns in its corner while the first text says the way it
    // chose. The opening keeps its length (the turn starts 721 frames after the board), its
    // waits shared out between the texts so that the board never stands three seconds wordless.
    spawn_wait(&seq, 120);
    spawn_built<NclsTask1904, ncls_spawn_task1904, ncls_task_dtor>(&seq, ncls_task1904_ctor);
    // Bit 1 walks the token forwards (to higher track cells), the first of the two texts.
    spawn_text_box(&seq, 120, d.opening_texts[bit ? 0 : 1], d.opening_texts[2], nullptr, 6350);
    spawn_wait(&seq, 150);
    spawn_text_box(&seq, 120, d.opening_texts[3], d.opening_texts[4], nullptr, 6350);
    spawn_wait(&seq, 149);
    ncls_spawn_task1903(c->task1908, &seq);
    ncls_basic_task_dtor(&seq);
    // Set after the sequence is spawned but in the same call, well before the sequence gets past
    // its waits to task 1904, which reports the direction.
    ncls_cursor_map_set_direction(ncls_g_cursor_map, bit);
    ncls_task_add_child(c, c->task1800);
    ncls_task_add_child(c, c->task1802);
}

void landing(NclsController* c, int32_t s, int32_t from, int32_t to) {
    const int32_t ident = ncls_slot_table_get_ident(table(), s, true);
    // The hop is spawned here for the other seats only. The table takes the new cell at once in
    // every case, while the hop brings the view cell up to date when it stops.
    if (s != ncls_current_seat)
        spawn_in_play<NclsTask1917, ncls_spawn_task1917, ncls_task1917_dtor>(
            c, [&](NclsTask1917* p) { ncls_task1917_ctor(p, s, ident, from, to); });
    ncls_slot_table_set_cell(table(), s, (uint32_t)to);
    // The token's cell comes first: a seat landing on it suffers the hit, and the cell's own kind
    // has no effect. Here the values go back from the front of the row, not from the end as in
    // ncls_seat_hit.
    if (to == (int32_t)ncls_slot_table_get_cell(table(), 6, false)) {
        ncls_slot_table_set_state(table(), s, 2);
        if (ncls_slot_table_has_value(table(), s, 2, 1)) {
            ncls_notify_msg1942(c, s, 2);
        } else {
            const int32_t k = ncls_slot_record_word_get(table(), s, false) - 1;
            ncls_slot_record_word_set(table(), s, k);
            ncls_post_self<1943>(c, s, 0);
            if (k == 0) {
                ncls_slot_table_set_state(table(), s, 3);
                return_values(s, false);
                ncls_post_self<1956>(c, s, 0);
            }
        }
    } else if (const NclsCursorCell* cell = ncls_cursor_map_cell(ncls_g_cursor_map, to)) {
        switch (cell->ops->kind(cell)) {
        case 1: {
            // An empty or missing stock has nothing to give.
            const int32_t v = ncls_value_stock ? ncls_weighted_draw(ncls_value_stock) : -1;
            // A drawn 7 is played at once through 1942 and is not added to the row. Other positive
            // values are kept and announced with 1945. A draw of 0 or less gives nothing.
            if (v == 7) {
                ncls_notify_msg1942(c, s, 7);
            } else if (v > 0) {
                ncls_slot_table_append_value(table(), s, v);
                ncls_post_self<1945>(c, s, v);
            }
            break;
        }
        case 2: {
            const int32_t k = ncls_slot_record_word_get(table(), s, false);
            // The word is raised up to 3: from 2 it goes to 3 and 1947 is posted, from 3 it stays
            // and no message goes out.
            if (k <= 2) {
                ncls_slot_record_word_set(table(), s, k + 1);
                ncls_post_self<1947>(c, s);
            }
            break;
        }
        case 3: {
            const int32_t k = ncls_slot_table_count_state4(table());
            // Both counts are taken before this seat's state changes. The first seat to arrive has
            // k = 0 and outcome 1. With k = 1 and three still in play the outcome is 2, but with
            // just two in play it is 8.
            const int32_t outcome = k != 0 && ncls_slot_table_count_in_play(table()) == 2 ? 8 : k + 1;
            ncls_slot_table_set_state(table(), s, 4);
            return_values(s, false);
            ncls_post_self<1950>(c, s, outcome);
            break;
        }
        default:
            break;
        }
    }
    // Posted on every path through the landing, after any messages the cell caused.
    ncls_post_self<1948>(c, s);
}

// A seat's notice and its text box with the seat's name formatted into one of the buffers.
void seat_notice(NclsController* c, int32_t s, int32_t buffer, const char* format) {
    spawn_in_play<NclsTask1925, ncls_spawn_task1925, ncls_task1925_dtor>(
        c, [s](NclsTask1925* p) { ncls_task1925_ctor(p, s); });
    // The buffers are static, so the text stays valid after this call. Each caller uses a buffer
    // index of its own, but two notices of the same sort write to the same one.
    ncls_format_name(ncls_text_buffers[buffer], format, seat_name(s));
    if (NclsTask* area = ncls_play_area(c))
        spawn_text_box(area, 120, ncls_text_buffers[buffer], nullptr, nullptr, 6350);
}

void seat_out(NclsController* c, int32_t s, int32_t outcome) {
    if (s == ncls_current_seat) {
        ncls_end_seat_actors(c->task1908, s);
        NclsMessage1958 m;
        // The outcome travels with 1958 and comes back as the page number of task 1504, so the
        // outcomes computed in landing must be valid pages.
        ncls_msg_ctor_n(&m, c, s, outcome);
        NclsRelayTask1958 relay;
        ncls_relay1958_ctor(&relay, c, &m);
        ncls_spawn_in_play<NclsRelayTask1958, ncls_spawn_relay<NclsMessage1958>>(c, &relay);
        ncls_relay_dtor(&relay);
        ncls_msg_dtor(&m);
    } else {
        seat_notice(c, s, 0, ncls_data().seat_out_format);
    }
    // The banks are brought into line on both paths, after the seat's change has been shown or
    // queued.
    ncls_slot_table_copy_banks(table());
}

void end_of_play(NclsController* c, int32_t v) {
    NclsMessage1959 m;
    ncls_msg_ctor_n(&m, c, v);
    NclsRelayTask1959 relay;
    ncls_relay1959_ctor(&relay, c, &m);
    ncls_spawn_in_play<NclsRelayTask1959, ncls_spawn_relay<NclsMessage1959>>(c, &relay);
    ncls_relay_dtor(&relay);
    ncls_msg_dtor(&m);
    if (NclsTask* t = ncls_task_find_child(c, 1906, 0)) ncls_finish(t);
    if (NclsTask* t = ncls_task_find_child(c, kNclsType1400, 0)) ncls_task1400_close_1401s((NclsTask1400*)t);
    if (NclsTask* t = ncls_task_find_child(c, 1901, 0)) ncls_finish(t);
    if (c->task1809) ncls_flag_byte_clear(c->task1809, 5);
}

void eliminated(NclsController* c, int32_t s) {
    if (ncls_slot_table_count_in_play(table()) == 1) {
        NclsMessage1957 m;
        ncls_msg_ctor_n(&m, c, s);
        NclsRelayTask1957 relay;
        ncls_relay1957_ctor(&relay, c, &m);
        ncls_spawn_in_play<NclsRelayTask1957, ncls_spawn_relay<NclsMessage1957>>(c, &relay);
        ncls_relay_dtor(&relay);
        ncls_msg_dtor(&m);
        // This mark makes final_result take the winner's branch later on. Without it the match
        // would end with the no-winner texts.
        ncls_slot_table_set_finished(table());
    } else {
        seat_notice(c, s, 1, ncls_data().eliminated_format);
    }
    ncls_slot_table_copy_banks(table());
}

void token_walk(NclsController* c, int32_t n) {
    ncls_label_holder_replace(c->task1802, ncls_data().walk_text);
    ncls_start_move(c->task1908);
    ncls_cursor_map_mask_all(ncls_g_cursor_map);
    int32_t cur = (int32_t)ncls_slot_table_get_cell(table(), 6, false);
    // The flag sent with a step tells of the hit on the cell being left, not the one being
    // entered. It starts as true, so the first step has its sound. In a walk of three with a seat
    // on the second cell, the flags are true, false, true.
    bool hit = true;
    const bool forward = ncls_cursor_map_get_forward(ncls_g_cursor_map);
    for (int32_t i = 0; i < n; i++) {
        const NclsCursorCell* cell = ncls_cursor_map_cell(ncls_g_cursor_map, cur);
        const int32_t next = cell ? cell->ops->next_on_route(cell, forward) : -1;
        NclsMessage1965 m;
        ncls_msg1965_ctor(&m, cur, next, hit, c);
        // Posted before the hit is worked out, so the step's message precedes the messages that
        // the hit on its end cell causes.
        ncls_post_msg1965(c, &m);
        ncls_msg_dtor(&m);
        hit = ncls_seat_hit(c, next, 1);
        cur = next;
    }
    // The table's token cell is written once, after the walk; during the loop cur alone holds the
    // position. The drawn moves come from the posted 1965 messages. With n = 0 the cell is
    // unchanged and 1948 is still posted.
    ncls_slot_table_set_cell(table(), 6, (uint32_t)cur);
    ncls_post_self<1948>(c, ncls_current_seat);
}

void token_step(NclsController* c, const NclsMessage1965& m) {
    // The sound goes with the start of the step, when the cell being left brought a hit or the
    // walk begins.
    if (m.hit & 1)
        if (NclsTask* area = ncls_play_area(c)) spawn_sounds(area, 414);
    spawn_in_play<NclsTask1919, ncls_spawn_task1919, ncls_task1919_dtor>(
        c, [&](NclsTask1919* p) { ncls_task1919_ctor(p, m.from, m.to); });
}

void result_fade(NclsController* c, int32_t second, float amount) {
    NclsTask1101 fade;
    ncls_task1101_ctor_b(&fade, 6340, true, second, amount);
    ncls_spawn_task1101_in_results(c, &fade);
    ncls_task1101_dtor(&fade);
}

// 1957 and 1958: the fade, the seat's notice with its roll, and a wait of the result's length.
template <typename Roll, NclsTask* (*Spawn)(NclsTask*, const Roll*), void (*Dtor)(Roll*), typename Build>
void seat_result(NclsController* c, int32_t s, int32_t d, Build&& build) {
    // The fade and the wait in the play area are both given d, so they must keep sharing it. The
    // notice and the roll run in turn inside the results.
    result_fade(c, d, 0.5f);
    NclsBasicTask seq;
    ncls_basic_task_ctor(&seq, "ResultSequence", false, true);
    spawn_built<NclsTask1925, ncls_spawn_task1925, ncls_task1925_dtor>(
        &seq, [s](NclsTask1925* p) { ncls_task1925_ctor(p, s); });
    spawn_built<Roll, Spawn, Dtor>(&seq, build);
    ncls_spawn_basic_task_in_results(c, &seq);
    ncls_basic_task_dtor(&seq);
    spawn_in_play<NclsTask1106, ncls_spawn_task1106, ncls_task1106_dtor>(
        c, [d](NclsTask1106* p) { ncls_task1106_ctor(p, d); });
}

void spawn_closing_roll(NclsTask* seq, NclsController* c, int32_t k4) {
    spawn_built<NclsTask1503, ncls_spawn_task1503, ncls_task1503_dtor>(
        seq, [k4](NclsTask1503* p) { ncls_task1503_ctor(p, k4); });
    // Placed after the roll in the same sequence, so the end-of-match message waits until the
    // closing roll is over.
    spawn_end_relay(seq, c);
}

void final_result(NclsController* c, int32_t s) {
    const NclsData& d = ncls_data();
    const int32_t k4 = ncls_slot_table_count_state4(table());
    if (ncls_slot_table_finished(table())) {
        NclsTask* results = ncls_task_find_child(c, kNclsType1928, 0);
        // If the results already hold a sequence, the winner's screen is added to that one and
        // comes after what is still running there. Otherwise it goes into the results directly.
        NclsTask* target = results ? ncls_task_find_child(results, kNclsTypeBasic, 0) : nullptr;
        const int32_t buffer = target ? 2 : 3;
        ncls_format_name(ncls_text_buffers[buffer], d.winner_format, seat_name(s));
        NclsBasicTask seq;
        ncls_basic_task_ctor(&seq, "WinnerSequence", false, true);
        spawn_text_box(&seq, 150, d.winner_texts[0], ncls_text_buffers[buffer], d.winner_texts[1], 6340);
        spawn_wait(&seq, 60);
        spawn_closing_roll(&seq, c, k4);
        if (target) {
            // Wrapped in a plain task, fade and winner's sequence start together. Added one by one
            // to the target sequence, they would run in turn.
            NclsTask group;
            ncls_plain_task_ctor(&group, "WinnerGroup");
            spawn_built<NclsTask1101, ncls_spawn_task1101, ncls_task1101_dtor>(
                &group, [](NclsTask1101* p) { ncls_task1101_ctor_b(p, 6340, true, 0, 1.0f); });
            ncls_spawn_basic_task(&group, &seq);
            ncls_spawn_plain_task(target, &group);
            ncls_task_dtor(&group);
        } else {
            result_fade(c, 0, 1.0f);
            ncls_spawn_basic_task_in_results(c, &seq);
        }
        ncls_basic_task_dtor(&seq);
        return;
    }
    ncls_cursor_map_mask_pair(ncls_g_cursor_map);
    result_fade(c, 0, 1.0f);
    NclsBasicTask seq;
    ncls_basic_task_ctor(&seq, "NoWinnerSequence", false, true);
    spawn_sounds(&seq, 622);
    spawn_wait(&seq, 60);
    spawn_text_box(&seq, 120, d.no_winner_texts[0], d.no_winner_texts[1], nullptr, 6340);
    // Page 16 is shown between the no-winner text and the closing roll.
    spawn_built<NclsTask1504, ncls_spawn_task1504, ncls_task1504_dtor>(
        &seq, [](NclsTask1504* p) { ncls_task1504_ctor(p, 16); });
    spawn_closing_roll(&seq, c, k4);
    ncls_spawn_basic_task_in_results(c, &seq);
    ncls_basic_task_dtor(&seq);
}

}  // namespace

bool ncls_controller_play_case(NclsController* c, NclsMessage* m) {
    // False means not handled, as for an unknown message id. Past this point the cases may use the
    // table and the map without testing them.
    if (!table() || !ncls_g_cursor_map) return false;
    // The cast is made for all ids but has meaning just for messages that carry integers. The
    // cases for 1932, 1946, 1963 and 1965 read their own message types.
    const int32_t* v = ((const NclsIntMessage<0, 3>*)m)->v;
    switch (m->id) {
    case 1932:
        opening(c, as<NclsMessage1932>(m).flag & 1);
        return true;
    case 1938: {
        const int32_t s = v[0];
        // Everything is masked first and then the seat's cell enabled, so that no cell of the
        // previous seat stays enabled.
        ncls_cursor_map_mask_all(ncls_g_cursor_map);
        ncls_cursor_map_enable_state(ncls_g_cursor_map, (int32_t)ncls_slot_table_get_cell(table(), s, true));
        const int32_t ident = ncls_slot_table_get_ident(table(), s, true);
        // While the controller is closing, the label is left as it is.
        if (ident >= 0 && !c->closing) ncls_label_holder_replace(c->task1802, ident_text(ident));
        if (s != ncls_current_seat) ncls_task1908_set_timer_1800(c->task1908);
        return true;
    }
    case 1939:
        landing(c, v[0], v[1], v[2]);
        return true;
    case 1940: {
        const int32_t x = v[1];
        // The index comes from the message, so a value outside 0 to 6 is ignored though the
        // message counts as handled.
        if (x >= 0 && x < 7) ncls_label_holder_set_text(c->task1802, ncls_data().plate_texts[x]);
        return true;
    }
    case 1941:
        ncls_notify_msg1942(c, v[0], v[1]);
        return true;
    case 1942:
        ncls_value_effect(c, v[0], v[1]);
        return true;
    case 1943:
        // The seat's actors end first, so that the notice is not placed in one of them.
        ncls_end_seat_actors(c->task1908, v[0]);
        spawn_in_play<NclsTask1920, ncls_spawn_task1920, ncls_task1920_dtor>(
            c, [v](NclsTask1920* p) { ncls_task1920_ctor(p, v[0]); });
        return true;
    case kNclsMsgValueChosen: {
        const auto& chosen = as<NclsMessage1946>(m);
        // The chosen value moves from the seat to the stock before 1944 is posted, so the handler
        // of 1944 finds both up to date.
        ncls_slot_table_remove_value(table(), chosen.record, chosen.value, 1);
        if (ncls_value_stock && chosen.value >= 0 && chosen.value < 8)
            ncls_int_array_add(ncls_value_stock, chosen.value, 1);
        ncls_post_self<1944>(c);
        return true;
    }
    case 1947:
        spawn_in_play<NclsTask1924, ncls_spawn_task1924, ncls_task1924_dtor>(
            c, [v](NclsTask1924* p) { ncls_task1924_ctor(p, v[0]); });
        return true;
    case 1949:
        ncls_agent_task_set_phase4(c->agent);
        ncls_task1908_set_timer(c->task1908, 0);
        ncls_slot_table_copy_up(table(), v[0] == ncls_current_seat ? 6 : v[0]);
        return true;
    case 1950:
        seat_out(c, v[0], v[1]);
        return true;
    case 1951:
        end_of_play(c, v[0]);
        return true;
    case 1953:
        // Taken as handled with no action, so the caller does not see it as unknown.
        return true;
    case 1956:
        eliminated(c, v[0]);
        return true;
    case 1957:
        seat_result<NclsTask1506, ncls_spawn_task1506, ncls_task1506_dtor>(c, v[0], ncls_msg1957_result_id(nullptr),
                                                                           ncls_task1506_ctor);
        return true;
    case 1958: {
        // Copied out of the message so that the lambda carries the number itself into the task.
        const int32_t r = v[1];
        seat_result<NclsTask1504, ncls_spawn_task1504, ncls_task1504_dtor>(
            c, v[0], ncls_msg1958_result_id(&as<NclsMessage1958>(m)),
            [r](NclsTask1504* p) { ncls_task1504_ctor(p, r); });
        return true;
    }
    case 1959:
        final_result(c, v[0]);
        return true;
    case 1960: {
        const int32_t s = v[0];
        const int32_t ident = ncls_slot_table_get_ident(table(), s, true);
        // Shows a hop without changing the seat's cell in the table, in contrast to landing.
        spawn_in_play<NclsTask1917, ncls_spawn_task1917, ncls_task1917_dtor>(
            c, [&](NclsTask1917* p) { ncls_task1917_ctor(p, s, ident, v[1], v[2]); });
        return true;
    }
    case 1963: {
        const auto& turn = as<NclsMessage1963>(m);
        if (turn.seat == ncls_current_seat) ncls_start_turn_action(c->task1908, turn.flag & 1);
        return true;
    }
    case 1964:
        token_walk(c, v[0]);
        return true;
    case 1965:
        token_step(c, as<NclsMessage1965>(m));
        return true;
    case 1966:
        spawn_built<NclsTask1400, ncls_spawn_task1400, ncls_task1400_dtor>(
            c, [](NclsTask1400* p) { ncls_task1400_ctor(p, 0, table()); });
        return true;
    case 1967:
        spawn_built<NclsTask1804, ncls_spawn_task1804, ncls_task1804_dtor>(c, ncls_task1804_ctor);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The opening's tasks: 1902 puts the board view first under the controller and ends; 1904
// announces the started match (1929) and the direction of play (1933) and ends.

const NclsTaskOps ncls_task1902_ops = task_ops<NclsTask1902, ncls_task1902_dtor>(ncls_insert_task1700_and_end,
                                                                                  ncls_task_no_message);
const NclsTaskOps ncls_task1904_ops = task_ops<NclsTask1904, ncls_task_dtor>(
    [](NclsTask* t) {
        // The started match is announced before the direction is reported; keep this order.
        ncls_notify_parent_1929(t);
        ncls_report_cursor_flag_1933(t);
    },
    ncls_task_no_message);

// ---------------------------------------------------------------------------------------------
// The token's move

namespace {

// Moves from these three cells go in two legs around a corner. The list must match the branches of
// ncls_task1919_place: a cell listed here alone would run p from 2 on a single leg, and with xa =
// 100 and xb = 140 would start at 60.
bool bent(int32_t from) { return from == 258 || from == 263 || from == 264; }

}  // namespace

const NclsTaskOps ncls_task1919_ops = [] {
    NclsTaskOps o = task_ops<NclsTask1919, ncls_task1919_dtor>(
        [](NclsTask* task) {
            auto* t = (NclsTask1919*)task;
            t->timer = bent(t->from_cell) ? 120 : 60;
            // The token's flag is cleared for the length of the move and set again in on_stop. The
            // two must stay paired.
            if (table()) ncls_slot_table_set_flag(table(), 6, false);
        },
        ncls_task_no_message, ncls_task1919_step);
    o.on_stop = [](NclsTask* task) {
        auto* t = (NclsTask1919*)task;
        // Sent before the table is tested, so the end of the step is reported even when there is
        // no table left.
        ncls_send_up<1962>(t, t->to_cell);
        if (!table()) return;
        ncls_slot_table_set_view_cell(table(), 6, (uint32_t)t->to_cell);
        ncls_slot_table_set_flag(table(), 6, true);
    };
    return o;
}();

// p runs down to 0: 1 is the start cell and 0 the end cell, or 2 to 0 on a bent move. If either
// cell is missing, the last position stays.
void ncls_task1919_place(NclsTask1919* t, float p) {
    const NclsCursorCell* a = ncls_g_cursor_map ? ncls_cursor_map_cell(ncls_g_cursor_map, t->from_cell) : nullptr;
    const NclsCursorCell* b = ncls_g_cursor_map ? ncls_cursor_map_cell(ncls_g_cursor_map, t->to_cell) : nullptr;
    if (!a || !b) return;
    const float xa = (int16_t)a->ops->x(a), ya = (int16_t)a->ops->y(a);
    const float xb = (int16_t)b->ops->x(b), yb = (int16_t)b->ops->y(b);
    // Two terms: the first in single precision, widened, the second in double.
    auto mixed = [](float f, float first, double g, float second) {
        return gutil_trunc_int((float)((double)(f * first) + g * (double)second));
    };
    // The result is cut to an integer, so a change of precision here or in mixed can shift the
    // token by one unit.
    auto single = [](float f, float first, float g, float second) { return gutil_trunc_int(f * first + g * second); };
    // From 258 the token goes along x first, for p from 2 to 1, then along y. At p = 1 both legs
    // give (xb, ya), so there is no jump. From 263 and 264 the order is y, then x, meeting at (xa,
    // yb).
    if (t->from_cell == 258) {
        if (p > 1.0f) {
            t->pos_x = mixed(p - 1.0f, xa, 2.0 - (double)p, xb);
            t->pos_y = (int32_t)ya;
        } else {
            t->pos_x = (int32_t)xb;
            t->pos_y = mixed(p, ya, 1.0 - (double)p, yb);
        }
    } else if (t->from_cell == 263 || t->from_cell == 264) {
        if (p > 1.0f) {
            t->pos_x = (int32_t)xa;
            t->pos_y = single(p - 1.0f, ya, 2.0f - p, yb);
        } else {
            t->pos_x = mixed(p, xa, 1.0 - (double)p, xb);
            t->pos_y = (int32_t)yb;
        }
    } else {
        t->pos_x = single(p, xa, 1.0f - p, xb);
        t->pos_y = single(p, ya, 1.0f - p, yb);
    }
}

void ncls_task1919_step(NclsTask* task) {
    auto* t = (NclsTask1919*)task;
    const NclsData& d = ncls_data();
    ncls_task1919_place(t, (float)t->timer / 60.0f);
    with_picture(d.token_picture, true, [&](const EngineResource*, const RefHandle* copy) {
        ncls_io().sprite(t->pos_x - 10, t->pos_y - 30, 6480, 20, 40, copy, d.token_colour, false, 1, 0.0f, 0.0f, 64.0f,
                         128.0f);
    });
    // The test uses the value before the decrement, so the step with timer 0 is still drawn and
    // the token reaches its end cell. A timer of 60 makes 61 draws.
    if (t->timer-- == 0) ncls_finish(t);
}

// ---------------------------------------------------------------------------------------------
// A piece's hop

const NclsTaskOps ncls_task1917_ops = [] {
    NclsTaskOps o = task_ops<NclsTask1917, ncls_task1917_dtor>(
        [](NclsTask* task) {
            auto* t = (NclsTask1917*)task;
            if (table()) ncls_slot_table_set_flag(table(), t->seat, false);
            // The hop starts afresh on activation, whatever count the prototype carried.
            t->hop_frame = 0;
        },
        ncls_task_no_message, ncls_task1917_step);
    o.on_stop = [](NclsTask* task) {
        auto* t = (NclsTask1917*)task;
        if (!table()) return;
        ncls_slot_table_set_view_cell(table(), t->seat, (uint32_t)t->to_cell);
        ncls_slot_table_set_flag(table(), t->seat, true);
    };
    o.close = ncls_task1917_close;
    return o;
}();

void ncls_task1917_step(NclsTask* task) {
    auto* t = (NclsTask1917*)task;
    const NclsData& d = ncls_data();
    const float f = (float)t->hop_frame / 15.0f;
    const auto x = (int16_t)gutil_trunc_int((float)t->from_x + (float)(t->to_x - t->from_x) * f);
    // A straight line plus a curve that is zero at both ends. Its highest point is at f = 0.5 with
    // -56 * 0.25 = -14; frame 7 gives about -13.9.
    const auto y =
        (int16_t)gutil_trunc_int((float)t->from_y + (float)(t->to_y - t->from_y) * f + f * -56.0f * (1.0f - f));
    const NclsKeyRecord* key = t->ident >= 0 && t->ident < 7 ? d.piece_pictures[t->ident] : nullptr;
    with_picture(key, true, [&](const EngineResource*, const RefHandle* copy) {
        ncls_io().sprite(x - 10, y - 33, 6480, 20, 40, copy, d.piece_colour, false, 1, 0.0f, 0.0f, 64.0f, 128.0f);
    });
    if (t->hop_frame <= 14) t->hop_frame++;
    // Frames 0 to 14 are drawn, so the last picture stands at 14/15 of the way, and the view cell
    // set in on_stop completes the move. Reaching 15 finishes the task and plays the effect in the
    // same step.
    if (t->hop_frame == 15) {
        ncls_finish(t);
        play_effect(12);
    }
}

void ncls_task1917_close(NclsTask* task) {
    // The seat is reported with 1949 before the task is finished. The controller answers by
    // resetting the timer of 1908 and copying up the slot.
    ncls_send_up<1949>(task, ((NclsTask1917*)task)->seat);
    ncls_finish(task);
}
