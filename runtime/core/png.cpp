// PNG writer: signature, IHDR, one IDAT holding a zlib stream of stored deflate blocks, IEND.
#include "runtime/core/png.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"

namespace {

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxStored = 65535;   // bytes of one stored deflate block
constexpr uint32_t kMaxSide = 0x7FFFFFFFu;

uint8_t* put_be32(uint8_t* o, uint32_t v) {
    o[0] = (uint8_t)(v >> 24);
    o[1] = (uint8_t)(v >> 16);
    o[2] = (uint8_t)(v >> 8);
    o[3] = (uint8_t)v;
    return o + 4;
}

// Closes a chunk whose type begins at `type` and whose data ends at `end`: the CRC covers both.
uint8_t* end_chunk(uint8_t* type, uint8_t* end) {
    return put_be32(end, png_crc32(0, type, (size_t)(end - type)));
}

// The raw image data (rows behind their filter byte) cut into stored blocks as it arrives.
struct StoredStream {
    uint8_t* o;
    uint64_t left;         // raw bytes still to come
    uint32_t block_left;   // raw bytes still to come in the open block
    uint32_t adler;

    void put(const uint8_t* p, size_t n) {
        adler = png_adler32(adler, p, n);
        while (n) {
            if (block_left == 0) {
                uint32_t len = left < kMaxStored ? (uint32_t)left : kMaxStored;
                *o++ = len == left ? 1 : 0;   // BFINAL on the last block, BTYPE 00 (stored)
                o[0] = (uint8_t)len;
                o[1] = (uint8_t)(len >> 8);
                o[2] = (uint8_t)~len;
                o[3] = (uint8_t)(~len >> 8);
                o += 4;
                block_left = len;
            }
            size_t k = n < block_left ? n : block_left;
            memcpy(o, p, k);
            o += k;
            p += k;
            n -= k;
            block_left -= (uint32_t)k;
            left -= k;
        }
    }
};

}  // namespace

uint32_t png_crc32(uint32_t crc, const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    crc = ~crc;
    while (n--) crc = kCrcTable[(crc ^ *b++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t png_adler32(uint32_t adler, const void* p, size_t n) {
    constexpr uint32_t kMod = 65521;
    constexpr size_t kRun = 5552;   // longest run whose sums cannot overflow 32 bits
    const uint8_t* b = (const uint8_t*)p;
    uint32_t a = adler & 0xFFFF, s = adler >> 16;
    while (n) {
        size_t k = n < kRun ? n : kRun;
        n -= k;
        while (k--) {
            a += *b++;
            s += a;
        }
        a %= kMod;
        s %= kMod;
    }
    return s << 16 | a;
}

uint8_t* png_encode(const uint8_t* rgba, uint32_t w, uint32_t h, size_t* size) {
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return nullptr;
    uint64_t row = 1 + (uint64_t)w * 4;
    if (row > ((uint64_t)1 << 40) / h) return nullptr;
    uint64_t raw = row * h;
    uint64_t blocks = (raw + kMaxStored - 1) / kMaxStored;
    uint64_t zlib = 2 + raw + 5 * blocks + 4;
    if (zlib > 0x7FFFFFFFu) return nullptr;   // a chunk's length field holds at most 2^31 - 1
    uint64_t total = sizeof kSignature + (12 + 13) + (12 + zlib) + 12;
    auto* out = (uint8_t*)malloc(total);
    if (!out) return nullptr;

    uint8_t* o = out;
    memcpy(o, kSignature, sizeof kSignature);
    o += sizeof kSignature;

    o = put_be32(o, 13);
    uint8_t* type = o;
    memcpy(o, "IHDR", 4);
    o = put_be32(o + 4, w);
    o = put_be32(o, h);
    const uint8_t ihdr_tail[5] = {8, 6, 0, 0, 0};   // depth 8, RGBA, deflate, no filter, no interlace
    memcpy(o, ihdr_tail, 5);
    o = end_chunk(type, o + 5);

    o = put_be32(o, (uint32_t)zlib);
    type = o;
    memcpy(o, "IDAT", 4);
    o += 4;
    *o++ = 0x78;
    *o++ = 0x01;
    StoredStream s{o, raw, 0, 1};
    const uint8_t filter = 0;
    for (uint32_t y = 0; y < h; y++) {
        s.put(&filter, 1);
        s.put(rgba + (uint64_t)y * w * 4, (size_t)w * 4);
    }
    o = end_chunk(type, put_be32(s.o, s.adler));

    o = put_be32(o, 0);
    type = o;
    memcpy(o, "IEND", 4);
    o = end_chunk(type, o + 4);

    *size = (size_t)(o - out);
    return out;
}

void rt_write_png(const char* path, const uint8_t* rgba, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) rt_fatal("boot: cannot write %s", path);
    size_t n = 0;
    uint8_t* png = png_encode(rgba, w, h, &n);
    if (!png) rt_fatal("boot: out of memory for the shot");
    FILE* f = fopen(path, "wb");
    if (!f) {
        free(png);
        rt_fatal("boot: cannot write %s", path);
    }
    bool ok = fwrite(png, 1, n, f) == n;
    free(png);
    if (fclose(f) != 0 || !ok) rt_fatal("boot: cannot write %s", path);
}
