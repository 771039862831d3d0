// The entry stage's tasks: the prompt window (1103), the name entry (2003) that hands over to
// Engine C's name-entry scene, the value announcement (2004), the entry holder (2005), the seat
// list editor (2006), and the stage's embedded game data.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/text_units.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/foundation/game_data.h"
#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_entry.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

namespace {

// The order matters: ncls_entry_icon_sheet_a takes index 0 when the query's flag is set and index
// 1 otherwise.
const NclsKeyRecord kIconSheets[2] = {{"tasks/entry_icons_x.tex"}, {"tasks/entry_icons.tex"}};
const NclsKeyRecord kIconSheetB = {"tasks/entry_buttons.tex"};

// Full-width capitals: 0x82 0x60 is A.
#define FW(c) "\x82" c
const char* const kDefaultNames[8] = {
    FW("\x71") FW("\x6e") FW("\x6e") FW("\x6a"),   // ROOK
    FW("\x76") FW("\x71") FW("\x64") FW("\x6d"),   // WREN
    FW("\x6b") FW("\x60") FW("\x71") FW("\x6a"),   // LARK
    FW("\x65") FW("\x68") FW("\x6d") FW("\x62"),   // FINC
    FW("\x62") FW("\x71") FW("\x60") FW("\x6d"),   // CRAN
    FW("\x72") FW("\x76") FW("\x68") FW("\x65"),   // SWIF
    FW("\x6e") FW("\x76") FW("\x6b"),              // OWL
    FW("\x67") FW("\x64") FW("\x71") FW("\x6e"),   // HERO
};
#undef FW

}  // namespace

// The texts are Engine C's two-byte units (the default name's eight bytes four full-width
// letters, "Game").
const NclsEntryData ncls_embedded_entry_data = {
    {'\x82', '\x66', '\x82', '\x81', '\x82', '\x8d', '\x82', '\x85'},
    {kDefaultNames[0], kDefaultNames[1], kDefaultNames[2], kDefaultNames[3], kDefaultNames[4], kDefaultNames[5],
     kDefaultNames[6], kDefaultNames[7]},
    "Name the match"_units,
    {"The name is blank."_units, "Please enter a name."_units},
    {"That entry is gone."_units, "Please choose again."_units},
    {"The entry failed."_units, "Please try again."_units},
    "Choose an entry"_units,
    "Entry"_units,
    {{64, 20}, {64, 70}, {64, 122}, {64, 174}, {64, 226}},
    {255, 255, 255, 255},
    "Back"_units,
    {&kIconSheets[0], &kIconSheets[1]},
    &kIconSheetB,
    {"Remove"_units, "Add"_units, "Start"_units, "Quick start"_units, "Back"_units},
    "Seats are full."_units,
    "%s takes a seat."_units,
    {"A new seat"_units, "Add seats with R"_units, "remove them with L,"_units, "and start with A."_units},
    6400,
    6300,
    20,
};

// Game data replaces the embedded set as a whole, not field by field. A text missing from it stays
// null, which is why many users of these strings fall back to an empty one.
const NclsEntryData& ncls_entry_data() {
    const NclsEntryData* d = ncls_data().entry;
    return d ? *d : ncls_embedded_entry_data;
}

const NclsKeyRecord* ncls_entry_icon_sheet_a() {
    const NclsEntryData& d = ncls_entry_data();
    return gutil_query_false(gutil_registry).a ? d.icon_sheets[0] : d.icon_sheets[1];
}

// ---------------------------------------------------------------------------------------------
// 1103: a 1102 window of its own type that closes on confirm or back while it has the focus.

namespace {

// The table is a copy of the 1102 class's with the destroy calls and the active step replaced.
// Being a function static, it is built on first use and not during static initialisation, when the
// table it copies might not be ready yet.
const NclsTask1100Ops* ops_1103() {
    static const NclsTask1100Ops o = [] {
        NclsTask1100Ops ops = *ncls_task1102_class_ops();
        ops.task.destroy = [](NclsTask* t) { ncls_task1103_dtor((NclsTask1103*)t); };
        ops.task.destroy_and_delete = [](NclsTask* t) {
            ncls_task1103_dtor((NclsTask1103*)t);
            plt_operator_delete(t);
        };
        ops.task.active_step = ncls_close_on_buttons;
        return ops;
    }();
    return &o;
}

// Both constructors call this last, so that the 1103 table and type id replace whatever the 1102
// constructor or copy has put there. With its own type id the window is not found by a search for
// 1102 children, such as the one in ncls_task2005_close_popup.
void set_1103(NclsTask1103* t) {
    t->ops = &ops_1103()->task;
    t->type_id = kNclsType1103;
    t->activatable = 1;
}

}  // namespace

void ncls_task1103_ctor(NclsTask1103* t, int32_t hold, const char* text1, const char* text2, const char* text3,
                        int32_t x, int32_t y, int32_t depth, bool compact, uint32_t anchor) {
    ncls_task1102_ctor(t, hold, text1, text2, text3, x, y, depth, compact, anchor, false);
    ncls_root_init(&t->iface, &iface_ops<NclsTask1103, ncls_task1103_dtor, &NclsTask1103::iface>);
    set_1103(t);
}
void ncls_task1103_copy_ctor(NclsTask1103* t, const NclsTask1103* source) {
    ncls_task1102_copy_ctor(t, source);
    ncls_root_ctor_small(&t->iface, &source->iface);
    set_1103(t);
}
// Tears down in the reverse of the constructor's order: the interface first, then the 1102 base.
void ncls_task1103_dtor(NclsTask1103* t) {
    ncls_identity_b(&t->iface);
    ncls_task1102_dtor(t);
}
NclsTask* ncls_spawn_task1103(NclsTask* parent, const NclsTask1103* prototype) {
    return ncls_spawn<NclsTask1103, ncls_task1103_copy_ctor>(parent, prototype);
}

// ---------------------------------------------------------------------------------------------
// 2011 and 2003

void ncls_msg2011_ctor(NclsMessage2011* m, bool confirmed, NclsTask* sender) {
    ncls_msg_ctor(m, sender);
    m->ops = &NclsMsgClass<NclsMessage2011, kNclsMsg2011>::ops;
    m->id = kNclsMsg2011;
    m->confirmed = confirmed;
}
void ncls_send_msg2011(NclsTask* task, const NclsMessage2011* m) {
    NclsMsgClass<NclsMessage2011, kNclsMsg2011>::send(task, m);
}

namespace {

const NclsTaskOps kOps2003 = [] {
    NclsTaskOps o = task_ops<NclsTask2003, ncls_task2003_dtor>(ncls_task2003_on_activate, ncls_task_no_message,
                                                               ncls_task2003_step);
    // The report hangs on the stop hook, so the 2011 goes out when the task stops and the step
    // itself sends nothing.
    o.on_stop = ncls_task2003_on_deactivate;
    return o;
}();

}  // namespace

void ncls_task2003_ctor(NclsTask2003* t) {
    ncls_task_base_ctor(t, "Task2003", false, true);
    t->ops = &kOps2003;
    // Zero is only a placeholder; the activation sets the real count. A step taken before that
    // would finish the task at once.
    t->countdown = 0;
    t->type_id = kNclsType2003;
}
void ncls_task2003_copy_ctor(NclsTask2003* t, const NclsTask2003* source) { task_copy(t, source); }
void ncls_task2003_dtor(NclsTask2003* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task2003(NclsTask* parent, const NclsTask2003* prototype) {
    return ncls_spawn<NclsTask2003, ncls_task2003_copy_ctor>(parent, prototype);
}

// The float product reaches 8.0 at the top of the range, which the modulo takes to 0.
int32_t ncls_default_name_index(int32_t r) { return gutil_trunc_int((float)r * (1.0f / 268435456.0f)) % 8; }

void ncls_task2003_on_activate(NclsTask* task) {
    auto* t = (NclsTask2003*)task;
    const NclsEntryData& d = ncls_entry_data();
    // The index divides the random number by 2^28: 1000000000 gives 3.7 and so name 3. The number
    // must not be negative, since the modulo would keep the sign and index in front of the array.
    const int32_t i = ncls_default_name_index(ncls_io().rand());
    const char* name = d.default_names[i] ? d.default_names[i] : "";
    // The name goes both into the name slot and, below, to the scene as its preset, so the two
    // start out equal.
    engc_set_name(d.name_slot, name);
    cscene_name_entry_set_name((int16_t)d.name_slot);
    cscene_name_entry_set_title(d.name_entry_title ? d.name_entry_title : "");
    cscene_name_entry_set_max_len(5);
    cscene_name_entry_set_preset_name(name);
    cscene_name_entry_set_option_a(1);
    cscene_name_entry_set_option_b(1);
    cscene_name_entry_set_option_c(1);
    cscene_name_entry_set_option_d(1);
    cscene_name_entry_set_return_scene(13);
    // The request comes after all the setters, so that the scene finds its name slot, title and
    // options in place when it starts.
    engc_request_handler(10);
    t->countdown = 30;
}

// The test reads the count before lowering it, so a start of 30 finishes the task on its 31st
// step. The count follows this task's own steps only; nothing here asks the scene whether it is
// done. Below zero the test no longer matches, so the finish is requested once.
void ncls_task2003_step(NclsTask* task) {
    auto* t = (NclsTask2003*)task;
    if (t->countdown-- == 0) ncls_finish(t);
}

void ncls_task2003_on_deactivate(NclsTask* t) {
    NclsMessage2011 m;
    // A scene result of 0 counts as confirmed and any other value as not confirmed.
    ncls_msg2011_ctor(&m, cscene_name_entry_result() == 0, t);
    ncls_send_msg2011(t, &m);
    ncls_msg_dtor(&m);
}

// ---------------------------------------------------------------------------------------------
// 2004

char ncls_announce_text[64];

namespace {

const NclsTaskOps kOps2004 = task_ops<NclsTask2004, ncls_task2004_dtor>(ncls_task2004_on_activate, ncls_task_no_message);

}  // namespace

void ncls_task2004_ctor(NclsTask2004* t, int32_t value, bool show_prompts) {
    ncls_task_base_ctor(t, "Task2004", false, true);
    t->ops = &kOps2004;
    t->value = value;
    t->show_prompts = show_prompts;
    t->type_id = kNclsType2004;
}
void ncls_task2004_copy_ctor(NclsTask2004* t, const NclsTask2004* source) { task_copy(t, source); }
void ncls_task2004_dtor(NclsTask2004* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task2004(NclsTask* parent, const NclsTask2004* prototype) {
    return ncls_spawn<NclsTask2004, ncls_task2004_copy_ctor>(parent, prototype);
}

// Puts up the picture at once and builds the rest as a timed sequence. The picture and the
// sequence are separate children of this task, so a missing picture does not hold up the popup.
void ncls_task2004_on_activate(NclsTask* task) {
    auto* t = (NclsTask2004*)task;
    const NclsData& g = ncls_data();
    const NclsEntryData& d = ncls_entry_data();
    const int32_t depth = (int32_t)d.popup_depth;
    // An ident outside 0 to kNclsKinds - 1 would index past the picture and text tables. It is
    // logged and still announced, without a picture and with an empty name.
    const bool known = t->value >= 0 && t->value < kNclsKinds;
    if (!known) plt_log("tasks: the announced ident %d has no picture or name; they are left out", (int)t->value);
    if (known && g.ident_pictures[t->value])
        spawn_built<NclsTask1107, ncls_spawn_task1107, ncls_task1107_dtor>(t, [&](NclsTask1107* p) {
            ncls_task1107_ctor(p, g.ident_pictures[t->value], 180, 240, 136, depth, 15, 60, 0);
        });
    // The buffer is global, so the text outlasts this call, while the popup showing it comes only
    // after the wait. There is one buffer for all announcements, and the next one overwrites it.
    ncls_format_name(ncls_announce_text, d.announce_format, known ? g.ident_texts[t->value] : "");

    // The children are added to a prototype on the stack in the order they are to run, and the
    // finished sequence is spawned under the task at the end. Spawning it earlier would leave out
    // whatever is added afterwards.
    NclsBasicTask sequence;
    ncls_basic_task_ctor(&sequence, "Announcement", false, true);
    spawn_wait(&sequence, 75);
    spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(&sequence, [&](NclsTask1102* p) {
        ncls_task1102_ctor(p, 120, d.announce_texts[0], ncls_announce_text, nullptr, 240, 136, depth, false, 0, false);
    });
    // The popup above has a hold of 120, whereas these two are 1103 windows with a hold of 0,
    // which the player closes with confirm or back, one after the other.
    if (t->show_prompts) {
        spawn_wait(&sequence, 30);
        spawn_built<NclsTask1103, ncls_spawn_task1103, ncls_task1103_dtor>(&sequence, [&](NclsTask1103* p) {
            ncls_task1103_ctor(p, 0, d.announce_texts[1], nullptr, nullptr, 240, 136, depth, false, 0);
        });
        spawn_built<NclsTask1103, ncls_spawn_task1103, ncls_task1103_dtor>(&sequence, [&](NclsTask1103* p) {
            ncls_task1103_ctor(p, 0, d.announce_texts[2], d.announce_texts[3], nullptr, 240, 136, depth, false, 0);
        });
    }
    ncls_spawn_basic_task(t, &sequence);
    ncls_basic_task_dtor(&sequence);
}

// ---------------------------------------------------------------------------------------------
// 2005

namespace {
// The task does nothing on activation and takes no messages; it carries entry_id for others to
// read and serves as a parent for a popup.
const NclsTaskOps kOps2005 = task_ops<NclsTask2005, ncls_task2005_dtor>(ncls_task_nop, ncls_task_no_message);
}

void ncls_task2005_ctor(NclsTask2005* t, int32_t entry_id) {
    ncls_task_base_ctor(t, "Task2005", false, true);
    t->ops = &kOps2005;
    t->entry_id = entry_id;
    t->type_id = kNclsType2005;
}
void ncls_task2005_copy_ctor(NclsTask2005* t, const NclsTask2005* source) { task_copy(t, source); }
void ncls_task2005_dtor(NclsTask2005* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task2005(NclsTask* parent, const NclsTask2005* prototype) {
    return ncls_spawn<NclsTask2005, ncls_task2005_copy_ctor>(parent, prototype);
}
// Closes the first 1102 child and does nothing when there is none.
void ncls_task2005_close_popup(NclsTask* t) {
    if (NclsTask* c = ncls_task_find_child(t, kNclsType1102, 0)) c->ops->close(c);
}

// ---------------------------------------------------------------------------------------------
// 2006

namespace {

using Hooks2006 = Hooks<NclsTask2006, ncls_task2006_draw>;

// Neither message carries the seats: they are edited in place in the owner's list, and the
// receiver has to read them there. A result of 0 sends nothing.
void report_2006(NclsTask* task) {
    auto* t = (NclsTask2006*)task;
    if (t->result == 1) {
        NclsMessage2018 m;
        ncls_msg_ctor_n(&m, t);
        NclsMsgClass<NclsMessage2018, kNclsMsg2018>::send(t, &m);
        ncls_msg_dtor(&m);
    } else if (t->result == 2) {
        NclsMessage1934 m;
        ncls_msg_ctor_n(&m, t);
        NclsMsgClass<NclsMessage1934, 1934>::send(t, &m);
        ncls_msg_dtor(&m);
    }
}

const NclsTask1100Ops kOps2006 = [] {
    NclsTask1100Ops o = class_ops<NclsTask2006, ncls_task2006_dtor>(Hooks2006::opening, Hooks2006::open,
                                                                    Hooks2006::closing);
    o.task.active_step = ncls_task2006_input;
    // A fresh opening starts undecided, so a result left from before can neither block the input
    // nor be reported again.
    o.on_open = [](NclsTask* t) { ((NclsTask2006*)t)->result = 0; };
    o.on_close = report_2006;
    return o;
}();

constexpr int32_t kCellFade = 12;   // frames a seat's cell fades in over
// A missing list counts as zero seats, so the input and the draw need no null test before
// counting.
uint32_t seat_count(const NclsTask2006* t) { return t->seat_entries ? (uint32_t)ncls_list_count(t->seat_entries) : 0; }

// The prompt bar's rows: the icon (from sheet B or A) and its label, label i of the game data.
struct SeatRow {
    bool sheet_b;
    int32_t ix, iy;
    float sx, sy, sw, sh;
    int32_t lx, ly;
};
// A row's index is also the index of its label in seat_labels, so the two tables have to keep the
// same order: remove, add, start, quick start, back.
constexpr SeatRow kSeatRows[5] = {
    {true, 78, 208, 10, 68, 27, 24, 102, 200},  {true, 248, 208, 108, 68, 27, 24, 268, 200},
    {false, 78, 228, 4, 7, 24, 20, 102, 220},   {false, 206, 228, 4, 31, 24, 20, 230, 220},
    {false, 350, 228, 4, 57, 24, 20, 374, 220},
};
// The editor's keys in the order its input tests them: each button, whether it acts with n seats,
// what it does, its sound and the row that names it. The bar shows a key's row only while the
// key acts, so that it names no key that would do nothing.
struct SeatKey {
    // The acts test is shared by the input and the draw, which keeps the bar in step with what the
    // keys do. The row field indexes kSeatRows, whose order differs from the order of the keys.
    int32_t button;
    bool editable_only;
    bool (*acts)(const NclsTask2006* t, uint32_t n);
    void (*act)(NclsTask2006* t, uint32_t n);
    int32_t sound;
    int32_t row;
};
// The result is stored before the close because report_2006 reads it when the editor closes. The
// skip flag is global and written on a confirm only, with 0 for button 16 and 1 for button 4, so a
// cancel leaves it as it was.
void decide(NclsTask2006* t, int32_t result, uint8_t skip) {
    if (result == 1) ncls_skip_1500_once = skip;
    t->result = result;
    t->ops->close(t);
}
// Keys usable without editing must stand before the editable-only ones, since the input stops at
// the first of those when the editor is not editable. The limits are compared unsigned, so
// min_count and max_count must not be negative. With the limits 1 and 6, one seat can only be
// added to, two to five allow everything, and six allow all but adding.
const SeatKey kSeatKeys[5] = {
    {17, false, [](const NclsTask2006*, uint32_t) { return true; }, [](NclsTask2006* t, uint32_t) { decide(t, 2, 0); },
     8, 4},
    {16, true, [](const NclsTask2006*, uint32_t n) { return n >= 2; }, [](NclsTask2006* t, uint32_t) { decide(t, 1, 0); },
     14, 2},
    {4, true, [](const NclsTask2006*, uint32_t n) { return n >= 2; }, [](NclsTask2006* t, uint32_t) { decide(t, 1, 1); },
     14, 3},
    {2, true, [](const NclsTask2006* t, uint32_t n) { return (uint32_t)t->min_count < n; },
     [](NclsTask2006* t, uint32_t n) { ncls_task2021_return_ident(t->owner, (int32_t)n - 1); }, 2, 0},
    {3, true, [](const NclsTask2006* t, uint32_t n) { return n < (uint32_t)t->max_count; },
     [](NclsTask2006* t, uint32_t n) { ncls_task2021_add_seat_entry(t->owner, (int32_t)n, (int32_t)n); }, 2, 1},
};

// A 19 x 16 icon from a cell of a sheet.
void icon(const RefHandle* sheet, int32_t x, int32_t y, int32_t z, const uint8_t* colour, float sx, float sy, float sw,
          float sh) {
    // Draws through a copy of the handle that is released here, so the caller's handle stays its
    // own and can serve several rows.
    RefHandle copy;
    handle_copy(&copy, sheet);
    ncls_io().sprite(x, y, z, 19, 16, &copy, colour, false, 1, sx, sy, sw, sh);
    handle_release(&copy);
}

}  // namespace

void ncls_task2006_ctor(NclsTask2006* t, bool editable, const char* title, NclsSeatEntryList* seat_entries,
                        NclsTask2021* owner) {
    ncls_task1100_ctor(t, "Task2006");
    ncls_root_init(&t->iface, &iface_ops<NclsTask2006, ncls_task2006_dtor, &NclsTask2006::iface>);
    t->ops = &kOps2006.task;
    t->result = 0;
    // One seat may remain in the list, but the confirm keys ask for at least two, so an editor
    // standing at the minimum can only add or cancel.
    t->min_count = 1;
    t->max_count = 6;
    t->title = title;
    // The list, the owner and the title are borrowed and not freed by the destructor. The list has
    // to be the one the owner edits, or the counts would not follow the changes made through the
    // keys.
    t->seat_entries = seat_entries;
    t->owner = owner;
    t->editable = editable;
    t->spare_flag = 1;
    // The value -1 marks that nothing has been drawn yet. Together with a finished fade count it
    // makes the seats present at the start appear without a fade of their own.
    t->cells_drawn = -1;
    t->cell_frames = kCellFade;
    t->type_id = kNclsType2006;
    t->activatable = 1;
}
void ncls_task2006_copy_ctor(NclsTask2006* t, const NclsTask2006* source) {
    copy_like<NclsTask2006, NclsTask1100, ncls_task1100_copy_ctor>(t, source);
    ncls_root_ctor_small(&t->iface, &source->iface);
}
void ncls_task2006_dtor(NclsTask2006* t) {
    ncls_identity_b(&t->iface);
    ncls_task1100_dtor(t);
}
NclsTask* ncls_spawn_task2006(NclsTask* parent, const NclsTask2006* prototype) {
    return ncls_spawn<NclsTask2006, ncls_task2006_copy_ctor>(parent, prototype);
}

void ncls_task2006_show_notice(NclsTask2006* t) {
    const NclsEntryData& d = ncls_entry_data();
    spawn_built<NclsTask1102, ncls_spawn_task1102, ncls_task1102_dtor>(t, [&](NclsTask1102* p) {
        ncls_task1102_ctor(p, 0, d.notice, nullptr, nullptr, 240, 136, (int32_t)d.popup_depth, false, 0, false);
    });
}

void ncls_task2006_input(NclsTask* task) {
    auto* t = (NclsTask2006*)task;
    // No key until the editor stands: its opening fade takes none.
    if (t->result != 0 || t->state != kNclsOpen) return;
    const NclsIo& io = ncls_io();
    // The first key pressed acts and ends the frame, even where its condition fails.
    for (const SeatKey& k : kSeatKeys) {
        // Returning here instead of going on is right because every later key in the table is
        // editable-only too.
        if (k.editable_only && !t->editable) return;
        if (!io.button(k.button, 0)) continue;
        if (k.acts(t, seat_count(t))) {
            // The count is the one before the change. With three seats, removing passes index 2,
            // the last seat, and adding passes 3 as both ident and seat.
            k.act(t, seat_count(t));
            play_effect(k.sound);
        }
        return;
    }
}

// Draws the title tab, the seat panel and the key bar. It also advances the fade of the newest
// seat, so it has to run once per frame for kCellFade to mean frames.
void ncls_task2006_draw(NclsTask2006* t, float opacity) {
    const NclsIo& io = ncls_io();
    const NclsEntryData& d = ncls_entry_data();
    const NclsData& g = ncls_data();
    const uint8_t colour[4] = {255, 255, 255, alpha_of(opacity)};
    const int32_t depth = (int32_t)d.menu_depth;
    const char* title = t->title ? t->title : "";
    const int32_t w = io.text_width(title, 0, 0, 0);
    // The box is 8 wider than the title and starts 4 to its left, which leaves a margin of 4 on
    // both sides.
    io.box(0, 59, 28, depth, w + 8, 30, colour, 3);
    {
        const ScaledTraceBox box("title_tab", 59, 28, (float)(w + 8), 30);
        io.text(63, 28, 4800, title, 0, 0, 0, colour);
    }
    io.box(0, 59, 74, 6500, 362, 108, colour, 3);
    // A seat added while the editor stands: its cell fades in over kCellFade frames.
    const int32_t n = (int32_t)seat_count(t);
    // Only growth starts a fade. A removal sets the count to its end, so that the seat that is now
    // last does not take over a fade still running.
    if (t->cells_drawn >= 0 && n != t->cells_drawn) t->cell_frames = n > t->cells_drawn ? 0 : kCellFade;
    t->cells_drawn = n;
    if (t->cell_frames < kCellFade) t->cell_frames++;
    // The count was raised just above, so a new seat starts at 1/12 of the alpha, 21 of 255, and
    // reaches the full value on its twelfth draw.
    uint8_t fresh[4] = {colour[0], colour[1], colour[2], (uint8_t)(colour[3] * t->cell_frames / kCellFade)};
    int32_t i = 0;
    if (t->seat_entries)
        for (NclsListIter it = ncls_list_begin(t->seat_entries); ncls_list_iter_ne(it, ncls_list_end(t->seat_entries));
             ncls_list_iter_next(&it), i++) {
            const int32_t ident = ((const NclsSeatEntry*)ncls_list_iter_get(it))->ident;
            // An ident without a valid index or text is drawn as an empty string, so its cell
            // stays blank and the following seats keep their places.
            const char* s = ident >= 0 && ident < kNclsKinds && g.ident_texts[ident] ? g.ident_texts[ident] : "";
            const int32_t sw = io.text_width(s, -1, 0, 0);
            // Each name centred in its cell of the two columns, in front of the panel (at the
            // panel's own depth the sort may draw it first, under the panel).
            const ScaledTraceBox cell("notice", (float)((i % 2) * 180 + 60), (float)((i / 2) * 42 + 70), 180, 42);
            // Cells run left to right, then down. Seat index 3 is in the second column and second
            // row: a name 60 wide starts at 180 + 60 + 60 = 300, with y at 42 + 70 = 112. Only the
            // last seat uses the fading colour.
            io.text((i % 2) * 180 + (180 - sw) / 2 + 60, (i / 2) * 42 + 70, 6490, s, 0, -1, 0,
                    i == n - 1 ? fresh : colour);
        }
    io.box(0, 74, 206, 6500, 332, 40, colour, 3);
    const ScaledTraceBox keys("key_row", 74, 206, 332, 40);
    // Both sheets are requested up front, and the handles are released after the test below,
    // whether or not the rows are drawn.
    RefHandle a = ncls_request_by_key(gutil_registry, ncls_entry_icon_sheet_a(), true);
    RefHandle b = ncls_request_by_key(gutil_registry, d.icon_sheet_b, true);
    // If either sheet cannot be had, no row is drawn, labels included; the bar's box is already up
    // and the keys go on working.
    if (ncls_ptr_get(&a) && ncls_ptr_get(&b))
        for (int32_t r = 0; r < (int32_t)std::size(kSeatRows); r++)
            for (const SeatKey& k : kSeatKeys) {
                // This is the same condition the input applies. With one seat in an editable list
                // only the add and back rows show; when the list is not editable, only back does.
                if (k.row != r || (k.editable_only && !t->editable) || !k.acts(t, seat_count(t))) continue;
                const SeatRow& row = kSeatRows[r];
                icon(row.sheet_b ? &b : &a, row.ix, row.iy, 6500, colour, row.sx, row.sy, row.sw, row.sh);
                io.text(row.lx, row.ly, 6500, d.seat_labels[r] ? d.seat_labels[r] : "", 0, -2, 0, colour);
            }
    handle_release(&a);
    handle_release(&b);
}
