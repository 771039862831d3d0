// Input scripts and recordings inside the merged poll: a script's events are added to the
// merged buttons and sticks when their time comes; the recorder writes one line per press or
// stick position once it ends; an END line ends the run.
#include "runtime/input/input_script.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"
#include "runtime/input/input_internal.h"

namespace {

const char* const script_buttons[16] = {"A", "B", "X", "Y", "LCLICK", "RCLICK", "L", "R",
                                        "ZL", "ZR", "PLUS", "MINUS", "LEFT", "UP", "RIGHT", "DOWN"};

constexpr int REC_STICK_STEP = 2048;
// A press that starts or ends past 100 days of a run's clock is one no run reaches, and is refused:
// the bound in ticks and in microseconds.
constexpr uint64_t kRunTicks = 100ull * 86400 * 60;
constexpr uint64_t kRunMicros = 100ull * 86400 * 1000000;

// Script state (under the input lock).
int decided;
ScriptEv* script_ev;
int script_n;
int script_mixed;
// The run's end: the first END line's clock and the time it ends the run at; end_fired once asked.
int end_set, end_timed, end_fired;
uint64_t end_at;

// Recorder state.
int rec_state;   // 1 recording, -1 not
FILE* rec;
int64_t rec_last_w = -1;
uint64_t rec_down[16];
int64_t rec_down_w[16];
uint64_t rec_stick_from[2];
int64_t rec_stick_w[2];
int32_t rec_stick[2][2];
int rec_exit_registered;

// A time of at least 0 in the event's unit, rounded; false past bound.
bool to_units(double t, double unit, uint64_t bound, uint64_t* out) {
    double v = t * unit + 0.5;
    if (!(v < (double)bound + 1)) return false;
    *out = (uint64_t)v;
    return *out <= bound;
}

// Characters of a line that the script reads; a longer line is refused whole.
constexpr size_t kLineMax = 255;

// The next white-space separated word of a line from *at on (n its length; null at the line's end).
const char* next_word(const char* line, size_t len, size_t* at, size_t* n) {
    while (*at < len && isspace((unsigned char)line[*at])) ++*at;
    if (*at == len) return nullptr;
    const size_t from = *at;
    while (*at < len && !isspace((unsigned char)line[*at])) ++*at;
    *n = *at - from;
    return line + from;
}

// A whole word as a number; false when it is not one.
bool word_double(const char* w, size_t n, double* out) {
    char buf[64];
    if (n == 0 || n >= sizeof buf) return false;
    memcpy(buf, w, n);
    buf[n] = 0;
    char* end;
    *out = strtod(buf, &end);
    return end == buf + n;
}
bool word_long(const char* w, size_t n, long long* out) {
    char buf[32];
    if (n == 0 || n >= sizeof buf) return false;
    memcpy(buf, w, n);
    buf[n] = 0;
    char* end;
    errno = 0;
    *out = strtoll(buf, &end, 10);
    return end == buf + n && errno == 0;
}

// One line of a script (len characters, its line end not counted; longer when it went on past
// them); 1 with its event. A line that is neither blank nor a comment and holds no event is
// logged with its number and why.
int parse_line(const char* line, size_t len, bool longer, int line_no, ScriptEv* ev) {
    if (const void* hash = memchr(line, '#', len)) len = (size_t)((const char*)hash - line), longer = false;
    size_t at = 0, n = 0;
    const char* w = next_word(line, len, &at, &n);
    if (longer) {
        rt_log("input: script line %d: longer than %d characters", line_no, (int)kLineMax);
        return 0;
    }
    if (memchr(line, 0, len)) {
        rt_log("input: script line %d: holds a NUL byte", line_no);
        return 0;
    }
    if (!w) return 0;   // blank, or a comment
    const int timed = *w == '@';
    if (timed && n == 1) w = next_word(line, len, &at, &n);   // white space after the at sign
    else if (timed) w++, n--;
    double t;
    if (!w || !word_double(w, n, &t) || t != t) {
        rt_log("input: script line %d: '%.*s' is not a time", line_no, w ? (int)(n < 32 ? n : 32) : 0, w ? w : "");
        return 0;
    }
    const std::string time(w, n);   // fewer than 64 characters
    size_t name_n = 0;
    const char* name = next_word(line, len, &at, &name_n);
    if (!name) {
        rt_log("input: script line %d: a time without a name", line_no);
        return 0;
    }
    const double unit = timed ? 1000 : 1;
    const uint64_t bound = timed ? kRunMicros : kRunTicks;
    memset(ev, 0, sizeof *ev);
    if (t < 0) {
        rt_log("input: script line %d: time %s is negative", line_no, time.c_str());
        return 0;
    }
    if (!to_units(t, unit, bound - 1, &ev->at)) {
        rt_log("input: script line %d: time %s is past 100 days, which no run reaches", line_no, time.c_str());
        return 0;
    }
    const std::string nm(name, name_n < 32 ? name_n : 32);
    ev->timed = timed;
    if (nm == "LSTICK" || nm == "RSTICK") {
        long long xy[2];
        for (long long& v : xy) {
            const char* c = next_word(line, len, &at, &n);
            if (!c || !word_long(c, n, &v)) {
                rt_log("input: script line %d: %s needs x y [hold]", line_no, nm.c_str());
                return 0;
            }
            if (v < INT32_MIN || v > INT32_MAX) {
                rt_log("input: script line %d: %s position %.*s is out of range", line_no, nm.c_str(), (int)n, c);
                return 0;
            }
        }
        ev->bit = -1;
        ev->stick = nm[0] == 'L' ? 1 : 2;
        ev->x = (int32_t)xy[0];
        ev->y = (int32_t)xy[1];
        snprintf(ev->text, sizeof ev->text, "%s %d %d", nm.c_str(), ev->x, ev->y);
    } else if (nm == "END") {
        ev->bit = -1;   // a hold is read as a button's, and of no meaning
        ev->end = 1;
        snprintf(ev->text, sizeof ev->text, "%s", nm.c_str());
    } else {
        int bit = -1;
        for (int i = 0; i < 16 && bit < 0; i++)
            if (name_n == strlen(script_buttons[i]) && !memcmp(script_buttons[i], name, name_n)) bit = i;
        if (bit < 0) {
            rt_log("input: script line %d: unknown button %s", line_no, nm.c_str());
            return 0;
        }
        ev->bit = bit;
        snprintf(ev->text, sizeof ev->text, "%s", nm.c_str());
    }
    ev->hold = timed ? 66667 : 4;
    const char* h = next_word(line, len, &at, &n);
    const size_t hold_n = h ? n : 0;
    if (h) {
        double hold;
        if (!word_double(h, n, &hold) || hold != hold) {
            rt_log("input: script line %d: hold '%.*s' is not a number", line_no, (int)(n < 32 ? n : 32), h);
            return 0;
        }
        uint64_t units = 0;
        if (hold > 0 && !to_units(hold, unit, bound, &units)) {
            rt_log("input: script line %d: hold %.*s ends past 100 days, which no run reaches", line_no, (int)n, h);
            return 0;
        }
        // Ticks are whole; a hold in milliseconds may have a fraction, but no infinity either.
        if (std::isinf(hold) || (!timed && hold != std::floor(hold))) {
            rt_log("input: script line %d: hold %.*s is not a %s", line_no, (int)n, h,
                   timed ? "finite number of milliseconds" : "whole number of ticks");
            return 0;
        }
        if (hold > 0) ev->hold = units;
    }
    if (ev->at + ev->hold > bound) {
        if (h)
            rt_log("input: script line %d: hold %.*s ends past 100 days, which no run reaches", line_no, (int)hold_n,
                   h);
        else
            rt_log("input: script line %d: time %s is past 100 days, which no run reaches", line_no, time.c_str());
        return 0;
    }
    if (const char* more = next_word(line, len, &at, &n)) {
        rt_log("input: script line %d: unexpected '%.*s' after the hold", line_no, (int)(n < 32 ? n : 32), more);
        return 0;
    }
    return 1;
}

// The first END line's time, moved past the end of every event on its clock.
void end_decide() {
    for (int i = 0; i < script_n && !end_set; i++)
        if (script_ev[i].end) {
            end_set = 1;
            end_timed = script_ev[i].timed;
            end_at = script_ev[i].at;
        }
    if (!end_set) return;
    for (int i = 0; i < script_n; i++) {
        const ScriptEv& e = script_ev[i];
        if (!e.end && e.timed == end_timed && e.at + e.hold > end_at) end_at = e.at + e.hold;
    }
    if (end_timed)
        rt_log("input: the script ends the run at %.1f ms", (double)end_at / 1000);
    else
        rt_log("input: the script ends the run at tick %llu", (unsigned long long)end_at);
}

// Asks for the run's end once its clock reaches it.
void end_apply(uint64_t fr, uint64_t tick, int64_t w) {
    if (!end_set || end_fired) return;
    if (end_timed ? w < 0 || (uint64_t)w < end_at : tick < end_at) return;
    end_fired = 1;
    if (end_timed)
        rt_log("input: script frame %llu at %.1f ms: END", (unsigned long long)fr, (double)w / 1000);
    else
        rt_log("input: script frame %llu tick %llu: END", (unsigned long long)fr, (unsigned long long)tick);
    rt_run_end_request();
}

void script_load() {
    const char* path = cfg_get("QUIL_INPUT_SCRIPT");
    if (!path || !*path) return;
    FILE* f = fopen(path, "r");
    if (!f) {
        rt_log("input: cannot open QUIL_INPUT_SCRIPT %s", path);
        return;
    }
    int ok = script_parse(f, &script_ev, &script_n);
    fclose(f);
    if (!ok) return;
    for (int i = 0; i < script_n; i++) script_mixed |= script_ev[i].timed;
    rt_log("input: script %s, %d events", path, script_n);
    end_decide();
}

void script_apply(uint64_t* b, int32_t* sticks, uint64_t fr, uint64_t tick, int64_t w) {
    double ms = (double)w / 1000;
    for (int i = 0; i < script_n; i++) {
        ScriptEv& e = script_ev[i];
        if (e.end) continue;
        uint64_t clock;
        if (!e.timed) {
            if (w >= 0 && script_mixed) continue;
            clock = tick;
        } else {
            if (w < 0) continue;
            clock = (uint64_t)w;
        }
        if (clock < e.at) continue;
        if (clock >= e.at + e.hold) {
            // A world-time event that fell between two polls still counts once.
            if (!e.timed || e.logged) continue;
            rt_log("input: script frame %llu at %.1f ms: %s", (unsigned long long)fr, ms, e.text);
            e.logged = 1;
        } else if (!e.logged) {
            if (e.timed)
                rt_log("input: script frame %llu at %.1f ms: %s", (unsigned long long)fr, ms, e.text);
            else
                rt_log("input: script frame %llu tick %llu: %s", (unsigned long long)fr, (unsigned long long)tick,
                       e.text);
            e.logged = 1;
        }
        if (e.stick) {
            sticks[(e.stick - 1) * 2] = e.x;
            sticks[(e.stick - 1) * 2 + 1] = e.y;
        } else {
            *b |= 1ull << e.bit;
        }
    }
    end_apply(fr, tick, w);
}

// Writes one recorded line: world form when the start is on the world clock and not after w,
// else tick form. `end_tick` is where a tick-form hold ends.
void rec_line(const char* name, uint64_t start_tick, int64_t start_w, uint64_t end_tick, int64_t w) {
    if (start_w >= 0 && start_w <= w) {
        double hold = (double)(w - start_w) / 1000;
        fprintf(rec, "@%.1f %s %.1f\n", (double)start_w / 1000, name, hold > 0 ? hold : 1.0);
    } else {
        uint64_t hold = end_tick > start_tick ? end_tick - start_tick : 1;
        fprintf(rec, "%llu %s %llu\n", (unsigned long long)start_tick, name, (unsigned long long)hold);
    }
}

void stick_name(int s, char* out, size_t n) {
    snprintf(out, n, "%s %d %d", s ? "RSTICK" : "LSTICK", rec_stick[s][0], rec_stick[s][1]);
}

void rec_close_stick(int s, uint64_t tick, int64_t w) {
    if (!rec_stick_from[s]) return;
    char name[48];
    stick_name(s, name, sizeof name);
    rec_line(name, rec_stick_from[s] - 1, w < 0 ? -1 : rec_stick_w[s], tick, w);
    rec_stick_from[s] = 0;
}

void rec_open() {
    const char* path = cfg_get("QUIL_INPUT_RECORD");
    rec_state = -1;
    if (!path || !*path) return;
    rec = fopen(path, "w");
    if (!rec) {
        rt_log("input: cannot open QUIL_INPUT_RECORD %s", path);
        return;
    }
    fprintf(rec, "# Recorded input (QUIL_INPUT_RECORD); frame = 60 Hz ticks of game time, @ms = world clock.\n");
    fflush(rec);
    rec_state = 1;
    if (!rec_exit_registered) {
        rec_exit_registered = 1;
        atexit([] { rec_flush_all(); });
    }
    rt_log("input: recording to %s", path);
}

bool is_zero(const int32_t* s) { return s[0] == 0 && s[1] == 0; }

void rec_apply(const uint64_t* b, const int32_t* sticks, uint64_t tick, int64_t w) {
    bool wrote = false;
    if (w >= 0 && rec_last_w < 0) {
        // The world clock just started: what is open is closed in ticks and begun again on it.
        for (int i = 0; i < 16; i++) {
            if (!rec_down[i]) continue;
            rec_line(script_buttons[i], rec_down[i] - 1, -1, tick, -1);
            rec_down[i] = tick + 1;
            rec_down_w[i] = w;
            wrote = true;
        }
        for (int s = 0; s < 2; s++) {
            if (!rec_stick_from[s]) continue;
            rec_close_stick(s, tick, -1);
            rec_stick_from[s] = tick + 1;
            rec_stick_w[s] = w;
            wrote = true;
        }
    }
    rec_last_w = w;
    for (int i = 0; i < 16; i++) {
        bool held = (*b >> i) & 1;
        if (held && !rec_down[i]) {
            rec_down[i] = tick + 1;
            rec_down_w[i] = w;
        } else if (!held && rec_down[i]) {
            rec_line(script_buttons[i], rec_down[i] - 1, rec_down_w[i], tick, w);
            rec_down[i] = 0;
            wrote = true;
        }
    }
    for (int s = 0; s < 2; s++) {
        const int32_t* now = sticks + s * 2;
        const int32_t* held = rec_stick[s];
        bool changed = std::abs((int64_t)now[0] - held[0]) > REC_STICK_STEP ||
                       std::abs((int64_t)now[1] - held[1]) > REC_STICK_STEP || is_zero(now) != is_zero(held);
        if (!changed) continue;
        if (rec_stick_from[s]) wrote = true;
        rec_close_stick(s, tick, w);
        rec_stick[s][0] = now[0];
        rec_stick[s][1] = now[1];
        if (!is_zero(now)) {
            rec_stick_from[s] = tick + 1;
            rec_stick_w[s] = w;
        }
    }
    if (wrote) fflush(rec);
}

}  // namespace

int script_parse(FILE* f, ScriptEv** events, int* count) {
    ScriptEv* ev = nullptr;
    int n = 0, cap = 0, line_no = 0;
    char line[kLineMax];
    for (int c = getc(f); c != EOF; c = getc(f)) {
        // One line: its first kLineMax characters kept, whether it went on past them.
        size_t len = 0;
        bool longer = false;
        for (; c != EOF && c != '\n'; c = getc(f)) {
            if (len < sizeof line) line[len++] = (char)c;
            else longer = true;
        }
        ScriptEv e;
        if (!parse_line(line, len, longer, ++line_no, &e)) continue;
        if (n == cap) {
            int grown = cap ? cap * 2 : 32;
            ScriptEv* more = grown > cap ? (ScriptEv*)realloc(ev, (size_t)grown * sizeof *ev) : nullptr;
            if (!more) {
                free(ev);
                *events = nullptr;
                *count = 0;
                return 0;
            }
            ev = more;
            cap = grown;
        }
        ev[n++] = e;
    }
    *events = ev;
    *count = n;
    return 1;
}

void script_step(uint64_t* buttons, int32_t* sticks) {
    if (!decided) {
        decided = 1;
        script_load();
        rec_open();
    }
    const InputClocks* c = input_clocks();
    uint64_t tick = c->ticks();
    int64_t w = c->world_us();
    if (script_n) script_apply(buttons, sticks, c->frames(), tick, w);
    if (rec_state == 1) rec_apply(buttons, sticks, tick, w);
}

void rec_flush_all() {
    if (rec_state != 1 || !rec) return;
    const InputClocks* c = input_clocks();
    uint64_t tick = c->ticks();
    int64_t w = c->world_us();
    for (int i = 0; i < 16; i++) {
        if (!rec_down[i]) continue;
        rec_line(script_buttons[i], rec_down[i] - 1, rec_down_w[i], tick + 1, w);
        rec_down[i] = 0;
    }
    for (int s = 0; s < 2; s++) rec_close_stick(s, tick + 1, w);
    fflush(rec);
}

void script_test_reset() {
    plat_mutex_lock(&input_lock);
    if (rec) fclose(rec);
    rec = nullptr;
    rec_state = 0;
    rec_last_w = -1;
    memset(rec_down, 0, sizeof rec_down);
    memset(rec_stick_from, 0, sizeof rec_stick_from);
    memset(rec_stick, 0, sizeof rec_stick);
    free(script_ev);
    script_ev = nullptr;
    script_n = script_mixed = 0;
    end_set = end_timed = end_fired = 0;
    end_at = 0;
    decided = 0;
    plat_mutex_unlock(&input_lock);
}
