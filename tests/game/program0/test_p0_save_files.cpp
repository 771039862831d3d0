// Program 0's save data screen on the real save job and a temporary profile: the boot makes the
// system file, a later boot reads it back, and a saved game written to its slot file is loaded
// again and resumes at its message.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "game/foundation/heaps.h"
#include "game/menu/menu_program.h"
#include "game/program0/program0.h"
#include "game/program0/save_screen.h"
#include "game/program0/script.h"
#include "game/packages/pkg_fs.h"
#include "game/save/shared_record.h"
#include "game/program0/screens/entry_list.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/tweens.h"
#include "game/services/gsys_data.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/sys_setup.h"
#include "runtime/fs/fs_host.h"
#include "tests/game/services/save_env.h"
#include "tools/script_asm/script_asm.h"

namespace fs = std::filesystem;

namespace {

// The initialiser exists for its side effect: it registers the save environment before the tests
// run, and googletest then owns the object. The pointer itself is never read.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new gsys_test::SaveEnv);

// A missing file comes back as a marker string, so a comparison fails with a readable value
// instead of stopping on the read.
std::string on_disk(const std::string& name) {
    const std::string p = std::string(fs_save_root()) + "/" + name;
    return fs::exists(p) ? read_file(p) : "<missing>";
}

// Reads four bytes, lowest first; the caller must have at + 4 bytes in the string. The uint8_t
// cast stops a signed char from extending its sign: bytes 80 14 01 00 give 70784, while an
// extended 0x80 would set all the upper bits.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; k++) v |= (uint32_t)(uint8_t)s[at + k] << (8 * k);
    return v;
}

class p0_save_files : public ::testing::Test {
  protected:
    GameSettingsBlock settings_{};
    SystemFlagBank system_{};
    GameFlagBank game_{};
    GameDataBank bank_{};
    // Copied while the fixture is constructed, so it holds the pointers from before SetUp replaces
    // them.
    AppBanks saved_ = app_banks;

    void SetUp() override {
        app_banks.system = &system_;
        app_banks.game = &game_;
        app_banks.data = &bank_;
        app_settings_block = &settings_;
        scr_virtual_screen_set(1);
        boot();
    }
    void TearDown() override {
        mscr_system_boot_reset();
        // The banks are members of the fixture and die with it, so the globals must stop pointing
        // at them here.
        app_banks = saved_;
        app_settings_block = nullptr;
        // This flag is global and the load test sets it; left at 1 it would carry over into the
        // next test.
        program_resume_flag[0] = 0;
    }
    // A new start of the program: the screen's state and the shared record empty.
    void boot() {
        // The disk and the fixture's banks are left alone, so a test that wants proof of a read
        // from file must clear the banks itself.
        mode_save_reset();
        mode_save_state = {};
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        gutil_save_record.resume_code = -1;
        scr_save_clear();
    }
    // Frames of the mode machine and the job until the mode word leaves 10 and 11.
    void run_screen() {
        // Each pass steps the mode machine, then services the job, and the sleep gives the job
        // real time to finish. Running out of passes, after at least 4 seconds, is not reported
        // here: mode_word stays at 10 or 11 and the caller's check on it fails.
        mode_word = 10;
        for (int f = 0; f < 20000 && (mode_word == 10 || mode_word == 11); f++) {
            mode_machine_step();
            gsys_save_service_frame(gsys_save_job);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

TEST_F(p0_save_files, BootMakesTheSystemFileAndTheNextBootReadsIt) {
    const std::string name = gsys_data().shared_save_file;
    fs::remove(std::string(fs_save_root()) + "/" + name);
    settings_.hours = 12;
    // Non-zero marks, so that values read back later differ from cleared banks.
    system_.pair_bits[3] = 0x24;
    mode_save_prepare_boot();
    run_screen();
    ASSERT_EQ(mode_word, 100);
    const std::string f = on_disk(name);
    ASSERT_NE(f, "<missing>");
    // The first word is the whole file's length and the second is that length less the 12 bytes of
    // these three words.
    EXPECT_EQ(get32(f, 0), f.size());
    EXPECT_EQ(get32(f, 4), f.size() - 12);
    EXPECT_EQ(get32(f, 8), 70784u);
    // The next start of the program reads it: the settings and flags come back.
    boot();
    settings_ = {};
    system_ = {};
    mode_save_prepare_boot();
    run_screen();
    EXPECT_EQ(mode_word, 100);
    EXPECT_EQ(settings_.hours, 12);
    EXPECT_EQ(system_.pair_bits[3], 0x24);
    EXPECT_EQ(gutil_save_record.has_data[0], 1);
    EXPECT_EQ(on_disk(name), f) << "a good file is not rewritten";
}

TEST_F(p0_save_files, ASavedGameLoadsBackAndResumesAtItsMessage) {
    std::string img, err;
    ASSERT_TRUE(script_assemble(script_dialect_p0(),
                                "entry 1\n message 0 0 4 0\n \"a\"\n message_end\n message 0 0 6 0\n \"b\"\n click 0 1\n end\n",
                                &img, &err))
        << err;
    void* block = gmem_alloc(img.size());
    memcpy(block, img.data(), img.size());
    mscr_system_boot_reset();
    mscr_set_program_slot(0, block, (uint32_t)img.size());
    mode_select_entry_ptr(0);
    mscr_start(0, 1, 0);
    // Stops at the first frame whose line label is 6, the second message; the limit of 200 only
    // keeps a stuck script from hanging the test.
    for (int f = 0; f < 200 && mscr_line_label(mscr_context(0)) != 6; f++) {
        mscr_step_all();
        mscr_draw_context0();
    }
    ASSERT_EQ(mscr_line_label(mscr_context(0)), 6u);
    game_.word = 201;
    game_.vars[3] = 4321;
    scr_fade_colour_b(0, 0, 0, 64, 0);
    scr_tween74_set_text(1, "S a v e d ", 0, 0, 0);
    mscr_log_push(1, 4);
    const int32_t logged = mscr_log_count();
    // Has to follow the script, flag, fade, text and log changes above, since those are the values
    // expected back after the load.
    scr_screen_state_snapshot();
    const auto finish = [] {
        for (int f = 0; f < 20000 && !gsys_save_request_is_done(gsys_save_job); f++) {
            gsys_save_service_frame(gsys_save_job);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The result is read before the reset, and the reset leaves the job ready for the next of
        // the two writes.
        const uint32_t r = gsys_save_request_result(gsys_save_job);
        gsys_save_request_reset(gsys_save_job);
        return r;
    };
    mode_save_start_slot_write(0, 4);
    ASSERT_EQ(finish(), kSaveOk);
    // The slot file is committed with the system file that names it.
    mode_save_start_system_write();
    ASSERT_EQ(finish(), kSaveOk);
    char slot_name[64];
    mode_save_slot_name(slot_name, sizeof slot_name, 4);
    const std::string slot = on_disk(slot_name);
    ASSERT_EQ(slot.size(), kSaveSlotSize);
    const std::string image((const char*)scr_save_data, kSaveImageSize);
    // The slot file is a window of the save image starting at byte 14968, so image offset n lies
    // at n - 14968 in the file.
    EXPECT_EQ(slot, image.substr(14968, kSaveSlotSize));
    // Everything live is lost, then the remembered entry is loaded at once.
    game_ = {};
    scr_save_clear();
    mscr_context_reset_at(0);
    scr_tween74_clear();
    scr_fade_colour_b(0, 0, 0, 0, 0);
    // Index 4 is the slot number used for the write and the file name above.
    bank_.bytes[kBankFlags + 4] = 1;
    bank_.bytes[kBankPositions + 4] = 0;
    bank_.bytes[kBankPosA] = 0;
    mode_save_state.first_enter_done = 1;   // the system file was taken over at boot
    program_resume_flag[0] = 1;
    mode_set_word_a(101);
    mode_set_word_c();
    run_screen();
    // The 201 put in game_.word before the save, which was wiped with game_ since.
    EXPECT_EQ(mode_word, 201);
    EXPECT_EQ(std::string((const char*)scr_save_slots(), kSaveSlotSize), slot);
    EXPECT_EQ(game_.vars[3], 4321);
    EXPECT_EQ(std::string(scr_tween74_table.records[1].text), "S a v e d ");
    // Image offset 73304 becomes 58336 in the slot file; the further 3 picks the colour's fourth
    // byte, set to 64 before the snapshot.
    EXPECT_EQ((uint8_t)slot[73304 + offsetof(ScreenFade, b) + 3 - 14968], 64) << "the fade as saved";
    // Neither the saved 64 nor the 0 set after the wipe, so this value comes from the load's own
    // ending.
    EXPECT_EQ(scr_fades.b.colour[3], 128) << "the load ending starts from black";
    EXPECT_EQ(mscr_log_count(), logged);
    EXPECT_EQ(mscr_context(0)->pos, 10u + 1 + 4) << "at the message of line 6";
    EXPECT_EQ(mscr_line_label(mscr_context(0)), 6u);
}

}  // namespace
