// ZRCMP_V1 container builder: an encoder for every method of the game's compressed container
// (run-length, the 4 KiB-window LZ coder, Huffman, the back-distance LZ coder, zlib, LZMA, the
// stored plug-in form) and nesting by wrapping one container in another. Header-only, for the
// tests, the benchmarks and the fixture data; written apart from the game's decoders.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lzma/LzmaEnc.h>

namespace zrcmp_build {

enum Method : uint8_t {
    kRle = 1,
    kLzWindow = 2,
    kHuffman = 3,
    kLz = 4,
    kNone5 = 5,
    kNone6 = 6,
    kZlib = 7,
    kPluginA = 8,
    kPluginB = 9,
    kLzma = 10,
};

inline void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

// A container around a payload: the 20-byte header with the given sizes.
inline std::string container(uint8_t method, const std::string& payload, uint32_t decoded_size,
                             uint8_t size_unit = 0, int64_t container_size = -1) {
    std::string s("ZRCMP_V1", 8);
    s.push_back((char)method);
    s.push_back((char)size_unit);
    s.append(10, '\0');
    put32(s, 12, container_size < 0 ? (uint32_t)(20 + payload.size()) : (uint32_t)container_size);
    put32(s, 16, decoded_size);
    return s + payload;
}

// Pending literals as blocks of up to 127 (tag | count, then the bytes); empties lit.
inline void literal_blocks(std::string& out, std::string& lit, uint8_t tag) {
    for (size_t i = 0; i < lit.size(); i += 127) {
        size_t n = std::min<size_t>(127, lit.size() - i);
        out.push_back((char)(tag | n));
        out.append(lit, i, n);
    }
    lit.clear();
}

// A match token of the LZ coders for lengths of 3 or more: 111LLLLL, then the 12-bit field.
inline void long_match(std::string& out, size_t length, size_t field) {
    uint32_t l = (uint32_t)length - 3;
    out.push_back((char)(0xe0 | (l >> 4)));
    out.push_back((char)(((l & 15) << 4) | (field >> 8)));
    out.push_back((char)(field & 0xff));
}

// Method 1: runs of three or more as (count, byte), the rest as literal blocks of up to 127.
inline std::string rle_payload(const std::string& in) {
    std::string out, lit;
    auto flush = [&] { literal_blocks(out, lit, 0x80); };
    for (size_t i = 0; i < in.size();) {
        size_t run = 1;
        while (i + run < in.size() && in[i + run] == in[i] && run < 127) run++;
        if (run >= 3) {
            flush();
            out.push_back((char)run);
            out.push_back(in[i]);
            i += run;
        } else {
            lit.push_back(in[i++]);
        }
    }
    flush();
    return out;
}

// Method 2: matches from a 4096-byte window that starts as 0,0,...(16 times),1,1,...,255; the
// newest byte is at 4095, a match reads [position, position + length) before the window moves.
inline std::string lz_window_payload(const std::string& in) {
    std::vector<uint8_t> w(4096);
    for (int i = 0; i < 4096; i++) w[i] = (uint8_t)(i >> 4);
    auto push = [&](uint8_t b) {
        w.erase(w.begin());
        w.push_back(b);
    };
    std::string out, lit;
    auto flush = [&] { literal_blocks(out, lit, 0); };
    for (size_t i = 0; i < in.size();) {
        size_t best = 0, at = 0, room = std::min<size_t>(514, in.size() - i);
        for (size_t p = 0; p < 4096 && best < room; p++) {
            size_t n = 0;
            while (n < room && p + n < 4096 && w[p + n] == (uint8_t)in[i + n]) n++;
            if (n > best) best = n, at = p;
        }
        if (best < 3) {
            lit.push_back(in[i]);
            push((uint8_t)in[i++]);
            continue;
        }
        flush();
        long_match(out, best, at);
        for (size_t k = 0; k < best; k++) push((uint8_t)in[i + k]);
        i += best;
    }
    flush();
    return out;
}

// Method 4: back distances of 1 to 4096; a match never reaches into its own output (the decoder
// moves the bytes as a block).
inline std::string lz_payload(const std::string& in) {
    std::string out, lit;
    auto flush = [&] { literal_blocks(out, lit, 0); };
    for (size_t i = 0; i < in.size();) {
        size_t best = 0, dist = 0;
        for (size_t d = 1; d <= 4096 && d <= i; d++) {
            size_t room = std::min<size_t>({514, in.size() - i, d});
            size_t n = 0;
            while (n < room && in[i - d + n] == in[i + n]) n++;
            if (n > best) best = n, dist = d;
        }
        if (best < 3) {
            lit.push_back(in[i++]);
            continue;
        }
        flush();
        long_match(out, best, dist - 1);
        i += best;
    }
    flush();
    return out;
}

// Method 3: 256 counts, then the bits of each symbol's code, most significant first. The tree:
// leaves in symbol order; repeatedly the first smallest (bit 1) and the next smallest (bit 0) are
// joined into a node that takes the lower of their two places. Returns the payload and the bit
// count; a container with size unit 0 carries the exact bits.
inline std::string huffman_payload(const std::string& in, uint64_t* bits_out) {
    uint64_t counts[256] = {};
    for (unsigned char c : in) counts[c]++;
    struct Node {
        int sym, zero, one;
        uint64_t w;
    };
    std::vector<Node> nodes;
    std::vector<int> list;
    for (int s = 0; s < 256; s++)
        if (counts[s]) {
            list.push_back((int)nodes.size());
            nodes.push_back({s, -1, -1, counts[s]});
        }
    while (list.size() > 1) {
        size_t a = 0;
        for (size_t i = 1; i < list.size(); i++)
            if (nodes[list[i]].w < nodes[list[a]].w) a = i;
        size_t b = SIZE_MAX;
        for (size_t i = 0; i < list.size(); i++)
            if (i != a && (b == SIZE_MAX || nodes[list[i]].w < nodes[list[b]].w)) b = i;
        nodes.push_back({-1, list[b], list[a], nodes[list[a]].w + nodes[list[b]].w});
        list[std::min(a, b)] = (int)nodes.size() - 1;
        list.erase(list.begin() + (long)std::max(a, b));
    }
    std::vector<std::string> code(256);
    std::vector<std::pair<int, std::string>> stack;
    if (!list.empty()) stack.push_back({list[0], ""});
    while (!stack.empty()) {
        auto [n, c] = stack.back();
        stack.pop_back();
        if (nodes[n].sym >= 0) {
            code[nodes[n].sym] = c;
            continue;
        }
        stack.push_back({nodes[n].zero, c + "0"});
        stack.push_back({nodes[n].one, c + "1"});
    }
    std::string out(1024, '\0');
    for (int s = 0; s < 256; s++) put32(out, 4 * s, (uint32_t)counts[s]);
    uint64_t bits = 0;
    std::string stream;
    for (unsigned char ch : in)
        for (char b : code[ch]) {
            if (bits % 8 == 0) stream.push_back('\0');
            if (b == '1') stream.back() = (char)(stream.back() | (0x80 >> (bits % 8)));
            bits++;
        }
    *bits_out = bits;
    return out + stream;
}

inline std::string zlib_payload(const std::string& in, int level = 6) {
    uLongf n = compressBound((uLong)in.size());
    std::string out(n, '\0');
    compress2((Bytef*)out.data(), &n, (const Bytef*)in.data(), (uLong)in.size(), level);
    out.resize(n);
    return out;
}

inline void* lzma_alloc(void*, size_t n) { return malloc(n); }
inline void lzma_free(void*, void* p) { free(p); }

// Method 10: 5 property bytes, the u32 decoded length, the raw stream without end marker.
inline std::string lzma_payload(const std::string& in, int level = 5) {
    ISzAlloc a = {lzma_alloc, lzma_free};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = level;
    props.numThreads = 1;
    std::string out(in.size() + in.size() / 2 + 1024, '\0');
    SizeT n = out.size() - 9, prop_size = 5;
    LzmaEncode((Byte*)out.data() + 9, &n, (const Byte*)in.data(), in.size(), &props, (Byte*)out.data(), &prop_size,
               0, nullptr, &a, &a);
    put32(out, 5, (uint32_t)in.size());
    out.resize(9 + n);
    return out;
}

// The whole container of one method for the bytes.
inline std::string encode(uint8_t method, const std::string& in) {
    switch (method) {
    case kRle: return container(kRle, rle_payload(in), (uint32_t)in.size());
    case kLzWindow: return container(kLzWindow, lz_window_payload(in), (uint32_t)in.size());
    case kHuffman: {
        uint64_t bits = 0;
        std::string p = huffman_payload(in, &bits);
        return container(kHuffman, p, (uint32_t)in.size(), 0, (int64_t)(8 * (20 + 1024) + bits));
    }
    case kLz: return container(kLz, lz_payload(in), (uint32_t)in.size());
    case kZlib: return container(kZlib, zlib_payload(in), (uint32_t)in.size());
    case kLzma: return container(kLzma, lzma_payload(in), (uint32_t)in.size());
    default: return container(method, in, (uint32_t)in.size());   // 5, 6 and the stored plug-in form
    }
}

// Nesting: the inner container's bytes as the outer one's payload.
inline std::string wrap(uint8_t method, const std::string& inner) { return encode(method, inner); }

}  // namespace zrcmp_build
