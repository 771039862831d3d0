// The QWPLTEX1 texture reader on arbitrary bytes.
#include "tests/fuzz/fuzz_gtex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_gtex::run(&gtex_qwpl_class, data, size);
}
