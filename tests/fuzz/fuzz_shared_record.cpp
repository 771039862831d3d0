// The programs' shared save file: its head against the file's size and the unpack into the
// record's fixed block.
#include <cstdlib>

#include "game/save/shared_record.h"
#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    if (size > 0xffffffffu) return 0;
    uint8_t* in = fuzz_game::copy(data, size);
    SharedSaveRecord* record = (SharedSaveRecord*)malloc(sizeof(SharedSaveRecord));
    gutil_save_record_unpack(in, (uint32_t)size, record);
    free(record);
    free(in);
    return 0;
}
