// Fibers: stacks of our own (MAP_NORESERVE with a guard page below) and the switch of
// plat_fiber_x64.S, which carries the callee-saved registers, MXCSR and the x87 control word.
// Switches are announced to the address and thread sanitizers when they are built in.
#include "platform/plat_internal.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

extern "C" {
void plat_fiber_swap(void** save, void* to);
void plat_fiber_boot();
[[noreturn]] __attribute__((visibility("hidden"))) void plat_fiber_main(PlatFiber* f);
}

namespace {

constexpr size_t kMinStack = 64u << 10;
constexpr uint64_t kInitialFpControl = 0x1F80ull | 0x037Full << 32;   // MXCSR, x87 control word

// The record handed out as PlatFiber*, with the sanitizers' view of its stack.
struct FiberRec {
    PlatFiber pub;
    const void* stack_lo;   // usable stack, guard page excluded
    size_t stack_len;
    void* tsan;
};

thread_local FiberRec t_self;   // the converted thread
thread_local FiberRec* t_cur;   // the running fiber, NULL before conversion

}  // namespace

void plat_fiber_main(PlatFiber* f) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    f->fn(f->arg);
    // A fiber's entry that returns ends its thread.
#if defined(__SANITIZE_THREAD__)
    __tsan_switch_to_fiber(t_self.tsan, 0);
#endif
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(nullptr, t_self.stack_lo, t_self.stack_len);
#endif
    pthread_exit(nullptr);
}

PlatFiber* plat_fiber_self() {
    if (t_cur) return &t_self.pub;
    memset(&t_self, 0, sizeof t_self);
#if defined(__SANITIZE_ADDRESS__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* lo;
        size_t len;
        if (pthread_attr_getstack(&attr, &lo, &len) == 0) {
            t_self.stack_lo = lo;
            t_self.stack_len = len;
        }
        pthread_attr_destroy(&attr);
    }
#endif
#if defined(__SANITIZE_THREAD__)
    t_self.tsan = __tsan_get_current_fiber();
#endif
    t_cur = &t_self;
    return &t_self.pub;
}

void plat_fiber_unself() {
    t_cur = nullptr;
    memset(&t_self, 0, sizeof t_self);
}

PlatFiber* plat_fiber_new(size_t stack, void (*fn)(void*), void* arg) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (stack < kMinStack) stack = kMinStack;
    if (stack > ((size_t)1 << 40)) return nullptr;
    stack = (stack + page - 1) & ~(page - 1);
    FiberRec* f = (FiberRec*)calloc(1, sizeof(FiberRec));
    if (!f) return nullptr;
    size_t map_size = stack + page;
    void* map = mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
    if (map == MAP_FAILED || mprotect(map, page, PROT_NONE) != 0) {
        if (map != MAP_FAILED) munmap(map, map_size);
        free(f);
        return nullptr;
    }
    f->pub.fn = fn;
    f->pub.arg = arg;
    f->pub.stack = map;
    f->pub.stack_size = map_size;
    f->stack_lo = (char*)map + page;
    f->stack_len = stack;
    // The first switch pops this frame and returns into plat_fiber_boot with r12 = the record.
    uint64_t* top = (uint64_t*)((char*)map + map_size);
    top[-1] = (uint64_t)plat_fiber_boot;
    top[-4] = (uint64_t)f;
    top[-8] = kInitialFpControl;
    f->pub.h = &top[-8];
#if defined(__SANITIZE_THREAD__)
    f->tsan = __tsan_create_fiber(0);
#endif
    return &f->pub;
}

void plat_fiber_switch(PlatFiber* to) {
    FiberRec* from = t_cur;
    FiberRec* next = (FiberRec*)to;
    if (!from || !next || next == from) return;
    t_cur = next;
#if defined(__SANITIZE_ADDRESS__)
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, next->stack_lo, next->stack_len);
#endif
#if defined(__SANITIZE_THREAD__)
    __tsan_switch_to_fiber(next->tsan, 0);
#endif
    plat_fiber_swap(&from->pub.h, next->pub.h);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}

void plat_fiber_free(PlatFiber* f) {
    FiberRec* r = (FiberRec*)f;
    // A converted thread's record is not ours to free, nor is the stack we are running on.
    if (!r || !r->pub.stack || r == t_cur) return;
#if defined(__SANITIZE_THREAD__)
    __tsan_destroy_fiber(r->tsan);
#endif
#if defined(__SANITIZE_ADDRESS__)
    // Frames abandoned on the stack (a thread that ended on the fiber) keep their poison, which
    // would stay with whatever is mapped here next.
    __asan_unpoison_memory_region(r->stack_lo, r->stack_len);
#endif
    munmap(r->pub.stack, r->pub.stack_size);
    free(r);
}
