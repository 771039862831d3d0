// Guest objects for the graphics suites: zeroed, 16-byte aligned storage of N bytes that a
// procedure takes by address.
#pragma once

#include <cstddef>
#include <cstdint>

template <size_t N>
struct alignas(16) Obj {
    uint8_t b[N] = {};
    uint64_t a() const { return (uint64_t)b; }
    template <class T>
    T* as() {
        return (T*)b;
    }
};

// A pointer as the guest passes it.
template <class T>
uint64_t A(T* p) {
    return (uint64_t)p;
}
