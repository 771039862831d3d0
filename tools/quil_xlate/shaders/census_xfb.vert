#version 450
// The fixture census's transform-feedback vertex shader: two three-component outputs captured into
// feedback buffer 0 as 24-byte records. The position is scaled by attribute 1's x and y; the two
// outputs are that point through the 3x3 matrices in vectors 11-13 and 14-16 of uniform buffer 0.
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec4 a_scale;
layout(location = 0, xfb_buffer = 0, xfb_offset = 0, xfb_stride = 24) out vec3 o_first;
layout(location = 1, xfb_buffer = 0, xfb_offset = 12) out vec3 o_second;

layout(set = 0, binding = 1, std140) uniform Rows {
    vec4 k[17];
} u_rows;

void main() {
    vec3 p = a_pos.xyz * vec3(a_scale.xy, 1.0);
    o_first = mat3(u_rows.k[11].xyz, u_rows.k[12].xyz, u_rows.k[13].xyz) * p;
    o_second = mat3(u_rows.k[14].xyz, u_rows.k[15].xyz, u_rows.k[16].xyz) * p;
    gl_PointSize = 1.0;
    gl_Position = vec4(p, 1.0);
}
