// SHA-256: a streaming context and one-shot digests, on the processor's SHA extensions when it has
// them. No dependency beyond the C library: the NSO tools build it on its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha256 {
    uint32_t h[8];     // chaining state
    uint64_t bytes;    // total bytes fed
    uint8_t buf[64];   // pending partial block
    uint32_t used;     // bytes pending in buf, 0..63
};

void sha256_init(Sha256* s);
void sha256_update(Sha256* s, const void* data, size_t n);
// Pads and writes the digest; the context is spent afterwards.
void sha256_final(Sha256* s, uint8_t out[32]);
void sha256(const void* data, size_t n, uint8_t out[32]);
// The runtime's one-shot entry for every subsystem; the same as sha256.
void rt_sha256(const void* data, size_t n, uint8_t out[32]);

// 64 lowercase hexadecimal digits and a terminating zero.
void sha256_hex(const uint8_t digest[32], char out[65]);

// The block function in use: 0 portable, 1 SHA extensions. Decided on the first compression of
// the process (SHA extensions and SSE4.1 both present) and kept.
int sha256_variant();
// 1 when the processor has the SHA extensions and SSE4.1.
int sha256_ext_available();
// Tests: choose the block function (1 only when available); returns the variant now in use.
int sha256_use(int variant);
// Tests: the SHA-extension block function's data flow with its three SHA instructions computed
// in C, so that processors without them can check the variant.
void sha256_ext_model(uint32_t h[8], const void* blocks, size_t nblocks);
