// The fading task base with its window transition, the fade layer (1101), the message window
// (1102), the icon (1107) and the caption, and the table of outside calls these and the sound
// tasks make.
#include <cstring>

#include "game/engine_c/parts/parts.h"
#include "game/app/sprite_draw.h"
#include "game/engine_b/engine_b.h"
#include "game/pad/gutil_pad.h"
#include "game/tasks/ncls_task.h"
#include "game/tasks/ncls_classes.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

namespace {

// The engine stands a scene's letters 8 pixels of the frame right of their pen; the board's texts
// stand where their layouts put them, their pen moved back by as much.
void draw_text(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step, int32_t fixed,
               const uint8_t* colour) {
    // The 8 is in frame pixels while x is in layout units, so it is divided by the scale and
    // rounded to the nearest unit: at a scale of 1.5, 5.33 + 0.5 is cut to 5. A scale that is not
    // above zero gives no shift, which keeps the division from a zero divisor.
    const int32_t shift = screen_scale_x > 0 ? (int32_t)(8.0f / screen_scale_x + 0.5f) : 0;
    engc_part_text_draw_mode3(x - shift, y, z, text, palette, step, fixed, colour);
}

// A text's width as its letters are laid (in fractions of a unit at a size other than 100 %, the
// sum cut once); at 100 % the whole-unit measure is the same.
int32_t text_width(const char* text, int32_t step, int32_t ignored, int32_t mode) {
    // Size step 0, a non-zero mode and a null text go to the whole-unit measure; the exact measure
    // below takes neither the mode nor the ignored argument, so those two count on this path
    // alone.
    if (step == 0 || mode != 0 || !text) return engc_part_text_width(text, step, ignored, mode);
    return (int32_t)engc_part_text_width0_exact(text, engc_part_size_percent(step));
}

// The entries are matched to the fields of NclsIo by position, so a new call must be added at the
// same place in both. The lambdas capture nothing, which lets them stand as plain function
// pointers; they fix the leading channel arguments at 0 and narrow ids to 16 bits, so a larger id
// would not survive the cast.
const NclsIo kGameIo = {
    engb_draw_scaled_sprite,
    engc_part_sprite_draw8,
    draw_text,
    text_width,
    gutil_pad_button_state_rep,
    [](int32_t id) { gutil_snd_bgm_prepare(0, (int16_t)id, 0); },
    [] { return gutil_snd_bgm_ready(0); },
    [](int32_t id, int32_t volume) { gutil_snd_bgm_play(0, (int16_t)id, (int16_t)volume, 0, -1); },
    [](int32_t volume, int32_t frames) { gutil_snd_bgm_set_volume(0, (int16_t)volume, 0, frames); },
    [] { gutil_snd_bgm_stop(0, false); },
    [] { return gutil_snd_bgm_is_playing(0); },
    [](int32_t id) { gutil_snd_chan_prepare(0, 0, (int16_t)id); },
    [] { return gutil_snd_chan_busy(0, 0); },
    [](int32_t id, int32_t volume) { gutil_snd_chan_play(0, 0, (int16_t)id, (int16_t)volume); },
    [](int32_t volume, int32_t frames) { gutil_snd_chan_set_volume(0, 0, (int16_t)volume, frames); },
    [] { gutil_snd_chan_stop(0, 0); },
    [] { return gutil_snd_chan_finished(0, 0); },
    [](int32_t id, int32_t volume) { gutil_snd_se_play(0, (int16_t)id, (int16_t)volume, volume, 0); },
    engc_part_draw_icon,
    gutil_pad_held,
    engc_part_draw_mark_a,
    engc_part_draw_mark_b,
    engb_draw_scaled_sprite_d,
    [] { return (int32_t)plt_rand(); },
};
// Drawing, pad and sound calls go through this pointer, so swapping the table redirects them
// together. It starts at the game's table and ncls_io_set keeps it from becoming null, which is
// why ncls_io and the draw code use it without a test.
const NclsIo* g_io = &kGameIo;

}  // namespace

// Null puts the game's own table back. The pointer itself is kept and the table is not copied, so
// a table passed in must live for as long as it is set.
void ncls_io_set(const NclsIo* io) { g_io = io ? io : &kGameIo; }
const NclsIo& ncls_io() { return *g_io; }

// ---------------------------------------------------------------------------------------------
// 1100

const NclsTask1100Ops ncls_task1100_ops_base = {
    {
        [](NclsTask* t) { ncls_task1100_dtor(fading(t)); },
        [](NclsTask* t) {
            // This slot destroys the task and then gives back its memory, while the slot before it
            // destroys only. It therefore suits tasks whose memory plt_operator_delete can take,
            // not ones standing inside another object or on the stack.
            ncls_task1100_dtor(fading(t));
            plt_operator_delete(t);
        },
        task1100_step,
        ncls_task_find_active,
        ncls_task_nop,
        ncls_task_start,
        ncls_task_terminate,
        ncls_task1100_begin_open,
        ncls_task1100_stop,
        ncls_task_no_message,
        ncls_task_attach_child,
        ncls_task_attach_child_at,
        ncls_task1100_request_close,
    },
    ncls_task1100_step_transition,
    ncls_task_nop,
    ncls_task_nop,
    ncls_task_nop,
    ncls_task_nop,
    ncls_task_nop,
};

// Derived constructors call this first and then put in their own ops, type_id and, where wanted,
// duration; the other way round their values would be overwritten here. The task starts idle, and
// the transition step does nothing until ncls_task1100_begin_open has run.
void ncls_task1100_ctor(NclsTask1100* t, const char* name) {
    ncls_task_base_ctor(t, name, false, true);
    t->ops = &ncls_task1100_ops_base.task;
    t->duration = 15;
    t->counter = 0;
    t->x = t->y = t->width = t->height = 0.0f;
    t->close_requested = 0;
    t->state = kNclsIdle;
    t->type_id = kNclsType1100;
}

// State and counter are taken over too, so a copy of a task halfway through its transition goes on
// from the same point. The ops are the source's; derived copy constructors set their own class
// table after this call.
void ncls_task1100_copy_ctor(NclsTask1100* t, const NclsTask1100* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = source->ops;
    t->duration = source->duration;
    t->counter = source->counter;
    t->x = source->x, t->y = source->y, t->width = source->width, t->height = source->height;
    t->close_requested = source->close_requested;
    t->state = source->state;
}

void ncls_task1100_dtor(NclsTask1100* t) { ncls_task_dtor(t); }

// The duration is counted in steps and must be at least 1: the progress functions divide by it,
// and the transition step tests for zero after it has already taken one off the counter.
NclsTask1100* ncls_task1100_set_duration(NclsTask1100* t, int32_t duration) {
    t->duration = duration;
    return t;
}
int32_t ncls_task1100_get_phase(const NclsTask1100* t) { return t->state; }

// The counter runs down from duration, so progress runs up: with a duration of 15 the first
// opening step gives 0 and the last, at counter 1, gives 14/15. The full 1.0 comes from the open
// hooks.
float ncls_task1100_opening_progress(const NclsTask1100* t) {
    return (float)(t->duration - t->counter) / (float)t->duration;
}
// Here the counter is the progress itself, falling from 15/15 on the first closing step to 1/15 on
// the last.
float ncls_task1100_closing_progress(const NclsTask1100* t) { return (float)t->counter / (float)t->duration; }

// State and counter are set before on_open, so the hook finds the transition ready to run. The
// counter is loaded from duration here, so a duration set before the start is the one the opening
// uses.
void ncls_task1100_begin_open(NclsTask* t) {
    NclsTask1100* f = fading(t);
    if (f->close_requested) ncls_finish(t);
    f->state = kNclsOpening;
    f->counter = f->duration;
    ncls_task1100_ops(t)->on_open(t);
}

// The on_close hook runs first and can still see which state the task was stopped in; afterwards
// idle keeps the transition step from drawing.
void ncls_task1100_stop(NclsTask* t) {
    ncls_task1100_ops(t)->on_close(t);
    fading(t)->state = kNclsIdle;
}

// One call is one step. With a duration of 15 the opening hook runs 15 times, and on the fifteenth
// the open hook follows in the same call. Closing then also takes 15 calls, starting with the call
// after the one that noticed the request.
void ncls_task1100_step_transition(NclsTask* t) {
    NclsTask1100* f = fading(t);
    const NclsTask1100Ops* o = ncls_task1100_ops(t);
    switch (f->state) {
    case kNclsOpening:
        o->opening(t);
        // The hook runs before the count goes down, so it sees counter values from duration to 1
        // and not 0.
        if (--f->counter != 0) return;
        f->state = kNclsOpen;
        [[fallthrough]];
    case kNclsOpen:
        o->open(t);
        // This is the one place a close request is acted on, so a request made while opening waits
        // until the opening has run out. The test stands after the open hook so that a request the
        // hook itself makes takes effect in the same step. The duration is read afresh, which lets
        // the closing have a length of its own.
        if (f->close_requested) {
            f->state = kNclsClosing;
            f->counter = f->duration;
        }
        return;
    case kNclsClosing:
        o->closing(t);
        if (--f->counter == 0) ncls_finish(t);
        return;
    default:
        return;
    }
}

// Turns a closing task round at the point it has reached, without calling on_open again. A task in
// another state only loses its close request.
void ncls_task1100_reopen(NclsTask* t) {
    NclsTask1100* f = fading(t);
    f->close_requested = 0;
    if (f->state != kNclsClosing) return;
    f->state = kNclsOpening;
    // The count is mirrored so that progress does not jump: with a duration of 15 and 6 steps left
    // to close, progress is 6/15; the counter becomes 9 and the opening progress is (15 - 9)/15,
    // the same.
    f->counter = f->duration - f->counter;
    // A closing that has not yet taken a step mirrors to 0. The opening case would take that to -1
    // and miss its end, so the task goes straight to open.
    if (f->counter == 0) f->state = kNclsOpen;
}

// Raises a flag and nothing more; the transition step starts the closing when the task is open.
void ncls_task1100_request_close(NclsTask* t) {
    if (!fading(t)->close_requested) fading(t)->close_requested = 1;
}

// Presses count only while the task stands open, so one made during the opening or closing is
// ignored and not remembered.
void ncls_close_on_buttons(NclsTask* t) {
    if (fading(t)->state != kNclsOpen) return;
    if (g_io->button(16, ncls_return_zero()) || g_io->button(17, ncls_return_zero())) close_self(t);
}

// Ends the task directly, with no closing transition. A count of 3 is lowered by three calls and
// the fourth finishes; a count of zero or less finishes on the first call.
void ncls_countdown_notify(NclsTask* t, int32_t* count) {
    if (*count <= 0)
        ncls_finish(t);
    else
        --*count;
}

// ---------------------------------------------------------------------------------------------
// 1101

namespace {

// The layer is still drawn in full on the step its hold runs out, since the state changes after
// this hook has returned.
void task1101_open(NclsTask* t) {
    auto* f = (NclsTask1101*)t;
    if (hold_runs_out(&f->hold)) close_self(t);
    ncls_task1101_draw(f, 1.0f);
}
using Hooks1101 = Hooks<NclsTask1101, ncls_task1101_draw>;
const NclsTask1100Ops kOps1101 =
    class_ops<NclsTask1101, ncls_task1101_dtor>(Hooks1101::opening, task1101_open, Hooks1101::closing);

}  // namespace

// Three bytes of colour are copied, so the caller's array need not outlive the call; the fourth,
// the alpha, is worked out at each draw.
void ncls_task1101_ctor(NclsTask1101* t, const uint8_t* colour, int32_t depth, bool fade_in, float strength,
                        int32_t hold) {
    ncls_task1100_ctor(t, "Task1101");
    t->ops = &kOps1101.task;
    t->depth = depth;
    t->fade_in = fade_in;
    t->strength = strength;
    t->hold = hold;
    t->type_id = kNclsType1101;
    // Replaces the 15 steps set by the base constructor, so it has to come after that call.
    t->duration = 30;
    memcpy(t->colour, colour, 3);
}

void ncls_task1101_copy_ctor(NclsTask1101* t, const NclsTask1101* source) {
    ncls_task1100_copy_ctor(t, source);
    t->ops = &kOps1101.task;
    t->depth = source->depth;
    t->fade_in = source->fade_in;
    t->strength = source->strength;
    memcpy(t->colour, source->colour, 3);
    t->hold = source->hold;
}

void ncls_task1101_dtor(NclsTask1101* t) { ncls_task1100_dtor(t); }

void ncls_task1101_draw(NclsTask1101* t, float progress) {
    const float a = t->strength * progress;
    // With fade_in the layer grows denser as progress rises, otherwise it starts opaque and
    // clears; closing runs either one back. At strength 0.5 and full progress both end at 127.
    // Strength times progress must stay within 0 to 1, as a value outside 0 to 255 would wrap in
    // the byte.
    const float value = t->fade_in ? a * 255.0f : (1.0f - a) * 255.0f;
    const uint8_t colour[4] = {t->colour[0], t->colour[1], t->colour[2], (uint8_t)(int32_t)value};
    // The whole texture is stretched over 480 by 272 from the origin, whatever its own size, so
    // the position passed in is not used.
    draw_picture(ncls_data().fade_image, 0, 0, t->depth, colour,
                 [](const EngineResource* tex, int32_t, int32_t, int32_t z, const RefHandle* copy, const uint8_t* c) {
                     g_io->sprite(0, 0, z, 480, 272, copy, c, false, 1, 0.0f, 0.0f, (float)ncls_tex_width(tex),
                                  (float)ncls_tex_height(tex));
                 });
}

NclsTask* ncls_spawn_task1101(NclsTask* parent, const NclsTask1101* prototype) {
    return ncls_spawn<NclsTask1101, ncls_task1101_copy_ctor>(parent, prototype);
}

// ---------------------------------------------------------------------------------------------
// 1102

namespace {

// A zeroed copy of the text with one spare zero byte, from the task heap; null when absent or
// when the heap has no room (the line is then absent).
char* own_text(const char* text) {
    if (!text) return nullptr;
    const size_t n = strlen(text);
    // For "OK" this is 4 bytes: two letters, their terminator and the spare zero. The block
    // belongs to the task and ncls_task1102_dtor returns it to the same heap.
    auto* b = (char*)ncls_heap_alloc(&ncls_task_heap, n + 2, 8);
    if (!b) return nullptr;
    memset(b, 0, n + 2);
    memcpy(b, text, n + 1);
    return b;
}

void task1102_open(NclsTask* t) {
    auto* w = (NclsTask1102*)t;
    ncls_task1102_draw(w, 1.0f);
    if (hold_runs_out(&w->hold)) close_self(t);
}
using Hooks1102 = Hooks<NclsTask1102, ncls_task1102_draw>;
// The box is measured in on_open, when the task is started, and not in the constructor. Until then
// the width and height are the zeros of the base constructor, so a draw before the start has no
// proper box.
const NclsTask1100Ops kOps1102 = [] {
    NclsTask1100Ops o = class_ops<NclsTask1102, ncls_task1102_dtor>(Hooks1102::opening, task1102_open,
                                                                    Hooks1102::closing);
    o.on_open = ncls_task1102_layout;
    return o;
}();

// Shared by both constructors and meant for a task just built by ncls_task1100_ctor. It overwrites
// the text pointers without freeing them, so calling it on a task already in use would leak its
// lines.
void set_fields_1102(NclsTask1102* t, int32_t hold, int32_t x, int32_t y, int32_t depth, uint32_t anchor,
                     bool compact, uint8_t visible, bool activatable, const char* const text[3]) {
    t->ops = &kOps1102.task;
    t->hold = hold;
    t->px = x;
    t->py = y;
    t->depth = depth;
    t->inset_x = t->inset_y = 0;
    t->anchor = anchor;
    t->compact = compact;
    t->visible = visible;
    t->type_id = kNclsType1102;
    t->activatable = activatable;
    for (int i = 0; i < 3; i++) t->text[i] = nullptr;
    for (int i = 0; i < 3; i++) t->text[i] = own_text(text[i]);
}

}  // namespace

const NclsTask1100Ops* ncls_task1102_class_ops() { return &kOps1102; }

void ncls_task1102_ctor(NclsTask1102* t, int32_t hold, const char* text1, const char* text2, const char* text3,
                        int32_t x, int32_t y, int32_t depth, bool compact, uint32_t anchor, bool activatable) {
    ncls_task1100_ctor(t, "Task1102");
    const char* const text[3] = {text1, text2, text3};
    set_fields_1102(t, hold, x, y, depth, anchor, compact, 1, activatable, text);
}

// Each copy gets its own text blocks, so prototype and copy can be destroyed in either order. The
// copy starts idle with the default duration, and its layout is measured when it is started.
void ncls_task1102_copy_ctor(NclsTask1102* t, const NclsTask1102* source) {
    // A fresh transition: the source's duration, box size and insets are not taken over.
    ncls_task1100_ctor(t, source->name);
    set_fields_1102(t, source->hold, source->px, source->py, source->depth, source->anchor, source->compact,
                    source->visible, source->activatable, source->text);
}

// The lines are freed while the task is still whole, before the base destructor; null entries, for
// lines absent or not allocated, are passed over.
void ncls_task1102_dtor(NclsTask1102* t) {
    for (char* s : t->text)
        if (s) ncls_heap_free(&ncls_task_heap, s);
    ncls_task1100_dtor(t);
}

// The box is the widest line's measure and 6 units either side of it.
void ncls_task1102_layout(NclsTask* task) {
    auto* t = (NclsTask1102*)task;
    t->width = 0.0f;
    for (const char* s : t->text) {
        if (!s) continue;
        const float w = (float)g_io->text_width(s, 0, 0, 0);
        if (w > t->width) t->width = w;
    }
    // The 12 is inset_x on both sides; the draw takes it off again to get the widest line back, so
    // the two figures must change together.
    t->width += 12.0f;
    // The last line present decides the count: a third line without a second still counts as
    // three, keeping room for the gap.
    const int lines = t->text[2] ? 3 : t->text[1] ? 2 : 1;
    // Indexed by the line count, which is at least 1, so the first entry only fills the place.
    // Each further line adds 22 units.
    static constexpr float kCompactHeight[4] = {0.0f, 30.0f, 52.0f, 74.0f};
    if (t->compact) {
        t->inset_y = 0;
        t->height = kCompactHeight[lines];
    } else {
        t->height = 74.0f;
        // The full box keeps its height of 74 and moves the lines down to stand in its middle: one
        // line is inset by 22, two by 11 and three by 0.
        t->inset_y = (3 - lines) * 11;
    }
    t->inset_x = 6;
}

// Opening, the box grows from its middle line over the first two fifths of the transition, and
// once it has stood grown its lines fade in at their places over the second half; closing runs the
// same way back.
void ncls_task1102_draw(NclsTask1102* t, float progress) {
    // A hidden window skips the drawing alone; its transition and hold go on as usual in the
    // hooks.
    if (!t->visible) return;
    constexpr float kGrown = 0.4f, kLit = 0.5f;
    // At progress 0.2 the box has half its height and no text. From 0.4 to 0.5 it stands full and
    // empty, and at 0.75 the lines are half lit.
    const float grown = progress >= kGrown ? 1.0f : progress / kGrown;
    const float lit = progress <= kLit ? 0.0f : (progress - kLit) / (1.0f - kLit);
    const uint8_t colour[4] = {255, 255, 255, (uint8_t)(progress > 0.0f ? 255 : 0)};
    const float x = (float)t->px, y = (float)t->py, w = t->width, h = t->height;
    // Bit 1 puts the left edge at px, bit 2 the right edge, and neither centres the box on it; bit
    // 1 wins when both are set.
    const int32_t left = t->anchor & 1 ? t->px : t->anchor & 2 ? (int32_t)(x - w) : (int32_t)(x - w * 0.5f);
    // Bit 4 puts the full box's top edge at py, bit 8 its bottom edge, otherwise its middle. The
    // top moves so that the middle line stays still: with bit 4, py 100 and height 74, half grown
    // gives a top of 118 and a height of 37, around the same 137 as the full box.
    const int32_t top = t->anchor & 4   ? (int32_t)(y + (1.0f - grown) * h * 0.5f)
                        : t->anchor & 8 ? (int32_t)(y - h + (1.0f - grown) * h * 0.5f)
                                        : (int32_t)(y - grown * h * 0.5f);
    const int32_t tall = (int32_t)(grown * h);
    const ScaledTraceBox box("popup", (float)left, (float)top, (float)(int32_t)w, (float)tall);
    g_io->box(0, left, top, t->depth, (int32_t)w, tall, colour, 3);
    // Past this point the box is fully grown, so the lines are placed from its final top and do
    // not move while they fade in.
    if (lit <= 0.0f) return;
    const uint8_t ink[4] = {255, 255, 255, alpha_of(lit)};
    // Each line centred under the widest, whose measure the box is.
    const float widest = w - 12.0f;
    for (int i = 0; i < 3; i++) {
        if (!t->text[i]) continue;
        // With a widest line of 100, a line of 60 is moved in by 20.
        const int32_t in = (int32_t)((widest - (float)g_io->text_width(t->text[i], 0, 0, 0)) * 0.5f);
        // The row comes from the index and not from a count of lines drawn, so an absent middle
        // line leaves its 24 units empty.
        g_io->text(left + t->inset_x + in, top + t->inset_y + 24 * i, t->depth, t->text[i], 0, 0, 0, ink);
    }
}

NclsTask* ncls_spawn_task1102(NclsTask* parent, const NclsTask1102* prototype) {
    return ncls_spawn<NclsTask1102, ncls_task1102_copy_ctor>(parent, prototype);
}

// ---------------------------------------------------------------------------------------------
// 1107

namespace {

void task1107_open(NclsTask* t) {
    auto* i = (NclsTask1107*)t;
    ncls_task1107_draw(i, 1.0f);
    if (hold_runs_out(&i->hold)) close_self(t);
}
using Hooks1107 = Hooks<NclsTask1107, ncls_task1107_draw>;
const NclsTask1100Ops kOps1107 = [] {
    NclsTask1100Ops o =
        class_ops<NclsTask1107, ncls_task1107_dtor>(Hooks1107::opening, task1107_open, Hooks1107::closing);
    // Replaces the base's plain close request so that the closing length is put in when the icon
    // is closed through its table.
    o.task.close = ncls_task1107_close;
    return o;
}();

}  // namespace

// The image record is kept by pointer and read at every draw, so it must outlive the task and its
// copies. The opening length becomes the duration at once, while the closing length waits for
// ncls_task1107_close.
void ncls_task1107_ctor(NclsTask1107* t, const NclsKeyRecord* image, int32_t hold, int32_t x, int32_t y,
                        int32_t depth, int32_t open_duration, int32_t close_duration, uint32_t extra) {
    ncls_task1100_ctor(t, "Task1107");
    t->ops = &kOps1107.task;
    t->image = image;
    t->hold = hold;
    t->px = x;
    t->py = y;
    t->depth = depth;
    t->extra = extra;
    t->open_duration = open_duration;
    t->close_duration = close_duration;
    t->type_id = kNclsType1107;
    ncls_task1100_set_duration(t, open_duration);
}

void ncls_task1107_copy_ctor(NclsTask1107* t, const NclsTask1107* source) {
    ncls_task1100_copy_ctor(t, source);
    t->ops = &kOps1107.task;
    t->image = source->image;
    t->hold = source->hold;
    t->px = source->px;
    t->py = source->py;
    t->depth = source->depth;
    t->extra = source->extra;
    t->open_duration = source->open_duration;
    t->close_duration = source->close_duration;
}

void ncls_task1107_dtor(NclsTask1107* t) { ncls_task1100_dtor(t); }

// The duration is changed before the request is raised, because the transition step loads the
// counter from it when it leaves the open state. An icon with an opening of 10 and a closing of
// 30, closed while open, fades out over 30 steps.
void ncls_task1107_close(NclsTask* t) {
    auto* i = (NclsTask1107*)t;
    ncls_task1100_set_duration(i, i->close_duration);
    ncls_task1100_request_close(t);
}

void ncls_task1107_draw(NclsTask1107* t, float progress) {
    const uint8_t colour[4] = {255, 255, 255, alpha_of(progress)};
    draw_picture(t->image, t->px, t->py, t->depth, colour,
                 [](const EngineResource* tex, int32_t x, int32_t y, int32_t z, const RefHandle* copy,
                    const uint8_t* c) {
                     const int32_t w = (int32_t)ncls_tex_width(tex), h = (int32_t)ncls_tex_height(tex);
                     // The icon is drawn at a quarter of its texture's size with px and py at its
                     // middle: a texture 64 wide is drawn 16 wide, starting 8 left of x.
                     g_io->sprite(x - ((w / 2) >> 2), y - ((h / 2) >> 2), z, w / 4, h / 4, copy, c, false, 1, 0.0f,
                                  0.0f, (float)(w / 4), (float)(h / 4));
                 });
}

NclsTask* ncls_spawn_task1107(NclsTask* parent, const NclsTask1107* prototype) {
    return ncls_spawn<NclsTask1107, ncls_task1107_copy_ctor>(parent, prototype);
}

// ---------------------------------------------------------------------------------------------
// Caption

namespace {

using HooksCaption = Hooks<NclsCaptionTask, ncls_label_draw>;
// The open state needs no function of its own here, as ncls_label_draw runs the hold itself.
const NclsTask1100Ops kOpsCaption = class_ops<NclsCaptionTask, ncls_caption_dtor>(
    HooksCaption::opening, HooksCaption::open, HooksCaption::closing);

}  // namespace

// Unlike the message window, the caption keeps the text pointer as given, so the string must
// outlive the task and its copies. The place goes into the base's x and y, and the duration stays
// at the base's 15 steps.
void ncls_caption_ctor(NclsCaptionTask* t, const char* name, int32_t type_id, const char* text, float x, float y,
                       int32_t hold, int32_t depth) {
    ncls_task1100_ctor(t, name);
    t->ops = &kOpsCaption.task;
    t->type_id = type_id;
    t->x = x;
    t->y = y;
    t->text = text;
    t->hold = hold;
    t->depth = depth;
}

// The place is not named here because the base copy brings x and y over. The text is shared with
// the source, so the destructor has nothing to free.
void ncls_caption_copy_ctor(NclsCaptionTask* t, const NclsCaptionTask* source) {
    ncls_task1100_copy_ctor(t, source);
    t->ops = &kOpsCaption.task;
    t->text = source->text;
    t->hold = source->hold;
    t->depth = source->depth;
}

void ncls_caption_dtor(NclsCaptionTask* t) { ncls_task1100_dtor(t); }

void ncls_label_draw(NclsCaptionTask* t, float progress) {
    const uint8_t colour[4] = {255, 255, 255, alpha_of(progress)};
    const int32_t w = g_io->text_width(t->text, 0, 0, 0);
    // The text is centred on x with the half width cut to a whole unit, so a width of 61 starts 30
    // left of it; y is passed on without centring.
    g_io->text((int32_t)(t->x - (float)(w / 2)), (int32_t)t->y, t->depth, t->text, 0, 0, 0, colour);
    // Every hook draws, so the hold runs in every state.
    if (hold_runs_out(&t->hold)) close_self(t);
}

NclsTask* ncls_spawn_caption(NclsTask* parent, const NclsCaptionTask* prototype) {
    return ncls_spawn<NclsCaptionTask, ncls_caption_copy_ctor>(parent, prototype);
}
