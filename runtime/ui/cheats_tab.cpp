// The Mods and Cheats tabs: every mod folder with its state, switched and reordered for the next
// start, and the built-in and the mods' cheats, switched at once.
#include <cstdio>
#include <cstring>

#include "platform/plat.h"
#include "runtime/ui/menu.h"
#include "runtime/fs/cheats.h"
#include "runtime/fs/mods.h"

namespace {

// Each holds the time until which that tab's open button shows its failure text. Zero, the
// starting value, lies in the past, so nothing is shown. They are separate so a failure on one tab
// does not appear on the other.
uint64_t g_mods_fail_until, g_cheats_fail_until;

// Appends "\n\n" and the text while the description has room.
void add(char* d, size_t cap, const char* text) {
    // d must already hold a terminated string. With cap 10, a 9-character text is full and stays
    // as it is; a shorter one takes as much of the addition as fits and is cut there.
    size_t n = strlen(d);
    if (n + 1 < cap) snprintf(d + n, cap - n, "\n\n%s", text);
}

// The cheats of mod that are not headings.
int mod_cheats(const char* mod) {
    int n = 0;
    for (int i = 0; i < cheats_count(); i++) {
        const CheatInfo* c = cheats_info(i);
        n += c && c->kind != CHEAT_HEADING && !strcmp(c->mod, mod);
    }
    return n;
}

// Draws the button and handles its press in the same call. The failure text is chosen before the
// press is known, so a new failure shows from the next frame.
void open_action(const char* id, UiTextId label, UiTextId desc, uint64_t* fail_until) {
    const char* value = plat_now_ns() < *fail_until ? menu_text(UI_MENU_ACTION_FAILED) : "";
    if (!opt_button(id, label, desc, value)) return;
    const char* dir = mods_dir();
    // The tests run left to right: the folder is created before it is opened, and the first step
    // that fails skips the rest. The deadline of 3000000000 ns keeps the failure text up for three
    // seconds.
    if (!dir || !*dir || !plat_file_mkdir_p(dir) || !plat_open_folder(dir)) *fail_until = plat_now_ns() + 3000000000ull;
}

void mod_desc(const ModInfo* m, char* d, size_t cap) {
    char t[512];
    // This first write replaces whatever the caller's buffer held from the previous row.
    // Everything after it goes through add, so this line must stay first.
    snprintf(d, cap, menu_text(UI_MENU_MODS_ROW_DESC), m->replaced + m->aoc_replaced, m->added + m->aoc_added);
    if (m->overridden) {
        snprintf(t, sizeof t, menu_text(UI_MENU_MODS_OVERRIDDEN), m->overridden, m->overridden_by);
        add(d, cap, t);
    }
    if (m->other_version) {
        snprintf(t, sizeof t, menu_text(UI_MENU_MODS_OTHER_VERSION), m->other_version);
        add(d, cap, t);
    }
    // With at least one cheat counted, the text gives the number; with none, it names the file
    // that cheats_file returns instead.
    if (m->kind & 8) {
        const int n = mod_cheats(m->name);
        if (n > 0)
            snprintf(t, sizeof t, menu_text(UI_MENU_MODS_CHEATS), n);
        else
            snprintf(t, sizeof t, menu_text(UI_MENU_MODS_CHEATS_FILE), cheats_file());
        add(d, cap, t);
    }
    if (m->nsets) {
        if (m->overrides[0])
            snprintf(t, sizeof t, menu_text(UI_MENU_MODS_REPLACES_BUILTIN), m->nsets, m->overrides);
        else
            snprintf(t, sizeof t, menu_text(UI_MENU_MODS_EXEFS_ON), m->nsets);
        add(d, cap, t);
    }
    // At most one problem paragraph is added, and MOD_OK adds none. Only MOD_EXEFS_UNSUPPORTED
    // needs t, because its text has the mod's note formatted into it.
    switch (m->problem) {
        case MOD_EMPTY: add(d, cap, menu_text(UI_MENU_MODS_EMPTY)); break;
        case MOD_PLUGIN: add(d, cap, menu_text(UI_MENU_MODS_SUBSDK)); break;
        case MOD_EXEFS_LATER: add(d, cap, menu_text(UI_MENU_MODS_EXEFS_LATER)); break;
        case MOD_EXEFS_UNSUPPORTED:
            snprintf(t, sizeof t, menu_text(UI_MENU_MODS_EXEFS_UNSUPPORTED), m->note);
            add(d, cap, t);
            break;
        case MOD_EXEFS_OTHER: add(d, cap, menu_text(UI_MENU_MODS_EXEFS_OTHER)); break;
        case MOD_BAD_NAME: add(d, cap, menu_text(UI_MENU_MODS_BAD_NAME)); break;
        case MOD_OK: break;
    }
    add(d, cap, menu_text(UI_MENU_MODS_MOVE_HINT));
}

}  // namespace

void tab_mods(float scale) {
    opt_begin("##mods", scale);
    opt_group(UI_MENU_MODS_INSTALLED);
    const int n = mods_count();
    if (!n) opt_text(UI_MENU_MODS_NONE, false);
    // Read once before the rows, so a switch or move made further down changes this note from the
    // next frame on.
    const char* restart = mods_changed() ? menu_text(UI_MENU_AFTER_RESTART) : nullptr;
    for (int i = 0; i < n; i++) {
        ModInfo* m = mods_at(i);
        if (!m) continue;
        static char desc[1536];
        mod_desc(m, desc, sizeof desc);
        char id[32];
        snprintf(id, sizeof id, "##mod%d", i);
        // An enabled mod with a problem shows the unused note even when a restart is pending; a
        // disabled mod falls back to the restart note, which may be null.
        const char* note = m->enabled && m->problem != MOD_OK ? menu_text(UI_MENU_MODS_UNUSED) : restart;
        const int step = opt_text_row(id, m->name, menu_text(m->enabled ? UI_MENU_ON : UI_MENU_OFF), note, desc, true);
        // The results -1, 1 and 2 all flip the mod, while 3 moves it up and 4 moves it down.
        // Moving the first row up or the last row down does nothing.
        if (step == -1 || step == 1 || step == 2) {
            mods_set_enabled(i, !m->enabled);
            opt_save_soon();
        } else if ((step == 3 && i > 0) || (step == 4 && i + 1 < n)) {
            const int to = step == 3 ? i - 1 : i + 1;
            mods_move(i, step == 3 ? -1 : 1);
            // Row ids are built from the position, not the mod, so the focus has to be sent to the
            // new position. Moving row 2 up focuses "##mod1", and a repeated press keeps moving
            // the same mod.
            snprintf(id, sizeof id, "##mod%d", to);
            opt_focus_key(id);
            opt_save_soon();
        }
    }
    if (cheats_unbuilt()) opt_text(UI_MENU_CHEATS_UNBUILT, true);
    open_action("##mods_open", UI_MENU_MODS_OPEN, UI_MENU_MODS_OPEN_DESC, &g_mods_fail_until);
    opt_end();
}

void tab_cheats(float scale) {
    opt_begin("##cheats", scale);
    if (cheats_unbuilt()) opt_text(UI_MENU_CHEATS_UNBUILT, true);
    if (cheats_builtin_count() > 0) {
        opt_group(UI_MENU_CHEATS_BUILTIN);
        for (int i = 0; i < cheats_builtin_count(); i++) {
            const CheatBuiltin* b = cheats_builtin(i);
            const bool on = cheats_builtin_on(i) != 0;
            // The toggle reports a press, not a new value, so the state to store is the opposite
            // of the one just drawn.
            if (opt_toggle_text(b->key, menu_text(b->name), menu_text(b->desc), on, nullptr)) {
                cheats_builtin_set(i, !on);
                opt_save_soon();
            }
        }
    }
    const int n = cheats_count();
    const char* prev_mod = nullptr;
    for (int i = 0; i < n; i++) {
        const CheatInfo* c = cheats_info(i);
        if (!c) continue;
        // A group starts whenever the mod name differs from that of the last cheat drawn. This
        // relies on a mod's cheats standing next to each other in the list; split runs would each
        // get a heading.
        if (!prev_mod || strcmp(prev_mod, c->mod) != 0) {
            int count = 0;
            // Looks ahead to the end of this mod's run, because the heading with its count is
            // drawn before the rows. A run of one heading and two codes counts 2.
            for (int j = i; j < n; j++) {
                const CheatInfo* o = cheats_info(j);
                if (!o || strcmp(o->mod, c->mod) != 0) break;
                count += o->kind != CHEAT_HEADING;
            }
            char head[512];
            snprintf(head, sizeof head, menu_text(UI_MENU_CHEATS_MOD), c->mod, count);
            opt_group_text(head);
            prev_mod = c->mod;
        }
        static char desc[768], buttons[192];
        switch (c->kind) {
            case CHEAT_HEADING:
                // The continue belongs to the outer loop, so a heading never reaches the toggle
                // below. Headings containing "TID=" are left out of the tab.
                if (!strstr(c->name, "TID=")) opt_text_str(c->name, false);
                continue;
            case CHEAT_CODE: snprintf(desc, sizeof desc, "%s", menu_text(UI_MENU_CHEAT_CODE_DESC)); break;
            case CHEAT_KEY:
                snprintf(desc, sizeof desc, menu_text(UI_MENU_CHEAT_KEY_DESC),
                         cheats_buttons(c->buttons, buttons, sizeof buttons));
                break;
            case CHEAT_DATA: snprintf(desc, sizeof desc, "%s", menu_text(UI_MENU_CHEAT_DATA_DESC)); break;
            case CHEAT_MASTER:
                // Has to come before the toggle at the end of the loop body, since it acts on the
                // row drawn next. The other disabled kinds below follow the same order.
                opt_disable_next(UI_MENU_CHEAT_MASTER);
                snprintf(desc, sizeof desc, "%s", menu_text(UI_MENU_CHEAT_MASTER_DESC));
                break;
            case CHEAT_RESTORE:
                opt_disable_next(UI_MENU_CHEAT_RESTORE);
                snprintf(desc, sizeof desc, "%s", menu_text(UI_MENU_CHEAT_RESTORE_DESC));
                break;
            case CHEAT_REBUILD:
                opt_disable_next(UI_MENU_CHEAT_REBUILD);
                snprintf(desc, sizeof desc, "%s", menu_text(UI_MENU_CHEAT_REBUILD_DESC));
                break;
            case CHEAT_UNSUPPORTED:
                opt_disable_next(UI_MENU_CHEAT_UNSUPPORTED);
                // A missing note becomes an empty string, because passing null for %s is
                // undefined.
                snprintf(desc, sizeof desc, "%s %s", menu_text(UI_MENU_CHEAT_UNSUPPORTED_DESC), c->note ? c->note : "");
                break;
        }
        const bool on = cheats_on(i) != 0;
        if (opt_toggle_text(c->key, c->name, desc, on, nullptr)) {
            cheats_set(i, !on);
            opt_save_soon();
        }
    }
    // Tests only the mods' cheats, so this text can appear below a filled built-in group. Without
    // a file name, a placeholder shows the form expected.
    if (!n) {
        char none[768];
        const char* file = cheats_file();
        snprintf(none, sizeof none, menu_text(UI_MENU_CHEATS_NONE), file && *file ? file : "<build id>.txt");
        opt_text_str(none, false);
    }
    open_action("##cheats_open", UI_MENU_CHEATS_OPEN, UI_MENU_CHEATS_OPEN_DESC, &g_cheats_fail_until);
    opt_end();
}
