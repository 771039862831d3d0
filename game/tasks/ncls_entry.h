// The board game's entry stage: the entry controller (2021) that the root builds on message 1301,
// its entry list and ident stock, the seat list editor (2006), the entry menu (2000) with its
// entries (2001) and back prompt (2002), the name entry (2003) through Engine C's name-entry
// scene, the value announcement (2004), the seat report (type 2) and the relay (1112) that send
// message 2022 up to the root, and the messages 2009 to 2020 the stage's tasks report with.
// Frame thread only.
#pragma once

#include <cstdint>

#include "game/tasks/ncls_match.h"

constexpr int32_t kNclsType2000 = 2000, kNclsType2001 = 2001, kNclsType2002 = 2002, kNclsType2003 = 2003;
constexpr int32_t kNclsType2004 = 2004, kNclsType2005 = 2005, kNclsType2006 = 2006;
constexpr int32_t kNclsMsg2009 = 2009, kNclsMsg2010 = 2010, kNclsMsg2011 = 2011, kNclsMsg2012 = 2012;
constexpr int32_t kNclsMsg2013 = 2013, kNclsMsg2018 = 2018, kNclsMsg2020 = 2020;

// The stage's game data: the default name's first eight bytes, the name entry's eight default
// names and title, the popups' texts, the menu's texts and slot positions, the prompts' labels and
// icon sheets, the announcement's format and texts, and the depths.
struct NclsEntryData {
    char name_prefix[8];
    const char* default_names[8];
    const char* name_entry_title;
    const char* blank_name[2];
    const char* entry_missing[2];
    const char* failure[2];
    const char* menu_title;
    const char* entry_label;
    int32_t slot_positions[5][2];
    uint8_t marker_colour[4];
    const char* back_label;
    const NclsKeyRecord* icon_sheets[2];   // the one the query picks, else the other
    const NclsKeyRecord* icon_sheet_b;
    const char* seat_labels[5];
    const char* notice;
    const char* announce_format;           // one %s: the ident's name
    const char* announce_texts[4];         // the popup's first line, then the two prompts' lines
    uint32_t popup_depth, menu_depth;
    int32_t name_slot;                     // the Engine C name slot the name entry edits
};
const NclsEntryData& ncls_entry_data();
extern const NclsEntryData ncls_embedded_entry_data;

// ---------------------------------------------------------------------------------------------
// The entry list: pointers to records of ncls_g_heap.

struct NclsEntry {
    int32_t id;
    char* text;   // zero-terminated, from ncls_g_heap
    int32_t countdown;
};
using NclsEntryList = NclsList;
void ncls_entry_list_ctor(NclsEntryList* l, NclsHeap* heap);
// Shallow: the same entry pointers.
void ncls_entry_list_copy_ctor(NclsEntryList* l, const NclsEntryList* source);
void ncls_entry_list_dtor(NclsEntryList* l);
bool ncls_entry_list_ok(const NclsEntryList* l);
bool ncls_entry_list_push_back(NclsEntryList* l, NclsEntry* e);
// Erasing past the end stops the program.
bool ncls_entry_list_erase_at(NclsEntryList* l, int32_t index);
void ncls_entry_list_clear(NclsEntryList* l);
uint64_t ncls_entry_list_size(const NclsEntryList* l);
// Frees the entry's text; the record is the caller's.
void ncls_entry_release(NclsEntry* e);

// ---------------------------------------------------------------------------------------------
// The controller

struct NclsTask2021 : NclsBasicTask {
    int32_t current_seat;
    int32_t* ident_stock;   // eight counts by ident, from ncls_g_heap; null until a stock is made
    char name[32];
    NclsEntryList* entries;
    NclsSeatEntryList* seat_entries;
    uint8_t stock_ready;
    uint8_t ok;
};
void ncls_task2021_ctor(NclsTask2021* t);
void ncls_task2021_copy_ctor(NclsTask2021* t, const NclsTask2021* source);
void ncls_task2021_dtor(NclsTask2021* t);
NclsTask* ncls_spawn_task2021(NclsTask* parent, const NclsTask2021* prototype);
void ncls_task2021_on_activate(NclsTask* t);
void ncls_task2021_on_deactivate(NclsTask* t);
void ncls_task2021_step(NclsTask* t);
bool ncls_task2021_on_message(NclsTask* t, NclsMessage* m);
void ncls_task2021_release_all(NclsTask2021* t);
bool ncls_task2021_new_stock(NclsTask2021* t);
bool ncls_task2021_add_seat_entry(NclsTask2021* t, int32_t ident, int32_t seat);
void ncls_task2021_return_ident(NclsTask2021* t, int32_t seat);
NclsEntry* ncls_task2021_find_entry(NclsTask2021* t, int32_t id);
bool ncls_task2021_remove_entry(NclsTask2021* t, int32_t id);
void ncls_task2021_clear_stock_ready(NclsTask2021* t);
// An entry list record with a copy of the text, appended; false when it cannot be had.
bool ncls_task2021_add_entry(NclsTask2021* t, int32_t id, const char* text, int32_t countdown);
// The name is blank when it holds nothing but full-width spaces before its terminator.
bool ncls_name_is_blank(const char* name);

// ---------------------------------------------------------------------------------------------
// Messages

using NclsMessage2009 = NclsIntMessage<kNclsMsg2009, 1>;   // the expired entry's id
using NclsMessage2010 = NclsIntMessage<kNclsMsg2010, 0>;
struct NclsMessage2011 : NclsMessage {
    uint8_t confirmed;
};
using NclsMessage2012 = NclsIntMessage<kNclsMsg2012, 1>;   // entry id
using NclsMessage2013 = NclsIntMessage<kNclsMsg2013, 1>;   // ident
using NclsMessage2018 = NclsIntMessage<kNclsMsg2018, 0>;
using NclsMessage2020 = NclsIntMessage<kNclsMsg2020, 2>;   // first, second
// A cancelled menu: no id of its own, so the base's 100.
using NclsMessage2000Cancel = NclsIntMessage<kNclsMsgBase, 0>;
void ncls_msg2011_ctor(NclsMessage2011* m, bool confirmed, NclsTask* sender);
void ncls_send_msg2011(NclsTask* task, const NclsMessage2011* m);

// Message 2022 from a seat list: a shallow copy of the list, marked as a report.
void ncls_msg2022_ctor_from_list(NclsMessage2022* m, const NclsSeatEntryList* list, int32_t draw, NclsTask* sender);
void ncls_send_msg2022(NclsTask* task, const NclsMessage2022* m);
// Into the target's own queue, the target the sender too.
void ncls_post_msg2022_to(NclsTask* target, const NclsMessage2022* m);

// ---------------------------------------------------------------------------------------------
// The stage's tasks

// The popup that closes on confirm or back while it has the focus.
struct NclsTask1103 : NclsTask1102 {
    NclsRootInterface iface;
};
void ncls_task1103_ctor(NclsTask1103* t, int32_t hold, const char* text1, const char* text2, const char* text3,
                        int32_t x, int32_t y, int32_t depth, bool compact, uint32_t anchor);
void ncls_task1103_copy_ctor(NclsTask1103* t, const NclsTask1103* source);
void ncls_task1103_dtor(NclsTask1103* t);
NclsTask* ncls_spawn_task1103(NclsTask* parent, const NclsTask1103* prototype);

// The name entry: fills the name slot with a default name, runs Engine C's name-entry scene and
// reports 2011 when it ends.
struct NclsTask2003 : NclsTask {
    int32_t countdown;
};
void ncls_task2003_ctor(NclsTask2003* t);
void ncls_task2003_copy_ctor(NclsTask2003* t, const NclsTask2003* source);
void ncls_task2003_dtor(NclsTask2003* t);
NclsTask* ncls_spawn_task2003(NclsTask* parent, const NclsTask2003* prototype);
void ncls_task2003_on_activate(NclsTask* t);
void ncls_task2003_step(NclsTask* t);
void ncls_task2003_on_deactivate(NclsTask* t);
// Which of the eight default names a random number picks.
int32_t ncls_default_name_index(int32_t r);

// The announcement of one ident: its picture, a popup naming it and on request two prompts.
struct NclsTask2004 : NclsTask {
    int32_t value;
    uint8_t show_prompts;
};
void ncls_task2004_ctor(NclsTask2004* t, int32_t value, bool show_prompts);
void ncls_task2004_copy_ctor(NclsTask2004* t, const NclsTask2004* source);
void ncls_task2004_dtor(NclsTask2004* t);
NclsTask* ncls_spawn_task2004(NclsTask* parent, const NclsTask2004* prototype);
void ncls_task2004_on_activate(NclsTask* t);
extern char ncls_announce_text[64];

struct NclsTask2005 : NclsTask {
    int32_t entry_id;
};
void ncls_task2005_ctor(NclsTask2005* t, int32_t entry_id);
void ncls_task2005_copy_ctor(NclsTask2005* t, const NclsTask2005* source);
void ncls_task2005_dtor(NclsTask2005* t);
NclsTask* ncls_spawn_task2005(NclsTask* parent, const NclsTask2005* prototype);
void ncls_task2005_close_popup(NclsTask* t);

// The seat list editor: one to six seats, confirmed (2018) or cancelled (1934).
struct NclsTask2006 : NclsTask1100 {
    NclsRootInterface iface;
    int32_t result;   // 0 undecided, 1 confirmed, 2 cancelled
    int32_t min_count, max_count;
    const char* title;
    NclsSeatEntryList* seat_entries;
    NclsTask2021* owner;
    uint8_t editable;
    uint8_t spare_flag;
    // The draw's own: the seats it drew last (-1 before its first) and the frames the newest
    // seat's cell has faded in.
    int32_t cells_drawn;
    int32_t cell_frames;
};
void ncls_task2006_ctor(NclsTask2006* t, bool editable, const char* title, NclsSeatEntryList* seat_entries,
                        NclsTask2021* owner);
void ncls_task2006_copy_ctor(NclsTask2006* t, const NclsTask2006* source);
void ncls_task2006_dtor(NclsTask2006* t);
NclsTask* ncls_spawn_task2006(NclsTask* parent, const NclsTask2006* prototype);
void ncls_task2006_input(NclsTask* t);
void ncls_task2006_draw(NclsTask2006* t, float opacity);
void ncls_task2006_show_notice(NclsTask2006* t);

// The seat report: a deep copy of the seats, sent up in a 2022 when it is removed.
struct NclsSeatReportTask : NclsTask {
    NclsSeatEntryList seat_entries;
    int32_t draw;
    uint8_t flag;
};
void ncls_seat_report_task_ctor(NclsSeatReportTask* t, const NclsSeatEntryList* source);
void ncls_seat_report_task_copy_ctor(NclsSeatReportTask* t, const NclsSeatReportTask* source);
void ncls_seat_report_task_dtor(NclsSeatReportTask* t);
NclsTask* ncls_spawn_seat_report_task(NclsTask* parent, const NclsSeatReportTask* prototype);

struct NclsRelayTask2022 : NclsTask {
    NclsTask* target;
    NclsMessage2022 message;
};
void ncls_relay2022_ctor(NclsRelayTask2022* t, NclsTask* target, const NclsMessage2022* m);
void ncls_relay2022_copy_ctor(NclsRelayTask2022* t, const NclsRelayTask2022* source);
void ncls_relay2022_dtor(NclsRelayTask2022* t);
NclsTask* ncls_spawn_relay2022(NclsTask* parent, const NclsRelayTask2022* prototype);

// ---------------------------------------------------------------------------------------------
// The entry menu

struct NclsTask2000 : NclsTask {
    NclsRootInterface iface;
    int32_t cursor;   // highlighted visible slot, 0 to 2
    int32_t result;   // 0 running, 1 current entry, 2 another entry, 3 cancelled
    NclsEntryList* entries;
    int32_t current_id;
    uint8_t marker;
};
struct NclsTask2001 : NclsTask1100 {
    NclsTask2000* menu;
    int32_t entry_id;
    int32_t slot;          // 1 to 3 visible, 0 and 4 the fading places
    int32_t move_frames;
};
using NclsTask2002 = NclsTask1100;

void ncls_task2000_ctor(NclsTask2000* t, NclsEntryList* entries);
void ncls_task2000_copy_ctor(NclsTask2000* t, const NclsTask2000* source);
void ncls_task2000_dtor(NclsTask2000* t);
NclsTask* ncls_spawn_task2000(NclsTask* parent, const NclsTask2000* prototype);
void ncls_task2000_step(NclsTask* t);
void ncls_task2000_update(NclsTask* t);
void ncls_task2000_close_all(NclsTask2000* t);
NclsTask2001* ncls_task2000_find_entry(NclsTask2000* t, int32_t k);

void ncls_task2001_ctor(NclsTask2001* t, int32_t entry_id, NclsTask2000* menu);
void ncls_task2001_copy_ctor(NclsTask2001* t, const NclsTask2001* source);
void ncls_task2001_dtor(NclsTask2001* t);
NclsTask* ncls_spawn_task2001(NclsTask* parent, const NclsTask2001* prototype);
NclsTask* ncls_spawn_task2001_at(NclsTask* parent, int32_t index, const NclsTask2001* prototype);
void ncls_task2001_place(NclsTask2001* t, int32_t k);
void ncls_task2001_set_slot(NclsTask2001* t, int32_t k);
void ncls_task2001_slot_down(NclsTask2001* t);
void ncls_task2001_slot_up(NclsTask2001* t);
void ncls_task2001_move(NclsTask2001* t);
void ncls_task2001_draw(NclsTask2001* t, float opacity);

void ncls_task2002_ctor(NclsTask2002* t);
void ncls_task2002_copy_ctor(NclsTask2002* t, const NclsTask2002* source);
void ncls_task2002_dtor(NclsTask2002* t);
NclsTask* ncls_spawn_task2002(NclsTask* parent, const NclsTask2002* prototype);
void ncls_task2002_draw(NclsTask2002* t, float opacity);

// The icon sheet the prompts use first (the query never picks the other).
const NclsKeyRecord* ncls_entry_icon_sheet_a();
