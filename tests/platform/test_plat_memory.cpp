// Reservations, commit, protection, page states, write watching, the write-fault hook and the
// fault dispatcher of the platform layer.
#include "platform/plat.h"
#include "platform/plat_internal.h"

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace {

// The tests build addresses and lengths in units of this page size.
constexpr uint64_t P = 4096;
// Used in two ways: as a limit it means no cap, and as a result of plat_mem_written it means the
// range was refused.
constexpr uint64_t kAll = ~0ull;

// An address range nothing is mapped at (right now).
uint64_t hole(uint64_t n) {
    // Lets the kernel choose a free range, then gives it back at once. Nothing keeps the range
    // free afterwards, so callers should map it before making other mappings.
    void* p = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    munmap(p, n);
    return (uint64_t)(uintptr_t)p;
}

// Reserves pages at a free address with `spare` free pages after them.
uint64_t reserve(uint64_t pages, int watch, uint64_t spare = 8) {
    // The spare pages are part of the search, so tests that look past the end of the reservation
    // start out with free pages there.
    uint64_t a = hole((pages + spare) * P);
    EXPECT_EQ(plat_mem_reserve(a, pages * P, watch), 1);
    return a;
}

// Volatile keeps the compiler from dropping or merging the access; many tests depend on the fault
// this very store causes.
void poke(uint64_t a, uint8_t v = 1) { *(volatile uint8_t*)(uintptr_t)a = v; }
uint8_t peek(uint64_t a) { return *(volatile uint8_t*)(uintptr_t)a; }

// max must not exceed 64, the size of the local array. A refused query comes back as the single
// element kAll, which keeps it apart from an empty list.
std::vector<uint64_t> written(uint64_t a, uint64_t n, int reset, uint64_t max = 64) {
    uint64_t pages[64];
    uint64_t k = plat_mem_written(a, n, pages, max, reset);
    if (k == kAll) return {kAll};
    return std::vector<uint64_t>(pages, pages + k);
}

// The write-fault hook: thaws the one guarded page.
std::atomic<uint64_t> g_guard{0};
std::atomic<int> g_hook_calls{0};
std::atomic<uint64_t> g_hook_addr{0};

int thaw_hook(uint64_t addr) {
    uint64_t g = g_guard.load();
    // The subtraction is unsigned, so an address below the guard wraps to a huge value and fails
    // the same test as one past the page. Returning 0 leaves the fault to others.
    if (!g || addr - g >= P) return 0;
    g_hook_calls++;
    g_hook_addr = addr;
    // Succeeds with 1 once the page is writable, which lets the faulting store run again.
    return plat_mem_protect(g, P, PLAT_PROT_RW);
}

class plat_memory : public ::testing::Test {
protected:
    TempDir tmp;
    // Initialised from tmp.path, so tmp has to be declared first.
    const std::string dir = tmp.path;

    void SetUp() override {
        // The hook is installed for each test but stays idle while g_guard is 0. Tests arm it by
        // storing a page address there.
        plat_mem_fault_hook(thaw_hook);
        g_guard = 0;
        g_hook_calls = 0;
    }
    void TearDown() override { g_guard = 0; }
    // Creates or truncates the file and returns its path. Empty data gives an empty file, which
    // the crash test maps to read past its end.
    std::string file(const std::string& name, const std::string& data) {
        std::string path = dir + "/" + name;
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
        close(fd);
        return path;
    }
};

TEST_F(plat_memory, ReservationAtATakenAddressFailsAndLeavesNothingReserved) {
    uint64_t a = hole(8 * P);
    // Takes pages 2 to 5 of an eight-page hole, leaving free pages on both sides for the
    // overlapping attempts.
    ASSERT_EQ(plat_mem_reserve(a + 2 * P, 4 * P, 0), 1);
    EXPECT_EQ(plat_mem_reserve(a + 2 * P, 4 * P, 0), 0);
    EXPECT_EQ(plat_mem_reserve(a, 4 * P, 1), 0);   // the first two pages are free, the rest taken

    uint64_t end = 0;
    // The failed attempt from page 0 must not keep the two free pages it could have had.
    EXPECT_EQ(plat_mem_state(a, kAll, &end), PLAT_MEM_FREE);
    EXPECT_EQ(end, a + 2 * P);
    EXPECT_EQ(plat_mem_commit(a, P), 0);
    // MAP_FIXED_NOREPLACE fails instead of replacing a mapping. Getting the wanted address shows
    // that the system, too, has nothing left there.
    void* p = mmap((void*)(uintptr_t)a, 2 * P, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    EXPECT_EQ(p, (void*)(uintptr_t)a);
    munmap(p, 2 * P);
    EXPECT_EQ(plat_mem_state(a + 2 * P, kAll, &end), PLAT_MEM_RESERVED);
    EXPECT_EQ(end, a + 6 * P);

    // Someone else's mapping is left alone.
    uint64_t b = hole(P);
    auto* m = (uint8_t*)mmap((void*)(uintptr_t)b, P, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ((uint64_t)(uintptr_t)m, b);
    m[0] = 0x5a;
    EXPECT_EQ(plat_mem_reserve(b, P, 0), 0);
    EXPECT_EQ(m[0], 0x5a);
    EXPECT_EQ(plat_mem_state(b, kAll, &end), PLAT_PROT_RW);
    munmap(m, P);
}

TEST_F(plat_memory, StateReportsRunsOfEqualPagesCappedAtTheLimit) {
    // The layout built here: pages 4 and 5 read-write, 6 and 7 read-only, 10 committed without
    // access, the rest of the 16 reserved, followed by 16 spare pages.
    uint64_t a = reserve(16, 0, 16);
    ASSERT_EQ(plat_mem_commit(a + 4 * P, 4 * P), 1);
    ASSERT_EQ(plat_mem_protect(a + 6 * P, 2 * P, PLAT_PROT_READ), 1);
    ASSERT_EQ(plat_mem_commit(a + 10 * P, P), 1);
    ASSERT_EQ(plat_mem_protect(a + 10 * P, P, 7), 1);   // anything else is no access

    struct Row {
        uint64_t addr, limit;
        int state;
        // The end is the first page with another state or the limit, whichever comes first. An
        // address inside a page, as in the row with 123 added, gives the same end as the page's
        // start.
        uint64_t end;
    } rows[] = {
        {a, kAll, PLAT_MEM_RESERVED, a + 4 * P},
        {a + P, a + 2 * P, PLAT_MEM_RESERVED, a + 2 * P},
        {a + 4 * P, kAll, PLAT_PROT_RW, a + 6 * P},
        {a + 5 * P + 123, kAll, PLAT_PROT_RW, a + 6 * P},
        {a + 6 * P, a + 7 * P, PLAT_PROT_READ, a + 7 * P},
        {a + 6 * P, kAll, PLAT_PROT_READ, a + 8 * P},
        {a + 8 * P, kAll, PLAT_MEM_RESERVED, a + 10 * P},
        {a + 10 * P, kAll, PLAT_PROT_NONE, a + 11 * P},
        {a + 11 * P, kAll, PLAT_MEM_RESERVED, a + 16 * P},
        {a + 16 * P, a + 24 * P, PLAT_MEM_FREE, a + 24 * P},
    };
    for (const Row& r : rows) {
        uint64_t end = 0;
        EXPECT_EQ(plat_mem_state(r.addr, r.limit, &end), r.state) << std::hex << r.addr - a;
        EXPECT_EQ(end, r.end) << std::hex << r.addr - a;
    }

    // Decommitted pages lose their contents; changes stay inside their reservation.
    poke(a + 4 * P, 7);
    ASSERT_EQ(plat_mem_decommit(a + 4 * P, P), 1);
    EXPECT_EQ(plat_mem_state(a + 4 * P, kAll, nullptr), PLAT_MEM_RESERVED);
    EXPECT_FALSE(plat_mem_readable(a + 4 * P, 1));
    ASSERT_EQ(plat_mem_commit(a + 4 * P, P), 1);
    // The 7 stored before the decommit is gone: a page committed again reads as zero.
    EXPECT_EQ(peek(a + 4 * P), 0);
    EXPECT_EQ(plat_mem_protect(a, P, PLAT_PROT_READ), 0);          // not committed
    EXPECT_EQ(plat_mem_commit(a + 15 * P, 2 * P), 0);              // past the reservation
    EXPECT_EQ(plat_mem_commit(a + 16 * P, P), 0);                  // not ours
    EXPECT_EQ(plat_mem_commit(a, 0), 0);
    // The refused commit of pages 15 and 16 must not have committed page 15 on the way.
    EXPECT_EQ(plat_mem_state(a + 15 * P, kAll, nullptr), PLAT_MEM_RESERVED);
}

TEST_F(plat_memory, StateOfAllocatedBlocksAndOfOtherMappings) {
    // 12188 bytes round up to three whole pages, which is the run the state reports.
    auto blk = (uint64_t)(uintptr_t)plat_mem_alloc(3 * P - 100);
    ASSERT_NE(blk, 0u);
    uint64_t end = 0;
    EXPECT_EQ(plat_mem_state(blk, kAll, &end), PLAT_PROT_RW);
    EXPECT_EQ(end, blk + 3 * P);
    // Changing the middle page splits the block's single run into three, so the first run now ends
    // at blk + P.
    ASSERT_EQ(plat_mem_protect(blk + P, P, PLAT_PROT_READ), 1);
    EXPECT_EQ(plat_mem_state(blk, kAll, &end), PLAT_PROT_RW);
    EXPECT_EQ(end, blk + P);
    EXPECT_EQ(plat_mem_state(blk + P, kAll, &end), PLAT_PROT_READ);
    EXPECT_EQ(end, blk + 2 * P);

    // Mappings of others are answered from the system's list.
    uint64_t h = hole(6 * P);
    void* ro = mmap((void*)(uintptr_t)(h + P), 2 * P, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    void* none = mmap((void*)(uintptr_t)(h + 4 * P), P, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(ro, (void*)(uintptr_t)(h + P));
    ASSERT_EQ(none, (void*)(uintptr_t)(h + 4 * P));
    EXPECT_EQ(plat_mem_state(h, kAll, &end), PLAT_MEM_FREE);
    EXPECT_EQ(end, h + P);
    EXPECT_EQ(plat_mem_state(h + P + 5, kAll, &end), PLAT_PROT_READ);
    EXPECT_EQ(end, h + 3 * P);
    EXPECT_EQ(plat_mem_state(h + P, h + 2 * P, &end), PLAT_PROT_READ);
    EXPECT_EQ(end, h + 2 * P);
    // Another owner's mapping without access counts as reserved, whereas a page committed here and
    // set to no access reports PLAT_PROT_NONE.
    EXPECT_EQ(plat_mem_state(h + 4 * P, kAll, &end), PLAT_MEM_RESERVED);
    int local = 0;
    EXPECT_EQ(plat_mem_state((uint64_t)(uintptr_t)&local, kAll, &end), PLAT_PROT_RW);
    EXPECT_EQ(plat_mem_state((uint64_t)(uintptr_t)&thaw_hook, kAll, &end), PLAT_PROT_NONE);   // executable
    EXPECT_EQ(plat_mem_protect(h + P, P, PLAT_PROT_RW), 0);   // not ours to change
    munmap(ro, 2 * P);
    munmap(none, P);
}

TEST_F(plat_memory, WrittenListsExactlyThePagesWrittenSinceTheReset) {
    uint64_t a = reserve(8, 1);
    ASSERT_EQ(plat_mem_commit(a, 8 * P), 1);
    // Freshly committed pages start out clean, so committing does not count as writing.
    EXPECT_EQ(written(a, 8 * P, 1), std::vector<uint64_t>{});

    poke(a + P + 100, 1);
    poke(a + 5 * P, 2);
    // A second write to the same page must not list the page twice.
    poke(a + 5 * P + 1, 3);
    // With reset 0 the record stays, so the next call returns the same list; with reset 1 it is
    // cleared for the call after.
    EXPECT_EQ(written(a, 8 * P, 0), (std::vector<uint64_t>{a + P, a + 5 * P}));
    EXPECT_EQ(written(a, 8 * P, 1), (std::vector<uint64_t>{a + P, a + 5 * P}));
    EXPECT_EQ(written(a, 8 * P, 1), std::vector<uint64_t>{});
    poke(a + 5 * P, 4);
    EXPECT_EQ(written(a, 8 * P, 1), std::vector<uint64_t>{a + 5 * P});
    EXPECT_EQ(peek(a + P + 100), 1);
    EXPECT_EQ(peek(a + 5 * P), 4);
    EXPECT_EQ(peek(a + 5 * P + 1), 3);

    // More pages than fit: the ones not handed back stay recorded.
    for (int i = 2; i <= 4; i++) poke(a + i * P);
    // Of the written pages 2, 3 and 4, two fit. Those two are handed back and cleared, and page 4
    // waits for a later query.
    EXPECT_EQ(written(a, 8 * P, 1, 2), (std::vector<uint64_t>{a + 2 * P, a + 3 * P}));
    EXPECT_EQ(written(a + 3 * P, P, 1), std::vector<uint64_t>{});   // a part of the range
    EXPECT_EQ(written(a, 8 * P, 1), std::vector<uint64_t>{a + 4 * P});

    // A written page that was frozen and thawed again watches for its next write.
    poke(a + 6 * P);
    ASSERT_EQ(plat_mem_protect(a + 6 * P, P, PLAT_PROT_READ), 1);
    // Freezing the page does not hide the write made before it.
    EXPECT_EQ(written(a, 8 * P, 1), std::vector<uint64_t>{a + 6 * P});
    ASSERT_EQ(plat_mem_protect(a + 6 * P, P, PLAT_PROT_RW), 1);
    // Thawing alone is not a write, yet it must not leave the page writable without watching
    // either; the store below has to be noticed.
    EXPECT_EQ(written(a, 8 * P, 1), std::vector<uint64_t>{});
    poke(a + 6 * P);
    EXPECT_EQ(written(a, 8 * P, 1), std::vector<uint64_t>{a + 6 * P});

    uint64_t pages[4];
    // No room for results or an empty range gives 0. A range past the reservation, or one made
    // without watching, gives kAll.
    EXPECT_EQ(plat_mem_written(a, 8 * P, pages, 0, 1), 0u);
    EXPECT_EQ(plat_mem_written(a, 0, pages, 4, 1), 0u);
    EXPECT_EQ(plat_mem_written(a, 9 * P, pages, 4, 1), kAll);
    uint64_t plain = reserve(1, 0);
    EXPECT_EQ(plat_mem_written(plain, P, pages, 4, 1), kAll);
}

// Any page whose contents changed between a reset and the next query is in that query's list,
// however the writers' faults and the resets interleave.
TEST_F(plat_memory, WrittenMissesNoWriteWhileThreadsWriteAndResetsRun) {
#if defined(QUIL_SANITIZE_thread)
    GTEST_SKIP() << "compares the pages while the writers write them, on purpose";
#endif
    // Pages 0 to 3 belong to one writer each; pages 4 to 7 are shared by all four.
    constexpr int kThreads = 4, kPages = 8;
    uint64_t a = reserve(kPages, 1);
    ASSERT_EQ(plat_mem_commit(a, kPages * P), 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++)
        writers.emplace_back([&, t] {
            // Comes before the first store, because a store to a clean watched page faults in this
            // very thread.
            plat_fault_thread_init();
            for (uint64_t v = 1; !stop.load(std::memory_order_relaxed); v++) {
                // Its own page and one page shared by all writers, each at its own slot.
                auto* own = (volatile uint64_t*)(uintptr_t)(a + t * P);
                // v % 4 picks one of the shared pages and t * 8 the writer's own slot. Writer 2 at
                // v = 5 stores to page 5, byte 16.
                auto* shared = (volatile uint64_t*)(uintptr_t)(a + (kThreads + v % 4) * P + t * 8);
                *own = v;
                *shared = v;
                if (v % 64 == 0) sched_yield();
            }
        });
    // Waits until each writer has stored to its own page, so the rounds below run against live
    // writers.
    for (int t = 0; t < kThreads; t++)
        while (*(volatile uint64_t*)(uintptr_t)(a + t * P) == 0) sched_yield();
    std::vector<uint8_t> before(kPages * P), after(kPages * P);
    // The reset comes before the copy. A write between the two may be listed without showing as a
    // difference, but no difference can come from a write before the reset.
    written(a, kPages * P, 1);
    memcpy(before.data(), (void*)(uintptr_t)a, before.size());
    int changed = 0;
    // Runs at least 300 rounds, then goes on until 100 changed pages were seen, with 20000 rounds
    // as the upper bound.
    for (int round = 0; round < 20000 && (round < 300 || changed < 100); round++) {
        sched_yield();
        memcpy(after.data(), (void*)(uintptr_t)a, after.size());
        // The query follows the second copy, so any change visible in that copy happened before it
        // and must be in the list.
        std::vector<uint64_t> seen = written(a, kPages * P, 1);
        for (int p = 0; p < kPages; p++) {
            if (memcmp(&before[p * P], &after[p * P], P) == 0) continue;
            changed++;
            // The check goes one way: listing a page that compares equal is fine, missing a
            // changed one is not.
            EXPECT_NE(std::find(seen.begin(), seen.end(), a + p * P), seen.end()) << "page " << p << " round " << round;
        }
        memcpy(before.data(), (void*)(uintptr_t)a, before.size());
    }
    stop = true;
    for (auto& w : writers) w.join();
    // If no page ever differed, the loop would have checked nothing.
    EXPECT_GT(changed, 0);
}

TEST_F(plat_memory, FaultHookThawsAPageForAPlainStore) {
    uint64_t w = reserve(2, 1);
    ASSERT_EQ(plat_mem_commit(w, 2 * P), 1);
    struct Case {
        const char* name;
        uint64_t page;
        bool watched;
    } cases[] = {
        {"allocated block", (uint64_t)(uintptr_t)plat_mem_alloc(P), false},
        {"watched reservation", w + P, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.page, 0u);
        ASSERT_EQ(plat_mem_protect(c.page, P, PLAT_PROT_READ), 1);
        // Clears earlier writes, so the list at the end can hold only what the store below causes.
        if (c.watched) written(w, 2 * P, 1);
        g_hook_calls = 0;
        g_guard = c.page;
        // The page is read-only, so this store faults, the hook thaws the page and the store runs
        // again. The offset 77 shows that the hook gets the exact address, not the start of the
        // page.
        poke(c.page + 77, 9);
        g_guard = 0;
        EXPECT_EQ(peek(c.page + 77), 9);
        EXPECT_EQ(g_hook_calls.load(), 1);
        EXPECT_EQ(g_hook_addr.load(), c.page + 77);
        EXPECT_EQ(plat_mem_state(c.page, kAll, nullptr), PLAT_PROT_RW);
        if (c.watched) {
            // A page opened by the hook still has to be recorded as written, or the watcher would
            // miss the store.
            EXPECT_EQ(written(w, 2 * P, 1), std::vector<uint64_t>{c.page});
        }
    }
}

TEST_F(plat_memory, ReadsIntoGuardedPagesSucceedThroughTheWritePath) {
    std::string data(64, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)('A' + i % 26);
    std::string path = file("src", data);
    // The file is opened twice: the raw descriptor shows how a bare system call fares on such
    // pages, and the PlatFile shows the platform's own read coping with them.
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    PlatFile* pf = plat_file_open(path.c_str());
    ASSERT_NE(pf, nullptr);

    uint64_t w = reserve(2, 1);
    ASSERT_EQ(plat_mem_commit(w, 2 * P), 1);
    auto blk = (uint64_t)(uintptr_t)plat_mem_alloc(P);
    struct Case {
        const char* name;
        uint64_t page;
        bool hooked, watched;
    } cases[] = {
        {"clean watched page", w, false, true},
        {"read-only page the hook thaws", blk, true, false},
        {"frozen watched page the hook thaws", w + P, true, true},
    };
    // Puts the page back into its starting state, clean if watched and read-only if hooked. It
    // runs before each half, since the first half leaves the page writable.
    auto arm = [&](const Case& c) {
        if (c.watched) written(w, 2 * P, 1);
        if (c.hooked) {
            ASSERT_EQ(plat_mem_protect(c.page, P, PLAT_PROT_READ), 1);
        }
        g_guard = c.hooked ? c.page : 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t dst = c.page + P - 32;   // the last 32 bytes of the page
        arm(c);
        errno = 0;
        // When the kernel itself copies into a protected page, the call fails with EFAULT and no
        // signal is raised, so the fault handler gets no chance to open the page.
        EXPECT_EQ(pread(fd, (void*)(uintptr_t)dst, 32, 0), -1);
        EXPECT_EQ(errno, EFAULT);
        EXPECT_EQ(plat_mem_make_writable(dst, 32), 1);
        EXPECT_EQ(pread(fd, (void*)(uintptr_t)dst, 32, 0), 32);
        EXPECT_EQ(memcmp((void*)(uintptr_t)dst, data.data(), 32), 0);
        if (c.watched) {
            // The kernel's copy raises no fault for the watcher to see, so opening the page has to
            // record it as written.
            EXPECT_EQ(written(w, 2 * P, 0), std::vector<uint64_t>{c.page});
        }

        arm(c);
        // Forty bytes from offset 24 reach exactly to the end of the 64-byte file, so a full read
        // is expected, without a call to plat_mem_make_writable first.
        EXPECT_EQ(plat_file_pread(pf, (void*)(uintptr_t)(c.page + 8), 40, 24), 40);
        EXPECT_EQ(memcmp((void*)(uintptr_t)(c.page + 8), data.data() + 24, 40), 0);
        if (c.watched) {
            EXPECT_EQ(written(w, 2 * P, 0), std::vector<uint64_t>{c.page});
        }
    }

    // A range over two clean watched pages makes both writable.
    g_guard = 0;
    written(w, 2 * P, 1);
    // Sixteen bytes starting 8 before the boundary put 8 in each page, so both must be opened and
    // recorded.
    EXPECT_EQ(plat_mem_make_writable(w + P - 8, 16), 1);
    EXPECT_EQ(written(w, 2 * P, 1), (std::vector<uint64_t>{w, w + P}));

    // Nothing makes a plain read-only page writable.
    ASSERT_EQ(plat_mem_protect(blk, P, PLAT_PROT_READ), 1);
    EXPECT_EQ(plat_mem_make_writable(blk, 16), 0);
    // -2 marks a destination that can't be written. The guard is 0 here, so the hook declines to
    // thaw the page.
    EXPECT_EQ(plat_file_pread(pf, (void*)(uintptr_t)blk, 16, 0), -2);
    void* ro = mmap(nullptr, P, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_EQ(plat_mem_make_writable((uint64_t)(uintptr_t)ro, 16), 0);
    char stack[8192];
    EXPECT_EQ(plat_mem_make_writable((uint64_t)(uintptr_t)stack, sizeof stack), 1);
    // An empty range succeeds whatever its address, even on a read-only page.
    EXPECT_EQ(plat_mem_make_writable((uint64_t)(uintptr_t)ro, 0), 1);
    munmap(ro, P);
    plat_file_close(pf);
    close(fd);
}

TEST_F(plat_memory, ReadsNeverFault) {
    uint64_t a = reserve(2, 0);
    // Just the first of the two pages is committed, so a + P is the boundary the checks below
    // cross.
    ASSERT_EQ(plat_mem_commit(a, P), 1);
    memcpy((void*)(uintptr_t)a, "abcdefgh", 8);
    uint64_t gone = hole(P);
    char out[16] = {};

    EXPECT_EQ(plat_mem_read(a, out, 8), 1);
    EXPECT_EQ(memcmp(out, "abcdefgh", 8), 0);
    // Four of the eight bytes are readable, but a partial copy still counts as failure.
    EXPECT_EQ(plat_mem_read(a + P - 4, out, 8), 0);   // runs into the inaccessible page
    EXPECT_EQ(plat_mem_read(a + P, out, 1), 0);
    EXPECT_EQ(plat_mem_read(gone, out, 1), 0);
    // Reading zero bytes succeeds even at an unmapped address, unlike plat_mem_readable, which
    // treats a length of 0 as one byte.
    EXPECT_EQ(plat_mem_read(gone, out, 0), 1);

    EXPECT_EQ(plat_mem_readable(a, P), 1);
    EXPECT_EQ(plat_mem_readable(a + P - 1, 0), 1);   // at least one byte
    EXPECT_EQ(plat_mem_readable(a + P - 1, 2), 0);
    EXPECT_EQ(plat_mem_readable(a + P, 0), 0);
    EXPECT_EQ(plat_mem_readable(gone, 1), 0);
    // The end would wrap around to 5, below the start, so a plain comparison of the two ends could
    // let the range through.
    EXPECT_EQ(plat_mem_readable(kAll - 2, 8), 0);   // wraps around

    // A watched page reads without counting as written, and takes a copy as a write.
    uint64_t w = reserve(2, 1);
    ASSERT_EQ(plat_mem_commit(w, 2 * P), 1);
    EXPECT_EQ(plat_mem_readable(w, 2 * P), 1);
    EXPECT_EQ(written(w, 2 * P, 1), std::vector<uint64_t>{});
    // Here the destination is a clean watched page, so the copy has to open it and record it as
    // written.
    EXPECT_EQ(plat_mem_read(a, (void*)(uintptr_t)(w + P), 8), 1);
    EXPECT_EQ(memcmp((void*)(uintptr_t)(w + P), "abcdefgh", 8), 0);
    EXPECT_EQ(written(w, 2 * P, 1), std::vector<uint64_t>{w + P});
}

// Prefaulting maps committed pages in (mincore sees them) without a write and without the fault
// hook; a range with an inaccessible or unmapped page is refused.
TEST_F(plat_memory, PrefaultMapsPagesInWithoutTouchingThem) {
    constexpr uint64_t kPages = 16;
    uint64_t a = reserve(kPages + 1, 1);
    ASSERT_EQ(plat_mem_commit(a, kPages * P), 1);
    // mincore fills one byte per page, and its lowest bit says whether the page is resident.
    auto resident = [&] {
        unsigned char v[kPages];
        EXPECT_EQ(mincore((void*)(uintptr_t)a, kPages * P, v), 0);
        int n = 0;
        for (unsigned char b : v) n += b & 1;
        return n;
    };
    EXPECT_EQ(resident(), 0);
    // Starts 100 bytes into the first page and stops 100 before the end of the last. It still
    // touches all 16 pages, so all must become resident.
    EXPECT_EQ(plat_mem_prefault(a + 100, kPages * P - 200), 1);
    EXPECT_EQ(resident(), (int)kPages);
    EXPECT_EQ(written(a, kPages * P, 0), std::vector<uint64_t>{}) << "nothing was written";
    EXPECT_EQ(g_hook_calls.load(), 0);
    EXPECT_EQ(peek(a), 0);
    EXPECT_EQ(plat_mem_prefault(a, (kPages + 1) * P), 0) << "the last page is not committed";
    EXPECT_EQ(plat_mem_prefault(hole(P), P), 0);
    EXPECT_EQ(plat_mem_prefault(a, 0), 1);
}

TEST_F(plat_memory, AlignedAllocationHonoursTheAlignment) {
    for (size_t align : {1u, 16u, 64u, 4096u, 65536u}) {
        void* p = plat_aligned_alloc(100, align);
        ASSERT_NE(p, nullptr) << align;
        EXPECT_EQ((uintptr_t)p % align, 0u) << align;
        memset(p, 1, 100);
        plat_aligned_free(p);
    }
    // 48 is not a power of two, so the request is refused with null instead of being rounded.
    EXPECT_EQ(plat_aligned_alloc(100, 48), nullptr);
    plat_aligned_free(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The dispatcher

// Handlers stay installed for the life of the process; they act only while a test arms them.
std::atomic<int> g_armed{0};
char g_order[8];
std::atomic<int> g_norder{0};
PlatFault g_seen;
void (*g_fix)(greg_t* regs);
uint64_t g_good = 0x1122334455667788ull, g_sink;

void note(char who) {
    // Takes a slot atomically. Letters beyond the eighth are dropped but still counted, so the
    // reader of g_order has to clamp the count.
    int i = g_norder.fetch_add(1);
    if (i < (int)sizeof g_order) g_order[i] = who;
}
int handler_a(PlatFault*) {
    if (g_armed) note('A');
    return PLAT_FAULT_CONTINUE_SEARCH;
}
int handler_b(PlatFault*) {
    if (g_armed) note('B');
    return PLAT_FAULT_CONTINUE_SEARCH;
}
int handler_fix(PlatFault* f) {
    // Disarms on the first pass. If the repair did not help and the instruction faulted again,
    // this handler would decline, so the fault can't repeat forever.
    if (!g_armed.exchange(0)) return PLAT_FAULT_CONTINUE_SEARCH;
    note('C');
    g_seen = *f;
    // Changes the saved registers, not the live ones; they take effect when the signal handler
    // returns and the interrupted code resumes.
    g_fix(((ucontext_t*)f->uctx)->uc_mcontext.gregs);
    return PLAT_FAULT_CONTINUE_EXECUTION;
}

TEST_F(plat_memory, HandlersRunInOrderAndOneThatMendsTheContextResumes) {
    // Registering again when the test is repeated in the same process would run the handlers twice
    // and spoil the expected order.
    static std::once_flag once;
    std::call_once(once, [] {
        ASSERT_EQ(plat_fault_handler_add(handler_a, 0), 1);
        // The 1 puts this handler ahead of those already there, while 0 appends. Adding A, then B
        // in front, then C at the end gives the order B, A, C.
        ASSERT_EQ(plat_fault_handler_add(handler_b, 1), 1);
        ASSERT_EQ(plat_fault_handler_add(handler_fix, 0), 1);
    });
    EXPECT_EQ(plat_fault_handler_add(nullptr, 0), 0);
    // Reserved but not committed, so both reading it and jumping to it fault.
    uint64_t none = reserve(1, 0);
    auto ro = (uint64_t)(uintptr_t)plat_mem_alloc(P);
    ASSERT_EQ(plat_mem_protect(ro, P, PLAT_PROT_READ), 1);
    uint64_t got = 0;
    uint32_t quot = 0;

    struct Case {
        const char* name;
        std::function<void()> run;
        void (*fix)(greg_t*);
        int sig;
        uint32_t code;
        const char* what;
        // 0 is a read, 1 a write, 8 an instruction fetch, and -1 a fault that is no memory access.
        int access;
        uint64_t addr;
        // Null for the jump case, where the instruction pointer is itself the inaccessible
        // address. The bytes are measured with strlen, so an encoding may not contain a zero byte.
        const char* bytes;   // the faulting instruction
    } cases[] = {
        {"read", [&] { asm volatile("movq (%%rbx), %%rax" : "=a"(got) : "b"(none + 8) : "memory"); },
         [](greg_t* r) { r[REG_RBX] = (greg_t)&g_good; }, SIGSEGV, PLAT_EXC_ACCESS_VIOLATION, "access violation", 0,
         none + 8, "\x48\x8b\x03"},
        {"write", [&] { asm volatile("movq %%rax, (%%rbx)" : : "a"(0x55ull), "b"(ro + 16) : "memory"); },
         [](greg_t* r) { r[REG_RBX] = (greg_t)&g_sink; }, SIGSEGV, PLAT_EXC_ACCESS_VIOLATION, "access violation", 1,
         ro + 16, "\x48\x89\x03"},
        {"execute", [&] { asm volatile("sub $128, %%rsp\n\tcall *%%rbx\n\tadd $128, %%rsp" : : "b"(none) : "memory"); },
         [](greg_t* r) {   // return to the caller
             // The call has already pushed its return address, so loading it and dropping 8 bytes
             // acts as a return. The assembly first moves the stack pointer down 128 bytes, so the
             // push can't overwrite the red zone the compiler may be using.
             r[REG_RIP] = *(greg_t*)r[REG_RSP];
             r[REG_RSP] += 8;
         },
         SIGSEGV, PLAT_EXC_ACCESS_VIOLATION, "access violation", 8, none, nullptr},
        {"illegal instruction", [] { asm volatile("ud2"); }, [](greg_t* r) { r[REG_RIP] += 2; }, SIGILL,
         PLAT_EXC_ILLEGAL_INSTRUCTION, "illegal instruction", -1, 0, "\x0f\x0b"},
        {"division by zero",
         [&] { asm volatile("xorl %%edx, %%edx\n\tdivl %%ecx" : "=a"(quot) : "0"(100u), "c"(0u) : "rdx"); },
         [](greg_t* r) { r[REG_RCX] = 4; }, SIGFPE, PLAT_EXC_INT_DIVIDE_BY_ZERO, "integer division by zero", -1, 0,
         "\xf7\xf1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_norder = 0;
        // Each repair removes the cause: the read and write get a valid address in rbx, ud2 is
        // stepped over by its two bytes, and the divisor becomes 4, so 100 / 4 leaves 25 in quot.
        g_fix = c.fix;
        g_armed = 1;
        c.run();
        EXPECT_EQ(g_armed.load(), 0);
        EXPECT_EQ(std::string(g_order, std::min(g_norder.load(), (int)sizeof g_order)), "BAC");
        EXPECT_EQ(g_seen.sig, c.sig);
        EXPECT_EQ(g_seen.code, c.code);
        EXPECT_STREQ(g_seen.what, c.what);
        EXPECT_EQ(g_seen.access, c.access);
        EXPECT_EQ(g_seen.addr, c.addr);
        if (c.bytes) {
            EXPECT_EQ(memcmp((void*)(uintptr_t)g_seen.rip, c.bytes, strlen(c.bytes)), 0);
        }
        else EXPECT_EQ(g_seen.rip, c.addr);
    }
    EXPECT_EQ(got, g_good);
    EXPECT_EQ(g_sink, 0x55u);
    // The store ran again with the new address and landed in g_sink, so the read-only page must
    // still hold zero.
    EXPECT_EQ(*(uint64_t*)(uintptr_t)(ro + 16), 0u);
    EXPECT_EQ(quot, 25u);
}

int g_report_fd = -1;
struct Report {
    uint32_t code;
    int access;
};
// Runs inside a signal handler, so it keeps to write and _exit, which are allowed there. The raw
// struct can go through the pipe because both ends are the same program after a fork.
void report_crash(PlatFault* f) {
    Report r = {f->code, f->access};
    if (write(g_report_fd, &r, sizeof r) != (ssize_t)sizeof r) _exit(99);
}

// Depth counts up from 0 and won't reach -1 before the stack runs out. Being volatile, the value
// can't be used by the compiler to drop the exit or assume it.
volatile int g_never = -1;
__attribute__((noinline)) int recurse(int depth) {
    // The volatile buffer makes each call use at least 512 bytes, and reading it after the inner
    // call keeps the recursion from becoming a loop.
    volatile char frame[512];
    frame[0] = (char)depth;
    if (depth == g_never) return 0;
    return recurse(depth + 1) + frame[0];
}

TEST_F(plat_memory, AnUnhandledFaultReachesTheCrashFunctionThenKillsTheProcess) {
    std::string path = file("empty", "");
    struct Case {
        const char* name;
        std::function<void()> run;
        int sig;
        uint32_t code;
        int access;
    } cases[] = {
        {"write to an inaccessible page", [] { poke(reserve(1, 1) + 5); }, SIGSEGV, PLAT_EXC_ACCESS_VIOLATION, 1},
        {"read past the end of a mapped file",
         [&] {
             int fd = open(path.c_str(), O_RDONLY);
             // Mapping a page of an empty file succeeds, but touching it lies beyond the end of
             // the file and raises SIGBUS.
             auto* m = (volatile uint8_t*)mmap(nullptr, P, PROT_READ, MAP_SHARED, fd, 0);
             (void)m[0];
         },
         SIGBUS, PLAT_EXC_IN_PAGE_ERROR, 0},
        {"illegal instruction", [] { asm volatile("ud2"); }, SIGILL, PLAT_EXC_ILLEGAL_INSTRUCTION, -1},
        {"division by zero",
         [] {
             uint32_t q;
             asm volatile("xorl %%edx, %%edx\n\tdivl %%ecx" : "=a"(q) : "0"(1u), "c"(0u) : "rdx");
         },
         SIGFPE, PLAT_EXC_INT_DIVIDE_BY_ZERO, -1},
        {"sent signal", [] { raise(SIGSEGV); }, SIGSEGV, PLAT_EXC_ACCESS_VIOLATION, -1},
        {"stack overflow",
         [] {
             pthread_attr_t attr;
             pthread_attr_init(&attr);
             // With at least 512 bytes per call, a 256 KiB stack is used up in at most 512 calls.
             pthread_attr_setstacksize(&attr, 256 * 1024);
             pthread_t t;
             pthread_create(&t, &attr, [](void*) -> void* {
                 // A handler can't run on a stack that has just been exhausted, so the thread is
                 // prepared for faults before it recurses.
                 plat_fault_thread_init();
                 recurse(0);
                 return nullptr;
             }, nullptr);
             pthread_join(t, nullptr);
         },
         SIGSEGV, PLAT_EXC_STACK_OVERFLOW, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd[2];
        ASSERT_EQ(pipe(fd), 0);
        // Every case ends in the death of its process, so each runs in a child and the parent
        // examines what is left.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fd[0]);
            int quiet = open("/dev/null", O_WRONLY);   // a sanitizer's report is not news here
            dup2(quiet, 2);
            g_report_fd = fd[1];
            // Set in the child, so the parent's crash function stays as it was.
            plat_fault_set_crash(report_crash);
            c.run();
            // Reached only when nothing killed the child; the exit status 0 then fails the checks
            // on how it ended.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies without a report gives end of file
        // instead of blocking the read.
        close(fd[1]);
        // No case expects an access of -2, so a report that never arrived can't pass for a real
        // one.
        Report r = {0, -2};
        EXPECT_EQ(read(fd[0], &r, sizeof r), (ssize_t)sizeof r);
        close(fd[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.access, c.access);
#if defined(QUIL_SANITIZE_address) || defined(QUIL_SANITIZE_thread)
        // The sanitizer's own handler, chained after ours, reports and exits.
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == c.sig) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
            << status;
#else
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        if (WIFSIGNALED(status)) {
            // The process must die from the original signal, so whoever waits for it sees the true
            // cause, not a plain exit code.
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
#endif
    }
}

}  // namespace
