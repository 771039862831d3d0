// --probe-cfg: the settings store (parsing, prefixes, environment, changes, saving, resetting,
// table rows, typed readers) and the pure input-mapping functions, without booting the game.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/core/cfg.h"
#include "runtime/input/input_map.h"
#include "runtime/input/ov_input.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"

namespace {

// Shared by the test groups through check(). probe_cfg() empties it before the first group and
// turns it into the exit code after the last, so a failed check is counted and the run goes on.
ProbeTally tally;
// The one ini file that parsing(), saving() and resetting() write, load and delete in turn.
// Because they share it, these groups cannot run side by side.
char probe_path[1100];
// Points into a folder that is expected not to exist, which gives resetting() a save that fails.
char bad_path[1100];

// The UTF-8 byte order mark, kept as a macro so that it joins the string literals after it.
// Standing in a literal of its own also ends the last hex escape, whatever character follows.
#define BOM "\xEF\xBB\xBF"

// Each line is a case that parsing() asks about. The order matters: the TR9_ GPU index stands
// above the QVZ_ one and the QUIL_ upscaler above both older spellings, so a plain "last line
// wins" rule would give 2 and bilinear instead of 3 and fsr. The two trace lines share one
// spelling, and there the later one does win.
const char probe_text[] = BOM
    "# comment\r\n"
    "; another comment\r\n"
    "[frame rate]\r\n"
    "  fps60 = 0  \r\n"
    "Realtime=0\r\n"
    "[Display]\r\n"
    "GPU_name = \"My GPU 1\"\r\n"
    "QUIL_LOCALE = de-DE\r\n"
    "TR9_Gpu_index = 3\r\n"
    "QVZ_Gpu_index = 2\r\n"
    "QUIL_UPSCALER = fsr\r\n"
    "TR9_UPSCALER = bilinear\r\n"
    "QVZ_UPSCALER = bilinear\r\n"
    "lang =\r\n"
    "trace = a\r\n"
    "trace = b\r\n"
    "no_such_setting = 1\r\n"
    "no equals sign\r\n"
    "last = no newline at the end";
// sizeof counts the terminating NUL, which is not written to the file, hence the minus 1. The
// assert makes an accidental edit of the text stop the build.
static_assert(sizeof probe_text - 1 == 333);

// Input for saving(), with one case for each way a key can be placed: FPS60 has an active line,
// motion has only a commented example, rumble_strength has neither but its section exists, and
// volume lacks even the section. The last line has no line end, so appending to the file must add
// one first.
const char save_text[] = BOM
    "# my settings\r\n"
    "[frame rate]\r\n"
    "  FPS60 = 1\r\n"
    "; keep this\r\n"
    "\r\n"
    "[input]\r\n"
    "# Gamepad motion controls (0 = off) and vibration (0 = off).\r\n"
    "# motion = 1\r\n"
    "# rumble = 1\r\n"
    "rumble_curve = 0.6\r\n"
    "\r\n"
    "[files]\r\n"
    "romfs_mods = C:\\mods";
static_assert(sizeof save_text - 1 == 210);

// What save_text must become, byte for byte. FPS60 changes in place and keeps its indent and upper
// case, motion goes right under its commented example, rumble_strength goes after the last line of
// [input] and before the blank line, and [audio] is added at the end. The byte order mark and the
// CRLF line ends stay.
const char saved_text[] = BOM
    "# my settings\r\n"
    "[frame rate]\r\n"
    "  FPS60 = 0\r\n"
    "; keep this\r\n"
    "\r\n"
    "[input]\r\n"
    "# Gamepad motion controls (0 = off) and vibration (0 = off).\r\n"
    "# motion = 1\r\n"
    "motion = 0\r\n"
    "# rumble = 1\r\n"
    "rumble_curve = 0.6\r\n"
    "rumble_strength = 80\r\n"
    "\r\n"
    "[files]\r\n"
    "romfs_mods = C:\\mods\r\n"
    "\r\n"
    "[audio]\r\n"
    "volume = 40\r\n";
static_assert(sizeof saved_text - 1 == 270);

// Serves as both the starting file and the expected result: setting volume, saving, resetting and
// saving again must lead back to these same bytes. It uses plain LF line ends, unlike the texts
// above.
const char reset_text[] = "[audio]\n# volume = 100\n[input]\nmotion = 0\n";
static_assert(sizeof reset_text - 1 == 42);

// reset_text plus the 9 bytes of an active line with no value (42 + 9 = 51). The key reads as
// unset, yet its line is in the file and a reset has to remove it.
const char empty_value_text[] = "[audio]\n# volume = 100\nvolume =\n[input]\nmotion = 0\n";
static_assert(sizeof empty_value_text - 1 == 51);

// cfg_reset() is given bare keys, without the QUIL_ prefix that cfg_set() and cfg_get() are called
// with here.
const char* const volume_key[] = {"VOLUME"};
// Loading a name that does not exist empties the store. The name has no folder, so this relies on
// the working directory holding no such file.
const char missing_ini[] = "cfg-probe-missing.ini";

// The message is passed as an argument and not as the format, because several messages contain a
// percent sign, such as "60% right".
void check(bool ok, const char* what) { tally.check(ok, "%s", what); }

// An unset key gives false here, so a missing value shows up as a failed check and strcmp never
// gets a null pointer.
bool reads(const char* name, const char* want) {
    const char* v = cfg_get(name);
    return v && strcmp(v, want) == 0;
}

// A key with an empty value in the file counts as unset too; parsing() checks that with "lang =".
bool unset(const char* name) {
    return cfg_get(name) == nullptr;
}

// Null and the empty string both go on as null, which the tests use to remove a variable.
void env(const char* name, const char* value) {
    plat_setenv(name, value && *value ? value : nullptr);
}

// The length is passed in without the terminating NUL, so the file ends exactly where the text
// does, with or without a final newline.
bool write_text(const char* text, size_t n) {
    return plat_file_write(probe_path, text, n) != 0;
}

// The probe file's text (NULL when unreadable); free() it.
char* read_probe(size_t* n) {
    *n = 0;
    return (char*)plat_file_read(probe_path, n);
}

// The probe file is exactly `want`; a readable file that differs is shown after the failure.
void check_file_is(const char* want, size_t want_n, const char* what) {
    size_t n;
    char* text = read_probe(&n);
    // The sizes are compared before the bytes, so memcmp does not run past the shorter of the two
    // texts.
    bool ok = text && n == want_n && memcmp(text, want, n) == 0;
    check(ok, what);
    // The file is printed only when it could be read. An unreadable file still fails the check
    // above, just without a dump.
    if (!ok && text) fprintf(stderr, "---- saved:\n%s\n----\n", text);
    free(text);
}

// Callers put a newline at both ends of the needle so that a whole line has to match. "\nvolume =
// 40\n" cannot be found in "# volume = 100", nor in a longer value that starts with 40.
void check_file_has(const char* needle, const char* what) {
    size_t n;
    char* text = read_probe(&n);
    check(text && strstr(text, needle), what);
    free(text);
}

// A NaN on either side gives false, since comparisons with NaN are false, so a broken calculation
// fails its check.
bool near(double a, double b, double eps) {
    return std::fabs(a - b) <= eps;
}

// Compares exactly, so the expected numbers in the stick checks include the rounding.
bool stick_is(const int32_t* s, int32_t x, int32_t y) {
    return s[0] == x && s[1] == y;
}

// The limit is 32768 squared, slightly more than full deflection of 32767, which leaves room for
// rounding. The sum needs 64 bits: an unclamped corner of (-32768, -32768) gives 2147483648, one
// more than an int32_t can hold.
bool on_circle(const int32_t* s) {
    return (int64_t)s[0] * s[0] + (int64_t)s[1] * s[1] <= (1ll << 30);
}

// 1. Parsing and 2. environment precedence.
void parsing() {
    // Environment variables win over the file, so one left over from the calling shell would hide
    // the file values checked below.
    for (const char* v : {"QUIL_LOCALE", "QUIL_FPS60", "TR9_FPS60", "QVZ_FPS60"}) env(v, nullptr);
    check(write_text(probe_text, sizeof probe_text - 1), "write the probe ini");
    check(cfg_load(probe_path) == 1, "load the probe ini");
    check(reads("QUIL_FPS60", "0"), "value read, whitespace trimmed, lower-case key");
    check(reads("QUIL_REALTIME", "0"), "key without spaces, mixed case");
    check(reads("QUIL_GPU_NAME", "My GPU 1"), "quoted value, section ignored");
    check(reads("QUIL_LOCALE", "de-DE"), "QUIL_ prefix accepted in the file");
    // The TR9_ line stands above the QVZ_ one in the file, so 3 shows that the prefix decides here
    // and not the order of the lines.
    check(reads("QUIL_GPU_INDEX", "3"), "an TR9_ line beats an QVZ_ one");
    check(reads("QUIL_UPSCALER", "fsr"), "a QUIL_ line beats TR9_/QVZ_ lines");
    check(unset("QUIL_LANG"), "empty value is unset");
    check(reads("QUIL_TRACE", "b"), "later line wins");
    check(unset("QUIL_CLOTH_REALTIME"), "absent key is NULL");
    check(unset("QUIL_comment"), "comment is not a key");
    check(reads("QUIL_NO_SUCH_SETTING", "1"), "unknown key is still readable");

    // From here to the file's deletion, variables are set and removed one at a time to fix the
    // order QUIL_, TR9_, QVZ_, file. The file says 0, so a 1 can only come from a variable.
    env("QUIL_FPS60", "1");
    check(reads("QUIL_FPS60", "1"), "environment overrides the file");
    env("QUIL_FPS60", nullptr);
    check(reads("QUIL_FPS60", "0"), "file value returns when the variable is removed");
    env("TR9_FPS60", "1");
    check(reads("QUIL_FPS60", "1"), "legacy TR9_ variable used when QUIL_ is unset");
    env("QUIL_FPS60", "0");
    check(reads("QUIL_FPS60", "0"), "QUIL_ beats TR9_");
    env("QUIL_FPS60", nullptr);
    env("TR9_FPS60", nullptr);
    env("QVZ_FPS60", "1");
    check(reads("QUIL_FPS60", "1"), "older QVZ_ variable used when neither is set");
    env("QVZ_FPS60", nullptr);
    check(reads("QUIL_FPS60", "0"), "file value returns when the variables are removed");
    env("QVZ_FPS60", "1");
    check(reads("QUIL_FPS60", "1"), "legacy QVZ_ environment variable is read");
    // QVZ_FPS60 is still 1 at this point and has just been shown to beat the file, so reading 0
    // means that the TR9_ variable was preferred.
    env("TR9_FPS60", "0");
    check(reads("QUIL_FPS60", "0"), "TR9_ environment variable wins over QVZ_");
    env("TR9_FPS60", nullptr);
    env("QVZ_FPS60", nullptr);
    check(reads("QUIL_FPS60", "0"), "both environment variables removed: the file value returns");

    // The store still holds the keys of the first load. Loading the missing file must return 0 and
    // also drop them, which the FPS60 check after it confirms.
    plat_file_delete(probe_path);
    check(cfg_load(probe_path) == 0, "missing file is not an error");
    check(unset("QUIL_FPS60"), "missing file leaves no keys");
}

// 4. Changes and saving, 5. environment against cfg_set.
void saving() {
    for (const char* v : {"QUIL_MOTION", "QUIL_VOLUME", "QUIL_RUMBLE_STRENGTH"}) env(v, nullptr);
    check(write_text(save_text, sizeof save_text - 1), "write the save ini");
    check(cfg_load(probe_path) == 1, "load the save ini");
    // The version is compared as a difference, because earlier loads may have moved it already.
    int v0 = cfg_version();
    cfg_set("QUIL_FPS60", "0");
    cfg_set("QUIL_MOTION", "0");
    cfg_set("QUIL_RUMBLE_STRENGTH", "80");
    cfg_set("QUIL_VOLUME", "40");
    check(cfg_version() == v0 + 4, "cfg_set bumps the version");
    check(reads("QUIL_FPS60", "0") && reads("QUIL_VOLUME", "40"), "cfg_set values are read back at once");
    check(cfg_save_to(probe_path) == 1, "cfg_save_to writes");
    check_file_is(saved_text, sizeof saved_text - 1,
                  "saved file: changed line replaced, comments kept, missing keys under their sections");
    // Saving twice would show keys being added again: a second motion or volume line would change
    // the bytes.
    check(cfg_save_to(probe_path) == 1, "a save with nothing changed");
    check_file_is(saved_text, sizeof saved_text - 1, "a save with nothing changed keeps the file");
    // Loading again replaces the values held in memory, so these reads prove what the file
    // contains. romfs_mods is included because its line had no line end before the save.
    check(cfg_load(probe_path) == 1 && reads("QUIL_FPS60", "0") && reads("QUIL_MOTION", "0") &&
              reads("QUIL_RUMBLE_STRENGTH", "80") && reads("QUIL_VOLUME", "40") &&
              reads("QUIL_ROMFS_MODS", "C:\\mods"),
          "the saved file reads back");

    // Taken before the next cfg_set() and compared after it, because callers may keep the returned
    // pointer while a setting changes. The old text must still read 40 although the store now
    // holds 90.
    const char* kept = cfg_get("QUIL_VOLUME");
    env("QUIL_VOLUME", "70");
    // Three different values are in play: 40 in the file, 90 in memory and 70 in the environment.
    // Each check can therefore tell where its answer came from.
    cfg_set("QUIL_VOLUME", "90");
    check(cfg_from_env("QUIL_VOLUME") == 1 && reads("QUIL_VOLUME", "70"), "environment wins over cfg_set");
    check(kept && strcmp(kept, "40") == 0, "a pointer cfg_get handed out stays valid after cfg_set");
    env("QUIL_VOLUME", nullptr);
    check(cfg_from_env("QUIL_VOLUME") == 0 && reads("QUIL_VOLUME", "90"), "cfg_set value returns without the variable");
    plat_file_delete(probe_path);
    check(cfg_save_to(probe_path) == 1, "cfg_save_to creates a missing file");
    // Only the changed key is expected, although FPS60, motion and others are still loaded. A save
    // writes the changes since the last load or save and does not dump the whole store.
    static const char fresh[] = "[audio]\nvolume = 90\n";
    size_t n;
    char* text = read_probe(&n);
    check(text && n == sizeof fresh - 1 && memcmp(text, fresh, n) == 0, "new file: the section and the key");
    free(text);
}

// 6. Settings-table rows.
void rows() {
    const CfgMeta* m = cfg_meta("FPS60");
    check(m && strcmp(m->def, "1") == 0 && m->live, "meta: fps60 defaults to 1 and is live");
    m = cfg_meta("ASYNC_PREEMPT");
    check(m && m->values && strcmp(m->values, "0|1|2") == 0 && !m->live,
          "meta: async_preempt takes 0|1|2 and needs a restart");
    // Lower case with a prefix must find the same row as the bare upper-case key.
    m = cfg_meta("quil_vk_present");
    check(m && strcmp(m->key, "VK_PRESENT") == 0 && m->values && strcmp(m->values, "mailbox|fifo|immediate") == 0 &&
              m->live,
          "meta: prefix and case are accepted");
    m = cfg_meta("RUMBLE_STRENGTH");
    check(m && strcmp(m->def, "130") == 0 && m->values && strcmp(m->values, "0..300") == 0,
          "meta: rumble strength 130 in 0..300");
    m = cfg_meta("PERF_OVERLAY");
    check(m && strcmp(m->def, "off") == 0 && m->values && strcmp(m->values, "off|fps|full") == 0 && m->live,
          "meta: perf_overlay is live, off by default");
    // BIND_A is a known key with a section but has no row in the settings table, so it must give
    // null just as an unknown name does.
    check(!cfg_meta("BIND_A") && !cfg_meta("FPS_COUNTER") && !cfg_meta("NO_SUCH"),
          "meta: keys the menu does not show are NULL");
}

// 7. Resetting, 8. save status.
void resetting() {
    // A key set by the environment is skipped by cfg_reset(), so a leftover variable would make
    // the first reset count 0.
    env("QUIL_VOLUME", nullptr);
    check(write_text(reset_text, sizeof reset_text - 1), "write the reset ini");
    check(cfg_load(probe_path) == 1, "load the reset ini");
    cfg_set("QUIL_VOLUME", "40");
    check(cfg_save_to(probe_path) == 1 && cfg_last_save_ok(), "reset: volume saved");
    check_file_has("\nvolume = 40\n", "reset: the active line is in the file");
    // Here the version only has to grow, by whatever step; saving() is the one that checks the
    // exact count.
    unsigned v0 = (unsigned)cfg_version();
    check(cfg_reset(volume_key, 1) == 1, "reset: one key reset");
    check((unsigned)cfg_version() > v0 && unset("QUIL_VOLUME"), "reset: the value is gone in memory, the version moved");
    // The return value counts the keys that really had a value to drop, so repeating the call
    // gives 0.
    check(cfg_reset(volume_key, 1) == 0, "reset: a key already reset counts 0");
    check(cfg_save_to(probe_path) == 1, "reset: save");
    check_file_is(reset_text, sizeof reset_text - 1,
                  "reset: no active volume line, the commented example and the other keys stay");
    // This value never reached the file. Resetting it must work from memory alone, without a save
    // in between.
    cfg_set("QUIL_VOLUME", "55");
    check(cfg_reset(volume_key, 1) == 1 && unset("QUIL_VOLUME"), "reset: a value set after a save resets too");
    // The reset just before leaves volume marked for removal. Setting it again before the save has
    // to cancel that, or the save would delete the line instead of writing 60.
    cfg_set("QUIL_VOLUME", "60");
    check(cfg_save_to(probe_path) == 1 && reads("QUIL_VOLUME", "60"), "reset then set before the save: the set wins");
    check_file_has("\nvolume = 60\n", "reset then set: the new line is written");
    check(write_text(empty_value_text, sizeof empty_value_text - 1) && cfg_load(probe_path) == 1 &&
              unset("QUIL_VOLUME"),
          "reset: load an ini with an empty value");
    // The key already reads as unset, so nothing is counted, but the call must still mark the
    // empty line for removal by the save that follows.
    int r = cfg_reset(volume_key, 1);
    check(r == 0 && cfg_save_to(probe_path) == 1, "reset: an empty-valued key saves");
    check_file_is(reset_text, sizeof reset_text - 1, "reset: the empty-valued line is gone");
    // Saved and loaded again so that 60 comes from the file before the environment case begins.
    cfg_set("QUIL_VOLUME", "60");
    check(cfg_save_to(probe_path) == 1, "reset: volume 60 again for the environment case");
    check(cfg_load(probe_path) == 1 && reads("QUIL_VOLUME", "60"), "reset: reload");
    // While the variable hides the value, a reset must leave both memory and file alone.
    // Afterwards 60 has to be readable again and its line has to survive the next save.
    env("QUIL_VOLUME", "70");
    check(cfg_reset(volume_key, 1) == 0, "reset: an environment-set key is skipped");
    env("QUIL_VOLUME", nullptr);
    check(reads("QUIL_VOLUME", "60"), "reset: the skipped key keeps its value");
    check(cfg_save_to(probe_path) == 1, "reset: save after a skip");
    check_file_has("\nvolume = 60\n", "reset: the skipped key keeps its file line");
    check(cfg_last_save_ok() == 1, "save status: ok after a good save");

    cfg_set("QUIL_VOLUME", "20");
    check(cfg_save_to(bad_path) == 0 && cfg_last_save_ok() == 0 && reads("QUIL_VOLUME", "20"),
          "save status: an unwritable path fails, the value stays");
    cfg_set("QUIL_VOLUME", "21");
    // Writes the file without volume while 21 is pending in memory, then locks it. The save must
    // report failure and keep the pending value.
    check(write_text(reset_text, sizeof reset_text - 1), "write the read-only ini");
    check(plat_file_set_readonly(probe_path, 1) != 0, "set the file read-only");
    check(cfg_save_to(probe_path) == 0 && cfg_last_save_ok() == 0 && reads("QUIL_VOLUME", "21"),
          "save status: a read-only file fails, cfg_get returns the new value");
    // The lock has to go before the retry. It would also get in the way of deleting the file at
    // the end.
    plat_file_set_readonly(probe_path, 0);
    // No cfg_set() comes before this retry, so it passes only if the failed save kept the change
    // pending.
    check(cfg_save_to(probe_path) == 1 && cfg_last_save_ok() == 1, "save status: the retry after the failure works");
    check_file_has("\nvolume = 21\n", "save status: the retried save wrote the value");
    plat_file_delete(probe_path);
    // Loading the deleted file empties the store, so the input tests after this group see defaults
    // and not a leftover volume or motion.
    cfg_load(probe_path);
}

// Input mapping: rumble curve, keyboard, mouse, pad sticks and dead zones, layouts, bind lines.
void input_evaluation() {
    check(rumble_motor(0, 0.6f, 1.3f) == 0 && rumble_motor(0.5f, 0.6f, 0) == 0,
          "rumble: zero amplitude or strength is silent");
    // The two cases overflow in different ways: full amplitude at strength 3, and an amplitude of
    // 5 that is itself outside 0 to 1.
    check(rumble_motor(1, 0.6f, 3) == 65535 && rumble_motor(5, 1, 1) == 65535, "rumble: saturates at 65535");
    // 65535 * 0.25 is 16383.75, so 16384 also shows that the result is rounded and not cut off.
    check(rumble_motor(0.25f, 1, 1) == 16384, "rumble: curve 1, strength 100% is linear");
    // 65535 * 1.3 * 0.1^0.6 = 21400.2 and 65535 * 1.3 * 0.1 = 8519.6.
    check(rumble_motor(0.1f, 0.6f, 1.3f) == 21400 && rumble_motor(0.1f, 1, 1.3f) == 8520,
          "rumble: curve lifts weak values");
    // 65535 * 0.3^0.6 = 31823.3, times 1.3 = 41370.3.
    check(rumble_motor(0.3f, 0.6f, 1) == 31823 && rumble_motor(0.3f, 0.6f, 1.3f) == 41370, "rumble: strength scales");

    // The functions below read the shared input_map, so it is put back to its defaults before the
    // default keys are checked.
    input_map_reset();
    uint8_t keys[KEY_COUNT] = {};
    int32_t s[2];
    check(input_map_buttons(keys) == 0, "keys: nothing held, no buttons");
    keys[KEY_MOUSE_L] = 1;
    check(input_map_buttons(keys) == 1, "keys: left mouse button is A");
    keys[KEY_Z] = keys[KEY_MOUSE_R] = 1;
    // 257 is 1 for A plus 256 for ZL. Two keys held for the same button set its bit once.
    check(input_map_buttons(keys) == 257, "keys: mouse left is A, right mouse button and Z press ZL");
    memset(keys, 0, sizeof keys);
    keys[KEY_3] = keys[KEY_LCTRL] = keys[KEY_M] = keys[KEY_TAB] = keys[KEY_X] = 1;
    // 18960 is 16384 + 2048 + 512 + 16: four bits for five held keys, because Tab is not bound.
    check(input_map_buttons(keys) == 18960, "keys: X ZR, Tab unbound, M Minus, Left Ctrl stick click, 3 D-pad right");
    memset(keys, 0, sizeof keys);
    keys[KEY_W] = 1;
    input_map_stick(keys, 0, s);
    check(stick_is(s, 0, 32767), "keys: W is left stick up");
    keys[KEY_A] = 1;
    input_map_stick(keys, 0, s);
    // Each axis is 32767 divided by the square root of 2, which is 23169.8 and rounds to 23170.
    // Without this scaling a diagonal would be about 41% stronger than a straight direction.
    check(stick_is(s, -23170, 23170), "keys: W A is a diagonal on the unit circle");
    // W and A are still held, so now both pairs of opposite keys are down.
    keys[KEY_S] = keys[KEY_D] = 1;
    input_map_stick(keys, 0, s);
    check(stick_is(s, 0, 0), "keys: opposite keys cancel");
    memset(keys, 0, sizeof keys);
    keys[KEY_LEFT] = 1;
    input_map_stick(keys, 1, s);
    check(stick_is(s, 0, 0), "keys: arrows leave the right stick alone");
    input_map_stick(keys, 0, s);
    check(stick_is(s, 0, 0), "keys: arrows leave the left stick alone");

    input_mouse_stick(30, 0, 1.0 / 60, 1, s);
    // 30 counts in 1/60 s is 1800 a second and gives 60%, so full deflection at sensitivity 1 is
    // 3000 counts a second. 0.6 * 32767 is 19660.2.
    check(stick_is(s, 19660, 0), "mouse: 30 counts in 1/60 s is 60% right");
    input_mouse_stick(0, -10, 1.0 / 60, 1, s);
    check(s[0] == 0 && s[1] >= 1, "mouse: moving up is stick up");
    // 900 counts a second is 30% of full, or 9830.
    input_mouse_stick(30, 0, 1.0 / 30, 1, s);
    check(s[0] == 9830, "mouse: the same counts over twice the time are half the deflection");
    input_mouse_stick(15, 0, 1.0 / 60, 2, s);
    check(s[0] == 19660, "mouse: doubling sensitivity halves the counts needed (15 counts at 2 = 30 at 1)");
    // 60000 counts a second on each axis is 20 times full deflection, so the length is 20 * 1.414
    // = 28.3. The return value keeps this although the stick written to s is clamped.
    double asked = input_mouse_stick(1000, 1000, 1.0 / 60, 1, s);
    check(on_circle(s), "mouse: clamped to the unit circle");
    check(asked > 28 && asked < 29, "mouse: the deflection asked for before the clamp comes back");
    // Asks for 2 and 4 times full deflection. An exact comparison is fine because doubling a
    // floating-point number loses nothing.
    double one = input_mouse_stick(100, 0, 1.0 / 60, 1, s);
    double two = input_mouse_stick(100, 0, 1.0 / 60, 2, s);
    check(2 * one == two, "mouse: it follows the sensitivity past full deflection");
    input_mouse_stick(30, 0, 1.0 / 60, 0, s);
    check(stick_is(s, 0, 0), "mouse: sensitivity 0 is off");

    // The length of (3000, -2000) is about 3606, or 11% of 32767. The zone is measured on the
    // length and not on each axis.
    input_pad_stick(3000, -2000, 0.15f, s);
    check(stick_is(s, 0, 0), "pad stick: an 11% drift inside a 15% dead zone reads centred");
    input_pad_stick(4000, -3000, 0, s);
    check(stick_is(s, 4000, -3000), "pad stick: dead zone 0 passes the stick unchanged");
    input_pad_stick(32767, 0, 0.15f, s);
    check(stick_is(s, 32767, 0), "pad stick: full deflection still reaches full");
    // The raw range reaches -32768, one step further than the positive side, and a corner lies
    // about 41% outside the circle. Both have to be brought in.
    input_pad_stick(-32768, -32768, 0.15f, s);
    check(s[0] >= -32767 && s[1] < 0 && on_circle(s), "pad stick: a square gate's corner stays on the unit circle");
    // The range left past the zone is stretched to start at 0: (0.5 - 0.2) / 0.8 = 0.375, and
    // 0.375 * 32767 is about 12288. The check allows a few steps for rounding.
    input_pad_stick(0, 16384, 0.2f, s);
    check(s[1] >= 12284 && s[1] <= 12290, "pad stick: half deflection past a 20% zone is (0.5 - 0.2) / 0.8 of full");

    env("QUIL_STICK_DEADZONE", "12");
    env("QUIL_LSTICK_DEADZONE", nullptr);
    env("QUIL_RSTICK_DEADZONE", nullptr);
    check(near(input_pad_deadzone(0), 0.12, 1e-6) && near(input_pad_deadzone(1), 0.12, 1e-6),
          "pad dead zone: both sticks follow stick_deadzone while lstick/rstick are unset");
    env("QUIL_RSTICK_DEADZONE", "20");
    check(near(input_pad_deadzone(0), 0.12, 1e-6) && near(input_pad_deadzone(1), 0.20, 1e-6),
          "pad dead zone: rstick_deadzone sets the right stick alone");
    // 80% would swallow most of the stick's travel, so the reader stops at the 50 that is also the
    // upper end in the settings table.
    env("QUIL_LSTICK_DEADZONE", "80");
    check(near(input_pad_deadzone(0), 0.5, 1e-6), "pad dead zone: clamped to 50%");
    for (const char* v : {"QUIL_STICK_DEADZONE", "QUIL_LSTICK_DEADZONE", "QUIL_RSTICK_DEADZONE"}) env(v, nullptr);
    // With the three variables gone and the store emptied by resetting(), the value comes from the
    // table default of 8.
    check(near(input_pad_deadzone(0), 0.08, 1e-6), "pad dead zone: 8% by default");

    // (3000, -4000) has length 5000, and 5000 / 32767 is 15.26%.
    double full = input_stick_percent(32767, 0);
    check(full > 99.99 && full < 100.01 && input_stick_percent(0, 0) == 0 &&
              near(input_stick_percent(3000, -4000), 15.259254737998596, 1e-9),
          "stick percent: an axis's end is 100%, the centre 0%, round in between");
}

void input_layouts_and_binds() {
    // The result is 0 for the Nintendo layout and 1 for Xbox. A null setting is treated like
    // "auto".
    check(input_pad_layout_pick("auto", 1) == 0 && input_pad_layout_pick(nullptr, 0) == 1,
          "pad layout: automatic is Nintendo for an east button labelled A, Xbox otherwise");
    // The label argument contradicts the setting in both calls, so a result taken from the label
    // would fail. "Xbox" also shows that case is ignored.
    check(input_pad_layout_pick("Xbox", 1) == 1 && input_pad_layout_pick("nintendo", 0) == 0,
          "pad layout: a set layout wins over the labels");
    uint8_t pads[PAD_COUNT] = {};
    pads[PAD_SOUTH] = pads[PAD_NORTH] = 1;
    // With the same two buttons held, Nintendo gives B + X = 2 + 4 and Xbox gives A + Y = 1 + 8.
    check(input_map_pad_buttons(pads, 0) == 6 && input_map_pad_buttons(pads, 1) == 9,
          "pad layout: south and north are B and X by position, A and Y on Xbox");
    memset(pads, 0, sizeof pads);
    pads[PAD_ZR] = pads[PAD_START] = 1;
    check(input_map_pad_buttons(pads, 1) == 1536, "pad layout: Xbox keeps the other buttons");

    // Holds exactly one pad button. It changes the shared pads array, so a result needed later has
    // to be read before the next call.
    auto only = [&](int pad) {
        memset(pads, 0, sizeof pads);
        pads[pad] = 1;
    };
    int r = input_map_bind("A", "pad:west");
    only(PAD_WEST);
    // West is X in the Xbox layout, so the press gives 4 for X plus 1 for the added A.
    check(r && input_map_pad_buttons(pads, 1) == 5, "pad layout: a bind line adds its physical button in every layout");
    only(PAD_SOUTH);
    check(input_map_pad_buttons(pads, 1) == 0, "pad layout: a bind line replaces the layout's own button");
    input_map_reset();
    only(PAD_RPADDLE1);
    check(input_map_pad_buttons(pads, 1) == 0, "pad layout: a back paddle is unbound by default");
    r = input_map_bind("ZL", "pad:default, pad:rpaddle1");
    // Read before the next only() clears the paddle. Paddle and trigger each have to give 256 on
    // their own.
    uint64_t paddle = input_map_pad_buttons(pads, 0);
    only(PAD_ZL);
    check(r && paddle == 256 && input_map_pad_buttons(pads, 0) == 256,
          "bind: pad:rpaddle1 adds a back paddle, pad:default keeps the trigger");

    input_map_reset();
    uint8_t keys[KEY_COUNT] = {};
    int32_t s[2];
    keys[KEY_I] = 1;
    // The pad entry is skipped without making the line fail, so the call still returns 1.
    check(input_map_bind("LSTICK_UP", "key:i, pad:south") == 1, "bind: a stick direction takes keys, skips pad entries");
    input_map_stick(keys, 0, s);
    check(s[1] == 32767, "bind: I moves forward after bind_LSTICK_UP = key:i");
    keys[KEY_I] = 0;
    keys[KEY_W] = 1;
    input_map_stick(keys, 0, s);
    check(s[1] == 0, "bind: W no longer moves forward");
    // A now has its default keys but only north on the pad. Under Xbox, north is also Y, which
    // gives 1 + 8 = 9.
    check(input_map_bind("A", "key:default, pad:north") == 1, "bind: key:default with a pad entry");
    memset(keys, 0, sizeof keys);
    keys[KEY_E] = 1;
    uint64_t e = input_map_buttons(keys);
    only(PAD_NORTH);
    check(e == 1 && input_map_pad_buttons(pads, 1) == 9,
          "bind: key:default keeps E, pad:north adds the top button in every layout");
    // pad:default stands for a different button in each layout: east in Xbox and south in
    // Nintendo. Both must press B, which is 2.
    r = input_map_bind("B", "key:j, pad:default");
    only(PAD_EAST);
    uint64_t east = input_map_pad_buttons(pads, 1);
    only(PAD_SOUTH);
    check(r == 1 && east == 2 && input_map_pad_buttons(pads, 0) == 2, "bind: pad:default keeps each layout's own button");
    // The binding editor copies the shared map next and expects it at its defaults.
    input_map_reset();
}

// An action's single pad button in a layout is `pad`.
bool only_pad(const InputMap* m, int action, int layout, int pad) {
    // Has room for eight buttons so that an action with extra ones gives a count other than 1 and
    // fails, instead of being cut down to a match.
    uint8_t out[8];
    return input_map_pads_of(m, action, layout, out, 8) == 1 && out[0] == pad;
}

bool line_is(const InputMap* m, int action, const char* want) {
    char line[256];
    input_map_line(m, action, line, sizeof line);
    return strcmp(line, want) == 0;
}

void binding_editor() {
    // The edits work on copies, so the shared map stays at its defaults and each case can start
    // from a new copy.
    InputMap m = input_map;
    check(line_is(&m, B_ZR, ""), "edit: an action at its defaults needs no line");
    // The return value names the action that lost the key, or -1 when there was none. A key
    // belongs to one action at a time, so giving F to A removes it from ZR.
    check(input_map_set_key(&m, B_A, 0, KEY_F) == B_ZR, "edit: F taken from ZR");
    check(line_is(&m, B_A, "key:f, key:enter, key:e, key:mouse_l, pad:default"), "edit: A's line lists the remapped keys");
    check(line_is(&m, B_ZR, "key:x, pad:default"), "edit: ZR keeps X");
    // Slot 1 is the second key. Clearing it must leave the mouse button in slot 0.
    check(input_map_set_key(&m, B_ZL, 1, KEY_NONE) == -1, "edit: clearing a key takes from no one");
    uint8_t out[8];
    check(input_map_keys_of(&m, B_ZL, out, 8) == 1 && out[0] == KEY_MOUSE_R, "edit: ZL keeps its first key only");

    m = input_map;
    // A pad edit swaps the buttons instead of just taking one: X gets south and A gets X's old
    // west, so neither action is left without a button.
    check(input_map_set_pad(&m, B_X, PAD_LAYOUT_XBOX, PAD_SOUTH) == B_A, "edit: south swaps X with A (Xbox layout)");
    check(only_pad(&m, B_A, 1, PAD_WEST), "edit: A takes X's west button");
    // The edit was made in layout 1 but is read here in layout 0. B sits on east there, its Xbox
    // place, because the edited arrangement replaces the defaults of both layouts.
    check(only_pad(&m, B_A, 0, PAD_WEST) && only_pad(&m, B_B, 0, PAD_EAST),
          "edit: the face buttons are pinned in every layout after a gamepad edit");
    check(line_is(&m, B_X, "key:default, pad:south"), "edit: X's line is key:default, pad:south");
    // Once the arrangement equals the defaults again it stops being pinned: A's line is empty and
    // layout 0 has A back on east.
    input_map_set_pad(&m, B_X, PAD_LAYOUT_XBOX, PAD_WEST);
    check(line_is(&m, B_A, "") && only_pad(&m, B_A, 0, PAD_EAST), "edit: swapping back restores every layout's defaults");

    m = input_map;
    input_map_set_key(&m, B_SL_UP, 0, KEY_NONE);
    // An empty line already means "at its defaults", so an action with no keys left needs a word
    // of its own.
    check(line_is(&m, B_SL_UP, "none"), "edit: a stick direction without keys is none");
}

// 9. Typed readers and table defaults, 10. table walk.
void typed_and_table() {
    // A missing file leaves the store empty, so the readers below fall through to the table
    // defaults.
    cfg_load(missing_ini);
    for (const char* v : {"QUIL_FPS60", "QUIL_MOUSE_SENS", "QUIL_FREE_CORES"}) env(v, nullptr);
    check(cfg_bool("QUIL_FPS60") == 1, "default: unset FPS60 is on");
    check(strcmp(cfg_value("QUIL_VK_PRESENT"), "mailbox") == 0 && cfg_int("QUIL_SPLIT_DRAWS") == 64,
          "default: text and integer");
    env("QUIL_MOUSE_SENS", "2.5");
    check(cfg_double("QUIL_MOUSE_SENS") == 2.5, "double: the environment value");
    // The fallback is the table default of 1, not the 2.5 read a moment earlier and not 0.
    env("QUIL_MOUSE_SENS", "fast");
    check(cfg_double("QUIL_MOUSE_SENS") == 1.0, "double: a value that does not parse gives the default");
    env("QUIL_MOUSE_SENS", nullptr);
    cfg_set("QUIL_MOUSE_SENS", "3");
    check(cfg_double("QUIL_MOUSE_SENS") == 3.0 && cfg_int("QUIL_MOUSE_SENS") == 3, "a cfg_set value beats the default");
    check(cfg_bool("QUIL_FREE_CORES") == 0, "free_cores unset: off");
    env("QUIL_FREE_CORES", "0");
    check(cfg_bool("QUIL_FREE_CORES") == 0, "free_cores 0 gives the same as unset");
    env("QUIL_FREE_CORES", "1");
    check(cfg_bool("QUIL_FREE_CORES") == 1, "free_cores 1: on");
    env("QUIL_FREE_CORES", nullptr);
    env("QUIL_CORE_FLOAT", nullptr);
    check(cfg_bool("QUIL_CORE_FLOAT") == 1, "core_float unset: on");

    // Drops the mouse_sens of 3 set above. Without this second load the walk would read 3 where
    // the table says 1.
    cfg_load(missing_ini);
    int with_default = 0;
    for (int i = 0; const CfgMeta* m = cfg_meta_at(i); i++) {
        // An empty default means the table gives no fixed value, so there is nothing to compare.
        // 12 of the 81 rows are like this, which leaves 69 to check.
        if (!*m->def) continue;
        char name[96];
        snprintf(name, sizeof name, "QUIL_%s", m->key);
        env(name, nullptr);
        check(strcmp(cfg_value(name), m->def) == 0, "cfg_value returns the table default");
        if (m->values) {
            bool ok = false;
            if (const char* dots = strstr(m->values, "..")) {
                // atof stops at the first character that cannot belong to the number. For
                // "0.2..1.5" it reads 0.2 at the front, and 1.5 after the two dots.
                ok = atof(m->values) <= atof(m->def) && atof(m->def) <= atof(dots + 2);
            } else {
                size_t len = strlen(m->def);
                for (const char* p = m->values; *p;) {
                    size_t item = strcspn(p, "|");
                    // The length is compared as well as the text, so a default that is only the
                    // start of a longer item, such as "d" for "dlaa", is not accepted.
                    ok = ok || (item == len && strncmp(p, m->def, len) == 0);
                    // Steps over the bar if there is one. After the last item it adds 0, so p
                    // lands on the terminating NUL and the loop ends.
                    p += item + (p[item] == '|');
                }
            }
            // Calls the tally directly because the message has to name the row that failed.
            tally.check(ok, "default '%s' of %s is not one of its values '%s'", m->def, m->key, m->values);
        }
        with_default++;
    }
    // Guards against a walk that ends early and passes because it checked almost nothing.
    check(with_default >= 30, "the defaults table was walked");
}

}  // namespace

int probe_cfg() {
    char dir[1024];
    // Without the program's folder there is nowhere to put the test file, so this counts as a
    // failure before a single check has run.
    if (!cfg_exe_folder(dir, sizeof dir)) return 1;
    // Nothing is put between folder and file name, so dir has to end with its separator. The
    // 1100-byte buffers leave room for the names after a full 1023-character folder.
    snprintf(probe_path, sizeof probe_path, "%scfg-probe.ini", dir);
    snprintf(bad_path, sizeof bad_path, "%sno-such-dir/cfg-probe.ini", dir);
    tally = {};

    // The order matters: resetting() leaves the store empty for the input tests, and
    // input_layouts_and_binds() leaves the key map at its defaults for binding_editor().
    parsing();
    saving();
    rows();
    resetting();
    input_evaluation();
    input_layouts_and_binds();
    binding_editor();
    typed_and_table();

    const int code = tally.summary("probe-cfg");
    fflush(stdout);
    return code;
}
