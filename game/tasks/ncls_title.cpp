// The title task and its family: the title sequence with its two pictures and menu, the loader,
// the confirm forwarder, the message window opened on 1307 and the family's messages.
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_entry.h"
#include "game/tasks/ncls_task.h"
#include "game/util/gutil_data.h"
#include "game/util/page_view.h"
#include "game/util/scaled_draw.h"

using namespace ncls_detail;

namespace {

const NclsTaskOps kOps1300 = task_ops<NclsTask1300, ncls_task1300_dtor>(ncls_task1300_open_loader,
                                                                        ncls_task1300_on_message);
const NclsTaskOps kOps1311 = task_ops<NclsTask1311, ncls_task1311_dtor>(ncls_spawn_children_1312_1313,
                                                                        ncls_task1311_handle_message);
// The way back to the title from the records: the title sequence again, under a task that opens the
// message window on 1307.
const NclsTaskOps kOps1315 =
    task_ops<NclsTask1315, ncls_task1315_dtor>(ncls_task1300_open_loader, ncls_on_msg1307_open_window);
const NclsTaskOps kOps1316 = task_ops<NclsTask1316, ncls_task1316_dtor>(
    ncls_resource_pair_request, ncls_task_no_message, ncls_resource_pair_poll);

// The interface parts follow the task parts.
NclsTask1314* menu_of(NclsRootInterface* iface) { return (NclsTask1314*)((char*)iface - sizeof(NclsTask1100)); }
NclsTask1315* forwarder_of(NclsRootInterface* iface) { return (NclsTask1315*)((char*)iface - sizeof(NclsTask)); }
static_assert(sizeof(NclsTask1100) % alignof(NclsRootInterface) == 0);

const NclsRootInterfaceOps kIface1314 = {
    [](NclsRootInterface* i) { ncls_task1314_dtor(menu_of(i)); },
    [](NclsRootInterface* i) {
        NclsTask1314* t = menu_of(i);
        ncls_task1314_dtor(t);
        plt_operator_delete(t);
    },
};
const NclsRootInterfaceOps kIface1315 = {
    [](NclsRootInterface* i) { ncls_task1315_dtor(forwarder_of(i)); },
    [](NclsRootInterface* i) {
        NclsTask1315* t = forwarder_of(i);
        ncls_task1315_dtor(t);
        plt_operator_delete(t);
    },
};

// A title picture at its fade: a quarter of the picture's size, white at the factor's alpha.
void draw_title_picture(const NclsKeyRecord* key, bool centred, float factor) {
    const uint8_t colour[4] = {255, 255, 255, alpha_of(factor)};
    RefHandle h = ncls_request_by_key(gutil_registry, key, false);
    if (const EngineResource* tex = ncls_ptr_get(&h)) {
        const int32_t w = ncls_tex_width(tex) / 4, h4 = ncls_tex_height(tex) / 4;
        const int32_t x = centred ? (480 - w) / 2 : 0, y = centred ? 8 : 0;
        RefHandle copy;
        handle_copy(&copy, &h);
        ncls_io().sprite(x, y, 6500, w, h4, &copy, colour, false, 1, 0.0f, 0.0f, (float)w, (float)h4);
        handle_release(&copy);
    }
    handle_release(&h);
}

// The menu is asked for as the picture starts to open, so that it and its key row fade in with
// the title (it opens over the rest of the picture's opening and takes keys once it stands).
void task1313_request_menu(NclsTask1313* p) {
    if (!p->menu_requested) {
        p->menu_requested = 1;
        NclsMsg1309::notify(p);
    }
}

void task1313_opening(NclsTask* t) {
    auto* p = (NclsTask1313*)t;
    task1313_request_menu(p);
    ncls_task1313_draw(p, ncls_task1100_opening_progress(p));
}

void task1313_shown(NclsTask* t) {
    auto* p = (NclsTask1313*)t;
    task1313_request_menu(p);
    ncls_task1313_draw(p, 1.0f);
}

using Hooks1312 = Hooks<NclsTask1312, ncls_task1312_draw>;
using Hooks1313 = Hooks<NclsTask1313, ncls_task1313_draw>;
using Hooks1314 = Hooks<NclsTask1314, ncls_task1314_draw>;
const NclsTask1100Ops kOps1312 =
    class_ops<NclsTask1312, ncls_task1312_dtor>(Hooks1312::opening, Hooks1312::open, Hooks1312::closing);
const NclsTask1100Ops kOps1313 = [] {
    NclsTask1100Ops o =
        class_ops<NclsTask1313, ncls_task1313_dtor>(task1313_opening, task1313_shown, Hooks1313::closing);
    o.task.close = ncls_task1313_close;
    return o;
}();
const NclsTask1100Ops kOps1314 = [] {
    NclsTask1100Ops o =
        class_ops<NclsTask1314, ncls_task1314_dtor>(Hooks1314::opening, Hooks1314::open, Hooks1314::closing);
    o.task.close = ncls_task1314_close;
    o.task.active_step = ncls_task1314_input;
    o.on_close = ncls_task1314_stop;
    return o;
}();

// The title menu's keys in the order the menu tests them: each row's buttons and what a press
// does. Row i is named on the screen by the game data's title key i, so a key is shown where it
// acts and acts where it is shown.
struct TitleKey {
    int32_t buttons[2];   // -1: none
    void (*act)(NclsTask1314* menu, int32_t button);
};
const TitleKey kTitleKeys[3] = {
    {{12, 14},
     [](NclsTask1314* menu, int32_t b) {
         menu->selection = b == 12 ? (menu->selection == 0 ? 2 : menu->selection - 1)
                                   : (menu->selection == 2 ? 0 : menu->selection + 1);
         play_effect(1);
     }},
    {{16, -1},
     [](NclsTask1314* menu, int32_t) {
         static constexpr int32_t kConfirmSound[3] = {3, 2, 8};
         play_effect(kConfirmSound[menu->selection]);
         ncls_title_selection = menu->selection;
         NclsMsg1310::notify(menu);
     }},
    // B leaves as the menu's last item does: the title fades out, then the scene ends.
    {{17, -1},
     [](NclsTask1314* menu, int32_t) {
         play_effect(8);
         menu->selection = 2;
         NclsMsg1310::notify(menu);
     }},
};
static_assert(std::size(kTitleKeys) == std::extent_v<decltype(NclsData::title_keys)>);

// Closing over 15 frames, whatever the opening took.
void close_in_15(NclsTask* t) {
    ncls_task1100_set_duration(fading(t), 15);
    ncls_task1100_request_close(t);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 1300 and 1311

void ncls_task1300_ctor(NclsTask1300* t) {
    ncls_task_base_ctor(t, "Task1300", false, true);
    t->ops = &kOps1300;
    t->type_id = kNclsType1300;
    for (uint64_t& w : t->words) w = 0;
    t->byte = 0;
}
void ncls_task1300_copy_ctor(NclsTask1300* t, const NclsTask1300* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1300;
    for (int i = 0; i < 3; i++) t->words[i] = source->words[i];
    t->byte = source->byte;
}
void ncls_task1300_dtor(NclsTask1300* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1300(NclsTask* parent, const NclsTask1300* prototype) {
    return ncls_spawn<NclsTask1300, ncls_task1300_copy_ctor>(parent, prototype);
}

void ncls_task1300_open_loader(NclsTask* t) {
    spawn_child<NclsTask1311, ncls_task1311_ctor, ncls_spawn_task1311, ncls_task1311_dtor>(t);
}

bool ncls_task1300_on_message(NclsTask* t, NclsMessage* m) {
    switch (ncls_msg_get_id(m)) {
    case kNclsMsg1202:
    case kNclsMsg1307:
    case kNclsMsg1308:
        spawn_child<NclsTask1315, ncls_task1315_ctor, ncls_spawn_task1315, ncls_task1315_dtor>(t);
        return true;
    case kNclsMsgRecords:
        spawn_child<NclsTask1200, ncls_task1200_ctor, ncls_spawn_task1200, ncls_task1200_dtor>(t);
        return true;
    case kNclsMsg1305:
        spawn_child<NclsTask1316, ncls_task1316_ctor, ncls_spawn_task1316, ncls_task1316_dtor>(t);
        return true;
    default:
        return false;
    }
}

void ncls_task1311_ctor(NclsTask1311* t) {
    ncls_task_base_ctor(t, "Task1311", false, true);
    t->ops = &kOps1311;
    t->type_id = kNclsType1311;
}
void ncls_task1311_copy_ctor(NclsTask1311* t, const NclsTask1311* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1311;
}
void ncls_task1311_dtor(NclsTask1311* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1311(NclsTask* parent, const NclsTask1311* prototype) {
    return ncls_spawn<NclsTask1311, ncls_task1311_copy_ctor>(parent, prototype);
}

bool ncls_task1311_handle_message(NclsTask* t, NclsMessage* m) {
    switch (ncls_msg_get_id(m)) {
    case kNclsMsgShowMenu: {
        spawn_child<NclsTask1314, ncls_task1314_ctor, ncls_spawn_task1314, ncls_task1314_dtor>(t);
        // Asked for while the picture opens, the menu opens over the picture's frames left and its
        // own, to stand on the frame it would after the picture.
        const auto* picture = (const NclsTask1100*)ncls_task_find_child(t, kNclsType1313, 0);
        auto* menu = (NclsTask1100*)ncls_task_find_child(t, kNclsType1314, 0);
        if (picture && menu && picture->state == kNclsOpening && picture->counter > 0)
            ncls_task1100_set_duration(menu, menu->duration + picture->counter);
        return true;
    }
    case kNclsMsgCloseTitle:
        for (int32_t type : {kNclsType1312, kNclsType1313, kNclsType1314})
            if (NclsTask* c = ncls_task_find_child(t, type, 0)) c->ops->close(c);
        return true;
    default:
        return false;
    }
}

void ncls_spawn_children_1312_1313(NclsTask* t) {
    spawn_child<NclsTask1312, ncls_task1312_ctor, ncls_spawn_task1312, ncls_task1312_dtor>(t);
    spawn_child<NclsTask1313, ncls_task1313_ctor, ncls_spawn_task1313, ncls_task1313_dtor>(t);
}

// ---------------------------------------------------------------------------------------------
// The two pictures and the menu

void ncls_task1312_ctor(NclsTask1312* t) {
    ncls_task1100_ctor(t, "Task1312");
    t->ops = &kOps1312.task;
    t->type_id = kNclsType1312;
}
void ncls_task1312_copy_ctor(NclsTask1312* t, const NclsTask1312* source) {
    ncls_task1100_copy_ctor(t, source);
    t->ops = &kOps1312.task;
}
void ncls_task1312_dtor(NclsTask1312* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1312(NclsTask* parent, const NclsTask1312* prototype) {
    return ncls_spawn<NclsTask1312, ncls_task1312_copy_ctor>(parent, prototype);
}
void ncls_task1312_draw(NclsTask1312*, float factor) {
    draw_title_picture(ncls_data().holder_resources[0], false, factor);
}

void ncls_task1313_ctor(NclsTask1313* t) {
    ncls_task1100_ctor(t, "Task1313");
    t->ops = &kOps1313.task;
    t->menu_requested = 0;
    t->type_id = kNclsType1313;
    t->duration = 180;
}
void ncls_task1313_copy_ctor(NclsTask1313* t, const NclsTask1313* source) {
    ncls_task1100_copy_ctor(t, source);
    t->ops = &kOps1313.task;
    t->menu_requested = source->menu_requested;
}
void ncls_task1313_dtor(NclsTask1313* t) { ncls_task1100_dtor(t); }
NclsTask* ncls_spawn_task1313(NclsTask* parent, const NclsTask1313* prototype) {
    return ncls_spawn<NclsTask1313, ncls_task1313_copy_ctor>(parent, prototype);
}
void ncls_task1313_draw(NclsTask1313*, float factor) {
    draw_title_picture(ncls_data().holder_resources[1], true, factor);
}
void ncls_task1313_close(NclsTask* t) { close_in_15(t); }

int32_t ncls_title_selection = 0;

void ncls_task1314_ctor(NclsTask1314* t) {
    ncls_task1100_ctor(t, "Task1314");
    t->ops = &kOps1314.task;
    ncls_root_init(&t->iface, &kIface1314);
    // Back from the records (or a match), the cursor stands on the item that led there.
    t->selection = ncls_title_selection >= 0 && ncls_title_selection <= 2 ? ncls_title_selection : 0;
    t->menu_flag = 1;
    t->activatable = 1;
    t->type_id = kNclsType1314;
}
void ncls_task1314_copy_ctor(NclsTask1314* t, const NclsTask1314* source) {
    ncls_task1100_copy_ctor(t, source);
    t->ops = &kOps1314.task;
    ncls_root_ctor_small(&t->iface, &source->iface);
    t->selection = source->selection;
    t->menu_flag = source->menu_flag;
}
void ncls_task1314_dtor(NclsTask1314* t) {
    ncls_identity_b(&t->iface);
    ncls_task1100_dtor(t);
}
NclsTask* ncls_spawn_task1314(NclsTask* parent, const NclsTask1314* prototype) {
    return ncls_spawn<NclsTask1314, ncls_task1314_copy_ctor>(parent, prototype);
}

void ncls_task1314_draw(NclsTask1314* t, float factor) {
    const uint8_t colour[4] = {255, 255, 255, alpha_of(factor)};
    const NclsIo& io = ncls_io();
    // The cursor icon stands 32 units high from 2 units over its item's line, and the box's frame
    // line runs along the 3 units outside the box: the box starts 3 units over the first item's
    // icon and ends 3 under the last one's, so that the icon stands clear of the line on either.
    io.box(0, 150, 165, 6500, 180, 78, colour, 3);
    {
        const ScaledTraceBox box("menu_window", 150, 165, 180, 78);
        for (int32_t i = 0; i < 3; i++) {
            if (const char* text = ncls_data().title_menu[i]) io.text(180, 170 + 20 * i, 6500, text, 0, 0, 0, colour);
            if (i == t->selection) io.icon(180, 168 + 20 * i, 6499, 100, colour, 3);
        }
    }
    // The key row names the keys of kTitleKeys, each with its piece: it fades in and out with the
    // menu, its cursor too, grey while the menu does not take them.
    const uint8_t waiting[4] = {128, 128, 128, colour[3]};
    ncls_guide_pieces_draw(ncls_data().title_keys, (int32_t)std::size(kTitleKeys), 250, 6500,
                           ncls_task1100_get_phase(t) == kNclsOpen ? colour : waiting);
    // The records' prompt sheet is asked for while the menu stands, so that their first page
    // comes with its prompts.
    if (const PageViewData* d = gutil_data().pageview) {
        const NclsKeyRecord key = {d->prompt_textures[gutil_return_zero_b() == 0 ? 1 : 0]};
        RefHandle prompt = ncls_request_by_key(gutil_registry, &key, true);
        handle_release(&prompt);
    }
}

void ncls_task1314_close(NclsTask* t) { close_in_15(t); }

void ncls_task1314_input(NclsTask* t) {
    auto* menu = (NclsTask1314*)t;
    if (ncls_task1100_get_phase(menu) != kNclsOpen) return;
    const NclsIo& io = ncls_io();
    for (const TitleKey& k : kTitleKeys)
        for (const int32_t b : k.buttons)
            if (b >= 0 && io.button(b, 0)) {
                k.act(menu, b);
                return;
            }
}

void ncls_task1314_stop(NclsTask* t) {
    switch (((NclsTask1314*)t)->selection) {
    case 0: NclsMsg1301::notify(t); break;
    case 1: NclsMsg1304::notify(t); break;
    default: NclsMsg1302::notify(t); break;
    }
}

// ---------------------------------------------------------------------------------------------
// 1315, 1316 and 1200

void ncls_task1315_ctor(NclsTask1315* t) {
    ncls_task_base_ctor(t, "Task1315", false, true);
    t->ops = &kOps1315;
    ncls_root_init(&t->iface, &kIface1315);
    t->activatable = 1;
    t->type_id = kNclsType1315;
}
void ncls_task1315_copy_ctor(NclsTask1315* t, const NclsTask1315* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1315;
    ncls_root_ctor_small(&t->iface, &source->iface);
}
void ncls_task1315_dtor(NclsTask1315* t) {
    ncls_identity_b(&t->iface);
    ncls_task_dtor(t);
}
NclsTask* ncls_spawn_task1315(NclsTask* parent, const NclsTask1315* prototype) {
    return ncls_spawn<NclsTask1315, ncls_task1315_copy_ctor>(parent, prototype);
}

void ncls_confirm_to_child1313(NclsTask* t) {
    const NclsIo& io = ncls_io();
    if (!io.button(16, 0) && !io.button(17, 0)) return;
    if (NclsTask* c = ncls_task_find_child(t, kNclsType1313, 0)) c->ops->close(c);
    play_effect(1);
}

void ncls_task1316_ctor(NclsTask1316* t) {
    ncls_task_base_ctor(t, "Task1316", false, true);
    t->ops = &kOps1316;
    t->flag = 1;
    t->type_id = kNclsType1316;
}
void ncls_task1316_copy_ctor(NclsTask1316* t, const NclsTask1316* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1316;
    t->flag = source->flag;
}
void ncls_task1316_dtor(NclsTask1316* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1316(NclsTask* parent, const NclsTask1316* prototype) {
    return ncls_spawn<NclsTask1316, ncls_task1316_copy_ctor>(parent, prototype);
}

void ncls_resource_pair_request(NclsTask*) {
    if (!gutil_registry) return;
    for (const NclsKeyRecord* k : ncls_data().pair_keys)
        if (k) gutil_lookup_b(gutil_registry, k->name, 0);
}

void ncls_resource_pair_poll(NclsTask* t) {
    if (gutil_registry)
        for (const NclsKeyRecord* k : ncls_data().pair_keys)
            if (k && gutil_lookup_a(gutil_registry, k->name) != kTexRegReady) return;
    ncls_finish(t);
}

// The records are the paged entry viewer: its tables drive this class, whose fields lie where the
// viewer's do (tests/game/util/test_page_view.cpp). Its list, and a page of more than one entry,
// take up and down as well as the keys the viewer's prompts name: a prompt in the viewer's style
// names them, over the list's prompts right of the list, and left of a page's own.
namespace {

// A prompt in the viewer's style: its box at x, y, the icon of the prompt sheet's cell at (u, v)
// and the word after it.
void key_prompt(const PageViewData* d, int32_t x, int32_t y, float u, float v, const char* word) {
    const NclsIo& io = ncls_io();
    const uint8_t kWhite[4] = {255, 255, 255, (uint8_t)(255 * gutil_pageview_shown())};
    const ScaledTraceBox box("prompt_panel", (float)x, (float)y, 56, 20);
    io.box(0, x, y, 4800, 56, 20, kWhite, 3);
    const NclsKeyRecord key = {d->prompt_textures[gutil_return_zero_b() == 0 ? 1 : 0]};
    RefHandle prompt = ncls_request_by_key(gutil_registry, &key, true);
    if (ncls_ptr_get_b(&prompt)) {
        RefHandle copy;
        handle_copy(&copy, &prompt);
        io.sprite(x, y + 2, 4800, 19, 16, &copy, kWhite, false, 1, u, v, 24.0f, 20.0f);
        handle_release(&copy);
    }
    handle_release(&prompt);
    io.text(x + 24, y - 6, 4800, word, 0, -2, 0, kWhite);
}

void records_step(NclsTask* t) {
    gutil_pageview_draw(t);
    const PageViewData* d = gutil_data().pageview;
    if (!d || gutil_pageview_shown() <= 0) return;
    const auto* v = (const PageViewTask*)t;
    // Over the list's prompt: the two frames' lines (3 units outside each box) 4 units apart.
    const int32_t detail = gutil_pageview_drawn_detail(v);
    if (!detail) return key_prompt(d, 360, 212, 4.0f, 31.0f, ncls_data().records_move_word);
    // A page of more than one entry walks them with up and down, which stop at its ends: the
    // prompt, left of the viewer's own, names the keys that act (down alone on the first entry,
    // up alone on the last).
    if (v->page < 0 || v->page >= kPageViewPages) return;
    const int32_t n = gutil_pageview_pages[v->page].count;
    if (n <= 1) return;
    const bool first = v->entry <= 0, last = v->entry >= n - 1;
    key_prompt(d, 306, 234, first || last ? 36.0f : 4.0f, first ? 31.0f : last ? 7.0f : 31.0f,
               ncls_data().records_entry_word);
}
// Built on first use: the viewer's table is another file's static.
const NclsTaskOps* ops1200() {
    static const NclsTaskOps o = [] {
        NclsTaskOps t = gutil_pageview_ops.task;
        t.step = records_step;
        return t;
    }();
    return &o;
}

}  // namespace

void ncls_task1200_ctor(NclsTask1200* t) {
    ncls_task_base_ctor(t, "Task1200", false, true);
    t->ops = ops1200();
    ncls_root_init(&t->iface, &gutil_pageview_iface_ops);
    t->value_a = t->value_b = t->value_c = 0;
    t->flag = 1;
    t->type_id = kNclsType1200;
    t->activatable = 1;
}
void ncls_task1200_copy_ctor(NclsTask1200* t, const NclsTask1200* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = ops1200();
    ncls_root_ctor_small(&t->iface, &source->iface);
    t->value_a = source->value_a, t->value_b = source->value_b, t->value_c = source->value_c;
    t->flag = source->flag;
}
void ncls_task1200_dtor(NclsTask1200* t) {
    ncls_identity_b(&t->iface);
    ncls_task_dtor_a(t);
}
NclsTask* ncls_spawn_task1200(NclsTask* parent, const NclsTask1200* prototype) {
    return ncls_spawn<NclsTask1200, ncls_task1200_copy_ctor>(parent, prototype);
}

bool ncls_on_msg1307_open_window(NclsTask* t, NclsMessage* m) {
    if (ncls_msg_get_id(m) != kNclsMsg1307) return false;
    const NclsData& d = ncls_data();
    NclsTask1103 w;
    ncls_task1103_ctor(&w, 0, d.wait_text, nullptr, nullptr, 240, 136, d.window_depth, false, 0);
    ncls_spawn_task1103(t, &w);
    ncls_task1103_dtor(&w);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reports

namespace {

const NclsMessageOps kOps1307 = {[](NclsMessage* m) { ncls_msg1307_dtor((NclsMessage1307*)m); },
                                 [](NclsMessage* m) {
                                     ncls_msg1307_dtor((NclsMessage1307*)m);
                                     plt_operator_delete(m);
                                 }};

}  // namespace

void ncls_msg1307_ctor(NclsMessage1307* m, int32_t value, NclsTask* sender) {
    ncls_msg_ctor(m, sender);
    m->ops = &kOps1307;
    m->id = kNclsMsg1307;
    m->value = value;
}
void ncls_msg1307_copy_ctor(NclsMessage1307* m, const NclsMessage1307* source) {
    ncls_msg_copy_ctor(m, source);
    m->ops = &kOps1307;
    m->value = source->value;
}
void ncls_msg1307_dtor(NclsMessage1307* m) { ncls_msg_dtor(m); }
void ncls_send_msg1307(NclsTask* task, const NclsMessage1307* m) {
    ncls_send_copy(
        task, m, sizeof(NclsMessage1307),
        [](NclsMessage* dst, const NclsMessage* src) {
            ncls_msg1307_copy_ctor((NclsMessage1307*)dst, (const NclsMessage1307*)src);
        },
        [] {
            static NclsFallbackMessage f = ncls_fallback_msg();
            return &f;
        });
}

void ncls_notify_msg1307(NclsTask* t) {
    NclsMessage1307 m;
    ncls_msg1307_ctor(&m, 0, t);
    ncls_send_msg1307(t, &m);
    ncls_msg1307_dtor(&m);
}
void ncls_notify_msg1308(NclsTask* t) { NclsMsg1308::notify(t); }
