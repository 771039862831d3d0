// What the system services layer takes from the game module's data: names, paths, the layer's
// matrix, the IMY bit counts and the tables of the services. The embedded record holds our own
// synthetic values.
#pragma once

#include <cstddef>
#include <cstdint>

struct GsysData {
    float layer_matrix[16];
    const char* copy_queue_thread;
    const char* vsync_thread;
    const char* main_pool;
    const char* rom_mount;             // the read-only content's mount name, without ':'
    const char* module_registration;   // the optional module's files, full paths
    const char* module_image;
    const char* module_symbols[4];
    uint8_t imy_bits[32];              // bits per pixel of IMY depth codes 1 to 32
    const char* command_worker_thread;
    const char* request_a_thread;
    const char* request_b_thread;
    const uint8_t* user_selector_settings;   // handed to the platform's user selector
    uint32_t text_entry_modes[5];      // dialog mode of each text-entry kind
    // The sound system's names: its shared audio memory, the device its sink selects, its threads
    // and worker pool; the text an empty text request stands for; the format a sound image in
    // memory of format 1, 3, 5 or 8 is played as (8 must stay 8).
    const char* sound_pool_name;
    const char* sound_device_name;
    const char* sound_update_thread;
    const char* sound_stream_thread;
    const char* sound_worker_pool;
    const char* sound_default_text;
    uint32_t sound_memory_formats[4];
    const char* save_mount;            // the save data's mount name (the file layer's save prefix)
    const char* save_thread;           // the save-data job's worker
    const char* save_list_format;      // the slot list file of a name (%s)
    const char* save_slot_format;      // a slot file of a name and a slot id (%s, %u)
    const char* save_default_title;    // the title of a slot never written
    const char* shared_save_file;      // the file of the programs' shared save record
    // The save-slot dialog's texts: the two button captions, the prompt line, the empty-list
    // message, the confirmation message and the list title of each operation kind, and the formats
    // of a row's entry line (slot id %u, title %s) and date line (year, month, day, hour, minute,
    // second: six %u).
    const char* save_dialog_first_button;
    const char* save_dialog_second_button;
    const char* save_dialog_prompt;
    const char* save_dialog_empty;
    const char* save_dialog_messages[3];
    const char* save_dialog_titles[3];
    const char* save_entry_format;
    const char* save_date_format;
};

extern const GsysData gsys_embedded_data;

// The installed game data's record, or the embedded one.
const GsysData& gsys_data();
