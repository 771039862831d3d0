// The engine's system layer: start-up order on the recorded plt_ layer, the registry's priority
// order and removals, pending-release polls, notifications and the frame's calendar time, stream
// release and wait against a recording file system, chunked reads and IMY pictures, the engine
// string, the command worker, the request runner, text entry, the service singletons, the
// start-up step and the handle operations.
#include "tests/game/services/gsys_env.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

#include "game/foundation/spin_lock.h"
#include "game/foundation/vsync.h"
#include "game/packages/pkg_memory.h"
#include "game/services/frame.h"
#include "game/services/gsys_data.h"
#include "game/services/gsys_string.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "game/services/stream.h"
#include "game/util/handle_ops.h"
#include "game/util/sys_setup.h"
#include "runtime/services/ov_system.h"
#include "tools/pkg_build/zrcmp_build.h"

using namespace gsys_test;
using engine_test::wait_until;

namespace {

// Both are filled once by CoreEnv before the first test; the start-up test reads them afterwards.
std::vector<Call> g_startup_calls;
std::string g_startup_log;

// The start-up runs once per process, recorded, before the tests.
class CoreEnv : public GsysEnv {
  public:
    CoreEnv() : GsysEnv(std::vector<RomfsBuildFile>{{"module/plugin.nrr", "a registration file"}}) {}
    // The recorder is made after the base set-up, so the fixture's own calls stay out of the list.
    // Its destructor removes the trace at the end of this scope, which leaves the hook free for
    // the recorders that tests make.
    void SetUp() override {
        GsysEnv::SetUp();
        Recorder r;
        g_startup_log = capture_stderr([] { gsys_system_startup(nullptr); });
        g_startup_calls = r.calls();
    }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new CoreEnv);

// Runs f on a guest thread of its own, started now; join() waits for its end.
struct GuestThread {
    // The running thread holds a pointer to f, so the object must stay where it is until join()
    // returns. Nothing joins on destruction: the owner has to call join().
    AppThread t;
    std::function<void()> f;
    explicit GuestThread(std::function<void()> fn) : f(std::move(fn)) {
        app_callable_clear(&t.callable);
        app_thread_start_fn(
            &t, [](void* p) { (*(std::function<void()>*)p)(); }, &f, 0x10000, kAppThreadStartNow, "test guest");
    }
    // The join comes first because destroy takes apart the record the thread runs on.
    void join() {
        app_thread_join(&t);
        app_thread_destroy(&t);
    }
};

// ---------------------------------------------------------------------------------------------
// Start-up

TEST(gsys_core_startup, brings_the_layer_up_in_order) {
    const std::vector<Call> want = {
        {"plt_notify_enable", ""},
        {"plt_notify_action_a", ""},
        {"plt_set_allocator", ""},
        {"plt_system_init_a", ""},
        {"plt_system_init_b", ""},
        {"plt_thread_start", "copy queue"},
        {"plt_thread_start", "vsync"},
        {"plt_thread_start", "main pool0"},
        {"plt_thread_start", "main pool1"},
        {"plt_thread_start", "main pool2"},
        {"plt_system_init_c", ""},
        {"plt_fs_query_mount_rom_cache_size", ""},
        {"plt_fs_mount_rom", "rom"},
        {"plt_module_register", ""},
        {"plt_fs_unmount", "rom"},
    };
    std::vector<Call> got;
    // Semaphore creation and file reads are left out, so their number and place may change; every
    // other traced call must match in name, detail and order.
    for (const Call& c : g_startup_calls)
        if (c.call != "plt_semaphore_init" && c.call != "plt_fs_read_file") got.push_back(c);
    EXPECT_EQ(got, want);
    EXPECT_EQ(count_of(g_startup_log, "the optional module is not available (the platform loads no dynamic modules)"), 1);

    EXPECT_EQ(gsys_started_flag, 1);
    EXPECT_EQ(memcmp(gsys_layer_matrix, gsys_embedded_data.layer_matrix, sizeof gsys_layer_matrix), 0);
    ASSERT_NE(gsys_copy_queue, nullptr);
    EXPECT_NE(gsys_copy_queue->thread, nullptr);
    EXPECT_EQ(gsys_copy_queue->free_fn, gmem_free_fn);
    EXPECT_NE(app_vsync_thread_record, nullptr);
    ASSERT_NE(gsys_main_pool, nullptr);
    EXPECT_EQ(app_worker_pool_workers(gsys_main_pool), kGsysDefaultWorkers);
    ASSERT_NE(app_pool_registry, nullptr);
    EXPECT_TRUE(app_pool_registry->mutex.recursive);
    ASSERT_NE(gsys_pending_release, nullptr);
    // Compares the capacity, not the number of tasks: the storage is reserved ahead, and
    // pending_add() grows it only when it is full.
    EXPECT_EQ(gsys_pending_release->tasks.cap - gsys_pending_release->tasks.begin, (long)kGsysPendingReserve);
    EXPECT_NE(gsys_date_time, nullptr);
    for (uint64_t e : gsys_module_entries) EXPECT_EQ(e, 0u);
    ASSERT_NE(gsys_registry, nullptr);
    EXPECT_TRUE(gsys_registry->mutex->recursive);
}

TEST(gsys_core_startup, options_start_zeroed) {
    // The 7 and 9 are there to be overwritten: with zeros the test would pass even if the call did
    // nothing.
    SystemStartupOptions o = {7, 9};
    gsys_startup_options_init(&o);
    EXPECT_EQ(o.flag, 0);
    EXPECT_EQ(o.worker_count, 0u);
}

// ---------------------------------------------------------------------------------------------
// Registry

struct Tracked {
    // Must stay the first member: the registry hands back a RegisteredObject pointer, and
    // tracked_update() casts it to the whole Tracked.
    RegisteredObject base;
    std::vector<int>* log;
    int id;
    bool destroy_self;
};

// Logs before the optional removal, so an object that removes itself still shows that it was
// updated in that frame.
void tracked_update(RegisteredObject* o) {
    Tracked* t = (Tracked*)o;
    t->log->push_back(t->id);
    if (t->destroy_self) gsys_registered_object_dtor(o);
}
void tracked_nothing(RegisteredObject*) {}
const RegisteredObjectOps kTrackedOps = {tracked_nothing, tracked_nothing, tracked_update};

Tracked tracked(std::vector<int>* log, int id, uint16_t priority, bool destroy_self = false) {
    return {{&kTrackedOps, priority}, log, id, destroy_self};
}

// Registry state is global: each test leaves it empty.
class gsys_core_registry : public ::testing::Test {
  protected:
    // The tests register objects from their own stack. One left behind would be a dangling pointer
    // that the next gsys_frame_services() call updates.
    void TearDown() override { ASSERT_EQ(gsys_registry->count, 0u); }
};

TEST_F(gsys_core_registry, updates_by_priority_whatever_the_order_of_registration) {
    std::vector<int> log;
    // A higher number runs earlier: 0x9000 (id 2), then 0x8800 (id 3), then 0x8000 (id 1). They
    // are registered as 1, 2, 3, so the expected log 2, 3, 1 cannot come from registration order.
    Tracked lo = tracked(&log, 1, 0x8000), hi = tracked(&log, 2, 0x9000), mid = tracked(&log, 3, 0x8800);
    for (Tracked* t : {&lo, &hi, &mid}) gsys_registry_add(gsys_registry, &t->base, "test");
    gsys_frame_services();
    EXPECT_EQ(log, (std::vector<int>{2, 3, 1}));
    for (Tracked* t : {&lo, &hi, &mid}) gsys_registry_remove(gsys_registry, &t->base);
    log.clear();
    gsys_frame_services();
    EXPECT_TRUE(log.empty()) << "an empty registry updates nothing";
}

TEST_F(gsys_core_registry, an_update_may_remove_its_own_object) {
    std::vector<int> log;
    // The object that removes itself has the higher priority, so it goes while another is still
    // waiting in the same pass. The log 1, 2 shows that the walk does not skip the second object
    // when the first one leaves.
    Tracked a = tracked(&log, 1, 0x9000, true), b = tracked(&log, 2, 0x8000);
    gsys_registry_add(gsys_registry, &a.base, "test");
    gsys_registry_add(gsys_registry, &b.base, "test");
    gsys_frame_services();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(gsys_registry->count, 1u);
    log.clear();
    gsys_frame_services();
    EXPECT_EQ(log, std::vector<int>{2});
    gsys_registry_remove(gsys_registry, &b.base);
}

TEST_F(gsys_core_registry, removal_closes_the_gap) {
    std::vector<int> log;
    // All five share one priority, so priority has no say in the order checked after the removal.
    Tracked t[5] = {tracked(&log, 0, 1), tracked(&log, 1, 1), tracked(&log, 2, 1), tracked(&log, 3, 1),
                    tracked(&log, 4, 1)};
    for (Tracked& x : t) gsys_registry_add(gsys_registry, &x.base, "test");
    Tracked stranger = tracked(&log, 9, 1);
    gsys_registry_remove(gsys_registry, &stranger.base);
    EXPECT_EQ(gsys_registry->count, 5u) << "an object that is not registered changes nothing";
    gsys_registry_remove(gsys_registry, &t[2].base);
    ASSERT_EQ(gsys_registry->count, 4u);
    // The removal sorts by address: the survivors in address order, then a null slot.
    std::vector<RegisteredObject*> want = {&t[0].base, &t[1].base, &t[3].base, &t[4].base};
    std::sort(want.begin(), want.end());
    // Slot order is compared as pointers, not through updates: four survivors fill slots 0 to 3,
    // and the freed place ends up behind them as null.
    EXPECT_EQ(std::vector<RegisteredObject*>(gsys_registry->slots, gsys_registry->slots + 4), want);
    EXPECT_EQ(gsys_registry->slots[4], nullptr);
    EXPECT_EQ(gsys_registry->slots[kRegistrySlots - 1], nullptr);
    for (int i : {0, 1, 3, 4}) gsys_registry_remove(gsys_registry, &t[i].base);
}

// Exactly one object more than the registry has slots: the first 8,192 fit and the next one stops
// the program. The message begins with the name given to the add, and its parentheses are escaped
// because the text is matched as a pattern.
TEST(gsys_core_registry_full, stops_naming_the_caller) {
    EXPECT_FATAL(
        {
            static Tracked t[kRegistrySlots + 1];
            std::vector<int> log;
            for (Tracked& x : t) {
                // The log is needed just to build the object: no frame runs here, so nothing is
                // written to it.
                x = tracked(&log, 0, 1);
                gsys_registry_add(gsys_registry, &x.base, "effect_register");
            }
        },
        "effect_register: the object registry is full \\(8192 objects\\)");
}

// ---------------------------------------------------------------------------------------------
// Frame services

struct Pollable {
    // First member, since pollable_poll() casts the task pointer back to the Pollable.
    AppPolledTask base;
    std::atomic<int> polls{0};
    int keep_for = 0;
};
// A nonzero result keeps the task. fetch_add gives the count before this poll, so keep_for 3
// answers 1 for counts 0, 1 and 2, and 0 for count 3: four polls in total.
uint64_t pollable_poll(AppPolledTask* t) {
    Pollable* p = (Pollable*)t;
    return p->polls.fetch_add(1) < p->keep_for;
}
const AppPolledTaskOps kPollOps = {{nullptr, nullptr}, pollable_poll};

// Appends as draw recording does: under the list's lock, the storage grown from the game heaps.
void pending_add(AppPolledTask* t) {
    AppSpinGuard g(&gsys_pending_release->lock);
    AppTaskArray& a = gsys_pending_release->tasks;
    if (a.end == a.cap) {
        // The capacity starts at 16 and doubles after that. end and cap are rebuilt from the new
        // block because the old pointers die with the old storage.
        size_t n = (size_t)(a.end - a.begin), cap = n ? 2 * n : 16;
        AppPolledTask** b = (AppPolledTask**)gmem_alloc(cap * sizeof *b);
        // An empty list may have a null begin, which memcpy must not be given even for zero bytes.
        if (n) memcpy(b, a.begin, n * sizeof *b);
        gmem_free(a.begin);
        a = {b, b + n, b + cap};
    }
    *a.end++ = t;
}

TEST(gsys_core_frame, a_pending_object_is_polled_until_it_may_go) {
    Pollable p;
    p.base.ops = &kPollOps;
    p.keep_for = 3;
    pending_add(&p.base);
    // Six frames are two more than the four polls needed, so a count that stays at 4 shows the
    // object has left the list. Waiting for the pool after each frame lets that frame's work
    // finish before the next one starts.
    for (int frame = 0; frame < 6; frame++) {
        gsys_frame_services();
        app_pool_wait_idle(gsys_main_pool);
    }
    EXPECT_EQ(p.polls.load(), 4);
    EXPECT_EQ(gsys_pending_release->tasks.end, gsys_pending_release->tasks.begin);
}

TEST(gsys_core_frame, one_notification_per_frame) {
    // Drops messages left by earlier work, which would otherwise be answered in the first case's
    // frames.
    ov_system_test_reset();
    struct Case {
        std::vector<uint32_t> messages;
        std::vector<std::vector<std::string>> frames;   // the answering calls of each frame
    } cases[] = {
        {{kGsysNotifyMode}, {{"plt_notify_action_a"}}},
        {{kGsysNotifyFocus}, {{"plt_notify_action_b"}}},
        {{1}, {{}}},
        {{kGsysNotifyFocus, kGsysNotifyMode}, {{"plt_notify_action_b"}, {"plt_notify_action_a"}, {}}},
    };
    for (const Case& c : cases) {
        // All of a case's messages are queued before its first frame. With focus and mode queued
        // together, frame one answers focus, frame two answers mode and frame three answers
        // nothing, which shows that one frame takes one message.
        for (uint32_t m : c.messages) oe_push_message(m);
        for (const auto& frame : c.frames) {
            // A recorder for each frame keeps that frame's calls apart from those of the frames
            // around it.
            Recorder r;
            gsys_frame_services();
            std::vector<std::string> got;
            // Searching backwards from position 0 can match only at the start, so this keeps the
            // names that begin with the prefix and drops the frame's other traced calls.
            for (const std::string& n : r.names())
                if (n.rfind("plt_notify_action", 0) == 0) got.push_back(n);
            EXPECT_EQ(got, frame) << "first message " << c.messages[0];
        }
    }
    // The frames above may leave work on the pool; it is finished here so that it cannot run into
    // the next test.
    app_pool_wait_idle(gsys_main_pool);
}

TEST(gsys_core_frame, the_calendar_time_of_the_frame) {
    // The bounds on the precise clock: time() reads a coarse one that can lag the second the
    // record was taken in.
    auto now = [] {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    time_t before = now();
    gsys_frame_services();
    // The wait comes before the second clock reading, so work the frame gave to the pool lies
    // between the two bounds and the record is complete when it is read.
    app_pool_wait_idle(gsys_main_pool);
    time_t after = now();
    const DateTimeRecord& d = *gsys_date_time;
    bool matched = false;
    // Each second between the bounds is tried, since the clock may tick during the frame. For 31
    // January 2030, tm_year is 130 and tm_mon is 0, which the sums turn into 2030 and 1.
    for (time_t t = before; t <= after; t++) {
        tm l;
        localtime_r(&t, &l);
        matched |= d.year == l.tm_year + 1900 && d.month == l.tm_mon + 1 && d.day == l.tm_mday && d.hour == l.tm_hour &&
                   d.minute == l.tm_min && d.second == l.tm_sec;
    }
    EXPECT_TRUE(matched) << d.year << "-" << d.month << "-" << d.day << " " << d.hour << ":" << d.minute << ":" << d.second;
}

// Only the clock call is answered with a failure; the 0 given for other calls lets them go on to
// the runtime. The result must appear in the message that ends the program.
TEST(gsys_core_frame, a_clock_failure_ends_the_program) {
    EXPECT_FATAL(
        {
            Recorder r;
            r.answer = [](const std::string& call, const std::string&) { return call == "plt_clock_now" ? 0x2a74u : 0u; };
            gsys_frame_services();
        },
        "stopped on the platform result 0x2a74");
}

TEST(gsys_core_frame, the_sound_frame_reaches_the_sound_system) {
    // Static, so that the lambda can count without a capture; one with captures would not convert
    // to the plain function pointer the table holds.
    static int frames = 0;
    static SoundSystemOps ops = {};
    ops.frame = [](SoundSystem*) { frames++; };
    static SoundSystem s;
    s.ops = &ops;
    gsys_sound_frame();
    EXPECT_EQ(frames, 0) << "no sound system yet";
    gsys_sound_system = &s;
    gsys_sound_frame();
    // Cleared before the test ends, so that later sound frames find no sound system again.
    gsys_sound_system = nullptr;
    EXPECT_EQ(frames, 1);
}

// ---------------------------------------------------------------------------------------------
// Stream release and wait, against a recording file system

struct FakeFs {
    PackageFileSystem fs;
    int closes = 0;
    // The stream's reference count as the close sees it, which the test cannot read from outside
    // because the release has changed it again by the time it returns.
    uint32_t refs_at_close = 0;
    int calls = 0;
    uint32_t call_mode = 0;
    // The completion callback handed to the file system. The fake never runs it by itself: a test
    // decides when the wait may end.
    AppCallable queued;
};
FakeFs g_fake;

void fake_close(PackageFileSystem*, StreamHandle* ref, uint32_t) {
    g_fake.closes++;
    g_fake.refs_at_close = ref->obj->refs;
    ref->obj->state = kStreamClosing;
}
void fake_queue_call(PackageFileSystem*, StreamHandle*, uint32_t mode, const AppCallable* done, uint64_t, uint32_t) {
    g_fake.call_mode = mode;
    // The copy is made before the count is raised with release order. A thread that reads a count
    // of 1 with acquire order therefore sees the finished copy and may invoke it.
    app_callable_copy(&g_fake.queued, done);
    __atomic_add_fetch(&g_fake.calls, 1, __ATOMIC_RELEASE);
}
// Operations not set here stay null, so stream code that reached for another one would crash
// instead of passing unnoticed.
PackageFsOps fake_ops() {
    PackageFsOps o = {};
    o.close = fake_close;
    o.queue_call = fake_queue_call;
    return o;
}
const PackageFsOps kFakeOps = fake_ops();

class gsys_core_stream : public ::testing::Test {
  protected:
    void SetUp() override {
        // Resets the counters left by the previous test. The file system's operations and the
        // callable have to be set up after this line, because it overwrites them too.
        g_fake = {};
        g_fake.fs.ops = &kFakeOps;
        app_callable_clear(&g_fake.queued);
        saved_ = pkg_file_system;
        pkg_file_system = &g_fake.fs;
    }
    void TearDown() override {
        // Releases whatever callback the test queued, before the next SetUp() assigns over it.
        app_callable_destroy(&g_fake.queued);
        pkg_file_system = saved_;
    }
    PackageFileSystem* saved_ = nullptr;
};

TEST_F(gsys_core_stream, the_last_release_acts_on_the_state) {
    // A null stream is accepted and does nothing.
    gsys_stream_release(nullptr);
    // With two references a release just lowers the count. The last one marks a stream for
    // recycling in the none and ready states, does nothing more while it is closing, and closes it
    // when open. State 7 stands for a value outside the named ones and is closed like an open
    // stream.
    struct Case {
        uint32_t refs, state;
        uint32_t refs_after;
        uint8_t recycle;
        int closes;
    } cases[] = {
        {2, kStreamOpen, 1, 0, 0},   {1, kStreamNone, 0, 1, 0},  {1, kStreamReady, 0, 1, 0},
        {1, kStreamClosing, 0, 0, 0}, {1, kStreamOpen, 0, 0, 1}, {1, 7, 0, 0, 1},
    };
    for (const Case& c : cases) {
        g_fake.closes = 0;
        static StreamObject s;
        s = {};
        s.refs = c.refs;
        s.state = c.state;
        gsys_stream_release(&s);
        EXPECT_EQ(s.refs, c.refs_after) << "state " << c.state;
        EXPECT_EQ(s.recycle, c.recycle) << "state " << c.state;
        EXPECT_EQ(g_fake.closes, c.closes) << "state " << c.state;
        // The close runs with the count at 1, though the count is 0 once the release returns: the
        // handle passed to the close counts as a reference while it is in use.
        if (c.closes) {
            EXPECT_EQ(g_fake.refs_at_close, 1u) << "the close holds a live reference";
        }
    }
}

TEST_F(gsys_core_stream, a_wait_on_an_idle_stream_queues_nothing) {
    StreamObject s = {};
    s.refs = 1;
    // If this did queue a call it would never return, since the fake keeps the callback and no
    // other thread is here to run it.
    gsys_stream_wait(&s);
    EXPECT_EQ(g_fake.calls, 0);
}

TEST_F(gsys_core_stream, a_wait_returns_after_the_file_systems_callback) {
    static StreamObject s;
    s = {};
    s.refs = 1;
    s.state = kStreamOpen;
    std::atomic<bool> returned{false};
    // The completion needs a thread of its own, because the test's thread is blocked inside the
    // wait until the callback runs.
    GuestThread completer([&] {
        ASSERT_TRUE(wait_until([&] { return __atomic_load_n(&g_fake.calls, __ATOMIC_ACQUIRE) == 1; }));
        // Five milliseconds give a wait that does not really block time to return and set the
        // flag, which the next check would then catch.
        plat_sleep_ns(5000000);
        EXPECT_FALSE(returned.load()) << "the wait returned before the callback";
        EXPECT_EQ(__atomic_load_n(&s.hold, __ATOMIC_ACQUIRE), 1) << "the waiter counts while it waits";
        uint64_t arg = 0;
        // Running the stored callback is what lets gsys_stream_wait() return on the test's thread.
        app_callable_invoke(&g_fake.queued, &arg);
    });
    gsys_stream_wait(&s);
    returned = true;
    completer.join();
    EXPECT_EQ(__atomic_load_n(&g_fake.calls, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(g_fake.call_mode, kSubmitAfterStream);
    // The waiter's hold is gone again and the reference count is what it was before, so waiting
    // leaves no claim on the stream.
    EXPECT_EQ(s.hold, 0);
    EXPECT_EQ(s.refs, 1u);
}

// ---------------------------------------------------------------------------------------------
// Chunked reads and IMY pictures

std::string le32(uint32_t v) { return std::string((const char*)&v, 4); }
// Takes the bytes in the host's own order, so the result is little-endian on a little-endian host.
std::string le16(uint16_t v) { return std::string((const char*)&v, 2); }

// Chunked data: a word, the chunk size, one offset per entry, the entries.
std::string chunked(const std::vector<std::string>& entries, uint32_t chunk) {
    std::string head = le32(0) + le32(chunk), body;
    // Offsets count from the start of the data, behind the 8-byte head and the table. For two
    // entries the first offset is 8 + 4 * 2 = 16, and the second is 16 plus the size of the first
    // entry.
    uint32_t at = 8 + 4 * (uint32_t)entries.size();
    for (const std::string& e : entries) {
        head += le32(at + (uint32_t)body.size());
        body += e;
    }
    return head + body;
}

std::string imy(uint16_t row_size, uint8_t flags, uint8_t depth, uint16_t rows, const std::string& pixels,
                uint8_t entries = 0, uint8_t blocks = 0) {
    // A 32-byte header: row size at byte 8, flags at 10, depth at 11, rows at 12, entry count at
    // 14, block count at 15, then 16 zero bytes.
    std::string h = "IMY" + std::string(1, '\0') + std::string(4, '\0') + le16(row_size) + (char)flags + (char)depth +
                    le16(rows) + (char)entries + (char)blocks + std::string(16, '\0');
    // The tables between the header and the pixels hold filler, so a decoder that fails to skip
    // them gives visibly wrong pixels.
    return h + std::string(1024 * blocks + 4 * entries, '\x5a') + pixels;
}

// The outcome of one copy: the destination after it (filled with 0xEE first).
struct Copy {
    bool ok;
    std::string dest;
};
// Without a room the destination is exactly as long as the range. The source is copied into
// package memory first, and that copy is freed here after the read, whether or not it succeeded.
Copy copy_range(const std::string& data, uint32_t position, uint32_t length, size_t room = 0) {
    std::string dest(room ? room : length, '\xee');
    void* d = pkg_alloc(data.size(), 32);
    memcpy(d, data.data(), data.size());
    StreamReadRequest r = {dest.data(), d, position, length, nullptr, (uint32_t)data.size()};
    bool ok = gsys_stream_read_copy(&r);
    pkg_free(d);
    return {ok, dest};
}

std::string plain_bytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    // Values 0 to 6 from a fixed seed: every run gets the same bytes.
    for (char& c : s) c = (char)(g() % 7);   // compressible
    return s;
}

TEST(gsys_core_chunks, only_the_touched_chunks_are_decoded) {
    const uint32_t S = 64;
    std::string plain = plain_bytes(4 * S, 3);
    std::vector<std::string> entries;
    // Every chunk is packed by itself, so it can be decoded without those before it.
    for (int k = 0; k < 4; k++) entries.push_back(zrcmp_build::encode(zrcmp_build::kLz, plain.substr(k * S, S)));
    std::string good = chunked(entries, S);
    // Entry 0 alone is spoilt. Because chunked() works out the offsets again, the other three
    // remain reachable and valid.
    entries[0] = "garbage that is no entry";
    std::string bad0 = chunked(entries, S);
    // Chunk k covers bytes 64k to 64k + 63. Range 70+20 ends at 89, inside chunk 1; 182+30 ends at
    // 211 and crosses the border at 192; 63+2 needs the last byte of chunk 0, so with the spoilt
    // entry it must fail, while a read from 64 on succeeds.
    struct Case {
        const std::string* data;
        uint32_t position, length;
        bool ok;
    } cases[] = {
        {&good, 70, 20, true},               // inside chunk 1
        {&good, 3 * S - 10, 30, true},        // the end of chunk 2 and the start of chunk 3
        {&good, 0, 4 * S, true},
        {&bad0, S, 3 * S, true},              // chunk 0 is never decoded
        {&bad0, S - 1, 2, false},
    };
    for (const Case& c : cases) {
        Copy got = copy_range(*c.data, c.position, c.length);
        EXPECT_EQ(got.ok, c.ok) << c.position << "+" << c.length;
        if (c.ok) {
            EXPECT_EQ(got.dest, plain.substr(c.position, c.length)) << c.position << "+" << c.length;
        }
    }
}

TEST(gsys_core_chunks, a_table_that_points_outside_the_data_is_refused) {
    const uint32_t S = 16;
    std::string plain = plain_bytes(2 * S, 5);
    std::string e0 = zrcmp_build::encode(zrcmp_build::kLz, plain.substr(0, S));
    std::string data = chunked({e0, e0}, S);
    // The cut leaves 10 bytes: the head and half of the first offset, so the table itself is
    // incomplete.
    std::string outside = data, negative = data, cut = data.substr(0, 10);
    std::string past = le32((uint32_t)data.size() + 100), below = le32(0x80000000u);
    // Byte 12 is the second entry's offset, after the 8-byte head and the first offset. The reads
    // below start at S, in chunk 1, and so depend on just this offset.
    outside.replace(12, 4, past);
    negative.replace(12, 4, below);
    std::string zero = data, huge = data;
    // Byte 4 holds the chunk size. Zero cannot divide a position into chunks, and one above
    // kGsysChunkMax is over the limit; both are refused although the entries themselves are
    // intact.
    zero.replace(4, 4, le32(0));
    huge.replace(4, 4, le32(kGsysChunkMax + 1));
    for (const std::string* d : {&outside, &negative, &cut, &zero, &huge}) {
        Copy got = copy_range(*d, S, S);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.dest, std::string(S, '\xee')) << "nothing of a refused chunk is copied";
    }
    // A read past the table's last entry.
    EXPECT_FALSE(copy_range(data, 5 * S, 4).ok);
}

TEST(gsys_core_chunks, a_chunk_that_decodes_short_or_too_long_is_refused) {
    const uint32_t S = 32;
    // The entry decodes to 16 bytes where the head promises chunks of 32.
    std::string shorter = chunked({zrcmp_build::encode(zrcmp_build::kLz, std::string(S / 2, 'a'))}, S);
    EXPECT_FALSE(copy_range(shorter, 0, S).ok);
    std::string longer = chunked({zrcmp_build::encode(zrcmp_build::kLz, std::string(kGsysChunkMax + 1, 'a'))}, S);
    EXPECT_FALSE(copy_range(longer, 0, S).ok);
}

TEST(gsys_core_chunks, single_entries_and_bare_containers) {
    std::string rows = plain_bytes(3 * 8, 7);
    std::string pic = imy(8, 1, 5, 3, rows);   // 8-bit, stored: rows x row size
    // With the single-entry mark in place of a chunk size the table has one offset. It is 12, just
    // behind the three words, where the picture starts.
    std::string single = le32(0) + le32(kGsysSingleEntry) + le32(12) + pic;
    Copy got = copy_range(single, 0, (uint32_t)rows.size());
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.dest, rows);
    std::string plain = plain_bytes(500, 9);
    std::string bare = zrcmp_build::encode(zrcmp_build::kZlib, plain);
    // A bare container has no table, so the position counts in its decoded bytes: 100 to 149 of
    // 500.
    got = copy_range(bare, 100, 50);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.dest, plain.substr(100, 50));
    // 480 + 50 is 530, 30 more than the container holds; the read fails as a whole and is not
    // shortened.
    EXPECT_FALSE(copy_range(bare, 480, 50).ok) << "a range past the decoded bytes";
    std::string other = le32(0) + le32(kGsysSingleEntry) + le32(12) + "neither kind";
    EXPECT_FALSE(copy_range(other, 0, 4).ok);
}

// A 16-bit picture of two rows of four units: header row size 8, depth 9 (16 bits per pixel).
std::string imy16(const std::string& controls, const std::string& literals) {
    // Flags 0 selects the packed form: a 16-bit count of control bytes, the controls, then the
    // literal units. Two rows of 8 bytes make the 16 bytes that the tests decode into.
    return imy(8, 0, 9, 2, le16((uint16_t)controls.size()) + controls + literals);
}

std::string units(std::initializer_list<uint16_t> u) {
    std::string s;
    for (uint16_t x : u) s += le16(x);
    return s;
}

TEST(gsys_core_imy, control_bytes) {
    const uint16_t a = 0x1111, b = 0x2222, c = 0x3333, d = 0x4444, e = 0x5555;
    // The low half of a control byte is a count less one. In the first case 00 writes literal a,
    // 10 repeats it once, c3 copies four units from the left and 01 writes literals b and c: 1 + 1
    // + 4 + 2 = 8 units. The high halves d, e and f copy from the row above: straight up, one to
    // the left, one to the right. In the third case, unit 5 is thus taken from unit 0.
    struct Case {
        const char* what;
        std::string controls, literals;
        bool ok;
        std::string want;
    } cases[] = {
        {"literal, repeat, four to the left, two literals", std::string("\x00\x10\xc3\x01", 4), units({a, b, c}), true,
         units({a, a, a, a, a, a, b, c})},
        {"a row, then four up", std::string("\x03\xd3", 2), units({a, b, c, d}), true, units({a, b, c, d, a, b, c, d})},
        {"a row, a literal, three up-left", std::string("\x03\x00\xe2", 3), units({a, b, c, d, e}), true,
         units({a, b, c, d, e, a, b, c})},
        {"a row, three up-right, a literal", std::string("\x03\xf2\x00", 3), units({a, b, c, d, e}), true,
         units({a, b, c, d, b, c, d, e})},
        {"a copy before the picture's start", std::string("\xc0", 1), units({}), false, ""},
        {"a repeat before the first literal", std::string("\x10", 1), units({a}), false, ""},
        {"literals past the data", std::string("\x07", 1), units({a, b}), false, ""},
        {"controls that end early", std::string("\x00", 1), units({a}), false, ""},
    };
    for (const Case& k : cases) {
        std::string pic = imy16(k.controls, k.literals);
        const uint8_t* h = (const uint8_t*)pic.data();
        ASSERT_EQ(gsys_imy_row_size(h), 8u);
        std::string out(16, '\xee');
        bool ok = gsys_imy_decode((uint8_t*)out.data(), out.size(), h, pic.size(), 8, 2);
        EXPECT_EQ(ok, k.ok) << k.what;
        // After a refusal the output is not compared, since a decode may have written some units
        // before it met the bad control.
        if (k.ok) {
            EXPECT_EQ(out, k.want) << k.what;
        }
    }
}

TEST(gsys_core_imy, the_header_must_match) {
    std::string pic = imy16(std::string("\x03\xd3", 2), units({1, 2, 3, 4}));
    const uint8_t* h = (const uint8_t*)pic.data();
    std::string out(16, '\xee');
    // One argument is wrong in each call: row size 6 against the header's 8, one row allowed for a
    // picture of two, 15 bytes of room for 16. The destination keeps its filler, so the header is
    // checked before any pixel is written.
    EXPECT_FALSE(gsys_imy_decode((uint8_t*)out.data(), out.size(), h, pic.size(), 6, 2)) << "another row size";
    EXPECT_FALSE(gsys_imy_decode((uint8_t*)out.data(), out.size(), h, pic.size(), 8, 1)) << "more rows than allowed";
    EXPECT_FALSE(gsys_imy_decode((uint8_t*)out.data(), 15, h, pic.size(), 8, 2)) << "a destination too small";
    EXPECT_EQ(out, std::string(16, '\xee'));
    // The 1,024-byte blocks and 4-byte entries after the header are skipped.
    std::string skip = imy(8, 1, 5, 1, "ABCDEFGH", 3, 2);
    // Two blocks and three entries put 2 * 1,024 + 3 * 4 = 2,060 bytes between the header and the
    // eight pixel bytes.
    EXPECT_TRUE(gsys_imy_decode((uint8_t*)out.data(), out.size(), (const uint8_t*)skip.data(), skip.size(), 8, 1));
    EXPECT_EQ(out.substr(0, 8), "ABCDEFGH");
}

TEST(gsys_core_imy, row_sizes_by_depth) {
    // The embedded bit counts make every depth's row size the stored one for aligned rows.
    for (int depth = 1; depth <= 32; depth++) {
        std::string pic = imy(24, 1, (uint8_t)depth, 1, std::string(24, 'x'));
        EXPECT_EQ(gsys_imy_row_size((const uint8_t*)pic.data()), 24u) << depth;
    }
    // Depth 0 has no pixel size, so the row size comes back as 0 although the header stores 24.
    std::string none = imy(24, 1, 0, 1, std::string(24, 'x'));
    EXPECT_EQ(gsys_imy_row_size((const uint8_t*)none.data()), 0u);
}

TEST(gsys_core_chunks, completion_removes_every_listing_and_drops_the_reference) {
    std::string plain = plain_bytes(40, 11);
    std::string data = zrcmp_build::encode(zrcmp_build::kLz, plain);
    // The second round fails to decode, yet the listings and the stream's reference must be
    // cleaned up just as after a success.
    for (bool good : {true, false}) {
        static StreamObject s;
        s = {};
        s.refs = 2;
        s.state = kStreamOpen;
        std::string dest(40, '\0');
        // The request and its data come from the engine's allocators, and the test neither reads
        // nor frees them after the completion.
        StreamReadRequest* r = (StreamReadRequest*)plt_operator_new(sizeof(StreamReadRequest));
        void* d = pkg_alloc(data.size(), 32);
        memcpy(d, data.data(), data.size());
        // Wiping the first 8 bytes destroys the container's head, so the decode fails and the
        // stream's result becomes kPkgReadFailed.
        if (!good) memset(d, 0, 8);
        *r = {dest.data(), d, 0, 40, &s, (uint32_t)data.size()};
        StreamReadRequest other = {};
        // The request is listed twice with another between, so removing just the first match would
        // leave a count of 3. Afterwards the two other entries have moved up to places 0 and 1.
        StreamReadRequest* items[4] = {r, &other, r, &other};
        s.decodes = {4, 4, items, 1};
        gsys_stream_read_complete(r);
        EXPECT_EQ(s.decodes.count, 2u);
        EXPECT_EQ(items[0], &other);
        EXPECT_EQ(items[1], &other);
        EXPECT_EQ(s.refs, 1u);
        EXPECT_EQ(s.result, good ? 0 : kPkgReadFailed);
        if (good) {
            EXPECT_EQ(dest, plain);
        }
    }
    // A null request is accepted, with no stream to update.
    gsys_stream_read_complete(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Engine string

TEST(gsys_core_string, formats_into_an_owned_copy) {
    // Ownership 0 marks a borrowed text. This one is a string literal, so freeing it when the new
    // text replaces it would be an error.
    OwnedString s = {(char*)"borrowed", 8, 0};
    EXPECT_STREQ(gsys_string_printf(&s, "%s-%03d", "slot", 7), "slot-007");
    EXPECT_EQ(s.length, 8u);
    EXPECT_EQ(s.owned, 1);
    EXPECT_TRUE(engine_test::in_heaps(s.text));
    const char* first = s.text;
    gsys_string_printf(&s, "%d", 12345);
    EXPECT_STREQ(s.text, "12345");
    EXPECT_EQ(s.length, 5u);
    (void)first;
    // A null format is not passed on to the formatter; it yields an empty text that still has to
    // be freed.
    gsys_string_printf(&s, nullptr);
    EXPECT_STREQ(s.text, "");
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.owned, 1) << "a null format leaves an owned empty text";
    static const char shared[] = "for the whole run";
    // Ownership 2 marks a text that is shared for the whole run. It is replaced without being
    // freed, and the handle becomes 1 because the new text is its own.
    OwnedString t = {(char*)shared, sizeof shared - 1, 2};
    gsys_string_printf(&t, "%c", 'x');
    EXPECT_STREQ(shared, "for the whole run") << "a shared text is not freed";
    EXPECT_STREQ(t.text, "x");
    EXPECT_EQ(t.owned, 1);
    std::string longer(5000, 'q');
    gsys_string_printf(&t, "%s", longer.c_str());
    // The text is cut to leave one byte of the limit for the terminator, and the length describes
    // the cut text, not the 5,000 characters asked for.
    EXPECT_EQ(t.length, kGsysStringFormatMax - 1);
    EXPECT_EQ(std::string(t.text), longer.substr(0, kGsysStringFormatMax - 1));
    // By now both strings own heap copies, whatever they started with.
    owned_string_free(&s);
    owned_string_free(&t);
}

// ---------------------------------------------------------------------------------------------
// Command worker

struct Worker {
    // First member, because of() casts the worker pointer back to the whole record.
    GsysCommandWorker w;
    // Atomic, since the worker's thread counts while the test's thread polls.
    std::atomic<int> runs{0}, steps{0}, terminated{0};
    int run_until = 0;
    // 99 shows that on_terminate has not run; the tests expect 0 or 1 there.
    uint64_t left_at_terminate = 99;
};

Worker* of(GsysCommandWorker* w) { return (Worker*)w; }
// True means the command is complete. With run_until 3, calls one and two return false and the
// third returns true; with the default 0 the first call already completes.
bool counted_run(GsysCommandWorker* w, int32_t, uint32_t) { return ++of(w)->runs >= of(w)->run_until; }
bool counted_step(GsysCommandWorker* w, int32_t code, uint32_t arg) {
    of(w)->steps++;
    // Counts, then hands over to the stock step, so the engine's own rule for when a command is
    // done stays under test.
    return gsys_command_worker_ops.step_command(w, code, arg);
}
void noted_terminate(GsysCommandWorker* w) {
    of(w)->terminated++;
    // Notes how many commands are still queued as the worker ends, which shows whether a quit was
    // left over.
    of(w)->left_at_terminate = (uint64_t)(w->commands.end - w->commands.begin);
}
GsysCommandWorkerOps worker_ops() {
    // Starts from the stock table, so operations that are not replaced keep the engine's
    // behaviour.
    GsysCommandWorkerOps o = gsys_command_worker_ops;
    o.run_command = counted_run;
    o.step_command = counted_step;
    o.on_terminate = noted_terminate;
    return o;
}
const GsysCommandWorkerOps kWorkerOps = worker_ops();

// Queues a command as a poster would: under the mutex, one semaphore count.
void post(GsysCommandWorker* w, uint64_t c) {
    plt_mutex_lock(w->mutex);
    uint64_t n = (uint64_t)(w->commands.end - w->commands.begin);
    // The queue is moved to a block one entry larger and the old block is deleted. It uses the
    // plt_ allocator at both ends, since the worker later frees this storage itself.
    uint64_t* b = (uint64_t*)plt_operator_new((n + 1) * 8);
    if (n) memcpy(b, w->commands.begin, n * 8);
    b[n] = c;
    plt_operator_delete(w->commands.begin);
    w->commands = {b, b + n + 1, b + n + 1};
    plt_mutex_unlock(w->mutex);
    // Released after the unlock, so the woken worker finds the command queued and the mutex free.
    // One count per command keeps the two in step.
    plt_semaphore_release(w->semaphore);
}

TEST(gsys_core_command, runs_commands_and_quits_on_destruction) {
    Worker k;
    gsys_command_worker_construct(&k.w, 8);
    // The table has to be in place before the start, because the thread calls through it as soon
    // as it runs.
    k.w.ops = &kWorkerOps;
    k.run_until = 3;
    EXPECT_FALSE(gsys_command_worker_is_running(&k.w));
    gsys_command_worker_start(&k.w);
    ASSERT_TRUE(wait_until([&] { return gsys_command_worker_is_running(&k.w); }));
    // A command word holds its argument in the upper 32 bits and its code in the lower ones, here
    // 5. With the step argument the command is stepped again until counted_run() returns true, on
    // the third call.
    post(&k.w, (uint64_t)kCommandStepArg << 32 | 5);
    ASSERT_TRUE(wait_until([&] { return k.runs.load() == 3; }));
    EXPECT_EQ(k.steps.load(), 3) << "an argument of 100 steps until the command completes";
    // Argument 7 takes one step, which raises steps to 4, and never calls run_command, so runs
    // stays at 3.
    post(&k.w, (uint64_t)7 << 32 | 5);
    ASSERT_TRUE(wait_until([&] { return k.steps.load() == 4; }));
    EXPECT_EQ(k.runs.load(), 3) << "another argument completes after one step";
    gsys_command_worker_destroy(&k.w);
    EXPECT_EQ(k.terminated.load(), 1);
    // The destructor's own quit was taken off the queue before the thread ended.
    EXPECT_EQ(k.left_at_terminate, 0u);
    EXPECT_EQ(k.w.thread, nullptr);
    EXPECT_EQ(k.w.mutex, nullptr);
    EXPECT_EQ(k.w.semaphore, nullptr);
}

// Reads the length under the mutex, because the worker may take a command at the same moment.
size_t queued(GsysCommandWorker* w) {
    plt_mutex_lock(w->mutex);
    size_t n = (size_t)(w->commands.end - w->commands.begin);
    plt_mutex_unlock(w->mutex);
    return n;
}

TEST(gsys_core_command, a_queued_quit_is_not_posted_twice) {
    Worker k;
    gsys_command_worker_construct(&k.w, 8);
    k.w.ops = &kWorkerOps;
    gsys_command_worker_start(&k.w);
    ASSERT_TRUE(wait_until([&] { return gsys_command_worker_is_running(&k.w); }));
    // The thread takes the first quit and ends; the second stays queued for the destructor to find.
    post(&k.w, kCommandQuit);
    post(&k.w, kCommandQuit);
    // One command left means the thread has taken the first quit. Destroying earlier could find
    // both still queued and would not show this case.
    ASSERT_TRUE(wait_until([&] { return queued(&k.w) == 1; }));
    gsys_command_worker_destroy(&k.w);
    EXPECT_EQ(k.terminated.load(), 1);
    EXPECT_EQ(k.left_at_terminate, 1u) << "a quit posted by the destructor would make two";
}

TEST(gsys_core_command, a_worker_never_started_frees_only_its_queue) {
    Worker k;
    gsys_command_worker_construct(&k.w, 8);
    k.w.ops = &kWorkerOps;
    // Without a thread there is nobody to quit, so on_terminate must not be called.
    gsys_command_worker_destroy(&k.w);
    EXPECT_EQ(k.terminated.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Request runner

TEST(gsys_core_request, busy_until_polled_after_the_request_ends) {
    // Allocated with the engine's operator new because the runner is handed to its own destroy
    // operation at the end, not deleted by the test.
    GsysRequestRunner* r = (GsysRequestRunner*)plt_operator_new(sizeof(GsysRequestRunner));
    gsys_request_runner_construct(r);
    gsys_request_poll(r);
    EXPECT_FALSE(gsys_request_busy(r)) << "a poll without a thread changes nothing";
    // The same runner serves request A and then request B, so the second round also shows that it
    // can be started again after a poll.
    for (bool b : {false, true}) {
        // While this is set, the recorder's answer loops inside the request's thread, which holds
        // the request in its running state long enough to be checked.
        std::atomic<bool> hold{true};
        Recorder rec;
        rec.answer = [&](const std::string& call, const std::string&) {
            if (call == (b ? "plt_request_b_run" : "plt_request_a_run"))
                while (hold) plat_sleep_ns(100000);
            return 0u;
        };
        b ? gsys_request_start_b(r) : gsys_request_start_a(r);
        EXPECT_EQ(r->state, b ? kRequestBRunning : kRequestARunning);
        EXPECT_TRUE(gsys_request_busy(r));
        EXPECT_TRUE(gsys_request_active(r));
        r->ops->poll_request(r);
        EXPECT_NE(r->thread, nullptr) << "a poll while the request runs changes nothing";
        hold = false;
        // Active ends with the request, but busy lasts until a poll takes the thread away. A
        // caller that never polls would see the runner busy for good.
        ASSERT_TRUE(wait_until([&] { return !gsys_request_active(r); }));
        EXPECT_TRUE(gsys_request_busy(r)) << "the thread is held until the next poll";
        r->ops->poll_request(r);
        EXPECT_FALSE(gsys_request_busy(r));
        EXPECT_EQ(rec.count(b ? "plt_request_b_run" : "plt_request_a_run"), 1);
    }
    r->ops->destroy(r);
}

// ---------------------------------------------------------------------------------------------
// Text entry

struct Seen {
    int entered = 0, cancelled = 0;
    std::string text;
};
// Holds just a pointer to the Seen record, so that record must outlive the callables stored in the
// settings.
struct SeenCall {
    const AppCallableOps* ops;
    Seen* seen;
};
uint64_t on_entered(SeenCall* o, void* arg) {
    o->seen->entered++;
    // The argument points to a pointer to the text. The text is copied, so it can be compared
    // after the service has changed its own buffer.
    o->seen->text = *(const char* const*)arg;
    return 0;
}
uint64_t on_cancelled(SeenCall* o, void*) {
    o->seen->cancelled++;
    return 0;
}

// One static record is reused, so a second call invalidates the settings of the first. Each caller
// destroys both callables when done, because the next call clears the record without releasing
// them.
TextEntrySettings* settings(Seen* seen) {
    static TextEntrySettings t;
    t = {};
    t.value = 16;
    app_callable_clear(&t.on_entered);
    app_callable_clear(&t.on_cancelled);
    AppCallableKind<SeenCall, on_entered>::store(&t.on_entered, {nullptr, seen});
    AppCallableKind<SeenCall, on_cancelled>::store(&t.on_cancelled, {nullptr, seen});
    return &t;
}

class gsys_core_text_entry : public ::testing::Test {
  protected:
    // The answer lives in the process's environment and would otherwise carry over into the next
    // test.
    void TearDown() override { unsetenv("QUIL_SWKBD_ANSWER"); }
};

TEST_F(gsys_core_text_entry, the_keyboard_answer_reaches_the_service) {
    GsysTextEntryService s;
    gsys_text_entry_construct(&s);
    Seen seen;
    TextEntrySettings* t = settings(&seen);
    // The variable stands in for the dialog: its value is the text entered, and "<cancel>" counts
    // as a cancel.
    setenv("QUIL_SWKBD_ANSWER", "Quil 7", 1);
    Recorder r;
    gsys_text_entry_run(&s, t);
    EXPECT_EQ(s.result_state, kTextEntryEntered);
    EXPECT_STREQ(gsys_text_entry_text(&s), "Quil 7");
    EXPECT_EQ(seen.entered, 1);
    EXPECT_EQ(seen.text, "Quil 7");
    EXPECT_EQ(r.count("plt_text_entry_set_first_text") + r.count("plt_text_entry_set_second_text"), 0)
        << "empty texts are not handed over";

    setenv("QUIL_SWKBD_ANSWER", "<cancel>", 1);
    strcpy(t->first_text, "start");
    strcpy(t->second_text, "guide");
    r.clear();
    gsys_text_entry_run(&s, t);
    EXPECT_EQ(s.result_state, kTextEntryCancelled);
    EXPECT_EQ(seen.cancelled, 1);
    EXPECT_STREQ(gsys_text_entry_text(&s), "Quil 7") << "a cancel keeps the previous text";
    // The second text is handed over before the first, and the dialog is shown last, when both are
    // set.
    EXPECT_EQ(r.calls(), (std::vector<Call>{{"plt_text_entry_set_second_text", "guide"},
                                            {"plt_text_entry_set_first_text", "start"},
                                            {"plt_text_entry_show", ""}}));
    EXPECT_STREQ(gsys_text_entry_empty_text(&s), "");
    gsys_service_request_set(&s);
    EXPECT_EQ(s.request, 1);
    app_callable_destroy(&t->on_entered);
    app_callable_destroy(&t->on_cancelled);
    s.ops->dtor(&s);
}

TEST_F(gsys_core_text_entry, a_long_answer_is_cut_to_the_field) {
    GsysTextEntryService s;
    gsys_text_entry_construct(&s);
    Seen seen;
    TextEntrySettings* t = settings(&seen);
    t->value = 500;
    std::string longer;   // 500 three-byte characters: within the dialog's limit, longer than the field
    // Each character takes three bytes, 1,500 in all. The field keeps 343 of them, 343 * 3 = 1,029
    // bytes, so the cut falls between characters and never inside one.
    for (int i = 0; i < 500; i++) longer += "\xe5\xad\x97";
    setenv("QUIL_SWKBD_ANSWER", longer.c_str(), 1);
    gsys_text_entry_run(&s, t);
    EXPECT_EQ(strlen(s.text), 343u * 3) << "cut at the last whole character that fits";
    EXPECT_EQ(std::string(s.text), longer.substr(0, 343 * 3));
    app_callable_destroy(&t->on_entered);
    app_callable_destroy(&t->on_cancelled);
}

TEST_F(gsys_core_text_entry, a_kind_above_4_stops) {
    GsysTextEntryService s;
    gsys_text_entry_construct(&s);
    EXPECT_FATAL(
        {
            TextEntrySettings t = {};
            t.kind = 5;
            gsys_text_entry_run(&s, &t);
        },
        "text-entry kind 5 is not 0 to 4");
}

// ---------------------------------------------------------------------------------------------
// Service singletons

TEST(gsys_core_services, the_user_by_selection_mode) {
    uint64_t local[2];
    account_uid(local);
    // Mode 0 takes the local user without asking. Mode 1 shows the selector, where answer 0 lets
    // the call reach the runtime. Mode 2 leaves the user empty. A selector that stays busy is
    // tried kUserSelectorAttempts times and then also leaves no user.
    struct Case {
        uint32_t mode;
        uint32_t selector_answer;
        bool user;
        int selector_calls;
    } cases[] = {
        {0, 0, true, 0},
        {1, 0, true, 1},
        {2, 0, false, 0},
        {1, kUserSelectorBusy, false, kUserSelectorAttempts},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.answer = [&](const std::string& call, const std::string&) {
            return call == "plt_user_show_selector" ? c.selector_answer : 0u;
        };
        // The 16 and 32 differ, so a mix-up of the worker's capacity with the save job's slot
        // capacity would show.
        GsysServicesConfig cfg = {c.mode, 16, 32};
        gsys_services_create(&cfg);
        // Taken after the create call, since each round makes the services again.
        const GsysUserAccount& a = *gsys_user_account;
        EXPECT_EQ(r.count("plt_user_show_selector"), c.selector_calls) << "mode " << c.mode;
        if (c.user) {
            EXPECT_EQ(a.id.lo, local[0]) << "mode " << c.mode;
            EXPECT_EQ(a.id.hi, local[1]) << "mode " << c.mode;
            EXPECT_STREQ(a.nickname, "Local");
        } else {
            // Joined by a bitwise or, so a nonzero bit in either half of the id fails the check.
            EXPECT_EQ(a.id.lo | a.id.hi, 0u) << "mode " << c.mode;
            EXPECT_STREQ(a.nickname, "");
        }
        EXPECT_EQ(gsys_command_worker->capacity, 16u);
        EXPECT_EQ(gsys_save_job->slot_capacity, 32u);
    }
}

TEST(gsys_core_services, defaults_and_the_frame) {
    // Without a configuration both capacities fall back to the same default.
    gsys_services_create(nullptr);
    EXPECT_EQ(gsys_command_worker->capacity, kGsysDefaultCapacity);
    EXPECT_EQ(gsys_save_job->slot_capacity, kGsysDefaultCapacity);
    EXPECT_EQ(gsys_save_job->state, kSaveIdle);
    EXPECT_EQ(*gsys_service_word_a, 0u);
    EXPECT_NE(gsys_service_word_b, nullptr);
    EXPECT_EQ(gsys_text_entry->result_state, kTextEntryNone);
    EXPECT_EQ(gsys_request_runner->state, kRequestIdle);
    gsys_services_frame();
}

// ---------------------------------------------------------------------------------------------
// Start-up step

TEST(gsys_core_setup, starts_the_worker_and_waits_for_it) {
    gsys_services_create(nullptr);
    // The state is global and may have been moved on before, so it is set back by hand. The
    // services are made first, which gives the steps a worker without a thread.
    setup_state = kSetupStart;
    EXPECT_FALSE(gutil_sys_setup_done());
    gutil_sys_setup_step(0);
    EXPECT_EQ(setup_state, kSetupStartWorker);
    EXPECT_EQ(gutil_command_worker()->thread, nullptr) << "the first step starts nothing";
    gutil_sys_setup_step(0);
    EXPECT_EQ(setup_state, kSetupWaitWorker);
    // This step starts the thread but does not wait for it; the state moves on to waiting.
    EXPECT_NE(gutil_command_worker()->thread, nullptr);
    // The step never blocks, so it is repeated until it finds the worker running.
    ASSERT_TRUE(wait_until([] {
        gutil_sys_setup_step(0);
        return gutil_sys_setup_done();
    }));
    // A step after the end is harmless: the state stays done.
    gutil_sys_setup_step(0);
    EXPECT_EQ(setup_state, kSetupDone);
    EXPECT_EQ(gutil_sys_object(), gsys_save_job);
    SaveRequest req;
    // Filled with a visible letter to show how far the clear reaches: the 256-byte text becomes
    // empty, while the 64-byte one keeps its content.
    memset(&req, 'x', sizeof req);
    gutil_clear_counter(&req);
    EXPECT_EQ(req.caller_text_256a[0], 0);
    EXPECT_EQ(req.caller_text_64[0], 'x');
    // Ends the thread this test started, so that it does not outlive the test.
    gsys_command_worker_destroy(gutil_command_worker());
}

// ---------------------------------------------------------------------------------------------
// Handle operations

TEST(gsys_core_handles, streams_count_through_their_object) {
    static StreamObject s, t;
    s = {};
    t = {};
    StreamHandle empty, h, g;
    handle_stream_init_null(&empty);
    gutil_stream_handle_copy(&h, &empty);
    EXPECT_EQ(h.obj, nullptr);
    // Takes one reference for the handle, from 0 to 1.
    gutil_stream_handle_copy_init(&h, &s, 1, 0);
    EXPECT_EQ(s.refs, 1u);
    gutil_stream_handle_set(&h, &s);
    EXPECT_EQ(s.refs, 1u) << "a reset to the held object adds one and drops one";
    gutil_stream_handle_assign(&h, &h);
    EXPECT_EQ(s.refs, 1u) << "assigning a handle to itself keeps the object";
    gutil_stream_handle_copy(&g, &h);
    EXPECT_EQ(s.refs, 2u);
    // A swap exchanges the pointers and leaves the counts alone: s still has two references, now
    // held by h and by the handle named empty.
    gutil_handle_swap(&g, &empty);
    EXPECT_EQ(g.obj, nullptr);
    EXPECT_EQ(gutil_stream_handle_get(&empty), &s);
    // Drops one reference to s, from 2 to 1, and takes the first one to t.
    gutil_stream_handle_set(&empty, &t);
    EXPECT_EQ(s.refs, 1u);
    EXPECT_EQ(t.refs, 1u);
    gutil_stream_handle_set(&h, nullptr);
    EXPECT_EQ(s.refs, 0u);
    EXPECT_EQ(s.recycle, 1) << "the last reference of an idle stream marks it for its pool";
    handle_stream_release(&empty);
    EXPECT_EQ(t.recycle, 1);
}

TEST(gsys_core_handles, sound_handles_count_through_their_owners) {
    // Plain bytes stand in for the sound objects: the handles touch just a counter, at byte 32 of
    // the player and at byte 0 of the data, which the test reads back with memcpy.
    alignas(8) uint8_t player[64] = {}, data[16] = {};
    SysHandleA a, a2;
    gutil_handle_a_from_ptr(&a, (SoundPlayer*)player, 1, 1);
    int32_t n;
    memcpy(&n, player + 32, 4);
    EXPECT_EQ(n, 2) << "add and add again";
    gutil_handle_a_copy(&a2, &a);
    // The copy raised the count from 2 to 3. A reset to the same player adds one and drops one, so
    // it stays 3.
    gutil_handle_a_reset(&a2, (SoundPlayer*)player);
    memcpy(&n, player + 32, 4);
    EXPECT_EQ(n, 3);
    gutil_handle_a_assign(&a2, &a);
    memcpy(&n, player + 32, 4);
    EXPECT_EQ(n, 3);
    SysHandleB b, b2;
    gutil_handle_b_from_ptr(&b, (SoundData*)data, 1, 0);
    gutil_handle_b_copy(&b2, &b);
    memcpy(&n, data, 4);
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(gutil_handle_b_differs(&b, &b2));
    // Overwrites b2 without dropping the reference it held, so the count stays 2. The assignment
    // then raises it to 3 and the reset of b lowers it to 2, the value checked at the end.
    gutil_handle_b_from_ptr(&b2, nullptr, 1, 1);
    EXPECT_TRUE(gutil_handle_b_differs(&b, &b2));
    gutil_handle_b_assign(&b2, &b);
    gutil_handle_b_reset(&b, nullptr);
    memcpy(&n, data, 4);
    EXPECT_EQ(n, 2);
}

TEST(gsys_core_handles, archive_handles) {
    // Allocated with the engine's operator new because the last release frees the archive.
    MemoryArchive* a = (MemoryArchive*)plt_operator_new(sizeof(MemoryArchive));
    *a = {};
    a->built = 1;
    FileHandle h = {a}, empty = {nullptr};
    // The handle h was built from the bare pointer and counted nothing, so its reference is added
    // by hand. The copy then makes two.
    pkg_file_add_ref(a);
    FileHandle c = gutil_file_handle_copy(&h);
    EXPECT_EQ(a->refs, 2u);
    FileHandle d;
    gutil_file_handle_copy_init(&d, &empty);
    EXPECT_EQ(d.obj, nullptr);
    // An empty handle has nothing to count and is left alone.
    gutil_file_handle_addref(&d);
    gutil_file_handle_addref(&c);
    EXPECT_EQ(a->refs, 3u);
    EXPECT_EQ(gutil_file_handle_get(&c), a);
    // Two releases through c, one for its copy and one for the extra reference, take the count
    // from 3 to 1. The pointer left in c is still valid here just because h holds the last
    // reference.
    gutil_file_handle_release(&c);
    gutil_file_handle_release(&c);
    EXPECT_EQ(c.obj, a) << "a release leaves the pointer";
    EXPECT_EQ(a->refs, 1u);
    gutil_file_handle_release(&empty);
    gutil_file_handle_release(&h);   // the last: the archive is freed
}

}  // namespace
