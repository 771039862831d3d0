#version 450
// Compute shaders of the fixture census: LX, LY, LZ give the work-group size; every variant adds
// to a storage buffer found through the driver constants, USE_IMG also writes storage image slot 0,
// USE_SHARED goes through work-group shared memory.
#ifndef VARIANT
#define VARIANT 0
#endif
#ifndef LX
#define LX 1
#endif
#ifndef LY
#define LY 1
#endif
#ifndef LZ
#define LZ 1
#endif
#ifndef USE_IMG
#define USE_IMG 0
#endif
#ifndef USE_SHARED
#define USE_SHARED 0
#endif
layout(local_size_x = LX, local_size_y = LY, local_size_z = LZ) in;

layout(set = 0, binding = 1, std430) buffer Data {
    uint v[16];
} b_data;
#if USE_IMG
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D i_out;
#endif
#if USE_SHARED
shared uint s_sum[LX * LY * LZ];
#endif

void main() {
    uint i = gl_LocalInvocationIndex;
    uint value = i + uint(VARIANT) + 1u;
#if USE_SHARED
    s_sum[i] = value;
    barrier();
    value = s_sum[(i + 1u) % uint(LX * LY * LZ)];
#endif
    atomicAdd(b_data.v[i % 16u], value);
#if USE_IMG
    imageStore(i_out, ivec2(gl_GlobalInvocationID.xy), vec4(float(value & 255u) / 255.0));
#endif
}
