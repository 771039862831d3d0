// LZ4 blocks (the block format without a frame): a decoder that treats its input as untrusted, and
// a simple greedy compressor for the tools that write module images.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes one block of n bytes into dst (cap bytes). Returns 1 and stores the decoded length in
// *out, or 0 when the block is corrupt: a literal run or match that does not fit the output, a
// literal run longer than the input left, a cut offset, an offset of 0 or one before the start of
// the output, or input that ends anywhere but after a literal run. Empty input decodes to nothing.
// Never reads or writes outside the two buffers; bytes of dst past the decoded length may be
// overwritten.
int lz4_decode(const void* src, size_t n, void* dst, size_t cap, size_t* out);

// Largest compressed size of n input bytes.
size_t lz4_bound(size_t n);
// Compresses n bytes into dst (cap bytes, at least lz4_bound(n) to be sure); returns the
// compressed length, 0 when it does not fit. The output follows the format's end rules (the last
// five bytes are literals, no match starts in the last twelve), so any decoder reads it.
size_t lz4_encode(const void* src, size_t n, void* dst, size_t cap);
