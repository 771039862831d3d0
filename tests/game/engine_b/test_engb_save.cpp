// Engine B's saving over an in-memory save storage: the save image's merges, directory edits and
// restore checks; the description and figures; the save file's head and its round trip through the
// game save buffer beside the other programs' regions; broken save files kept aside before a fresh
// one is written; the load, save and delete screens over the slot list; and the slot list's step.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "game/save/shared_record.h"
#include "game/services/gsys_data.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"
#include "tools/pkg_build/zrcmp_build.h"

namespace {

// AddGlobalTestEnvironment takes ownership of the pointer. The initialiser runs before main, so
// the heap environment is registered before gtest runs its tests; the variable exists just to make
// that call happen.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace zb = zrcmp_build;

// Save storage: files by name; a job ends at once. A read larger than the request takes ends with
// result 3 and the bytes, as the game's job does; forced results replace the next jobs' own.
struct Store {
    std::map<std::string, std::string> files;
    // The requests in the order they were started, including those a forced result cuts short, so
    // counts made from this list are attempts and not successes.
    std::vector<SaveRequest> requests;
    // Taken from the front, one for each started job. A 0 lets that job run as it would, so {0, 5}
    // leaves the first job alone and ends the second with 5.
    std::deque<uint32_t> forced;
    // Set by a start and cleared by the last function of the job table. In between, no other job
    // can start.
    bool done = false;
    uint32_t result = 0;
    std::string data;
} g_store;

// Carries the whole job out inside the start call and leaves its outcome in g_store for the other
// job functions to report. The return value says whether the job was taken; how it ended is in
// result.
bool store_start(const SaveRequest* r) {
    Store& s = g_store;
    // A job whose outcome has not been let go yet blocks the next one, so a caller that forgets to
    // finish a job sees its next start refused.
    if (s.done) return false;
    s.requests.push_back(*r);
    s.done = true;
    s.data.clear();
    const uint32_t forced = s.forced.empty() ? 0 : s.forced.front();
    if (!s.forced.empty()) s.forced.pop_front();
    // A forced result leaves before the files are touched: a write forced to fail changes no file,
    // and a read forced to fail brings no bytes.
    if (forced) {
        s.result = forced;
        return true;
    }
    const std::string name = r->file_name;
    if (r->kind == kSaveKindWrite) {
        // The bytes are copied with their length, because packed data holds zero bytes that would
        // end a plain C string.
        s.files[name] = std::string((const char*)r->data, r->data_size);
        s.result = 1;
    } else if (r->kind == kSaveKindRead) {
        auto it = s.files.find(name);
        if (it == s.files.end()) {
            // 6 is the storage's answer for a file that is not there; the boot takes it as a
            // reason to write a fresh save file.
            s.result = 6;
        } else {
            s.data = it->second;
            // The comparison is strict: a file of exactly the requested size ends with 1. With
            // result 3 the data still holds the whole file, which is what lets a too large save
            // file be copied aside complete.
            s.result = s.data.size() > r->data_size ? 3 : 1;
        }
    } else if (r->kind == kSaveKindRemove) {
        // erase gives the number of files taken out, 0 or 1, so removing a name that is not stored
        // ends with 9.
        s.result = s.files.erase(name) ? 1 : 9;
    } else {
        s.result = 12;
    }
    return true;
}

// The entries are matched by position: start, whether it has ended, result, data, size and
// release. Data is null for an empty file even though the read itself ends with 1. Release clears
// just the done mark; the bytes stay until the next start clears them.
const EngbSaveJobOps kStore = {
    store_start,
    [] { return g_store.done; },
    [] { return g_store.done ? g_store.result : 0u; },
    [] { return g_store.done && !g_store.data.empty() ? (void*)g_store.data.data() : nullptr; },
    [] { return g_store.done ? (uint32_t)g_store.data.size() : 0u; },
    [] { g_store.done = false; },
};

// The pad state the list sees, by button number. The tests put 2 in entry 5 to confirm and in
// entry 6 to cancel.
int32_t g_buttons[16];
std::vector<int32_t> g_sounds;
// A button number outside 0 to 15 reads as not pressed, which keeps the lookup inside g_buttons.
// Sounds are recorded by number so a test can compare which were asked for and in what order.
const EngbListInput kInput = {
    [](int32_t b) { return b >= 0 && b < 16 ? g_buttons[b] : 0; },
    [](int32_t id) { g_sounds.push_back(id); },
};

// Reads a little-endian word: bytes 01 02 00 00 give 0x0201, or 513. The cast through uint8_t
// keeps a byte such as 0xff from being sign-extended and filling the higher bits. The caller makes
// sure that four bytes are there.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; k++) v |= (uint32_t)(uint8_t)s[at + k] << (8 * k);
    return v;
}
// Appends the lowest byte first, the same order get32 reads.
void put32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; k++) s += (char)(v >> (8 * k));
}

// A save file of the record, packed by the container builder; lie 1 the file size, 2 the packed
// size, 3 the raw size.
std::string save_file(const std::string& record, int lie = 0) {
    const std::string packed = zb::encode(zb::kZlib, record);
    std::string f;
    // The head is three words, 12 bytes, and the first word counts the head as well: 1000 packed
    // bytes give 1012, or 1013 with lie 1.
    put32(f, (uint32_t)packed.size() + 12 + (lie == 1));
    put32(f, (uint32_t)packed.size() + (lie == 2 ? 4 : 0));
    // The true value is the size of the whole unpacked record, not of Engine B's part alone.
    put32(f, lie == 3 ? 70000 : kSharedRecordSize);
    return f + packed;
}

// A game save buffer whose other programs' regions hold a pattern and, with engb, Engine B's too.
std::string record(bool engb, uint8_t seed = 0) {
    // The buffer is zeroed first, so bytes the patterns do not reach, such as the last ones of
    // each program's part, are known zeros.
    std::string r(kSharedRecordSize, '\0');
    // Bytes 4, 5 and 6 mark which programs have a region in the buffer. Byte 5 is Engine B's and
    // stays 0 without engb, which the boot must read as no save of this engine.
    r[4] = 1;
    r[6] = 1;
    // The fills repeat every 13, 11 and 17 bytes, so a region copied from the wrong offset or over
    // its neighbour is very likely to differ. Program 0's region ends where Engine B's begins, at
    // 14976.
    for (size_t i = 64; i < 14976; i++) r[i] = (char)(0x21 + i % 13);
    for (size_t i = 32512; i < 70758; i++) r[i] = (char)(0x31 + i % 11);
    if (engb) {
        r[5] = 1;
        // Engine B's region is 17536 bytes long, 14976 to 32511. The fill covers the first 17478,
        // which leaves the last 58 as zeros.
        for (size_t i = 14976; i < 14976 + 17478; i++) r[i] = (char)(seed + i % 17);
        // The texts of the settings and the directory terminated, its counts inside the list.
        r[14976 + 18 + 10] = 0;
        // Without these zeros the restore would have to cut the texts itself, and a comparison
        // with the original bytes could fail for that reason alone.
        r[14976 + 62 + 10] = 0;
        // The slot directory lies 5200 bytes into the region, as 14976 + 5200 is 20176. It holds
        // two count bytes, 99 row bytes, 99 used bytes, 99 titles of 44 bytes from 200 and 99
        // texts of 32 bytes from 4556, which is 200 + 44 * 99.
        uint8_t* dir = (uint8_t*)r.data() + 20176;
        dir[0] = 2, dir[1] = 2;
        for (int s = 0; s < 99; s++) {
            dir[2 + s] = (uint8_t)(s % 99);
            // Slots 0, 1 and 2 are used and the other 96 are free, whatever the seed.
            dir[101 + s] = s < 3;
            dir[200 + 44 * s + 20] = 0;
            dir[4556 + 32 * s + 20] = 0;
        }
    }
    return r;
}

// Copies raw bytes by length, zeros included, so two regions can be compared whole with ==.
std::string region(const void* p, size_t at, size_t n) { return std::string((const char*)p + at, n); }

// The engine keeps its state in globals, so each test starts from reset(), with the storage and
// the pads replaced by the tables above. A test arranges the directory and the files, opens a
// screen mode, lets run() drive the frames and then looks at the screen word, the requests and the
// banks.
class engb_save : public ::testing::Test {
  protected:
    void SetUp() override {
        engb_save_job_set(&kStore);
        engb_list_input_set(&kInput);
        reset();
    }
    void TearDown() override {
        engb_part_free_a();
        // The job and input tables point into this file's globals, so they are taken out again
        // once the test is over.
        engb_save_job_set(nullptr);
        engb_list_input_set(nullptr);
        bscr_popup_close();
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
    }
    // Also called between the cases of a test, as if the program had just started. It empties the
    // storage too, so files and forced results must be set after it, and anything wanted from the
    // earlier run must be copied out before it.
    void reset() {
        g_store = {};
        memset(g_buttons, 0, sizeof g_buttons);
        g_sounds.clear();
        engb_part_free_a();
        // This also clears first_entry_done. Most tests set it to 1 afterwards, so that the screen
        // does not first look for Engine B's region in the shared record.
        engb_save_screen = {};
        engb_part_save_clear();
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        *engb_game_bank = {};
        *engb_system_bank = {};
        *engb_slot_directory = {};
        *engb_settings = {};
        quick_load_flag = 0;
        engb_any_slot_used = 0;
        engb_list_reset(engb_save_slot_list());
        engb_add_step = engb_add_frames = engb_delete_step = engb_delete_frames = engb_popup_step = 0;
        bscr_popup_close();
        engb_part_widgets_restore();
        engb_screen = 0;
    }
    // The part manager's frames until the screen word leaves 10 and 11 (or n frames pass); each
    // frame first gives the pads and the popup what the policy wants.
    int run(int n = 3000, const std::function<void()>& policy = nullptr) {
        for (int f = 0; f < n; f++) {
            // Every press lasts a single frame unless the policy gives it again, so no confirm is
            // carried over into the next question.
            memset(g_buttons, 0, sizeof g_buttons);
            if (policy) policy();
            // One whole frame of the part manager. The policy has to come before it, since this is
            // where the buttons and the popup's answer are read.
            b_parts_update();
            // 10 is the word that asks for the save screen and 11 the one it has while it works;
            // anything else means the screen has handed over.
            if (engb_screen != 10 && engb_screen != 11) return f + 1;
        }
        // The same number comes back when the screen leaves in the very last frame, so the tests
        // judge by engb_screen and not by this value.
        return n;
    }
    // The mode is a plain function pointer; a lambda passed here must capture nothing. Return
    // screen A is where a cancelled list goes, 600 unless the test says otherwise.
    void open_screen(void (*mode)(), int32_t return_a = 600) {
        mode();
        engb_save_screen_set_return_a(return_a);
        engb_screen = 10;
    }
    // Confirms the list's choice and every question and message it shows.
    static void confirm_all() {
        BRecordList* l = engb_save_slot_list();
        // An open popup is answered in its own data, with result 1 for yes, and no button is
        // pressed in that frame. The list is dealt with when no popup is up.
        if (bscr_popup) {
            auto* d = (BPopupData*)bscr_popup->data;
            d->state = 1;
            d->result = 1;
        } else if ((l->state == 1 && l->rows[0].settled) || l->state == 3 || l->state == 4) {
            g_buttons[5] = 2;
        }
    }
    // Rows are given in the order of the arguments: {4, 9} puts slot 4 in row 0 and slot 9 in row
    // 1. The start position is left alone, so a test that needs another row chosen sets it as
    // well.
    static void mark_used(std::initializer_list<int> slots) {
        int row = 0;
        for (int s : slots) {
            engb_slot_directory->used[s] = 1;
            engb_slot_directory->order[s] = (uint8_t)row++;
        }
    }
    std::vector<std::string> names(uint32_t kind) const {
        std::vector<std::string> v;
        for (const SaveRequest& r : g_store.requests)
            if (r.kind == kind) v.push_back(r.file_name);
        return v;
    }
    static std::string save_name() { return gsys_data().shared_save_file; }
    static std::string slot_name(int s) {
        char n[64];
        engb_save_slot_name(s, n, sizeof n);
        return n;
    }
};

// ---------------------------------------------------------------------------------------------
// The save image

TEST_F(engb_save, image_builds_merge_flags_and_counters_both_ways_and_leave_the_reserved_bytes_zero) {
    // The image and the live banks are given different bits, so each expected value shows that
    // both sides went in: 0x01 and 0x80 must become 0x81.
    BSaveImage* img = engb_part_save_image();
    img->bank_b.pair_bits[10] = 0x01;         // set only by an earlier save
    // Byte 28 holds bits 224 to 231, which are flags 2224 to 2231. They lie past the 200 flags
    // behind the figure checked below and do not change it.
    img->bank_b.global_flags[28] = 0x10;
    // The pairs -1 and 5, and 100 and -100, tell a signed maximum from an unsigned one, which
    // would pick the negative value in both.
    img->bank_b.counters[0] = -1, img->bank_b.counters[1] = 100;
    engb_system_bank->pair_bits[10] = 0x80;   // set only in the live bank
    engb_system_bank->global_flags[28] = 0x02;
    engb_system_bank->counters[0] = 5, engb_system_bank->counters[1] = -100;
    for (int i = 0; i < 100; i++) engb_bit_write(engb_system_bank->global_flags, i, 1);   // flags 2000..2099
    strcpy(engb_slot_directory->title[4], "slot four");
    engb_game_bank->vars[7] = 1234;

    engb_part_save_build(0);
    EXPECT_EQ(img->bank_b.pair_bits[10], 0x81);
    EXPECT_EQ(img->bank_b.counters[0], 5);
    EXPECT_EQ(img->bank_b.counters[1], 100) << "signed maximum";
    EXPECT_STREQ(img->bank_c.title[4], "slot four");
    EXPECT_EQ(img->bank_a.vars[7], 1234);
    EXPECT_EQ(((uint8_t*)&img->settings)[790], 50) << "100 of the 200 flags 2000..2199";
    // The second build starts from an image that is already merged, so equal bytes also show that
    // building twice adds nothing.
    const std::string first = region(img, 0, sizeof *img);
    engb_part_save_build(7);
    EXPECT_EQ(region(img, 0, sizeof *img), first) << "the slot argument changes nothing";
    // These spans belong to no bank's data; a stray value there would end up in the save.
    EXPECT_EQ(region(img, 17478, 2), std::string(2, '\0'));
    EXPECT_EQ(region(img, 21036, 20), std::string(20, '\0'));

    // The other direction: what just the image knew, such as bit 0x01 and the count of 100, must
    // now be in the live bank too, with the image still complete.
    engb_part_save_merge_flags();
    EXPECT_EQ(engb_system_bank->pair_bits[10], 0x81);
    EXPECT_EQ(engb_system_bank->global_flags[28], 0x12);
    EXPECT_EQ(img->bank_b.global_flags[28], 0x12);
    EXPECT_EQ(engb_system_bank->counters[0], 5);
    EXPECT_EQ(engb_system_bank->counters[1], 100);
}

// Slots 10 to 13 sit in rows 1, 3, 5 and 7 and slot 20 in row 3. Taking slot 20 out moves rows 5
// and 7 to 4 and 6. Slot 11 shares row 3 and stays, which shows that just the rows after the
// removed one move.
TEST_F(engb_save, removing_a_slot_lowers_the_later_rows_and_the_count_while_the_marks_allow) {
    struct Case {
        // The start position follows the same rule: 5 lies past row 3 and drops to 4, while 3 and
        // 0 stay. The 0 case also guards against wrapping round to 255.
        uint8_t live_count, want_count;
    } cases[] = {{5, 4}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        BSlotDirectory& d = engb_part_save_image()->bank_c;
        d = {};
        const int slots[] = {10, 11, 12, 13}, rows[] = {1, 3, 5, 7};
        for (int i = 0; i < 4; i++) d.used[slots[i]] = 1, d.order[slots[i]] = (uint8_t)rows[i];
        d.used[20] = 1, d.order[20] = 3;   // the one removed
        engb_slot_directory->start_position = c.live_count;
        engb_part_save_set_mark(3, 20);
        EXPECT_EQ(d.used[20], 0);
        const uint8_t want[] = {1, 3, 4, 6};
        for (int i = 0; i < 4; i++) EXPECT_EQ(d.order[slots[i]], want[i]) << "count " << (int)c.live_count;
        EXPECT_EQ(engb_slot_directory->start_position, c.want_count);
        // The lowered position has to be in the image's directory as well as the live one, or a
        // later save would bring the old position back.
        if (c.want_count != c.live_count) {
            EXPECT_EQ(d.start_position, c.want_count);
        }
    }
}

TEST_F(engb_save, restored_texts_are_terminated_and_directory_counts_kept_inside_the_list) {
    BSaveImage* img = engb_part_save_image();
    // With every byte an 'x' no text has an end, and the two directory counts read as 120, past
    // the 99 slots.
    memset(img, 'x', sizeof *img);
    engb_part_save_load_settings();
    engb_part_save_load_bank_c();
    engb_part_save_load_slot(0);
    const auto* s = (const char*)engb_settings;
    // The terminator takes the last byte of the field, so 43 of 44 and 31 of 32 letters are left.
    EXPECT_EQ(strnlen(s + 18, 44), 43u);
    EXPECT_EQ(strnlen(s + 62, 32), 31u);
    for (int i = 0; i < kEngbSlots; i++) {
        ASSERT_EQ(strnlen(engb_slot_directory->title[i], 44), 43u);
        ASSERT_EQ(strnlen(engb_slot_directory->text_b[i], 32), 31u);
    }
    EXPECT_LE(engb_slot_directory->start_position, 99);
    EXPECT_LE(engb_slot_directory->unused, 99);
    for (auto& name : engb_game_bank->names) ASSERT_EQ(strnlen(name, 32), 31u);
    // The buffer is zeroed and one byte longer than a name field, so the length found is that of
    // the copied name.
    char name[33] = {};
    engb_get_name(3, name);
    EXPECT_EQ(strlen(name), 31u);
}

// ---------------------------------------------------------------------------------------------
// Description and figures

TEST_F(engb_save, figure_b_counts_flags_2000_to_2199_and_rounds_a_few_up_to_one) {
    // The figure is half the count, rounded down: 3 gives 1 and 199 gives 99. The exception is a
    // single flag, where 0 would look like nothing seen, so 1 gives 1.
    const int cases[][2] = {{0, 0}, {1, 1}, {3, 1}, {100, 50}, {199, 99}, {200, 100}};
    for (auto [n, want] : cases) {
        BSystemBank b = {};
        for (int i = 0; i < n; i++) engb_bit_write(b.global_flags, i, 1);
        // Bit 200 is the first one past the range. In the case with no flags the result must still
        // be 0, so counting one bit too many shows there at once.
        engb_bit_write(b.global_flags, 200, 1);   // flag 2200 is not counted
        EXPECT_EQ(engb_part_figure_flags(&b, nullptr), want) << n;
    }
}

TEST_F(engb_save, the_description_names_the_players_the_place_and_the_script_position) {
    // The title is read two bytes a unit: whatever the names' last units hold, the joining text
    // and the second name start on a unit (a name whose last letter has no filler is given one),
    // and it reads "Aoi & Rin", a blank unit either side of the sign.
    const struct {
        const char *a, *b, *title;
    } kTitles[] = {{"A o i ", "R i n ", "A o i   &   R i n "},
                   {"A o i", "R i n ", "A o i   &   R i n "},
                   {"A o i", "R i n", "A o i   &   R i n "}};
    for (const auto& t : kTitles) {
        engb_set_name(0, t.a);
        engb_set_name(1, t.b);
        engb_save_describe();
        EXPECT_STREQ((const char*)engb_settings + 18, t.title) << "names \"" << t.a << "\" and \"" << t.b << "\"";
    }
    engb_set_name(0, "A o i ");
    engb_set_name(1, "R i n ");
    // With 101 as return screen A the place and the detail text come from the first entries of the
    // game data; further down, 0 makes the place come from the scene.
    engb_save_screen.return_a = 101;
    bscr_system.ctx[0].entry = 42;
    // The position and the page count differ on purpose, so that saving 77 where 3 belongs is
    // caught.
    bscr_system.ctx[0].pos = 77;
    bscr_system.ctx[0].page_count = 3;
    // Old letters fill offsets 18 to 217, so a text written without its terminator runs on into
    // them, and the word at 188 has to be cleared by the description itself.
    memset((uint8_t*)engb_settings + 18, 'z', 200);
    engb_save_describe();
    const auto* s = (const char*)engb_settings;
    EXPECT_STREQ(s + 18, "A o i   &   R i n ");
    EXPECT_STREQ(s + 62, p1_data().save_places[0]);
    EXPECT_STREQ(s + 100, p1_data().save_details[0]);
    EXPECT_EQ(get32(std::string(s, 832), 188), 0u);
    int32_t program, position;
    // The two words are read by byte offset with memcpy, which needs no alignment and checks the
    // layout the slot file will have.
    memcpy(&program, (const uint8_t*)engb_game_bank + 3204, 4);
    memcpy(&position, (const uint8_t*)engb_game_bank + 3208, 4);
    EXPECT_EQ(program, 42);
    EXPECT_EQ(position, 3) << "the pages begun in the scene, which the load's forward run counts to";
    EXPECT_EQ(engb_get_var(33), 3) << "the word the forward run reads";

    // Elsewhere the place is the current scene's name.
    engb_save_screen.return_a = 0;
    ((uint8_t*)engb_game_bank)[3222] = 2;
    engb_save_describe();
    EXPECT_STREQ(s + 62, "C h a p t e r   1 ");
    // reset() does not touch the script context, so it is cleared here for the tests that follow.
    bscr_system.ctx[0] = {};
}

TEST_F(engb_save, marks_follow_their_flags_and_only_a_newly_set_one_is_a_change) {
    // Flag 2100 drives mark 0. The refresh returns the number of marks set, while changed tells
    // whether this very refresh set a new one.
    engb_set_flag(2100, 1);
    EXPECT_EQ(engb_part_refresh_marks(), 1);
    EXPECT_EQ(engb_marks.marks[0], 1);
    EXPECT_EQ(engb_marks.count, 1);
    EXPECT_EQ(engb_marks.changed, 1);
    EXPECT_EQ(engb_part_refresh_marks(), 1);
    EXPECT_EQ(engb_marks.changed, 0) << "already set before";
    // Clearing the flag takes the mark away again. It also leaves no mark behind, which matters
    // because reset() does not clear engb_marks.
    engb_set_flag(2100, 0);
    EXPECT_EQ(engb_part_refresh_marks(), 0);
    EXPECT_EQ(engb_marks.count, 0);
}

// ---------------------------------------------------------------------------------------------
// The save file

TEST_F(engb_save, at_boot_without_a_save_file_a_fresh_image_is_written_and_the_boot_goes_to_the_title) {
    engb_settings->play_hours = 3;
    open_screen(engb_save_mode_boot);
    run();
    EXPECT_EQ(engb_screen, kEngbScreenTitle);
    ASSERT_EQ(names(kSaveKindRead), std::vector<std::string>{save_name()});
    ASSERT_EQ(names(kSaveKindWrite), std::vector<std::string>{save_name()});
    const std::string& f = g_store.files[save_name()];
    ASSERT_GT(f.size(), 12u);
    // The three words of the head: the whole file, the packed part without the 12 head bytes, and
    // the size after unpacking.
    EXPECT_EQ(get32(f, 0), f.size());
    EXPECT_EQ(get32(f, 4), f.size() - 12);
    EXPECT_EQ(get32(f, 8), 70784u);
    // Request 0 is the read that found no file, so the write that follows it is request 1.
    const SaveRequest& w = g_store.requests[1];
    EXPECT_EQ(w.slot_number, 298u);
    EXPECT_EQ(w.initial_selection, 4u);
    EXPECT_STREQ(w.title, p1_data().save_texts[0]);
    EXPECT_EQ(engb_any_slot_used, 0) << "nothing saved yet";
}

// The boot's report of a used slot reaches the title: with one it opens on Continue (item 1),
// without one on New game (item 0).
TEST_F(engb_save, the_title_opens_on_continue_when_the_boot_finds_a_used_slot) {
    const struct {
        const char* what;
        std::string file;       // empty: no save file
        bool region_in_record;  // the shared record brings Engine B's region at the first entry
        int32_t want_cursor;
    } cases[] = {
        {"no save file", "", false, 0},
        {"a save file with three slots used", save_file(record(true)), false, 1},
        {"a save file without Engine B's region", save_file(record(false)), false, 0},
        {"Engine B's region in the shared record", "", true, 1},
    };
    for (const auto& c : cases) {
        reset();
        if (!c.file.empty()) g_store.files[save_name()] = c.file;
        if (c.region_in_record) {
            // Here first_entry_done stays 0, so the screen's first entry takes the region from
            // memory; no file is stored in this case.
            const std::string r = record(true, 3);
            memcpy(&gutil_save_record, r.data(), kSharedRecordSize);
        } else {
            // With the first entry marked as done the shared record is passed over and the save
            // file decides.
            engb_save_screen.first_entry_done = 1;
        }
        // 3 is neither of the expected items, so a boot that leaves the cursor alone fails in
        // every case.
        engb_title.cursor = 3;
        open_screen(engb_save_mode_boot);
        run();
        EXPECT_EQ(engb_screen, kEngbScreenTitle) << c.what;
        EXPECT_EQ(engb_title.cursor, c.want_cursor) << c.what;
    }
    engb_title.cursor = 0;
}

TEST_F(engb_save, a_write_then_a_read_restores_engine_bs_region_and_keeps_the_others) {
    // The other programs' regions are filled and Engine B's is empty, with its mark byte at 0, so
    // the write has to add its own part without disturbing the rest.
    const std::string others = record(false);
    memcpy(&gutil_save_record, others.data(), kSharedRecordSize);
    // Live state to save: settings, shared flags and the directory.
    engb_settings->play_hours = 7;
    engb_system_bank->global_flags[9] = 0x5a;
    mark_used({4, 9});
    strcpy(engb_slot_directory->title[9], "nine");
    engb_save_screen.first_entry_done = 1;
    engb_save_mode_write_return();
    engb_save_set_return_b(650);
    engb_screen = 10;
    run();
    EXPECT_EQ(engb_screen, 650);
    // Both copies must be taken before the reset below, which clears the shared record and the
    // stored files.
    const std::string written = region(&gutil_save_record, 0, kSharedRecordSize);
    const std::string stored = g_store.files[save_name()];

    // A new run: nothing in memory, the file read at boot.
    reset();
    g_store.files[save_name()] = stored;
    engb_save_screen.first_entry_done = 1;
    open_screen(engb_save_mode_boot);
    run();
    EXPECT_EQ(engb_screen, kEngbScreenTitle);
    const std::string back = region(&gutil_save_record, 0, kSharedRecordSize);
    // 14976 + 17536 is 32512, so this span is Engine B's region from its first byte up to where
    // program 2's begins.
    EXPECT_EQ(back.substr(14976, 17536), written.substr(14976, 17536));
    EXPECT_EQ(back.substr(64, 14976 - 64), others.substr(64, 14976 - 64)) << "program 0's region";
    EXPECT_EQ(back.substr(32512), others.substr(32512)) << "program 2's region";
    EXPECT_EQ(region(engb_part_save_image(), 0, 17536), written.substr(14976, 17536));
    EXPECT_EQ(engb_settings->play_hours, 7);
    EXPECT_EQ(engb_system_bank->global_flags[9], 0x5a);
    EXPECT_STREQ(engb_slot_directory->title[9], "nine");
    EXPECT_EQ(engb_any_slot_used, 1);
    // The reset emptied the request list, so this counts the second boot alone.
    EXPECT_EQ(names(kSaveKindWrite).size(), 0u) << "a good file is not rewritten";
}

// The options' quit (either key of its notice, "Save and quit") writes the save file
// and, with no screen to return to, brings the title. The options are opened from the game menu,
// which pauses the effects the title is built of (its box and its entries' words) and leaves a
// picture of the screen it came from on a layer: the title must come with neither, as it does on
// the other ways there. A return screen of its own is kept, and the state with it.
TEST_F(engb_save, the_write_with_no_return_screen_brings_the_title_from_a_clean_slate) {
    struct Case {
        const char* what;
        int32_t return_b, want_screen;
        bool cleared;
    } cases[] = {{"no return screen: the title, its effects playing", 0, kEngbScreenTitle, true},
                 {"a return screen: that screen, nothing cleared", 650, 650, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        engb_part_layers_reset();
        engb_save_screen.first_entry_done = 1;
        engb_part_set_flag_a(1);                // the game menu's pause of the effects
        engb_layer_set.slots[2].image = 1234;   // a layer the screen before left showing
        engb_layer_set.slots[2].state = 3;
        // Return screen A is set in both cases and must not be used by this mode: with no return
        // screen B the way leads to the title, not to 600.
        engb_save_screen_set_return_a(600);
        engb_save_mode_write_return();
        engb_save_set_return_b(c.return_b);
        engb_screen = 10;
        run();
        EXPECT_EQ(engb_screen, c.want_screen);
        EXPECT_EQ(names(kSaveKindWrite), std::vector<std::string>{save_name()}) << "the save file written";
        // Paused and cleared exclude each other, so one line checks both cases.
        EXPECT_EQ(b_fx_paused(), !c.cleared) << "the title's effects paused";
        EXPECT_EQ(engb_layer_set.slots[2].image == 1234, !c.cleared) << "the screen before's picture";
        // reset() restores neither the pause nor the layers, so each case undoes its own.
        engb_part_set_flag_a(0);
        engb_part_layers_reset();
    }
}

TEST_F(engb_save, a_broken_save_file_is_kept_aside_before_a_fresh_one_is_written) {
    std::string huge = save_file(record(true));
    huge.resize(80000, '\x7f');   // larger than a read takes, its head no longer the file's size
    std::string garbage = save_file(record(true));
    // The first 20 bytes stay: the 12 of the head and 8 of the container. The head's sizes still
    // agree with the file, so it is the unpacking that has to notice the damage.
    for (size_t i = 20; i < garbage.size(); i++) garbage[i] = (char)(i * 7);
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"file size", save_file(record(true), 1)}, {"packed size", save_file(record(true), 2)},
        {"raw size", save_file(record(true), 3)},  {"short", std::string("\x10\x00\x00", 3)},
        {"container", garbage},                    {"too large", huge},
    };
    char aside[64];
    engb_save_aside_name(aside, sizeof aside);
    for (const auto& c : cases) {
        reset();
        // The shared record already holds the other programs' data, which a failed read must not
        // overwrite with parts of the broken file.
        const std::string others = record(false);
        memcpy(&gutil_save_record, others.data(), kSharedRecordSize);
        g_store.files[save_name()] = c.file;
        engb_save_screen.first_entry_done = 1;
        open_screen(engb_save_mode_boot);
        run();
        EXPECT_EQ(engb_screen, kEngbScreenTitle) << c.what;
        const std::vector<std::string> writes = names(kSaveKindWrite);
        ASSERT_EQ(writes.size(), 2u) << c.what;
        // The order matters: the fresh file takes the name of the broken one, so writing it first
        // would destroy the bytes meant to be kept.
        EXPECT_EQ(writes[0], aside) << c.what << ": the copy comes first";
        EXPECT_EQ(writes[1], save_name()) << c.what;
        // The copy must be equal byte for byte, also for the file of 80000 bytes, whose read ends
        // with result 3.
        EXPECT_EQ(g_store.files[aside], c.file) << c.what;
        const std::string back = region(&gutil_save_record, 0, kSharedRecordSize);
        EXPECT_EQ(back.substr(64, 14976 - 64), others.substr(64, 14976 - 64)) << c.what;
    }

    // When the copy cannot be written, the failed file stays as it is.
    reset();
    g_store.files[save_name()] = save_file(record(true), 3);
    g_store.forced = {0, 5};   // the read as it is, then the copy's write fails
    engb_save_screen.first_entry_done = 1;
    open_screen(engb_save_mode_boot);
    run();
    EXPECT_EQ(engb_screen, kEngbScreenTitle);
    // The failed attempt on the copy is the one write asked for. A second name here would mean
    // that the sole copy of the player's file had been replaced.
    EXPECT_EQ(names(kSaveKindWrite), std::vector<std::string>{aside});
    EXPECT_EQ(g_store.files[save_name()], save_file(record(true), 3));
}

TEST_F(engb_save, the_first_entry_takes_engine_bs_region_over_and_the_update_waits_a_frame) {
    const std::string r = record(true, 3);
    memcpy(&gutil_save_record, r.data(), kSharedRecordSize);
    engb_save_mode_load();
    engb_screen = 10;
    // The first call takes the region over, moves the screen word to 11 and returns false, so the
    // caller leaves the update for the next frame. The second call finds the work done and returns
    // true.
    EXPECT_FALSE(engb_save_screen_enter());
    EXPECT_EQ(engb_screen, 11);
    // The first 832 bytes of the image are the settings, which are also the first bytes of Engine
    // B's region.
    EXPECT_EQ(region(engb_part_save_image(), 0, 832), r.substr(14976, 832));
    EXPECT_EQ(engb_any_slot_used, 1) << "three slots are used";
    EXPECT_EQ(engb_slot_directory->used[2], 1);
    EXPECT_TRUE(engb_save_screen_enter()) << "once per run";
}

TEST_F(engb_save, a_failing_write_is_retried_after_6_and_7_given_up_after_3_and_stops_after_5) {
    struct Case {
        // One result is forced, so a retry meets a storage that works. After 6 or 7 there are two
        // writes and the screen goes on; after 3 it goes on with one; after 5 it stays at 11.
        uint32_t first;
        size_t writes;
        int32_t screen;
    } cases[] = {{6, 2, 650}, {7, 2, 650}, {3, 1, 650}, {5, 1, 11}};
    for (const Case& c : cases) {
        reset();
        // Mode 3 has built the image and hands the write to mode 1.
        BSaveScreen& S = engb_save_screen;
        S.first_entry_done = 1;
        // The state is set by hand to the point where the write is about to start, so the first
        // job of the run is the write that fails.
        S.mode = 1, S.saved_mode = 3, S.step = 1;
        engb_save_set_return_b(650);
        g_store.forced = {c.first};
        engb_screen = 10;
        // The case with result 5 does not leave the screen, so the frame limit is what ends it.
        run(200);
        EXPECT_EQ(names(kSaveKindWrite).size(), c.writes) << c.first;
        EXPECT_EQ(engb_screen, c.screen) << c.first;
    }
}

// ---------------------------------------------------------------------------------------------
// The slot screens

TEST_F(engb_save, saving_marks_the_slot_writes_the_save_file_and_the_list_stays_until_cancelled) {
    engb_save_screen.first_entry_done = 1;
    mark_used({0, 1});
    engb_slot_directory->start_position = 2;   // the empty entry after the two saves
    // A long text already in the settings shows whether the new, shorter title leaves old letters
    // behind it.
    strcpy((char*)engb_settings + 18, "an old title that is long");
    engb_game_bank->vars[5] = 55;
    open_screen([] { engb_save_mode_save(201); });
    bool cancelled = false;
    run(3000, [&] {
        const BRecordList* l = engb_save_slot_list();
        // Everything is confirmed until both writes were started and the list takes choices again.
        // That the list gets back to state 1 is the point: a finished save does not close it.
        if (names(kSaveKindWrite).size() < 2 || l->state != 1) return confirm_all();
        // The flag keeps the cancel to one press, even if the list needs more frames to close.
        if (l->rows[0].settled && !cancelled) g_buttons[6] = 2, cancelled = true;
    });
    EXPECT_EQ(engb_screen, 600) << "return screen A after the cancel";
    const std::vector<std::string> writes = names(kSaveKindWrite);
    ASSERT_EQ(writes.size(), 2u);
    // The slot's file goes first and the save file with the directory second, so the directory
    // does not name a slot whose file was not yet written.
    EXPECT_EQ(writes[0], slot_name(2)) << "the first free slot";
    EXPECT_EQ(writes[1], save_name());
    // Slot files are numbered from 99, so slot 2 is 101. The names run from engb099.sav for slot 0
    // to engb197.sav for slot 98.
    EXPECT_EQ(g_store.requests[0].slot_number, 101u);
    EXPECT_EQ(slot_name(0), "engb099.sav");
    EXPECT_EQ(slot_name(98), "engb197.sav");
    const std::string slot = g_store.files[slot_name(2)];
    ASSERT_EQ(slot.size(), 3556u);
    int32_t v;
    memcpy(&v, slot.data() + offsetof(BGameBank, vars) + 5 * 4, 4);
    EXPECT_EQ(v, 55);
    // 201 is 0xc9, stored with the low byte first at the very start of the slot file.
    EXPECT_EQ(slot.substr(0, 2), std::string("\xc9\x00", 2)) << "the resume word 201";
    EXPECT_EQ(engb_slot_directory->used[2], 1);
    EXPECT_EQ(engb_slot_directory->order[2], 2);
    EXPECT_EQ(gutil_save_record.resume_code, 2 + 99);
    // The slot's old texts are cleared before the new ones go in.
    EXPECT_EQ(std::string(engb_slot_directory->title[2], 44).find('\0'), strlen(engb_slot_directory->title[2]));
    // The rest of the 44 bytes after the title's end must be zeros, so nothing of an earlier title
    // gets into the save file.
    EXPECT_EQ(region(engb_slot_directory->title[2], strlen(engb_slot_directory->title[2]), 44 - strlen(engb_slot_directory->title[2])),
              std::string(44 - strlen(engb_slot_directory->title[2]), '\0'));
    EXPECT_EQ(engb_part_widget_is_free(5), 1);
}

// The texts the save list draws, by frame.
std::vector<std::string> g_list_texts;
// The entries are matched by position. Widths are ten units a character at size 100, so "a new
// title" with its 11 characters measures 110. The text entry records what is drawn and the others
// do nothing.
const EngbListDraw kListTexts = {
    [](const char* text, int32_t size, int32_t) { return (int32_t)strlen(text) * 10 * size / 100; },
    [](int32_t, int32_t, int32_t, const char* text, int32_t, int32_t, const int32_t*, int32_t) {
        g_list_texts.push_back(text);
    },
    [](int32_t, int32_t, int32_t, const int32_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t*, int32_t) { return 0; },
    [](const uint16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t*) {},
    [](int32_t, int32_t, int32_t, const int32_t*, int32_t) {},
};

// Saving into the free row: from the frame the question's yes is taken, the row shows the save
// going into it (its title), in no frame the free row's word or nothing.
TEST_F(engb_save, the_row_saved_into_shows_its_save_from_the_yes_on) {
    engb_save_screen.first_entry_done = 1;
    mark_used({0, 1});
    engb_slot_directory->start_position = 2;
    strcpy((char*)engb_settings + 18, "a new title");
    open_screen([] { engb_save_mode_save(201); });
    engb_list_draw_set(&kListTexts);
    int frames = 0, bare = 0, first_bare = -1;
    bool asked = false;
    // The test drives the frames itself, because it has to look at the texts of each single frame.
    for (int f = 0; f < 600; f++) {
        memset(g_buttons, 0, sizeof g_buttons);
        // Read before the update, so it tells what was up when the frame began. The popup step
        // covers the fade, when the popup may already be gone.
        const bool popup = bscr_popup != nullptr || engb_popup_step != 0;   // open or fading out
        asked = asked || popup;
        confirm_all();
        // Cleared just before the update, so the list holds the texts of this frame alone.
        g_list_texts.clear();
        b_parts_update();
        if (!asked || popup) continue;
        // The save's title, which the screen's description put in the settings and the write takes
        // into the directory ("&", the two names it joins, empty here).
        const std::string title((const char*)engb_settings + 18, strnlen((const char*)engb_settings + 18, 44));
        bool named = false;
        for (const std::string& t : g_list_texts) named = named || (!title.empty() && t == title);
        if (g_list_texts.empty()) continue;
        frames++;
        // bare counts the frames without the title, and the frame number is stored at the first of
        // them: the increment gives 0, and so true, just once.
        if (!named && !bare++) first_bare = f;
        // Goes on until the slot is marked as used and at least five frames were seen, so the rows
        // are watched from before the write to after it.
        if (engb_slot_directory->used[2] && frames > 4) break;
    }
    // Neither reset() nor TearDown() takes the draw table out, so the test does it itself.
    engb_list_draw_set(nullptr);
    EXPECT_TRUE(asked) << "the question never came";
    // Without this the test would pass when no frame was looked at.
    EXPECT_GT(frames, 0) << "no frame of the list after the question";
    EXPECT_EQ(bare, 0) << "frames from " << first_bare << " show the row without its save";
}

TEST_F(engb_save, loading_takes_the_slot_and_resumes_by_its_resume_word) {
    struct Case {
        int16_t word;
        // The saved scene word picks the screen: 201 resumes at screen 200, and 5 goes to the
        // script at 800 with flag 2400 set.
        int32_t screen;
    } cases[] = {{201, 200}, {5, 800}};
    for (const Case& c : cases) {
        reset();
        engb_save_screen.first_entry_done = 1;
        mark_used({3});
        BGameBank saved = {};
        saved.scene_word = c.word;
        saved.vars[1] = 99;
        // The game bank comes first and 320 zero bytes bring the file to the 3556 bytes a slot
        // file must have.
        g_store.files[slot_name(3)] = std::string((const char*)&saved, sizeof saved) + std::string(320, '\0');
        open_screen(engb_save_mode_load);
        run(3000, confirm_all);
        EXPECT_EQ(engb_screen, c.screen) << c.word;
        // Just the slot's own file is read; the directory is already in memory.
        EXPECT_EQ(names(kSaveKindRead), std::vector<std::string>{slot_name(3)});
        EXPECT_EQ(engb_game_bank->vars[1], 99);
        EXPECT_EQ(engb_test_flag(2400), c.screen == 800 ? 1 : 0);
    }
}

TEST_F(engb_save, short_and_long_slot_files_are_refused_and_the_game_is_left_as_it_is) {
    // One byte less and one byte more than 3556, and an empty file. For the empty one the storage
    // reports success with a null data pointer, so the size must be checked before the bytes are
    // used.
    for (size_t size : {3555u, 3557u, 0u}) {
        reset();
        engb_save_screen.first_entry_done = 1;
        mark_used({3});
        engb_game_bank->vars[1] = 7;
        g_store.files[slot_name(3)] = std::string(size, '\x11');
        open_screen(engb_save_mode_load);
        run(3000, confirm_all);
        EXPECT_EQ(engb_screen, 600) << size;
        // A bank filled from the refused file would hold 0x11 bytes here.
        EXPECT_EQ(engb_game_bank->vars[1], 7) << size;
        EXPECT_EQ(engb_game_bank->scene_word, 0) << size;
    }
}

TEST_F(engb_save, cancelling_the_load_list_returns_with_nothing_read) {
    engb_save_screen.first_entry_done = 1;
    mark_used({0});
    open_screen(engb_save_mode_load);
    run(3000, [] {
        BRecordList* l = engb_save_slot_list();
        if (l->state == 1 && l->rows[0].settled) g_buttons[6] = 2;
    });
    EXPECT_EQ(engb_screen, 600);
    EXPECT_TRUE(g_store.requests.empty());
}

TEST_F(engb_save, deleting_removes_the_slot_file_and_the_image_mark_then_writes_the_save_file) {
    engb_save_screen.first_entry_done = 1;
    mark_used({5, 6});
    // Row 0 is slot 5, so the first confirm falls on the slot to be deleted.
    engb_slot_directory->start_position = 0;
    g_store.files[slot_name(5)] = std::string(3556, 'a');
    open_screen([] { engb_save_mode_delete(0); });
    int removes = 0;
    run(3000, [&] {
        removes = (int)names(kSaveKindRemove).size();
        // Once the remove was started the policy stops confirming; otherwise it would go on and
        // delete slot 6 as well. From then on it waits for the list and cancels.
        if (removes == 0) return confirm_all();
        BRecordList* l = engb_save_slot_list();
        if (l->state == 1 && l->rows[0].settled) g_buttons[6] = 2;
    });
    EXPECT_EQ(engb_screen, 600);
    EXPECT_EQ(names(kSaveKindRemove), std::vector<std::string>{slot_name(5)});
    EXPECT_EQ(g_store.files.count(slot_name(5)), 0u);
    // The mark is checked in the image, because that is what the save file is written from.
    EXPECT_EQ(engb_part_save_image()->bank_c.used[5], 0);
    EXPECT_EQ(engb_part_save_image()->bank_c.used[6], 1);
    EXPECT_EQ(engb_part_save_image()->bank_c.order[6], 0) << "the later row moved up";
    EXPECT_EQ(names(kSaveKindWrite), std::vector<std::string>{save_name()});
}

// ---------------------------------------------------------------------------------------------
// The slot list

class engb_save_list : public engb_save {
  protected:
    // The list is one object that reset() clears in place, so the pointer stays good for the whole
    // test.
    BRecordList* l = engb_save_slot_list();
    // One frame of the list's logic without the save screen around it. Mode 4 is the load list, 5
    // the save list and 6 the delete list. The pick starts out zeroed, so a field the step does
    // not set reads as 0.
    BListPick step(int32_t mode) {
        BListPick r = {};
        engb_list_step(l, mode, engb_slot_directory, &r);
        return r;
    }
    void settle() {
        // The drawing moves the rows, so thirty draws bring them to rest without a step that would
        // read the buttons.
        for (int i = 0; i < 30; i++) engb_list_draw(l, engb_slot_directory, engb_settings);
    }
};

TEST_F(engb_save_list, opening_lays_the_entries_out_from_the_start_position) {
    mark_used({0, 1, 2});
    engb_slot_directory->start_position = 1;
    step(5);
    EXPECT_EQ(l->count, 4) << "three saves and the empty entry";
    // Rows are 36 apart from 12 on: 12, 48, 84 and 120. With these four entries the start position
    // moves the cursor and not the rows.
    for (int i = 0; i < 4; i++) EXPECT_EQ(l->rows[i].y, 12 + 36 * i) << i;
    EXPECT_EQ(l->selected, 1);
    EXPECT_EQ(l->cursor_row, 1);
    EXPECT_EQ(l->up_arrow.y, -24);
    EXPECT_EQ(l->down_arrow.y, 192);

    reset();
    mark_used({0, 1, 2, 3, 4, 5, 6, 7});
    engb_slot_directory->start_position = 6;
    step(4);
    // With eight saves the list is turned so that the start position is on top: row 6 at 12, row 7
    // at 48, then row 0 at 84.
    const int order[] = {6, 7, 0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 8; i++) EXPECT_EQ(l->rows[order[i]].y, 12 + 36 * i) << i;
    EXPECT_EQ(l->cursor_row, 0);
}

TEST_F(engb_save_list, an_empty_list_closes_at_once_in_the_load_and_delete_modes) {
    for (int32_t mode : {4, 6}) {
        engb_list_reset(l);
        EXPECT_EQ(step(mode).closed, 1) << mode;
        EXPECT_EQ(l->state, 0);
    }
    engb_list_reset(l);
    step(5);
    EXPECT_EQ(l->count, 1) << "the save list always has the empty entry";
}

TEST_F(engb_save_list, the_save_list_adds_an_empty_entry_only_while_a_slot_is_free) {
    // Slots 0 to 97 are used, so slot 98 is the one free slot, and the 99 entries are 98 saves and
    // the empty one.
    for (int s = 0; s < 98; s++) engb_slot_directory->used[s] = 1, engb_slot_directory->order[s] = (uint8_t)s;
    engb_slot_directory->start_position = 98;
    step(5);
    EXPECT_EQ(l->count, 99);
    settle();
    // No frame loop clears the buttons here, so the confirm stays down through all the steps
    // below.
    g_buttons[5] = 2;
    step(5);
    EXPECT_EQ(l->state, 2);
    step(5);   // the question opens
    auto* d = (BPopupData*)bscr_popup->data;
    // The popup exists from the step before on; its answer is put straight into its data, as
    // confirm_all does.
    d->state = 1, d->result = 1;
    BListPick r = step(5);
    for (int fading = 0; !r.flag && fading < 30; fading++) r = step(5);   // the question fades out first
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.record, 98) << "the first free slot";
    EXPECT_EQ(l->count, 99) << "no room for another empty entry";
    EXPECT_EQ(l->state, 3);

    // The step just reports the pick and the caller marks the slot, so the test does it by hand.
    // The count is 99 again, but now all of them are saves.
    engb_slot_directory->used[98] = 1, engb_slot_directory->order[98] = 98;
    engb_list_reset(l);
    step(5);
    EXPECT_EQ(l->count, 99) << "all 99 used: no empty entry";
}

TEST_F(engb_save_list, confirm_wins_over_cancel_in_one_frame) {
    mark_used({0, 1});
    step(4);
    settle();
    g_buttons[5] = g_buttons[6] = 2;
    g_sounds.clear();
    const BListPick r = step(4);
    EXPECT_EQ(l->state, 2);
    EXPECT_EQ(r.position, 0);
    // A single sound shows that the cancel was dropped altogether and not handled after the
    // confirm.
    EXPECT_EQ(g_sounds, std::vector<int32_t>{1});
    EXPECT_EQ(l->message_code, 26) << "the load question";
}

}  // namespace
