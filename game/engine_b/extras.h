// Engine B's extras menu (screens 800/801) with its entry table, the music room (650/651) and the
// scene replay gallery (1200/1201): their records, the game data they draw with, and the sound and
// pad calls they make, which tests replace. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

// ---------------------------------------------------------------------------------------------
// The extras entry table

constexpr int32_t kExtrasImages = 10, kExtrasListRoom = 32, kExtrasRanges = 16;
constexpr int32_t kExtrasGalleryGroup = 11;

// One entry as stored in the table file (names and captions bit-inverted until the load decodes
// them), followed by its r + x flag ids. Entries lie at any offset of the file.
struct __attribute__((packed)) BExtrasEntry {
    char name[32];
    char caption[16];
    uint32_t program;
    uint32_t first_item, last_item;
    uint16_t threshold;
    uint16_t cleared_flag;
    uint8_t unused[2];
    int8_t image;
    uint8_t completion_var;
    uint8_t group;
    uint8_t never_listed;
    uint8_t required, excluding;
    uint8_t flags[2];   // the first of the r + x 16-bit flag ids (little-endian) after the head
};
static_assert(offsetof(BExtrasEntry, program) == 48 && offsetof(BExtrasEntry, threshold) == 60 &&
              offsetof(BExtrasEntry, image) == 66 && offsetof(BExtrasEntry, required) == 70 &&
              offsetof(BExtrasEntry, flags) == 72);
constexpr uint32_t kExtrasEntryHead = 72;

struct BExtrasMenu {
    uint8_t state;       // 0 opening, 1 browsing, 2 leaving, 3 preparing
    uint8_t sub_state;
    uint8_t step;
    int32_t return_mode;
    int32_t timer;
    int32_t next_mode;
    int32_t overall_percent;
    uint8_t extra_offered;
    uint8_t notice_replay;
    uint8_t launch_request;
    uint8_t* table_data;            // the table file (owned)
    uint32_t count;                 // entries in the file
    const BExtrasEntry** entries;   // count + 1: the file's, then the built-in entry
    float* percents;                // count + 1
    RefHandle images[kExtrasImages];
    RefHandle sheet;
    int32_t slide[2];               // panel steps; slide[0] is also the notices' timer
    RefHandle panel[2];             // outgoing, incoming
    int16_t pos_x[2], pos_y[2];
    int16_t from_x[2], from_y[2], to_x[2], to_y[2];
    uint8_t notice_music;
};
extern BExtrasMenu engb_extras_menu;

// The handle let go, then a texture of the kind made from the loaded file, whose block is freed.
void engb_extras_take_texture(RefHandle* h, const char* name, void* data, uint32_t size, int32_t kind = 2);

// Why an entry table file cannot be taken (its count, an entry's offset, an entry or its flag list
// leaves the file, or the entries break the menu's limits), or null.
const char* engb_part_extras_problem(const void* file, uint32_t size);

void engb_part_extras_set_return(int32_t mode);
void engb_part_extras_request_launch();
void engb_part_extras_build_list(int32_t* list, int32_t* n);
int32_t engb_part_extras_entry_percent(int32_t i);
int32_t engb_part_group_percent(int32_t group);
void engb_part_extras_entry_name(int32_t group, char* dst);
void engb_part_extras_entry_caption(int32_t group, char* dst);
int32_t engb_flag_count_2000(const uint8_t* bank_b, const uint8_t* bank_a);
// The overall completion of the entries that can be listed, over the bank's pair flags.
int32_t engb_part_pack_flags(const uint8_t* bank_b);
// A completion figure as the screens show it: strictly between 0 and 1 gives 1, else truncated.
int32_t engb_percent_int(float p);

// The extras menu's steps and drawing.
void engb_part_extras_prepare_step();
void engb_part_extras_open_step(const int32_t* list, int32_t n, int32_t s);
void engb_part_extras_browse_step(const int32_t* list, int32_t n, int32_t s);
void engb_part_extras_leave_step(const int32_t* list, int32_t n, int32_t s);
void engb_part_extras_draw_panel(const BExtrasEntry* entry);
void engb_part_extras_draw_selected(const int32_t* list, int32_t n, int32_t s);
void engb_part_extras_draw_slide();
void engb_part_extras_draw_notice(int32_t kind);
void engb_part_extras_draw_icons(const int32_t* list, int32_t n, int32_t s);
// The extras as they stand (the row of entry icons with the overall completion, the chosen entry's
// banner, arrows, badge and share), on the extras' picture: what a screen opened over the extras
// (the game menu, under its veil) stands on.
void engb_part_extras_draw_backdrop();
// An entry not yet begun (0 %): its icon shows the padlock and it cannot be played. The gallery's
// entry is listed only once a replay is open, and is never locked.
bool engb_part_extras_entry_locked(int32_t i);
// The badge row of an entry's cleared flag and completion variable.
int32_t engb_part_extras_badge_row(const BExtrasEntry* entry);

// Bank A's bytes the extras menu keeps: the launched entry's group and the carousel selection.
uint8_t& engb_extras_launched_group();
int8_t& engb_extras_selection();

// ---------------------------------------------------------------------------------------------
// The music room

constexpr int32_t kMusicTracks = 46, kMusicLines = 7, kMusicLastPage = 42;
// The x of the list's column of parts.
constexpr int32_t kMusicPartsX = 131;
constexpr int32_t kMusicAwardFlag = 2440;

struct BMusicRoom {
    RefHandle sheet;
    int32_t return_mode;
    int32_t position_ms;
    int32_t frames_played;
    int32_t timer;
    uint8_t state;   // 0 opening, 1 browsing, 2 leave confirmation, 3 leaving
    uint8_t sub_state;
    int8_t current;   // -1: none
    int8_t play_mode;   // 0 in order, 1 repeat all, 2 repeat one, 3 shuffle
    int8_t cursor_line;
    int8_t page_start;
    int8_t play_state;   // 0 stopped, 1 playing, 2 paused
    uint8_t unlocked_count;
    uint8_t fill_toggle;
    uint8_t unlocked[kMusicTracks];
    uint8_t played[kMusicTracks];
    uint8_t playlist[kMusicTracks];
};
extern BMusicRoom engb_music_room;

void engb_part_music_set_return_mode(int32_t mode);
int32_t engb_part_music_unlock();
void engb_part_music_open_step();
void engb_part_music_browse_step();
void engb_part_music_confirm_step();
void engb_part_music_leave_step();
int32_t engb_part_music_find_next(int32_t backwards);
int32_t engb_part_music_pick_random();
void engb_part_music_draw();
const char* engb_text_get(int32_t n);

// ---------------------------------------------------------------------------------------------
// The scene replay gallery

constexpr int32_t kGalleryEntries = 16, kGallerySlots = 5, kGalleryLastFirst = 11;

struct GalleryEntry {
    int32_t scene_id;
    int8_t label;
    int8_t picture;
    uint16_t unlock_flag;
    char title[32];
};
static_assert(sizeof(GalleryEntry) == 40);

struct BReplayGallery {
    uint8_t state;   // 0 loading, 1 fade-in, 2 input, 3 leaving
    uint8_t sub_state;
    RefHandle sheet_a, sheet_b;
    int8_t timer;
    int8_t cursor_slot;
    int8_t first_visible;
    int8_t prev_slot, prev_first;
    uint8_t exit_by_cancel;
    int8_t scroll_pos;
    uint8_t unlocked_count;
    uint8_t changed;
    uint8_t entry_bits[kGalleryEntries];   // bit 0 unlocked, bit 1 seen
};
extern BReplayGallery engb_replay_gallery;
// A visit of the gallery or a replay it started is under way (what engb_part_is_set_a reports).
extern uint8_t engb_part_layout_flag;

int32_t engb_part_gallery_scan();
int32_t engb_part_gallery_changed();
void engb_part_gallery_release_sheets();
void engb_part_gallery_end_replay();
void engb_part_gallery_draw();

// ---------------------------------------------------------------------------------------------
// What these screens call on the screens around them (their owners define them)

void engb_part_game_reset();
void engb_part_game_set_end_mode(int32_t mode);
void engb_part_game_start_scene(int32_t program);
void engb_part_menu_set_return(int32_t mode);
void engb_part_collection_set_return(int32_t mode);

// ---------------------------------------------------------------------------------------------
// Game data

struct EngbExtrasData {
    // Extras menu: the built-in entry (the replay gallery's), the colour under the music notice,
    // widget 5's opening and closing blocks (0..128), the sprite colour record P, the numbers' and
    // boxes' colour F, the notices' text colour G, the music notice's line and the replay
    // notice's two lines, and the music the menu plays.
    BExtrasEntry builtin;
    int32_t notice_under[4];
    int32_t widget_open[16], widget_close[16];
    int32_t sprite_colours[16];
    int32_t colour_f[4], colour_g[4];
    const char* notice_music;
    const char* notice_replay[2];
    int16_t menu_music;
    int32_t picture_image;
    // Music room: widget 5's picture, its opening and closing blocks, the sheet's rectangles, each
    // track's music id and its label and list text ids, the info texts, the placeholder, the
    // separator, the text colours A, B and highlight, and the texts by id.
    int32_t music_picture;
    int32_t music_open[16], music_close[16];
    int8_t music_rects[15][4];
    int8_t track_music_ids[kMusicTracks];
    int32_t track_label_ids[kMusicTracks];
    int32_t track_list_ids[kMusicTracks];
    const char* track_info[kMusicTracks];
    const char* music_placeholder;
    const char* music_separator;
    int32_t colour_a[4], colour_b[4], colour_highlight[4];
    // Gallery: its 16 entries, the sheets' names (the background's two, of which the start-up
    // query picks one, and the frames'), the rectangle table (entries 0 and 1 the
    // frames, n + 5 image n), the label texts, the placeholder, the sheet colours and text colour.
    GalleryEntry gallery[kGalleryEntries];
    const char* gallery_sheets[3];
    int32_t gallery_rects[16][4];
    const char* gallery_labels[8];
    const char* gallery_placeholder;
    int32_t gallery_colours[16];
    uint32_t gallery_text_colour;
};
extern const EngbExtrasData engb_extras_embedded;
const EngbExtrasData& engb_extras_data();
void engb_extras_data_set(const EngbExtrasData* data);   // null: the embedded record

// The pad and sound calls of these screens; tests hand in their own table.
struct EngbExtrasIo {
    int32_t (*button)(int32_t n);   // 0 up, 1 repeat pulse, 2 fresh press
    void (*effect)(int32_t n);      // interface sounds by number: 1, 2, 4, 5, 10, 30
    void (*bgm_play)(int32_t g, int16_t id, int16_t volume, int32_t loop);
    void (*bgm_prepare)(int32_t g, int16_t id, int32_t start_ms);
    void (*bgm_stop)(int32_t g);
    bool (*bgm_is_playing)(int32_t g);
    bool (*aux_ready)();
    int32_t (*active_group)();
    void (*group_stop)(int32_t g);
};
void engb_extras_io_set(const EngbExtrasIo* io);   // null: the game's pad and sound table
const EngbExtrasIo& engb_extras_io();
