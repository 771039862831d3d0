// What the game's shared files take from the game module's data: the effect every effect slot
// starts with, each program's path patterns of its music and effect files (one text argument:
// the sound's name), the start-up menu's image names and the overlay's entries and cover colour, the
// texture whose corner-coloured sprites grow by a row, the loading indicator's picture and the
// paged entry viewer's data, the file name of the main game's numbered pictures and the colours its
// screens show and hide pictures with.
// The embedded record holds our own values.
#pragma once

#include <cstdint>

struct OverlayEntry;
struct PageViewData;

struct GutilData {
    const char* default_effect;       // at most 8 characters
    const char* music_path[4];        // by program
    const char* effect_path[4];
    const char* menu_image_format;    // one integer argument: the image number 0..15
    const OverlayEntry* overlay_entries;   // the overlay's open arguments by index
    uint32_t overlay_entry_count;
    uint32_t overlay_cover_colour;    // packed, alpha in the high byte
    const char* quad_tall_texture;    // corner-coloured sprites of this texture grow by a row
    const char* loading_texture_name; // the loading indicator's picture in file group 2
    const PageViewData* pageview;     // the paged entry viewer's texts, pictures and pages 8 and 9
    const char* picture_format;       // one integer argument: the main game's picture number
    // The colours the main game's screens show a picture or sprite at, and hide a picture slot with:
    // four corners of r, g, b, a on the 0..128 scale.
    int32_t colours_shown[16];
    int32_t colours_hidden[16];
};

extern const GutilData gutil_embedded_data;

// The installed game data's record, or the embedded one.
const GutilData& gutil_data();
