#version 450
// The game's 2D drawing: the vertex colour, times texture slot 0 with USE_TEX.
#ifndef USE_TEX
#define USE_TEX 0
#endif
layout(location = 0) in vec4 v_colour;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 o_colour;
#if USE_TEX
layout(set = 0, binding = 1) uniform sampler2D t_colour;
#endif

void main() {
#if USE_TEX
    o_colour = v_colour * texture(t_colour, v_uv);
#else
    o_colour = v_colour;
#endif
}
