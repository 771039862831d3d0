// Guest memory: the layout, heap, module permissions, stack moves, physical memory, QueryMemory,
// GetInfo, the kernel-region allocator and the freeze of 2 MiB regions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"
#include "tests/common/test_util.h"

namespace {

// The unit of page permissions, stack moves and physical maps; those calls refuse a size such as
// 0x1800 that isn't a multiple of it.
constexpr uint64_t K4 = 0x1000;
// The step of the heap size and the size of the region that mem_freeze takes.
constexpr uint64_t M2 = 0x200000;
// Stands for two things below: the highest address, for mem_query, and the value mem_written_pages
// and mem_written_peek return for a range they refuse.
constexpr uint64_t kAll = ~0ull;
constexpr char kPool[] = "0x180000000";   // 6 GiB unless the environment says otherwise

// mem_init reserves fixed addresses: once per process. Death tests re-run the program, so each
// child starts from a fresh address space.
[[maybe_unused]] const auto* g_env = add_guest_env([] { setenv("QUIL_APP_POOL", kPool, 0); });

const RtGuestLayout& L() { return *mem_layout(); }
uint64_t block() { return L().aslr.base; }
// The block's 6 GiB are a constant here and don't follow QUIL_APP_POOL, so a test that runs with a
// smaller pool can still use this end.
uint64_t block_end() { return block() + 0x180000000ull; }
uint64_t hb() { return L().heap.base; }

// The fields of a mem_query answer that the tests compare, so that one EXPECT_EQ covers a whole
// region. PrintTo below lets gtest show both sides in hex when they differ.
struct Q {
    uint64_t base, size;
    uint32_t state, attr, perm;
    bool operator==(const Q&) const = default;
};
void PrintTo(const Q& q, std::ostream* os) {
    *os << std::hex << "{base 0x" << q.base << ", size 0x" << q.size << std::dec << ", state " << q.state << ", attr "
        << q.attr << ", perm " << q.perm << "}";
}

// Asks for the region that holds a. The struct is filled with 0xcc first, so a field that
// mem_query leaves unwritten can't pass as a zero, and the three fields outside Q are or-ed
// together to check in one go that they are zero.
Q query(uint64_t a) {
    RtMemoryInfo i;
    memset(&i, 0xcc, sizeof i);
    EXPECT_EQ(mem_query(a, &i), 0);
    EXPECT_EQ(i.ipc | i.device | i.pad, 0u);
    return {i.base, i.size, i.state, i.attr, i.perm};
}

// The host's view of the page at a, against which the guest's view from query() is checked: a
// PLAT_PROT_ value for committed pages, PLAT_MEM_RESERVED for the others. end receives the address
// where that state stops; the search goes no further than 4 GiB.
int page_state(uint64_t a, uint64_t* end = nullptr) {
    uint64_t e;
    int s = plat_mem_state(a, a + 0x100000000ull, &e);
    if (end) *end = e;
    return s;
}

// GetInfo 7 is the sum of the heap size, the modules rounded up to pages and the mapped alias
// pages. Tests that map memory compare it with a value taken beforehand.
uint64_t used() {
    uint64_t v = 0;
    EXPECT_EQ(mem_info(7, &v), 1);
    return v;
}

// Guest accesses may be unaligned, as the freeze test's are on purpose.
__attribute__((no_sanitize("alignment"))) void poke32(uint64_t a, uint32_t v) { *(volatile uint32_t*)a = v; }
// The volatile access makes the compiler emit a real load each time, which matters where the same
// memory is reached through a second address or its protection has just changed.
__attribute__((no_sanitize("alignment"))) uint32_t peek32(uint64_t a) { return *(volatile uint32_t*)a; }

// Every test leaves the heap empty, the alias region unmapped and the loader's modules in place.
class memory : public ::testing::Test {
protected:
    // Setting the heap to 0 is refused while a stack move still has its source in the heap, so a
    // test that calls mem_map must undo it with mem_unmap before it ends. The alias unmap needs no
    // such care, since it accepts a range that is only partly mapped.
    void TearDown() override {
        mem_test_modules(nullptr, 0);
        EXPECT_EQ(mem_set_heap_size(0, nullptr), 0u);
        EXPECT_EQ(mem_unmap_physical(L().alias.base, L().alias.size), 0u);
    }
};

// Two modules in the module window: main with code [0, 0x3000), read-only data [0x3000, 0x8000)
// and data [0x8000, 0x20000); sdk ends in a partial page.
RtLoaded loaded(const char* name, uint64_t base, uint64_t size, uint64_t text_end, uint64_t data_off) {
    RtLoaded m{};
    m.name = name, m.base = base, m.size = size, m.text_end = text_end, m.data_off = data_off;
    return m;
}
// The odd sizes are there for rounding. Main's text_end 0x2800 rounds up to 0x3000, where its
// read-only part starts. Sdk's 0xf800 counts as 0x10000 in used memory, so the two together make
// 0x20000 + 0x10000 = 0x30000.
const RtLoaded kMods[] = {
    loaded("main", 0x7000000000ull, 0x20000, 0x2800, 0x8000),
    loaded("sdk", 0x7000100000ull, 0xf800, 0x1000, 0x4000),
};
constexpr uint64_t kMain = 0x7000000000ull, kSdk = 0x7000100000ull;

// The pages are committed before the table names them, because tests go on to change their
// protection and to read and write them. Sdk gets its size rounded up to whole pages.
void use_modules() {
    mem_commit(kMain, 0x20000, "module data");
    mem_commit(kSdk, 0x10000, "module data");
    mem_test_modules(kMods, 2);
}

TEST_F(memory, layout_and_get_info) {
    const RtGuestLayout& l = L();
    EXPECT_GE(block(), 0x100000000ull);
    EXPECT_EQ(block() % 0x40000000, 0u);
    // The region runs from the block to the top of guest space, so the alias region, the modules
    // and the kernel region all lie inside it.
    EXPECT_EQ(l.aslr.size, MEM_GUEST_TOP - block());
    EXPECT_EQ(l.alias.base % 0x100000000ull, 0u);
    EXPECT_GE(l.alias.base, block_end());
    EXPECT_LE(l.alias.base + l.alias.size, 0x7000000000ull);
    EXPECT_EQ(l.kernel.base, 0x7010000000ull);
    EXPECT_EQ(l.kernel.size, 0x10000000u);
    EXPECT_EQ(l.hostfn.base, 0x7020000000ull);
    EXPECT_EQ(l.hostfn.size, 0x100000u);
    // A heap of known, non-zero size gives ids 7 and 22 a definite value to report.
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    const struct {
        uint32_t id;
        uint64_t value;
    } rows[] = {
        {2, l.alias.base}, {3, 0x1000000000ull}, {4, block() + 0x30000000}, {5, 0x140000000ull},
        {6, l.pool},       {21, l.pool},         {7, M2},                   {22, M2},
        {12, block()},     {13, l.aslr.size},    {14, block() + 0x10000000}, {15, 0x10000000},
        {16, 0x2000000},   {17, 0x1018000},      {28, 0},
    };
    for (const auto& r : rows) {
        // The preset differs from each expected value, so an id that returned 1 without writing
        // its result would fail, id 28 with its expected 0 included.
        uint64_t v = 0xdead;
        EXPECT_EQ(mem_info(r.id, &v), 1) << r.id;
        EXPECT_EQ(v, r.value) << "GetInfo " << r.id;
    }
    uint64_t v;
    EXPECT_EQ(mem_info(0, &v), 0);
    EXPECT_EQ(mem_info(1, &v), 0);
}

TEST_F(memory, query_outside_the_guest_regions) {
    const uint64_t A = L().alias.base, AE = A + L().alias.size;
    // An address in the middle of a region must give that region's start and full size, which is
    // why several rows ask at an odd offset or at the last byte. The size 0 - MEM_GUEST_TOP relies
    // on unsigned wrap-around: it is 2^64 minus the top, the distance to the end of the address
    // space.
    const struct {
        uint64_t addr;
        Q want;
    } rows[] = {
        {0, {0, block(), ST_FREE, 0, 0}},
        {block() - 1, {0, block(), ST_FREE, 0, 0}},
        {block(), {block(), hb() - block(), ST_FREE, 0, 0}},
        {block_end() - 1, {hb(), block_end() - hb(), ST_FREE, 0, 0}},
        {A + 0x12345, {A, L().alias.size, ST_FREE, 0, 0}},
        {AE, {AE, 0x7010000000ull - AE, ST_CODE, 0, PERM_RX}},   // no module loaded
        {0x7020000040ull, {0x7020000000ull, 0x100000, ST_INACCESSIBLE, 0, 0}},
        {0x7020100000ull, {0x7020100000ull, MEM_GUEST_TOP - 0x7020100000ull, ST_CODE, 0, PERM_RX}},
        {MEM_GUEST_TOP, {MEM_GUEST_TOP, 0 - MEM_GUEST_TOP, ST_INACCESSIBLE, 0, 0}},
        {kAll, {MEM_GUEST_TOP, 0 - MEM_GUEST_TOP, ST_INACCESSIBLE, 0, 0}},
    };
    for (const auto& r : rows) EXPECT_EQ(query(r.addr), r.want) << std::hex << r.addr;
    // The block starts on a 1 GiB boundary and the alias region on a 4 GiB one, so there may or
    // may not be a gap between them. A block at 0x100000000 would end at 0x280000000, and an alias
    // region at 0x300000000 would leave 0x80000000 bytes. Without a gap there is nothing to query.
    if (A > block_end()) {
        EXPECT_EQ(query(block_end()), (Q{block_end(), A - block_end(), ST_CODE, 0, PERM_RX}));
    }
    // A null result pointer is accepted and still reported as success.
    EXPECT_EQ(mem_query(0, nullptr), 0);
}

TEST_F(memory, heap_grows_shrinks_and_refuses) {
    uint64_t base = 0;
    ASSERT_EQ(mem_set_heap_size(0x400000, &base), 0u);
    EXPECT_EQ(base, hb());
    // The pattern serves two later checks: its last byte must survive the refused sizes, and none
    // of it may be seen again once the heap has been shrunk to 0 and grown.
    memset((void*)hb(), 0xab, 0x400000);
    EXPECT_EQ(query(hb() + K4), (Q{hb(), 0x400000, ST_NORMAL, 0, PERM_RW}));
    EXPECT_EQ(query(hb() + 0x400000), (Q{hb() + 0x400000, block_end() - hb() - 0x400000, ST_FREE, 0, 0}));

    // Refused sizes change nothing.
    const uint64_t refused[] = {0x100001, 0x300000, 0x140200000ull, ~0ull & ~(M2 - 1)};
    // The sizes fail for different reasons: 0x100001 isn't page aligned, 0x300000 is a multiple of
    // 1 MiB but not of 2 MiB, 0x140200000 is one step above 5 GiB, and the last is the largest
    // 64-bit multiple of 2 MiB, which wraps if the heap base is added to it. The 7 shows that a
    // refusal leaves the caller's base alone.
    for (uint64_t s : refused) {
        base = 7;
        EXPECT_EQ(mem_set_heap_size(s, &base), MEM_BAD_STATE) << std::hex << s;
        EXPECT_EQ(base, 7u);
    }
    EXPECT_EQ(query(hb()), (Q{hb(), 0x400000, ST_NORMAL, 0, PERM_RW}));
    EXPECT_EQ(*(volatile uint8_t*)(hb() + 0x3fffff), 0xab);

    // A shrink gives the pages back to the host: the first page past the new end goes from
    // committed to merely reserved.
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    EXPECT_EQ(page_state(hb() + M2), PLAT_MEM_RESERVED);
    ASSERT_EQ(mem_set_heap_size(0, nullptr), 0u);
    EXPECT_EQ(query(hb()), (Q{hb(), block_end() - hb(), ST_FREE, 0, 0}));
    EXPECT_EQ(page_state(hb()), PLAT_MEM_RESERVED);
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    EXPECT_EQ(*(volatile uint8_t*)(hb() + 0x1000), 0);   // fresh pages after a shrink
}

// The cap is 5 GiB; with a pool of exactly 5 GiB the loaded modules' size tips it over.
TEST_F(memory, heap_cap_counts_the_pool_and_the_modules) {
    const char* old = getenv("QUIL_APP_POOL");
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    std::string keep = old ? old : "";
    // The pool has to be in the environment before the child starts, since the child reserves its
    // memory while starting. The guest environment's own setenv doesn't overwrite, so this value
    // stands.
    setenv("QUIL_APP_POOL", "0x140000000", 1);
    // Failed expectations inside the child don't reach the parent, so the child turns them into
    // its exit code. With the modules in the table, 0x140000000 + 0x30000 exceeds the pool; one 2
    // MiB step less, 0x13fe00000, leaves 0x200000 and fits. The heap goes to 0 in between so that
    // the refused call is a real growth.
    EXPECT_EXIT(
        {
            EXPECT_EQ(L().pool, 0x140000000ull);
            EXPECT_EQ(mem_set_heap_size(0x140000000ull, nullptr), 0u);
            EXPECT_EQ(query(hb() + 0x13fffffffull), (Q{hb(), 0x140000000ull, ST_NORMAL, 0, PERM_RW}));
            EXPECT_EQ(mem_set_heap_size(0x140200000ull, nullptr), MEM_BAD_STATE);
            EXPECT_EQ(mem_set_heap_size(0, nullptr), 0u);
            mem_test_modules(kMods, 2);
            EXPECT_EQ(mem_set_heap_size(0x140000000ull, nullptr), MEM_BAD_STATE);
            EXPECT_EQ(mem_set_heap_size(0x13fe00000ull, nullptr), 0u);
            exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "memory: SetHeapSize 0x140000000 refused \\(cap 0x140000000, image 0x30000, pool 0x140000000\\)");
    // The environment belongs to the whole process, so later tests need the old value back, or no
    // variable at all if there was none.
    if (old)
        setenv("QUIL_APP_POOL", keep.c_str(), 1);
    else
        unsetenv("QUIL_APP_POOL");
}

TEST_F(memory, query_module_parts) {
    use_modules();
    // Code ends on a page boundary, but a module's end isn't rounded here: sdk's data is 0xf800 -
    // 0x4000 = 0xb800 bytes, and the region after it starts at 0xf800, in the middle of a page.
    // Space around modules answers as code with read and execute permission.
    const struct {
        uint64_t addr;
        Q want;
    } rows[] = {
        {kMain, {kMain, 0x3000, ST_CODE, 0, PERM_RX}},
        {kMain + 0x2fff, {kMain, 0x3000, ST_CODE, 0, PERM_RX}},   // text ends inside this page
        {kMain + 0x3000, {kMain + 0x3000, 0x5000, ST_CODE, 0, PERM_R}},
        {kMain + 0x1ffff, {kMain + 0x8000, 0x18000, ST_CODEDATA, 0, PERM_RW}},
        {kMain + 0x20000, {kMain + 0x20000, kSdk - kMain - 0x20000, ST_CODE, 0, PERM_RX}},
        {kSdk + 0xf000, {kSdk + 0x4000, 0xb800, ST_CODEDATA, 0, PERM_RW}},
        {kSdk + 0xf800, {kSdk + 0xf800, 0x7010000000ull - kSdk - 0xf800, ST_CODE, 0, PERM_RX}},
    };
    for (const auto& r : rows) EXPECT_EQ(query(r.addr), r.want) << std::hex << r.addr;
    // Used memory counts each module rounded up to 4 KiB.
    EXPECT_EQ(used(), 0x30000u);
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    EXPECT_EQ(used(), 0x30000u + M2);
}

TEST_F(memory, data_permission_and_lock) {
    use_modules();
    const uint64_t d = kMain + 0x8000;
    // Changing two pages in the middle splits the data part into three runs: 0x2000 bytes before,
    // 0x2000 changed, and 0x18000 - 0x4000 = 0x14000 after.
    ASSERT_EQ(mem_set_permission(d + 0x2000, 0x2000, PERM_R), 0u);
    EXPECT_EQ(query(d + 0x1000), (Q{d, 0x2000, ST_CODEDATA, 0, PERM_RW}));
    EXPECT_EQ(query(d + 0x3000), (Q{d + 0x2000, 0x2000, ST_CODEDATA, 0, PERM_R}));
    EXPECT_EQ(query(d + 0x4000), (Q{d + 0x4000, 0x14000, ST_CODEDATA, 0, PERM_RW}));
    EXPECT_EQ(page_state(d + 0x2000), PLAT_PROT_READ);
    // The two pages now have different permissions, so the refusal below can show for each of them
    // that nothing was applied.
    ASSERT_EQ(mem_set_permission(d + 0x2000, 0x1000, PERM_NONE), 0u);
    EXPECT_EQ(page_state(d + 0x2000), PLAT_PROT_NONE);

    // The locked page lies right behind the two changed ones. The refused range, d + 0x2000 to d +
    // 0x5000, reaches it last, so an implementation that changed pages as it checked them would be
    // caught.
    ASSERT_EQ(mem_set_attribute(d + 0x4000, 0x1000, ATTR_PERMISSION_LOCKED, ATTR_PERMISSION_LOCKED), 0u);
    EXPECT_EQ(query(d + 0x4000), (Q{d + 0x4000, 0x1000, ST_CODEDATA, ATTR_PERMISSION_LOCKED, PERM_RW}));
    // A range holding a locked page changes nothing.
    EXPECT_EQ(mem_set_permission(d + 0x2000, 0x3000, PERM_RW), MEM_BAD_STATE);
    EXPECT_EQ(query(d + 0x2000).perm, PERM_NONE);
    EXPECT_EQ(query(d + 0x3000).perm, PERM_R);
    // The same start with a range that stops short of the locked page is accepted. With equal
    // permissions again the four pages join into one run, which ends at d + 0x4000 because the
    // attribute differs there.
    ASSERT_EQ(mem_set_permission(d + 0x2000, 0x2000, PERM_RW), 0u);
    EXPECT_EQ(query(d), (Q{d, 0x4000, ST_CODEDATA, 0, PERM_RW}));
    poke32(d + 0x2000, 1);
}

TEST_F(memory, permission_and_attribute_checks) {
    use_modules();
    const uint64_t d = kMain + 0x8000;
    // Several rows break more than one rule at once, and the expected code shows which check comes
    // first: {d + 1, 0, 2} has a bad address, size and permission and must report the address.
    const struct {
        uint64_t addr, size;
        uint32_t perm, want;
    } perms[] = {
        {d + 1, 0, 2, MEM_BAD_ADDRESS},   // address first
        {d, 0, 2, MEM_BAD_SIZE},          // then size
        {d, 0x1800, PERM_R, MEM_BAD_SIZE},
        {0x1000, 0x1000, 2, MEM_BAD_PERM},   // permission before the module
        {d, 0x1000, PERM_RX, MEM_BAD_PERM},
        {kMain + 0x1000, 0x1000, PERM_R, MEM_BAD_STATE},   // code part
        {d - 0x1000, 0x2000, PERM_R, MEM_BAD_STATE},       // starts in read-only data
        {kMain + 0x1f000, 0x2000, PERM_R, MEM_BAD_STATE},  // runs past the module
        {hb(), 0x1000, PERM_R, MEM_BAD_STATE},
    };
    for (const auto& r : perms)
        EXPECT_EQ(mem_set_permission(r.addr, r.size, r.perm), r.want) << std::hex << r.addr << "+" << r.size;
    // A mask of 0x10 with a value of 0 is refused as well, so this call can set the bit but not
    // clear it.
    const struct {
        uint64_t addr, size;
        uint32_t mask, attr, want;
    } attrs[] = {
        {d + 1, 0x1000, 0x10, 0x10, MEM_BAD_ADDRESS},
        {d, 0, 0x10, 0x10, MEM_BAD_SIZE},
        {d, 0x1000, 0x10, 0, MEM_BAD_PERM},
        {d, 0x1000, 0x8, 0x8, MEM_BAD_PERM},
        {kMain, 0x1000, 0x10, 0x10, MEM_BAD_STATE},
    };
    for (const auto& r : attrs)
        EXPECT_EQ(mem_set_attribute(r.addr, r.size, r.mask, r.attr), r.want) << std::hex << r.addr << " " << r.mask;
    // The data part is still a single run, so none of the refused calls changed a page.
    EXPECT_EQ(query(d), (Q{d, 0x18000, ST_CODEDATA, 0, PERM_RW}));
}

TEST_F(memory, stack_move_from_the_heap_and_back) {
    // The source starts 64 KiB into the heap and ends well before the heap does, so there is heap
    // on both sides of it for the clipping checks.
    const uint64_t S = L().stack.base, dst = S + M2, src = hb() + 0x10000, n = 0x10000;
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    // The multiplier is odd, so distinct offsets give distinct 32-bit values, and a page that
    // landed in the wrong place would show at its first word.
    for (uint64_t i = 0; i < n; i += 4) poke32(src + i, (uint32_t)(i * 2654435761u));
    ASSERT_EQ(mem_map(dst, src, n), 0u);
    for (uint64_t i = 0; i < n; i += 4) ASSERT_EQ(peek32(dst + i), (uint32_t)(i * 2654435761u)) << i;
    // While the move lasts, the memory can be reached only at the destination.
    EXPECT_EQ(page_state(src), PLAT_PROT_NONE);

    // A moved source still answers as heap memory, but with attribute 4 and no permission. The
    // rest of the heap after it is M2 - 0x20000 = 0x1e0000 bytes: 64 KiB lie before the source and
    // 64 KiB in it.
    const struct {
        uint64_t addr;
        Q want;
    } rows[] = {
        {dst, {dst, n, ST_STACK, 0, PERM_RW}},
        {dst + n - 1, {dst, n, ST_STACK, 0, PERM_RW}},
        {src + 0x8000, {src, n, ST_NORMAL, 4, 0}},
        // The heap and the free stack region are clipped around the mapping.
        {hb(), {hb(), 0x10000, ST_NORMAL, 0, PERM_RW}},
        {src + n, {src + n, M2 - 0x20000, ST_NORMAL, 0, PERM_RW}},
        {S, {block(), dst - block(), ST_FREE, 0, 0}},
        {dst + n, {dst + n, hb() - dst - n, ST_FREE, 0, 0}},
    };
    for (const auto& r : rows) EXPECT_EQ(query(r.addr), r.want) << std::hex << r.addr;

    // Shrinking the heap would take the source away.
    EXPECT_EQ(mem_set_heap_size(0, nullptr), MEM_BAD_STATE);
    // Written through the destination and read at the source after the unmap: a move must carry
    // changes back, while the neighbouring word keeps its first value.
    poke32(dst + 0x100, 0x5a5a5a5a);
    // An unmap has to name a mapping exactly as it was made; neither its first half nor its tail
    // can be taken off alone.
    EXPECT_EQ(mem_unmap(dst, src, n / 2), MEM_BAD_STATE);
    EXPECT_EQ(mem_unmap(dst + K4, src + K4, n - K4), MEM_BAD_STATE);
    ASSERT_EQ(mem_unmap(dst, src, n), 0u);
    EXPECT_EQ(peek32(src + 0x100), 0x5a5a5a5au);
    EXPECT_EQ(peek32(src + 0x104), (uint32_t)(0x104 * 2654435761u));
    poke32(src, 1);   // writable again
    EXPECT_EQ(page_state(dst), PLAT_MEM_RESERVED);
    EXPECT_EQ(query(dst), (Q{block(), hb() - block(), ST_FREE, 0, 0}));
    EXPECT_EQ(query(src), (Q{hb(), M2, ST_NORMAL, 0, PERM_RW}));
    // The mapping is gone from the table, so the same unmap a second time finds nothing.
    EXPECT_EQ(mem_unmap(dst, src, n), MEM_BAD_STATE);
}

TEST_F(memory, stack_move_checks) {
    use_modules();
    const uint64_t S = L().stack.base, SE = S + L().stack.size, dst = S + M2, src = hb() + 0x10000;
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    // Here a zero or unaligned size gives MEM_BAD_ADDRESS, unlike mem_set_permission, which has
    // MEM_BAD_SIZE for it. Ranges that start inside a region but run past its end are refused like
    // those wholly outside.
    const struct {
        uint64_t dst, src, size;
        uint32_t want;
    } rows[] = {
        {dst, src, 0, MEM_BAD_ADDRESS},
        {dst + 4, src, K4, MEM_BAD_ADDRESS},
        {dst, src + 4, K4, MEM_BAD_ADDRESS},
        {dst, src, 0x1800, MEM_BAD_ADDRESS},
        {S - K4 + 4, src, K4, MEM_BAD_ADDRESS},      // alignment before the region
        {S - K4, src, 2 * K4, MEM_OUT_OF_RANGE},     // destination before the stack region
        {SE - K4, src, 2 * K4, MEM_OUT_OF_RANGE},    // and past it
        {hb() + M2, src, K4, MEM_OUT_OF_RANGE},
        {dst, hb() + M2 - K4, 2 * K4, MEM_OUT_OF_RANGE},   // past the heap's size
        {dst, L().alias.base, K4, MEM_OUT_OF_RANGE},        // alias pages not mapped
        {dst, kMain + 0x1000, K4, MEM_OUT_OF_RANGE},        // module code
        {dst, 0x7010000000ull, K4, MEM_OUT_OF_RANGE},
    };
    for (const auto& r : rows)
        EXPECT_EQ(mem_map(r.dst, r.src, r.size), r.want) << std::hex << r.dst << " " << r.src << " " << r.size;

    // Module data is a valid source; overlapping destinations or sources are not.
    poke32(kMain + 0x10000, 0x600d);
    ASSERT_EQ(mem_map(dst, kMain + 0x10000, 0x4000), 0u);
    EXPECT_EQ(peek32(dst), 0x600du);
    EXPECT_EQ(query(kMain + 0x11000), (Q{kMain + 0x10000, 0x4000, ST_NORMAL, 4, 0}));
    // The live mapping covers dst to dst + 0x4000. The first call overlaps its second half, the
    // next its first page, and the third has a free destination but takes the last page of the
    // moved source, kMain + 0x13000.
    EXPECT_EQ(mem_map(dst + 0x2000, src, 0x4000), MEM_OUT_OF_RANGE);
    EXPECT_EQ(mem_map(dst - 0x1000, src, 0x2000), MEM_OUT_OF_RANGE);
    EXPECT_EQ(mem_map(dst + 0x10000, kMain + 0x13000, 0x1000), MEM_OUT_OF_RANGE);
    ASSERT_EQ(mem_map(dst + 0x4000, src, 0x4000), 0u);   // adjacent is fine
    EXPECT_EQ(mem_unmap(dst + 0x4000, src, 0x4000), 0u);
    EXPECT_EQ(mem_unmap(dst, kMain + 0x10000, 0x4000), 0u);
    EXPECT_EQ(peek32(kMain + 0x10000), 0x600du);
}

TEST_F(memory, stack_move_table_holds_4096_mappings) {
    const uint64_t S = L().stack.base;
    // 4096 pages take 0x1000000 bytes, and the heap is 0x200000 larger, so the next source page
    // exists. The extra mapping can thus fail only because the table is full.
    ASSERT_EQ(mem_set_heap_size(0x1200000, nullptr), 0u);
    // Neighbouring mappings touch at both source and destination but still take one entry each,
    // and each comes off alone below.
    for (uint64_t i = 0; i < 4096; i++) ASSERT_EQ(mem_map(S + i * K4, hb() + i * K4, K4), 0u) << i;
    EXPECT_EQ(mem_map(S + 4096 * K4, hb() + 4096 * K4, K4), MEM_BAD_STATE);
    for (uint64_t i = 0; i < 4096; i++) ASSERT_EQ(mem_unmap(S + i * K4, hb() + i * K4, K4), 0u) << i;
    EXPECT_EQ(query(hb()), (Q{hb(), 0x1200000, ST_NORMAL, 0, PERM_RW}));
}

TEST_F(memory, physical_memory_counts_only_fresh_pages) {
    const uint64_t A = L().alias.base, a = A + 0x40000000;
    const uint64_t before = used();
    ASSERT_EQ(mem_map_physical(a, 0x10000), 0u);
    EXPECT_EQ(used(), before + 0x10000);
    poke32(a, 0x77);
    // Mapping over pages that are already there succeeds, keeps their contents and counts only the
    // new half: 0x10000 more, not 0x20000.
    ASSERT_EQ(mem_map_physical(a, 0x20000), 0u);   // half of it already mapped
    EXPECT_EQ(used(), before + 0x20000);
    EXPECT_EQ(peek32(a), 0x77u);
    EXPECT_EQ(peek32(a + 0x10000), 0u);
    EXPECT_EQ(query(a + 0x1f000), (Q{a, 0x20000, ST_NORMAL, 0, PERM_RW}));
    EXPECT_EQ(query(a - 1), (Q{A, a - A, ST_FREE, 0, 0}));

    // The range covers the second half of the mapping and as much again that was never mapped.
    // Only the pages that were there come off the count, 0x20000 - 0x10000 = 0x10000.
    ASSERT_EQ(mem_unmap_physical(a + 0x10000, 0x20000), 0u);   // half of it mapped
    EXPECT_EQ(used(), before + 0x10000);
    EXPECT_EQ(query(a + 0x10000), (Q{a + 0x10000, A + L().alias.size - a - 0x10000, ST_FREE, 0, 0}));
    EXPECT_EQ(page_state(a + 0x10000), PLAT_MEM_RESERVED);

    const uint64_t AE = A + L().alias.size;
    const struct {
        uint64_t addr, size;
        uint32_t want;
    } rows[] = {
        {a + 4, K4, MEM_BAD_ADDRESS}, {a, 0, MEM_BAD_ADDRESS},          {a, 0x1800, MEM_BAD_ADDRESS},
        {A - K4, 2 * K4, MEM_OUT_OF_RANGE}, {AE - K4, 2 * K4, MEM_OUT_OF_RANGE}, {hb(), K4, MEM_OUT_OF_RANGE},
    };
    // Map and unmap must make the same checks and return the same codes.
    for (const auto& r : rows) {
        EXPECT_EQ(mem_map_physical(r.addr, r.size), r.want) << std::hex << r.addr << "+" << r.size;
        EXPECT_EQ(mem_unmap_physical(r.addr, r.size), r.want) << std::hex << r.addr << "+" << r.size;
    }
    EXPECT_EQ(used(), before + 0x10000);
}

// Random maps and unmaps of a 64-page window at the start of the alias region, each followed by a
// query of every page, against a page-by-page model.
TEST_F(memory, physical_memory_runs_match_a_page_model) {
    const uint64_t A = L().alias.base, AE = A + L().alias.size;
    constexpr int kPages = 64;
    std::vector<bool> model(kPages);
    // A fixed seed makes each run repeat the same steps, so a failure's step and page number can
    // be reproduced.
    std::mt19937 rng(1234);
    for (int step = 0; step < 300; step++) {
        // n is at least 1, because an empty range is refused, and at most what is left of the
        // window: first = 60 allows 1 to 4 pages.
        const int first = (int)(rng() % kPages), n = 1 + (int)(rng() % (kPages - first));
        const bool map = rng() % 2;
        ASSERT_EQ(map ? mem_map_physical(A + first * K4, n * K4) : mem_unmap_physical(A + first * K4, n * K4), 0u);
        for (int p = first; p < first + n; p++) model[p] = map;
        for (int p = 0; p < kPages; p++) {
            // The expected region is the longest stretch of pages around p in the same state.
            // Adjacent maps must therefore join into one region, and an unmap in the middle must
            // split it.
            int lo = p, hi = p + 1;
            while (lo > 0 && model[lo - 1] == model[p]) lo--;
            while (hi < kPages && model[hi] == model[p]) hi++;
            // Nothing past the window is ever mapped, so a free run that reaches the window's end
            // goes on to the end of the alias region, while a mapped run stops at the window.
            const uint64_t end = hi == kPages && !model[p] ? AE : A + hi * K4;
            const Q want = model[p] ? Q{A + lo * K4, end - (A + lo * K4), ST_NORMAL, 0, PERM_RW}
                                    : Q{A + lo * K4, end - (A + lo * K4), ST_FREE, 0, 0};
            ASSERT_EQ(query(A + p * K4 + 0x123), want) << "step " << step << " page " << p;
        }
    }
    int mapped = 0;
    for (bool b : model) mapped += b;
    EXPECT_EQ(mem_unmap_physical(A, kPages * K4), 0u);
    EXPECT_EQ(query(A), (Q{A, L().alias.size, ST_FREE, 0, 0})) << mapped << " pages were mapped";
}

TEST_F(memory, physical_memory_stops_at_the_pool) {
    const uint64_t A = L().alias.base;
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    ASSERT_EQ(mem_map_physical(A, 0x10000), 0u);
    // What the pool has left after the heap and the first 64 KiB. With a 6 GiB pool and no module
    // that is 0x180000000 - 0x210000 = 0x17fdf0000.
    const uint64_t room = L().pool - used();
    // The last map starts at A + room + 0x10000. It has to lie inside the alias region, or it
    // would fail as out of range instead of at the limit.
    if (room + 0x20000 > L().alias.size) GTEST_SKIP() << "the pool is larger than the alias region";
    // Exactly the pool fits (pages already mapped are not counted again); one page more does not.
    EXPECT_EQ(mem_map_physical(A + 0x10000, room + K4), MEM_LIMIT);
    EXPECT_EQ(query(A + 0x10000).state, ST_FREE);
    // This range includes the 0x10000 bytes mapped above, so it adds exactly room and brings used
    // memory up to the pool.
    ASSERT_EQ(mem_map_physical(A, room + 0x10000), 0u);
    EXPECT_EQ(used(), L().pool);
    EXPECT_EQ(mem_map_physical(A + room + 0x10000, K4), MEM_LIMIT);
    EXPECT_EQ(mem_set_heap_size(0x400000, nullptr), 0u);   // the heap's test leaves mapped alias memory out
}

// rt_selftest against a module table whose record differs from the layout.
TEST_F(memory, selftest_fails_on_a_module_table_that_differs_from_the_layout) {
    const char* old = getenv("QUIL_APP_POOL");
    std::string keep = old ? old : "";
    setenv("QUIL_APP_POOL", "0xcd500000", 1);   // the default pool: 4 GiB must not fit
    for (int which = 0; which < 2; which++) {
        // EXPECT_EXIT matches only what the child writes to stderr, so the child sends its stdout
        // there before it runs the self-test, and the self-test's result becomes the exit code.
        EXPECT_EXIT(
            {
                static RtModule mods[16];
                int n = rt_linked_modules(mods, 16);
                if (which == 0) {
                    mods[0].size -= 0x1000;
                } else {
                    // The base moves down by as much as the size grows, so the module's end stays
                    // where it was and the mismatch has to be found in the base and size
                    // themselves.
                    mods[0].base -= 0x10000;
                    mods[0].size += 0x10000;
                }
                rt_linked_modules_set(mods, n);
                dup2(2, 1);
                exit(rt_selftest());
            },
            ::testing::ExitedWithCode(1),
            "  FAIL: main: linked base/size differ from the layout\n.*selftest: FAILED \\(1 failures\\)\n")
            << (which ? "base" : "size");
    }
    if (old)
        setenv("QUIL_APP_POOL", keep.c_str(), 1);
    else
        unsetenv("QUIL_APP_POOL");
}

// ---------------------------------------------------------------------------------------------
// Kernel region

TEST(kernel_region, size_classes_bump_and_reuse) {
    // The exact addresses below hold only in a process that has taken nothing from the region yet,
    // hence the child.
    in_child([] {
        const uint64_t K = 0x7010000000ull;
        // Sizes round up to a power of two: 100 bytes take 128, so the second block starts at K +
        // 128.
        uint64_t a = mem_kernel_alloc(100, 0), b = mem_kernel_alloc(100, 8);
        EXPECT_EQ(a, K);
        EXPECT_EQ(b, K + 128);
        // Dirties the whole block. The request for 70 bytes falls in the same 128-byte class, gets
        // this block back and must find it zeroed.
        memset((void*)a, 0xff, 128);
        mem_kernel_free(a, 100);
        EXPECT_EQ(mem_kernel_alloc(70, 0), a);
        for (int i = 0; i < 70; i++) ASSERT_EQ(((uint8_t*)a)[i], 0) << i;
        // 64 KiB + 1 takes the 128 KiB class, aligned to 64 KiB; the next block follows it.
        uint64_t big = mem_kernel_alloc(0x10001, 0);
        // The two small blocks end at K + 0x100; rounding up to 64 KiB gives K + 0x10000, and 128
        // KiB from there end at K + 0x30000, where the next block goes.
        EXPECT_EQ(big, K + 0x10000);
        EXPECT_EQ(mem_kernel_alloc(64, 64), K + 0x30000);
        memset((void*)big, 1, 0x20000);
        // Freed blocks go back to their own class only; the alignment plays no part.
        mem_kernel_free(b, 100);
        EXPECT_NE(mem_kernel_alloc(256, 0), b);
        EXPECT_EQ(mem_kernel_alloc(128, 128), b);
        // The next 64 KiB boundary after the blocks at K + 0x30000 is K + 0x40000. The step that
        // holds this block ends at K + 0x50000, which is the committed size the queries below
        // expect.
        uint64_t c = mem_kernel_alloc(64, 0x10000);
        EXPECT_EQ(c % 0x10000, 0u);
        // The region answers by what is committed: 64 KiB steps up to the last block, then no memory.
        EXPECT_EQ(query(c), (Q{K, 0x50000, ST_THREADLOCAL, 0, PERM_RW}));
        EXPECT_EQ(query(K + 0x50000), (Q{K + 0x50000, 0x10000000 - 0x50000, ST_INACCESSIBLE, 0, 0}));
        EXPECT_EQ(query(K + 0xfffffff), (Q{K + 0x50000, 0x10000000 - 0x50000, ST_INACCESSIBLE, 0, 0}));
    });
}

TEST(kernel_region, misuse_stops) {
    // A non-zero free_at selects mem_kernel_free, zero selects mem_kernel_alloc. Alignment 0x20000
    // is a power of two but above 64 KiB, and the third size is one byte over 16 GiB. A call that
    // returned would reach exit(0) and miss the expected code 70.
    const struct {
        uint64_t size, align, free_at;
        const char* message;
    } rows[] = {
        {16, 3, 0, "FATAL: mem_kernel_alloc: alignment 0x3"},
        {16, 0x20000, 0, "FATAL: mem_kernel_alloc: alignment 0x20000"},
        {(1ull << 34) + 1, 0, 0, "FATAL: mem_kernel_alloc: 0x400000001 bytes"},
        {64, 0, 0x1000, "FATAL: mem_kernel_free\\(0x1000\\): not in the kernel region"},
        {1ull << 35, 0, 0x7010000000ull, "FATAL: mem_kernel_free\\(0x7010000000\\): 0x800000000 bytes"},
    };
    for (const auto& r : rows)
        EXPECT_EXIT(
            {
                if (r.free_at)
                    mem_kernel_free(r.free_at, r.size);
                else
                    mem_kernel_alloc(r.size, r.align);
                exit(0);
            },
            ::testing::ExitedWithCode(70), r.message);
}

// ---------------------------------------------------------------------------------------------
// Freeze

class freeze : public memory {
protected:
    void SetUp() override {
        // The values are thrown away: reading the counters is what restarts them.
        uint64_t a, b, c, d;
        mem_freeze_stats(&a, &b, &c, &d);   // counters from here on
    }
    // frozen is the number of regions frozen now. The other three count events since the last
    // read, so two reads in a row differ: after a freeze and a faulting write they give {1, 1, 0,
    // 0} and then {0, 0, 1, 0}.
    struct Stats {
        uint64_t frozen, freezes, fault_thaws, other_thaws;
        bool operator==(const Stats&) const = default;
        friend void PrintTo(const Stats& s, std::ostream* os) {
            *os << "{frozen " << s.frozen << ", freezes " << s.freezes << ", fault thaws " << s.fault_thaws
                << ", other thaws " << s.other_thaws << "}";
        }
    };
    static Stats stats() {
        Stats s;
        mem_freeze_stats(&s.frozen, &s.freezes, &s.fault_thaws, &s.other_thaws);
        return s;
    }
};

TEST_F(freeze, solid_region_thaws_on_a_guest_write) {
    // Two regions, of which only the first is frozen, so the tests can see that the protection
    // ends exactly at R + M2 and that the thawed pages join the rest of the heap again.
    ASSERT_EQ(mem_set_heap_size(0x400000, nullptr), 0u);
    const uint64_t R = hb();
    uint64_t end, pages[512];
    // Reading the written pages also clears the record, so the check at the end sees only this
    // test's writes.
    mem_written_pages(R, M2, pages, 512);   // earlier writes in this process
    for (int round = 0; round < 2; round++) {   // the second freeze takes the solid path
        ASSERT_EQ(mem_freeze(R), 1);
        EXPECT_EQ(mem_freeze(R), 1);   // already frozen
        EXPECT_TRUE(mem_frozen(R) && mem_frozen(R + M2 - 1));
        EXPECT_FALSE(mem_frozen(R + M2));
        EXPECT_EQ(page_state(R, &end), PLAT_PROT_READ);
        EXPECT_EQ(end, R + M2);
        EXPECT_EQ(stats(), (Stats{1, 1, 0, 0}));
        // The second round writes at the unaligned address R + 0x1235. Both rounds stay in the
        // page at R + 0x1000, which is why a single written page is expected at the end.
        poke32(R + 0x1234 + round, 0xfeed0000u + round);   // faults, thaws, retries
        EXPECT_EQ(peek32(R + 0x1234 + round), 0xfeed0000u + round);
        EXPECT_FALSE(mem_frozen(R));
        EXPECT_EQ(page_state(R, &end), PLAT_PROT_RW);
        EXPECT_EQ(end, R + 0x400000);
        EXPECT_EQ(stats(), (Stats{0, 0, 1, 0}));
    }
    // The record has to survive freezing and thawing, and a change of protection must not count as
    // a write.
    ASSERT_EQ(mem_written_peek(R, M2, pages, 4), 1u);
    EXPECT_EQ(pages[0], R + K4);
}

TEST_F(freeze, partial_region_protects_only_committed_runs) {
    const uint64_t R = L().alias.base + 0x10 * M2;
    ASSERT_EQ(mem_map_physical(R + 0x10000, 0x10000), 0u);
    ASSERT_EQ(mem_map_physical(R + 0x100000, 0x4000), 0u);
    ASSERT_EQ(mem_freeze(R), 1);
    const struct {
        uint64_t at, end;
        int state;
    } runs[] = {
        {R, R + 0x10000, PLAT_MEM_RESERVED},
        {R + 0x10000, R + 0x20000, PLAT_PROT_READ},
        {R + 0x20000, R + 0x100000, PLAT_MEM_RESERVED},
        {R + 0x100000, R + 0x104000, PLAT_PROT_READ},
        {R + 0x104000, R + M2, PLAT_MEM_RESERVED},
    };
    for (const auto& r : runs) {
        uint64_t e;
        EXPECT_EQ(plat_mem_state(r.at, R + M2, &e), r.state) << std::hex << r.at;
        EXPECT_EQ(e, r.end) << std::hex << r.at;
    }
    // The last word of the second run, 0x104000 - 4. One fault there has to make the other run
    // writable too, since a region thaws as a whole.
    poke32(R + 0x103ffc, 9);
    EXPECT_FALSE(mem_frozen(R));
    EXPECT_EQ(page_state(R + 0x10000), PLAT_PROT_RW);
    EXPECT_EQ(page_state(R + 0x100000), PLAT_PROT_RW);
    EXPECT_EQ(stats(), (Stats{0, 1, 1, 0}));
}

TEST_F(freeze, refuses_what_it_cannot_freeze) {
    const uint64_t A = L().alias.base, S = L().stack.base;
    ASSERT_EQ(mem_set_heap_size(0x400000, nullptr), 0u);
    ASSERT_EQ(mem_map(S, hb() + M2 + 0x10000, K4), 0u);   // an inaccessible run in the second region
    // Sixteen committed runs freeze, seventeen do not.
    for (uint64_t i = 0; i < 16; i++) ASSERT_EQ(mem_map_physical(A + 2 * i * K4, K4), 0u);
    // Mapping every second page leaves a hole after each, so each page is a run of its own.
    for (uint64_t i = 0; i < 17; i++) ASSERT_EQ(mem_map_physical(A + M2 + 2 * i * K4, K4), 0u);
    EXPECT_EQ(mem_freeze(A), 1);
    const uint64_t refused[] = {
        A + M2,             // 17 runs
        hb() + M2,          // holds a moved stack's source
        hb() + K4,          // not 2 MiB aligned
        A + 4 * M2,         // nothing committed
        0x7010000000ull,    // the kernel region
        block() - M2,       // outside the block
        MEM_GUEST_TOP,
    };
    for (uint64_t a : refused) {
        EXPECT_EQ(mem_freeze(a), 0) << std::hex << a;
        EXPECT_FALSE(mem_frozen(a)) << std::hex << a;
    }
    // A refusal must leave no run protected behind it, even one found before the reason to refuse.
    EXPECT_EQ(page_state(A + M2), PLAT_PROT_RW);
    EXPECT_EQ(page_state(hb() + M2), PLAT_PROT_RW);
    EXPECT_EQ(stats(), (Stats{1, 1, 0, 0}));
    // Needed before TearDown, which couldn't empty the heap while this move holds a page of it.
    EXPECT_EQ(mem_unmap(S, hb() + M2 + 0x10000, K4), 0u);
}

TEST_F(freeze, page_changes_thaw_without_hold_off) {
    ASSERT_EQ(mem_set_heap_size(0x400000, nullptr), 0u);
    ASSERT_EQ(mem_freeze(hb() + M2), 1);
    // The shrink takes the region's pages away, which thaws it without a write fault and so counts
    // under other_thaws. Such a thaw starts no waiting time: the region freezes again as soon as
    // its pages are back.
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);   // decommits the frozen region
    EXPECT_FALSE(mem_frozen(hb() + M2));
    EXPECT_EQ(stats(), (Stats{0, 1, 0, 1}));
    ASSERT_EQ(mem_set_heap_size(0x400000, nullptr), 0u);
    EXPECT_EQ(mem_freeze(hb() + M2), 1);
    EXPECT_EQ(page_state(hb() + M2), PLAT_PROT_READ);
}

TEST_F(freeze, explicit_thaw_holds_off_freezing_for_5_s) {
    ASSERT_EQ(mem_set_heap_size(0x400000, nullptr), 0u);
    const uint64_t R = hb();
    ASSERT_EQ(mem_freeze(R), 1);
    ASSERT_EQ(mem_freeze(R + M2), 1);
    // An empty range and a range outside the guest regions are both accepted and thaw nothing.
    mem_thaw(R, 0);
    mem_thaw(MEM_GUEST_TOP, M2);
    EXPECT_TRUE(mem_frozen(R));
    // Two bytes across the boundary: the last of the first region and the first of the second.
    mem_thaw(R + M2 - 1, 2);   // touches both regions
    EXPECT_FALSE(mem_frozen(R));
    EXPECT_FALSE(mem_frozen(R + M2));
    EXPECT_EQ(page_state(R), PLAT_PROT_RW);
    EXPECT_EQ(stats(), (Stats{0, 2, 0, 2}));
    // Right after a thaw, in whatever millisecond it falls.
    for (int i = 0; i < 20; i++) {
        // Waits of 1, 2 and 3 ms in turn shift each thaw against the clock.
        plat_sleep_ms(1 + i % 3);
        const uint64_t t = plat_now_ns();
        mem_thaw(R, 1);
        int got = mem_freeze(R);
        // Success is a fault only while the waiting time surely still runs. If more than 4 s have
        // passed since the thaw, the machine was held up and the result says nothing.
        if (got && plat_now_ns() - t > 4000000000ull) GTEST_SKIP() << "the machine stalled for seconds";
        EXPECT_EQ(got, 0) << i;
    }
    EXPECT_EQ(stats(), (Stats{0, 0, 0, 0}));   // thawing a thawed region counts nothing
    // 200 ms more than the waiting time, counted from after the last thaw.
    plat_sleep_ms(5200);
    EXPECT_EQ(mem_freeze(R), 1);
}

TEST_F(freeze, concurrent_writers_all_get_through) {
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    const uint64_t R = hb();
    for (int round = 0; round < 50; round++) {
        // Freezing works again in each round because a thaw by a write fault, unlike mem_thaw,
        // starts no waiting time.
        ASSERT_EQ(mem_freeze(R), 1) << round;
        std::atomic<int> go{0};
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; t++)
            ts.emplace_back([&, t] {
                // Runs before the thread's first guest write, as that write may fault and has to
                // be handled on this thread.
                plat_fault_thread_init();
                // Holds the writers until all four have been created, so that their first writes
                // meet the frozen region as close together as possible.
                while (!go.load()) {
                }
                // Each thread and round has a word of its own, so a lost write can't be hidden by
                // another. Thread 3 in round 49 writes 493 at R + 0x30000 + 0xc4.
                poke32(R + (uint64_t)t * 0x10000 + (uint64_t)round * 4, (uint32_t)(round * 10 + t));
            });
        go = 1;
        for (auto& t : ts) t.join();
        for (int t = 0; t < 4; t++)
            EXPECT_EQ(peek32(R + (uint64_t)t * 0x10000 + (uint64_t)round * 4), (uint32_t)(round * 10 + t));
        EXPECT_FALSE(mem_frozen(R));
    }
}

TEST_F(freeze, written_pages_inside_the_block_and_alias_only) {
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    uint64_t pages[512];
    mem_written_pages(hb(), M2, pages, 512);   // earlier writes in this process
    poke32(hb() + 0x5000, 1);
    poke32(hb() + 0x7000, 1);
    // Peeking leaves the record as it is, so the next call still finds both pages; that call
    // clears it, and the one after it returns 0.
    EXPECT_EQ(mem_written_peek(hb(), M2, pages, 8), 2u);
    ASSERT_EQ(mem_written_pages(hb(), M2, pages, 8), 2u);
    EXPECT_EQ(pages[0], hb() + 0x5000);
    EXPECT_EQ(pages[1], hb() + 0x7000);
    EXPECT_EQ(mem_written_pages(hb(), M2, pages, 8), 0u);
    const uint64_t A = L().alias.base;
    // An empty range or a result array of size 0 gives 0. A range with even one page outside the
    // block or the alias region gives kAll, so callers must test for that value before they use
    // the result as a count.
    const struct {
        uint64_t addr, size, max, want;
    } rows[] = {
        {hb(), 0, 8, 0},
        {hb(), M2, 0, 0},
        {block_end() - K4, 2 * K4, 8, kAll},
        {block() - K4, 2 * K4, 8, kAll},
        {A + L().alias.size - K4, 2 * K4, 8, kAll},
        {0x7010000000ull, K4, 8, kAll},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(mem_written_pages(r.addr, r.size, pages, r.max), r.want) << std::hex << r.addr;
        EXPECT_EQ(mem_written_peek(r.addr, r.size, pages, r.max), r.want) << std::hex << r.addr;
    }
}

TEST_F(freeze, file_read_into_a_frozen_region) {
    const TempDir dir;
    const std::string path = dir.at("data.bin");
    std::vector<uint8_t> data(0x10000);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + 3);
    ASSERT_EQ(plat_file_write(path.c_str(), data.data(), data.size()), 1);
    ASSERT_EQ(mem_set_heap_size(M2, nullptr), 0u);
    ASSERT_EQ(mem_freeze(hb()), 1);
    PlatFile* f = plat_file_open(path.c_str());
    ASSERT_NE(f, nullptr);
    // Here the operating system does the writing, not a guest store. A read call into
    // write-protected pages fails with an error instead of raising a fault, so the file layer
    // itself has to get the region thawed and still deliver the full size. The thaw is expected
    // under fault_thaws.
    EXPECT_EQ(plat_file_pread(f, (void*)(hb() + 0x3000), (uint32_t)data.size(), 0), (int64_t)data.size());
    plat_file_close(f);
    EXPECT_EQ(memcmp((void*)(hb() + 0x3000), data.data(), data.size()), 0);
    EXPECT_FALSE(mem_frozen(hb()));
    EXPECT_EQ(stats().fault_thaws, 1u);
}

}  // namespace
