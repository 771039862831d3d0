#version 450
// The movie picture from its two NV12 planes: luma in slot 0 (one channel), the interleaved
// U and V at half size in slot 1 (two channels), studio-range BT.601 to RGB.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_colour;
layout(set = 0, binding = 1) uniform sampler2D t_luma;
layout(set = 0, binding = 2) uniform sampler2D t_chroma;

void main() {
    const float y = (texture(t_luma, v_uv).r * 255.0 - 16.0) / 219.0;
    const vec2 c = (texture(t_chroma, v_uv).rg * 255.0 - 128.0) / 224.0;
    const vec3 rgb = vec3(y + 1.402 * c.y, y - 0.344136 * c.x - 0.714136 * c.y, y + 1.772 * c.x);
    o_colour = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
