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
    {300, "system", "dii"},             // sub-command, two arguments
    {301, "sprite_show", "qbb"},        // sprite, image, group
    {302, "sprite_hide", "q"},
    {303, "sprite_move", "hhwq"},       // x, y, frames, sprite
    {304, "sprite_vec3", "hhwwq"},      // a, b, c, frames, sprite
    {305, "sprite_colour", "bbbbwq"},   // red, green, blue, alpha, frames, sprite
    {310, "plane_load", "wq"},          // picture, plane
    {311, "plane_colour", "bbbbwq"},
    {312, "plane_colour4", "bbbbbbbbbbbbbbbbwq"},
    {313, "plane_move", "hhwq"},
    {314, "plane_vec2", "hhwq"},
    {315, "plane_vec4", "hhhhwq"},
    {316, "wait_picture", "q"},
    {400, "name_entry", "qbcbbbbbs"},   // slot, reset, length, options a..c, guide, guide slot, title
    {401, "reset_to_scene_1", ""},
    {402, "to_scene_12", "b"},
    {403, "to_scene_7", "b"},
    {404, "request_prepare", "w"},
    {405, "request_start", "wwww"},
    {406, "request_cancel", ""},
    {407, "request_final", ""},
    {408, "context_start", "diiii"},    // script, four register values
    {409, "node_chart", "bb"},          // chart file number, scene to return to (2, 3 or 4)
    {500, "bgm_prepare", "wwd"},
    {501, "bgm_wait_ready", ""},
    {502, "bgm_play", "wb"},
    {503, "bgm_volume", "wb"},
    {504, "bgm_stop", ""},
    {505, "bgm_volume_now", "wb"},
    {506, "chan_prepare", "ww"},
    {507, "chan_wait_ready", "w"},
    {508, "chan_play", "wwb"},
    {509, "chan_volume", "wwb"},
    {510, "chan_stop", "w"},
    {511, "chan_wait_end", "w"},
    {512, "chan_stop_first", ""},
    {513, "chan_b_prepare", "w"},
    {514, "chan_b_wait_ready", ""},
    {515, "chan_b_play", "wbbw"},
    {516, "chan_b_volume", "bbw"},
    {517, "chan_b_stop", ""},
    {518, "chan1_prepare", ""},
    {519, "chan1_wait_ready", ""},
    {520, "chan1_play", "wb"},
    {521, "chan1_volume", "bbw"},
    {522, "chan1_wait_end", ""},
    {523, "se_play", "wbbw"},
    {524, "se_stop", "w"},
    {525, "se_inert", "wwbb"},
    {600, "tint", "bbbbw"},             // red, green, blue, alpha, frames
    {601, "shake", "wbbb"},             // frames, axis, strength, targets
    {602, "shake_inert", "wbbb"},
    {603, "fx_ready_wait", "b"},
    {604, "wait_subcontexts", ""},
    {605, "request_wait", ""},
    {700, "glossary_term", "w"},
    {701, "list_menu", "bbbbx"},        // unused, panel value, variable, count, then the u16 ids
    {702, "popup_query", "ws"},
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
    {900, "list_begin", ""},
    {901, "list_item", "wb"},        // flag, option
    {902, "list_item_end", ""},
    {903, "list_end", ""},
    {904, "choice_begin", ""},
    {905, "choice_item", "wbb"},     // flag, required value, disabled
    {906, "choice_item_end", ""},
    {907, "choice_end", ""},
    {1000, "fx_prepare", "wb"},          // id, slot
    {1001, "fx_play", "wwb"},            // group, id, slot
    {1002, "fx_trigger", "b"},
    {1003, "fx_stop", "b"},
    {1004, "fx_move", "hhhwb"},          // x, y, z, frames, slot
    {1005, "fx_colour", "bbbbwb"},       // r, g, b, a, frames, slot
    {1006, "fx_vec2", "hhwb"},           // a, b, frames, slot
    {1007, "fx_value", "hwb"},           // value, frames, slot
    {1008, "fx_clear", "bb"},            // slot, argument
    {1009, "fx_wait", "b"},
    {1010, "fx_show", "b"},
    {1011, "fx_hide", "b"},
    {1012, "fx_frame", "bbw"},           // slot, unused, frame
    {1100, "layer_load", "ww"},          // image, layer
    {1101, "layer_move", "hhhww"},       // x, y, z, frames, layer
    {1102, "layer_colour", "bbbbww"},    // four bytes, frames, layer
    {1103, "layer_vec2", "hhww"},        // a, b, frames, layer
    {1104, "layer_vec4", "hhhhww"},      // a, b, c, d, frames, layer
    {1105, "layer_params", "bbbbbbbbbbbbbbbbww"},   // sixteen bytes, frames, layer
    {1106, "layer_byte_a", "wb"},        // layer, byte
    {1107, "layer_vec1", "whw"},         // frames, value, layer
    {1108, "layer_byte_b", "wb"},        // layer, byte
    {1109, "layer_pair", "hhw"},         // a, b, frames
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
    {1401, "caption_text", "qbbbs"},     // caption, three option bytes, text
    {1402, "caption_colour", "bbbbwq"},  // r, g, b, a, frames, caption
    {1403, "caption_position", "hhhwq"}, // x, y, z, frames, caption
    {1404, "value_set", "hq"},           // value, record
    {1405, "value_from_var", "qq"},      // record, variable
    {1406, "value_word", "iwq"},         // value, frames, record
    {1407, "value_group3", "hhhwq"},     // a, b, c, frames, record
    {1408, "value_group2", "hhwq"},      // d, e, frames, record
    {1410, "inert_duration", "x"},
    {1411, "inert_index_a", "x"},
    {1412, "inert_index_b", "x"},
    {1413, "inert_index_c", "x"},
    {1414, "inert_index_d", "x"},
    {1415, "inert_index_e", "x"},
    {1416, "inert_index_f", "x"},
    {1417, "inert_index_g", "x"},
    {1420, "inert_a", ""},
    {1421, "inert_b", ""},
    {1422, "inert_c", ""},
    {1423, "inert_d", ""},
    {1424, "inert_e", ""},
    {1425, "inert_f", ""},
    {1426, "inert_g", ""},
    {1427, "inert_h", ""},
    {1428, "inert_i", ""},
    {1430, "spare_load", "x"},
    {1431, "spare_move", "x"},
    {1432, "spare_colour", "x"},
    {1433, "spare_vec2", "x"},
    {1434, "spare_vec4", "x"},
    {1435, "spare_params", "x"},
    {1436, "spare_byte_a", "x"},
    {1437, "spare_vec1", "x"},
    {1438, "spare_byte_b", "x"},
    {1440, "caption_text_now", "qbbbs"},   // slot, options 1..3, text
    {1441, "caption_colour_now", "dwq"},   // colour, unused, slot
    {1442, "caption_position_now", "hhwwq"},
    {1500, "select_begin", ""},
    {1501, "select_blank", "wx"},        // word count, then the u16 word ids
    {1502, "select_end", ""},
    {1503, "select_clear", ""},
    {1504, "select_point", "hhh"},       // x, y, value
    {1505, "select_points_end", ""},
    {1506, "select_nop", ""},
    {1600, "scene_bit", "b"},
    {1601, "scene_entry", "w"},
    {1602, "scene_store_view", "w"},
    {1603, "scene_items_clear", ""},
    {1604, "scene_item_set", "qq"},      // label key, variable
    {1605, "scene_item_get", "qq"},      // label key, variable
    {1606, "scene_view", "hhw"},         // x, y, frames
    {1607, "scene_zoom", "wb"},          // frames, zoom
};
