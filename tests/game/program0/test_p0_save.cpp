// Program 0's save data screen over a scriptable save job: the kinds' flows and results, the
// system file and its checks, slot files, the save image, and the entry list with its row boxes,
// cursor, scrolling, messages and confirmation.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "game/menu/menu_program.h"
#include "game/program0/p0_data.h"
#include "game/program0/play_screen.h"
#include "game/program0/save_screen.h"
#include "game/program0/script.h"
#include "game/pad/gutil_pad.h"
#include "game/save/shared_record.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/entry_list.h"
#include "game/services/gsys_data.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/no_pictures.h"
#include "tests/game/program0/screens/p0_layers_env.h"
#include "tools/pkg_build/zrcmp_build.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace {

using namespace p0_layers_test;
namespace zb = zrcmp_build;

// The scriptable job: every start is recorded and ends at once with the next scripted answer
// (result 1 and no data when none is left).
struct Answer {
    uint32_t result;
    std::string data;
};
struct Scripted {
    std::vector<SaveRequest> requests;
    std::vector<std::string> written;   // a write's bytes, "" for other requests
    std::deque<Answer> answers;
    bool done = false;
    Answer now;
} g_job;

const ModeSaveJobOps kScripted = {
    [](const SaveRequest* r) {
        if (g_job.done) return false;
        g_job.requests.push_back(*r);
        g_job.written.push_back(r->kind == kSaveKindWrite && r->data ? std::string((const char*)r->data, r->data_size) : "");
        g_job.now = g_job.answers.empty() ? Answer{1, ""} : g_job.answers.front();
        if (!g_job.answers.empty()) g_job.answers.pop_front();
        g_job.done = true;
        return true;
    },
    [] { return g_job.done; },
    [] { return g_job.done ? g_job.now.result : 0u; },
    [] { return g_job.done && !g_job.now.data.empty() ? (void*)g_job.now.data.data() : nullptr; },
    [] { return g_job.done ? (uint32_t)g_job.now.data.size() : 0u; },
    [] { g_job.done = false; },
};

void put32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; k++) s += (char)(v >> (8 * k));
}
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; k++) v |= (uint32_t)(uint8_t)s[at + k] << (8 * k);
    return v;
}

// A system file of the record; lie 1 the file size, 2 the packed size, 3 the record size.
std::string system_file(const std::string& record, int lie = 0) {
    const std::string packed = zb::encode(zb::kZlib, record);
    std::string f;
    put32(f, (uint32_t)packed.size() + 12 + (lie == 1));
    put32(f, (uint32_t)packed.size() + (lie == 2 ? 4 : 0));
    put32(f, lie == 3 ? 70000 : kSharedRecordSize);
    return f + packed;
}

// A record with this program's part (64..14,975 filled with fill) and program 1's part.
std::string record(uint8_t fill, bool p0 = true) {
    std::string r(kSharedRecordSize, '\0');
    r[0] = 3;
    r[4] = p0;
    r[5] = 1;
    if (p0)
        for (size_t i = 64; i < 14976; i++) r[i] = (char)(fill + i % 7);
    for (size_t i = 14976; i < 32454; i++) r[i] = (char)(0x40 + i % 5);
    return r;
}

void press(std::initializer_list<int> buttons) {
    gsys_pad_records[0].pressed = 0;
    for (int b : buttons) gsys_pad_records[0].pressed |= gutil_pad_data().logical_masks[b];
}

class p0_save : public LayerTest {
  protected:
    GameSettingsBlock settings_{};
    SystemFlagBank system_{};
    GameFlagBank game_{};
    GameDataBank data_bank_{};
    AppBanks saved_banks_ = app_banks;

    void SetUp() override {
        LayerTest::SetUp();
        app_settings_block = &settings_;
        app_banks.system = &system_;
        app_banks.game = &game_;
        app_banks.data = &data_bank_;
        gutil_picture_ops_set(&p0_test::kNoPictures);
        mode_save_job_ops_set(&kScripted);
        fresh();
    }
    void TearDown() override {
        mode_save_job_ops_set(nullptr);
        mode_popup_close();
        gutil_picture_ops_set(nullptr);
        app_settings_block = nullptr;
        app_banks = saved_banks_;
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        program_resume_flag[0] = 0;
        LayerTest::TearDown();
    }
    void fresh() {
        g_job = {};
        mode_save_reset();
        mode_save_state = {};
        scr_save_clear();
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        gutil_save_record.resume_code = -1;
        system_ = {}, game_ = {}, data_bank_ = {}, settings_ = {};
        scr_list_words = {};
        scr_list_init(mode_save_slot_list());
        gutil_slots_init();
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        mode_popup_close();
        program_resume_flag[0] = 0;
    }
    // Frames of the whole program until the mode word leaves 10 and 11 (or n frames pass).
    int run_screen(int n = 2000, const std::function<void(int)>& pads = nullptr) {
        for (int f = 0; f < n; f++) {
            if (pads) pads(f);
            frame();
            if (mode_word != 10 && mode_word != 11) return f + 1;
        }
        return n;
    }
    void enter(int32_t kind, int32_t return_mode = 201) {
        mode_save_set_kind(kind, kind == 2 ? 201 : 0);
        mode_set_word_a(return_mode);
        mode_word = 10;
    }
    std::string slot_part() const { return std::string((const char*)scr_save_slots(), kSaveSlotSize); }
    static std::string name_of(const SaveRequest& r) { return r.file_name; }
};

uint8_t* entry_flags(GameDataBank& b) { return b.bytes + kBankFlags; }
uint8_t* entry_positions(GameDataBank& b) { return b.bytes + kBankPositions; }

// ---------------------------------------------------------------------------------------------
// The system file

TEST_F(p0_save, SystemFileHeadSaysItsSizesAndWritingKeepsTheOtherPrograms) {
    const std::string other = record(0, false);
    memcpy(&gutil_save_record, other.data(), kSharedRecordSize);
    memset(scr_save_image(), 0x33, 14912);
    mode_save_start_system_write();
    ASSERT_EQ(g_job.requests.size(), 1u);
    const SaveRequest& q = g_job.requests[0];
    EXPECT_EQ(q.kind, kSaveKindWrite);
    EXPECT_EQ(name_of(q), std::string(gsys_data().shared_save_file));
    const std::string& f = g_job.written[0];
    ASSERT_GT(f.size(), 12u);
    const uint32_t p = (uint32_t)f.size() - 12;
    EXPECT_EQ(get32(f, 0), p + 12);
    EXPECT_EQ(get32(f, 4), p);
    EXPECT_EQ(get32(f, 8), 70784u);
    SharedSaveRecord back;
    ASSERT_TRUE(gutil_save_record_unpack((const uint8_t*)f.data(), (uint32_t)f.size(), &back));
    const std::string b((const char*)&back, kSharedRecordSize);
    EXPECT_EQ(b[4], 1) << "this program's part is present";
    EXPECT_EQ(b.substr(64, 14902), std::string(14902, '\x33'));
    EXPECT_EQ(b.substr(14976), other.substr(14976)) << "the other programs' parts are kept";
    EXPECT_EQ(b[5], 1);
}

TEST_F(p0_save, BootReadsTheSystemFileOrMakesIt) {
    const std::string good = record(0x20);
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        std::vector<std::string> files;   // the requests' file names in order
        bool taken;                       // the file's part is in the image
    };
    const std::string sys = gsys_data().shared_save_file;
    const std::vector<Case> cases = {
        {"a whole file", {{1, system_file(good)}}, {sys}, true},
        {"no file (result 6)", {{6, ""}}, {sys, sys}, false},
        {"no result (0)", {{0, ""}}, {sys, sys}, false},
        {"a file too large for the read (3)", {{3, ""}}, {sys}, false},
        {"the save data not ensured (7)", {{7, ""}}, {sys}, false},
        {"a file without this program's part", {{1, system_file(record(0, false))}}, {sys, sys}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        g_job.answers.assign(c.answers.begin(), c.answers.end());
        mode_save_prepare_boot();
        mode_word = 10;
        const int frames = run_screen();
        EXPECT_EQ(mode_word, 100);
        EXPECT_GT(frames, 60) << "faded in and out";
        std::vector<std::string> names;
        for (const SaveRequest& r : g_job.requests) names.push_back(r.file_name);
        EXPECT_EQ(names, c.files);
        EXPECT_EQ(g_job.requests[0].kind, kSaveKindRead);
        EXPECT_EQ(g_job.requests[0].data_size, 12u + 71680u);
        if (c.taken) {
            EXPECT_EQ(memcmp(scr_save_image(), good.data() + 64, 14912), 0);
        }
        if (c.files.size() == 2) {
            EXPECT_EQ(g_job.requests[1].kind, kSaveKindWrite);
            EXPECT_EQ(get32(g_job.written[1], 0), g_job.written[1].size());
            EXPECT_EQ(gutil_save_record.has_data[0], 1) << "the fresh file holds this program's part";
        }
        EXPECT_FALSE(g_job.done) << "the job was reset";
    }
}

TEST_F(p0_save, BrokenSystemFilesAreKeptAsideBeforeAFreshOneIsWritten) {
    const std::string good = record(0x20), f = system_file(good);
    std::string corrupt = f;
    for (size_t i = 40; i < 80; i++) corrupt[i] = (char)0xA5;
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"short", f.substr(0, f.size() - 9)},
        {"long", f + "tail"},
        {"shorter than its head", f.substr(0, 7)},
        {"a file size that disagrees", system_file(good, 1)},
        {"a packed size that disagrees", system_file(good, 2)},
        {"another record size", system_file(good, 3)},
        {"a corrupt container", corrupt},
        {"a container of another size", system_file(good.substr(0, 5000))},
    };
    std::string aside(64, '\0');
    mode_save_aside_name(aside.data(), 64);
    aside.resize(strlen(aside.c_str()));
    EXPECT_EQ(aside, std::string(gsys_data().shared_save_file) + ".bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        g_job.answers = {{1, c.file}};
        mode_save_prepare_boot();
        mode_word = 10;
        run_screen();
        EXPECT_EQ(mode_word, 100);
        ASSERT_EQ(g_job.requests.size(), 3u);
        EXPECT_EQ(name_of(g_job.requests[1]), aside);
        EXPECT_EQ(g_job.written[1], c.file) << "the failed file is kept whole";
        EXPECT_EQ(name_of(g_job.requests[2]), std::string(gsys_data().shared_save_file));
        EXPECT_EQ(get32(g_job.written[2], 8), 70784u);
        EXPECT_EQ(gutil_save_record.has_data[0], 1);
    }
}

TEST_F(p0_save, EnterTakesThePartOverOrMakesAFreshFile) {
    // The start-up load found this program's part: the enter takes it and the update does not run.
    const std::string with = record(0x11);
    memcpy(&gutil_save_record, with.data(), kSharedRecordSize);
    data_bank_.bytes[kBankFlags + 4] = 1;
    mode_set_word_c();
    mode_set_word_a(101);
    EXPECT_FALSE(mode_save_enter());
    EXPECT_EQ(memcmp(scr_save_image(), with.data() + 64, 14912), 0);
    EXPECT_EQ(memcmp(&settings_, with.data() + 64, 256), 0) << "settings loaded";
    EXPECT_TRUE(g_job.requests.empty());
    // Only another program's part: kind 5 writes a fresh file and goes to the title.
    fresh();
    const std::string without = record(0, false);
    memcpy(&gutil_save_record, without.data(), kSharedRecordSize);
    mode_word = 10;
    run_screen();
    EXPECT_EQ(mode_word, 100);
    ASSERT_EQ(g_job.requests.size(), 1u);
    EXPECT_EQ(g_job.requests[0].kind, kSaveKindWrite);
    EXPECT_EQ(gutil_save_record.has_data[1], 1);
    // Kind 6 writes the settings and goes to its own return mode.
    fresh();
    mode_save_prepare_settings();
    mode_set_word_b(601);
    mode_word = 10;
    run_screen();
    EXPECT_EQ(mode_word, 601);
    ASSERT_EQ(g_job.requests.size(), 1u);
    EXPECT_EQ(g_job.requests[0].kind, kSaveKindWrite);
}

// ---------------------------------------------------------------------------------------------
// Slot files

TEST_F(p0_save, QuickLoadTakesOnlyASlotFileOfItsSize) {
    std::string slot(kSaveSlotSize, '\0');
    slot[0] = (char)201;   // the game bank's resume mode
    slot[100] = 0x42;      // a game flag byte
    const struct {
        const char* what;
        Answer answer;
        bool loaded;
    } cases[] = {
        {"a whole slot", {1, slot}, true},
        {"a short slot", {1, slot.substr(0, kSaveSlotSize - 1)}, false},
        {"a long slot", {1, slot + "x"}, false},
        {"no slot file", {6, ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        entry_flags(data_bank_)[7] = 1;
        entry_positions(data_bank_)[7] = 0;
        memset(scr_save_slots(), 0x5C, kSaveSlotSize);
        const std::string before = slot_part();
        game_.vars[0] = 77;
        g_job.answers = {c.answer};
        program_resume_flag[0] = 1;
        mode_set_word_a(101);
        mode_set_word_c();
        mode_word = 10;
        run_screen();
        ASSERT_EQ(g_job.requests.size(), 1u);
        char name[64];
        mode_save_slot_name(name, sizeof name, 7);
        EXPECT_EQ(name_of(g_job.requests[0]), name);
        EXPECT_EQ(std::string(name), "p0.slot07");
        EXPECT_EQ(g_job.requests[0].data_size, kSaveSlotSize);
        EXPECT_EQ(program_resume_flag[0], 0) << "the flag is cleared whatever the result";
        if (c.loaded) {
            EXPECT_EQ(slot_part(), slot);
            EXPECT_EQ(mode_word, 201) << "resumes at the saved mode";
            EXPECT_TRUE(mode_save_succeeded());
        } else {
            EXPECT_EQ(slot_part(), before) << "the game keeps its state";
            EXPECT_EQ(game_.vars[0], 77);
            EXPECT_EQ(mode_word, 101);
            EXPECT_FALSE(mode_save_succeeded());
        }
    }
}

TEST_F(p0_save, SlotWriteStoresPositionAndHeaderInTheDirectory) {
    memset((uint8_t*)&settings_ + 18, 'T', 44);
    memset((uint8_t*)&settings_ + 62, 'L', 32);
    memset((uint8_t*)&settings_ + 94, 'N', 46);
    mode_save_start_slot_write(3, 7);
    EXPECT_EQ(gutil_save_record.resume_code, 3);
    EXPECT_EQ(data_bank_.bytes[0], 3);
    EXPECT_EQ(data_bank_.bytes[1], 3);
    EXPECT_EQ(data_bank_.bytes[9], 3);
    EXPECT_EQ(data_bank_.bytes[kBankTitles + 44 * 7], 'T');
    EXPECT_EQ(data_bank_.bytes[kBankLabels + 32 * 7 + 31], 'L');
    EXPECT_EQ(data_bank_.bytes[kBankNotes + 46 * 7 + 45], 'N');
    ASSERT_EQ(g_job.requests.size(), 1u);
    EXPECT_EQ(g_job.written[0].size(), kSaveSlotSize);
    EXPECT_EQ(memcmp(g_job.written[0].data(), &game_, sizeof game_), 0) << "the slot part starts with the game bank";
    // A delete clears the entry in the image's copy only.
    fresh();
    for (int e : {1, 5, 7}) entry_flags(data_bank_)[e] = 1;
    entry_positions(data_bank_)[1] = 0, entry_positions(data_bank_)[5] = 1, entry_positions(data_bank_)[7] = 2;
    data_bank_.bytes[1] = 2;
    mode_save_start_slot_delete(1, 5);
    const uint8_t* copy = scr_save_image() + 2624;
    EXPECT_EQ(copy[kBankFlags + 5], 0);
    EXPECT_EQ(copy[kBankPositions + 7], 1);
    EXPECT_EQ(copy[kBankPositions + 1], 0);
    EXPECT_EQ(entry_flags(data_bank_)[5], 1) << "the live directory keeps it";
    EXPECT_EQ(data_bank_.bytes[1], 1) << "remembered B follows the two entries left";
    EXPECT_EQ(copy[1], 1);
    EXPECT_EQ(g_job.requests[0].kind, kSaveKindRemove);
}

// ---------------------------------------------------------------------------------------------
// The save image

TEST_F(p0_save, ImageMergesFlagsWithoutLosingAny) {
    uint8_t* mirror = scr_save_image() + 256;
    const struct {
        int8_t image, live, built, merged;
    } cases[] = {{0, 5, 5, 5}, {-1, 5, 5, 5}, {7, 5, 7, 7}, {-3, -5, -3, -3}};
    for (const auto& c : cases) {
        scr_save_clear();
        system_ = {};
        mirror[2176] = (uint8_t)c.image;
        system_.vars[0] = c.live;
        scr_save_merge_into_image();
        EXPECT_EQ((int8_t)mirror[2176], c.built);
        mirror[2176] = (uint8_t)c.image;
        scr_save_merge_flags();
        EXPECT_EQ(system_.vars[0], c.merged);
    }
    scr_save_clear();
    system_ = {};
    system_.pair_bits[10] = 0x01;
    mirror[10] = 0x80;
    system_.merged_max = 4;
    memcpy(mirror + 2320, "\x09\0\0\0", 4);
    scr_save_merge_flags();
    EXPECT_EQ(system_.pair_bits[10], 0x81) << "a live bit the image lacks stays";
    EXPECT_EQ(system_.merged_max, 9);
    // The build copies settings and game bank and leaves the snapshot region alone.
    scr_save_clear();
    system_.vars[1] = 5;
    game_.word = 201;
    scr_save_build();
    EXPECT_EQ(scr_save_data[2497], 5);
    EXPECT_EQ(scr_save_data[14968], 201);
    for (size_t i = 18232; i < 179480; i++) ASSERT_EQ(scr_save_data[i], 0) << i;
}

TEST_F(p0_save, SnapshotHoldsNoPointersAndTheScreenComesBack) {
    scr_fade_colour_b(0, 0, 0, 96, 0);
    scr_tween74_set_text(2, "H e l l o ", 1, 2, 0);
    mscr_log_push(1, 1);
    mscr_context(3)->flag_list = (const uint8_t*)&game_;
    scr_screen_state_snapshot();
    uint64_t w = 0;
    memcpy(&w, scr_save_data + 83848, 8);
    EXPECT_EQ(w, 0u) << "the text log's stop pointer";
    memcpy(&w, scr_save_data + 74392 + 1048 * 3, 8);
    EXPECT_EQ(w, 0u) << "context 3's flag list";
    memcpy(&w, scr_save_data + 73328, 8);
    EXPECT_EQ(w, 0u) << "the shake reference";
    const std::string saved((const char*)scr_save_data, kSaveImageSize);
    scr_reset_all();
    mscr_system_boot_reset();
    // A save whose tween text does not end inside its record.
    memset(scr_save_data + 177384 + 74 * 5, 'x', 32);
    scr_save_load_screen(0);
    EXPECT_EQ(std::string(scr_tween74_table.records[2].text), "H e l l o ");
    EXPECT_EQ(scr_tween74_table.records[5].text[31], 0);
    EXPECT_EQ(mscr_log_count(), 1);
    EXPECT_EQ(mscr_context(3)->flag_list, nullptr);
    scr_screen_state_snapshot();
    EXPECT_EQ(memcmp(scr_save_data + 73304, saved.data() + 73304, 56), 0) << "the fade comes back as saved";
}

// ---------------------------------------------------------------------------------------------
// The entry list

TEST_F(p0_save, RowBoxesGrowAndShrinkAroundTheirCentre) {
    ScrRowBox b;
    scr_box_construct(&b);
    EXPECT_EQ(scr_box_draw(&b, p0_data().colour_default, 0), 0u) << "idle boxes are not drawn";
    scr_box_grow(&b, 158, 12, 1);
    scr_box_update(&b);
    EXPECT_EQ(b.width, 300);
    EXPECT_EQ(b.height, 21);
    EXPECT_EQ(b.settled, 1u);
    scr_box_grow(&b, 158, 12, 15);
    EXPECT_DOUBLE_EQ(b.width_step, 300.0 * (double)(1.0f / 15.0f));
    int first_drawn = 0;
    for (int f = 1; f <= 15; f++) {
        scr_box_update(&b);
        const int32_t queued = mode_queued_rects.count;
        scr_box_draw(&b, p0_data().colour_default, 0);
        if (!first_drawn && mode_queued_rects.count > queued) first_drawn = f;
        if (f == 8) {
            EXPECT_EQ(b.width, 160);
            EXPECT_EQ(b.height, 11);
        }
    }
    EXPECT_EQ(first_drawn, 8);
    EXPECT_EQ(b.settled, 1u);
    EXPECT_EQ(b.width, 300);
    int last_drawn = 0;
    scr_box_shrink(&b, 15);
    for (int f = 1; f <= 15; f++) {
        scr_box_update(&b);
        const int32_t queued = mode_queued_rects.count;
        scr_box_draw(&b, p0_data().colour_default, 0);
        if (mode_queued_rects.count > queued) last_drawn = f;
        mode_queued_rects.count = 0;
    }
    EXPECT_EQ(last_drawn, 7);
    EXPECT_EQ(b.width, 0);
    scr_box_grow(&b, 158, -24, 15);
    EXPECT_EQ(b.centre_y, -13);
    EXPECT_EQ(b.centre_x, 308);
    scr_box_grow(&b, 158, 12, 0);
    EXPECT_TRUE(scr_box_advance(&b)) << "no frames: finished at once";
    EXPECT_EQ(b.width, 0);
}

// A list over the bank with n entries in use at positions 0..n-1 (entry i at position i).
class p0_save_list : public p0_save {
  protected:
    ScrEntryList* L = nullptr;
    ScrListPick pick{};
    void fill(int n) {
        data_bank_ = {};
        for (int i = 0; i < n; i++) entry_flags(data_bank_)[i] = 1, entry_positions(data_bank_)[i] = (uint8_t)i;
        L = mode_save_slot_list();
        scr_list_init(L);
    }
    // One step with the buttons pressed (repeat: held and repeating), then the row boxes' frame.
    void step(int mode, std::initializer_list<int> buttons = {}, bool repeat = false) {
        pick = {};
        press(repeat ? std::initializer_list<int>{} : buttons);
        gsys_pad_records[0].repeat = 0;
        for (int b : buttons) gsys_pad_records[0].repeat |= gutil_pad_data().logical_masks[b];
        mode_save_set_kind(mode, 0);
        scr_list_step(L, mode, &data_bank_, &pick);
        scr_list_draw(L, &data_bank_, &settings_);
    }
    void settle(int mode) {
        for (int i = 0; i < 3; i++) step(mode);
    }
};

TEST_F(p0_save_list, EmptyListShowsMessage33AndWaits) {
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        fill(0);
        step(mode);
        EXPECT_EQ(scr_list_state(L), 8);
        for (int f = 0; f < 16; f++) {
            step(mode, {5});
            EXPECT_EQ(scr_list_state(L), 8) << "buttons wait 16 frames";
            EXPECT_EQ(L->message.number, 33);
        }
        step(mode, {5});
        // Answered, the notice fades out over 14 frames (its light 14/15 down to 1/15), then goes.
        for (int f = 0; f < 14; f++) {
            EXPECT_EQ(scr_list_state(L), 8) << "fading out, frame " << f;
            step(mode);
        }
        step(mode);
        EXPECT_EQ(scr_list_state(L), 9);
        step(mode);
        EXPECT_EQ(pick.finished, 1);
        EXPECT_EQ(scr_list_state(L), 0);
    }
    fill(0);
    step(2);
    EXPECT_EQ(L->row_count, 1) << "store mode: the free row";
    fill(99);
    step(2);
    EXPECT_EQ(L->row_count, 99) << "no free row past 99";
}

TEST_F(p0_save_list, CursorMovesAndTheRingScrollsNinePixelsAFrame) {
    // Five rows never wrap; the cursor starts on remembered position B.
    fill(5);
    data_bank_.bytes[1] = 2;
    step(1);
    EXPECT_EQ(L->cursor_row, 2);
    EXPECT_EQ(L->selection, 2);
    settle(1);
    step(1, {12}), step(1, {12}), step(1, {12});
    EXPECT_EQ(L->cursor_row, 0);
    EXPECT_EQ(L->scroll_speed, 0) << "up on row 0 of five rows does nothing";
    for (int i = 0; i < 6; i++) step(1, {14});
    EXPECT_EQ(L->cursor_row, 4);
    EXPECT_EQ(L->selection, 4);
    // Seven rows start with position B at the top.
    fill(7);
    step(1);
    EXPECT_EQ(L->cursor_row, 0);
    EXPECT_EQ(L->rows[0].y, 12);
    EXPECT_EQ(L->rows[6].y, 12 + 36 * 6);
    settle(1);
    step(1, {12}, true);
    EXPECT_EQ(L->selection, 0) << "a repeat does not wrap from the top";
    step(1, {12});
    EXPECT_EQ(L->selection, 6);
    EXPECT_EQ(L->rows[6].y, 12 - 36) << "placed above the old top row";
    EXPECT_EQ(L->scroll_speed, 9);
    int frames = 0;
    while (L->scroll_speed != 0 && frames < 10) step(1), frames++;
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(L->rows[6].y, 12);
    EXPECT_EQ(L->rows[0].y, 48);
    // Down to row 4, then the list scrolls under the cursor.
    for (int i = 0; i < 4; i++) step(1, {14});
    EXPECT_EQ(L->cursor_row, 4);
    step(1, {14});
    EXPECT_EQ(L->cursor_row, 4);
    EXPECT_EQ(L->scroll_speed, -9);
    scr_list_scroll_start(L, 9);
    EXPECT_EQ(L->scroll_speed, -9) << "a running scroll is not changed";
}

TEST_F(p0_save_list, ConfirmationAsksAndAnswersYesOrNo) {
    fill(3);
    step(1);
    settle(1);
    step(1, {5});
    EXPECT_EQ(scr_list_state(L), 2);
    EXPECT_EQ(L->message.number, 26);
    EXPECT_EQ(L->message.prompt, scr_list_text(34));
    // The popup: yes moves to the left label and confirms; no cancels.
    auto answer = [&](bool yes) {
        for (int f = 0; f < 200 && scr_list_state(L) == 2 && !pick.chosen; f++) {
            if (yes) step(1, {15, 5});
            else step(1, {6});
            gutil_task_run(0, 128);
        }
    };
    answer(false);
    EXPECT_EQ(scr_list_state(L), 1) << "no: back to browsing";
    EXPECT_EQ(pick.chosen, 0);
    step(1, {14});
    step(1, {5});
    answer(true);
    EXPECT_EQ(pick.chosen, 1);
    EXPECT_EQ(pick.position, 1);
    EXPECT_EQ(pick.entry, 1);
}

TEST_F(p0_save_list, EraseClosesTheGapAndAppendOpensAFreeRow) {
    fill(6);
    step(3);
    settle(3);
    for (int i = 0; i < 5; i++) step(3, {14});
    while (L->scroll_speed != 0) step(3);
    EXPECT_EQ(L->selection, 5);
    EXPECT_EQ(L->cursor_row, 4);
    scr_list_set_state(L, 5);
    int frames = 0;
    while (scr_list_state(L) == 5 && frames < 100) step(3), frames++;
    EXPECT_EQ(scr_list_state(L), 1);
    EXPECT_EQ(L->row_count, 5);
    EXPECT_EQ(entry_flags(data_bank_)[5], 0);
    EXPECT_EQ(frames, 1 + 15 + 4 + 1 + 15 + 15) << "shrink, wait, close up, erase, regrow from the top";
    EXPECT_EQ(L->selection, 0) << "the last position erased: position B of the bank";
    EXPECT_EQ(L->cursor_row, 0);
    for (int p = 0; p < 5; p++) EXPECT_EQ(L->rows[p].y, 12 + 36 * p) << p;
    // The only entry erased: the animation ends after its step 3 with no rows.
    fill(1);
    step(3);
    settle(3);
    scr_list_set_state(L, 5);
    frames = 0;
    while (scr_list_state(L) == 5 && frames < 100) step(3), frames++;
    EXPECT_EQ(scr_list_state(L), 8);
    EXPECT_EQ(L->row_count, 0);
    EXPECT_EQ(scr_list_words.erase_step, 0);
    // Appending with 99 entries finishes at once.
    fill(99);
    step(2);
    EXPECT_TRUE(scr_list_append_anim(L));
}

TEST_F(p0_save_list, AppendKeepsTheRowJustWrittenWhole) {
    // Two saves and the free row; a save written into the free row (the list counts a row more, as
    // the write does), then "Saved." closed: the append opens a free row after the written one,
    // which stands whole all the while, the pointer beside it: the list shows where it stands.
    fill(2);
    step(2);
    settle(2);
    ASSERT_EQ(L->row_count, 3);
    L->row_count++;
    L->selection = L->cursor_row = 2;   // the row written is the chosen one
    scr_list_set_state(L, 6);
    const ScrRowBox& written = L->rows[2];
    int frames = 0;
    while (scr_list_state(L) == 6 && frames < 100) {
        mode_sprite_queue_clear();
        step(2);
        frames++;
        EXPECT_EQ(written.width, kListBoxWidth) << "frame " << frames << " of the append: the written row is "
                                                << written.width << " wide";
        // The pointer: the list's one sprite left of the rows, on the chosen row's height.
        const ScrRowBox& chosen = written;
        int pointers = 0;
        std::string seen;
        for (int32_t i = 0; i < mode_sprite_queue.count; i++) {
            const SpriteDrawRequest& q = mode_sprite_queue.requests[i];
            seen += " (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", z " + std::to_string(q.z) + ")";
            if (q.z == 28000 && q.x < kListX && q.y < chosen.y + 21 && q.y + q.h > chosen.y) pointers++;
        }
        EXPECT_EQ(pointers, 1) << "frame " << frames << " of the append shows no pointer on the chosen row (y "
                               << chosen.y << "); sprites:" << seen;
    }
    EXPECT_EQ(scr_list_state(L), 1);
}

// The pointer beside the chosen row, by the list's state and whether its screen has left it: it
// stands while the list takes its keys, on the row asked about under its question and its notice
// of a save written (into a free row, over a used one) and, left with rows, while the screen fades
// out with it; never on a list left from its notice of no save, nor on one not yet taken up.
TEST_F(p0_save_list, ThePointerStandsWhileTheListTakesItsKeysAndFadesWithItWhenLeft) {
    struct Case {
        const char* what;
        int saves, state;
        bool left;
        int pointers;
    } const cases[] = {
        {"taking its keys", 1, 1, false, 1},
        {"left by B, the screen fading out", 1, 9, true, 1},
        {"left and done, the screen fading out", 2, 0, true, 1},
        {"not yet taken up", 1, 0, false, 0},
        {"asking its question", 1, 2, false, 1},
        {"its notice of a save written into a free row", 1, 3, false, 1},
        {"its notice of a save written over a used row", 1, 4, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.saves);
        step(2);
        settle(2);
        ASSERT_EQ(scr_list_state(L), 1);
        scr_list_set_state(L, c.state);
        mode_sprite_queue_clear();
        scr_list_draw(L, &data_bank_, &settings_, c.left);
        int pointers = 0;
        for (int32_t i = 0; i < mode_sprite_queue.count; i++) {
            const SpriteDrawRequest& q = mode_sprite_queue.requests[i];
            if (q.z == 28000 && q.x < kListX) pointers++;
        }
        EXPECT_EQ(pointers, c.pointers);
    }
    // A list of no save, left from its notice: no row, no pointer.
    fill(0);
    step(1);
    ASSERT_EQ(scr_list_state(L), 8);
    scr_list_set_state(L, 9);
    mode_sprite_queue_clear();
    scr_list_draw(L, &data_bank_, &settings_, true);
    for (int32_t i = 0; i < mode_sprite_queue.count; i++)
        EXPECT_FALSE(mode_sprite_queue.requests[i].z == 28000 && mode_sprite_queue.requests[i].x < kListX)
            << "a pointer on a list of no save";
}

// While the free row opened after a written save slides down from under it (the row above stands
// over it), every text of a row (a title, a label, the free row's label) lies on the row box it
// hangs from, the nearest whose top is not below it, and on no box above that one: none is drawn
// across the row its own slides out from under. A text at size step 0 fills the 16 units below its y.
TEST_F(p0_save_list, AppendDrawsNoRowTextAcrossTheRowAbove) {
    for (const int saves : {1, 3}) {
        SCOPED_TRACE(std::to_string(saves) + " saves, the last just written");
        fill(saves);
        step(2);
        settle(2);
        ASSERT_EQ(L->row_count, saves + 1);
        L->selection = L->cursor_row = saves - 1;
        scr_list_set_state(L, 6);
        int frames = 0;
        for (; frames < 100 && scr_list_state(L) == 6; frames++) {
            scr_text_queue.count = 0;
            step(2);
            std::vector<int32_t> tops;   // the row boxes drawn
            for (int32_t p = 0; p < L->row_count && p < kListEntries; p++) {
                const ScrRowBox& r = L->rows[p];
                if (r.width <= 16 || r.height <= 10 || r.y < -24 || r.y > 192) continue;
                tops.push_back(r.settled ? r.y : r.centre_y - r.height / 2);
            }
            for (int32_t i = 0; i < scr_text_queue.count; i++) {
                const TextDrawCommand& c = scr_text_queue.commands[i];
                if (c.x < kListX || c.x >= kListX + kListBoxWidth || c.y >= 200) continue;
                int32_t own = INT32_MIN;
                for (const int32_t t : tops)
                    if (t <= c.y) own = std::max(own, t);
                for (const int32_t t : tops)
                    EXPECT_FALSE(t < own && t + kListBoxHeight > c.y)
                        << "frame " << frames + 1 << " of the append: the text at (" << c.x << ", " << c.y
                        << ") of the row from y " << own << " lies across the row box from y " << t;
            }
        }
        EXPECT_EQ(scr_list_state(L), 1);
        EXPECT_GT(frames, 4) << "the free row slid down";
    }
}

TEST_F(p0_save_list, MessagesAndFullWidthNumbers) {
    char out[64];
    scr_format_wide_number(out, 0, 2);
    EXPECT_EQ(std::string(out), "\x82\x4F\x82\x4F");
    scr_format_wide_number(out, 123, 2);
    EXPECT_EQ(std::string(out), "\x82\x50\x82\x51\x82\x52");
    fill(0);
    scr_list_message_build(L, 37);
    EXPECT_EQ(L->message.line_count, 3);
    ScrListLayout lay;
    scr_list_message_layout(3, L->message.lines, &lay);
    EXPECT_EQ(lay.height, 80);
    EXPECT_EQ(lay.line_y[1] - lay.line_y[0], 20);
    EXPECT_EQ(lay.line_y[0], lay.y + 8);
    for (int n : {15, 16, 23, 25, 26, 27, 36, 49, 53}) {
        scr_list_message_build(L, n);
        EXPECT_EQ(L->message.line_count, 0) << n;
        EXPECT_NE(L->message.prompt, nullptr) << n;
    }
    scr_list_message_build(L, 60);
    EXPECT_EQ(L->message.number, 60);
    EXPECT_EQ(L->message.line_count, 0);
    EXPECT_EQ(L->message.prompt, nullptr);
    // Message 42's third line is formatted with the full-width zero.
    scr_list_message_build(L, 42);
    EXPECT_EQ(L->message.lines[2], L->message.formatted);
    EXPECT_NE(std::string(L->message.formatted).find("\x82\x4F"), std::string::npos);
}

TEST_F(p0_save_list, ListPositionsFromASaveStayInsideTheRows) {
    fill(0);
    entry_flags(data_bank_)[3] = 1;
    entry_positions(data_bank_)[3] = 250;
    data_bank_.bytes[1] = 200;
    step(1);
    EXPECT_EQ(L->used_count, 1);
    EXPECT_EQ(L->selection, 0);
    settle(1);
    for (int i = 0; i < 3; i++) step(1, {14});
    EXPECT_EQ(L->selection, 0);
}

// The side panel's two counters (digits and percent cell) or their placeholders stand on their
// captions' lines: a caption at size step 0 fills the 16 units below its y (font 1's cell; the
// placeholders' smaller step fits inside one).
TEST_F(p0_save_list, TheCountersStandLevelWithTheirCaptions) {
    for (const bool used : {true, false}) {
        SCOPED_TRACE(used ? "an entry's counters" : "the placeholders");
        fill(used ? 1 : 0);
        ((uint8_t*)&settings_)[181] = 42, ((uint8_t*)&settings_)[182] = 7;
        settle(2);
        scr_text_queue.count = 0;
        mode_sprite_queue_clear();
        scr_list_draw(L, &data_bank_, &settings_);
        const P0Data& d = p0_data();
        std::vector<int32_t> captions;
        struct Piece {
            float top, bottom;
        };
        std::vector<Piece> pieces;
        for (int32_t i = 0; i < scr_text_queue.count; i++) {
            const TextDrawCommand& c = scr_text_queue.commands[i];
            if (c.x == 14) captions.push_back(c.y);
            // A placeholder carries its per-cent sign in its own text.
            const std::string sign = std::string(d.list_placeholders[0]) + "% ";
            if (c.x < 134 && c.text == sign) pieces.push_back({(float)c.y, c.y + 16.0f});
        }
        ASSERT_EQ(captions, (std::vector<int32_t>{16, 60, 98, 136}));
        for (int32_t i = 0; i < mode_sprite_queue.count; i++) {
            const SpriteDrawRequest& q = mode_sprite_queue.requests[i];
            if (q.z == 25300 && q.x < 134) pieces.push_back({(float)q.y, (float)(q.y + q.h)});
        }
        EXPECT_EQ(pieces.size(), used ? 5u : 2u) << "3 digits and 2 percent cells, or 2 placeholders with their signs";
        int on_line[2] = {};
        for (const Piece& p : pieces) {
            bool on = false;
            for (int k = 0; k < 2; k++) {
                const float y = (float)captions[1 + k];
                if (p.top >= y && p.bottom <= y + 16) on_line[k]++, on = true;
            }
            EXPECT_TRUE(on) << "a piece at y " << p.top << " to " << p.bottom << " lies on neither caption's line";
        }
        EXPECT_GT(on_line[0], 0);
        EXPECT_GT(on_line[1], 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The save and delete screens through the list

TEST_F(p0_save, SaveIntoTheFreeRowThenTheSystemFileThenTheListAgain) {
    game_.word = 201;
    enter(2);
    int phase = 0;
    auto pads = [&](int) {
        ScrEntryList* L = mode_save_slot_list();
        gsys_pad_records[0].pressed = 0;
        // The list takes its keys once its page has faded in (step 1).
        const bool taking = scr_list_state(L) == 1 && L->rows[0].settled && mode_save_state.step == 1;
        if (taking && phase == 0) press({5}), phase = 1;
        else if (scr_list_state(L) == 2) press({15, 5});
        else if (scr_list_state(L) == 3) press({5}), phase = 2;
        else if (phase == 2 && taking) press({6}), phase = 3;
    };
    run_screen(3000, pads);
    EXPECT_EQ(mode_word, 201) << "cancelled: back to the return mode";
    ASSERT_EQ(g_job.requests.size(), 2u);
    EXPECT_EQ(g_job.requests[0].kind, kSaveKindWrite);
    EXPECT_EQ(name_of(g_job.requests[0]), "p0.slot00");
    EXPECT_EQ(name_of(g_job.requests[1]), std::string(gsys_data().shared_save_file));
    EXPECT_EQ(entry_flags(data_bank_)[0], 1) << "the saved slot is marked";
    EXPECT_EQ(scr_save_image()[2624 + kBankFlags], 1) << "and its mark is in the system file";
}

TEST_F(p0_save, JobResultsReachTheirHandlers) {
    // Kind 2: 4 and 5 end in the idle state 7; others go back to the list.
    const struct {
        int32_t kind;
        uint32_t result;
        int32_t state;
        int32_t kind_after;
    } cases[] = {
        {2, 4, 7, 2}, {2, 5, 7, 2}, {2, 3, 1, 2}, {2, 8, 1, 2}, {3, 6, 1, 3},
        {4, 3, 5, 4}, {4, 6, 5, 4}, {4, 7, 5, 4}, {4, 4, 7, 4}, {4, 5, 7, 4}, {4, 8, 1, 2},
        {0, 3, 5, 0}, {0, 7, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " result " << c.result);
        fresh();
        mode_save_state.kind = c.kind;
        mode_save_state.saved_kind = 2;
        mode_save_state.state = 3;
        mode_save_state.header = nullptr;
        g_job.done = true;
        g_job.now = {c.result, ""};
        mode_save_update();
        EXPECT_EQ(mode_save_state.state, c.state);
        EXPECT_EQ(mode_save_state.kind, c.kind_after);
        EXPECT_EQ(mode_save_state.last_result, (int32_t)c.result);
    }
    // State 5 by result: 4..7 resume the flow, 3 resumes the kind.
    for (int32_t r : {4, 5, 6, 7, 3}) {
        fresh();
        mode_save_state.kind = 4;
        mode_save_state.saved_kind = 3;
        mode_save_state.state = 5;
        mode_save_state.last_result = r;
        mode_save_update();
        EXPECT_EQ(mode_save_state.state, 1) << r;
        EXPECT_EQ(mode_save_state.kind, r == 3 ? 3 : 4) << r;
    }
    // The retry handler (state 2) writes the system file again.
    fresh();
    mode_save_state.kind = 4;
    mode_save_state.state = 2;
    mode_save_update();
    EXPECT_EQ(mode_save_state.state, 3);
    EXPECT_EQ(g_job.requests.size(), 1u);
}

}  // namespace
