// Movie files: the multimedia library's WebM extractor on any bytes; every sample of every track
// reads from inside the file into a buffer of its size, in time order within a cluster or not.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform_modules/plt.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* file = fuzz_copy(data, size);
    PltMovieExtractor x;
    plt_movie_extractor_construct(&x, 1, 6);
    x.file = plt_movie_webm_read(file, size, "fuzz");
    free(file);
    if (!x.file) return 0;
    uint64_t tracks = 0;
    plt_movie_extractor_track_count(&x, &tracks);
    FUZZ_CHECK(tracks <= 64);
    for (uint64_t t = 0; t < tracks; t++) FUZZ_CHECK(plt_movie_extractor_select_track(&x, t) == 0);
    FUZZ_CHECK(plt_movie_extractor_select_track(&x, tracks) != 0);
    plt_movie_extractor_seek_to(&x, 0);
    std::vector<uint8_t> buffer(size + 1);
    PltMovieBuffer b;
    plt_movie_buffer_construct(&b);
    plt_movie_buffer_set_data(&b, buffer.data(), buffer.size());
    uint64_t track = 0, samples = 0;
    while (plt_movie_extractor_sample_track(&x, &track) == 0) {
        FUZZ_CHECK(track < tracks);
        FUZZ_CHECK(plt_movie_extractor_read_sample(&x, &b) == 0);
        FUZZ_CHECK(b.offset == 0 && b.size >= 0 && (uint64_t)b.size <= size);
        int64_t time = 0;
        FUZZ_CHECK(plt_movie_extractor_sample_time(&x, &time) == 0);
        plt_movie_extractor_advance(&x);
        samples++;
    }
    FUZZ_CHECK(samples == plt_movie_webm_samples(x.file));
    plt_movie_extractor_finalize(&x);
    return 0;
}
