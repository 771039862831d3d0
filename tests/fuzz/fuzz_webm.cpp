// WebM files: the movie self-test's frame index reader on any bytes; every frame it lists lies
// inside the file, and an error keeps only whole frames found before it.
#include <cstdint>
#include <cstdlib>

#include "runtime/audio/movie_probe.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* file = fuzz_copy(data, size);
    Track t = {};
    demux(file, size, &t);
    FUZZ_CHECK(t.n >= 0 && t.n <= t.cap);
    FUZZ_CHECK(t.codec[sizeof t.codec - 1] == 0);
    for (int i = 0; i < t.n; i++) FUZZ_CHECK((uint64_t)t.f[i].off + t.f[i].size <= size);
    free(t.f);
    free(file);
    return 0;
}
