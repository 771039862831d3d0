// The seat slot table: seven records in a work bank and a view bank.
#include <cstring>

#include "game/tasks/ncls_task.h"
#include "platform_modules/plt.h"

namespace {

// The record, or null with a log line for an index outside the table or a missing record.
NclsSlotRecord* record_at(const NclsSlotTable* t, int32_t index, bool bank) {
    // The range test comes before the load, so a bad index never reads outside the banks. A null
    // table and a slot emptied by release are refused the same way.
    NclsSlotRecord* r = t && index >= 0 && index < kNclsSlotRecords ? t->banks[bank ? 1 : 0][index] : nullptr;
    if (!r) plt_log("tasks: slot record %d of bank %d is not in the table; refused", index, bank ? 1 : 0);
    return r;
}
NclsSlotRecord* work(const NclsSlotTable* t, int32_t index) { return record_at(t, index, false); }
NclsSlotRecord* view(const NclsSlotTable* t, int32_t index) { return record_at(t, index, true); }

bool position_ok(int32_t position) {
    if (position >= 0 && position < kNclsSlotValues) return true;
    plt_log("tasks: value position %d is not in a slot record; refused", position);
    return false;
}

// A work word copied to the view bank; negative indexes do nothing.
template <typename F>
void copy_up(NclsSlotTable* t, int32_t index, F&& field) {
    if (index < 0) return;
    NclsSlotRecord* from = work(t, index);
    // The view is looked up only once the work record is found, so a bad index logs one line, not
    // two.
    NclsSlotRecord* to = from ? view(t, index) : nullptr;
    if (to) field(*to) = field(*from);
}

}  // namespace

// Both banks come from `heap`, which is kept because release frees into it. `current` and
// `finished` get no value here, so reset has to run before they are read.
void ncls_slot_table_ctor(NclsSlotTable* t, NclsHeap* heap) {
    t->heap = heap;
    t->seat_count = 0;
    for (int32_t i = 0; i < kNclsSlotRecords; i++) {
        t->banks[0][i] = (NclsSlotRecord*)ncls_heap_alloc(heap, sizeof(NclsSlotRecord), 8);
        t->banks[1][i] = (NclsSlotRecord*)ncls_heap_alloc(heap, sizeof(NclsSlotRecord), 8);
    }
}
void ncls_slot_table_dtor(NclsSlotTable*) {}
void ncls_slot_table_release(NclsSlotTable* t) {
    for (int32_t i = 0; i < kNclsSlotRecords; i++)
        for (int32_t b = 0; b < 2; b++) {
            if (t->banks[b][i]) ncls_heap_free(t->heap, t->banks[b][i]);
            // The null makes a second release do nothing and lets record_at refuse later access
            // instead of handing out freed memory.
            t->banks[b][i] = nullptr;
        }
}

// Clears the work records first and copies them up last; in the other order the view would keep
// the old words.
void ncls_slot_table_reset(NclsSlotTable* t, int32_t current, int32_t seat_count) {
    t->seat_count = seat_count;
    t->current = current;
    t->finished = 0;
    for (int32_t i = 0; i < kNclsSlotRecords; i++)
        if (NclsSlotRecord* r = work(t, i)) {
            r->state = r->ident = r->counter = 0;
            r->cell = 0;
            memset(r->values, 0, sizeof r->values);
        }
    ncls_slot_table_copy_all(t);
}

// A refused index reads as 0, just like a cleared record, so the result alone does not tell them
// apart.
int32_t ncls_slot_table_get_state(const NclsSlotTable* t, int32_t index, bool bank) {
    const NclsSlotRecord* r = record_at(t, index, bank);
    return r ? r->state : 0;
}
int32_t ncls_slot_table_get_ident(const NclsSlotTable* t, int32_t index, bool bank) {
    const NclsSlotRecord* r = record_at(t, index, bank);
    return r ? r->ident : 0;
}
uint32_t ncls_slot_table_get_cell(const NclsSlotTable* t, int32_t index, bool bank) {
    const NclsSlotRecord* r = record_at(t, index, bank);
    return r ? r->cell : 0;
}
int32_t ncls_slot_record_word_get(const NclsSlotTable* t, int32_t index, bool bank) {
    const NclsSlotRecord* r = record_at(t, index, bank);
    return r ? r->counter : 0;
}
int32_t ncls_slot_table_get_value(const NclsSlotTable* t, int32_t index, int32_t position, bool bank) {
    const NclsSlotRecord* r = record_at(t, index, bank);
    return r && position_ok(position) ? r->values[position] : 0;
}
// Reads the view bank, where set_flag writes; none of the copy functions here carries the flag.
bool ncls_slot_table_get_flag(const NclsSlotTable* t, int32_t index) {
    const NclsSlotRecord* r = view(t, index);
    return r && (r->flag & 1);
}
int32_t ncls_slot_table_current(const NclsSlotTable* t) { return t ? t->current : -1; }

// Writes the work bank only; the view shows the new state after ncls_slot_copy_word or
// ncls_slot_table_copy_all. A negative index is dropped silently, while one past the table is
// logged by record_at.
void ncls_slot_table_set_state(NclsSlotTable* t, int32_t index, int32_t v) {
    if (index < 0) return;
    if (NclsSlotRecord* r = work(t, index)) r->state = v;
}
void ncls_slot_table_set_ident(NclsSlotTable* t, int32_t index, int32_t v) {
    if (index < 0) return;
    if (NclsSlotRecord* r = work(t, index)) r->ident = v;
}
void ncls_slot_table_set_cell(NclsSlotTable* t, int32_t index, uint32_t v) {
    if (index < 0) return;
    if (NclsSlotRecord* r = work(t, index)) r->cell = v;
}
// Leaves the work cell alone, so the next ncls_slot_table_copy_up for this index overwrites the
// value.
void ncls_slot_table_set_view_cell(NclsSlotTable* t, int32_t index, uint32_t v) {
    if (index < 0) return;
    if (NclsSlotRecord* r = view(t, index)) r->cell = v;
}
void ncls_slot_record_word_set(NclsSlotTable* t, int32_t index, int32_t v) {
    if (index < 0) return;
    if (NclsSlotRecord* r = work(t, index)) r->counter = v;
}
void ncls_slot_table_set_flag(NclsSlotTable* t, int32_t index, bool value) {
    if (index < 0) return;
    if (NclsSlotRecord* r = view(t, index)) r->flag = value & 1;
}
void ncls_slot_table_set_finished(NclsSlotTable* t) { t->finished = 1; }
bool ncls_slot_table_finished(const NclsSlotTable* t) { return t->finished & 1; }

void ncls_slot_copy_word(NclsSlotTable* t, int32_t index) {
    copy_up(t, index, [](NclsSlotRecord& r) -> int32_t& { return r.state; });
}
void ncls_slot_copy_ident(NclsSlotTable* t, int32_t index) {
    copy_up(t, index, [](NclsSlotRecord& r) -> int32_t& { return r.ident; });
}
void ncls_slot_table_copy_up(NclsSlotTable* t, int32_t index) {
    copy_up(t, index, [](NclsSlotRecord& r) -> uint32_t& { return r.cell; });
}
void ncls_slot_copy_counter(NclsSlotTable* t, int32_t index) {
    copy_up(t, index, [](NclsSlotRecord& r) -> int32_t& { return r.counter; });
}
// Copies whole value arrays, for the first kNclsSeats records only, while copy_all sends the
// single words up for all kNclsSlotRecords.
void ncls_slot_table_copy_banks(NclsSlotTable* t) {
    for (int32_t i = 0; i < kNclsSeats; i++) {
        NclsSlotRecord* from = work(t, i);
        NclsSlotRecord* to = from ? view(t, i) : nullptr;
        if (to) memcpy(to->values, from->values, sizeof to->values);
    }
}

void ncls_slot_table_copy_all(NclsSlotTable* t) {
    for (int32_t i = 0; i < kNclsSlotRecords; i++) {
        ncls_slot_copy_word(t, i);
        ncls_slot_copy_ident(t, i);
        ncls_slot_table_copy_up(t, i);
        ncls_slot_copy_counter(t, i);
    }
    ncls_slot_table_copy_banks(t);
}

// Counts up to the first 0, which marks a free place. This is the number of values only while they
// are packed from position 0, as append and remove_at keep them.
int32_t ncls_slot_table_count_set(const NclsSlotTable* t, int32_t index) {
    const NclsSlotRecord* r = work(t, index);
    int32_t n = 0;
    while (r && n < kNclsSlotValues && r->values[n] != 0) n++;
    return n;
}
// Returns the new count: with 5, 7, 0 in front, adding 9 fills position 2 and gives 3. A full
// record drops `v` and returns kNclsSlotValues, the same result as filling the last place.
int32_t ncls_slot_table_append_value(NclsSlotTable* t, int32_t index, int32_t v) {
    NclsSlotRecord* r = work(t, index);
    if (!r) return 0;
    for (int32_t p = 0; p < kNclsSlotValues; p++)
        if (r->values[p] == 0) {
            r->values[p] = v;
            return p + 1;
        }
    return kNclsSlotValues;
}
int32_t ncls_slot_table_remove_at(NclsSlotTable* t, int32_t index, int32_t position) {
    NclsSlotRecord* r = work(t, index);
    if (!r || !position_ok(position)) return 0;
    const int32_t removed = r->values[position];
    int32_t k = position;
    // Closes the gap by moving later values down: 5, 7, 9, 0 with position 0 becomes 7, 9, 0, 0.
    // The bound of 4 keeps the read at k + 1 within position 5.
    while (k <= 4) {
        r->values[k] = r->values[k + 1];
        if (r->values[k] == 0) break;
        k++;
    }
    // Matters when the loop meets no 0, as in a full record: position 5 would otherwise repeat the
    // value just moved to 4.
    r->values[k] = 0;
    return removed;
}
int32_t ncls_slot_table_find_value(const NclsSlotTable* t, int32_t index, int32_t v, int32_t from) {
    const NclsSlotRecord* r = work(t, index);
    if (!r || from > 5) return -1;
    for (int32_t p = from < 0 ? 0 : from; p < kNclsSlotValues; p++)
        if (r->values[p] == v) return p;
    return -1;
}
// True when `v` occurs at least `n` times, as each search starts behind the previous hit. For 7,
// 3, 7 and n = 2 the hits are positions 0 and 2. An `n` of 0 or less gives true without a lookup.
bool ncls_slot_table_has_value(const NclsSlotTable* t, int32_t index, int32_t v, int32_t n) {
    int32_t start = 0;
    for (int32_t i = 0; i < n; i++) {
        const int32_t p = ncls_slot_table_find_value(t, index, v, start);
        if (p < 0) return false;
        start = p + 1;
    }
    return true;
}
int32_t ncls_slot_table_remove_value(NclsSlotTable* t, int32_t index, int32_t v, int32_t n) {
    for (; n > 0; n--) {
        // Starts from 0 again because remove_at has shifted the later values down. Running out of
        // matches ends the loop early, and the result is 0 either way.
        const int32_t p = ncls_slot_table_find_value(t, index, v, 0);
        if (p < 0) break;
        ncls_slot_table_remove_at(t, index, p);
    }
    return 0;
}
void ncls_slot_table_clear_values(NclsSlotTable* t, int32_t index) {
    if (NclsSlotRecord* r = work(t, index)) memset(r->values, 0, sizeof r->values);
}

namespace {

// Reads the work bank, so a state not yet copied to the view already counts.
int32_t count_states(const NclsSlotTable* t, bool (*match)(int32_t)) {
    int32_t n = 0;
    for (int32_t i = 0; i < kNclsSeats; i++)
        if (const NclsSlotRecord* r = work(t, i); r && match(r->state)) n++;
    return n;
}
bool in_play(int32_t state) { return state == 1 || state == 2; }

}  // namespace

int32_t ncls_slot_table_count_in_play(const NclsSlotTable* t) { return count_states(t, in_play); }
int32_t ncls_slot_table_count_state4(const NclsSlotTable* t) {
    return count_states(t, [](int32_t s) { return s == 4; });
}

// Goes round the seats with a stop after the last one. With seat_count 4 and seats 0 and 2 in
// play, calls from current 0 return 2, 4, 0; the 4 is seat_count and means no further seat was
// found in this pass.
int32_t ncls_slot_table_next_in_play(NclsSlotTable* t) {
    int32_t r = t->current + 1;
    for (int32_t k = 0; k < t->seat_count; k++) {
        if (r == t->seat_count) break;
        // A stored `current` of seat_count makes `r` start one beyond it, and this wrap begins the
        // next pass at seat 0.
        if (r > t->seat_count) r = 0;
        if (in_play(ncls_slot_table_get_state(t, r, false))) break;
        r++;
    }
    t->current = r;
    return r;
}
