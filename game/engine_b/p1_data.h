// What Engine B (program 1) takes from the game module's data: the script command groups and wait
// modes, the start-up load table, the file names its start-up loads, and the tables and texts of
// its drawing. The embedded record holds our own values (game/engine_b/p1_data.cpp); tests install
// their own through GameData::p1.
#pragma once

#include <cstdint>

struct BScriptContext;
struct LoadTask;
struct EngbCollectionData;
struct EngbOptionsData;
struct EngbMovieData;

typedef int32_t (*BScriptHandler)(BScriptContext* context);

// A command list ends with an entry whose handler is null.
struct BScriptCommand {
    uint32_t code;
    uint32_t unused;
    BScriptHandler handler;
};
struct BScriptCommandGroup {
    uint32_t group;   // command code / 100
    uint32_t unused;
    const BScriptCommand* commands;
};
static_assert(sizeof(BScriptCommand) == 16 && sizeof(BScriptCommandGroup) == 16);

// How the interpreter goes on after a wait mode's handler.
enum BScriptModeKind : uint32_t {
    kModeConditional,   // bit 0 set: yield; clear: dispatch again
    kModeInverted,      // bit 0 set: dispatch again; clear: yield
    kModeYields,
    kModeReturns,       // end the step without clearing the button words
    kModeText,          // one text step, then dispatch again
    kModeTextOrYield,   // 1: text step; 0: yield
    kModeYieldOrText,   // 1: yield; 0: text step
    kModeAgain,
};
struct BScriptMode {
    BScriptHandler handler;   // null: one text step
    BScriptModeKind kind;
};

// The variable operations of the scripts, chosen by a command's operation byte.
enum BVarOperation : uint8_t { kVarSet, kVarAdd, kVarSubtract, kVarMultiply, kVarDivide, kVarAnd, kVarOr, kVarXor };

// The comparison tests of the conditional blocks, chosen by a command's kind byte.
enum BCompareTest : uint8_t { kCmpLess, kCmpAtMost, kCmpEqual, kCmpAtLeast, kCmpGreater, kCmpWithin, kCmpOutside,
                              kCmpNotEqual, kCmpMask, kCmpEither };
// The step sequences of a line end, chosen by its marker kind 1..4.
enum BLineEndSequence : uint8_t { kLineEndA, kLineEndB, kLineEndC, kLineEndD };

struct TaskSlot;

struct P1LoadTask {
    bool (*callback)(LoadTask* self);
    const char* name;
};

struct EngbRect {
    int32_t left, top, right, bottom;
};

// An icon style: its source rectangle, its size at 100 % and the UI texture it comes from (0: UI
// texture 0, otherwise UI texture 1).
struct EngbIconStyle {
    EngbRect source;
    int32_t width, height;
    int32_t texture;
};

// A collection category: its id byte and the pair-flag groups it counts.
struct EngbCategory {
    uint8_t id;
    int32_t low, high;
};

// An entry of the scene list the save description names places from and the seen figure counts
// over: its name, its range of pair-flag groups, its id and whether it is left out.
struct EngbSceneEntry {
    const char* name;
    int32_t low, high;
    uint8_t id, hidden;
};
// A mark: the flag that sets it and the pair-flag group that adds its second bit.
struct EngbMarkEntry {
    int32_t pair_group;
    int16_t flag;
};

// A character group of the name entry's group page: its count and its 3-byte entries.
struct EngbNameGroup {
    const int32_t* count;
    const char* entries;
};

constexpr int kP1CommandGroups = 20, kP1Modes = 42, kP1LoadTasks = 13;
constexpr int kP1UiTextures = 4, kP1Pictures = 3, kP1FontFiles = 5, kP1ExtrasPictures = 10;

struct P1Data {
    // Script interpreter.
    const BScriptCommandGroup* command_groups;   // kP1CommandGroups rows
    const BScriptMode* modes;                    // kP1Modes entries, mode m at m - 1
    // Start-up load.
    const P1LoadTask* load_tasks;                // kP1LoadTasks entries, in queueing order
    const char* loader_names[3];
    int32_t loader_params[3];
    const char* effect_file;
    const char* font_files[2];                   // into the application's font slots 1 and 2
    const char* loading_sprite_file;
    // The part manager's files, by role.
    const char* title_files[2];
    const char* ui_pictures[kP1UiTextures];
    const char* pictures_b[kP1Pictures];         // the framed boxes' frame pictures
    const char* pictures_a[kP1Pictures];         // their fill pictures
    const char* fonts[2][kP1FontFiles];          // info, glyph blocks 0..2, spacing table
    const char* script_programs[2];
    const char* text_table;
    const char* pair_table;
    const char* music_sheet;                     // screen 650
    const char* collection_data;                 // screen 500
    const char* collection_grid[2];              // one of the two, by the start-up query
    const char* extras_table;                    // screen 800
    const char* extras_pictures[kP1ExtrasPictures];
    const char* extras_sheet;
    const char* chart_picture;
    const char* board_data;                      // screen 700
    const char* board_pictures[2];
    uint8_t key_assignments[8];
    // The collection, options and movie screens' own data (null: the embedded records).
    const EngbCollectionData* collection;
    const EngbOptionsData* options;
    const EngbMovieData* movies;
    // Parts.
    int32_t panel_base_z[2];                     // type-A effect panels
    int32_t panel_mode[2];
    const int32_t* pair_group_counts;            // items of counted group 101 + k
    int32_t pair_group_count_n;
    // Drawing.
    const char* seam_texture;                    // drawn one pixel lower at y 647 when uniform
    int32_t text_scale;                          // percent applied to every text size
    int32_t text_line_gap;
    EngbRect digits_a[11];                       // UI texture 0: 0..9 and the minus sign
    EngbRect digits_b[10];                       // UI texture 1
    EngbRect frame_c, icons[5], frame_d[3], piece_a, piece_b, frames_efg[3], scroll_track, scroll_knob;
    int32_t default_colours[16];
    int32_t dialog_colour[4];
    const char* dialog_labels[2];
    uint16_t dialog_reference_char;
    int32_t pulse_from[16], pulse_to[16];
    const EngbIconStyle* icon_styles;
    int32_t icon_style_count;
    EngbRect markers[3];                         // sources B, C and D
    int32_t cell_line_colours[4];
    uint32_t cell_line_text_colour;
    // Script system.
    uint16_t text_reference_char;                // measures line heights and ruby places
    int32_t auto_delays[4];                      // frames, by bits 2-3 of the settings' option word
    int32_t colour_a[4], colour_b[4];            // panel highlight presets
    int32_t pointer_colour[4];
    EngbRect pointer_source;                     // UI texture 0
    EngbRect end_marker_sources[2];              // the key-wait markers A and B
    int32_t end_marker_colours[2][16];
    uint8_t end_marker_pulses[2][2];             // start value and step
    const char* popup_min_text;                  // the popup is at least as wide as this text
    void (*popup_task)(TaskSlot* self);
    int32_t item_popup_ring;                     // slots of the item pop-up ring in use, at most 6
    const BScriptCommand* replay_commands;       // what the history replay executes, null-ended
    uint8_t compare_tests[11];
    uint8_t lookahead_var_tests[7];              // kinds 0..6 of the variable test
    uint8_t lookahead_word_tests[8];             // kinds 0..7 of the comparison-word test
    uint8_t line_end_sequences[4];
    uint8_t window_styles[29];                   // the overlay's text-window style for modes 3..31 (2 or keep)
    // Parts' picture files, by number (printf formats taking one int).
    const char* widget_image_format;
    const char* layer_image_format;
    const char* object_image_format;
    // Effect panels: the effect file's name by number, the name new instances start on, and the
    // colour a fade-out goes to.
    const char* panel_effect_format;
    const char* panel_default_effect;
    int32_t panel_fade_out[4];
    // Chart view: the file's name by number, its two magics, the two flag ids that name the current
    // scene of charts 0..10, and the cursor's colour.
    const char* chart_file_format;
    char chart_magic[4], chart_trailer[4];
    int16_t chart_scene_flags[11][2];
    int32_t chart_cursor_colour[4];
    // The colour block a widget image command gives its widget while the scripts fast-forward.
    int32_t forward_widget_colours[16];
    // The variable operations by operation byte 0..7, and the table random's 1000 values.
    uint8_t var_ops[8];
    const int32_t* random_table;
    // The script overlay: the message band's colour (its alpha comes from the band tween) and the
    // skip, auto and notice indicators' sources in UI texture 1.
    int32_t band_colour[4];
    EngbRect indicator_sources[3];
    // The name a name entry resets its slot to.
    const char* default_name;
    // Item names (stored bit-inverted) of items 1..item_count; the collection's categories.
    const char* const* item_names;
    int32_t item_count;
    const EngbCategory* categories;
    int32_t category_count;
    // The two names the option command recognises (6 and 4 bytes) and what replaces them.
    const char* special_names[2];
    const char* replacement_names[2];
    // Item pop-ups, by row (the slot's row modulo 3): where the frame and the text slide in from
    // and rest, {x, y} each, and the frame's corner colours.
    int32_t item_popup_frame_from[3][2], item_popup_frame_rest[3][2];
    int32_t item_popup_text_from[3][2], item_popup_text_rest[3][2];
    int32_t item_popup_colours[16];
    // Saving: the slot files' name by file number, the name a failed save file is kept under (from
    // the save file's), the eight request texts, the description's title format (two names), its
    // fixed places and details (A: the extras' load, B: a game resumed at the extras), widget 5's
    // two colour tables (0..128), the slot screens' picture and the slot list cursor's colour.
    const char* slot_file_format;
    const char* save_aside_format;
    const char* save_texts[8];
    const char* save_title_format;
    const char* save_places[2];
    const char* save_details[2];
    int32_t save_fade_in[16], save_fade_out[16];
    int32_t save_picture;
    int32_t list_cursor_colour[4];
    // The scene list: scene_count entries and the list's final entry after them; the 16 marks.
    const EngbSceneEntry* scenes;
    int32_t scene_count;
    EngbMarkEntry marks[16];
    // Name entry: key tables of 3-byte entries (a two-byte character and a zero; kinds 0 and 1: 90
    // keys, kind 2: 80, the group list: 50), the 46 groups, the tab labels, the sample key whose
    // width sizes the highlight, the empty-cell and empty-key marks, the hint labels (cancel,
    // select, delete, back, confirm), the default-name key's label, the confirm and cancel
    // questions and the background, normal and grey colour records.
    const char* name_keys[2];
    const char* name_wide_keys;
    const char* name_group_labels;
    const EngbNameGroup* name_groups;
    const char* name_tabs[4];
    const char* name_sample_key;
    const char* name_empty_cell;
    const char* name_empty_key;
    const char* name_hints[5];
    const char* name_default_key;
    const char* name_questions[2];
    int32_t name_colours[3][16];
    // The board: the instruction texts of sub-screens 0, 1, 2, 3 and 5; the hint labels (the two
    // close labels, select, zoom out, zoom in, switch, previous, next, page) and the mark an empty
    // slot's plate holds; the text, note and two marker colours; the shown and hidden parameter
    // blocks; the reference and placeholder characters; the mini-map's frame and view rectangle in
    // UI texture 0.
    const char* board_instructions[5];
    const char* board_labels[10];
    int32_t board_text_colour[4], board_note_colour[4];
    int32_t board_object_marker[4], board_slot_marker[4];
    int32_t board_shown_block[16], board_hidden_block[16];
    uint16_t board_reference_char, board_placeholder_char;
    EngbRect board_map_frame, board_view_frame;
    // The title's, the game scene's and the menu scene's data (game/engine_b/scenes.h); null: ours.
    const struct EngbScenesData* screens_data;
    // UI texture 0: the second pointer (it starts at its x), and the list's up and down scroll
    // marks.
    EngbRect pointer_b_source;
    EngbRect scroll_mark_sources[2];
    // The save screens' record list: its message table by code (null: no text), the side panel's
    // four labels (the same on the load and the save screens), and the icon styles of the two
    // choice marks (yes, no) and the words beside them.
    const char* const* list_messages;
    int32_t list_message_count;
    const char* list_labels[4];
    int32_t list_choice_icons[2];
    const char* list_choice_words[2];
    // The popup's two answers, confirm's and cancel's: the icon styles of their keys and their words.
    int32_t popup_answer_icons[2];
    const char* popup_answers[2];
    // The screens' key rows (game/engine_b/key_rows.h); null: ours.
    const struct EngbKeyRows* key_rows;
    // The word a save list's slot without a save shows.
    const char* list_empty_word;
    // The name entry's confirm hint on the default-name key.
    const char* name_default_hint;
};

extern const P1Data p1_embedded_data;

// The installed game data's record, or the embedded one.
const P1Data& p1_data();
