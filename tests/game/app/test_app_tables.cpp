// Data table files: pool references become addresses in the copy, the other bytes stay, and
// images whose counts, offsets or references leave the file are refused without losing the
// table already loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/util/table_file.h"
#include "tests/game/app/app_env.h"

namespace {

// Builds small table images in memory (a 16-byte header, a field map, 64-byte records, a pool) and
// feeds them to gutil_table_parse. Good images show that a marked 8-byte field turns from a pool
// offset into an address inside the parser's own copy. Bad ones, among them valid images with a
// single value changed, must be refused and leave the table parsed before them in place.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
void put64(Bytes& b, size_t at, uint64_t v) { memcpy(&b[at], &v, 8); }
uint64_t get64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// count records after an m-byte map, then a pool of pool_size bytes; map bytes set at marks;
// every record's byte i is 0x40 + i, and its marked fields hold offset r * 8 + k into the pool.
struct Image {
    Bytes b;
    uint32_t table, pool;
};
Image image(uint32_t count, uint32_t m, std::vector<uint32_t> marks, uint32_t pool_size) {
    Image im;
    // The parts follow each other without gaps: image(2, 16, {0, 8}, 32) has its table at 32, its
    // pool at 32 + 2 * 64 = 160, and 192 bytes in all.
    im.table = 16 + m;
    im.pool = im.table + count * 64;
    im.b.assign(im.pool + pool_size, 0);
    put32(im.b, 0, count);
    put32(im.b, 4, m);
    put32(im.b, 8, im.pool);
    put32(im.b, 12, im.table);
    for (uint32_t p : marks) im.b[16 + p] = 1;
    for (uint32_t r = 0; r < count; r++) {
        for (uint32_t i = 0; i < 64; i++) im.b[im.table + r * 64 + i] = (uint8_t)(0x40 + i);
        // Runs after the filler loop because it overwrites eight filler bytes at each mark. With
        // marks {0, 8}, record 1 holds offsets 8 and 9.
        for (size_t k = 0; k < marks.size(); k++) put64(im.b, im.table + r * 64 + marks[k], r * 8 + k);
    }
    for (uint32_t i = 0; i < pool_size; i++) im.b[im.pool + i] = (uint8_t)i;
    return im;
}

}  // namespace

TEST(app_table_file, PoolReferencesBecomeAddresses) {
    const Image im = image(2, 16, {0, 8}, 32);
    TableFile t = {};
    ASSERT_TRUE(gutil_table_parse(&t, im.b.data(), im.b.size()));
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ((uintptr_t)t.data % 16, 0u);
    EXPECT_EQ(t.record_count, 2u);
    EXPECT_EQ(t.map_length, 16u);
    EXPECT_EQ(t.records, t.data + im.table);
    // The base comes from t.data, not im, since references must point into the copy: record 1
    // expects pool + 8 and pool + 9.
    const uint64_t pool = (uint64_t)(uintptr_t)(t.data + im.pool);
    for (uint32_t r = 0; r < 2; r++) {
        const uint8_t* rec = t.records + r * 64;
        EXPECT_EQ(get64(rec + 0), pool + r * 8 + 0) << r;
        EXPECT_EQ(get64(rec + 8), pool + r * 8 + 1) << r;
        for (uint32_t i = 16; i < 64; i++) ASSERT_EQ(rec[i], 0x40 + i) << r << " " << i;
    }
    // A second parse replaces the copy.
    const Image none = image(3, 0, {}, 0);
    // With an empty map, the fields that were rewritten in the first image must now come out as
    // plain filler.
    ASSERT_TRUE(gutil_table_parse(&t, none.b.data(), none.b.size()));
    EXPECT_EQ(t.record_count, 3u);
    for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(t.records[i], 0x40 + i) << i;
    gutil_table_destruct(&t);
    EXPECT_EQ(t.data, nullptr);
    gutil_table_destruct(&t);   // twice is harmless
}

TEST(app_table_file, ZeroMapOrCountChangesNothing) {
    // The first image has a map without marks, the second has marks but no record to apply them
    // to.
    for (const Image& im : {image(2, 16, {}, 8), image(0, 16, {0, 8}, 8)}) {
        TableFile t = {};
        ASSERT_TRUE(gutil_table_parse(&t, im.b.data(), im.b.size()));
        EXPECT_EQ(memcmp(t.data, im.b.data(), im.b.size()), 0);
        gutil_table_free_data(&t);
    }
}

TEST(app_table_file, BadImagesAreRefusedAndTheTableKept) {
    // Each edit starts from a fresh 192-byte image that parses, so the changed value is what gets
    // it refused. A table offset of 0xFFFFFFF0 plus 128 bytes of records, for example, wraps to
    // 112 in 32 bits and would look in range.
    auto edit = [](std::function<void(Image&)> f) {
        Image im = image(2, 16, {0, 8}, 32);
        f(im);
        return im.b;
    };
    const struct {
        const char* what;
        Bytes b;
    } cases[] = {
        {"shorter than the header", Bytes(15, 0)},
        {"map past the end", edit([](Image& im) { put32(im.b, 4, (uint32_t)im.b.size()); })},
        {"records past the end", edit([](Image& im) { put32(im.b, 0, 100); })},
        {"record count overflowing", edit([](Image& im) { put32(im.b, 0, 0xFFFFFFFF); })},
        {"table offset past the end", edit([](Image& im) { put32(im.b, 12, 0xFFFFFFF0); })},
        {"pool past the end", edit([](Image& im) { put32(im.b, 8, (uint32_t)im.b.size() + 1); })},
        {"reference past the pool", edit([](Image& im) { put64(im.b, im.table + 64 + 8, 32); })},
        {"huge reference", edit([](Image& im) { put64(im.b, im.table, ~0ull); })},
        {"field across the record's end", [] {
             Image im = image(1, 64, {}, 8);
             im.b[16 + 60] = 1;
             return im.b;
         }()},
        {"overlapping fields", edit([](Image& im) { im.b[16 + 4] = 1; })},
    };
    // Has one record where the edited images have two, so a count written before the refusal would
    // show.
    const Image good = image(1, 8, {0}, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableFile t = {};
        ASSERT_TRUE(gutil_table_parse(&t, good.b.data(), good.b.size()));
        uint8_t* kept = t.data;
        EXPECT_FALSE(gutil_table_parse(&t, c.b.data(), c.b.size()));
        EXPECT_EQ(t.data, kept);
        EXPECT_EQ(t.record_count, 1u);
        EXPECT_EQ(get64(t.records), (uint64_t)(uintptr_t)(t.data + good.pool));
        gutil_table_free_data(&t);
    }
}
