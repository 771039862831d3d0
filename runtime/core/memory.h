// Guest memory: the address-space layout, the memory services behind the supervisor calls, the
// kernel-region allocator and the write-watch freeze of 2 MiB regions.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtRange {
    uint64_t base;
    uint64_t size;
};

struct RtGuestLayout {
    RtRange aslr, stack, heap, alias, kernel, hostfn;
    uint64_t pool;   // physical pool bytes; non-zero once mem_init has run
};

// QueryMemory's answer as the guest reads it (40 bytes).
struct RtMemoryInfo {
    uint64_t base;
    uint64_t size;
    uint32_t state;
    uint32_t attr;
    uint32_t perm;
    uint32_t ipc;
    uint32_t device;
    uint32_t pad;
};
static_assert(sizeof(RtMemoryInfo) == 40);

enum : uint32_t {
    ST_FREE = 0,
    ST_CODE = 3,
    ST_CODEDATA = 4,
    ST_NORMAL = 5,
    ST_STACK = 11,
    ST_THREADLOCAL = 12,
    ST_INACCESSIBLE = 16,
};

enum : uint32_t {
    PERM_NONE = 0,
    PERM_R = 1,
    PERM_RW = 3,
    PERM_RX = 5,
    ATTR_PERMISSION_LOCKED = 0x10,
};

enum : uint32_t {
    MEM_OK = 0,
    MEM_BAD_SIZE = 0xCA01,
    MEM_BAD_ADDRESS = 0xCC01,
    MEM_BAD_STATE = 0xD401,
    MEM_BAD_PERM = 0xD801,
    MEM_OUT_OF_RANGE = 0xDC01,
    MEM_LIMIT = 0x10801,
};

constexpr uint64_t MEM_GUEST_TOP = 1ull << 39;

// Exit code of a run that cannot have a guest in this build (the test harness reports it as skipped).
constexpr int QUIL_SKIP_EXIT = 77;

void mem_init();
const RtGuestLayout* mem_layout();
uint32_t mem_set_heap_size(uint64_t size, uint64_t* addr_out);
uint32_t mem_set_permission(uint64_t addr, uint64_t size, uint32_t perm);
uint32_t mem_set_attribute(uint64_t addr, uint64_t size, uint32_t mask, uint32_t attr);
uint32_t mem_map(uint64_t dst, uint64_t src, uint64_t size);
uint32_t mem_unmap(uint64_t dst, uint64_t src, uint64_t size);
uint32_t mem_map_physical(uint64_t addr, uint64_t size);
uint32_t mem_unmap_physical(uint64_t addr, uint64_t size);
int mem_query(uint64_t addr, RtMemoryInfo* out);
int mem_info(uint32_t id, uint64_t* out);

// Host-side changes of guest pages: thaw frozen regions first; a refusal is fatal.
void mem_commit(uint64_t addr, uint64_t size, const char* what);
void mem_decommit(uint64_t addr, uint64_t size, const char* what);
void mem_protect(uint64_t addr, uint64_t size, int prot, const char* what);

// Kernel region.
uint64_t mem_kernel_alloc(uint64_t size, uint64_t align);
void mem_kernel_free(uint64_t p, uint64_t size);

// Freeze and thaw of 2 MiB regions; page write tracking.
int mem_freeze(uint64_t addr);
void mem_thaw(uint64_t addr, uint64_t size);
int mem_frozen(uint64_t addr);
void mem_freeze_stats(uint64_t* frozen, uint64_t* freezes, uint64_t* fault_thaws, uint64_t* other_thaws);
int thaw_fault(uint64_t addr);
uint64_t mem_written_pages(uint64_t addr, uint64_t size, uint64_t* pages, uint64_t max);
uint64_t mem_written_peek(uint64_t addr, uint64_t size, uint64_t* pages, uint64_t max);

// Extra guest memory the output resolution needs (0 until that subsystem provides it).
uint64_t res_heap_extra_bytes();

// Tests: answer module queries from these records instead of the loader (null restores the
// loader); drops the modules' permission tables.
struct RtLoaded;
void mem_test_modules(const RtLoaded* mods, int n);
