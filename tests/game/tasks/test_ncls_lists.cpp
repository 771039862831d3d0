// The title task's family on a recording table of draws, pad and sound: the title sequence's
// messages frame by frame under pad scripts, the three tasks closing together, the pictures and
// the menu drawn at their fades, the family's spawns on messages, the confirm forwarder, the
// resource pair and the fallback message on an exhausted task heap. Frame numbers, places and
// alphas are worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/tasks/ncls_task.h"
#include "tests/game/app/app_env.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_regions.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace ncls_test;
Log g_events; // messages as tasks see them, and stops, each with its frame
int g_frame;
// The log's io, its sprites naming a colour other than white (a waiting key row's grey).
const NclsIo kIo = [] {
    NclsIo io = kLogIo;
    io.sprite = [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* t, const uint8_t* c, bool u,
                   int32_t last, float sx, float sy, float sw, float sh) {
        kLogIo.sprite(x, y, z, w, h, t, c, u, last, sx, sy, sw, sh);
        if (c[0] != 255 || c[1] != 255 || c[2] != 255) g_log.back() += fmt(" rgb %d %d %d", c[0], c[1], c[2]);
    };
    return io;
}();

// Tables that log what reaches a task's handle_message before its own handler sees it.
std::map<const NclsTaskOps*, NclsTaskOps> g_logged;
std::map<const NclsTaskOps*, const NclsTaskOps*> g_original;
bool logging_handler(NclsTask* t, NclsMessage* m) {
    g_events.push_back(fmt("%d %d:%d", g_frame, t->type_id, m->id));
    return g_original.at(t->ops)->handle_message(t, m);
}
void log_messages_of(NclsTask* t) {
    if (g_original.count(t->ops)) return;
    NclsTaskOps& o = g_logged[t->ops];
    o = *t->ops;
    o.handle_message = logging_handler;
    g_original[&o] = t->ops;
    t->ops = &o;
}

class ncls_lists : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        g_events.clear();
        g_buttons.clear();
        g_frame = 0;
        ncls_title_selection = 0;   // each case a new scene: its title menu starts on the first item
        ncls_io_set(&kIo);
        ncls_trace_set([](const NclsNode* n, bool started) {
            if (!started) g_events.push_back(fmt("%d stop %d", g_frame, n->type_id));
        });
        ncls_task_base_ctor(&parent_, "parent", true, false);
        log_messages_of(&parent_);
    }
    void TearDown() override {
        ncls_task_terminate(&parent_);
        ncls_task_dtor(&parent_);
        EXPECT_EQ(ncls_task_heap.used, 0u) << "every task and message given back";
        ncls_trace_set(nullptr);
        ncls_io_set(nullptr);
    }
    // One frame of the parent, with the buttons held; the draws and sounds of it.
    Log frame(std::set<int32_t> buttons = {}) {
        g_buttons = std::move(buttons);
        g_log.clear();
        g_frame++;
        ncls_task_step(&parent_);
        // Log what the title task and the title sequence see from now on.
        if (NclsTask* title = ncls_task_find_child(&parent_, kNclsType1300, 0)) {
            log_messages_of(title);
            if (NclsTask* seq = ncls_task_find_child(title, kNclsType1311, 0)) log_messages_of(seq);
        }
        return g_log;
    }
    NclsTask* spawn_title() {
        NclsTask1300 title;
        ncls_task1300_ctor(&title);
        NclsTask* t = ncls_spawn_task1300(&parent_, &title);
        ncls_task1300_dtor(&title);
        return t;
    }
    static std::vector<int32_t> types(const NclsTask* t) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
        return out;
    }
    static std::vector<int32_t> queued(const NclsTask* t) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < (int32_t)ncls_list_count(&t->messages); i++)
            out.push_back(((NclsMessage*)ncls_list_element_at(&t->messages, i))->id);
        return out;
    }
    static Log events_from(int frame) {
        Log out;
        for (const std::string& e : g_events)
            if (std::stoi(e) >= frame) out.push_back(e);
        return out;
    }
    ncls_test::TaskHeapRegion task_heap_;
    NclsTask parent_;
};

// The second picture opens over 180 frames and sends 1309 as it starts; the menu opens with it
// from frame 2 and is open on 195, so its input runs from 196.
TEST_F(ncls_lists, TitleSequenceMessagesUnderPadScripts) {
    struct Case {
        const char* name;
        std::vector<std::set<int32_t>> script;   // from frame 196 on
        Log expected;                            // events from frame 181 on
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {"item 0: confirm at once",
         {{16}},
         {"196 1311:1310", "212 stop 1312", "212 stop 1313", "212 stop 1314", "212 1311:1301", "212 1300:1301",
          "212 stop 1311", "212 2:1301", "212 stop 1300"},
         {"se 3 128"}},
        {"item 1: down, then confirm",
         {{14}, {16}},
         {"197 1311:1310", "213 stop 1312", "213 stop 1313", "213 stop 1314", "213 1311:1304", "213 1300:1304",
          "213 stop 1311", "214 1300:1201", "214 2:1201"},
         {"se 1 128", "se 2 128"}},
        {"item 2: up wraps, then confirm",
         {{12}, {16}},
         {"197 1311:1310", "213 stop 1312", "213 stop 1313", "213 stop 1314", "213 1311:1302", "213 1300:1302",
          "213 stop 1311", "213 2:1302", "213 stop 1300"},
         {"se 1 128", "se 8 128"}},
        {"down twice and up: item 1",
         {{14}, {14}, {12}, {16}},
         {"199 1311:1310", "215 stop 1312", "215 stop 1313", "215 stop 1314", "215 1311:1304", "215 1300:1304",
          "215 stop 1311", "216 1300:1201", "216 2:1201"},
         {"se 1 128", "se 1 128", "se 1 128", "se 2 128"}},
        // Cancel: the title closes over its 15 frames as Quit does, and then leaves with Quit's item.
        {"cancel",
         {{17}},
         {"196 1311:1310", "212 stop 1312", "212 stop 1313", "212 stop 1314", "212 1311:1302", "212 1300:1302",
          "212 stop 1311", "212 2:1302", "212 stop 1300"},
         {"se 8 128"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        NclsTask* title = spawn_title();
        ASSERT_NE(title, nullptr);
        for (int f = 1; f <= 195; f++) {
            frame();
            if (f == 2 || f == 180) {
                NclsTask* seq = ncls_task_child_at(title, 0);
                EXPECT_EQ(types(seq), (std::vector<int32_t>{1312, 1313, 1314})) << "frame " << f;
            }
        }
        Log sounds;
        for (const auto& b : c.script)
            for (const std::string& s : frame(b))
                if (s.rfind("se ", 0) == 0) sounds.push_back(s);
        for (int f = 0; f < 20; f++) frame();
        EXPECT_EQ(events_from(181), c.expected);
        EXPECT_EQ(sounds, c.sounds);
        if (c.expected.back().find("1201") != std::string::npos)
            EXPECT_EQ(types(title), std::vector<int32_t>{1200}) << "the records stay up under the title task";
        else
            EXPECT_EQ(ncls_task_child_count(&parent_), 0u);
    }
}

TEST_F(ncls_lists, MenuIgnoresThePadUntilShownAndTheTitleClosesOver15Frames) {
    NclsTask* title = spawn_title();
    for (int f = 1; f <= 195; f++) frame(f > 180 ? std::set<int32_t>{16, 17} : std::set<int32_t>{});
    EXPECT_EQ(events_from(181), Log{}) << "no input while the menu opens";
    frame({16});
    NclsTask* seq = ncls_task_child_at(title, 0);
    // Closing: one open frame turns it, then 15 closing frames; the 1313 closes over 15, not 180.
    for (int f = 0; f < 15; f++) {
        frame();
        EXPECT_EQ(types(seq), (std::vector<int32_t>{1312, 1313, 1314})) << f;
        for (int32_t i = 0; i < 3; i++) EXPECT_EQ(((NclsTask1100*)ncls_task_child_at(seq, i))->duration, 15);
    }
    frame();
    EXPECT_EQ(ncls_task_child_count(seq), 0u);
}

TEST_F(ncls_lists, CloseWithoutTheSecondPictureClosesTheOtherTwo) {
    NclsTask1311 proto;
    ncls_task1311_ctor(&proto);
    NclsTask* seq = ncls_spawn_task1311(&parent_, &proto);
    ncls_task1311_dtor(&proto);
    frame();   // starts the sequence, which spawns and starts the pictures, and the menu with them
    ASSERT_TRUE(ncls_task_remove_descendant(seq, ncls_task_find_child(seq, kNclsType1313, 0)));
    ASSERT_EQ(types(seq), (std::vector<int32_t>{1312, 1314}));
    NclsMessage m;
    NclsMsg1310::ctor(&m, nullptr);
    EXPECT_TRUE(ncls_task1311_handle_message(seq, &m));
    for (int32_t i = 0; i < 2; i++) EXPECT_TRUE(((NclsTask1100*)ncls_task_child_at(seq, i))->close_requested) << i;
    EXPECT_EQ(types(seq), (std::vector<int32_t>{1312, 1314}));
    NclsMessage other;
    NclsMsg1308::ctor(&other, nullptr);
    EXPECT_FALSE(ncls_task1311_handle_message(seq, &other));
}

TEST_F(ncls_lists, TitleTaskSpawnsOnItsMessages) {
    struct Case {
        std::vector<int32_t> ids;
        std::vector<int32_t> children;   // after the title task's own 1311
        bool handled;
    } const cases[] = {
        {{1202}, {1315}, true},         {{1202, 1202}, {1315, 1315}, true}, {{1307}, {1315}, true},
        {{1308}, {1315}, true},         {{1304}, {1200}, true},             {{1305}, {1316}, true},
        {{1306}, {}, false},            {{1301}, {}, false},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        NclsTask* title = spawn_title();
        std::vector<int32_t> expected = {1311};
        expected.insert(expected.end(), c.children.begin(), c.children.end());
        title->ops->start(title);
        for (int32_t id : c.ids) {
            NclsMessage m;
            ncls_msg_ctor(&m, nullptr);
            m.id = id;
            EXPECT_EQ(title->ops->handle_message(title, &m), c.handled) << id;
        }
        EXPECT_EQ(types(title), expected) << c.ids[0];
    }
}

// The way back from the records opens the title sequence again, under a task that takes the focus.
TEST_F(ncls_lists, TheReturnFromTheRecordsOpensTheTitleSequenceAgain) {
    NclsTask1315 proto;
    ncls_task1315_ctor(&proto);
    NclsTask* back = ncls_spawn_task1315(&parent_, &proto);
    ncls_task1315_dtor(&proto);
    frame();
    ASSERT_EQ(types(back), std::vector<int32_t>{1311});
    frame();
    NclsTask* seq = ncls_task_child_at(back, 0);
    EXPECT_EQ(types(seq), (std::vector<int32_t>{1312, 1313, 1314})) << "the menu opens with the pictures";
    EXPECT_EQ(ncls_task_find_active(back), ncls_task_child_at(seq, 2)) << "the menu, which takes keys once it stands";
}

TEST_F(ncls_lists, ForwarderPassesAConfirmToItsSecondPicture) {
    NclsTask holder;
    ncls_task_base_ctor(&holder, "holder", false, false);
    ASSERT_TRUE(ncls_task_attach_child(&parent_, &holder));
    ncls_spawn_children_1312_1313(&holder);
    frame();
    ASSERT_EQ(types(&holder), (std::vector<int32_t>{1312, 1313}));
    auto* second = (NclsTask1100*)ncls_task_child_at(&holder, 1);
    const auto confirm = [&](std::set<int32_t> buttons) {
        g_buttons = std::move(buttons);
        g_log.clear();
        ncls_confirm_to_child1313(&holder);
        return g_log;
    };
    EXPECT_EQ(confirm({17}), Log{"se 1 128"});
    EXPECT_TRUE(second->close_requested);
    EXPECT_EQ(second->duration, 15);
    EXPECT_FALSE(((NclsTask1100*)ncls_task_child_at(&holder, 0))->close_requested);
    // Without a second picture the sound still plays.
    ncls_task_remove_descendant(&holder, second);
    EXPECT_EQ(confirm({16}), Log{"se 1 128"});
    EXPECT_EQ(confirm({}), Log{});
    ncls_task_remove_descendant(&parent_, &holder);
    ncls_task_dtor(&holder);
}

TEST_F(ncls_lists, ReportsCarryTheirIdsAndValue) {
    NclsTask child;
    ncls_task_base_ctor(&child, "child", false, false);
    child.parent = &parent_;
    ncls_notify_msg1307(&child);
    ncls_notify_msg1308(&child);
    ASSERT_EQ(queued(&parent_), (std::vector<int32_t>{1307, 1308}));
    auto* m = (NclsMessage1307*)ncls_list_element_at(&parent_.messages, 0);
    EXPECT_EQ(m->value, 0);
    EXPECT_EQ(m->sender, &child);
    // Without a parent nothing is sent.
    NclsTask orphan;
    ncls_task_base_ctor(&orphan, "orphan", false, false);
    const uint64_t used = ncls_task_heap.used;
    ncls_notify_msg1307(&orphan);
    EXPECT_EQ(ncls_task_heap.used, used);
    ncls_task_dtor(&orphan);
    ncls_task_dtor(&child);
}

// Every spawn and send of the family falls back to message 200 when the task heap is full.
TEST_F(ncls_lists, ExhaustedHeapDeliversTheFallbackMessage) {
    NclsTask1311 seq;
    ncls_task1311_ctor(&seq);
    seq.parent = &parent_;
    // The queues take their nodes from a heap of their own; the task heap is filled up.
    ncls_test::Region queues(4096);
    NclsHeap* task_heap = parent_.messages.heap;
    parent_.messages.heap = seq.messages.heap = &queues.heap;
    std::vector<void*> filler;
    for (uint64_t size = kNclsTaskHeapSize; size >= 8; size /= 2)
        while (void* p = ncls_alloc(nullptr, size)) filler.push_back(p);
    struct Case {
        const char* name;
        void (*act)(NclsTask* seq);
        NclsTask* (*where)(NclsTask* seq, NclsTask* parent);
    } const cases[] = {
        {"menu spawn on 1309",
         [](NclsTask* s) {
             NclsMessage m;
             NclsMsg1309::ctor(&m, nullptr);
             ncls_task1311_handle_message(s, &m);
         },
         [](NclsTask* s, NclsTask*) { return s; }},
        {"pictures on start", ncls_spawn_children_1312_1313, [](NclsTask* s, NclsTask*) { return s; }},
        {"1307 report", ncls_notify_msg1307, [](NclsTask*, NclsTask* p) { return p; }},
        {"1310 report", NclsMsg1310::notify, [](NclsTask*, NclsTask* p) { return p; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NclsTask* target = c.where(&seq, &parent_);
        const size_t before = queued(target).size();
        c.act(&seq);
        const std::vector<int32_t> q = queued(target);
        ASSERT_GT(q.size(), before);
        for (size_t i = before; i < q.size(); i++) EXPECT_EQ(q[i], kNclsMsgFallback);
        EXPECT_EQ(ncls_task_child_count(&seq), 0u);
    }
    // The fallback messages are statics: unlink them without destroying.
    ncls_list_clear(&seq.messages);
    ncls_list_clear(&parent_.messages);
    parent_.messages.heap = seq.messages.heap = task_heap;
    for (void* p : filler) ncls_free(nullptr, p);
    ncls_task1311_dtor(&seq);
}

// ---------------------------------------------------------------------------------------------
// Drawing at the fades, with the title's pictures in a registry double

EngineTexture g_title_a, g_title_b;
bool g_a_complete;   // the first picture's read is done

const TexRegFiles kFiles = {
    [](const char*) { return (int32_t)16; },
    [](const char* name, void** block, int32_t size) {
        *block = gmem_alloc_aligned(16, (uint64_t)size);
        const bool a = name == ncls_embedded_data.holder_resources[0]->name;
        memset(*block, a ? 'a' : 'b', (size_t)size);
        return (int32_t)(a ? 1 : 2);
    },
    [](int32_t read) { return read != 1 || g_a_complete; },
    [](RefHandle* out, const void* data, uint32_t) {
        handle_init_from_ptr(out, (EngineResource*)(((const char*)data)[0] == 'a' ? &g_title_a : &g_title_b), 1, 0);
    },
};

class ncls_lists_draw : public ncls_lists {
  protected:
    void SetUp() override {
        ncls_lists::SetUp();
        for (EngineTexture* t : {&g_title_a, &g_title_b}) *t = {};
        g_title_a.refs = g_title_b.refs = 1;
        g_a_complete = true;
        g_title_a.width = 1920, g_title_a.height = 1088;   // drawn 480 x 272
        g_title_b.width = 1282, g_title_b.height = 403;    // drawn 320 x 100
        gutil_texreg_files_set(&kFiles);
        gutil_texreg_construct(&reg_, &book_.heap, &data_.heap);
        gutil_registry = &reg_;
    }
    void TearDown() override {
        ncls_lists::TearDown();
        gutil_registry = nullptr;
        gutil_texreg_destruct(&reg_);
        gutil_texreg_files_set(nullptr);
        EXPECT_EQ(g_title_a.refs, 1) << "every handle released";
        EXPECT_EQ(g_title_b.refs, 1);
    }
    ncls_test::Region book_{1 << 16}, data_{1 << 20};
    TexRegistry reg_ = {};
};

TEST_F(ncls_lists_draw, PicturesAndMenuAtTheirFades) {
    spawn_title();
    // Frame 1 asks for both pictures (registered, not ready): nothing drawn.
    EXPECT_EQ(frame(), Log{});
    std::map<int, Log> at;
    for (int f = 2; f <= 196; f++) at[f] = frame();
    // The menu, its cursor and key row at an alpha: it opens with the pictures, from frame 2 over
    // 194 frames, to stand on frame 195 as it would after the second picture.
    // Its key row's pieces are grey until the menu takes keys (it stands), lit from then on.
    const auto menu = [](int a, bool waiting = true) {
        const char* grey = waiting ? " rgb 128 128 128" : "";
        return Log{fmt("box 0 150 165 6500 180x78 a %d mode 3", a), fmt("text 180 170 6500 'S t a r t ' a %d", a),
                   fmt("icon 180 168 6499 100 a %d mode 3", a), fmt("text 180 190 6500 'R e c o r d s ' a %d", a),
                   fmt("text 180 210 6500 'Q u i t ' a %d", a),
                   fmt("sprite 144 250 6500 76x20 a %d u 0 last 1 src 0 0 76 20%s", a, grey),
                   fmt("sprite 224 250 6500 46x20 a %d u 0 last 1 src 0 24 46 20%s", a, grey),
                   fmt("sprite 274 250 6500 62x20 a %d u 0 last 1 src 0 48 62 20%s", a, grey)};
    };
    const auto with_menu = [&](Log pictures, int a) {
        for (const std::string& m : menu(a)) pictures.push_back(m);
        return pictures;
    };
    // Frame 4: the first picture at (15 - 12) / 15 = 0.2, alpha 51; the second at 3 / 180,
    // alpha trunc(4.25) = 4; the menu at 2 / 194, alpha trunc(2.63) = 2.
    EXPECT_EQ(at[4], with_menu({"sprite 0 0 6500 480x272 a 51 u 0 last 1 src 0 0 480 272",
                                "sprite 80 8 6500 320x100 a 4 u 0 last 1 src 0 0 320 100"}, 2));
    // Frame 16: the first shown; the second at 15 / 180, alpha trunc(21.25) = 21; the menu at
    // 14 / 194, alpha trunc(18.40) = 18.
    EXPECT_EQ(at[16], with_menu({"sprite 0 0 6500 480x272 a 255 u 0 last 1 src 0 0 480 272",
                                 "sprite 80 8 6500 320x100 a 21 u 0 last 1 src 0 0 320 100"}, 18));
    // Frame 188: the menu at 186 / 194, alpha trunc(244.48) = 244.
    EXPECT_EQ((Log{at[188].begin() + 2, at[188].end()}), menu(244));
    // Frame 194: the menu at 192 / 194, alpha trunc(252.37) = 252, its keys still waiting.
    EXPECT_EQ((Log{at[194].begin() + 2, at[194].end()}), menu(252));
    // Frame 195 on: shown, the cursor at the selected item, the key row lit.
    EXPECT_EQ((Log{at[196].begin() + 2, at[196].end()}), menu(255, false));
    // A frame whose step reads the keys names them, whole, after the menu (the guide's three
    // pieces, 20 high at y 250 from x 144, 224 and 274): down moves the cursor.
    frame({14});
    const Log moved = frame();
    ASSERT_EQ(moved.size(), 10u);
    EXPECT_EQ(moved[4], "text 180 190 6500 'R e c o r d s ' a 255");
    EXPECT_EQ(moved[5], "icon 180 188 6499 100 a 255 mode 3");
    const Log shown = menu(255, false);
    EXPECT_EQ(Log(moved.begin() + 7, moved.end()), Log(shown.begin() + 5, shown.end()));
}

TEST_F(ncls_lists_draw, ResourcePairWaitsForBothThenReportsEveryFrame) {
    g_a_complete = false;
    NclsTask1316 proto;
    ncls_task1316_ctor(&proto);
    NclsTask* loader = ncls_spawn_task1316(&parent_, &proto);
    ncls_task1316_dtor(&proto);
    // The start registers both; the first is still loading: no report, however often asked.
    loader->ops->start(loader);
    loader->ops->step(loader);
    loader->ops->step(loader);
    EXPECT_EQ(queued(&parent_), (std::vector<int32_t>{}));
    g_a_complete = true;
    loader->ops->step(loader);
    loader->ops->step(loader);
    EXPECT_EQ(queued(&parent_), (std::vector<int32_t>{101, 101}));
}

}  // namespace
