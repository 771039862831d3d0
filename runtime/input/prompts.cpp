// Button-prompt sets: the set for the player's pad and settings is chosen once, at the first file
// query, and its manifest entries answer which game files it replaces.
#include "runtime/input/prompts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/input/input.h"

namespace {

// Chooses one prompt set at the first query and answers every query from the list built then.
// prompts_file runs init through this guard; init weighs the setting against the connected pad and
// has prompts_parse fill the list. Afterwards the list and the two folder paths are only read,
// apart from the test reset, so queries take no lock. An early return from init leaves nfiles at
// 0, which makes each query answer 0.
PlatOnce once;
PromptEntry files[PROMPTS_MAX];
int nfiles;
char dir[1200];
char text_dir[1200];
const char* test_base;

// The executable's folder with its trailing separator; 0 when it cannot be read.
bool base_dir(char* out, size_t cap) {
    // snprintf returns the length it wanted to write, so a result equal to cap already means a
    // cut-off path.
    if (test_base) return snprintf(out, cap, "%s", test_base) < (int)cap;
    return cfg_exe_folder(out, cap) > 0;
}

bool is_switch() { return strcmp(cfg_value("QUIL_PROMPTS"), "switch") == 0; }

// A relative path that stays inside its folder: not empty, not absolute, no ".." part and no
// backslash (which another system reads as a separator).
bool stays_inside(const char* p, size_t n) {
    if (!n || p[0] == '/') return false;
    // A zero byte is refused because the path is later used as a C string, which would end before
    // the part checked here.
    for (size_t i = 0; i < n; i++)
        if (p[i] == '\\' || p[i] == '\0') return false;
    // Checks one part between slashes per round. In "a/.." the parts span 0..1 and 2..4, and the
    // second fails; "..a" passes because its part is three long.
    for (size_t at = 0; at <= n;) {
        size_t end = at;
        while (end < n && p[end] != '/') end++;
        if (end - at == 2 && p[at] == '.' && p[at + 1] == '.') return false;
        at = end + 1;
    }
    return true;
}

void init(void*) {
    char base[1100];
    if (!base_dir(base, sizeof base)) return;
    const char* setting = cfg_value("QUIL_PROMPTS");
    const char* set = setting;
    const char* reason = "prompts = ";
    const char* value = setting;
    int south = 0, layout = 1;
    // Without a pad only "auto" turns into the keyboard set; a set named in the settings is kept.
    if (!input_pad_identity(&south, &layout)) {
        layout = input_pad_layout_pick(cfg_value("QUIL_PAD_LAYOUT"), 0);
        if (strcmp(set, "auto") == 0) set = "keyboard", reason = "no gamepad", value = "";
    } else if (strcmp(set, "auto") == 0) {
        value = "";
        if (south == 5)
            set = "playstation", reason = "a PlayStation gamepad";
        else if (south == 2)
            set = "switch", reason = "a Nintendo gamepad";
        else
            set = "xbox", reason = "an Xbox or other gamepad";
    }
    // Tested after "auto" is resolved, since a pad can lead here as well as the setting.
    if (strcmp(set, "switch") == 0) {
        rt_log("prompts: the game's own (%s%s)", reason, value);
        return;
    }
    if (strcmp(set, "keyboard") != 0 && layout == PAD_LAYOUT_NINTENDO)
        set = strcmp(set, "playstation") == 0 ? "playstation_nintendo" : "xbox_nintendo";
    char manifest[1200];
    snprintf(manifest, sizeof manifest, "%sprompts/manifest.tsv", base);
    size_t n = 0;
    char* text = (char*)plat_file_read(manifest, &n);
    if (!text || !n) {
        free(text);
        rt_log("prompts: no %s (the setup writes it with tools/tr9_prompts.py); the game's own prompts", manifest);
        return;
    }
    snprintf(dir, sizeof dir, "%sprompts/%s", base, set);
    snprintf(text_dir, sizeof text_dir, "%sprompts/text", base);
    // The set name picks both the folder and the manifest's first column, so the two must agree.
    nfiles = prompts_parse(text, n, set, files, PROMPTS_MAX);
    free(text);
    rt_log("prompts: %s (%s%s), %d files in %s", set, reason, value, nfiles, dir);
}

}  // namespace

int prompts_parse(const char* text, size_t n, const char* set, PromptEntry* out, int max) {
    int count = 0, line_no = 0;
    size_t set_len = strlen(set);
    for (size_t at = 0; at < n && count < max;) {
        size_t end = at;
        while (end < n && text[end] != '\r' && text[end] != '\n') end++;
        const char* line = text + at;
        size_t len = end - at;
        // Blank lines and other sets' lines count too, so a logged number is the line's place in
        // the manifest.
        line_no++;
        // A line break is CR, LF or CR LF.
        at = end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n' ? end + 2 : end + 1;
        const char* tab = (const char*)memchr(line, '\t', len);
        if (!tab) continue;
        size_t first = (size_t)(tab - line);
        int is_text = first == 4 && memcmp(line, "text", 4) == 0;
        if (!is_text && !(first == set_len && memcmp(line, set, set_len) == 0)) continue;
        const char* path = tab + 1;
        size_t rest = len - first - 1;
        const char* tab2 = (const char*)memchr(path, '\t', rest);
        // Columns after the path are ignored: "xbox", "ui/a.png" and "12" joined by tabs give len
        // 16, first 4, rest 11 and plen 8.
        size_t plen = tab2 ? (size_t)(tab2 - path) : rest;
        if (!stays_inside(path, plen)) {
            rt_log("prompts: manifest line %d: the path '%.*s' leaves its folder; skipped", line_no, (int)plen, path);
            continue;
        }
        char* copy = (char*)malloc(plen + 1);
        if (!copy) rt_fatal("prompts manifest");
        memcpy(copy, path, plen);
        copy[plen] = 0;
        out[count++] = {copy, is_text};
    }
    return count;
}

// Does not choose a set. A 1 is no promise, because "auto" may still settle on the game's own
// prompts.
int prompts_possible() {
    char base[1100], manifest[1200];
    if (is_switch() || !base_dir(base, sizeof base)) return 0;
    snprintf(manifest, sizeof manifest, "%sprompts/manifest.tsv", base);
    return plat_fs_kind(manifest) == PLAT_FS_FILE;
}

int prompts_file(const char* rel, char* out, size_t cap) {
    plat_once(&once, init, nullptr);
    if (!rel) return 0;
    while (*rel == '/') rel++;
    for (int i = 0; i < nfiles; i++) {
        // The first entry with this path decides; if its host file is absent, later entries are
        // not tried.
        if (strcmp(files[i].path, rel) != 0) continue;
        int w = snprintf(out, cap, "%s/%s", files[i].text ? text_dir : dir, rel);
        return w >= 0 && (size_t)w < cap && plat_fs_kind(out) == PLAT_FS_FILE;
    }
    return 0;
}

// The paths are freed while nfiles still counts them. base is kept as a pointer, so it must
// outlive the queries that follow.
void prompts_test_reset(const char* base) {
    for (int i = 0; i < nfiles; i++) free(files[i].path);
    nfiles = 0;
    dir[0] = text_dir[0] = 0;
    once = PlatOnce{};
    test_base = base;
}
