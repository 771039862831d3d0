// Shared game files: the format-constant table, the graphics object base (resize, rename,
// destruction), owned strings, Shift-JIS conversion on a synthetic table, the container magic,
// the play-time clock, rounding and the small shared operations.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/foundation/format.h"
#include "game/foundation/game_data.h"
#include "game/foundation/gfx_object.h"
#include "game/foundation/heaps.h"
#include "game/util/mode_frame.h"
#include "game/util/resource.h"
#include "game/util/sjis_table.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
// Synthetic character table. It is filled in UtilEnv before the tests run, and g_data already
// points at it.
uint16_t g_sjis[kSjisRows * kSjisColumns];
GameData g_data = {4 * MiB, 4 * MiB, 1024, {}, g_sjis};

class UtilEnv : public ::testing::Environment {
    void SetUp() override {
        // The threadsafe style starts the test program afresh for a death test, so this set-up
        // also runs in the child that executes app_trap.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Each cell holds 0x4000 plus its own index, so a converted unit reveals the row and
        // column it was read from.
        for (int i = 0; i < kSjisRows * kSjisColumns; i++) g_sjis[i] = (uint16_t)(0x4000 + i);
        // Zero marks a character without a mapping. Row 2, column 5 is reached by the bytes 0x83
        // 0x45.
        g_sjis[2 * kSjisColumns + 5] = 0;   // one unmapped character
        // A recognisable pattern that the last test reads back; its largest value, 63 x 3 = 189,
        // still fits a byte.
        for (int i = 0; i < 64; i++) g_data.heap_value64[i] = (uint8_t)(i * 3);
        game_data_install(&g_data);
        void* b = mmap(nullptr, 8 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(b, MAP_FAILED);
        gmem_heaps_init((uint64_t)b, (uint64_t)b + 4 * MiB, g_data.heap_threshold);
    }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new UtilEnv);

TEST(game_util, every_file_builds_the_same_format_table) {
    // The expected order after the zero entry: eight counts of kind 0, then counts 1 to 4 for each
    // kind from 2 to 13. That makes 8 + 48 = 56 entries, and 57 with the zero one.
    std::vector<std::pair<int, int>> want = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 12}, {0, 16}, {0, 24}, {0, 32}};
    for (int k = 2; k <= 13; k++)
        for (int c = 1; c <= 4; c++) want.push_back({k, c});
    ASSERT_EQ(want.size() + 1, (size_t)kDataFormatEntries);
    DataFormatEntry built[kDataFormatEntries];
    // Filled with 0xff so that an entry the builder fails to write shows up, the zero entry
    // included.
    memset(built, 0xff, sizeof built);
    app_format_table_build(built);
    // The same checks run on a freshly built table and on the one the program already holds.
    for (const DataFormatEntry* t : {built, app_format_table}) {
        EXPECT_EQ(t[0].word, 0u);
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(t[i + 1].format.kind, want[i].first) << i + 1;
            EXPECT_EQ(t[i + 1].format.count, want[i].second) << i + 1;
        }
    }
    // Spot checks of the boundaries: index 9 is the first after the eight kind 0 entries, 12 ends
    // kind 2 and 56 is the last.
    EXPECT_EQ(built[9].format.kind, 2);
    EXPECT_EQ(built[12].format.count, 4);
    EXPECT_EQ(built[56].format.kind, 13);
    DataFormat d;
    EXPECT_EQ(app_format_desc_init(&d, 7, 3), &d);
    EXPECT_EQ(app_first_file_words[0] | app_first_file_words[1], 0u);
}

// A render object whose derived operations record what the base asks of them.
struct Probe {
    GfxObject obj = {};
    std::vector<std::string> calls;
    int32_t seen_refs = 0;
    // Starts with no references; the constructor's counted_ref_init raises the count to 1.
    CountedObject target = {&kTargetOps, 0};
    // The operations record into this pointer, so just one Probe can be in use at a time; the
    // newest one takes it over.
    static inline Probe* self = nullptr;
    // The counted objects in these tests are not heap blocks, so reaching zero references must not
    // free anything.
    static void nothing(CountedObject*) {}
    static constexpr CountedObjectOps kTargetOps = {nothing, nothing};

    static void rebuild(const char* slot, GfxObject*, int32_t p12, int32_t w, int32_t h, int32_t p44, CountedRef* keep) {
        self->calls.push_back(std::string(slot) + " " + std::to_string(p12) + " " + std::to_string(w) + "x" +
                              std::to_string(h) + " " + std::to_string(p44));
        // The count is read during the call, when the temporary references are still held. After
        // the resize it would be back at 1.
        self->seen_refs = keep->obj ? keep->obj->refs : -1;
    }
    static void slot3(GfxObject* o, int32_t a, int32_t w, int32_t h, int32_t b, CountedRef* k) { rebuild("3", o, a, w, h, b, k); }
    static void slot4(GfxObject* o, int32_t a, int32_t w, int32_t h, int32_t b, CountedRef* k) { rebuild("4", o, a, w, h, b, k); }
    static void slot6(GfxObject*) { self->calls.push_back("6"); }
    static uint64_t slot7(GfxObject* o, OwnedString* n) {
        // The operation must be given the object's own name field, already holding the new text;
        // any other pointer is recorded as a question mark.
        self->calls.push_back(std::string("7 ") + (n == &o->name ? n->text : "?"));
        return 0;
    }
    // The slots the base is not expected to use are null, so an unexpected call through one of
    // them would crash the test.
    static constexpr GfxObjectOps kOps = {nullptr, nullptr, nullptr, slot3, slot4, nullptr, slot6, slot7};

    Probe() {
        self = this;
        obj.ops = &kOps;
        obj.param12 = 12;
        obj.param44 = 44;
        obj.width = 640;
        obj.height = 360;
        counted_ref_init(&obj.second[0], &target, 1, 0);
    }
};

// Operation 6 comes first and the rebuild follows, through slot 4 in state 1 and through slot 3 in
// states 0 and -1. The rebuild receives the stored parameters 12 and 44 along with the new size.
TEST(game_util, a_resize_rebuilds_by_state_and_keeps_the_first_reference_alive) {
    struct Case {
        int32_t state;
        const char* slot;
    } cases[] = {{1, "4"}, {0, "3"}, {-1, "3"}};
    for (const Case& c : cases) {
        Probe p;
        p.obj.state = c.state;
        gfx_object_resize(&p.obj, 640, 360);
        EXPECT_TRUE(p.calls.empty()) << "same size: nothing to do";
        // Changing one dimension is enough to trigger the rebuild.
        gfx_object_resize(&p.obj, 1280, 360);
        EXPECT_EQ(p.calls, (std::vector<std::string>{"6", std::string(c.slot) + " 12 1280x360 44"})) << c.state;
        EXPECT_EQ(p.seen_refs, 3) << "the object's own, the temporary and the argument";
        EXPECT_EQ(p.target.refs, 1);
        counted_ref_release(&p.obj.second[0]);
    }
}

// Setting a name frees an owned buffer, stores a copy of the text and then calls operation 7,
// unless the state is negative.
TEST(game_util, renaming_copies_the_text_and_tells_live_objects) {
    Mspace* s = gmem_heaps.small;
    for (int32_t state : {0, 1, -1}) {
        Probe p;
        p.obj.state = state;
        gfx_object_set_name(&p.obj, "first");
        char* first = p.obj.name.text;
        EXPECT_STREQ(first, "first");
        EXPECT_EQ(p.obj.name.length, 5u);
        EXPECT_EQ(p.obj.name.owned, 1);
        uint64_t use = s->in_use;
        // This text is as long as the first, so the heap can hand the same block out again. The
        // equal pointer and unchanged in_use depend on that.
        gfx_object_set_name(&p.obj, "other");
        EXPECT_EQ(p.obj.name.text, first) << "the first buffer was freed before the second was taken";
        EXPECT_EQ(s->in_use, use);
        std::vector<std::string> told;
        if (state >= 0) told = {"7 first", "7 other"};
        EXPECT_EQ(p.calls, told) << state;
        owned_string_free(&p.obj.name);
        // The pointer is stale after the free, so the string must be assigned again before its
        // text is read.
        EXPECT_EQ(p.obj.name.text, first) << "freeing does not clear the fields";
        counted_ref_release(&p.obj.second[0]);
    }
    char* lent = (char*)gmem_alloc(16);
    // The last field is the ownership mark. With 0 the text is borrowed, and neither assigning nor
    // freeing the string may release it.
    OwnedString b = {lent, 8, 0};
    uint64_t use = s->in_use;
    // The assignment gives b its own buffer and makes it the owner, so the free that follows
    // returns in_use to its earlier value.
    owned_string_assign(&b, "mine");
    EXPECT_EQ(s->in_use, use + 32) << "a buffer not owned is left alone";
    owned_string_free(&b);
    EXPECT_EQ(s->in_use, use);
    OwnedString n = {lent, 8, 0};
    owned_string_free(&n);
    EXPECT_EQ(s->in_use, use);
    // The borrowed buffer survived both strings, and the test, as its owner, frees it.
    gmem_free(lent);
}

TEST(game_util, destruction_drops_each_reference_once) {
    Probe p;
    CountedObject objs[6];
    for (int i = 0; i < 6; i++) objs[i] = {&Probe::kTargetOps, 1};
    // Drops the reference that the constructor put in second[0], because the loop below
    // initialises that slot again and would otherwise lose it.
    counted_ref_release(&p.obj.second[0]);
    for (int i = 0; i < 3; i++) {
        // Every object starts with a count of 1 and gains one here, so a count of 1 after the
        // clear means exactly one reference was dropped.
        counted_ref_init(&p.obj.first[i], &objs[i], 1, 0);
        counted_ref_init(&p.obj.second[i], &objs[3 + i], 1, 0);
    }
    gfx_object_set_name(&p.obj, "named");
    app_handle_triples_clear(&p.obj);
    for (auto& o : objs) EXPECT_EQ(o.refs, 1);
    for (auto& r : p.obj.first) EXPECT_EQ(r.obj, nullptr);
    p.obj.field16 = 5;
    uint64_t use = gmem_heaps.small->in_use;
    // The references are null by now, so destruction has to skip them. What remains for it is to
    // restore the base operations, zero field16 and free the name.
    app_handle_triples_destroy(&p.obj);
    for (auto& o : objs) EXPECT_EQ(o.refs, 1) << "nothing more to drop";
    EXPECT_EQ(p.obj.ops, &gfx_object_base_ops);
    EXPECT_EQ(p.obj.field16, 0);
    EXPECT_LT(gmem_heaps.small->in_use, use) << "the name went back";
}

TEST(game_util, shift_jis_becomes_16_bit_units) {
    // Builds the expected unit from a row and a column. The column is the trail byte less 0x40,
    // and one less again above 0x7f, which is not a trail byte: 0xa0 gives 95.
    auto row_col = [](int r, int c) { return (uint16_t)(0x4000 + r * kSjisColumns + c); };
    // Leads 0xf0 to 0xf9 skip the table and count up from 0xe000 in steps of 188: 0xf9 0xfc is 9 x
    // 188 + 187 = 0x757. The table rows close that gap, so 0xfa is row 47 and 0xfc is row 49. A
    // bad or missing trail byte stops the conversion, and the units before it stay.
    struct Case {
        std::string text;
        uint32_t capacity;
        uint32_t status;
        std::vector<uint16_t> units;
    } cases[] = {
        {"\x41\x82\xa0", 8, kSjisEnded, {0x41, row_col(1, 95)}},
        {"\xf0\x40", 8, kSjisEnded, {0xe000}},
        {"\xf9\xfc", 8, kSjisEnded, {0xe757}},
        {"\xe0\x40\xfa\x7e\xfc\x80", 8, kSjisEnded, {row_col(31, 0), row_col(47, 62), row_col(49, 63)}},
        {"\x80\xa0\xa1\xdf\xfd\xff", 8, kSjisEnded, {0x80, 0xf8f0, 0xff61, 0xff9f, 0xf8f1, 0xf8f3}},
        {"a\x81\x7f", 8, kSjisInvalid, {'a'}},
        {"a\x81", 8, kSjisInvalid, {'a'}},
        {"\x83\x45", 8, kSjisInvalid, {}},   // row 2, column 5: unmapped
        {"abc", 2, kSjisFull, {'a', 'b'}},
        {"x", 0, kSjisFull, {}},
        {"", 0, kSjisEnded, {}},
    };
    for (const Case& c : cases) {
        // Pre-filled with a marker value, so a write past the expected units can be seen.
        std::vector<uint16_t> out(10, 0xdead);
        EXPECT_EQ(pkg_text_sjis_to_u16(out.data(), c.capacity, c.text.c_str()), c.status) << c.text;
        std::vector<uint16_t> got(out.begin(), out.begin() + c.units.size());
        EXPECT_EQ(got, c.units) << c.text;
        EXPECT_EQ(out[c.units.size()], 0xdead) << "no terminator, nothing past the units";
    }
    // Game data without a table: table characters are unmapped, the others still convert.
    GameData bare = g_data;
    bare.sjis_table = nullptr;
    game_data_install(&bare);
    uint16_t out[4] = {};
    // Conversion passes the single byte and the 0xf0 pair, then stops at the first character that
    // needs the table. The third output unit is still zero.
    EXPECT_EQ(pkg_text_sjis_to_u16(out, 4, "a\xf0\x40\x82\xa0"), kSjisInvalid);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 3), std::vector<uint16_t>({'a', 0xe000, 0}));
    // Puts the synthetic table back for the tests that follow.
    game_data_install(&g_data);
}

TEST(game_util, game_text_becomes_utf8_for_the_text_drawer) {
    // The capacity is in bytes and includes the terminator, and a character is written whole or
    // not at all. The first text needs 1 + 3 + 1 = 5 bytes, so a capacity of 4 leaves just the A.
    struct Case {
        std::string text;
        uint32_t capacity;
        std::string want;
    } cases[] = {
        // Row 1 column 95 is U+411B in the test table: E4 84 9B.
        {"\x41\x82\xa0", 8, "A\xe4\x84\x9b"},
        {"\x41\x82\xa0", 4, "A"},   // the three-byte character and the terminator do not fit
        {"\x80\xa1", 8, "\xc2\x80\xef\xbd\xa1"},   // U+0080 and U+FF61
        {"a\x81\x7f", 8, "a"},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char out[12];
        // The fill value lets the loop below detect any byte written beyond the stated capacity.
        memset(out, 0x55, sizeof out);
        pkg_text_convert_u16(c.text.c_str(), c.capacity, out);
        EXPECT_EQ(std::string(out), c.want) << c.text << " " << c.capacity;
        for (size_t i = c.capacity; i < sizeof out; i++) EXPECT_EQ(out[i], 0x55) << "past the capacity: " << i;
    }
}

// The embedded game data's table: the two-byte characters the fixture's texts and the engines
// use (the kana and kanji of the seat editor's default name among them), each its code point (from the character set's published mapping), written out as UTF-8.
TEST(game_util, the_embedded_table_maps_the_full_width_forms_symbols_and_kana) {
    GameData embedded = g_data;
    // Just the character table is exchanged; the rest of the installed data stays as the other
    // tests have it.
    embedded.sjis_table = gutil_sjis_embedded_table;
    game_data_install(&embedded);
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"\x82\x4f\x82\x50\x82\x58", "\xef\xbc\x90\xef\xbc\x91\xef\xbc\x99"},   // U+FF10, U+FF11, U+FF19
        {"\x81\x46", "\xef\xbc\x9a"},                                      // U+FF1A, the colon
        {"\x81\x40\x81\x6b\x81\x6c", "\xe3\x80\x80\xe3\x80\x94\xe3\x80\x95"},   // U+3000, U+3014, U+3015
        {"\x81\x63\x81\x5b", "\xe2\x80\xa6\xe3\x83\xbc"},                  // U+2026, U+30FC
        {"\x81\x7e\x81\x80\x81\xac", "\xc3\x97\xc3\xb7\xe3\x80\x93"},   // U+00D7, U+00F7 past 0x7F, U+3013
        {"\x82\x60\x82\x79\x82\x81\x82\x9a", "\xef\xbc\xa1\xef\xbc\xba\xef\xbd\x81\xef\xbd\x9a"},
        {"\x82\xa0\x82\xf1\x83\x41\x83\x80\x83\x96", "\xe3\x81\x82\xe3\x82\x93\xe3\x82\xa2\xe3\x83\xa0\xe3\x83\xb6"},
        {"\x82\xcc\x8c\x88\x92\xe8", "\xe3\x81\xae\xe6\xb1\xba\xe5\xae\x9a"},   // U+306E, U+6C7A, U+5B9A
        {"A\x81\xad", "A"},   // past the symbols: unmapped
    };
    for (const auto& c : cases) {
        char out[32] = {};
        // 32 bytes are ample: the longest text here is five characters of three bytes each, plus
        // the terminator.
        pkg_text_convert_u16(c.text, sizeof out, out);
        EXPECT_EQ(std::string(out), c.want) << c.text;
    }
    game_data_install(&g_data);
}

TEST(game_util, only_the_container_magic_is_unpacked) {
    const char magic[] = "ZRCMP_V1........";
    // Differs from the real magic in its last digit alone, so a comparison of the common prefix
    // would wrongly accept it.
    const char other[] = "ZRCMP_V2........";
    EXPECT_TRUE(zrcmp_is_container(magic));
    EXPECT_FALSE(zrcmp_is_container(other));
    void* out = nullptr;
    // Data without the magic yields the all-ones result.
    EXPECT_EQ(zrcmp_unpack(other, &out, 100, 0), 0xffffffffu);
    ZrcmpContext ctx = {1234, nullptr, 0, nullptr};
    EXPECT_EQ(zrcmp_decoded_size(&ctx), 1234u);
}

TEST(game_util, the_play_time_clock_stops_at_9999_hours) {
    GameSettingsBlock b = {};
    // The clock writes through this global pointer. It aims at a local block, so it has to be
    // reset before the test returns.
    app_settings_block = &b;
    app_set_word_a(0);
    mode_frame_end();
    EXPECT_EQ(b.frames, 0) << "switched off";
    app_set_word_a(1);
    // 3660 frames at 60 per second are 61 seconds, which exercises the carries from frames to
    // seconds and from seconds to minutes.
    for (int i = 0; i < 60 * 61; i++) mode_frame_end();
    EXPECT_EQ(b.hours, 0);
    EXPECT_EQ(b.minutes, 1);
    EXPECT_EQ(b.seconds, 1);
    EXPECT_EQ(b.frames, 0);
    b.hours = 9998;
    b.minutes = 59;
    b.seconds = 59;
    // One frame before the limit, so the next call carries through all four fields at once.
    b.frames = 59;
    mode_frame_end();
    EXPECT_EQ(b.hours, 9999);
    EXPECT_EQ(b.minutes | b.seconds | b.frames, 0);
    // At the limit the smaller fields stop as well; the clock holds at 9999:00:00 and does not run
    // on to 9999:59:59.
    for (int i = 0; i < 100; i++) mode_frame_end();
    EXPECT_EQ(b.hours, 9999);
    EXPECT_EQ(b.minutes | b.seconds | b.frames, 0);
    app_set_word_a(0);
    app_settings_block = nullptr;
}

TEST(game_util, rounding_goes_half_away_from_zero) {
    // Adding a half and rounding down would turn -2.5 into -2, so the negative halves matter. NaN
    // gives 0, and values outside the 32-bit range stick at its ends.
    struct Case {
        float x;
        int32_t want;
    } cases[] = {{2.5f, 3},   {-2.5f, -3}, {2.4999f, 2},  {-0.4f, 0},    {0.5f, 1},        {-0.5f, -1},
                 {7.0f, 7},   {-7.49f, -7}, {1e9f, 1000000000}, {std::nanf(""), 0}, {3e9f, INT32_MAX},
                 {-3e9f, INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(app_round_to_int(c.x), c.want) << c.x;
}

TEST(game_util, small_shared_operations) {
    EXPECT_EQ(app_usec_to_nsec(1500), 1500000u);
    // The product is taken modulo 2 to the 64th, so the largest input gives 2^64 - 1000.
    EXPECT_EQ(app_usec_to_nsec(~0ull), ~0ull * 1000u) << "wraps";
    // The result follows bit 0 and not the usual non-zero rule: 3 is true, 2 is false.
    EXPECT_TRUE(app_bool_normalise(3));
    EXPECT_FALSE(app_bool_normalise(2));
    int x;
    EXPECT_EQ(app_self_a(&x), &x);
    EXPECT_EQ(app_self_b(&x), &x);
    AppZero16 z = app_zero16_a();
    EXPECT_EQ(z.a | z.b, 0u);
    z = gutil_query_false(&x);
    EXPECT_EQ(z.a | z.b, 0u);
    GmemValue64 v = gmem_const64_get_b();
    // Reads back the pattern that UtilEnv stored before it installed the game data.
    for (int i = 0; i < 64; i++) EXPECT_EQ(v.bytes[i], (uint8_t)(i * 3));
    // The call ends the process, so it runs in a child, which must exit with status 70 and print
    // the text on stderr.
    EXPECT_EXIT(app_trap(), ::testing::ExitedWithCode(70), "must never run");
}

}  // namespace
