// Engine C's save requests on the real save job (a temporary profile): a slot written, read and
// deleted; the slot directory a delete leaves; the system file's head and the other programs'
// sections it keeps; refused slot reads and system files, the latter kept aside; the merge of
// system banks; the save and load scene driving them (the start-up check, the list modes, every
// job result, the continue); the redirect scene, the animation scene's hand-back and the start
// scene's globals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/foundation/heaps.h"
#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/save.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/engine_c/scenes/title.h"
#include "game/program0/save_screen.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/services/gsys_data.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "runtime/fs/fs_host.h"
#include "tests/fuzz/engc_fuzz.h"
#include "tests/game/services/save_env.h"

namespace fs = std::filesystem;

namespace {

// A fixed clock, so what is saved does not depend on the day of the run. The environment is given
// its address, so it has to live as long as the tests do.
DateTimeRecord g_clock = {2024, 5, 17, 9, 8, 7, 0};

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new gsys_test::SaveEnv(&g_clock));

// Reads the global at each call, so the helpers below follow whatever job the services have set
// up.
SaveJob* job() { return gsys_save_job; }

// Runs the started job to its end and returns its result; the caller takes the data and resets.
uint32_t finish(bool started) {
    // An EXPECT and not an ASSERT, because a function that returns a value cannot use the latter.
    // A request that was refused is therefore reported here, and the loop still runs on whatever
    // state the job is in.
    EXPECT_TRUE(started);
    // Serves the job one frame at a time with a millisecond between frames for the work behind it,
    // which bounds the wait at roughly a minute. The job is not reset here, so its data can still
    // be read by the caller.
    for (int f = 0; f < 60000 && !gsys_save_request_is_done(job()); f++) {
        gsys_save_service_frame(job());
        if (!gsys_save_request_is_done(job())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(gsys_save_request_is_done(job()));
    return gsys_save_request_result(job());
}
// Ends a finished request so that the next can start. Anything wanted from the job's data has to
// be taken before this call.
void done() { EXPECT_TRUE(gsys_save_request_reset(job())); }

std::string on_disk(const std::string& name) {
    // Lets writes still under way reach the disk first; without it a test could read the file as
    // it was before them.
    fs_save_wait();
    std::string p = std::string(fs_save_root()) + "/" + name;
    // A marker and not an empty string, so that a missing file and an empty one compare as
    // different.
    if (!fs::exists(p)) return "<missing>";
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void put_on_disk(const std::string& name, const std::string& bytes) {
    // Written directly, past the save job, so that a test can plant bytes the job would never
    // write. The stream is a temporary and closes at the end of the statement, so the file is
    // complete on return.
    std::ofstream(std::string(fs_save_root()) + "/" + name, std::ios::binary) << bytes;
}

// Reads four bytes, low byte first: 80 14 01 00 gives 0x00011480, which is 70784. The cast stops a
// byte above 0x7F from being extended with its sign. The string must hold at least at + 4 bytes.
uint32_t rd32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | (uint8_t)s[at + i];
    return v;
}

// A pattern that shows shifted as well as lost bytes. With seed 1 it starts 1, 14, 27; byte 256 is
// 2 and not 1 again, because k >> 8 moves each block of 256 on by one. Two different seeds differ
// in every byte, so a bank filled anew shares nothing with the one saved before.
void fill(void* p, size_t n, uint8_t seed) {
    auto* b = (uint8_t*)p;
    for (size_t k = 0; k < n; k++) b[k] = (uint8_t)(seed + k * 13 + (k >> 8));
}

// Gives each test an empty save directory and zeroed records, so a file or directory entry found
// later comes from the test itself. The tests start requests, run them with finish, take the data
// and then call done.
class engc_save : public ::testing::Test {
  protected:
    void SetUp() override {
        // Waits before the directory is removed, or a write left over from the test before could
        // land in the new one.
        fs_save_wait();
        fs::remove_all(fs_save_root());
        fs::create_directories(fs_save_root());
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        // A value no slot write leaves: a successful one sets 200, so the change can be seen.
        gutil_save_record.resume_code = -1;
        cscene_save_file_init();
        engc_set_word_b(0);
    }
    // A write still running must end inside its own test, before the next one wipes the directory.
    void TearDown() override { fs_save_wait(); }
};

// A save's note, the first line of the message shown, as its field holds it (22 codes): a line
// that fits is kept whole; one that runs on ends at its last whole word inside the field, never
// inside a word, unless one word alone is longer than the field. Lines of the fixture's story and
// road, and lines made to meet each edge.
TEST_F(engc_save, a_saved_note_ends_at_a_whole_word) {
    // The field holds 22 codes. "THE STORY OF THE THIRD" fills it exactly and a space follows in
    // the line, so the last word is whole and stays. "THE LANTERN ROAD BEGINS." needs 24 and falls
    // back to the 16 of "THE LANTERN ROAD". In the last line the 22nd code is the space after
    // "AB", which is dropped, leaving 21.
    const struct {
        const char* line;
        const char* note;
    } cases[] = {
        {"THE STORY OF THE THIRD GAME.", "THE STORY OF THE THIRD"},
        {"THE LANTERN ROAD BEGINS.", "THE LANTERN ROAD"},
        {"THE LANTERN ROAD ENDS.", "THE LANTERN ROAD ENDS."},   // 22: whole
        {"SHORT LINE.", "SHORT LINE."},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUV"},
        {"A ABCDEFGHIJKLMNOPQRSTUVWXYZ", "A"},
        {"TWENTY TWO LETTERS AB CD", "TWENTY TWO LETTERS AB"},
    };
    for (const auto& c : cases) {
        // The layout is shared by the cases, so the line before has to be removed or the new
        // characters would be added after it.
        memset(engc_text_layout.items, 0, sizeof engc_text_layout.items);
        engc_text_layout.count = 0;
        for (const char* p = c.line; *p; p++) engc_part_text_add_char((uint8_t)*p, 0, 0);
        CGameBank& bank = *engc_state_bank;
        bank.start_word = 3;
        cscene_save_summary_default(&bank);
        // 22 codes and the terminator, 46 bytes, copied out before they are read one by one.
        uint16_t codes[23];
        memcpy(codes, bank.caption_c, sizeof codes);
        std::string note;
        for (uint16_t k : codes) {
            if (!k) break;
            note += (char)(k & 0xFF);
        }
        EXPECT_EQ(note, c.note) << "the line \"" << c.line << "\"";
        EXPECT_EQ(codes[22], 0) << "the field ends with its terminator";
    }
    // Leaves no characters behind for the tests that follow in this process.
    engc_text_layout.count = 0;
}

// Follows one slot through the whole cycle. A slot's file name comes from the slot and not from
// its position on the list: slot 5 is save203.dat, as slot 0 is save198.dat. A write or a delete
// of a slot shows on disk only once the system file is written after it, so the directory and the
// slot files change together.
TEST_F(engc_save, a_slot_is_written_read_and_deleted_through_the_job) {
    CGameBank& bank = *engc_state_bank;
    fill(&bank, sizeof bank, 1);
    bank.start_word = 4;
    engc_set_name(0, "AKI");
    engc_set_name(1, "BEN");
    ASSERT_EQ(finish(cscene_save_request_write_slot(2, 5)), 1u);
    done();
    EXPECT_EQ(on_disk("save203.dat"), "<missing>") << "committed with the system file that names it";
    ASSERT_EQ(finish(cscene_save_request_write_system()), 1u);
    done();

    const std::string file = on_disk("save203.dat");
    ASSERT_EQ(file.size(), 233080u);
    // The bank can be compared after the fact because the request puts the summary into the bank
    // itself before it is written.
    EXPECT_EQ(memcmp(file.data(), &bank, file.size()), 0);
    // The embedded summary's two names with an ampersand between them, in two-byte units.
    EXPECT_STREQ(bank.caption_a, "AKI  &   BEN");
    const CSlotDirectory& d = engc_system_record->directory;
    // Position 2 was the first argument of the write and slot 5 the second; the directory keeps
    // the position by slot, and both the cursor and the latest save move to it.
    EXPECT_EQ(d.position[5], 2);
    EXPECT_EQ(d.cursor_position, 2);
    EXPECT_EQ(d.latest_position, 2);
    EXPECT_STREQ(d.line1[5], "AKI  &   BEN");
    EXPECT_EQ(memcmp(d.line3[5], bank.caption_c, 46), 0);
    EXPECT_EQ(d.used[5], 0) << "set by the scene once the job reports success";
    EXPECT_EQ(gutil_save_record.resume_code, 200);

    // The slot comes back over a changed bank.
    const std::string saved = file;
    // Another seed changes every byte, so the match below can only come from the file.
    fill(&bank, sizeof bank, 77);
    ASSERT_EQ(finish(cscene_save_request_read_slot(2, 5)), 1u);
    // Taken before done, while the job still holds the bytes it read.
    EXPECT_TRUE(cscene_save_take_slot((const uint8_t*)gsys_save_request_data(job()), gsys_save_request_size(job())));
    done();
    EXPECT_EQ(memcmp(&bank, saved.data(), saved.size()), 0);

    // Set by hand, as the scene would have done after the write, so that the delete has a mark to
    // clear.
    engc_system_record->directory.used[5] = 1;
    ASSERT_EQ(finish(cscene_save_request_delete_slot(2, 5)), 1u);
    done();
    EXPECT_NE(on_disk("save203.dat"), "<missing>") << "removed with the system file's commit";
    ASSERT_EQ(finish(cscene_save_request_write_system()), 1u);
    done();
    EXPECT_EQ(on_disk("save203.dat"), "<missing>");
    EXPECT_EQ(engc_system_record->directory.used[5], 0);
}

// Deleting closes the gap in the list: each position above the deleted one drops by one. With
// position 0 gone, slot 0 goes from 2 to 1 and slot 2 from 1 to 0. The cursor follows the same
// rule, so 2 becomes 1, while a cursor at or below the deleted position stays. The latest position
// is left alone in all four cases.
TEST_F(engc_save, a_delete_lowers_the_positions_above_it_and_the_cursor) {
    struct Case {
        const char* what;
        int32_t delete_slot, cursor;
        int32_t want_pos[3];   // of slots 0, 1, 2 (-1: deleted)
        int32_t want_cursor;
    };
    // Slots 0, 1 and 2 stand at positions 2, 0 and 1.
    const Case cases[] = {
        {"position 0 deleted, cursor 2", 1, 2, {1, -1, 0}, 1},
        {"position 0 deleted, cursor 0", 1, 0, {1, -1, 0}, 0},
        {"position 2 deleted, cursor 1", 0, 1, {-1, 0, 1}, 1},
        {"position 1 deleted, cursor 2", 2, 2, {1, 0, -1}, 1},
    };
    for (const Case& c : cases) {
        // The directory is set up anew in each case, because the delete before has moved its
        // positions.
        CSlotDirectory& d = engc_system_record->directory;
        d.position[0] = 2, d.position[1] = 0, d.position[2] = 1;
        d.used[0] = d.used[1] = d.used[2] = 1;
        d.cursor_position = (uint8_t)c.cursor;
        d.latest_position = 1;
        // Read before the request, which changes the directory.
        const int32_t p = d.position[c.delete_slot];
        // The result is not checked: no slot file exists in this test, and only the directory
        // matters here.
        finish(cscene_save_request_delete_slot(p, c.delete_slot));
        done();
        for (int s = 0; s < 3; s++) {
            if (c.want_pos[s] < 0)
                EXPECT_EQ(d.used[s], 0) << c.what;
            else
                EXPECT_EQ(d.position[s], c.want_pos[s]) << c.what << " slot " << s;
        }
        EXPECT_EQ(d.cursor_position, c.want_cursor) << c.what;
        EXPECT_EQ(d.latest_position, 1) << c.what;
    }
}

// The system file is one record shared by the three programs, so Engine C must write the others'
// blocks back as they were and replace only its own section. That section is taken from the live
// bank, including directory changes no slot write has stored.
TEST_F(engc_save, the_system_file_keeps_the_other_programs_sections_and_the_live_directory) {
    fill(gutil_save_record.p0_block2, sizeof gutil_save_record.p0_block2, 4);
    fill(gutil_save_record.p1_block3, sizeof gutil_save_record.p1_block3, 8);
    gutil_save_record.has_data[0] = gutil_save_record.has_data[1] = 1;
    const SharedSaveRecord before = gutil_save_record;
    CSystemBank& live = *engc_system_record;
    live.hours = 12;
    live.directory.used[3] = 1;
    live.directory.position[3] = 0;
    strcpy(live.directory.line1[3], "after a delete");

    ASSERT_EQ(finish(cscene_save_request_write_system()), 1u);
    done();
    const std::string file = on_disk(gsys_data().shared_save_file);
    ASSERT_GE(file.size(), 12u);
    // The file starts with three 32-bit words: its whole length, the length of the packed data and
    // the length of the record once unpacked. The first is the second plus the 12 bytes of this
    // head.
    const uint32_t packed = rd32(file, 4);
    EXPECT_EQ(rd32(file, 0), packed + 12);
    EXPECT_EQ(rd32(file, 8), 70784u);
    EXPECT_EQ(file.size(), packed + 12);

    void* out = nullptr;
    uint32_t n = 0;
    // The packed data starts after the head. The buffer it is unpacked into belongs to the caller
    // and is released with pkg_free below.
    ASSERT_EQ(zrcmp_decode_memory(file.data() + 12, packed, &out, &n, 0), 0);
    ASSERT_EQ(n, 70784u);
    SharedSaveRecord got;
    memcpy(&got, out, n);
    pkg_free(out);
    EXPECT_EQ(memcmp(got.p0_block2, before.p0_block2, sizeof got.p0_block2), 0);
    EXPECT_EQ(memcmp(got.p1_block3, before.p1_block3, sizeof got.p1_block3), 0);
    EXPECT_EQ(got.has_data[0], 1);
    EXPECT_EQ(got.has_data[1], 1);
    // Nothing in the test set this one; the write marks Engine C's section as present.
    EXPECT_EQ(got.has_data[2], 1);
    CSystemBank section;
    // Copied out of the record's bytes into a bank of its own, so the fields can be read by name.
    memcpy(&section, got.p2_data, sizeof section);
    EXPECT_EQ(section.hours, 12);
    EXPECT_STREQ(section.directory.line1[3], "after a delete");
    EXPECT_EQ(section.directory.used[3], 1);

    // Read back on a fresh start: the section is merged into the live bank.
    memset(&live, 0, sizeof live);
    memset(&gutil_save_record, 0, sizeof gutil_save_record);
    ASSERT_EQ(finish(cscene_save_request_read_system()), 1u);
    EXPECT_EQ(cscene_save_take_system((const uint8_t*)gsys_save_request_data(job()), gsys_save_request_size(job())),
              kEngcSystemFileLoaded);
    done();
    EXPECT_EQ(live.hours, 12);
    EXPECT_STREQ(live.directory.line1[3], "after a delete");
    EXPECT_EQ(memcmp(gutil_save_record.p1_block3, before.p1_block3, sizeof before.p1_block3), 0);
}

// Each case plants a spoiled file, has it refused, keeps it aside and writes a good one in its
// place. Being refused must change neither the shared record nor the live bank, since a partial
// copy would be written back with the next save.
TEST_F(engc_save, refused_system_files_are_kept_aside_and_leave_the_record) {
    // A good file to spoil.
    fill(gutil_save_record.p0_block1, sizeof gutil_save_record.p0_block1, 2);
    ASSERT_EQ(finish(cscene_save_request_write_system()), 1u);
    done();
    const std::string good = on_disk(gsys_data().shared_save_file);
    ASSERT_GT(good.size(), 40u);
    std::string corrupt = good;
    // The changes begin at byte 20, so the 12-byte head stays right and its length checks pass;
    // the fault is left for the unpacking to find.
    for (size_t k = 20; k < corrupt.size(); k += 3) corrupt[k] = (char)(corrupt[k] ^ 0x5A);
    std::string wrong_size = good;
    // Byte 8 is the low byte of the record's length: 0x80 becomes 0x7F, so the head announces
    // 70783 bytes and not 70784, while the packed data is still good.
    wrong_size[8] = 0x7F;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"short", good.substr(0, good.size() - 5)},
        {"longer than its head", good + std::string(9, '\0')},
        {"corrupt container", corrupt},
        {"another record size", wrong_size},
        {"only a head", good.substr(0, 12)},
    };
    for (const Case& c : cases) {
        put_on_disk(gsys_data().shared_save_file, c.bytes);
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        fill(gutil_save_record.p1_block1, sizeof gutil_save_record.p1_block1, 9);
        const SharedSaveRecord before = gutil_save_record;
        // A value in the live bank that differs from the file's 0, so a merge made in spite of the
        // refusal would show.
        engc_system_record->hours = 3;
        // The job succeeds although the bytes are no good: reading a file and accepting its
        // contents are separate steps, and the second is cscene_save_take_system.
        ASSERT_EQ(finish(cscene_save_request_read_system()), 1u) << c.what;
        const uint8_t* data = (const uint8_t*)gsys_save_request_data(job());
        const uint32_t size = gsys_save_request_size(job());
        EXPECT_EQ(cscene_save_take_system(data, size), kEngcSystemFileRejected) << c.what;
        EXPECT_EQ(memcmp(&gutil_save_record, &before, sizeof before), 0) << c.what;
        EXPECT_EQ(engc_system_record->hours, 3) << c.what;
        // The job's reset goes with the aside write's start.
        EXPECT_EQ(finish(cscene_save_request_keep_aside(data, size)), 1u) << c.what;
        done();
        char aside[64];
        mode_save_aside_name(aside, sizeof aside);
        EXPECT_EQ(on_disk(aside), c.bytes) << c.what;
        EXPECT_EQ(finish(cscene_save_request_write_system()), 1u) << c.what;
        done();
        EXPECT_EQ(rd32(on_disk(gsys_data().shared_save_file), 8), 70784u) << c.what;
    }
}

TEST_F(engc_save, a_slot_read_of_another_size_is_refused) {
    fill(engc_state_bank, sizeof *engc_state_bank, 6);
    const std::vector<uint8_t> before((uint8_t*)engc_state_bank, (uint8_t*)engc_state_bank + sizeof(CGameBank));
    // One byte less and one byte more than a bank of 233080, to show that the length must match
    // exactly and a longer file is not cut to fit. The null case has the right length, so the
    // pointer alone refuses it.
    std::vector<uint8_t> shorter(233079, 0xEE), longer(233081, 0xEE);
    EXPECT_FALSE(cscene_save_take_slot(shorter.data(), (uint32_t)shorter.size()));
    EXPECT_FALSE(cscene_save_take_slot(longer.data(), (uint32_t)longer.size()));
    EXPECT_FALSE(cscene_save_take_slot(nullptr, 233080));
    EXPECT_EQ(memcmp(engc_state_bank, before.data(), before.size()), 0);

    // Through the job: a short file on disk reaches the same refusal.
    put_on_disk("save198.dat", std::string(1000, 'x'));
    // As with the system file, the read itself reports success and the length is judged when the
    // slot is taken.
    ASSERT_EQ(finish(cscene_save_request_read_slot(0, 0)), 1u);
    EXPECT_FALSE(cscene_save_take_slot((const uint8_t*)gsys_save_request_data(job()), gsys_save_request_size(job())));
    done();
    EXPECT_EQ(memcmp(engc_state_bank, before.data(), before.size()), 0);
}

// Checks the merge at fixed byte offsets, which makes it a check of the saved layout too: 36 bytes
// of head, two flag areas of 16384 and 1024 bytes, 32 counters from 17444, then 16 bytes at 17572.
// What lies behind them, from 17588 on, belongs to the destination and must not change.
TEST(engc_save_merge, flags_are_ored_counters_never_lowered_and_the_rest_kept) {
    // Both banks start zeroed, so a byte the test does not set is 0 on either side.
    auto* dst = new CSystemBank{};
    auto* src = new CSystemBank{};
    auto* b = (uint8_t*)dst;
    auto* s = (uint8_t*)src;
    // In the head the source wins outright: 0xAA gives way to 0x55, where combining the two would
    // give 0xFF. Byte 7 is the exception, worked out from the collection entries.
    b[0] = 1, b[5] = 0xAA, b[35] = 0x11;
    s[0] = 9, s[5] = 0x55, s[35] = 0x22;
    b[36] = 0x0F, s[36] = 0xF0;               // first flag area
    // The last byte of the first area, so a loop that ends one short is noticed: 0x01 and 0x80
    // give 0x81.
    b[36 + 16383] = 0x01, s[36 + 16383] = 0x80;
    b[16420] = 0x03, s[16420] = 0x04;         // second flag area
    // The source has 0 here, and the destination's bit must outlive it.
    b[16420 + 1023] = 0x10;
    // Chosen so that each outcome occurs: the destination is larger (5 over 2), the source is
    // larger (-1 over -3, which needs a signed comparison) and the two are equal.
    const int32_t dc[3] = {5, -3, 100}, sc[3] = {2, -1, 100};
    for (int i = 0; i < 3; i++) {
        memcpy(b + 17444 + 4 * i, &dc[i], 4);
        // The last three of the 32 counters, 29 to 31. The destination has 0 there, so the
        // source's -1 does not replace it.
        memcpy(s + 17444 + 4 * (29 + i), &sc[i], 4);
        memcpy(s + 17444 + 4 * i, &sc[i], 4);
    }
    memset(s + 17572, 0x33, 16);
    b[17588] = 0x44, s[17588] = 0x99;   // chart flags: untouched
    b[18612] = 0x45, s[18612] = 0x98;   // snapshots: untouched
    b[23988] = 0x46, s[23988] = 0x97;   // directory: untouched
    for (int k = 40; k < 50; k++) engc_bit_write(src->system_flags, k, 1);   // collection entries 41..50
    cscene_sysbank_merge(dst, src);
    EXPECT_EQ(b[7], 5) << "10 of 200 collection entries";
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(b[5], 0x55);
    EXPECT_EQ(b[35], 0x22);
    EXPECT_EQ(b[36], 0xFF);
    EXPECT_EQ(b[36 + 16383], 0x81);
    EXPECT_EQ(b[16420], 0x07);
    EXPECT_EQ(b[16420 + 1023], 0x10);
    const int32_t want[3] = {5, -1, 100}, want_high[3] = {2, 0, 100};   // dst's high counters were 0
    for (int i = 0; i < 3; i++) {
        int32_t v;
        memcpy(&v, b + 17444 + 4 * i, 4);
        EXPECT_EQ(v, want[i]) << "counter " << i;
        memcpy(&v, b + 17444 + 4 * (29 + i), 4);
        EXPECT_EQ(v, want_high[i]) << "counter " << 29 + i;
    }
    for (int k = 0; k < 16; k++) EXPECT_EQ(b[17572 + k], 0x33);
    EXPECT_EQ(b[17588], 0x44);
    EXPECT_EQ(b[18612], 0x45);
    EXPECT_EQ(b[23988], 0x46);
    delete dst;
    delete src;
}

// A snapshot is copied only when the word at offset 12 of its record is not zero, and its chart
// flags go with it. These are overwritten, unlike the flags of the merge above, which are
// combined. Snapshots that are absent keep both the record and the flags the destination had.
TEST(engc_save_merge, present_snapshots_bring_their_record_and_chart_flags) {
    auto* dst = new CSystemBank{};
    auto* src = new CSystemBank{};
    const int32_t present = 1;
    memcpy(src->chart_snapshots[1] + 12, &present, 4);
    src->chart_snapshots[1][0] = 0x21;
    src->chart_snapshots[2][0] = 0x22;   // absent (offset 12 is zero)
    dst->chart_snapshots[2][0] = 0x12;
    // Snapshot 1 owns flags 700..799 and 2600..2799; snapshot 2 owns 800..899 and 2800..2999.
    engc_bit_write(src->chart_flags, 700, 1);
    // The last flag of snapshot 1's second range, as 700 is the first of its first, so both ends
    // are covered.
    engc_bit_write(src->chart_flags, 2799, 1);
    engc_bit_write(dst->chart_flags, 750, 1);   // cleared: src's bit is 0
    engc_bit_write(src->chart_flags, 800, 1);   // snapshot 2's: not copied
    engc_bit_write(dst->chart_flags, 600, 1);   // snapshot 0's: kept
    cscene_sysbank_copy_snapshots(dst, src);
    EXPECT_EQ(dst->chart_snapshots[1][0], 0x21);
    EXPECT_EQ(memcmp(dst->chart_snapshots[1], src->chart_snapshots[1], 336), 0);
    EXPECT_EQ(dst->chart_snapshots[2][0], 0x12);
    EXPECT_EQ(engc_bit_test(dst->chart_flags, 700), 1);
    EXPECT_EQ(engc_bit_test(dst->chart_flags, 2799), 1);
    EXPECT_EQ(engc_bit_test(dst->chart_flags, 750), 0);
    EXPECT_EQ(engc_bit_test(dst->chart_flags, 800), 0);
    EXPECT_EQ(engc_bit_test(dst->chart_flags, 600), 1);
    delete dst;
    delete src;
}

// The scenes the redirect can lead to record that they ran.
int32_t g_ran;
void scene_1(int32_t) { g_ran = 1; }
void scene_2(int32_t) { g_ran = 2; }
void scene_7(int32_t) { g_ran = 7; }

// Target 7 is the one that also sets the two words, to scene 1 and mode 3, which opens the save
// scene for its start-up check. Targets 0 and -1 lead to scene 1, and a target with no handler
// leaves the redirect scene current.
TEST(engc_scenes, the_redirect_hands_over_on_its_first_frame) {
    struct Case {
        int32_t target;
        bool register_target;
        int32_t want_scene, want_a, want_b;
    };
    const Case cases[] = {
        {7, true, 7, 1, 3}, {2, true, 2, -5, -5}, {0, true, 1, -5, -5}, {-1, true, 1, -5, -5}, {2, false, 15, -5, -5},
    };
    for (const Case& c : cases) {
        engc_handlers_init();
        engc_register_handler(1, scene_1);
        if (c.register_target) engc_register_handler(2, scene_2);
        engc_register_handler(7, scene_7);
        engc_register_handler(15, cscene_redirect_step);
        engc_set_initial_handler(15);
        cscene_redirect_set_target(c.target);
        // -5 is no scene or mode, so a word still holding it was not written.
        engc_set_word_a(-5);
        engc_set_word_b(-5);
        g_ran = 0;
        // The redirect needs one frame; the others let the scene it leads to run and set g_ran.
        for (int f = 0; f < 3; f++) engc_handlers_frame();
        EXPECT_EQ(engc_handlers.current_id, c.want_scene) << "target " << c.target;
        EXPECT_EQ(cscene_word_a, c.want_a) << "target " << c.target;
        EXPECT_EQ(cscene_word_b, c.want_b) << "target " << c.target;
        EXPECT_EQ(g_ran, c.want_scene == 15 ? 0 : c.want_scene) << "target " << c.target;
    }
}

// Scene 11, the scenario's node chart: a chart file the screen cannot read is refused (the
// scenario's placeholder block of 16 bytes), and with none the scene goes back at once to the
// scene that opened it (the menu's Replay 4, the play scene's action 3, the scenario select's
// start 2).
TEST(engc_scenes, scene_11_with_no_readable_chart_goes_back_at_once_to_its_opener) {
    // In each case the mode has the same number as the scene to go back to, so one value serves as
    // the input and as the expected result.
    for (const int32_t mode : {4, 3, 2}) {
        engc_handlers_init();
        for (int32_t id : {1, 2, 3, 4})
            engc_register_handler(id, [](int32_t) {});
        engc_register_handler(11, cchart_screen_run);
        engc_set_initial_handler(11);
        cscene_anim_reset();
        void* block = gmem_alloc(16);
        // Arbitrary bytes that do not make a chart, in a block that exists: the refusal is of the
        // contents and not of a missing block.
        memset(block, 2, 16);
        cscene_anim_set_data(1, block, 16);
        cscene_anim_index_data();
        cscene_anim_set_mode(mode);
        EXPECT_EQ(cchart_screen.file_data, nullptr) << "mode " << mode << ": the block is refused";
        engc_handlers_frame();
        engc_handlers_frame();
        EXPECT_EQ(engc_handlers.current_id, mode) << "mode " << mode << ": the scene goes back at once";
    }
}

TEST(engc_scenes, the_start_scene_globals_begin_empty) {
    EXPECT_EQ(cscene_start_saves_exist(), 0);
    EXPECT_EQ(cscene_start_record.picture_1.obj, nullptr);
    cscene_start_set_saves_exist(1);
    EXPECT_EQ(cscene_start_saves_exist(), 1);
    // Called with nothing loaded, which has to be harmless as a scene may be left before its
    // pictures were requested.
    cscene_start_release_pictures();   // empty handles: nothing to hand over
    EXPECT_EQ(cscene_start_picture_a.obj, nullptr);
    // Puts the 1 set above back to 0, as at the start of the program.
    cscene_start_file_init();
    EXPECT_EQ(cscene_start_saves_exist(), 0);
}


// ---------------------------------------------------------------------------------------------
// The save and load scene on the real job, with a list whose picks the test scripts.

std::deque<CListResult> g_picks;   // what the list's next steps report, one each
CListResult g_target;              // where the list points when asked again
std::vector<int32_t> g_list_modes;
int g_list_draws;
// Takes the place of the real list: it needs no input or drawing, records the mode of each step
// and hands out the next scripted pick.
const CSaveListOps kScriptedList = {
    [](CList*, int32_t mode, const CSlotDirectory*, CListResult* p) {
        g_list_modes.push_back(mode);
        // With no pick left the report is not touched, so the scene sees a list on which nothing
        // was chosen.
        if (g_picks.empty()) return;
        *p = g_picks.front();
        g_picks.pop_front();
    },
    [](CList*, const CSlotDirectory*, const uint8_t*) { g_list_draws++; },
    [](CList*, const CSlotDirectory*) {},
    [](const CList*, const CSlotDirectory*, CListResult* p) { *p = g_target; },
};
// The last two fields tell the two answers apart: the third is set for a confirmed pick, the
// fourth for a cancel.
CListResult confirm(int32_t position, int32_t slot) { return {position, slot, 1, 0}; }
CListResult cancel() { return {0, 0, 0, 1}; }

// The scenes the save and load scene leaves for.
void elsewhere(int32_t) {}

// The system file on disk, decoded; false when it is missing or does not decode to one record.
bool system_file(SharedSaveRecord* out) {
    const std::string file = on_disk(gsys_data().shared_save_file);
    // The length check comes first, as the words of the head can only be read from a file that has
    // one.
    if (file.size() < 12 || rd32(file, 8) != 70784 || rd32(file, 0) != file.size()) return false;
    void* d = nullptr;
    uint32_t n = 0;
    // The unpacked length must be that of one whole record, which is what makes the copy into out
    // fit.
    if (zrcmp_decode_memory(file.data() + 12, rd32(file, 4), &d, &n, 0) != 0 || n != sizeof *out) return false;
    memcpy(out, d, n);
    pkg_free(d);
    return true;
}
CSystemBank section_of(const SharedSaveRecord& r) {
    CSystemBank b;
    memcpy(&b, r.p2_data, sizeof b);
    return b;
}

// Adds the scene and its scripted list to the empty save directory of engc_save. Scenes 1 to 4 get
// a handler that does nothing, so the scene has somewhere to leave for and the tests can tell
// which one it chose.
class engc_scenes_save : public engc_save {
  protected:
    void SetUp() override {
        engc_save::SetUp();
        cscene_save_list_ops_set(&kScriptedList);
        g_picks.clear();
        g_target = {};
        g_list_modes.clear();
        g_list_draws = 0;
        engc_handlers_init();
        for (int32_t id : {1, 2, 3, 4}) engc_register_handler(id, elsewhere);
        engc_register_handler(7, cscene_save_step);
        engc_work_block_free();
        cscene_continue_flag = 0;
        cscene_start_set_saves_exist(0);
    }
    void TearDown() override {
        // The real list goes back in, since the operations are global and would stay scripted for
        // later tests.
        cscene_save_list_ops_set(nullptr);
        cscene_continue_flag = 0;
        engc_work_block_free();
        engc_save::TearDown();
    }
    // Opens the scene with its two words and runs frames (the job served each frame) until another
    // scene is current; returns that scene, or 7 when it never left.
    int32_t run(int32_t return_scene, int32_t mode, int max_frames = 20000) {
        // The two words are the scene's arguments: word a is the scene to return to and word b the
        // mode, where 0 loads, 1 saves, 2 deletes and 3 is the start-up check.
        engc_set_word_a(return_scene);
        engc_set_word_b(mode);
        // Forgets the scene the last run ended in, so that one test can open scene 7 several
        // times, each time from its first frame.
        engc_handlers.current = nullptr;
        engc_handlers.started = 0;
        EXPECT_EQ(engc_set_initial_handler(7), 0);
        for (int f = 0; f < max_frames && engc_handlers.current_id == 7; f++) {
            engc_handlers_frame();
            // Served after the scene's frame, so a request made in that frame is already under way
            // when the next begins.
            gsys_save_service_frame(job());
            if (job()->state == kSavePending) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return engc_handlers.current_id;
    }
};

// The scene has to find Engine C's section in the file or in the shared record, or else create it.
// The table gives each starting point and what must follow for the title's cursor, the saves flag
// and the file on disk.
TEST_F(engc_scenes_save, the_start_check_reads_or_creates_the_system_file_and_leaves_for_the_start_scene) {
    // A system file with Engine C's section (slot 4 used, 7 hours played) and program 0's block.
    fill(gutil_save_record.p0_block1, sizeof gutil_save_record.p0_block1, 3);
    gutil_save_record.has_data[0] = 1;
    engc_system_record->hours = 7;
    engc_system_record->directory.used[4] = 1;
    ASSERT_EQ(finish(cscene_save_request_write_system()), 1u);
    done();
    const std::string with_section = on_disk(gsys_data().shared_save_file);
    // One with program 0's block only.
    SharedSaveRecord r = gutil_save_record;
    // Packed by hand, because a system write by Engine C would add its own section again.
    r.has_data[2] = 0;
    memset(r.p2_data, 0, sizeof r.p2_data);
    gutil_save_record = r;
    uint32_t size = 0;
    uint8_t* packed = gutil_save_record_pack(&size);
    ASSERT_NE(packed, nullptr);
    const std::string p0_only((const char*)packed, size);
    // The packed buffer is the caller's to free, and the string above already holds a copy.
    gmem_free(packed);

    struct Case {
        const char* what;
        std::string on_disk;      // empty: no file
        bool p0_in_record;        // the shared record holds program 0's section at entry
        bool c_in_record;         // ... and Engine C's
        int want_saves_exist;     // 255: not reported (left as it was)
        int want_cursor;          // the title's main cursor: 1 Continue, 0 New game, 3 left as it was
        int want_hours;
        bool file_kept;           // the file on disk is left as it was
    };
    const Case cases[] = {
        {"no file: a fresh one", "", false, false, 0, 0, 0, false},
        {"a file with the section: taken, not rewritten", with_section, false, false, 1, 1, 7, true},
        {"a file without the section: rewritten with it", p0_only, false, false, 0, 0, 0, false},
        {"the section already in the record: nothing read", "", true, true, 1, 1, 7, true},
        {"only program 0's section in the record: written once", "", true, false, 255, 3, 0, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(fs_save_root());
        fs::create_directories(fs_save_root());
        if (!c.on_disk.empty()) put_on_disk(gsys_data().shared_save_file, c.on_disk);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        gutil_save_record.resume_code = -1;
        if (c.p0_in_record) {
            fill(gutil_save_record.p0_block1, sizeof gutil_save_record.p0_block1, 3);
            gutil_save_record.has_data[0] = 1;
        }
        if (c.c_in_record) {
            CSystemBank b{};
            b.hours = 7;
            b.directory.used[4] = 1;
            memcpy(gutil_save_record.p2_data, &b, sizeof b);
            gutil_save_record.has_data[2] = 1;
        }
        engc_work_block_free();
        // Stored in a byte, so the -1 reads back as 255 when the scene reports nothing; the
        // cursor's 3 on the next line serves the same purpose.
        cscene_start_set_saves_exist(-1);
        ctitle_set_main_cursor(3);
        EXPECT_EQ(run(1, 3), 1) << c.what;
        EXPECT_EQ(cscene_start_saves_exist(), c.want_saves_exist) << c.what;
        EXPECT_EQ(ctitle.main_cursor, c.want_cursor) << c.what;
        EXPECT_EQ(engc_system_record->hours, c.want_hours) << c.what;
        SharedSaveRecord got;
        if (c.file_kept) {
            // For the case that started with no file this expects none to have appeared: nothing
            // was read and nothing written.
            EXPECT_EQ(on_disk(gsys_data().shared_save_file), c.on_disk.empty() ? "<missing>" : c.on_disk) << c.what;
            continue;
        }
        ASSERT_TRUE(system_file(&got)) << c.what;
        EXPECT_EQ(got.has_data[2], 1) << c.what;
        EXPECT_EQ(got.has_data[0], c.p0_in_record || c.on_disk == p0_only ? 1 : 0) << c.what;
        if (got.has_data[0]) {
            // Compared with the block packed earlier. The record's own was filled with the same
            // seed 3, so this holds whether program 0's data came from the file or from memory.
            EXPECT_EQ(memcmp(got.p0_block1, r.p0_block1, sizeof r.p0_block1), 0) << c.what;
        }
    }
}

// The same kinds of spoiled file as in the request test, here taken through the scene, which must
// keep the refused bytes aside, write a new file and still reach scene 1 without stopping for the
// player.
TEST_F(engc_scenes_save, a_refused_system_file_is_kept_aside_before_a_fresh_one_is_written) {
    ASSERT_EQ(finish(cscene_save_request_write_system()), 1u);
    done();
    const std::string good = on_disk(gsys_data().shared_save_file);
    std::string corrupt = good;
    for (size_t k = 20; k < corrupt.size(); k += 3) corrupt[k] = (char)(corrupt[k] ^ 0x5A);
    for (const std::string& bad : {good.substr(0, good.size() - 5), good + std::string(9, '\0'), corrupt}) {
        fs::remove_all(fs_save_root());
        fs::create_directories(fs_save_root());
        put_on_disk(gsys_data().shared_save_file, bad);
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        engc_work_block_free();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(1, 3), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        char aside[64];
        mode_save_aside_name(aside, sizeof aside);
        EXPECT_EQ(on_disk(aside), bad) << "the refused bytes are kept";
        SharedSaveRecord got;
        EXPECT_TRUE(system_file(&got)) << "a fresh file replaces it";
        EXPECT_EQ(got.has_data[2], 1);
        EXPECT_NE(log.find("kept aside"), std::string::npos) << log;
    }
}

// Saves, loads and deletes slot 3 in three visits to the scene. The list is shown again after a
// save or a delete, so those scripts end with a cancel; a load leaves for the game and needs one
// pick only.
TEST_F(engc_scenes_save, a_game_is_saved_loaded_and_deleted_through_the_list) {
    CGameBank& bank = *engc_state_bank;
    fill(&bank, sizeof bank, 5);
    bank.start_word = 2;   // resumes in the scenario select
    g_picks = {confirm(0, 3), cancel()};
    // After the job the scene asks the list again where it points, and this answer names the slot
    // to mark as used.
    g_target = confirm(0, 3);
    EXPECT_EQ(run(4, 1), 4);
    EXPECT_EQ(g_list_modes, (std::vector<int32_t>{1, 1})) << "the list again after the job, in the same mode";
    const std::string file = on_disk("save201.dat");
    ASSERT_EQ(file.size(), 233080u);
    // Kept from the file and not from the bank, which the scene may change as it is entered.
    const std::vector<uint8_t> saved(file.begin(), file.end());
    const CSlotDirectory& d = engc_system_record->directory;
    EXPECT_EQ(d.used[3], 1);
    EXPECT_EQ(d.position[3], 0);
    SharedSaveRecord got;
    ASSERT_TRUE(system_file(&got)) << "written after the slot";
    EXPECT_EQ(section_of(got).directory.used[3], 1);

    // Loaded over a changed bank: the scene leaves for the saved game's scene.
    fill(&bank, sizeof bank, 99);
    g_list_modes.clear();
    g_picks = {confirm(0, 3)};
    // Scene 2 is the saved start word, not the return scene 4, so the number shows that the loaded
    // bank decides.
    EXPECT_EQ(run(4, 0), 2);
    EXPECT_EQ(g_list_modes, std::vector<int32_t>{0});
    EXPECT_EQ(memcmp(&bank, saved.data(), saved.size()), 0);

    // Deleted: the file goes, the directory and the system file say so.
    g_picks = {confirm(0, 3), cancel()};
    EXPECT_EQ(run(4, 2), 4);
    EXPECT_EQ(on_disk("save201.dat"), "<missing>");
    EXPECT_EQ(d.used[3], 0);
    ASSERT_TRUE(system_file(&got));
    EXPECT_EQ(section_of(got).directory.used[3], 0);
}

TEST_F(engc_scenes_save, a_slot_file_of_another_size_is_not_loaded_and_the_scene_goes_back) {
    fill(engc_state_bank, sizeof *engc_state_bank, 6);
    // The resume scene of the bank in memory; going there in spite of the refusal would give 2 and
    // not the 4 expected below.
    engc_state_bank->start_word = 2;
    const std::vector<uint8_t> before((uint8_t*)engc_state_bank, (uint8_t*)engc_state_bank + sizeof(CGameBank));
    put_on_disk("save198.dat", std::string(1000, 'x'));
    // Marked as used although the file is bad, so the refusal comes from the file's length and not
    // from an empty entry.
    engc_system_record->directory.used[0] = 1;
    g_picks = {confirm(0, 0)};
    // The modules are reset only for a bank that is installed: the captions stay.
    fill(cscr_captions, sizeof cscr_captions, 3);
    const std::vector<uint8_t> captions((uint8_t*)cscr_captions, (uint8_t*)cscr_captions + sizeof cscr_captions);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(4, 0), 4) << "the return scene, not the resume scene of the bytes";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("not one game bank"), std::string::npos) << log;
    // The first and the last occurrence are the same one, so the message was logged just once.
    EXPECT_EQ(log.find("not one game bank"), log.rfind("not one game bank")) << "one line: " << log;
    EXPECT_EQ(memcmp(cscr_captions, captions.data(), captions.size()), 0);
    // The bank is as before, but for the script position the entry records.
    std::vector<uint8_t> now((uint8_t*)engc_state_bank, (uint8_t*)engc_state_bank + sizeof(CGameBank));
    // Copies the old 8 bytes at 3288 over the new ones, which takes the script position out of the
    // comparison and leaves every other byte in it.
    memcpy(now.data() + 3288, before.data() + 3288, 8);
    EXPECT_EQ(now, before);
}

// The flag makes the scene ask the list where it points and load that slot at once. No pick is
// scripted, and the empty list of modes shows that the list was never stepped. The flag is spent
// by the load, or the next visit would continue again.
TEST_F(engc_scenes_save, a_continue_loads_the_latest_save_without_the_list) {
    CGameBank& bank = *engc_state_bank;
    fill(&bank, sizeof bank, 8);
    bank.start_word = 2;
    ASSERT_EQ(finish(cscene_save_request_write_slot(0, 6)), 1u);
    done();
    ASSERT_EQ(finish(cscene_save_request_write_system()), 1u);   // which commits the slot with it
    done();
    const std::string saved = on_disk("save204.dat");
    ASSERT_EQ(saved.size(), sizeof bank);
    fill(&bank, sizeof bank, 9);
    g_target = confirm(0, 6);
    cscene_continue_flag = 1;
    EXPECT_EQ(run(1, 0), 2);
    EXPECT_TRUE(g_list_modes.empty());
    EXPECT_EQ(cscene_continue_flag, 0);
    EXPECT_EQ(memcmp(&bank, saved.data(), saved.size()), 0);
}

// Puts the scene into its wait for a job and plants a result, with no file involved. In mode 1 a
// result of 1 moves on to mode 4, the system write, with saved_mode remembering the 1; when that
// write succeeds, the mode goes back to 1. If it fails with 3 after a delete, state 5 is next, and
// the frame after logs the failure and returns to mode 2.
TEST_F(engc_scenes_save, every_job_result_reaches_its_state) {
    struct Case {
        int32_t mode, saved_mode;
        uint32_t result;
        int32_t want_state, want_mode;
        int32_t then_mode;   // after the next frame for the error states 5 and 7 (state 1)
    };
    const Case cases[] = {
        {1, 0, 1, 1, 4, 4},  {1, 0, 5, 7, 1, 1},  {1, 0, 6, 1, 1, 1},  {7, 0, 11, 1, 7, 7},
        {0, 0, 6, 1, 0, 0},  {2, 0, 1, 1, 4, 4},  {2, 0, 9, 1, 2, 2},  {4, 1, 1, 1, 1, 1},
        {4, 2, 3, 5, 4, 2},  {4, 6, 5, 7, 4, 6},  {4, 1, 7, 5, 4, 1},  {5, 0, 6, 5, 5, 5},
        {5, 0, 1, 1, 5, 5},  {3, 0, 6, 1, 4, 4},  {3, 0, 0, 1, 4, 4},  {3, 0, 3, 5, 3, 3},
        {3, 0, 7, 5, 3, 3},  {3, 0, 1, 6, 3, 3},
    };
    for (const Case& c : cases) {
        const std::string what = "mode " + std::to_string(c.mode) + " result " + std::to_string(c.result);
        // Phase 1, state 3 and sub-step 1 are where the scene stands once its request has started,
        // so the next step looks at the job's result.
        cscene_save.phase = 1;
        cscene_save.state = 3;
        cscene_save.saved_mode = c.saved_mode;
        cscene_save.sub_step = 1;
        engc_set_word_a(4);
        engc_set_word_b(c.mode);
        memset(&engc_system_record->directory, 0, sizeof engc_system_record->directory);
        // Slot 2 is the one whose used mark is checked after a successful save.
        g_target = confirm(0, 2);
        // The job is set to finished by hand; it never ran, so only the scene's handling of the
        // number is tested.
        job()->state = kSaveDone;
        job()->result = c.result;
        cscene_save_step(1);
        EXPECT_EQ(cscene_save.state, c.want_state) << what;
        EXPECT_EQ(cscene_word_b, c.want_mode) << what;
        if (c.want_mode == 4 && c.mode != 4) {
            EXPECT_EQ(cscene_save.saved_mode, c.mode) << what;
        }
        if (c.mode == 1 && c.result == 1) {
            EXPECT_EQ(engc_system_record->directory.used[2], 1) << what;
        }
        if (c.want_state == 5 || c.want_state == 7) {
            testing::internal::CaptureStderr();
            cscene_save_step(1);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(cscene_save.state, 1) << what << ": never stuck";
            EXPECT_EQ(cscene_word_b, c.then_mode) << what;
            EXPECT_NE(log.find("failed with result " + std::to_string(c.result)), std::string::npos) << what << log;
        }
        // The answer is not checked, as the scene may have reset the job already; what counts is
        // that it is idle before the next case.
        gsys_save_request_reset(job());
        EXPECT_EQ(job()->state, kSaveIdle) << what;
    }
    // A failed system write of the start check ends in leaving the scene.
    cscene_save.phase = 1;
    cscene_save.state = 3;
    cscene_save.saved_mode = 3;
    cscene_save.sub_step = 1;
    engc_set_word_a(1);
    engc_set_word_b(4);
    job()->state = kSaveDone;
    job()->result = 5;
    engc_handlers.current = nullptr;
    ASSERT_EQ(engc_set_initial_handler(7), 0);
    // Marks the scene as already started, so that the next frame continues from the state set
    // above and does not open the scene afresh.
    engc_handlers.started = 1;
    for (int f = 0; f < 5 && engc_handlers.current_id == 7; f++) engc_handlers_frame();
    EXPECT_EQ(engc_handlers.current_id, 1);
}

}  // namespace

// The scenario select's first opening raises its flags of the system bank and writes the system
// file in place, on the real job: the select opens once (no visit to the save scene, which would
// open it again on its way back), and the file on disk then carries the ten flags it raised.
namespace {
int g_select_openings, g_save_visits;
// Wraps the real step and counts the calls with 0, which the first frame after an opening passes;
// a second opening would therefore be counted.
void counted_select(int32_t later) {
    if (!later) g_select_openings++;
    cscene_scenario_select_step(later);
}
// Stands in for the save scene: it counts the visit and goes straight back to the scene in word a,
// as the real one would after its work, so a detour ends in a second opening of the select.
void counted_save(int32_t) {
    g_save_visits++;
    engc_request_handler(cscene_word_a);
}
}  // namespace

TEST_F(engc_save, the_select_s_first_opening_writes_its_flags_in_place_and_opens_once) {
    const int32_t kFlags[] = {6402, 6499, 6408, 6409, 6410, 6411, 6412, 6413, 6414, 6415};
    // Scene operations that need no real screen or sound; they are global and are put back at the
    // end of the test.
    cscene_ops_set(&engc_fuzz::kQuietSceneOps);
    engc_handlers_init();
    engc_register_handler(2, counted_select);
    engc_register_handler(7, counted_save);
    g_select_openings = g_save_visits = 0;
    engc_set_initial_handler(2);
    // Enough frames for the fade-in to end. The job is served alongside, because the select starts
    // its write without leaving.
    for (int f = 0; f < 90; f++) {
        engc_handlers_frame();
        gsys_save_service_frame(job());
    }
    EXPECT_EQ(cscene_scenario_select.state, 1) << "the list stands after its fade-in";
    EXPECT_EQ(g_select_openings, 1);
    EXPECT_EQ(g_save_visits, 0);
    // The write may outlast the 90 frames, so the file is read only after the job has ended.
    for (int f = 0; f < 60000 && !gsys_save_request_is_done(job()); f++) {
        gsys_save_service_frame(job());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(cscene_save_storing_system("test")) << "the write has ended";
    SharedSaveRecord r;
    ASSERT_TRUE(system_file(&r)) << "a system file on disk";
    const CSystemBank written = section_of(r);
    // engc_test_flag reads the live record, where the select has raised the flags already.
    // Emptying it and copying in only the flags from the file makes the checks below speak for the
    // disk.
    memset(engc_system_record, 0, sizeof *engc_system_record);
    memcpy(engc_system_record->system_flags, written.system_flags, sizeof written.system_flags);
    for (int32_t id : kFlags) EXPECT_TRUE(engc_test_flag(id)) << "flag " << id << " in the file written";
    cscene_ops_set(nullptr);
}
