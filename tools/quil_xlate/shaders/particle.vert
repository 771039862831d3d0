#version 450
// The effect particles: one instance per particle record (seven vec4 of the particle instance
// layout), four strip vertices a particle. A particle sits at its spawn point plus its shape
// offset and has moved by its velocity for its age; it is drawn as a square of SIZE target pixels
// in its colour, through the view-projection matrix of the game's matrix block.
#ifndef SIZE
#define SIZE 8.0
#endif
layout(location = 0) in vec4 p_offset;   // shape offset x, y
layout(location = 1) in vec4 p_colour;
layout(location = 2) in vec4 p_life;     // age, lifetime
layout(location = 3) in vec4 p_motion;   // velocity x, y
layout(location = 4) in vec4 p_turn;
layout(location = 5) in vec4 p_spawn;    // spawn x, y
layout(location = 6) in vec4 p_target;
layout(location = 0) out vec4 v_colour;
layout(location = 1) out vec2 v_uv;

layout(set = 0, binding = 1, std140) uniform Matrices {
    mat4 projection;
    mat4 view;
    mat4 world;
    mat4 view_projection;
} u_m;

void main() {
    const vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
    const vec2 centre = p_spawn.xy + p_offset.xy + p_motion.xy * p_life.x;
    const vec2 at = centre + (corner - 0.5) * SIZE;
    v_colour = p_colour;
    v_uv = corner;
    gl_Position = u_m.view_projection * vec4(at, 0.0, 1.0);
}
