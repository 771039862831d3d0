// The game heaps on the guest heap: the start-up that sizes the memory heap and carves both
// blocks, the space choice by size, the owner lookup by address, moving re-sizes, zeroed blocks,
// the allocator handed to the platform, and whole-file loads through the nn::fs services on
// synthetic files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/fs/fs_host.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "platform_modules/plt.h"
#include "tests/common/temp_dir.h"

namespace fsys = std::filesystem;

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t kThreshold = 1024;
// 64 MiB for the large space, 8 MiB for the small one, and the threshold between them; the
// start-up test derives its expected addresses from these sizes.
const GameData kData = {64 * MiB, 8 * MiB, kThreshold, {}, nullptr};

PltMemoryInfo g_before;   // the memory figures before the start-up
std::string g_dir;
int g_read_fault;         // 1: reads come up one byte short; 2: reads fail

// The nn::fs read with a fault switched in.
void faulty_read(Cpu* c) {
    // Kept before the call, because x[0] holds the result code once ov_read_file returns.
    uint64_t* out = (uint64_t*)c->x[0];
    ov_read_file(c);
    // Only a successful read with a non-zero length is shortened, so an empty file cannot wrap its
    // length below 0.
    if (g_read_fault == 1 && c->x[0] == 0 && *out) {
        --*out;
    }
    // The real read has already happened; only its result is replaced, so the caller sees a
    // failure after the file was opened.
    if (g_read_fault == 2) c->x[0] = FS_INVALID;
}

class HeapEnv : public ::testing::Environment {
    void SetUp() override {
        // In this style a death test starts the program again for its child, so this set-up runs
        // there as well.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // 4 GiB, the total that the start-up test expects to read back.
        setenv("QUIL_APP_POOL", "0x100000000", 1);
        mem_init();
        hostfn_add_override("_ZN2nn2fs8ReadFileEPmNS0_10FileHandleElPvm", faulty_read);
        static Cpu cpu;
        // The stack pointer starts at the top of the 64 KiB block, since the stack grows
        // downwards.
        cpu.sp = mem_kernel_alloc(0x10000, 16) + 0x10000;
        plt_test_bind_cpu(&cpu);
        game_data_install(&kData);
        // A deliberately different size, so that the start-up has to resize the heap and the test
        // can see that it did.
        ASSERT_EQ(plt_set_memory_heap_size(1000 * MiB), 0u);
        // Has to come before app_heap_startup, which changes these figures.
        plt_query_memory_info(&g_before);
        app_heap_startup();
        g_dir = make_temp_dir();
        // Makes t:/name resolve to a file in the temporary directory.
        ASSERT_EQ(mount_add("t", M_TEMP, g_dir.c_str()), FS_OK);
    }
    void TearDown() override { fsys::remove_all(g_dir); }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new HeapEnv);

uint64_t A(const void* p) { return (uint64_t)(uintptr_t)p; }
const GameHeaps& H() { return gmem_heaps; }

class game_heap : public ::testing::Test {
  protected:
    uint64_t large_use = 0, small_use = 0;
    void SetUp() override {
        // Cleared here and again afterwards, because a test that leaves the flag set would send
        // later small requests to the large space.
        gmem_heaps.force_large = 0;
        large_use = H().large->in_use;
        small_use = H().small->in_use;
    }
    // Everything the test took is back.
    void TearDown() override {
        // A test that forgets to free a block fails here even when its own checks pass.
        EXPECT_EQ(H().large->in_use, large_use);
        EXPECT_EQ(H().small->in_use, small_use);
        gmem_heaps.force_large = 0;
    }
};

TEST_F(game_heap, startup_sizes_the_memory_heap_and_carves_both_blocks) {
    PltMemoryInfo now;
    plt_query_memory_info(&now);
    EXPECT_EQ(g_before.heap_size, 1000 * MiB);
    // The start-up leaves 32 MiB aside and rounds down to 2 MiB: 4096 - 1000 - 32 = 3064, which is
    // already even, so the mask removes nothing.
    EXPECT_EQ(now.heap_size, (g_before.total - g_before.used - 32 * MiB) & ~(2 * MiB - 1));
    // Nothing but the heap is in use here: a 4 GiB total with 1,000 MiB used gives 3,064 MiB.
    EXPECT_EQ(g_before.total, 4096 * MiB);
    EXPECT_EQ(g_before.used, 1000 * MiB);
    EXPECT_EQ(now.heap_size, 3064 * MiB);
    EXPECT_EQ(now.heap_allocated, 72 * MiB);
    const uint64_t base = mem_layout()->heap.base;
    EXPECT_EQ(H().large_lo, base);
    EXPECT_EQ(H().large_hi, base + 64 * MiB);
    // Equal to large_hi: the ranges include their low end and exclude their high end, so no
    // address belongs to both.
    EXPECT_EQ(H().small_lo, base + 64 * MiB);
    EXPECT_EQ(H().small_hi, base + 72 * MiB);
    EXPECT_EQ(H().threshold, kThreshold);
    // The space's own record sits 32 bytes into the block it manages, not at the block's first
    // byte.
    EXPECT_EQ(A(H().large), base + 32);
    EXPECT_EQ(A(H().small), base + 64 * MiB + 32);
    ASSERT_EQ(gmem_block_table.count, 2);
    EXPECT_EQ(gmem_block_table.records[0].addr, base);
    EXPECT_EQ(gmem_block_table.records[0].size, 64 * MiB);
    EXPECT_EQ(gmem_block_table.records[1].addr, base + 64 * MiB);
    EXPECT_EQ(gmem_block_table.records[1].reserved, 0u);
    // 72 MiB are handed out, so shrinking to 64 MiB would cut off the small block. The figures
    // read again below show that the refusal changed nothing.
    EXPECT_NE(plt_set_memory_heap_size(64 * MiB), 0u) << "the blocks reach beyond it";
    uint64_t addr = 0;
    EXPECT_NE(plt_alloc_memory_block(&addr, 4096 * MiB), 0u);
    EXPECT_EQ(addr, 0u);
    plt_query_memory_info(&now);
    EXPECT_EQ(now.heap_size, 3064 * MiB);
    EXPECT_EQ(now.heap_allocated, 72 * MiB);
    uint64_t zero = 0;
    EXPECT_EQ(app_heap_block_take(&zero), 0u);
    EXPECT_EQ(gmem_block_table.count, 2) << "a size of 0 takes and records nothing";
}

TEST_F(game_heap, requests_go_to_a_space_by_size) {
    // The threshold itself still counts as small: 1024 goes to the small space and 1025 to the
    // large one. Only bit 0 of the force value matters, so 1 and 3 force and 2 does not.
    struct Case {
        uint64_t size;
        int force;
        bool small;
    } cases[] = {{0, 0, true}, {1, 0, true}, {kThreshold, 0, true}, {kThreshold + 1, 0, false},
                 {1, 1, false}, {kThreshold, 3, false}, {1, 2, true}};
    for (const Case& c : cases) {
        gmem_heaps.force_large = (uint8_t)c.force;
        // The list is built before the loop body runs, so five blocks are live at once. Note the
        // argument order: gmem_alloc_aligned takes the alignment first, gmem_sdk_alloc_aligned the
        // size.
        for (void* p : {gmem_alloc(c.size), gmem_alloc_aligned(64, c.size), gmem_calloc(1, c.size),
                        gmem_realloc(nullptr, c.size), gmem_sdk_alloc_aligned(c.size, 128)}) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(gmem_owner(p), c.small ? H().small : H().large) << c.size << " force " << c.force;
            gmem_free(p);
        }
    }
}

TEST_F(game_heap, frees_find_their_space_by_address) {
    EXPECT_EQ(gmem_owner((void*)H().large_lo), H().large);
    EXPECT_EQ(gmem_owner((void*)(H().large_hi - 1)), H().large);
    EXPECT_EQ(gmem_owner((void*)H().large_hi), H().small) << "the small block follows the large one";
    EXPECT_EQ(gmem_owner((void*)H().small_hi), nullptr);
    EXPECT_EQ(gmem_owner((void*)(H().large_lo - 1)), nullptr);
    void* big = gmem_alloc(50000);
    void* tiny = gmem_alloc(10);
    EXPECT_GT(H().large->in_use, large_use);
    // Only the pointer is passed, so the space must be found from the address; the two blocks
    // belong to different spaces.
    gmem_free(big);
    gmem_c_free(tiny);
    // Neither null nor an address outside both blocks is anybody's to free.
    std::vector<uint8_t> host(64, 0xee);
    gmem_free(nullptr);
    gmem_free(host.data() + 32);
    // This byte lies 8 below the address that was passed, so it would show a free that wrote a
    // header in front of a foreign block.
    EXPECT_EQ(host[24], 0xee);
}

TEST_F(game_heap, small_alignments_are_ordinary_allocations) {
    // An alignment of 8 is already met by the 32 bytes an ordinary block has, so the same size
    // must give the same usable size as gmem_alloc.
    void* a = gmem_alloc_aligned(8, 100);
    void* b = gmem_alloc(100);
    EXPECT_EQ(A(a) % 32, 0u);
    EXPECT_EQ(gmem_usable_size(a), gmem_usable_size(b));
    void* c = gmem_alloc_aligned(4096, 100);
    EXPECT_EQ(A(c) % 4096, 0u);
    for (void* p : {a, b, c}) gmem_free(p);
}

TEST_F(game_heap, a_reallocation_across_the_threshold_moves_the_block) {
    uint8_t* p = (uint8_t*)gmem_alloc(600);
    for (int i = 0; i < 600; i++) p[i] = (uint8_t)i;
    // 600 to 5000 crosses the threshold of 1024, so the data has to be copied into the other space
    // and the old block freed.
    uint8_t* q = (uint8_t*)gmem_realloc(p, 5000);
    ASSERT_EQ(gmem_owner(q), H().large);
    EXPECT_EQ(H().small->in_use, small_use) << "the old block went back to the small space";
    for (int i = 0; i < 600; i++) ASSERT_EQ(q[i], (uint8_t)i);
    // On the way down only the 300 bytes that fit may be copied, not the old 5000.
    uint8_t* r = (uint8_t*)gmem_c_realloc(q, 300);
    ASSERT_EQ(gmem_owner(r), H().small);
    for (int i = 0; i < 300; i++) ASSERT_EQ(r[i], (uint8_t)i);
    uint8_t* s = (uint8_t*)gmem_realloc(r, 900);
    EXPECT_EQ(gmem_owner(s), H().small) << "within the threshold it stays";
    gmem_heaps.force_large = 1;
    // The size alone would keep it in the small space; the flag overrides that for re-sizes too.
    uint8_t* t = (uint8_t*)gmem_realloc(s, 100);
    EXPECT_EQ(gmem_owner(t), H().large) << "force_large moves even a small block";
    for (int i = 0; i < 100; i++) ASSERT_EQ(t[i], (uint8_t)i);
    gmem_free(t);
}

TEST_F(game_heap, zeroed_blocks_and_an_overflowing_product) {
    // Leaves 0xff bytes behind in a freed block of the size that the calloc asks for next, 8 * 64
    // = 512, so memory that was merely reused would show up.
    uint8_t* dirty = (uint8_t*)gmem_alloc(512);
    memset(dirty, 0xff, 512);
    gmem_free(dirty);
    uint8_t* z = (uint8_t*)gmem_calloc(8, 64);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 512; i++) ASSERT_EQ(z[i], 0);
    gmem_free(z);
    *plt_errno_location() = 0;
    // 2^33 * 2^32 is 2^65, which wraps to 0 in 64 bits. Without an overflow check this would look
    // like a valid request for 0 bytes.
    EXPECT_EQ(gmem_calloc(1ull << 33, 1ull << 32), nullptr);
    // 12 is ENOMEM.
    EXPECT_EQ(*plt_errno_location(), 12);
    EXPECT_EQ(gmem_calloc(~0ull, 2), nullptr);
}

TEST_F(game_heap, the_platform_allocates_through_the_handed_over_pair) {
    void* obj = plt_operator_new(100);
    EXPECT_EQ(gmem_owner(obj), H().small);
    plt_operator_delete(obj);
    plt_operator_delete(nullptr);
    Cpu c = {};
    // The entry takes the size in x[0] and the alignment in x[1], and returns the block in x[0].
    // The free entry reads its pointer from the same register, so c is passed on unchanged.
    c.x[0] = 5000;
    c.x[1] = 4096;
    plt_allocator_alloc_entry(&c);
    void* p = (void*)c.x[0];
    EXPECT_EQ(gmem_owner(p), H().large);
    EXPECT_EQ(A(p) % 4096, 0u);
    plt_allocator_free_entry(&c);
}

TEST_F(game_heap, missing_spaces_and_blocks_stop_the_program) {
    // Clearing the space pointer happens in the child process, so the parent's heaps stay intact
    // for the tests that follow.
    EXPECT_EXIT(
        {
            gmem_heaps.small = nullptr;
            gmem_alloc(16);
        },
        ::testing::ExitedWithCode(70), "small-request space of the game heaps does not exist");
    EXPECT_EXIT(
        {
            uint64_t huge = 8192 * MiB;
            app_heap_block_take(&huge);
        },
        ::testing::ExitedWithCode(70), "app_heap_block_take: the memory heap gave no block");
}

// Whole-file loads of synthetic files.
class game_heap_file : public game_heap {
  protected:
    void write(const char* name, const std::string& bytes) {
        std::ofstream(g_dir + "/" + name, std::ios::binary) << bytes;
    }
    void TearDown() override {
        // Reset before the base check, so a fault cannot carry over into the next test.
        g_read_fault = 0;
        game_heap::TearDown();
    }
};

TEST_F(game_heap_file, a_whole_file_lands_in_an_aligned_block) {
    std::string bytes(10000, 0);
    // The pattern changes from byte to byte, so shifted or missing pieces of the file show up in
    // the comparison.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 7 + 3);
    write("data.bin", bytes);
    void* out = nullptr;
    EXPECT_EQ(app_file_load_whole(&out, "t:/data.bin"), 10000u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(A(out) % 4096, 0u);
    EXPECT_EQ(gmem_owner(out), H().large);
    // 10000 bytes need three pages of 4096, which is 12288.
    EXPECT_GE(gmem_usable_size(out), 12288u) << "rounded up to whole pages";
    EXPECT_EQ(memcmp(out, bytes.data(), bytes.size()), 0);
    gmem_free(out);

    write("empty.bin", "");
    out = nullptr;
    EXPECT_EQ(app_file_load_whole(&out, "t:/empty.bin"), 0u);
    EXPECT_NE(out, nullptr) << "an empty file still gets a minimal block";
    gmem_free(out);
}

TEST_F(game_heap_file, failures_return_zero_and_keep_nothing) {
    write("data.bin", std::string(5000, 'x'));
    // A marker that is never dereferenced; it tells an output left alone apart from one that was
    // set to null.
    void* const untouched = (void*)0x1234;
    const std::string too_long = "t:/" + std::string(1200, 'n');
    // The two fault cases fail after the open, so out is expected to be null there. TearDown then
    // confirms that no block was kept.
    struct Case {
        const char* path;
        int fault;
        bool out_null;
    } cases[] = {
        {"t:/missing.bin", 0, false},   // open fails: out untouched
        {"nomount:/data.bin", 0, false},
        {too_long.c_str(), 0, false},
        {"t:/data.bin", 1, true},       // a short read counts as a failure
        {"t:/data.bin", 2, true},       // so does a failed one
    };
    for (const Case& c : cases) {
        g_read_fault = c.fault;
        void* out = untouched;
        EXPECT_EQ(app_file_load_whole(&out, c.path), 0u) << c.path << " fault " << c.fault;
        EXPECT_EQ(out, c.out_null ? nullptr : untouched) << c.path << " fault " << c.fault;
    }
    // Every failed load closed its file: more failures than there are file slots leave room.
    for (int i = 0; i < 1100; i++) {
        // Alternates between the short read and the failed read, so both failure paths have to
        // close the file.
        g_read_fault = 1 + i % 2;
        void* out = nullptr;
        ASSERT_EQ(app_file_load_whole(&out, "t:/data.bin"), 0u) << i;
    }
    g_read_fault = 0;
    void* out = nullptr;
    // With the fault off, the same file loads in full, which needs a free file slot after the 1100
    // failures.
    EXPECT_EQ(app_file_load_whole(&out, "t:/data.bin"), 5000u);
    gmem_free(out);
}

// On a guest thread the calls run on that thread's own record and leave it as it was.
TEST_F(game_heap_file, calls_on_a_guest_thread_use_its_registers) {
    write("g.bin", "guest");
    // Static because the captureless lambda carries its results out through them. bytes starts
    // zeroed, so the five copied characters stay terminated.
    static uint64_t size, regs_kept;
    static char bytes[8];
    kern_run_on_guest_main([](Cpu* c) {
        // Marks one register that calls may normally overwrite, x[0], and one they must preserve,
        // x[19]. The host-side calls below have to leave both as they are, along with the stack
        // pointer.
        c->x[0] = 0x1111;
        c->x[19] = 0x1919;
        uint64_t sp = c->sp;
        void* out = nullptr;
        size = app_file_load_whole(&out, "t:/g.bin");
        if (out) memcpy(bytes, out, 5);
        gmem_free(out);
        // The sleep and the yield hand the processor to the kernel and back, so the check below
        // also covers a thread switch.
        plt_sleep_thread(1000000);
        plt_yield_thread();
        regs_kept = c->x[0] == 0x1111 && c->x[19] == 0x1919 && c->sp == sp;
    });
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(bytes, "guest");
    EXPECT_TRUE(regs_kept);
}

}  // namespace
