#version 450
// The movie player's full-screen quad: its positions are already in clip space, so the matrix
// block the draw sets is not read; the picture's texture coordinate is passed on.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 0) out vec2 v_uv;

void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
