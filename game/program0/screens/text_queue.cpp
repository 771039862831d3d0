/*
 * Fills the frame's text queue, checks and installs the fonts' files, and measures texts and
 * characters through the shared font table. Queued texts and measurements both scale the requested
 * size by the font's own percentage, so a measured width belongs to the size that is queued. A
 * font number is checked before it indexes that percentage table. Fonts have to be registered
 * before their glyphs can be measured, and the queue's guard bytes are zeroed by the reset, not by
 * the push.
 */
#include "game/program0/screens/text_queue.h"

#include <cstring>
#include <initializer_list>

#include "game/foundation/heaps.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/textures/glyph_trace.h"
#include "game/util/font_table.h"
#include "platform_modules/plt.h"

TextQueue scr_text_queue;

namespace {

constexpr uint32_t kMaxCell = 1024;
// 16 bytes before the ramps, then 16 styles of 16 four-byte colours: 1,040 bytes in total.
constexpr size_t kRampBytes = 16 + 16 * 16 * 4;

// Reads byte by byte, so the address needs no alignment and the value is little-endian on any
// machine.
uint32_t rd16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

// A caller's font outside the font table is refused, and said so a bounded number of times.
bool font_known(int32_t font, const char* what) {
    if (font >= 0 && font < kP0Fonts) return true;
    // One counter serves all fonts and callers, so after eight messages in total further refusals
    // are silent.
    static int logged;
    if (logged < 8) {
        logged++;
        plt_log("p0: %s for font %d refused (the fonts are 0..2)", what, (int)font);
    }
    return false;
}

// The size percent scaled by the font's own percentage, as the glyph metrics take it.
uint16_t font_pct(int32_t size_pct, int32_t font) {
    // The index is not checked here, so callers go through font_known first. The product is formed
    // in 64 bits so that it cannot overflow, and the division drops the fraction: 110 percent in a
    // font set to 85 gives 93.
    return (uint16_t)(int32_t)((int64_t)size_pct * p0_data().font_size_percent[font] / 100);
}

}  // namespace

bool scr_text_queue_push(const char* text, const TextDrawArgs* cmd) {
    if (scr_text_queue.count >= kTextQueueMax) return false;
    // Two bits can also hold 3, which is past the last font, so the value is checked before it is
    // used as an index and before the slot is touched.
    const int32_t font = (int32_t)(cmd->control >> 21 & 3);
    if (!font_known(font, "a text")) return false;
    TextDrawCommand& e = scr_text_queue.commands[scr_text_queue.count];
    if (glyph_trace_on()) glyph_trace_keep(&scr_text_queue, scr_text_queue.count);
    e.x = cmd->x;
    e.y = cmd->y;
    e.z = cmd->z;
    memcpy(e.colour, cmd->colour, 4);
    const uint32_t size = (uint32_t)(int32_t)((int64_t)(cmd->control & 0xFFFF) * p0_data().font_size_percent[font] / 100);
    // Bits 16-24 (style, pitch, font, layer) come from the caller, the size is replaced by the
    // scaled one, and bits 25-31 keep what the slot held before.
    e.control = (e.control & 0xFE000000u) | (cmd->control & 0x01FF0000u) | (size & 0xFFFF);
    // Copies up to and including the zero. A text of 64 bytes or more fills the field without one
    // and ends at the guard bytes; the rest is cut.
    for (size_t i = 0; i < sizeof e.text; i++)
        if ((e.text[i] = text[i]) == 0) break;
    scr_text_queue.count++;
    return true;
}

// Leaves the queue's count and commands as they are, apart from the guards that end a 64-byte
// text.
void scr_text_system_reset() {
    gutil_font_table_free_all(&gutil_main_font_table);
    for (TextDrawCommand& c : scr_text_queue.commands) c.guard[0] = c.guard[1] = 0;
}

const char* scr_font_map_problem(const uint8_t* p, size_t size) {
    if (!p || size < 2) return "shorter than its count";
    // 100 glyphs need 2 + 200 = 202 bytes; a longer file passes, and so does a count of 0.
    if (2 + 2 * (size_t)rd16(p) > size) return "its glyphs run past the end of the file";
    return nullptr;
}

const char* scr_font_face_problem(int32_t font, const uint8_t* p, size_t size) {
    if (!p || size < 4) return "shorter than its cell size";
    const uint32_t cell = (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
    if (cell == 0 || cell > kMaxCell) return "a cell size outside 1..1024";
    // Font 0 alone must carry the ramps; for the others the four bytes of the cell size are
    // enough.
    if (font == 0 && size < kRampBytes) return "shorter than the styles' colour ramps";
    return nullptr;
}

const char* scr_font_bearings_problem(const uint8_t* p, size_t size) {
    if (!p || size < 2) return "shorter than its count";
    if (2 + 2 * (size_t)rd16(p) > size) return "its bearings run past the end of the file";
    return nullptr;
}

// Takes over the three blocks whatever the result: they go into the font table together or are
// freed together. Nothing is installed until every check has passed, so a refusal cannot leave a
// font with a mix of old and new files.
bool scr_font_register(int32_t font, void* glyph_map, uint32_t map_size, void* face, uint32_t face_size,
                       void* bearings, uint32_t bearings_size) {
    const char* why = nullptr;
    const char* file = nullptr;
    if (!font_known(font, "a font's files")) {
        // An empty reason marks the refusal while file stays null, which skips the second message,
        // as font_known has its own.
        why = "";
    } else if ((why = scr_font_map_problem((const uint8_t*)glyph_map, map_size))) {
        file = "glyph map";
    } else if ((why = scr_font_face_problem(font, (const uint8_t*)face, face_size))) {
        file = "face data";
    } else if ((why = scr_font_bearings_problem((const uint8_t*)bearings, bearings_size))) {
        file = "bearing table";
    }
    if (why) {
        if (file) plt_log("p0: font %d's %s is refused: %s; the font keeps its files", (int)font, file, why);
        for (void* b : {glyph_map, face, bearings}) gmem_free(b);
        return false;
    }
    FontTable* t = &gutil_main_font_table;
    gutil_font_set_glyph_map(t, font, glyph_map);
    gutil_font_set_data(t, font, face);
    gutil_font_set_bearings(t, font, bearings);
    return true;
}

void scr_font_table_release() { gutil_font_table_release(&gutil_main_font_table); }

// At most 32 characters; a text ending inside a unit ends there.
int32_t scr_text_width(const char* text, int32_t size_pct, int32_t font) {
    if (!font_known(font, "a text width")) return 0;
    const uint16_t p = font_pct(size_pct, font);
    // The zeroed bytes past the 64 copied ones end the text, and complete the last pair when the
    // text has an odd length.
    uint8_t u[64 + 2] = {};
    memcpy(u, text, strnlen(text, 64));
    const FontTable* t = &gutil_main_font_table;
    int32_t w = 0;
    for (size_t i = 0; i < 64 && u[i]; i += 2) {
        const uint16_t code = (uint16_t)(u[i] | u[i + 1] << 8);
        // A character counts its cell without the blank margins: a cell of 24 with bearings 3 and
        // 5 adds 16.
        w += gutil_glyph_cell_width(t, code, p, (uint16_t)font) - gutil_glyph_left_bearing(t, code, p, font) -
             gutil_glyph_right_bearing(t, code, p, font);
    }
    return w;
}

int32_t scr_char_cell_width(uint16_t code, int32_t size_pct, int32_t font) {
    if (!font_known(font, "a character width")) return 0;
    return gutil_glyph_cell_width(&gutil_main_font_table, code, font_pct(size_pct, font), (uint16_t)font);
}

// Differs from scr_char_cell_width in the metric function it calls; both apply the font's
// percentage and give 0 for an unknown font.
int32_t scr_char_width(uint16_t code, int32_t size_pct, int32_t font) {
    if (!font_known(font, "a character width")) return 0;
    return gutil_glyph_cell_width_b(&gutil_main_font_table, code, font_pct(size_pct, font), (uint16_t)font, 0, 0);
}

int32_t scr_char_left_bearing(uint16_t code, int32_t size_pct, int32_t font) {
    if (!font_known(font, "a bearing")) return 0;
    return gutil_glyph_left_bearing(&gutil_main_font_table, code, font_pct(size_pct, font), font);
}

int32_t scr_char_right_bearing(uint16_t code, int32_t size_pct, int32_t font) {
    if (!font_known(font, "a bearing")) return 0;
    return gutil_glyph_right_bearing(&gutil_main_font_table, code, font_pct(size_pct, font), font);
}
