// The save-data job's slot list file: the container checks and decode, then the walk over the
// payload's records, every field of each whole record read.
#include <cstdlib>

#include "game/save/save_list.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

void visit(const SaveListRecord& r, uint32_t, void* sum) {
    uint64_t* s = (uint64_t*)sum;
    *s += r.slot_id + r.date + r.time + r.title_length + r.description_length;
    for (uint32_t i = 0; i <= r.title_length; i++) *s += (uint8_t)r.title[i];
    for (uint32_t i = 0; i <= r.description_length; i++) *s += (uint8_t)r.description[i];
    for (uint32_t i = 0; i < r.extra_size; i++) *s += r.extra[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    uint8_t* in = fuzz_game::copy(data, size);
    uint32_t n = 0, records = 0;
    uint64_t sum = 0;
    if (uint8_t* payload = gsys_save_list_decode(in, size, "fuzz", &n)) {
        gsys_save_list_walk(payload, n, &records, visit, &sum);
        pkg_free(payload);
    }
    // The payload reader on the raw bytes too, as a decoded payload of any content.
    gsys_save_list_walk(in, size, &records, visit, &sum);
    free(in);
    return 0;
}
