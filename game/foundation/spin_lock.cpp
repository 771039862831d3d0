/*
 * Waiters retry without a queue, so the word goes to whichever thread wins it, and a thread that
 * locks it twice waits forever.
 */
#include "game/foundation/spin_lock.h"

#include "platform_modules/plt.h"

namespace {

bool try_take(uint32_t* w) {
    uint32_t zero = 0;
    // The plain read spares a held word the costlier exchange; acquire pairs with the release
    // store in app_spin_unlock.
    return __atomic_load_n(w, __ATOMIC_RELAXED) == 0 &&
           __atomic_compare_exchange_n(w, &zero, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

}  // namespace

void app_spin_lock(uint32_t* w) {
    if (try_take(w)) return;
    for (uint32_t attempts = 1;; attempts++) {
        if (attempts % 32 == 0) plt_sleep_thread(100000);
        if (try_take(w)) return;
    }
}

void app_spin_unlock(uint32_t* w) { __atomic_store_n(w, 0u, __ATOMIC_RELEASE); }
