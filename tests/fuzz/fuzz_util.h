// Shared pieces of the fuzz targets.
#pragma once

#include <ftw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/rt.h"

// A property the reader promises, checked on every input: a failure stops the run as a finding.
#define FUZZ_CHECK(cond)                                                               \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "%s:%d: FUZZ_CHECK(%s) failed\n", __FILE__, __LINE__, #cond); \
            abort();                                                                   \
        }                                                                              \
    } while (0)

// A heap copy of exactly n bytes (none past it), so that the sanitizer sees any read beyond.
inline unsigned char* fuzz_copy(const void* p, size_t n) {
    unsigned char* c = (unsigned char*)malloc(n);
    if (n) memcpy(c, p, n);
    return c;
}

// Removes a folder the target made, with everything in it.
inline void fuzz_remove_tree(const char* dir) {
    nftw(dir, [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
}

// A folder in memory (/dev/shm) for the whole run, removed at exit; every file the targets write
// is synced, so memory keeps that cheap.
inline std::string fuzz_temp_dir(const char* name) {
    std::string t = std::string("/dev/shm/quil_fuzz_") + name + "_XXXXXX";
    FUZZ_CHECK(mkdtemp(t.data()));
    static std::string dirs[8];
    static int n;
    FUZZ_CHECK(n < 8);
    dirs[n++] = t;
    if (n == 1)
        atexit([] {
            for (int i = 0; i < n; i++) fuzz_remove_tree(dirs[i].c_str());
        });
    return t;
}

// A fatal stop of the code under test, thrown back to the target by the hook that
// fuzz_catch_fatal sets on the calling thread (a fatal stop on another thread still ends the run).
struct FuzzFatal {
    std::string message;
};
inline void fuzz_catch_fatal() {
    rt_fatal_hook_set([](const char* message) { throw FuzzFatal{message}; });
}
// Runs f; 1 when it ended in a fatal stop, which must name its reason.
template <class F>
int fuzz_stopped(F&& f) {
    try {
        f();
        return 0;
    } catch (const FuzzFatal& e) {
        FUZZ_CHECK(!e.message.empty());
        return 1;
    }
}
