// Program 0's script interpreter on arbitrary program images: the first two bytes of the input
// pick the context flags' low bits and the button pattern, the rest is the image. Every entry of
// its table (the first ten) starts in a context of its own, and the contexts run sixty frames
// with the buttons handed to context 0, context 0's page drawn, the log view opened halfway and a
// snapshot restored at the end; with both top bits of the first byte the run is a fast skipping run
// whose restore records are replayed afterwards. The image is an exact-size C heap copy, so that any read past it
// is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/program0/message_page.h"
#include "game/program0/script.h"
#include "game/program0/screens/text_queue.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "game/util/scaled_draw.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr uint64_t kHeap = 1 << 20;
uint16_t g_sjis[kSjisRows * kSjisColumns];
GameSettingsBlock g_settings;
SystemFlagBank g_system;
GameFlagBank g_game;
const uint32_t g_group_sizes[99] = {};

bool setup() {
    static const GameData data = {kHeap, kHeap, 1024, {}, g_sjis};
    game_data_install(&data);
    void* b = nullptr;
    if (posix_memalign(&b, 4096, 2 * kHeap)) abort();
    gmem_heaps_init((uint64_t)(uintptr_t)b, (uint64_t)(uintptr_t)b + kHeap, data.heap_threshold);
    gutil_sprite_ops_set(&fuzz_game::kSpritesNowhere);
    scr_virtual_screen_set(1);
    app_settings_block = &g_settings;
    app_banks.system = &g_system;
    app_banks.game = &g_game;
    app_banks.pair_group_sizes = g_group_sizes;
    return true;
}

uint32_t word(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 2 || size > (1u << 16)) return 0;
    const uint8_t flags = data[0], pattern = data[1];
    uint8_t* image = (uint8_t*)malloc(size - 2 ? size - 2 : 1);
    memcpy(image, data + 2, size - 2);
    mscr_system_boot_reset();
    gutil_slots_init();
    mode_sprite_images_release();
    mode_sprite_table_reset();
    mscr_system.program = image;
    mscr_system.program_size = (uint32_t)(size - 2);
    mscr_set_skip_flag(flags >> 7);
    mscr_set_skip_flag2((flags & 0xC0) == 0xC0);
    mscr_restore_clear();
    g_settings.body[166] = flags >> 6 & 1;   // byte 183: skip unread text
    if (size - 2 >= 8) {
        const int32_t count = (int32_t)word(image + 4);
        for (int32_t i = 0; i < count && i < kMscrContexts && 16 + 8 * (uint64_t)i <= size - 2; i++) {
            mscr_start(i, word(image + 8 + 8 * i), 0);
            mscr_context(i)->flags |= (uint64_t)(flags & 0x3F) << 16;   // read before, no hurry, revealed...
        }
    }
    for (int f = 0; f < 60; f++) {
        int32_t buttons[16] = {};
        for (int b = 0; b < 16; b++) buttons[b] = (pattern >> (b & 7) & 1) && ((f + b) % 3 == 0) ? 2 : 0;
        mscr_set_buttons(0, buttons);
        scr_text_queue.count = 0;
        mscr_step_all();
        mscr_draw_context0();
        if (f == 30) mscr_open_log_view();
        FUZZ_CHECK(mscr_page.glyph_count >= 0 && mscr_page.glyph_count <= kPageGlyphs);
        FUZZ_CHECK(mscr_page.ruby_count <= kPageRubies);
    }
    for (int i = 0; i < 64 && mscr_restore_replay(); i++) {
    }
    mscr_set_skip_flag2(0);
    std::vector<uint8_t> snapshot(mscr_snapshot_size());
    mscr_snapshot(snapshot.data());
    mscr_restore(snapshot.data());
    for (int f = 0; f < 3; f++) mscr_step_all();
    mscr_system.program = nullptr;
    mscr_system.program_size = 0;
    mscr_system_boot_reset();
    free(image);
    return 0;
}
