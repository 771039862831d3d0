// Cheat machine: execution, the conditional skip, checked reads and writes of game memory, and
// the static check of a cheat's words.
#include "runtime/fs/cheat_vm.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Interprets cheats stored as 32-bit words, whose top four bits select the operation. run steps
// through the words with registers of its own, uses skip to jump over untaken blocks, and touches
// game memory through load and wr, which check the address first. length gives the size of an
// instruction to run, skip and classify alike, so the three must agree on it. classify judges a
// cheat without running it. Addresses in the main module depend on g_main, which set_main must
// fill beforehand.
constexpr uint64_t kPage = 0x1000;

// While its size is 0, in_main accepts nothing.
CheatModule g_main;

uint32_t type_of(uint32_t w) { return w >> 28; }
uint32_t nib(uint32_t w, int shift) { return (w >> shift) & 15; }
bool good_width(uint32_t w) { return w == 1 || w == 2 || w == 4 || w == 8; }
uint64_t wide(uint32_t hi, uint32_t lo) { return (uint64_t)hi << 32 | lo; }
// The first word's low byte supplies bits 32 to 39: byte 0x01 with next word 0x2000 gives
// 0x100002000.
uint64_t offset40(uint32_t w, uint32_t next) { return (uint64_t)(w & 0xff) << 32 | next; }
uint64_t width_mask(uint32_t w) {
    uint32_t bytes = nib(w, 24);
    // Width 4 gives 0xffffffff. Width 8 is handled apart because shifting a 64-bit value by 64 is
    // undefined.
    return (bytes & 8) ? ~0ull : (1ull << (8 * bytes)) - 1;
}

uint64_t region(uint32_t m) {
    const RtGuestLayout* l = mem_layout();
    switch (m) {
    case 0: return g_main.base;
    case 1: return l->heap.base;
    case 2: return l->alias.base;
    case 3: return l->aslr.base;
    default: return 0;
    }
}

bool in_main(uint64_t a, uint64_t n) {
    // Compares by subtraction so that a + n cannot wrap. For size 0x1000 and n = 8, the last
    // accepted offset is 0xff8.
    return g_main.size && a >= g_main.base && n <= g_main.size && a - g_main.base <= g_main.size - n;
}

// The permission bits of the memory map's block at a when it is not free and reaches a + n, else 0.
uint32_t block_perm(uint64_t a, uint64_t n) {
    RtMemoryInfo mi;
    if (a >= MEM_GUEST_TOP || mem_query(a, &mi) != 0 || mi.state == ST_FREE) return 0;
    // The whole access must lie in one block; one that runs on into the next block gets 0 even if
    // both blocks allow it.
    return a + n - mi.base <= mi.size ? mi.perm : 0;
}

// Reads never fault: a page that is gone or unreadable makes the read fail.
bool guest_read(uint64_t a, uint32_t n, uint64_t* v) {
    // Starts at zero so that a narrow read is zero-extended; *v is left alone when the read fails.
    uint64_t x = 0;
    if (!plat_mem_read(a, &x, n)) return false;
    *v = x;
    return true;
}

bool load(uint64_t a, uint32_t n, uint64_t* v) {
    if (!a || !good_width(n)) return false;
    // Main-module addresses skip the permission lookup and rely on guest_read failing for
    // unreadable pages.
    if (!in_main(a, n) && !(block_perm(a, n) & PERM_R)) return false;
    return guest_read(a, n, v);
}

// A store that fails instead of faulting: the platform's copy from our own buffer into the guest
// range (a watched page takes it through the write-fault path; an unwritable one refuses it).
bool guest_store(uint64_t a, const void* src, uint32_t n) {
    // The call copies from its first argument to its second, so the host buffer is passed as the
    // source and the guest address as the destination.
    return plat_mem_read((uint64_t)(uintptr_t)src, (void*)(uintptr_t)a, n);
}

// Stores into read-only pages go through the kernel's view of this process, which writes
// without the page ever becoming writable.
std::atomic<int> g_mem_fd{-2};   // -2 not opened yet, -1 unavailable
std::atomic<int> g_forced_failed{0};

bool forced_store(uint64_t a, const void* src, uint32_t n) {
    int fd = g_mem_fd.load(std::memory_order_acquire);
    if (fd == -2) {
        int f = open("/proc/self/mem", O_RDWR | O_CLOEXEC);
        int want = -2;
        // Threads may race to open the file. One installs its result; a loser closes its own
        // descriptor and then loads the winner's below.
        if (!g_mem_fd.compare_exchange_strong(want, f < 0 ? -1 : f, std::memory_order_acq_rel)) {
            if (f >= 0) close(f);
        } else if (f < 0) {
            rt_log("cheats: /proc/self/mem cannot be opened (%s); writes into read-only game memory are skipped",
                   strerror(errno));
        }
        fd = g_mem_fd.load(std::memory_order_acquire);
    }
    if (fd < 0) return false;
    if (pwrite(fd, src, n, (off_t)a) == (ssize_t)n) return true;
    // Limits the message to one per process; later stores are still attempted.
    if (!g_forced_failed.exchange(1))
        rt_log("cheats: writing read-only game memory at %#llx failed (%s); such writes are skipped",
               (unsigned long long)a, strerror(errno));
    return false;
}

}  // namespace

namespace cheat_vm {

void set_main(const CheatModule& m) { g_main = m; }
const CheatModule& main_module() { return g_main; }

// The first word alone fixes the length. An 8-byte immediate takes two words where narrower ones
// take one, except in types 4 and 6, which always carry two.
uint32_t length(uint32_t w) {
    uint32_t width = nib(w, 24), mode = nib(w, 8);
    switch (type_of(w)) {
    case 0:
    case 1: return width == 8 ? 4 : 3;
    case 3: return width == 0 ? 2 : 1;
    case 4:
    case 6: return 3;
    case 5:
    case 7: return 2;
    case 9: return mode == 0 ? 1 : width == 8 ? 3 : 2;
    case 10: return mode == 2 || mode == 4 || mode == 5 ? 2 : 1;
    default: return 1;
    }
}

void wr(uint64_t a, int width, uint64_t value) {
    uint32_t n = (uint32_t)width;
    if (!a || !good_width(n)) return;
    bool inside = in_main(a, n);
    uint32_t perm = inside ? 0 : block_perm(a, n);
    if (!inside && !(perm & PERM_R)) return;
    uint64_t cur;
    if (!guest_read(a, n, &cur)) return;
    uint64_t mask = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
    // An unchanged value ends here, so a cheat repeating the same write does not reach the thaw or
    // the forced store. Just the n bytes written are compared.
    if (((cur ^ value) & mask) == 0) return;
    if (!inside) {
        if ((perm & PERM_RW) != PERM_RW) return;
        mem_thaw(a, n);
        guest_store(a, &value, n);
        return;
    }
    // One host page at a time: committed read-write pages take a plain store, read-only ones the
    // forced store; anything else ends the write.
    const uint8_t* src = (const uint8_t*)&value;
    // A 4-byte write at page offset 0xffe is split into two pieces of 2 bytes. If the second page
    // refuses, the first piece stays written.
    for (uint64_t p = a, end = a + n; p < end;) {
        uint64_t stop = (p & ~(kPage - 1)) + kPage;
        if (stop > end) stop = end;
        uint64_t state_end;
        int st = plat_mem_state(p, stop, &state_end);
        bool ok = st == PLAT_PROT_RW ? guest_store(p, src, (uint32_t)(stop - p))
                  : st == PLAT_PROT_READ ? forced_store(p, src, (uint32_t)(stop - p))
                                         : false;
        if (!ok) return;
        src += stop - p;
        p = stop;
    }
}

// Returns the position after the matching end, or after an else at the same level when
// else_allowed is set. Types 1 and 8 open nested blocks, whose own else and end must not match.
// Without a match, or with a cut-short instruction, the result is n, which ends the run.
uint32_t skip(const uint32_t* words, uint32_t n, uint32_t pos, int else_allowed) {
    int depth = 0;
    while (pos < n) {
        uint32_t w = words[pos], t = type_of(w), width = nib(w, 24), len = length(w);
        if (n - pos < len) return n;
        pos += len;
        if (t == 1 || t == 8) {
            depth++;
        } else if (t == 2 && width == 0) {
            if (depth == 0) return pos;
            depth--;
        } else if (t == 2 && width == 1 && depth == 0 && else_allowed) {
            return pos;
        }
    }
    return n;
}

namespace {

uint64_t operate(uint32_t op, uint64_t a, uint64_t b) {
    switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    // Shifting by 64 or more is undefined in C++, so it is given the result 0 here.
    case 3: return b >= 64 ? 0 : a << b;
    case 4: return b >= 64 ? 0 : a >> b;
    case 5: return a & b;
    case 6: return a | b;
    case 7: return ~a;
    case 8: return a ^ b;
    default: return a;
    }
}

bool compare(uint32_t cond, uint64_t v, uint64_t b) {
    switch (cond) {
    case 1: return v > b;
    case 2: return v >= b;
    case 3: return v < b;
    case 4: return v <= b;
    case 5: return v == b;
    case 6: return v != b;
    // An unknown condition counts as false and its block is skipped.
    default: return false;
    }
}

}  // namespace

// Returns 0 when the budget ran out with words left, else 1, even after a stop on a failed load or
// a bad opcode. Registers start at zero on every call, and out may be null.
int run(const uint32_t* words, uint32_t n, uint64_t buttons, State* out, uint32_t budget) {
    State s{};
    bool spent = false;
    while (s.pos < n) {
        // Bounds loops by counting executed instructions. A cheat that reaches its end exactly on
        // the budget does not count as spent.
        if (s.executed >= budget) {
            spent = true;
            break;
        }
        uint32_t w = words[s.pos], t = type_of(w);
        if (t > 10) break;
        uint32_t len = length(w);
        if (n - s.pos < len) break;
        const uint32_t* a = words + s.pos;
        uint32_t width = nib(w, 24), m = nib(w, 20), r = nib(w, 16), sub = nib(w, 12), x = nib(w, 8), o = nib(w, 4);
        uint32_t next = s.pos + len;
        bool stop = false;
        switch (t) {
        case 0:
            wr(region(m) + offset40(w, a[1]) + s.reg[r], (int)width, width == 8 ? wide(a[2], a[3]) : a[2]);
            break;
        case 1: {
            uint64_t v, b = width == 8 ? wide(a[2], a[3]) : a[2];
            // A failed load acts as a false condition, and && keeps compare from seeing the unset
            // v.
            if (!(load(region(m) + offset40(w, a[1]), width, &v) && compare(r, v, b))) next = skip(words, n, next, 1);
            break;
        }
        case 2:
            // Reaching an else in normal flow means the taken branch is over, so the skip runs to
            // the end marker and accepts no further else.
            if (width == 1) next = skip(words, n, next, 0);
            break;
        case 3:
            if (width == 0) {
                s.reg[r] = a[1];
                s.loop[r] = next;
            } else if (s.reg[r] != 0 && --s.reg[r] != 0) {
                next = s.loop[r];
            }
            break;
        case 4: s.reg[r] = wide(a[1], a[2]); break;
        case 5: {
            uint64_t v;
            if (load((sub ? s.reg[r] : region(m)) + offset40(w, a[1]), width, &v))
                s.reg[r] = v;
            else
                stop = true;
            break;
        }
        case 6:
            wr(s.reg[r] + (x ? s.reg[o] : 0), (int)width, wide(a[1], a[2]));
            if (sub) s.reg[r] += width;
            break;
        case 7: s.reg[r] = operate(sub, s.reg[r], a[1]) & width_mask(w); break;
        case 8:
            // All requested buttons must be held, and extra ones do not matter: mask 3 with
            // buttons 1 skips the block.
            if ((w & 0x0fffffffu) & ~buttons) next = skip(words, n, next, 1);
            break;
        case 9: {
            uint64_t b = x == 0 ? s.reg[o] : width == 8 ? wide(a[1], a[2]) : a[1];
            s.reg[r] = operate(m, s.reg[sub], b) & width_mask(w);
            break;
        }
        case 10: {
            // The low four bits of the first word become bits 32 to 35, so a final digit 1 with
            // second word 0x10 gives 0x100000010.
            uint64_t imm = (uint64_t)(w & 15) << 32 | (len == 2 ? a[1] : 0), addr;
            switch (x) {
            case 0: addr = s.reg[r]; break;
            case 1: addr = s.reg[r] + s.reg[o]; break;
            case 2: addr = s.reg[r] + imm; break;
            case 3: addr = region(o) + s.reg[r]; break;
            case 4: addr = region(o) + imm; break;
            default: addr = region(o) + imm + s.reg[r]; break;
            }
            wr(addr, (int)width, s.reg[m]);
            if (sub) s.reg[r] += width;
            break;
        }
        }
        s.executed++;
        // Leaves pos on the load that failed, though it has been counted as executed.
        if (stop) break;
        s.pos = next;
    }
    if (out) *out = s;
    return !spent;
}

CheatKind classify(const uint32_t* words, uint32_t n, char* note, size_t cap) {
    if (cap) note[0] = 0;
    if (n == 0) return CHEAT_HEADING;
    uint64_t code_end = g_main.code_end > g_main.base ? g_main.code_end - g_main.base : 0;
    uint32_t count = 0, first = 0;
    for (uint32_t pos = 0; pos < n; count++) {
        uint32_t w = words[pos], t = type_of(w), width = nib(w, 24), len = length(w);
        if (n - pos < len) {
            snprintf(note, cap, "opcode %08X is cut short", w);
            return CHEAT_UNSUPPORTED;
        }
        // A fixed write into the main module below the end of its code decides the result at once.
        // The register that run adds to the address is not considered.
        if (t == 0 && nib(w, 20) == 0 && offset40(w, words[pos + 1]) < code_end) return CHEAT_REBUILD;
        if (t > 10 || (t == 5 && nib(w, 12) > 1) || (t == 10 && nib(w, 8) >= 6)) {
            snprintf(note, cap, "opcode %08X is not supported", w);
            return CHEAT_UNSUPPORTED;
        }
        bool sized = t <= 1 || t == 5 || t == 6 || t == 7 || t == 9 || t == 10;
        if (sized && !good_width(width)) {
            snprintf(note, cap, "opcode %08X has a bad width", w);
            return CHEAT_UNSUPPORTED;
        }
        if (count == 0) first = t;
        pos += len;
    }
    // A lone type 2 instruction has no block to act on, so it is treated like an empty cheat.
    return count == 1 && first == 2 ? CHEAT_HEADING : CHEAT_DATA;
}

}  // namespace cheat_vm
