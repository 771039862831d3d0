// The Controls tab: the controller and keyboard settings and the binding page, where each
// action's two keys and its controller button are shown and captured into a copy of the binding
// table that is written back as the action's binding setting.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/plat.h"
#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/input/input.h"
#include "runtime/input/input_map.h"

namespace {

// Draws the Controls tab anew each frame and edits one binding cell at a time. Choosing a cell
// stores its action and cell in g_cap; once the page is closed, binds_after_page runs the capture
// popup until an input or the time limit ends it, and a fitting input goes to change. That
// function edits a copy of the binding table, refuses edits that touch bindings set by the
// environment, and has write_lines store the lines that differ. Cells are numbered alike
// throughout: 0 and 1 are the keys, 2 is the controller button. Notes are kept in globals with an
// expiry time, so later frames can still show them.
enum { CAPTURE_SECONDS = 5, ACTIONS = 24 };

// State of the running capture. An action of -1 means none is running, and binds_modal tests just
// that. start and done are plat_now_ns times; done stays 0 while input is awaited and then marks
// when the capture ended.
struct {
    int action = -1;
    int cell;
    bool reset;
    uint64_t start, done;
} g_cap;

char g_note[160];
// The row that shows g_note, until g_note_until passes; -1 for no row.
int g_note_action = -1;
uint64_t g_note_until;
// Set while the rows are drawn and consumed by binds_after_page in the same frame, so the table
// does not change halfway through the list.
bool g_reset_asked;
char g_reset_note[200];
uint64_t g_reset_note_until;

// A negative layout from input_pad_layout means none is in use, so the setting decides which one
// the rows show and edit.
int shown_layout() {
    int l = input_pad_layout();
    return l >= 0 ? l : input_pad_layout_pick(cfg_value("QUIL_PAD_LAYOUT"), 0);
}

// Relies on the action names being consecutive text ids from UI_BIND_A, in action order.
const char* action_label(int a) { return menu_text((UiTextId)(UI_BIND_A + a)); }

// buf needs 48 bytes, but the result may be a fixed string instead of buf, so callers must use the
// returned pointer.
const char* pad_label(int pad, char* buf) {
    static const char* const printed[] = {"A", "B", "X", "Y"};
    static const UiTextId ps[] = {UI_PAD_CROSS, UI_PAD_CIRCLE, UI_PAD_SQUARE, UI_PAD_TRIANGLE};
    if (pad <= 0) return "";
    if (pad <= 4) {
        // The four face buttons take the label reported for the pad: codes 1 to 4 are letters, 5
        // to 8 the PlayStation shapes. With another code they fall through to the generic names
        // below, where button 1 maps to UI_PAD_SOUTH.
        int code = input_pad_label(pad);
        if (code >= 1 && code <= 4) return printed[code - 1];
        if (code >= 5 && code <= 8) return menu_text(ps[code - 5]);
    }
    snprintf(buf, 48, "%s", pad <= 20 ? menu_text((UiTextId)(UI_PAD_SOUTH - 1 + pad)) : "");
    return buf;
}

// Writes the binding of each action that the edit from `was` to m changed; the others keep their
// lines, and an action whose binding the environment sets keeps the file's own line.
void write_lines(const InputMap* was, const InputMap* m) {
    for (int a = 0; a < ACTIONS; a++) {
        if (input_map_env_bound(a)) continue;
        char key[48], line[INPUT_LINE_MAX], before[INPUT_LINE_MAX];
        snprintf(key, sizeof key, "QUIL_BIND_%s", input_action_name(a));
        input_map_line(m, a, line, sizeof line);
        input_map_line(was, a, before, sizeof before);
        // Comparing the rendered lines catches every action an edit touched, including one that
        // lost a key or swapped a button, without rewriting the rest.
        if (!strcmp(before, line)) continue;
        // An empty line stands for the default binding, so the setting is removed instead of being
        // stored empty.
        if (line[0]) {
            cfg_set(key, line);
        } else {
            const char* k = key;
            cfg_reset(&k, 1);
        }
        rt_log("menu: bind_%s = %s", input_action_name(a), line[0] ? line : "(default)");
    }
    opt_save_soon();
}

// The variable that sets action a's binding in the environment, under the prefix it is set with.
void env_var(int a, char (&var)[48]) {
    const char* prefix = cfg_env_prefix(("BIND_" + std::string(input_action_name(a))).c_str());
    snprintf(var, sizeof var, "%sBIND_%s", prefix ? prefix : "QUIL_", input_action_name(a));
}

// 1 when action a holds key id (cell 0 or 1) or controller button id in the shown layout (cell 2)
// in table m.
bool holds(const InputMap* m, int a, int cell, int id) {
    uint8_t got[96];
    // Buttons are looked up in the shown layout because that is the one change edits; keys do not
    // depend on a layout.
    const int n = cell == 2 ? input_map_pads_of(m, a, shown_layout(), got, 48) : input_map_keys_of(m, a, got, 96);
    for (int i = 0; i < n; i++)
        if (got[i] == id) return true;
    return false;
}

void row_action(int a, const InputMap* m, int layout) {
    char text[3][48];
    binds_cells(m, a, layout, text);
    const char* cells[3] = {text[0], text[1], text[2]};
    // Actions 16 to 23 are the stick directions. Their controller cell names the whole stick and
    // cannot be rebound, so it is disabled.
    const bool stick = a >= 16;
    const bool enabled[3] = {true, true, !stick};
    char row_key[48];
    snprintf(row_key, sizeof row_key, "BIND_%s", input_action_name(a));
    const UiTextId desc = a < 12    ? (UiTextId)(UI_BIND_DESC_A + a)
                          : a < 16  ? UI_BIND_DESC_DPAD
                          : a < 20  ? UI_BIND_DESC_MOVE
                                    : UI_BIND_DESC_CAMERA;
    const char* note = a == g_note_action && plat_now_ns() < g_note_until ? g_note : nullptr;
    // A negative result means nothing was chosen, 0 to 2 starts a capture for that cell, and 10 or
    // more clears cell r - 10: 11 empties the second key.
    const int r = opt_bind_row(row_key, action_label(a), desc, cells, enabled, note);
    // While a capture is pending, further choices are dropped so that they cannot redirect it to
    // another cell.
    if (r < 0 || binds_modal()) return;
    if (r >= 10 || input_map_env_bound(a)) {
        change(a, r >= 10 ? r - 10 : r, 0);   // an action the environment binds says so at once
    } else {
        g_cap.action = a;
        g_cap.cell = r;
        // Passed to input_capture on its first call only; capture_window clears it right after.
        g_cap.reset = true;
        g_cap.start = plat_now_ns();
        g_cap.done = 0;
    }
}

void binds_rows(float scale) {
    InputMap m;
    // One snapshot serves the whole frame, so measured texts and drawn rows agree.
    input_map_snapshot(&m);
    const int layout = shown_layout();
    opt_group(UI_BINDS_GROUP_BUTTONS);
    opt_text(UI_BINDS_HELP, false);
    // Every label and cell text is measured before the header and the first row are drawn, across
    // all three groups.
    for (int a = 0; a < 24; a++) {
        char text[3][48];
        binds_cells(&m, a, layout, text);
        opt_bind_measure(0, action_label(a));
        for (int k = 0; k < 3; k++) opt_bind_measure(1 + k, text[k]);
    }
    opt_bind_header(UI_BINDS_COL_KEY1, UI_BINDS_COL_KEY2, UI_BINDS_COL_PAD);
    // A, B, X, Y, L, R, ZL, ZR, the stick clicks, Plus, Minus, then the direction pad up, down,
    // left, right.
    static const int buttons[] = {0, 1, 2, 3, 6, 7, 8, 9, 4, 5, 10, 11, 13, 15, 12, 14};
    for (int a : buttons) row_action(a, &m, layout);
    opt_group(UI_BINDS_GROUP_MOVE);
    for (int a : {17, 19, 16, 18}) row_action(a, &m, layout);
    opt_group(UI_BINDS_GROUP_CAMERA);
    for (int a : {21, 23, 20, 22}) row_action(a, &m, layout);
    ImGui::Dummy(ImVec2(0, 6 * scale));
    // After a reset that left an action the environment binds, its row and the pane say so.
    const char* reset_note = plat_now_ns() < g_reset_note_until ? g_reset_note : nullptr;
    char reset_desc[400];
    snprintf(reset_desc, sizeof reset_desc, "%s%s%s", menu_text(UI_BINDS_RESET_DESC), reset_note ? "\n\n" : "",
             reset_note ? reset_note : "");
    g_reset_asked = opt_action_row("##binds_reset", menu_text(UI_BINDS_RESET), reset_note, reset_desc);
}

void capture_window() {
    const uint64_t now = plat_now_ns();
    // The popup is opened from here, not from the row, so opening and drawing it happen at the
    // same place in ImGui's id stack.
    if (!ImGui::IsPopupOpen("##bind_capture")) ImGui::OpenPopup("##bind_capture");
    if (!g_cap.done) {
        int id = 0;
        const int answer = input_capture(g_cap.reset, &id);
        g_cap.reset = false;
        const bool key_cell = g_cap.cell < 2;
        if (answer != INPUT_CAPTURE_NONE) {
            // Only input of the cell's own kind is bound: a key for cells 0 and 1, a button for
            // cell 2.
            if ((key_cell && answer == INPUT_CAPTURE_KEY) || (!key_cell && answer == INPUT_CAPTURE_PAD))
                change(g_cap.action, g_cap.cell, id);
            // For a key cell any answer ends the capture, even one that binds nothing. For the
            // controller cell a key press is ignored and the wait goes on, still under the same
            // time limit.
            if (key_cell || answer != INPUT_CAPTURE_KEY) g_cap.done = now;
        }
        if (!g_cap.done && now - g_cap.start > CAPTURE_SECONDS * 1000000000ull) g_cap.done = now;
    }
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("##bind_capture", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text(menu_text(g_cap.cell < 2 ? UI_BINDS_PRESS_KEY : UI_BINDS_PRESS_PAD), action_label(g_cap.action));
        // Whole elapsed seconds are subtracted: after 3.2 s the hint shows 2. It is held at 1 or
        // more, since the popup can stay up briefly past the limit.
        int left = CAPTURE_SECONDS - (int)((now - g_cap.start) / 1000000000ull);
        ImGui::TextDisabled(menu_text(UI_BINDS_CANCEL_HINT), left < 1 ? 1 : left);
        // The popup stays for 350 ms after the capture ends, and binds_modal remains true for that
        // time, so rows start no new capture.
        if (g_cap.done && now - g_cap.done > 350000000ull) {
            // Built before action becomes -1, because the name lookup needs the action; it hands
            // the focus back to the cell that was being edited.
            char fk[64];
            snprintf(fk, sizeof fk, "BIND_%s#%d", input_action_name(g_cap.action), g_cap.cell);
            opt_focus_key(fk);
            g_cap.action = -1;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void binds_after_page() {
    // A reset asked for while a capture is pending is dropped, as the flag is cleared below in
    // either case.
    if (!binds_modal() && g_reset_asked) {
        char keys[ACTIONS][32];
        const char* kp[ACTIONS];
        for (int a = 0; a < ACTIONS; a++) {
            snprintf(keys[a], sizeof keys[a], "BIND_%s", input_action_name(a));
            kp[a] = keys[a];
        }
        const int n = cfg_reset(kp, ACTIONS);
        opt_save_soon();
        // A note about an earlier edit no longer fits the table after a reset.
        g_note_action = -1;
        rt_log("menu: reset %d button bindings", n);
        // The reset leaves an action the environment binds as it is (its file line too): say so.
        for (int a = 0; a < ACTIONS; a++) {
            if (!input_map_env_bound(a)) continue;
            char var[48];
            env_var(a, var);
            snprintf(g_reset_note, sizeof g_reset_note, menu_text(UI_BINDS_RESET_ENV), var, action_label(a));
            g_reset_note_until = plat_now_ns() + 5000000000ull;
            rt_log("menu: the binding of %s is not reset: %s in the environment sets it", input_action_name(a), var);
            // One note has room for one action, so only the first one bound by the environment is
            // named.
            break;
        }
    }
    g_reset_asked = false;
    // Tested after the rows have run, so a cell chosen in this frame gets its popup in this frame.
    if (binds_modal()) capture_window();
}

const char* pad_layout_note() {
    // Static because the returned pointer is used after the function ends.
    static char note[96];
    // The note tells which layout the automatic choice settled on, so it needs both a layout in
    // use and the setting at "auto".
    if (input_pad_layout() < 0 || strcmp(cfg_value("QUIL_PAD_LAYOUT"), "auto") != 0) return nullptr;
    snprintf(note, sizeof note, menu_text(UI_MENU_PAD_LAYOUT_IN_USE),
             menu_text(input_pad_layout() == 1 ? UI_MENU_PAD_LAYOUT_XBOX : UI_MENU_PAD_LAYOUT_NINTENDO));
    return note;
}

void row_walk_key() {
    static const char* const vals[] = {"none", "lshift", "lalt", "lctrl", "tab", "capslock"};
    const char* names[] = {menu_text(UI_MENU_OFF), "Shift", "Alt", "Ctrl", "Tab", "Caps Lock"};
    static char note[64];
    const char* shown = nullptr;
    const char* v = cfg_value("QUIL_WALK_KEY");
    InputMap m;
    input_map_snapshot(&m);
    // Turns the setting's key name back into a key id, ignoring case, then looks for an action
    // that already holds that key. The search stops at the first key with that name, and the first
    // action found is the one the note mentions.
    for (int k = 1; k < 256 && !shown; k++) {
        const char* kn = input_key_name(k);
        if (!kn || !*kn || strcasecmp(kn, v) != 0) continue;
        for (int a = 0; a < ACTIONS && !shown; a++) {
            uint8_t keys[96];
            int n = input_map_keys_of(&m, a, keys, 96);
            for (int i = 0; i < n; i++)
                if (keys[i] == k) {
                    snprintf(note, sizeof note, menu_text(UI_MENU_WALK_KEY_TAKEN), input_action_name(a));
                    shown = note;
                    break;
                }
        }
        break;
    }
    // The warning is only shown beside the choice; a walk key that is also bound to an action can
    // still be selected.
    opt_choice_list("QUIL_WALK_KEY", UI_MENU_WALK_KEY, vals, names, 6, UI_MENU_WALK_KEY_DESC, -1, shown);
}

}  // namespace

// buf needs 48 bytes and is also the return value. Ids of 0 or less give an empty string, which is
// how an unbound or cleared cell reads.
const char* key_label(int key, char* buf) {
    buf[0] = 0;
    if (key <= 0) return buf;
    // These ids map to consecutive texts starting at UI_KEY_SPACE, so 37 is the first and 61 the
    // 25th; the text ids must keep that order.
    if (key >= 37 && key <= 61) {
        snprintf(buf, 48, "%s", menu_text((UiTextId)(UI_KEY_SPACE + key - 37)));
    } else if (key >= 70 && key <= 84) {
        // Number pad keys: 70 to 79 are the digits and 80 to 84 index this list, so 73 shows 3 and
        // 81 shows the minus sign.
        static const char* const signs[] = {"+", "-", "*", "/", "."};
        char d[4];
        snprintf(d, sizeof d, "%d", key - 70);
        snprintf(buf, 48, menu_text(UI_KEY_NUM_FMT), key < 80 ? d : signs[key - 80]);
    } else if (uint32_t c = input_key_char(key)) {
        // Encodes the key's character as UTF-8 in one to three bytes, which covers code points up
        // to 0xFFFF. For example 0xE9 becomes 0xC3 0xA9.
        char* p = buf;
        if (c < 0x80) {
            *p++ = (char)c;
        } else if (c < 0x800) {
            *p++ = (char)(0xC0 | c >> 6), *p++ = (char)(0x80 | (c & 0x3F));
        } else {
            *p++ = (char)(0xE0 | (c >> 12 & 0x0F)), *p++ = (char)(0x80 | (c >> 6 & 0x3F)),
            *p++ = (char)(0x80 | (c & 0x3F));
        }
        *p = 0;
    } else {
        const char* n = input_key_name(key);
        snprintf(buf, 48, "%s", n ? n : "");
        // Only ASCII letters are raised; the bytes of other characters stay as they are.
        for (char* p = buf; *p; p++)
            if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 32);
    }
    return buf;
}

void binds_cells(const InputMap* m, int action, int layout, char cells[3][48]) {
    uint8_t keys[96], pads[48];
    const int nk = input_map_keys_of(m, action, keys, 96);
    // Cleared first, because an action with fewer bindings leaves its remaining cells unwritten.
    cells[0][0] = cells[1][0] = cells[2][0] = 0;
    if (nk > 0) key_label(keys[0], cells[0]);
    // An action may hold more than two keys; the page shows the first two only.
    if (nk > 1) key_label(keys[1], cells[1]);
    if (action >= 16)
        snprintf(cells[2], 48, "%s", menu_text(action < 20 ? UI_PAD_LSTICK : UI_PAD_RSTICK));
    else if (char buf[48]; input_map_pads_of(m, action, layout, pads, 48) > 0)
        snprintf(cells[2], 48, "%s", pad_label(pads[0], buf));
}

// Applies one edit: id is a key for cells 0 and 1 or a button for cell 2, and 0 clears the cell.
// The refusals come before the table is edited, so a refused change leaves both the table and the
// settings as they were.
void change(int action, int cell, int id) {
    InputMap was, m;
    input_map_snapshot(&was);
    // was stays untouched, as write_lines later needs the state from before the edit to find the
    // changed lines.
    m = was;
    char text[48];
    const char* shown = cell == 2 ? pad_label(id, text) : key_label(id, text);
    auto note = [&](UiTextId t, const char* a, const char* b, const char* c) {
        // The menu text is itself the format string, so the arguments passed must match the
        // placeholders of the chosen text.
        snprintf(g_note, sizeof g_note, menu_text(t), a, b, c);
        g_note_action = action;
        g_note_until = plat_now_ns() + 5000000000ull;
    };
    // An action the environment binds keeps its binding in effect and its line in the file: its
    // own cells are not edited here.
    if (input_map_env_bound(action)) {
        char var[48];
        env_var(action, var);
        note(UI_BINDS_ENV_OWN, var, nullptr, nullptr);
        rt_log("menu: the binding of %s is not changed: %s in the environment sets it", input_action_name(action), var);
        return;
    }
    // Nor does such an action give up a key or button, neither the one in effect nor the one its
    // file line holds for a start without the variable.
    if (id > 0) {
        InputMap file;
        input_map_file_table(&file);
        for (int b = 0; b < ACTIONS; b++) {
            if (b == action || !input_map_env_bound(b)) continue;
            // A binding in effect is reported ahead of one that is only in the file, since each
            // has its own message. The first conflict found ends the edit.
            const bool now = holds(&was, b, cell, id), later = holds(&file, b, cell, id);
            if (!now && !later) continue;
            char var[48];
            env_var(b, var);
            if (now) {
                note(UI_BINDS_ENV_KEEPS, shown, action_label(b), var);
                rt_log("menu: %s stays with %s: %s in the environment sets its binding", shown, input_action_name(b),
                       var);
            } else {
                note(UI_BINDS_FILE_KEEPS, shown, action_label(b), var);
                rt_log("menu: %s stays with %s: quil.ini binds it there, and %s in the environment sets that "
                       "binding for this run",
                       shown, input_action_name(b), var);
            }
            return;
        }
    }
    // The setters edit the copy and report another affected action, or a negative value for none.
    const int other =
        cell == 2 ? input_map_set_pad(&m, action, shown_layout(), id) : input_map_set_key(&m, action, cell, id);
    // A button exchange names both actions; a key taken from elsewhere names the key and the
    // action that lost it.
    if (other >= 0 && cell == 2)
        note(UI_BINDS_SWAPPED, action_label(action), action_label(other), nullptr);
    else if (other >= 0)
        note(UI_BINDS_TAKEN, shown, action_label(other), nullptr);
    // Comparing whole tables stores the other action's changed line along with this one's, so a
    // key that moved does not end up saved for both.
    write_lines(&was, &m);
}

bool binds_modal() { return g_cap.action >= 0; }

void tab_controls(float scale) {
    opt_begin("##controls", scale);
    static const UiTextId layouts[] = {UI_MENU_PAD_LAYOUT_AUTO, UI_MENU_PAD_LAYOUT_NINTENDO, UI_MENU_PAD_LAYOUT_XBOX};
    opt_choice("QUIL_PAD_LAYOUT", UI_MENU_PAD_LAYOUT, layouts, 3, UI_MENU_PAD_LAYOUT_DESC, pad_layout_note());
    static const UiTextId prompts[] = {UI_MENU_PROMPTS_AUTO, UI_MENU_PROMPTS_SWITCH, UI_MENU_PROMPTS_XBOX,
                                       UI_MENU_PROMPTS_PLAYSTATION, UI_MENU_PROMPTS_KEYBOARD};
    opt_choice("QUIL_PROMPTS", UI_MENU_PROMPTS, prompts, 5, UI_MENU_PROMPTS_DESC, nullptr);
    opt_toggle("QUIL_MOTION", UI_MENU_MOTION, UI_MENU_MOTION_DESC, false);
    opt_slider("QUIL_RUMBLE_STRENGTH", UI_MENU_RUMBLE_STRENGTH, 0, 300, UI_MENU_RUMBLE_STRENGTH_DESC, 10, "%.0f %%",
               nullptr, nullptr);
    opt_slider("QUIL_RUMBLE_CURVE", UI_MENU_RUMBLE_CURVE, 0.2f, 1.5f, UI_MENU_RUMBLE_CURVE_DESC, 0.05f, "%.2f", nullptr,
               nullptr);
    opt_toggle("QUIL_RUMBLE_TRIGGERS", UI_MENU_RUMBLE_TRIGGERS, UI_MENU_RUMBLE_TRIGGERS_DESC, false);
    double pct[2] = {0, 0};
    static char now_l[64], now_r[64];
    // Without a stick reading the live percentages are left out, so the zeros set above are not
    // shown as measurements.
    const bool pad = input_pad_stick_percent(pct) != 0;
    snprintf(now_l, sizeof now_l, menu_text(UI_MENU_STICK_DEADZONE_NOW), pct[0]);
    snprintf(now_r, sizeof now_r, menu_text(UI_MENU_STICK_DEADZONE_NOW), pct[1]);
    opt_slider("QUIL_LSTICK_DEADZONE", UI_MENU_LSTICK_DEADZONE, 0, 50, UI_MENU_STICK_DEADZONE_DESC, 1, "%.0f %%",
               pad ? now_l : nullptr, "QUIL_STICK_DEADZONE");
    opt_slider("QUIL_RSTICK_DEADZONE", UI_MENU_RSTICK_DEADZONE, 0, 50, UI_MENU_STICK_DEADZONE_DESC, 1, "%.0f %%",
               pad ? now_r : nullptr, "QUIL_STICK_DEADZONE");
    opt_slider("QUIL_MOUSE_SENS", UI_MENU_MOUSE_SENS, 0, 10, UI_MENU_MOUSE_SENS_DESC, 0.1f, "%.1f", nullptr, nullptr);
    row_walk_key();
    opt_slider("QUIL_WALK_SCALE", UI_MENU_WALK_SCALE, 0.2f, 0.9f, UI_MENU_WALK_SCALE_DESC, 0.01f, "%.2f", nullptr,
               nullptr);
    binds_rows(scale);
    opt_end();
    // Runs after opt_end, so the reset and the popup act once the page is complete and no row is
    // still being drawn from the old table.
    binds_after_page();
}
