#include "game/util/gutil_data.h"

#include "game/foundation/game_data.h"

const GutilData gutil_embedded_data = {
    "fxnone",
    {"sound/bgm0/%s.snd", "sound/bgm1/%s.snd", "sound/bgm2/%s.snd", "sound/bgm3/%s.snd"},
    {"sound/se0/%s.snd", "sound/se1/%s.snd", "sound/se2/%s.snd", "sound/se3/%s.snd"},
    "menu%02d.tex",
};

const GutilData& gutil_data() {
    const GutilData* d = game_data().gutil;
    return d ? *d : gutil_embedded_data;
}
