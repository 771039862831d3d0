// PNG writer: signature, IHDR, one IDAT holding the zlib stream of the rows (each behind filter
// byte 0), IEND.
#include "runtime/core/png.h"

#include <zlib.h>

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
        // Bits are taken lowest first, so the polynomial is in its reflected form and the
        // remainder shifts right.
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kLevel = 6;   // zlib's default
constexpr uint32_t kMaxSide = 0x7FFFFFFFu;

uint8_t* put_be32(uint8_t* o, uint32_t v) {
    o[0] = (uint8_t)(v >> 24);
    o[1] = (uint8_t)(v >> 16);
    o[2] = (uint8_t)(v >> 8);
    o[3] = (uint8_t)v;
    // Returning the position behind the four bytes lets the encoder chain its writes.
    return o + 4;
}

// Closes a chunk whose type begins at `type` and whose data ends at `end`: the CRC covers both.
uint8_t* end_chunk(uint8_t* type, uint8_t* end) {
    return put_be32(end, png_crc32(0, type, (size_t)(end - type)));
}

}  // namespace

uint32_t png_crc32(uint32_t crc, const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    // This inversion undoes the one on return, so a result passed back in as `crc` continues the
    // same checksum over the next piece.
    crc = ~crc;
    while (n--) crc = kCrcTable[(crc ^ *b++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t png_adler32(uint32_t adler, const void* p, size_t n) {
    constexpr uint32_t kMod = 65521;
    constexpr size_t kRun = 5552;   // longest run whose sums cannot overflow 32 bits
    const uint8_t* b = (const uint8_t*)p;
    // The low half is the byte sum and the high half the sum of its running values; the start
    // value 1 gives a = 1, s = 0.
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
    // Dividing the limit instead of multiplying first keeps row * h from overflowing 64 bits.
    if (row > ((uint64_t)1 << 40) / h) return nullptr;
    uint64_t raw = row * h;
    if (raw > 0x7FFFFFFFu) return nullptr;   // a chunk's length field holds at most 2^31 - 1
    z_stream z = {};
    if (deflateInit(&z, kLevel) != Z_OK) return nullptr;
    uint64_t bound = deflateBound(&z, (uLong)raw);
    // Each chunk costs 12 bytes besides its data: length, type and CRC of 4 bytes each. With the
    // 8-byte signature and the 13 bytes of IHDR data the total is 57 + bound.
    uint64_t total = sizeof kSignature + (12 + 13) + (12 + bound) + 12;
    auto* out = (uint8_t*)malloc(total);
    if (!out) {
        deflateEnd(&z);
        return nullptr;
    }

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

    // The compressed size is unknown until the last row is through, so the length field is skipped
    // here and filled in after the loop.
    uint8_t* length = o;
    type = o + 4;
    memcpy(type, "IDAT", 4);
    z.next_out = type + 4;
    z.avail_out = (uInt)bound;
    // The filter byte goes to deflate from its own variable, so the rows are compressed straight
    // from the caller's pixels without a copy.
    uint8_t filter = 0;
    bool ok = true;
    for (uint32_t y = 0; y < h && ok; y++) {
        z.next_in = &filter;
        z.avail_in = 1;
        ok = deflate(&z, Z_NO_FLUSH) == Z_OK;
        z.next_in = (Bytef*)(rgba + (uint64_t)y * w * 4);
        // The cap on `raw` keeps w * 4 below 2^31, so the 32-bit product cannot wrap.
        z.avail_in = (uInt)(w * 4);
        // The last row must end the stream and the earlier ones must not; another answer, such as
        // a full output buffer, drops the whole image.
        ok = ok && deflate(&z, y + 1 == h ? Z_FINISH : Z_NO_FLUSH) == (y + 1 == h ? Z_STREAM_END : Z_OK);
    }
    const uint64_t zlib = z.total_out;
    deflateEnd(&z);
    if (!ok || zlib > 0x7FFFFFFFu) {
        free(out);
        return nullptr;
    }
    put_be32(length, (uint32_t)zlib);
    o = end_chunk(type, type + 4 + zlib);

    o = put_be32(o, 0);
    type = o;
    memcpy(o, "IEND", 4);
    o = end_chunk(type, o + 4);

    *size = (size_t)(o - out);
    return out;
}

void rt_write_png(const char* path, const uint8_t* rgba, uint32_t w, uint32_t h) {
    // Checked here because png_encode answers null for an empty image too, which would be reported
    // as lack of memory.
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
    // Buffered bytes may reach the disk as late as fclose, so its result counts as well as that of
    // fwrite.
    if (fclose(f) != 0 || !ok) rt_fatal("boot: cannot write %s", path);
}
