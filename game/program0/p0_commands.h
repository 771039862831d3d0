// Program 0's script commands as its data record names them: number, name and operand list (the
// letters of tools/script_asm/script_asm.h). The record binds the numbers to their handlers; the
// script tools and the fixture's script sources use the names. Plain data, no code.
#pragma once

#include <cstdint>

struct P0CommandName {
    uint16_t number;
    const char* name;
    const char* operands;
};

inline constexpr P0CommandName kP0CommandNames[] = {
    // Flow and context control.
    {2, "end", ""},                // ends the entry
    {3, "message", "hhbb"},        // x, y, line number, options (bit 0: not logged)
    {4, "message_end", ""},
    {5, "set_entry", "i"},         // the entry the context counts as running
    {6, "jump", "d"},              // target entry
    {7, "start", "ddddd"},         // entry, then the four register values of the started context
    {8, "end_skip", ""},
    {9, "log_clear", ""},
    {10, "lock_input", "b"},       // non-zero: the screens' buttons are not taken
    {11, "no_hurry", "b"},         // bit 0: skip requests only sound the buzzer
    {12, "resume_wait", ""},
    {13, "wait_slot", "w"},        // picture slot
    {14, "inert", "wbbb"},
    {15, "nop_free", ""},
    // Waits, conditional blocks and choice lists.
    {100, "wait", "w"},            // frames
    {101, "hold", ""},             // until the page is shown
    {102, "choices_noskip", ""},   // a choice list where skipping stops
    {103, "choices", ""},
    {104, "choice", "dhb"},        // entry it starts, cursor kind, locked
    {105, "click", "wb"},          // frames (0: until the player confirms), wait-mark kind
    {106, "if_flags", "bbx"},      // n set, m clear, then n + m flag numbers (16-bit each)
    {107, "end_if_flags", ""},
    {108, "if_var", "qbhw"},       // variable, operator, value, range
    {109, "end_if_var", ""},
    {110, "choice_end", ""},
    {111, "choices_end", ""},      // the list is built; the script goes on
    {112, "if_name", "qs"},        // name slot, text
    {113, "end_if_name", ""},
    {114, "if_result", "hwb"},     // value, range, operator
    {115, "end_if_result", ""},
    {116, "choices_wait", ""},     // the list is built; the player chooses
    {117, "plain_choice", ""},     // an item line that is not recorded
    {118, "plain_choice_end", ""},
    // Inline text.
    {200, "text", "hh"},           // x, y; -1000 leaves one unchanged
    {201, "margin", "w"},
    {202, "aux_x", "w"},
    {203, "top", "w"},
    {204, "page", "bb"},           // 1: wait for the player; end style
    {205, "style", "cc"},          // size step, style
    {206, "unstyle", ""},
    {207, "ruby", "n"},
    {208, "ruby_end", ""},
    {209, "put_name", "q"},        // name slot
    {210, "put_var", "q"},         // variable, shown in tenths
    {211, "put_term", "w"},        // text id
    {212, "space", "b"},
    {213, "icon", "bc"},           // icon, size step
    {214, "char_wait", "w"},
    {215, "text_colour", "bbbbw"}, // r, g, b, a, frames
    // No-ops and wait states.
    {300, "nop", ""},
    {301, "slot_wait", "q"},
    {302, "slot_halt", "b"},
    {303, "slot_resume", "b"},
    {304, "music_wait", ""},
    // Frame boxes.
    {400, "box", "qbb"},           // box, style, layer
    {401, "box_close", "q"},
    {402, "box_size", "wwwq"},     // width, height, frames, box
    {403, "box_move", "hhwwq"},    // x, y, z, frames, box
    {404, "box_colour", "bbbbwq"}, // r, g, b, a, frames, box
    // Picture slots.
    {500, "slot", "wq"},           // picture, slot
    {501, "slot_colour", "bbbbwq"},
    {502, "slot_colour16", "bbbbbbbbbbbbbbbbwq"},
    {503, "slot_move", "hhwq"},    // x, y, frames, slot
    {504, "slot_size", "hhwq"},
    {505, "slot_crop", "hhhhwq"},  // left, top, right, bottom, frames, slot
    // Sprites.
    {600, "sprite", "wr"},         // image, sprite
    {601, "sprite_move", "hhhwr"}, // x, y, z, frames, sprite
    {602, "sprite_colour", "bbbbwr"},
    {603, "sprite_size", "hhwr"},
    {604, "sprite_rect", "hhhhwr"},
    {605, "sprite_colour16", "bbbbbbbbbbbbbbbbwr"},
    {606, "sprite_group", "rb"},   // sprite, draw group
    {607, "sprite_centre", "whr"}, // frames, z, sprite
    {608, "sprite_follow", "rb"},  // sprite, non-zero: the pan moves it
    {609, "sprite_pan", "hhw"},    // x, y, frames
    {610, "image_request", "wb"},  // image, latch
    // Flags, variables and names.
    {700, "flags", "bbx"},         // n to set, m to clear, then n + m flag numbers (16-bit each)
    {701, "var", "hqb"},           // operand, variable, operation
    {702, "name", "qs"},           // name slot, text
    {703, "var_compare", "qq"},
    {704, "name_compare", "qq"},
    {705, "var_copy", "qq"},       // source, destination
    {706, "name_copy", "qq"},
    // Fade, shake and music.
    {800, "fade", "bbbbw"},        // r, g, b, a, frames
    {801, "shake", "wbbb"},        // frames, direction, strength, layer mask
    {802, "music_prepare", "wwd"}, // music, (unread), start
    {803, "music", "wb"},          // music, volume
    {804, "music_volume", "wb"},   // frames, volume
    {805, "music_stop", ""},
    // Sound channels.
    {900, "sound", "wbbw"},        // sound, volume, (unread), extra value
    {901, "sound_volume", "wwb"},  // sound, frames, volume
    {902, "sound_stop", "w"},
    {903, "sound_stop_all", ""},
    // The game flags word, its counter and computed variables.
    {1000, "game_flag0", "b"},
    {1001, "game_flag1", "b"},
    {1002, "game_flag3", "b"},
    {1003, "game_flag4", "b"},
    {1004, "game_flag5", "b"},
    {1005, "game_flag6", "b"},
    {1006, "counter_add", "b"},
    {1007, "var_random", "wq"},    // range, variable
    {1008, "var_completion", "bq"},// scenario key, variable
    // Screen text and picture objects.
    {1100, "text_obj", "qbbcs"},   // object, two display bytes, size step, text
    {1101, "text_obj_colour", "bbbbwq"},
    {1102, "text_obj_move", "hhwwq"},
    {1103, "picture_obj", "hq"},   // picture, object
    {1104, "picture_obj_colour", "bbbbwq"},
    {1105, "picture_obj_move", "hhwwq"},
    {1106, "picture_obj_size", "wwwq"},
    {1107, "picture_obj_var", "qq"},   // object, variable
    // Screen effects.
    {1200, "effect", "hhhwwwbbww"},    // x, y, z, kind, scale, rate, variant, a, b, c
    {1201, "effect_colour", "wwwwwb"}, // r, g, b, a, frames, variant
    {1202, "effect_move", "hhhwb"},
    {1203, "effect_rotation", "hhhwb"},
    {1204, "effect_scale", "hhhwb"},
    // The map.
    {1300, "map_open", "w"},           // map id
    {1301, "map_show", "b"},           // bit 0: the script system draws the map
    {1302, "map_camera", "hhw"},       // x, y, frames
    {1303, "map_zoom", "wb"},          // frames, zoom
    {1304, "map_label_from_var", "qq"},// point id, variable
    {1305, "map_label_to_var", "qq"},
    {1306, "map_clear_labels", ""},
    // Leaving the play screen.
    {1400, "go_title", ""},
    {1401, "go_map", "b"},             // open kind
    {1402, "go_save", "b"},            // non-zero: the saved game resumes at mode 800
    // name slot, reset, maximum length, options a and b, cancel and default allowed, the
    // default's name slot, the title
    {1403, "name_entry", "qbbbbbbbs"},
    {1404, "go_overlay", "bb"},        // overlay content, closable
    // The choice window.
    {1500, "window_begin", ""},
    {1501, "window_slot", "wx"},       // item count, then the items (16-bit each)
    {1502, "window_point", "www"},     // x, y, value
    {1503, "window_form", ""},
    {1504, "window_points", ""},
    {1505, "window_clear", ""},
    // The marked term, the yes/no popup and the flag-list menu.
    {1600, "term_mark", "w"},          // term id (text id and flag)
    {1601, "popup", "bbs"},            // two bytes not read, the question
    {1602, "flag_menu", "bbx"},        // variable, entry count, then the flag numbers (16-bit each)
};
