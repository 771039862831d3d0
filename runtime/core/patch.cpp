// Code-patch switchboard over the table of patch sets the build carries (none).
#include "runtime/core/patch.h"

#include <cstring>

namespace {

// Bound of `on`; a set number indexes that array directly, so the count of sets must not pass it.
constexpr int kMaxSets = 64;

const char* const* names;
int nsets;
int on[kMaxSets];

}  // namespace

void rt_patches_init() {}

int rt_patch_set(const char* name) {
    for (int i = 0; name && i < nsets; i++)
        if (!strcmp(names[i], name)) return i;
    return -1;
}

int rt_patch_enabled(int set) {
    return set >= 0 && set < nsets && on[set];
}

void rt_patch_disable(int set) {
    rt_patch_switch(set, 0);
}

void rt_patch_switch(int set, int enable) {
    if (set >= 0 && set < nsets) on[set] = enable != 0;
}

void* rt_patch_page() {
    return nullptr;
}

// Keeps the caller's array by pointer, so the names must outlive later lookups. A count of 70 is
// cut to 64, and null names or n <= 0 leave no sets.
void rt_patch_test_sets(const char* const* set_names, int n) {
    names = set_names;
    nsets = set_names && n > 0 ? (n < kMaxSets ? n : kMaxSets) : 0;
    memset(on, 0, sizeof on);
}
