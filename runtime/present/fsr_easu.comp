// Edge-adaptive upscale of the present: every output pixel is a weighted sum of the 4x4 input
// texels around its source position. The weights come from a radial kernel with a negative ring;
// the kernel is narrowed across the local luma gradient and widened along it, by how clearly the
// neighbourhood holds one edge, and the sum is held within the 2x2 texels nearest to the position,
// so that a step stays a step and nothing rings.
//
// Dispatch: ceil(w / 16) x ceil(h / 16) work groups of 64; each invocation writes a 2x2 quad of
// its group's 16x16 tile.
#version 450

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D src;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D dst;

layout(push_constant) uniform Push {
    vec4 in_size;    // input viewport width, height; input image width, height
    vec4 out_size;   // output width, height; input viewport x, y
} pc;

float luma(vec3 c) { return 0.25 * c.r + 0.5 * c.g + 0.25 * c.b; }

void pixel(ivec2 o) {
    if (o.x >= int(pc.out_size.x) || o.y >= int(pc.out_size.y)) return;
    vec2 pos = (vec2(o) + 0.5) * (pc.in_size.xy / pc.out_size.xy) + pc.out_size.zw - 0.5;
    vec2 base = floor(pos);
    vec2 f = pos - base;
    ivec2 first = ivec2(base) - 1;
    ivec2 last = ivec2(pc.in_size.zw) - 1;

    vec3 c[16];
    float l[16];
    float lo = 1e30, hi = -1e30;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            int k = j * 4 + i;
            c[k] = texelFetch(src, clamp(first + ivec2(i, j), ivec2(0), last), 0).rgb;
            l[k] = luma(c[k]);
            lo = min(lo, l[k]);
            hi = max(hi, l[k]);
        }

    // The gradient: central differences at the four centre texels, weighted as bilinear
    // filtering would weight them. A clean step of height h gives a length of about h.
    vec2 g = vec2(0.0);
    for (int q = 0; q < 4; q++) {
        int i = 1 + (q & 1), j = 1 + (q >> 1);
        float w = ((q & 1) != 0 ? f.x : 1.0 - f.x) * ((q >> 1) != 0 ? f.y : 1.0 - f.y);
        g += w * vec2(l[j * 4 + i + 1] - l[j * 4 + i - 1], l[(j + 1) * 4 + i] - l[(j - 1) * 4 + i]);
    }
    float len = length(g);
    float edge = clamp(len / max(hi - lo, 1.0 / 1024.0), 0.0, 1.0);
    vec2 across = len > 1e-6 ? g / len : vec2(1.0, 0.0);
    vec2 along = vec2(-across.y, across.x);
    float squeeze = 1.0 + edge, stretch = 1.0 - 0.5 * edge;
    float ring = mix(0.25, 0.5, edge);

    vec3 sum = vec3(0.0);
    float wsum = 0.0;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            vec2 d = vec2(i - 1, j - 1) - f;
            vec2 r = vec2(dot(d, along) * stretch, dot(d, across) * squeeze);
            float r2 = min(dot(r, r), 4.0);
            float window = 1.0 - 0.25 * r2;
            float w = window * window * (1.0 - ring * r2);
            sum += w * c[j * 4 + i];
            wsum += w;
        }
    vec3 lo3 = min(min(c[5], c[6]), min(c[9], c[10]));
    vec3 hi3 = max(max(c[5], c[6]), max(c[9], c[10]));
    vec3 res = wsum > 1e-4 ? sum / wsum : mix(mix(c[5], c[6], f.x), mix(c[9], c[10], f.x), f.y);
    imageStore(dst, o, vec4(clamp(res, lo3, hi3), 1.0));
}

void main() {
    uint i = gl_LocalInvocationID.x;
    ivec2 o = ivec2(gl_WorkGroupID.xy) * 16 + ivec2(int(i % 8u), int(i / 8u)) * 2;
    pixel(o);
    pixel(o + ivec2(1, 0));
    pixel(o + ivec2(0, 1));
    pixel(o + ivec2(1, 1));
}
