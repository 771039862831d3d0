// The 19xx screen's widgets: the turning spinner and its holder, the label box with its time
// gauge and its holder, the two-option dialog with its messages, and the button-guide controller
// keeping one guide strip for the lowest wanted guide.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_match.h"
#include "game/tasks/ncls_task.h"
#include "game/util/scaled_draw.h"

using namespace ncls_detail;

namespace {

// Draws the screen's widgets through operation tables, where a table pairs a task type's
// destructor with its hooks for opening, open and closing. A holder gets a new widget by closing
// the old one, building a prototype on the stack, spawning a copy under itself and destroying the
// prototype. The draw methods take a factor, 0 for shut and 1 for open, that scales size, place or
// alpha. The guide controller's step decides which strip may live, and the strip picks its pieces
// from the seats' table and the cursor map.
uint8_t alpha_from(float factor) { return (uint8_t)gutil_trunc_int(factor * 255.0f); }

// Closes every child, reading the count again each time.
void close_children(NclsTask* t) {
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++)
        if (NclsTask* c = ncls_task_child_at(t, i)) c->ops->close(c);
}

// Starts as a copy of the sequence task's table and replaces both destroy slots, so that a holder
// destroyed through a plain NclsTask pointer still runs its own destructor.
const NclsTaskOps kOps1800 = [] {
    NclsTaskOps o = ncls_task_seq_ops;
    o.destroy = kDestroy<NclsTask1800, ncls_task1800_dtor>;
    o.destroy_and_delete = kDelete<NclsTask1800, ncls_task1800_dtor>;
    return o;
}();
const NclsTaskOps kOps1802 = [] {
    NclsTaskOps o = ncls_task_seq_ops;
    o.destroy = kDestroy<NclsTask1802, ncls_task1802_dtor>;
    o.destroy_and_delete = kDelete<NclsTask1802, ncls_task1802_dtor>;
    return o;
}();
const NclsTaskOps kOps1809 =
    task_ops<NclsTask1809, ncls_task1809_dtor>(ncls_task_nop, ncls_task_no_message, ncls_task1809_step);

// Draws at the angle last reached without advancing it: the angle steps in ncls_task1801_shown, so
// the spinner does not turn while it opens or closes.
void spinner_opening(NclsTask* t) {
    auto* s = (NclsTask1801*)t;
    ncls_task1801_draw(s, s->angle, ncls_task1100_opening_progress(s));
}
void spinner_closing(NclsTask* t) {
    auto* s = (NclsTask1801*)t;
    ncls_task1801_draw(s, s->angle, ncls_task1100_closing_progress(s));
}
const NclsTask1100Ops kOps1801 = [] {
    NclsTask1100Ops o = class_ops<NclsTask1801, ncls_task1801_dtor>(spinner_opening, ncls_task1801_shown, spinner_closing);
    o.on_open = ncls_task1801_start;
    return o;
}();
using HooksLabel = Hooks<NclsLabelBox, ncls_label_draw>;
const NclsTask1100Ops kOpsLabel =
    class_ops<NclsLabelBox, ncls_label_dtor>(HooksLabel::opening, HooksLabel::open, HooksLabel::closing);
using Hooks1804 = Hooks<NclsTask1804, ncls_task1804_draw>;
const NclsTask1100Ops kOps1804 = [] {
    NclsTask1100Ops o = class_ops<NclsTask1804, ncls_task1804_dtor>(Hooks1804::opening, Hooks1804::open, Hooks1804::closing);
    o.task.active_step = ncls_task1804_input;
    o.on_open = ncls_task1804_start;
    o.on_close = ncls_task1804_stop;
    return o;
}();
using Hooks1810 = Hooks<NclsTask1810, ncls_task1810_draw>;
const NclsTask1100Ops kOps1810 =
    class_ops<NclsTask1810, ncls_task1810_dtor>(Hooks1810::opening, Hooks1810::open, Hooks1810::closing);

// A sprite from a copy of the handle.
void draw_copy(const RefHandle* h, int32_t x, int32_t y, int32_t z, int32_t w, int32_t hh, const uint8_t* colour,
               bool uniform, float sx, float sy, float sw, float sh) {
    RefHandle copy;
    handle_copy(&copy, h);
    ncls_io().sprite(x, y, z, w, hh, &copy, colour, uniform, 1, sx, sy, sw, sh);
    handle_release(&copy);
}

// Whether the move step that has the focus can step its piece in the direction (0 left, 1 right,
// 2 up, 3 down): the keys its arrows show.
// The move step waiting for its seat's move: the task with the focus, or one under the seats'
// list, which gives the focus back as it closes.
const NclsTask1916* waiting_move(const NclsTask* t) {
    // A finished step ends its branch with null and its children are not searched. Otherwise the
    // walk goes depth first in child order, so the first unfinished step found wins.
    if (t->type_id == kNclsType1916) return ((const NclsTask1916*)t)->done ? nullptr : (const NclsTask1916*)t;
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++)
        if (const NclsTask1916* m = waiting_move(ncls_task_child_at(t, i))) return m;
    return nullptr;
}

// Answers by trying the step from the waiting seat's cell; the target is dropped, since the yes or
// no is what counts. With no scene root, cursor map or slot table, or with no move waiting, the
// answer is false and the arrows stay hidden.
bool move_can_step(int32_t dir) {
    if (!ncls_scene_root || !ncls_g_cursor_map || !ncls_slot_table) return false;
    const NclsTask1916* m = waiting_move(ncls_scene_root);
    if (!m) return false;
    int32_t target;
    return ncls_cursor_map_step(ncls_g_cursor_map, (int32_t)ncls_slot_table_get_cell(ncls_slot_table, m->seat, false),
                                dir, &target);
}

// Relies on the four move values being consecutive from Left to Down. piece_shown does too when it
// subtracts kNclsGuideMoveLeft to get directions 0 to 3, so a value put between them would break
// both.
bool is_move_key(const NclsGuidePiece& p) { return p.when >= kNclsGuideMoveLeft && p.when <= kNclsGuideMoveDown; }

// Whether a key row's piece is drawn now.
bool piece_shown(const NclsGuidePiece& p) {
    switch (p.when) {
    case kNclsGuideAlways: return true;
    case kNclsGuideSeatHoldsValue:
        return ncls_slot_table && ncls_slot_table_get_value(ncls_slot_table, ncls_current_seat, 0, false) != 0;
    case kNclsGuideMoveLeft:
    case kNclsGuideMoveRight:
    case kNclsGuideMoveUp:
    case kNclsGuideMoveDown: return move_can_step(p.when - kNclsGuideMoveLeft);
    case kNclsGuideMoving:
        for (int32_t dir = 0; dir < 4; dir++)
            if (move_can_step(dir)) return true;
        return false;
    default: return false;
    }
}

// Index 6 is the strip that stands for no guide. While guides are shown it counts as wanted, so
// ncls_task1809_step does not close it for a missing flag. Other indexes outside 0 to 5 read as
// not wanted.
bool guide_flag(const NclsTask1809* t, int32_t index) {
    // Index 6 reads the shown flag that follows the six.
    return index == 6 ? t->shown & 1 : index >= 0 && index < 6 && (t->guide_flags[index] & 1);
}

// Guards writes to the six stored flags. Index 6 is refused too, because its value lives in shown
// and is set through ncls_set_bool_a.
bool guide_index_ok(int32_t index) {
    if (index >= 0 && index < 6) return true;
    plt_log("tasks: guide flag %d does not exist; refused", index);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Holders, controller and dialog construction

void ncls_task1800_ctor(NclsTask1800* t) {
    ncls_basic_task_ctor(t, "Task1800", false, false);
    t->ops = &kOps1800;
    t->type_id = kNclsType1800;
}
void ncls_task1800_dtor(NclsTask1800* t) { ncls_basic_task_dtor(t); }
void ncls_task1802_ctor(NclsTask1802* t, NclsTask1908* time_source) {
    ncls_basic_task_ctor(t, "Task1802", false, false);
    t->ops = &kOps1802;
    t->time_source = time_source;
    t->type_id = kNclsType1802;
}
void ncls_task1802_dtor(NclsTask1802* t) { ncls_basic_task_dtor(t); }
void ncls_task1809_ctor(NclsTask1809* t) {
    ncls_task_base_ctor(t, "Task1809", false, false);
    t->ops = &kOps1809;
    memset(t->guide_flags, 0, sizeof t->guide_flags);
    t->shown = 0;
    t->was_hidden = 0;
    t->type_id = kNclsType1809;
}
void ncls_task1809_dtor(NclsTask1809* t) { ncls_task_dtor(t); }

// The choice is 0 until ncls_task1804_start sets it to 1; at 0 no cursor is drawn and the
// direction buttons change nothing.
void ncls_task1804_ctor(NclsTask1804* t) {
    ncls_task1100_ctor(t, "Task1804");
    t->ops = &kOps1804.task;
    ncls_root_init(&t->iface, &iface_ops<NclsTask1804, ncls_task1804_dtor, &NclsTask1804::iface>);
    t->type_id = kNclsType1804;
    t->activatable = 1;
    t->choice = 0;
}
void ncls_task1804_copy_ctor(NclsTask1804* t, const NclsTask1804* source) {
    ncls_task1100_copy_ctor(t, source);
    t->ops = &kOps1804.task;
    ncls_root_ctor_small(&t->iface, &source->iface);
    t->choice = source->choice;
}
void ncls_task1804_dtor(NclsTask1804* t) {
    ncls_identity_b(&t->iface);
    ncls_task1100_dtor(t);
}
NclsTask* ncls_spawn_task1804(NclsTask* parent, const NclsTask1804* prototype) {
    return ncls_spawn<NclsTask1804, ncls_task1804_copy_ctor>(parent, prototype);
}

// ---------------------------------------------------------------------------------------------
// Spinner

void ncls_play_and_replace_1801(NclsTask1800* holder, bool mirror, bool moving) {
    holder->mirror = mirror & 1;
    // The old spinner is looked up before the new one is spawned; afterwards the lookup could find
    // the new one and close it.
    if (NclsTask* old = ncls_task_find_child(holder, kNclsType1801, 0)) old->ops->close(old);
    NclsTask1801 p;
    ncls_task1801_ctor(&p, holder->mirror, moving);
    ncls_spawn_task1801(holder, &p);
    ncls_task1801_dtor(&p);
    play_effect(30);
}

void ncls_task1801_ctor(NclsTask1801* t, bool mirrored, bool moving) {
    ncls_task1100_ctor(t, "Task1801");
    t->ops = &kOps1801.task;
    t->veil = 0;
    t->mirrored = mirrored & 1;
    t->moving = moving & 1;
    ncls_task1100_set_duration(t, 45);
    t->type_id = kNclsType1801;
    t->angle = 0;
    // The moving spinner starts at (229, 144) and heads for (4, 4), where the other kind stands
    // from the start. ncls_task1801_shown splits its 180 steps into 91 resting and 89 travelling.
    if (t->moving) {
        t->x = 229.0f, t->y = 144.0f, t->width = 52.0f, t->height = 52.0f;
        t->target[0] = 4.0f, t->target[1] = 4.0f, t->target[2] = 52.0f, t->target[3] = 52.0f;
        t->move_timer = 180;
    } else {
        t->x = 4.0f, t->y = 4.0f, t->width = 52.0f, t->height = 52.0f;
        t->move_timer = 0;
        memset(t->target, 0, sizeof t->target);
    }
}
// Spawning goes through this copy, so a field added to NclsTask1801 has to be copied here too, or
// the live spinner loses what the prototype held.
void ncls_task1801_copy_ctor(NclsTask1801* t, const NclsTask1801* s) {
    ncls_task1100_copy_ctor(t, s);
    t->ops = &kOps1801.task;
    t->angle = s->angle, t->move_timer = s->move_timer, t->mirrored = s->mirrored, t->moving = s->moving;
    t->veil = s->veil;
    memcpy(t->target, s->target, sizeof t->target);
}
void ncls_task1801_dtor(NclsTask1801* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1801(NclsTask* parent, const NclsTask1801* prototype) {
    return ncls_spawn<NclsTask1801, ncls_task1801_copy_ctor>(parent, prototype);
}

void ncls_task1801_start(NclsTask* t) { ((NclsTask1801*)t)->angle = 0; }

void ncls_task1801_shown(NclsTask* task) {
    auto* t = (NclsTask1801*)task;
    ncls_task1801_draw(t, t->angle, 1.0f);
    // 361 wraps to 1 and not to 0, because 360 has just been drawn and looks the same as 0. The
    // turn goes on at one degree a step with no picture doubled.
    if (++t->angle >= 361) t->angle %= 360;
    if (!t->moving) return;
    const int32_t timer = t->move_timer;
    // A finished move leaves here, which also keeps the division by the timer below away from
    // zero.
    if (timer <= 0) return;
    if (timer == 90) play_effect(29);
    // Values 180 down to 90 just count, so the sound at 90 falls on the last resting step, right
    // before the travel.
    if (timer > 89) {
        t->move_timer--;
        return;
    }
    float* v[4] = {&t->x, &t->y, &t->width, &t->height};
    // With n steps left, the remaining distance is multiplied by (1 - 1/n) squared, written here
    // as d + d * (1/n - 2) / n. On the first travelling step n is 89 and x is 225 from its target:
    // 225 * (1/89 - 2) / 89 is about -5.03, so x becomes about 223.97. The steps grow shorter, and
    // n = 1 gives a factor of -1, which lands on the target.
    for (int i = 0; i < 4; i++) {
        float d = *v[i] - t->target[i];
        const float n = (float)timer;
        float q = 1.0f / n;
        q = q - 2.0f;
        d = d * q;
        d = d / n;
        *v[i] = *v[i] + d;
    }
    t->move_timer--;
}

void ncls_task1801_draw(NclsTask1801* t, int32_t angle, float factor) {
    const NclsData& d = ncls_data();
    // The round's timer stands where the seats' list's first row does: it fades out while the list
    // is up, and back in once it has gone.
    uint8_t colour[4];
    memcpy(colour, d.widget_colour, 4);
    colour[3] = ncls_list_veil(&t->veil, colour[3]);
    if (!colour[3]) return;
    with_picture(d.board_sheet, true, [&](const EngineResource*, const RefHandle* copy) {
        // Degrees become negative radians, so 90 gives about -1.5708. The mirrored spinner turns
        // the other way and reads the same sheet rows upwards, from 473 back to 421, which flips
        // the picture.
        float r = (float)-angle * 0.017453f;
        float sy = 421.0f, sh = 52.0f;
        if (t->mirrored) r = -r, sy = 473.0f, sh = -52.0f;
        ncls_io().sprite_turned(gutil_trunc_int(t->x), gutil_trunc_int(t->y), d.widget_depth,
                                gutil_trunc_int(t->width * factor), gutil_trunc_int(t->height), copy, colour, 0,
                                0, 405.0f, sy, 52.0f, sh, r);
    });
}

// ---------------------------------------------------------------------------------------------
// Label box

void ncls_label_holder_replace(NclsTask1802* holder, const char* text) {
    close_children(holder);
    NclsLabelBox p;
    ncls_label_ctor(&p, text, holder);
    ncls_spawn_label(holder, &p);
    ncls_label_dtor(&p);
}

NclsTask* ncls_label_holder_set_text(NclsTask1802* holder, const char* text) {
    NclsTask* first = ncls_task_child_at(holder, 0);
    // The cast holds because ncls_label_holder_replace puts label boxes under this holder. With no
    // first child nothing changes and null is returned.
    if (first) ncls_label_set_text((NclsLabelBox*)first, text);
    return first;
}

void ncls_label_ctor(NclsLabelBox* t, const char* text, NclsTask1802* holder) {
    ncls_task1100_ctor(t, "TaskLabel");
    t->ops = &kOpsLabel.task;
    t->holder = holder;
    t->text = text;
    t->veil = 0;
    ncls_task1100_set_duration(t, 8);
}
void ncls_label_copy_ctor(NclsLabelBox* t, const NclsLabelBox* s) {
    ncls_task1100_copy_ctor(t, s);
    t->ops = &kOpsLabel.task;
    t->holder = s->holder;
    t->text = s->text;
    t->veil = s->veil;
}
void ncls_label_dtor(NclsLabelBox* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_label(NclsTask* parent, const NclsLabelBox* prototype) {
    return ncls_spawn<NclsLabelBox, ncls_label_copy_ctor>(parent, prototype);
}
void ncls_label_set_text(NclsLabelBox* t, const char* text) { t->text = text; }

// A count of 1800 is a full gauge, so 900 gives 0.5. The pointer must not be null; ncls_label_draw
// tests it before calling.
float ncls_label_gauge_fraction(const NclsTask1908* time_source) { return (float)time_source->count / 1800.0f; }

void ncls_label_draw(NclsLabelBox* t, float factor) {
    const NclsData& d = ncls_data();
    const NclsIo& io = ncls_io();
    // The seats' list's first row stands over the box and its gauge: the box fades out while the
    // list is up, and back in once it has gone. The box, its word and its gauge fade in and out
    // together, with the screen's other panels.
    const uint8_t veiled = ncls_list_veil(&t->veil, d.widget_colour[3]);
    if (!veiled) return;
    // The two fades multiply: a veiled alpha of 200 at factor 0.5 gives 100. The clamp keeps the
    // product within the veiled value, so the cast to a byte cannot wrap.
    const uint8_t colour[4] = {d.widget_colour[0], d.widget_colour[1], d.widget_colour[2],
                               (uint8_t)(veiled * std::clamp(factor, 0.0f, 1.0f))};
    with_picture(d.board_sheet, true, [&](const EngineResource*, const RefHandle* copy) {
        io.sprite(340, 4, d.widget_depth, 136, 38, copy, colour, true, 1, 4.0f, 363.0f, 136.0f, 38.0f);
    });
    const NclsTask1908* source = (const NclsTask1908*)ncls_get_ptr_a(t->holder);
    if (!source) return;
    // While the count is above zero the word sits 4 higher, to leave room for the gauge at y 30.
    const int32_t y = source->count > 0 ? 2 : 6;
    const int32_t w = io.text_width(t->text, -1, 0, 0);
    {
        const ScaledTraceBox box("notice", 340, 4, 136, 38);
        io.text(340 + (136 - w) / 2, y, d.widget_depth, t->text, 0, -1, 0, colour);
    }
    if (source->count <= 0) return;
    RefHandle sheet = ncls_request_by_key(gutil_registry, d.ui_sheet, true);
    if (ncls_ptr_get(&sheet))
        draw_copy(&sheet, 354, 30, d.widget_depth, 108, 6, colour, false, 0.0f, 208.0f, 169.0f, 16.0f);
    RefHandle cover = ncls_request_by_key(gutil_registry, d.board_second, true);
    // The bar is drawn whole first and the dark cover goes on top, over its right end. A count of
    // 450 gives p = 0.25 and k = 81, so the cover starts at 435 and is 27 wide. The smaller the
    // count, the more of the bar shows from the left.
    if (const EngineResource* tex = ncls_ptr_get_b(&cover)) {
        const float p = ncls_label_gauge_fraction(source);
        const int32_t k = gutil_trunc_int((1.0f - p) * 108.0f);
        const uint8_t tint[4] = {15, 15, 15, colour[3]};
        draw_copy(&cover, 354 + k, 30, d.widget_depth, 108 - k, 6, tint, false, 0.0f, 0.0f,
                  (float)ncls_tex_width(tex), (float)ncls_tex_height(tex));
    }
    handle_release(&cover);
    handle_release(&sheet);
}

// ---------------------------------------------------------------------------------------------
// Dialog

void ncls_task1804_start(NclsTask* task) {
    auto* t = (NclsTask1804*)task;
    t->x = 128.0f, t->y = 92.0f, t->width = 224.0f, t->height = 88.0f;
    t->choice = 1;
    play_effect(6);
    NclsMsg1807::notify(task);
}

void ncls_task1804_input(NclsTask* task) {
    auto* t = (NclsTask1804*)task;
    if (ncls_task1100_get_phase(t) != kNclsOpen) return;
    const NclsIo& io = ncls_io();
    // A direction press returns at once, so a confirm in the same step is not read. Both buttons
    // swap 1 and 2, as two options need no separate up and down.
    if (io.button(12, 0) != 0 || io.button(14, 0) != 0) {
        if (t->choice == 1)
            t->choice = 2;
        else if (t->choice == 2)
            t->choice = 1;
        return;
    }
    if (io.button(16, 0) != 0) {
        close_self(task);
        play_effect(2);
        NclsMsg1808::notify(task);
        // The first option is reported here. The second is left to ncls_task1804_stop, which sends
        // NclsMsg1806 when the close hook runs.
        if (t->choice == 1) {
            NclsMessage m;
            ncls_msg1201_ctor(&m, task);
            ncls_send_msg1201(task, &m);
            ncls_msg1201_dtor(&m);
            NclsMsg1805::notify(task);
        }
        return;
    }
    if (io.button(17, 0) != 0) {
        // Cleared before closing, so that the close hook does not report the second option when
        // the cursor stood on it.
        t->choice = 0;
        close_self(task);
        play_effect(6);
        NclsMsg1808::notify(task);
    }
}

void ncls_task1804_stop(NclsTask* task) {
    if (((NclsTask1804*)task)->choice == 2) NclsMsg1806::notify(task);
}

// The dialog opens over the turn's die panel (6400).
constexpr int32_t kDialogDepth = 6390;

void ncls_task1804_draw(NclsTask1804* t, float factor) {
    const NclsData& d = ncls_data();
    const NclsIo& io = ncls_io();
    const uint8_t colour[4] = {255, 255, 255, alpha_from(factor)};
    const float x = t->x, y = t->y, w = t->width, h = t->height;
    // The box grows from its middle line: at factor 0.5 the top is 92 + 0.5 * 88 * 0.5 = 114 and
    // the height 44, so the centre stays at 136.
    io.box(0, gutil_trunc_int(x), gutil_trunc_int(y + (1.0f - factor) * h * 0.5f), kDialogDepth, gutil_trunc_int(w),
           gutil_trunc_int(factor * h), colour, 3);
    if (factor != 1.0f) return;
    const ScaledTraceBox box("question", x, y, w, h);
    // The second option's width places both lines, so they share one left edge.
    const int32_t tw = io.text_width(d.dialog_options[1], 0, 0, 0);
    const int32_t tx = gutil_trunc_int(x + (w - (float)tw) * 0.5f);
    io.text(tx, gutil_trunc_int(y + 12.0f), kDialogDepth, d.dialog_options[0], 0, 0, 0, colour);
    io.text(tx, gutil_trunc_int(y + 44.0f), kDialogDepth, d.dialog_options[1], 0, 0, 0, colour);
    // Choice 1 puts the cursor at y + 12 and choice 2 at y + 44, the rows of the two texts.
    if (t->choice == 1 || t->choice == 2)
        io.icon(tx, gutil_trunc_int(y + 12.0f + (float)(32 * t->choice - 32)), kDialogDepth, 100, d.cursor_colour, 3);
}

// ---------------------------------------------------------------------------------------------
// Button guides

void ncls_flag_byte_set(NclsTask1809* t, int32_t index) {
    if (guide_index_ok(index)) t->guide_flags[index] = 1;
}
void ncls_flag_byte_clear(NclsTask1809* t, int32_t index) {
    if (guide_index_ok(index)) t->guide_flags[index] = 0;
}
NclsTask1809* ncls_set_bool_a(NclsTask1809* t, bool shown) {
    t->shown = shown & 1;
    return t;
}

void ncls_task1809_step(NclsTask* task) {
    auto* t = (NclsTask1809*)task;
    ncls_task_step(task);
    int32_t sel = 6;
    for (int32_t k = 0; k < 6; k++)
        if (t->guide_flags[k] & 1) {
            sel = k;
            break;
        }
    // The closes repeat on every hidden step, so close must accept a child that is already
    // closing. was_hidden carries the hiding over to the first step after it.
    if (!(t->shown & 1)) {
        close_children(task);
        t->was_hidden = 1;
        return;
    }
    // The wanted strip may still be among the children on its way out. It is reopened, so that it
    // comes back at once instead of fading fully and being replaced.
    if (t->was_hidden & 1) {
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(task); i++) {
            auto* c = (NclsTask1810*)ncls_task_child_at(task, i);
            const int32_t k = ncls_task1810_index(c);
            if (guide_flag(t, k) && k == sel) {
                ncls_task1100_reopen(c);
                break;
            }
        }
    }
    t->was_hidden = 0;
    // Strips whose flag has dropped are closed on the way. Finding the selected one ends the step
    // even if it is still fading out; a fresh one then waits until it has left the children.
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(task); i++) {
        auto* c = (NclsTask1810*)ncls_task_child_at(task, i);
        const int32_t k = ncls_task1810_index(c);
        if (!guide_flag(t, k)) c->ops->close(c);
        if (k == sel) return;
    }
    // Reached when no child is the selected strip. If flag 1 is set while strip 3 is up and still
    // wanted, the loop above leaves strip 3 alone, and this closes it so that strip 1 can follow.
    close_children(task);
    // The new strip opens once the old ones have faded out, so that two guides' pieces are never
    // drawn over each other (a strip of index 6 draws nothing and does not wait).
    for (int32_t i = 0; i < (int32_t)ncls_task_child_count(task); i++)
        if ((uint32_t)ncls_task1810_index((NclsTask1810*)ncls_task_child_at(task, i)) < 6) return;
    NclsTask1810 p;
    ncls_task1810_ctor(&p, sel);
    ncls_spawn_task1810(task, &p);
    ncls_task1810_dtor(&p);
}

void ncls_task1810_ctor(NclsTask1810* t, int32_t guide_index) {
    ncls_task1100_ctor(t, "Task1810");
    t->ops = &kOps1810.task;
    t->guide_index = guide_index;
    t->type_id = kNclsType1810;
    for (bool& b : t->drawn) b = false;
    t->have_drawn = false;
}
void ncls_task1810_copy_ctor(NclsTask1810* t, const NclsTask1810* s) {
    ncls_task1100_copy_ctor(t, s);
    t->ops = &kOps1810.task;
    t->guide_index = s->guide_index;
    for (int32_t i = 0; i < kNclsGuidePieces; i++) t->drawn[i] = s->drawn[i];
    t->have_drawn = s->have_drawn;
}
void ncls_task1810_dtor(NclsTask1810* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1810(NclsTask* parent, const NclsTask1810* prototype) {
    return ncls_spawn<NclsTask1810, ncls_task1810_copy_ctor>(parent, prototype);
}
int32_t ncls_task1810_index(const NclsTask1810* t) { return t->guide_index; }

// With kept null, the conditions are read at each call. With kept and keep set, the results are
// also stored; with keep clear, the stored ones are drawn and the conditions are not read.
void ncls_guide_pieces_draw(const NclsGuidePiece* pieces, int32_t count, int32_t y, int32_t z, const uint8_t* colour,
                            bool* kept, bool keep) {
    RefHandle guide = ncls_request_by_key(gutil_registry, ncls_data().guide_picture, true);
    bool shown[kNclsGuidePieces] = {};
    // The whole row is settled before drawing, because a move key's place depends on which keys
    // after it are shown.
    for (int32_t i = 0; i < count && i < kNclsGuidePieces; i++) {
        shown[i] = kept && !keep ? kept[i] : piece_shown(pieces[i]);
        if (kept && keep) kept[i] = shown[i];
    }
    if (ncls_ptr_get(&guide))
        for (int32_t i = 0; i < count && i < kNclsGuidePieces; i++) {
            const NclsGuidePiece& p = pieces[i];
            if (!shown[i]) continue;
            // A shown move key takes the places of the hidden move keys after it, so that the shown
            // ones and their word stand side by side in one box; the first shown one takes its
            // cell's twin a row below, which closes the box's left end.
            int32_t x = p.x;
            float sy = p.sy;
            if (is_move_key(p)) {
                // A hidden key gives up the distance to the piece after it. Say the move keys
                // stand at 10, 30, 50 and 70 with the word at 90, and the last two are hidden: the
                // first two each shift by 20 + 20, to 50 and 70, and end up next to the word.
                for (int32_t j = i + 1; j + 1 < count && is_move_key(pieces[j]); j++)
                    if (!shown[j]) x += pieces[j + 1].x - pieces[j].x;
                bool first = true;
                for (int32_t j = i - 1; j >= 0 && is_move_key(pieces[j]); j--) first = first && !shown[j];
                if (first) sy += kNclsGuideRow;
            }
            draw_copy(&guide, x, y, z, p.sw, 20, colour, false, p.sx, sy, p.sw, p.sh);
        }
    handle_release(&guide);
}

void ncls_task1810_draw(NclsTask1810* t, float factor) {
    const NclsData& d = ncls_data();
    // The strip slides up as it fades in: y is 270 at factor 0, 260 at 0.5 and 250 at 1.
    const int32_t y = gutil_trunc_int(((factor * -20.0f) + 272.0f) + -2.0f);
    const uint8_t colour[4] = {255, 255, 255, alpha_from(factor)};
    const uint32_t index = (uint32_t)t->guide_index;
    // The unsigned cast sends negative indexes out here together with 6, which has no form.
    if (index > 5) return;
    const NclsGuideForm& form = d.guides[index];
    if (form.hidden_while_held && ncls_io().held(17, 0)) return;
    // The seats' list's rows glide in and out across the strip: it gives way while they cross it.
    if (ncls_list_rows_meet(y, y + 20)) return;
    // Closing, or giving way to the seats' list (which takes the keys a frame before the strip
    // closes), it keeps the pieces it drew.
    const bool closing = t->have_drawn && (t->state == kNclsClosing || ncls_list_rows_shown());
    ncls_guide_pieces_draw(form.pieces, std::min(form.count, (int32_t)kNclsGuidePieces), y, d.overlay_depth, colour,
                           t->drawn, !closing);
    // Set after the pieces have been chosen, since the early returns above leave drawn unfilled.
    // Until then the conditions are read even while closing, so that an empty set is not replayed.
    t->have_drawn = true;
}
