#version 450
// Fragment shaders of the fixture census: colour and texture coordinate in, colour target 0 out.
// USE_TEX samples texture slot 0, USE_C1 reads the embedded constants, OUT_UINT writes an unsigned
// integer target.
#ifndef VARIANT
#define VARIANT 0
#endif
#ifndef USE_TEX
#define USE_TEX 0
#endif
#ifndef USE_C1
#define USE_C1 0
#endif
#ifndef OUT_UINT
#define OUT_UINT 0
#endif
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec4 v_uv;
#if OUT_UINT
layout(location = 0) out uvec4 o_color;
#else
layout(location = 0) out vec4 o_color;
#endif

#if USE_TEX
layout(set = 0, binding = 1) uniform sampler2D t_color;
#endif
#if USE_C1
layout(set = 0, binding = 2, std140) uniform Embedded {
    vec4 k[4];
} u_c1;
#endif

void main() {
    vec4 c = v_color * (0.5 + 0.125 * float(VARIANT));
#if USE_TEX
    c *= texture(t_color, v_uv.xy);
#endif
#if USE_C1
    c += u_c1.k[VARIANT % 4];
#endif
#if OUT_UINT
    o_color = uvec4(clamp(c, 0.0, 1.0) * 255.0);
#else
    o_color = c;
#endif
}
