#version 450
// The game's 2D drawing: vertices in target pixels, moved to clip space by the view-projection
// matrix of the game's matrix block (guest uniform buffer 0). HAS_COLOUR reads the vertex colour
// (else white), HAS_UV the texture coordinate (else 0), at the locations the 2D layouts give them.
#ifndef HAS_COLOUR
#define HAS_COLOUR 0
#endif
#ifndef HAS_UV
#define HAS_UV 0
#endif
layout(location = 0) in vec3 a_pos;
#if HAS_COLOUR
layout(location = 1) in vec4 a_colour;
#endif
#if HAS_UV
layout(location = 1 + HAS_COLOUR) in vec2 a_uv;
#endif
layout(location = 0) out vec4 v_colour;
layout(location = 1) out vec2 v_uv;

// The matrix block as the game lays it out: its rows are stored one after the other, so a
// column-major read gives the transpose and the product below is the game's row-vector one.
layout(set = 0, binding = 1, std140) uniform Matrices {
    mat4 projection;
    mat4 view;
    mat4 world;
    mat4 view_projection;
} u_m;

void main() {
#if HAS_COLOUR
    v_colour = a_colour;
#else
    v_colour = vec4(1.0);
#endif
#if HAS_UV
    v_uv = a_uv;
#else
    v_uv = vec2(0.0);
#endif
    gl_Position = u_m.view_projection * vec4(a_pos, 1.0);
}
