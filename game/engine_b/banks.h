// Engine B's stored state: the game record of one save slot (local flags, names, variables), the
// record every slot shares (global flags, pair flags, byte counters), the save-slot directory and
// the settings with the play-time clock. Their layouts are those of the save image. The pair table
// maps a (group, item) pair to a bit of the shared record. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kEngbSlots = 99;
constexpr int kEngbNameSlots = 32, kEngbNameBytes = 32, kEngbVars = 40;
constexpr int kEngbLocalFlagBits = 2048 * 8;   // ids 0..16383 (2000..3999 live in the shared record)
constexpr int kEngbGlobalFlagBits = 2000;      // ids 2000..3999
constexpr int kEngbPairBits = 4096 * 8;

struct BGameBank {
    int16_t scene_word;
    uint8_t flags[2048];
    char names[kEngbNameSlots][kEngbNameBytes];
    uint8_t reserved[2];
    int32_t vars[kEngbVars];
};
static_assert(offsetof(BGameBank, flags) == 2 && offsetof(BGameBank, names) == 2050 &&
              offsetof(BGameBank, vars) == 3076 && sizeof(BGameBank) == 3236);

struct BSystemBank {
    uint8_t pair_bits[4096];
    uint8_t global_flags[250];   // flag id n at bit n - 2000
    uint8_t reserved[6];
    int8_t counters[16];         // variables 11..26
};
static_assert(offsetof(BSystemBank, global_flags) == 4096 && offsetof(BSystemBank, counters) == 4352 &&
              sizeof(BSystemBank) == 4368);

// The save-slot directory: per slot its row in the list, its status (bit 0: it holds a save) and
// the three texts the list shows.
struct BSlotDirectory {
    uint8_t unused;
    uint8_t start_position;
    uint8_t order[kEngbSlots];
    uint8_t used[kEngbSlots];
    char title[kEngbSlots][44];
    char text_b[kEngbSlots][32];
    char text_c[kEngbSlots][46];
};
static_assert(offsetof(BSlotDirectory, used) == 101 && offsetof(BSlotDirectory, title) == 200 &&
              offsetof(BSlotDirectory, text_b) == 4556 && offsetof(BSlotDirectory, text_c) == 7724 &&
              sizeof(BSlotDirectory) == 12278);

struct BSettings {
    uint8_t head[12];
    uint16_t play_hours;
    uint8_t play_minutes, play_seconds, play_frames;
    uint8_t unknown_17[79];
    uint32_t title_word;   // bit 0 set by the title screen
    uint8_t unknown_100[688];
    uint32_t options;      // bits 0-1 defaults, 2-3 text delay, 24 skip unread text
    int8_t setting_a, setting_b;
    int8_t music_volume;
    uint8_t unknown_795;
    int8_t effects_volume;
    uint8_t keys[8];
    uint8_t tail[27];
};
static_assert(offsetof(BSettings, play_hours) == 12 && offsetof(BSettings, play_frames) == 16 &&
              offsetof(BSettings, title_word) == 96 && offsetof(BSettings, options) == 788 &&
              offsetof(BSettings, setting_a) == 792 && offsetof(BSettings, music_volume) == 794 &&
              offsetof(BSettings, effects_volume) == 796 && offsetof(BSettings, keys) == 797 &&
              sizeof(BSettings) == 832);

struct BPairEntry {
    uint32_t group;
    uint8_t unused[2];
    uint8_t counted;   // 1: counts toward the completion percentage
    uint8_t item;
};
static_assert(sizeof(BPairEntry) == 8);

// A heap block: the entry count, then the entries sorted by group and item (unsigned).
struct BPairTable {
    int32_t count;
    BPairEntry entries[1];
};
static_assert(offsetof(BPairTable, entries) == 4);
