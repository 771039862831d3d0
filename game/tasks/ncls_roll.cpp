// The roll screens: the scrolling line (1508), the timed line and picture items, the teardown
// message 1510, the opening roll (1500, 1501), a seat's result roll (1506, 1507), the closing roll
// (1503 and its timeline) and the roll pages (1504, 1505).
#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_match.h"
#include "game/util/scaled_draw.h"

using namespace ncls_detail;

namespace {

// Each roll is built as a tree of timed items when its task activates: a helper fills a local
// container with a wait and then a sound, line or picture, and spawns it into the timeline beside
// the others. Delays therefore count from the timeline's start, not from the item before. Tasks
// 1500, 1503, 1504 and 1506 are outer holders of the timelines. When the 1503 timeline or 1505
// stops, it sends message 1510, and the outer task answers by closing its fade layer. A scrolling
// line moves one step per draw and closes itself near the top.
enum : int32_t { kMusic = 0, kChannel = 1 };

void spawn_1109(NclsTask* parent, int32_t kind, int32_t sound) {
    spawn_built<NclsTask1109, ncls_spawn_task1109, ncls_task1109_dtor>(
        parent, [=](NclsTask1109* p) { ncls_task1109_ctor(p, kind, sound, true); });
}
void spawn_1110(NclsTask* parent, int32_t kind, int32_t sound, int32_t duration, int32_t fade, bool finish) {
    spawn_built<NclsTask1110, ncls_spawn_task1110, ncls_task1110_dtor>(
        parent, [=](NclsTask1110* p) { ncls_task1110_ctor(p, kind, sound, 128, duration, fade, finish); });
}

// A sequential container built by `fill`, spawned into the parent.
template <typename F>
void spawn_sequence(NclsTask* parent, const char* name, F&& fill) {
    // The container is a local prototype: filled first, then spawned, then destroyed. A fill
    // callback may add children through the pointer but must not keep it, as the local is gone
    // when this returns.
    NclsBasicTask seq;
    ncls_basic_task_ctor(&seq, name, false, true);
    fill(&seq);
    ncls_spawn_basic_task(parent, &seq);
    ncls_basic_task_dtor(&seq);
}

// Music for `duration` frames, lowered over its last 120.
void add_music(NclsTask* parent, int32_t sound, int32_t duration) {
    // Start and lowering sit in one sequence, so the lowering cannot get ahead of the start. With
    // a duration of 2020, the sound is lowered from frame 1900 to 2020.
    spawn_sequence(parent, "RollMusic", [&](NclsTask* s) {
        spawn_1109(s, kMusic, sound);
        spawn_1110(s, kMusic, sound, duration, 120, false);
    });
}
// A channel sound at once.
void add_sound_now(NclsTask* parent, int32_t sound) {
    spawn_sequence(parent, "RollSound", [&](NclsTask* s) {
        spawn_wait(s, 0);
        spawn_1109(s, kChannel, sound);
    });
}
// A channel sound's end awaited from frame `delay` on.
void add_sound_end(NclsTask* parent, int32_t sound, int32_t delay) {
    spawn_sequence(parent, "RollSoundEnd", [&](NclsTask* s) {
        spawn_wait(s, delay);
        spawn_1110(s, kChannel, sound, 0, 0, true);
    });
}
// A caption of `hold` frames centred at (240, 120).
void spawn_caption(NclsTask* parent, const char* text, int32_t hold) {
    spawn_built<NclsTask1111, ncls_spawn_task1111, ncls_task1111_dtor>(parent, [&](NclsTask1111* p) {
        ncls_task1111_ctor(p, text, hold, (int32_t)ncls_data().roll_priority);
        ncls_task1100_set_position(p, 240, 120);
    });
}

// Used as the on_stop hook of the 1503 timeline and of 1505, so the message goes out when the
// timeline stops, whatever stopped it. The handlers are in the outer tasks 1503 and 1504.
void send_teardown(NclsTask* t) {
    NclsMessage1510 m;
    ncls_msg1510_ctor(&m, t);
    ncls_send_msg1510(t, &m);
    ncls_msg1510_dtor(&m);
}

// Looks among the holder's direct children only. A null holder or a holder without a 1101 child is
// accepted and nothing happens, so a message handler can pass on the result of a search unchecked.
void close_fade(NclsTask* holder) {
    if (!holder) return;
    if (NclsTask* fade = ncls_task_find_child(holder, kNclsType1101, 0)) close_self(fade);
}

// ---------------------------------------------------------------------------------------------
// 1508

void task1508_on_open(NclsTask* t) {
    auto* l = (NclsTask1508*)t;
    // The start position is set on opening, so a position given to a line before it opens is lost.
    // Clearing the frame count here as well makes the scroll start from y = 240.
    l->x = 32.0f;
    l->y = 240.0f;
    l->frames = 0;
}
using Hooks1508 = Hooks<NclsTask1508, ncls_task1508_draw>;
// On a line's last opening frame the phase logic calls the shown hook too: the line is drawn there
// alone, once in the frame, and scrolls on by one step, not two.
void task1508_opening(NclsTask* t) {
    if (fading(t)->counter != 1) Hooks1508::opening(t);
}
const NclsTask1100Ops kOps1508 = [] {
    NclsTask1100Ops o =
        class_ops<NclsTask1508, ncls_task1508_dtor>(task1508_opening, Hooks1508::open, Hooks1508::closing);
    // The hook goes in after class_ops has filled the table; assigning the table afterwards would
    // overwrite it.
    o.on_open = task1508_on_open;
    return o;
}();

// ---------------------------------------------------------------------------------------------
// The timelines

void task1500_on_activate(NclsTask* t) {
    const NclsData& d = ncls_data();
    spawn_wait(t, 60);
    // The two resources are the pictures that 1501 shows, indexes 0 and 2. They stand before 1501
    // in the sequence, so the order of these calls matters.
    spawn_resource(t, d.roll_pictures[0]);
    spawn_resource(t, d.roll_pictures[2]);
    spawn_child<NclsTask1501, ncls_task1501_ctor, ncls_spawn_task1501, ncls_task1501_dtor>(t);
}

void task1501_on_activate(NclsTask* t) {
    const NclsData& d = ncls_data();
    static constexpr uint8_t kBlack[3] = {0, 0, 0};
    // The layer is given 2080 frames, 60 more than the music. The other times in this roll are
    // fitted to that number, so a change of length has to be carried through all of them.
    spawn_built<NclsTask1101, ncls_spawn_task1101, ncls_task1101_dtor>(t, [&](NclsTask1101* p) {
        ncls_task1101_ctor(p, kBlack, (int32_t)d.roll_priority, true, 1.0f, 2080);
    });
    add_music(t, 14, 2020);
    add_sound_now(t, 622);
    // Picture c stands beside both blocks of lines, fading out as the last of them leaves (at 1600).
    ncls_roll_add_picture(t, 240, 136, d.roll_pictures[2], 0, 1480);
    static constexpr int32_t kFirst[7] = {80, 240, 320, 400, 480, 560, 640};
    for (int32_t i = 0; i < 7; i++) ncls_roll_add_line(t, d.roll_opening_lines[i], kFirst[i]);
    add_sound_end(t, 622, 1000);
    // Call order is not time order here. This sound starts at the beginning like 622, although it
    // is added after the wait that begins at frame 1000.
    add_sound_now(t, 414);
    static constexpr int32_t kSecond[4] = {880, 960, 1040, 1120};
    // The second block goes on in the same text array at index 7, so the array needs 11 entries.
    // Its last line starts at 1120 and begins to close 449 draws later, at about 1569.
    for (int32_t i = 0; i < 4; i++) ncls_roll_add_line(t, d.roll_opening_lines[7 + i], kSecond[i]);
    // Picture a and the caption close the roll together: the caption scrolls up beside the
    // picture as the roll's last line, and the picture stands until the fade layer goes.
    ncls_roll_add_picture(t, 240, 136, d.roll_pictures[0], 1600, 360);
    ncls_roll_add_line(t, d.roll_opening_caption, 1600);
    add_sound_end(t, 414, 1600);
}

void task1506_on_activate(NclsTask* t) {
    spawn_child<NclsTask1507, ncls_task1507_ctor, ncls_spawn_task1507, ncls_task1507_dtor>(t);
}

void task1507_on_activate(NclsTask* t) {
    const NclsData& d = ncls_data();
    // The picture's numbers add up to 90 + 800 + 120 = 1010, while the last line, started at 480,
    // begins to close at about 929. The picture thus outlasts the text.
    ncls_roll_add_picture(t, 240, 136, d.roll_pictures[1], 90, 800);
    static constexpr int32_t kDelays[3] = {240, 400, 480};
    for (int32_t i = 0; i < 3; i++) ncls_roll_add_line(t, d.roll_result_lines[i], kDelays[i]);
    spawn_sequence(t, "RollCue", [](NclsTask* s) {
        spawn_wait(s, 800);
        spawn_sounds(s, 280);
    });
}

void task1503_on_activate(NclsTask* t) {
    const NclsData& d = ncls_data();
    spawn_resource(t, d.roll_pictures[2]);
    // Layer and timeline go into a plain task so that they run together, whereas the items of 1503
    // itself run in turn. The message handler depends on this nesting when it looks for the layer.
    NclsTask group;
    ncls_plain_task_ctor(&group, "RollGroup");
    spawn_built<NclsTask1101, ncls_spawn_task1101, ncls_task1101_dtor>(&group, [&](NclsTask1101* p) {
        ncls_task1101_ctor_b(p, (int32_t)d.roll_priority, true, 0, 1.0f);
    });
    const int32_t count = ((const NclsTask1503*)t)->count;
    spawn_built<NclsTask1503Timeline, ncls_spawn_task1503t, ncls_task1503t_dtor>(
        &group, [count](NclsTask1503Timeline* p) { ncls_task1503t_ctor(p, count); });
    ncls_spawn_plain_task(t, &group);
    ncls_task_dtor(&group);
}
bool task1503_on_message(NclsTask* t, NclsMessage* m) {
    if (m->id != kNclsMsg1510) return false;
    // The layer is a grandchild: the plain group is found first, then the layer in it. If the
    // group has gone already, the search gives null and close_fade returns.
    close_fade(ncls_task_find_child(t, kNclsTypeTask, 0));
    return true;
}

void task1503t_on_activate(NclsTask* t) {
    const NclsData& d = ncls_data();
    add_music(t, 14, 1200);
    add_sound_now(t, 622);
    ncls_roll_add_picture(t, 240, 136, d.roll_pictures[2], 0, 1200);
    // The count comes from the outer task and picks one of two text sets: 0 gives set 0, while 1
    // or more gives set 1.
    const int32_t set = ((const NclsTask1503Timeline*)t)->count > 0 ? 1 : 0;
    static constexpr int32_t kDelays[7] = {160, 240, 320, 400, 560, 640, 720};
    // The sixth line is common to both sets and does not advance k. Positions 0 to 4 use entries 0
    // to 4 of the set and position 6 uses entry 5, so a set holds six texts.
    for (int32_t i = 0, k = 0; i < 7; i++)
        ncls_roll_add_line(t, i == 5 ? d.roll_closing_shared : d.roll_closing_lines[set][k++], kDelays[i]);
    // This sequence keeps the timeline alive past its text. It waits until 1320, which is the
    // picture's 1200 plus its two 60s, then for the end of sound 622, then 180 frames more. The
    // teardown message therefore goes out no earlier than about frame 1500.
    spawn_sequence(t, "RollTail", [](NclsTask* s) {
        spawn_wait(s, 1320);
        spawn_1110(s, kChannel, 622, 0, 0, true);
        spawn_wait(s, 180);
    });
}

void task1504_on_activate(NclsTask* t) {
    const int32_t page = ((const NclsTask1504*)t)->page;
    spawn_sequence(t, "RollPage", [page](NclsTask* s) {
        spawn_built<NclsTask1505, ncls_spawn_task1505, ncls_task1505_dtor>(
            s, [page](NclsTask1505* p) { ncls_task1505_ctor(p, page); });
    });
}
bool task1504_on_message(NclsTask* t, NclsMessage* m) {
    if (m->id != kNclsMsg1510) return false;
    // Unlike in 1503, the layer is looked for directly under this task, with no group between.
    close_fade(t);
    return true;
}

// Layouts 1 to 5: music 12 for 900 frames under the layout's lines.
void page_lines(NclsTask* t, int32_t layout) {
    // Rows shorter than nine are filled with zeros. A count in kCounts above the row's real length
    // would start the extra lines at frame 0, so the two tables must be changed together.
    static constexpr int32_t kDelays[5][9] = {
        {160, 240, 320, 480, 560, 640},
        {160, 240, 320, 400, 480},
        {160, 240, 320, 400, 480, 560},
        {160, 240, 320, 400, 480},
        {160, 240, 320, 400, 480, 560, 720, 800, 880},
    };
    static constexpr int32_t kCounts[5] = {6, 5, 6, 5, 9};
    add_music(t, 12, 900);
    // The caller has checked that layout is 1 to 5; it is used as an index here without a further
    // test.
    for (int32_t i = 0; i < kCounts[layout - 1]; i++)
        ncls_roll_add_line(t, ncls_data().roll_layout_lines[layout - 1][i], kDelays[layout - 1][i]);
}

// Layout 6: one sequence of sound cues, two captions and a picture.
void page_scene(NclsTask* t) {
    const NclsData& d = ncls_data();
    // All items share one sequence, so there are no absolute delays as in the other layouts:
    // lengthening one item moves everything after it.
    spawn_sequence(t, "RollScene", [&](NclsTask* s) {
        spawn_wait(s, 120);
        spawn_sounds(s, 414);
        spawn_caption(s, d.roll_layout_captions[0], 120);
        spawn_wait(s, 60);
        spawn_caption(s, d.roll_layout_captions[1], 180);
        spawn_wait(s, 60);
        spawn_sounds(s, 106);
        spawn_built<NclsTask1107, ncls_spawn_task1107, ncls_task1107_dtor>(s, [&](NclsTask1107* p) {
            ncls_task1107_ctor(p, d.roll_pictures[0], 120, 240, 136, (int32_t)d.roll_priority, 1, 180, 0);
        });
        spawn_sounds(s, 280);
        spawn_wait(s, 240);
    });
}

void task1505_on_activate(NclsTask* t) {
    const int32_t page = ((const NclsTask1505*)t)->page;
    // A page outside 1 to 16 adds no items, and the check also guards the table index below. The
    // same holds for a layout outside 1 to 6.
    if (page < 1 || page > 16) return;
    const int32_t layout = ncls_data().roll_page_layouts[page - 1];
    if (layout >= 1 && layout <= 5) page_lines(t, layout);
    if (layout == 6) page_scene(t);
}

void timeline_base(NclsTask* t, const char* name, int32_t type_id, const NclsTaskOps* ops) {
    ncls_task_base_ctor(t, name, false, true);
    // The table and the type id are set after the base constructor, so that the class's values are
    // the ones that stay.
    t->ops = ops;
    t->type_id = type_id;
}

const NclsTaskOps kOps1501 = task_ops<NclsTask1501, ncls_task1501_dtor>(task1501_on_activate, ncls_task_no_message);
const NclsTaskOps kOps1507 = task_ops<NclsTask1507, ncls_task1507_dtor>(task1507_on_activate, ncls_task_no_message);
const NclsTaskOps kOps1503t = [] {
    NclsTaskOps o = task_ops<NclsTask1503Timeline, ncls_task1503t_dtor>(task1503t_on_activate, ncls_task_no_message);
    o.on_stop = send_teardown;
    return o;
}();
const NclsTaskOps kOps1505 = [] {
    NclsTaskOps o = task_ops<NclsTask1505, ncls_task1505_dtor>(task1505_on_activate, ncls_task_no_message);
    o.on_stop = send_teardown;
    return o;
}();

}  // namespace

const NclsTaskOps ncls_task1500_ops = seq_task_ops<NclsTask1500, ncls_task1500_dtor>(task1500_on_activate);
const NclsTaskOps ncls_task1503_ops =
    seq_task_ops<NclsTask1503, ncls_task1503_dtor>(task1503_on_activate, task1503_on_message);
const NclsTaskOps ncls_task1504_ops =
    task_ops<NclsTask1504, ncls_task1504_dtor>(task1504_on_activate, task1504_on_message);
const NclsTaskOps ncls_task1506_ops =
    task_ops<NclsTask1506, ncls_task1506_dtor>(task1506_on_activate, ncls_task_no_message);

// ---------------------------------------------------------------------------------------------
// 1508 and the item builders

void ncls_task1508_ctor(NclsTask1508* t, const char* text, float speed) {
    ncls_task1100_ctor(t, "Task1508");
    t->ops = &kOps1508.task;
    // The pointer is kept, not the characters, here and in the copy. The text has to outlive the
    // line, delay and scroll included.
    t->text = text;
    t->frames = 0;
    t->speed = speed;
    t->type_id = kNclsType1508;
}
void ncls_task1508_copy_ctor(NclsTask1508* t, const NclsTask1508* source) {
    ncls_task1100_copy_ctor(t, source);
    t->ops = &kOps1508.task;
    t->text = source->text;
    t->frames = source->frames;
    t->speed = source->speed;
}
void ncls_task1508_dtor(NclsTask1508* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1508(NclsTask* parent, const NclsTask1508* prototype) {
    return ncls_spawn<NclsTask1508, ncls_task1508_copy_ctor>(parent, prototype);
}

void ncls_task1508_draw(NclsTask1508* t, float alpha) {
    // Height follows from the number of draws. At speed 0.5, frame 448 gives 240 - 224 = 16 and
    // frame 449 gives 15.5, cut to 15, which meets the closing test.
    const float y = t->y - (float)t->frames * t->speed;
    const int32_t yi = gutil_trunc_int(y);
    const uint8_t colour[4] = {255, 255, 255, alpha_of(alpha)};
    // A null text draws nothing, yet the line still scrolls and closes, so it takes up its usual
    // time.
    if (t->text) ncls_io().text(ncls_task_x_int(t), yi, (int32_t)ncls_data().roll_priority, t->text, 0, 0, 0, colour);
    if (yi <= 15) close_self(t);
    t->frames++;
}

void ncls_roll_add_line(NclsTask* parent, const char* text, int32_t delay) {
    spawn_sequence(parent, "RollLine", [&](NclsTask* s) {
        spawn_wait(s, delay);
        spawn_built<NclsTask1508, ncls_spawn_task1508, ncls_task1508_dtor>(
            s, [text](NclsTask1508* p) { ncls_task1508_ctor(p, text, 0.5f); });
    });
}

void ncls_roll_add_picture(NclsTask* parent, int32_t x, int32_t y, const NclsKeyRecord* picture, int32_t delay,
                           int32_t duration) {
    spawn_sequence(parent, "RollPicture", [&](NclsTask* s) {
        spawn_wait(s, delay);
        spawn_built<NclsTask1107, ncls_spawn_task1107, ncls_task1107_dtor>(s, [&](NclsTask1107* p) {
            ncls_task1107_ctor(p, picture, duration, x, y, (int32_t)ncls_data().roll_priority, 60, 60, 0);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// 1510

using Msg1510 = NclsPlainMessage<kNclsMsg1510>;
void ncls_msg1510_ctor(NclsMessage1510* m, NclsTask* sender) { Msg1510::ctor(m, sender); }
void ncls_msg1510_copy_ctor(NclsMessage1510* m, const NclsMessage1510* source) { Msg1510::copy(m, source); }
void ncls_msg1510_dtor(NclsMessage1510* m) { ncls_msg_dtor(m); }
void ncls_send_msg1510(NclsTask* task, const NclsMessage1510* m) { Msg1510::send(task, m); }

// ---------------------------------------------------------------------------------------------
// The timelines' classes

void ncls_task1501_ctor(NclsTask1501* t) { timeline_base(t, "Task1501", kNclsType1501, &kOps1501); }
void ncls_task1507_ctor(NclsTask1507* t) { timeline_base(t, "Task1507", kNclsType1507, &kOps1507); }
void ncls_task1503t_ctor(NclsTask1503Timeline* t, int32_t count) {
    // The timeline takes kNclsType1503 as its type id, so a search by that id has to expect this
    // class too.
    timeline_base(t, "Task1503Timeline", kNclsType1503, &kOps1503t);
    t->count = count;
}
void ncls_task1505_ctor(NclsTask1505* t, int32_t page) {
    timeline_base(t, "Task1505", kNclsType1505, &kOps1505);
    t->page = page;
}
void ncls_task1501_copy_ctor(NclsTask1501* t, const NclsTask1501* s) { task_copy(t, s); }
void ncls_task1507_copy_ctor(NclsTask1507* t, const NclsTask1507* s) { task_copy(t, s); }
// The spawned copy, not the prototype, is activated and reads count, so the copy has to carry it.
// The same goes for page in 1505.
void ncls_task1503t_copy_ctor(NclsTask1503Timeline* t, const NclsTask1503Timeline* s) { task_copy(t, s); }
void ncls_task1505_copy_ctor(NclsTask1505* t, const NclsTask1505* s) { task_copy(t, s); }
void ncls_task1501_dtor(NclsTask1501* t) { ncls_task_dtor(t); }
void ncls_task1507_dtor(NclsTask1507* t) { ncls_task_dtor(t); }
void ncls_task1503t_dtor(NclsTask1503Timeline* t) { ncls_task_dtor(t); }
void ncls_task1505_dtor(NclsTask1505* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1501(NclsTask* p, const NclsTask1501* s) {
    return ncls_spawn<NclsTask1501, ncls_task1501_copy_ctor>(p, s);
}
NclsTask* ncls_spawn_task1507(NclsTask* p, const NclsTask1507* s) {
    return ncls_spawn<NclsTask1507, ncls_task1507_copy_ctor>(p, s);
}
NclsTask* ncls_spawn_task1503t(NclsTask* p, const NclsTask1503Timeline* s) {
    return ncls_spawn<NclsTask1503Timeline, ncls_task1503t_copy_ctor>(p, s);
}
NclsTask* ncls_spawn_task1505(NclsTask* p, const NclsTask1505* s) {
    return ncls_spawn<NclsTask1505, ncls_task1505_copy_ctor>(p, s);
}
