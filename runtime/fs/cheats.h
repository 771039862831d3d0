// Cheats: the cheat files of the enabled mods, one list entry per cheat with its settings key and
// what this build can do with it, the two built-in cheats, and the per-frame step that runs the
// data cheats in the cheat machine and follows the held buttons for key cheats.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtLoaded;
enum UiTextId : int;

enum CheatKind : int {
    CHEAT_HEADING = 0,       // a heading line of the list, no effect
    CHEAT_CODE = 1,          // changes code; built in as a patch set
    CHEAT_KEY = 2,           // built-in patch set active while its buttons are held
    CHEAT_DATA = 3,          // memory cheat, runs in the cheat machine every frame while on
    CHEAT_MASTER = 4,        // master code ('{' heading), always on
    CHEAT_RESTORE = 5,       // writes the game's own code back; shown only
    CHEAT_REBUILD = 6,       // changes code and is not built in yet
    CHEAT_UNSUPPORTED = 7,   // cannot be used with this version
};

// One entry of the list as the menu reads it.
struct CheatInfo {
    const char* name;
    const char* mod;
    const char* note;   // the cheat's own note buffer
    CheatKind kind;
    uint32_t buttons;   // button mask of a key cheat
    char key[24];       // settings key "QUIL_CHEAT_XXXXXXXX"
};

struct Cheat {
    CheatInfo info;
    uint32_t* words;    // instruction words (owned)
    uint32_t n;
    int dup;            // 1 for the first cheat of a name in its file, 2 for the second ...
    uint32_t content;   // hash of the words
    int set;            // patch set, -1 when none
    int32_t on;         // read and written atomically
    int halted;         // used up a frame's instruction budget: runs no more in this process
    char note[160];
};

struct CheatBuiltin {
    UiTextId name;
    UiTextId desc;
    const char* key;
};

// Limits on what one cheat file may hold; beyond them the cheat (or the file) is left out.
enum {
    CHEAT_FILE_MAX = 4 << 20,   // bytes of one cheat file
    CHEAT_WORDS_MAX = 4096,     // instruction words of one cheat
    CHEATS_MAX = 16384,         // cheats of all files together
};

void cheats_init();
int cheats_count();
const CheatInfo* cheats_info(int i);
int cheats_on(int i);
const char* cheats_file();   // "<first 8 bytes of main's module id>.txt", empty when unknown
int cheats_unbuilt();        // code cheats and ExeFS patch files that wait for the setup
void cheats_set(int i, int on);
const char* cheats_buttons(uint32_t mask, char* buf, int n);
int cheats_builtin_count();
const CheatBuiltin* cheats_builtin(int i);
int cheats_builtin_on(int i);
void cheats_builtin_set(int i, int on);
void cheats_frame(uint64_t frame);

// The list entry itself (words and state), for the frame step's machine and for tests.
const Cheat* cheats_at(int i);

// Test seams: forget the list so that cheats_init builds it again; take the main module record
// from here instead of the loader (null restores the loader); read the status file from another
// path than build-cache/cheats.status next to the executable (null restores it); read the held
// buttons of the frame step from *buttons instead of the pad (null restores the pad).
void cheats_test_reset();
void cheats_test_main(const RtLoaded* main);
void cheats_test_status_file(const char* path);
void cheats_test_buttons(const uint64_t* buttons);
