// The file layer: package look-ups in both index kinds, bad images, three reads per image, the
// request worker's order and results, stream reads and loads, opening and recycling, the blob
// cache, memory archives, loaders and their read slots, the loader system, the thread-cached
// record pool, random numbers and name tables, and the programs' file calls.
#include "tests/game/packages/pkg_fixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

#include "game/app/app.h"
#include "game/app/program_files.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/app_thread.h"
#include "game/foundation/spin_lock.h"
#include "game/foundation/node_pool.h"
#include "game/program0/program0.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_loader.h"
#include "game/packages/rand_names.h"
#include "game/util/file_calls.h"
#include "game/util/handle_ops.h"
#include "game/util/resource.h"

using namespace pkg_test;
using engine_test::wait_until;
using gsys_test::Recorder;

namespace {

// googletest takes ownership of the environment and deletes it, so nothing here frees it. The
// constructor runs during static initialisation and already calls files(), which needs the
// fixture's inline strings; they are defined earlier in this translation unit and so are ready by
// then.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new PkgEnv);

// Holds the file reads of the given byte counts until released, counting those that arrived.
// It waits with the platform's sleep, so a held worker gives its core away.
struct Gate {
    // Byte counts as decimal text, the form in which the recorder reports the length of a
    // plt_fs_read_file call. A test tags a read by giving it a length no other read has, and the
    // gate then recognises it by that length alone.
    std::set<std::string> sizes;
    std::atomic<bool> open{false};
    std::atomic<int> entered{0};
    Recorder rec;
    explicit Gate(std::set<std::string> s) : sizes(std::move(s)) {
        // The callback captures this, so the gate has to stay at one address while reads can still
        // arrive. rec is the last member and is therefore destroyed before the set and the atomics
        // its callback uses.
        rec.answer = [this](const std::string& call, const std::string& detail) {
            if (call != "plt_fs_read_file" || !sizes.count(detail)) return 0u;
            // Counted before the hold, so entered says how many reads have reached the platform,
            // whether or not they got through. Tests rely on this to see how many reads run at the
            // same time.
            entered++;
            while (!open) plt_sleep_thread(200000);
            return 0u;
        };
    }
    // One way: nothing closes the gate again, so reads that arrive after the release are still
    // counted but no longer held.
    void release() { open = true; }
};

std::string size_of(const std::string& s) { return std::to_string(s.size()); }

// ---------------------------------------------------------------------------------------------
// Images

TEST(pkg_images, the_documented_name_hash) {
    // The literal pins both the game's hash and the builder's. Comparing only the two with each
    // other would let a common change pass, and images built earlier would then no longer be
    // found.
    EXPECT_EQ(pkg_name_hash("abc", 3), 0xECDD733528EAC236ull);
    EXPECT_EQ(pb::name_hash("abc"), 0xECDD733528EAC236ull);
    EXPECT_EQ(pkg_name_hash("data/file.bin", 13), pb::name_hash("data/file.bin"));
}

// The top byte of an entry id is the index of its image in mount order: kd is 0, jx is 1 and cache
// is 2, as the fixture mounts them. Moving an image in the fixture changes the expected numbers
// here.
TEST(pkg_images, look_ups_in_both_index_kinds) {
    struct Case {
        const char* path;
        uint32_t kind;
        uint32_t image;   // 0xff: not found
        std::string content;
    } cases[] = {
        {"data/file.bin", 1, 0, kFile},
        {"Data/File.BIN", 1, 0, kFile},                 // A..Z lower-cased
        {"data/file.bin", kPkgKindDefault, 0, kFile},    // the default kind is the archive kind
        {"data/file.bin", kPkgKindAsGiven, 0xff, ""},     // another kind is not looked up
        {kLongName.c_str(), 1, 0, "long"},               // the first 39 characters decide
        {"caf\xc3\x89.txt", 1, 0, "accent"},
        {"CAF\xc3\xa9.txt", 1, 0xff, ""},                 // letters outside A..Z keep their case
        {"abc", 1, 1, "jx abc"},
        {"ABC", 1, 1, "jx abc"},
        {"dup", 1, 1, "second"},                          // equal hash and name: the higher index
        {"shared.txt", 1, 0, "from kd"},                  // the earlier image answers
        {"missing", 1, 0xff, ""},
    };
    for (const Case& c : cases) {
        uint32_t id = pkg_archive_lookup(fs(), c.path, c.kind);
        if (c.image == 0xff) {
            EXPECT_EQ(id, kPkgNotFound) << c.path;
            continue;
        }
        ASSERT_NE(id, kPkgNotFound) << c.path;
        EXPECT_EQ(id >> 24, c.image) << c.path;
        // Holds for these rows because none of them names a compressed entry; for those the path
        // size is the stored one, as the last check of this test shows.
        EXPECT_EQ(pkg_path_file_size(fs(), c.path, c.kind), c.content.size()) << c.path;
        StreamHandle h = open_stream(c.path, c.kind);
        ASSERT_NE(h.obj, nullptr) << c.path;
        EXPECT_EQ(read(h, 0, (uint32_t)c.content.size()), c.content) << c.path;
        handle_stream_release(&h);
    }
    // Switching an image off keeps its place in the list, so jx still answers as index 1 and not
    // as 0. The flag is set back below because the other tests share these mounts and read from
    // kd.
    pkg_set_archive_flag(fs(), "pkg/kd.pkg", 0);
    EXPECT_EQ(pkg_archive_lookup(fs(), "shared.txt", 1) >> 24, 1u) << "with the first image off the second answers";
    // A path that was never mounted: the call has to leave the flags of the real images alone.
    pkg_set_archive_flag(fs(), "pkg/none.pkg", 0);
    pkg_set_archive_flag(fs(), "pkg/kd.pkg", 1);
    EXPECT_EQ(pkg_archive_lookup(fs(), "shared.txt", 1) >> 24, 0u);
    EXPECT_EQ(pkg_path_file_size(fs(), "loose/plain.txt", 1), kLoose.size()) << "a path in no image is opened";
    EXPECT_EQ(pkg_path_file_size(fs(), "loose/none.txt", 1), 0u);
    EXPECT_EQ(pkg_path_file_size(fs(), "data/packed.bin", 1), zb::encode(zb::kZlib, kPacked).size())
        << "a compressed entry reports its stored size";
}

TEST(pkg_images, bad_images_mount_without_entries) {
    uint64_t before = fs()->archives.count;
    for (const char* p : {"pkg/bad0.pkg", "pkg/bad1.pkg", "pkg/bad2.pkg", "pkg/bad3.pkg", "pkg/other.pkg"}) {
        EXPECT_EQ(pkg_open_image(fs(), p), 1) << p;
        // The new image is looked at as the last item, since mounting appends. A null table is
        // what marks an image that is mounted but has nothing to look up.
        EXPECT_EQ(fs()->archives.items[fs()->archives.count - 1].table, nullptr) << p;
    }
    // bad_image packs a.bin and b.bin into the first three images and damages one field in each,
    // so a single bad field costs the image all its entries and not just the damaged one.
    EXPECT_EQ(pkg_archive_lookup(fs(), "b.bin", 1), kPkgNotFound);
    EXPECT_EQ(pkg_open_image(fs(), "pkg/none.pkg"), 0) << "an image that never opens is not mounted";
    EXPECT_EQ(fs()->archives.count, before + 5);
    // The five images stay in the shared list. Disabling them keeps them out of the look-ups of
    // later tests, and starting at the old count leaves the real images enabled.
    for (uint64_t i = before; i < fs()->archives.count; i++) fs()->archives.items[i].enabled = 0;
}

// The file system has four workers, so a count that stops at three shows a limit of the image and
// not of the threads. Each read has a stream of its own, because reads of one stream run one after
// another anyway and would hide the limit.
TEST(pkg_images, three_reads_of_one_image_at_once) {
    std::set<std::string> sizes;
    for (int i = 0; i < 4; i++) sizes.insert(size_of(slot_file(i)));
    Gate gate(sizes);
    StreamHandle h[4];
    std::string out[4];
    for (int i = 0; i < 4; i++) {
        std::string name = "slot/" + std::to_string(i);
        h[i] = open_stream(name.c_str());
        out[i].resize(slot_file(i).size());
        // Append mode returns before the bytes are there, so the strings in out must keep their
        // storage until the waits below are done; they are resized first and not touched in
        // between.
        pkg_read(h[i].obj, out[i].data(), 0, (uint32_t)out[i].size(), kSubmitAppend, nullptr, 0, 0);
    }
    ASSERT_TRUE(wait_until([&] { return gate.entered == 3; }));
    // Reaching three proves only that three got in. The 30 ms pause gives a fourth read time to
    // show up before the count is checked again.
    plat_sleep_ns(30000000);
    EXPECT_EQ(gate.entered.load(), 3) << "the fourth read waits for a read slot";
    gate.release();
    for (int i = 0; i < 4; i++) {
        gsys_stream_wait(h[i].obj);
        EXPECT_EQ(out[i], slot_file(i));
        handle_stream_release(&h[i]);
    }
    EXPECT_EQ(gate.entered.load(), 4);
}

// ---------------------------------------------------------------------------------------------
// The request worker

struct Order {
    // Completions run on worker threads, so the list is filled under a lock. The tests read it
    // without the lock, but only after a waiting call has returned.
    std::mutex m;
    std::vector<int> seen;
};
struct OrderCall {
    const AppCallableOps* ops;
    Order* order;
};
// arg points at the 64-bit tag that was given when the request was queued, not at the request. The
// tags are small numbers, so the cast to int loses nothing.
uint64_t note_order(OrderCall* o, void* arg) {
    std::lock_guard<std::mutex> g(o->order->m);
    o->order->seen.push_back((int)*(uint64_t*)arg);
    return 0;
}
// The callable holds only a pointer to the Order, which therefore has to outlive every request
// queued with it. It is cleared before the store, and each caller ends it with
// app_callable_destroy.
AppCallable noting(Order* o) {
    AppCallable c;
    app_callable_clear(&c);
    AppCallableKind<OrderCall, note_order>::store(&c, {nullptr, o});
    return c;
}

TEST(pkg_worker, reads_of_one_stream_and_use_run_one_after_another) {
    // The three lengths are the sizes of x, y and z below. They differ only so that the gate can
    // tell these reads from others; changing a buffer means changing its number here.
    Gate gate({"11", "12", "13"});
    StreamHandle a = open_stream("data/file.bin"), b = open_stream("slot/5");
    char x[11], y[12], z[13];
    fs()->ops->queue_read(fs(), &a, 0, sizeof x, x, kSubmitAppend, nullptr, 0, 1);
    fs()->ops->queue_read(fs(), &a, 0, sizeof y, y, kSubmitAppend, nullptr, 0, 1);
    fs()->ops->queue_read(fs(), &b, 0, sizeof z, z, kSubmitAppend, nullptr, 0, 1);
    ASSERT_TRUE(wait_until([&] { return gate.entered == 2; }));
    plat_sleep_ns(30000000);
    EXPECT_EQ(gate.entered.load(), 2) << "the second read of the stream waits; the other stream's runs";
    gate.release();
    gsys_stream_wait(a.obj);
    gsys_stream_wait(b.obj);
    EXPECT_EQ(std::string(y, sizeof y), kFile.substr(0, sizeof y));
    EXPECT_EQ(std::string(z, sizeof z), slot_file(5).substr(0, sizeof z));
    handle_stream_release(&a);
    handle_stream_release(&b);
}

// Before: a seek stored the place in the stream and read it back, so a read that another
// thread's seek overtook took that thread's place (and the thread build reported the race).
TEST(pkg_worker, two_threads_reading_one_stream_each_get_their_own_range) {
    // One thread reads bytes 0 to 15 and the other 500 to 515, 300 times each through the same
    // handle. The offset therefore has to travel with each request, as a place kept in the stream
    // would be overwritten by the other thread.
    StreamHandle a = open_stream("data/file.bin");
    std::atomic<int> wrong{0};
    auto reader = [&](uint32_t at) {
        for (int i = 0; i < 300; i++) {
            char buf[16];
            fs()->ops->queue_read(fs(), &a, at, sizeof buf, buf, kSubmitAppend, nullptr, 0, 1);
            // The wait is on the stream and not on one request, so it may also sit out the other
            // thread's read. That costs time but does no harm, since buf is filled when it
            // returns.
            gsys_stream_wait(a.obj);
            if (std::string(buf, sizeof buf) != kFile.substr(at, sizeof buf)) wrong++;
        }
    };
    // The thread receives the address of f, so each Reader must stay where it is until its thread
    // is joined. A fixed array gives that; a vector that grows would move them.
    struct Reader {
        AppThread t;
        std::function<void()> f;
    } readers[2] = {{{}, [&] { reader(0); }}, {{}, [&] { reader(500); }}};
    for (Reader& r : readers) {
        app_callable_clear(&r.t.callable);
        // The start call wants a plain function and one pointer. A lambda without captures
        // converts to such a function, and it turns the pointer back into the std::function that
        // does the work.
        app_thread_start_fn(
            &r.t, [](void* f) { (*(std::function<void()>*)f)(); }, &r.f, 0x10000, kAppThreadStartNow, "reader");
    }
    for (Reader& r : readers) {
        app_thread_join(&r.t);
        app_thread_destroy(&r.t);
    }
    EXPECT_EQ(wrong.load(), 0) << "reads that took the other thread's place";
    handle_stream_release(&a);
}

TEST(pkg_worker, completions_run_in_queue_order) {
    Order order;
    AppCallable note = noting(&order);
    StreamHandle a = open_stream("data/file.bin");
    char buf[5][8];
    for (uint64_t i = 0; i < 5; i++)
        fs()->ops->queue_read(fs(), &a, i * 8, 8, buf[i], kSubmitAppend, &note, i, 1);
    // Queued last and in wait mode, so its return means that the five reads and their completions
    // are over. Only then are order.seen and the buffers read. Tag 5 after 0 to 4 also shows that
    // plain calls keep their turn among reads.
    fs()->ops->queue_call(fs(), &a, kSubmitWait, &note, 5, 1);
    EXPECT_EQ(order.seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int i = 0; i < 5; i++) EXPECT_EQ(std::string(buf[i], 8), kFile.substr(8 * i, 8));
    app_callable_destroy(&note);
    handle_stream_release(&a);
}

// A second file system without workers leaves its queue standing still, so the order can be read
// off the list. Starting it replaces the global that fs() and open_stream use, which is why the
// first one is saved and put back at the end.
TEST(pkg_worker, placement_by_submission_mode) {
    PackageFileSystem* primary = pkg_file_system;
    PackageFsConfig c = {8, 1, 0, 1, 0, 0};
    pkg_fs_startup(&c);
    PackageFileSystem* idle = pkg_file_system;   // no workers: requests stay queued
    pkg_open_image(idle, "pkg/kd.pkg");
    StreamHandle a = open_stream("data/file.bin"), b = open_stream("slot/1");
    char buf[8];
    // The tag doubles as the offset inside the entry, which makes each one-byte request
    // recognisable in the queue later.
    auto queue = [&](StreamHandle& h, uint32_t mode, uint64_t tag) {
        fs()->ops->queue_read(fs(), &h, tag, 1, buf, mode, nullptr, 0, 1);
    };
    queue(a, kSubmitAppend, 1);
    queue(b, kSubmitAppend, 2);
    queue(a, kSubmitAfterStream, 3);
    queue(b, kSubmitFront, 4);
    std::vector<uint64_t> got;
    // The head and the tail are markers and not requests: the walk starts after the one and stops
    // at the other.
    for (IoRequest* r = idle->queue_head->next; r != idle->queue_tail; r = r->next) got.push_back(r->offset);
    // The offsets are the entries' bases plus the tags.
    uint64_t base_a = a.obj->position - 3, base_b = b.obj->position - 4;
    // Step by step: append gives a1, then a1 b2; after-stream puts a3 behind the last request of
    // a, giving a1 a3 b2; front gives b4 a1 a3 b2. The bases come from each stream's position,
    // which holds the last queued offset, so 3 is taken off for a and 4 for b.
    std::vector<uint64_t> want = {base_b + 4, base_a + 1, base_a + 3, base_b + 2};
    EXPECT_EQ(got, want);
    // Both requests of b move ahead of those of a, and each group keeps its inner order: b4 stays
    // before b2 and a1 before a3.
    fs()->ops->prioritise(fs(), &b, b.obj->use_count);
    got.clear();
    for (IoRequest* r = idle->queue_head->next; r != idle->queue_tail; r = r->next) got.push_back(r->offset);
    EXPECT_EQ(got, (std::vector<uint64_t>{base_b + 4, base_b + 2, base_a + 1, base_a + 3}));
    // Cancelling does not unlink. The two requests of a stay in the list with their type changed,
    // so has_work still answers true.
    fs()->ops->cancel(fs(), &a);
    int cancelled = 0;
    for (IoRequest* r = idle->queue_head->next; r != idle->queue_tail; r = r->next) cancelled += r->type == kIoCancelled;
    EXPECT_EQ(cancelled, 2);
    EXPECT_TRUE(fs()->ops->has_work(fs()));
    pkg_fs_delete(idle);
    // From here on fs() means the program's file system again. The pointer must not be left on the
    // deleted one, since the later tests go through it.
    pkg_file_system = primary;
}

TEST(pkg_worker, write_results) {
    struct Case {
        uint32_t answer;
        int64_t result;
    } cases[] = {
        {0, 0},
        {(34u << 9) | 2, kPkgWriteFailed},
        {(29u << 9) | 2, kPkgWriteFailed},   // every failed write counts
        {0x1234, kPkgWriteFailed},
    };
    for (const Case& c : cases) {
        Recorder r;
        // Only the write call gets the chosen answer; opening and the rest get 0, so a failure
        // seen below comes from the write itself.
        r.answer = [&](const std::string& call, const std::string&) { return call == "plt_fs_write_file" ? c.answer : 0u; };
        // Kind 2 is the writable save mount: the bytes turn up under g_save at the end of this
        // test. The second 2 is the access for writing.
        StreamHandle w = open_stream("w.bin", 2, 2);
        ASSERT_NE(w.obj, nullptr);
        fs()->ops->queue_write(fs(), &w, 0, 5, "hello", kSubmitWait, nullptr, 0, 1);
        EXPECT_EQ(w.obj->result, c.result) << std::hex << c.answer;
        handle_stream_release(&w);
    }
    EXPECT_EQ(read_file(g_save + "/w.bin"), "hello");
}

// Ten bytes are written first and then two. If the second write left the old tail in place, the
// file would read "ab23456789".
TEST(pkg_worker, a_shorter_write_truncates_the_file) {
    for (const char* text : {"0123456789", "ab"}) {
        StreamHandle w = open_stream("trunc.bin", 2, 2);
        fs()->ops->queue_write(fs(), &w, 0, (uint32_t)strlen(text), text, kSubmitWait, nullptr, 0, 1);
        handle_stream_release(&w);
    }
    // Polled, because the end of the write may become visible only after the handle has been
    // released.
    ASSERT_TRUE(wait_until([] { return read_file(g_save + "/trunc.bin") == "ab"; }));
}

TEST(pkg_worker, failed_and_short_reads_fail_the_request) {
    StreamHandle h = open_stream("loose/plain.txt");
    ASSERT_NE(h.obj, nullptr);
    EXPECT_EQ(read(h, 0, (uint32_t)kLoose.size()), kLoose);
    // The file has 100 bytes, so a read of 100 at offset 50 finds only 50. A partial read counts
    // as failed, and the helper then returns an empty string.
    EXPECT_EQ(read(h, 50, 100), "") << "a read past the file's end";
    EXPECT_EQ(h.obj->result, kPkgReadFailed);
    handle_stream_release(&h);
    Recorder r;
    r.answer = [](const std::string& call, const std::string&) { return call == "plt_fs_read_file" ? 0xd401u : 0u; };
    StreamHandle k = open_stream("data/file.bin");
    EXPECT_EQ(read(k, 0, 16), "");
    handle_stream_release(&k);
}

// ---------------------------------------------------------------------------------------------
// Streams and reads

TEST(pkg_streams, compressed_entries_decode_the_wanted_range) {
    StreamHandle h = open_stream("data/packed.bin");
    ASSERT_NE(h.obj, nullptr);
    EXPECT_EQ(h.obj->compressed, 1);
    // A compressed stream reports its decoded size of 5000 here, while pkg_path_file_size reports
    // the stored size. Buffers for reads have to follow the stream's number.
    EXPECT_EQ(h.obj->size, kPacked.size());
    EXPECT_EQ(read(h, 1000, 500), kPacked.substr(1000, 500));
    EXPECT_EQ(read(h, 0, (uint32_t)kPacked.size()), kPacked);
    EXPECT_EQ(h.obj->decodes.count, 0u) << "every decode left the stream's list";
    // After a load the decoded file stays in memory at data, and the two reads that follow are
    // answered from there.
    ASSERT_TRUE(pkg_stream_load(h.obj, kSubmitWait, nullptr, 0));
    EXPECT_EQ(std::string((const char*)h.obj->data, h.obj->size), kPacked);
    EXPECT_EQ(read(h, 10, 10), kPacked.substr(10, 10)) << "resident data is copied";
    // Starts at 4995 and wants 10 bytes, so it would end at 5005 in a file of 5000. The read is
    // refused as a whole and not cut to the five bytes that exist.
    EXPECT_EQ(read(h, (int32_t)kPacked.size() - 5, 10), "") << "a resident range outside the file";
    handle_stream_release(&h);
}

TEST(pkg_streams, use_counts_and_idle_streams) {
    // Built by hand, with no file system behind it: these calls must settle everything from the
    // object's own fields. That is possible only for a stream in state 0 or one that is ready.
    StreamObject s = {};
    s.use_count = ~0ull;
    char b[4];
    EXPECT_FALSE(pkg_read(&s, b, 0, 4, 0, nullptr, 0, 0)) << "a stream in state 0 reads nothing";
    // The read was refused, yet the count moved. It is raised before the state is looked at, so a
    // changed use count does not prove that anything was queued.
    EXPECT_EQ(s.use_count, 1u) << "the count wraps to 1, never 0";
    EXPECT_FALSE(pkg_stream_load(&s, 0, nullptr, 0));
    s.state = kStreamReady;
    EXPECT_TRUE(pkg_stream_load(&s, 0, nullptr, 0)) << "a loaded stream loads nothing again";
    s.data = (void*)"abcd";
    s.size = 4;
    s.pending = 1;
    EXPECT_TRUE(pkg_read(&s, b, 1, 3, 0, nullptr, 0, 0)) << "a ready stream does not wait for pending loads";
    EXPECT_EQ(std::string(b, 3), "bcd");
    // A record is ready only when it has a stream, no load of that stream is pending and its size
    // is not 0. This and the next two checks leave out one condition each.
    PkgLoaderFileRecord none = {{nullptr}, 1, 4, b};
    EXPECT_FALSE(pkg_loader_data_ready(&none));
    s.pending = 0;
    PkgLoaderFileRecord rec = {{&s}, 1, 4, b};
    EXPECT_TRUE(pkg_loader_data_ready(&rec));
    rec.size = 0;
    EXPECT_FALSE(pkg_loader_data_ready(&rec));
}

TEST(pkg_streams, a_wait_mode_read_returns_after_the_queued_work) {
    Order order;
    AppCallable note = noting(&order);
    StreamHandle h = open_stream("slot/7");
    std::string out(slot_file(7).size(), '\0');
    // With a completion given, the wait covers the completion too. That is why order.seen can be
    // compared without the lock, and why note can be destroyed directly afterwards.
    EXPECT_TRUE(pkg_read(h.obj, out.data(), 0, (uint32_t)out.size(), kSubmitWait, &note, 7, 0));
    EXPECT_EQ(out, slot_file(7));
    EXPECT_EQ(order.seen, std::vector<int>{7});
    app_callable_destroy(&note);
    handle_stream_release(&h);
}

// ---------------------------------------------------------------------------------------------
// Opening and recycling

TEST(pkg_open, loose_files_and_kinds) {
    StreamHandle h = open_stream("loose/plain.txt");
    ASSERT_NE(h.obj, nullptr);
    // An entry id of kPkgNotFound marks a stream that reads a loose file instead of a part of an
    // image.
    EXPECT_EQ(h.obj->entry_id, kPkgNotFound);
    EXPECT_EQ(h.obj->size, kLoose.size());
    EXPECT_EQ(h.obj->kind, 1u) << "kind 5 opens with the default kind";
    EXPECT_EQ(read(h, 0, 10), kLoose.substr(0, 10));
    handle_stream_release(&h);
    // Opening for writing succeeds at once with size 0, before any file exists. The file appears
    // when the queued open request runs, so the state has to be awaited before looking on disk.
    StreamHandle m = open_stream("missing.bin", 2, 2);
    ASSERT_NE(m.obj, nullptr) << "a missing file opened for writing";
    EXPECT_EQ(m.obj->size, 0u);
    EXPECT_EQ(m.obj->entry_id, kPkgNotFound);
    // State 1 until its open request runs, which creates the file for writing.
    EXPECT_TRUE(wait_until([&] { return __atomic_load_n(&m.obj->state, __ATOMIC_ACQUIRE) == kStreamOpen; }));
    EXPECT_TRUE(std::filesystem::exists(g_save + "/missing.bin"));
    handle_stream_release(&m);
    EXPECT_EQ(open_stream("missing.bin", 1, 1).obj, nullptr) << "a missing file opened for reading";
    StreamHandle given = open_stream("rom:/loose/plain.txt", 3, 1);
    ASSERT_NE(given.obj, nullptr) << "access 1 tries the path as given";
    EXPECT_EQ(given.obj->kind, kPkgKindAsGiven);
    handle_stream_release(&given);
}

TEST(pkg_open, a_released_stream_returns_at_the_next_update) {
    PackageFileSystem* primary = pkg_file_system;
    // The first number is the count of stream objects and the third that of workers. One of each
    // makes a second open fail for as long as the first stream is out.
    PackageFsConfig c = {1, 1, 1, 1, 0, 0};
    pkg_fs_startup(&c);
    pkg_open_image(fs(), "pkg/kd.pkg");
    StreamHandle h = open_stream("data/file.bin");
    ASSERT_NE(h.obj, nullptr);
    EXPECT_EQ(open_stream("slot/1").obj, nullptr) << "the one stream object is taken";
    // The raw pointer is kept to watch the object after the handle has been given up, and later to
    // prove that the next open gets this very object.
    StreamObject* s = h.obj;
    handle_stream_release(&h);
    // A package entry in state 2 is closed by the worker first, then marked for the pool.
    ASSERT_TRUE(wait_until([&] { return __atomic_load_n(&s->recycle, __ATOMIC_ACQUIRE) == 1; }));
    EXPECT_EQ(open_stream("slot/1").obj, nullptr) << "not before the update";
    // The worker only marks the stream. The update in the frame step is what puts marked streams
    // back into the pool, so without frames the pool would run dry even though the streams were
    // released.
    app_default_ops()->system_frame();   // the frame step's per-frame update
    StreamHandle again = open_stream("slot/1");
    EXPECT_EQ(again.obj, s);
    EXPECT_EQ(read(again, 0, 8), slot_file(1).substr(0, 8));
    handle_stream_release(&again);
    // The worker has to be through with the stream before the file system that owns both is
    // deleted.
    ASSERT_TRUE(wait_until([&] { return __atomic_load_n(&s->recycle, __ATOMIC_ACQUIRE) == 1; }));
    pkg_fs_delete(pkg_file_system);
    pkg_file_system = primary;
}

// ---------------------------------------------------------------------------------------------
// Blob cache

// The cache's entry of a file, looked at under the cache's lock: whether it exists, and whether its
// fill has completed.
struct Cached {
    bool listed = false, filled = false;
};
// An entry holds a stream only while its bytes are being fetched, so a null stream means filled.
// The name is compared exactly and must be given lower-cased. With two images holding one name,
// the first match in the list answers.
Cached cached(const char* name, uint32_t kind) {
    AppSpinGuard g(&pkg_blob_cache->lock);
    for (BlobCacheEntry* e = pkg_blob_cache->entries; e; e = e->next)
        if (strcmp(e->name, name) == 0 && e->kind == kind) return {true, e->stream.obj == nullptr};
    return {};
}

// Takes the lock anew for each poll and lets it go in between, so that the fill can finish while
// the test waits.
bool filled(const char* name, uint32_t kind) { return wait_until([&] { return cached(name, kind).filled; }); }

TEST(pkg_cache, opening_fills_an_entry_under_the_lower_cased_name) {
    // Flags 0 asks for a cache entry; the helper's default of 2 avoids one, which keeps the other
    // suites off the cache.
    StreamHandle h = open_stream("SMALL.bin", kPkgKindDefault, 1, 0);
    ASSERT_NE(h.obj, nullptr);
    ASSERT_TRUE(filled("small.bin", 1));
    EXPECT_EQ(h.obj->cacheable, 0) << "the fill has a stream of its own; the caller's is another";
    Order order;
    AppCallable note = noting(&order);
    std::string out(100, '\0');
    EXPECT_TRUE(pkg_read(h.obj, out.data(), 200, 100, 0, &note, 42, 0));
    EXPECT_EQ(out, kSmall.substr(200, 100));
    EXPECT_EQ(order.seen, std::vector<int>{42}) << "a hit runs the completion like a miss";
    app_callable_destroy(&note);
    handle_stream_release(&h);
    // What counts against the entry limit is the stored size: 300 KiB plain is too much, while the
    // 1 MiB file further down is stored in about 180 KiB and fits. Its first 180 KiB are noise,
    // which does not shrink.
    StreamHandle big = open_stream("big.bin", kPkgKindDefault, 1, 0);
    EXPECT_FALSE(cached("big.bin", 1).listed) << "a plain 300 KiB file does not qualify";
    handle_stream_release(&big);
    StreamHandle bp = open_stream("bigpacked.bin", kPkgKindDefault, 1, 0);
    ASSERT_TRUE(filled("bigpacked.bin", 1)) << "a compressed 1 MiB file stored in 180 KiB qualifies";
    std::string part(4096, '\0');
    const uint32_t packed_id = pkg_archive_lookup(fs(), "bigpacked.bin", 1);
    // The range starts 100 bytes before the noise ends, so the expected data is 100 noise bytes
    // followed by 3996 times 'z'. An offset applied to the stored bytes instead of the decoded
    // ones would give something else.
    ASSERT_TRUE(pkg_cache_read(pkg_blob_cache, "bigpacked.bin", 1, packed_id, 180 * 1024 - 100, 4096, part.data()));
    EXPECT_EQ(part, kBigPacked.substr(180 * 1024 - 100, 4096)) << "a cached compressed file reads as a direct read";
    EXPECT_FALSE(pkg_cache_read(pkg_blob_cache, "bigpacked.bin", 1, packed_id, (uint32_t)kBigPacked.size() - 10, 20, part.data()))
        << "a range past the file is no hit";
    EXPECT_FALSE(pkg_cache_read(pkg_blob_cache, "bigpacked.bin", 3, packed_id, 0, 10, part.data())) << "another kind";
    handle_stream_release(&bp);
}

// Every cache entry of the name has its bytes (there is at least one).
bool all_filled(const char* name) {
    return wait_until([&] {
        AppSpinGuard g(&pkg_blob_cache->lock);
        // Counts the matches because an empty cache would otherwise pass as fully filled. All
        // entries of the name are checked, whatever their kind or image, since one name can have
        // an entry for each image.
        int listed = 0;
        for (BlobCacheEntry* e = pkg_blob_cache->entries; e; e = e->next) {
            if (strcmp(e->name, name) != 0) continue;
            if (e->stream.obj) return false;
            listed++;
        }
        return listed > 0;
    });
}

TEST(pkg_cache, a_name_in_two_images_is_answered_by_the_image_it_was_opened_from) {
    // Both images hold a 7-byte shared.txt; with the first switched off the second answers.
    auto load = [] {
        StreamHandle h = open_stream("shared.txt", kPkgKindDefault, 1, 0);
        // The lambda returns a string, so googletest's ASSERT macros cannot be used in it, as they
        // return nothing. A failed open is handed back as a text that matches neither expected
        // result.
        if (!h.obj) return std::string("no stream");
        EXPECT_TRUE(all_filled("shared.txt"));
        std::string out = read(h, 0, 7);
        handle_stream_release(&h);
        return out;
    };
    EXPECT_EQ(load(), "from kd");
    pkg_set_archive_flag(fs(), "pkg/kd.pkg", 0);
    EXPECT_EQ(load(), "from jx") << "the first image's cached copy is not handed on";
    pkg_set_archive_flag(fs(), "pkg/kd.pkg", 1);
    // By now copies from both images may be cached under the same name and kind. Only the entry id
    // tells them apart, and both are 7 bytes long, so the size would not give a mix-up away.
    EXPECT_EQ(load(), "from kd");
}

// A cache of its own for the policy: entries with arena ranges and no fill.
struct PolicyCache {
    BlobCache c = {};
    std::vector<void*> blocks;
    PolicyCache() {
        // One block backs all the data of the entries. The ranges handed out of it are not freed
        // one by one; they go with the block in the destructor.
        c.arena_block = pkg_alloc(kPkgCacheArena, 32);
        c.arena.head = {(uint64_t)(uintptr_t)c.arena_block, kPkgCacheArena, 238, nullptr};
    }
    ~PolicyCache() {
        // The next pointer is read before the entry is deleted. plt_operator_delete matches the
        // plt_operator_new in add, so entries must not come from anywhere else.
        for (BlobCacheEntry* e = c.entries; e;) {
            BlobCacheEntry* n = e->next;
            plt_operator_delete(e);
            e = n;
        }
        pkg_free(c.arena_block);
    }
    BlobCacheEntry* add(const char* name, uint32_t size, const std::string& bytes = "") {
        BlobCacheEntry* e = (BlobCacheEntry*)plt_operator_new(sizeof(BlobCacheEntry));
        // Zeroing leaves the stream null, which is how a filled entry looks, and the age at 0. The
        // fields set below are the only ones that differ from that.
        memset(e, 0, sizeof *e);
        strcpy(e->name, name);
        e->kind = 1;
        e->size = size;
        // The range has the full size, but only the given bytes are copied in. Tests may therefore
        // compare only as much as they passed to add.
        e->data = gmem_range_alloc(&c.arena, size, 16);
        memcpy(e->data, bytes.data(), bytes.size());
        BlobCache* saved = pkg_blob_cache;
        // The insert runs while the global cache pointer names this cache, and the program's own
        // cache is put back straight after.
        pkg_blob_cache = &c;
        pkg_cache_insert(&c, e);
        pkg_blob_cache = saved;
        return e;
    }
    // The order is that of the list, newest insertion first. A hit does not move an entry; it only
    // changes ages.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (BlobCacheEntry* e = c.entries; e; e = e->next) out.push_back(e->name);
        return out;
    }
};

TEST(pkg_cache, ages_and_eviction) {
    PolicyCache p;
    const uint32_t mib = 1 << 20;
    p.add("a", mib, "aaaa");
    p.add("b", mib);
    p.add("c", mib);
    char out[4];
    ASSERT_TRUE(pkg_cache_read(&p.c, "A", 1, 0, 0, 4, out)) << "looked up lower-cased";
    EXPECT_EQ(std::string(out, 4), "aaaa");
    EXPECT_EQ(p.names(), (std::vector<std::string>{"c", "b", "a"}));
    BlobCacheEntry* e = p.c.entries;
    // Each insertion and each hit ages the other entries by one. Since c went in there was only
    // the hit on "a", so it is 1; b also saw c go in, so it is 2.
    EXPECT_EQ(e->age, 1);            // c: one younger entry's hit
    EXPECT_EQ(e->next->age, 2);      // b
    EXPECT_EQ(e->next->next->age, 0) << "the hit entry is young again";
    BlobCache* saved = pkg_blob_cache;
    pkg_blob_cache = &p.c;
    p.add("d", mib);
    // After the hit on "a", b is at 2, c at 1 and "a" at 0. Adding d and e ages all three alike,
    // so b is still the oldest when the fifth MiB exceeds the total, although "a" was inserted
    // before it.
    p.add("e", mib);   // 5 MiB: the oldest (b) goes
    pkg_blob_cache = saved;
    EXPECT_EQ(p.names(), (std::vector<std::string>{"e", "d", "c", "a"}));
    EXPECT_EQ(p.c.total, 4 * mib);
    // The first entry is e. The hit on d ages it by one step, which takes it from the largest
    // ordinary age into the value that eviction passes over.
    p.c.entries->age = 32767;
    char probe[1];
    pkg_cache_read(&p.c, "d", 1, 0, 0, 1, probe);
    EXPECT_EQ(p.c.entries->age, kPkgCachePinned) << "32767 grows into the pinned age";
    pkg_blob_cache = &p.c;
    // 63 characters plus the terminator. The look-up below passes 80 and is cut to the same 63, so
    // longer names that agree that far share one entry.
    p.add(std::string(63, 'q').c_str(), 16, "qq");
    pkg_blob_cache = saved;
    EXPECT_TRUE(pkg_cache_read(&p.c, std::string(80, 'q').c_str(), 1, 0, 0, 1, probe)) << "the first 63 characters";
}

TEST(pkg_cache, pinned_entries_stay) {
    PolicyCache p;
    // Entries inserted while this is set start out pinned. The same five MiB that cost an entry in
    // the test before now stay, and the total goes over its limit.
    p.c.pin_new = 1;
    for (const char* n : {"p1", "p2", "p3", "p4", "p5"}) p.add(n, 1 << 20);
    EXPECT_EQ(p.names().size(), 5u) << "pinned entries are never chosen";
    EXPECT_GT(p.c.total, kPkgCacheTotal);
}

// ---------------------------------------------------------------------------------------------
// Memory archives

FileHandle archive(const char* path) {
    FileHandle a;
    // The load is queued, and built is awaited with an acquire read so that the fields written
    // before it can be seen. It says that the work is over and not that it succeeded: a bad
    // archive reaches it too, with records left null.
    pkg_name_index_load(fs(), &a, path, 0, 1, 1, kSubmitWait);
    EXPECT_NE(a.obj, nullptr) << path;
    EXPECT_TRUE(wait_until([&] { return a.obj && __atomic_load_n(&a.obj->built, __ATOMIC_ACQUIRE); })) << path;
    return a;
}

TEST(pkg_memory, both_forms_build_a_sorted_index) {
    // The first archive has no order numbers and the second carries them and another magic. Apart
    // from that they hold the same three files, so everything but the last check applies to both.
    for (const char* path : {"mem/a.arc", "mem/b.arc"}) {
        FileHandle a = archive(path);
        ASSERT_EQ(a.obj->count, 3u) << path;
        EXPECT_EQ(a.obj->stream.obj, nullptr) << "the stream goes once the index is built";
        EXPECT_EQ(pkg_name_lookup(a.obj, "two.txt"), 6u);
        EXPECT_EQ(pkg_name_lookup(a.obj, "TWO.TXT"), 6u);
        // The look-up returns the size, so 0 means either an empty file or no file. Code that has
        // to tell the two apart needs the records or an open.
        EXPECT_EQ(pkg_name_lookup(a.obj, "empty.txt"), 0u) << "a file of size 0 answers like a miss";
        EXPECT_EQ(pkg_name_lookup(a.obj, "none"), 0u);
        char out[16] = {};
        pkg_memory_read(a.obj, "one.txt", 6, 4, out);
        EXPECT_STREQ(out, "file");
        // The file has 10 bytes, and 8 plus 10 ends at 18. The two bytes that do exist are not
        // copied either, so the buffer keeps its zero.
        pkg_memory_read(a.obj, "one.txt", 8, 10, out + 8);
        EXPECT_EQ(out[8], 0) << "a range past the record copies nothing";
        // Keys compare as little-endian words: byte 7 decides first, so "empty.tx" (byte 7 'x')
        // comes after "one.txt" and "two.txt" (byte 7 zero), which byte 2 orders.
        std::vector<std::string> names;
        for (uint32_t i = 0; i < a.obj->count; i++) names.push_back(a.obj->records[i].name);
        EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.txt", "empty.txt"})) << path;
        // The file's order numbers 2, 0, 1 of one, two, empty move with their records.
        if (strcmp(path, "mem/b.arc") == 0) {
            // The sorted order happens to equal the order in which the fixture lists the files, so
            // the numbers are expected back unchanged.
            EXPECT_EQ(std::vector<uint16_t>(a.obj->order, a.obj->order + 3), (std::vector<uint16_t>{2, 0, 1}));
        }
        gutil_file_handle_release(&a);
    }
}

TEST(pkg_memory, a_bad_archive_builds_nothing) {
    // The helper waits as for a good archive, because the rejection happens while the index is
    // being built and not when the load is started.
    FileHandle a = archive("mem/bad.arc");
    EXPECT_EQ(a.obj->records, nullptr);
    EXPECT_EQ(pkg_name_lookup(a.obj, "x"), 0u);
    gutil_file_handle_release(&a);   // released although no index came
}

TEST(pkg_memory, slots_and_opens_from_memory) {
    FileHandle a = archive("mem/a.arc"), b = archive("mem/b.arc");
    // The higher slot is filled first on purpose: if the open below answered from the slot set
    // first, b would win.
    pkg_memory_slot_set(fs(), &b, 4);
    pkg_memory_slot_set(fs(), &a, 2);
    // One reference is the test's own handle and one is the slot's. Clearing the slot brings it
    // back to 1.
    EXPECT_EQ(a.obj->refs, 2u);
    StreamHandle s;
    pkg_memory_open(fs(), &s, "one.txt", 0, 0xffffffffu);
    ASSERT_NE(s.obj, nullptr);
    EXPECT_EQ(s.obj->state, kStreamReady);
    const NameIndexRecord* r = nullptr;
    for (uint32_t i = 0; i < a.obj->count; i++)
        if (strcmp(a.obj->records[i].name, "one.txt") == 0) r = &a.obj->records[i];
    // Compares addresses, because both archives hold the same bytes under this name and the
    // content could not show which one answered. It also shows that the stream points into the
    // archive instead of holding a copy.
    EXPECT_EQ(s.obj->data, (const uint8_t*)a.obj->data + r->data_offset) << "the lowest slot holding the name wins";
    EXPECT_EQ(read(s, 0, 10), "first file");
    handle_stream_release(&s);
    // The last argument now names a single slot, where all bits set meant a search through all of
    // them.
    pkg_memory_open(fs(), &s, "one.txt", 1, 4);
    ASSERT_NE(s.obj, nullptr);
    EXPECT_EQ(s.obj->owns_data, 1) << "the copy flag";
    EXPECT_EQ(read(s, 0, 10), "first file");
    handle_stream_release(&s);
    pkg_memory_open(fs(), &s, "empty.txt", 1, 2);
    ASSERT_NE(s.obj, nullptr);
    EXPECT_EQ(s.obj->owns_data, 0) << "a size of 0 shares the archive's block";
    handle_stream_release(&s);
    pkg_memory_open(fs(), &s, "one.txt", 0, 7);
    EXPECT_EQ(s.obj, nullptr) << "an empty slot";
    pkg_memory_slot_clear(fs(), 2);
    pkg_memory_slot_clear(fs(), 4);
    EXPECT_EQ(a.obj->refs, 1u);
    gutil_file_handle_release(&a);
    gutil_file_handle_release(&b);
    pkg_fs_frame();
}

// ---------------------------------------------------------------------------------------------
// Loaders

TEST(pkg_loader, image_loaders) {
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderImage, "kd", -1);
    EXPECT_EQ(l.state, kLoaderReady);
    EXPECT_EQ(pkg_file_size(&l, "data/file.bin"), kFile.size());
    EXPECT_EQ(pkg_file_size(&l, "nothing"), 0u);
    // An image loader has no entry count to give and answers with all bits set. Only a memory
    // archive loader reports a real number, so the result must not be used as a loop bound
    // unchecked.
    EXPECT_EQ(pkg_loader_entry_count(&l), 0xffffffffu);
    EXPECT_TRUE(pkg_loader_close(&l));
    EXPECT_EQ(l.state, kLoaderReady) << "closing an image loader changes nothing";
    PkgLoader none;
    // An image loader does not check its image: the files come from whatever the file system has
    // mounted. Ready therefore says nothing about a file being there; the size, the stream or the
    // block does.
    pkg_loader_construct(&none, kLoaderImage, "never", -1);
    EXPECT_EQ(none.state, kLoaderReady) << "an image that does not exist still reports ready";
    StreamHandle h = pkg_file_read(&l, "data/file.bin");
    EXPECT_EQ(read(h, 0, 20), kFile.substr(0, 20));
    pkg_loader_fs_call(&l, &h);
    handle_stream_release(&h);
    // The block belongs to the caller and goes back with gmem_free. Its length is not returned, so
    // the caller has to know it or ask pkg_file_size.
    void* block = pkg_load_file_alloc(&l, "slot/9");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string((const char*)block, slot_file(9).size()), slot_file(9));
    gmem_free(block);
    EXPECT_EQ(pkg_load_file_alloc(&l, "nothing"), nullptr);
    pkg_loader_destruct(&none);
    pkg_loader_destruct(&l);
}

TEST(pkg_loader, read_slots) {
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderImage, "kd", -1);
    std::set<std::string> sizes;
    for (int i = 0; i < 22; i++) sizes.insert(size_of(slot_file(i)));
    // With the gate shut no read can finish, so each one keeps its slot and the table fills up.
    // The sizes of the two extra files are included to hold them as well, should they get through.
    Gate gate(sizes);
    std::vector<std::string> out(22);
    for (int i = 0; i < kLoaderReads; i++) {
        out[i].resize(slot_file(i).size());
        // The result is the index of the slot taken, counted up from 0. It is the handle for the
        // pending and wait calls below.
        EXPECT_EQ(pkg_loader_read_start(&l, ("slot/" + std::to_string(i)).c_str(), (uint32_t)out[i].size(),
                                        out[i].data()),
                  i);
    }
    out[20].resize(slot_file(20).size());
    EXPECT_EQ(pkg_loader_read_start(&l, "slot/20", (uint32_t)out[20].size(), out[20].data()), kPkgReadNotStarted)
        << "every slot still loads";
    LoadRequest r;
    pkg_load_request_init(&r);
    PkgLoader* holder = &l;
    EXPECT_FALSE(pkg_load_request_start(&r, &holder, "slot/21")) << "a load that could not start";
    EXPECT_EQ(r.state, kLoadFailed);
    EXPECT_TRUE(pkg_loader_read_pending(&l, 3));
    gate.release();
    pkg_loader_read_wait(&l, 3);
    EXPECT_EQ(out[3], slot_file(3));
    // Slot 3 was already awaited; waiting again on a finished slot simply returns.
    for (int i = 0; i < kLoaderReads; i++) pkg_loader_read_wait(&l, i);
    EXPECT_EQ(pkg_loader_read_start(&l, "slot/20", (uint32_t)out[20].size(), out[20].data()), 0)
        << "finished slots are taken again from the first";
    pkg_loader_read_wait(&l, 0);
    EXPECT_EQ(out[20], slot_file(20));
    EXPECT_FALSE(pkg_loader_read_pending(&l, -1));
    // A request whose start failed is still cancelled before it goes out of scope, like one that
    // loaded.
    pkg_load_request_cancel(&r);
    pkg_loader_destruct(&l);
}

TEST(pkg_loader, memory_archive_loaders) {
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderMemory, "mem/a.arc", 0);
    // A memory loader is not usable after its construction: its archive loads in the background,
    // and polling is what moves it on to ready and into its slot.
    ASSERT_TRUE(wait_until([&] { return pkg_loader_poll_ready(&l); }));
    EXPECT_EQ(l.state, kLoaderReady);
    EXPECT_EQ(fs()->memory_slots[0], l.file.obj) << "registered in its slot";
    EXPECT_EQ(pkg_loader_entry_count(&l), 3u);
    EXPECT_EQ(pkg_file_size(&l, "two.txt"), 6u);
    char out[7] = {};
    // Two negative results have to be kept apart: -1 means the bytes are already in the buffer and
    // there is no slot to wait for, while kPkgReadNotStarted means that nothing was read.
    EXPECT_EQ(pkg_loader_read_start(&l, "two.txt", 6, out), -1) << "copied at once";
    EXPECT_STREQ(out, "second");
    EXPECT_EQ(pkg_loader_read_start(&l, "none.txt", 6, out), kPkgReadNotStarted) << "no such file: nothing read";
    // The file has 6 bytes and 7 are asked for. The request is turned down and not shortened,
    // unlike one for exactly 6.
    EXPECT_EQ(pkg_loader_read_start(&l, "two.txt", 7, out), kPkgReadNotStarted) << "more than the file holds";
    EXPECT_FALSE(pkg_loader_read_pending(&l, -1));
    StreamHandle h = pkg_file_read(&l, "one.txt");
    EXPECT_EQ(read(h, 0, 5), "first");
    handle_stream_release(&h);
    LoadRequest r;
    pkg_load_request_init(&r);
    PkgLoader* holder = &l;
    EXPECT_TRUE(pkg_load_request_start(&r, &holder, "one.txt"));
    EXPECT_EQ(r.state, kLoadLoaded) << "a memory archive completes at once";
    EXPECT_EQ(r.read_slot, -1);
    EXPECT_EQ(std::string((const char*)r.buffer, r.size), "first file");
    pkg_load_request_cancel(&r);
    // Closing has a real effect for this kind: the slot is emptied and the state becomes closed,
    // whereas an image loader ignores the call.
    pkg_loader_close(&l);
    EXPECT_EQ(fs()->memory_slots[0], nullptr);
    EXPECT_EQ(l.state, kLoaderClosed);
    PkgLoader missing;
    // Constructed without a name so that the open can be called separately and its result seen. A
    // missing archive fails at once, without polling.
    pkg_loader_construct(&missing, kLoaderMemory, nullptr, -1);
    EXPECT_FALSE(pkg_loader_open(&missing, "mem/none.arc", -1));
    EXPECT_EQ(missing.state, kLoaderFailed);
    pkg_loader_destruct(&missing);
    pkg_loader_destruct(&l);
    PkgLoader inert;
    // A kind that is neither image nor memory: size 0, no slot and never ready, even though the
    // name matches a mounted image.
    pkg_loader_construct(&inert, 7, "kd", -1);
    EXPECT_EQ(pkg_file_size(&inert, "data/file.bin"), 0u);
    EXPECT_EQ(pkg_loader_read_start(&inert, "data/file.bin", 4, out), -1);
    EXPECT_FALSE(pkg_loader_poll_ready(&inert));
    pkg_fs_frame();
}

// ---------------------------------------------------------------------------------------------
// The loader system

struct Counted {
    // Must stay the first member, since counted_loaded casts the LoadRequest pointer back to the
    // whole struct.
    LoadRequest base;
    int loaded;
};
void counted_loaded(LoadRequest* r) { ((Counted*)r)->loaded++; }
// Takes over the destructor entries of the plain request and replaces only the completion.
// pkg_load_request_init sets the table itself, so a test has to assign this one after each init.
const LoadRequestOps kCountedOps = {pkg_load_request_ops.dtor, pkg_load_request_ops.destroy, counted_loaded};

// Makes c the whole queue, a started request for the worker to load.
void queue_alone(Counted* c, PkgLoader** holder, const char* name) {
    // Goes round pkg_load_request_start, so the fields it would have set are filled in by hand.
    // All of them are set before the request is linked, because the worker may pick it up as soon
    // as the lock is free.
    pkg_load_request_init(&c->base);
    c->base.ops = &kCountedOps;
    c->base.holder = holder;
    strcpy(c->base.name, name);
    c->base.state = kLoadStarted;
    plt_mutex_lock(load_lock);
    // Overwrites both ends, which would drop anything already queued. The callers start the loader
    // system first, which creates the lock, and use an empty queue.
    load_queue_head = load_queue_tail = &c->base;
    plt_mutex_unlock(load_lock);
}

TEST(pkg_loader_system, requests_start_and_poll) {
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderImage, "kd", -1);
    PkgLoader* holder = &l;
    Counted c = {};
    pkg_load_request_init(&c.base);
    c.base.ops = &kCountedOps;
    // Without a holder the request is left as constructed; with one and a missing file it becomes
    // failed. Only the second kind still has a completion to come.
    EXPECT_FALSE(pkg_load_request_start(&c.base, nullptr, "data/file.bin"));
    EXPECT_EQ(c.base.state, kLoadConstructed);
    EXPECT_FALSE(pkg_load_request_start(&c.base, &holder, "nothing"));
    EXPECT_EQ(c.base.state, kLoadFailed);
    EXPECT_EQ(c.base.buffer, nullptr);
    // The completion runs even though there are no bytes, and the state then says loaded. A
    // completion must therefore look at the buffer before using it.
    EXPECT_TRUE(pkg_load_request_poll(&c.base)) << "a failed start is finished at its first poll";
    EXPECT_EQ(c.base.state, kLoadLoaded);
    EXPECT_EQ(c.loaded, 1);
    pkg_load_request_init(&c.base);
    c.base.ops = &kCountedOps;
    EXPECT_TRUE(pkg_load_request_start(&c.base, &holder, "data/file.bin"));
    ASSERT_TRUE(wait_until([&] { return pkg_load_request_poll(&c.base); }));
    EXPECT_EQ(std::string((const char*)c.base.buffer, c.base.size), kFile);
    pkg_load_request_cancel(&c.base);
    TextureLoadRequest t;
    RefHandle dest;
    handle_init_null(&dest);
    // Same path as above for the texture variant: the start fails, the first poll finishes it, and
    // its completion has to cope with the missing buffer and leave dest null.
    EXPECT_FALSE(pkg_texture_request_start(&t, &holder, 2, "nothing", &dest));
    EXPECT_TRUE(pkg_load_request_poll(&t.base));
    EXPECT_EQ(dest.obj, nullptr) << "a texture request without bytes creates nothing";
    t.base.ops->dtor(&t.base);
    EXPECT_EQ(t.dest, nullptr);
    pkg_loader_destruct(&l);
}

TEST(pkg_loader_system, the_queue_and_the_worker) {
    pkg_loader_system_start();
    EXPECT_EQ(pkg_load_queue_count(), 0u);
    LoadRequest lone;
    pkg_load_request_init(&lone);
    // Asked while the queue is empty, the one case in which the answer is false. The argument is
    // not compared with the queue, as the check further down shows.
    EXPECT_FALSE(pkg_load_request_is_queued(&lone));
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderImage, "kd", -1);
    PkgLoader* holder = &l;
    Counted c = {};
    queue_alone(&c, &holder, "slot/2");
    EXPECT_TRUE(pkg_load_request_is_queued(&lone)) << "any queued request makes it answer true";
    // The request lives on this stack, so the test has to wait until the worker has unlinked it
    // before reading its fields or leaving.
    ASSERT_TRUE(wait_until([&] { return pkg_load_queue_count() == 0; })) << "loaded, then unlinked by the worker";
    EXPECT_EQ(c.base.state, kLoadLoaded);
    EXPECT_EQ(c.loaded, 1) << "a request still queued gets its completion";
    EXPECT_EQ(load_queue_tail, nullptr);
    EXPECT_EQ(std::string((const char*)c.base.buffer, c.base.size), slot_file(2));
    pkg_load_request_cancel(&c.base);
    // Ends the thread and removes the lock, leaving both pointers null. The unlink below has to
    // notice that and return without locking.
    app_default_ops()->loader_shutdown();   // as a program switch shuts it down
    EXPECT_EQ(load_worker_thread, nullptr);
    EXPECT_EQ(load_lock, nullptr);
    EXPECT_FALSE(pkg_load_request_unlink(&lone)) << "no lock after a shutdown";
    // A second start after a shutdown has to work fully, so the stop flag must be down again, or
    // the new worker would end at once.
    pkg_loader_system_start();
    EXPECT_NE(load_lock, nullptr);
    EXPECT_FALSE(load_stop_requested);
    pkg_loader_system_shutdown();
    pkg_loader_destruct(&l);
}

// A load request whose read fails keeps no bytes, on the owner's road and on the worker's, and
// one line names the file; the owner's request then finishes as a failed start does.
TEST(pkg_loader_system, a_failed_read_hands_on_nothing) {
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderImage, "kd", -1);
    PkgLoader* holder = &l;
    Recorder rec;
    // Each file read fails while rec is in place, for the first half with the owner polling and
    // for the second with the worker.
    rec.answer = [](const std::string& call, const std::string&) {
        return call == "plt_fs_read_file" ? 0xd401u : 0u;
    };
    // Counts the exact line for one file; slot/5, for example, has 1100 + 5 = 1105 bytes. The
    // count shows that the message comes once and not again with each poll.
    auto lines_naming = [](const std::string& log, int slot) {
        const std::string line = "pkg: slot/" + std::to_string(slot) + " was not read whole (" +
                                 size_of(slot_file(slot)) + " bytes); its load hands on nothing\n";
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
        return n;
    };

    Counted owned = {};
    pkg_load_request_init(&owned.base);
    owned.base.ops = &kCountedOps;
    // Capturing begins before the start, because the failure may be logged inside that call or
    // later while polling. The text is fetched before the ASSERT, so that a failed test does not
    // leave stderr captured.
    testing::internal::CaptureStderr();
    pkg_load_request_start(&owned.base, &holder, "slot/5");   // false when the failure came at once
    const bool finished = wait_until([&] { return pkg_load_request_poll(&owned.base); });
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished);
    EXPECT_EQ(owned.base.buffer, nullptr);
    EXPECT_EQ(owned.base.size, 0u);
    EXPECT_EQ(owned.base.state, kLoadLoaded);
    EXPECT_EQ(owned.loaded, 1) << "the completion runs once, without bytes";
    EXPECT_EQ(lines_naming(log, 5), 1u) << log;
    // Polling a finished request is allowed and answers true again, but must not run the
    // completion a second time.
    EXPECT_TRUE(pkg_load_request_poll(&owned.base));
    EXPECT_EQ(owned.loaded, 1) << "a finished request stays finished";

    pkg_loader_system_start();
    Counted queued = {};
    testing::internal::CaptureStderr();
    queue_alone(&queued, &holder, "slot/7");
    const bool unlinked = wait_until([&] { return pkg_load_queue_count() == 0; });
    log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(unlinked) << "failed, then unlinked by the worker";
    // The two roads end differently: the owner's request goes on to loaded and gets its
    // completion, while the worker's stays failed and gets none. Code waiting for a queued load
    // has to check the state.
    EXPECT_EQ(queued.base.state, kLoadFailed);
    EXPECT_EQ(queued.loaded, 0) << "no completion for a failed worker load";
    EXPECT_EQ(queued.base.buffer, nullptr);
    EXPECT_EQ(queued.base.size, 0u);
    EXPECT_EQ(lines_naming(log, 7), 1u) << log;
    // The worker is stopped before the requests are cancelled and the loader goes, so no thread
    // can still be using them.
    pkg_loader_system_shutdown();
    pkg_load_request_cancel(&owned.base);
    pkg_load_request_cancel(&queued.base);
    pkg_loader_destruct(&l);
}

// ---------------------------------------------------------------------------------------------
// The thread-cached record pool (the engine's node pools)

TEST(pkg_record_pool, refills_take_blocks_as_needed) {
    in_child([] {
        const AppNodeKind k = kNodeCall;
        // The numbers below hold only for a pool nobody has refilled yet, which is checked first.
        ASSERT_EQ(gmem_node_shared[k].slabs, 0);
        gmem_node_refill(k);
        EXPECT_EQ(gmem_node_shared[k].slabs, 1);
        int free_nodes = 0;
        // A free record keeps the pointer to the next one in its own first bytes, so the list is
        // walked by reading through each node.
        for (void* n = gmem_node_shared[k].first->free; n; n = *(void**)n) free_nodes++;
        EXPECT_EQ(free_nodes, 224);
        for (int i = 0; i < 8; i++) gmem_node_refill(k);
        // A refill takes 32 records and a block has 256, hence 224 left after the first. Nine
        // refills make 288: eight empty the first block and the ninth needs a second.
        EXPECT_EQ(gmem_node_shared[k].slabs, 2) << "288 records";
        gmem_node_flush(k);
        EXPECT_EQ(gmem_node_shared[k].handed_out, 0);
        free_nodes = 0;
        for (void* n = gmem_node_shared[k].first->free; n; n = *(void**)n) free_nodes++;
        EXPECT_EQ(free_nodes, 256 + 32) << "flushed records go to the first block";
    });
}

// ---------------------------------------------------------------------------------------------
// Random numbers, rounding and name tables

TEST(pkg_random, the_generator_and_rounding) {
    // Must come before the state is set, since the first call is what starts it and would
    // otherwise replace the 0.
    gutil_rand_mod(1);   // starts the state
    gutil_rand_state = 0;
    // The result is the new state modulo n: 57377 gives 77. The expected states fit a step of
    // state * 877 + 57377: from 57377 that makes 50377006, which gives 6, and the next step ends
    // in 39.
    EXPECT_EQ(gutil_rand_mod(100), 77u);
    EXPECT_EQ(gutil_rand_state, 57377u);
    EXPECT_EQ(gutil_rand_mod(100), 6u);
    EXPECT_EQ(gutil_rand_state, 50377006u);
    EXPECT_EQ(gutil_rand_mod(100), 39u);
    EXPECT_EQ(gutil_rand_state, 44180691639ull);
    uint64_t before = gutil_rand_state;
    EXPECT_EQ(gutil_rand_mod(1), 0u);
    EXPECT_NE(gutil_rand_state, before) << "n = 1 still advances";
    // A modulus of 0 has to be caught before the division; the answer is 0.
    EXPECT_EQ(gutil_rand_mod(0), 0u);
    gutil_rand_state = 0;
    // Only the low byte 0x64 counts, so the result is 57377 % 100 = 77. With the whole 0x164,
    // which is 356, it would be 61.
    EXPECT_EQ(gutil_rand_mod_byte(0x164), 77u) << "the byte of 0x164 is 100";
    struct Case {
        // Halves go away from zero on both sides, so 2.5 becomes 3 and -2.5 becomes -3. Values
        // beyond the int range are held at its ends, and a NaN, tested after the table, becomes 0.
        float x;
        int32_t want;
    } cases[] = {{2.5f, 3},   {-2.5f, -3},     {2.49f, 2},     {0.5f, 1},      {-0.5f, -1},
                 {1.4999f, 1}, {-1.5f, -2},    {0.0f, 0},      {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(gutil_round_half_away(c.x), c.want) << c.x;
    EXPECT_EQ(gutil_round_half_away(std::nanf("")), 0);
}

TEST(pkg_random, sound_bank_names) {
    // The sizes are those of program 0's two tables. All of this is static because the installed
    // data only points to it.
    static PkgSoundName first[105], second[371];
    for (int i = 0; i < 105; i++) first[i] = {100 + i, 0, "a"};
    for (int i = 0; i < 371; i++) second[i] = {i, 0, "b"};
    // Two entries get the same id at indexes 7 and 9, out of the way of the ids 100 to 204 that
    // the loop gives the others. In the second table id 370 is the last entry, so finding it takes
    // a full search.
    first[7] = {5, 0, "seven"};
    first[9] = {5, 0, "nine"};
    static PkgData data = pkg_embedded_data;
    data.sound_tables[0][0] = {first};
    data.sound_tables[0][1] = {second};
    static GameData game = engine_test::kData;
    game.pkg = &data;
    game_data_install(&game);
    app_game_selector.running = 0;
    EXPECT_STREQ(gutil_snd_name_a(5), "seven") << "an id twice resolves to its first entry";
    EXPECT_EQ(gutil_snd_name_a(99999), nullptr);
    EXPECT_STREQ(gutil_snd_name_b(370), "b");
    uint32_t n = 0;
    // Only program 0 was replaced in the copy, so the tables of the other programs still have to
    // be the embedded ones.
    EXPECT_EQ(gutil_snd_table_a(3, &n), pkg_embedded_data.sound_tables[3][0].entries);
    EXPECT_EQ(n, 1u);
    gutil_snd_table_b(1, &n);
    EXPECT_EQ(n, 523u);
    game_data_install(&engine_test::kData);
    app_game_selector.running = 3;
    EXPECT_FATAL(gutil_snd_table_a(4, &n), "no program 4");
}

// ---------------------------------------------------------------------------------------------
// File calls, interpolation and stubs

TEST(pkg_file_calls, loads_through_the_loader) {
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderImage, "kd", -1);
    EXPECT_EQ(gutil_file_size(&l, "slot/4"), slot_file(4).size());
    // A value that is neither null nor a real block: finding null afterwards proves that the load
    // wrote it. The return value is 1 with and without a file, so the block is the only sign of
    // failure.
    void* block = (void*)1;
    EXPECT_EQ(gutil_file_load(&l, "missing", &block, 0), 1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(gutil_file_load(&l, "slot/4", &block, 0), 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string((const char*)block, slot_file(4).size()), slot_file(4));
    EXPECT_EQ(gutil_return_true(&l, 1), 1);
    gmem_free(block);
    pkg_loader_destruct(&l);
}

// With every stream object in use the open fails: the load hands on no block (a block it never
// read would hold whatever the heaps left in it) and says why; once the streams are back it loads.
TEST(pkg_file_calls, a_load_without_a_free_stream_gives_no_block) {
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderImage, "kd", -1);
    std::vector<StreamHandle> held;
    // Opens the same entry until an open fails, which uses up the pool whatever its size. The
    // failed handle ends the loop and is not stored.
    for (StreamHandle h = open_stream("slot/5"); h.obj; h = open_stream("slot/5")) held.push_back(h);
    ASSERT_FALSE(held.empty());
    void* block = (void*)1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(gutil_file_load(&l, "slot/4", &block, 0), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(block, nullptr);
    EXPECT_NE(log.find("pkg: slot/4 is not read: no stream could be opened for it"), std::string::npos) << log;
    for (StreamHandle& h : held) handle_stream_release(&h);
    // Released streams go back to the pool through the file system's updates, which may take more
    // than one while the worker still holds them.
    for (int i = 0; i < 2000 && !block; i++) {
        fs()->ops->update(fs(), 0);
        EXPECT_EQ(gutil_file_load(&l, "slot/4", &block, 0), 1);
        if (!block) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string((const char*)block, slot_file(4).size()), slot_file(4));
    gmem_free(block);
    pkg_loader_destruct(&l);
}

// A whole-file load whose read fails or comes up short stores no block (the block goes back to
// the heaps); the main game's boot logs such a file once by name and hands its keeper nothing.
TEST(pkg_file_calls, a_failed_read_gives_no_block_and_the_boot_names_the_file) {
    PkgLoader l;
    pkg_loader_construct(&l, kLoaderImage, "kd", -1);
    // boot_load_file has no loader argument and uses this table, so the entry is borrowed for the
    // test and put back at the end.
    PkgLoader* const saved = current_loader[3];
    current_loader[3] = &l;
    // Taken after the loader exists and before the first case, so that any block kept by a load
    // shows up as a difference at the end.
    const uint64_t in_use = gmem_heaps.small->in_use + gmem_heaps.large->in_use;
    struct Case {
        const char* name;
        bool fail;
        std::string line;   // the boot's log line, empty for none
    } cases[] = {
        {"slot/4", false, ""},
        {"slot/4", true,
         "p0: boot file slot/4 could not be read whole (" + size_of(slot_file(4)) + " bytes); its screen gets nothing\n"},
        {"missing", false, "p0: boot file missing is missing\n"},
    };
    for (const Case& c : cases) {
        Recorder r;
        if (c.fail) {
            r.answer = [](const std::string& call, const std::string&) {
                return call == "plt_fs_read_file" ? 0xd401u : 0u;
            };
        }
        void* block = (void*)1;
        EXPECT_EQ(gutil_file_load(&l, c.name, &block, 0), 1);
        EXPECT_EQ(block == nullptr, c.fail || !strcmp(c.name, "missing")) << c.name;
        if (block) gmem_free(block);
        // 77 is just a value the boot would not produce here. On failure it has to be overwritten
        // with 0, so a caller never pairs a null block with an old size.
        uint32_t size = 77;
        testing::internal::CaptureStderr();
        block = boot_load_file(c.name, &size);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.line.empty()) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(std::string((const char*)block, size), slot_file(4));
            EXPECT_EQ(log, "");
            gmem_free(block);
        } else {
            EXPECT_EQ(block, nullptr) << c.name;
            EXPECT_EQ(size, 0u) << c.name;
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
            // Counts by the boot's own prefix, because the file layer may log a line about the
            // same failure and that one is not limited here.
            size_t lines = 0;
            for (size_t at = log.find("p0: "); at != std::string::npos; at = log.find("p0: ", at + 1)) lines++;
            EXPECT_EQ(lines, 1u) << "one line of the boot's: " << log;
        }
    }
    // The worker retires a request (its completion, its stream reference) after the count a read waits
    // on has dropped, so what it held may go back a little later.
    const auto back = [&] {
        fs()->ops->update(fs(), 0);
        return gmem_heaps.small->in_use + gmem_heaps.large->in_use == in_use;
    };
    EXPECT_TRUE(wait_until(back)) << "every block went back: " << gmem_heaps.small->in_use + gmem_heaps.large->in_use
                                  << " bytes in use, " << in_use << " before";
    current_loader[3] = saved;
    pkg_loader_destruct(&l);
}

TEST(pkg_file_calls, interpolation_and_stubs) {
    // The third argument counts the steps still to go: the result is to + (from - to) * left /
    // total, so 10 + (2 - 10) * 1 / 4 = 8. With all 4 left it is the start, and with 0 left the
    // end.
    EXPECT_EQ(gutil_lerp_float(2.0f, 10.0f, 1, 4), 8.0f);
    EXPECT_EQ(gutil_lerp_float(2.0f, 10.0f, 4, 4), 2.0f);
    EXPECT_EQ(gutil_lerp_float(2.0f, 10.0f, 0, 4), 10.0f);
    // A total of 0 would divide by zero; this variant returns the start value instead.
    EXPECT_EQ(gutil_lerp_float_b(2.0f, 10.0f, 3, 0), 2.0f);
    uint64_t word = 99;
    gutil_ptr_clear(&word);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(gutil_return_first_arg(7, 1, 2, 3), 7);
    EXPECT_EQ(gutil_stub_int_c(2, 9), 2);
    EXPECT_EQ(gutil_identity(&word), &word);
    gutil_nop_a();
    gutil_nop_b();
    gutil_nop_c();
}

}  // namespace
