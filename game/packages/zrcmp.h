// The game's compressed container "ZRCMP_V1": a 20-byte header (magic, method, size unit, container
// size, decoded size) and a payload for one of ten methods: run-length, two LZ coders, Huffman,
// zlib, LZMA, and a stored form for an optional plug-in routine. Containers come from files, so
// every back end bounds its reads by the container and its writes by the output; a container
// that breaks a bound delivers nothing (or the bytes decoded before the fault), is logged, and
// is never reported as decoded.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kZrcmpMagicWord = 0x31565f504d43525aull;   // "ZRCMP_V1" read little-endian
constexpr uint32_t kZrcmpHeaderSize = 20;
constexpr uint32_t kZrcmpUnbounded = 0xffffffffu;   // an available length the header's sizes decide
constexpr int kZrcmpMaxNesting = 16;                 // containers inside containers, at most

enum : uint8_t {
    kZrcmpRle = 1,
    kZrcmpLzWindow = 2,
    kZrcmpHuffman = 3,
    kZrcmpLz = 4,
    kZrcmpZlib = 7,
    kZrcmpPluginA = 8,
    kZrcmpPluginB = 9,
    kZrcmpLzma = 10,
};

struct ZrcmpHeader {
    uint8_t method;
    uint8_t size_unit;        // 1: container_size counts bytes, else bits (read by method 3 only)
    uint32_t container_size;  // the whole container, header included
    uint32_t decoded_size;
};

// The decode context (32 bytes). After zrcmp_init size is the input size and data its copy;
// after a delivering zrcmp_decode size is the decoded size and data the result block (null when
// the result went to the caller's block). A context the caller fills itself (container set,
// owned_size 0) may give the container's readable length in size; 0 lets the header decide.
struct ZrcmpContext {
    uint32_t size;
    void* data;
    uint32_t owned_size;   // nonzero: container is a copy the context frees
    void* container;
};
static_assert(sizeof(ZrcmpContext) == 32 && offsetof(ZrcmpContext, container) == 24);

// The header at p (into out, which may be null) when p holds the magic and the container's
// declared bytes lie within available.
bool zrcmp_header(const void* p, uint32_t available, ZrcmpHeader* out);

void zrcmp_init(ZrcmpContext* c, const void* src, uint32_t size);
// Decodes the container and the containers nested in its output; out (capacity bytes) receives
// the result, or a new block of the game heaps in data when out is null. A result larger than
// capacity is refused. True when a whole result was delivered. A damaged stream at any level (a
// corrupt token, a match out of range, a stream that ends before its output is whole) still
// delivers the bytes decoded before the fault, with the rest as the method leaves it, and gives
// false.
bool zrcmp_decode(ZrcmpContext* c, void* out, uint32_t capacity);
void zrcmp_release(ZrcmpContext* c);

// One level, methods 2 to 10: into *out (capacity bytes), or a new block of the game heaps
// stored in *out (free it with pkg_free) when *out is null. available: the container's readable
// bytes. 0 on success; -1 when nothing was decoded; another value when the stream is damaged:
// the bytes decoded before the fault are in *out (zlib's or the LZMA SDK's result for methods 7
// and 10, 1 for methods 2 and 4).
int32_t zrcmp_decode_memory(const void* container, uint32_t available, void** out, uint32_t* out_size,
                            uint32_t capacity);

// A method-10 container of size bytes into *out (room *out_size), or a new zero-filled block of
// 2 x size bytes stored in *out when it is null (also when the encoding fails); *out_size becomes
// the container size on success.
bool zrcmp_encode(const void* src, uint32_t size, void** out, uint32_t* out_size, int level);

// The allocate and free routines of the LZMA coder (and the default: the file layer's pair).
void zrcmp_set_allocator(void* (*alloc)(uint64_t size), void (*free)(void* p));

// The routine of methods 8 and 9, filled when the optional plug-in module loads; null here.
typedef void (*ZrcmpPluginFn)(const void* payload, void* output, uint32_t length);
extern ZrcmpPluginFn zrcmp_plugin_block;

// Back ends. *out: the caller's block or null (a new block is stored); the size location receives
// the bytes the output holds. True when the output was delivered; the two LZ coders set *corrupt
// (when given) for a stream that breaks off at a match out of range or ends before the output is
// whole, whose output holds the bytes decoded before it.
bool zrcmp_lz_window_decode(const uint8_t* container, uint32_t available, uint8_t** out, uint32_t* size,
                            uint32_t capacity, bool* corrupt);
bool zrcmp_lz_decode(const uint8_t* container, uint32_t available, uint8_t** out, uint32_t* size,
                     uint32_t capacity, bool* corrupt);
// zlib stream: 0 on Z_STREAM_END (out_len set), else zlib's result; lengths above 32 bits refused.
int zrcmp_inflate(uint8_t* out, uint64_t* out_len, const uint8_t* src, uint64_t src_len);
// LZMA payload {5 property bytes, u32 length, stream}: the SDK's status; -1 when the stored length
// does not fit *out_len or the payload is too short.
int zrcmp_lzma_decode(uint8_t* out, uint32_t* out_len, const uint8_t* payload, uint32_t payload_len);
int zrcmp_lzma_encode(uint8_t* dest, uint32_t* dest_len, const uint8_t* src, uint32_t src_len, int level);
