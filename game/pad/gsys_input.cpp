// Controller start-up and the per-frame update of the pad records.
#include "game/pad/gsys_input.h"

#include <cmath>
#include <cstring>

#include "game/foundation/module_exit.h"

// Turns the platform's controller and touch state into per-pad records of held, pressed, released
// and repeating buttons and two sticks. Control runs in a fixed order: gsys_input_static_init
// fills the controller table, gsys_input_init builds the slots, configuration and locks from it,
// and gsys_input_update then runs once per frame. Each update reads a slot, maps its buttons,
// derives stick bits and edges, and writes the pad record. Afterwards the handheld pad may be
// copied over the active pad, and the touch list is brought up to date. The shared state lives in
// gsys_pad_records and gsys_input, which the update uses without null checks.
PadRecord gsys_pad_records[kGsysPads];
InputSystem gsys_input;
const PadVibration kPadVibrationNeutral = {0, 160, 0, 320};

namespace {

// Bits 0-3, 6, 7 and 12-23 may auto-repeat. Other buttons show up in the repeat word just once, on
// the frame they are pressed.
constexpr uint64_t kRepeatMask = 0xFFF0CF;
// Bits 16-23 are the eight stick directions. gsys_pad_update clears them from the button word and
// sets them itself from the slot's axes.
constexpr uint64_t kStickBits = 0xFF0000;

void clear_state(PadRecord* p) {
    p->held = p->pressed = p->released = p->repeat = p->previous = p->latched = 0;
    p->merge_sticks = p->connected = p->repeat_hold = 0;
    p->repeat_frames = 0;
    p->repeat_time = 0;
    p->repeating = 0;
    memset(p->sticks, 0, sizeof p->sticks);
}

// An id that is not in the table ends in plt_fatal, so callers use the returned pointer unchecked.
ControllerEntry* entry_of(uint32_t id) {
    for (ControllerEntry& e : gsys_input.table)
        if (e.id == id) return &e;
    plt_fatal("gsys input: controller id %u is not in the controller table", id);
}

// Capacity doubles from 1, so eight ids added to an empty list grow it through 1, 2, 4 and 8.
// Growth moves the array, so a pointer into ids must not be kept across a call.
void ids_append(uint32_t id) {
    InputSystem& s = gsys_input;
    if (s.id_count == s.id_capacity) {
        const uint64_t cap = s.id_capacity ? s.id_capacity * 2 : 1;
        uint32_t* grown = (uint32_t*)plt_operator_new(cap * 4);
        if (s.id_count) memcpy(grown, s.ids, s.id_count * 4);
        plt_operator_delete(s.ids);
        s.ids = grown;
        s.id_capacity = cap;
    }
    s.ids[s.id_count++] = id;
}

// Up to two vibration handles of the slot's id with the given styles, each set to the neutral value.
void slot_vibration(ControllerSlot* s, uint32_t styles) {
    s->vibration_count = plt_hid_get_vibration_device_handles(s->vibration_handles, 2, &s->controller_id, styles);
    for (int k = 0; k < s->vibration_count && k < 2; k++) s->vibration[k] = kPadVibrationNeutral;
}

// A style set may have several bits, and the first match in the order 1, 4, 2, 16, 8 decides which
// state is read. The state is zeroed first, so a set with none of these bits yields no buttons and
// centred sticks.
void read_state(uint32_t styles, PltNpadState* st, const uint32_t* id) {
    memset(st, 0, sizeof *st);
    if (styles & 1)
        plt_hid_get_npad_state_fullkey(st, id);
    else if (styles & 4)
        plt_hid_get_npad_state_joydual(st, id);
    else if (styles & 2)
        plt_hid_get_npad_state_handheld(st, id);
    else if (styles & 16)
        plt_hid_get_npad_state_joyright(st, id);
    else if (styles & 8)
        plt_hid_get_npad_state_joyleft(st, id);
}

// Maps the platform's stick range to -127..127, truncating toward zero: 32767 gives 127, 16384
// gives 63, and -32768 gives -127.
int32_t axis_scale(int32_t v) {
    const double d = std::trunc(v / 32767.0 * 127.0);
    return d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? (int32_t)-2147483648LL : (int32_t)d;
}

// The slot's raw word: all ones for a controller that is not connected.
uint64_t read_slot(ControllerSlot* s) {
    // A negative pad_index marks a slot that is not read. The result 0 lacks bit 31, so
    // gsys_pad_update handles it as a connected pad without buttons and uses the axes already in
    // the slot.
    if (s->pad_index < 0) return 0;
    const uint32_t styles = plt_hid_get_npad_style_set(&s->controller_id);
    if (!styles) {
        s->raw_buttons = 0;
        s->right_x = s->left_x = s->right_y = s->left_y = 0;
        s->not_connected = 1;
        return ~0ull;
    }
    s->not_connected = 0;
    PltNpadState st;
    read_state(styles, &st, &s->controller_id);
    s->right_x = axis_scale(st.rx);
    s->left_x = axis_scale(st.lx);
    // Y is negated here, so further along a negative Y means the stick is pushed toward the
    // platform's positive Y.
    s->right_y = -axis_scale(st.ry);
    s->left_y = -axis_scale(st.ly);
    // The styles are asked for again because the controller can go away after the first query. A
    // vibration value is sent once and then reset to neutral, so a lasting effect has to be
    // written again before each update.
    if (plt_hid_get_npad_style_set(&s->controller_id)) {
        for (int k = 0; k < s->vibration_count && k < 2; k++) {
            PltVibrationValue v;
            memcpy(&v, &s->vibration[k], sizeof v);
            plt_hid_send_vibration_value(&s->vibration_handles[k], &v);
            s->vibration[k] = kPadVibrationNeutral;
        }
    }
    s->raw_buttons = st.buttons;
    return st.buttons;
}

// The dead zone is a circle of radius 12, edge included, on the rescaled values. Both axes are
// cleared together: (12, 0) becomes (0, 0), while (9, 9), at about 12.7, is kept whole.
void dead_zone(int32_t* x, int32_t* y) {
    const float m = sqrtf((float)(*x * *x + *y * *y));
    if (m <= 12.0f) *x = *y = 0;
}

bool stick_busy(const PadRecord& p) { return p.sticks[0].x || p.sticks[0].y || p.sticks[1].x || p.sticks[1].y; }

// Keeps one record per finger, in the order of the platform's state, so that first_seen survives
// while a finger stays down. Example: with records 1, 2, 3 and a state of 1, 3, 4, record 1 is
// refreshed, 2 is removed, 3 is refreshed and 4 is appended with both times set to now.
void touch_track(TouchTracker* t) {
    uint8_t state[kPltTouchStateBytes] = {};
    plt_hid_get_touch_screen_state(state);
    int32_t count;
    memcpy(&count, state + 8, 4);
    if (count < 0) count = 0;
    if (count > 16) count = 16;
    t->count = count;
    const uint64_t now = plt_get_system_tick();
    const uint8_t* entries = state + 16;
    auto finger = [](const uint8_t* e) {
        int32_t f;
        memcpy(&f, e + 12, 4);
        return f;
    };
    TouchRecord* i = t->begin;
    int32_t j = 0;
    while (i != t->end && j < count) {
        const uint8_t* e = entries + j * kTouchEntryBytes;
        if (finger(i->entry) == finger(e)) {
            memcpy(i->entry, e, kTouchEntryBytes);
            i->last_seen = now;
            i++;
            j++;
        } else {
            // Closing the gap moves the next record to i, so neither i nor j advances and the same
            // touch is compared again.
            memmove(i, i + 1, (size_t)(t->end - i - 1) * sizeof *i);
            t->end--;
        }
    }
    for (; j < count; j++) {
        if (t->end == t->capacity_end) {
            const size_t n = (size_t)(t->end - t->begin);
            const size_t cap = n ? n * 2 : 16;
            TouchRecord* grown = (TouchRecord*)plt_operator_new(cap * sizeof(TouchRecord));
            if (n) memcpy(grown, t->begin, n * sizeof(TouchRecord));
            plt_operator_delete(t->begin);
            t->begin = grown;
            t->end = grown + n;
            t->capacity_end = grown + cap;
        }
        memcpy(t->end->entry, entries + j * kTouchEntryBytes, kTouchEntryBytes);
        t->end->first_seen = t->end->last_seen = now;
        t->end++;
    }
}

}  // namespace

// Drops the map_lock pointers without freeing them, so it belongs before gsys_input_init, which
// creates a lock wherever the pointer is null.
void gsys_pad_records_clear() {
    for (PadRecord& p : gsys_pad_records) {
        clear_state(&p);
        p.index = 0;
        p.stick_threshold = 60;
        memset(p.button_map, 0, sizeof p.button_map);
        p.map_lock = nullptr;
    }
}

void gsys_input_static_init() {
    gsys_pad_records_clear();
    static const char* const kNames[kGsysTableEntries] = {"Player 1", "Player 2", "Player 3", "Player 4",
                                                          "Player 5", "Player 6", "Player 7", "Handheld"};
    for (int i = 0; i < kGsysTableEntries; i++) {
        ControllerEntry& e = gsys_input.table[i];
        e = {};
        e.id = i < 7 ? (uint32_t)i : kGsysHandheldId;
        e.styles = i < 7 ? 1u : 2u;
        e.name = kNames[i];
    }
    // Only the count is reset; the array and its capacity stay for gsys_input_init to refill.
    gsys_input.id_count = 0;
    plt_hid_initialize_npad();
    // 31 covers the five style bits that read_state can tell apart.
    plt_hid_set_supported_npad_style_set(31);
}

void gsys_input_static_exit() {
    for (int k = kGsysPads; k-- > 0;) {
        PadRecord& p = gsys_pad_records[k];
        clear_state(&p);
        p.index = 0;
        p.last_step = 0;
        p.stick_threshold = 0;
        memset(p.button_map, 0, sizeof p.button_map);
    }
    for (ControllerEntry& e : gsys_input.table) e = {};
}

namespace {

// The records hold their start state from the module's start; the input start-up sets them again.
[[maybe_unused]] const bool g_input_exit =
    (gsys_pad_records_clear(), guest_atexit([](void*) { gsys_input_static_exit(); }, nullptr, nullptr), true);

}  // namespace

// Frees the id list alone. With the pointer and both counts at zero, ids_append can start again
// from an empty list.
void gsys_input_state_destroy(InputSystem* s) {
    plt_operator_delete(s->ids);
    s->ids = nullptr;
    s->id_count = s->id_capacity = 0;
}

int32_t gsys_input_init(const InputInitParams* params) {
    InputSystem& s = gsys_input;
    InputConfig* c = (InputConfig*)plt_operator_new(sizeof(InputConfig));
    *c = {0, 22.0f / 60.0f, 0.1f, 22, 6, 1, 0, 0, 0};
    s.slot_count = kGsysPads;
    s.slots = (ControllerSlot*)plt_operator_new(sizeof(ControllerSlot) * kGsysPads);
    memset(s.slots, 0, sizeof(ControllerSlot) * kGsysPads);
    for (const ControllerEntry& e : s.table) ids_append(e.id);
    plt_hid_set_supported_npad_id_type(s.ids, kGsysTableEntries);
    // The ids were appended in table order, so slot i starts with the id of table entry i. The
    // vibration loop below relies on this when it pairs slot k with the styles of entry k.
    for (uint64_t i = 0; i < s.id_count && i < kGsysPads; i++) {
        s.slots[i].pad_index = (int32_t)i;
        s.slots[i].controller_id = s.ids[i];
    }
    for (int k = 0; k < kGsysTableEntries; k++) {
        ControllerEntry& e = s.table[k];
        uint32_t handles[2] = {};
        // The devices are initialized through the table's handles. slot_vibration then fetches
        // handles for the same id into the slot, and those are the ones read_slot sends to.
        e.vibration_count = plt_hid_get_vibration_device_handles(handles, 2, &e.id, e.styles);
        for (int h = 0; h < e.vibration_count && h < 2; h++) {
            e.vibration_handles[h] = handles[h];
            plt_hid_initialize_vibration_device(&e.vibration_handles[h]);
        }
        slot_vibration(&s.slots[k], e.styles);
    }
    for (int i = 0; i < kGsysPads; i++) {
        PadRecord& p = gsys_pad_records[i];
        clear_state(&p);
        p.index = (uint8_t)i;
        // An existing lock is kept, and a new one is initialized before the button map is cleared
        // under it.
        if (!p.map_lock) {
            p.map_lock = (PltMutex*)plt_operator_new(sizeof(PltMutex));
            plt_mutex_init(p.map_lock, true, 0);
        }
        plt_mutex_lock(p.map_lock);
        memset(p.button_map, 0, sizeof p.button_map);
        plt_mutex_unlock(p.map_lock);
    }
    s.config = c;
    // Null params turn on both touch and handheld mirroring.
    const bool touch = params ? params->touch != 0 : true;
    const bool handheld = params ? params->handheld != 0 : true;
    if (touch) {
        TouchTracker* t = (TouchTracker*)plt_operator_new(sizeof(TouchTracker));
        *t = {};
        s.touch = t;
        plt_hid_initialize_touch_screen();
        t->started = 1;
        t->begin = t->end = (TouchRecord*)plt_operator_new(16 * sizeof(TouchRecord));
        t->capacity_end = t->begin + 16;
        t->enabled = 1;
    }
    if (handheld) {
        s.handheld_slot = 7;
        c->active_pad = 0;
        c->reported_pad = 0;
    }
    c->handheld_mirroring = handheld ? 1 : 0;
    return 0;
}

// Stretches 32..127 to 0..127 and keeps the sign. Inputs up to 32 give 0, 33 gives 1, 80 gives 64
// and 126 gives 127; 127 would give 128, hence the second clamp. Together with dead_zone, a stick
// moved along one axis first registers at 42, which gives 13, since 41 gives 12.
int32_t gsys_stick_rescale(int32_t v) {
    int32_t a = v < 0 ? -v : v;
    if (a < 33) a = 32;
    if (a >= 127) a = 127;
    int32_t q = (127 * a - 4064) / 94;
    if (q >= 127) q = 127;
    return v < 0 ? -q : q;
}

void gsys_pad_update(PadRecord* p, float step) {
    const InputConfig* c = gsys_input.config;
    ControllerSlot* s = &gsys_input.slots[p->index];
    const uint64_t raw = read_slot(s);
    p->slot_missing = s->not_connected;
    // Edges are taken against latched, not held, because gsys_pad_consume removes bits from held.
    // A consumed button that stays down is therefore not reported as pressed again on the next
    // frame.
    p->previous = p->latched;
    // read_slot's all-ones word for a missing controller is recognized by bit 31. held becomes 0
    // while previous keeps the last buttons, so the code below reports them as released for one
    // frame.
    if (raw & (1ull << 31)) {
        p->connected = 0;
        p->held = 0;
        p->latched = 0;
        memset(p->sticks, 0, sizeof p->sticks);
    } else {
        p->connected = 1;
        uint64_t word = 0;
        if (raw) {
            plt_mutex_lock(p->map_lock);
            uint64_t mapped = 0, rest = raw;
            // One pressed button with a map entry switches the whole word to mapped bits. If bits
            // 0 and 1 are down and only bit 0 is mapped, to bit 5, the word is bit 5 alone.
            // Without a mapped press the raw word passes through.
            for (int i = 0; i < 64; i++) {
                if ((raw >> i & 1) && p->button_map[i]) {
                    mapped |= p->button_map[i];
                    rest = 0;
                }
            }
            plt_mutex_unlock(p->map_lock);
            word = mapped | rest;
        }
        word &= ~kStickBits;
        const int32_t t = p->stick_threshold;
        const int32_t lx = (int8_t)s->left_x, ly = (int8_t)s->left_y, rx = (int8_t)s->right_x, ry = (int8_t)s->right_y;
        // The direction bits use the slot's axes before rescaling and dead zone, with a strict
        // comparison: at the threshold of 60, a left X of 61 sets bit 18 and 60 sets nothing.
        word |= (uint64_t)(lx < -t) << 16 | (uint64_t)(ly < -t) << 17 | (uint64_t)(lx > t) << 18 |
                (uint64_t)(ly > t) << 19 | (uint64_t)(rx < -t) << 20 | (uint64_t)(ry < -t) << 21 |
                (uint64_t)(rx > t) << 22 | (uint64_t)(ry > t) << 23;
        p->held = word;

        int32_t v[4] = {gsys_stick_rescale(s->left_x), gsys_stick_rescale(s->left_y), gsys_stick_rescale(s->right_x),
                        gsys_stick_rescale(s->right_y)};
        // The raw fields keep the rescaled values from before the dead zone; x and y below receive
        // the filtered ones.
        p->sticks[0].raw_x = (int16_t)v[0];
        p->sticks[0].raw_y = (int16_t)v[1];
        p->sticks[1].raw_x = (int16_t)v[2];
        p->sticks[1].raw_y = (int16_t)v[3];
        dead_zone(&v[0], &v[1]);
        dead_zone(&v[2], &v[3]);
        const bool some = v[0] || v[1] || v[2] || v[3];
        PadStick& e0 = p->sticks[0];
        PadStick& e1 = p->sticks[1];
        if (some && !p->merge_sticks) {
            e0.x = (int16_t)v[0], e0.y = (int16_t)v[1];
            e1.x = (int16_t)v[2], e1.y = (int16_t)v[3];
            e0.active = e1.active = 1;
        } else if (some) {
            // With merged sticks the left stick wins whenever it is off centre, and otherwise the
            // right one stands in. The result goes to sticks[0], and sticks[1] stays centred.
            const bool left = v[0] || v[1];
            e0.x = (int16_t)(left ? v[0] : v[2]);
            e0.y = (int16_t)(left ? v[1] : v[3]);
            e1.x = e1.y = 0;
            e0.active = 1;
        } else if (!p->merge_sticks) {
            e0.x = e0.y = e1.x = e1.y = 0;
            e0.active = e1.active = 1;
        } else if (e0.active == 1) {
            e0.x = e0.y = e1.x = e1.y = 0;
        }
        if (!stick_busy(*p)) e0.active = 0;
    }
    const uint64_t cur = p->held, prev = p->previous;
    p->pressed = cur & ~prev;
    p->repeat = p->pressed;
    p->released = prev & ~cur;
    // Any change of the held word, even the release of one button among several, restarts the
    // repeat delay for all of them.
    if (cur != prev) {
        p->repeat_frames = 0;
        p->repeat_hold = 0;
        p->repeat_time = 0;
        p->repeating = 0;
    } else if (c->repeat_mode == 1) {
        if (!p->repeat_hold) p->repeat_frames++;
        // With a delay of 22 and an interval of 6, repeats come 22, 28 and 34 frames after the
        // change. At 28 the counter returns to 22, and the next frame counts on to 23, so the
        // first test does not fire twice.
        if (p->repeat_frames == c->first_delay_frames) {
            p->repeat = cur & kRepeatMask;
        } else if (p->repeat_frames == c->first_delay_frames + c->interval_frames) {
            p->repeat = cur & kRepeatMask;
            p->repeat_frames = c->first_delay_frames;
        }
    } else if (!(step > 2.0f)) {
        const float t = p->repeat_time + step;
        p->repeat_time = t;
        if (p->repeating && t > c->interval) {
            // The remainder carries over to keep the rate even, and several elapsed intervals
            // still give one repeat: a time of 0.25 with an interval of 0.1 repeats once and
            // leaves 0.05.
            p->repeat_time = fmodf(t, c->interval);
            p->repeat = cur & kRepeatMask;
        } else if (!p->repeating && t > c->first_delay) {
            p->repeat_time = t - c->first_delay;
            p->repeating = 1;
            p->repeat = cur & kRepeatMask;
        }
    }
    p->latched = cur;
    p->last_step = step;
}

void gsys_input_update(float step) {
    InputSystem& s = gsys_input;
    InputConfig* c = s.config;
    if (c->handheld_id_switch) {
        const int32_t h = s.handheld_slot;
        ControllerSlot* slot = &s.slots[h];
        const ControllerEntry* e = entry_of(slot->controller_id);
        const uint32_t handheld = kGsysHandheldId;
        const uint32_t styles = plt_hid_get_npad_style_set(&handheld);
        // The slot takes the handheld id while the handheld style is present, and goes back to its
        // listed id only when that controller reports no style at all. The vibration handles
        // belong to an id, so they are fetched again on each switch.
        if (styles & 2) {
            if (slot->controller_id != kGsysHandheldId) {
                slot->pad_index = h;
                slot->controller_id = kGsysHandheldId;
                slot_vibration(slot, e->styles);
            }
        } else if (!styles && (uint64_t)h < s.id_count && slot->controller_id != s.ids[h]) {
            slot->pad_index = h;
            slot->controller_id = s.ids[h];
            slot_vibration(slot, e->styles);
        }
    }
    // Every pad is updated before mirroring, which needs this frame's state of both the active and
    // the handheld pad.
    for (PadRecord& p : gsys_pad_records) gsys_pad_update(&p, step);
    if (c->handheld_mirroring) {
        PadRecord& a = gsys_pad_records[c->active_pad];
        const PadRecord& hp = gsys_pad_records[s.handheld_slot];
        const bool a_busy = a.held || a.released || stick_busy(a);
        // The active pad keeps its own input only if it is connected, in use and not already being
        // mirrored. Once mirroring has begun, input on the active pad does not interrupt it.
        if (!a.slot_missing && !s.mirroring && a_busy) {
            // the active pad keeps its own input
        } else if (hp.slot_missing) {
            s.mirroring = 0;
        } else {
            a.held = hp.held;
            a.pressed = hp.pressed;
            a.released = hp.released;
            a.repeat = hp.repeat;
            // Copying latched makes the active pad's next update take its edges against the
            // handheld buttons it has just shown.
            a.latched = hp.latched;
            for (int k = 0; k < 2; k++) {
                a.sticks[k].active = hp.sticks[k].active;
                a.sticks[k].x = hp.sticks[k].x;
                a.sticks[k].y = hp.sticks[k].y;
                a.sticks[k].raw_x = hp.sticks[k].raw_x;
                a.sticks[k].raw_y = hp.sticks[k].raw_y;
            }
            // A release still counts as activity, so the active pad receives the handheld's
            // release frame; mirroring ends on the following idle frame.
            s.mirroring = (hp.held || hp.released || stick_busy(hp)) ? 1 : 0;
        }
        c->reported_pad = c->active_pad;
    }
    TouchTracker* t = s.touch;
    if (t && t->enabled && t->started) touch_track(t);
}

// Hides the masked buttons from later readers in this frame. latched is left alone, and the next
// gsys_pad_update sets held again if the button is still down.
PadRecord* gsys_pad_consume(PadRecord* p, uint64_t mask) {
    p->held &= ~mask;
    p->pressed &= ~mask;
    p->released &= ~mask;
    p->repeat &= ~mask;
    return p;
}

void gsys_input_frame_hook() {}
