// What the effect files keep for the run: the module's exit releasing their tables newest first,
// the graphics target set, the random sources, the texture readers' allocation callback and the
// shader-parameter setters that draws carry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/effects/fx.h"
#include "game/foundation/module_exit.h"
#include "game/foundation/module_globals.h"
#include "game/foundation/range.h"
#include "game/foundation/thread_exit.h"
#include "game/gfx/gfx_effects.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/pad/gsys_input.h"
#include "game/textures/gtex_texture.h"
#include "tests/game/foundation/test_engine_env.h"

// Fills the effect, graphics and input globals with counted test objects and checks what the
// module's exit, a target set's destruction and small callables do with them. Destruction is seen
// through g_log, a shared list of names, which shows both that an object went and in what order.
// The exit test leaves those globals torn down, while the texture-memory test puts back the heaps
// and graphics memory it swaps. The parameter test reads the written values back by offset from
// plain byte blocks.
ENGINE_TEST_ENV();

using engine_test::on_guest;

namespace {

// Counted objects that write their name into a log when they are destroyed.
std::vector<std::string> g_log;
struct Logged {
    // The counted header comes first, so a Logged can be cast to any of the counted types the
    // tables hold while the exit works on its count.
    GfxCounted base;
    const char* name;
};
// Destroying one logs its name and frees nothing, so the tests can still read the object's count
// afterwards.
const GfxCountedOps kLoggedOps = {[](void*) {}, [](void* p) { g_log.push_back(((Logged*)p)->name); }};
Logged logged(const char* name, uint32_t refs) { return {{&kLoggedOps, refs}, name}; }

// An exit callback whose argument is the text to log.
void note(void* p) { g_log.push_back((const char*)p); }

}  // namespace

TEST(fx_frame_globals, TheModulesExitReleasesTheTablesLastFirstAndRunsNewestFirst) {
    // The effect files' initialisers registered their tables before any test code ran.
    ASSERT_GE(guest_atexit_pending(), 5u);
    // The starting counts pick the outcome: 1 drops to 0 and destroys, 0 is left as it is, and 2
    // drops to 1 and survives.
    static Logged program0 = logged("program 0", 1), uncounted = logged("uncounted", 0), held = logged("held", 2),
                  texture0 = logged("texture 0", 1), texture4 = logged("texture 4", 1),
                  builtin0 = logged("builtin 0", 1), builtin191 = logged("builtin 191", 1);
    fx_program_table[0] = (ShaderProgram*)&program0;
    fx_program_table[1] = (ShaderProgram*)&uncounted;
    // The last cell of the table, so the release has to reach both ends of it.
    fx_program_table[kFxProgramRows * kFxProgramColumns - 1] = (ShaderProgram*)&held;
    fx_shared_textures[0] = (KeyedStateObject*)&texture0;
    fx_shared_textures[4] = (KeyedStateObject*)&texture4;
    fx_programs[0] = (ShaderProgram*)&builtin0;
    fx_programs[191] = (ShaderProgram*)&builtin191;
    // A copy of the listener slots, because the exit clears one of them and the comparison below
    // needs the earlier contents.
    std::vector<const AppThreadExitListener*> listeners(app_exit_listeners, app_exit_listeners + app_exit_listener_count);
    // The other files' globals: the device's targets and blend states, the shared texture, a
    // function object, the controller records and table.
    static Logged target0 = logged("target 0", 1), target2 = logged("target 2", 1), blend0 = logged("blend 0", 1),
                  blend5 = logged("blend 5", 1), shared = logged("shared texture", 1);
    gdev_targets[0].obj = (CountedObject*)&target0;
    gdev_targets[2].obj = (CountedObject*)&target2;
    gdev_blend_states[0] = (BlendState*)&blend0;
    gdev_blend_states[5] = (BlendState*)&blend5;
    gtex_shared_texture.obj = (CountedObject*)&shared;
    fx_random_draw_make(&app_module_callables[1], 3);
    EXPECT_EQ(gsys_pad_records[7].stick_threshold, 60) << "the records hold their start state before start-up";
    // A non-zero value, so the 0 expected after the exit has to come from the teardown.
    gsys_pad_records[7].held = 5;
    gsys_input.table[7].name = "Handheld";

    // Both are registered after the initialisers' own entries. Newest first therefore puts
    // "second" and then "first" ahead of every name the tables log.
    guest_atexit(note, (void*)"first", nullptr);
    guest_atexit(note, (void*)"second", nullptr);
    // Runs the teardown inside the test process; everything below inspects what it left behind.
    guest_module_exit();

    EXPECT_EQ(guest_atexit_pending(), 0u);
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "second");
    EXPECT_EQ(g_log[1], "first");
    // Gives the position of a name in the log, or -1 when it was never logged. A smaller position
    // means an earlier destruction.
    auto at = [](const char* name) {
        for (size_t k = 0; k < g_log.size(); k++)
            if (g_log[k] == name) return (int)k;
        return -1;
    };
    EXPECT_GE(at("program 0"), 0) << "a reference of count 1 frees its object";
    EXPECT_EQ(at("uncounted"), -1) << "an object of count 0 is not counted";
    // The count must stay 0: taking one from an unsigned 0 would wrap to a huge number.
    EXPECT_EQ(uncounted.base.refs, 0u);
    EXPECT_EQ(at("held"), -1);
    // The exit gave up the table's one reference, 2 to 1, and the other holder's remains.
    EXPECT_EQ(held.base.refs, 1u);
    EXPECT_LT(at("texture 4"), at("texture 0")) << "the fifth shared texture goes first";
    EXPECT_LT(at("builtin 191"), at("builtin 0"));
    EXPECT_EQ(fx_program_table[0], nullptr);
    EXPECT_EQ(fx_shared_textures[4], nullptr);
    EXPECT_EQ(fx_programs[191], nullptr);
    EXPECT_LT(at("target 2"), at("target 0"));
    EXPECT_LT(at("blend 5"), at("blend 0"));
    EXPECT_GE(at("shared texture"), 0);
    EXPECT_EQ(gdev_targets[2].obj, nullptr);
    EXPECT_EQ(gdev_blend_states[5], nullptr);
    EXPECT_EQ(gtex_shared_texture.obj, nullptr);
    EXPECT_EQ(app_module_callables[1].active, nullptr);
    EXPECT_EQ(gsys_pad_records[7].held, 0u);
    // The start value 60 is gone as well: teardown zeroes the record and does not return it to its
    // start state.
    EXPECT_EQ(gsys_pad_records[7].stick_threshold, 0);
    EXPECT_EQ(gsys_pad_records[0].stick_threshold, 0);
    EXPECT_EQ(gsys_input.table[7].name, nullptr);
    // The module's slot is free again: the lowest free slot is handed out first.
    uint32_t slot = ~0u;
    // Allocating yields the module's old slot number only if the exit gave it back. The slot is
    // freed again so that the check leaves nothing taken.
    ASSERT_TRUE(plt_tls_alloc(&slot));
    EXPECT_EQ(slot, app_module_tls_slot);
    plt_tls_free(slot);
    // The particle pool's thread-exit listener is the one taken down: its slot cleared, its base
    // class back.
    std::vector<const AppThreadExitListener*> gone;
    // Compares slot by slot: a listener counts as gone when its slot was filled before the exit
    // and is null after it.
    for (size_t k = 0; k < listeners.size(); k++)
        if (listeners[k] && !app_exit_listeners[k]) gone.push_back(listeners[k]);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0]->ops, &app_exit_listener_base_ops);
}

TEST(fx_frame_globals, ATargetSetFreesOnlyAnOwnedHeapBufferAndDropsItsAttachmentsLastFirst) {
    // The buffer is freed only when both conditions hold: the set owns it and it lies in a heap.
    // Each of the other two rows breaks one of them.
    struct Case {
        uint8_t owned;
        bool heap_buffer;
        bool freed;
    };
    const Case cases[] = {{0, true, false}, {1, true, true}, {1, false, false}};
    for (const Case& c : cases) {
        g_log.clear();
        static Logged a0 = logged("a0", 1), a2 = logged("a2", 1), a6 = logged("a6", 1);
        // The objects are static and lose their reference in every round, so their counts are set
        // back to 1 before each case.
        a0.base.refs = a2.base.refs = a6.base.refs = 1;
        static uint8_t outside[64];
        void* buffer = c.heap_buffer ? gmem_alloc(4096) : outside;
        // For the outside array no heap is expected to claim the address, which leaves owner null
        // and skips the usage check below.
        const Mspace* owner = gmem_owner(buffer);
        // Usage is sampled before the destruction; a lower figure afterwards is the sign that the
        // block was freed.
        const uint64_t used = owner ? owner->in_use : 0;
        GdevTargetSet s = {};
        s.attachments[0].obj = (CountedObject*)&a0;
        s.attachments[2].obj = (CountedObject*)&a2;
        s.attachments[6].obj = (CountedObject*)&a6;
        s.data = buffer;
        s.owned = c.owned;
        fx_target_set_destroy(&s);
        // The set started with a null class pointer, so this value was written by the destruction
        // itself.
        EXPECT_EQ(s.ops, &fx_target_set_class);
        // Attachments 6, 2 and 0 go in falling order, and the null ones between them are passed
        // over.
        EXPECT_EQ(g_log, (std::vector<std::string>{"a6", "a2", "a0"}));
        if (owner) {
            EXPECT_EQ(owner->in_use < used, c.freed) << (int)c.owned;
        }
        // Covers the unowned heap buffer, which the destruction left allocated and the test must
        // give back.
        if (c.heap_buffer && !c.freed) gmem_free(buffer);
    }

    GdevTargetSet s = {};
    Logged o = logged("o", 1);
    // Slots 0, 2 and 5 are colour attachments and 6 is the depth one, so four filled slots must
    // give a count of 3. Gaps between them do not end the count.
    for (int k : {0, 2, 5, 6}) s.attachments[k].obj = (CountedObject*)&o;
    // Starts non-zero to show that counting the colours also resets this field.
    s.following = 99;
    fx_target_set_count_colour(&s);
    EXPECT_EQ(s.colour_count, 3u) << "the depth attachment is not a colour one";
    EXPECT_EQ(s.following, 0u);
}

TEST(fx_frame_globals, TheRandomSourcesDrawFromTheThreadsGeneratorInOrder) {
    on_guest([] {
        // Seeding and drawing share one on_guest body because the generator belongs to the thread.
        fx_thread_random_seed(1234);
        std::mt19937 reference(1234);
        // The expected draw keeps the low 24 bits and scales them by slightly more than 2^-24. 0
        // gives 0.0, and the largest value, 0xFFFFFF, rounds to exactly 1.0, so the range includes
        // both ends.
        auto unit = [&] { return (float)(reference() & 0xFFFFFFu) * 0x1.000002p-24f; };
        AppCallable one, four;
        app_callable_clear(&one);
        app_callable_clear(&four);
        fx_random_draw_make(&one, 7);
        fx_random_draw4_make(&four, 8);
        EXPECT_EQ(one.active, (AppCallableObj*)one.buffer) << "small enough to live inline";
        EXPECT_EQ(((const FxRandomDraw*)one.active)->value, 7);
        // The single draw uses the reference's output 1, the four-fold draw outputs 2 to 5 and the
        // last single draw output 6. An extra or swapped draw would shift every later comparison.
        EXPECT_EQ(fx_random_draw(&one), unit());
        float v[4];
        fx_random_draw4(&four, v);
        for (float x : v) EXPECT_EQ(x, unit());
        EXPECT_EQ(fx_random_draw(&one), unit());
        app_callable_destroy(&one);
        app_callable_destroy(&four);
    });
}

TEST(fx_frame_globals, TextureMemoryComesFromTheHeapsElseFromGraphicsMemoryIn512s) {
    gmem_range_nodes_init();
    // Aligned to 512 itself, so a block placed at a multiple of 512 within the range also has an
    // address divisible by 512.
    alignas(512) static uint8_t graphics[8192];
    static GfxMemoryManager memory = {};
    gdev_range_init(&memory.range_a, (uint64_t)(uintptr_t)graphics, sizeof graphics, "test general");
    // The allocator's range nodes come from the heaps: a first use while they still have room.
    gmem_range_free(&memory.range_a.heap, gmem_range_alloc(&memory.range_a.heap, 8, 8));
    // The manager pointer and the heap set are process-wide; both are saved here and restored once
    // the cases are done.
    GfxMemoryManager* saved_memory = gdev_memory;
    gdev_memory = &memory;
    const GameHeaps saved = gmem_heaps;

    struct Case {
        const char* what;
        bool small, large;
        uint8_t force_large;
        uint32_t size;
        int where;   // 0 the small heap, 1 the large one, 2 graphics memory
        uint64_t graphics_bytes;
    };
    // The sizes sit next to the limits: one byte over the threshold moves to the large heap, and
    // graphics memory rounds 100 up to 512 and 513 up to 1024.
    const Case cases[] = {
        {"a small request", true, true, 0, 100, 0, 0},
        {"over the threshold", true, true, 0, (uint32_t)engine_test::kThreshold + 1, 1, 0},
        {"forced large", true, true, 1, 100, 1, 0},
        {"forced large without a large heap", true, false, 1, 100, 2, 512},
        {"both heaps exhausted", false, false, 0, 100, 2, 512},
        {"both exhausted, 513 bytes", false, false, 0, 513, 2, 1024},
    };
    for (const Case& c : cases) {
        // Each case starts from the real heaps, since the one before may have nulled them or
        // forced the large one.
        gmem_heaps = saved;
        if (!c.small) gmem_heaps.small = nullptr;
        if (!c.large) gmem_heaps.large = nullptr;
        gmem_heaps.force_large = c.force_large;
        // The growth of this total measures the block: for 100 bytes it rises by 520, and taking
        // off the 8-byte word leaves 512.
        const uint64_t before = memory.range_a.heap.total;
        uint32_t size = c.size;
        void* p = fx_texture_alloc(size);
        ASSERT_NE(p, nullptr) << c.what;
        if (c.where == 2) {
            EXPECT_EQ(gdev_range_holds(&memory.range_a, (uint64_t)(uintptr_t)p), true) << c.what;
            EXPECT_EQ((uintptr_t)p % 512, 0u) << c.what;
            // The allocator counts the word it keeps in front of each block too.
            EXPECT_EQ(memory.range_a.heap.total - before - 8, c.graphics_bytes) << c.what;
            gmem_range_free(&memory.range_a.heap, p);
        } else {
            EXPECT_EQ(gmem_owner(p), c.where == 1 ? saved.large : saved.small) << c.what;
            // The real heaps go back in place before the block is freed, because the case may have
            // nulled one of them.
            gmem_heaps = saved;
            gmem_free(p);
        }
    }
    gmem_heaps = saved;
    gmem_heaps.small = gmem_heaps.large = nullptr;
    gdev_memory = nullptr;
    uint32_t size = 100;
    EXPECT_EQ(fx_texture_alloc(size), nullptr) << "no heap and no graphics memory";
    gmem_heaps = saved;
    gdev_memory = saved_memory;

    // The callable form hands the size by reference and the block back; the reader's destructor
    // destroys it.
    AppCallable c;
    app_callable_clear(&c);
    fx_texture_alloc_make(&c);
    // The callable takes the address of its argument and returns an integer, which here is the
    // address of the new block.
    uint32_t n = 64;
    void* p = (void*)(uintptr_t)app_callable_invoke(&c, &n);
    EXPECT_NE(gmem_owner(p), nullptr);
    gmem_free(p);
    FxTextureReaderBase reader;
    reader.alloc = c;
    // The active object lives in the callable's own inline buffer, so after the copy the pointer
    // must be aimed at the reader's buffer. c is not destroyed separately; the reader's copy takes
    // that over.
    reader.alloc.active = (AppCallableObj*)reader.alloc.buffer;
    fx_texture_reader_destroy(&reader);
    EXPECT_EQ(reader.alloc.active, nullptr);
}

namespace {

// A program whose stages 0 and 2 name the six parameters at known offsets of their blocks, and a
// set with blocks of its own. The program's count tells whether a setter kept a reference.
struct ParamProgram {
    ShaderProgram* p = nullptr;
    ResourceSet* set = nullptr;
    uint8_t block0[64] = {}, block2[128] = {};
    // Stage 2: ViewportSize 0, TextureSize 16, DepthParams 32, DepthValueB 48, DrawState 52.
    // Stage 0: DepthValueA 0, DepthParams 16. Entries in name order.
    UniformMember m2[5] = {{0, 0, 32, 16}, {0, 0, 48, 4}, {0, 0, 52, 4}, {0, 0, 16, 16}, {0, 0, 0, 8}};
    UniformMember m0[2] = {{0, 0, 16, 16}, {0, 0, 0, 4}};
    BindingTableEntry e2[5], e0[2];

    // Marked as borrowed because the text is a string literal that the table must not free.
    static OwnedString name(const char* s) { return {(char*)s, strlen(s), kTextBorrowed}; }
    ParamProgram() {
        // Zeroed memory leaves the remaining stages without members, so a setter finds names in
        // stages 0 and 2 alone.
        p = (ShaderProgram*)calloc(1, sizeof(ShaderProgram));
        p->base.ops = &gdev_program_class;
        // The baseline for the reference check: after the setters have run it must be 1 again.
        p->base.refs = 1;
        const char* n2[5] = {"DepthParams", "DepthValueB", "DrawState", "TextureSize", "ViewportSize"};
        for (int k = 0; k < 5; k++) e2[k] = {name(n2[k]), (uint64_t)(uintptr_t)&m2[k]};
        e0[0] = {name("DepthParams"), (uint64_t)(uintptr_t)&m0[0]};
        e0[1] = {name("DepthValueA"), (uint64_t)(uintptr_t)&m0[1]};
        p->base.stages[2].members = {5, 5, e2, 1};
        p->base.stages[0].members = {2, 2, e0, 1};
        set = (ResourceSet*)calloc(1, sizeof(ResourceSet));
        set->program = p;
        set->stages[0].matrix_data = block0;
        set->stages[2].matrix_data = block2;
    }
    // The tables point at members inside this object, so a copy would refer to the original's
    // arrays and free the same two blocks twice.
    ParamProgram(const ParamProgram&) = delete;
    ParamProgram& operator=(const ParamProgram&) = delete;
    // Frees the two blocks directly, whatever the program's count says.
    ~ParamProgram() {
        free(set);
        free(p);
    }
    // Copies n floats out of a block with memcpy, as the block is a plain byte array.
    std::vector<float> at(const uint8_t* b, int offset, int n) const {
        std::vector<float> v(n);
        memcpy(v.data(), b + offset, 4ull * n);
        return v;
    }
    uint32_t word(const uint8_t* b, int offset) const {
        uint32_t w;
        memcpy(&w, b + offset, 4);
        return w;
    }
};

uint32_t bits(float f) { return fx_float_bits(f); }

}  // namespace

TEST(fx_frame_globals, TheParameterSettersWriteTheirValuesByNameAndKeepNoReference) {
    ParamProgram f;
    AppCallable one, emitter;
    app_callable_clear(&one);
    app_callable_clear(&emitter);
    fx_param_set_one_make(&one, 0x55);
    FxParamSetEmitter v = {};
    // The integers all differ, so a value written under the wrong name shows up: 3 belongs at
    // offset 52 of stage 2, 90 at offset 48, and 70 at offset 0 of stage 0.
    v.p7 = 3;
    v.p5 = 70;
    v.p4 = 90;
    const float depth[4] = {0, 2, 3, 4}, viewport[2] = {100, 50}, size[4] = {64, 32, 5, 6};
    // The float vectors are passed as raw bit patterns, so the setter copies words and converts
    // nothing.
    for (int k = 0; k < 4; k++) v.p3[k] = bits(depth[k]), v.p2[k] = bits(size[k]);
    v.p1[0] = bits(viewport[0]), v.p1[1] = bits(viewport[1]);
    fx_param_set_emitter_make(&emitter, v);
    EXPECT_NE(emitter.active, (AppCallableObj*)emitter.buffer) << "too big for the inline buffer";

    app_callable_invoke(&one, &f.set);
    // Checked before the emitter setter runs, because that one writes the same parameter and
    // replaces 0x55 with 3.
    EXPECT_EQ(f.word(f.block2, 52), 0x55u);
    app_callable_invoke(&emitter, &f.set);
    EXPECT_EQ(f.at(f.block2, 0, 2), (std::vector<float>{100, 50}));
    EXPECT_EQ(f.at(f.block2, 16, 4), (std::vector<float>{64, 32, 5, 6}));
    EXPECT_EQ(f.at(f.block2, 32, 4), (std::vector<float>{0, 2, 3, 4}));
    EXPECT_EQ(f.word(f.block2, 48), 90u);
    EXPECT_EQ(f.word(f.block2, 52), 3u);
    EXPECT_EQ(f.word(f.block0, 0), 70u);
    // DepthParams exists in both stages at different offsets, 32 and 16; one call must fill both.
    EXPECT_EQ(f.at(f.block0, 16, 4), (std::vector<float>{0, 2, 3, 4}));
    EXPECT_EQ(f.p->base.refs, 1u) << "each call's reference is dropped again";

    // A set without a program is left alone.
    ResourceSet* none = (ResourceSet*)calloc(1, sizeof(ResourceSet));
    app_callable_invoke(&emitter, &none);
    free(none);
    app_callable_destroy(&one);
    app_callable_destroy(&emitter);
}
