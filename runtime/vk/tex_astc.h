// ASTC decoding on the CPU: 2D blocks of the LDR profile to RGBA8 texels, one block, a whole image
// on the calling thread, or a whole image shared with the "astc" worker pool.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes one 16-byte block of bw x bh texels (each 4 to 12) into out (rows of bw * 4 bytes).
// Returns 1 for a valid block, 0 for an error block (every texel magenta: 255, 0, 255, 255) and
// for block sizes out of range (nothing written then).
int astc_decode_block(const uint8_t* block, int bw, int bh, int srgb, uint8_t* out);

// Decodes an image of width x height texels from its row-major blocks into out (rows of width * 4
// bytes). Nothing is decoded for block sizes out of range.
void astc_decode_ldr(const uint8_t* blocks, uint32_t width, uint32_t height, int bw, int bh, int srgb, uint8_t* out);
// The same result, sharing large images with the worker pool.
void astc_decode_ldr_mt(const uint8_t* blocks, uint32_t width, uint32_t height, int bw, int bh, int srgb,
                        uint8_t* out);

// Unquantisation tables as the GPU decoder reads them (1192 bytes): 12 offsets of the weight
// tables (levels 0 to 11), 16 offsets of the colour tables (levels 4 to 19), then the tables.
constexpr size_t ASTC_TABLE_BYTES = 1192;
void astc_fill_tables(uint8_t out[ASTC_TABLE_BYTES]);

// Workers of the pool (started on the first pooled decode; 0 before).
int astc_pool_workers();
