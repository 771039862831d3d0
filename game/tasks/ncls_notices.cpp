// The match's notices: a counter lost (1920 with its announcement 1921, the banner 1922, the
// caption 1111 and the seat label 1923), a counter gained (1924), a value's icon (1927) and a seat
// leaving play (1925 with its piece panel 1926). Each brings its part of the view bank up to date
// when it is removed, so the board changes only after the notice has played.
#include <cstring>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_match.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

using namespace ncls_detail;

namespace {

// Truncates, so 0.5 gives 127. Callers narrow the result to a byte, so opacity has to stay within
// 0 to 1: 1.1 would give 280 and wrap to 24.
int32_t alpha(float opacity) { return gutil_trunc_int(opacity * 255.0f); }

// Draws a picture of the game data once it is ready, white at the opacity.
void draw_key(const NclsKeyRecord* key, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, float opacity, float sx,
              float sy, float sw, float sh) {
    with_picture(key, true, [&](const EngineResource*, const RefHandle* copy) {
        const uint8_t c[4] = {255, 255, 255, (uint8_t)alpha(opacity)};
        // w and h are the size on screen, sw and sh the part of the picture used, so differing
        // pairs scale: the 1926 panel draws 64 by 128 at 20 by 40.
        ncls_io().sprite(x, y, z, w, h, copy, c, false, 1, sx, sy, sw, sh);
    });
}

// Goes from the seat to its cell number in the slot table and from there to the map's cell; view
// is passed on to the table. The draw functions check for null and draw nothing that frame.
const NclsCursorCell* seat_cell(int32_t seat, bool view) {
    if (!ncls_slot_table || !ncls_g_cursor_map) return nullptr;
    return ncls_cursor_map_cell(ncls_g_cursor_map, (int32_t)ncls_slot_table_get_cell(ncls_slot_table, seat, view));
}

float ratio(int32_t a, int32_t b) { return (float)a / (float)b; }

// The shown phase's hold: closes the panel on the frame it runs out.
void count_hold(NclsTask* t, int32_t* hold) {
    // The count is tested before it is lowered: a hold of 30 closes on the 30th call and then runs
    // below zero, so the close is not repeated. A hold still at 0 would miss the test, which is
    // why on_open has to load it first.
    if ((*hold)-- == 1) close_self(t);
}

template <typename T>
void fading_copy(T* t, const T* source) {
    // The order matters. memcpy brings the class's own fields such as seat and hold, but also list
    // links that belong to the source; the base copy then sets up the base part anew, and the
    // class's ops go in last so that they stand whatever the base copy wrote.
    memcpy((void*)t, (const void*)source, sizeof(T));
    ncls_task1100_copy_ctor(t, source);
    t->ops = source->ops;
}

// ---------------------------------------------------------------------------------------------
// 1922, 1923

void draw_1922(NclsTask1922* t, float opacity) {
    (void)t;
    draw_key(ncls_data().banner, 0, 72, 6380, 480, 128, opacity, 0, 0, 480, 128);
}
// The three functions draw the opening, shown and closing phases. The banner opens at full opacity
// and fades just while closing, as counter runs down. on_open loads 90 shown frames.
const NclsTask1100Ops kOps1922 = [] {
    NclsTask1100Ops o = class_ops<NclsTask1922, ncls_task1922_dtor>(
        [](NclsTask* t) { draw_1922((NclsTask1922*)t, 1.0f); },
        [](NclsTask* t) {
            draw_1922((NclsTask1922*)t, 1.0f);
            count_hold(t, &((NclsTask1922*)t)->hold);
        },
        [](NclsTask* t) { draw_1922((NclsTask1922*)t, ratio(fading(t)->counter, fading(t)->duration)); });
    o.on_open = [](NclsTask* t) { ((NclsTask1922*)t)->hold = 90; };
    return o;
}();

// With a duration of 20, the opening goes from counter 20, drop 16 and opacity 0, through counter
// 10, drop 8 and opacity 0.5, to drop 0 at full opacity. Nothing is committed at the close; the
// 1920 that holds the label does that.
const NclsTask1100Ops kOps1923 = [] {
    NclsTask1100Ops o = class_ops<NclsTask1923, ncls_task1923_dtor>(
        [](NclsTask* t) {
            const NclsTask1100* f = fading(t);
            ncls_task1923_draw((NclsTask1923*)t, gutil_trunc_int(ratio(f->counter, f->duration) * 8.0f * 2.0f),
                               ratio(f->duration - f->counter, f->duration));
        },
        [](NclsTask* t) {
            ncls_task1923_draw((NclsTask1923*)t, 0, 1.0f);
            count_hold(t, &((NclsTask1923*)t)->hold);
        },
        [](NclsTask* t) {
            ncls_task1923_draw((NclsTask1923*)t, 0, ratio(fading(t)->counter, fading(t)->duration));
        });
    o.on_open = [](NclsTask* t) { ((NclsTask1923*)t)->hold = 30; };
    return o;
}();

// ---------------------------------------------------------------------------------------------
// 1920, 1921

const NclsTaskOps kOps1921 = task_ops<NclsTask1921, ncls_task1921_dtor>(
    [](NclsTask* t) {
        // The 1101 sits directly under t, beside the sequence and not in it, so that it lasts
        // through the announcement; ncls_task1921_step closes it after LossSequence is gone.
        spawn_built<NclsTask1101, ncls_spawn_task1101, ncls_task1101_dtor>(
            t, [](NclsTask1101* p) { ncls_task1101_ctor_b(p, 6380, true, 0, 0.7f); });
        NclsBasicTask s1, s2;
        NclsTask g2;
        ncls_basic_task_ctor(&s1, "LossSequence", false, true);
        spawn_built<NclsTask1109, ncls_spawn_task1109, ncls_task1109_dtor>(
            &s1, [](NclsTask1109* p) { ncls_task1109_ctor(p, 1, 106, true); });
        spawn_built<NclsTask1106, ncls_spawn_task1106, ncls_task1106_dtor>(
            &s1, [](NclsTask1106* p) { ncls_task1106_ctor(p, 60); });
        ncls_plain_task_ctor(&g2, "LossGroup");
        ncls_basic_task_ctor(&s2, "LossBanner", false, true);
        spawn_built<NclsTask1922, ncls_spawn_task1922, ncls_task1922_dtor>(&s2, ncls_task1922_ctor);
        NclsTask1111 caption;
        ncls_task1111_ctor(&caption, ncls_data().counter_loss_caption, 120, 6380);
        ncls_task1100_set_position(&caption, 240, 120);
        ncls_spawn_task1111(&s2, &caption);
        // s2 must have the banner and caption before it is copied into g2, and g2 its sound before
        // it is copied into s1, because each copy takes over the children present at that moment.
        ncls_spawn_basic_task(&g2, &s2);
        spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(
            &g2, [](NclsTask1110* p) { ncls_task1110_ctor(p, 1, 106, 128, 0, 0, true); });
        ncls_spawn_plain_task(&s1, &g2);
        ncls_spawn_basic_task(t, &s1);
        ncls_task1111_dtor(&caption);
        ncls_basic_task_dtor(&s2);
        ncls_task_dtor(&g2);
        ncls_basic_task_dtor(&s1);
    },
    ncls_task_no_message, ncls_task1921_step);

// ---------------------------------------------------------------------------------------------
// 1924, 1927

const NclsTask1100Ops kOps1924 = [] {
    NclsTask1100Ops o = class_ops<NclsTask1924, ncls_task1924_dtor>(
        [](NclsTask* t) {
            const NclsTask1100* f = fading(t);
            ncls_task1924_draw((NclsTask1924*)t, gutil_trunc_int(ratio(f->counter, f->duration) * 8.0f * 2.0f),
                               ratio(f->duration - f->counter, f->duration));
        },
        [](NclsTask* t) {
            ncls_task1924_draw((NclsTask1924*)t, 0, 1.0f);
            count_hold(t, &((NclsTask1924*)t)->hold);
        },
        [](NclsTask* t) {
            ncls_task1924_draw((NclsTask1924*)t, 0, ratio(fading(t)->counter, fading(t)->duration));
        });
    o.on_open = [](NclsTask* t) {
        ((NclsTask1924*)t)->hold = 30;
        play_effect(9);
    };
    // A 1924 stands alone, so it commits the seat's counter itself, where 1923 leaves that to the
    // on_stop of 1920.
    o.on_close = [](NclsTask* t) {
        if (ncls_slot_table) ncls_slot_copy_counter(ncls_slot_table, ((NclsTask1924*)t)->seat);
    };
    return o;
}();

const NclsTask1100Ops kOps1927 = [] {
    NclsTask1100Ops o = class_ops<NclsTask1927, ncls_task1927_dtor>(
        [](NclsTask* task) {
            auto* t = (NclsTask1927*)task;
            // p grows from 0 to 1 and serves as both opacity and width, so the icon fades in while
            // widening. The slide starts at scale times 4 pixels and shrinks to 0.
            const float p = ratio(t->duration - t->counter, t->duration);
            ncls_task1927_draw(t, gutil_trunc_int(ratio(t->counter, t->duration) * (t->scale * 4.0f)), p, p);
        },
        [](NclsTask* t) {
            ncls_task1927_draw((NclsTask1927*)t, 0, 1.0f, 1.0f);
            count_hold(t, &((NclsTask1927*)t)->hold);
        },
        [](NclsTask* t) {
            ncls_task1927_draw((NclsTask1927*)t, 0, ratio(fading(t)->counter, fading(t)->duration), 1.0f);
        });
    o.on_open = [](NclsTask* t) { ((NclsTask1927*)t)->hold = 45; };
    o.on_close = [](NclsTask* task) {
        auto* t = (NclsTask1927*)task;
        // The banks are not copied for an unflagged panel of the current seat with value 5. With
        // flag set, as ncls_value_gain does for that seat, the copy does not depend on the value.
        if (!t->flag && ncls_current_seat == t->seat && t->value == 5) return;
        if (ncls_slot_table) ncls_slot_table_copy_banks(ncls_slot_table);
    };
    return o;
}();

// ---------------------------------------------------------------------------------------------
// 1925, 1926

const NclsTask1100Ops kOps1926 = [] {
    // The shown phase asks to close on its first frame, so the panel needs no hold: its time on
    // screen comes from the opening and closing phases. That frame is still drawn, to leave no gap
    // before the fade.
    NclsTask1100Ops o = class_ops<NclsTask1926, ncls_task1926_dtor>(
        [](NclsTask* t) { ncls_task1926_draw((NclsTask1926*)t, 1.0f); },
        [](NclsTask* t) {
            close_self(t);
            ncls_task1926_draw((NclsTask1926*)t, 1.0f);
        },
        [](NclsTask* t) { ncls_task1926_draw((NclsTask1926*)t, ratio(fading(t)->counter, fading(t)->duration)); });
    o.on_close = [](NclsTask* t) {
        if (ncls_slot_table) ncls_slot_copy_word(ncls_slot_table, ((NclsTask1926*)t)->seat);
    };
    return o;
}();

// Takes the sequence table and replaces the start, stop and destroy entries; the rest stay as they
// are there. This runs during static initialisation, so ncls_task_seq_ops must already hold its
// entries by then.
NclsTaskOps basic_ops(void (*on_start)(NclsTask*), void (*on_stop)(NclsTask*), void (*destroy)(NclsTask*),
                      void (*destroy_and_delete)(NclsTask*)) {
    NclsTaskOps o = ncls_task_seq_ops;
    o.on_start = on_start;
    o.on_stop = on_stop;
    o.destroy = destroy;
    o.destroy_and_delete = destroy_and_delete;
    return o;
}

}  // namespace

// The 1921 announcement goes in before the label group, so the sequence reaches the label after
// it. on_stop commits the counter for the whole chain, not for one of its panels.
const NclsTaskOps ncls_task1920_ops = basic_ops(
    [](NclsTask* t) {
        spawn_child<NclsTask1921, ncls_task1921_ctor, ncls_spawn_task1921, ncls_task1921_dtor>(t);
        NclsTask group;
        ncls_plain_task_ctor(&group, "LossLabel");
        spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(
            &group, [](NclsTask1110* p) { ncls_task1110_ctor(p, 2, 25, 128, 0, 0, true); });
        const int32_t seat = ((NclsTask1920*)t)->seat;
        spawn_built<NclsTask1923, ncls_spawn_task1923, ncls_task1923_dtor>(
            &group, [seat](NclsTask1923* p) { ncls_task1923_ctor(p, seat); });
        ncls_spawn_plain_task(t, &group);
        ncls_task_dtor(&group);
    },
    [](NclsTask* t) {
        if (ncls_slot_table) ncls_slot_copy_counter(ncls_slot_table, ((NclsTask1920*)t)->seat);
    },
    kDestroy<NclsTask1920, ncls_task1920_dtor>, kDelete<NclsTask1920, ncls_task1920_dtor>);

// on_stop does nothing because the 1926 inside commits the seat's word when it closes. The 1109
// and the 1110 get the same 1 and 280, so a change to one pair belongs in the other too.
const NclsTaskOps ncls_task1925_ops = basic_ops(
    [](NclsTask* t) {
        spawn_built<NclsTask1109, ncls_spawn_task1109, ncls_task1109_dtor>(
            t, [](NclsTask1109* p) { ncls_task1109_ctor(p, 1, 280, true); });
        NclsTask group;
        ncls_plain_task_ctor(&group, "SeatOut");
        spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(
            &group, [](NclsTask1110* p) { ncls_task1110_ctor(p, 1, 280, 128, 0, 0, true); });
        const int32_t seat = ((NclsTask1925*)t)->seat;
        spawn_built<NclsTask1926, ncls_spawn_task1926, ncls_task1926_dtor>(
            &group, [seat](NclsTask1926* p) { ncls_task1926_ctor(p, seat); });
        ncls_spawn_plain_task(t, &group);
        ncls_task_dtor(&group);
    },
    ncls_task_nop, kDestroy<NclsTask1925, ncls_task1925_dtor>, kDelete<NclsTask1925, ncls_task1925_dtor>);

const NclsTask1100Ops& ncls_task1924_class_ops() { return kOps1924; }
const NclsTask1100Ops& ncls_task1927_class_ops() { return kOps1927; }

void ncls_task1100_set_position(NclsTask1100* t, int32_t x, int32_t y) {
    t->x = (float)x;
    t->y = (float)y;
}

void ncls_task1921_ctor(NclsTask1921* t) {
    ncls_task_base_ctor(t, "Task1921", false, true);
    t->ops = &kOps1921;
    t->type_id = kNclsType1921;
}
void ncls_task1921_copy_ctor(NclsTask1921* t, const NclsTask1921* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = &kOps1921;
}
void ncls_task1921_dtor(NclsTask1921* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1921(NclsTask* p, const NclsTask1921* s) {
    return ncls_spawn<NclsTask1921, ncls_task1921_copy_ctor>(p, s);
}
// Waits until no basic child is left, then closes the 1101; once that is gone too the task is
// childless and can finish. close is called on each step while the 1101 is still there, so it has
// to bear repeated calls.
void ncls_task1921_step(NclsTask* t) {
    ncls_task_step(t);
    if (ncls_task_find_child(t, kNclsTypeBasic, 0)) return;
    if (NclsTask* fade = ncls_task_find_child(t, kNclsType1101, 0)) fade->ops->close(fade);
}

// The caption starts at 0, 0. The caller has to move it with ncls_task1100_set_position before
// spawning, since the spawned task is a copy.
void ncls_task1111_ctor(NclsTask1111* t, const char* text, int32_t frames, int32_t depth) {
    ncls_caption_ctor(t, "Task1111", kNclsType1111, text, 0.0f, 0.0f, frames, depth);
    ncls_task1100_set_duration(t, 60);
}
void ncls_task1111_dtor(NclsTask1111* t) { ncls_caption_dtor(t); }
NclsTask* ncls_spawn_task1111(NclsTask* p, const NclsTask1111* s) { return ncls_spawn_caption(p, s); }

void ncls_task1922_ctor(NclsTask1922* t) {
    ncls_task1100_ctor(t, "Task1922");
    t->ops = &kOps1922.task;
    t->hold = 0;
    t->type_id = kNclsType1922;
}
void ncls_task1923_ctor(NclsTask1923* t, int32_t seat) {
    ncls_task1100_ctor(t, "Task1923");
    t->ops = &kOps1923.task;
    t->seat = seat;
    t->hold = 0;
    t->type_id = kNclsType1923;
}
void ncls_task1926_ctor(NclsTask1926* t, int32_t seat) {
    ncls_task1100_ctor(t, "Task1926");
    t->ops = &kOps1926.task;
    t->seat = seat;
    ncls_task1100_set_duration(t, 60);
    t->type_id = kNclsType1926;
}
void ncls_task1922_copy_ctor(NclsTask1922* t, const NclsTask1922* s) { fading_copy(t, s); }
void ncls_task1923_copy_ctor(NclsTask1923* t, const NclsTask1923* s) { fading_copy(t, s); }
void ncls_task1926_copy_ctor(NclsTask1926* t, const NclsTask1926* s) { fading_copy(t, s); }
void ncls_task1922_dtor(NclsTask1922* t) { ncls_task1100_dtor(t); }
void ncls_task1923_dtor(NclsTask1923* t) { ncls_task1100_dtor(t); }
void ncls_task1926_dtor(NclsTask1926* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1922(NclsTask* p, const NclsTask1922* s) { return ncls_spawn<NclsTask1922, ncls_task1922_copy_ctor>(p, s); }
NclsTask* ncls_spawn_task1923(NclsTask* p, const NclsTask1923* s) { return ncls_spawn<NclsTask1923, ncls_task1923_copy_ctor>(p, s); }
NclsTask* ncls_spawn_task1926(NclsTask* p, const NclsTask1926* s) { return ncls_spawn<NclsTask1926, ncls_task1926_copy_ctor>(p, s); }

void ncls_task1923_draw(NclsTask1923* t, int32_t drop, float opacity) {
    const NclsCursorCell* cell = seat_cell(t->seat, false);
    if (!cell) return;
    int32_t x = (int16_t)cell->ops->x(cell) - 24;
    // Keeps the left edge within 0 to 412: a cell at x 10 gives -14 and becomes 0, one at 450
    // gives 426 and becomes 412.
    x = x < 0 ? 0 : x > 412 ? 412 : x;
    // drop is taken off y, so the label sinks into place: for a cell at y 100 it starts at 54 with
    // drop 16 and settles at 70.
    draw_key(ncls_data().label_atlas, x, (int16_t)cell->ops->y(cell) - drop - 30, 6400, 72, 25, opacity, 430, 385, 72,
             25);
}

void ncls_task1924_draw(NclsTask1924* t, int32_t drop, float opacity) {
    const NclsCursorCell* cell = seat_cell(t->seat, false);
    if (!cell) return;
    // Here drop is added, so the label rises: a cell at y 100 gives 86 at the start and 70 at the
    // end. Unlike the 1923 label, x is not clamped.
    draw_key(ncls_data().label_atlas, (int16_t)cell->ops->x(cell) - 24, (int16_t)cell->ops->y(cell) + drop - 30, 6400,
             72, 25, opacity, 430, 358, 72, 25);
}

void ncls_task1927_draw(NclsTask1927* t, int32_t drop, float opacity, float width_factor) {
    const int32_t side = gutil_trunc_int(t->scale * 32.0f * 2.0f);
    int32_t x, y;
    if (ncls_current_seat != t->seat) {
        const NclsCursorCell* cell = seat_cell(t->seat, true);
        if (!cell) return;
        x = (int16_t)cell->ops->x(cell) - 10;
        y = (int16_t)cell->ops->y(cell) - 30;
    } else {
        // Centred on 240, 136: a side of 96 gives 192, 88. The full side is used even while
        // width_factor narrows the icon, so it widens to the right from a fixed left edge.
        x = 240 - side / 2;
        y = 136 - side / 2;
    }
    with_picture(ncls_data().label_atlas, true, [&](const EngineResource*, const RefHandle* atlas) {
        const uint8_t c[4] = {255, 255, 255, (uint8_t)alpha(opacity)};
        // Values count from 1: value 3 reads the atlas from x 128, and a value of 0 would read
        // from -64.
        ncls_io().sprite(x, y + drop, 6400, gutil_trunc_int((float)side * width_factor), side, atlas, c, false, 1,
                         (float)(64 * (t->value - 1)), 283, 64, 64);
        // The second sprite ignores width_factor, so it has its full width from the first frame.
        // At scale 1.5 it is 108 by 39 and starts 81 pixels below the icon's top.
        if (t->flag)
            ncls_io().sprite(x, gutil_trunc_int((float)(y + drop) + t->scale * 54.0f), 6400,
                             gutil_trunc_int(t->scale * 72.0f), gutil_trunc_int(t->scale * 26.0f), atlas, c, false, 1,
                             349, 358, 72, 26);
    });
}

void ncls_task1926_draw(NclsTask1926* t, float opacity) {
    const NclsCursorCell* cell = seat_cell(t->seat, false);
    if (!cell || !ncls_slot_table) return;
    const int32_t ident = ncls_slot_table_get_ident(ncls_slot_table, t->seat, true);
    // Idents outside 0 to 6 get a null key, so the picture table is not indexed beyond those
    // entries.
    const NclsKeyRecord* key = ident >= 0 && ident < 7 ? ncls_data().piece_pictures[ident] : nullptr;
    draw_key(key, (int16_t)cell->ops->x(cell) - 10, (int16_t)cell->ops->y(cell) - 32, 6480, 20, 40, opacity, 0, 0, 64,
             128);
}
