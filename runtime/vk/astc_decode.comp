// ASTC 2D LDR decoding to RGBA8, bit-identical to the CPU decoder (tex_astc.cpp): each invocation
// decodes one texel, reading only the weights and colour values its texel needs.
//
// Dispatch: (ceil(bx / k), block rows, slices) workgroups of 64, k = 64 / (bw * bh) blocks per
// workgroup for footprints of at most 64 texels, else one block per workgroup.
#version 450

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Blocks { uvec4 blocks[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Texels { uint texels[]; };
layout(std430, set = 0, binding = 2) readonly buffer Tables { uint tab[]; };

layout(push_constant) uniform Push {
    uint in_base;    // first block of the region, in blocks
    uint out_base;   // first texel of the region, in texels
    uint width;
    uint height;
    uint bw;
    uint bh;
    uint bx;         // blocks per row
    uint bslice;     // blocks per slice
    uint srgb;
} pc;

const uint MAGENTA = 0xffff00ffu;

uvec4 g_blk;   // the block
uvec4 g_rev;   // the block with its 128 bits reversed (weights are stored from the top down)

// n (0 to 32) bits from bit pos of w; bits at or past 128 read as 0.
uint bits_of(uvec4 w, int pos, int n) {
    if (n <= 0 || pos >= 128) return 0u;
    int wi = pos >> 5, sh = pos & 31;
    uint v = w[wi] >> uint(sh);
    if (sh + n > 32 && wi < 3) v |= w[wi + 1] << uint(32 - sh);
    return n >= 32 ? v : v & ((1u << uint(n)) - 1u);
}

// As bits_of, with bits at or past end reading as 0.
uint bits_to(uvec4 w, int pos, int n, int end) {
    if (pos >= end) return 0u;
    return bits_of(w, pos, min(n, end - pos));
}

uint bit(uint v, int i) { return (v >> uint(i)) & 1u; }

// Quantisation level q (0: 2 values ... 20: 256 values): bits per value and kind
// (0 plain, 1 trit, 2 quint).
int q_bits(int q) {
    const int b[21] = int[21](1, 0, 2, 0, 1, 3, 1, 2, 4, 2, 3, 5, 3, 4, 6, 4, 5, 7, 5, 6, 8);
    return b[q];
}
int q_kind(int q) {
    const int k[21] = int[21](0, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0);
    return k[q];
}

int ise_bits(int count, int q) {
    int n = q_bits(q), kind = q_kind(q);
    if (kind == 1) return n * count + (8 * count + 4) / 5;
    if (kind == 2) return n * count + (7 * count + 2) / 3;
    return n * count;
}

uint trit_of(uint T, int j) {
    uint C, t4, t3, t2, t1, t0;
    if (((T >> 2) & 7u) == 7u) {
        C = (((T >> 5) & 7u) << 2) | (T & 3u);
        t4 = 2u;
        t3 = 2u;
    } else {
        C = T & 31u;
        if (((T >> 5) & 3u) == 3u) {
            t4 = 2u;
            t3 = bit(T, 7);
        } else {
            t4 = bit(T, 7);
            t3 = (T >> 5) & 3u;
        }
    }
    if ((C & 3u) == 3u) {
        t2 = 2u;
        t1 = bit(C, 4);
        t0 = (bit(C, 3) << 1) | (bit(C, 2) & ~bit(C, 3) & 1u);
    } else if (((C >> 2) & 3u) == 3u) {
        t2 = 2u;
        t1 = 2u;
        t0 = C & 3u;
    } else {
        t2 = bit(C, 4);
        t1 = (C >> 2) & 3u;
        t0 = (bit(C, 1) << 1) | (bit(C, 0) & ~bit(C, 1) & 1u);
    }
    uint t[5] = uint[5](t0, t1, t2, t3, t4);
    return t[j];
}

uint quint_of(uint Q, int j) {
    uint q0, q1, q2;
    if (((Q >> 1) & 3u) == 3u && ((Q >> 5) & 3u) == 0u) {
        q2 = (bit(Q, 0) << 2) | ((bit(Q, 4) & ~bit(Q, 0) & 1u) << 1) | (bit(Q, 3) & ~bit(Q, 0) & 1u);
        q1 = 4u;
        q0 = 4u;
    } else {
        uint C;
        if (((Q >> 1) & 3u) == 3u) {
            q2 = 4u;
            C = (((Q >> 3) & 3u) << 3) | ((~(Q >> 5) & 3u) << 1) | bit(Q, 0);
        } else {
            q2 = (Q >> 5) & 3u;
            C = Q & 31u;
        }
        if ((C & 7u) == 5u) {
            q1 = 4u;
            q0 = (C >> 3) & 3u;
        } else {
            q1 = (C >> 3) & 3u;
            q0 = C & 7u;
        }
    }
    uint q[3] = uint[3](q0, q1, q2);
    return q[j];
}

// Integer i of the sequence of level q that starts at bit start of w and ends at bit end.
uint ise_value(uvec4 w, int start, int q, int i, int end) {
    int n = q_bits(q), kind = q_kind(q);
    if (kind == 0) return bits_to(w, start + i * n, n, end);
    if (kind == 1) {
        int base = start + (i / 5) * (5 * n + 8), j = i % 5;
        const int pre[5] = int[5](0, 2, 4, 5, 7);
        uint m = bits_to(w, base + j * n + pre[j], n, end);
        uint T = bits_to(w, base + n, 2, end) | (bits_to(w, base + 2 * n + 2, 2, end) << 2) |
                 (bits_to(w, base + 3 * n + 4, 1, end) << 4) | (bits_to(w, base + 4 * n + 5, 2, end) << 5) |
                 (bits_to(w, base + 5 * n + 7, 1, end) << 7);
        return (trit_of(T, j) << uint(n)) | m;
    }
    int base = start + (i / 3) * (3 * n + 7), j = i % 3;
    const int pre[3] = int[3](0, 3, 5);
    uint m = bits_to(w, base + j * n + pre[j], n, end);
    uint Q = bits_to(w, base + n, 3, end) | (bits_to(w, base + 2 * n + 3, 2, end) << 3) |
             (bits_to(w, base + 3 * n + 5, 2, end) << 5);
    return (quint_of(Q, j) << uint(n)) | m;
}

uint tab_byte(uint at) { return (tab[at >> 2] >> ((at & 3u) * 8u)) & 0xffu; }
uint weight_unquant(int q, uint v) { return tab_byte(tab[q] + v); }
uint color_unquant(int q, uint v) { return q == 20 ? v : tab_byte(tab[12 + q - 4] + v); }

uint hash52(uint p) {
    p ^= p >> 15;
    p *= 0xEEDE0891u;
    p ^= p >> 5;
    p += p << 16;
    p ^= p >> 7;
    p ^= p >> 3;
    p ^= p << 6;
    p ^= p >> 17;
    return p;
}

int partition_of(int index, int count, int x, int y) {
    int seed = index + (count - 1) * 1024;
    uint r = hash52(uint(seed));
    int sh1, sh2;
    if ((seed & 1) != 0) {
        sh1 = (seed & 2) != 0 ? 4 : 5;
        sh2 = count == 3 ? 6 : 5;
    } else {
        sh1 = count == 3 ? 6 : 5;
        sh2 = (seed & 2) != 0 ? 4 : 5;
    }
    int s[8];
    for (int i = 0; i < 8; i++) {
        int v = int((r >> uint(4 * i)) & 15u);
        s[i] = (v * v) >> ((i & 1) != 0 ? sh2 : sh1);
    }
    int a = int((uint(s[0] * x + s[1] * y) + (r >> 14)) & 0x3fu);
    int b = int((uint(s[2] * x + s[3] * y) + (r >> 10)) & 0x3fu);
    int c = int((uint(s[4] * x + s[5] * y) + (r >> 6)) & 0x3fu);
    int d = int((uint(s[6] * x + s[7] * y) + (r >> 2)) & 0x3fu);
    if (count < 4) d = 0;
    if (count < 3) c = 0;
    if (a >= b && a >= c && a >= d) return 0;
    if (b >= c && b >= d) return 1;
    if (c >= d) return 2;
    return 3;
}

ivec4 clamp8(ivec4 v) { return clamp(v, ivec4(0), ivec4(255)); }

// bit_transfer_signed: returns (offset, base).
ivec2 transfer(int a, int b) {
    b = (b >> 1) | (a & 0x80);
    a = (a >> 1) & 0x3f;
    if ((a & 0x20) != 0) a -= 0x40;
    return ivec2(a, b);
}

ivec4 blue_contract(int r, int g, int b, int a) { return ivec4((r + b) >> 1, (g + b) >> 1, b, a); }

// Endpoints of one partition from its unquantised values; false for the HDR modes.
bool endpoints(int cem, int v[8], out ivec4 e0, out ivec4 e1) {
    e0 = ivec4(0);
    e1 = ivec4(0);
    if (cem == 0) {
        e0 = ivec4(v[0], v[0], v[0], 255);
        e1 = ivec4(v[1], v[1], v[1], 255);
        return true;
    }
    if (cem == 1) {
        int l0 = (v[0] >> 2) | (v[1] & 0xc0), l1 = min(l0 + (v[1] & 0x3f), 255);
        e0 = ivec4(l0, l0, l0, 255);
        e1 = ivec4(l1, l1, l1, 255);
        return true;
    }
    if (cem == 4) {
        e0 = ivec4(v[0], v[0], v[0], v[2]);
        e1 = ivec4(v[1], v[1], v[1], v[3]);
        return true;
    }
    if (cem == 5) {
        ivec2 l = transfer(v[1], v[0]), a = transfer(v[3], v[2]);
        e0 = clamp8(ivec4(l.y, l.y, l.y, a.y));
        e1 = clamp8(ivec4(l.y + l.x, l.y + l.x, l.y + l.x, a.y + a.x));
        return true;
    }
    if (cem == 6 || cem == 10) {
        e0 = ivec4((v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, cem == 10 ? v[4] : 255);
        e1 = ivec4(v[0], v[1], v[2], cem == 10 ? v[5] : 255);
        return true;
    }
    if (cem == 8 || cem == 12) {
        int a0 = cem == 12 ? v[6] : 255, a1 = cem == 12 ? v[7] : 255;
        if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4]) {
            e0 = ivec4(v[0], v[2], v[4], a0);
            e1 = ivec4(v[1], v[3], v[5], a1);
        } else {
            e0 = blue_contract(v[1], v[3], v[5], a1);
            e1 = blue_contract(v[0], v[2], v[4], a0);
        }
        return true;
    }
    if (cem == 9 || cem == 13) {
        ivec2 r = transfer(v[1], v[0]), g = transfer(v[3], v[2]), b = transfer(v[5], v[4]);
        ivec2 a = cem == 13 ? transfer(v[7], v[6]) : ivec2(0, 255);
        if (r.x + g.x + b.x >= 0) {
            e0 = ivec4(r.y, g.y, b.y, a.y);
            e1 = ivec4(r.y + r.x, g.y + g.x, b.y + b.x, a.y + a.x);
        } else {
            e0 = blue_contract(r.y + r.x, g.y + g.x, b.y + b.x, a.y + a.x);
            e1 = blue_contract(r.y, g.y, b.y, a.y);
        }
        e0 = clamp8(e0);
        e1 = clamp8(e1);
        return true;
    }
    return false;
}

struct Mode {
    int wx, wy, dual, quant, wbits;
};

bool decode_mode(uint mode, out Mode m) {
    int r = int((mode >> 4) & 1u), h = int((mode >> 9) & 1u), d = int((mode >> 10) & 1u), a = int((mode >> 5) & 3u);
    int x, y;
    m = Mode(0, 0, 0, 0, 0);
    if ((mode & 3u) != 0u) {
        r |= int(mode & 3u) << 1;
        int b = int((mode >> 7) & 3u);
        uint sel = (mode >> 2) & 3u;
        if (sel == 0u) {
            x = b + 4;
            y = a + 2;
        } else if (sel == 1u) {
            x = b + 8;
            y = a + 2;
        } else if (sel == 2u) {
            x = a + 2;
            y = b + 8;
        } else {
            b &= 1;
            if ((mode & 0x100u) != 0u) {
                x = b + 2;
                y = a + 2;
            } else {
                x = a + 2;
                y = b + 6;
            }
        }
    } else {
        r |= int((mode >> 2) & 3u) << 1;
        if (((mode >> 2) & 3u) == 0u) return false;
        int b = int((mode >> 9) & 3u);
        uint sel = (mode >> 7) & 3u;
        if (sel == 0u) {
            x = 12;
            y = a + 2;
        } else if (sel == 1u) {
            x = a + 2;
            y = 12;
        } else if (sel == 2u) {
            x = a + 6;
            y = b + 6;
            d = 0;
            h = 0;
        } else {
            if (a == 0) {
                x = 6;
                y = 10;
            } else if (a == 1) {
                x = 10;
                y = 6;
            } else {
                return false;
            }
        }
    }
    m.wx = x;
    m.wy = y;
    m.dual = d;
    m.quant = r - 2 + 6 * h;
    int count = x * y * (d + 1);
    m.wbits = ise_bits(count, m.quant);
    return count <= 64 && m.wbits >= 24 && m.wbits <= 96;
}

uint void_extent() {
    if (bits_of(g_blk, 9, 1) != 0u || bits_of(g_blk, 10, 2) != 3u) return MAGENTA;
    uint s0 = bits_of(g_blk, 12, 13), s1 = bits_of(g_blk, 25, 13), t0 = bits_of(g_blk, 38, 13),
         t1 = bits_of(g_blk, 51, 13);
    bool all = s0 == 0x1fffu && s1 == 0x1fffu && t0 == 0x1fffu && t1 == 0x1fffu;
    if (!all && (s0 >= s1 || t0 >= t1)) return MAGENTA;
    return (g_blk.z >> 8) & 0xffu | ((g_blk.z >> 24) << 8) | (((g_blk.w >> 8) & 0xffu) << 16) |
           ((g_blk.w >> 24) << 24);
}

// Plane p's unquantised weight at grid index i (0 past the grid).
uint weight(Mode m, int i, int p) {
    if (i >= m.wx * m.wy) return 0u;
    return weight_unquant(m.quant, ise_value(g_rev, 0, m.quant, i * (m.dual + 1) + p, m.wbits));
}

uint plane_weight(Mode m, int v0, int w00, int w01, int w10, int w11, int p) {
    uint sum = 8u;
    if (w00 != 0) sum += weight(m, v0, p) * uint(w00);
    if (w01 != 0) sum += weight(m, v0 + 1, p) * uint(w01);
    if (w10 != 0) sum += weight(m, v0 + m.wx, p) * uint(w10);
    if (w11 != 0) sum += weight(m, v0 + m.wx + 1, p) * uint(w11);
    return sum >> 4;
}

uint decode_texel(int bw, int bh, int x, int y) {
    uint mode = bits_of(g_blk, 0, 11);
    if ((mode & 0x1ffu) == 0x1fcu) return void_extent();
    Mode m;
    if (!decode_mode(mode, m) || m.wx > bw || m.wy > bh) return MAGENTA;
    int parts = int(bits_of(g_blk, 11, 2)) + 1;
    if (m.dual != 0 && parts == 4) return MAGENTA;

    int below = 128 - m.wbits, cstart;
    int cem[4] = int[4](0, 0, 0, 0);
    if (parts == 1) {
        cem[0] = int(bits_of(g_blk, 13, 4));
        cstart = 17;
    } else {
        cstart = 29;
        uint f = bits_of(g_blk, 23, 6);
        if ((f & 3u) == 0u) {
            for (int i = 0; i < parts; i++) cem[i] = int(f >> 2);
        } else {
            int extra = 3 * parts - 4;
            below -= extra;
            f |= bits_of(g_blk, below, extra) << 6;
            int base = int(f & 3u) - 1;
            for (int i = 0; i < parts; i++)
                cem[i] = ((base + int((f >> uint(2 + i)) & 1u)) << 2) | int((f >> uint(2 + parts + 2 * i)) & 3u);
        }
    }
    int ccs = -1;
    if (m.dual != 0) {
        below -= 2;
        ccs = int(bits_of(g_blk, below, 2));
    }
    int ncol = 0;
    for (int i = 0; i < parts; i++) ncol += 2 * ((cem[i] >> 2) + 1);
    if (ncol > 18) return MAGENTA;
    int cq = 20;
    while (cq >= 4 && ise_bits(ncol, cq) > below - cstart) cq--;
    if (cq < 4) return MAGENTA;

    int part = 0;
    if (parts > 1) {
        bool small = bw * bh < 31;
        part = partition_of(int(bits_of(g_blk, 13, 10)), parts, small ? x << 1 : x, small ? y << 1 : y);
    }
    int first = 0;
    for (int i = 0; i < part; i++) first += 2 * ((cem[i] >> 2) + 1);
    int v[8] = int[8](0, 0, 0, 0, 0, 0, 0, 0);
    int n = 2 * ((cem[part] >> 2) + 1), cend = cstart + ise_bits(ncol, cq);
    for (int k = 0; k < n; k++) v[k] = int(color_unquant(cq, ise_value(g_blk, cstart, cq, first + k, cend)));
    ivec4 e0, e1;
    if (!endpoints(cem[part], v, e0, e1)) {
        e0 = ivec4(255, 0, 255, 255);
        e1 = e0;
    }
    uvec4 x0, x1;
    if (pc.srgb != 0u) {
        x0 = (uvec4(e0) << 8) | 0x80u;
        x1 = (uvec4(e1) << 8) | 0x80u;
    } else {
        x0 = uvec4(e0) * 257u;
        x1 = uvec4(e1) * 257u;
    }

    int ds = (1024 + bw / 2) / (bw - 1), dt = (1024 + bh / 2) / (bh - 1);
    int gs = (ds * x * (m.wx - 1) + 32) >> 6, gt = (dt * y * (m.wy - 1) + 32) >> 6;
    int js = gs >> 4, fs = gs & 15, jt = gt >> 4, ft = gt & 15;
    int w11 = (fs * ft + 8) >> 4, w10 = ft - w11, w01 = fs - w11, w00 = 16 - fs - ft + w11;
    int v0 = js + jt * m.wx;
    uint pw0 = plane_weight(m, v0, w00, w01, w10, w11, 0);
    uint pw1 = m.dual != 0 ? plane_weight(m, v0, w00, w01, w10, w11, 1) : 0u;

    uint rgba = 0u;
    for (int c = 0; c < 4; c++) {
        uint wt = c == ccs ? pw1 : pw0;
        uint val = (x0[c] * (64u - wt) + x1[c] * wt + 32u) >> 6;
        rgba |= (val >> 8) << uint(8 * c);
    }
    return rgba;
}

void main() {
    int bw = int(pc.bw), bh = int(pc.bh), fp = bw * bh;
    int lid = int(gl_LocalInvocationID.x);
    int per = fp <= 64 ? 64 / fp : 1;
    int col = int(gl_WorkGroupID.x) * per + (fp <= 64 ? lid / fp : 0);
    int row = int(gl_WorkGroupID.y), z = int(gl_WorkGroupID.z);
    if ((fp <= 64 && lid / fp >= per) || col >= int(pc.bx)) return;
    g_blk = blocks[pc.in_base + uint(z) * pc.bslice + uint(row) * pc.bx + uint(col)];
    g_rev = uvec4(bitfieldReverse(g_blk.w), bitfieldReverse(g_blk.z), bitfieldReverse(g_blk.y),
                  bitfieldReverse(g_blk.x));
    for (int t = fp <= 64 ? lid % fp : lid; t < fp; t += 64) {
        int tx = t % bw, ty = t / bw;
        uint x = uint(col * bw + tx), y = uint(row * bh + ty);
        if (x >= pc.width || y >= pc.height) continue;
        texels[pc.out_base + (uint(z) * pc.height + y) * pc.width + x] = decode_texel(bw, bh, tx, ty);
        if (fp <= 64) break;
    }
}
