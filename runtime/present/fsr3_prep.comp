// Upscaler inputs from the game's resolve: depth as it stands, and motion in render pixels. The
// game keeps the motion magnitudes as square roots in red and green and their two signs in the
// 2-bit alpha (bit 0 set: x positive, bit 1 set: y positive).
//
// Dispatch: ceil(w / 8) x ceil(h / 8) work groups of 8x8, one pixel per invocation.
#version 450

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D game_depth;
layout(set = 0, binding = 1) uniform sampler2D game_motion;
layout(set = 0, binding = 2, r32f) uniform writeonly image2D depth;
layout(set = 0, binding = 3, rgba16f) uniform writeonly image2D motion;

layout(push_constant) uniform Push {
    ivec2 size;    // render width and height
    vec2 scale;    // motion to render pixels
} pc;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= pc.size.x || p.y >= pc.size.y) return;
    vec4 m = texelFetch(game_motion, p, 0);
    int s = int(m.a * 3.01);
    float sx = (s & 1) != 0 ? 1.0 : -1.0;
    float sy = (s & 2) != 0 ? 1.0 : -1.0;
    imageStore(motion, p, vec4(vec2(-sx * m.r * m.r, sy * m.g * m.g) * pc.scale, 0.0, 0.0));
    imageStore(depth, p, vec4(texelFetch(game_depth, p, 0).r, 0.0, 0.0, 0.0));
}
