// Shared pieces of the fuzz targets.
#pragma once

#include <ftw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
