/*
 * Unpacks and writes containers made of a 20-byte header and a payload packed by one of several
 * methods. zrcmp_header checks the magic and the declared length first, and the decoders rely on
 * that check for their bounds. zrcmp_init, zrcmp_decode and zrcmp_release work on a context in
 * that order and unwrap containers nested in each other; zrcmp_decode_memory handles one level
 * without a context. zrcmp_encode writes the LZMA form. A null output pointer makes a decoder
 * allocate the block, which then belongs to the caller.
 */
#include "game/packages/zrcmp.h"

#include <zlib.h>

#include <cstring>

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include "game/packages/pkg_bytes.h"
#include "game/packages/pkg_memory.h"
#include "platform_modules/plt.h"

ZrcmpPluginFn zrcmp_plugin_block;

void* gsys_inflate_alloc(void* opaque, uint32_t items, uint32_t size);
void gsys_inflate_free(void* opaque, void* p);

namespace {

constexpr uint32_t kWindow = 4096;
constexpr uint32_t kHuffmanBitsAt = kZrcmpHeaderSize + 1024;   // the 256 counts precede the bits
constexpr uint32_t kHuffmanHeaderBits = 8 * kHuffmanBitsAt;     // 8352
// An LZMA payload starts with 5 property bytes and the decoded size in 4 bytes, so the coded data
// starts at its byte 9.
constexpr uint32_t kLzmaPrefix = LZMA_PROPS_SIZE + 4;

uint32_t rd32(const uint8_t* p) { return pkg_rd32(p); }
void wr32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

uint64_t round_up(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// Method 3 with a bit count: its byte length is the bits rounded up.
uint64_t container_bytes(const ZrcmpHeader& h) {
    // 8361 bits round up to 8368 and make 1046 bytes.
    return h.method == kZrcmpHuffman && h.size_unit != 1 ? round_up(h.container_size, 8) / 8 : h.container_size;
}

bool has_magic(const void* p, uint32_t available) { return available >= 8 && pkg_rd64(p) == kZrcmpMagicWord; }

// ---------------------------------------------------------------------------------------------
// Allocation: the LZMA coder through the hooked pair, zlib through the engine's inflate hooks.

void* (*g_alloc)(uint64_t);
void (*g_free)(void*);

void* lzma_alloc(void*, size_t size) { return g_alloc ? g_alloc(size) : pkg_alloc(size, 32); }
void lzma_free(void*, void* p) {
    if (!p) return;
    if (g_free)
        g_free(p);
    else
        pkg_free(p);
}
ISzAlloc g_lzma_alloc = {lzma_alloc, lzma_free};

voidpf inflate_alloc(voidpf opaque, uInt items, uInt size) {
    if (pkg_memory_is_game_heaps()) return gsys_inflate_alloc(opaque, items, size);
    // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits. Null makes
    // zlib report a lack of memory.
    uint64_t n = (uint64_t)items * size;
    return n > 0xffffffffull ? nullptr : pkg_alloc(n, 32);
}
void inflate_free(voidpf opaque, voidpf p) {
    if (pkg_memory_is_game_heaps())
        gsys_inflate_free(opaque, p);
    else
        pkg_free(p);
}

// An output of n bytes: the caller's block, or a new zero-filled one (rounded to 4) stored in *out.
uint8_t* output(uint8_t** out, uint32_t n, uint64_t alignment) {
    // A caller's block is neither cleared nor measured here, so n must already be limited to its
    // capacity. A new block has 8 bytes for n = 5 and 4 bytes for n = 0.
    if (*out) return *out;
    *out = (uint8_t*)pkg_alloc_zeroed(round_up(n ? n : 1, 4), alignment);
    if (!*out) plt_log("zrcmp: the game heaps have no %u bytes for a decoded container", n);
    return *out;
}

void log_corrupt(const char* method, const char* what, uint32_t at) {
    plt_log("zrcmp: %s data is corrupt (%s at payload byte %u); decoding stops there", method, what, at);
}

// A stream that ends (or breaks off inside a token) before its output is whole.
void log_cut(const char* method, uint32_t produced, uint32_t wanted) {
    plt_log("zrcmp: %s data ends after %u of its %u bytes; the rest is left as it was", method, produced, wanted);
}

// ---------------------------------------------------------------------------------------------
// The match tokens of the two LZ coders: 10LLFFFF (length 1-4, a 4-bit field), 110LLLLL F (length
// 2-33, an 8-bit field), 111LLLLL X Y (length 3-514, a 12-bit field).

struct Match {
    uint32_t length;
    // The window coder takes this as the low bits of a window position, the back-distance coder as
    // the distance minus 1.
    uint32_t field;
    int form;   // 0, 1, 2 as above
};

// The match token t whose further bytes start at c[*i]; false when the payload ends inside it.
bool read_match(uint8_t t, const uint8_t* c, uint32_t* i, uint32_t end, Match* m) {
    // Callers handle tokens below 0x80 themselves. 0x9A is length 2, field 10; 0xC5 0x20 is length
    // 7, field 0x20; 0xE1 0x23 0x45 is length 21, field 0x345.
    if ((t & 0xc0) == 0x80) {
        *m = {((t >> 4) & 3) + 1u, t & 15u, 0};
    } else if ((t & 0xe0) == 0xc0) {
        if (*i >= end) return false;
        *m = {(t & 31u) + 2, c[(*i)++], 1};
    } else {
        if (end - *i < 2) return false;
        uint8_t x = c[*i], y = c[*i + 1];
        *i += 2;
        *m = {((((uint32_t)t & 31) << 4) | (x >> 4)) + 3, ((uint32_t)(x & 15) << 8) | y, 2};
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Method 1: run-length coding into the zero-filled output. False when the payload ends before
// the output is whole.

bool rle_decode(const uint8_t* c, uint32_t end, uint8_t* out, uint32_t n) {
    uint32_t pos = 0, i = kZrcmpHeaderSize;
    while (pos < n && i < end) {
        uint8_t b = c[i++];
        // From 0x80 up, the low 7 bits count literals: 0x83 copies the next 3 bytes. 0x01 to 0x7F
        // repeat the next byte: 0x05 0x00 writes five zeros. 0 skips one byte and writes nothing.
        if (b >= 0x80) {
            uint32_t k = b & 0x7f;
            if (k > end - i) k = end - i;
            if (k > n - pos) k = n - pos;
            memcpy(out + pos, c + i, k);
            pos += k;
            // Advances by the declared length, not the clamped one; after a clamp either pos is n
            // or i has reached end, so the loop stops.
            i += b & 0x7f;
        } else if (b != 0) {
            if (i >= end) break;
            uint32_t k = b < n - pos ? b : n - pos;
            memset(out + pos, c[i++], k);
            pos += k;
        } else {
            i++;
        }
    }
    if (pos == n) return true;
    log_cut("run-length", pos, n);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Method 3: Huffman coding with the tree built from the symbol counts.

struct HuffNode {
    uint32_t symbol;   // 0xffffffff for an inner node
    int32_t child[2];  // -1: none
    // 64 bits wide, since the sum of 256 counts of 32 bits each may not fit 32.
    uint64_t weight;
};

// False when the bits end, or reach a missing child, before the output is whole.
bool huffman_decode(const uint8_t* c, const ZrcmpHeader& h, uint8_t* out, uint32_t n) {
    // 256 leaves joined two at a time need at most 255 inner nodes, 511 in all.
    HuffNode nodes[511];
    int32_t list[256];
    int count = 0, used = 0;
    for (uint32_t s = 0; s < 256; s++) {
        uint32_t w = rd32(c + kZrcmpHeaderSize + 4 * s);
        if (!w) continue;
        nodes[used] = {s, {-1, -1}, w};
        list[count++] = used++;
    }
    uint32_t pos = 0;
    auto cut = [&] {
        if (pos == n) return true;
        log_cut("Huffman", pos, n);
        return false;
    };
    if (count == 0) return cut();
    while (count > 1) {
        // list holds the roots not yet joined. Strict comparisons give a tie to the earlier entry,
        // and the joined node takes the earlier slot. The codes depend on this order; another tie
        // rule would decode to other symbols.
        int i1 = 0;
        for (int i = 1; i < count; i++)
            if (nodes[list[i]].weight < nodes[list[i1]].weight) i1 = i;
        int i2 = -1;
        for (int i = 0; i < count; i++)
            if (i != i1 && (i2 < 0 || nodes[list[i]].weight < nodes[list[i2]].weight)) i2 = i;
        // The lightest root becomes the 1 branch and the next lightest the 0 branch. Counts A 5, B
        // 2, C 1 first join B and C, then A with that pair: A is 0, B is 10, C is 11.
        nodes[used] = {0xffffffffu, {list[i2], list[i1]}, nodes[list[i1]].weight + nodes[list[i2]].weight};
        int lo = i1 < i2 ? i1 : i2, hi = i1 < i2 ? i2 : i1;
        list[lo] = used++;
        memmove(list + hi, list + hi + 1, sizeof list[0] * (uint32_t)(count - hi - 1));
        count--;
    }
    int32_t root = list[0];
    // size_unit 1 means that container_size counts bytes; otherwise it counts bits, and the last
    // byte may be partly used. 8360 bits leave 8 code bits after the 8352 ahead of them.
    uint64_t bits = h.size_unit == 1 ? (uint64_t)h.container_size * 8 : h.container_size;
    if (bits <= kHuffmanHeaderBits) return cut();
    bits -= kHuffmanHeaderBits;
    const uint8_t* stream = c + kHuffmanBitsAt;
    int32_t at = root;
    for (uint64_t b = 0; b < bits && pos < n; b++) {
        // The highest bit of a byte comes first: b = 10 reads stream[1] shifted right by 5.
        int bit = (stream[b >> 3] >> (7 - (b & 7))) & 1;
        at = nodes[at].child[bit];
        if (at < 0) return cut();
        if (nodes[at].child[0] < 0 && nodes[at].child[1] < 0) {
            out[pos++] = (uint8_t)nodes[at].symbol;
            at = root;
        }
    }
    return cut();
}

// ---------------------------------------------------------------------------------------------
// One level of one container: its output block and size, and whether its stream was damaged
// (the output then holds what was decoded before the fault). False: nothing to deliver.

struct Level {
    // Starts null, so each level allocates its own block; zrcmp_decode frees it, also after a
    // failure.
    uint8_t* out = nullptr;
    uint32_t size = 0;
    bool damaged = false;
};

bool plugin_decode(const uint8_t* c, const ZrcmpHeader& h, uint8_t** out, uint32_t room) {
    if (!zrcmp_plugin_block) {
        plt_log("zrcmp: method %u needs the plug-in module, which this platform does not load; no result", h.method);
        return false;
    }
    if (!output(out, room, 64)) return false;
    zrcmp_plugin_block(c + kZrcmpHeaderSize, *out, room);
    return true;
}

bool zlib_decode(const uint8_t* c, const ZrcmpHeader& h, uint8_t** out, uint32_t room, bool* damaged) {
    if (!output(out, room, 64)) return false;
    uint64_t n = room;
    // zrcmp_header has made sure that container_size covers the header for this method, so the
    // length cannot wrap. A bad stream sets the flag but keeps the block.
    if ((*damaged = zrcmp_inflate(*out, &n, c + kZrcmpHeaderSize, h.container_size - kZrcmpHeaderSize) != 0))
        plt_log("zrcmp: the zlib stream of a container did not end cleanly");
    return true;
}

bool lzma_level(const uint8_t* c, const ZrcmpHeader& h, uint8_t** out, uint32_t room, bool* damaged) {
    if (!output(out, room, 64)) return false;
    uint32_t n = room;
    if ((*damaged = zrcmp_lzma_decode(*out, &n, c + kZrcmpHeaderSize, h.container_size - kZrcmpHeaderSize) != 0))
        plt_log("zrcmp: the LZMA stream of a container did not decode cleanly");
    return true;
}

// The nested decoder's pass over one container (methods 1 to 10).
bool decode_level(const uint8_t* c, uint32_t available, Level* l) {
    ZrcmpHeader h;
    if (!zrcmp_header(c, available, &h)) return false;
    uint32_t n = h.decoded_size;
    switch (h.method) {
    case kZrcmpRle:
        if (!output(&l->out, n, 32)) return false;
        l->damaged = !rle_decode(c, h.container_size, l->out, n);
        break;
    case kZrcmpLzWindow: return zrcmp_lz_window_decode(c, available, &l->out, &l->size, kZrcmpUnbounded, &l->damaged);
    case kZrcmpHuffman:
        if (!output(&l->out, n, 32)) return false;
        // The 256 counts must lie inside the container before huffman_decode reads them; a shorter
        // container is damaged unless it decodes to nothing.
        if (container_bytes(h) >= kHuffmanBitsAt) {
            l->damaged = !huffman_decode(c, h, l->out, n);
        } else if (n) {
            log_cut("Huffman", 0, n);
            l->damaged = true;
        }
        break;
    case kZrcmpLz: return zrcmp_lz_decode(c, available, &l->out, &l->size, kZrcmpUnbounded, &l->damaged);
    case kZrcmpZlib:
        if (!zlib_decode(c, h, &l->out, n, &l->damaged)) return false;
        break;
    case kZrcmpPluginA:
    case kZrcmpPluginB:
        if (!plugin_decode(c, h, &l->out, n)) return false;
        break;
    case kZrcmpLzma:
        if (!lzma_level(c, h, &l->out, n, &l->damaged)) return false;
        break;
    default: return false;   // 5 and 6 decode nothing; others are no method
    }
    l->size = n;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Header

bool zrcmp_header(const void* p, uint32_t available, ZrcmpHeader* out) {
    if (available < kZrcmpHeaderSize || !has_magic(p, available)) return false;
    const uint8_t* b = (const uint8_t*)p;
    ZrcmpHeader h = {b[8], b[9], rd32(b + 12), rd32(b + 16)};
    uint64_t bytes = container_bytes(h);
    // The length must cover the header and fit what is readable, because the decoders use it as
    // the end of their input.
    if (bytes < kZrcmpHeaderSize || bytes > available) {
        plt_log("zrcmp: a container declares %llu bytes where %u are readable; refused", (unsigned long long)bytes,
                available);
        return false;
    }
    if (out) *out = h;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Back ends

bool zrcmp_lz_window_decode(const uint8_t* c, uint32_t available, uint8_t** out, uint32_t* size, uint32_t capacity,
                            bool* corrupt) {
    if (corrupt) *corrupt = false;
    ZrcmpHeader h;
    if (!zrcmp_header(c, available, &h)) return false;
    if (h.method != kZrcmpLzWindow) {
        plt_log("zrcmp: the 4 KiB-window coder was handed a container of method %u", h.method);
        return false;
    }
    // capacity limits a caller's block: with room for 600 of 1000 decoded bytes, the first 600 are
    // decoded. With *out null it is ignored.
    uint32_t n = *out && capacity < h.decoded_size ? capacity : h.decoded_size;
    if (!output(out, n, 32)) return false;
    uint8_t* o = *out;
    // A caller's block may hold old bytes; clearing it leaves zeros after a cut stream.
    // zrcmp_lz_decode does not do this.
    memset(o, 0, n);
    *size = n;
    // The window as a ring: logical position p is ring[(head + p) % 4096], p = 4095 the newest byte.
    uint8_t ring[kWindow], copy[514];
    // Matches may reach back before the first output byte, so the ring starts with known content:
    // positions 0 to 15 hold 0, 16 to 31 hold 1, up to 255 at the end. Another filling would
    // change what such matches decode to.
    for (uint32_t i = 0; i < kWindow; i++) ring[i] = (uint8_t)(i >> 4);
    uint32_t head = 0, pos = 0, i = kZrcmpHeaderSize;
    const uint32_t end = h.container_size;
    auto push = [&](uint8_t v) {
        // head is the oldest byte, which the new one replaces; moving head on makes that slot
        // position 4095.
        ring[head] = v;
        head = (head + 1) & (kWindow - 1);
    };
    while (pos < n && i < end) {
        uint8_t t = c[i++];
        if (t == 0) continue;
        if (t < 0x80) {
            for (uint32_t k = 0; k < t && i < end && pos < n; k++) {
                push(c[i]);
                o[pos++] = c[i++];
            }
            continue;
        }
        Match m;
        if (!read_match(t, c, &i, end, &m)) break;
        static const uint32_t kBase[3] = {0xff0, 0xf00, 0};
        // Form 0 reaches the newest 16 bytes, form 1 the newest 256 and form 2 the whole window.
        // Token 0x9A gives at = 0xffa with length 2: the sixth and fifth newest bytes.
        uint32_t len = m.length, at = kBase[m.form] | m.field;
        // A match has to end at the newest byte or before it: 0xffe with length 3 is refused.
        if (at + len > kWindow) {
            log_corrupt("4 KiB-window", "a match past the window", i - kZrcmpHeaderSize);
            if (corrupt) *corrupt = true;
            return true;
        }
        // The match is copied out first, since each push moves head and overwrites a ring slot.
        // The longest match is 511 + 3 = 514 bytes.
        for (uint32_t k = 0; k < len; k++) copy[k] = ring[(head + at + k) & (kWindow - 1)];
        for (uint32_t k = 0; k < len; k++) push(copy[k]);
        uint32_t w = len < n - pos ? len : n - pos;
        memcpy(o + pos, copy, w);
        pos += w;
    }
    if (pos < n) {
        log_cut("4 KiB-window", pos, n);
        if (corrupt) *corrupt = true;
    }
    return true;
}

bool zrcmp_lz_decode(const uint8_t* c, uint32_t available, uint8_t** out, uint32_t* size, uint32_t capacity,
                     bool* corrupt) {
    if (corrupt) *corrupt = false;
    ZrcmpHeader h;
    if (!zrcmp_header(c, available, &h)) return false;
    if (h.method != kZrcmpLz) {
        plt_log("zrcmp: the back-distance coder was handed a container of method %u", h.method);
        return false;
    }
    uint32_t n = *out && capacity < h.decoded_size ? capacity : h.decoded_size;
    if (!output(out, n, 64)) return false;
    uint8_t* o = *out;
    *size = n;
    uint32_t pos = 0, i = kZrcmpHeaderSize;
    const uint32_t end = h.container_size;
    while (pos < n && i < end) {
        uint8_t t = c[i++];
        if (t < 0x80) {
            uint32_t k = t;
            if (k > end - i) k = end - i;
            if (k > n - pos) k = n - pos;
            memcpy(o + pos, c + i, k);
            pos += k;
            i += k;
            continue;
        }
        Match m;
        if (!read_match(t, c, &i, end, &m)) break;
        // Field 0 means the byte just written. With pos 3, field 2 starts at output byte 0, and
        // field 3 is refused because it would read before the block.
        uint32_t len = m.length, dist = m.field + 1;
        if (dist > pos) {
            log_corrupt("back-distance", "a match before the output's start", i - kZrcmpHeaderSize);
            if (corrupt) *corrupt = true;
            return true;
        }
        if (len > n - pos) len = n - pos;
        memmove(o + pos, o + pos - dist, len);
        pos += len;
    }
    if (pos < n) {
        log_cut("back-distance", pos, n);
        if (corrupt) *corrupt = true;
    }
    return true;
}

int zrcmp_inflate(uint8_t* out, uint64_t* out_len, const uint8_t* src, uint64_t src_len) {
    // zlib counts its buffers in 32 bits, so larger lengths are refused before the casts below
    // would cut them.
    if (*out_len > 0xffffffffull || src_len > 0xffffffffull) return Z_BUF_ERROR;
    z_stream z;
    memset(&z, 0, sizeof z);
    z.zalloc = inflate_alloc;
    z.zfree = inflate_free;
    int r = inflateInit(&z);
    if (r != Z_OK) return r;
    z.next_in = (Bytef*)src;
    z.avail_in = (uInt)src_len;
    z.next_out = out;
    z.avail_out = (uInt)*out_len;
    // One call gets the whole input and output. *out_len changes only when the stream ends;
    // another code leaves it at the room given.
    r = inflate(&z, Z_FINISH);
    if (r == Z_STREAM_END) {
        *out_len = z.total_out;
        r = Z_OK;
    }
    inflateEnd(&z);
    return r;
}

int zrcmp_lzma_decode(uint8_t* out, uint32_t* out_len, const uint8_t* payload, uint32_t payload_len) {
    if (payload_len < kLzmaPrefix) return -1;
    // Read as signed, so a size of 2 GiB or more becomes negative and is refused, as is a size
    // beyond the caller's room.
    int64_t stored = (int32_t)rd32(payload + LZMA_PROPS_SIZE);
    if (stored < 0 || (uint64_t)stored > *out_len) return -1;
    SizeT dest = (SizeT)stored, srclen = payload_len - kLzmaPrefix;
    ELzmaStatus status;
    // LZMA_FINISH_END asks for the stream to end exactly at the stored size. *out_len becomes the
    // bytes produced even when the decoder fails; the early exits leave it alone.
    SRes r = LzmaDecode(out, &dest, payload + kLzmaPrefix, &srclen, payload, LZMA_PROPS_SIZE, LZMA_FINISH_END, &status,
                        &g_lzma_alloc);
    *out_len = (uint32_t)dest;
    return r;
}

// *dest_len comes in as the whole room and goes out as the coded bytes without the 9-byte prefix,
// which the caller adds. On failure it keeps its value.
int zrcmp_lzma_encode(uint8_t* dest, uint32_t* dest_len, const uint8_t* src, uint32_t src_len, int level) {
    if (*dest_len < kLzmaPrefix) return SZ_ERROR_OUTPUT_EOF;
    CLzmaEncHandle e = LzmaEnc_Create(&g_lzma_alloc);
    if (!e) return SZ_ERROR_MEM;
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = level;
    props.numThreads = 1;
    SRes r = LzmaEnc_SetProps(e, &props);
    SizeT prop_size = LZMA_PROPS_SIZE, out = *dest_len - kLzmaPrefix;
    if (r == SZ_OK) r = LzmaEnc_WriteProperties(e, dest, &prop_size);
    if (r == SZ_OK) {
        wr32(dest + LZMA_PROPS_SIZE, src_len);
        // The 0 asks for no end mark, so a decoder depends on the size stored in the prefix.
        r = LzmaEnc_MemEncode(e, dest + kLzmaPrefix, &out, src, src_len, 0, nullptr, &g_lzma_alloc, &g_lzma_alloc);
    }
    LzmaEnc_Destroy(e, &g_lzma_alloc, &g_lzma_alloc);
    if (r == SZ_OK) *dest_len = (uint32_t)out;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Contexts

void zrcmp_init(ZrcmpContext* c, const void* src, uint32_t size) {
    *c = {};
    // Size 0 means a source of unknown length: 8 bytes are read for the magic, and the context
    // borrows the source, which must stay in place until decoding is done.
    if (size == 0) {
        if (has_magic(src, 8)) c->container = (void*)src;
        return;
    }
    uint64_t n = round_up(size, 128);
    c->data = pkg_alloc_zeroed(n, 128);
    if (!c->data) {
        plt_log("zrcmp: the game heaps have no %llu bytes for a decode context", (unsigned long long)n);
        return;
    }
    memcpy(c->data, src, size);
    c->size = size;
    // Input without the magic stays as a copy in data, and zrcmp_decode returns false for it.
    if (!has_magic(src, size)) return;
    // A second copy is made because zrcmp_decode replaces data with its result, while container
    // remains the input.
    c->container = pkg_alloc(n, 128);
    if (!c->container) return;
    memcpy(c->container, c->data, n);
    c->owned_size = size;
}

bool zrcmp_decode(ZrcmpContext* c, void* out, uint32_t capacity) {
    if (!c->container) return false;
    uint32_t avail = c->size ? c->size : kZrcmpUnbounded;
    if (!has_magic(c->container, avail)) {
        pkg_free(c->data);
        c->data = nullptr;
        c->size = 0;
        return false;
    }
    const uint8_t* cur = (const uint8_t*)c->container;
    bool damaged = false;
    // Each round decodes one container. If its output starts with the magic, that output becomes
    // the next input; otherwise it is the result.
    for (int depth = 0;; depth++) {
        Level l;
        bool ok = depth < kZrcmpMaxNesting && decode_level(cur, avail, &l);
        // Damage on an outer level sticks: the result can still be delivered, but the call returns
        // false.
        damaged |= l.damaged;
        if (depth == kZrcmpMaxNesting) plt_log("zrcmp: containers nested more than %d deep; refused", kZrcmpMaxNesting);
        if (cur != c->container) pkg_free((void*)cur);
        if (!ok) {
            pkg_free(l.out);
            return false;
        }
        if (has_magic(l.out, l.size)) {
            cur = l.out;
            avail = l.size;
            continue;
        }
        pkg_free(c->data);
        c->data = nullptr;
        c->size = l.size;
        bool delivered = true;
        // With out given, the bytes go there and data stays null; otherwise data gets a new block
        // that zrcmp_release frees. size holds the decoded length, or 0 when delivery fails.
        if (out) {
            if (l.size > capacity) {
                plt_log("zrcmp: %u decoded bytes do not fit the caller's %u; refused", l.size, capacity);
                c->size = 0;
                delivered = false;
            } else {
                memcpy(out, l.out, l.size);
            }
        } else {
            c->data = pkg_alloc(round_up(l.size ? l.size : 1, 128), 128);
            if (c->data) {
                memcpy(c->data, l.out, l.size);
            } else {
                c->size = 0;
                delivered = false;
            }
        }
        pkg_free(l.out);
        return delivered && !damaged;
    }
}

void zrcmp_release(ZrcmpContext* c) {
    pkg_free(c->data);
    c->data = nullptr;
    if (c->owned_size) {
        pkg_free(c->container);
        c->container = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// In-memory decoder and writer

int32_t zrcmp_decode_memory(const void* container, uint32_t available, void** out, uint32_t* out_size,
                            uint32_t capacity) {
    // Returns 0 for success and -1 when the container is refused or no block can be had; 1 marks a
    // damaged LZ stream, and the zlib and LZMA methods pass on the code of their decoder.
    ZrcmpHeader h;
    if (!zrcmp_header(container, available, &h)) return -1;
    const uint8_t* c = (const uint8_t*)container;
    uint8_t** o = (uint8_t**)out;
    bool own = *o == nullptr;
    uint32_t room = own || capacity >= h.decoded_size ? h.decoded_size : capacity;
    uint32_t n = 0;
    switch (h.method) {
    case kZrcmpLzWindow:
    case kZrcmpLz: {
        bool corrupt = false;
        bool ok = h.method == kZrcmpLz ? zrcmp_lz_decode(c, available, o, &n, capacity, &corrupt)
                                       : zrcmp_lz_window_decode(c, available, o, &n, capacity, &corrupt);
        if (!ok) return -1;
        *out_size = n;
        return corrupt ? 1 : 0;
    }
    case kZrcmpZlib: {
        if (!output(o, room, 64)) return -1;
        uint64_t len = room;
        int r = zrcmp_inflate(*o, &len, c + kZrcmpHeaderSize, h.container_size - kZrcmpHeaderSize);
        // A caller who brings a block keeps the *out_size it passed; the two LZ methods above set
        // it in both cases.
        if (own) *out_size = h.decoded_size;
        return r;
    }
    case kZrcmpPluginA:
    case kZrcmpPluginB:
        if (!plugin_decode(c, h, o, room)) return -1;
        if (own) *out_size = h.decoded_size;
        return 0;
    case kZrcmpLzma: {
        if (!output(o, room, 64)) return -1;
        uint32_t len = room;
        int r = zrcmp_lzma_decode(*o, &len, c + kZrcmpHeaderSize, h.container_size - kZrcmpHeaderSize);
        if (own) *out_size = h.decoded_size;
        return r;
    }
    default: return -1;   // 1, 3, 5 and 6 are for the nested decoder only
    }
}

bool zrcmp_encode(const void* src, uint32_t size, void** out, uint32_t* out_size, int level) {
    uint64_t room = *out ? *out_size : 2 * (uint64_t)size;
    if (!*out) {
        if (room > 0xffffffffull) return false;
        *out = pkg_alloc_zeroed(room, 32);
        if (!*out) return false;
    }
    if (room < kZrcmpHeaderSize + kLzmaPrefix) return false;
    uint8_t* o = (uint8_t*)*out;
    memset(o, 0, kZrcmpHeaderSize);
    memcpy(o, &kZrcmpMagicWord, 8);
    o[8] = kZrcmpLzma;
    uint32_t n = (uint32_t)room - kZrcmpHeaderSize;
    if (zrcmp_lzma_encode(o + kZrcmpHeaderSize, &n, (const uint8_t*)src, size, level) != SZ_OK) return false;
    // n leaves out the LZMA prefix: 100 coded bytes make 100 + 9 + 20 = 129, the length that
    // zrcmp_header later checks.
    uint32_t total = n + kLzmaPrefix + kZrcmpHeaderSize;
    wr32(o + 12, total);
    wr32(o + 16, size);
    *out_size = total;
    return true;
}

// Concerns the LZMA coder alone; a null hook falls back to its pkg counterpart. The free hook is
// looked up when a block is freed, so change the two together and not while a coder runs.
void zrcmp_set_allocator(void* (*alloc)(uint64_t), void (*free)(void*)) {
    g_alloc = alloc;
    g_free = free;
}
