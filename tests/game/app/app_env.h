// What the application suites share: game heaps on host memory, the platform's object memory from
// them, and no guest.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "game/app/app.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

namespace app_test {

constexpr uint64_t MiB = 1ull << 20;
inline const GameData kData = {8 * MiB, 8 * MiB, 1024, {}, nullptr};

// The application's frame step with every outside call of it doing nothing.
template <class R, class... A>
R nothing(A...) {
    return R();
}
inline const AppOps kNoServices = {
    nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
    nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
    nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
    nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
    nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
};
static_assert(sizeof kNoServices == 50 * sizeof(void (*)()), "one entry for each operation");

class HeapEnv : public ::testing::Environment {
    void SetUp() override {
        game_data_install(&kData);
        void* b = mmap(nullptr, 16 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(b, MAP_FAILED);
        gmem_heaps_init((uint64_t)b, (uint64_t)b + 8 * MiB, kData.heap_threshold);
        plt_set_allocator_callbacks(gmem_sdk_alloc_aligned, gmem_sdk_free);
    }
};

}  // namespace app_test
