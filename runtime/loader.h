// Module loader: loads, verifies, relocates and links the guest modules; answers queries.
#pragma once

#include <cstddef>
#include <cstdint>

struct RtLoaded {
    const char* name;
    uint64_t base;
    uint64_t size;
    uint64_t text_end;         // offset of the end of text
    uint64_t data_off;         // offset of the data segment; below it text and read-only data
    uint64_t init;             // DT_INIT, 0 when none
    uint64_t init_array;       // DT_INIT_ARRAY, 0 when none
    uint64_t init_array_size;  // bytes
    uint64_t ctor_flag;        // constructor-state word set by DT_INIT, 0 when not decoded
};

int ldr_count();
RtLoaded* ldr_module(int i);
