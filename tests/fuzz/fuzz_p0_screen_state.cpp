// Program 0's screen state as the save image brings it back: the sprite table's block (its latches
// and records), the four frame records, both tween blocks and the screen fade, each from its slice of
// the input (zero-padded), then a few frames of the table's update and the late hook's drawing, with
// every sprite image a small texture of ours and the draws going nowhere.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/program0/program0.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/sprites.h"
#include "game/program0/screens/tweens.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"
#include "platform_modules/plt.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/p0_fuzz.h"

namespace {

constexpr uint64_t kHeap = 16ull << 20;

bool setup() {
    p0_fuzz::screens(kHeap);
    return true;
}

// The next n bytes of the input, zero-padded.
const uint8_t* slice(const uint8_t*& p, size_t& left, size_t n, uint8_t* buffer) {
    memset(buffer, 0, n);
    const size_t k = left < n ? left : n;
    memcpy(buffer, p, k);
    p += k;
    left -= k;
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size > (1u << 17)) return 0;
    static uint8_t sprites[sizeof(SpriteBlock)], frames[sizeof mode_frame_records], numbers[sizeof(NumberTweenBlock)],
        texts[sizeof(TextTweenBlock)], fade[sizeof(ScreenFade)];
    const uint8_t* p = data;
    size_t left = size;
    slice(p, left, sizeof sprites, sprites);
    slice(p, left, sizeof frames, frames);
    slice(p, left, sizeof numbers, numbers);
    slice(p, left, sizeof texts, texts);
    slice(p, left, sizeof fade, fade);
    // A saved fade never holds a shake.
    memset(fade + offsetof(ScreenFade, shake), 0, 8);

    mode_sprite_images_release();
    mode_sprite_latches_restore(sprites);
    for (int f = 0; f < 3; f++) mode_sprite_frame_update();
    mode_sprite_table_restore(sprites);
    mode_frame_restore(frames);
    scr_tween56_load(numbers);
    scr_tween74_load(texts);
    scr_fade_load(fade);
    mode_boot_done = 1;
    mode_word = 900;   // the mode machine rests: only its bookkeeping runs
    for (int f = 0; f < 3; f++) {
        flow_frame_hook();
        gutil_task_run(0, 128);
        flow_late_hook();
    }
    FUZZ_CHECK(mode_sprite_queue.count <= kSpriteQueueMax);
    FUZZ_CHECK(mode_queued_rects.count <= kQueuedRectsMax);
    FUZZ_CHECK(scr_text_queue.count <= kTextQueueMax);
    scr_reset_all();
    FUZZ_CHECK(!scr_fade_b_busy() && scr_fades.shake == 0);
    return 0;
}
