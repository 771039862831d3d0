// Key and pad bindings: names, the default table, the QUIL_BIND_* settings, the binding editor's
// rules, stick arithmetic and the chord gates. Pure logic over the settings store.
#include "runtime/input/input_map.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"

namespace {

// Indexed by action number, so the order has to follow the action enum. The same strings are
// appended to QUIL_BIND_ to form the setting names, so renaming an entry renames its setting.
const char* const action_names[ACTION_COUNT] = {
    "A", "B", "X", "Y", "LCLICK", "RCLICK", "L", "R", "ZL", "ZR", "PLUS", "MINUS",
    "LEFT", "UP", "RIGHT", "DOWN",
    "LSTICK_LEFT", "LSTICK_UP", "LSTICK_RIGHT", "LSTICK_DOWN",
    "RSTICK_LEFT", "RSTICK_UP", "RSTICK_RIGHT", "RSTICK_DOWN",
};

// Indexed by key number in enum order. Entry 0 stands for KEY_NONE and is null, which is why
// lookups start at 1. A key added to the enum without a name here would leave a null that key_id
// passes to strcasecmp.
const char* const key_names[KEY_COUNT] = {
    nullptr,
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "space", "tab", "lshift", "lctrl", "up", "down", "left", "right",
    "mouse_l", "mouse_r", "mouse_m", "mouse_x1", "mouse_x2",
    "enter", "backspace", "rshift", "rctrl", "lalt", "capslock", "insert",
    "delete", "home", "end", "pageup", "pagedown",
    "f2", "f3", "f4", "f5", "f6", "f7", "f9", "f12",
    "num0", "num1", "num2", "num3", "num4", "num5", "num6", "num7", "num8",
    "num9", "num_add", "num_sub", "num_mul", "num_div", "num_decimal",
    "minus", "equals", "lbracket", "rbracket", "semicolon", "apostrophe",
    "comma", "period", "slash", "backslash", "grave",
};

const char* const pad_names[PAD_COUNT] = {
    nullptr,
    "south", "east", "west", "north", "lstick", "rstick", "l", "r",
    "start", "back", "dpad_left", "dpad_up", "dpad_right", "dpad_down",
    "zl", "zr", "lpaddle1", "rpaddle1", "lpaddle2", "rpaddle2",
};

// The pad entries both layouts share after their four face buttons.
#define SHARED_PADS                                                                             \
    {PAD_LSTICK, B_LCLICK}, {PAD_RSTICK, B_RCLICK}, {PAD_L, B_L}, {PAD_R, B_R},                 \
        {PAD_START, B_PLUS}, {PAD_BACK, B_MINUS}, {PAD_DPAD_LEFT, B_LEFT}, {PAD_DPAD_UP, B_UP}, \
        {PAD_DPAD_RIGHT, B_RIGHT}, {PAD_DPAD_DOWN, B_DOWN}, {PAD_ZL, B_ZL}, {PAD_ZR, B_ZR}

// The order of an action's entries gives its slots, so A has space, enter, e and mouse_l as slots
// 0 to 3. The counts are kept by hand and must match the lists: 30 key entries, and 16 pad entries
// per layout (four face buttons plus the twelve shared ones).
constexpr InputMap defaults = {
    {
        {KEY_W, B_SL_UP}, {KEY_A, B_SL_LEFT}, {KEY_S, B_SL_DOWN}, {KEY_D, B_SL_RIGHT},
        {KEY_UP, B_UP}, {KEY_LEFT, B_LEFT}, {KEY_DOWN, B_DOWN}, {KEY_RIGHT, B_RIGHT},
        {KEY_MOUSE_R, B_ZL}, {KEY_Z, B_ZL}, {KEY_F, B_ZR}, {KEY_X, B_ZR},
        {KEY_SPACE, B_A}, {KEY_ENTER, B_A}, {KEY_E, B_A}, {KEY_MOUSE_L, B_A},
        {KEY_Q, B_L}, {KEY_R, B_R}, {KEY_LSHIFT, B_B}, {KEY_BACKSPACE, B_B},
        {KEY_LCTRL, B_LCLICK}, {KEY_C, B_RCLICK},
        {KEY_1, B_LEFT}, {KEY_2, B_UP}, {KEY_3, B_RIGHT}, {KEY_4, B_DOWN}, {KEY_M, B_MINUS},
        // Every button has a key, so that a keyboard alone reaches every screen.
        {KEY_V, B_X}, {KEY_Y, B_Y}, {KEY_P, B_PLUS},
    },
    30,
    {
        {{PAD_SOUTH, B_B}, {PAD_EAST, B_A}, {PAD_WEST, B_Y}, {PAD_NORTH, B_X}, SHARED_PADS},
        {{PAD_SOUTH, B_A}, {PAD_EAST, B_B}, {PAD_WEST, B_X}, {PAD_NORTH, B_Y}, SHARED_PADS},
    },
    {16, 16},
};

// The settings version binds_refresh last looked at.
unsigned binds_seen = ~0u;
// The binding values that gave the live table, joined into one text, so that a new settings
// version that leaves them alone does not rebuild it.
std::string binds_applied;

bool valid_action(int a) {
    return a >= 0 && a < ACTION_COUNT;
}

bool valid_layout(int l) {
    return l >= 0 && l < PAD_LAYOUT_COUNT;
}

// Ignores case. The 0 for an unknown name is also KEY_NONE, so a caller can test the result as a
// truth value.
int key_id(const char* name) {
    for (int k = 1; k < KEY_COUNT; k++)
        if (strcasecmp(key_names[k], name) == 0) return k;
    return 0;
}

int pad_id(const char* name) {
    for (int p = 1; p < PAD_COUNT; p++)
        if (strcasecmp(pad_names[p], name) == 0) return p;
    return 0;
}

// Key entries of `action` are dropped (the others keep their order), then `list` is appended
// while the table has room.
void keys_put(InputMap* m, int action, const uint8_t* list, int n) {
    // Compacts in place: w never passes i, so no entry is overwritten before it is read. The
    // action's entries end up at the table's end, which changes no slot, because slots count one
    // action's entries alone. The list must not point into the table, which is rewritten before
    // the list is read.
    int w = 0;
    for (int i = 0; i < m->nkeys; i++)
        if (m->keys[i].action != action) m->keys[w++] = m->keys[i];
    m->nkeys = w;
    for (int i = 0; i < n && m->nkeys < INPUT_BINDING_MAX; i++)
        m->keys[m->nkeys++] = {list[i], (uint8_t)action};
}

// Works as keys_put does, on one layout's table; the other layout is not touched.
void pads_put(InputMap* m, int action, int layout, const uint8_t* list, int n) {
    PadBinding* p = m->pads[layout];
    int w = 0;
    for (int i = 0; i < m->npads[layout]; i++)
        if (p[i].action != action) p[w++] = p[i];
    m->npads[layout] = w;
    for (int i = 0; i < n && m->npads[layout] < INPUT_PAD_BINDING_MAX; i++)
        p[m->npads[layout]++] = {list[i], (uint8_t)action};
}

// Two lists of codes equal in order: the order is the cells' order on the binding page.
bool same_list(const uint8_t* a, int na, const uint8_t* b, int nb) {
    // The lengths are compared first, so memcmp stays within both lists.
    return na == nb && memcmp(a, b, (size_t)na) == 0;
}

bool keys_at_defaults(const InputMap* m, int action) {
    uint8_t a[INPUT_BINDING_MAX], b[INPUT_BINDING_MAX];
    int na = input_map_keys_of(m, action, a, INPUT_BINDING_MAX);
    int nb = input_map_keys_of(&defaults, action, b, INPUT_BINDING_MAX);
    return same_list(a, na, b, nb);
}

bool pads_at_defaults_in(const InputMap* m, int action, int layout) {
    uint8_t a[INPUT_PAD_BINDING_MAX], b[INPUT_PAD_BINDING_MAX];
    int na = input_map_pads_of(m, action, layout, a, INPUT_PAD_BINDING_MAX);
    int nb = input_map_pads_of(&defaults, action, layout, b, INPUT_PAD_BINDING_MAX);
    return same_list(a, na, b, nb);
}

// Stops at the button actions because stick directions take no pad buttons.
bool layout_at_defaults(const InputMap* m, int layout) {
    for (int a = 0; a < ACTION_BUTTONS; a++)
        if (!pads_at_defaults_in(m, a, layout)) return false;
    return true;
}

// The buttons the action has in each layout after that layout's own defaults, when both layouts
// start with their defaults and go on alike: what "pad:default" and then those buttons read back as.
int pads_after_defaults(const InputMap* m, int action, uint8_t* tail) {
    uint8_t lists[PAD_LAYOUT_COUNT][INPUT_PAD_BINDING_MAX];
    int rest = -1;
    for (int l = 0; l < PAD_LAYOUT_COUNT; l++) {
        uint8_t d[INPUT_PAD_BINDING_MAX];
        int n = input_map_pads_of(m, action, l, lists[l], INPUT_PAD_BINDING_MAX);
        int nd = input_map_pads_of(&defaults, action, l, d, INPUT_PAD_BINDING_MAX);
        // With lpaddle1 added to A in both layouts, the lists are east, lpaddle1 and south,
        // lpaddle1. Each starts with its one default, so the tail is lpaddle1 and the result is 1.
        // A missing or reordered default gives -1.
        if (n < nd || memcmp(lists[l], d, (size_t)nd) != 0) return -1;
        // Layout 0 sets the tail, and the next layout has to match it in length and order.
        if (l == 0) {
            rest = n - nd;
            memcpy(tail, lists[0] + nd, (size_t)rest);
        } else if (!same_list(tail, rest, lists[l] + nd, n - nd)) {
            return -1;
        }
    }
    return rest;
}

// Copies the action's pad buttons of layout `from` over its buttons in the other layout.
void pin_action(InputMap* m, int action, int from) {
    uint8_t list[INPUT_PAD_BINDING_MAX];
    int n = input_map_pads_of(m, action, from, list, INPUT_PAD_BINDING_MAX);
    // 1 - from names the other layout only while there are exactly two.
    pads_put(m, action, 1 - from, list, n);
}

// Appends one formatted part of a settings value, with ", " before every part but the first.
void put_part(char* buf, size_t cap, size_t* len, const char* kind, const char* name) {
    int n = snprintf(buf + *len, cap - *len, "%s%s%s", *len ? ", " : "", kind, name);
    // snprintf returns the length it wanted, which can exceed the room. Stopping at cap - 1 keeps
    // cap - *len at 1 or more for the next call.
    if (n > 0) *len = *len + (size_t)n < cap ? *len + (size_t)n : cap - 1;
}

// A latch over a button combination, with its state in *held between polls. Until every button of
// the combo is down, single ones pass through to the game. From then on the whole combo is masked
// until all of it is released, so letting go of Plus before Minus does not send a lone Minus.
int chord(int* held, uint64_t* buttons, uint64_t combo) {
    uint64_t raw = *buttons & combo;
    if (*held) {
        *held = raw != 0;
        if (raw) *buttons &= ~combo;
        return 0;
    }
    if (raw != combo) return 0;
    *held = 1;
    *buttons &= ~combo;
    return 1;
}

// The result is symmetric, from -32767 to 32767; the clamp also absorbs rounding slightly past 1.
int32_t to_axis(double v) {
    if (v > 1) v = 1;
    if (v < -1) v = -1;
    return (int32_t)lround(v * 32767.0);
}

}  // namespace

InputMap input_map = defaults;

const InputMap* input_map_defaults() {
    return &defaults;
}

const char* input_action_name(int action) {
    return valid_action(action) ? action_names[action] : nullptr;
}

const char* input_key_name(int key) {
    return key > 0 && key < KEY_COUNT ? key_names[key] : nullptr;
}

const char* input_pad_name(int pad) {
    return pad > 0 && pad < PAD_COUNT ? pad_names[pad] : nullptr;
}

void input_map_reset() {
    input_map = defaults;
}

namespace {

constexpr char kExpected[] = "expected a key name, key:<name> or pad:<name>; stick directions take keys only";

// Reads a settings value into table m for `action`; 1 when it named something (then the action's
// keys and pad buttons are the value's), 0 when it named nothing and the table is as it was. The
// entries it could not take are added to `ignored` as 'entry', 'entry'.
int bind_value(InputMap* m, int action, const char* list, std::string* ignored) {
    // Entries are collected here first, and the table is written after the whole value has been
    // read. That is what leaves it untouched when the result is 0.
    uint8_t keys[INPUT_BINDING_MAX], pads[INPUT_PAD_BINDING_MAX];
    int nkeys = 0, npads = 0;
    bool none = false, key_default = false, pad_default = false;
    // The list may be of any length.
    for (const char* entry = list ? list : ""; entry;) {
        const char* comma = strchr(entry, ',');
        const char* start = entry;
        const char* stop = comma ? comma : entry + strlen(entry);
        entry = comma ? comma + 1 : nullptr;
        while (start < stop && (*start == ' ' || *start == '\t')) start++;
        while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r')) stop--;
        const size_t n = (size_t)(stop - start);
        // Empty entries, as in "a,,b" or after a trailing comma, are skipped without being
        // reported.
        if (!n) continue;
        // An entry of 64 characters or more is cut to 63 for the report and refused, so a cut name
        // can never match a real one.
        char e[64];
        snprintf(e, sizeof e, "%.*s", (int)(n < sizeof e ? n : sizeof e - 1), start);
        bool ok = false;
        if (n >= sizeof e) {
            // longer than any entry: ignored
        } else if (strcasecmp(e, "none") == 0) {
            // "none" adds nothing but makes the value count as naming something, so alone it
            // unbinds the action. In "none, a" the key a is still bound.
            ok = none = true;
        } else {
            // "key:" and "pad:" name what follows; a bare name is a key's.
            const bool prefixed = strncasecmp(e, "key:", 4) == 0 || strncasecmp(e, "pad:", 4) == 0;
            // Setting bit 0x20 lowers an ASCII letter, so "KEY:" is recognised as well as "key:".
            const bool is_key = !prefixed || (e[0] | 0x20) == 'k';
            const char* name = prefixed ? e + 4 : e;
            while (*name == ' ' || *name == '\t') name++;
            // Refuses every pad entry for a stick direction, "pad:default" included.
            if (!is_key && action >= ACTION_BUTTONS) {
                ok = false;
            } else if (strcasecmp(name, "default") == 0) {
                // Just a flag: the defaults are put first wherever the word stands, so "g,
                // key:default" gives the default keys and then g.
                ok = true;
                (is_key ? key_default : pad_default) = true;
            } else if (is_key) {
                int k = key_id(name);
                // A known name that no longer fits the list is reported as ignored, just like an
                // unknown one.
                if ((ok = k && nkeys < INPUT_BINDING_MAX)) keys[nkeys++] = (uint8_t)k;
            } else {
                int p = pad_id(name);
                if ((ok = p && npads < INPUT_PAD_BINDING_MAX)) pads[npads++] = (uint8_t)p;
            }
        }
        if (!ok) {
            char shown[300];
            cfg_shown_value(e, shown, sizeof shown);
            *ignored += std::string(ignored->empty() ? "" : ", ") + "'" + shown + "'";
        }
    }
    if (!nkeys && !npads && !none && !key_default && !pad_default) return 0;

    uint8_t put[INPUT_BINDING_MAX];
    // The value replaces both kinds of binding. "pad:south" alone therefore leaves the action
    // without keys; "key:default, pad:south" keeps them. Other actions are not touched, so a key
    // named here can also stay bound elsewhere, unlike in input_map_set_key.
    int n = key_default ? input_map_keys_of(&defaults, action, put, INPUT_BINDING_MAX) : 0;
    for (int i = 0; i < nkeys && n < INPUT_BINDING_MAX; i++) put[n++] = keys[i];
    keys_put(m, action, put, n);
    for (int layout = 0; layout < PAD_LAYOUT_COUNT; layout++) {
        // Named buttons go into both layouts alike, while "pad:default" brings in each layout's
        // own: for A, east in one and south in the other.
        n = pad_default ? input_map_pads_of(&defaults, action, layout, put, INPUT_PAD_BINDING_MAX) : 0;
        for (int i = 0; i < npads && n < INPUT_PAD_BINDING_MAX; i++) put[n++] = pads[i];
        pads_put(m, action, layout, put, n);
    }
    return 1;
}

// The line about a value of `where` ("QUIL_BIND_A" or "quil.ini line 3: bind_a"): its ignored
// entries when it named something, else that it named nothing and what is used instead.
std::string bind_problem(const char* where, const char* value, int bound, const std::string& ignored,
                         const char* instead) {
    char shown[300];
    cfg_shown_value(value, shown, sizeof shown);
    std::string l = std::string("input: ") + where + " = '" + shown + "'";
    // An empty result means there is nothing to complain about; input_map_configure relies on that
    // to choose its wording.
    if (bound) return ignored.empty() ? std::string() : l + ": ignoring " + ignored + " (" + kExpected + ")";
    return l + " names no key or pad button" + (ignored.empty() ? "" : " (ignoring " + ignored + ")") + ": " + instead;
}

// What was last logged about each action's values, so that reading the settings again after
// another change says it once.
std::string bind_reported[ACTION_COUNT];

// Bit a: the environment's value of action a is its binding (it named something).
std::atomic<uint32_t> bound_by_env;

}  // namespace

// Reads an atomic mask, so it needs no input lock. The range check comes first to keep the shift
// within the mask.
int input_map_env_bound(int action) {
    return valid_action(action) && (bound_by_env.load(std::memory_order_acquire) >> action & 1);
}

void input_map_configure() {
    // Starting from the defaults each time lets an action whose setting was removed return to its
    // default binding.
    input_map_reset();
    uint32_t by_env = 0;
    for (int a = 0; a < ACTION_COUNT; a++) {
        char name[32];
        snprintf(name, sizeof name, "QUIL_BIND_%s", action_names[a]);
        // The environment's value, then the file's: a value that names nothing leaves the next.
        const char* prefix = cfg_env_prefix(name + 5);
        const char* env = prefix ? cfg_get(name) : nullptr;
        int line = 0;
        const char* file = cfg_file_value(name, &line);
        std::string report, env_ignored, file_ignored;
        int env_bound = 0, file_bound = 0;
        if (env && *env) env_bound = bind_value(&input_map, a, env, &env_ignored);
        if (env_bound) by_env |= 1u << a;
        // The file's value is tried when the environment's is missing, empty or names nothing.
        // Since a failed bind_value changes nothing, the defaults are still in place for it.
        if (!env_bound && file && *file) file_bound = bind_value(&input_map, a, file, &file_ignored);
        char where[80], instead[80], key[32];
        snprintf(key, sizeof key, "BIND_%s", action_names[a]);
        for (char* k = key; *k; k++) *k = (char)tolower((unsigned char)*k);
        if (env && *env) {
            snprintf(where, sizeof where, "%s%s", prefix, name + 5);
            if (file_bound && line)
                snprintf(instead, sizeof instead, "the binding of quil.ini line %d is used", line);
            else
                snprintf(instead, sizeof instead, file_bound ? "the binding set in the menu is used"
                                                             : "the default binding is used");
            report = bind_problem(where, env, env_bound, env_ignored, instead);
            // A value taken whole is named; either way, with the file's line it overrides.
            if (env_bound && report.empty()) report = std::string("input: ") + where + " = " + env;
            if (env_bound && file && *file)
                report += line ? "; it overrides quil.ini line " + std::to_string(line)
                               : std::string("; it overrides the binding set in the menu");
        }
        // Skipped when the environment's value won, as the file's value was then not parsed and
        // its overriding is already in the report.
        if (!env_bound && file && *file) {
            if (line)
                snprintf(where, sizeof where, "quil.ini line %d: %s", line, key);
            else
                snprintf(where, sizeof where, "%s (set in the menu)", key);
            std::string r = bind_problem(where, file, file_bound, file_ignored, "the default binding is used");
            // Taken whole, named, unless the environment's line above says it is used.
            if (file_bound && r.empty() && report.empty())
                r = line ? std::string("input: ") + where + " = " + file
                         : std::string("input: ") + key + " = " + file + " (set in the menu)";
            report += (report.empty() || r.empty() ? "" : "\n") + r;
        }
        // An empty report is stored too, so a problem that goes away and later returns is logged
        // again.
        if (report != bind_reported[a]) {
            bind_reported[a] = report;
            // The report can hold two lines, one for the environment and one for the file; each
            // goes to the log separately.
            for (size_t at = 0; at < report.size();) {
                const size_t nl = report.find('\n', at);
                rt_log("%s", report.substr(at, nl == std::string::npos ? std::string::npos : nl - at).c_str());
                at = nl == std::string::npos ? report.size() : nl + 1;
            }
        }
    }
    // Published once, after the loop, so a reader on another thread sees the old mask or the
    // complete new one.
    bound_by_env.store(by_env, std::memory_order_release);
}

void input_map_file_table(InputMap* out) {
    *out = defaults;
    for (int a = 0; a < ACTION_COUNT; a++) {
        char name[32];
        snprintf(name, sizeof name, "QUIL_BIND_%s", action_names[a]);
        int line = 0;
        const char* file = cfg_file_value(name, &line);
        std::string ignored;
        // What was ignored is dropped here; input_map_configure does the logging.
        if (file && *file) bind_value(out, a, file, &ignored);
    }
}

// Cheap to call on every poll: an unchanged settings version returns at once. A new version may
// concern any setting, so the binding values are then compared as text before anything is rebuilt.
void binds_refresh() {
    unsigned v = (unsigned)cfg_version();
    if (v == binds_seen) return;
    binds_seen = v;
    std::string text;
    for (int a = 0; a < ACTION_COUNT; a++) {
        char name[32];
        snprintf(name, sizeof name, "QUIL_BIND_%s", action_names[a]);
        const char* value = cfg_get(name);
        int line = 0;
        const char* file = cfg_file_value(name, &line);
        text += value ? value : "";
        // The separators keep equal text in different places apart: a value moving from the
        // environment to the file changes the joined text.
        text += '\n';
        text += file ? file : "";
        text += '\n';
    }
    // Returning here also keeps bindings made through input_map_bind when an unrelated setting
    // changes. The first call never returns here, as the text then holds at least the separators
    // while binds_applied is empty.
    if (text == binds_applied) return;
    binds_applied = text;
    input_map_configure();
}

// Changes the live table and stores no setting, so the next input_map_configure replaces the
// binding. A null button name skips the search and is logged as unknown.
int input_map_bind(const char* button, const char* list) {
    int action = -1;
    for (int a = 0; button && a < ACTION_COUNT; a++)
        if (strcasecmp(action_names[a], button) == 0) action = a;
    if (action < 0) {
        rt_log("input: bind: unknown button '%s'", button ? button : "");
        return 0;
    }
    std::string ignored;
    const int r = bind_value(&input_map, action, list, &ignored);
    char shown[300];
    cfg_shown_value(list ? list : "", shown, sizeof shown);
    if (r && !ignored.empty())
        rt_log("input: bind %s: ignoring %s (%s)", action_names[action], ignored.c_str(), kExpected);
    else if (!r && !ignored.empty())
        rt_log("input: bind %s: '%s' names no key or pad button (ignoring %s): the binding stays as it was",
               action_names[action], shown, ignored.c_str());
    return r;
}

int input_map_keys_of(const InputMap* m, int action, uint8_t* out, int max) {
    int n = 0;
    for (int i = 0; i < m->nkeys && n < max; i++)
        if (m->keys[i].action == action) out[n++] = m->keys[i].key;
    return n;
}

int input_map_pads_of(const InputMap* m, int action, int layout, uint8_t* out, int max) {
    if (!valid_layout(layout)) return 0;
    int n = 0;
    for (int i = 0; i < m->npads[layout] && n < max; i++)
        if (m->pads[layout][i].action == action) out[n++] = m->pads[layout][i].pad;
    return n;
}

// Returns the action that lost the key to this one, or -1 when none did or an argument is out of
// range.
int input_map_set_key(InputMap* m, int action, int slot, int key) {
    if (!valid_action(action) || slot < 0 || key < 0 || key >= KEY_COUNT) return -1;
    uint8_t list[INPUT_BINDING_MAX];
    int n = input_map_keys_of(m, action, list, INPUT_BINDING_MAX);
    int lost = -1;
    if (key == KEY_NONE) {
        if (slot < n) {
            // KEY_NONE removes the slot and moves the later ones down, so slots have no gaps. A
            // slot past the end changes nothing.
            memmove(list + slot, list + slot + 1, (size_t)(n - slot - 1));
            n--;
        }
    } else {
        for (int i = 0; i < m->nkeys; i++)
            if (m->keys[i].key == key && m->keys[i].action != action) lost = m->keys[i].action;
        if (lost >= 0) {
            uint8_t rest[INPUT_BINDING_MAX];
            int nr = 0;
            for (int i = 0; i < m->nkeys; i++)
                if (m->keys[i].action == lost && m->keys[i].key != key) rest[nr++] = m->keys[i].key;
            keys_put(m, lost, rest, nr);
        }
        // The key is first taken out of the action's own list, so it cannot appear twice. With
        // space, enter, e, putting e in slot 0 leaves space, enter and then gives e, enter.
        int w = 0;
        for (int i = 0; i < n; i++)
            if (list[i] != key) list[w++] = list[i];
        n = w;
        // A slot at or past the end appends instead of leaving a gap.
        if (slot < n) list[slot] = (uint8_t)key;
        else if (n < INPUT_BINDING_MAX) list[n++] = (uint8_t)key;
    }
    keys_put(m, action, list, n);
    return lost;
}

// Gives the action one button in place of all it had in this layout; PAD_NONE leaves it with none.
// Returns the action that held the button before, or -1.
int input_map_set_pad(InputMap* m, int action, int layout, int pad) {
    if (action < 0 || action >= ACTION_BUTTONS || !valid_layout(layout) || pad < 0 || pad >= PAD_COUNT) return -1;
    uint8_t mine[INPUT_PAD_BINDING_MAX];
    int nmine = input_map_pads_of(m, action, layout, mine, INPUT_PAD_BINDING_MAX);
    int other = -1;
    if (pad != PAD_NONE) {
        for (int i = 0; i < m->npads[layout]; i++)
            if (m->pads[layout][i].pad == pad && m->pads[layout][i].action != action) other = m->pads[layout][i].action;
        if (other >= 0) {
            uint8_t list[INPUT_PAD_BINDING_MAX];
            int n = 0;
            for (int i = 0; i < m->npads[layout]; i++)
                if (m->pads[layout][i].action == other && m->pads[layout][i].pad != pad) list[n++] = m->pads[layout][i].pad;
            // The previous holder gets this action's first button in exchange. From the Nintendo
            // defaults, moving A to south takes south from B and gives B east. Nothing is handed
            // over if the action had no button or already had this one first.
            if (nmine && mine[0] != pad && n < INPUT_PAD_BINDING_MAX) list[n++] = mine[0];
            pads_put(m, other, layout, list, n);
        }
    }
    uint8_t one = (uint8_t)pad;
    pads_put(m, action, layout, &one, pad != PAD_NONE);
    // Once the edited layout is back at its defaults, both layouts are reset, undoing the copies
    // made below: each has its own face buttons again rather than this layout's.
    if (layout_at_defaults(m, layout)) {
        memcpy(m->pads, defaults.pads, sizeof m->pads);
        memcpy(m->npads, defaults.npads, sizeof m->npads);
        return other;
    }
    // Otherwise the changed actions are made alike in both layouts, which lets input_map_line
    // write them by name. The four face buttons go together because their defaults differ between
    // layouts. other may be -1 and is skipped; copying an action twice changes nothing.
    for (int a : {(int)B_A, (int)B_B, (int)B_X, (int)B_Y, action, other})
        if (a >= 0) pin_action(m, a, layout);
    return other;
}

void input_map_line(const InputMap* m, int action, char* out, size_t n) {
    if (!n) return;
    out[0] = 0;
    if (!valid_action(action)) return;
    bool keys_def = keys_at_defaults(m, action);
    bool pads_def = pads_at_defaults_in(m, action, 0) && pads_at_defaults_in(m, action, 1);
    if (keys_def && pads_def) return;
    char buf[INPUT_LINE_MAX];
    size_t len = 0;
    buf[0] = 0;
    uint8_t list[INPUT_BINDING_MAX];
    // The default keys must be written out when just the pad part differs, because bind_value
    // would read a line without keys as unbinding them.
    if (keys_def) {
        put_part(buf, sizeof buf, &len, "key:", "default");
    } else {
        int k = input_map_keys_of(m, action, list, INPUT_BINDING_MAX);
        for (int i = 0; i < k; i++)
            if (const char* name = input_key_name(list[i])) put_part(buf, sizeof buf, &len, "key:", name);
    }
    if (action < ACTION_BUTTONS) {
        // Layouts that differ are each at their own defaults and then alike (a line with
        // "pad:default" and buttons gives that); otherwise a line names layout 0's buttons.
        uint8_t second[INPUT_PAD_BINDING_MAX], tail[INPUT_PAD_BINDING_MAX];
        int p = input_map_pads_of(m, action, 0, list, INPUT_PAD_BINDING_MAX);
        int q = input_map_pads_of(m, action, 1, second, INPUT_PAD_BINDING_MAX);
        // A tail is sought when the layouts differ and are not both at defaults. lpaddle1 added to
        // A in both gives "key:default, pad:default, pad:lpaddle1".
        int nt = !pads_def && !same_list(list, p, second, q) ? pads_after_defaults(m, action, tail) : -1;
        const uint8_t* names = list;
        if (pads_def || nt >= 0) {
            put_part(buf, sizeof buf, &len, "pad:", "default");
            names = tail;
            // With both layouts at defaults nt is -1, so p becomes 0 and the unfilled tail is not
            // read.
            p = nt > 0 ? nt : 0;
        }
        for (int i = 0; i < p; i++)
            if (const char* name = input_pad_name(names[i])) put_part(buf, sizeof buf, &len, "pad:", name);
    }
    // An action with nothing bound is written as "none", since an empty line means the defaults.
    snprintf(out, n, "%s", len ? buf : "none");
}

// The two layout names win over the label; any other setting, null included, follows the label on
// the east button.
int input_pad_layout_pick(const char* setting, int east_labelled_a) {
    if (setting && strcasecmp(setting, "nintendo") == 0) return PAD_LAYOUT_NINTENDO;
    if (setting && strcasecmp(setting, "xbox") == 0) return PAD_LAYOUT_XBOX;
    return east_labelled_a ? PAD_LAYOUT_NINTENDO : PAD_LAYOUT_XBOX;
}

// down is indexed by key number and needs KEY_COUNT entries. Several keys on one action set the
// same bit, so it stays pressed until the last is released. Stick directions are left to
// input_map_stick.
uint64_t input_map_buttons(const uint8_t* down) {
    uint64_t mask = 0;
    for (int i = 0; i < input_map.nkeys; i++) {
        const Binding& b = input_map.keys[i];
        if (b.action < ACTION_BUTTONS && b.key < KEY_COUNT && down[b.key]) mask |= 1ull << b.action;
    }
    return mask;
}

uint64_t input_map_pad_buttons(const uint8_t* down, int layout) {
    if (!valid_layout(layout)) return 0;
    uint64_t mask = 0;
    for (int i = 0; i < input_map.npads[layout]; i++) {
        const PadBinding& b = input_map.pads[layout][i];
        if (b.pad < PAD_COUNT && b.action < ACTION_COUNT && down[b.pad]) mask |= 1ull << b.action;
    }
    return mask;
}

void input_map_stick(const uint8_t* down, int stick, int32_t* out) {
    // Both sticks list their directions as left, up, right, down in the enum, so action - base is
    // the index into held.
    int base = stick ? B_SR_LEFT : B_SL_LEFT;
    int held[4] = {};   // left, up, right, down
    for (int i = 0; i < input_map.nkeys; i++) {
        const Binding& b = input_map.keys[i];
        if (b.action >= base && b.action < base + 4 && b.key < KEY_COUNT && down[b.key]) held[b.action - base] = 1;
    }
    // Opposite directions cancel to 0, and up is positive.
    int dx = held[2] - held[0], dy = held[1] - held[3];
    // 23170 is about 32767 divided by the square root of 2, so a diagonal is as long as a straight
    // push.
    int f = dx == 0 || dy == 0 ? 32767 : 23170;
    out[0] = dx * f;
    out[1] = dy * f;
}

double input_mouse_stick(int32_t dx, int32_t dy, double dt_s, float sens, int32_t* out) {
    out[0] = out[1] = 0;
    // Written as negated comparisons so that NaN is refused along with zero and negative values,
    // before the division by dt_s.
    if (!(dt_s > 0) || !(sens > 0)) return 0;
    // At sens 1, 3000 counts per second is full deflection. 30 counts in 0.02 s are 1500 per
    // second, so the stick goes about halfway. y is negated because mouse motion counts downwards.
    double k = sens * 32767.0 / (dt_s * 3000.0);
    double x = k * dx, y = -k * dy;
    double len = std::sqrt(x * x + y * y);
    // Both axes are scaled by the same factor to keep the direction. len itself is not cut, so a
    // result above 1 tells how far the motion went past full deflection.
    if (len > 32767.0) {
        x *= 32767.0 / len;
        y *= 32767.0 / len;
    }
    out[0] = (int32_t)lround(x);
    out[1] = (int32_t)lround(y);
    return len / 32767.0;
}

void input_pad_stick(int32_t x, int32_t y, float dead, int32_t* out) {
    out[0] = out[1] = 0;
    // Refuses NaN and a dead zone of 1 or more, which would make 1 - d zero or negative below.
    if (!(dead < 1)) return;
    double d = dead > 0 ? dead : 0;
    double fx = x / 32767.0, fy = y / 32767.0;
    double m = std::sqrt(fx * fx + fy * fy);
    // Also catches a centred stick with no dead zone, where the next line would divide by zero.
    if (m <= d) return;
    // Stretches the range outside the dead zone to start at 0: with dead 0.2 and a push of 0.6,
    // (0.6 - 0.2) / 0.8 gives 0.5. Working on the length keeps the direction, and lengths above 1
    // in the corners count as 1.
    double s = ((m < 1 ? m : 1) - d) / (1 - d) / m;
    out[0] = to_axis(fx * s);
    out[1] = to_axis(fy * s);
}

float input_pad_deadzone(int stick) {
    const char* own = stick ? "QUIL_RSTICK_DEADZONE" : "QUIL_LSTICK_DEADZONE";
    const char* v = cfg_get(own);
    // The stick's own setting wins when it is not empty, otherwise the common one applies.
    double d = cfg_double(v && *v ? own : "QUIL_STICK_DEADZONE");
    // NaN becomes 0 here too. The percentage is held to 0..50, so the result is a fraction of at
    // most 0.5.
    if (!(d >= 0)) d = 0;
    if (d > 50) d = 50;
    return (float)(d / 100.0);
}

double input_stick_percent(int32_t x, int32_t y) {
    // Squared as doubles to avoid integer overflow. No dead zone or limit is applied: both axes at
    // 32767 give about 141.
    return std::sqrt((double)x * x + (double)y * y) * 100.0 / 32767.0;
}

int input_menu_gate(int* held, int menu_open, uint64_t* buttons, int32_t* sticks) {
    // The chord is read before the buttons are cleared, so that it can also close an open menu.
    int r = chord(held, buttons, (1ull << B_PLUS) | (1ull << B_MINUS));
    if (menu_open) {
        *buttons = 0;
        for (int i = 0; i < 4; i++) sticks[i] = 0;
    }
    return r;
}

// Needs its own held variable: sharing one with the menu gate would mix up the two latches.
int input_overlay_gate(int* held, uint64_t* buttons) {
    return chord(held, buttons, (1ull << B_LCLICK) | (1ull << B_RCLICK));
}
