// Settings store: quil.ini next to the executable, environment variables over it, the device
// profile's defaults under both, and the settings table's defaults for the typed readers.
//
// Names passed to the readers and writers carry the prefix QUIL_ (or the older TR9_ / QVZ_)
// followed by the key, matched in any case; the file and the tables use the bare key. Readers
// take no lock and may run on any thread; writers serialise on the store's own lock.
#pragma once

#include <cstddef>

// One row of the settings table the overlay menu edits.
struct CfgMeta {
    const char* key;      // bare key, upper case
    const char* def;      // default text; empty leaves the choice to the consuming code
    const char* values;   // "a|b|c", "lo..hi", or NULL for free text
    int live;             // 1: a change applies while the game runs; 0: at the next start
};

// One stored setting (from the file or set at run time).
struct CfgEntry {
    char* key;     // bare key, upper case
    char* value;   // NULL once reset
    int dirty;     // changed since the last successful save
    int removed;   // reset: the next save deletes its lines
    int legacy;    // prefix it was read under: 0 QUIL_ or none, 1 TR9_, 2 QVZ_
    int line;      // the settings file's line that gave the value; 0 when set at run time
};

enum { CFG_MAX_ENTRIES = 512 };

void cfg_init();
// Replaces every entry with the file's (none for NULL or a missing, empty or unreadable file);
// 1 when the file was read.
int cfg_load(const char* path);
// Logs the settings variables that override a key of the settings file ini (NULL when none was
// read), then each one whose value is not read as it stands (checked as the file's values are),
// with what is used instead. cfg_init does it once.
void cfg_report_env(const char* ini);
const char* cfg_get(const char* name);
int cfg_is_set(const char* name);
int cfg_from_env(const char* name);
// The prefix (QUIL_, TR9_ or QVZ_) under which the environment sets the bare key, or NULL.
const char* cfg_env_prefix(const char* key);
int cfg_version();
const char* cfg_value(const char* name);
int cfg_int(const char* name);
double cfg_double(const char* name);
int cfg_bool(const char* name);
void cfg_set(const char* name, const char* value);
int cfg_reset(const char* const* keys, int n);
int cfg_save();
int cfg_save_to(const char* path);
int cfg_last_save_ok();
void cfg_each_active(void (*cb)(const char* key, const char* value, int from_env, void* ctx), void* ctx);
// The executable's folder with its trailing separator; returns its length, 0 when unknown or
// longer than cap allows.
size_t cfg_exe_folder(char* out, size_t cap);
// Upper-cases key in place and returns it without its QUIL_, TR9_ or QVZ_ prefix.
char* norm_key(char* key);

// Tables (cfg_table.cpp).
const CfgMeta* cfg_meta(const char* key);
const CfgMeta* cfg_meta_at(int i);
const char* cfg_device_profile();   // "deck" or "desktop"
int profile_of();                   // 1 for the Steam Deck profile; decided at the first call

// Between the store and its tables.
int cfg_known(const char* key);              // 1 for one of the known bare keys
int cfg_known_count();
const char* cfg_known_at(int i);
const char* cfg_section_of(const char* key);  // section a new key is written under, or NULL
const char* cfg_deck_default(const char* key);
// cfg_get without the device profile's defaults.
const char* cfg_get_stored(const char* name);
// The stored value alone (from the file or set at run time), whatever the environment says;
// *line receives the file's line that gave it (0 when set at run time or unset).
const char* cfg_file_value(const char* name, int* line);
// 1 when the settings file can hold value for key (with or without prefix); use receives what
// reading it gives: the value, or the nearest end of the row's range. A value that cannot be used
// is not saved either.
int cfg_usable_value(const char* key, const char* value, char* use, size_t cap);
// A window size as QUIL_WINDOW_SIZE writes it, <width>x<height> in 640x360..7680x4320; 1 when it
// is one.
int cfg_window_size_of(const char* text, int* w, int* h);
// Where the value that cfg_get gives for name comes from, for the readers' lines, with the value
// (with_value) or without: "QUIL_FPS_LIMIT=fast" (the environment, under the prefix it is set
// with), "quil.ini line 3: fps_limit = 'fast'", "fps_limit = 'fast' (set in the menu)",
// "fps_limit = '40' (the Steam Deck default)", or "fps_limit" when it is unset. Returns out.
const char* cfg_origin(const char* name, int with_value, char* out, size_t cap);
// A value shown in a log line: control and non-ASCII bytes as \xNN, at most 64 bytes of it.
void cfg_shown_value(const char* v, char* out, size_t cap);

// Test seams: forget the device-profile decision, and read the board identity from another
// folder than /sys/class/dmi/id (NULL restores it).
void cfg_test_reset_profile();
void cfg_test_dmi_dir(const char* dir);
