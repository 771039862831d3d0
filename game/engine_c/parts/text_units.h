// Engine C's texts take two bytes a character: a one-byte character is its byte and a filler byte.
// The built-in texts are written as plain literals and laid out so when the program is compiled:
// "Back"_units. The filler is a space rather than a zero, so that the text stays one C string for
// copying and formatting: a format conversion ("%s", "%d") is kept as it is and takes one unit.
#pragma once

#include <cstddef>

namespace engc_text {

template <size_t N>
struct Units {
    char bytes[2 * N] = {};
    constexpr Units(const char (&s)[N]) {
        size_t o = 0;
        for (size_t i = 0; i + 1 < N; i++) {
            bytes[o++] = s[i];
            const bool conversion = s[i] == '%' && i + 2 < N && (s[i + 1] == 's' || s[i + 1] == 'd');
            bytes[o++] = conversion ? s[++i] : ' ';
        }
    }
};

}  // namespace engc_text

template <engc_text::Units T>
constexpr const char* operator""_units() {
    return T.bytes;
}
