// The compressed container: every method on the builder's encoder output (zlib and LZMA written
// by those libraries themselves), hand-built edge cases, nesting, the writer checked by the LZMA
// SDK's own decoder, and containers that break their bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <lzma/LzmaDec.h>

#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/util/resource.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tools/pkg_build/zrcmp_build.h"

// Checks the two decoders against known bytes and against each other: zrcmp_decode, which works on
// a context and follows nested containers, and zrcmp_decode_memory, which undoes one level. The
// helpers decode and decode_memory reduce a run to a Decoded, so that success and output are
// judged separately. Payloads come from three repeatable generators or are written byte by byte,
// then packed by zb::encode or zb::container. The plugin test changes the global
// zrcmp_plugin_block and has to clear it, because another test expects the plugin methods to fail.
// The writer tests go the other way, from zrcmp_encode and zrcmp_pack back to the input.
ENGINE_TEST_ENV();

namespace {

namespace zb = zrcmp_build;

// The standard fixes the output sequence of mt19937, so a seed gives the same bytes on every
// platform. Each draw keeps only its low byte.
std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = (char)g();
    return s;
}

// Repeats a 65-character phrase past n, then cuts it back. A shorter text is therefore a prefix of
// a longer one, which the bounded-output test relies on.
std::string text_bytes(size_t n) {
    static const char words[] = "the quick brown fox jumps over the lazy dog while the rain falls ";
    std::string s;
    while (s.size() < n) s += words;
    s.resize(n);
    return s;
}

// Run lengths go 1 to 40 and start over while the letters cycle a to e: "abbcccddddeeeeeaaaaaa".
// Neighbouring runs always differ in letter, also at the wrap from 40 e's to a single a, so no two
// runs merge.
std::string runs(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; i++) s.append(1 + i % 40, (char)('a' + i % 5));
    s.resize(n);
    return s;
}

// A decoder's result: whole or not, and the bytes it delivered (also those of a damaged stream).
struct Decoded {
    bool delivered;
    std::string bytes;
};

// Fills the context by hand instead of through zrcmp_init, so that available can claim fewer bytes
// than the string holds; 0 means the whole string. The result is copied before the context is
// released. A decode that delivers nothing leaves the context as it was, so bytes says something
// only when a result or a partial result is expected.
Decoded decode(const std::string& c, uint32_t available = 0) {
    ZrcmpContext ctx = {available ? available : (uint32_t)c.size(), nullptr, 0, (void*)c.data()};
    Decoded d;
    d.delivered = zrcmp_decode(&ctx, nullptr, 0);
    if (ctx.data) d.bytes.assign((const char*)ctx.data, ctx.size);
    zrcmp_release(&ctx);
    return d;
}

// A null out with kZrcmpUnbounded makes the decoder allocate the block, which then belongs to the
// caller and goes back through pkg_free. Only status 0 counts as delivered, yet the bytes of a
// failed run are still collected.
Decoded decode_memory(const std::string& c) {
    void* out = nullptr;
    uint32_t n = 0;
    Decoded d;
    d.delivered = zrcmp_decode_memory(c.data(), (uint32_t)c.size(), &out, &n, kZrcmpUnbounded) == 0;
    if (out) d.bytes.assign((const char*)out, n);
    pkg_free(out);
    return d;
}

TEST(zrcmp_methods, every_method_decodes_its_encoders_output) {
    const std::string inputs[] = {text_bytes(3000), random_bytes(2000, 1), runs(4000), "xy"};
    for (uint8_t m : {zb::kRle, zb::kLzWindow, zb::kHuffman, zb::kLz, zb::kZlib, zb::kLzma}) {
        for (const std::string& in : inputs) {
            std::string c = zb::encode(m, in);
            Decoded d = decode(c);
            EXPECT_TRUE(d.delivered) << "method " << (int)m;
            EXPECT_EQ(d.bytes, in) << "method " << (int)m << ", " << in.size() << " bytes";
            if (m == zb::kRle || m == zb::kHuffman) continue;   // the nested decoder's only
            Decoded e = decode_memory(c);
            EXPECT_TRUE(e.delivered) << "method " << (int)m;
            EXPECT_EQ(e.bytes, in) << "in memory, method " << (int)m;
        }
    }
}

TEST(zrcmp_methods, the_in_memory_decoder_takes_methods_2_to_10) {
    std::string in = text_bytes(100);
    // kRle and kHuffman are refused here although decode handles both, so being inside the range
    // in the test's name is not enough. 0 and 11 lie outside it.
    for (uint8_t m : {zb::kRle, zb::kHuffman, zb::kNone5, zb::kNone6}) EXPECT_FALSE(decode_memory(zb::encode(m, in)).delivered);
    EXPECT_FALSE(decode_memory(zb::container(0, "", 0)).delivered);
    EXPECT_FALSE(decode_memory(zb::container(11, "", 0)).delivered);
}

TEST(zrcmp_methods, methods_without_a_result) {
    // The casts give the braced list one element type, which a range-for over it requires. The two
    // plugin methods fail only while zrcmp_plugin_block is null.
    for (int m : {0, (int)zb::kNone5, (int)zb::kNone6, 11, (int)zb::kPluginA, (int)zb::kPluginB})
        EXPECT_FALSE(decode(zb::container((uint8_t)m, "abcd", 4)).delivered) << "method " << m;
    // A context that delivers nothing keeps its fields.
    std::string c = zb::container(zb::kNone5, "", 0);
    ZrcmpContext ctx;
    zrcmp_init(&ctx, c.data(), (uint32_t)c.size());
    // Saved so that the check after the failed decode can tell an untouched pointer from a newly
    // allocated block.
    void* copy = ctx.data;
    EXPECT_FALSE(zrcmp_decode(&ctx, nullptr, 0));
    EXPECT_EQ(ctx.data, copy);
    EXPECT_EQ(ctx.size, c.size());
    zrcmp_release(&ctx);
}

// Byte 0 of the output is payload[n - 1], so "abcd" with n = 4 gives "dcba", which a plain copy
// could not produce. The payload must hold at least n bytes and must not overlap out.
void reverse_plugin(const void* payload, void* out, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) ((uint8_t*)out)[i] = ((const uint8_t*)payload)[n - 1 - i];
}

TEST(zrcmp_methods, the_plugin_routine_serves_methods_8_and_9) {
    zrcmp_plugin_block = reverse_plugin;
    for (uint8_t m : {zb::kPluginA, zb::kPluginB}) {
        EXPECT_EQ(decode(zb::container(m, "abcd", 4)).bytes, "dcba");
        EXPECT_EQ(decode_memory(zb::container(m, "abcd", 4)).bytes, "dcba");
    }
    // Left set, the routine would make methods 8 and 9 succeed in the test that expects no result
    // from them. The checks above are EXPECT, not ASSERT, so a failure does not return early and
    // skip this reset.
    zrcmp_plugin_block = nullptr;
}

TEST(zrcmp_methods, nesting_decodes_every_level) {
    std::string in = text_bytes(2500);
    std::string inner = zb::encode(zb::kLzma, in);
    // From the outside in, the levels are LZ, zlib and LZMA. The nested decoder peels all three,
    // while the in-memory one stops at the zlib container.
    std::string twice = zb::wrap(zb::kLz, zb::wrap(zb::kZlib, inner));
    EXPECT_EQ(decode(twice).bytes, in);
    EXPECT_EQ(decode_memory(twice).bytes, zb::wrap(zb::kZlib, inner)) << "the in-memory decoder goes one level";
    std::string deep = zb::encode(zb::kLz, "core");
    // The core container is a level of its own, so kZrcmpMaxNesting wraps around it make one level
    // more than the limit.
    for (int i = 0; i < kZrcmpMaxNesting; i++) deep = zb::wrap(zb::kRle, deep);
    EXPECT_FALSE(decode(deep).delivered) << "more than the nesting limit";
}

// ---------------------------------------------------------------------------------------------
// Edge cases worked out by hand

TEST(zrcmp_edges, the_window_starts_as_sixteen_of_each_byte) {
    EXPECT_EQ(decode(zb::container(zb::kLzWindow, "", 5)).bytes, std::string(5, '\0'));
    // 0x80 is 10 00 0000: length 1 from 0xFF0. A fresh window holds position / 16 at each of its
    // 4096 positions, so that byte is 0xFF.
    EXPECT_EQ(decode(zb::container(zb::kLzWindow, "\x80", 1)).bytes, "\xff");
    // 110LLLLL P: length 2 from 0xF00 | 0x20 = 0xF20, where the window holds 0xF2.
    EXPECT_EQ(decode(zb::container(zb::kLzWindow, std::string("\xc0\x20", 2), 2)).bytes, "\xf2\xf2");
    // A literal, then four one-byte matches of the newest byte (position 0xFFF).
    EXPECT_EQ(decode(zb::container(zb::kLzWindow, std::string("\x01Q\x8f\x8f\x8f\x8f", 6), 5)).bytes, "QQQQQ");
}

TEST(zrcmp_edges, a_back_distance_match_moves_the_old_bytes) {
    // 'A', then 110 00011 with distance byte 0: length 5, distance 1.
    std::string c = zb::container(zb::kLz, std::string("\x01" "A" "\xc3\x00", 4), 6);
    char out[10];
    // The digits make visible what the match reads from places not yet written.
    memcpy(out, "0123456789", 10);
    void* o = out;
    uint32_t n = 0;
    EXPECT_EQ(zrcmp_decode_memory(c.data(), (uint32_t)c.size(), &o, &n, sizeof out), 0);
    EXPECT_EQ(n, 6u);
    // After the literal the block is "A123456789". The match moves the five bytes "A1234" from
    // offset 0 to offset 1 in one go, giving "AA12346789". A byte-by-byte copy, as in common LZ77
    // decoders, would give "AAAAAA6789" instead, so the move must not be replaced by such a loop.
    EXPECT_EQ(std::string(out, 10), "AA12346789");
}

TEST(zrcmp_edges, huffman_trees) {
    // Counts a 1, b 1, c 2: codes c = 0, b = 10, a = 11; "cabc" is 0 11 10 0.
    std::string counts(1024, '\0');
    // The table is 256 four-byte counts indexed by byte value, hence 1024 bytes and the factor 4.
    zb::put32(counts, 4 * 'a', 1);
    zb::put32(counts, 4 * 'b', 1);
    zb::put32(counts, 4 * 'c', 2);
    // The size here is in bits: 8352 is (20 + 1024) * 8 for header and count table, plus 6 code
    // bits. 0x70 is 0111 0000, the six bits 0 11 10 0 followed by two of padding.
    std::string c = zb::container(zb::kHuffman, counts + "\x70", 4, 0, 8352 + 6);
    EXPECT_EQ(decode(c).bytes, "cabc");
    uint64_t bits = 0;
    std::string payload = zb::huffman_payload("cabc", &bits);
    EXPECT_EQ(bits, 6u);
    EXPECT_EQ(payload, counts + "\x70") << "the builder's tree is the same";
    // One distinct symbol: a single leaf decodes nothing.
    EXPECT_EQ(decode(zb::encode(zb::kHuffman, "xxxx")).bytes, std::string(4, '\0'));
    // A byte-counted container of exactly the count table holds no bits.
    EXPECT_EQ(decode(zb::container(zb::kHuffman, counts, 3, 1)).bytes, std::string(3, '\0'));
}

TEST(zrcmp_edges, an_lzma_length_past_the_room) {
    std::string in = text_bytes(64);
    // The payload is 5 property bytes, a 4-byte length at offset 5, and the coded stream from
    // offset 9.
    std::string p = zb::lzma_payload(in);
    zb::put32(p, 5, 65);   // one more than decoded_size
    std::string c = zb::container(zb::kLzma, p, 64);
    EXPECT_EQ(decode(c).bytes, std::string(64, '\0')) << "undecoded, still decoded_size bytes";
    EXPECT_NE(decode_memory(c).bytes, in);
    zb::put32(p, 5, 0x80000000u);   // negative as signed
    EXPECT_EQ(decode(zb::container(zb::kLzma, p, 64)).bytes, std::string(64, '\0'));
    // Eight bytes hold the properties and only three of the four length bytes.
    EXPECT_EQ(decode(zb::container(zb::kLzma, p.substr(0, 8), 64)).bytes, std::string(64, '\0')) << "no length";
}

TEST(zrcmp_edges, a_context_on_the_callers_memory) {
    std::string c = zb::encode(zb::kLz, text_bytes(300));
    ZrcmpContext ctx;
    // Size 0 means the context refers to the caller's memory and owns nothing, so the string must
    // outlive it.
    zrcmp_init(&ctx, c.data(), 0);
    EXPECT_EQ(ctx.container, (void*)c.data());
    EXPECT_EQ(ctx.owned_size, 0u);
    EXPECT_TRUE(zrcmp_decode(&ctx, nullptr, 0));
    EXPECT_EQ(std::string((const char*)ctx.data, ctx.size), text_bytes(300));
    zrcmp_release(&ctx);
    EXPECT_EQ(ctx.container, (void*)c.data()) << "the caller's memory is not freed";
    // Without the magic the container stays null. Decoding must then fail, and releasing such a
    // context must still work.
    zrcmp_init(&ctx, "not a container", 15);
    EXPECT_EQ(ctx.container, nullptr);
    EXPECT_FALSE(zrcmp_decode(&ctx, nullptr, 0));
    zrcmp_release(&ctx);
}

// ---------------------------------------------------------------------------------------------
// Containers that break their bounds

TEST(zrcmp_bounds, truncated_and_oversized_containers) {
    std::string in = text_bytes(1000);
    for (uint8_t m : {zb::kRle, zb::kLzWindow, zb::kHuffman, zb::kLz, zb::kZlib, zb::kLzma}) {
        std::string c = zb::encode(m, in);
        // The container itself is intact; only the byte count told to the decoder is one short.
        EXPECT_FALSE(decode(c, (uint32_t)c.size() - 1).delivered) << "cut, method " << (int)m;
        std::string huge = c;
        // Offset 16 is decoded_size. The value is 16 below 2^32, so adding even a small header
        // size to it in 32 bits would wrap to a tiny number.
        zb::put32(huge, 16, 0xfffffff0u);
        Decoded d = decode(huge);
        // A refusal or a shorter result both pass; what must not happen is a claim that all those
        // bytes were delivered.
        EXPECT_FALSE(d.delivered && d.bytes.size() == 0xfffffff0u) << "method " << (int)m;
    }
    EXPECT_FALSE(decode(std::string("ZRCMP_V1", 8)).delivered) << "a header cut short";
    // The last argument replaces the stored size: 12, against a header of 20 bytes.
    std::string small = zb::container(zb::kLz, "", 0, 0, 12);
    EXPECT_FALSE(decode(small).delivered) << "a container smaller than its header";
}

// A damaged stream delivers the bytes decoded before the fault, and both decoders report it.
TEST(zrcmp_bounds, damaged_streams_are_reported_with_the_bytes_before_the_fault) {
    // The repetitive first half takes up little of the compressed stream and the noise takes the
    // rest. Half of the LZMA stream therefore still covers the start of the text.
    const std::string text = text_bytes(1000) + random_bytes(1000, 7);   // half of it barely compresses
    std::string counts(1024, '\0');   // a 1, b 1, c 2: codes c = 0, b = 10, a = 11
    zb::put32(counts, 4 * 'a', 1);
    zb::put32(counts, 4 * 'b', 1);
    zb::put32(counts, 4 * 'c', 2);
    std::string zlib = zb::zlib_payload(text);
    std::string bad_check = zlib;
    // The data ahead of the check value is untouched, so the full text is expected even though the
    // decode must fail.
    bad_check.back() ^= 1;   // the Adler-32 of the data
    std::string lzma = zb::lzma_payload(text);
    std::string bad_start = lzma;
    bad_start[9] = 1;   // the range coder's first byte is always 0
    const std::string lzma_cut = lzma.substr(0, lzma.size() / 2);
    // Expected bytes span the whole decoded_size, with zeros where decoding did not reach:
    // "Z\0\0\0" is one literal and then the fault. Strings get explicit lengths because they
    // contain zero bytes, and literals such as "\x03" "ab" are split because a hex escape would
    // swallow the a and b as further digits.
    struct {
        const char* what;
        std::string container;
        std::string bytes;   // worked out by hand; empty: only a prefix of text is checked
    } cases[] = {
        // 10 11 1111: length 4 from 0xFFF runs past the window.
        {"window: a match past the window", zb::container(zb::kLzWindow, std::string("\x01Z\xbf\x01Y", 5), 4),
         std::string("Z\0\0\0", 4)},
        {"window: the first token already past it", zb::container(zb::kLzWindow, "\xbf", 4), std::string(4, '\0')},
        {"window: a match token cut short", zb::container(zb::kLzWindow, std::string("\x01Z\xc0", 3), 3),
         std::string("Z\0\0", 3)},
        {"window: a literal run cut short", zb::container(zb::kLzWindow, std::string("\x03" "ab", 3), 3),
         std::string("ab\0", 3)},
        {"window: the stream ends early", zb::container(zb::kLzWindow, std::string("\x01Q", 2), 4),
         std::string("Q\0\0\0", 4)},
        {"window: an empty stream", zb::container(zb::kLzWindow, "", 5), std::string(5, '\0')},
        // 10 01 0001: length 2 at distance 2 with one byte written.
        {"back distance: before the output's start", zb::container(zb::kLz, std::string("\x01" "B" "\x91\x01" "C", 5), 4),
         std::string("B\0\0\0", 4)},
        {"back distance: a long match token cut short", zb::container(zb::kLz, std::string("\x01" "B" "\xe0\x00", 4), 4),
         std::string("B\0\0\0", 4)},
        {"back distance: the stream ends early", zb::container(zb::kLz, std::string("\x02" "ab", 3), 5),
         std::string("ab\0\0\0", 5)},
        {"run-length: a literal run cut short", zb::container(zb::kRle, std::string("\x83" "ab", 3), 3),
         std::string("ab\0", 3)},
        {"run-length: a repeat without its byte", zb::container(zb::kRle, std::string("\x01x\x05", 3), 6),
         std::string("x\0\0\0\0\0", 6)},
        // "cabc" is 0 11 10 0: six bits for five bytes.
        {"Huffman: the bits end early", zb::container(zb::kHuffman, counts + "\x70", 5, 0, 8352 + 6),
         std::string("cabc\0", 5)},
        {"Huffman: a single leaf decodes nothing", zb::encode(zb::kHuffman, "xxxx"), std::string(4, '\0')},
        {"Huffman: no bits at all", zb::container(zb::kHuffman, counts, 3, 1), std::string(3, '\0')},
        {"zlib: a wrong check value", zb::container(zb::kZlib, bad_check, 2000), text},
        {"zlib: the check value cut off", zb::container(zb::kZlib, zlib.substr(0, zlib.size() - 4), 2000), text},
        {"LZMA: a corrupt first byte", zb::container(zb::kLzma, bad_start, 2000), std::string(2000, '\0')},
        {"LZMA: the stream cut in half", zb::container(zb::kLzma, lzma_cut, 2000), ""},
    };
    for (const auto& c : cases) {
        const uint8_t method = (uint8_t)c.container[8];
        Decoded d = decode(c.container);
        EXPECT_FALSE(d.delivered) << c.what;
        // The size is exact even for the case without expected bytes, which must still come to
        // 2000. How far its decoding gets depends on the encoder's stream, so only the first 64
        // bytes are compared there.
        ASSERT_EQ(d.bytes.size(), c.bytes.empty() ? text.size() : c.bytes.size()) << c.what;
        if (!c.bytes.empty()) EXPECT_EQ(d.bytes, c.bytes) << c.what;
        else EXPECT_EQ(d.bytes.substr(0, 64), text.substr(0, 64)) << c.what;
        if (method == zb::kRle || method == zb::kHuffman) continue;   // the nested decoder's only
        void* out = nullptr;
        uint32_t n = 0;
        // Called directly rather than through decode_memory, because the exact status matters: 0
        // is success, -1 means nothing was decoded, and any other value means a fault after some
        // output.
        int32_t r = zrcmp_decode_memory(c.container.data(), (uint32_t)c.container.size(), &out, &n, kZrcmpUnbounded);
        EXPECT_NE(r, 0) << c.what;
        EXPECT_NE(r, -1) << c.what << ": something was decoded";
        ASSERT_NE(out, nullptr) << c.what;
        // Both decoders must leave the same bytes, zero tail included, not merely both fail.
        EXPECT_EQ(std::string((const char*)out, n), d.bytes) << c.what;
        pkg_free(out);
    }
}

TEST(zrcmp_bounds, a_match_longer_than_the_room_is_cut_at_the_end) {
    // The match has distance 3 and asks for more than the 7 bytes left after "abc". It is cut to 7
    // and moves "abc" plus four zeros from offset 0 to offset 3. Being cut is no fault, so the
    // decode counts as delivered.
    Decoded cut = decode(zb::container(zb::kLz, std::string("\x03" "abc" "\xff\x00\x02", 7), 10));
    EXPECT_TRUE(cut.delivered);
    EXPECT_EQ(cut.bytes, std::string("abcabc\0\0\0\0", 10)) << "one block move, no repetition";
}

TEST(zrcmp_bounds, the_callers_block_bounds_the_output) {
    std::string in = text_bytes(500);
    std::string c4 = zb::encode(zb::kLz, in), c7 = zb::encode(zb::kZlib, in);
    char out[100];
    void* o = out;
    uint32_t n = 0;
    for (const std::string& c : {zb::encode(zb::kLzWindow, in), c4}) {
        // Cleared each time so that output left by the previous method cannot satisfy the
        // comparison.
        memset(out, 0, sizeof out);
        n = 0;
        EXPECT_EQ(zrcmp_decode_memory(c.data(), (uint32_t)c.size(), &o, &n, sizeof out), 0) << "method " << (int)c[8];
        EXPECT_EQ(n, sizeof out);
        EXPECT_EQ(std::string(out, sizeof out), in.substr(0, sizeof out));
    }
    n = 0;
    zrcmp_decode_memory(c7.data(), (uint32_t)c7.size(), &o, &n, sizeof out);
    EXPECT_EQ(std::string(out, sizeof out), in.substr(0, sizeof out)) << "zlib stops at the block's end";
    ZrcmpContext ctx = {(uint32_t)c4.size(), nullptr, 0, (void*)c4.data()};
    // The in-memory decoder fills the 100 bytes and reports success, but the nested one refuses
    // when the 500-byte result does not fit.
    EXPECT_FALSE(zrcmp_decode(&ctx, out, sizeof out)) << "a nested result larger than the block";
    zrcmp_release(&ctx);
}

// ---------------------------------------------------------------------------------------------
// Writer

TEST(zrcmp_writer, the_sdks_decoder_reads_its_containers) {
    std::string in = text_bytes(5000) + random_bytes(500, 4);
    void* out = nullptr;
    uint32_t n = 0;
    // A null out asks the writer to allocate, and the block is later returned through pkg_free.
    ASSERT_TRUE(zrcmp_encode(in.data(), (uint32_t)in.size(), &out, &n, 1));
    const uint8_t* c = (const uint8_t*)out;
    EXPECT_EQ(memcmp(c, "ZRCMP_V1", 8), 0);
    EXPECT_EQ(c[8], zb::kLzma);
    uint32_t size, decoded, stored;
    memcpy(&size, c + 12, 4);
    memcpy(&decoded, c + 16, 4);
    memcpy(&stored, c + 25, 4);
    EXPECT_EQ(size, n);
    EXPECT_EQ(decoded, in.size());
    EXPECT_EQ(stored, in.size());
    std::string back(in.size(), '\0');
    // 29 is the 20-byte header, 5 property bytes and the 4-byte stored length; the raw LZMA stream
    // is everything after that.
    SizeT dest = back.size(), src = n - 29;
    ELzmaStatus status;
    ISzAlloc a = {zb::lzma_alloc, zb::lzma_free};
    // LZMA_FINISH_END makes the SDK demand that the stream ends exactly where the output does, so
    // a stream coding more than the input is an error too.
    ASSERT_EQ(LzmaDecode((Byte*)back.data(), &dest, c + 29, &src, c + 20, 5, LZMA_FINISH_END, &status, &a), SZ_OK);
    EXPECT_EQ(back, in);
    pkg_free(out);
    // Too little room fails; the caller's block stays the caller's.
    char room[40];
    void* r = room;
    // With a block supplied, this carries its capacity in. Forty bytes leave 11 after the 29 bytes
    // ahead of the stream, far too few for 500 bytes of noise.
    uint32_t rn = sizeof room;
    EXPECT_FALSE(zrcmp_encode(in.data(), (uint32_t)in.size(), &r, &rn, 1));
    EXPECT_EQ(r, (void*)room);
}

TEST(zrcmp_writer, pack_and_unpack) {
    std::string in = runs(70784);
    void* packed = nullptr;
    uint32_t n = zrcmp_pack(in.data(), &packed, (uint32_t)in.size(), 0);
    // A container of 29 bytes or less would have no coded stream at all.
    ASSERT_GT(n, 29u);
    std::string back(in.size(), '\0');
    // Points at the string's own storage, so unpacking writes there and there is nothing to free.
    // The call takes the room first and the packed size last.
    void* b = back.data();
    EXPECT_EQ(zrcmp_unpack(packed, &b, (uint32_t)back.size(), n), in.size());
    EXPECT_EQ(back, in);
    pkg_free(packed);
}

}  // namespace
