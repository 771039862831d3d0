/*
 * Keeps save slots in a growable array ordered by slot id and runs one input step of the dialog
 * that chooses among them. Inserting deep-copies an entry, while growing, inserting and erasing
 * shift entries as raw bytes, so ownership of their buffers moves with them. gsys_slot_table_fill
 * adds default entries for absent ids, relying on a binary search that needs ascending ids.
 * gsys_slot_select_step then moves the selection, scrolls the rows and asks for confirmation on an
 * occupied slot.
 */
#include "game/save/save_slots.h"

#include "game/foundation/heaps.h"
#include "game/pad/gsys_input.h"
#include "game/services/gsys_data.h"
#include "game/services/save_job.h"
#include "platform_modules/plt.h"

namespace {

// Half of what fits in 64 bits, so neither the byte size in grow_to nor a doubled capacity can
// overflow.
constexpr uint64_t kMaxEntries = UINT64_MAX / sizeof(SaveSlotEntry) / 2;

char* heap_text(const char* text, uint64_t length) {
    char* b = (char*)gmem_alloc(length + 1);
    if (!b) plt_fatal("save slots: the game heaps have no %llu bytes for a text", (unsigned long long)length + 1);
    if (length) plt_memcpy(b, text, length);
    b[length] = 0;
    return b;
}

// Moves the entries [from, end) by one place up (into uninitialised room) or down.
void relocate(SaveSlotEntry* dst, SaveSlotEntry* src, uint64_t n) { plt_memmove(dst, src, n * sizeof(SaveSlotEntry)); }

// Reallocates to exactly n places, or does nothing if they exist. The old array is deleted without
// destroying its entries, because their buffers now belong to the new one.
void grow_to(SaveSlotEntries* v, uint64_t n) {
    uint64_t count = (uint64_t)(v->end - v->begin), cap = (uint64_t)(v->cap - v->begin);
    if (n <= cap) return;
    if (n > kMaxEntries) plt_fatal("save slots: the slot vector grew past its maximum size");
    SaveSlotEntry* b = (SaveSlotEntry*)plt_operator_new(n * sizeof(SaveSlotEntry));
    if (count) relocate(b, v->begin, count);
    if (v->begin) plt_operator_delete(v->begin);
    v->begin = b;
    v->end = b + count;
    v->cap = b + n;
}

}  // namespace

// A shared text keeps pointing at the same characters; any other kind becomes a heap copy owned by
// dst, and a null text an empty one. dst's former text is not freed.
void gsys_string_copy(OwnedString* dst, const OwnedString* src) {
    if (src->owned == kStringShared) {
        *dst = *src;
        return;
    }
    dst->text = heap_text(src->text ? src->text : "", src->text ? src->length : 0);
    dst->length = src->text ? src->length : 0;
    dst->owned = kStringOwned;
}

// The copy is made before the old text is freed, so text may point into s itself.
void gsys_string_set(OwnedString* s, const char* text, uint64_t length) {
    char* b = heap_text(text, length);
    owned_string_free(s);
    s->text = b;
    s->length = length;
    s->owned = kStringOwned;
}

void gsys_slot_entry_init(SaveSlotEntry* e) { plt_memset(e, 0, sizeof *e); }

void gsys_slot_entry_destroy(SaveSlotEntry* e) {
    if (e->extra_begin) plt_operator_delete(e->extra_begin);
    owned_string_free(&e->title);
    owned_string_free(&e->description);
    gsys_slot_entry_init(e);
}

// The old bytes are freed first, so data must not point into them. Null data or size 0 leaves the
// entry without extra bytes.
void gsys_slot_entry_set_extra(SaveSlotEntry* e, const void* data, uint64_t size) {
    if (e->extra_begin) plt_operator_delete(e->extra_begin);
    e->extra_begin = e->extra_end = e->extra_cap = nullptr;
    if (!size || !data) return;
    e->extra_begin = (uint8_t*)plt_operator_new(size);
    plt_memcpy(e->extra_begin, data, size);
    e->extra_end = e->extra_cap = e->extra_begin + size;
}

// dst is overwritten without being released, so it must be raw or already destroyed.
void gsys_slot_entry_copy(SaveSlotEntry* dst, const SaveSlotEntry* src) {
    gsys_slot_entry_init(dst);
    dst->slot_id = src->slot_id;
    dst->date = src->date;
    dst->time = src->time;
    gsys_string_copy(&dst->title, &src->title);
    gsys_string_copy(&dst->description, &src->description);
    gsys_slot_entry_set_extra(dst, src->extra_begin, (uint64_t)(src->extra_end - src->extra_begin));
}

void gsys_slot_vector_insert(SaveSlotEntries* v, uint64_t position, const SaveSlotEntry* entry) {
    // The copy is made first: the entry may lie inside the array that moves.
    SaveSlotEntry copy;
    gsys_slot_entry_copy(&copy, entry);
    uint64_t count = (uint64_t)(v->end - v->begin);
    if (position > count) position = count;
    if (v->end == v->cap) {
        uint64_t cap = (uint64_t)(v->cap - v->begin);
        // Capacity 0 grows to 1, and 4 grows to 8.
        grow_to(v, cap * 2 > count + 1 ? cap * 2 : count + 1);
    }
    relocate(v->begin + position + 1, v->begin + position, count - position);
    // The array takes over the copy's buffers here, so the copy must not be destroyed.
    v->begin[position] = copy;
    v->end++;
}

void gsys_slot_vector_erase(SaveSlotEntries* v, uint64_t position) {
    uint64_t count = (uint64_t)(v->end - v->begin);
    if (position >= count) return;
    gsys_slot_entry_destroy(&v->begin[position]);
    relocate(v->begin + position, v->begin + position + 1, count - position - 1);
    v->end--;
}

// Only reserves room: the entry count stays as it is and the storage never shrinks.
void gsys_slot_vector_resize(SaveSlotEntries* v, uint64_t n) { grow_to(v, n); }

void gsys_slot_vector_clear(SaveSlotEntries* v) {
    for (SaveSlotEntry* e = v->begin; e != v->end; e++) gsys_slot_entry_destroy(e);
    v->end = v->begin;
}

void gsys_slot_vector_free(SaveSlotEntries* v) {
    gsys_slot_vector_clear(v);
    if (v->begin) plt_operator_delete(v->begin);
    v->begin = v->end = v->cap = nullptr;
}

// Returns the first index whose id is not below the given one, or the count. With ids 1, 3, 5, id
// 3 gives 1 and id 4 gives 2, where an insert keeps the order.
uint64_t gsys_slot_lower_bound(const SaveSlotTable* t, uint32_t id) {
    uint64_t lo = 0, hi = gsys_slot_count(t);
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (t->entries.begin[mid].slot_id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void gsys_slot_table_fill(SaveSlotTable* t) {
    uint32_t remembered = t->selected < gsys_slot_count(t) ? t->entries.begin[t->selected].slot_id : 0;
    SaveSlotEntry def;
    gsys_slot_entry_init(&def);
    owned_string_assign(&def.title, gsys_data().save_default_title);
    owned_string_assign(&def.description, "");
    for (uint32_t id = 1; id <= t->slot_count; id++) {
        uint64_t at = gsys_slot_lower_bound(t, id);
        if (at < gsys_slot_count(t) && t->entries.begin[at].slot_id == id) continue;
        // An insert below the remembered entry pushes it up by one. With ids 2 and 5, selection 1
        // and slot_count 5, adding 1, 3 and 4 moves the selection to 4, still id 5.
        if (id < remembered) t->selected++;
        def.slot_id = id;
        gsys_slot_vector_insert(&t->entries, at, &def);
    }
    gsys_slot_entry_destroy(&def);
}

namespace {

// One step of a cursor over [0, last]: up or down with the repeat word, wrapping only on a fresh
// press; up is tested first.
uint32_t cursor_move(uint32_t k, uint32_t last, uint64_t pressed, uint64_t repeat, uint64_t up, uint64_t down) {
    // Movement needs the repeat bit; at an end, pressed decides between wrapping and staying. With
    // last = 9, holding up at 0 stays there, while a fresh press goes to 9.
    if (repeat & up) {
        if (k > 0) return k - 1;
        return pressed & up ? last : k;
    }
    if (repeat & down) {
        if (k < last) return k + 1;
        return pressed & down ? 0 : k;
    }
    return k;
}

constexpr uint64_t kFrameButtons = 0xffffffffull;

}  // namespace

// Returns true once the dialog is finished: cancelled, with the result set, or chosen, with
// t->selected naming the slot. An empty slot is accepted at once, an occupied one only through the
// confirmation.
bool gsys_slot_select_step(SaveJob* job, SaveSlotTable* t) {
    PadRecord* pad = &gsys_pad_records[0];
    if (!job->dialog_open) {
        uint64_t n = gsys_slot_count(t);
        if (n == 0) {
            if (pad->pressed & kPadCancel) {
                gsys_save_set_result(job, kSaveCancelled);
                return true;
            }
            return false;
        }
        uint32_t k = t->selected < n ? t->selected : 0;
        uint32_t moved = cursor_move(k, (uint32_t)(n - 1), pad->pressed, pad->repeat, kPadListUp, kPadListDown);
        if (moved != k) {
            gsys_pad_consume(pad, kFrameButtons);
            k = moved;
        }
        // Scrolls just far enough to show k: with four visible rows from 0, moving to 4 makes row
        // 1 the first.
        if (k < job->first_visible_row)
            job->first_visible_row = k;
        else if (k >= job->first_visible_row + kSaveVisibleRows)
            job->first_visible_row = k - (kSaveVisibleRows - 1);
        t->selected = k;
        if (pad->pressed & kPadConfirm) {
            if (!gsys_slot_empty(t->entries.begin[k])) {
                job->dialog_open = 1;
                // Choice 1 declines, so confirming again without moving only returns to the list.
                job->dialog_choice = 1;
                return false;
            }
            return true;
        }
        if (pad->pressed & kPadCancel) {
            gsys_save_set_result(job, kSaveCancelled);
            return true;
        }
        return false;
    }
    uint32_t b = job->dialog_choice > 1 ? 1 : job->dialog_choice;
    // kPadChoiceDown takes the up role here and lowers the choice. With two choices and wrapping,
    // a fresh press of either direction switches between them.
    uint32_t moved = cursor_move(b, 1, pad->pressed, pad->repeat, kPadChoiceDown, kPadChoiceUp);
    if (moved != b) {
        gsys_pad_consume(pad, kFrameButtons);
        job->dialog_choice = moved;
        return false;
    }
    if (pad->pressed & kPadConfirm) {
        // Either choice closes the confirmation; only choice 0 finishes the dialog.
        job->dialog_open = 0;
        return b == 0;
    }
    return false;
}
