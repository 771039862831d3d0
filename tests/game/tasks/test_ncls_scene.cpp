// The task tree scene driven through Engine C's handler registry on game heaps large enough for
// its block, with the texture registry over a double of the file layer: the set-up's three heaps
// and root, the resource tasks leaving as their files arrive, the root's messages, the end that
// hands over to handler 1 and gives the block back, a refused block, and the request by key.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_textures.h"
#include "game/tasks/ncls_task.h"
#include "platform_modules/plt.h"
#include "tests/game/tasks/ncls_regions.h"
#include "tests/game/tasks/ncls_scene_env.h"

namespace {

// Everything here is driven one frame at a time. The first fixture makes ncls_scene_frame handler
// 13 and steps it through engc_handlers_frame, while the second leaves the handlers out and calls
// the registry and the resource tasks directly. Both share the file double below, whose state is
// in globals that each SetUp resets. A test decides when files arrive by flipping g_complete, then
// reads the outcome from g_reads, the task tree and the fade colour.
constexpr uint64_t MiB = 1ull << 20;

// Four descriptors of our own: the title's two pictures, a frame and 22 group entries.
const NclsKeyRecord kKeys[25] = {
    {"t/a"},  {"t/b"},  {"t/c"},  {"g/0"},  {"g/1"},  {"g/2"},  {"g/3"},  {"g/4"},  {"g/5"},
    {"g/6"},  {"g/7"},  {"g/8"},  {"g/9"},  {"g/10"}, {"g/11"}, {"g/12"}, {"g/13"}, {"g/14"},
    {"g/15"}, {"g/16"}, {"g/17"}, {"g/18"}, {"g/19"}, {"g/20"}, {"g/21"},
};
const NclsKeyRecord kFade = {"t/fade"};
// The order of kKeys matters: entries 0 to 2 go to the holder and entry 3 + i to group slot i, so
// the last slot, 21, points at kKeys[24]. Pointers into kKeys are stored, which is why a test can
// compare a task's descriptor by address.
const NclsData kTaskData = [] {
    NclsData d = {};
    for (int i = 0; i < 3; i++) d.holder_resources[i] = &kKeys[i];
    for (int i = 0; i < 22; i++) d.group_resources[i] = &kKeys[3 + i];
    d.fade_image = &kFade;
    return d;
}();
const GameData kData = [] {
    // The scene's block is 32 MiB plus 131,070 bytes. The 64 MiB here take one such block but not
    // two, so a block that was not given back shows up as a failed second activation.
    GameData d = {64 * MiB, 8 * MiB, 1024, {}, nullptr};
    d.ncls = &kTaskData;
    return d;
}();

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new ncls_test::SceneHeapEnv(&kData));

// One answer for every outstanding read: while false all files are loading, once true all have
// arrived.
bool g_complete;
std::vector<std::string> g_reads;
// Textures are handed out in order through g_made, which is not wrapped, so a test may create at
// most 64 of them.
EngineTexture g_textures[64];
int g_made;

// The lambdas capture nothing, so that they convert to plain function pointers; whatever they need
// to remember has to be global.
const TexRegFiles kFiles = {
    [](const char*) { return (int32_t)64; },
    [](const char* name, void** block, int32_t size) {
        g_reads.push_back(name);
        *block = gmem_alloc_aligned(16, (uint64_t)size);
        // Taken after the push, so the first read gets number 1 and none gets 0.
        return (int32_t)g_reads.size();
    },
    [](int32_t) { return g_complete; },
    [](RefHandle* out, const void*, uint32_t) { handle_init_from_ptr(out, (EngineResource*)&g_textures[g_made++], 1, 0); },
};

int g_handler1_frames;

class ncls_scene : public ::testing::Test {
  protected:
    void SetUp() override {
        g_complete = false;
        g_reads.clear();
        g_made = 0;
        // The array holds one reference to each texture itself, so balanced releases never bring a
        // count to zero on an object that was not allocated.
        for (EngineTexture& t : g_textures) t.refs = 1;
        g_handler1_frames = 0;
        // The title's pictures and menu draw nowhere: these suites have no renderer.
        ncls_io_set(nullptr);
        // Static because ncls_io_set is given its address and the table has to outlive this
        // function. The copy is made once, in the first test, and the four drawing entries are
        // then replaced.
        static NclsIo io = [] {
            NclsIo o = ncls_io();
            o.sprite = [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, const uint8_t*, bool, int32_t,
                          float, float, float, float) {};
            o.box = [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) { return 0; };
            o.text = [](int32_t, int32_t, int32_t, const char*, int32_t, int32_t, int32_t, const uint8_t*) {};
            o.icon = [](int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t) {};
            return o;
        }();
        ncls_io_set(&io);
        gutil_texreg_files_set(&kFiles);
        engc_handlers_init();
        engc_register_handler(1, [](int32_t) { g_handler1_frames++; });
        engc_register_handler(13, ncls_scene_frame);
        ASSERT_EQ(engc_set_initial_handler(13), 0);
    }
    void TearDown() override {
        // Let a running scene end and tear down.
        if (ncls_scene_root) {
            // Terminating only stops the root; the scene frame that follows finds it stopped and
            // gives the block back. A root that has already stopped needs just that frame. The
            // frame is called directly, so it works whichever handler is current, and before the
            // file double is removed.
            if (ncls_node_is_running(ncls_scene_root)) ncls_scene_root->ops->terminate(ncls_scene_root);
            ncls_scene_frame(0);
        }
        gutil_texreg_files_set(nullptr);
        ncls_io_set(nullptr);
    }
    static void frame() { engc_handlers_frame(); }
    static NclsTask* holder() { return ncls_scene_root->holder; }
    // Type ids of the direct children in child order, so one comparison checks number, kind and
    // sequence.
    static std::vector<int32_t> types(const NclsTask* t) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < (int32_t)ncls_task_child_count(t); i++) out.push_back(ncls_task_child_at(t, i)->type_id);
        return out;
    }
    static std::vector<float> colour() { return {engc_fade.colour, engc_fade.colour + 4}; }
    // A message of the id from the task, copied into the task heap and queued at the target.
    static void post(NclsTask* target, int32_t id) {
        // The memory comes from the task heap, which exists only while the scene stands, so a
        // frame has to run before the first post. A failed ASSERT leaves only this helper, not the
        // test that called it.
        auto* m = (NclsMessage*)ncls_alloc(nullptr, sizeof(NclsMessage));
        ASSERT_NE(m, nullptr);
        ncls_msg_ctor(m, nullptr);
        m->id = id;
        ASSERT_TRUE(ncls_post_message(nullptr, target, m));
    }
};

TEST_F(ncls_scene, RegisteredAsProgramTwosSceneThirteen) {
    const P2SceneHandler* h = p2_embedded_data.scene_handlers;
    int found = 0;
    for (int k = 0; k < kP2SceneHandlers; k++)
        if (h[k].id == 13) found += h[k].handler == ncls_scene_frame;
    EXPECT_EQ(found, 1);
}

TEST_F(ncls_scene, FirstFrameSetsUpThreeHeapsAndRootThenResourcesLeaveAsTheyArrive) {
    frame();
    ASSERT_NE(ncls_scene_root, nullptr);
    // The object heap starts the block, so its base is the origin for the other two: 65,535 for
    // the task heap and 2 x 65,535 = 131,070 for the large heap.
    const uint64_t block = ncls_object_heap->base;
    EXPECT_EQ(ncls_object_heap->size, 65535u);
    EXPECT_EQ(ncls_task_heap.base, block + 65535);
    EXPECT_EQ(ncls_task_heap.size, 65535u);
    EXPECT_EQ(ncls_large_heap->base, block + 131070);
    EXPECT_EQ(ncls_large_heap->size, 32 * MiB);
    EXPECT_EQ((uint64_t)ncls_scene_root, block + 16) << "the root is the object heap's first block";
    EXPECT_EQ(ncls_scene_root->type_id, 1001);
    EXPECT_EQ((uint64_t)&ncls_scene_root->iface - (uint64_t)ncls_scene_root, sizeof(NclsTask))
        << "the interface part follows the task part";
    EXPECT_TRUE(ncls_node_is_running(ncls_scene_root));
    EXPECT_EQ(ncls_scene_root->dispatch_active, 1);
    ASSERT_EQ(types(ncls_scene_root), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(ncls_task_child_at(ncls_scene_root, 0), holder());
    EXPECT_EQ(types(holder()), (std::vector<int32_t>{1108, 1108, 1108, 1300}));
    NclsTask* group = ncls_task_child_at(ncls_scene_root, 1);
    EXPECT_EQ(types(group), std::vector<int32_t>(22, 1108));
    // Group slot 21 was filled from kKeys[3 + 21].
    EXPECT_EQ(((NclsTask1108*)ncls_task_child_at(group, 21))->descriptor, &kKeys[24]);
    ASSERT_NE(gutil_registry, nullptr);
    EXPECT_TRUE(g_reads.empty()) << "the resource tasks ask once they are started";

    // Basic tasks run their children one after another: one read each for holder and group.
    frame();
    EXPECT_EQ(g_reads, (std::vector<std::string>{"t/a", "g/0"}));
    EXPECT_EQ(colour(), (std::vector<float>{0, 0, 0, 0})) << "transparent while the scene runs";
    frame();
    EXPECT_EQ(ncls_task_child_count(group), 22u) << "still loading: nothing leaves";

    g_complete = true;
    int frames = 0;
    // The limit of 100 turns a resource that never leaves into a failed count instead of an
    // endless loop.
    while (ncls_task_child_count(ncls_scene_root) > 1 && frames < 100) {
        frame();
        frames++;
    }
    // Holder and group advance side by side, so the holder's three are gone after three frames and
    // the group's 22 set the total.
    EXPECT_EQ(frames, 22) << "one resource a frame; the group leaves with its last";
    EXPECT_EQ(types(ncls_scene_root), std::vector<int32_t>{3});
    EXPECT_EQ(types(holder()), std::vector<int32_t>{1300}) << "the title runs once the holder's resources left";
    EXPECT_EQ(types(ncls_task_child_at(holder(), 0)), std::vector<int32_t>{1311});
    // The holder's three, the group's 22 and the records' prompt sheet, which the title menu asks
    // for as it opens with the title.
    EXPECT_EQ(g_reads.size(), 26u);
    EXPECT_NE(std::find(g_reads.begin(), g_reads.end(), "help/prompt_b.dds"), g_reads.end());
    EXPECT_TRUE(ncls_node_is_running(ncls_scene_root)) << "the holder does not finish when empty";
}

TEST_F(ncls_scene, EndMessageFromBelowEndsTheSceneAndHandsOverToHandlerOne) {
    frame();
    // The second frame starts the first resource tasks. With g_complete still false, the scene is
    // ended while its files are loading.
    frame();
    post(holder(), 1304);
    frame();
    EXPECT_TRUE(ncls_node_is_running(ncls_scene_root)) << "1304 is not the root's: dropped";
    EXPECT_EQ(ncls_list_count(&ncls_scene_root->messages), 0u);

    // Posted at the holder, the message has to climb to the root. The end then takes two frames:
    // this one stops the root, which empties the tree but leaves the root itself standing, and the
    // next one frees the block and asks for handler 1.
    post(holder(), 1302);
    frame();
    ASSERT_NE(ncls_scene_root, nullptr);
    EXPECT_FALSE(ncls_node_is_running(ncls_scene_root));
    EXPECT_EQ(ncls_task_child_count(ncls_scene_root), 0u);
    EXPECT_EQ(gutil_registry, nullptr) << "the root's stop destroyed the registry";
    EXPECT_EQ(colour(), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(engc_handlers.current_id, 13);

    frame();
    EXPECT_EQ(ncls_scene_root, nullptr);
    EXPECT_EQ(colour(), (std::vector<float>{0, 0, 0, 255})) << "opaque black at once";
    EXPECT_EQ(engc_handlers.current_id, 1) << "handler 1 takes over after this frame";
    EXPECT_EQ(ncls_task_heap.base, 0u);
    EXPECT_EQ(ncls_task_heap.size, 0u);
    // With its base and size back at zero the task heap refuses even 8 bytes.
    EXPECT_EQ(ncls_alloc(nullptr, 8), nullptr);
    frame();
    EXPECT_EQ(g_handler1_frames, 1);

    // The block went back: the next activations take one again (two would not fit at once).
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(engc_request_handler(13), 0);
        frame();   // handler 1's last frame, then 13 is current
        frame();
        ASSERT_NE(ncls_scene_root, nullptr) << round;
        // Here the message goes straight to the root, and again one frame stops it and a second
        // tears it down.
        post(ncls_scene_root, 1302);
        frame();
        frame();
        EXPECT_EQ(ncls_scene_root, nullptr);
    }
}

TEST_F(ncls_scene, RootMessagesStartTheNextTasks) {
    struct Case {
        int32_t id;
        int32_t type;
    } cases[] = {{1301, 2021}, {1934, 1300}};
    frame();
    g_complete = true;
    // More than enough: the holder's three resources leave within the 22 frames the group needs.
    for (int i = 0; i < 30; i++) frame();
    // The holder runs one child at a time: take the running title away first.
    ASSERT_EQ(types(holder()), std::vector<int32_t>{1300});
    // A new task is added behind the running one, so with the title left in place the list would
    // hold two types and the new task would not start.
    ASSERT_TRUE(ncls_task_remove_descendant(holder(), ncls_task_child_at(holder(), 0)));
    for (const Case& c : cases) {
        post(ncls_scene_root, c.id);
        // The first frame only delivers the message and adds the task; its own child appears in
        // the frame after.
        frame();
        EXPECT_EQ(types(holder()), std::vector<int32_t>{c.type}) << c.id;
        // Each runs on: the title starts its sequence, the entry stage its seat list editor.
        frame();
        EXPECT_EQ(types(ncls_task_child_at(holder(), 0)), std::vector<int32_t>{c.type == 1300 ? 1311 : 2006}) << c.id;
        // Empties the holder for the next case, as before the loop.
        ASSERT_TRUE(ncls_task_remove_descendant(holder(), ncls_task_child_at(holder(), 0)));
    }
}

TEST_F(ncls_scene, ScreenColourAtOnceOrOverFrames) {
    // With 0 frames the colour is set immediately, which gives the next call a known start. No
    // scene frame runs in this test, so the fade is stepped by hand.
    cscr_set_draw_colour(0, 0, 0, 255, 0);
    EXPECT_EQ(colour(), (std::vector<float>{0, 0, 0, 255}));
    // Each step is the distance over four: (40 - 0) / 4 = 10 for the first component and (55 -
    // 255) / 4 = -50 for the last.
    cscr_set_draw_colour(40, 0, 0, 55, 4);
    for (int i = 0; i < 3; i++) engc_fade_step(&engc_fade);
    EXPECT_EQ(colour(), (std::vector<float>{30, 0, 0, 105})) << "three of four steps of (10, 0, 0, -50)";
    engc_fade_step(&engc_fade);
    EXPECT_EQ(colour(), (std::vector<float>{40, 0, 0, 55}));
}

TEST_F(ncls_scene, BlockTheGameHeapsCannotGiveEndsTheScene) {
    // Taking 40 of the 64 MiB leaves less than the 32 MiB the large heap alone needs. The very
    // first scene frame then ends as a finished scene does, with black and handler 1, and no root
    // is made.
    void* hog = gmem_alloc_aligned(16, 40 * MiB);
    ASSERT_NE(hog, nullptr);
    frame();
    EXPECT_EQ(ncls_scene_root, nullptr);
    EXPECT_EQ(colour(), (std::vector<float>{0, 0, 0, 255}));
    EXPECT_EQ(engc_handlers.current_id, 1);
    EXPECT_EQ(ncls_task_heap.size, 0u);
    // The game heaps are shared by the whole run, so keeping this block would starve the scenes of
    // later tests.
    gmem_free(hog);
}

// ---------------------------------------------------------------------------------------------
// Resource tasks and the request by key on a registry of their own

class ncls_scene_request : public ::testing::Test {
  protected:
    void SetUp() override {
        g_complete = false;
        g_reads.clear();
        g_made = 0;
        for (EngineTexture& t : g_textures) t.refs = 1;
        gutil_texreg_files_set(&kFiles);
        gutil_texreg_construct(&reg_, &book_.heap, &data_.heap);
        // The resource tasks are given no registry, so they have to find this one through the
        // global.
        gutil_registry = &reg_;
    }
    void TearDown() override {
        // The global is cleared before the registry is destroyed, so it never points at a dead
        // one; the file double stays until the destruction is over.
        gutil_registry = nullptr;
        gutil_texreg_destruct(&reg_);
        gutil_texreg_files_set(nullptr);
    }
    ncls_test::TaskHeapRegion task_heap_;
    ncls_test::Region book_{1 << 16}, data_{1 << 20};
    TexRegistry reg_ = {};
};

TEST_F(ncls_scene_request, FirstRequestRegistersThenEachAnswerHoldsItsOwnReference) {
    const NclsKeyRecord key = {"k/a"};
    RefHandle h = ncls_request_by_key(&reg_, &key, true);
    EXPECT_EQ(h.obj, nullptr);
    EXPECT_EQ(g_reads, std::vector<std::string>{"k/a"});
    h = ncls_request_by_key(&reg_, &key, false);
    EXPECT_EQ(h.obj, nullptr) << "read not done";
    // The flag was true in the first request and false in the second, so 0 shows that it is
    // overwritten and not accumulated.
    EXPECT_EQ(reg_.entries[0].keep, 0) << "the mark follows the latest request";

    g_complete = true;
    // Nothing steps the registry in between: the request itself notices that the read is done and
    // creates the texture.
    RefHandle a = ncls_request_by_key(&reg_, &key, true);
    RefHandle b = ncls_request_by_key(&reg_, &key, true);
    EXPECT_EQ(a.obj, (EngineResource*)&g_textures[0]);
    EXPECT_EQ(b.obj, a.obj);
    EXPECT_EQ(g_textures[0].refs, 4) << "its own, the registry's and one per answer";
    // Each answer is the caller's to release; these two bring the count from 4 back to 2.
    handle_release(&a);
    handle_release(&b);
    EXPECT_EQ(g_reads.size(), 1u) << "the file is read once";

    // A key record is matched by the address its first word holds, not by the record's address.
    const NclsKeyRecord same = {key.name};
    RefHandle c = ncls_request_by_key(&reg_, &same, true);
    EXPECT_EQ(c.obj, (EngineResource*)&g_textures[0]);
    handle_release(&c);
    // A null registry is accepted and gives an empty handle.
    EXPECT_EQ(ncls_request_by_key(nullptr, &key, true).obj, nullptr);
}

TEST_F(ncls_scene_request, ResourceTasksFinishOnceTheRegistryStopsLoading) {
    struct Case {
        const char* what;
        bool no_wait;
        int loading_steps;   // steps the registry answers 1
        int want_steps;      // steps until the task has gone
    } cases[] = {
        {"no wait", true, 5, 1},
        {"loaded at once", false, 0, 1},
        {"three steps loading", false, 3, 4},
    };
    for (const Case& c : cases) {
        // The registry tells keys apart by the address of the name, so every case needs a buffer
        // of its own. One shared buffer would match the entry of the case before, and no new read
        // would start.
        static char names[3][8];
        const int i = int(&c - cases);
        snprintf(names[i], sizeof names[i], "r/%d", i);
        const NclsKeyRecord key = {names[i]};
        NclsTask parent;
        ncls_task_base_ctor(&parent, "parent", false, false);
        NclsTask1108 proto;
        ncls_task1108_ctor(&proto, &key, c.no_wait);
        EXPECT_EQ(proto.type_id, 1108);
        ASSERT_NE(ncls_spawn_task1108(&parent, &proto), nullptr);
        // The spawned child is a separate object, so the prototype can be destroyed before the
        // first step.
        ncls_task1108_dtor(&proto);
        int steps = 0;
        while (ncls_task_child_count(&parent) && steps < 10) {
            // Set before the step, so with three loading steps the calls at 0, 1 and 2 still find
            // the file loading and the one at 3 lets the task go, four steps in all. Without
            // waiting the task leaves in its first step although the file is still loading.
            g_complete = steps >= c.loading_steps;
            ncls_task_step(&parent);
            steps++;
        }
        EXPECT_EQ(steps, c.want_steps) << c.what;
        EXPECT_EQ(g_reads.back(), names[i]) << c.what << ": the start asks for the file";
        ncls_task_dtor(&parent);
    }
    // The parent and the prototype are on the stack, so whatever is still in use would be a
    // spawned task that was not given back.
    EXPECT_EQ(ncls_task_heap.used, 0u);
}

}  // namespace
