// Engine C's save files: the stored places of the slot file's and the system bank's fields, the
// system file's head and its round trip through the shared record, a record without Engine C's
// section, refused files, and a short slot file. Offsets are the stored layout's, written out by hand.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_c/save/save_data.h"
#include "game/foundation/heaps.h"
#include "game/packages/pkg_memory.h"
#include "game/util/resource.h"
#include "tests/game/app/app_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The bytes are read low first, so 80 14 01 00 gives 0x11480, which is 70784. Only the top byte
// needs the cast: shifted by 24 as an int, a value of 0x80 or more would reach the sign bit.
uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// The shared record as a reset leaves it (without the save job the full reset also resets).
void reset_record() {
    memset(&gutil_save_record, 0, sizeof gutil_save_record);
    // Set after the memset, which would otherwise leave 0 here.
    gutil_save_record.resume_code = -1;
}

TEST(engc_files, stored_places_of_the_fields) {
    struct Row {
        const char* what;
        size_t at, want;
    };
    // The directory rows fit 99 slots, 0 to 98: 2 + 99 = 101, 101 + 99 = 200, 200 + 99 * 64 = 6536
    // and 6536 + 99 * 32 = 9704. The directory closes the system bank, 23988 + 14258 = 38246. A
    // field that grows or moves shifts the rows behind it, and stored files would then be read at
    // the wrong places.
    const Row rows[] = {
        {"game bank: resume scene", offsetof(CGameBank, start_word), 0},
        {"game bank: flags", offsetof(CGameBank, flags), 3},
        {"game bank: summary line 1", offsetof(CGameBank, caption_a), 3140},
        {"game bank: summary line 2", offsetof(CGameBank, caption_b), 3204},
        {"game bank: summary line 3", offsetof(CGameBank, caption_c), 3236},
        {"game bank: script number", offsetof(CGameBank, resume_script), 3288},
        {"game bank: script position", offsetof(CGameBank, resume_message), 3292},
        {"game bank: scenario number", offsetof(CGameBank, program_number), 3304},
        {"game bank: chart state", offsetof(CGameBank, chart_state), 232744},
        {"slot file", sizeof(CGameBank), 233080},
        {"system bank: settings byte", offsetof(CSystemBank, option_word), 5},
        {"system bank: flag area 1", offsetof(CSystemBank, keyed_flags), 36},
        {"system bank: flag area 2", offsetof(CSystemBank, system_flags), 16420},
        {"system bank: counters", offsetof(CSystemBank, system_vars), 17444},
        {"system bank: two words", offsetof(CSystemBank, snapshot_vars), 17572},
        {"system bank: chart flags", offsetof(CSystemBank, chart_flags), 17588},
        {"system bank: snapshots", offsetof(CSystemBank, chart_snapshots), 18612},
        {"system bank: slot directory", offsetof(CSystemBank, directory), 23988},
        {"system bank", sizeof(CSystemBank), 38246},
        {"directory: positions", offsetof(CSlotDirectory, position), 2},
        {"directory: used flags", offsetof(CSlotDirectory, used), 101},
        {"directory: lines 1", offsetof(CSlotDirectory, line1), 200},
        {"directory: lines 2", offsetof(CSlotDirectory, line2), 6536},
        {"directory: lines 3", offsetof(CSlotDirectory, line3), 9704},
        {"directory", sizeof(CSlotDirectory), 14258},
        {"shared record: Engine C section", offsetof(SharedSaveRecord, p2_data), 32512},
        {"shared record", sizeof(SharedSaveRecord), 70784},
    };
    for (const Row& r : rows) EXPECT_EQ(r.at, r.want) << r.what;
    // A slot's file number is 198 plus the slot, so slot 5 is file 203 and the last slot, 98, is
    // file 296, below the system file's 298.
    EXPECT_EQ(engc_slot_file_number(0), 198);
    EXPECT_EQ(engc_slot_file_number(98), 296);
    EXPECT_EQ(kEngcSystemFileNumber, 298);
    char name[64];
    engc_slot_file_name(5, name);
    EXPECT_STREQ(name, "save203.dat");
    EXPECT_EQ(kEngcSystemReadSize, 71692u);
}

struct Banks {
    CSystemBank bank, staging;
};

// Each byte depends on its offset, so data that lands in the wrong place shows up in a memcmp. The
// step of 7 repeats after 256 bytes, and k >> 9 adds one more every 512: with seed 3, byte 0 is 3,
// byte 1 is 10 and byte 512 is 4. The whole object is written, padding included, which lets the
// tests compare raw bytes.
void fill(void* p, size_t n, uint8_t seed) {
    auto* b = (uint8_t*)p;
    for (size_t k = 0; k < n; k++) b[k] = (uint8_t)(seed + k * 7 + (k >> 9));
}

// Takes over a buffer that engc_system_file_build handed out: the bytes are copied first, then the
// buffer goes back through gmem_free, so the caller's pointer is dead afterwards.
std::vector<uint8_t> take_file(uint8_t* file, uint32_t size) {
    std::vector<uint8_t> v(file, file + size);
    gmem_free(file);
    return v;
}

TEST(engc_files, the_system_file_round_trips_through_the_shared_record) {
    auto* b = new Banks;
    reset_record();
    fill(&b->bank, sizeof b->bank, 3);
    // Data in another section of the record, to show that the file carries more than Engine C's
    // own bank.
    fill(gutil_save_record.p0_block1, sizeof gutil_save_record.p0_block1, 9);
    uint32_t size = 0;
    uint8_t* built = engc_system_file_build(&b->bank, &size);
    ASSERT_NE(built, nullptr);
    std::vector<uint8_t> file = take_file(built, size);
    const uint32_t packed = rd32(&file[4]);
    // The head is three 32-bit words, 12 bytes: the whole file's size, the packed size and the
    // unpacked size. The container follows it.
    EXPECT_EQ(rd32(&file[0]), packed + 12);
    EXPECT_EQ(rd32(&file[8]), 70784u);
    EXPECT_EQ(file.size(), packed + 12);
    // The reset left this flag at 0, so it is the build that raised it in the shared record.
    EXPECT_EQ(gutil_save_record.has_data[2], 1);

    // Another record lives in memory; the file brings back every section, ours into staging.
    const SharedSaveRecord before = gutil_save_record;
    // Both targets are cleared first, so the matches below can come only from the file.
    reset_record();
    memset(&b->staging, 0, sizeof b->staging);
    EXPECT_EQ(engc_system_file_take(file.data(), (uint32_t)file.size(), &b->staging), kEngcSystemFileLoaded);
    EXPECT_EQ(memcmp(&gutil_save_record, &before, sizeof before), 0);
    EXPECT_EQ(memcmp(&b->staging, &b->bank, sizeof b->bank), 0);
    delete b;
}

TEST(engc_files, a_record_without_engine_cs_section_replaces_the_record_alone) {
    auto* b = new Banks;
    reset_record();
    fill(gutil_save_record.p1_block2, sizeof gutil_save_record.p1_block2, 5);
    // Only flag 1 is raised. Flag 2, which engc_system_file_build sets for Engine C, stays 0 from
    // the reset, which is why this file is packed by hand and not built.
    gutil_save_record.has_data[1] = 1;
    void* container = nullptr;
    const uint32_t packed = zrcmp_pack(&gutil_save_record, &container, sizeof gutil_save_record, 0);
    ASSERT_NE(container, nullptr);
    std::vector<uint8_t> file(12 + packed);
    const uint32_t head[3] = {packed + 12, packed, 70784};
    memcpy(file.data(), head, 12);
    memcpy(file.data() + 12, container, packed);
    // The packer's container is released with pkg_free, unlike the built file, which take_file
    // gives to gmem_free.
    pkg_free(container);
    const SharedSaveRecord before = gutil_save_record;

    reset_record();
    // A pattern instead of zeros, so that clearing the staging bank would be noticed as well as
    // writing to it.
    fill(&b->staging, sizeof b->staging, 1);
    const CSystemBank untouched = b->staging;
    EXPECT_EQ(engc_system_file_take(file.data(), (uint32_t)file.size(), &b->staging), kEngcSystemFileNoSection);
    EXPECT_EQ(memcmp(&gutil_save_record, &before, sizeof before), 0);
    EXPECT_EQ(memcmp(&b->staging, &untouched, sizeof untouched), 0);
    delete b;
}

TEST(engc_files, broken_system_files_leave_the_record_and_the_staging_bank_alone) {
    auto* b = new Banks;
    reset_record();
    fill(&b->bank, sizeof b->bank, 7);
    uint32_t size = 0;
    uint8_t* built = engc_system_file_build(&b->bank, &size);
    ASSERT_NE(built, nullptr);
    std::vector<uint8_t> good = take_file(built, size);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than the head", {1, 2, 3}});
    {
        std::vector<uint8_t> f = good;
        // Byte 8 is the low byte of the third head word: 0x11480 becomes 0x1147F.
        f[8] = 0x7F;   // unpacked size 70783
        cases.push_back({"another unpacked size", f});
    }
    {
        std::vector<uint8_t> f = good;
        // The first byte behind the head. The head itself stays right, so the refusal has to come
        // from the container.
        f[12] ^= 0xFF;
        cases.push_back({"no container", f});
    }
    {
        std::vector<uint8_t> f(good.begin(), good.begin() + good.size() / 2);
        // The head is rewritten to agree with the halved length, so the sizes match the file and
        // only the container's missing end is left to be found.
        const uint32_t head[3] = {(uint32_t)f.size(), (uint32_t)f.size() - 12, 70784};
        memcpy(f.data(), head, 12);
        cases.push_back({"a cut container", f});
    }
    for (const Case& c : cases) {
        reset_record();
        // A mark in the otherwise empty record: a refused file that reset the record would wipe it
        // and fail the memcmp.
        gutil_save_record.p0_block1[0] = 0x5A;
        const SharedSaveRecord before = gutil_save_record;
        memset(&b->staging, 0x11, sizeof b->staging);
        testing::internal::CaptureStderr();
        const EngcSystemFileResult r = engc_system_file_take(c.bytes.data(), (uint32_t)c.bytes.size(), &b->staging);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, kEngcSystemFileRejected) << c.what;
        EXPECT_NE(log.find("not loaded"), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(memcmp(&gutil_save_record, &before, sizeof before), 0) << c.what;
        // Two untouched 0x11 bytes read as 0x1111.
        EXPECT_EQ(b->staging.hours, 0x1111) << c.what;
    }
    delete b;
}

TEST(engc_files, a_short_slot_file_keeps_the_buffers_tail) {
    auto* buffer = new CGameBank;
    auto* bank = new CGameBank;
    memset(buffer, 0xAB, sizeof *buffer);
    std::vector<uint8_t> data(1000, 0x42);
    // Bytes 0 to 999 come from the data and bytes 1000 to 233079 from what the buffer held before.
    // The bank was never filled here, so 0xAB in it can only have come through the buffer.
    engc_slot_file_take(buffer, data.data(), (uint32_t)data.size(), bank);
    const auto* out = (const uint8_t*)bank;
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(out[999], 0x42);
    EXPECT_EQ(out[1000], 0xAB);
    EXPECT_EQ(out[233079], 0xAB);
    // A longer answer is cut at the bank's size.
    std::vector<uint8_t> big(233090, 0x17);
    // The answer is 10 bytes longer than the 233080-byte bank. The last byte, 0xAB after the short
    // file, now comes from the data.
    engc_slot_file_take(buffer, big.data(), (uint32_t)big.size(), bank);
    EXPECT_EQ(out[233079], 0x17);
    delete buffer;
    delete bank;
}

}  // namespace
