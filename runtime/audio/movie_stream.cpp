// Readers of the movie streams' own structures: the avcC box of an MP4 file, the H.264 parameter
// sets of Annex B packets, and the AAC packets (LOAS framing, the mux configuration) with the
// ADTS header the helper is given. Every length and count is checked against the bytes there.
#include <cstdlib>
#include <cstring>

#include "runtime/audio/movie.h"

namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }

// Appends 00 00 00 01 and n bytes; false when the sequence would pass HINT_MAX.
bool append_nal(uint8_t* out, size_t* len, const uint8_t* nal, size_t n) {
    if (*len + 4 + n > HINT_MAX) return false;
    static const uint8_t start[4] = {0, 0, 0, 1};
    memcpy(out + *len, start, 4);
    memcpy(out + *len + 4, nal, n);
    *len += 4 + n;
    return true;
}

bool grow(H264Params* p, size_t need) {
    if (need <= p->cap) return true;
    size_t cap = p->cap ? p->cap : 512;
    while (cap < need) cap *= 2;
    if (cap > 65536) return false;
    uint8_t* s = (uint8_t*)realloc(p->seq, cap);
    if (!s) return false;
    p->seq = s;
    p->cap = cap;
    return true;
}

// Reads bits from the most significant on; false once past the end.
struct Bits {
    const uint8_t* p;
    size_t n, at = 0;   // at: bit position
    bool get(int k, uint32_t* v) {
        if (at + (size_t)k > n * 8) return false;
        uint32_t x = 0;
        for (int i = 0; i < k; i++, at++) x = x << 1 | ((p[at >> 3] >> (7 - (at & 7))) & 1);
        *v = x;
        return true;
    }
};

// The AudioSpecificConfig of a mux configuration, from its third byte; false when it runs past
// the payload or uses a value the decoder cannot take (the payload is then used as it is).
bool read_mux_config(AacStream* a, const uint8_t* p, size_t n, size_t* used) {
    Bits b{p + 2, n - 2};
    uint32_t type, idx, ch, flag, v;
    if (!b.get(5, &type)) return false;
    if (type == 31) {
        if (!b.get(6, &v)) return false;
        type = 32 + v;
    }
    if (type < 1 || type > 32 || !b.get(4, &idx)) return false;
    if (idx == 13 || idx == 14) return false;
    if (idx == 15) {
        if (!b.get(24, &v)) return false;
        idx = 3;
    }
    if (!b.get(4, &ch) || !b.get(1, &flag) || !b.get(1, &flag)) return false;
    if (flag && !b.get(14, &v)) return false;
    if (!b.get(1, &flag)) return false;
    a->profile = (int)type;
    a->freq_idx = (int)idx;
    a->ch = ch ? (int)ch : 2;
    a->rate = aac_freq_table[idx];
    a->smc_done = 1;
    *used = 2 + (b.at + 7) / 8;
    return true;
}

}   // namespace

size_t mf_avcc_to_annexb(const uint8_t* bytes, size_t n, uint8_t out[HINT_MAX]) {
    if (!bytes || n < 9) return 0;
    size_t j = 0;
    while (j + 8 < n && memcmp(bytes + j + 4, "avcC", 4) != 0) j++;
    if (j + 8 >= n) return 0;
    const uint32_t size = be32(bytes + j);
    if (size < 16 || size > n - j || bytes[j + 8] != 1) return 0;
    const uint8_t* R = bytes + j + 8;
    const size_t L = size - 8;
    const int nsps = R[5] & 0x1F;
    size_t pos = 6, len = 0;
    for (int i = 0; i < nsps; i++) {
        if (pos + 2 > L) break;   // announced but not there: go on with the PPS
        const size_t k = be16(R + pos);
        if (pos + 2 + k > L || k < 2 || !append_nal(out, &len, R + pos + 2, k)) return 0;
        pos += 2 + k;
    }
    if (pos >= L) return 0;
    const int npps = R[pos++];
    if (npps == 0 || pos + 2 > L) return 0;
    for (int i = 0; i < npps; i++) {
        if (pos + 2 > L) break;
        const size_t k = be16(R + pos);
        if (k == 0 || pos + 2 + k > L || !append_nal(out, &len, R + pos + 2, k)) return 0;
        pos += 2 + k;
    }
    return nsps ? len : 0;
}

void mf_collect_seq(H264Params* p, const uint8_t* data, size_t size) {
    // Start codes 00 00 01 at positions q with q + 3 < size, at most 64.
    size_t starts[64];
    int ns = 0;
    for (size_t q = 0; q + 3 < size && ns < 64;) {
        if (data[q] == 0 && data[q + 1] == 0 && data[q + 2] == 1) {
            starts[ns++] = q;
            q += 3;
        } else {
            q++;
        }
    }
    for (int i = 0; i < ns; i++) {
        const size_t from = starts[i] + 3;
        size_t to = i + 1 < ns ? starts[i + 1] : size;
        while (to > from + 1 && data[to - 1] == 0) to--;
        const size_t n = to - from;
        const int type = data[from] & 0x1F;
        if (n < 1 || n > 256) continue;
        if (!((type == 7 && !p->have_sps) || (type == 8 && !p->have_pps))) continue;
        if (!grow(p, p->len + 4 + n)) return;
        static const uint8_t start[4] = {0, 0, 0, 1};
        memcpy(p->seq + p->len, start, 4);
        memcpy(p->seq + p->len + 4, data + from, n);
        p->len += 4 + n;
        (type == 7 ? p->have_sps : p->have_pps) = 1;
    }
}

void h264_params_free(H264Params* p) {
    free(p->seq);
    *p = {};
}

int aac_freq_index(int rate) {
    int best = 0;
    for (int i = 1; i < 13; i++)
        if (abs(aac_freq_table[i] - rate) < abs(aac_freq_table[best] - rate)) best = i;
    return best;
}

const uint8_t* aac_reframe(AacStream* a, const uint8_t* data, size_t size, size_t* out_size, int* skip) {
    const uint8_t* p = data;
    size_t n = size;
    if (size >= 3 && data[0] == 0x56 && (data[1] & 0xF0) == 0xE0) {
        const size_t L = (size_t)(data[1] & 0x0F) * 256 + data[2];
        if (L != 0 && L + 3 <= size) p = data + 3, n = L;
    }
    *skip = 0;
    if (n == 0) {
        *skip = 1;
    } else if (a->smc_done) {
        if (n >= 3 && p[0] == 0x40 && p[1] == 0x01) p += 2, n -= 2;
    } else if (n >= 3 && p[0] == 0x40 && p[1] == 0x00) {
        size_t used = 0;
        if (read_mux_config(a, p, n, &used)) {
            p += used < n ? used : n;
            n -= used < n ? used : n;
            if (n == 0) *skip = 1;
        }
    }
    *out_size = n;
    return p;
}

void aac_adts_header(const AacStream& a, size_t n, uint8_t out[7]) {
    const int profile = a.smc_done ? a.profile - 1 : 1;
    const int idx = a.smc_done ? a.freq_idx : aac_freq_index(a.rate);
    const int ch = a.ch ? a.ch : 2;
    const size_t L = n + 7;
    out[0] = 0xFF;
    out[1] = 0xF1;
    out[2] = (uint8_t)((profile & 3) << 6 | (idx & 15) << 2 | ((ch >> 2) & 1));
    out[3] = (uint8_t)((ch & 3) << 6 | ((L >> 11) & 3));
    out[4] = (uint8_t)((L >> 3) & 0xFF);
    out[5] = (uint8_t)((L & 7) << 5 | 0x1F);
    out[6] = 0xFC;
}
