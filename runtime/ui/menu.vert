#version 450
// The menu's vertices: pixel positions scaled into clip space, texture coordinates, colours.
layout(push_constant) uniform Push { vec2 scale; vec2 offset; } pc;
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv;
void main() {
    v_color = color;
    v_uv = uv;
    gl_Position = vec4(pos * pc.scale + pc.offset, 0.0, 1.0);
}
