// Weak default bodies of the renderer's effect hooks: until the effects are built in, effect
// records are kept and answered but not processed (a mix's buffers pass through unchanged).
#include "runtime/audio/audren.h"
#include "runtime/core/rt.h"

#define WEAK __attribute__((weak))

WEAK int audio_mixer_effects_open(AudioRenderer*) { return 1; }

WEAK void audio_mixer_effects_close(AudioRenderer*) {}

WEAK void audio_mixer_update_effects(AudioRenderer* r) {
    static int logged;
    for (int i = 0; i < r->param.effect_count; i++) {
        const AudrenEffectIn& e = r->effects[i];
        if (e.type && e.enabled && !__atomic_exchange_n(&logged, 1, __ATOMIC_RELAXED)) {
            rt_log("audio: effects are not built in: effect type %u (slot %d) passes its mix through", e.type, i);
            return;
        }
    }
}

WEAK void mix_effects(AudioRenderer*, int) {}

WEAK void audio_mixer_effect_result(AudioRenderer*, uint32_t, uint8_t*, uint32_t) {}
