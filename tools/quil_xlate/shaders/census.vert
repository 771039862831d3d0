#version 450
// Vertex shaders of the fixture census. Every variant has one interface: position and colour in,
// colour and a texture coordinate out, the transform in guest uniform buffer 0. VARIANT changes the
// arithmetic; EXTRA_ATTR also reads attribute 2; USE_C1 adds the embedded constants.
#ifndef VARIANT
#define VARIANT 0
#endif
#ifndef EXTRA_ATTR
#define EXTRA_ATTR 0
#endif
#ifndef USE_C1
#define USE_C1 0
#endif
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec4 a_color;
#if EXTRA_ATTR
layout(location = 2) in vec4 a_extra;
#endif
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec4 v_uv;

layout(set = 0, binding = 1, std140) uniform Transform {
    mat4 mvp;
} u_xf;
#if USE_C1
layout(set = 0, binding = 2, std140) uniform Embedded {
    vec4 k[4];
} u_c1;
#endif

void main() {
    vec4 p = u_xf.mvp * a_pos;
    p.xy *= 1.0 - 0.0625 * float(VARIANT);
    vec4 c = a_color;
#if EXTRA_ATTR
    c = mix(c, a_extra, 0.25);
#endif
#if USE_C1
    c *= u_c1.k[VARIANT % 4];
#endif
    v_color = c;
    v_uv = vec4(p.xy * 0.5 + 0.5, float(VARIANT), 1.0);
    gl_Position = p;
}
