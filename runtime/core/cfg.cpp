// Settings store: the entry table loaded from quil.ini, the environment over it, run-time
// changes, resets, and the save that rewrites the file keeping the user's comments and layout.
#include "runtime/core/cfg.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Readers take no lock: an entry's fields are stored before the count is raised, and a value is
// replaced by one pointer store without freeing the old string (a reader may still hold it).
CfgEntry entries[CFG_MAX_ENTRIES];
std::atomic<int> n_entries{0};
std::atomic<int> version{0};
PlatMutex set_lock;   // cfg_set, cfg_reset, cfg_load and the saves
char ini_path[1024];
int ini_state;        // 0 not looked for yet, 1 found, -1 no settings-file path
std::atomic<int> save_ok{1};

const char* const prefixes[3] = {"QUIL_", "TR9_", "QVZ_"};
const char bom[] = "\xEF\xBB\xBF";

// Length of a QUIL_, TR9_ or QVZ_ prefix in any case, 0 when there is none.
size_t prefix_len(const char* s) {
    if (strncasecmp(s, "QUIL_", 5) == 0) return 5;
    if (strncasecmp(s, "TR9_", 4) == 0 || strncasecmp(s, "QVZ_", 4) == 0) return 4;
    return 0;
}

// 1 for TR9_, 2 for QVZ_ (any case), else 0; lower ranks win.
int prefix_rank(const char* s, size_t n) {
    if (n >= 4 && strncasecmp(s, "TR9_", 4) == 0) return 1;
    if (n >= 4 && strncasecmp(s, "QVZ_", 4) == 0) return 2;
    return 0;
}

// Copies at most cap - 1 characters of s into out, upper-cased.
void upper_copy(char* out, const char* s, size_t cap) {
    size_t i = 0;
    for (; s[i] && i + 1 < cap; i++) out[i] = (char)toupper((unsigned char)s[i]);
    out[i] = 0;
}

[[noreturn]] void out_of_memory() {
    rt_fatal("cfg: out of memory");
}

char* xstrndup(const char* s, size_t n) {
    char* p = (char*)malloc(n + 1);
    if (!p) out_of_memory();
    memcpy(p, s, n);
    p[n] = 0;
    return p;
}

const char* load_value(const CfgEntry& e) {
    return __atomic_load_n(&e.value, __ATOMIC_ACQUIRE);
}

// Values replaced or reset while the run goes on stay allocated, since a reader may still hold
// one, and are listed here so that they remain reachable; set_lock held.
char** retired;
size_t n_retired, cap_retired;

void retire(char* v) {
    if (!v) return;
    if (n_retired == cap_retired) {
        size_t cap = cap_retired ? 2 * cap_retired : 64;
        char** grown = (char**)realloc(retired, cap * sizeof *grown);
        if (!grown) out_of_memory();
        retired = grown;
        cap_retired = cap;
    }
    retired[n_retired++] = v;
}

// Replaces an entry's value; the old one is retired. set_lock held.
void store_value(CfgEntry& e, char* v) {
    retire(__atomic_exchange_n(&e.value, v, __ATOMIC_ACQ_REL));
}

int find(const char* key) {
    int n = n_entries.load(std::memory_order_acquire);
    for (int i = 0; i < n; i++)
        if (strcmp(entries[i].key, key) == 0) return i;
    return -1;
}

// Appends an entry (the key is copied, the value taken over); 0 when the table is full.
int append(const char* key, char* value, int dirty, int removed, int legacy, int line = 0) {
    int n = n_entries.load(std::memory_order_relaxed);
    if (n >= CFG_MAX_ENTRIES) {
        free(value);
        return 0;
    }
    entries[n] = {xstrndup(key, strlen(key)), value, dirty, removed, legacy, line};
    n_entries.store(n + 1, std::memory_order_release);
    return 1;
}

// Environment values are handed out as interned copies that live for the rest of the run, so a
// returned pointer stays valid whatever the environment does later.
struct Interned {
    Interned* next;
    char text[1];
};
std::atomic<Interned*> interned[64];

const char* intern(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ (unsigned char)s[i]) * 16777619u;
    std::atomic<Interned*>& bucket = interned[h % 64];
    Interned* node = nullptr;
    Interned* head = bucket.load(std::memory_order_acquire);
    for (;;) {
        for (Interned* p = head; p; p = p->next)
            if (strcmp(p->text, s) == 0) {
                free(node);
                return p->text;
            }
        if (!node) {
            node = (Interned*)malloc(sizeof(Interned) + n);
            if (!node) out_of_memory();
            memcpy(node->text, s, n + 1);
        }
        node->next = head;
        if (bucket.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_acquire))
            return node->text;
    }
}

// The variable's value, or NULL when it is unset or empty.
const char* env_get(const char* name) {
    char buf[8192];
    size_t n = plat_getenv(name, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return nullptr;
    buf[n] = 0;
    return intern(buf, n);
}

int usable_value(const char* key, const char* v, char* use, size_t cap, char* why, size_t why_cap);
int parse_int(const char* s, int* out);

// The first of QUIL_<key>, TR9_<key> and QVZ_<key> that is set, as it stands; *prefix receives its
// prefix.
const char* env_raw(const char* key, const char** prefix) {
    for (const char* p : prefixes) {
        char name[160];
        if ((size_t)snprintf(name, sizeof name, "%s%s", p, key) >= sizeof name) return nullptr;
        if (const char* v = env_get(name)) {
            *prefix = p;
            return v;
        }
    }
    return nullptr;
}

// Settings whose readers take a value of their own form, and say so for a stored value that is
// not: the frame-rate limit, the output size and the trace items. 0 with the reason in why when
// v is not of that form.
int reader_form(const char* key, const char* v, char* why, size_t why_cap) {
    if (strcmp(key, "FPS_LIMIT") == 0) {
        int x;
        if (strcmp(v, "display") == 0 || (parse_int(v, &x) && x >= 30 && x <= 360)) return 1;
        snprintf(why, why_cap, "is not 30..360 or display");
        return 0;
    }
    if (strcmp(key, "OUTPUT_RES") == 0) {
        unsigned w, h;
        char extra;
        if (sscanf(v, "%ux%u%c", &w, &h, &extra) == 2 && w >= 640 && w <= 7680 && h >= 360 && h <= 4320) return 1;
        snprintf(why, why_cap, "is not <width>x<height> in 640x360..7680x4320");
        return 0;
    }
    if (strcmp(key, "TRACE") == 0) {
        int known = 0;
        rt_trace_items(v, [&](const char* item, size_t n) { known += rt_trace_bit(item, n) != 0; });
        if (known) return 1;
        snprintf(why, why_cap, "names no trace item (svc, host, ipc, fs, gfx, perf, sched, audio, present, all)");
        return 0;
    }
    return 1;
}

// An environment value checked as the settings file's are: what is read (the value, or the
// nearest end of its row's range), NULL when it cannot be used; why as for usable_value. A value
// its reader would not take leaves the key to the file too. QUIL_GPU is taken as it stands: a bad
// one stops the start.
const char* env_checked(const char* key, const char* v, char* why, size_t why_cap) {
    why[0] = 0;
    if (strcmp(key, "GPU") == 0) return v;
    char use[1024];
    if (!usable_value(key, v, use, sizeof use, why, why_cap)) return nullptr;
    if (!why[0] && !reader_form(key, v, why, why_cap)) return nullptr;
    return why[0] ? intern(use, strlen(use)) : v;
}

// The environment's value of a bare key (see env_checked); *prefix receives the prefix it is set
// under. A variable whose value cannot be used leaves the key to the settings file.
const char* env_key(const char* key, const char** prefix = nullptr) {
    const char* p = nullptr;
    const char* v = env_raw(key, &p);
    char why[300];
    if (v) v = env_checked(key, v, why, sizeof why);
    if (v && prefix) *prefix = p;
    return v;
}

// The environment's value of a name; for a name with a prefix, *key receives the bare key
// (empty for a name without one).
const char* env_of(const char* name, char (&key)[128]) {
    key[0] = 0;
    size_t pl = prefix_len(name);
    if (!pl) return env_get(name);
    upper_copy(key, name + pl, sizeof key);
    return env_key(key);
}

// The environment, then the stored entry; *key as for env_of.
const char* lookup(const char* name, char (&key)[128]) {
    if (const char* v = env_of(name, key)) return v;
    if (!prefix_len(name)) return nullptr;
    int i = find(key);
    return i >= 0 ? load_value(entries[i]) : nullptr;
}

const CfgMeta* row_of(const char* name) {
    const CfgMeta* m = cfg_meta(name);
    if (!m) rt_fatal("cfg: %s has no row in the settings table", name);
    return m;
}

// Whole-text numbers; 0 when nothing is parsed or characters remain.
int parse_int(const char* s, int* out) {
    errno = 0;
    char* end;
    long v = strtol(s, &end, 10);
    if (end == s || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
    *out = (int)v;
    return 1;
}

int parse_double(const char* s, double* out) {
    char* end;
    double v = strtod(s, &end);
    if (end == s || *end || std::isnan(v)) return 0;
    *out = v;
    return 1;
}

// Finds the settings file next to the executable once: quil.ini, or qvz.ini when only that
// exists. Called under set_lock or before other threads exist.
int find_ini() {
    if (ini_state) return ini_state > 0;
    ini_state = -1;
    size_t dir = cfg_exe_folder(ini_path, sizeof ini_path);
    if (!dir || dir + strlen("quil.ini") >= sizeof ini_path) return 0;
    strcpy(ini_path + dir, "qvz.ini");
    int old_only = plat_file_exists(ini_path);
    strcpy(ini_path + dir, "quil.ini");
    if (old_only && !plat_file_exists(ini_path)) strcpy(ini_path + dir, "qvz.ini");
    ini_state = 1;
    return 1;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Characters of one line, its line end not counted. A longer line, or one holding a NUL byte, is
// kept as it stands and never read as a setting, by the reader and the saver alike.
constexpr size_t kLineMax = 1023;

// The line [p, end) without its line end; 0 when it is no candidate for a setting (see kLineMax).
bool line_text(const char* p, const char** end) {
    const char* e = *end;
    while (e > p && (e[-1] == '\r' || e[-1] == '\n')) e--;
    *end = e;
    return (size_t)(e - p) <= kLineMax && !memchr(p, 0, (size_t)(e - p));
}

// A key as the file writes it: 1 to 127 letters, digits and '_'.
bool key_chars(const char* k, size_t n) {
    if (n < 1 || n > 127) return false;
    for (size_t i = 0; i < n; i++)
        if (!isalnum((unsigned char)k[i]) && k[i] != '_') return false;
    return true;
}

bool is_control(char c) {
    return ((unsigned char)c < 0x20 && c != '\t') || c == 0x7f;
}

// A value the reader gives back as it stands: no line ends or other control characters.
bool value_chars(const char* v) {
    for (; *v; v++)
        if (is_control(*v)) return false;
    return true;
}

// The value of a setting line, [*v, *vend) from just after its '=' to its trimmed end: the blanks
// after '=' skipped, a pair of quotes around it removed. An empty value sets nothing.
void value_span(const char** v, const char** vend) {
    while (*v < *vend && is_blank(**v)) ++*v;
    if (*vend - *v >= 2 && **v == '"' && (*vend)[-1] == '"') {
        ++*v;
        --*vend;
    }
}

// What a load found wrong, by kind: the first lines of each kind are logged (in the file's order,
// once the whole file is read), the rest counted.
enum { BAD_LONG, BAD_NUL, BAD_NO_EQ, BAD_KEY, BAD_UNKNOWN, BAD_HEADER, BAD_VALUE, BAD_FULL, BAD_KINDS };
constexpr int kBadLogged = 20;
const char* const bad_kinds[BAD_KINDS] = {
    "longer than 1023 characters, ignored", "holding a NUL byte, ignored", "without '=', ignored",
    "whose key is not 1 to 127 letters, digits and '_', ignored", "with an unknown key",
    "with a section header that has no ']'", "with a value that cannot be used",
    "with a cheat key not kept, the table being full",
};

// One line to log about the file's line `line`. For a value that cannot be used, `key` is the
// setting (what is used instead depends on the lines after it and on the device profile).
struct Note {
    int line;
    char key[128];
    char text[1200];
};

struct LoadNotes {
    int count[BAD_KINDS];
    Note notes[BAD_KINDS * kBadLogged];
    int n;
};

// Notes the line when it is one of the first of its kind; key as for Note.
__attribute__((format(printf, 5, 6))) void note(LoadNotes* n, int kind, int line, const char* key, const char* fmt,
                                                ...) {
    if (n->count[kind]++ >= kBadLogged) return;
    Note& t = n->notes[n->n++];
    t.line = line;
    snprintf(t.key, sizeof t.key, "%s", key ? key : "");
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(t.text, sizeof t.text, fmt, ap);
    va_end(ap);
}

// Keys whose readers take more than their row lists: any rate from 30 to 360, the ASTC check mode.
bool row_lists_all(const char* key) {
    return strcmp(key, "FPS_LIMIT") != 0 && strcmp(key, "ASTC") != 0;
}

// The values of keys the menu has no row for that are checked all the same: the back end, and
// the device's index.
const char* values_of(const char* key, const CfgMeta* m) {
    if (m) return m->values;
    return strcmp(key, "GPU") == 0 ? "null|vulkan" : nullptr;
}

// A file value that its row (or its format) cannot use: the reason in why, and 0; else 1 with the
// text to store in use: the value itself, or the nearest end of the row's range (which is then
// also reported, with why set). A row's values are matched as their readers match them: exactly,
// and the pad layout in any letter case.
int usable_value(const char* key, const char* v, char* use, size_t cap, char* why, size_t why_cap) {
    why[0] = 0;
    snprintf(use, cap, "%s", v);
    int w, h;
    if (strcmp(key, "WINDOW_SIZE") == 0) {
        if (cfg_window_size_of(v, &w, &h)) return 1;
        snprintf(why, why_cap, "is not <width>x<height> in 640x360..7680x4320");
        return 0;
    }
    if (strcmp(key, "GPU_INDEX") == 0) {
        int i;
        if (parse_int(v, &i) && i >= 0 && isdigit((unsigned char)v[0])) return 1;
        snprintf(why, why_cap, "is not a whole number from 0 on");
        return 0;
    }
    const CfgMeta* m = cfg_meta(key);
    const char* values = values_of(key, m);
    if (!values || !row_lists_all(key)) return 1;
    const char* dots = strstr(values, "..");
    if (dots) {
        double lo, hi, x;
        char lo_text[32];
        snprintf(lo_text, sizeof lo_text, "%.*s", (int)(dots - values), values);
        if (!parse_double(lo_text, &lo) || !parse_double(dots + 2, &hi)) return 1;
        if (!parse_double(v, &x) || std::isinf(x)) {
            snprintf(why, why_cap, "is not a number in %s", values);
            return 0;
        }
        if (x < lo || x > hi) {
            snprintf(use, cap, "%s", x < lo ? lo_text : dots + 2);
            snprintf(why, why_cap, "is outside %s", values);
        }
        return 1;
    }
    char list[256];
    size_t n = 0;
    for (const char* p = values; *p;) {
        const char* bar = strchr(p, '|');
        const size_t len = bar ? (size_t)(bar - p) : strlen(p);
        if (strlen(v) == len &&
            (strcmp(key, "PAD_LAYOUT") == 0 ? strncasecmp(v, p, len) == 0 : strncmp(v, p, len) == 0))
            return 1;
        n += (size_t)snprintf(list + n, n < sizeof list ? sizeof list - n : 0, "%s%.*s", n ? ", " : "", (int)len, p);
        p = bar ? bar + 1 : p + len;
    }
    snprintf(why, why_cap, "is not one of %s", list);
    if (strcmp(key, "DEVICE_PROFILE") != 0) return 0;
    snprintf(use, cap, "desktop");   // any other profile name means the desktop
    return 1;
}

// One line of the settings file: key and value, or a comment, header, or bad line.
void load_line(const char* p, const char* end, int lineno, LoadNotes* notes) {
    if (!line_text(p, &end)) {
        if ((size_t)(end - p) > kLineMax)
            note(notes, BAD_LONG, lineno, nullptr, "longer than %d characters, ignored", (int)kLineMax);
        else
            note(notes, BAD_NUL, lineno, nullptr, "holds a NUL byte, ignored");
        return;
    }
    while (p < end && is_blank(*p)) p++;
    while (end > p && (is_blank(end[-1]) || end[-1] == '\r')) end--;
    if (p < end && *p == '[' && !memchr(p, ']', (size_t)(end - p))) {
        note(notes, BAD_HEADER, lineno, nullptr,
             "section header '%.*s' has no ']': it is no section, and the keys after it are read as before",
             (int)(end - p), p);
        return;
    }
    if (p == end || *p == '#' || *p == ';' || *p == '[') return;
    const char* eq = (const char*)memchr(p, '=', (size_t)(end - p));
    if (!eq) {
        note(notes, BAD_NO_EQ, lineno, nullptr, "no '=' in '%.*s'", (int)(end - p), p);
        return;
    }
    const char* kend = eq;
    while (kend > p && is_blank(kend[-1])) kend--;
    if (!key_chars(p, (size_t)(kend - p)) || (size_t)(kend - p) == prefix_len(p)) {
        note(notes, BAD_KEY, lineno, nullptr, "'%.*s' is not a key (1 to 127 letters, digits and '_')",
             (int)(kend - p), p);
        return;
    }
    const char* v = eq + 1;
    const char* vend = end;
    value_span(&v, &vend);
    int rank = prefix_rank(p, (size_t)(kend - p));
    char* raw = xstrndup(p, (size_t)(kend - p));
    char* key = norm_key(raw);
    {
        const bool known = cfg_known(key);
        const bool cheat = !known && strncmp(key, "CHEAT_", 6) == 0;
        if (!known && !cheat) note(notes, BAD_UNKNOWN, lineno, nullptr, "unknown key '%.1023s'", key);
        // Other keys leave room for every known one, so that no known key is lost to them.
        const int room = CFG_MAX_ENTRIES - cfg_known_count();
        if (!known && find(key) < 0 && n_entries.load(std::memory_order_relaxed) >= room) {
            if (cheat)
                note(notes, BAD_FULL, lineno, nullptr, "'%.1023s' is not kept: the settings table is full", key);
            free(raw);
            return;
        }
        if (vend > v) {
            char value[kLineMax + 1], use[kLineMax + 1], why[300];
            snprintf(value, sizeof value, "%.*s", (int)(vend - v), v);
            const int ok = usable_value(key, value, use, sizeof use, why, sizeof why);
            if (why[0]) {
                char shown[300], shown_key[128];
                cfg_shown_value(value, shown, sizeof shown);
                size_t j = 0;
                for (; key[j] && j + 1 < sizeof shown_key; j++) shown_key[j] = (char)tolower((unsigned char)key[j]);
                shown_key[j] = 0;
                note(notes, BAD_VALUE, lineno, key, "%s = '%s' %s", shown_key, shown, why);
            }
            int i = ok ? find(key) : -2;
            if (i == -1) {
                append(key, xstrndup(use, strlen(use)), 0, 0, rank, lineno);
            } else if (i >= 0 && entries[i].legacy >= rank) {
                free(entries[i].value);   // a value of this same load, not handed out yet
                entries[i].value = xstrndup(use, strlen(use));
                entries[i].legacy = rank;
                entries[i].line = lineno;
            }
        }
    }
    free(raw);
}

// What a setting uses in place of the unusable value of line `line` (-1 for the environment's),
// once the file is read.
void used_instead(const char* key, int line, char* out, size_t cap) {
    const char* prefix = nullptr;
    if (const char* e = line >= 0 ? env_key(key, &prefix) : nullptr) {
        char shown[300];
        cfg_shown_value(e, shown, sizeof shown);
        snprintf(out, cap, "%s%s=%s from the environment is used", prefix, key, shown);
        return;
    }
    const int i = find(key);
    const char* v = i >= 0 ? load_value(entries[i]) : nullptr;
    const char* deck = profile_of() ? cfg_deck_default(key) : nullptr;
    const CfgMeta* m = cfg_meta(key);
    if (v && entries[i].line == line)   // the line's own value, brought into the row's range
        snprintf(out, cap, "%s is used", v);
    else if (char w[300]; v && !reader_form(key, v, w, sizeof w))   // its reader says what it does then
        snprintf(out, cap, "'%s' of %sline %d is read, which %s either", v, line < 0 ? "quil.ini " : "",
                 entries[i].line, w);
    else if (v)
        snprintf(out, cap, "'%s' of %sline %d is used", v, line < 0 ? "quil.ini " : "", entries[i].line);
    else if (deck)
        snprintf(out, cap, "the Steam Deck default %s is used", deck);
    else if (strcmp(key, "FPS_LIMIT") == 0 && (v = cfg_get("QUIL_FPS60")) && strcmp(v, "0") == 0)
        snprintf(out, cap, "30 is used (fps60 is 0)");
    else if (m && *m->def)
        snprintf(out, cap, "the default %s is used", m->def);
    else if (strcmp(key, "GPU") == 0)
        snprintf(out, cap, "the vulkan back end is used");
    else
        snprintf(out, cap, "it stays unset");
}

}  // namespace

void cfg_report_env(const char* ini) {
    const int n = ini ? n_entries.load() : 0;
    for (int i = 0; i < n; i++) {
        const char* prefix = nullptr;
        // A binding that names no key leaves the file's in effect: the input layer's line says
        // which is used.
        const char* section = cfg_section_of(entries[i].key);
        if (!strncmp(entries[i].key, "BIND_", 5) && section && !strcmp(section, "input")) continue;
        if (load_value(entries[i]) && env_key(entries[i].key, &prefix))
            rt_log("cfg: %s%s is set in the environment and overrides %s", prefix, entries[i].key, ini);
    }
    for (int k = 0; k < cfg_known_count(); k++) {
        const char* key = cfg_known_at(k);
        const char* prefix = nullptr;
        const char* raw = env_raw(key, &prefix);
        char why[300];
        if (!raw) continue;
        const char* v = env_checked(key, raw, why, sizeof why);
        if (!why[0]) continue;
        char shown[300], instead[400];
        cfg_shown_value(raw, shown, sizeof shown);
        if (v)
            snprintf(instead, sizeof instead, "%s is used", v);
        else
            used_instead(key, -1, instead, sizeof instead);
        rt_log("cfg: %s%s=%s %s: %s", prefix, key, shown, why, instead);
    }
}

namespace {

// The load's notes in the file's order, then a count of each kind's lines beyond the logged ones.
void report_load(const LoadNotes& n) {
    for (int k = 0; k < n.n; k++) {
        const Note& t = n.notes[k];
        if (!t.key[0]) {
            rt_log("cfg: quil.ini line %d: %s", t.line, t.text);
            continue;
        }
        char instead[400];
        used_instead(t.key, t.line, instead, sizeof instead);
        rt_log("cfg: quil.ini line %d: %s: %s", t.line, t.text, instead);
    }
    for (int k = 0; k < BAD_KINDS; k++)
        if (n.count[k] > kBadLogged) {
            const int more = n.count[k] - kBadLogged;
            rt_log("cfg: quil.ini: %d more %s %s (not logged one by one)", more, more == 1 ? "line" : "lines",
                   bad_kinds[k]);
        }
}

// ---------------------------------------------------------------------------------------------
// Saving

// Output text of a save; running out of memory stops the program.
struct Out {
    char* p = nullptr;
    size_t n = 0, cap = 0;

    void put(const char* s, size_t len) {
        if (n + len > cap) {
            size_t want = cap ? cap * 2 : 4096;
            while (want < n + len) want *= 2;
            char* q = (char*)realloc(p, want);
            if (!q) rt_fatal("cfg: out of memory writing quil.ini");
            p = q;
            cap = want;
        }
        memcpy(p + n, s, len);
        n += len;
    }
    void put(const char* s) { put(s, strlen(s)); }
    bool ends_in_lf() const { return n && p[n - 1] == '\n'; }
};

struct Line {
    const char* raw;   // the line's bytes with its own line end
    size_t len;
    bool has_lf;
    bool header;
    bool nonempty;
    bool deleted;
    bool sets;         // the active key's value is not empty, so the line counts on reading
    int rank;          // prefix rank of the active key's text
    int replace;       // entry written in place of the line, or -1
    char key[128];     // active key, or empty
    char ckey[128];    // key of the commented form, or empty
    char section[64];  // header name, lower case
};

enum { PLACE_NONE = -1, PLACE_END = -2, PLACE_REFUSED = -3 };

// The key of "key = value" text: 1 to 127 letters, digits and '_' before '=', upper-cased and
// without prefix; empty when the text is not such a line.
void text_key(const char* t, size_t n, char* out) {
    out[0] = 0;
    if (!n || *t == '#' || *t == ';' || *t == '[') return;
    const char* eq = (const char*)memchr(t, '=', n);
    if (!eq) return;
    size_t k = (size_t)(eq - t);
    while (k && is_blank(t[k - 1])) k--;
    if (!key_chars(t, k)) return;
    char buf[128];
    memcpy(buf, t, k);
    buf[k] = 0;
    strcpy(out, norm_key(buf));
}

void parse_line(Line& l, bool first) {
    const char* t = l.raw;
    const char* end = l.raw + l.len;
    if (first && l.len >= 3 && memcmp(t, bom, 3) == 0) t += 3;
    if (!line_text(t, &end)) {
        l.nonempty = true;
        return;
    }
    while (t < end && is_blank(*t)) t++;
    while (end > t && (is_blank(end[-1]) || end[-1] == '\r' || end[-1] == '\n')) end--;
    size_t n = (size_t)(end - t);
    l.nonempty = n > 0;
    text_key(t, n, l.key);
    if (l.key[0]) {
        const char* v = (const char*)memchr(t, '=', n) + 1;
        const char* vend = end;
        value_span(&v, &vend);
        l.sets = vend > v;
    }
    l.rank = prefix_rank(t, n);
    if (n && (*t == '#' || *t == ';')) {
        const char* c = t + 1;
        while (c < end && is_blank(*c)) c++;
        text_key(c, (size_t)(end - c), l.ckey);
    }
    l.header = n && *t == '[';
    if (l.header) {
        const char* close = (const char*)memchr(t, ']', n);
        if (close) {
            const char* a = t + 1;
            const char* b = close;
            while (a < b && is_blank(*a)) a++;
            while (b > a && is_blank(b[-1])) b--;
            size_t len = (size_t)(b - a) < sizeof l.section ? (size_t)(b - a) : sizeof l.section - 1;
            for (size_t i = 0; i < len; i++) l.section[i] = (char)tolower((unsigned char)a[i]);
        }
    }
}

// Where a key that no line carries goes: after the last commented example of it in its section,
// else after the section's last non-empty line; the end of the file when the section is missing.
int placement(const Line* lines, int nl, const char* key) {
    const char* sec = cfg_section_of(key);
    if (!sec) return PLACE_END;
    int h = 0;
    while (h < nl && !(lines[h].header && strcmp(lines[h].section, sec) == 0)) h++;
    if (h == nl) return PLACE_END;
    int end = h + 1;
    while (end < nl && !lines[end].header) end++;
    for (int l = end - 1; l > h; l--)
        if (strcmp(lines[l].ckey, key) == 0) return l;
    for (int l = end - 1; l > h; l--)
        if (lines[l].nonempty) return l;
    return h;
}

// A value that the reader would shorten (blanks at its ends, or quotes around it) is written in
// quotes, which the reader removes.
bool needs_quotes(const char* v) {
    size_t n = strlen(v);
    return n && (is_blank(v[0]) || is_blank(v[n - 1]) || (n >= 2 && v[0] == '"' && v[n - 1] == '"'));
}

void put_value(Out& o, const char* v) {
    if (!v) return;
    bool q = needs_quotes(v);
    if (q) o.put("\"", 1);
    o.put(v);
    if (q) o.put("\"", 1);
}

void put_entry(Out& o, const CfgEntry& e, const char* eol) {
    for (const char* k = e.key; *k; k++) {
        char c = (char)tolower((unsigned char)*k);
        o.put(&c, 1);
    }
    o.put(" = ");
    put_value(o, e.value);
    o.put(eol);
}

// The text before '=' of a line that carries a key, as the user wrote it (after the byte-order mark).
const char* written_key(const Line& l, bool first, size_t* n) {
    const char* t = l.raw;
    if (first && l.len >= 3 && memcmp(t, bom, 3) == 0) t += 3;
    const char* k = (const char*)memchr(t, '=', l.len - (size_t)(t - l.raw));
    while (k > t && is_blank(k[-1])) k--;
    *n = (size_t)(k - t);
    return t;
}

// The replaced line: the text before '=' as the user wrote it, then the new value.
void put_replaced(Out& o, const Line& l, bool first, const CfgEntry& e, const char* eol) {
    if (first && l.len >= 3 && memcmp(l.raw, bom, 3) == 0) o.put(bom, 3);
    size_t n;
    const char* t = written_key(l, first, &n);
    o.put(t, n);
    o.put(" = ");
    put_value(o, e.value);
    if (l.has_lf) o.put(eol);
}

// 1 when the entry's line, written with key text of key_len characters, reads back as this key
// and value; otherwise says why it is not saved.
int saveable(const CfgEntry& e, size_t key_len) {
    const char* why = nullptr;
    if (!key_chars(e.key, strlen(e.key)))
        why = "its name is not 1 to 127 letters, digits and '_'";
    else if (!value_chars(e.value))
        why = "its value holds a line break or another control character";
    else if (key_len + 3 + strlen(e.value) + (needs_quotes(e.value) ? 2 : 0) > kLineMax)
        why = "its line would be longer than 1023 characters";
    char use[kLineMax + 1], unusable[300], value_why[640];
    if (!why && *e.value && !usable_value(e.key, e.value, use, sizeof use, unusable, sizeof unusable)) {
        char shown[300];
        cfg_shown_value(e.value, shown, sizeof shown);
        snprintf(value_why, sizeof value_why, "its value '%s' %s", shown, unusable);
        why = value_why;
    }
    if (!why) return 1;
    char shown[128];
    size_t i = 0;
    for (; e.key[i] && i + 1 < sizeof shown; i++) shown[i] = is_control(e.key[i]) ? '?' : e.key[i];
    shown[i] = 0;
    rt_log("cfg: QUIL_%s is not saved: %s", shown, why);
    return 0;
}

int save_locked(const char* path) {
    int n = n_entries.load(std::memory_order_relaxed);
    bool changed = false;
    for (int i = 0; i < n; i++) changed = changed || entries[i].dirty || entries[i].removed;
    if (!changed) return 1;

    size_t size = 0;
    char* text = (char*)plat_file_read(path, &size);
    if (!text) {
        if (plat_file_size(path) > 0) {
            rt_log("cfg: cannot read %s, nothing written", path);
            return 0;
        }
        size = 0;
    }
    const char* eol = text && memmem(text, size, "\r\n", 2) ? "\r\n" : "\n";

    int nl = 0;
    for (size_t i = 0; i < size; i++) nl += text[i] == '\n';
    if (size && text[size - 1] != '\n') nl++;
    Line* lines = (Line*)calloc(nl ? (size_t)nl : 1, sizeof(Line));
    int* place = (int*)malloc(sizeof(int) * (n ? (size_t)n : 1));
    if (!lines || !place) rt_fatal("cfg: out of memory writing quil.ini");
    const char* p = text;
    for (int l = 0; l < nl; l++) {
        const char* lf = (const char*)memchr(p, '\n', size - (size_t)(p - text));
        lines[l].raw = p;
        lines[l].len = lf ? (size_t)(lf + 1 - p) : size - (size_t)(p - text);
        lines[l].has_lf = lf != nullptr;
        lines[l].replace = -1;
        parse_line(lines[l], l == 0);
        p += lines[l].len;
    }

    bool refused = false;
    for (int i = 0; i < n; i++) {
        CfgEntry& e = entries[i];
        place[i] = PLACE_NONE;
        if (e.removed) {
            for (int l = 0; l < nl; l++)
                if (strcmp(lines[l].key, e.key) == 0) lines[l].deleted = true;
        } else if (e.dirty && e.value) {
            // The line that wins on reading: the last one of the best prefix rank among those that
            // set a value, else the last one of the best rank that carries the key.
            int best = -1;
            for (int l = 0; l < nl; l++)
                if (strcmp(lines[l].key, e.key) == 0 &&
                    (best < 0 || (lines[l].sets && !lines[best].sets) ||
                     (lines[l].sets == lines[best].sets && lines[l].rank <= lines[best].rank)))
                    best = l;
            size_t key_len = strlen(e.key);
            if (best >= 0) written_key(lines[best], best == 0, &key_len);
            if (!saveable(e, key_len)) {
                place[i] = PLACE_REFUSED;
                refused = true;
                continue;
            }
            if (best >= 0) lines[best].replace = i;
            else place[i] = placement(lines, nl, e.key);
            // An empty value sets nothing, so a line it replaces would leave the key to the next
            // line that sets it: those are emptied too.
            if (best >= 0 && !*e.value)
                for (int l = 0; l < nl; l++)
                    if (lines[l].sets && strcmp(lines[l].key, e.key) == 0) lines[l].replace = i;
        }
    }

    Out o;
    for (int l = 0; l < nl; l++) {
        if (!lines[l].deleted) {
            if (lines[l].replace >= 0) put_replaced(o, lines[l], l == 0, entries[lines[l].replace], eol);
            else o.put(lines[l].raw, lines[l].len);
        }
        for (int i = 0; i < n; i++) {
            if (place[i] != l) continue;
            if (o.n && !o.ends_in_lf()) o.put(eol);
            put_entry(o, entries[i], eol);
        }
    }
    for (int i = 0; i < n; i++) {
        if (place[i] != PLACE_END) continue;
        if (o.n && !o.ends_in_lf()) o.put(eol);
        const char* sec = cfg_section_of(entries[i].key);
        if (!sec) {
            put_entry(o, entries[i], eol);
            continue;
        }
        if (o.n) o.put(eol);
        o.put("[");
        o.put(sec);
        o.put("]");
        o.put(eol);
        for (int j = i; j < n; j++) {
            if (place[j] != PLACE_END) continue;
            const char* other = cfg_section_of(entries[j].key);
            if (!other || strcmp(other, sec) != 0) continue;
            put_entry(o, entries[j], eol);
            place[j] = PLACE_NONE;
        }
    }

    int ok = plat_file_write_atomic(path, o.p ? o.p : "", o.n);
    if (ok) {
        // A refused entry stays marked: the save reports failure, and each later one tries it again.
        for (int i = 0; i < n; i++)
            if (place[i] != PLACE_REFUSED) entries[i].dirty = entries[i].removed = 0;
        ok = !refused;
    } else {
        rt_log("cfg: cannot write %s", path);
    }
    free(o.p);
    free(place);
    free(lines);
    free(text);
    return ok;
}

}  // namespace

size_t cfg_exe_folder(char* out, size_t cap) {
    char exe[4096];
    if (!plat_exe_path(exe, sizeof exe)) return 0;
    char* sep = nullptr;
    for (char* p = exe; *p; p++)
        if (*p == '/' || *p == '\\') sep = p;
    size_t n = sep ? (size_t)(sep + 1 - exe) : 0;
    if (!n || n >= cap) return 0;
    memcpy(out, exe, n);
    out[n] = 0;
    return n;
}

char* norm_key(char* key) {
    for (char* p = key; *p; p++) *p = (char)toupper((unsigned char)*p);
    return key + prefix_len(key);
}

int cfg_load(const char* path) {
    plat_mutex_lock(&set_lock);
    int n = n_entries.load(std::memory_order_relaxed);
    n_entries.store(0, std::memory_order_release);
    for (int i = 0; i < n; i++) {
        free(entries[i].key);
        free(entries[i].value);
        entries[i] = {};
    }
    size_t size = 0;
    char* text = path ? (char*)plat_file_read(path, &size) : nullptr;
    if (text) {
        const char* p = text;
        const char* end = text + size;
        if (size >= 3 && memcmp(p, bom, 3) == 0) p += 3;
        LoadNotes* notes = (LoadNotes*)calloc(1, sizeof(LoadNotes));
        if (!notes) out_of_memory();
        for (int lineno = 1; p < end; lineno++) {
            const char* lf = (const char*)memchr(p, '\n', (size_t)(end - p));
            load_line(p, lf ? lf : end, lineno, notes);
            p = lf ? lf + 1 : end;
        }
        report_load(*notes);
        free(notes);
        free(text);
    }
    // Every value may have changed: readers that cache one read it again.
    version.fetch_add(1, std::memory_order_acq_rel);
    plat_mutex_unlock(&set_lock);
    return text != nullptr;
}

void cfg_init() {
    if (find_ini() && cfg_load(ini_path)) {
        int n = n_entries.load();
        rt_log("cfg: read %s: %d keys", ini_path, n);
        cfg_report_env(ini_path);
    } else {
        rt_log("cfg: no settings file at %s", ini_state > 0 ? ini_path : "(the executable's folder is unknown)");
        cfg_report_env(nullptr);
    }
    if (profile_of())
        rt_log("cfg: device profile Steam Deck: defaults for the keys quil.ini does not set "
               "(QUIL_DEVICE_PROFILE=desktop turns it off)");
}

const char* cfg_get_stored(const char* name) {
    char key[128];
    return name ? lookup(name, key) : nullptr;
}

const char* cfg_file_value(const char* name, int* line) {
    *line = 0;
    char key[128];
    if (!name || !prefix_len(name)) return nullptr;
    upper_copy(key, name + prefix_len(name), sizeof key);
    const int i = find(key);
    const char* v = i >= 0 ? load_value(entries[i]) : nullptr;
    if (v) *line = entries[i].line;
    return v;
}

int cfg_usable_value(const char* key, const char* value, char* use, size_t cap) {
    char k[128], why[300];
    upper_copy(k, key, sizeof k);
    return usable_value(k + prefix_len(k), value, use, cap, why, sizeof why);
}

int cfg_window_size_of(const char* text, int* w, int* h) {
    return text && sscanf(text, "%dx%d", w, h) == 2 && *w >= 640 && *w <= 7680 && *h >= 360 && *h <= 4320;
}

const char* cfg_origin(const char* name, int with_value, char* out, size_t cap) {
    char key[128], lower[128];
    upper_copy(key, name ? name + prefix_len(name) : "", sizeof key);
    size_t k = 0;
    for (; key[k] && k + 1 < sizeof lower; k++) lower[k] = (char)tolower((unsigned char)key[k]);
    lower[k] = 0;
    const char* prefix = nullptr;
    const char* v = env_key(key, &prefix);
    const int i = v ? -1 : find(key);
    const char* stored = i >= 0 ? load_value(entries[i]) : nullptr;
    const char* deck = !v && !stored && profile_of() ? cfg_deck_default(key) : nullptr;
    char shown[300], value[320] = "";
    cfg_shown_value(v ? v : stored ? stored : deck ? deck : "", shown, sizeof shown);
    if (v) {
        snprintf(out, cap, "%s%s%s%s", prefix, key, with_value ? "=" : "", with_value ? shown : "");
        return out;
    }
    if (with_value) snprintf(value, sizeof value, " = '%s'", shown);
    if (stored && entries[i].line)
        snprintf(out, cap, "quil.ini line %d: %s%s", entries[i].line, lower, value);
    else if (stored)
        snprintf(out, cap, "%s%s (set in the menu)", lower, value);
    else if (deck)
        snprintf(out, cap, "%s%s (the Steam Deck default)", lower, value);
    else
        snprintf(out, cap, "%s", lower);
    return out;
}

void cfg_shown_value(const char* v, char* out, size_t cap) {
    static const char hex[] = "0123456789abcdef";
    size_t n = 0, i = 0;
    if (!cap) return;
    for (; v[i] && i < 64 && n + 5 < cap; i++) {
        const unsigned char c = (unsigned char)v[i];
        if (c < 0x20 || c >= 0x7f) {
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = hex[c >> 4];
            out[n++] = hex[c & 15];
        } else {
            out[n++] = (char)c;
        }
    }
    if (v[i] && n + 4 < cap) n += (size_t)snprintf(out + n, cap - n, "...");
    out[n] = 0;
}

const char* cfg_get(const char* name) {
    if (!name) return nullptr;
    char key[128];
    const char* v = lookup(name, key);
    if (v || !key[0] || !profile_of()) return v;
    return cfg_deck_default(key);
}

int cfg_is_set(const char* name) {
    return cfg_get_stored(name) != nullptr;
}

int cfg_from_env(const char* name) {
    char key[128];
    return name && env_of(name, key) != nullptr;
}

const char* cfg_env_prefix(const char* key) {
    const char* prefix = nullptr;
    return key && env_key(key, &prefix) ? prefix : nullptr;
}

int cfg_version() {
    return version.load(std::memory_order_acquire);
}

const char* cfg_value(const char* name) {
    const char* v = cfg_get(name);
    return v && *v ? v : row_of(name)->def;
}

int cfg_int(const char* name) {
    const char* v = cfg_get(name);
    int r;
    if (v && *v && parse_int(v, &r)) return r;
    double d;
    return parse_double(row_of(name)->def, &d) && d > INT_MIN && d < INT_MAX ? (int)d : 0;
}

double cfg_double(const char* name) {
    const char* v = cfg_get(name);
    double r;
    if (v && *v && parse_double(v, &r)) return r;
    return parse_double(row_of(name)->def, &r) ? r : 0.0;
}

int cfg_bool(const char* name) {
    const char* v = cfg_get(name);
    if (!v || !*v) v = row_of(name)->def;
    return strcmp(v, "0") != 0;
}

void cfg_set(const char* name, const char* value) {
    if (!name || !value) return;
    size_t pl = prefix_len(name);
    if (!pl) return;
    char key[128];
    upper_copy(key, name + pl, sizeof key);
    plat_mutex_lock(&set_lock);
    int i = find(key);
    if (i >= 0) {
        CfgEntry& e = entries[i];
        const char* old = load_value(e);
        if (!old || strcmp(old, value) != 0) {
            store_value(e, xstrndup(value, strlen(value)));
            e.dirty = 1;
            e.line = 0;
        }
        e.removed = 0;
    } else {
        append(key, xstrndup(value, strlen(value)), 1, 0, 0);
    }
    version.fetch_add(1, std::memory_order_acq_rel);
    plat_mutex_unlock(&set_lock);
}

int cfg_reset(const char* const* keys, int n) {
    int count = 0;
    plat_mutex_lock(&set_lock);
    for (int k = 0; k < n; k++) {
        if (!keys || !keys[k]) continue;
        char buf[128];
        upper_copy(buf, keys[k], sizeof buf);
        const char* key = buf + prefix_len(buf);
        if (env_key(key)) continue;
        int i = find(key);
        if (i < 0) {
            append(key, nullptr, 0, 1, 0);
        } else if (load_value(entries[i])) {
            store_value(entries[i], nullptr);
            entries[i].dirty = 0;
            entries[i].removed = 1;
            count++;
        } else {
            entries[i].removed = 1;
        }
    }
    if (count) version.fetch_add(1, std::memory_order_acq_rel);
    plat_mutex_unlock(&set_lock);
    return count;
}

int cfg_save_to(const char* path) {
    plat_mutex_lock(&set_lock);
    int ok = path && save_locked(path);
    save_ok.store(ok);
    plat_mutex_unlock(&set_lock);
    return ok;
}

int cfg_save() {
    char path[sizeof ini_path];
    plat_mutex_lock(&set_lock);
    int found = find_ini();
    if (found) strcpy(path, ini_path);
    plat_mutex_unlock(&set_lock);
    if (!found) {
        save_ok.store(0);
        return 0;
    }
    return cfg_save_to(path);
}

int cfg_last_save_ok() {
    return save_ok.load();
}

void cfg_each_active(void (*cb)(const char* key, const char* value, int from_env, void* ctx), void* ctx) {
    int n = n_entries.load(std::memory_order_acquire);
    for (int i = 0; i < n; i++)
        if (const char* v = load_value(entries[i])) cb(entries[i].key, v, 0, ctx);
    for (int i = 0; i < cfg_known_count(); i++)
        if (const char* v = env_key(cfg_known_at(i))) cb(cfg_known_at(i), v, 1, ctx);
}
