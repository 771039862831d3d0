// Memory archives: the index built from the input as the archive file, then every record's name
// looked up and read.
#include <cstring>

#include "game/packages/pkg_data.h"
#include "game/packages/pkg_fs.h"
#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    if (size > 0xffffffffu) return 0;
    MemoryArchive a = {};
    a.data = fuzz_game::copy(data, size);
    a.file_size = (uint32_t)size;
    pkg_memory_index_build(&a);
    uint8_t out[256];
    for (uint32_t i = 0; i < a.count && i < 64; i++) {
        char name[117] = {};
        memcpy(name, a.records[i].name, 116);
        uint32_t n = pkg_name_lookup(&a, name);
        pkg_memory_read(&a, name, 0, n < sizeof out ? n : sizeof out, out);
        pkg_memory_read(&a, name, n / 2, 16, out);
    }
    pkg_name_lookup(&a, "missing");
    pkg_free(a.records);
    pkg_free(a.order);
    free(a.data);
    return 0;
}
