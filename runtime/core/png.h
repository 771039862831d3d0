// PNG writer for screenshots: 8-bit RGBA, one IDAT compressed with zlib.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 (the PNG and zlib polynomial) of n bytes continuing `crc`; start with 0.
uint32_t png_crc32(uint32_t crc, const void* p, size_t n);
// Adler-32 of n bytes continuing `adler`; start with 1.
uint32_t png_adler32(uint32_t adler, const void* p, size_t n);

// Encodes w x h pixels of 4 bytes (R, G, B, A) as a PNG file image in malloc'd memory of *size
// bytes. NULL when w or h is 0 or the image is too large for memory.
uint8_t* png_encode(const uint8_t* rgba, uint32_t w, uint32_t h, size_t* size);

// Writes the pixels as a PNG file; stops the program when memory runs out or the file cannot be
// written.
void rt_write_png(const char* path, const uint8_t* rgba, uint32_t w, uint32_t h);
