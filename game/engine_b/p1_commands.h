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
};

// A command's number by its name; an unknown name does not compile where a constant is needed.
constexpr uint16_t p1_command(std::string_view name) {
    for (const P1CommandName& c : kP1CommandNames)
        if (name == c.name) return c.number;
    throw "no such Engine B command";
}
