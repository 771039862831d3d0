// The static records of Engine B's parts that its core resets, steps and draws: the widget table,
// the layer set, the effect panels, the object store, the sprite list, the framed boxes and the
// chart view. Tweens are {from, to, step, total}. Main thread only.
#pragma once

#include <cstdint>

#include "game/effects/fx.h"
#include "game/foundation/handles.h"

// ---------------------------------------------------------------------------------------------
// Widgets

struct BWidgetImageSlot {
    uint16_t state;   // 1: the file is loaded, its texture still to be made
    void* data;
    uint32_t size;
    RefHandle texture;
};

struct BWidget {
    uint16_t image, pending_image;
    int32_t x, y, from_x, from_y, to_x, to_y;
    int16_t move_step, move_total;
    int32_t colour[16], from_colour[16], to_colour[16];
    int16_t colour_step, colour_total;
    uint8_t size_set, source_set;
    int32_t w, h, from_w, from_h, to_w, to_h;
    int16_t size_step, size_total;
    int32_t src[4], from_src[4], to_src[4];
    int16_t src_step, src_total;
};

constexpr int kEngbWidgets = 6;

struct BWidgetTable {
    int32_t backdrop[16];   // the backdrop uses the first corner
    int32_t depth[kEngbWidgets];
    BWidgetImageSlot slots[kEngbWidgets];
    int32_t offset_x, offset_y;
    BWidget widgets[kEngbWidgets];
    int32_t backup_flag;    // kept apart from what a clear zeroes
    int32_t backup[5][16];
};

// ---------------------------------------------------------------------------------------------
// Layers

struct BLayerImage {
    void* data;
    uint32_t size;
    int32_t ticket;
    RefHandle texture;
    int16_t state;   // 1: data loaded, texture not built
    int16_t image;   // -1: free
};

struct BLayerSlot {
    uint8_t state;   // 0 choose and load, 1 wait, 2 build, 3 ready
    int16_t image;
    int8_t entry;    // negative: none
    uint8_t pass;    // 0 or 1 is drawn
    uint8_t follows_offset;
    int32_t x, y, z, from_x, from_y, from_z, to_x, to_y, to_z;
    uint16_t move_total, move_step;
    int32_t w, h, from_w, from_h, to_w, to_h;
    uint16_t size_total, size_step;
    int32_t src[4], from_src[4], to_src[4];
    uint16_t src_total, src_step;
    int32_t colour[16], from_colour[16], to_colour[16];
    uint16_t colour_total, colour_step;
};

constexpr int kEngbLayers = 10;

struct BLayerSet {
    BLayerImage images[kEngbLayers];
    BLayerSlot slots[kEngbLayers];
    int16_t hidden;   // non-zero: no slot is drawn
    int16_t offset_x, offset_y;
    // The shared offset and its tween.
    int16_t shared_x, shared_from_x, shared_to_x, shared_y, shared_from_y, shared_to_y, shared_step, shared_total;
};

// ---------------------------------------------------------------------------------------------
// Effect panels

struct BPanel {
    int16_t effect, entry;   // -1 after a reset
    int16_t active;
    FxHandle fx;
    float x, y, z, from_x, from_y, from_z, to_x, to_y, to_z;
    int32_t move_total, move_step;
    int32_t base_z;
    int32_t colour[4], from_colour[4], to_colour[4];
    int32_t colour_total, colour_step;
    float scale[3], from_scale[3], to_scale[3];
    int32_t scale_total, scale_step;
    uint8_t mode, default_mode;
    uint8_t release_after_fade;
};

constexpr int kEngbPanelsA = 2, kEngbPanelsB = 5, kEngbOneShots = 6;

struct BPanelTable {
    BPanel a[kEngbPanelsA];
    FxHandle one_shots[kEngbOneShots];
    int32_t one_shot_index;
    BPanel b[kEngbPanelsB];
    int32_t offset_x, offset_y;
};

// ---------------------------------------------------------------------------------------------
// Objects and the sprite list

struct BObjectRecord {
    uint8_t state;   // 4: has a picture and is drawn
    int16_t image;
    uint8_t pass;    // 255: never drawn
    uint8_t link;
    int32_t x, y, z, from_x, from_y, from_z, to_x, to_y, to_z;
    uint16_t move_total, move_step;
    int32_t w, h, from_w, from_h, to_w, to_h;
    uint16_t size_total, size_step;
    int32_t src[4], from_src[4], to_src[4];
    uint16_t src_total, src_step;
    int32_t colour[16], from_colour[16], to_colour[16];
    uint16_t colour_total, colour_step;
    uint8_t scale_flag;
};

constexpr int kEngbObjects = 192;

struct BObjectImage {
    void* data;
    RefHandle texture;
};

struct BObjectStore {
    BObjectImage images[kEngbObjects];
    BObjectRecord objects[kEngbObjects];
    int16_t bank;   // 0: indexes 0..127 are drawn, otherwise 128..191
    int16_t offset_x, offset_y;
    int16_t link_x, link_from_x, link_to_x, link_y, link_from_y, link_to_y, link_step, link_total;
};

struct BSpriteCommand {
    RefHandle texture;
    int32_t x, y, z, w, h;
    int32_t src[4];
    int32_t colour[16];
    uint8_t tag, variant, pass, scale_flag;
};

constexpr int kEngbSpriteCommands = 1024;

struct BSpriteList {
    BSpriteCommand entries[kEngbSpriteCommands];
    int32_t count;
};

// ---------------------------------------------------------------------------------------------
// Framed boxes

struct BBoxRecord {
    uint8_t state;   // 1: shown
    int16_t image, pass;
    int16_t w, h, from_w, from_h, to_w, to_h, size_step, size_total;
    int16_t x, y, z, from_x, from_y, from_z, to_x, to_y, to_z, move_step, move_total;
    int32_t colour[4], from_colour[4], to_colour[4];
    int16_t colour_step, colour_total;
};

struct BBoxListEntry {
    int16_t image, pass;
    int16_t w, h, x, y, z;
    int32_t colour[4];
};

constexpr int kEngbBoxRecords = 4, kEngbBoxList = 32;

struct BBoxSet {
    RefHandle fill[3];    // fill picture of image index 0..2
    RefHandle frame[3];   // frame picture of image index 0..2
    BBoxRecord records[kEngbBoxRecords];
    BBoxListEntry list[kEngbBoxList];
    int32_t count;
};

// ---------------------------------------------------------------------------------------------
// Number displays and text labels

struct BNumberSlot {
    int16_t value;
    int16_t x, y, from_x, from_y, to_x, to_y;
    uint16_t z, from_z, to_z;
    int16_t move_step, move_total;
    uint8_t colour[4], from_colour[4], to_colour[4];
    int16_t colour_step, colour_total;
    uint16_t w_percent, h_percent, from_w_percent, from_h_percent, to_w_percent, to_h_percent;
    int16_t size_step, size_total;
};

constexpr int kEngbNumbers = 16, kEngbLabels = 16;

struct BNumberTable {
    uint32_t header;
    BNumberSlot slots[kEngbNumbers];
};

struct BLabelSlot {
    char text[32];
    uint8_t colour[4], from_colour[4], to_colour[4];
    int16_t colour_total, colour_step;
    int16_t x, y, z, from_x, from_y, from_z, to_x, to_y, to_z;
    int16_t move_total, move_step;
    uint8_t spare;   // kept from the text command, read by nothing
    uint8_t style;
    int8_t size_step;
};

struct BLabelTable {
    BLabelSlot slots[kEngbLabels];
    int32_t offset_x, offset_y;
    uint32_t flags;   // bit 0: every label hidden
};

// ---------------------------------------------------------------------------------------------
// The chart view

struct BChartNode {
    int16_t id, z;
    int32_t x, y, w, h;
    int32_t src[4];
    int16_t flag_id;
    uint16_t first_count, second_count;
    int16_t rule, image, spare;
    uint32_t conditions[70];
    int32_t highlight, highlight_from, highlight_to;
    uint16_t highlight_frames, highlight_step;
    int16_t visible, on_screen;
};

constexpr int kEngbChartNodes = 1024;

struct BChartView {
    uint8_t header[20];
    uint8_t state, mode;
    int32_t loaded;
    void* buffer;
    int32_t image_ids[16];   // int16 ids in four-byte steps
    int16_t file_id, file_open;
    int32_t origin, second_origin, height_extent, width_extent;
    int32_t zoom;
    int16_t cursor_x, cursor_y, reserved;
    BChartNode nodes[kEngbChartNodes];
    RefHandle texture;
    int32_t scroll_x, scroll_y, cleared[2];
    int32_t zoom_from, zoom_to;
    int16_t zoom_step, zoom_frames;
    int16_t last_draw;
    int32_t fade, fade_from, fade_to;
    int16_t fade_frames, fade_step;
};

extern BWidgetTable engb_widget_table;
extern BLayerSet engb_layer_set;
extern BPanelTable engb_panel_table;
extern BObjectStore engb_object_store;
extern BSpriteList engb_sprite_list;
extern BBoxSet engb_box_set;
extern BChartView engb_chart_view;
extern BNumberTable engb_number_table;
extern BLabelTable engb_label_table;
