// Contrast-adaptive sharpening of the upscaled present: each pixel is pushed away from the mean of
// its four direct neighbours by a negative lobe whose depth halves with every stop of the push
// constant and shrinks where the neighbourhood already has much contrast; the result is held
// within the five pixels' range, so it never overshoots.
//
// Dispatch: ceil(w / 16) x ceil(h / 16) work groups of 64, a 2x2 quad per invocation.
#version 450

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D src;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D dst;

layout(push_constant) uniform Push {
    vec4 p;   // width, height, sharpness in stops (0 strongest), unused
} pc;

float luma(vec3 c) { return 0.25 * c.r + 0.5 * c.g + 0.25 * c.b; }

vec3 at(ivec2 p, ivec2 last) { return texelFetch(src, clamp(p, ivec2(0), last), 0).rgb; }

void pixel(ivec2 o) {
    ivec2 size = ivec2(pc.p.xy);
    if (o.x >= size.x || o.y >= size.y) return;
    ivec2 last = size - 1;
    vec3 c = at(o, last);
    vec3 n = at(o - ivec2(0, 1), last), s = at(o + ivec2(0, 1), last);
    vec3 w = at(o - ivec2(1, 0), last), e = at(o + ivec2(1, 0), last);
    vec3 lo = min(c, min(min(n, s), min(w, e)));
    vec3 hi = max(c, max(max(n, s), max(w, e)));
    float contrast = clamp(luma(hi) - luma(lo), 0.0, 1.0);
    float lobe = -0.1875 * exp2(-pc.p.z) * (1.0 - 0.5 * contrast);
    vec3 r = (c + lobe * (n + s + w + e)) / (1.0 + 4.0 * lobe);
    imageStore(dst, o, vec4(clamp(r, lo, hi), 1.0));
}

void main() {
    uint i = gl_LocalInvocationID.x;
    ivec2 o = ivec2(gl_WorkGroupID.xy) * 16 + ivec2(int(i % 8u), int(i / 8u)) * 2;
    pixel(o);
    pixel(o + ivec2(1, 0));
    pixel(o + ivec2(0, 1));
    pixel(o + ivec2(1, 1));
}
