// The flag and variable banks: where each flag id lives, pair flags through the table and the
// group sizes, variables shared with system bytes, names, completion counts, and the table and
// reset operations.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/util/banks.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
// The last field, the Shift-JIS table, is null because nothing in these tests converts text.
const GameData kData = {4 * MiB, 4 * MiB, 1024, {}, nullptr};

// Runs once before the tests. A single 8 MiB mapping backs the heaps: the two addresses handed to
// the initialiser lie 4 MiB apart, so each heap base has 4 MiB behind it. The mapping is kept
// until the process ends.
class BanksEnv : public ::testing::Environment {
    void SetUp() override {
        game_data_install(&kData);
        void* b = mmap(nullptr, 8 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(b, MAP_FAILED);
        gmem_heaps_init((uint64_t)b, (uint64_t)b + 4 * MiB, kData.heap_threshold);
    }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new BanksEnv);

// Test-side form of a table entry. Its field order differs from the stored one, so make_table
// places the fields one by one.
struct Entry {
    int32_t group;
    uint8_t item, counted;
};

// A table from the game heaps, as the boot registration installs it.
PairFlagTable* make_table(const std::vector<Entry>& es) {
    // A 4-byte count followed by 8-byte entries, so six entries take 52 bytes. The block must come
    // from the game heaps because installing another table, or freeing this one, returns it there.
    auto* t = (PairFlagTable*)gmem_alloc(4 + 8 * es.size());
    t->count = (uint32_t)es.size();
    // In the stored entry the item comes last, after two zero bytes and the counted mark: {100, 3,
    // 1} becomes group 100, 0, 0, counted 1, item 3.
    for (size_t i = 0; i < es.size(); i++) t->entries[i] = {es[i].group, {0, 0}, es[i].counted, es[i].item};
    return t;
}

// Gives each test zeroed banks, a fresh six-entry table and known group sizes. The banks are
// members of the fixture and the global app_banks points at them, so the tests can inspect raw
// bytes behind the calls under test.
class game_banks : public ::testing::Test {
  protected:
    SystemFlagBank sys = {};
    GameFlagBank game = {};
    GameDataBank data = {};
    uint32_t sizes[99] = {3, 2, 4};   // groups 201, 202, 203; the rest 1
    // The number of entries in the table that SetUp installs. Bits for the groups from 201 up
    // start after the table's own bits, so N is also the first of those.
    static constexpr uint32_t N = 6;

    void SetUp() override {
        for (int i = 3; i < 99; i++) sizes[i] = 1;
        // The table pointer starts null, so the install below has no earlier table to release.
        app_banks = {&sys, &game, &data, nullptr, sizes};
        // Entries must ascend by unsigned group and then by item, since the look-up halves the
        // table. That is why group 0x80000000, negative as a signed number, stands last.
        app_set_pair_table(make_table(
            {{100, 1, 1}, {100, 3, 1}, {150, 0, 0}, {150, 2, 1}, {300, 1, 1}, {(int32_t)0x80000000, 0, 1}}));
    }
    void TearDown() override { app_free_pair_table(); }

    // Which bytes of the two banks differ from a snapshot.
    std::vector<size_t> changed(const SystemFlagBank& s0, const GameFlagBank& g0) const {
        // One number names both bank and byte: system offsets are used as they are, game offsets
        // get 100000 added. A result of 100002 means byte 2 of the game bank.
        std::vector<size_t> v;
        for (size_t i = 0; i < sizeof sys; i++)
            if (((const uint8_t*)&sys)[i] != ((const uint8_t*)&s0)[i]) v.push_back(i);
        for (size_t i = 0; i < sizeof game; i++)
            if (((const uint8_t*)&game)[i] != ((const uint8_t*)&g0)[i]) v.push_back(100000 + i);
        return v;
    }
};

// Game flags are indexed by the id itself from byte 2: 4299 is 537 x 8 + 3, hence byte 2 + 537,
// bit 3. System flags are counted from the start of their range: 5323 - 4300 = 1023, hence byte
// 2192 + 127, bit 7. Negative ids act as flag 0.
TEST_F(game_banks, each_flag_id_has_its_bank_and_bit) {
    struct Case {
        int32_t id;
        size_t byte;   // system bank offset, or 100000 + game bank offset
        int bit;
    } cases[] = {
        {0, 100002, 0},        {1999, 100002 + 249, 7}, {2000, 2048, 0},        {2999, 2048 + 124, 7},
        {3000, 100002 + 375, 0}, {4299, 100002 + 537, 3}, {4300, 2192, 0},       {5323, 2192 + 127, 7},
        {-5, 100002, 0},
    };
    for (const Case& c : cases) {
        SystemFlagBank s0 = sys;
        GameFlagBank g0 = game;
        app_raise_flag(c.id);
        // The snapshot comparison shows that a single byte changed, so a write that also touched a
        // neighbour or the other bank would fail here.
        EXPECT_EQ(changed(s0, g0), std::vector<size_t>{c.byte}) << c.id;
        const uint8_t* b = c.byte >= 100000 ? (const uint8_t*)&game + c.byte - 100000 : (const uint8_t*)&sys + c.byte;
        EXPECT_EQ(*b, 1u << c.bit) << c.id;
        EXPECT_EQ(app_test_flag(c.id), 1) << c.id;
        app_set_flag(c.id, 77);
        EXPECT_EQ(*b, 1u << c.bit) << "any non-zero value sets";
        app_clear_flag(c.id);
        EXPECT_EQ(app_test_flag(c.id), 0) << c.id;
        // Clearing must bring both banks back to the snapshot, which also lets the next case
        // expect a byte holding just its own bit.
        EXPECT_TRUE(changed(s0, g0).empty()) << c.id;
    }
    EXPECT_EQ(app_test_flag(-1), app_test_flag(0));
}

TEST_F(game_banks, missing_banks_and_ids_past_the_regions_change_nothing) {
    EXPECT_EQ(app_flag_test_in(nullptr, nullptr, 2000), 0);
    EXPECT_EQ(app_flag_test_in(nullptr, nullptr, 10), 0);
    app_flag_write_in(nullptr, nullptr, 2000, 1);
    app_flag_write_in(nullptr, nullptr, 10, 1);
    // Id 10 belongs to the game bank, so a system bank alone does not help it.
    app_flag_write_in(&sys, nullptr, 10, 1);
    SystemFlagBank s0 = sys;
    GameFlagBank g0 = game;
    // 5324 is the first id after the last system range, which ends at 5323.
    for (int32_t id : {5324, 100000, INT32_MAX}) {
        app_raise_flag(id);
        EXPECT_EQ(app_test_flag(id), 0) << id;
    }
    // Variables run from 0 to 45 and names from 0 to 31, so 46 and 32 are the first indices past
    // the end. Unlike flag ids, a negative index here is ignored and does not fall back to 0.
    app_set_var(46, 5);
    app_set_var(-1, 5);
    EXPECT_EQ(app_get_var(46), 0);
    app_set_name(32, "x");
    app_set_name(-1, "x");
    EXPECT_TRUE(changed(s0, g0).empty());
}

TEST_F(game_banks, bits_at_or_below_zero_are_bit_0_of_byte_0) {
    uint8_t b[4] = {0, 0xff, 0, 0};
    app_bit_write(b, -3, 1);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(app_bit_test(b, 0), 1);
    // Bit 9 is bit 1 of byte 1, counted from the lowest bit, so 0xff becomes 0xfd.
    app_bit_write(b, 9, 0);
    EXPECT_EQ(b[1], 0xfd);
    EXPECT_EQ(app_bit_test(b, 9), 0);
    EXPECT_EQ(app_bit_test(b, 10), 1);
}

TEST_F(game_banks, variables_11_to_26_are_kept_in_system_bytes_too) {
    // The system byte index is the variable number less 11, so 12 goes to byte 1. It keeps the low
    // 8 bits: 300 is 0x12c, which leaves 0x2c, or 44.
    app_set_var(12, 300);
    EXPECT_EQ(game.vars[12], 300);
    EXPECT_EQ(sys.vars[1], 44);
    EXPECT_EQ(app_get_var(12), 44);
    // Written straight into the system byte to show that reads of 11 to 26 come from there and are
    // sign-extended: 200 reads back as -56.
    sys.vars[15] = (int8_t)200;
    EXPECT_EQ(app_get_var(26), -56);
    app_set_var(5, -7);
    EXPECT_EQ(app_get_var(5), -7);
    EXPECT_EQ(app_get_var(45), 0);
    app_set_var(45, 9);
    EXPECT_EQ(game.vars[45], 9);
}

TEST_F(game_banks, names_are_32_byte_slots) {
    // The initialiser zero-fills the rest of the array, so the 32-byte comparison further down is
    // well defined.
    char name[32] = "Quill";
    app_set_name(3, name);
    EXPECT_STREQ(game.names[3], "Quill");
    char back[32];
    app_get_name(3, back);
    EXPECT_EQ(memcmp(back, name, 32), 0);
    // Zero means equal, as with strcmp. Both a shorter and a longer text must differ, so a prefix
    // match is not enough.
    EXPECT_EQ(app_name_op(3, "Quill"), 0);
    EXPECT_NE(app_name_op(3, "Quil"), 0);
    EXPECT_NE(app_name_op(3, "Quills"), 0);
    // A name that fills its slot compares as if it ended there.
    char full[32];
    // All 32 bytes are used and no terminator is stored, so the comparison has to stop at the
    // slot's end: 32 letters match and 33 do not.
    memset(full, 'a', 32);
    app_set_name(31, full);
    std::string s32(32, 'a');
    EXPECT_EQ(app_name_op(31, s32.c_str()), 0);
    EXPECT_NE(app_name_op(31, (s32 + "a").c_str()), 0);
    EXPECT_NE(app_name_op(40, ""), 0);
}

// A pair in the table takes its position there as its bit; a pair missing from it gives -1. Groups
// from 200 up that are not in the table use N plus the sizes of the groups before them plus the
// item: 202/1 is 6 + 3 + 1 = 10. For 219 the sizes are 3 + 2 + 4 and fifteen ones, giving bit 30.
TEST_F(game_banks, pairs_map_to_bits_through_the_table_and_the_group_sizes) {
    struct Case {
        int32_t group;
        uint8_t item;
        int32_t bit;
    } cases[] = {
        {100, 1, 0}, {100, 3, 1}, {150, 0, 2}, {150, 2, 3}, {300, 1, 4}, {(int32_t)0x80000000, 0, 5},
        {100, 2, -1}, {149, 0, -1}, {-1, 0, -1},
        {200, 0, (int32_t)N}, {201, 0, (int32_t)N}, {201, 2, (int32_t)N + 2}, {202, 1, (int32_t)N + 4},
        {203, 0, (int32_t)N + 5}, {219, 0, (int32_t)N + 3 + 2 + 4 + 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app_pair_flag_index(c.group, c.item), c.bit) << c.group << "/" << (int)c.item;
        SystemFlagBank s0 = sys;
        app_set_pair_flag(c.group, c.item, 1);
        // For a bit of -1 the set must have had no effect, so the pair still reads as 0.
        EXPECT_EQ(app_test_pair_flag(c.group, c.item), c.bit >= 0) << c.group;
        if (c.bit >= 0) {
            EXPECT_EQ(app_bit_test(sys.pair_bits, c.bit), 1);
        }
        app_set_pair_flag(c.group, c.item, 0);
        EXPECT_EQ(memcmp(&s0, &sys, sizeof sys), 0) << c.group;
    }
    EXPECT_EQ(app_pair_group_offset(200), 0u);
    EXPECT_EQ(app_pair_group_offset(201), 0u);
    EXPECT_EQ(app_pair_group_offset(203), 5u);
    // The variants that take a bank work on that bank and leave the installed one alone; the table
    // is still the installed one.
    SystemFlagBank other = {};
    app_pair_flag_write_in(&other, 150, 2, 1);
    EXPECT_EQ(app_pair_flag_test_in(&other, 150, 2), 1);
    EXPECT_EQ(app_test_pair_flag(150, 2), 0);
}

TEST_F(game_banks, completion_counts_the_selected_pairs) {
    EXPECT_EQ(app_completion_percent(100, 150), 0.0f);
    app_set_pair_flag(100, 3, 1);
    app_set_pair_flag(150, 0, 1);   // not counted
    // Groups 100 to 150 hold three counted entries, and one of them, (100, 3), is set. The set
    // flag of (150, 0) adds to neither side of the fraction.
    EXPECT_FLOAT_EQ(app_completion_percent(100, 150), 100.0f / 3);
    EXPECT_FLOAT_EQ(app_completion_percent(100, 100), 50.0f);
    EXPECT_EQ(app_completion_percent(400, 500), 0.0f) << "an empty selection";
    EXPECT_FLOAT_EQ(app_completion_percent(0, 0xffffffffu), 100.0f / 5) << "unsigned bounds take the negative group";
    // 201..299 is the block after the table: groups 201..218, whatever the table says.
    uint32_t block = app_pair_group_offset(219);
    // The block has 3 + 2 + 4 + 15 = 24 bits, and none is set yet.
    EXPECT_EQ(app_completion_percent(201, 299), 0.0f);
    app_set_pair_flag(202, 0, 1);
    app_set_pair_flag(218, 0, 1);
    app_set_pair_flag(219, 0, 1);   // past the block
    EXPECT_FLOAT_EQ(app_completion_percent(201, 299), 200.0f / block);
    EXPECT_EQ(app_completion_percent(201, 298), 0.0f) << "otherwise the table decides";
    // Pairs of inclusive bounds. Group 100 falls in both of the first two ranges but its entries
    // count once, so the total is 4 table entries plus 24 block bits. Three are set: (100, 3),
    // 202/0 and 218/0.
    const int32_t ranges[] = {90, 120, 100, 160, 299, 301};
    // (100,1) (100,3) by the first range; (150,2) by the second; (300,1) by the third; plus the block.
    EXPECT_FLOAT_EQ(app_completion_percent_ranges(&sys, ranges, 3), (float)(3 * 100) / (float)(4 + block));
    // With no ranges the block alone is measured: 2 of 24.
    EXPECT_FLOAT_EQ(app_completion_percent_ranges(&sys, ranges, 0), 200.0f / block);
    SystemFlagBank none = {};
    EXPECT_EQ(app_completion_percent_ranges(&none, ranges, 3), 0.0f);
}

TEST_F(game_banks, marks_count_bit_0_of_bytes_101_to_199) {
    // 100 and 200 sit just outside the counted range. Of the other bytes, 0xfe has bit 0 clear and
    // 0x03 has it set, so the count is 101, 150, 199 and 152.
    for (int i : {100, 101, 150, 199, 200}) data.bytes[i] = 1;
    data.bytes[151] = 0xfe;
    data.bytes[152] = 0x03;
    EXPECT_EQ(app_count_marked(), 4);
}

TEST_F(game_banks, tables_and_resets) {
    Mspace* small = gmem_heaps.small;
    // The usable size leaves out 16 bytes that the heap's in_use figure includes for the chunk.
    uint64_t old_chunk = gmem_usable_size(app_banks.pair_table) + 16;
    PairFlagTable* t = make_table({{1, 1, 1}});
    // Taken after the new table is allocated, so the release of the old one is the sole change the
    // install should show.
    uint64_t before = small->in_use;
    app_set_pair_table(t);
    EXPECT_EQ(app_banks.pair_table, t);
    EXPECT_EQ(small->in_use, before - old_chunk) << "the old table went back to the heaps";
    EXPECT_EQ(app_pair_flag_index(1, 1), 0);
    // A non-zero fill, so the comparison proves that the reset clears the whole bank. The reset
    // also frees the pair table and nulls its pointer.
    memset(&sys, 0x5a, sizeof sys);
    app_reset_system_bank();
    SystemFlagBank zero = {};
    EXPECT_EQ(memcmp(&sys, &zero, sizeof sys), 0);
    EXPECT_EQ(app_banks.pair_table, nullptr);
    EXPECT_LT(small->in_use, before);
    // Freeing with no table installed must be harmless; TearDown relies on this too.
    app_free_pair_table();
    game.word = 0xbeef;
    // The reset changes the low byte of variable 34 from 0xff to 0xa0 and keeps the upper three
    // bytes.
    game.vars[34] = (int32_t)0x12345fff;
    app_reset_game_bank_word();
    EXPECT_EQ(game.word, 0);
    EXPECT_EQ(game.vars[34], (int32_t)0x12345fa0);
}

// A table file from the boot: installed when its count fits and it is sorted the way the look-up
// halves it (unsigned group, then item); a refused file goes back to the heaps and the installed
// table stays.
TEST_F(game_banks, a_table_file_is_checked_before_it_is_installed) {
    // Each case builds a valid block and then distorts the stored count or the stated size. As
    // unsigned numbers -1 is larger than 4, which is why the negative group has to come last.
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int32_t count_delta;   // added to the stored count
        int32_t size_delta;    // bytes added to the file's size
        bool good;
    } cases[] = {
        {"sorted", {{5, 1, 1}, {5, 2, 1}, {9, 0, 1}, {(int32_t)0x80000000, 0, 1}}, 0, 0, true},
        {"empty", {}, 0, 0, true},
        {"longer than its entries", {{5, 1, 1}}, 0, 12, true},
        {"an item out of order", {{5, 2, 1}, {5, 1, 1}}, 0, 0, false},
        {"an entry twice", {{5, 1, 1}, {5, 1, 1}}, 0, 0, false},
        {"a negative group before a positive one", {{-1, 0, 1}, {4, 0, 1}}, 0, 0, false},
        {"a count past the file", {{5, 1, 1}, {6, 1, 1}}, 1, 0, false},
        {"a count beyond the bits", {{5, 1, 1}}, 16384, 0, false},
        {"the last entry cut short", {{5, 1, 1}, {6, 1, 1}}, 0, -1, false},
    };
    for (const Case& c : cases) {
        PairFlagTable* t = make_table(c.entries);
        t->count += (uint32_t)c.count_delta;
        // The size passed to the installer is computed apart from the stored count, so the two can
        // disagree: a delta of -1 leaves the last entry one byte short.
        const uint32_t size = 4 + 8 * (uint32_t)c.entries.size() + (uint32_t)c.size_delta;
        PairFlagTable* installed = app_banks.pair_table;
        // Measured with the new block already allocated, so a refusal that frees it must bring the
        // figure down.
        const uint64_t before = gmem_heaps.small->in_use;
        testing::internal::CaptureStderr();
        app_pair_table_install(t, size);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.good) {
            EXPECT_EQ(app_banks.pair_table, t) << c.what;
            EXPECT_EQ(log, "") << c.what;
            // An empty table has no last entry to look up.
            if (!c.entries.empty()) {
                EXPECT_EQ(app_pair_flag_index(c.entries.back().group, c.entries.back().item),
                          (int32_t)c.entries.size() - 1)
                    << c.what;
            }
        } else {
            EXPECT_EQ(app_banks.pair_table, installed) << c.what;
            EXPECT_LT(gmem_heaps.small->in_use, before) << c.what << ": the refused file goes back";
            EXPECT_NE(log.find("p0: the bank table "), std::string::npos) << c.what;
            EXPECT_NE(log.find("it is refused"), std::string::npos) << c.what;
        }
    }
    EXPECT_FALSE(app_pair_table_check(nullptr, 0));
    const uint8_t three[3] = {};
    EXPECT_FALSE(app_pair_table_check(three, 3)) << "shorter than the count";
}

}  // namespace
