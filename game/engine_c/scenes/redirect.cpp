#include "game/engine_c/scenes/save.h"
#include "platform_modules/plt.h"

int32_t cscene_redirect_target;

void cscene_redirect_set_target(int32_t v) { cscene_redirect_target = v; }

// Hands over on the first frame only; a refused request leaves the scene current and idle.
void cscene_redirect_step(int32_t started) {
    if (started) return;
    int32_t id = 1;
    if (cscene_redirect_target == 7) {
        engc_set_word_a(1);
        engc_set_word_b(3);
        id = 7;
    } else if (cscene_redirect_target == 2) {
        id = 2;
    }
    plt_log("engc: redirect to scene %d", (int)id);
    engc_request_handler(id);
}
