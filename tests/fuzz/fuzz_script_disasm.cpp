// The script disassembler on arbitrary program images of program 0's dialect: an image whose table
// it accepts gives a text that assembles, and back to the same image when the code offsets rise in
// table order from the table's end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/script_asm/script_asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ScriptDialect& d = script_dialect_p0();
    const std::string img((const char*)data, size);
    std::string text, again, err;
    if (!script_disassemble(d, img, &text, &err)) return 0;
    if (!script_assemble(d, text, &again, &err)) abort();
    const auto word = [&](size_t at) {
        return (uint32_t)data[at] | (uint32_t)data[at + 1] << 8 | (uint32_t)data[at + 2] << 16 | (uint32_t)data[at + 3] << 24;
    };
    const uint32_t count = word(4);
    uint32_t expect = 8 + 8 * count;
    bool in_order = true;
    for (uint32_t i = 0; i < count && in_order; i++) {
        const uint32_t code = word(12 + 8 * i);
        in_order = i == 0 ? code == expect : code >= expect;
        expect = code;
    }
    if (in_order && again != img) abort();
    return 0;
}
