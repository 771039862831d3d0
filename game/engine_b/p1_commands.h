// Engine B's script commands as its data record names them: number, name and operand list (the
// letters of tools/script_asm/script_asm.h). The record's command lists take their numbers from
// here by name; the script tools and the fixture's script sources use the names. Plain data.
#pragma once

#include <cstdint>
#include <string_view>

struct P1CommandName {
    uint16_t number;
    const char* name;
    const char* operands;
};

inline constexpr P1CommandName kP1CommandNames[] = {
    {2, "end", ""},
    {3, "page", "hhbb"},             // x, y, page number, 1: not in the history
    {4, "page_end", ""},
    {5, "scene", "i"},               // the scene id of the following pages
    {6, "locate", "hh"},             // x, y of a new line
    {10, "goto", "i"},               // entry
    {11, "wait", "w"},               // frames
    {12, "hold", ""},                // until the page is shown
    {20, "speed", "w"},              // frames per character
    {21, "colour", "bbbbh"},         // red, green, blue, alpha (0..128), frames
    {100, "choices", ""},            // a choice list in the text
    {101, "choice", "hbb"},          // flag, cost, disabled
    {102, "choices_end", ""},        // the player picks
    {103, "choice_end", ""},
    {104, "items", ""},              // items marked only by their flag
    {105, "item", "hb"},             // flag, 1: the waiting mark
    {106, "if_flags", "bbx"},        // count set, count clear, the flag ids (s16 each)
    {107, "end_if_flags", ""},
    {108, "if_var", "qbhw"},         // variable, comparison kind, a, b
    {109, "end_if_var", ""},
    {110, "item_end", ""},
    {111, "items_end", ""},
    {112, "if_name", "qs"},          // name slot, text
    {113, "end_if_name", ""},
    {114, "if_word", "hwb"},         // a, b, comparison kind
    {115, "end_if_word", ""},
    {117, "line", "bb"},             // 1: wait for the key; marker kind 1..4
    {204, "key", "wb"},              // time-out frames (0: none), marker style
    {205, "size", "cb"},             // size step, style
    {206, "size_end", ""},
    {207, "ruby", "n"},              // the ruby text over the characters that follow
    {208, "ruby_end", ""},
    {209, "msg_left", "w"},          // left margin
    {210, "msg_aux", "w"},
    {211, "msg_top", "w"},           // top, in sixteenths of ten units
    {212, "name", "q"},              // name slot
    {213, "space", "b"},             // pixels
    {214, "icon", "bc"},             // icon style, size step
    {215, "number", "q"},            // variable, all but its last digit in full-width digits
    {216, "term", "w"},              // glossary term id
    {300, "layer_image", "ww"},      // image, layer
    {301, "layer_move", "hhhww"},    // x, y, z, frames, layer
    {302, "layer_colour", "bbbbww"}, // red, green, blue, alpha (0..128), frames, layer
    {303, "layer_size", "hhww"},     // width, height, frames, layer
    {304, "layer_rect", "hhhhww"},   // source x, y, width, height, frames, layer
    {305, "layer_object_colour", "bbbbbbbbbbbbbbbbww"},   // four corners, frames, layer (and object id)
    {306, "layer_pass", "wb"},       // layer, draw pass
    {307, "layer_centre", "whw"},    // frames, z, layer
    {308, "layer_follow", "wb"},     // layer, 1: drawn with the shared offset
    {309, "layer_offset", "hhw"},    // x, y, frames
    {310, "wait_music", ""},
    {311, "wait_query", "b"},
    {320, "panel_image", "wb"},      // image, panel
    {321, "panel_play", "wwb"},      // effect, entry, panel
    {322, "panel_release", "b"},
    {323, "panel_reset", "b"},
    {324, "panel_move", "hhhwb"},    // x, y, z, frames, panel
    {325, "panel_colour", "bbbbwb"}, // red, green, blue, alpha (0..128), frames, panel
    {326, "panel_scale", "hhwb"},    // x, y per cent, frames, panel
    {327, "panel_value", "hwb"},     // value, frames, panel
    {328, "panel_mode", "bb"},       // panel, mode
    {400, "widget_image", "wq"},     // image, widget
    {401, "widget_colour", "bbbbwq"},   // red, green, blue, alpha (0..128), frames, widget
    {402, "widget_colour4", "bbbbbbbbbbbbbbbbwq"},   // four corners, frames, widget
    {403, "widget_move", "hhwq"},    // x, y, frames, widget
    {404, "widget_size", "hhwq"},    // width, height, frames, widget
    {405, "widget_rect", "hhhhwq"},  // source x, y, width, height, frames, widget
    {406, "wait_widget", "q"},
    {407, "band_off", "w"},          // frames
    {408, "overlay_a", "bbbbw"},     // red, green, blue, alpha (0..128), frames
    {409, "shake", "wbbb"},          // frames, direction (0 across), amplitude, targets
    {500, "object_image", "wr"},     // image, object
    {501, "object_move", "hhhwr"},   // x, y, z, frames, object
    {502, "object_colour", "bbbbwr"},   // red, green, blue, alpha (0..128), frames, object
    {503, "object_size", "hhwr"},    // width, height, frames, object
    {504, "object_rect", "hhhhwr"},  // source x, y, width, height, frames, object
    {505, "object_colour4", "bbbbbbbbbbbbbbbbwr"},   // four corners (0..128), frames, object
    {506, "object_pass", "rb"},      // object, draw pass
    {507, "object_centre", "whr"},   // frames, z, object
    {508, "object_follow", "rb"},    // object, 1: drawn with the view offset
    {509, "view_offset", "hhw"},     // x, y, frames
    {510, "object_nop", "wb"},       // accepted, no effect
    {600, "music_prepare", "wwi"},   // music, 0, start
    {601, "music_play", "wb"},       // music, volume
    {602, "music_volume", "wb"},     // frames, volume
    {603, "sound_a_prepare", "w"},   // sound (plus 1000)
    {604, "sound_b_prepare", "w"},
    {605, "sound_b_play", "wbbw"},   // sound, volume, 0, value
    {606, "sound_b_volume", "bbw"},  // volume, 0, frames
    {607, "sound_reserved", ""},
    {608, "music_level", "wb"},      // frames (not used), volume
    {609, "music_stop", ""},
    {610, "sound_a_play", "wb"},     // sound (plus 1000), volume
    {611, "sound_a_direct", "wb"},   // sound, volume
    {612, "sound_a_volume", "wb"},   // frames, volume
    {613, "sound_a_fade", "bbw"},    // volume, 0, frames
    {614, "sound_a_stop", ""},
    {615, "sound_a_stop_now", ""},
    {616, "sound_b_stop", ""},
    {617, "effect", "wbbw"},         // sound, volume, byte, value
    {618, "wait_sound_13", ""},
    {619, "wait_sound_24", ""},
    {620, "wait_sound_37", ""},
    {621, "wait_sound_38", ""},
    {622, "wait_sound_40", ""},
    {623, "wait_sound_41", ""},
    {700, "flags", "bbx"},           // count raised, count cleared, the flag ids (s16 each)
    {701, "var_op", "hqb"},          // value, variable, operation 0..7
    {702, "name_set", "qs"},         // name slot, text
    {703, "var_compare", "qq"},
    {704, "name_compare", "qq"},
    {705, "var_copy", "qq"},         // source, target
    {706, "name_copy", "qq"},        // source, target
    {707, "var35_bit3", "b"},
    {708, "random", "wq"},           // range, variable
    {800, "box_show", "qbb"},        // box, style, layer
    {801, "box_hide", "q"},
    {802, "box_move", "hhwq"},       // x, y, frames, box
    {803, "box_extent", "hhwwq"},    // width, height, depth, frames, box
    {804, "box_colour", "bbbbwq"},   // red, green, blue, alpha (0..255), frames, box
    {805, "band_on", "w"},           // frames
    {900, "wait_query_a", "b"},      // argument
    {901, "wait_query_b", "b"},
    {902, "wait_layers", ""},
    {903, "spawn", "iiiii"},         // entry, four argument words
    {904, "pad_off", "b"},           // 1: the pad is read as released
    {905, "name_entry", "qbcbbbbbs"},   // slot, 1: default name first, maximum length, options a-c, 1: second text, its slot, prompt
    {906, "title", ""},              // back to the title screen
    {907, "board", "b"},             // screen 700 with its word
    {908, "save_screen", "b"},       // screen 10; 1: then the extras
    {910, "nop_a", "bbq"},
    {911, "nop_b", "dddq"},
    {912, "nop_c", "ddhq"},
    {913, "nop_d", "ddhq"},
    {914, "nop_e", "bbq"},
    {915, "nop_f", "q"},
    {916, "nop_g", "q"},
    {917, "nop_h", ""},
    {918, "nop_frames", "w"},
    {919, "nop_1", "x"},
    {920, "nop_2", "x"},
    {921, "nop_3", "x"},
    {922, "nop_4", "x"},
    {923, "nop_5", "x"},
    {924, "nop_6", "x"},
    {925, "nop_7", "x"},
    {926, "nop_8", "x"},
    {1000, "label_text", "qbbcs"},   // label, spare, style, size step, text
    {1001, "label_colour", "bbbbwq"},   // red, green, blue, alpha (0..128), frames, label
    {1002, "label_move", "hhwwq"},   // x, y, z, frames, label
    {1003, "number_value", "hq"},    // value, display
    {1004, "number_var", "qq"},      // display, variable
    {1005, "number_colour", "bbbbwq"},  // red, green, blue, alpha (0..255), frames, display
    {1006, "number_move", "hhwwq"},  // x, y, z, frames, display
    {1007, "number_scale", "wwwq"},  // x, y per cent, frames, display
    {1100, "glossary", "w"},         // term id: written in brackets, the first time with its notice
    {1101, "item_get", "w"},         // item id: a pop-up when the item is new
    {1102, "ask", "bbs"},            // two bytes not read, the question
    {1200, "menu", ""},              // the text that follows fills the menu grid
    {1201, "menu_item", "ws"},       // id, text
    {1202, "menu_extra", "www"},
    {1203, "menu_show", ""},
    {1204, "menu_show_b", ""},
    {1205, "menu_clear", ""},
    {1206, "menu_nop", "x"},
    {1207, "choose", "bbx"},         // variable, count, the ids (u16 each)
    {1300, "block_skip", "b"},       // 1: skipping blocked
    {1301, "history_clear", ""},
    {1302, "skip_auto_off", ""},
    {1303, "stop_others", ""},
    {1304, "var35_bit0", "b"},
    {1305, "var35_bit1", "b"},
    {1306, "var35_bit4", "b"},
    {1307, "var35_bit5", "b"},       // 0: also the special-name test
    {1308, "var35_bit6", "b"},
    {1309, "var35_bit7", "b"},
    {1310, "var35_bit8", "b"},
    {1311, "counter37_add", "b"},
    {1312, "category_percent", "bb"},   // category, variable
    {1400, "stage", "b"},            // 1: the board shown behind the scripts, 0: its objects hidden
    {1401, "stage_load", "w"},       // the board's map
    {1402, "stage_put", "qq"},       // slot key, variable
    {1403, "stage_get", "qq"},       // slot key, variable
    {1404, "stage_clear", ""},       // every slot emptied
    {1405, "stage_scroll", "hhw"},   // the board's x, y, frames
    {1406, "stage_level", "wb"},     // frames, the board's zoom
    {1407, "movie_scene", "bb"},     // screen 1150 with its two parameters
};

// A command's number by its name; an unknown name does not compile where a constant is needed.
constexpr uint16_t p1_command(std::string_view name) {
    for (const P1CommandName& c : kP1CommandNames)
        if (name == c.name) return c.number;
    throw "no such Engine B command";
}
