// What program 0 takes from the game module's data: the fonts' size percentages, the screens'
// default text colour, the identifier map of the sound commands, the names of its boot files, the
// screen effects' names and depths, the framed boxes' styles, the digit cells, the marks' colours,
// the popup's texts, the sprite images' file names and the table of numbers. The embedded record
// holds our own values; tests install their own.
#pragma once

#include <cstdint>

struct IdMapEntry;
struct ModeCommandGroup;
struct ModeCommandRecord;
struct P0CommandName;
struct SysMenuEntry;
struct NameEntryCategory;
struct P0ScreensData;

constexpr int kP0Fonts = 3;
constexpr int kIdMapEntries = 387;
constexpr int kFrameStyles = 16;
constexpr int kNumberTable = 1000;
constexpr int kListTexts = 74;   // the entry list's texts 1..73

// A framed box style: its size at 100 percent, the atlas it is cut from (0 the first) and its cell.
// The bodies the comparison table of the conditional blocks and the operation table of the
// variable command bind their operator numbers to.
enum P0Compare : uint8_t {
    kP0CmpLess, kP0CmpLessEq, kP0CmpEq, kP0CmpGreaterEq, kP0CmpGreater, kP0CmpWithin, kP0CmpOutside, kP0CmpNotEq, kP0CmpAnd, kP0CmpOr,
};
enum P0VarOp : uint8_t { kP0OpSet, kP0OpAdd, kP0OpSub, kP0OpMul, kP0OpDiv, kP0OpAnd, kP0OpOr, kP0OpXor };

struct P0FrameStyle {
    int32_t width, height;
    int32_t atlas;
    int32_t cell[4];   // left, top, right, bottom in the atlas
};

struct P0Data {
    int32_t font_size_percent[4];   // by font: every size percent is scaled by it first
    int32_t colour_default[4];      // r, g, b, a on the 0..128 scale (mode_colour_default)
    const IdMapEntry* id_map;
    uint32_t id_map_count;          // kIdMapEntries in the game's data
    const char* text_table_file;
    const char* bank_table_file;           // the pair flags' table
    const char* title_textures[2];         // the title screen's two textures
    const char* font_files[kP0Fonts][3];   // per font: glyph map, face data, bearing table
    const char* atlas_files[2];            // the UI atlases 1 and 2
    const char* box_skin_files[3];         // by box kind
    const char* box_fill_files[3];
    // Screen effects: the name every instance is made with (at most 8 characters), the format
    // that makes a kind's name from its number (one integer, at most 9 characters out), the
    // depth index of kinds 1..12 and the depths by index (tenths).
    const char* effect_base_name;
    const char* effect_name_format;
    uint8_t effect_depth_index[12];
    uint16_t effect_depths[11];
    P0FrameStyle frame_styles[kFrameStyles];
    int32_t digit_cells[11][4];         // the first atlas's digits 0..9 and minus sign
    // The two pulsing marks: start alpha and step, and their colour blocks (16 values each).
    uint8_t pulse_alpha[2];
    int8_t pulse_step[2];
    int32_t pulse_colours[2][16];
    int32_t breathing_from[16], breathing_to[16];   // the breathing bar's first swing
    int32_t corners_default[16];                    // the scroll bar's colours
    // The popup: its two choice labels, the text its box is never narrower than, and the text whose
    // first character's width is the line spacing.
    const char* popup_labels[2];
    const char* popup_min_text;
    const char* popup_spacing_text;
    const char* popup_keys[3];         // its key row under the labels: the arrows, A, B
    const char* sprite_image_format;   // one integer argument: the image file's number
    const int32_t* number_table;       // kNumberTable values
    int32_t number_table_start;
    int32_t code_icon_colour[4];       // the inline icons of code texts
    uint32_t code_text_colour;         // their characters, four bytes r, g, b, a

    // The script system: the two program images' files, the command table (18 groups) and the
    // commands' names, the state bodies of states 1..34 (MscrBody values), the log view's replay
    // table, the page's draw mode by state 3..31, the wait marks of kinds 0..3 (0 none, 1 and 2
    // the two animated marks), the page-break behaviours of end styles 0..4, the colour of the
    // screen effects behind the log view, the pause box's four texts, the invalid-state line's
    // format (one integer), the reference character, and the event tables {flag, entry} of the
    // message end and the end of an entry, and {entry, flag a, flag b} of the chained events.
    const char* script_files[2];
    const ModeCommandGroup* command_groups;
    const P0CommandName* command_names;
    uint32_t command_name_count;
    uint8_t state_bodies[34];
    const ModeCommandRecord* replay_table;
    uint32_t replay_count;
    uint8_t page_modes[29];
    uint8_t wait_marks[4];
    uint8_t page_end_styles[5];
    int32_t log_effect_colour[4];
    const char* pause_texts[4];
    const char* invalid_state_format;
    uint16_t reference_char;
    int32_t message_events[5][2];
    int32_t entry_events[29][2];
    int32_t chained_events[10][3];
    // The comparison bodies of operators 0..10, the variable operations of 0..7, and the event
    // tables {flag, entry} of renaming an entry and of jumping from one.
    uint8_t compare_ops[11];
    uint8_t var_ops[8];
    int32_t rename_events[2][2];
    int32_t jump_events[10][2];
    // The colour blocks of a sprite or slot put away and of the alternative sprite colour.
    int32_t params_default[16];
    int32_t params_alt[16];
    // The play screen: the action (P0Action) of each action id 0..10 and its name, where the
    // palette shows the names of inputs 2..5 (offsets from 200, 124), the palette's colours and the
    // text shown while the message window is hidden.
    uint8_t action_kinds[11];
    uint8_t input_actions[8];   // the action ids of inputs 0..7 the boot gives the settings
    const char* action_names[11];
    int32_t palette_offsets[4][2];
    int32_t palette_colours[16];
    const char* hidden_text;
    // The story's first entry (the first scenario's start, in both program slots).
    uint32_t story_entry;
    // The save data screen: the request texts T1..T6, the slot file name (one number), the save
    // header's name format (two texts) and fixed texts, the handlers (1 retry, 2 abandon, 3 idle)
    // of states 2, 4 and 7, and the colour block of a picture shown unchanged.
    const char* save_texts[6];
    const char* save_slot_format;
    const char* save_header_format;
    const char* save_header_start[2];
    const char* save_header_800[2];
    uint8_t save_state_handlers[3];
    // The entry list: its text table (1..73), row and dimmed colours, the side panel's captions,
    // the details caption, the empty and free row labels, the two placeholders, the time separator.
    const char* list_texts[kListTexts];
    int32_t list_row_colour[4], list_dim_colour[4];
    const char* list_captions[4];
    const char* list_details_caption;
    const char* list_empty_label;
    const char* list_free_label;
    const char* list_placeholders[2];
    const char* list_time_separator;

    // The map screen: the map data and layout files, the layout's end, size and element tags, the
    // colour blocks of a sprite shown unchanged (mode_colour_full), of the map's windows and of the
    // mini-map, where a sprite without placement is looked at (focus dx, dy), the interface
    // pictures of tables A and B (pictures 0 and 1), and its texts: the titles of steps 0..5, the
    // top-right and top texts, the help text, the page hints of step 0 and of the lists, the
    // closing hint and the general hint.
    const char* map_file;
    const char* map_layout_file;
    char map_layout_tags[3][4];
    int32_t params_full[16];
    int32_t colour_window[4];
    int32_t colour_minimap[4];
    int32_t map_focus[2];
    const char* ui_pictures[2][2];
    const char* map_titles[6];
    const char* map_top_right_text;
    const char* map_top_text;
    const char* map_help_text;
    const char* map_hints0[2];
    const char* map_list_hints[2];
    const char* map_close_hint;
    const char* map_general_hint;
    // The choice window: the texts before and after a picked item and of a slot with nothing
    // picked, and the colours of the slot cursor and the list cursor.
    const char* choice_texts[3];
    int32_t colour_slot_cursor[4];
    int32_t colour_list_cursor[4];
    // The system menu: its ten entries, its texts (the questions before modes 800 and 100, the
    // rename's titles and default names of slots 8 and 9, and the two joins of its question), and
    // the backdrop's colour.
    const SysMenuEntry* sysmenu_entries;
    const char* sysmenu_texts[8];
    int32_t colour_backdrop[4];
    // The name entry screen: the cells of pages 0..2 and of page 3's category labels (3 bytes
    // each, 10 a row: 90, 90, 80 and 50 cells), the categories of page 4, its background picture,
    // the popups' questions (accept, cancel), the empty position's placeholder, the legend's
    // labels (label 3 for page 4, then for the other pages), the tab labels, the default-name
    // label, the sample cell whose width the highlight takes, the grey of the cancel label, and the
    // name the script's reset flag puts in a slot.
    const char* name_pages[4];
    const NameEntryCategory* name_categories;
    int32_t name_category_count;
    const char* name_picture;
    const char* name_questions[2];
    const char* name_placeholder;
    const char* name_legend[5];
    const char* name_tabs[4];
    const char* name_default_label;
    const char* name_sample;
    int32_t colour_name_grey[4];
    const char* name_reset_text;
    // The later screens' data (game/program0/p0_screens_data.h); null: the embedded record's.
    const P0ScreensData* screens;
    // The keys named where the screens draw no legend of their own: the play screen's while the
    // player may act (the confirm at a page's or message's end and at a choice, pause, the menu
    // and the stick's palette; the labels of inputs 0, 1, 6 and 7, each followed by the name of
    // the action the settings give it), the system menu's, and the map's free pointer's by how
    // the map was opened (kind 0 is left with B, kind 1 with X; its legend names the others).
    const char* play_keys[5];
    const char* play_input_labels[4];
    const char* sysmenu_keys[3];
    const char* map_keys[2][3];
    const char* map_pad_keys;    // Places' and Sights': a pad direction leaves for the Map
    // The choice window's and the flag-list menu's keys, each named where it acts: the slot
    // form's move between slots, open a slot's list and confirm the form (every slot filled); the
    // slot list's move, take and back; the point pick's move and pick; the flag list's move, take;
    // a list's move at its top (down only) and at its foot (up only).
    const char* choice_keys[11];
    const char* list_empty_keys;   // the keys that close the notice of a list with no save
    const char* slot_keys[3];      // A on the saved games' list: load, save, delete
};

extern const P0Data p0_embedded_data;

// The installed game data's record, or the embedded one.
const P0Data& p0_data();
