// The entry controller: its entry list and ident stock, its step that expires entries, its
// handler that turns the stage's messages into the stage's flow, and the report and relay that
// send message 2022 up to the root.
#include <cstring>
#include <initializer_list>

#include "game/engine_c/engine_c.h"
#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_entry.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

namespace {

// Entries, their texts, seat records, the stock and the list blocks come from this heap, so they
// must go back through g_free.
void* g_alloc(uint64_t size) { return ncls_heap_alloc(ncls_g_heap, size, 8); }
void g_free(void* p) { ncls_heap_free(ncls_g_heap, p); }

const NclsTaskOps kOps2021 = [] {
    NclsTaskOps o = seq_task_ops<NclsTask2021, ncls_task2021_dtor>(ncls_task2021_on_activate, ncls_task2021_on_message,
                                                                   ncls_task2021_on_deactivate);
    // Replaces the step that seq_task_ops supplies, which is why ncls_task2021_step has to call
    // ncls_task_step_alt itself.
    o.step = ncls_task2021_step;
    return o;
}();

// The default name: eight bytes of the game data, then three two-byte characters.
void default_name(char name[32]) {
    static constexpr uint8_t kSuffix[6] = {0x82, 0xcc, 0x8c, 0x88, 0x92, 0xe8};
    // The name takes 14 bytes; the zeros behind them end the string.
    memset(name, 0, 32);
    memcpy(name, ncls_entry_data().name_prefix, 8);
    memcpy(name + 8, kSuffix, sizeof kSuffix);
}

// Both lists on ncls_g_heap, empty or copied; false when a block or a list cannot be had.
bool make_lists(NclsTask2021* t, const NclsTask2021* source) {
    // Expects both list pointers to be null on entry, as base_fields leaves them: an early return
    // then leaves a later list null, and free_lists can clean up whatever was reached.
    t->entries = (NclsEntryList*)g_alloc(sizeof(NclsEntryList));
    if (!t->entries) return false;
    if (source && source->entries)
        ncls_entry_list_copy_ctor(t->entries, source->entries);
    else
        ncls_entry_list_ctor(t->entries, ncls_g_heap);
    if (!ncls_entry_list_ok(t->entries)) return false;
    t->seat_entries = (NclsSeatEntryList*)g_alloc(sizeof(NclsSeatEntryList));
    if (!t->seat_entries) return false;
    if (source && source->seat_entries)
        ncls_list_copy_ctor_c(t->seat_entries, source->seat_entries);
    else
        ncls_list_ctor_c(t->seat_entries, ncls_g_heap);
    return t->seat_entries->constructed != 0;
}

// Both lists and their blocks go back; a list whose construction failed is not destroyed.
void free_lists(NclsTask2021* t) {
    // Works through the address of each pointer so that it can be nulled, which lets the
    // destructor run this again after a failed construction. It does not g_free the records in the
    // lists; ncls_task2021_release_all does that and must come first while the lists still exist.
    for (NclsList** l : {&t->entries, (NclsList**)&t->seat_entries}) {
        if (!*l) continue;
        if ((*l)->constructed) ncls_list_dtor(*l);
        g_free(*l);
        *l = nullptr;
    }
}

// A failed construction keeps a task that the root can still attach and run: its lists go, and
// the stage then ends at its first step.
void finish_construction(NclsTask2021* t, bool lists) {
    // Both constructors end here with the result of make_lists. On failure the records go before
    // the lists that lead to them.
    t->ok = lists ? 1 : 0;
    if (lists) return;
    plt_log("tasks: the entry stage cannot have its lists; it ends at once");
    ncls_task2021_release_all(t);
    free_lists(t);
}

// Runs after the base constructor so that this task's operation table is the one that stays, and
// before make_lists, which relies on the null pointers.
void base_fields(NclsTask2021* t) {
    t->ops = &kOps2021;
    t->ident_stock = nullptr;
    default_name(t->name);
    t->type_id = kNclsType2021;
    t->current_seat = 0;
    t->entries = nullptr;
    t->seat_entries = nullptr;
    t->stock_ready = 0;
}

void spawn_menu(NclsTask2021* t) {
    // The menu is given the stage's own entry list, which stays in place when its entries are
    // released.
    spawn_built<NclsTask2000, ncls_spawn_task2000, ncls_task2000_dtor>(
        t, [t](NclsTask2000* p) { ncls_task2000_ctor(p, t->entries); });
}
void spawn_name_entry(NclsTask2021* t) {
    spawn_built<NclsTask2003, ncls_spawn_task2003, ncls_task2003_dtor>(t, ncls_task2003_ctor);
}
// The editor gets the live seat list and name, so the seat entry has to be added before this is
// called.
void spawn_editor(NclsTask2021* t, bool editable) {
    spawn_built<NclsTask2006, ncls_spawn_task2006, ncls_task2006_dtor>(t, [t, editable](NclsTask2006* p) {
        ncls_task2006_ctor(p, editable, t->name, t->seat_entries, t);
    });
}
void spawn_announcement(NclsTask2021* t, int32_t value, bool prompts) {
    spawn_built<NclsTask2004, ncls_spawn_task2004, ncls_task2004_dtor>(
        t, [value, prompts](NclsTask2004* p) { ncls_task2004_ctor(p, value, prompts); });
}
// A popup of two lines for 120 frames; the blank-name one closes on the buttons as well.
void show_popup(NclsTask2021* t, const char* const lines[2], bool prompt) {
    const NclsEntryData& d = ncls_entry_data();
    if (prompt) {
        spawn_built<NclsTask1103, ncls_spawn_task1103, ncls_task1103_dtor>(t, [&](NclsTask1103* p) {
            ncls_task1103_ctor(p, 120, lines[0], lines[1], nullptr, 240, 136, (int32_t)d.popup_depth, false, 0);
        });
        return;
    }
    spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(t, [&](NclsTask1102* p) {
        ncls_task1102_ctor(p, 120, lines[0], lines[1], nullptr, 240, 136, (int32_t)d.popup_depth, false, 0, false);
    });
}

// Does nothing when no child of that type is present, so callers need not know which children are
// open.
void close_child(NclsTask* t, int32_t type) {
    if (NclsTask* c = ncls_task_find_child(t, type, 0)) c->ops->close(c);
}
void close_entry_popup(NclsTask2021* t) {
    if (NclsTask* c = ncls_task_find_child(t, kNclsType2005, 0)) ncls_task2005_close_popup(c);
}
// Empties the lists and drops the stock but keeps the list objects, because the new menu is handed
// the entry list.
void back_to_menu(NclsTask2021* t) {
    ncls_task2021_release_all(t);
    ncls_task2021_clear_stock_ready(t);
    spawn_menu(t);
}

void on_name(NclsTask2021* t, bool confirmed) {
    // A cancelled name entry returns to the menu without touching the name or the lists.
    if (!confirmed) {
        spawn_menu(t);
        return;
    }
    memset(t->name, 0, sizeof t->name);
    engc_get_name(ncls_entry_data().name_slot, t->name);
    // Forces an end to the string however many bytes were written into the name.
    t->name[sizeof t->name - 1] = 0;
    // A blank name shows the popup and asks again; nothing has been released or drawn yet.
    if (ncls_name_is_blank(t->name)) {
        show_popup(t, ncls_entry_data().blank_name, true);
        spawn_name_entry(t);
        return;
    }
    // The old stock must be released first, since ncls_task2021_new_stock overwrites the pointer
    // without freeing it.
    ncls_task2021_release_all(t);
    ncls_task2021_new_stock(t);
    // A fresh stock gives an ident from 0 to 6, as the eighth count is 0. Without a stock the
    // ident is 0.
    const int32_t v = t->ident_stock ? ncls_weighted_draw(t->ident_stock) : 0;
    ncls_task2021_add_seat_entry(t, v, t->current_seat);
    spawn_announcement(t, v, true);
    spawn_editor(t, true);
}

void on_entry_chosen(NclsTask2021* t, int32_t id) {
    // Set before the lookup, so the chosen id becomes the current seat even when its entry is
    // gone.
    t->current_seat = id;
    if (const NclsEntry* e = ncls_task2021_find_entry(t, id)) {
        memset(t->name, 0, sizeof t->name);
        // Copies at most 31 bytes; the zeroed buffer supplies the end when a longer text is cut.
        if (e->text) strncpy(t->name, e->text, sizeof t->name - 1);
        spawn_built<NclsTask2005, ncls_spawn_task2005, ncls_task2005_dtor>(
            t, [id](NclsTask2005* p) { ncls_task2005_ctor(p, id); });
        return;
    }
    // The entry can be gone because ncls_task2021_step removes entries that run out. The stage
    // then drops its state, closes the entry popup and editor, and shows the message over a new
    // menu.
    ncls_task2021_release_all(t);
    ncls_task2021_clear_stock_ready(t);
    close_entry_popup(t);
    close_child(t, kNclsType2006);
    show_popup(t, ncls_entry_data().entry_missing, false);
    spawn_menu(t);
}

void on_start_request(NclsTask2021* t, int32_t first, int32_t second) {
    close_child(t, kNclsType2006);
    // The relay and the other child are attached to this local task first, and the group is then
    // spawned under the stage as one. The local task serves as the prototype and is destroyed at
    // the end.
    NclsTask group;
    ncls_plain_task_ctor(&group, "Start");
    NclsMessage2022 m;
    ncls_msg2022_ctor(&m, first, second, t);
    spawn_built<NclsRelayTask2022, ncls_spawn_relay2022, ncls_relay2022_dtor>(
        &group, [&](NclsRelayTask2022* p) { ncls_relay2022_ctor(p, t, &m); });
    // The message can go here because the relay's constructor made its own copy.
    ncls_msg2022_dtor(&m);
    spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(
        &group, [](NclsTask1110* p) { ncls_task1110_ctor(p, 2, 14, 128, 0, 0, true); });
    ncls_spawn_plain_task(t, &group);
    ncls_task_dtor(&group);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The entry list

void ncls_entry_list_ctor(NclsEntryList* l, NclsHeap* heap) { ncls_list_ctor(l, heap); }
void ncls_entry_list_copy_ctor(NclsEntryList* l, const NclsEntryList* source) {
    // The copy uses the source's heap, so the source must already be constructed.
    ncls_list_ctor(l, source->heap);
    ncls_list_copy_from(l, source);
}
void ncls_entry_list_dtor(NclsEntryList* l) { ncls_list_dtor(l); }
bool ncls_entry_list_ok(const NclsEntryList* l) { return l->constructed != 0; }
bool ncls_entry_list_push_back(NclsEntryList* l, NclsEntry* e) { return ncls_list_push_back(l, e); }
bool ncls_entry_list_erase_at(NclsEntryList* l, int32_t index) { return ncls_list_remove_at(l, index); }
void ncls_entry_list_clear(NclsEntryList* l) { ncls_list_clear(l); }
uint64_t ncls_entry_list_size(const NclsEntryList* l) { return ncls_list_count(l); }
// Frees the text but not the record; callers follow it with g_free on the entry.
void ncls_entry_release(NclsEntry* e) {
    if (e->text) g_free(e->text);
    e->text = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The controller

void ncls_task2021_ctor(NclsTask2021* t) {
    ncls_basic_task_ctor(t, "Task2021", false, true);
    // The name, current seat and stock flag also start from these defaults in the copy
    // constructor, which does not take them from its source.
    base_fields(t);
    finish_construction(t, make_lists(t, nullptr));
}

void ncls_task2021_copy_ctor(NclsTask2021* t, const NclsTask2021* source) {
    ncls_basic_task_ctor(t, "Task2021", false, true);
    base_fields(t);
    // Copies the pointer, not the eight counts, so both tasks refer to the same stock block.
    t->ident_stock = source->ident_stock;
    t->type_id = source->type_id;
    t->activatable = source->activatable;
    finish_construction(t, make_lists(t, source));
}

void ncls_task2021_dtor(NclsTask2021* t) {
    // Goes before the base destructor, while the task's fields still exist. The records themselves
    // are released by ncls_task2021_on_deactivate.
    free_lists(t);
    ncls_basic_task_dtor(t);
}

NclsTask* ncls_spawn_task2021(NclsTask* parent, const NclsTask2021* prototype) {
    return ncls_spawn<NclsTask2021, ncls_task2021_copy_ctor>(parent, prototype);
}

// Frees the records first and the nodes afterwards, since clearing the list first would lose the
// pointers. The lists remain usable, missing lists are skipped, and stock_ready is left to
// ncls_task2021_clear_stock_ready.
void ncls_task2021_release_all(NclsTask2021* t) {
    if (t->entries) {
        for (NclsListIter it = ncls_list_begin(t->entries); ncls_list_iter_ne(it, ncls_list_end(t->entries));
             ncls_list_iter_next(&it)) {
            auto* e = (NclsEntry*)ncls_list_iter_get(it);
            ncls_entry_release(e);
            g_free(e);
        }
        ncls_entry_list_clear(t->entries);
    }
    if (t->seat_entries) {
        for (NclsListIter it = ncls_list_begin(t->seat_entries); ncls_list_iter_ne(it, ncls_list_end(t->seat_entries));
             ncls_list_iter_next(&it))
            g_free(ncls_list_iter_get(it));
        ncls_list_clear_c(t->seat_entries);
    }
    if (t->ident_stock) {
        g_free(t->ident_stock);
        t->ident_stock = nullptr;
    }
}

bool ncls_task2021_new_stock(NclsTask2021* t) {
    // Call ncls_task2021_release_all first; an earlier stock pointer is overwritten here.
    t->ident_stock = (int32_t*)g_alloc(8 * sizeof(int32_t));
    if (t->ident_stock)
        ncls_store_eight_ints(t->ident_stock, 1, 1, 1, 1, 1, 1, 1, 0);
    else
        plt_log("tasks: the entry stage's ident stock cannot be had; every seat takes ident 0");
    // Set even when the allocation failed; the result tells the two cases apart.
    t->stock_ready = 1;
    return t->ident_stock != nullptr;
}

bool ncls_task2021_add_seat_entry(NclsTask2021* t, int32_t ident, int32_t seat) {
    if (!t->seat_entries) return false;
    auto* e = (NclsSeatEntry*)g_alloc(sizeof(NclsSeatEntry));
    if (!e) return false;
    *e = {seat, ident};
    // The list takes over the record on success; on failure it is freed here.
    if (ncls_list_push_back_c(t->seat_entries, e)) return true;
    g_free(e);
    return false;
}

// Undoes a draw: if seat 2 holds ident 4, its record goes and count 4 rises from 0 to 1, so ident
// 4 can be drawn again. Just the first record of that seat is handled.
void ncls_task2021_return_ident(NclsTask2021* t, int32_t seat) {
    if (!t->seat_entries) return;
    int32_t i = 0;
    for (NclsListIter it = ncls_list_begin(t->seat_entries); ncls_list_iter_ne(it, ncls_list_end(t->seat_entries));
         ncls_list_iter_next(&it), i++) {
        auto* e = (NclsSeatEntry*)ncls_list_iter_get(it);
        if (e->seat != seat) continue;
        // Read before the record is freed, as it is needed for the stock afterwards.
        const int32_t ident = e->ident;
        g_free(e);
        ncls_list_erase_at_c(t->seat_entries, i);
        // The range check protects the eight counts, as ncls_int_array_add does not check its
        // index.
        if (t->ident_stock && ident >= 0 && ident < 8) ncls_int_array_add(t->ident_stock, ident, 1);
        // Must leave the loop here: the iterator's node has just been erased.
        return;
    }
}

// Returns the first match. The list still owns the entry, so the pointer ends with the entry's
// removal or expiry.
NclsEntry* ncls_task2021_find_entry(NclsTask2021* t, int32_t id) {
    if (!t->entries) return nullptr;
    for (NclsListIter it = ncls_list_begin(t->entries); ncls_list_iter_ne(it, ncls_list_end(t->entries));
         ncls_list_iter_next(&it)) {
        auto* e = (NclsEntry*)ncls_list_iter_get(it);
        if (e->id == id) return e;
    }
    return nullptr;
}

namespace {

// The entry at position i of the list goes: its text, its record and its node.
void erase_entry(NclsTask2021* t, NclsEntry* e, int32_t i) {
    // The position must be that of this very entry, since the node is removed by index and not by
    // value.
    ncls_entry_release(e);
    g_free(e);
    ncls_entry_list_erase_at(t->entries, i);
}

}  // namespace

bool ncls_task2021_remove_entry(NclsTask2021* t, int32_t id) {
    if (!t->entries) return false;
    int32_t i = 0;
    for (NclsListIter it = ncls_list_begin(t->entries); ncls_list_iter_ne(it, ncls_list_end(t->entries));
         ncls_list_iter_next(&it), i++) {
        auto* e = (NclsEntry*)ncls_list_iter_get(it);
        if (e->id != id) continue;
        erase_entry(t, e, i);
        // Returns at once because the iterator's node is gone; a second entry with the same id
        // would stay.
        return true;
    }
    return false;
}

// Copies the text, so the caller keeps its own. Ids are not checked for duplicates, and lookups
// then find the earlier one.
bool ncls_task2021_add_entry(NclsTask2021* t, int32_t id, const char* text, int32_t countdown) {
    if (!t->entries) return false;
    auto* e = (NclsEntry*)g_alloc(sizeof(NclsEntry));
    if (!e) return false;
    // A null text is stored as an empty string of one byte, so entries in the list have a text.
    const size_t n = text ? strlen(text) : 0;
    e->id = id;
    // Counted in steps: 1 expires at the next step. A start of 0 goes on to -1 and below and so
    // misses the expiry test.
    e->countdown = countdown;
    e->text = (char*)g_alloc(n + 1);
    if (!e->text) {
        g_free(e);
        return false;
    }
    if (n) memcpy(e->text, text, n);
    e->text[n] = 0;
    // On failure both the text and the record are freed, so nothing is left behind.
    if (ncls_entry_list_push_back(t->entries, e)) return true;
    ncls_entry_release(e);
    g_free(e);
    return false;
}

void ncls_task2021_clear_stock_ready(NclsTask2021* t) { t->stock_ready = 0; }

// Blank means empty or made up of the byte pair 0x81 0x40 alone. Stepping by two cannot jump over
// the ending zero, because a second byte of 0 already gives false.
bool ncls_name_is_blank(const char* name) {
    for (const uint8_t* p = (const uint8_t*)name; *p; p += 2)
        if (p[0] != 0x81 || p[1] != 0x40) return false;
    return true;
}

void ncls_task2021_on_activate(NclsTask* task) {
    auto* t = (NclsTask2021*)task;
    ncls_task2021_release_all(t);
    ncls_task2021_new_stock(t);
    // The draw still lowers one count, so this stock goes on with six idents instead of seven.
    if (t->ident_stock) ncls_weighted_draw(t->ident_stock);   // drawn and not used
    // Added before the editor is spawned, because the editor receives this list.
    ncls_task2021_add_seat_entry(t, 0, t->current_seat);
    if (t->seat_entries) spawn_editor(t, true);
}

void ncls_task2021_on_deactivate(NclsTask* t) { ncls_task2021_release_all((NclsTask2021*)t); }

void ncls_task2021_step(NclsTask* task) {
    auto* t = (NclsTask2021*)task;
    ncls_task_step_alt(t);
    // Null after a failed construction; there is nothing to count down then.
    if (!t->entries) return;
    // The entry whose countdown ran out goes itself, not the first one of its id.
    int32_t i = 0;
    for (NclsListNode* n = t->entries->head.next; n && n != &t->entries->tail;) {
        // Saved first, since erasing the entry removes the node being visited.
        NclsListNode* next = n->next;
        auto* e = (NclsEntry*)n->value;
        // Compares the value before the decrement: a countdown of 3 becomes 2, then 1, and expires
        // on the third step.
        if (e->countdown-- != 1) {
            // Advances for kept entries alone, as an erase moves the next entry into the same
            // position.
            i++;
        } else {
            // Taken before the entry is freed, because the message needs it.
            const int32_t id = e->id;
            erase_entry(t, e, i);
            // Posted after the erase, so the expired entry is already out of the list when the
            // message goes out.
            NclsMessage2009 m;
            ncls_msg_ctor_n(&m, t, id);
            NclsMsgClass<NclsMessage2009, kNclsMsg2009>::post(t, &m);
            ncls_msg_dtor(&m);
        }
        n = next;
    }
}

// Gives true for the messages it handles and false for the rest. Most cases close what is open
// before spawning the next child.
bool ncls_task2021_on_message(NclsTask* task, NclsMessage* m) {
    auto* t = (NclsTask2021*)task;
    const NclsEntryData& d = ncls_entry_data();
    switch (ncls_msg_get_id(m)) {
    case kNclsMsg2010:
        spawn_name_entry(t);
        return true;
    case kNclsMsg2011:
        on_name(t, as<NclsMessage2011>(m).confirmed != 0);
        return true;
    case kNclsMsg2012:
        on_entry_chosen(t, as<NclsMessage2012>(m).v[0]);
        return true;
    // Opens the editor with editing off and an announcement without prompts; the lists and the
    // stock are kept.
    case kNclsMsg2013:
        close_entry_popup(t);
        spawn_announcement(t, as<NclsMessage2013>(m).v[0], false);
        spawn_editor(t, false);
        return true;
    // Two different messages share one outcome: the failure popup, then an emptied stage and the
    // menu.
    case 2014:
    case 2015:
        close_entry_popup(t);
        show_popup(t, d.failure, false);
        back_to_menu(t);
        return true;
    case 2017:
        back_to_menu(t);
        return true;
    case kNclsMsg2018:
        if (t->seat_entries) {
            // A local prototype: its constructor copies the seat records, the spawn makes the
            // running task from it, and its destructor leaves the records alone for that task.
            NclsSeatReportTask r;
            ncls_seat_report_task_ctor(&r, t->seat_entries);
            ncls_spawn_seat_report_task(t, &r);
            ncls_seat_report_task_dtor(&r);
        }
        return true;
    // Ends like a chosen entry that is missing, but the trigger is a message and not a failed
    // lookup.
    case 2019:
        close_entry_popup(t);
        close_child(t, kNclsType2006);
        show_popup(t, d.entry_missing, false);
        back_to_menu(t);
        return true;
    case kNclsMsg2020: {
        const auto& s = as<NclsMessage2020>(m);
        on_start_request(t, s.v[0], s.v[1]);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The report and the relay

namespace {

const NclsTaskOps kOpsReport = [] {
    NclsTaskOps o = task_ops<NclsSeatReportTask, ncls_seat_report_task_dtor>(
        [](NclsTask* task) {
            auto* t = (NclsSeatReportTask*)task;
            // Scales the random value to 0 up to 10000; 2^30 gives 5000.
            t->draw = gutil_trunc_int((float)ncls_io().rand() * (10000.0f / 2147483648.0f));
        },
        ncls_task_no_message, [](NclsTask* t) { ncls_finish(t); });
    // The report does its work when it stops: it wraps the seats and the draw in a message, sends
    // it and destroys its own copy.
    o.on_stop = [](NclsTask* task) {
        auto* t = (NclsSeatReportTask*)task;
        NclsMessage2022 m;
        ncls_msg2022_ctor_from_list(&m, &t->seat_entries, t->draw, t);
        ncls_send_msg2022(t, &m);
        ncls_msg2022_dtor(&m);
    };
    return o;
}();

const NclsTaskOps kOpsRelay = task_ops<NclsRelayTask2022, ncls_relay2022_dtor>(
    [](NclsTask* task) {
        auto* t = (NclsRelayTask2022*)task;
        // Goes to the stored target and not to the relay's parent, then finishes, so the message
        // is posted once.
        ncls_post_msg2022_to(t->target, &t->message);
        ncls_finish(t);
    },
    ncls_task_no_message, ncls_task_nop);

NclsFallbackMessage* fallback_2022() {
    // Built on the first call and then shared by the send and post functions.
    static NclsFallbackMessage f = ncls_fallback_msg();
    return &f;
}
// Fits the typed copy constructor to the base message signature that the copying helpers take, so
// the seat list inside is copied properly.
void copy_2022(NclsMessage* dst, const NclsMessage* src) {
    ncls_msg2022_copy_ctor((NclsMessage2022*)dst, (const NclsMessage2022*)src);
}

}  // namespace

void ncls_seat_report_task_ctor(NclsSeatReportTask* t, const NclsSeatEntryList* source) {
    ncls_task_base_ctor(t, "SeatReport", false, true);
    t->ops = &kOpsReport;
    ncls_list_ctor_c(&t->seat_entries, ncls_g_heap);
    t->draw = 0;
    t->flag = 1;
    for (NclsListIter it = ncls_list_begin(source); ncls_list_iter_ne(it, ncls_list_end(source));
         ncls_list_iter_next(&it)) {
        // Copies each record, because the stage may release its own while the report is still
        // waiting to send.
        auto* e = (NclsSeatEntry*)g_alloc(sizeof(NclsSeatEntry));
        if (!e) {
            plt_log("tasks: a seat of the entry stage's report cannot be copied; it is left out");
            // The report goes on with the seats it could copy instead of failing as a whole.
            continue;
        }
        *e = *(const NclsSeatEntry*)ncls_list_iter_get(it);
        if (!ncls_list_push_back_c(&t->seat_entries, e)) g_free(e);
    }
}

void ncls_seat_report_task_copy_ctor(NclsSeatReportTask* t, const NclsSeatReportTask* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOpsReport;
    // Copies the list and not the records one by one, unlike the constructor above.
    ncls_list_copy_ctor_c(&t->seat_entries, &source->seat_entries);
    t->draw = source->draw;
    t->flag = source->flag;
}

// The entries stay: the message the report sends shares them.
void ncls_seat_report_task_dtor(NclsSeatReportTask* t) {
    ncls_list_dtor_c(&t->seat_entries);
    ncls_task_dtor(t);
}

NclsTask* ncls_spawn_seat_report_task(NclsTask* parent, const NclsSeatReportTask* prototype) {
    return ncls_spawn<NclsSeatReportTask, ncls_seat_report_task_copy_ctor>(parent, prototype);
}

void ncls_relay2022_ctor(NclsRelayTask2022* t, NclsTask* target, const NclsMessage2022* m) {
    ncls_task_base_ctor(t, "Relay2022", false, true);
    t->ops = &kOpsRelay;
    t->target = target;
    // Keeps a full copy, so the caller may destroy its message straight after construction.
    ncls_msg2022_copy_ctor(&t->message, m);
    t->type_id = kNclsType1112;
}
void ncls_relay2022_copy_ctor(NclsRelayTask2022* t, const NclsRelayTask2022* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOpsRelay;
    t->target = source->target;
    ncls_msg2022_copy_ctor(&t->message, &source->message);
}
void ncls_relay2022_dtor(NclsRelayTask2022* t) {
    // The message is destroyed before the base task that contains it.
    ncls_msg2022_dtor(&t->message);
    ncls_task_dtor(t);
}
NclsTask* ncls_spawn_relay2022(NclsTask* parent, const NclsRelayTask2022* prototype) {
    return ncls_spawn<NclsRelayTask2022, ncls_relay2022_copy_ctor>(parent, prototype);
}

void ncls_msg2022_ctor_from_list(NclsMessage2022* m, const NclsSeatEntryList* list, int32_t draw, NclsTask* sender) {
    ncls_msg2022_ctor(m, 0, draw, sender);
    // The message constructor has already built a list here; it must be destroyed before the copy
    // is constructed in its place.
    ncls_list_dtor_c(&m->seats);
    ncls_list_copy_ctor_c(&m->seats, list);
    // Marks a message built from the seat list, as opposed to the one that on_start_request fills
    // with two values.
    m->from_report = 1;
}

// Sends from the given task, as the report does; ncls_post_msg2022_to below instead names its
// receiver, as the relay does.
void ncls_send_msg2022(NclsTask* task, const NclsMessage2022* m) {
    ncls_send_copy(task, m, sizeof(NclsMessage2022), copy_2022, fallback_2022);
}

void ncls_post_msg2022_to(NclsTask* target, const NclsMessage2022* m) {
    ncls_post_copy(target, m, sizeof(NclsMessage2022), copy_2022, fallback_2022);
}
