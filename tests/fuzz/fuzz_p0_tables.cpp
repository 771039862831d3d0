// Program 0's text table and font files: the first byte picks the file (0 the text table, 1 a
// glyph map, 2 face data, 3 a bearing table), the second the font, the rest is the file. A file the
// checks accept is installed and used: every entry looked up and copied into small buffers, its
// texts measured, queued and laid out through the font table. The files are exact-size C heap
// copies, which the game heaps' free ignores, so that any read past them is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/app/flow.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/program0/program0.h"
#include "game/program0/screens/text_queue.h"
#include "game/program0/screens/text_table.h"
#include "game/util/font_table.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

uint16_t g_sjis[kSjisRows * kSjisColumns];

// Small game heaps for the text conversion's buffers.
bool setup() {
    constexpr uint64_t kHeap = 1 << 20;
    static const GameData data = {kHeap, kHeap, 1024, {}, g_sjis};
    game_data_install(&data);
    void* b = nullptr;
    if (posix_memalign(&b, 4096, 2 * kHeap)) abort();
    gmem_heaps_init((uint64_t)(uintptr_t)b, (uint64_t)(uintptr_t)b + kHeap, data.heap_threshold);
    gutil_text_draw_set([](int32_t, int32_t, int32_t, uint32_t, const char*, int32_t, float) {});
    return true;
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

// A font of our own for the files the input does not give: ASCII and the fallback mapped.
std::vector<uint8_t> base_file(int kind, int font) {
    std::vector<uint8_t> f;
    if (kind == 1) {
        f.assign(2 + 2 * 300, 0xFF);
        put16(f, 0, 300);
        for (int i = 0; i < 95; i++) put16(f, 2 + 2 * i, (uint16_t)i);
        put16(f, 2 + 2 * 187, 95);
    } else if (kind == 2) {
        f.assign(font == 0 ? 16 + 1024 : 4, 0x40);
        f[0] = 12, f[1] = f[2] = f[3] = 0;
    } else {
        f.assign(2 + 2 * 96, 1);
        put16(f, 0, 96);
    }
    return f;
}

// Every character of the text through the metrics, then the queue and the late hook's drawing.
void use_text(const char* text) {
    for (int font = 0; font < 3; font++) {
        (void)scr_text_width(text, 120, font);
        (void)mode_text_width(text, -3, font);
    }
    for (const uint8_t* p = (const uint8_t*)text; *p; p++) {
        const uint16_t code = (uint16_t)(p[0] | p[1] << 8);
        (void)mode_char_width(code, 2, 1);
        (void)mode_char_left_bearing(code, 2, 2);
        (void)mode_char_right_bearing(code, 2, 0);
    }
    flow_text_queue_clear();
    mode_text_draw_ex(10, 20, 100, text, 3, 1, nullptr, 0, 0, 0);
    mode_text_draw_lines(10, 40, 100, text, 1, 0, 2);
    for (int layer = 0; layer < 3; layer++) flow_text_layer_draw(layer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 2 || size > (1u << 20)) return 0;
    const int kind = data[0] & 3, font = data[1] % 3;
    uint8_t* file = fuzz_copy(data + 2, size - 2);
    const size_t n = size - 2;

    if (kind == 0) {
        const bool good = scr_text_table_problem(file, n) == nullptr;
        FUZZ_CHECK(scr_text_table_set(file, (uint32_t)n) == good);
        if (good) {
            uint8_t* fonts[3][3];
            for (int f = 0; f < 3; f++) {
                std::vector<uint8_t> parts[3] = {base_file(1, f), base_file(2, f), base_file(3, f)};
                for (int k = 0; k < 3; k++) fonts[f][k] = fuzz_copy(parts[k].data(), parts[k].size());
                FUZZ_CHECK(scr_font_register(f, fonts[f][0], (uint32_t)parts[0].size(), fonts[f][1],
                                             (uint32_t)parts[1].size(), fonts[f][2], (uint32_t)parts[2].size()));
            }
            int32_t count;
            memcpy(&count, file, 4);
            for (int32_t i = 0; i <= count && i < 64; i++) {
                uint16_t id = 0;
                if (i < count) memcpy(&id, file + 4 + 28 * (size_t)i, 2);
                char big[64], small[3];
                for (auto copy : {scr_text_copy_by_id, scr_text_copy2_by_id, scr_text_copy3_by_id}) {
                    memset(big, 0, sizeof big);
                    copy(id, big, sizeof big);
                    FUZZ_CHECK(strnlen(big, sizeof big) < sizeof big);
                    memset(small, 0, sizeof small);
                    copy(id, small, sizeof small);
                    FUZZ_CHECK(strnlen(small, sizeof small) <= 2);
                    use_text(big);
                }
                (void)scr_text_entry_byte24(id);
                (void)scr_text_entry_byte25(id);
            }
            scr_font_table_release();
            for (auto& f : fonts)
                for (uint8_t* p : f) free(p);
        }
        scr_text_table_release();
        free(file);
        return 0;
    }

    // One of the three files of a font from the input, the two others ours.
    std::vector<uint8_t> parts[3] = {base_file(1, font), base_file(2, font), base_file(3, font)};
    uint8_t* blocks[3];
    uint32_t sizes[3];
    for (int k = 0; k < 3; k++) {
        blocks[k] = k == kind - 1 ? file : fuzz_copy(parts[k].data(), parts[k].size());
        sizes[k] = k == kind - 1 ? (uint32_t)n : (uint32_t)parts[k].size();
    }
    const char* why = kind == 1 ? scr_font_map_problem(file, n)
                      : kind == 2 ? scr_font_face_problem(font, file, n)
                                  : scr_font_bearings_problem(file, n);
    FUZZ_CHECK(scr_font_register(font, blocks[0], sizes[0], blocks[1], sizes[1], blocks[2], sizes[2]) == !why);
    if (!why) {
        // Characters of every kind: ASCII, Shift-JIS pairs, the special codes, the fallback.
        static const char kText[] = "Ab \x81\x40\x87\x6e\x81\x9c\x82\x60\xe0\x40\xfc\xfc>\x05z ";
        use_text(kText);
        use_text(std::string((const char*)file, n < 80 ? n : 80).c_str());
    }
    scr_font_table_release();
    for (uint8_t* p : blocks) free(p);
    return 0;
}
