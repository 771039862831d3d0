/*
 * Holds one constant record of built-in names, texts and tables; gsys_data() chooses between it
 * and the installed game data as a whole, never field by field.
 */
#include "game/services/gsys_data.h"

#include "game/foundation/game_data.h"

namespace {

const uint8_t kSelectorSettings[32] = {};

}  // namespace

// Filled by position, so the order must follow GsysData. In imy_bits, code c is at index c - 1:
// code 3 gives 4 bits, code 17 gives 24.
const GsysData gsys_embedded_data = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    "copy queue",
    "vsync",
    "main pool",
    "rom",
    "rom:/module/plugin.nrr",
    "rom:/module/plugin.nro",
    {"plugin_init", "plugin_block", "plugin_query", "plugin_end"},
    {1, 2, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16,
     24, 24, 24, 24, 24, 24, 24, 24, 32, 32, 32, 32, 32, 32, 32, 32},
    "command worker",
    "platform request A",
    "platform request B",
    kSelectorSettings,
    {0, 7, 5, 6, 4},
    "sound shared memory",
    "MainAudioOut",
    "audio update",
    "sound stream",
    "sound pool",
    "SOUND",
    {1, 3, 5, 8},
    "save",
    "save job",
    "%s.list",
    "%s.slot%02u",
    "Empty slot - no data saved.",
    "shared.sav",
    "Yes",
    "No",
    "Is this all right?",
    "There is no save data.",
    {"Save to this slot?", "Load this slot?", "Delete this slot?"},
    {"Save", "Load", "Delete"},
    "Slot %u: %s",
    "%04u/%02u/%02u %02u:%02u:%02u",
};

const GsysData& gsys_data() {
    const GsysData* d = game_data().gsys;
    return d ? *d : gsys_embedded_data;
}
