// Engine C's command names for the script tools: number, name and operand kinds (see
// tools/script_asm/script_asm.h). A command is [0xFF][length][u16 code][4 header bytes] with
// operands from byte 8.
#pragma once

#include <cstdint>

struct P2CommandName {
    uint16_t number;
    const char* name;
    const char* operands;
};

inline constexpr P2CommandName kP2CommandNames[] = {
    {2, "end", ""},
    {3, "message", "hhi"},   // x, y, the message number (a label of the label seek)
    {4, "message_end", ""},
    {100, "script_id", "i"},
    {101, "goto", "i"},
    {106, "if_flags", "bbx"},   // raised count, clear count, then the s16 flag ids
    {107, "end_if_flags", ""},
    {108, "if_var", "qbhw"},     // variable, comparison, value, range
    {109, "end_if_var", ""},
    {112, "if_name", "qs"},
    {113, "end_if_name", ""},
    {114, "if_result", "hwb"},   // value, range, comparison
    {115, "end_if_result", ""},
    {117, "line_end", "bb"},     // wait kind, line style
    {200, "text_at", "hh"},
    {201, "wait", "w"},
    {202, "page_wait", ""},
    {203, "char_wait", "w"},
    {204, "wait_key", "wb"},     // frame limit, mark kind
    {205, "size_push", "cc"},    // size step, colour index
    {206, "size_pop", ""},
    {207, "ruby", "n"},
    {208, "ruby_end", ""},
    {209, "text_top", "w"},
    {210, "text_top_preset", "b"},
    {211, "overlay_show", "w"},
    {212, "overlay_hide", "w"},
    {213, "margin", "h"},
    {214, "limit", "h"},
    {216, "text_colour", "bbbbw"},
    {220, "put_name", "q"},
    {221, "put_control", "b"},
    {222, "put_icon", "bc"},
    {223, "put_number", "q"},
    {224, "term", "w"},
    {800, "flags", "bbx"},           // raise count, lower count, then the s16 flag ids
    {801, "var_op", "hqb"},          // operand, variable, operation
    {802, "var_copy", "qq"},         // destination, source
    {803, "var_random", "wq"},       // range, variable
    {804, "var_compare", "qq"},
    {805, "name_set", "qs"},
    {806, "name_copy", "qq"},        // source, destination
    {807, "name_compare", "qq"},
    {808, "context_bit13", "b"},
    {809, "shared_bit1", "b"},
    {1270, "unlock_item", "w"},
    {1300, "skip_refuse", "b"},
    {1301, "setting_10", "b"},
    {1302, "setting_7", "b"},
    {1303, "setting_12", "b"},
    {1304, "setting_13", "b"},
    {1305, "setting_8", "b"},
    {1306, "setting_14", "b"},
    {1307, "stop", ""},
    {1308, "event_ring_clear", ""},
    {1309, "reset_others", ""},
    {1310, "counter_add", "b"},
    {1311, "yield", ""},
    {1312, "wait_mode_35", "b"},
    {1313, "wait_mode_39", "b"},
    {1314, "overlay_word", "c"},
    {1315, "nop", "bq"},
};
