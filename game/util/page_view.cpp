// The paged entry viewer: its start-up tables, the task's input and drawing, and message 1202.
#include "game/util/page_view.h"

#include <array>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_c/parts/parts.h"
#include "game/app/sprite_draw.h"
#include "game/pad/gutil_pad.h"
#include "game/util/gutil_data.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

PageViewPage gutil_pageview_pages[kPageViewPages];
PageViewEntry gutil_pageview_built[kPageViewBuiltEntries];

int32_t gutil_return_zero_b() { return 0; }

namespace {

// First entry of pages 0..7 in the built table and in the text blocks.
constexpr auto kFirst = [] {
    std::array<int32_t, 8> first{};
    for (int p = 1; p < 8; p++) first[p] = first[p - 1] + gutil_pageview_counts[p - 1];
    return first;
}();
static_assert(kFirst[7] + gutil_pageview_counts[7] == kPageViewBuiltEntries);

constexpr int32_t kDepth = 4800, kPartMode = 3, kStage = 1, kFullSize = 100;
constexpr int32_t kLabelOption = -2, kTitleOption = 0;
constexpr int32_t kButtonUp = 12, kButtonDown = 14, kButtonOpen = 16, kButtonBack = 17;
constexpr int32_t kSoundMove = 1, kSoundOpen = 2, kSoundBack = 8;

// The builders run before any game data is installed: they read the module's own record.
const PageViewData& built_data() { return *gutil_embedded_data.pageview; }
const PageViewData& data() {
    const PageViewData* d = gutil_data().pageview;
    return d ? *d : built_data();
}

struct Rect {
    int16_t x, y, w, h;
};
struct Texels {
    uint16_t x, y, w, h;
};

// Entry e of page p: its five lines from the page's text block e, a picture (or none) and its
// rectangles.
PageViewEntry& fill(int page, int e, const char* picture = "", Rect dst = {}, Texels src = {}) {
    PageViewEntry& out = gutil_pageview_built[kFirst[page] + e];
    const char* block = built_data().text[kFirst[page] + e];
    for (int l = 0; l < kPageViewLines; l++)
        for (int i = 0; i < kPageViewLineBytes; i++) out.lines[l][i] = block[l * kPageViewLineBytes + i];
    out.picture = picture;
    out.dst_x = dst.x, out.dst_y = dst.y, out.dst_w = dst.w, out.dst_h = dst.h;
    out.src_x = src.x, out.src_y = src.y, out.src_w = src.w, out.src_h = src.h;
    return out;
}

void build_page0() {
    const char* pic = built_data().pictures[0];
    fill(0, 0);
    fill(0, 1);
    fill(0, 2, pic, {253, 120, 160, 91}, {0, 266, 160, 91});
    fill(0, 3, pic, {288, 138, 122, 72}, {160, 268, 122, 72});
    fill(0, 4, pic, {312, 140, 102, 70}, {160, 340, 102, 70});
}
void build_page1() {
    const char* pic = built_data().pictures[2];
    fill(1, 0);
    fill(1, 1, pic, {300, 120, 110, 80}, {0, 0, 110, 80});
    fill(1, 2, pic, {300, 120, 110, 80}, {0, 80, 110, 80});
    fill(1, 3);
}
void build_page2() {
    for (int e = 0; e < 6; e++) fill(2, e);
}
void build_page3() {
    fill(3, 0, built_data().pictures[2], {300, 120, 110, 80}, {110, 0, 110, 80});
    for (int e = 1; e < 5; e++) fill(3, e);
}
void build_page4() {
    for (int e = 0; e < 6; e++) fill(4, e);
}
// Entry 0 introduces the gallery; entries 1..13 show its 64 x 70 cells four to a row.
void build_page5() {
    fill(5, 0);
    for (int e = 1; e < 14; e++) {
        const int cell = e - 1;
        fill(5, e, built_data().pictures[1], {350, 140, 64, 70},
             {(uint16_t)(64 * (cell % 4)), (uint16_t)(280 + 70 * (cell / 4)), 64, 70});
    }
}
void build_page6() {
    for (int e = 0; e < 3; e++) fill(6, e);
}
void build_page7() {
    for (int e = 0; e < 3; e++) fill(7, e);
}

[[maybe_unused]] const bool g_built = [] {
    build_page0();
    build_page1();
    build_page2();
    build_page3();
    build_page4();
    build_page5();
    build_page6();
    build_page7();
    return true;
}();

const PageViewIo kGameIo = {
    [](int32_t b) { return gutil_pad_button_state_rep(b, ncls_return_zero()); },
    [](int32_t effect) { gutil_snd_se_play(0, (int16_t)effect, 128, 128, 0); },
    engc_part_sprite_draw8,
    engc_part_text_draw_plain,
    engc_part_text_draw_mode3,
    engc_part_draw_mark_a,
    engc_part_draw_mark_b,
    engc_part_draw_icon,
    engb_draw_scaled_sprite,
    engc_part_text_draw_mode4,
};
const PageViewIo* g_io = &kGameIo;

PageViewTask* viewer(NclsTask* t) { return (PageViewTask*)t; }
PageViewTask* viewer_of(NclsRootInterface* iface) {
    return ncls_iface_owner<PageViewTask, &PageViewTask::iface>(iface);
}

// The frames left of the viewer's fade out as it leaves (0: not leaving, -1: gone, ending).
constexpr int32_t kLeave = 15;
int32_t g_leaving = 0;
// Opening a page or going back to the list turns the view: the view left fades out over kTurn
// frames, then the view opened fades in over kTurn; no key is taken meanwhile. The viewer opens
// with the second half. The frames left of the turn (0: none).
constexpr int32_t kTurn = 8;
int32_t g_turning = 0;

// The alpha of what the viewer draws now, 0..1.
float shown() {
    if (g_leaving != 0) return g_leaving > 0 ? (float)g_leaving / kLeave : 0.0f;
    if (g_turning > kTurn) return (float)(g_turning - kTurn) / kTurn;
    return g_turning > 0 ? (float)(kTurn - g_turning) / kTurn : 1.0f;
}

// A packed colour word (red in the low byte) as the four bytes the parts read, its alpha faded as
// the viewer leaves or turns.
const uint8_t* bytes(const uint32_t& word) {
    const float a = shown();
    if (a >= 1.0f) return (const uint8_t*)&word;
    static uint8_t ring[4][4];
    static int next = 0;
    uint8_t* c = ring[next++ & 3];
    memcpy(c, &word, 4);
    c[3] = (uint8_t)(c[3] * a + 0.5f);
    return c;
}

// A texture of the registry for this draw; the caller releases it.
RefHandle request(const char* name) {
    const NclsKeyRecord key = {name};
    return ncls_request_by_key(gutil_registry, &key, true);
}

void draw_icon(const RefHandle* prompt, int32_t x, int32_t y, float sy) {
    if (!ncls_ptr_get_b(prompt)) return;
    g_io->sprite(x, y, kDepth, 19, 16, prompt, bytes(data().screen_colour), false, kStage, 4.0f, sy, 24.0f,
                 20.0f);
}

void draw_entry_view(const PageViewTask* v) {
    const PageViewData& d = data();
    const PageViewPage& page = gutil_pageview_pages[v->page];
    const PageViewEntry& e = page.entries[v->entry];
    {
        const ScaledTraceBox box("guide_panel", 50, 50, 380, 172);
        g_io->frame(0, 50, 50, kDepth, 380, 172, bytes(d.screen_colour), kPartMode);
        // The plain draw's white, faded with the view as it turns.
        static const uint32_t kWhite = 0xffffffffu;
        for (int l = 0; l < kPageViewLines; l++) {
            if (shown() < 1.0f && g_io->text_tinted)
                g_io->text_tinted(60, 64 + 25 * l, kDepth, e.lines[l], 0, 0, 0, bytes(kWhite));
            else
                g_io->text_plain(60, 64 + 25 * l, kDepth, e.lines[l], 0, 0);
        }
    }
    if (e.picture[0]) {
        RefHandle pic = request(e.picture);
        if (ncls_ptr_get_b(&pic))
            g_io->sprite(e.dst_x, e.dst_y, kDepth, e.dst_w, e.dst_h, &pic, bytes(d.screen_colour), true,
                         kStage, e.src_x, e.src_y, e.src_w, e.src_h);
        handle_release(&pic);
    }
    if (v->entry > 0) g_io->mark_a(240, 50, kDepth, kFullSize, bytes(d.mark_colour), kPartMode);
    // Both scroll marks in the marks' colour, as the list's cursor: one kind of mark, one colour.
    if (v->entry < page.count - 1) g_io->mark_b(240, 222, kDepth, kFullSize, bytes(d.mark_colour), kPartMode);
    const ScaledTraceBox box("prompt_panel", 374, 234, 56, 20);
    g_io->frame(0, 374, 234, kDepth, 56, 20, bytes(d.screen_colour), kPartMode);
    RefHandle prompt = request(d.prompt_textures[gutil_return_zero_b() == 0 ? 1 : 0]);
    draw_icon(&prompt, 374, 236, 57.0f);
    handle_release(&prompt);
    g_io->text_mode3(398, 228, kDepth, d.label_b, 0, kLabelOption, 0, bytes(d.screen_colour));
}

constexpr int32_t kListX = 134, kListRight = 350;

void draw_list_view(const PageViewTask* v) {
    const PageViewData& d = data();
    {
        // The cursor icon ends at its row's left, 28 units wide, and the window's frame line runs
        // along the 3 units outside the window: the window starts 3 units left of the icon's back
        // (and ends where the titles' rows do), so that the icon stands clear of the line.
        const ScaledTraceBox box("guide_panel", kListX, 10, kListRight - kListX, 252);
        g_io->frame(0, kListX, 10, kDepth, kListRight - kListX, 252, bytes(d.screen_colour), kPartMode);
        // Each page's title is a row, from the cursor icon's right edge to the panel's; the icon
        // stands left of its page's row.
        for (int g = 0; g < kPageViewPages; g++) {
            const ScaledTraceBox row("page_row", 165, (float)(12 + 24 * g), 185, 26);
            g_io->text_mode3(165, 14 + 24 * g, kDepth, gutil_pageview_pages[g].title, 0, kTitleOption, 0,
                             bytes(d.screen_colour));
        }
        const ScaledTraceBox row("page_row", 165, (float)(12 + 24 * v->page), 185, 26);
        g_io->icon(165, 13 + 24 * v->page, kDepth, kFullSize, bytes(d.mark_colour), kPartMode);
    }
    const ScaledTraceBox box("prompt_panel", 360, 242, 116, 20);
    g_io->frame(0, 360, 242, kDepth, 116, 20, bytes(d.screen_colour), kPartMode);
    RefHandle prompt = request(d.prompt_textures[gutil_return_zero_b() == 0 ? 1 : 0]);
    draw_icon(&prompt, 360, 244, 7.0f);
    g_io->text_mode3(384, 236, kDepth, d.label_a, 0, kLabelOption, 0, bytes(d.screen_colour));
    draw_icon(&prompt, 420, 244, 57.0f);
    g_io->text_mode3(444, 236, kDepth, d.label_b, 0, kLabelOption, 0, bytes(d.screen_colour));
    handle_release(&prompt);
}

void destroy_task(NclsTask* t) { gutil_pageview_dtor(viewer(t)); }
void delete_task(NclsTask* t) {
    gutil_pageview_dtor(viewer(t));
    plt_operator_delete(t);
}

const NclsMessageOps kMsg1202Ops = {
    [](NclsMessage* m) { gutil_msg1202_dtor((PageViewMsg1202*)m); },
    [](NclsMessage* m) {
        gutil_msg1202_dtor((PageViewMsg1202*)m);
        plt_operator_delete(m);
    },
};

}  // namespace

const PageViewTaskOps gutil_pageview_ops = {
    {
        destroy_task,
        delete_task,
        gutil_pageview_draw,
        ncls_task_ops.find_active,
        gutil_pageview_update,
        ncls_task_ops.start,
        ncls_task_ops.terminate,
        gutil_pageview_init,
        gutil_pageview_post_1202,
        ncls_task_no_message,
        ncls_task_attach_child,
        ncls_task_ops.insert_child,
        ncls_task_nop,
    },
    gutil_pageview_init,
    gutil_pageview_update,
    gutil_pageview_draw,
};

const NclsRootInterfaceOps gutil_pageview_iface_ops = {
    [](NclsRootInterface* i) { gutil_pageview_dtor(viewer_of(i)); },
    [](NclsRootInterface* i) {
        PageViewTask* t = viewer_of(i);
        gutil_pageview_dtor(t);
        plt_operator_delete(t);
    },
};

void gutil_pageview_io_set(const PageViewIo* io) { g_io = io ? io : &kGameIo; }

void gutil_pageview_ctor(PageViewTask* t) {
    ncls_task_base_ctor(&t->base, "PageView", false, false);
    t->base.ops = &gutil_pageview_ops.task;
    ncls_root_init(&t->iface, &gutil_pageview_iface_ops);
    t->page = t->detail = t->entry = 0;
}

void gutil_pageview_dtor(PageViewTask* t) {
    ncls_identity_b(&t->iface);
    ncls_task_dtor_a(&t->base);
}

void gutil_pageview_init(NclsTask* t) {
    const PageViewData& d = data();
    // The list fades in as the viewer opens, taking no key meanwhile.
    g_leaving = 0;
    g_turning = kTurn;
    for (int p = 0; p < kPageViewPages; p++) {
        const PageViewEntry* entries = p < 8 ? &gutil_pageview_built[kFirst[p]] : p == 8 ? d.page8 : d.page9;
        gutil_pageview_pages[p] = {entries, gutil_pageview_counts[p], d.titles[p]};
    }
    NclsMessage m;
    ncls_msg1201_ctor(&m, t);
    ncls_send_msg1201(t, &m);
    ncls_msg1201_dtor(&m);
}

float gutil_pageview_shown() { return shown(); }

int32_t gutil_pageview_drawn_detail(const PageViewTask* v) { return g_turning > kTurn ? !v->detail : v->detail; }

void gutil_pageview_update(NclsTask* t) {
    PageViewTask* v = viewer(t);
    const auto on = [](int32_t b) { return g_io->button(b) != 0; };
    // Turning, the viewer takes no key.
    if (g_turning > 0) {
        --g_turning;
        return;
    }
    // Leaving, the viewer fades out and then ends.
    if (g_leaving < 0) return;
    if (g_leaving > 0) {
        if (--g_leaving > 0) return;
        g_leaving = -1;
        NclsMessage m;
        ncls_msg101_ctor(&m, t);
        ncls_send_msg101(t, &m);
        ncls_msg101_dtor(&m);
        return;
    }
    if (v->detail) {
        if (on(kButtonBack)) {
            v->detail = 0;
            g_turning = 2 * kTurn;
            g_io->sound(kSoundBack);
        } else if (on(kButtonUp)) {
            if (v->entry > 0) {
                v->entry--;
                g_io->sound(kSoundMove);
            }
        } else if (on(kButtonDown)) {
            if (v->entry < gutil_pageview_pages[v->page].count - 1) {
                v->entry++;
                g_io->sound(kSoundMove);
            }
        }
        return;
    }
    if (on(kButtonBack)) {
        g_leaving = kLeave;
        g_io->sound(kSoundBack);
    } else if (on(kButtonOpen)) {
        v->detail = 1;
        v->entry = 0;
        g_turning = 2 * kTurn;
        g_io->sound(kSoundOpen);
    } else if (on(kButtonUp)) {
        v->page--;
        g_io->sound(kSoundMove);
    } else if (on(kButtonDown)) {
        v->page++;
        g_io->sound(kSoundMove);
    }
    if (v->page < 0) v->page = kPageViewPages - 1;
    if (v->page >= kPageViewPages) v->page = 0;
}

void gutil_pageview_draw(NclsTask* t) {
    const PageViewTask* v = viewer(t);
    if (g_leaving < 0) return;
    if (gutil_pageview_drawn_detail(v))
        draw_entry_view(v);
    else
        draw_list_view(v);
}

void gutil_msg1202_ctor(PageViewMsg1202* m, NclsTask* sender) {
    ncls_msg_ctor(m, sender);
    m->ops = &kMsg1202Ops;
    m->id = kPageViewMsgId;
}
void gutil_msg1202_copy_ctor(PageViewMsg1202* m, const PageViewMsg1202* source) {
    ncls_msg_copy_ctor(m, source);
    m->ops = &kMsg1202Ops;
}
void gutil_msg1202_dtor(PageViewMsg1202* m) { ncls_msg_dtor(m); }

void gutil_msg1202_send(NclsTask* t, const PageViewMsg1202* m) {
    static_assert(sizeof(PageViewMsg1202) == 24);
    ncls_send_copy(
        t, m, sizeof(PageViewMsg1202),
        [](NclsMessage* dst, const NclsMessage* src) {
            gutil_msg1202_copy_ctor((PageViewMsg1202*)dst, (const PageViewMsg1202*)src);
        },
        [] {
            static NclsFallbackMessage f = ncls_fallback_msg();
            return &f;
        });
}

void gutil_pageview_post_1202(NclsTask* t) {
    PageViewMsg1202 m;
    gutil_msg1202_ctor(&m, t);
    gutil_msg1202_send(t, &m);
    gutil_msg1202_dtor(&m);
}
