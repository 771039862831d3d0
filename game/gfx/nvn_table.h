// The game's NVN procedure table: 534 procedure addresses, slots 11 to 544, filled once at start-up
// by asking the NVN layer for every slot's name (the names are game data). Every NVN call of the
// game reads one slot and calls the procedure at that guest address on the calling guest thread.
// Also the NVN object sizes the game lays its records out with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform_modules/plt.h"

// Sizes of the NVN objects the game embeds in its records.
enum : size_t {
    kNvnDeviceBuilderSize = 64,
    kNvnDeviceSize = 12288,
    kNvnQueueBuilderSize = 64,
    kNvnQueueSize = 8192,
    kNvnMemoryPoolBuilderSize = 64,
    kNvnMemoryPoolSize = 256,
    kNvnBufferBuilderSize = 64,
    kNvnBufferSize = 48,
    kNvnTexturePoolSize = 32,
    kNvnSamplerPoolSize = 32,
    kNvnTextureBuilderSize = 128,
    kNvnTextureSize = 128,
    kNvnTextureViewSize = 16,
    kNvnSamplerBuilderSize = 96,
    kNvnSamplerSize = 48,
    kNvnProgramSize = 192,
    kNvnSyncSize = 64,
    kNvnWindowBuilderSize = 64,
    kNvnWindowSize = 384,
    kNvnCommandBufferSize = 160,
    kNvnBlendStateSize = 8,
    kNvnMultisampleStateSize = 24,
    kNvnVertexAttribStateSize = 4,
    kNvnVertexStreamStateSize = 8,
};

// Opaque NVN object storage of the given size, laid out as the NVN layer expects it (arrays of
// the small state objects are packed).
template <size_t N>
struct alignas(N >= 8 ? 8 : N) NvnObject {
    uint8_t bytes[N];
};
using NvnDeviceBuilder = NvnObject<kNvnDeviceBuilderSize>;
using NvnDevice = NvnObject<kNvnDeviceSize>;
using NvnQueueBuilder = NvnObject<kNvnQueueBuilderSize>;
using NvnQueue = NvnObject<kNvnQueueSize>;
using NvnMemoryPoolBuilder = NvnObject<kNvnMemoryPoolBuilderSize>;
using NvnMemoryPool = NvnObject<kNvnMemoryPoolSize>;
using NvnBufferBuilder = NvnObject<kNvnBufferBuilderSize>;
using NvnBuffer = NvnObject<kNvnBufferSize>;
using NvnTexturePool = NvnObject<kNvnTexturePoolSize>;
using NvnSamplerPool = NvnObject<kNvnSamplerPoolSize>;
using NvnTextureBuilder = NvnObject<kNvnTextureBuilderSize>;
using NvnTexture = NvnObject<kNvnTextureSize>;
using NvnTextureView = NvnObject<kNvnTextureViewSize>;
using NvnSamplerBuilder = NvnObject<kNvnSamplerBuilderSize>;
using NvnSampler = NvnObject<kNvnSamplerSize>;
using NvnProgram = NvnObject<kNvnProgramSize>;
using NvnSync = NvnObject<kNvnSyncSize>;
using NvnWindowBuilder = NvnObject<kNvnWindowBuilderSize>;
using NvnWindow = NvnObject<kNvnWindowSize>;
using NvnCommandBuffer = NvnObject<kNvnCommandBufferSize>;
using NvnBlendState = NvnObject<kNvnBlendStateSize>;
using NvnMultisampleState = NvnObject<kNvnMultisampleStateSize>;
using NvnVertexAttribState = NvnObject<kNvnVertexAttribStateSize>;
using NvnVertexStreamState = NvnObject<kNvnVertexStreamStateSize>;
static_assert(sizeof(NvnVertexAttribState) == kNvnVertexAttribStateSize &&
              sizeof(NvnVertexStreamState) == kNvnVertexStreamStateSize && sizeof(NvnBlendState) == kNvnBlendStateSize);

constexpr int kNvnFirstSlot = 11;
constexpr int kNvnLastSlot = 544;
constexpr int kNvnSlotCount = kNvnLastSlot - kNvnFirstSlot + 1;   // 534

// The slots the game's graphics code calls, by the procedure each holds.
enum class NvnSlot : int {
    DeviceBuilderSetDefaults = 11,
    DeviceBuilderSetFlags = 12,
    DeviceInitialize = 14,
    DeviceGetProcAddress = 17,
    DeviceGetInteger = 18,
    DeviceGetTextureHandle = 21,
    DeviceGetImageHandle = 23,
    DeviceInstallDebugCallback = 24,
    DeviceSetWindowOriginMode = 26,
    DeviceSetDepthMode = 27,
    DeviceGetTimestampInNanoseconds = 34,
    BufferFinalize = 38,
    QueueResetMemoryUsageCounts = 44,
    QueueBuilderSetDevice = 45,
    QueueBuilderSetDefaults = 46,
    QueueBuilderSetCommandMemorySize = 48,
    QueueBuilderSetComputeMemorySize = 49,
    QueueBuilderSetControlMemorySize = 50,
    QueueBuilderGetQueueMemorySize = 51,
    QueueBuilderSetQueueMemory = 52,
    QueueBuilderSetCommandFlushThreshold = 53,
    QueueInitialize = 64,
    QueueSubmitCommands = 67,
    QueueFlush = 68,
    QueueFinish = 69,
    QueuePresentTexture = 70,
    WindowBuilderSetDevice = 71,
    WindowBuilderSetDefaults = 72,
    WindowBuilderSetNativeWindow = 73,
    WindowBuilderSetTextures = 74,
    WindowBuilderSetPresentInterval = 75,
    WindowInitialize = 83,
    WindowAcquireTexture = 86,
    WindowSetPresentInterval = 89,
    WindowSetCrop = 90,
    ProgramInitialize = 95,
    ProgramSetShadersExt = 97,
    ProgramSetShaders = 98,
    MemoryPoolBuilderSetDevice = 102,
    MemoryPoolBuilderSetDefaults = 103,
    MemoryPoolBuilderSetStorage = 104,
    MemoryPoolBuilderSetFlags = 105,
    MemoryPoolInitialize = 110,
    MemoryPoolFinalize = 112,
    MemoryPoolMap = 113,
    MemoryPoolFlushMappedRange = 114,
    MemoryPoolGetBufferAddress = 116,
    TexturePoolInitialize = 120,
    TexturePoolRegisterTexture = 123,
    TexturePoolRegisterImage = 124,
    SamplerPoolInitialize = 128,
    SamplerPoolRegisterSampler = 131,
    BufferBuilderSetDevice = 136,
    BufferBuilderSetDefaults = 137,
    BufferBuilderSetStorage = 138,
    BufferInitialize = 143,
    BufferMap = 146,
    BufferGetAddress = 147,
    BufferFlushMappedRange = 148,
    TextureBuilderSetDevice = 154,
    TextureBuilderSetDefaults = 155,
    TextureBuilderSetFlags = 156,
    TextureBuilderSetTarget = 157,
    TextureBuilderSetSize2D = 162,
    TextureBuilderSetSize3D = 163,
    TextureBuilderSetLevels = 164,
    TextureBuilderSetFormat = 165,
    TextureBuilderSetSwizzle = 167,
    TextureBuilderSetDepthStencilMode = 168,
    TextureBuilderGetStorageSize = 169,
    TextureBuilderSetStorage = 172,
    TextureBuilderSetPackagedTextureLayout = 174,
    TextureBuilderSetStride = 175,
    TextureBuilderGetFlags = 179,
    TextureBuilderGetSparseTileLayout = 192,
    TextureViewSetDefaults = 198,
    TextureViewSetLevels = 199,
    TextureViewSetLayers = 200,
    TextureViewSetFormat = 201,
    TextureViewSetDepthStencilMode = 203,
    TextureViewSetTarget = 204,
    TextureInitialize = 212,
    TextureFinalize = 214,
    TextureSetDebugLabel = 215,
    TextureGetWidth = 220,
    TextureGetHeight = 221,
    SamplerBuilderSetDevice = 243,
    SamplerBuilderSetDefaults = 244,
    SamplerBuilderSetMinMagFilter = 245,
    SamplerBuilderSetWrapMode = 246,
    SamplerBuilderSetBorderColor = 250,
    SamplerInitialize = 268,
    BlendStateSetDefaults = 283,
    BlendStateSetBlendFunc = 285,
    BlendStateSetBlendEquation = 286,
    ColorStateSetDefaults = 298,
    ColorStateSetBlendEnable = 299,
    ColorStateSetAlphaTest = 301,
    ChannelMaskStateSetChannelMask = 306,
    MultisampleStateSetDefaults = 308,
    MultisampleStateSetMultisampleEnable = 309,
    ProgramFinalize = 327,
    PolygonStateSetCullFace = 332,
    PolygonStateSetFrontFace = 333,
    PolygonStateSetPolygonMode = 334,
    DepthStencilStateSetDepthTestEnable = 341,
    DepthStencilStateSetDepthWriteEnable = 342,
    DepthStencilStateSetDepthFunc = 343,
    DepthStencilStateSetStencilTestEnable = 344,
    DepthStencilStateSetStencilFunc = 345,
    DepthStencilStateSetStencilOp = 346,
    VertexAttribStateSetFormat = 354,
    VertexAttribStateSetStreamIndex = 355,
    VertexStreamStateSetStride = 359,
    VertexStreamStateSetDivisor = 360,
    CommandBufferInitialize = 363,
    CommandBufferAddCommandMemory = 370,
    CommandBufferAddControlMemory = 371,
    CommandBufferBeginRecording = 378,
    CommandBufferEndRecording = 379,
    CommandBufferBindBlendState = 382,
    CommandBufferBindChannelMaskState = 383,
    CommandBufferBindColorState = 384,
    CommandBufferBindMultisampleState = 385,
    CommandBufferBindPolygonState = 386,
    CommandBufferBindDepthStencilState = 387,
    CommandBufferBindVertexAttribState = 388,
    CommandBufferBindVertexStreamState = 389,
    CommandBufferBindProgram = 390,
    CommandBufferBindVertexBuffers = 392,
    CommandBufferBindUniformBuffer = 393,
    CommandBufferBindStorageBuffer = 398,
    CommandBufferBindTexture = 401,
    CommandBufferBindImage = 404,
    CommandBufferDrawArrays = 416,
    CommandBufferDrawElements = 417,
    CommandBufferDrawElementsBaseVertex = 418,
    CommandBufferDrawArraysInstanced = 419,
    CommandBufferDrawElementsInstanced = 420,
    CommandBufferClearColor = 425,
    CommandBufferClearDepthStencil = 428,
    CommandBufferDispatchCompute = 429,
    CommandBufferSetViewport = 431,
    CommandBufferSetScissor = 434,
    CommandBufferSetDepthRange = 436,
    CommandBufferSetTiledCacheAction = 439,
    CommandBufferSetStencilMask = 447,
    CommandBufferSetStencilValueMask = 448,
    CommandBufferSetStencilRef = 449,
    CommandBufferSetAlphaRef = 454,
    CommandBufferSetDepthClamp = 457,
    CommandBufferCopyTextureToTexture = 463,
    CommandBufferReportCounter = 470,
    CommandBufferSetRenderTargets = 475,
    CommandBufferBarrier = 482,
    CommandBufferWaitSync = 483,
    CommandBufferFenceSync = 484,
    CommandBufferSetTexturePool = 485,
    CommandBufferSetSamplerPool = 486,
    CommandBufferSetShaderScratchMemory = 487,
    CommandBufferPushDebugGroup = 503,
    CommandBufferPopDebugGroup = 504,
    SyncInitialize = 512,
    SyncWait = 516,
    QueueWaitSync = 517,
};

// Every slot of NvnSlot, in increasing order (the ones the game calls).
extern const NvnSlot kNvnCalledSlots[];
extern const int kNvnCalledSlotCount;

// The table. A slot holds the guest address the NVN layer gave for the slot's name, or 0.
struct NvnProcTable {
    uint64_t procs[kNvnSlotCount];
};
static_assert(sizeof(NvnProcTable) == 534 * 8);

extern NvnProcTable gdev_nvn_procs;
// The game's one NVN device object, in guest memory from the game heaps (null before the fill).
extern NvnDevice* gdev_nvn_device;

// The slot names of the embedded set's game data: kNvnSlotCount names, slot 11 first.
extern const char* const gdev_default_slot_names[kNvnSlotCount];

// The name of slot s (from the installed graphics game data); null outside 11..544.
const char* gdev_nvn_slot_name(int slot);
// The address in slot s; stops the program for a slot outside 11..544.
uint64_t gdev_nvn_slot(int slot);
inline uint64_t gdev_nvn_slot(NvnSlot s) { return gdev_nvn_slot((int)s); }

// nvnDeviceGetInteger of the game's device.
int32_t gdev_device_property(int32_t property);

// Fills the table and initialises the NVN device: the two bootstrap lookups, three lookups with a
// null device, the device initialise, then one device-bound lookup per slot in increasing order.
// Allocates the device object from the game heaps on its first call.
void gdev_nvn_table_fill();

// A call through slot s with the arguments in order: integers and pointers in x0.., floats in
// v0..; the result from x0. A slot holding 0 stops the program with the slot's number and name.
uint64_t gdev_nvn_call_raw(int slot, const uint64_t* x, int nx, const float* f, int nf);

template <class... A>
uint64_t gdev_nvn(NvnSlot s, A... args) {
    uint64_t x[8] = {};
    float f[8] = {};
    int nx = 0, nf = 0;
    auto put = [&](auto a) {
        using T = decltype(a);
        if constexpr (std::is_floating_point_v<T>)
            f[nf++] = (float)a;
        else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
            x[nx++] = (uint64_t)(uintptr_t)a;
        else
            x[nx++] = (uint64_t)(int64_t)a;
    };
    (put(args), ...);
    static_assert(sizeof...(A) <= 16);
    return gdev_nvn_call_raw((int)s, x, nx, f, nf);
}
