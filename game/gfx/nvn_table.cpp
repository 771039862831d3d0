/*
 * Resolves the NVN procedures into a table of addresses, indexed by slot number, and calls through
 * it. gdev_nvn_table_fill has to run first: it gets two entry points from the platform loader,
 * uses them to bring up the one device, and then asks that device for the address of every slot by
 * name. After that, gdev_nvn_slot reads an address, gdev_device_property makes a typed query and
 * gdev_nvn_call_raw calls a slot known only by number. The table and the device pointer are
 * globals shared by all of them, and the slot names come through gfx_data().
 */
#include "game/gfx/nvn_table.h"

#include <initializer_list>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_data.h"
#include "platform_modules/plt.h"

// One 64-bit address for each slot, at index slot minus kNvnFirstSlot. As a global it starts out
// all zero, and zero means an empty slot, which gdev_nvn_call_raw tests for. In this code reads go
// through gdev_nvn_slot and writes through slot_set, both atomic; a plain access added beside them
// would lose the promise that a reader sees a whole address.
NvnProcTable gdev_nvn_procs;
// Null until gdev_nvn_table_fill allocates it, and kept from then on. The pointer is stored before
// the device is initialised, so a non-null value shows that the memory exists, not that the device
// can be used; that holds only once the fill has returned. The address must not change afterwards,
// since the driver is handed this same object in later calls.
NvnDevice* gdev_nvn_device;

// A chosen part of the slots, in ascending slot order by the numbers beside the names further
// down: it begins at 11 and ends at 517. It has no say in what is resolved. gdev_nvn_table_fill
// goes through the whole slot range, so adding or removing an entry here changes neither the table
// nor which procedures can be called. Keep a new entry in its numeric place and list it once, as
// the present entries are.
const NvnSlot kNvnCalledSlots[] = {
    NvnSlot::DeviceBuilderSetDefaults,
    NvnSlot::DeviceBuilderSetFlags,
    NvnSlot::DeviceInitialize,
    NvnSlot::DeviceGetProcAddress,
    NvnSlot::DeviceGetInteger,
    NvnSlot::DeviceGetTextureHandle,
    NvnSlot::DeviceGetImageHandle,
    NvnSlot::DeviceInstallDebugCallback,
    NvnSlot::DeviceSetWindowOriginMode,
    NvnSlot::DeviceSetDepthMode,
    NvnSlot::DeviceGetTimestampInNanoseconds,
    NvnSlot::BufferFinalize,
    NvnSlot::QueueResetMemoryUsageCounts,
    NvnSlot::QueueBuilderSetDevice,
    NvnSlot::QueueBuilderSetDefaults,
    NvnSlot::QueueBuilderSetCommandMemorySize,
    NvnSlot::QueueBuilderSetComputeMemorySize,
    NvnSlot::QueueBuilderSetControlMemorySize,
    NvnSlot::QueueBuilderGetQueueMemorySize,
    NvnSlot::QueueBuilderSetQueueMemory,
    NvnSlot::QueueBuilderSetCommandFlushThreshold,
    NvnSlot::QueueInitialize,
    NvnSlot::QueueSubmitCommands,
    NvnSlot::QueueFlush,
    NvnSlot::QueueFinish,
    NvnSlot::QueuePresentTexture,
    NvnSlot::WindowBuilderSetDevice,
    NvnSlot::WindowBuilderSetDefaults,
    NvnSlot::WindowBuilderSetNativeWindow,
    NvnSlot::WindowBuilderSetTextures,
    NvnSlot::WindowBuilderSetPresentInterval,
    NvnSlot::WindowInitialize,
    NvnSlot::WindowAcquireTexture,
    NvnSlot::WindowSetPresentInterval,
    NvnSlot::WindowSetCrop,
    NvnSlot::ProgramInitialize,
    NvnSlot::ProgramSetShadersExt,
    NvnSlot::ProgramSetShaders,
    NvnSlot::MemoryPoolBuilderSetDevice,
    NvnSlot::MemoryPoolBuilderSetDefaults,
    NvnSlot::MemoryPoolBuilderSetStorage,
    NvnSlot::MemoryPoolBuilderSetFlags,
    NvnSlot::MemoryPoolInitialize,
    NvnSlot::MemoryPoolFinalize,
    NvnSlot::MemoryPoolMap,
    NvnSlot::MemoryPoolFlushMappedRange,
    NvnSlot::MemoryPoolGetBufferAddress,
    NvnSlot::TexturePoolInitialize,
    NvnSlot::TexturePoolRegisterTexture,
    NvnSlot::TexturePoolRegisterImage,
    NvnSlot::SamplerPoolInitialize,
    NvnSlot::SamplerPoolRegisterSampler,
    NvnSlot::BufferBuilderSetDevice,
    NvnSlot::BufferBuilderSetDefaults,
    NvnSlot::BufferBuilderSetStorage,
    NvnSlot::BufferInitialize,
    NvnSlot::BufferMap,
    NvnSlot::BufferGetAddress,
    NvnSlot::BufferFlushMappedRange,
    NvnSlot::TextureBuilderSetDevice,
    NvnSlot::TextureBuilderSetDefaults,
    NvnSlot::TextureBuilderSetFlags,
    NvnSlot::TextureBuilderSetTarget,
    NvnSlot::TextureBuilderSetSize2D,
    NvnSlot::TextureBuilderSetSize3D,
    NvnSlot::TextureBuilderSetLevels,
    NvnSlot::TextureBuilderSetFormat,
    NvnSlot::TextureBuilderSetSwizzle,
    NvnSlot::TextureBuilderSetDepthStencilMode,
    NvnSlot::TextureBuilderGetStorageSize,
    NvnSlot::TextureBuilderSetStorage,
    NvnSlot::TextureBuilderSetPackagedTextureLayout,
    NvnSlot::TextureBuilderSetStride,
    NvnSlot::TextureBuilderGetFlags,
    NvnSlot::TextureBuilderGetSparseTileLayout,
    NvnSlot::TextureViewSetDefaults,
    NvnSlot::TextureViewSetLevels,
    NvnSlot::TextureViewSetLayers,
    NvnSlot::TextureViewSetFormat,
    NvnSlot::TextureViewSetDepthStencilMode,
    NvnSlot::TextureViewSetTarget,
    NvnSlot::TextureInitialize,
    NvnSlot::TextureFinalize,
    NvnSlot::TextureSetDebugLabel,
    NvnSlot::TextureGetWidth,
    NvnSlot::TextureGetHeight,
    NvnSlot::SamplerBuilderSetDevice,
    NvnSlot::SamplerBuilderSetDefaults,
    NvnSlot::SamplerBuilderSetMinMagFilter,
    NvnSlot::SamplerBuilderSetWrapMode,
    NvnSlot::SamplerBuilderSetBorderColor,
    NvnSlot::SamplerInitialize,
    NvnSlot::BlendStateSetDefaults,
    NvnSlot::BlendStateSetBlendFunc,
    NvnSlot::BlendStateSetBlendEquation,
    NvnSlot::ColorStateSetDefaults,
    NvnSlot::ColorStateSetBlendEnable,
    NvnSlot::ColorStateSetAlphaTest,
    NvnSlot::ChannelMaskStateSetChannelMask,
    NvnSlot::MultisampleStateSetDefaults,
    NvnSlot::MultisampleStateSetMultisampleEnable,
    NvnSlot::ProgramFinalize,
    NvnSlot::PolygonStateSetCullFace,
    NvnSlot::PolygonStateSetFrontFace,
    NvnSlot::PolygonStateSetPolygonMode,
    NvnSlot::DepthStencilStateSetDepthTestEnable,
    NvnSlot::DepthStencilStateSetDepthWriteEnable,
    NvnSlot::DepthStencilStateSetDepthFunc,
    NvnSlot::DepthStencilStateSetStencilTestEnable,
    NvnSlot::DepthStencilStateSetStencilFunc,
    NvnSlot::DepthStencilStateSetStencilOp,
    NvnSlot::VertexAttribStateSetFormat,
    NvnSlot::VertexAttribStateSetStreamIndex,
    NvnSlot::VertexStreamStateSetStride,
    NvnSlot::VertexStreamStateSetDivisor,
    NvnSlot::CommandBufferInitialize,
    NvnSlot::CommandBufferAddCommandMemory,
    NvnSlot::CommandBufferAddControlMemory,
    NvnSlot::CommandBufferBeginRecording,
    NvnSlot::CommandBufferEndRecording,
    NvnSlot::CommandBufferBindBlendState,
    NvnSlot::CommandBufferBindChannelMaskState,
    NvnSlot::CommandBufferBindColorState,
    NvnSlot::CommandBufferBindMultisampleState,
    NvnSlot::CommandBufferBindPolygonState,
    NvnSlot::CommandBufferBindDepthStencilState,
    NvnSlot::CommandBufferBindVertexAttribState,
    NvnSlot::CommandBufferBindVertexStreamState,
    NvnSlot::CommandBufferBindProgram,
    NvnSlot::CommandBufferBindVertexBuffers,
    NvnSlot::CommandBufferBindUniformBuffer,
    NvnSlot::CommandBufferBindStorageBuffer,
    NvnSlot::CommandBufferBindTexture,
    NvnSlot::CommandBufferBindImage,
    NvnSlot::CommandBufferDrawArrays,
    NvnSlot::CommandBufferDrawElements,
    NvnSlot::CommandBufferDrawElementsBaseVertex,
    NvnSlot::CommandBufferDrawArraysInstanced,
    NvnSlot::CommandBufferDrawElementsInstanced,
    NvnSlot::CommandBufferClearColor,
    NvnSlot::CommandBufferClearDepthStencil,
    NvnSlot::CommandBufferDispatchCompute,
    NvnSlot::CommandBufferSetViewport,
    NvnSlot::CommandBufferSetScissor,
    NvnSlot::CommandBufferSetDepthRange,
    NvnSlot::CommandBufferSetTiledCacheAction,
    NvnSlot::CommandBufferSetStencilMask,
    NvnSlot::CommandBufferSetStencilValueMask,
    NvnSlot::CommandBufferSetStencilRef,
    NvnSlot::CommandBufferSetAlphaRef,
    NvnSlot::CommandBufferSetDepthClamp,
    NvnSlot::CommandBufferCopyTextureToTexture,
    NvnSlot::CommandBufferReportCounter,
    NvnSlot::CommandBufferSetRenderTargets,
    NvnSlot::CommandBufferBarrier,
    NvnSlot::CommandBufferWaitSync,
    NvnSlot::CommandBufferFenceSync,
    NvnSlot::CommandBufferSetTexturePool,
    NvnSlot::CommandBufferSetSamplerPool,
    NvnSlot::CommandBufferSetShaderScratchMemory,
    NvnSlot::CommandBufferPushDebugGroup,
    NvnSlot::CommandBufferPopDebugGroup,
    NvnSlot::SyncInitialize,
    NvnSlot::SyncWait,
    NvnSlot::QueueWaitSync,
};
// Worked out from the array, so it follows when entries are added or removed; with the present
// list it is 165. The definition has to stay in this source behind the array, because the element
// count is taken from the initialiser and code that sees just an unsized declaration cannot apply
// sizeof to it.
const int kNvnCalledSlotCount = sizeof kNvnCalledSlots / sizeof kNvnCalledSlots[0];

// The embedded set's slot names: every procedure of the NVN layer but its three NVX ones, once.
const char* const gdev_default_slot_names[kNvnSlotCount] = {
    "nvnDeviceBuilderSetDefaults",                        // 11
    "nvnDeviceBuilderSetFlags",                           // 12
    "nvnBlendStateGetAdvancedMode",                       // 13
    "nvnDeviceInitialize",                                // 14
    "nvnBlendStateGetAdvancedNormalizedDst",              // 15
    "nvnBlendStateGetAdvancedOverlap",                    // 16
    "nvnDeviceGetProcAddress",                            // 17
    "nvnDeviceGetInteger",                                // 18
    "nvnBlendStateGetAdvancedPremultipliedSrc",           // 19
    "nvnBlendStateGetBlendEquation",                      // 20
    "nvnDeviceGetTextureHandle",                          // 21
    "nvnBlendStateGetBlendFunc",                          // 22
    "nvnDeviceGetImageHandle",                            // 23
    "nvnDeviceInstallDebugCallback",                      // 24
    "nvnBlendStateGetBlendTarget",                        // 25
    "nvnDeviceSetWindowOriginMode",                       // 26
    "nvnDeviceSetDepthMode",                              // 27
    "nvnBlendStateSetAdvancedMode",                       // 28
    "nvnBlendStateSetAdvancedNormalizedDst",              // 29
    "nvnBlendStateSetAdvancedOverlap",                    // 30
    "nvnBlendStateSetAdvancedPremultipliedSrc",           // 31
    "nvnBlendStateSetBlendTarget",                        // 32
    "nvnBufferBuilderGetDevice",                          // 33
    "nvnDeviceGetTimestampInNanoseconds",                 // 34
    "nvnBufferBuilderGetMemoryOffset",                    // 35
    "nvnBufferBuilderGetMemoryPool",                      // 36
    "nvnBufferBuilderGetSize",                            // 37
    "nvnBufferFinalize",                                  // 38
    "nvnCommandBufferGetMemoryCallbackData",              // 39
    "nvnBufferGetDebugID",                                // 40
    "nvnBufferGetMemoryOffset",                           // 41
    "nvnBufferGetMemoryPool",                             // 42
    "nvnBufferGetSize",                                   // 43
    "nvnQueueResetMemoryUsageCounts",                     // 44
    "nvnQueueBuilderSetDevice",                           // 45
    "nvnQueueBuilderSetDefaults",                         // 46
    "nvnBufferInvalidateMappedRange",                     // 47
    "nvnQueueBuilderSetCommandMemorySize",                // 48
    "nvnQueueBuilderSetComputeMemorySize",                // 49
    "nvnQueueBuilderSetControlMemorySize",                // 50
    "nvnQueueBuilderGetQueueMemorySize",                  // 51
    "nvnQueueBuilderSetQueueMemory",                      // 52
    "nvnQueueBuilderSetCommandFlushThreshold",            // 53
    "nvnBufferSetDebugLabel",                             // 54
    "nvnChannelMaskStateGetChannelMask",                  // 55
    "nvnChannelMaskStateSetDefaults",                     // 56
    "nvnColorStateGetAlphaTest",                          // 57
    "nvnColorStateGetBlendEnable",                        // 58
    "nvnColorStateGetLogicOp",                            // 59
    "nvnColorStateSetLogicOp",                            // 60
    "nvnCommandBufferBeginTransformFeedback",             // 61
    "nvnCommandBufferBindCoverageModulationTable",        // 62
    "nvnCommandBufferBindImages",                         // 63
    "nvnQueueInitialize",                                 // 64
    "nvnCommandBufferBindImagesDeferred",                 // 65
    "nvnCommandBufferBindSeparateSampler",                // 66
    "nvnQueueSubmitCommands",                             // 67
    "nvnQueueFlush",                                      // 68
    "nvnQueueFinish",                                     // 69
    "nvnQueuePresentTexture",                             // 70
    "nvnWindowBuilderSetDevice",                          // 71
    "nvnWindowBuilderSetDefaults",                        // 72
    "nvnWindowBuilderSetNativeWindow",                    // 73
    "nvnWindowBuilderSetTextures",                        // 74
    "nvnWindowBuilderSetPresentInterval",                 // 75
    "nvnCommandBufferBindSeparateSamplers",               // 76
    "nvnCommandBufferBindSeparateSamplersDeferred",       // 77
    "nvnCommandBufferBindSeparateTexture",                // 78
    "nvnCommandBufferBindSeparateTextures",               // 79
    "nvnCommandBufferBindSeparateTexturesDeferred",       // 80
    "nvnCommandBufferBindStorageBuffers",                 // 81
    "nvnCommandBufferBindStorageBuffersDeferred",         // 82
    "nvnWindowInitialize",                                // 83
    "nvnCommandBufferBindTextures",                       // 84
    "nvnCommandBufferBindTexturesDeferred",               // 85
    "nvnWindowAcquireTexture",                            // 86
    "nvnCommandBufferBindTransformFeedbackBuffer",        // 87
    "nvnCommandBufferBindTransformFeedbackBuffers",       // 88
    "nvnWindowSetPresentInterval",                        // 89
    "nvnWindowSetCrop",                                   // 90
    "nvnCommandBufferBindUniformBuffers",                 // 91
    "nvnCommandBufferBindUniformBuffersDeferred",         // 92
    "nvnCommandBufferBindVertexBuffer",                   // 93
    "nvnCommandBufferCallCommands",                       // 94
    "nvnProgramInitialize",                               // 95
    "nvnCommandBufferClearBuffer",                        // 96
    "nvnProgramSetShadersExt",                            // 97
    "nvnProgramSetShaders",                               // 98
    "nvnCommandBufferClearColori",                        // 99
    "nvnCommandBufferClearColorui",                       // 100
    "nvnCommandBufferClearTexture",                       // 101
    "nvnMemoryPoolBuilderSetDevice",                      // 102
    "nvnMemoryPoolBuilderSetDefaults",                    // 103
    "nvnMemoryPoolBuilderSetStorage",                     // 104
    "nvnMemoryPoolBuilderSetFlags",                       // 105
    "nvnCommandBufferClearTexturei",                      // 106
    "nvnCommandBufferClearTextureui",                     // 107
    "nvnCommandBufferCopyBufferToBuffer",                 // 108
    "nvnCommandBufferCopyBufferToTexture",                // 109
    "nvnMemoryPoolInitialize",                            // 110
    "nvnCommandBufferCopyCommands",                       // 111
    "nvnMemoryPoolFinalize",                              // 112
    "nvnMemoryPoolMap",                                   // 113
    "nvnMemoryPoolFlushMappedRange",                      // 114
    "nvnCommandBufferCopyTextureToBuffer",                // 115
    "nvnMemoryPoolGetBufferAddress",                      // 116
    "nvnCommandBufferDiscardColor",                       // 117
    "nvnCommandBufferDiscardDepthStencil",                // 118
    "nvnCommandBufferDispatchComputeIndirect",            // 119
    "nvnTexturePoolInitialize",                           // 120
    "nvnCommandBufferDownsample",                         // 121
    "nvnCommandBufferDownsampleTextureView",              // 122
    "nvnTexturePoolRegisterTexture",                      // 123
    "nvnTexturePoolRegisterImage",                        // 124
    "nvnCommandBufferDrawArraysIndirect",                 // 125
    "nvnCommandBufferDrawElementsIndirect",               // 126
    "nvnCommandBufferDrawTexture",                        // 127
    "nvnSamplerPoolInitialize",                           // 128
    "nvnCommandBufferDrawTransformFeedback",              // 129
    "nvnCommandBufferEndTransformFeedback",               // 130
    "nvnSamplerPoolRegisterSampler",                      // 131
    "nvnCommandBufferFinalize",                           // 132
    "nvnCommandBufferGetCommandMemoryFree",               // 133
    "nvnCommandBufferGetCommandMemorySize",               // 134
    "nvnCommandBufferGetCommandMemoryUsed",               // 135
    "nvnBufferBuilderSetDevice",                          // 136
    "nvnBufferBuilderSetDefaults",                        // 137
    "nvnBufferBuilderSetStorage",                         // 138
    "nvnCommandBufferGetControlMemoryFree",               // 139
    "nvnCommandBufferGetControlMemorySize",               // 140
    "nvnCommandBufferGetControlMemoryUsed",               // 141
    "nvnCommandBufferGetCopyImageStride",                 // 142
    "nvnBufferInitialize",                                // 143
    "nvnCommandBufferGetCopyRowStride",                   // 144
    "nvnCommandBufferGetMemoryCallback",                  // 145
    "nvnBufferMap",                                       // 146
    "nvnBufferGetAddress",                                // 147
    "nvnBufferFlushMappedRange",                          // 148
    "nvnCommandBufferInsertCheckpointDynamic",            // 149
    "nvnCommandBufferInsertCheckpointStatic",             // 150
    "nvnCommandBufferInsertDebugMarker",                  // 151
    "nvnCommandBufferInsertDebugMarkerDynamic",           // 152
    "nvnCommandBufferInsertDebugMarkerStatic",            // 153
    "nvnTextureBuilderSetDevice",                         // 154
    "nvnTextureBuilderSetDefaults",                       // 155
    "nvnTextureBuilderSetFlags",                          // 156
    "nvnTextureBuilderSetTarget",                         // 157
    "nvnCommandBufferIsRecording",                        // 158
    "nvnCommandBufferMultiDrawArraysIndirectCount",       // 159
    "nvnCommandBufferMultiDrawElementsIndirectCount",     // 160
    "nvnCommandBufferOverrideSubtileSize",                // 161
    "nvnTextureBuilderSetSize2D",                         // 162
    "nvnTextureBuilderSetSize3D",                         // 163
    "nvnTextureBuilderSetLevels",                         // 164
    "nvnTextureBuilderSetFormat",                         // 165
    "nvnCommandBufferPauseTransformFeedback",             // 166
    "nvnTextureBuilderSetSwizzle",                        // 167
    "nvnTextureBuilderSetDepthStencilMode",               // 168
    "nvnTextureBuilderGetStorageSize",                    // 169
    "nvnCommandBufferPopDebugGroupId",                    // 170
    "nvnCommandBufferPushDebugGroupDynamic",              // 171
    "nvnTextureBuilderSetStorage",                        // 172
    "nvnCommandBufferPushDebugGroupStatic",               // 173
    "nvnTextureBuilderSetPackagedTextureLayout",          // 174
    "nvnTextureBuilderSetStride",                         // 175
    "nvnCommandBufferReportValue",                        // 176
    "nvnCommandBufferResetCounter",                       // 177
    "nvnCommandBufferResolveDepthBuffer",                 // 178
    "nvnTextureBuilderGetFlags",                          // 179
    "nvnCommandBufferRestoreZCullData",                   // 180
    "nvnCommandBufferResumeTransformFeedback",            // 181
    "nvnCommandBufferSaveZCullData",                      // 182
    "nvnCommandBufferSetBlendColor",                      // 183
    "nvnCommandBufferSetColorReductionEnable",            // 184
    "nvnCommandBufferSetColorReductionThresholds",        // 185
    "nvnCommandBufferSetCommandMemoryCallbackEnabled",    // 186
    "nvnCommandBufferSetConservativeRasterDilate",        // 187
    "nvnCommandBufferSetConservativeRasterEnable",        // 188
    "nvnCommandBufferSetControlMemoryCallbackEnabled",    // 189
    "nvnCommandBufferSetCopyImageStride",                 // 190
    "nvnCommandBufferSetCopyRowStride",                   // 191
    "nvnTextureBuilderGetSparseTileLayout",               // 192
    "nvnCommandBufferSetDebugLabel",                      // 193
    "nvnCommandBufferSetDepthBounds",                     // 194
    "nvnCommandBufferSetDepthRanges",                     // 195
    "nvnCommandBufferSetInnerTessellationLevels",         // 196
    "nvnCommandBufferSetLineWidth",                       // 197
    "nvnTextureViewSetDefaults",                          // 198
    "nvnTextureViewSetLevels",                            // 199
    "nvnTextureViewSetLayers",                            // 200
    "nvnTextureViewSetFormat",                            // 201
    "nvnCommandBufferSetMemoryCallback",                  // 202
    "nvnTextureViewSetDepthStencilMode",                  // 203
    "nvnTextureViewSetTarget",                            // 204
    "nvnCommandBufferSetMemoryCallbackData",              // 205
    "nvnCommandBufferSetOuterTessellationLevels",         // 206
    "nvnCommandBufferSetPatchSize",                       // 207
    "nvnCommandBufferSetPointSize",                       // 208
    "nvnCommandBufferSetPolygonOffsetClamp",              // 209
    "nvnCommandBufferSetPrimitiveRestart",                // 210
    "nvnCommandBufferSetProgramSubroutines",              // 211
    "nvnTextureInitialize",                               // 212
    "nvnCommandBufferSetProvokingVertexMode",             // 213
    "nvnTextureFinalize",                                 // 214
    "nvnTextureSetDebugLabel",                            // 215
    "nvnCommandBufferSetRasterizerDiscard",               // 216
    "nvnCommandBufferSetRenderEnable",                    // 217
    "nvnCommandBufferSetRenderEnableConditional",         // 218
    "nvnCommandBufferSetSampleMask",                      // 219
    "nvnTextureGetWidth",                                 // 220
    "nvnTextureGetHeight",                                // 221
    "nvnCommandBufferSetScissors",                        // 222
    "nvnCommandBufferSetStencilCullCriteria",             // 223
    "nvnCommandBufferSetSubpixelPrecisionBias",           // 224
    "nvnCommandBufferSetTiledCacheTileSize",              // 225
    "nvnCommandBufferSetViewportSwizzles",                // 226
    "nvnCommandBufferSetViewports",                       // 227
    "nvnCommandBufferSetZCullZF32CompressionEnable",      // 228
    "nvnCommandBufferSignalEvent",                        // 229
    "nvnCommandBufferTiledDownsample",                    // 230
    "nvnCommandBufferTiledDownsampleTextureView",         // 231
    "nvnCommandBufferUpdateUniformBuffer",                // 232
    "nvnCommandBufferWaitEvent",                          // 233
    "nvnDepthStencilStateGetDepthFunc",                   // 234
    "nvnDepthStencilStateGetDepthTestEnable",             // 235
    "nvnDepthStencilStateGetDepthWriteEnable",            // 236
    "nvnDepthStencilStateGetStencilFunc",                 // 237
    "nvnDepthStencilStateGetStencilOp",                   // 238
    "nvnDepthStencilStateGetStencilTestEnable",           // 239
    "nvnDepthStencilStateSetDefaults",                    // 240
    "nvnDeviceBuilderGetFlags",                           // 241
    "nvnDeviceFinalize",                                  // 242
    "nvnSamplerBuilderSetDevice",                         // 243
    "nvnSamplerBuilderSetDefaults",                       // 244
    "nvnSamplerBuilderSetMinMagFilter",                   // 245
    "nvnSamplerBuilderSetWrapMode",                       // 246
    "nvnDeviceFinalizeCommandHandle",                     // 247
    "nvnDeviceGenerateDebugDomainId",                     // 248
    "nvnDeviceGetCurrentTimestampInNanoseconds",          // 249
    "nvnSamplerBuilderSetBorderColor",                    // 250
    "nvnDeviceGetDepthMode",                              // 251
    "nvnDeviceGetSeparateSamplerHandle",                  // 252
    "nvnDeviceGetSeparateTextureHandle",                  // 253
    "nvnDeviceGetTexelFetchHandle",                       // 254
    "nvnDeviceGetWindowOriginMode",                       // 255
    "nvnDeviceIsExternalDebuggerAttached",                // 256
    "nvnDeviceRegisterFastClearColor",                    // 257
    "nvnDeviceRegisterFastClearColori",                   // 258
    "nvnDeviceRegisterFastClearColorui",                  // 259
    "nvnDeviceRegisterFastClearDepth",                    // 260
    "nvnDeviceSetAutomaticCheckpointsByDebugGroup",       // 261
    "nvnDeviceSetAutomaticCheckpointsEnable",             // 262
    "nvnDeviceSetAutomaticCheckpointsMask",               // 263
    "nvnDeviceSetAutomaticCheckpointsSamplingInterval",   // 264
    "nvnDeviceSetCheckpointCallStacksEnable",             // 265
    "nvnDeviceSetCheckpointMaxCallStacksDepth",           // 266
    "nvnDeviceSetDebugLabel",                             // 267
    "nvnSamplerInitialize",                               // 268
    "nvnDeviceSetIntermediateShaderCache",                // 269
    "nvnDeviceWalkDebugDatabase",                         // 270
    "nvnEventBuilderGetMemoryOffset",                     // 271
    "nvnEventBuilderGetMemoryPool",                       // 272
    "nvnEventBuilderGetStorage",                          // 273
    "nvnEventBuilderSetDefaults",                         // 274
    "nvnEventBuilderSetStorage",                          // 275
    "nvnEventFinalize",                                   // 276
    "nvnEventGetMemoryOffset",                            // 277
    "nvnEventGetMemoryPool",                              // 278
    "nvnEventGetValue",                                   // 279
    "nvnEventInitialize",                                 // 280
    "nvnEventSignal",                                     // 281
    "nvnMemoryPoolBuilderGetDevice",                      // 282
    "nvnBlendStateSetDefaults",                           // 283
    "nvnMemoryPoolBuilderGetFlags",                       // 284
    "nvnBlendStateSetBlendFunc",                          // 285
    "nvnBlendStateSetBlendEquation",                      // 286
    "nvnMemoryPoolBuilderGetMemory",                      // 287
    "nvnMemoryPoolBuilderGetSize",                        // 288
    "nvnMemoryPoolGetFlags",                              // 289
    "nvnMemoryPoolGetSize",                               // 290
    "nvnMemoryPoolInvalidateMappedRange",                 // 291
    "nvnMemoryPoolMapVirtual",                            // 292
    "nvnMemoryPoolSetDebugLabel",                         // 293
    "nvnMultisampleStateGetAlphaToCoverageDither",        // 294
    "nvnMultisampleStateGetAlphaToCoverageEnable",        // 295
    "nvnMultisampleStateGetCoverageModulationMode",       // 296
    "nvnMultisampleStateGetCoverageToColorEnable",        // 297
    "nvnColorStateSetDefaults",                           // 298
    "nvnColorStateSetBlendEnable",                        // 299
    "nvnMultisampleStateGetCoverageToColorOutput",        // 300
    "nvnColorStateSetAlphaTest",                          // 301
    "nvnMultisampleStateGetMultisampleEnable",            // 302
    "nvnMultisampleStateGetRasterSamples",                // 303
    "nvnMultisampleStateGetSampleLocationsEnable",        // 304
    "nvnMultisampleStateGetSampleLocationsGrid",          // 305
    "nvnChannelMaskStateSetChannelMask",                  // 306
    "nvnMultisampleStateGetSampleLocationsGridEnable",    // 307
    "nvnMultisampleStateSetDefaults",                     // 308
    "nvnMultisampleStateSetMultisampleEnable",            // 309
    "nvnMultisampleStateGetSamples",                      // 310
    "nvnMultisampleStateSetAlphaToCoverageDither",        // 311
    "nvnMultisampleStateSetAlphaToCoverageEnable",        // 312
    "nvnMultisampleStateSetCoverageModulationMode",       // 313
    "nvnMultisampleStateSetCoverageToColorEnable",        // 314
    "nvnMultisampleStateSetCoverageToColorOutput",        // 315
    "nvnMultisampleStateSetRasterSamples",                // 316
    "nvnMultisampleStateSetSampleLocations",              // 317
    "nvnMultisampleStateSetSampleLocationsEnable",        // 318
    "nvnMultisampleStateSetSampleLocationsGridEnable",    // 319
    "nvnMultisampleStateSetSamples",                      // 320
    "nvnPolygonStateGetCullFace",                         // 321
    "nvnPolygonStateGetFrontFace",                        // 322
    "nvnPolygonStateGetPolygonMode",                      // 323
    "nvnPolygonStateGetPolygonOffsetEnables",             // 324
    "nvnPolygonStateSetDefaults",                         // 325
    "nvnPolygonStateSetPolygonOffsetEnables",             // 326
    "nvnProgramFinalize",                                 // 327
    "nvnProgramGetSubtileSize",                           // 328
    "nvnProgramSetDebugLabel",                            // 329
    "nvnProgramSetSampleShading",                         // 330
    "nvnProgramSetSubroutineLinkage",                     // 331
    "nvnPolygonStateSetCullFace",                         // 332
    "nvnPolygonStateSetFrontFace",                        // 333
    "nvnPolygonStateSetPolygonMode",                      // 334
    "nvnQueueBuilderGetCommandFlushThreshold",            // 335
    "nvnQueueBuilderGetCommandMemorySize",                // 336
    "nvnQueueBuilderGetComputeMemorySize",                // 337
    "nvnQueueBuilderGetControlMemorySize",                // 338
    "nvnQueueBuilderGetDevice",                           // 339
    "nvnQueueBuilderGetFlags",                            // 340
    "nvnDepthStencilStateSetDepthTestEnable",             // 341
    "nvnDepthStencilStateSetDepthWriteEnable",            // 342
    "nvnDepthStencilStateSetDepthFunc",                   // 343
    "nvnDepthStencilStateSetStencilTestEnable",           // 344
    "nvnDepthStencilStateSetStencilFunc",                 // 345
    "nvnDepthStencilStateSetStencilOp",                   // 346
    "nvnQueueBuilderGetMemory",                           // 347
    "nvnQueueBuilderGetMemorySize",                       // 348
    "nvnQueueBuilderGetQueuePriority",                    // 349
    "nvnQueueBuilderSetFlags",                            // 350
    "nvnQueueBuilderSetQueuePriority",                    // 351
    "nvnQueueFenceSync",                                  // 352
    "nvnQueueFinalize",                                   // 353
    "nvnVertexAttribStateSetFormat",                      // 354
    "nvnVertexAttribStateSetStreamIndex",                 // 355
    "nvnQueueGetError",                                   // 356
    "nvnQueueGetTotalCommandMemoryUsed",                  // 357
    "nvnQueueGetTotalComputeMemoryUsed",                  // 358
    "nvnVertexStreamStateSetStride",                      // 359
    "nvnVertexStreamStateSetDivisor",                     // 360
    "nvnQueueGetTotalControlMemoryUsed",                  // 361
    "nvnQueueSetDebugLabel",                              // 362
    "nvnCommandBufferInitialize",                         // 363
    "nvnSamplerBuilderGetBorderColor",                    // 364
    "nvnSamplerBuilderGetBorderColori",                   // 365
    "nvnSamplerBuilderGetBorderColorui",                  // 366
    "nvnSamplerBuilderGetCompare",                        // 367
    "nvnSamplerBuilderGetDevice",                         // 368
    "nvnSamplerBuilderGetLodBias",                        // 369
    "nvnCommandBufferAddCommandMemory",                   // 370
    "nvnCommandBufferAddControlMemory",                   // 371
    "nvnSamplerBuilderGetLodClamp",                       // 372
    "nvnSamplerBuilderGetLodSnap",                        // 373
    "nvnSamplerBuilderGetMaxAnisotropy",                  // 374
    "nvnSamplerBuilderGetMinMagFilter",                   // 375
    "nvnSamplerBuilderGetReductionFilter",                // 376
    "nvnSamplerBuilderGetWrapMode",                       // 377
    "nvnCommandBufferBeginRecording",                     // 378
    "nvnCommandBufferEndRecording",                       // 379
    "nvnSamplerBuilderSetBorderColori",                   // 380
    "nvnSamplerBuilderSetBorderColorui",                  // 381
    "nvnCommandBufferBindBlendState",                     // 382
    "nvnCommandBufferBindChannelMaskState",               // 383
    "nvnCommandBufferBindColorState",                     // 384
    "nvnCommandBufferBindMultisampleState",               // 385
    "nvnCommandBufferBindPolygonState",                   // 386
    "nvnCommandBufferBindDepthStencilState",              // 387
    "nvnCommandBufferBindVertexAttribState",              // 388
    "nvnCommandBufferBindVertexStreamState",              // 389
    "nvnCommandBufferBindProgram",                        // 390
    "nvnSamplerBuilderSetCompare",                        // 391
    "nvnCommandBufferBindVertexBuffers",                  // 392
    "nvnCommandBufferBindUniformBuffer",                  // 393
    "nvnSamplerBuilderSetLodBias",                        // 394
    "nvnSamplerBuilderSetLodClamp",                       // 395
    "nvnSamplerBuilderSetLodSnap",                        // 396
    "nvnSamplerBuilderSetMaxAnisotropy",                  // 397
    "nvnCommandBufferBindStorageBuffer",                  // 398
    "nvnSamplerBuilderSetReductionFilter",                // 399
    "nvnSamplerCompare",                                  // 400
    "nvnCommandBufferBindTexture",                        // 401
    "nvnSamplerFinalize",                                 // 402
    "nvnSamplerGetBorderColor",                           // 403
    "nvnCommandBufferBindImage",                          // 404
    "nvnSamplerGetBorderColori",                          // 405
    "nvnSamplerGetBorderColorui",                         // 406
    "nvnSamplerGetCompare",                               // 407
    "nvnSamplerGetDebugID",                               // 408
    "nvnSamplerGetLodBias",                               // 409
    "nvnSamplerGetLodClamp",                              // 410
    "nvnSamplerGetMaxAnisotropy",                         // 411
    "nvnSamplerGetMinMagFilter",                          // 412
    "nvnSamplerGetReductionFilter",                       // 413
    "nvnSamplerGetWrapMode",                              // 414
    "nvnSamplerPoolFinalize",                             // 415
    "nvnCommandBufferDrawArrays",                         // 416
    "nvnCommandBufferDrawElements",                       // 417
    "nvnCommandBufferDrawElementsBaseVertex",             // 418
    "nvnCommandBufferDrawArraysInstanced",                // 419
    "nvnCommandBufferDrawElementsInstanced",              // 420
    "nvnSamplerPoolGetMemoryOffset",                      // 421
    "nvnSamplerPoolGetMemoryPool",                        // 422
    "nvnSamplerPoolGetSize",                              // 423
    "nvnSamplerPoolRegisterSamplerBuilder",               // 424
    "nvnCommandBufferClearColor",                         // 425
    "nvnSamplerPoolSetDebugLabel",                        // 426
    "nvnSamplerSetDebugLabel",                            // 427
    "nvnCommandBufferClearDepthStencil",                  // 428
    "nvnCommandBufferDispatchCompute",                    // 429
    "nvnSyncCreateGLSync",                                // 430
    "nvnCommandBufferSetViewport",                        // 431
    "nvnSyncFinalize",                                    // 432
    "nvnSyncInitializeFromFencedGLSync",                  // 433
    "nvnCommandBufferSetScissor",                         // 434
    "nvnSyncSetDebugLabel",                               // 435
    "nvnCommandBufferSetDepthRange",                      // 436
    "nvnTextureBuilderGetDepth",                          // 437
    "nvnTextureBuilderGetDepthStencilMode",               // 438
    "nvnCommandBufferSetTiledCacheAction",                // 439
    "nvnTextureBuilderGetDevice",                         // 440
    "nvnTextureBuilderGetFormat",                         // 441
    "nvnTextureBuilderGetGLTextureName",                  // 442
    "nvnTextureBuilderGetHeight",                         // 443
    "nvnTextureBuilderGetLevels",                         // 444
    "nvnTextureBuilderGetMemoryOffset",                   // 445
    "nvnTextureBuilderGetMemoryPool",                     // 446
    "nvnCommandBufferSetStencilMask",                     // 447
    "nvnCommandBufferSetStencilValueMask",                // 448
    "nvnCommandBufferSetStencilRef",                      // 449
    "nvnTextureBuilderGetPackagedTextureData",            // 450
    "nvnTextureBuilderGetPackagedTextureLayout",          // 451
    "nvnTextureBuilderGetRawStorageClass",                // 452
    "nvnTextureBuilderGetSamples",                        // 453
    "nvnCommandBufferSetAlphaRef",                        // 454
    "nvnTextureBuilderGetStorageAlignment",               // 455
    "nvnTextureBuilderGetStorageClass",                   // 456
    "nvnCommandBufferSetDepthClamp",                      // 457
    "nvnTextureBuilderGetStride",                         // 458
    "nvnTextureBuilderGetSwizzle",                        // 459
    "nvnTextureBuilderGetTarget",                         // 460
    "nvnTextureBuilderGetViewOffset",                     // 461
    "nvnTextureBuilderGetWidth",                          // 462
    "nvnCommandBufferCopyTextureToTexture",               // 463
    "nvnTextureBuilderGetZCullStorageSize",               // 464
    "nvnTextureBuilderSetDepth",                          // 465
    "nvnTextureBuilderSetGLTextureName",                  // 466
    "nvnTextureBuilderSetHeight",                         // 467
    "nvnTextureBuilderSetPackagedTextureData",            // 468
    "nvnTextureBuilderSetSamples",                        // 469
    "nvnCommandBufferReportCounter",                      // 470
    "nvnTextureBuilderSetSize1D",                         // 471
    "nvnTextureBuilderSetWidth",                          // 472
    "nvnTextureCompare",                                  // 473
    "nvnTextureFlushTexels",                              // 474
    "nvnCommandBufferSetRenderTargets",                   // 475
    "nvnTextureGetDebugID",                               // 476
    "nvnTextureGetDepth",                                 // 477
    "nvnTextureGetDepthStencilMode",                      // 478
    "nvnTextureGetFlags",                                 // 479
    "nvnTextureGetFormat",                                // 480
    "nvnTextureGetLevels",                                // 481
    "nvnCommandBufferBarrier",                            // 482
    "nvnCommandBufferWaitSync",                           // 483
    "nvnCommandBufferFenceSync",                          // 484
    "nvnCommandBufferSetTexturePool",                     // 485
    "nvnCommandBufferSetSamplerPool",                     // 486
    "nvnCommandBufferSetShaderScratchMemory",             // 487
    "nvnTextureGetMemoryOffset",                          // 488
    "nvnTextureGetMemoryPool",                            // 489
    "nvnTextureGetRawStorageClass",                       // 490
    "nvnTextureGetSamples",                               // 491
    "nvnTextureGetSparseTileLayout",                      // 492
    "nvnTextureGetStorageClass",                          // 493
    "nvnTextureGetStorageSize",                           // 494
    "nvnTextureGetStride",                                // 495
    "nvnTextureGetSwizzle",                               // 496
    "nvnTextureGetTarget",                                // 497
    "nvnTextureGetTextureAddress",                        // 498
    "nvnTextureGetViewOffset",                            // 499
    "nvnTextureGetZCullStorageSize",                      // 500
    "nvnTextureInvalidateTexels",                         // 501
    "nvnTexturePoolFinalize",                             // 502
    "nvnCommandBufferPushDebugGroup",                     // 503
    "nvnCommandBufferPopDebugGroup",                      // 504
    "nvnTexturePoolGetMemoryOffset",                      // 505
    "nvnTexturePoolGetMemoryPool",                        // 506
    "nvnTexturePoolGetSize",                              // 507
    "nvnTexturePoolSetDebugLabel",                        // 508
    "nvnTextureReadTexels",                               // 509
    "nvnTextureReadTexelsStrided",                        // 510
    "nvnTextureViewCompare",                              // 511
    "nvnSyncInitialize",                                  // 512
    "nvnTextureViewGetDepthStencilMode",                  // 513
    "nvnTextureViewGetFormat",                            // 514
    "nvnTextureViewGetLayers",                            // 515
    "nvnSyncWait",                                        // 516
    "nvnQueueWaitSync",                                   // 517
    "nvnTextureViewGetLevels",                            // 518
    "nvnTextureViewGetSwizzle",                           // 519
    "nvnTextureViewGetTarget",                            // 520
    "nvnTextureViewSetSwizzle",                           // 521
    "nvnTextureWriteTexels",                              // 522
    "nvnTextureWriteTexelsStrided",                       // 523
    "nvnVertexAttribStateGetFormat",                      // 524
    "nvnVertexAttribStateGetStreamIndex",                 // 525
    "nvnVertexAttribStateSetDefaults",                    // 526
    "nvnVertexStreamStateGetDivisor",                     // 527
    "nvnVertexStreamStateGetStride",                      // 528
    "nvnVertexStreamStateSetDefaults",                    // 529
    "nvnWindowBuilderGetDevice",                          // 530
    "nvnWindowBuilderGetNativeWindow",                    // 531
    "nvnWindowBuilderGetNumActiveTextures",               // 532
    "nvnWindowBuilderGetNumTextures",                     // 533
    "nvnWindowBuilderGetPresentInterval",                 // 534
    "nvnWindowBuilderGetTexture",                         // 535
    "nvnWindowBuilderSetNumActiveTextures",               // 536
    "nvnWindowFinalize",                                  // 537
    "nvnWindowGetCrop",                                   // 538
    "nvnWindowGetNativeWindow",                           // 539
    "nvnWindowGetNumActiveTextures",                      // 540
    "nvnWindowGetNumTextures",                            // 541
    "nvnWindowGetPresentInterval",                        // 542
    "nvnWindowSetDebugLabel",                             // 543
    "nvnWindowSetNumActiveTextures",                      // 544
};

// Gives the name under which a slot's procedure is looked up. The text is read through gfx_data()
// and not straight from gdev_default_slot_names, so that data has to be in place before
// gdev_nvn_table_fill runs, whose first act after the device memory is to ask for a name. The
// pointer belongs to the data, and the caller must not free it.
const char* gdev_nvn_slot_name(int slot) {
    // Slot numbers do not start at zero. Going by the numbers beside the names, 11 is the first
    // and 544 the last, so 10 and 545 both give null. The argument is signed, so a negative number
    // is caught by the first comparison. Null is an answer here and not a stop, unlike in
    // gdev_nvn_slot, so a caller with an unchecked number has to test the result.
    if (slot < kNvnFirstSlot || slot > kNvnLastSlot) return nullptr;
    // Slot 11 reads entry 0 and slot 17 entry 6. The names and the addresses share this offset,
    // which is what ties a name to its address: inserting a name in the middle of the list would
    // shift each later one onto its neighbour's slot, and the fill would then store the wrong
    // procedure there without any error.
    return gfx_data().nvn_slot_names[slot - kNvnFirstSlot];
}

// Returns the address as a plain number, zero when the slot is empty; deciding what an empty slot
// means is left to the caller. gdev_nvn_call_raw shows the pattern: fetch the address once, test
// it, then call that same value, so the test and the call cannot see different contents.
uint64_t gdev_nvn_slot(int slot) {
    // A number outside the range is a mistake in the calling code and stops the program, as there
    // is no entry to read. An empty slot is a different case and passes: the number is valid, but
    // no address is stored. The check must stay ahead of the load, whose index would otherwise
    // fall outside the array.
    if (slot < kNvnFirstSlot || slot > kNvnLastSlot) plt_fatal("gdev: NVN procedure slot %d does not exist", slot);
    // Relaxed order is enough to get a whole 64-bit address, either the old one or the new one,
    // but it orders nothing else. A thread that sees a filled slot may not conclude from it that
    // the device is initialised or that other slots are filled; if the fill runs on another
    // thread, some other synchronisation must make its end visible.
    return __atomic_load_n(&gdev_nvn_procs.procs[slot - kNvnFirstSlot], __ATOMIC_RELAXED);
}

namespace {

// The one writer of the table. It does not check the slot, because its callers here pass either
// NvnSlot values or the counter of a loop between kNvnFirstSlot and kNvnLastSlot; a new caller
// with a number from elsewhere has to check it first. An existing address is simply replaced, and
// gdev_nvn_table_fill relies on that when it resolves its first slots a second time.
void slot_set(int slot, uint64_t address) {
    // Pairs with the relaxed load in gdev_nvn_slot and uses the same offset. The store publishes
    // just this one word, so a reader on another thread may see the slots filled in a different
    // order from the one in which they were written.
    __atomic_store_n(&gdev_nvn_procs.procs[slot - kNvnFirstSlot], address, __ATOMIC_RELAXED);
}

// A lookup through slot 17 as it stands: (device or null, the slot's name).
uint64_t lookup(NvnDevice* device, int slot) {
    // Works only once slot 17 holds an address, so the bootstrap has to fill that slot before the
    // first call. Which procedure answers depends on the moment: during the final loop of the
    // fill, slot 17 is itself replaced. The result goes to the caller unchanged. A zero is stored
    // like any other value and leaves the slot empty, so a missing procedure shows up when it is
    // called and not while the table is filled.
    return gdev_nvn(NvnSlot::DeviceGetProcAddress, device, gdev_nvn_slot_name(slot));
}

}  // namespace

// Fills the table in stages, each needing the one before. The platform loader supplies slots 14
// and 17, DeviceInitialize and DeviceGetProcAddress. With slot 17 in place, a few procedures are
// looked up without a device, enough to set up a builder. The builder initialises the device, and
// with the device the full range is looked up. Moving a stage forward would call through a slot
// that is still empty, or hand the driver a device that is not initialised.
void gdev_nvn_table_fill() {
    // The memory is allocated once. A later call keeps the same block, with its contents as they
    // are, and skips the clearing, so pointers to the device held elsewhere stay good; the loader,
    // device and lookup stages below run again in full.
    if (!gdev_nvn_device) {
        // The alignment of 64 bytes comes first and the size second. The object is allocated by
        // this code and not by the driver: NVN objects live in storage that the application
        // provides, and DeviceInitialize fills this block in.
        gdev_nvn_device = (NvnDevice*)gmem_alloc_aligned(64, sizeof(NvnDevice));
        // There is no way to go on without the device, because each later stage and the queries
        // after it need it, so running out of memory ends the program here, before the clearing
        // below would write through a null pointer. The message gives the size that was asked for,
        // which helps to tell an exhausted heap from a wrong size.
        if (!gdev_nvn_device) plt_fatal("gdev: the game heaps have no %zu bytes for the NVN device", sizeof(NvnDevice));
        // Gives DeviceInitialize a block of known content instead of whatever the heap last held
        // there. It stands inside the condition on purpose: on a later call the block already
        // holds a device, and clearing it then would wipe the state that its users depend on.
        plt_memset(gdev_nvn_device, 0, sizeof(NvnDevice));
    }
    // The two slots are kept as plain numbers because both the name lookup and slot_set take an
    // int, while NvnSlot is a scoped enumeration that does not convert by itself. The names here
    // are local; initialize stands for slot 14 and proc for slot 17.
    const int initialize = (int)NvnSlot::DeviceInitialize, proc = (int)NvnSlot::DeviceGetProcAddress;
    // DeviceInitialize comes from the platform loader, since nothing can be looked up through the
    // table yet: slot 17, which does the lookups, is still to be filled. The loader goes by name,
    // so even this first step needs the slot names to be readable.
    slot_set(initialize, plt_nvn_bootstrap_loader(gdev_nvn_slot_name(initialize)));
    // From this line on lookup can be used, as it calls through this slot. The address put here is
    // the loader's and is temporary: the last loop asks the device for DeviceGetProcAddress by
    // name and stores that answer over it.
    slot_set(proc, plt_nvn_bootstrap_loader(gdev_nvn_slot_name(proc)));
    // These are looked up with a null device, as none is initialised yet. DeviceBuilderSetDefaults
    // has to be among them, because the block below calls it before the device exists; a further
    // builder call added there needs its slot added to this list, or it would go through an empty
    // entry. The last loop resolves all three again with the device. Looping over a braced list is
    // what needs the initializer_list header.
    for (int slot : {(int)NvnSlot::DeviceBuilderSetDefaults, (int)NvnSlot::DeviceBuilderSetFlags,
                     (int)NvnSlot::DeviceInstallDebugCallback})
        slot_set(slot, lookup(nullptr, slot));
    {
        // The frame has a block of its own, so it and the builder are gone before the long lookup
        // loop starts. The builder is needed only for the two calls below, and no pointer to it
        // may be kept past the closing brace.
        PltFrame frame;
        NvnDeviceBuilder* builder = frame.make<NvnDeviceBuilder>();
        // The defaults are written first because DeviceInitialize reads its settings from the
        // builder. Any setting that should differ from the defaults has to go between these two
        // calls: before this one it would be overwritten, and after the next it would come too
        // late.
        gdev_nvn(NvnSlot::DeviceBuilderSetDefaults, builder);
        // Turns the allocated block into a device. It is called through the loader's address in
        // slot 14, since the device's own answer for that slot is fetched only afterwards, by the
        // loop below, which passes this device to each lookup.
        gdev_nvn(NvnSlot::DeviceInitialize, gdev_nvn_device, builder);
    }
    // Includes the slots that are filled already, so the loader's addresses and those found
    // without a device give way to the device's own. Slot 17 changes on the way: the lookups for
    // 11 to 17 still go through the loader's procedure, and the result for 17 is stored before 18
    // is looked up, so 18 to 544 go through the new one. The upper bound is inclusive; stopping
    // one short would leave the last slot empty.
    for (int slot = kNvnFirstSlot; slot <= kNvnLastSlot; slot++) slot_set(slot, lookup(gdev_nvn_device, slot));
}

// Asks the device for one integer property, with the property number passed on unchecked, so it
// must be one that NVN knows. It needs the device and slot 18, DeviceGetInteger, and so works only
// after gdev_nvn_table_fill. Nothing is stored between calls: each one goes to the driver again,
// and a caller that needs a value often should keep it.
int32_t gdev_device_property(int32_t property) {
    PltFrame frame;
    // DeviceGetInteger returns its answer through a pointer, so it needs a place to write to. That
    // place is taken from the frame, as the device builder is in the fill, and belongs to this
    // call alone, so calls do not share a result slot.
    int32_t* v = frame.make<int32_t>();
    gdev_nvn(NvnSlot::DeviceGetInteger, gdev_nvn_device, property, v);
    // The value is copied into the return value before the frame is destroyed, as locals are
    // destroyed only after the return expression has been evaluated. Returning v itself would hand
    // out a pointer into a frame that has ended.
    return *v;
}

// Calls a slot by number, for callers that have no typed form. Integer and pointer arguments go in
// x, floating-point ones in f, each list in its own order, so how the two kinds were mixed is not
// recorded: a call of the form (a, 0.5, b) becomes x = {a, b} and f = {0.5}. Nothing here knows
// the procedure's signature, so the number, order and width of the arguments are the caller's
// duty.
uint64_t gdev_nvn_call_raw(int slot, const uint64_t* x, int nx, const float* f, int nf) {
    // Stops the program for a number outside the table, so the code below deals only with valid
    // slots. The address is read once into a local, and the value that is tested is the value that
    // is called, even if the table is refilled meanwhile.
    uint64_t address = gdev_nvn_slot(slot);
    // Zero means that the slot was never filled or that its lookup found nothing. The two look
    // alike here: a call made before gdev_nvn_table_fill ends up in this branch just as one to a
    // procedure the driver does not offer. Without the test the call would jump to address zero,
    // with no hint of which slot was meant.
    if (!address) {
        // The slot is in range by now, so a null name can come only from a null entry in the name
        // data. The replacement text below covers that case, since passing null for %s is
        // undefined.
        const char* name = gdev_nvn_slot_name(slot);
        plt_fatal("gdev: NVN procedure slot %d (%s) is empty", slot, name ? name : "no name");
    }
    // nx and nf are element counts, not byte sizes. The result comes back as one raw 64-bit word:
    // the caller narrows it to the procedure's real return type, and should ignore it for a
    // procedure that returns nothing.
    return plt_proc_call(address, x, nx, f, nf);
}
