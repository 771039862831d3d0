// Engine C's chart data reader: the block is checked, and a block the check accepts is used in
// place the way the chart scene uses it: every page loaded, every record looked up by position and
// by key, labels and objects hit-tested over a grid at two zooms, and the handler run through each
// of its modes with pad bits taken from the input. The block is an exact-size C heap copy, which the
// game heaps' free ignores, so that any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/chart.h"
#include "game/pad/gsys_input.h"
#include "tests/fuzz/engc_fuzz.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

using engc_fuzz::rd32;

bool setup() {
    engc_fuzz::setup();
    static EngcLoadOps ops = *engc_load_default_ops();
    ops.file_size = [](const char*) { return 0; };
    engc_load_ops_set(&ops);
    cscene_chart_ops_set(&engc_fuzz::kQuietChartOps);
    return true;
}

void use_page(const CChartPage* p, const uint8_t* data, size_t size) {
    for (int32_t i = -1; i <= 256; i++) {
        if (const CChartObject* o = cscene_chart_object_at(p, i)) {
            (void)cscene_chart_flags_allow(cscene_chart_object_flags(o), o->require, o->forbid);
            (void)cscene_chart_find_caption(p, o->caption);
        }
        if (const CChartLabel* l = cscene_chart_label_at(p, i)) {
            (void)cscene_chart_flags_allow(cscene_chart_label_flags(l), l->require, l->forbid);
            if (const CChartMenu* m = cscene_find_entry_by_key(p, l->menu))
                for (int32_t j = 0; j < cscene_chart_menu_count(m); j++) (void)m->items[j].flag;
        }
        if (const CChartText* t = cscene_chart_text_at(p, i)) (void)t->lines;
        if (const CChartCaption* c = cscene_chart_caption_at(p, i))
            for (int32_t k = 0; k < c->pairs; k++) (void)cscene_chart_find_text(p, cscene_read_u16le((const uint8_t*)c + 6 + 4 * k));
        cscene_chart_set_choice_by_key(i, i);
        (void)cscene_chart_get_choice_by_key(i);
    }
    for (float zoom : {0.0f, 45.0f}) {
        cscene_chart.v.zoom = zoom;
        for (int32_t y = -8; y < 300; y += 23)
            for (int32_t x = -8; x < 500; x += 19) {
                const int32_t l = cscene_chart_hit_label(x, y);
                FUZZ_CHECK(l >= -1 && l < p->counts[kChartLabels]);
                const int32_t o = cscene_chart_hit_object(x, y);
                FUZZ_CHECK(o >= -1 && o < p->counts[kChartObjects]);
            }
    }
    cscene_chart_prune_choices();
    PadRecord& pad = gsys_pad_records[0];
    for (uint8_t minor = 0; minor < 6; minor++) {
        cscene_chart.v.major_step = 1, cscene_chart.v.minor_step = minor;
        for (int f = 0; f < 4; f++) {
            const size_t at = (minor * 4 + f) * 4 % (size >= 4 ? size - 3 : 1);
            pad.pressed = pad.held = pad.repeat = size >= 4 ? rd32(data + at) : 0;
            pad.sticks[0].x = (int16_t)(pad.pressed >> 8);
            cscene_chart_step(f == 0);
        }
    }
    pad = {};
    cscene_chart.v.major_step = 2, cscene_chart.v.minor_step = 0;
    for (int f = 0; f < 8; f++) cscene_chart_step(1);
    cscene_chart_hide_objects();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size > (1u << 20)) return 0;
    uint8_t* block = fuzz_copy(data, size);
    const bool good = cscene_chart_data_problem(block, size) == nullptr;
    cscene_chart_reset();
    cscene_chart_load_data(0, block, size);
    FUZZ_CHECK((cscene_chart.d.data != nullptr) == good);
    if (good) {
        cscene_chart_use_directory();
        const int32_t n = (int32_t)rd32(block);
        for (int32_t k = 0; k < n && k < 16; k++) {
            const CChartPage* p = cscene_chart_page_at(k);
            FUZZ_CHECK(p != nullptr);
            cscene_chart_load_page((int32_t)rd32(block + 4 + 8 * k));
            FUZZ_CHECK(cscene_chart.d.page != nullptr);
            cscene_chart.d.page = p;
            use_page(p, data, size);
        }
    }
    cscene_chart_unload();
    free(block);
    return 0;
}
