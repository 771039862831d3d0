// Shader programs and their reflection: tables built from synthetic stage binaries, binaries that
// do not hold together refused, code placement, the shared scratch memory, and member writes by
// name.
#include <functional>
#include <set>
#include <string>

#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "tests/game/gfx/gfx_objects_env.h"

// Feeds hand-made stage binaries to the program creation calls and checks the results: reflection
// tables, placed code, the NVN program record, scratch memory and matrix data. Each test calls
// brought_up() first and does its graphics work inside on_guest. A Refl describes the reflection
// block, stage() wraps it into a Stage, and make() turns one or two Stages into a program;
// make_complete() also runs the step that fills the name tables. The tests share the global shader
// heap, scratch record and deferred-free queue, so they compare against values read beforehand or
// put the old value back.
GFX_TEST_ENV();

using namespace gfx_test;
using namespace gfx_objects;

namespace {

// The NVN layer's device properties 25 and 26: the scratch granule and the rounding step.
constexpr uint64_t kScratchGranule = 4096, kScratchStep = 131072;

// Returns null when the binaries are refused, since p is only set by a successful creation. The
// second descriptor is passed as null, not as an empty blob, when there is no last stage. The
// caller owns one reference and gives it back with gdev_release.
ShaderProgram* make(const Stage& first, const Stage* last = nullptr) {
    ShaderProgram* p = nullptr;
    const GfxStageBlob a = first.blob();
    const GfxStageBlob b = last ? last->blob() : GfxStageBlob{};
    gdev_program_create(&p, gdev_shader_memory, &a, last ? &b : nullptr);
    return p;
}

// Creation alone already rejects bad binaries, as BadBinariesAreRefused shows with plain make().
// The complete operation is the further step that tests need before they read uniforms, textures,
// members or attribute names.
ShaderProgram* make_complete(const Stage& first, const Stage* last = nullptr) {
    ShaderProgram* p = make(first, last);
    if (p) gdev_program_ops(p)->complete(p);
    return p;
}

// Copies the table in its stored order without sorting, so a comparison with a literal list also
// checks the order in which the table keeps its names.
std::vector<std::pair<std::string, uint64_t>> entries(const BindingTable& t) {
    std::vector<std::pair<std::string, uint64_t>> v;
    for (int64_t i = 0; i < t.count; i++) v.push_back({t.entries[i].name.text, t.entries[i].value});
    return v;
}

const char* matrix_name() { return gfx_embedded_data.matrix_block_name; }

// A vertex stage that names a bit of everything.
Refl rich_reflection() {
    // The word index selects the kind of slot: uniform blocks start at word 0, storage buffers at
    // 14, textures at 30 and images at 62. The offset from each start is the slot number that the
    // tables report. A block call names its slot, where its record lies, its name, its size and
    // its binding.
    Refl r;
    r.block(0, 300, "Lights", 96, 3);
    r.block(5, 320, "Lights", 48, 7);
    r.block(1, 340, matrix_name(), 256, 2,
            {{"ViewMtx", 64, 16, 4}, {"WorldMtx", 128, 16, 4}, {"ProjectionMtx", 0, 16, 4}, {"ViewProj", 192, 16, 4}});
    // Bit 31 of a storage word sorts the buffer into storage_b; without it the buffer goes to
    // storage_a. The two kinds share one run of slots, so BufB is slot 2 and BufA is slot 9 of the
    // same sixteen words.
    r.word(14 + 2, 0x80000000u | r.name("BufB"));
    r.word(14 + 9, r.name("BufA"));
    r.word(30 + 0, r.name("Albedo"));
    r.word(30 + 5, r.name("Normal"));
    r.word(62 + 3, r.name("Out"));
    // 0xFFFFFFFF means that the attribute has no location of its own. Position is record 0 and so
    // ends up in text 0, while Color is record 1 but goes to text 3.
    r.attributes(440, {{"Position", 0xFFFFFFFFu}, {"Color", 3}});
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reflection

TEST(gfx_objects_reflection, TablesOfAStage) {
    brought_up();
    on_guest([] {
        const Stage v = stage(rich_reflection()), f = plain_stage();
        ShaderProgram* p = make_complete(v, &f);
        ASSERT_NE(p, nullptr);
        const ShaderStageReflection& r = p->base.stages[0];
        using E = std::vector<std::pair<std::string, uint64_t>>;
        // One entry for the name listed twice, with the later binding; both sizes kept.
        EXPECT_EQ(entries(r.uniforms), (E{{"Lights", 7}, {matrix_name(), 2}}));
        // Each count is the highest used slot plus one, not the number of names. Two distinct
        // uniform names give 8 because the highest binding is 7; in the same way storage slot 2
        // gives 3, storage slot 9 gives 10, texture 5 gives 6 and image 3 gives 4.
        EXPECT_EQ(r.uniform_count, 8u);
        EXPECT_EQ(r.block_sizes[3], 96u);
        EXPECT_EQ(r.block_sizes[7], 48u);
        EXPECT_EQ(r.block_sizes[2], 256u);
        // Storage slots by position, not by name.
        EXPECT_EQ(entries(r.storage_b), (E{{"BufB", 2}}));
        EXPECT_EQ(entries(r.storage_a), (E{{"BufA", 9}}));
        EXPECT_EQ(r.storage_b_count, 3u);
        EXPECT_EQ(r.storage_a_count, 10u);
        EXPECT_EQ(entries(r.textures), (E{{"Albedo", 0}, {"Normal", 5}}));
        EXPECT_EQ(r.texture_count, 6u);
        EXPECT_EQ(r.sampler_count, 6u);
        for (int i = 0; i < 32; i++) EXPECT_EQ(r.texture_used[i], i == 0 || i == 5) << i;
        EXPECT_EQ(entries(r.images), (E{{"Out", 3}}));
        EXPECT_EQ(r.image_count, 4u);
        EXPECT_EQ(r.image_used[3], 1);
        // The matrix block and its members, sorted by name.
        EXPECT_EQ(r.matrix_binding, 2);
        EXPECT_EQ(r.matrix_size, 256u);
        ASSERT_EQ(r.members.count, 4);
        const char* const order[4] = {"ProjectionMtx", "ViewMtx", "ViewProj", "WorldMtx"};
        for (int i = 0; i < 4; i++) EXPECT_STREQ(r.members.entries[i].name.text, order[i]);
        ASSERT_NE(r.projection, nullptr);
        ASSERT_NE(r.view, nullptr);
        ASSERT_NE(r.world, nullptr);
        EXPECT_EQ(r.projection->offset, 0);
        EXPECT_EQ(r.view->offset, 64);
        EXPECT_EQ(r.world->offset, 128);
        // The size is in bytes: 16 words of 4 bytes each make 64.
        EXPECT_EQ(r.world->size, 64u);
        EXPECT_EQ(r.world->unit, 4);
        EXPECT_EQ(r.world->data, 0u);
        // Only the full 17-character name is cached as the view-projection matrix.
        EXPECT_EQ(r.view_projection, nullptr);
        // Attribute names by location; the record without one stores at its own index.
        EXPECT_EQ(p->base.attribute_count, 2u);
        EXPECT_STREQ(p->base.texts[0].text, "Position");
        EXPECT_STREQ(p->base.texts[3].text, "Color");
        EXPECT_EQ(p->base.texts[1].length, 0u);
        // The stages without names keep their reset state.
        for (int s : {1, 2}) {
            EXPECT_EQ(p->base.stages[s].matrix_binding, -1) << s;
            EXPECT_EQ(p->base.stages[s].texture_count, 0u) << s;
            EXPECT_EQ(p->base.stages[s].uniforms.count, 0) << s;
        }
        gdev_release(p);
    });
}

// Names are taken from the binary only from version 110 on. A version 109 stage still reports its
// attribute count, so a count of 2 does not mean that two names can be read.
TEST(gfx_objects_reflection, AttributeNamesFromFormatVersion110) {
    brought_up();
    const struct {
        uint16_t version;
        uint32_t count;
        uint32_t stored;
        bool named;
    } cases[] = {{109, 2, 2, false}, {110, 0, 0, false}, {110, 2, 2, true}, {200, 1, 1, true}};
    for (const auto& c : cases)
        on_guest([&] {
            Refl r;
            std::vector<std::pair<const char*, uint32_t>> list;
            if (c.count >= 1) list.push_back({"Pos", 0xFFFFFFFFu});
            if (c.count >= 2) list.push_back({"Uv", 0xFFFFFFFFu});
            r.attributes(400, list);
            ShaderProgram* p = make_complete(stage(r, 256, 0, c.version));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->base.attribute_count, c.stored) << c.version;
            // An attribute without a name reads as an empty string, not as a null pointer;
            // EXPECT_STREQ would fail on null against the empty literal.
            EXPECT_STREQ(p->base.texts[0].text, c.named ? "Pos" : "") << c.version;
            gdev_release(p);
        });
}

TEST(gfx_objects_reflection, BadBinariesAreRefused) {
    brought_up();
    using EditRefl = std::function<void(Refl&)>;
    using EditStage = std::function<void(Stage&)>;
    // Each case starts from a stage that loads and breaks one thing. The header fields edited here
    // are the control offset at byte 20, the reflection size at 28 and the code size at 36.
    // Setting the code size to the length of the whole file must fail because the code does not
    // start at byte 0.
    const struct {
        const char* what;
        EditRefl refl;     // applied to the block before the stage is written
        EditStage bytes;   // applied to the written stage
        bool vertex_only;  // a fault of the vertex attributes, which only stage slot 0 reads
    } cases[] = {
        {"cut short by one byte", {}, [](Stage& s) { s.bytes.pop_back(); }, false},
        {"no header", {}, [](Stage& s) { s.bytes.resize(40); }, false},
        {"reflection outside", {}, [](Stage& s) { s.set(28, 1u << 20); }, false},
        {"code outside", {}, [](Stage& s) { s.set(36, (uint32_t)s.bytes.size()); }, false},
        {"control outside", {}, [](Stage& s) { s.set(20, (uint32_t)s.bytes.size()); }, false},
        {"block shorter than its slots", [](Refl& r) { r = Refl(288, 280); }, {}, false},
        {"string area outside", [](Refl& r) { r.word(70, 5000); }, {}, false},
        {"name outside", [](Refl& r) { r.word(30, 100000); }, {}, false},
        {"name without its end",
         [](Refl& r) {
             // Name words are offsets into the string area, so 0 points at its first byte. With
             // every byte from there to the end of the block set to 'x', a search for the
             // terminator would run out of the block.
             memset(&r.b[r.area], 'x', r.b.size() - r.area);
             r.word(30, 0);
         },
         {}, false},
        {"uniform record outside", [](Refl& r) { r.word(0, 1010); }, {}, false},
        {"binding 14", [](Refl& r) { r.block(0, 300, "Blk", 16, 14); }, {}, false},
        {"members past the end",
         [](Refl& r) {
             r.block(0, 300, matrix_name(), 256, 0, {{"WorldMtx", 0, 16, 4}});
             r.put(312, 1000);
         },
         {}, false},
        {"one binding with two sizes",
         [](Refl& r) {
             // One binding has one entry in block_sizes, so 256 and 64 bytes for binding 2 cannot
             // both be kept. The reverse, one name with two bindings, is accepted, as Lights in
             // rich_reflection shows.
             r.block(0, 300, matrix_name(), 256, 2);
             r.block(1, 340, "Other", 64, 2);
         },
         {}, false},
        {"the matrix block listed again smaller",
         [](Refl& r) {
             // WorldMtx covers bytes 128 to 191 and fits the first listing. The second listing has
             // the same name but only 64 bytes, so a write through the member would run past a
             // buffer of that size.
             r.block(0, 300, matrix_name(), 256, 0, {{"WorldMtx", 128, 16, 4}});
             r.block(1, 340, matrix_name(), 64, 1);
         },
         {}, false},
        {"member outside its block",
         [](Refl& r) { r.block(0, 300, matrix_name(), 256, 0, {{"WorldMtx", 250, 16, 4}}); }, {}, false},
        {"17 attributes",
         [](Refl& r) {
             // The table is written with one attribute, then word 71, the attribute count, is
             // raised to 17. The limit is 16, which is also why location 16 fails in the next
             // case: the locations run from 0 to 15.
             r.attributes(400, {{"A", 0}});
             r.word(71, 17);
         },
         {}, true},
        {"location 16", [](Refl& r) { r.attributes(400, {{"A", 16}}); }, {}, true},
        {"attribute table outside", [](Refl& r) { r.attributes(1016, {{"A", 0}}); }, {}, true},
    };
    on_guest([&] {
        ShaderCodeHeap* heap = gdev_shader_memory;
        for (const auto& c : cases) {
            Refl r;
            if (c.refl) c.refl(r);
            Stage s = stage(r);
            if (c.bytes) c.bytes(s);
            // A refused program must leave nothing behind. The number of programs registered with
            // the heap and the total of its code range are read before the attempt and must be the
            // same after it.
            const uint64_t registered = (uint64_t)(heap->owner.refs.end - heap->owner.refs.begin);
            const uint64_t code = heap->range.heap.total;
            testing::internal::CaptureStderr();
            ShaderProgram* p = make(s);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(p, nullptr) << c.what;
            EXPECT_NE(log.find("does not load"), std::string::npos) << c.what << ": " << log;
            EXPECT_EQ((uint64_t)(heap->owner.refs.end - heap->owner.refs.begin), registered) << c.what;
            EXPECT_EQ(heap->range.heap.total, code) << c.what;
            // As the last stage of a program the same fault refuses it as well.
            const Stage ok = plain_stage();
            // Here the faulty stage goes in as the last one, where the vertex attributes are not
            // read. The three vertex_only cases therefore give a program, and the others give
            // null, which is passed to gdev_release like any other result.
            ShaderProgram* q = make(ok, &s);
            EXPECT_EQ(q == nullptr, !c.vertex_only) << c.what;
            gdev_release(q);
        }
        // The unchanged stage loads.
        ShaderProgram* p = make(stage(Refl()));
        EXPECT_NE(p, nullptr);
        gdev_release(p);
    });
}

TEST(gfx_objects_reflection, TablesGrowKeepingEveryName) {
    brought_up();
    on_guest([] {
        BindingTable t = {};
        std::set<std::string> want;
        std::vector<std::string> texts;
        // 7 and 24 have no common factor, so the 24 names are all different but arrive out of
        // order. The vector is filled completely before the first insert, because borrowed keys
        // point into these strings and a growing vector would move them.
        for (int i = 0; i < 24; i++) texts.push_back("name" + std::to_string((i * 7) % 24));
        for (int i = 0; i < 24; i++) {
            // Every other key is borrowed.
            const OwnedString key = {(char*)texts[i].c_str(), texts[i].size(), i % 2 ? kTextBorrowed : kTextShared};
            *rdr_binding_table_find_or_insert(&t, &key) = (uint64_t)i;
            want.insert(texts[i]);
            // The table starts with room for 16 entries and doubles on the 17th insert, when i is
            // 16.
            EXPECT_EQ(t.capacity, i < 16 ? 16 : 32) << i;
        }
        ASSERT_EQ(t.count, 24);
        int i = 0;
        for (const std::string& w : want) {
            // The table keeps byte order, as std::set does, so "name10" comes before "name2". The
            // value stored with each name is its insertion number, which tells whether the key was
            // borrowed (odd) or shared (even). Borrowed text keeps the caller's pointer and must
            // outlive the table; shared text is copied and owned by it.
            const BindingTableEntry& e = t.entries[i++];
            EXPECT_EQ(w, e.name.text);
            EXPECT_EQ(e.name.length, w.size());
            const int source = (int)e.value;
            if (source % 2) {
                EXPECT_EQ(e.name.owned, kTextBorrowed);
                EXPECT_EQ(e.name.text, texts[source].c_str());
            } else {
                EXPECT_EQ(e.name.owned, kTextOwned);
                EXPECT_NE(e.name.text, texts[source].c_str());
            }
        }
        // A second insert of a name finds it.
        const OwnedString again = {(char*)"name3", 5, kTextShared};
        EXPECT_EQ(*rdr_binding_table_find_or_insert(&t, &again), 21u);   // 21 x 7 = 147 = 3 mod 24
        EXPECT_EQ(t.count, 24);
        // A prefix of a name is another name, placed before it.
        BindingTable u = {};
        *rdr_name_table_find_or_add(&u, "abc") = 1;
        *rdr_name_table_find_or_add(&u, "ab") = 2;
        ASSERT_EQ(u.count, 2);
        EXPECT_STREQ(u.entries[0].name.text, "ab");
        EXPECT_EQ(u.entries[0].value, 2u);
        EXPECT_EQ(u.entries[1].value, 1u);
    });
}

// ---------------------------------------------------------------------------------------------
// Programs

TEST(gfx_objects_programs, OneStageProgram) {
    brought_up();
    on_guest([] {
        const Stage s = plain_stage();
        ShaderProgram* p = make(s);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->stage_mask, 1u);
        EXPECT_EQ(p->base.kind, 1u);
        EXPECT_EQ(p->base.ops, &gdev_program_class);
        EXPECT_NE(p->stages[0].buffer, nullptr);
        // Unused stage slots must be zero in every byte, so they are compared as raw memory and
        // not field by field.
        const ShaderStage zero = {};
        EXPECT_EQ(memcmp(&p->stages[1], &zero, sizeof zero), 0);
        EXPECT_EQ(memcmp(&p->stages[2], &zero, sizeof zero), 0);
        const prog_t* np = host<prog_t>(&p->program);
        EXPECT_EQ(np->nstage, 1u);
        EXPECT_EQ(np->sd[0].data, p->stages[0].gpu);
        // The control part is not copied: the NVN record points straight into the caller's binary.
        // The Stage must therefore stay alive as long as the program does. The header, in
        // contrast, is a copy inside the program.
        EXPECT_EQ(np->sd[0].control, (uint64_t)(uintptr_t)(s.bytes.data() + s.at(20)));
        EXPECT_EQ(memcmp(&p->stages[0].header, s.bytes.data(), 48), 0);
        EXPECT_EQ(memcmp(p->stages[0].reflection, s.bytes.data() + 48, s.at(28)), 0);
        // The caller's reference and the owner's.
        EXPECT_EQ(p->base.refs, 2u);
        EXPECT_EQ(gdev_shader_memory->owner.refs.end[-1], p);
        EXPECT_EQ(gdev_program_ops(p)->parameter_kind(p) & 1, 0u);
        gdev_release(p);
    });
}

// The span of one stage's code memory in a fresh range of the shader-code pool (its end end_mod
// past a 4 KiB boundary).
uint64_t code_span(const Stage& s, uint32_t end_mod) {
    // Measures how far below the end of the range the code starts. The program is not released in
    // here, so its memory stays taken while the helper works out the span.
    return span_in_fresh_range(&gdev_shader_memory->range, end_mod, [&] {
        ShaderProgram* p = make(s);
        const uint64_t code = p ? p->stages[0].code : 0;
        EXPECT_EQ(code % 4096, 0u);
        return code;
    });
}

TEST(gfx_objects_programs, CodeTakesWholeKiBOn4KiBBoundaries) {
    brought_up();
    const struct {
        uint32_t code, taken;
    } cases[] = {{1, 1024}, {1024, 1024}, {1025, 2048}, {5000, 5120}};
    for (const auto& c : cases)
        on_guest([&] {
            const Stage s = plain_stage(c.code);
            // The part of the block that reaches past its last 4 KiB boundary. For 5000 bytes of
            // code, taken is 5120 and below is 1024. A range ending 1024 past a boundary fits the
            // block exactly, with a span of 5120. With 24 bytes less the code must start one
            // boundary lower, and the span is 1000 + 8192 = 9192.
            const uint32_t below = c.taken % 4096 ? c.taken % 4096 : 4096;
            // Exactly the rounded size: more than taken - 24 bytes, at most taken.
            EXPECT_EQ(code_span(s, below - 24), below - 24 + 4096ull * ((c.taken - 1) / 4096 + 1)) << c.code;
            EXPECT_EQ(code_span(s, below), below + 4096ull * ((c.taken - 1) / 4096)) << c.code;
            ShaderProgram* p = make(s);
            ASSERT_NE(p, nullptr);
            const ShaderStage& st = p->stages[0];
            EXPECT_EQ(memcmp((const void*)st.code, s.bytes.data() + s.at(24), c.code), 0) << c.code;
            EXPECT_EQ(st.gpu, nvn(nvnp_nvnBufferGetAddress, {A(st.buffer)})) << c.code;
            gdev_release(p);
        });
}

TEST(gfx_objects_programs, ThreeStageProgramWithTheMiddleStage) {
    brought_up();
    on_guest([] {
        // The caller supplies only the outer stages; gdev_program_create3 takes the one in slot 1
        // from the embedded data. All three bits are then set in the mask, and bit 0 of
        // parameter_kind tells such a program from the one-stage program above.
        const Stage first = plain_stage(), last = plain_stage(300);
        const GfxStageBlob a = first.blob(), b = last.blob();
        ShaderProgram* p = nullptr;
        gdev_program_create3(&p, gdev_shader_memory, &a, &b);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->stage_mask, 7u);
        EXPECT_EQ(p->base.kind, 2u);
        const GfxStageBlob& middle = gfx_embedded_data.middle_stage;
        const ShaderStage& m = p->stages[1];
        EXPECT_EQ(memcmp(&m.header, middle.data, 48), 0);
        // The parts of the embedded binary follow each other: the 48-byte header, 528 bytes of
        // reflection up to 576, the control part up to 2752, then 1280 bytes of code ending at
        // 4032.
        EXPECT_EQ(m.header.reflection_offset, 48u);
        EXPECT_EQ(m.header.reflection_size, 528u);
        EXPECT_EQ(m.header.control_offset, 576u);
        EXPECT_EQ(m.header.code_offset, 2752u);
        EXPECT_EQ(m.header.code_size, 1280u);
        EXPECT_EQ(m.code % 4096, 0u);
        EXPECT_EQ(memcmp((const void*)m.code, middle.data + 2752, 1280), 0);
        EXPECT_EQ(m.control, (uint64_t)(uintptr_t)(middle.data + 576));
        const prog_t* np = host<prog_t>(&p->program);
        ASSERT_EQ(np->nstage, 3u);
        for (int i = 0; i < 3; i++) EXPECT_EQ(np->sd[i].data, p->stages[i].gpu) << i;
        EXPECT_EQ(gdev_program_ops(p)->parameter_kind(p) & 1, 1u);
        gdev_release(p);
        // Both outer stages are required.
        ShaderProgram* q = nullptr;
        gdev_program_create3(&q, gdev_shader_memory, &a, nullptr);
        EXPECT_EQ(q, nullptr);
    });
}

TEST(gfx_objects_programs, ScratchGrowsAndRetiresItsOldBlock) {
    brought_up();
    on_guest([] {
        // The scratch record is global and only grows, so whatever earlier programs asked for
        // would hide the first step. It is emptied here and put back at the end.
        const ShaderScratch saved = gdev_shader_scratch;
        gdev_shader_scratch = {};
        DeferredFreeQueue* q = gdev_free_queue;
        // Earlier work may have left entries in the queue. The bank and its count are read once,
        // and the retired block is expected exactly at index queued of that bank.
        const uint32_t bank = q->current, queued = q->counts[bank];
        // No scratch need: no block (0 is not below 0).
        ShaderProgram* a = make(plain_stage(256, 0));
        EXPECT_EQ(gdev_shader_scratch.block, 0u);
        EXPECT_EQ(gdev_shader_scratch.size, 0u);
        // 1,000 + 2,000 bytes over two stages: rounded up to one step.
        const Stage s1 = plain_stage(256, 1000), s2 = plain_stage(256, 2000);
        ShaderProgram* b = make(s1, &s2);
        const uint64_t first = gdev_shader_scratch.block;
        EXPECT_EQ(gdev_shader_scratch.size, kScratchStep);
        EXPECT_NE(first, 0u);
        EXPECT_EQ(first % kScratchGranule, 0u);
        EXPECT_GE(allocation_size(first), kScratchStep);
        EXPECT_EQ(q->counts[bank], queued);
        // Less than recorded: unchanged.
        ShaderProgram* c = make(plain_stage(256, 5));
        EXPECT_EQ(gdev_shader_scratch.block, first);
        // More: the old block goes to the deferred frees (range A) before the new one is kept.
        ShaderProgram* d = make(plain_stage(256, kScratchStep + 1));
        EXPECT_EQ(gdev_shader_scratch.size, 2 * kScratchStep);
        EXPECT_NE(gdev_shader_scratch.block, first);
        ASSERT_EQ(q->counts[bank], queued + 1);
        EXPECT_EQ(q->banks[bank][queued].address, first);
        EXPECT_EQ(q->banks[bank][queued].kind, kGfxFreeRangeA);
        for (ShaderProgram* p : {a, b, c, d}) gdev_release(p);
        // The block made for this test is known only through the global record, so it has to be
        // queued for freeing before the saved record overwrites it.
        gdev_deferred_free(gdev_shader_scratch.block, kGfxFreeRangeA);
        gdev_shader_scratch = saved;
    });
}

// ---------------------------------------------------------------------------------------------
// Matrix-block members by name

TEST(gfx_objects_members, WritesByName) {
    brought_up();
    on_guest([] {
        const Stage v = stage(rich_reflection()), f = plain_stage();
        ShaderProgram* p = make_complete(v, &f);
        ASSERT_NE(p, nullptr);
        ResourceSet* set = gtex_params_take();
        // Gives the set its matrix storage, one block per stage that has a matrix block. Only the
        // first stage names one here, so slot 2 keeps a null pointer. The comparisons below cover
        // all 256 bytes and so also show that the block starts out as zeros.
        gtex_material_params_init(set, &p);
        ASSERT_EQ(set->stages[0].matrix_size, 256u);
        uint8_t* data = set->stages[0].matrix_data;
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(set->stages[2].matrix_data, nullptr);
        uint32_t src[20];
        for (uint32_t i = 0; i < 20; i++) src[i] = 0xA0000000u + i;
        uint8_t want[256] = {};
        gtex_name_lookup(p, set, "WorldMtx", 16, src, 0);
        memcpy(want + 128, src, 64);
        EXPECT_EQ(memcmp(data, want, 256), 0);
        // A prefix of a member's name is no member; a stage without data is left alone.
        gtex_name_lookup(p, set, "World", 16, src, 0);
        gtex_name_lookup(p, set, "WorldMtx", 16, src, 2);
        EXPECT_EQ(memcmp(data, want, 256), 0);
        // A write longer than the member stops at its end.
        gtex_name_lookup(p, set, "ProjectionMtx", 20, src, 0);
        memcpy(want, src, 64);
        EXPECT_EQ(memcmp(data, want, 256), 0);
        // The member write from a later word.
        const UniformMember* view = p->base.stages[0].view;
        // The write starts at word 14 of the member and asks for 4 words, but only words 14 and 15
        // are left. Two words, 8 bytes, go to 64 + 14 x 4 = 120, and they come from the start of
        // src, not from src[14].
        gdev_program_ops(p)->member_write(p, data, view, 14, 4, src);
        memcpy(want + 64 + 56, src, 8);
        EXPECT_EQ(memcmp(data, want, 256), 0);
        gdev_set_release(set);
        gdev_release(p);
    });
}

TEST(gfx_objects_members, ForwardsTheExtendedShaderSetUp) {
    brought_up();
    on_guest([] {
        ShaderProgram* p = make(plain_stage());
        ASSERT_NE(p, nullptr);
        PltFrame frame;
        // The extended record carries a code address and a control address. After forwarding, the
        // NVN program holds these values in place of the ones set when the program was created.
        // The address 256 bytes further on and 0x1234 both differ from the original values, so an
        // ignored call would show.
        shader_data_ext* ext = (shader_data_ext*)frame.alloc(sizeof(shader_data_ext));
        *ext = {p->stages[0].gpu + 256, 0x1234, 0};
        gdev_program_ops(p)->forward_nvn(p, 1, (uint64_t)(uintptr_t)ext);
        const prog_t* np = host<prog_t>(&p->program);
        EXPECT_EQ(np->nstage, 1u);
        EXPECT_EQ(np->sd[0].data, p->stages[0].gpu + 256);
        EXPECT_EQ(np->sd[0].control, 0x1234u);
        gdev_release(p);
    });
}
