/*
 * Keeps exit functions on a fixed-size stack behind one spin lock; guest_module_exit pops and runs
 * them until none is left.
 */
#include "game/foundation/module_exit.h"

#include "game/foundation/spin_lock.h"
#include "platform_modules/plt.h"

namespace {

struct Entry {
    void (*fn)(void*);
    void* arg;
};

constexpr uint32_t kEntries = 256;
Entry g_entries[kEntries];
uint32_t g_count;
uint32_t g_lock;

}  // namespace

void guest_atexit(void (*fn)(void*), void* arg, void*) {
    AppSpinGuard g(&g_lock);
    if (g_count == kEntries) plt_fatal("guest_atexit: more than %u functions registered for the module's exit", kEntries);
    g_entries[g_count++] = {fn, arg};
}

void guest_module_exit() {
    for (;;) {
        Entry e;
        {
            AppSpinGuard g(&g_lock);
            if (!g_count) return;
            // Popped before it runs, so an entry cannot run twice and its slot is free for a new
            // registration.
            e = g_entries[--g_count];
        }
        // The guard's scope has ended, so fn can call guest_atexit itself.
        e.fn(e.arg);
    }
}

uint32_t guest_atexit_pending() {
    AppSpinGuard g(&g_lock);
    return g_count;
}
