// The save-data job on the real storage layer (a temporary profile, the package file system, the
// account override's user): requests, the six operations, commit and unmount, the slot table and
// the player's selection, the slot list file and its encoder, the shared save record, and slot
// writes of a process killed at random moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/pad/gsys_input.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/save/save_list.h"
#include "game/save/save_slots.h"
#include "game/save/shared_record.h"
#include "game/services/gsys_data.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "runtime/fs/fs_host.h"
#include "tests/game/services/gsys_env.h"
#include "tools/pkg_build/zrcmp_build.h"

namespace fs = std::filesystem;
namespace zb = zrcmp_build;
using gsys_test::Recorder;

namespace {

int kill_child(const char* log_path);

DateTimeRecord g_clock = {2024, 5, 17, 9, 8, 7, 0};

// The engine, a profile and RomFS, the package file system and the services (account, job).
class SaveJobEnv : public gsys_test::GsysEnv {
  public:
    SaveJobEnv() : GsysEnv(std::vector<RomfsBuildFile>{{"data/none.bin", "x"}}) {}
    void SetUp() override {
        GsysEnv::SetUp();
        PackageFsConfig c = {64, 1, 4, 1, 0, 1};
        pkg_fs_startup(&c);
        gsys_services_create(nullptr);
        gsys_date_time = &g_clock;
        // The storage starts with its first mount.
        ASSERT_EQ(plt_fs_mount_save_data(gsys_data().save_mount, &gsys_user_account->id), 0u);
        plt_fs_unmount(gsys_data().save_mount);
        if (const char* log = getenv("QUIL_TEST_SAVE_JOB_CHILD")) _exit(kill_child(log));
    }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SaveJobEnv);

SaveJob* job() { return gsys_save_job; }

std::string committed(const std::string& name) {
    std::string p = std::string(fs_save_root()) + "/" + name;
    return fs::exists(p) ? read_file(p) : "<missing>";
}

std::string list_name(const char* name) { return std::string(name) + ".list"; }
std::string slot_name(const char* name, uint32_t id) {
    char b[96];
    snprintf(b, sizeof b, "%s.slot%02u", name, id);
    return b;
}

SaveRequest request(uint32_t kind, uint32_t mode, const char* name, const std::string* data = nullptr) {
    SaveRequest r;
    memset(&r, 0, sizeof r);
    r.kind = kind;
    r.mode = mode;
    snprintf(r.file_name, sizeof r.file_name, "%s", name);
    if (data) {
        r.data = (void*)data->data();
        r.data_size = (uint32_t)data->size();
    }
    return r;
}

// One frame of the game's own for the package file system and the save service: the package file
// system returns the streams let go of to its pool in its frame step, as the game's frame does.
void game_frame() {
    pkg_fs_frame();
    gsys_save_service_frame(job());
}

// The package file system's streams in its pool (none taken), after its frame step.
uint32_t streams_in_pool() {
    pkg_fs_frame();
    PackageFileSystem* fs = pkg_file_system;
    uint32_t n = 0;
    plt_mutex_lock(&fs->pool_lock);
    for (StreamObject* s = fs->free_streams; s; s = s->next_free) n++;
    plt_mutex_unlock(&fs->pool_lock);
    return n;
}

// Runs frames (pads(frame) sets pad 0 first) until the job is done; false after a minute.
bool run_frames(const std::function<void(int)>& pads = nullptr) {
    for (int f = 0; f < 60000; f++) {
        if (pads) pads(f);
        game_frame();
        if (gsys_save_request_is_done(job())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct Outcome {
    bool started;
    uint32_t result;
    std::string data;
    int32_t count;
};

// Starts the request, runs it to the end, takes what a caller takes, and resets the job.
Outcome run(const SaveRequest& r, const std::function<void(int)>& pads = nullptr) {
    Outcome o = {};
    o.started = gsys_save_request_start(job(), &r);
    EXPECT_TRUE(run_frames(pads));
    o.result = gsys_save_request_result(job());
    if (const char* d = (const char*)gsys_save_request_data(job())) o.data.assign(d, gsys_save_request_size(job()));
    o.count = gsys_save_request_count(job());
    EXPECT_TRUE(gsys_save_request_reset(job()));
    return o;
}

void press(uint64_t pressed, uint64_t repeat = 0) {
    gsys_pad_records[0] = {};
    gsys_pad_records[0].pressed = pressed;
    gsys_pad_records[0].repeat = repeat | pressed;
}

// Takes the selected slot: confirms while the worker asks, and on an occupied slot takes choice 0
// of the dialog.
void accept_selected(int) {
    bool ask = __atomic_load_n(&job()->selection_requested, __ATOMIC_ACQUIRE);
    if (ask && job()->dialog_open) job()->dialog_choice = 0;
    press(ask ? (uint64_t)kPadConfirm : 0);
}

// The save data mounted for the calls of a test, as a job has it.
struct Mounted {
    Mounted() { EXPECT_EQ(plt_fs_mount_save_data(gsys_data().save_mount, &gsys_user_account->id), 0u); }
    ~Mounted() { plt_fs_unmount(gsys_data().save_mount); }
};

// The test's own reader of a list payload (after decoding with the file layer's decoder).
struct Rec {
    uint32_t id, date, time;
    std::string title, description, extra;
    bool operator==(const Rec&) const = default;
};

uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | (uint8_t)s[at + i];
    return v;
}

std::string decode(const std::string& container) {
    void* out = nullptr;
    uint32_t n = 0;
    if (zrcmp_decode_memory(container.data(), (uint32_t)container.size(), &out, &n, 0) != 0) return "<undecodable>";
    std::string s((const char*)out, n);
    pkg_free(out);
    return s;
}

std::vector<Rec> parse(const std::string& p) {
    std::vector<Rec> v;
    size_t at = 4;
    for (uint32_t i = 0, n = get32(p, 0); i < n; i++) {
        Rec r;
        r.id = get32(p, at);
        r.date = get32(p, at + 4);
        r.time = get32(p, at + 8);
        at += 12;
        uint32_t tl = get32(p, at);
        r.title = p.substr(at + 4, tl - 1);
        at += 4 + tl;
        uint32_t dl = get32(p, at);
        r.description = p.substr(at + 4, dl - 1);
        at += 4 + dl;
        uint32_t el = get32(p, at);
        r.extra = p.substr(at + 4, el);
        at += 4 + el;
        v.push_back(r);
    }
    return v;
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back((char)(v >> (8 * i)));
}

std::string payload(const std::vector<Rec>& recs) {
    std::string p;
    put32(p, (uint32_t)recs.size());
    for (const Rec& r : recs) {
        put32(p, r.id);
        put32(p, r.date);
        put32(p, r.time);
        put32(p, (uint32_t)r.title.size() + 1);
        p += r.title + '\0';
        put32(p, (uint32_t)r.description.size() + 1);
        p += r.description + '\0';
        put32(p, (uint32_t)r.extra.size());
        p += r.extra;
    }
    return p;
}

// A list file in the committed save, packed with zlib (the reader takes any container).
void put_list(const char* name, const std::string& pay) {
    write_file(std::string(fs_save_root()) + "/" + list_name(name), zb::encode(zb::kZlib, pay));
}

// Each test gives back every stream of the package file system that it took, so that the next
// one starts with the whole pool.
class save_job_ops : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(fs_save_root());
        fs::create_directories(fs_save_root());
        gsys_pad_records[0] = {};
        pool = streams_in_pool();
    }
    void TearDown() override {
        fs_save_fail_commits(0);
        fs_save_wait();
        EXPECT_EQ(streams_in_pool(), pool) << "streams of the package file system taken and not given back";
    }
    uint32_t pool = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Encoder

TEST(save_job_encoder, thousand_equal_bytes_give_the_documented_tokens) {
    std::string in(1000, 'a');
    std::vector<uint8_t> out(4 * in.size());
    uint32_t n = gsys_save_lz_encode((const uint8_t*)in.data(), 1000, out.data(), (uint32_t)out.size());
    // A literal run of 2; short matches of 2 and 4; medium of 8, 16, 32; long of 64, 128, 256
    // and 488, each from a distance equal to its length.
    const std::vector<uint8_t> want = {0x02, 'a',  'a',  0x91, 0xB3, 0xC6, 0x07, 0xCE, 0x0F, 0xDE, 0x1F,
                                       0xE3, 0xD0, 0x3F, 0xE7, 0xD0, 0x7F, 0xEF, 0xD0, 0xFF, 0xFE, 0x51, 0xFF};
    out.resize(n);
    EXPECT_EQ(out, want);
}

TEST(save_job_encoder, streams_decode_to_their_input_without_overlapping_matches) {
    std::mt19937 g(7);
    std::vector<std::string> inputs = {"", "x", "abababababababab", std::string(5000, '\0')};
    std::string text;
    while (text.size() < 20000) text += "slot " + std::to_string(g() % 50) + " title; ";
    inputs.push_back(text);
    std::string noise(3000, '\0');
    for (char& c : noise) c = (char)g();
    inputs.push_back(noise + text.substr(0, 6000) + noise);
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in.size());
        std::vector<uint8_t> out(4 * in.size() + 20);
        uint32_t n = gsys_save_lz_encode((const uint8_t*)in.data(), (uint32_t)in.size(), out.data(), (uint32_t)out.size());
        // Walk the tokens: no control byte 0, every match's source wholly before the output's end.
        uint64_t pos = 0;
        bool sound = true;
        for (uint32_t i = 0; i < n && sound;) {
            uint8_t t = out[i];
            uint32_t len, dist;
            if (t == 0) {
                sound = false;
                break;
            }
            if (t < 0x80) {
                pos += t;
                i += 1 + t;
                continue;
            }
            if (t < 0xC0) {
                len = ((t >> 4) & 3) + 1, dist = (t & 15) + 1, i += 1;
            } else if (t < 0xE0) {
                len = (t & 31) + 2, dist = out[i + 1] + 1u, i += 2;
            } else {
                len = (((t & 31u) << 4) | (out[i + 1] >> 4)) + 3, dist = (((out[i + 1] & 15u) << 8) | out[i + 2]) + 1, i += 3;
            }
            sound = dist <= pos && len <= dist;
            pos += len;
        }
        EXPECT_TRUE(sound);
        EXPECT_EQ(pos, in.size());
        std::string c = "ZRCMP_V1";
        c += (char)4;
        c += std::string(3, '\0');
        put32(c, 20 + n);
        put32(c, (uint32_t)in.size());
        c.append((const char*)out.data(), n);
        EXPECT_EQ(in.empty() ? "" : decode(c), in);
    }
}

// ---------------------------------------------------------------------------------------------
// Slot table

namespace {

SaveSlotEntry entry(uint32_t id, uint32_t date = 0, uint32_t time = 0, const char* title = "") {
    SaveSlotEntry e;
    gsys_slot_entry_init(&e);
    e.slot_id = id;
    e.date = date;
    e.time = time;
    owned_string_assign(&e.title, title);
    owned_string_assign(&e.description, "");
    return e;
}

std::vector<uint32_t> ids(const SaveSlotTable& t) {
    std::vector<uint32_t> v;
    for (const SaveSlotEntry* e = t.entries.begin; e != t.entries.end; e++) v.push_back(e->slot_id);
    return v;
}

struct Table {
    SaveSlotTable t = {};
    explicit Table(std::vector<uint32_t> present, uint32_t slots = 3) {
        t.slot_count = slots;
        for (uint32_t id : present) {
            SaveSlotEntry e = entry(id, 20240101, 1);
            gsys_slot_vector_insert(&t.entries, gsys_slot_count(&t), &e);
            gsys_slot_entry_destroy(&e);
        }
    }
    ~Table() { gsys_slot_vector_free(&t.entries); }
};

}  // namespace

TEST(save_job_slots, fill_adds_missing_ids_and_keeps_the_selected_slot) {
    Table a({3}, 3);
    a.t.selected = 0;
    gsys_slot_table_fill(&a.t);
    EXPECT_EQ(ids(a.t), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(a.t.selected, 2u) << "slot 3 stays selected";

    Table b({}, 3);
    gsys_slot_table_fill(&b.t);
    ASSERT_EQ(ids(b.t), (std::vector<uint32_t>{1, 2, 3}));
    for (const SaveSlotEntry* e = b.t.entries.begin; e != b.t.entries.end; e++) {
        EXPECT_STREQ(e->title.text, "Empty slot - no data saved.");
        EXPECT_EQ(e->title.length, 27u);
        EXPECT_TRUE(gsys_slot_empty(*e));
    }
}

TEST(save_job_slots, inserting_an_entry_of_the_array_itself_copies_it) {
    Table a({1, 2});
    for (int i = 0; i < 40; i++) gsys_slot_vector_insert(&a.t.entries, 0, &a.t.entries.begin[gsys_slot_count(&a.t) - 1]);
    EXPECT_EQ(gsys_slot_count(&a.t), 42u);
    EXPECT_EQ(a.t.entries.begin[0].slot_id, 2u);
    gsys_slot_vector_erase(&a.t.entries, 0);
    EXPECT_EQ(gsys_slot_count(&a.t), 41u);
}

TEST(save_job_slots, copies_share_shared_text_and_own_the_rest) {
    static char shared[] = "shared title";
    char borrowed[] = "borrowed";
    SaveSlotEntry e;
    gsys_slot_entry_init(&e);
    e.title = {shared, 12, kStringShared};
    e.description = {borrowed, 8, kStringBorrowed};
    SaveSlotEntry c;
    gsys_slot_entry_copy(&c, &e);
    EXPECT_EQ(c.title.text, shared);
    EXPECT_EQ(c.title.owned, kStringShared);
    EXPECT_NE(c.description.text, borrowed);
    EXPECT_EQ(c.description.owned, kStringOwned);
    EXPECT_STREQ(c.description.text, "borrowed");
    gsys_slot_entry_destroy(&c);
}

TEST(save_job_slots, selection_step_moves_confirms_and_cancels) {
    // Rows: 0 empty, 1 occupied, 2 empty; the cursor starts at `from`.
    struct Case {
        const char* what;
        uint32_t from;
        uint64_t pressed, repeat;
        bool dialog;
        uint32_t choice;
        bool finished;
        uint32_t selected;
        bool dialog_after;
        uint32_t result;
    };
    const Case cases[] = {
        {"up held at the top stays", 0, 0, kPadListUp, false, 0, false, 0, false, 0},
        {"a fresh up at the top wraps", 0, kPadListUp, 0, false, 0, false, 2, false, 0},
        {"down held at the bottom stays", 2, 0, kPadListDown, false, 0, false, 2, false, 0},
        {"a fresh down at the bottom wraps", 2, kPadListDown, 0, false, 0, false, 0, false, 0},
        {"up is tested before down", 1, 0, kPadListUp | kPadListDown, false, 0, false, 0, false, 0},
        {"confirm on an empty slot finishes", 0, kPadConfirm, 0, false, 0, true, 0, false, 0},
        {"confirm on an occupied slot opens the dialog", 1, kPadConfirm, 0, false, 0, false, 1, true, 0},
        {"a move eats the confirm of its frame", 0, kPadConfirm | kPadListDown, 0, false, 0, false, 1, false, 0},
        {"cancel in the list", 1, kPadCancel, 0, false, 0, true, 1, false, kSaveCancelled},
        {"confirm on choice 1 goes back to the list", 1, kPadConfirm, 0, true, 1, false, 1, false, 0},
        {"confirm on choice 0 uses the slot", 1, kPadConfirm, 0, true, 0, true, 1, false, 0},
        {"cancel is not read in the dialog", 1, kPadCancel, 0, true, 1, false, 1, true, 0},
        {"a fresh choice-up at 1 wraps to 0", 1, kPadChoiceUp | kPadConfirm, 0, true, 1, false, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t({1, 2, 3});
        t.t.entries.begin[0].date = t.t.entries.begin[0].time = 0;
        t.t.entries.begin[2].date = t.t.entries.begin[2].time = 0;
        t.t.selected = c.from;
        job()->dialog_open = c.dialog;
        job()->dialog_choice = c.choice;
        job()->first_visible_row = 0;
        gsys_save_set_result(job(), 0);
        press(c.pressed, c.repeat);
        EXPECT_EQ(gsys_slot_select_step(job(), &t.t), c.finished);
        EXPECT_EQ(t.t.selected, c.selected);
        EXPECT_EQ((bool)job()->dialog_open, c.dialog_after);
        EXPECT_EQ(job()->result, c.result);
    }
    job()->dialog_open = 0;
    // The view follows the cursor: four rows are visible.
    Table big({1, 2, 3, 4, 5, 6}, 6);
    job()->first_visible_row = 0;
    big.t.selected = 3;
    press(0, kPadListDown);
    gsys_slot_select_step(job(), &big.t);
    EXPECT_EQ(job()->first_visible_row, 1u);
    press(kPadListUp);
    big.t.selected = 0;
    gsys_slot_select_step(job(), &big.t);
    EXPECT_EQ(big.t.selected, 5u);
    EXPECT_EQ(job()->first_visible_row, 2u);
}

// ---------------------------------------------------------------------------------------------
// Requests and operations

TEST_F(save_job_ops, a_direct_write_read_and_remove_go_through_the_committed_save) {
    std::string bytes = "the game's bytes";
    SaveRequest w = request(kSaveKindWrite, kSaveModeFile, "game.dat", &bytes);
    Outcome o = run(w);
    EXPECT_TRUE(o.started);
    EXPECT_EQ(o.result, kSaveOk);
    EXPECT_EQ(committed("game.dat"), bytes);

    SaveRequest r = request(kSaveKindRead, kSaveModeFile, "game.dat");
    r.data_size = 100;
    o = run(r);
    EXPECT_EQ(o.result, kSaveOk);
    EXPECT_EQ(o.data, bytes);

    r.data_size = 4;   // larger than the caller takes: result 3, the bytes handed over all the same
    o = run(r);
    EXPECT_EQ(o.result, kSaveDamaged);
    EXPECT_EQ(o.data, bytes);

    o = run(request(kSaveKindRemove, kSaveModeFile, "game.dat"));
    EXPECT_EQ(o.result, kSaveOk);
    EXPECT_EQ(committed("game.dat"), "<missing>");
    EXPECT_EQ(run(request(kSaveKindRemove, kSaveModeFile, "game.dat")).result, kSaveRemoveFailed);
    EXPECT_EQ(run(r).result, kSaveMissing);
}

TEST_F(save_job_ops, a_write_without_data_writes_512_zero_bytes_and_a_shorter_rewrite_truncates) {
    run(request(kSaveKindWrite, kSaveModeFile, "zero.dat"));
    EXPECT_EQ(committed("zero.dat"), std::string(512, '\0'));
    std::string shorter = "short";
    EXPECT_EQ(run(request(kSaveKindWrite, kSaveModeFile, "zero.dat", &shorter)).result, kSaveOk);
    EXPECT_EQ(committed("zero.dat"), shorter);
}

TEST_F(save_job_ops, requests_are_refused_while_one_is_pending_or_done) {
    std::string bytes(200000, 'p');
    SaveRequest w = request(kSaveKindWrite, kSaveModeFile, "busy.dat", &bytes);
    ASSERT_TRUE(gsys_save_request_start(job(), &w));
    SaveRequest other = request(kSaveKindRead, kSaveModeFile, "busy.dat");
    EXPECT_FALSE(gsys_save_request_start(job(), &other));
    EXPECT_FALSE(gsys_save_request_reset(job()));
    EXPECT_EQ(gsys_save_request_data(job()), nullptr);
    EXPECT_EQ(gsys_save_request_result(job()), 0u);
    EXPECT_EQ(job()->request.kind, kSaveKindWrite) << "the pending job is untouched";
    ASSERT_TRUE(run_frames());
    EXPECT_FALSE(gsys_save_request_start(job(), &other)) << "done, not reset";
    EXPECT_TRUE(gsys_save_request_reset(job()));
    EXPECT_FALSE(gsys_save_request_reset(job()));
}

TEST_F(save_job_ops, failed_starts_end_at_once_without_mounting) {
    struct Case {
        const char* fail;   // the traced call that fails, or null
        uint32_t kind, mode, result;
    };
    const Case cases[] = {
        {"plt_fs_ensure_save_data", kSaveKindWrite, kSaveModeFile, kSaveEnsureFailed},
        {"plt_fs_mount_save_data", kSaveKindRead, kSaveModeFile, kSaveMountFailed},
        {nullptr, 3, kSaveModeFile, kSaveBadRequest},
        {nullptr, kSaveKindRead, 2, kSaveBadRequest},
    };
    for (const Case& c : cases) {
        Recorder rec;
        rec.answer = [&](const std::string& call, const std::string&) { return c.fail && call == c.fail ? 1u : 0u; };
        std::string bytes = "x";
        SaveRequest r = request(c.kind, c.mode, "f.dat", &bytes);
        EXPECT_FALSE(gsys_save_request_start(job(), &r));
        EXPECT_TRUE(gsys_save_request_is_done(job()));
        EXPECT_EQ(gsys_save_request_result(job()), c.result);
        EXPECT_EQ(gsys_save_request_data(job()), nullptr);
        EXPECT_EQ(rec.count("plt_fs_commit_save_data") + rec.count("plt_fs_unmount"), 0);
        if (c.result == kSaveBadRequest) {
            EXPECT_EQ(rec.count("plt_fs_mount_save_data"), 0);
        }
        gsys_save_service_frame(job());
        EXPECT_EQ(rec.count("plt_fs_unmount"), 0);
        EXPECT_TRUE(gsys_save_request_reset(job()));
    }
}

TEST_F(save_job_ops, only_a_successful_write_is_committed_and_every_job_unmounts) {
    Recorder rec;
    std::string bytes = "one";
    run(request(kSaveKindWrite, kSaveModeFile, "c.dat", &bytes));
    EXPECT_EQ(rec.count("plt_fs_commit_save_data"), 1);
    EXPECT_EQ(rec.count("plt_fs_unmount"), 1);
    rec.clear();
    EXPECT_EQ(run(request(kSaveKindRead, kSaveModeFile, "missing.dat")).result, kSaveMissing);
    EXPECT_EQ(rec.count("plt_fs_commit_save_data"), 0);
    EXPECT_EQ(rec.count("plt_fs_unmount"), 1);
}

TEST_F(save_job_ops, a_failed_commit_reaches_the_result_and_the_write_waits_for_the_next_commit) {
    std::string first = "first", second = "second";
    run(request(kSaveKindWrite, kSaveModeFile, "k.dat", &first));
    fs_save_fail_commits(2);   // the commit and the retry at unmount
    Outcome o = run(request(kSaveKindWrite, kSaveModeFile, "k.dat", &second));
    EXPECT_EQ(o.result, kSaveCommitFailed);
    EXPECT_EQ(committed("k.dat"), first) << "the committed save is unchanged";
    EXPECT_TRUE(fs::exists(std::string(fs_tx_root()) + "/work")) << "the working copy is kept";
    // The next job's read sees the kept write, and its unmount commits it.
    SaveRequest r = request(kSaveKindRead, kSaveModeFile, "k.dat");
    r.data_size = 100;
    EXPECT_EQ(run(r).data, second);
    EXPECT_EQ(committed("k.dat"), second);
}

// A slot file and the summary that names it: the first write waits, mounted and uncommitted,
// through a read and a failed write, and the next successful write commits both in one commit.
TEST_F(save_job_ops, a_write_held_for_the_next_one_is_committed_with_it) {
    std::string slot = "the slot", summary = "the summary";
    SaveRequest first = request(kSaveKindWrite, kSaveModeFile, "held.slot", &slot);
    first.commit_with_next = 1;
    Recorder rec;
    EXPECT_EQ(run(first).result, kSaveOk);
    EXPECT_EQ(rec.count("plt_fs_commit_save_data") + rec.count("plt_fs_unmount"), 0);
    EXPECT_EQ(committed("held.slot"), "<missing>");
    rec.clear();

    // A read sees the held write and commits nothing; a failed write keeps it held.
    SaveRequest r = request(kSaveKindRead, kSaveModeFile, "held.slot");
    r.data_size = 100;
    EXPECT_EQ(run(r).data, slot);
    EXPECT_EQ(run(request(kSaveKindRemove, kSaveModeFile, "no-such.file")).result, kSaveRemoveFailed);
    EXPECT_EQ(rec.count("plt_fs_commit_save_data") + rec.count("plt_fs_mount_save_data") + rec.count("plt_fs_unmount"), 0)
        << "one mount for all of them";
    EXPECT_EQ(committed("held.slot"), "<missing>");

    EXPECT_EQ(run(request(kSaveKindWrite, kSaveModeFile, "held.summary", &summary)).result, kSaveOk);
    EXPECT_EQ(rec.count("plt_fs_commit_save_data"), 1);
    EXPECT_EQ(rec.count("plt_fs_unmount"), 1);
    EXPECT_EQ(committed("held.slot"), slot);
    EXPECT_EQ(committed("held.summary"), summary);
    // Mounted afresh for the next request.
    rec.clear();
    EXPECT_EQ(run(r).data, slot);
    EXPECT_EQ(rec.count("plt_fs_mount_save_data"), 1);
    EXPECT_EQ(rec.count("plt_fs_unmount"), 1);
}

TEST_F(save_job_ops, a_listed_direct_write_records_the_slot) {
    std::string bytes = "slot one";
    SaveRequest w = request(kSaveKindWrite, kSaveModeFile, "list", &bytes);
    w.list_flag = 1;
    w.slot_number = 0;
    snprintf(w.title, sizeof w.title, "Chapter 1");
    snprintf(w.description, sizeof w.description, "At the gate");
    std::string extra = "xyz";
    w.extra = (void*)extra.data();
    w.extra_size = 3;
    Outcome o = run(w);
    EXPECT_EQ(o.result, kSaveOk);
    EXPECT_EQ(o.count, 0) << "the list as loaded: none yet";
    EXPECT_EQ(committed(slot_name("list", 1)), bytes);
    std::vector<Rec> recs = parse(decode(committed(list_name("list"))));
    ASSERT_EQ(recs.size(), 1u) << "the filled empty slots are not stored";
    EXPECT_EQ(recs[0], (Rec{1, 20240517, 90807, "Chapter 1", "At the gate", "xyz"}));
}

TEST_F(save_job_ops, slot_operations_wait_for_the_players_choice) {
    job()->slot_capacity = 3;
    put_list("game", payload({{2, 20230101, 101, "Two", "d2", ""}}));
    // Write: the selection starts on slot 2 (occupied) and stays there while the list is filled:
    // confirm, move to choice 0, confirm.
    std::string bytes = "into slot two";
    SaveRequest w = request(kSaveKindWrite, kSaveModeSlot, "game", &bytes);
    snprintf(w.title, sizeof w.title, "New");
    std::vector<std::pair<uint64_t, uint64_t>> script = {{kPadConfirm, 0}, {kPadChoiceDown, 0}, {kPadConfirm, 0}};
    size_t next = 0;
    Outcome o = run(w, [&](int) {
        bool ask = __atomic_load_n(&job()->selection_requested, __ATOMIC_ACQUIRE);
        if (ask && next < script.size()) {
            press(script[next].first, script[next].second);
            next++;
        } else {
            press(0);
        }
    });
    EXPECT_EQ(o.result, kSaveOk);
    EXPECT_EQ(o.count, 1) << "the list as loaded";
    EXPECT_EQ(next, script.size());
    EXPECT_EQ(committed(slot_name("game", 2)), bytes);
    std::vector<Rec> recs = parse(decode(committed(list_name("game"))));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].title, "New");

    // Read: the list holds slot 2 only, selected first.
    SaveRequest r = request(kSaveKindRead, kSaveModeSlot, "game");
    r.data_size = 100;
    o = run(r, accept_selected);
    EXPECT_EQ(o.result, kSaveOk);
    EXPECT_EQ(o.data, bytes);

    // Cancel: nothing read, written or removed.
    o = run(request(kSaveKindRemove, kSaveModeSlot, "game"), [](int) { press(kPadCancel); });
    EXPECT_EQ(o.result, kSaveCancelled);
    EXPECT_EQ(committed(slot_name("game", 2)), bytes);

    // Delete: the slot file and its record go.
    o = run(request(kSaveKindRemove, kSaveModeSlot, "game"), accept_selected);
    EXPECT_EQ(o.result, kSaveOk);
    EXPECT_EQ(committed(slot_name("game", 2)), "<missing>");
    EXPECT_EQ(decode(committed(list_name("game"))), std::string(4, '\0')) << "an empty table: a zero count";
    job()->slot_capacity = kGsysDefaultCapacity;
}

TEST_F(save_job_ops, a_failing_remove_leaves_the_slot_list_untouched) {
    job()->slot_capacity = 2;
    std::string pay = payload({{1, 20230101, 5, "One", "", ""}});
    put_list("gone", pay);   // the slot's file itself is missing: its remove fails
    std::string before = committed(list_name("gone"));
    Outcome o = run(request(kSaveKindRemove, kSaveModeSlot, "gone"), accept_selected);
    EXPECT_EQ(o.result, kSaveRemoveFailed);
    EXPECT_EQ(committed(list_name("gone")), before);
    job()->slot_capacity = kGsysDefaultCapacity;
}

// ---------------------------------------------------------------------------------------------
// The slot list file

TEST_F(save_job_ops, list_loads_pick_the_initial_selection) {
    // Records in file order; the stamps make record 1 the newest and record 2 the oldest.
    put_list("sel", payload({{4, 20240101, 10, "a", "", ""},
                             {2, 20250101, 10, "b", "", "ex"},
                             {9, 20200101, 10, "c", "", ""},
                             {7, 20200101, 10, "d", "", ""}}));
    struct Case {
        uint32_t rule, first_dated, selected;
    };
    // Table order by id: 2 (record 1), 4 (record 0), 7 (record 3), 9 (record 2). The newest and
    // oldest are indices into the records as counted, as the list's rule keeps them.
    const Case cases[] = {{kSaveSelectFirst, 0, 0}, {kSaveSelectLast, 0, 3}, {kSaveSelectNewest, 0, 1},
                          {kSaveSelectOldest, 0, 2}, {kSaveSelectOldest, 3, 3}, {kSaveSelectNewest, 9, 0},
                          {7, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule * 100 + c.first_dated);
        SaveRequest r = request(kSaveKindRead, kSaveModeSlot, "sel");
        r.initial_selection = c.rule;
        r.first_dated_slot = c.first_dated;
        job()->request = r;
        job()->count = -1;
        {
            Mounted m;
            gsys_save_list_load(job());
        }
        EXPECT_EQ(ids(job()->slots), (std::vector<uint32_t>{2, 4, 7, 9}));
        EXPECT_EQ(job()->slots.selected, c.selected);
        EXPECT_EQ(job()->count, 4);
        EXPECT_EQ(std::string(job()->slots.entries.begin[0].extra_begin, job()->slots.entries.begin[0].extra_end), "ex");
    }
}

TEST_F(save_job_ops, damaged_list_files_are_refused_and_kept_on_disk) {
    std::string two = payload({{1, 20240101, 1, "one", "", ""}, {2, 20240102, 1, "two", "", "extra"}});
    struct Case {
        const char* what;
        std::string file;
        int32_t load_count;
        size_t kept;
        uint32_t counted;
    };
    std::string container = zb::encode(zb::kZlib, two);
    std::string lied = container;
    lied[12] = (char)(lied[12] + 5);   // a container size that disagrees with the file
    // A list through the back-distance coder: literals, then its last three bytes as a match of
    // length 3 at distance 3 (tokens E0 00 02). With 0F as the middle byte the match reaches 3843
    // bytes back, before the stream's start: only the last slot's extra bytes are lost.
    const std::string xs = payload({{1, 20240101, 1, "one", "", ""}, {2, 20240102, 1, "two", "", "xxxxxx"}});
    std::string tokens;
    for (size_t at = 0; at < xs.size() - 3; at += 127) {
        const std::string run = xs.substr(at, std::min<size_t>(127, xs.size() - 3 - at));
        tokens += (char)run.size() + run;
    }
    tokens += std::string("\xe0\x00\x02", 3);
    const std::string lz = zb::container(zb::kLz, tokens, (uint32_t)xs.size());
    ASSERT_EQ(decode(lz), xs) << "the fixture itself decodes";
    std::string far = lz;
    far[far.size() - 2] = '\x0f';
    const Case cases[] = {
        {"not a container", "plain bytes of some other file", -1, 0, 0},
        {"a record past the payload", zb::encode(zb::kZlib, two.substr(0, two.size() - 3)), -1, 1, 1},
        {"a count past the records", zb::encode(zb::kZlib, std::string("\x05\0\0\0", 4) + two.substr(4)), -1, 2, 2},
        {"a payload shorter than its count", zb::encode(zb::kZlib, std::string("\x01\0", 2)), -1, 0, 0},
        {"a container size that lies", lied, -1, 0, 0},
        {"a match before the stream's start", far, -1, 0, 0},
        {"a title without its end", zb::encode(zb::kZlib, payload({{1, 1, 1, "t", "", ""}}).replace(21, 1, "x")), -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(std::string(fs_save_root()) + "/" + list_name("bad"), c.file);
        SaveRequest r = request(kSaveKindRead, kSaveModeSlot, "bad");
        job()->request = r;
        job()->count = -1;
        gsys_save_set_result(job(), 0);
        {
            Mounted m;
            gsys_save_list_load(job());
        }
        EXPECT_EQ(job()->result, kSaveDamaged);
        EXPECT_EQ(job()->count, c.load_count);
        EXPECT_EQ(gsys_slot_count(&job()->slots), c.kept);
        gsys_save_set_result(job(), 0);
        EXPECT_EQ(job()->ops->count_slots(job(), "bad"), c.counted) << "the count mounts by itself";
        EXPECT_EQ(job()->result, kSaveDamaged);
        // A slot write over the damaged list keeps result 3, so nothing is committed.
        std::string bytes = "new";
        SaveRequest w = request(kSaveKindWrite, kSaveModeFile, "bad", &bytes);
        w.list_flag = 1;
        EXPECT_EQ(run(w).result, kSaveDamaged);
        EXPECT_EQ(committed(list_name("bad")), c.file);
        EXPECT_EQ(committed(slot_name("bad", 1)), "<missing>");
    }
}

TEST_F(save_job_ops, stored_lists_leave_out_empty_slots) {
    // A missing list is an empty one.
    gsys_save_set_result(job(), 0);
    EXPECT_EQ(job()->ops->count_slots(job(), "fresh"), 0u);
    EXPECT_EQ(job()->result, 0u) << "a missing list is no error";
    // Slots 1, 2, 3 of which 2 is empty give two records.
    put_list("three", payload({{1, 20240101, 1, "one", "", ""}, {2, 0, 0, "empty", "", ""}, {3, 20240101, 3, "three", "", ""}}));
    std::string bytes = "b";
    SaveRequest w = request(kSaveKindWrite, kSaveModeFile, "three", &bytes);
    w.list_flag = 1;
    w.slot_number = 4;
    job()->slot_capacity = 5;
    EXPECT_EQ(run(w).result, kSaveOk);
    std::vector<Rec> recs = parse(decode(committed(list_name("three"))));
    std::vector<uint32_t> got;
    for (const Rec& r : recs) got.push_back(r.id);
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 3, 5}));
    job()->slot_capacity = kGsysDefaultCapacity;
}

// ---------------------------------------------------------------------------------------------
// The shared save record

namespace {

std::string shared_file(const std::string& record, int lie = 0) {
    std::string packed = zb::encode(zb::kZlib, record), f;
    put32(f, (uint32_t)packed.size() + 12 + (lie == 1 ? 1 : 0));
    put32(f, (uint32_t)packed.size() + (lie == 2 ? 9 : 0));
    put32(f, lie == 3 ? 1000 : kSharedRecordSize);
    return f + packed;
}

// A file whose container is exactly as long as the record and names no method, so it never
// decodes (the decoder's context then still holds the container's size).
std::string undecodable_shared_file() {
    std::string c = "ZRCMP_V1";
    c += (char)0xEE;
    c += std::string(3, '\0');
    put32(c, kSharedRecordSize);
    put32(c, kSharedRecordSize);
    c.resize(kSharedRecordSize, '\x5a');
    std::string f;
    put32(f, kSharedRecordSize + 12);
    put32(f, kSharedRecordSize);
    put32(f, kSharedRecordSize);
    return f + c;
}

std::string record_bytes(uint8_t fill) {
    std::string r(kSharedRecordSize, (char)fill);
    r[0] = 7, r[1] = r[2] = r[3] = 0;   // resume code 7
    r[4] = 1, r[5] = 0, r[6] = 1;
    return r;
}

// Runs the start-up load to its end: the number of steps, and the job's requests run meanwhile.
int load_steps() {
    int steps = 0;
    while (steps < 100000) {
        steps++;
        if (gutil_save_load_step()) return steps;
        game_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

}  // namespace

TEST_F(save_job_ops, shared_record_reset_and_stores) {
    gutil_save_record_reset();
    EXPECT_FALSE(gutil_any_flag_4to6());
    EXPECT_EQ(gutil_save_record.resume_code, -1);
    std::vector<uint8_t> a(832, 1), b(4368, 2), c(12278, 3);
    gutil_save_store_p1(a.data(), b.data(), c.data());
    EXPECT_TRUE(gutil_any_flag_4to6());
    const uint8_t* r = (const uint8_t*)&gutil_save_record;
    for (int i = 14966; i < 14976; i++) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(r[14976], 1);
    EXPECT_EQ(r[15808], 2);
    EXPECT_EQ(r[20176 + 12277], 3);
    EXPECT_EQ(r[32454], 0);
}

TEST_F(save_job_ops, shared_record_is_loaded_at_start_up_when_whole) {
    const char* name = "shared.sav";
    std::string good = record_bytes(0x5a);
    struct Case {
        const char* what;
        std::string file;   // "" for no file
        bool loaded;
    };
    const Case cases[] = {
        {"a whole file", shared_file(good), true},
        {"no file", "", false},
        {"a short file", shared_file(good).substr(0, shared_file(good).size() - 10), false},
        {"a file shorter than its head", "abc", false},
        {"a file size that disagrees", shared_file(good, 1), false},
        {"a packed size that disagrees", shared_file(good, 2), false},
        {"another record size", shared_file(good, 3), false},
        {"an unpack that would overrun the record", shared_file(good + "more bytes"), false},
        {"an unpack short of the record", shared_file(good.substr(0, 1000)), false},
        {"no container", std::string("\x14\0\0\0\x08\0\0\0\x80\x14\x01\0", 12) + "abcdefgh", false},
        {"a container of no method, as long as the record", undecodable_shared_file(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(std::string(fs_save_root()) + "/" + name);
        if (!c.file.empty()) write_file(std::string(fs_save_root()) + "/" + name, c.file);
        gutil_save_record_reset();
        int steps = load_steps();
        EXPECT_GT(steps, 0);
        if (c.loaded) {
            EXPECT_EQ(memcmp(&gutil_save_record, good.data(), kSharedRecordSize), 0);
            EXPECT_EQ(gutil_save_record.resume_code, 7);
        } else {
            EXPECT_EQ(gutil_save_record.resume_code, -1);
            EXPECT_FALSE(gutil_any_flag_4to6());
        }
        EXPECT_EQ(committed(name), c.file.empty() ? "<missing>" : c.file) << "the file on disk stays";
        EXPECT_EQ(job()->state, kSaveIdle);
    }
}

TEST_F(save_job_ops, shared_record_load_with_result_6_ends_in_the_same_step) {
    gutil_save_record_reset();
    EXPECT_FALSE(gutil_save_load_step());   // starts the read
    ASSERT_TRUE(run_frames());
    EXPECT_EQ(gsys_save_request_result(job()), kSaveMissing);
    EXPECT_TRUE(gutil_save_load_step());
    EXPECT_EQ(job()->state, kSaveIdle);
}

// ---------------------------------------------------------------------------------------------
// A slot write killed mid-commit

namespace {

constexpr const char* kKillName = "kill";

std::string generation_bytes(int g) {
    std::string unit = "generation " + std::to_string(g) + ";", s;
    while (s.size() < 40000 + (size_t)(g % 7) * 1000) s += unit;
    return s;
}

// The child: reads what the killed one left (the slot and its list record must name one
// generation), logs "found G", then writes generation after generation to slot 1 until killed,
// logging "done G" after each job.
int kill_child(const char* log_path) {
    std::ofstream log(log_path, std::ios::app);
    SaveRequest r = request(kSaveKindRead, kSaveModeFile, slot_name(kKillName, 1).c_str());
    r.data_size = 1 << 20;
    Outcome o = run(r);
    int g = 0;
    if (o.result == kSaveOk) {
        g = atoi(o.data.c_str() + strlen("generation "));
        if (o.data != generation_bytes(g)) return 3;
    } else if (o.result != kSaveMissing) {
        return 4;
    }
    std::string list = committed(list_name(kKillName));
    std::vector<Rec> recs = list == "<missing>" ? std::vector<Rec>{} : parse(decode(list));
    if (g == 0 ? !recs.empty() : (recs.size() != 1 || recs[0].description != std::to_string(g))) return 5;
    log << "found " << g << std::endl;
    for (;;) {
        g++;
        std::string bytes = generation_bytes(g);
        SaveRequest w = request(kSaveKindWrite, kSaveModeFile, kKillName, &bytes);
        w.list_flag = 1;
        snprintf(w.description, sizeof w.description, "%d", g);
        if (run(w).result != kSaveOk) return 6;
        log << "done " << g << std::endl;
    }
}

struct KillLog {
    int found = -1, done = 0;
};

KillLog read_kill_log(const std::string& path) {
    KillLog l;
    std::ifstream f(path);
    std::string what;
    for (int g; f >> what >> g;) (what == "found" ? l.found : l.done) = g;
    return l;
}

}  // namespace

TEST(save_job_kill, a_slot_write_killed_at_random_moments_leaves_one_whole_slot) {
    std::string dir = gsys_test::g_root + "/killed";
    fs::create_directories(dir);
    std::mt19937 rng(33);
    KillLog last;   // nothing written yet
    int kills = 0, advanced = 0;
    // A loaded machine writes more slowly: the kill window widens while no write finishes in it.
    uint32_t window_us = 120000;
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string log = dir + "/round" + std::to_string(round) + ".log";
        Program c = start_program("/proc/self/exe", {"--gtest_filter=save_job_slots.copies_share_shared_text_and_own_the_rest"}, dir + "/round" + std::to_string(round),
                                  {{"QUIL_TEST_SAVE_JOB_CHILD=" + log, "QUIL_TEST_GSYS_ROOT=" + dir}});
        ASSERT_GT(c.pid, 0);
        // Wait for its check of what the last one left, then kill it a random while later.
        bool found = false;
        int status = -1;
        for (int ms = 0; ms < 120000 && !found; ms++) {
            found = read_kill_log(log).found >= 0;
            if (!found && waitpid(c.pid, &status, WNOHANG) == c.pid) {
                c.pid = -1;
                break;
            }
            if (!found) usleep(1000);
        }
        ASSERT_TRUE(found) << status << c.err();
        usleep((useconds_t)(rng() % window_us));
        kill(c.pid, SIGKILL);
        status = c.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status << c.err();
        kills++;
        KillLog now = read_kill_log(log);
        // Whole: the child checked the slot and its record name one generation; and it is the
        // last one finished before the kill or the one in flight.
        EXPECT_TRUE(now.found == last.done || now.found == last.done + 1)
            << "found " << now.found << " after " << last.done;
        if (now.done > now.found)
            advanced++;
        else if (window_us < 4000000)
            window_us = window_us * 3 / 2;
        if (now.done == 0) now.done = now.found;
        last = now;
    }
    EXPECT_GE(kills, 50);
    EXPECT_GT(advanced, 0) << "no child finished a write before it was killed";
    fs::remove_all(dir);
}
