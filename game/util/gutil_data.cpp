#include "game/util/gutil_data.h"

#include "game/foundation/game_data.h"
#include "game/util/overlay_request.h"

namespace {

const char* const kOverlayTexts[] = {"help", "options", "records"};
const OverlayEntry kOverlayEntries[] = {{kOverlayTexts[0], 0, {}}, {kOverlayTexts[1], 1, {}}, {kOverlayTexts[2], 0, {}}};

}  // namespace

const GutilData gutil_embedded_data = {
    "fxnone",
    {"sound/bgm0/%s.snd", "sound/bgm1/%s.snd", "sound/bgm2/%s.snd", "sound/bgm3/%s.snd"},
    {"sound/se0/%s.snd", "sound/se1/%s.snd", "sound/se2/%s.snd", "sound/se3/%s.snd"},
    "menu%02d.tex",
    kOverlayEntries,
    sizeof kOverlayEntries / sizeof kOverlayEntries[0],
    0xFF000000u,
    "frame_tall",
    "loading.dds",
    "pic%04d.tex",
};

const GutilData& gutil_data() {
    const GutilData* d = game_data().gutil;
    return d ? *d : gutil_embedded_data;
}
