// Cheats: reading the enabled mods' cheat files, the list with its settings keys and patch sets,
// the setup's status file, the built-in cheats and the per-frame step.
//
// Cheat files are outside input: every line that does not fit the format is logged and the cheat
// it belongs to is left out; sizes and counts are bounded.
#include "runtime/fs/cheats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime/core/cfg.h"
#include "runtime/fs/cheat_vm.h"
#include "runtime/core/patch.h"
#include "runtime/loader/loader.h"
#include "runtime/fs/mods.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

// The pad as the game sees it (input layer).
void input_poll(uint64_t* buttons, int32_t* lx, int32_t* ly, int32_t* rx, int32_t* ry);

namespace {

// Bounds every path built in this file; a path that does not fit is refused, not cut short.
constexpr size_t kPathCap = 2400;
constexpr size_t kStatusLine = 511;
// Problems past this limit are still counted, so that parse() can say at the end how many were not
// shown.
constexpr int kReportsMax = 32;   // problem lines logged per cheat file

// Menu text ids of the built-in cheats' names and descriptions.
constexpr int kTextGodMode = 386, kTextGodModeDesc = 387, kTextInstaKill = 388, kTextInstaKillDesc = 389;

struct BuiltinRow {
    const char* set;
    int name, desc;
    const char* key;
};
const BuiltinRow kBuiltins[2] = {
    {"tr9god", kTextGodMode, kTextGodModeDesc, "QUIL_CHEAT_GOD_MODE"},
    {"tr9kill", kTextInstaKill, kTextInstaKillDesc, "QUIL_CHEAT_INSTA_KILL"},
};

// The index is the bit number in a button mask: bit 0 is "A", bit 10 is "+". cheats_buttons()
// walks the same 24 bits, so the order must stay in step with the masks.
const char* const kButtonNames[24] = {
    "A", "B", "X", "Y", "Left stick press", "Right stick press", "L", "R", "ZL", "ZR", "+", "-",
    "D-pad left", "D-pad up", "D-pad right", "D-pad down", "Left stick left", "Left stick up", "Left stick right",
    "Left stick down", "Right stick left", "Right stick up", "Right stick right", "Right stick down",
};

// Set at the very start of cheats_init(), so an attempt that ends early is not repeated until
// cheats_test_reset() clears it.
int g_done;
char g_file[64];
int g_files;
Cheat* g_cheats;
int g_n, g_cap;
// Nonzero once some cheat needs the frame step. Key cheats set it too, though they run no words in
// the machine, because cheats_frame() returns at once while it is 0.
int g_vm;
int g_unbuilt;
int g_builtin_n;
CheatBuiltin g_builtin_info[2];
// Parallel to g_builtin_info. Both are filled without gaps, so an index here is the list index the
// menu uses and can differ from the row in kBuiltins when a set is absent.
int g_builtin_set[2];

int g_test_main_set;
const RtLoaded* g_test_main;
const char* g_status_override;
const uint64_t* g_test_buttons;
// Raw bytes of the status file, read only within g_status_n; null when there is none.
char* g_status;
size_t g_status_n;

[[noreturn]] void out_of_memory() { rt_fatal("cheats: out of memory"); }

void* grow(void* p, size_t n) {
    // A request for 0 bytes becomes 1, because realloc with size 0 may return null and would be
    // taken for lack of memory. Callers therefore never get null.
    void* q = realloc(p, n ? n : 1);
    if (!q) out_of_memory();
    return q;
}

char* copy(const char* s, size_t n) {
    char* d = (char*)grow(nullptr, n + 1);
    memcpy(d, s, n);
    d[n] = 0;
    return d;
}

const RtLoaded* main_record() {
    if (g_test_main_set) return g_test_main;
    return ldr_count() > 0 ? ldr_module(0) : nullptr;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes exactly 8 hex digits, either case, highest digit first: "0400000a" gives 0x0400000A. A
// prefix, a sign or a ninth digit fails, and *out is written only on success.
bool word_of(const char* p, size_t n, uint32_t* out) {
    if (n != 8) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < 8; i++) {
        int d = hex_digit(p[i]);
        if (d < 0) return false;
        v = v << 4 | (uint32_t)d;
    }
    *out = v;
    return true;
}

const char* on_off(int on) { return on ? "on" : "off"; }

// ---------------------------------------------------------------------------------------------
// Cheat files

// One cheat while its file is read.
struct Pending {
    bool open = false;
    // Set by any problem in the cheat's lines. Reading goes on to the next heading so later
    // problems are reported too, and finish() then drops the whole cheat instead of keeping part
    // of its words.
    bool bad = false;
    bool brace = false;
    char* name = nullptr;
    int dup = 0;
    int line = 0;
    // Owned here together with name until finish() either hands both to the list entry or frees
    // them.
    uint32_t* words = nullptr;
    uint32_t n = 0, cap = 0;
};

// Splits one file into cheats. parse() walks the lines, heading() closes the cheat before it and
// opens the next, words() appends to the open one, and finish() moves it to the global list, which
// all files share.
struct FileReader {
    const char* mod;
    const char* file;
    Pending cur;
    // Counts left-out cheats as well, since heading() numbers a cheat before its words are read. A
    // broken cheat therefore does not shift the "#2" or "#3" of later ones, on which their
    // settings keys depend.
    std::unordered_map<std::string, int> names;   // headings of this file so far
    bool full = false;
    int reports = 0;

    void report(int line, const char* what) {
        if (++reports <= kReportsMax) rt_log("cheats: %s/cheats/%s: line %d: %s", mod, file, line, what);
    }

    // Closes the current cheat and resets cur; does nothing when none is open. Exactly one of the
    // three branches takes or frees name and words.
    void finish() {
        Pending& p = cur;
        if (!p.open) return;
        if (p.bad) {
            if (++reports <= kReportsMax)
                rt_log("cheats: %s/cheats/%s: cheat [%.80s] (line %d) left out", mod, file, p.name, p.line);
            free(p.name);
            free(p.words);
        } else if (g_n >= CHEATS_MAX) {
            if (!full) rt_log("cheats: more than %d cheats; the rest are left out", CHEATS_MAX);
            // Ends the loop in parse() and keeps the message to one per file.
            full = true;
            free(p.name);
            free(p.words);
        } else {
            if (g_n == g_cap) {
                g_cap = g_cap ? g_cap * 2 : 32;
                // The array may move here, so no pointer into an entry may be kept while files are
                // still being read.
                g_cheats = (Cheat*)grow(g_cheats, (size_t)g_cap * sizeof(Cheat));
            }
            Cheat& c = g_cheats[g_n++];
            memset(&c, 0, sizeof c);
            c.info.name = p.name;
            c.info.mod = copy(mod, strlen(mod));
            // Provisional kind: it only carries the bracket type to settle(), which decides the
            // real one.
            c.info.kind = p.brace ? CHEAT_MASTER : CHEAT_HEADING;
            c.words = p.words;
            c.n = p.n;
            c.dup = p.dup;
            c.set = -1;
            // The hash covers the words as upper-case text with single spaces between them,
            // carried on in h from word to word. Spacing, line breaks and digit case in the file
            // thus do not change it, and the status file must hold a hash of the same form.
            uint32_t h = 0x811C9DC5u;
            for (uint32_t i = 0; i < p.n; i++) {
                // Room for a space, 8 digits and the terminator.
                char w[10];
                int k = snprintf(w, sizeof w, i ? " %08X" : "%08X", p.words[i]);
                h = mods_fnv1a(w, (size_t)k, h);
            }
            c.content = h;
        }
        p = Pending();
    }

    // p is a trimmed line of at least two characters with a bracket at each end, so len - 2 cannot
    // wrap. "[ Max HP ]" gives the name "Max HP"; "[]" gives an empty name.
    void heading(const char* p, size_t len, int line) {
        finish();
        const char* s = p + 1;
        size_t n = len - 2;
        while (n && blank(*s)) s++, n--;
        while (n && blank(s[n - 1])) n--;
        cur.open = true;
        cur.brace = p[0] == '{';
        cur.name = copy(s, n);
        cur.dup = ++names[std::string(s, n)];
        cur.line = line;
    }

    void words(const char* p, size_t len, int line) {
        for (size_t i = 0; i < len;) {
            while (i < len && blank(p[i])) i++;
            size_t j = i;
            while (j < len && !blank(p[j])) j++;
            if (j == i) break;
            uint32_t w;
            char what[96];
            if (!word_of(p + i, j - i, &w)) {
                // At most 24 characters of the bad token are quoted, which keeps the message
                // within the buffer.
                int shown = (int)(j - i < 24 ? j - i : 24);
                snprintf(what, sizeof what, "\"%.*s\" is not an instruction word of 8 hex digits", shown, p + i);
                report(line, what);
                cur.bad = true;
                return;
            }
            // The cheat is already lost: tokens are still checked so that format errors get
            // reported, but nothing more is stored.
            if (cur.bad) {
                i = j;
                continue;
            }
            // Tested before storing: word 4096 is still taken, word 4097 drops the cheat.
            if (cur.n == CHEAT_WORDS_MAX) {
                snprintf(what, sizeof what, "more than %d instruction words in one cheat", CHEAT_WORDS_MAX);
                report(line, what);
                cur.bad = true;
                return;
            }
            if (cur.n == cur.cap) {
                cur.cap = cur.cap ? cur.cap * 2 : 16;
                cur.words = (uint32_t*)grow(cur.words, cur.cap * sizeof(uint32_t));
            }
            cur.words[cur.n++] = w;
            i = j;
        }
    }

    void parse(const char* text, size_t size) {
        // Skips a UTF-8 byte order mark, which would otherwise hide the bracket of a heading on
        // the first line.
        size_t i = size >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3) ? 3 : 0;
        for (int line = 1; i < size && !full; line++) {
            const char* eol = (const char*)memchr(text + i, '\n', size - i);
            size_t end = eol ? (size_t)(eol - text) : size;
            const char* p = text + i;
            size_t len = end - i;
            i = eol ? end + 1 : size;
            while (len && blank(*p)) p++, len--;
            while (len && (blank(p[len - 1]) || p[len - 1] == '\r')) len--;
            if (!len) continue;
            bool control = false;
            // Runs after the trim, so the '\r' of a CRLF line end is already gone and only one
            // inside the line counts. The unsigned cast lets UTF-8 bytes from 0x80 up pass.
            for (size_t k = 0; k < len && !control; k++) control = ((unsigned char)p[k] < 0x20 && p[k] != '\t') || p[k] == 0x7f;
            if (control) {
                report(line, "holds a control character");
                // A heading refused here does not close the cheat before it, so the words below
                // would be added to that cheat. Marking it bad keeps them from ever running under
                // the wrong name.
                if (cur.open) cur.bad = true;
            } else if (len >= 2 && (p[0] == '[' || p[0] == '{') && (p[len - 1] == ']' || p[len - 1] == '}')) {
                heading(p, len, line);
            } else if (!cur.open) {
                report(line, "text before the first cheat heading, ignored");
            } else {
                words(p, len, line);
            }
        }
        // The last cheat has no heading after it to close it. This also frees the one that was
        // opened just as the list became full.
        finish();
        if (reports > kReportsMax)
            rt_log("cheats: %s/cheats/%s: %d more problems not shown", mod, file, reports - kReportsMax);
    }
};

struct Found {
    const char* want;
    char name[256];
    uint64_t size;
    int hit;
};

int find_cb(const char* name, int kind, uint64_t size, void* ctx) {
    Found* f = (Found*)ctx;
    // A name too long for the buffer counts as no match, which makes the strcpy below fit.
    if (kind != PLAT_FS_FILE || mods_fold_cmp(name, f->want) != 0 || strlen(name) >= sizeof f->name) return 1;
    // Keeps the name as the folder lists it; read_mod_file() builds the path from this spelling,
    // not from the wanted one.
    strcpy(f->name, name);
    f->size = size;
    f->hit = 1;
    return 0;
}

// Reads the cheat file of one mod; 1 when the mod had one that was read.
int read_mod_file(const ModInfo* m) {
    Found f{g_file, {}, 0, 0};
    plat_fs_list(m->cheats, find_cb, &f);
    if (!f.hit) return 0;
    char path[kPathCap];
    if (snprintf(path, sizeof path, "%s/%s", m->cheats, f.name) >= (int)sizeof path) {
        rt_log("cheats: %s: the path of %s is too long", m->name, f.name);
        return 0;
    }
    // An empty file counts as read and adds no cheats, so it is not reported as a read error.
    if (f.size == 0) return 1;
    size_t n = 0;
    // A file listed as too large is not read at all; text then stays null and the size message
    // below handles it.
    char* text = f.size <= CHEAT_FILE_MAX ? (char*)plat_file_read(path, &n) : nullptr;
    if (f.size <= CHEAT_FILE_MAX && !text) {
        rt_log("cheats: %s: cannot read %s", m->name, path);
        return 0;
    }
    // Checks the size again after reading, since the file can have grown since it was listed.
    if (!text || n > CHEAT_FILE_MAX) {
        rt_log("cheats: %s: %s is larger than %d bytes, left out", m->name, path, CHEAT_FILE_MAX);
        free(text);
        return 0;
    }
    FileReader r{m->name, f.name, {}, {}, false, 0};
    r.parse(text, n);
    free(text);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Status file

void load_status() {
    char buf[kPathCap];
    const char* path = g_status_override;
    if (!path) {
        size_t n = cfg_exe_folder(buf, sizeof buf);
        // The name is appended directly, so the folder text has to end in a separator.
        if (!n || snprintf(buf + n, sizeof buf - n, "build-cache/cheats.status") >= (int)(sizeof buf - n)) return;
        path = buf;
    }
    g_status = (char*)plat_file_read(path, &g_status_n);
    // A missing status file is no error: status_find() then finds nothing and settle() checks each
    // cheat statically.
    if (!g_status) g_status_n = 0;
}

// The five tab-separated fields of one status line.
struct StatusLine {
    char text[kStatusLine + 1];
    // Points into text or at a constant "", so a copied StatusLine would still refer to the
    // original's text.
    const char* field[5];
};

// The first line whose name hash is name_hash; 0 when none.
int status_find(const char* name_hash, StatusLine* out) {
    const char* p = g_status;
    const char* end = g_status + g_status_n;
    if (p && g_status_n >= 3 && !memcmp(p, "\xEF\xBB\xBF", 3)) p += 3;
    while (p && p < end) {
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        size_t len = eol ? (size_t)(eol - p) : (size_t)(end - p);
        const char* line = p;
        p = eol ? eol + 1 : end;
        // The hash is compared as text, so it must be 8 upper-case digits as settle() prints them,
        // followed directly by a tab.
        if (len < 9 || memcmp(line, name_hash, 8) != 0 || line[8] != '\t') continue;
        // Longer lines are cut, which normally shortens only the note, the last field.
        if (len > kStatusLine) len = kStatusLine;
        memcpy(out->text, line, len);
        out->text[len] = 0;
        if (len && out->text[len - 1] == '\r') out->text[len - 1] = 0;
        char* s = out->text;
        // Missing fields become "" instead of null, so callers can use all five unchecked. The
        // fifth is not split, so a note may contain tabs.
        for (int f = 0; f < 5; f++) {
            out->field[f] = s ? s : "";
            char* tab = s && f < 4 ? strchr(s, '\t') : nullptr;
            if (tab) *tab = 0;
            s = tab ? tab + 1 : nullptr;
        }
        return 1;
    }
    return 0;
}

// Any word not in the table gives CHEAT_UNSUPPORTED, so an unknown status never makes a cheat run.
CheatKind kind_named(const char* s) {
    static const struct {
        const char* name;
        CheatKind kind;
    } kinds[] = {{"code", CHEAT_CODE},       {"key", CHEAT_KEY},         {"master", CHEAT_MASTER},
                 {"restore", CHEAT_RESTORE}, {"heading", CHEAT_HEADING}, {"data", CHEAT_DATA}};
    for (const auto& k : kinds)
        if (!strcmp(s, k.name)) return k.kind;
    return CHEAT_UNSUPPORTED;
}

// Label, hashes, key, kind, note and on state of one cheat (step by step as the list is built).
void settle(Cheat& c, int counts[8]) {
    // The label identifies the cheat across starts: the second "Max HP" of mod "Foo" is "Foo/Max
    // HP#2". Its hash names the settings key, the status line and the patch set, so changing this
    // form loses all saved settings and built sets.
    std::string label = std::string(c.info.mod) + "/" + c.info.name;
    if (c.dup > 1) label += "#" + std::to_string(c.dup);
    uint32_t name_hash = mods_fnv1a(label.data(), label.size());
    char nh[9], ch[9];
    snprintf(nh, sizeof nh, "%08X", name_hash);
    snprintf(ch, sizeof ch, "%08X", c.content);
    snprintf(c.info.key, sizeof c.info.key, "QUIL_CHEAT_%s", nh);
    // Has to be read before the kind is overwritten below.
    bool brace = c.info.kind == CHEAT_MASTER;
    StatusLine st;
    // The status line counts only if its second field matches the hash of the present words. After
    // an edit to the cheat file it no longer does, and the cheat is judged by the static check
    // instead.
    if (status_find(nh, &st) && !strcmp(st.field[1], ch)) {
        c.info.kind = kind_named(st.field[2]);
        c.info.buttons = (uint32_t)strtoul(st.field[3], nullptr, 16);
        snprintf(c.note, sizeof c.note, "%s", st.field[4]);
        if (c.info.kind == CHEAT_CODE || c.info.kind == CHEAT_KEY || c.info.kind == CHEAT_MASTER) {
            char set[16];
            snprintf(set, sizeof set, "cheat_%08x", name_hash);
            c.set = rt_patch_set(set);
            // A code or key cheat cannot work without its set and waits for a rebuild. A master
            // code without one keeps its kind and runs in the cheat machine.
            if (c.set < 0 && c.info.kind != CHEAT_MASTER) c.info.kind = CHEAT_REBUILD;
        }
    } else {
        c.info.kind = cheat_vm::classify(c.words, c.n, c.note, sizeof c.note);
    }
    if (brace && c.info.kind == CHEAT_DATA) c.info.kind = CHEAT_MASTER;
    if (c.info.kind == CHEAT_MASTER) {
        c.on = 1;
        if (c.set < 0) g_vm = 1;
    } else {
        const char* v = cfg_get(c.info.key);
        // Unset, empty and "0" mean off; any other value means on.
        c.on = v && *v && strcmp(v, "0") != 0;
        // Starts the set switched off even if the cheat is on; cheats_frame() turns it on while
        // the buttons are held.
        if (c.info.kind == CHEAT_KEY) rt_patch_switch(c.set, 0);
        if (c.info.kind == CHEAT_KEY || c.info.kind == CHEAT_DATA) g_vm = 1;
    }
    counts[c.info.kind]++;
}

// "№" becomes "No" (in place: three bytes become two).
void plain_number_sign(char* s) {
    // d never gets ahead of p, so no unread byte is overwritten, and strncmp stops at the
    // terminator.
    char* d = s;
    for (const char* p = s; *p;) {
        if (!strncmp(p, "\xE2\x84\x96", 3)) {
            *d++ = 'N', *d++ = 'o';
            p += 3;
        } else {
            *d++ = *p++;
        }
    }
    *d = 0;
}

void builtins() {
    for (const BuiltinRow& b : kBuiltins) {
        int set = rt_patch_set(b.set);
        // A game built without this set simply does not list the cheat.
        if (set < 0) continue;
        g_builtin_info[g_builtin_n] = {(UiTextId)b.name, (UiTextId)b.desc, b.key};
        g_builtin_set[g_builtin_n++] = set;
        rt_log("cheats: built-in %s (%s): %s", b.set, b.key, on_off(rt_patch_enabled(set)));
    }
}

void unbuilt(int rebuild) {
    int pending = (int)mods_exefs_pending(nullptr);
    g_unbuilt = rebuild + pending;
    if (g_unbuilt)
        rt_log("cheats: %d code cheats and %d ExeFS patch files are not built into the game; run the setup again to "
               "build them in",
               rebuild, pending);
}

}  // namespace

void cheats_init() {
    if (g_done) return;
    g_done = 1;
    // Comes before the early returns, so the built-in cheats are there even without a main module,
    // a build id or any cheat file.
    builtins();
    const RtLoaded* m = main_record();
    if (!m) return;
    // Rounds the end of the text up to a 4 KiB page: 0x1234 becomes 0x2000, while 0x2000 stays.
    cheat_vm::set_main({m->base, m->size, m->base + ((m->text_end + 0xfff) & ~0xfffull)});

    char exe[1024];
    if (!cfg_exe_folder(exe, sizeof exe)) return;
    const char* id = mods_main_build_id();   // 64 lower-case hex digits, empty when unknown
    if (!*id) return;
    // The first 16 digits are the first 8 bytes of the id; the loop below turns them to upper
    // case, digits being below 'a' and left alone.
    snprintf(g_file, sizeof g_file, "%.16s.txt", id);
    for (int i = 0; i < 16; i++)
        if (g_file[i] >= 'a') g_file[i] = (char)(g_file[i] - 'a' + 'A');

    mods_scan();
    for (int i = 0; i < mods_count(); i++) {
        const ModInfo* mod = mods_at(i);
        if (mod->enabled && mod->problem == MOD_OK && mod->cheats[0] && read_mod_file(mod)) g_files++;
    }
    int counts[8] = {};
    if (!g_files) {
        rt_log("cheats: no enabled mod holds cheats/%s", g_file);
        unbuilt(0);
        return;
    }
    load_status();
    // Only after all files are read: the array no longer moves, and settle() can work on entries
    // in place.
    for (int i = 0; i < g_n; i++) settle(g_cheats[i], counts);
    int on = 0, repeated = 0;
    for (int i = 0; i < g_n; i++) {
        Cheat& c = g_cheats[i];
        // Must follow settle(), which hashes the name as written in the file; replacing the sign
        // earlier would change the settings key.
        plain_number_sign((char*)c.info.name);
        // Points into the entry itself, which is valid only because the array has stopped growing.
        c.info.note = c.note;
        on += c.on && c.info.kind != CHEAT_HEADING;
        repeated |= c.dup > 1;
    }
    rt_log("cheats: %s in %d mods: %d cheats, %d on; %d code, %d while buttons are held, %d data, %d master, %d "
           "restore, %d headings, %d wait for a rebuild, %d not supported%s",
           g_file, g_files, g_n, on, counts[CHEAT_CODE], counts[CHEAT_KEY], counts[CHEAT_DATA], counts[CHEAT_MASTER],
           counts[CHEAT_RESTORE], counts[CHEAT_HEADING], counts[CHEAT_REBUILD], counts[CHEAT_UNSUPPORTED],
           repeated ? " (repeated names numbered)" : "");
    unbuilt(counts[CHEAT_REBUILD]);
}

int cheats_count() { return g_n; }

const Cheat* cheats_at(int i) { return i >= 0 && i < g_n ? &g_cheats[i] : nullptr; }

const CheatInfo* cheats_info(int i) { return i >= 0 && i < g_n ? &g_cheats[i].info : nullptr; }

// Acquire pairs with the releasing writes in cheats_set() and cheats_frame().
int cheats_on(int i) { return i >= 0 && i < g_n && __atomic_load_n(&g_cheats[i].on, __ATOMIC_ACQUIRE) != 0; }

const char* cheats_file() { return g_file; }

int cheats_unbuilt() { return g_unbuilt; }

void cheats_set(int i, int on) {
    if (i < 0 || i >= g_n) return;
    Cheat& c = g_cheats[i];
    CheatKind k = c.info.kind;
    // Other kinds have nothing to switch; a master code stays on.
    if (k != CHEAT_CODE && k != CHEAT_KEY && k != CHEAT_DATA) return;
    on = on != 0;
    __atomic_exchange_n(&c.on, on, __ATOMIC_ACQ_REL);
    // Only code cheats switch their set here, and settle() has made sure they have one. Key and
    // data cheats follow c.on at the next frame step.
    if (k == CHEAT_CODE) rt_patch_switch(c.set, on);
    cfg_set(c.info.key, on ? "1" : "0");
    rt_log("cheats: %s/%s %s", c.info.mod, c.info.name, on_off(on));
}

const char* cheats_buttons(uint32_t mask, char* buf, int n) {
    if (!buf || n <= 0) return buf;
    size_t cap = (size_t)n, len = 0;
    buf[0] = 0;
    for (int b = 0; b < 24; b++) {
        if (!(mask & (1u << b))) continue;
        // Bits 0 and 2 give "A + X". With a buffer of 4 bytes " + X" does not fit, so the result
        // is cut back to "A". Bits from 24 up are ignored, and an empty mask gives "".
        int k = snprintf(buf + len, cap - len, "%s%s", len ? " + " : "", kButtonNames[b]);
        if (k < 0 || (size_t)k >= cap - len) {
            buf[len] = 0;   // whole names only
            break;
        }
        len += (size_t)k;
    }
    return buf;
}

int cheats_builtin_count() { return g_builtin_n; }

const CheatBuiltin* cheats_builtin(int i) { return i >= 0 && i < g_builtin_n ? &g_builtin_info[i] : nullptr; }

int cheats_builtin_on(int i) { return i >= 0 && i < g_builtin_n && rt_patch_enabled(g_builtin_set[i]); }

void cheats_builtin_set(int i, int on) {
    if (i < 0 || i >= g_builtin_n) return;
    on = on != 0;
    rt_patch_switch(g_builtin_set[i], on);
    cfg_set(g_builtin_info[i].key, on ? "1" : "0");
    rt_log("cheats: built-in %s %s", g_builtin_info[i].key, on_off(on));
}

void cheats_frame(uint64_t frame) {
    // Frames 0 to 59 run nothing, and key cheats are not followed then either.
    if (frame < 60 || !g_vm) return;
    uint64_t buttons;
    int32_t lx, ly, rx, ry;
    if (g_test_buttons)
        buttons = *g_test_buttons;
    else
        input_poll(&buttons, &lx, &ly, &rx, &ry);
    // One instruction budget for the frame, shared by all cheats in list order.
    uint32_t left = cheat_vm::kBudget;
    for (int i = 0; i < g_n; i++) {
        Cheat& c = g_cheats[i];
        int on = __atomic_load_n(&c.on, __ATOMIC_ACQUIRE);
        // A master code with a patch set is not run here, since the built-in set stands for its
        // words.
        if ((c.info.kind == CHEAT_MASTER && c.set < 0) || (c.info.kind == CHEAT_DATA && on)) {
            // A cheat reached with exactly 0 instructions left just misses this frame. Only one
            // that starts with some budget and runs out is halted.
            if (c.halted || !left) continue;
            cheat_vm::State st;
            if (!cheat_vm::run(c.words, c.n, buttons, &st, left)) {
                // Whatever used the budget up, this cheat is the one that found it empty.
                c.halted = 1;
                // The saved setting is not touched, so the cheat is on again at the next start.
                __atomic_store_n(&c.on, 0, __ATOMIC_RELEASE);
                rt_log("cheats: %s/%s used up the frame's %u instructions and is switched off", c.info.mod,
                       c.info.name, cheat_vm::kBudget);
            }
            // run() executes at most left instructions, so this cannot wrap. If the first cheat
            // uses 1000 of the 1048576, the next one may use 1047576.
            left -= st.executed;
        } else if (c.info.kind == CHEAT_KEY && c.set >= 0) {
            // All buttons of the mask must be held, and others may be too: with mask 0x3, buttons
            // 0x7 match and 0x1 do not.
            int wanted = on && (buttons & c.info.buttons) == c.info.buttons;
            // Compares with the set's real state, so it switches only on a change. This is also
            // what turns the set off after the user switches the cheat off while holding the
            // buttons.
            if ((rt_patch_enabled(c.set) != 0) != (wanted != 0)) rt_patch_switch(c.set, wanted);
        }
    }
}

// Pointers from cheats_at() and cheats_info() are dead after this. The overrides set by the other
// test functions stay in force, so they can be set before or after it.
void cheats_test_reset() {
    for (int i = 0; i < g_n; i++) {
        // The entry owns name and mod, which are const only for readers, so the cast is needed to
        // free them.
        free((void*)g_cheats[i].info.name);
        free((void*)g_cheats[i].info.mod);
        free(g_cheats[i].words);
    }
    free(g_cheats);
    g_cheats = nullptr;
    g_n = g_cap = 0;
    free(g_status);
    g_status = nullptr;
    g_status_n = 0;
    g_done = g_files = g_vm = g_unbuilt = g_builtin_n = 0;
    g_file[0] = 0;
    cheat_vm::set_main({});
}

void cheats_test_main(const RtLoaded* main) {
    g_test_main = main;
    g_test_main_set = main != nullptr;
}

// Keeps the pointer, not a copy: the text must live until cheats_init() has read the status file.
void cheats_test_status_file(const char* path) { g_status_override = path; }

// The value is read through the pointer at each frame step, so a test can change the held buttons
// between frames without calling this again.
void cheats_test_buttons(const uint64_t* buttons) { g_test_buttons = buttons; }
