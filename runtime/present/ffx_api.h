// The FidelityFX API library as this program calls it: five entry points that take descriptor
// records chained through a header {type, next}, and the records the program passes (FSR 3
// upscaling in vk_fsr3, frame generation and its swapchain in vk_fg). Only the fields the program
// sets or reads are declared. The library is loaded at run time; tests build a stand-in from this
// header.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

// Declares the binary contract with a library that is bound by symbol name at run time, so field
// order, field types and numeric values have to match the library's own. A context is created from
// a descriptor chain, then configured, queried or dispatched with further records, and finally
// destroyed through the same handle. Every record begins with ffxApiHeader, whose type tells the
// library how to read the bytes after it. The Pfn types at the end give the signatures for the
// looked-up entry points.
typedef void* ffxContext;
typedef uint32_t ffxReturnCode_t;   // 0: success

// Must stay the first member of each record: the entry points receive a pointer to the header and
// reach the remaining fields from that address. A null pNext ends the chain.
struct ffxApiHeader {
    uint64_t type;
    ffxApiHeader* pNext;
};

// These go into ffxApiHeader::type, hence the 64-bit base. The bits from 16 up group them by
// effect: 0x1000b gives 1 for upscaling, 0x20001 gives 2 for frame generation and 0x40005 gives 4
// for its swapchain.
enum : uint64_t {
    FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE = 0x10000,
    FFX_API_DISPATCH_DESC_TYPE_UPSCALE = 0x10001,
    FFX_API_QUERY_DESC_TYPE_UPSCALE_GPU_MEMORY_USAGE = 0x10008,
    FFX_API_CREATE_CONTEXT_DESC_TYPE_UPSCALE_VERSION = 0x1000b,
    FFX_API_DESC_TYPE_BACKEND_VK_DEPRECATED = 3,
    FFX_API_QUERY_DESC_TYPE_GET_VERSIONS = 4,
    FFX_API_DESC_TYPE_OVERRIDE_VERSION = 5,
    FFX_API_QUERY_DESC_TYPE_GET_PROVIDER_VERSION = 6,
    FFX_API_CREATE_CONTEXT_DESC_TYPE_BACKEND_VK = 0x1000003,
    FFX_API_CREATE_CONTEXT_DESC_TYPE_FRAMEGENERATION = 0x20001,
    FFX_API_CONFIGURE_DESC_TYPE_FRAMEGENERATION = 0x20002,
    FFX_API_DISPATCH_DESC_TYPE_FRAMEGENERATION_PREPARE_V2 = 0x2000c,
    FFX_API_CREATE_CONTEXT_DESC_TYPE_FRAMEGENERATION_VERSION = 0x2000e,
    FFX_API_CREATE_CONTEXT_DESC_TYPE_FGSWAPCHAIN_VK = 0x40001,
    FFX_API_QUERY_DESC_TYPE_FGSWAPCHAIN_FUNCTIONS_VK = 0x40005,
    FFX_API_DISPATCH_DESC_TYPE_FGSWAPCHAIN_WAIT_FOR_PRESENTS_VK = 0x40007,
    FFX_API_CREATE_CONTEXT_DESC_TYPE_FGSWAPCHAIN_VERSION_VK = 0x4000a,
};

// The library numbers formats in its own way: R8G8B8A8_UNORM is 10 here but 37 as a VkFormat. A
// VkFormat has to be translated before it goes into a description or backBufferFormat.
enum : uint32_t {
    FFX_API_SURFACE_FORMAT_UNKNOWN = 0,
    FFX_API_SURFACE_FORMAT_R16G16B16A16_FLOAT = 4,
    FFX_API_SURFACE_FORMAT_R8G8B8A8_UNORM = 10,
    FFX_API_SURFACE_FORMAT_R8G8B8A8_SRGB = 12,
    FFX_API_SURFACE_FORMAT_B8G8R8A8_UNORM = 14,
    FFX_API_SURFACE_FORMAT_B8G8R8A8_SRGB = 15,
    FFX_API_SURFACE_FORMAT_R10G10B10A2_UNORM = 17,
    FFX_API_SURFACE_FORMAT_R32_FLOAT = 28,
};

// Constants for several different fields share this enum, so equal numbers recur: 2 is a resource
// type, a state, a usage and a flag. Choose by the field being filled, because the compiler will
// not notice a mix-up.
enum : uint32_t {
    FFX_API_RESOURCE_TYPE_TEXTURE2D = 2,
    FFX_API_RESOURCE_STATE_UNORDERED_ACCESS = 2,
    FFX_API_RESOURCE_STATE_COMPUTE_READ = 4,
    FFX_API_RESOURCE_USAGE_READ_ONLY = 0,
    FFX_API_RESOURCE_USAGE_UAV = 2,
    // Belongs in the flags given when the upscaling context is created, while the SRGB flag below
    // belongs in the flags of each dispatch.
    FFX_UPSCALE_ENABLE_NON_LINEAR_COLORSPACE = 0x100,
    FFX_UPSCALE_FLAG_NON_LINEAR_COLOR_SRGB = 2,
};

struct FfxApiDimensions2D {
    uint32_t width, height;
};
struct FfxApiFloatCoords2D {
    float x, y;
};
struct FfxApiRect2D {
    int32_t left, top, width, height;
};

struct FfxApiResourceDescription {
    uint32_t type, format, width, height, depth, mipCount, flags, usage;
};

struct FfxApiResource {
    void* resource;   // VkImage; null: no resource
    FfxApiResourceDescription description;
    uint32_t state;
};

// The device functions the library records through.
struct VkDeviceContext {
    VkDevice vkDevice;
    VkPhysicalDevice vkPhysicalDevice;
    PFN_vkGetDeviceProcAddr vkDeviceProcAddr;
};

typedef void (*ffxApiMessage)(uint32_t type, const wchar_t* message);

struct ffxCreateContextDescUpscale {
    ffxApiHeader header;
    uint32_t flags;
    FfxApiDimensions2D maxRenderSize;
    FfxApiDimensions2D maxUpscaleSize;
    ffxApiMessage fpMessage;
};

// Chained behind the create descriptor through pNext rather than passed alone; the same holds for
// the frame generation and swapchain version records.
struct ffxCreateContextDescUpscaleVersion {
    ffxApiHeader header;
    uint64_t version;
};

struct ffxOverrideVersion {
    ffxApiHeader header;
    uint64_t versionId;
};

struct ffxCreateBackendVKDesc {
    ffxApiHeader header;
    VkDeviceContext vkDeviceContext;
};

// Holds the same three values in the same order as ffxCreateBackendVKDesc, so header.type is what
// tells the two records apart.
struct ffxCreateBackendVKDesc_DEPRECATED {
    ffxApiHeader header;
    VkDevice vkDevice;
    VkPhysicalDevice vkPhysicalDevice;
    PFN_vkGetDeviceProcAddr vkDeviceProcAddr;
};

// Meant to be queried twice: first with null lists to learn the count, then with arrays of that
// capacity. createDescType takes the type value of the create record whose providers are wanted,
// 0x10000 for upscaling.
struct ffxQueryDescGetVersions {
    ffxApiHeader header;
    uint64_t createDescType;
    void* device;
    uint64_t* outputCount;          // in: capacity of the lists; out: number of providers
    uint64_t* versionIds;           // null: the count only
    const char** versionNames;
};

struct ffxQueryGetProviderVersion {
    ffxApiHeader header;
    uint64_t versionId;
    const char* versionName;
};

struct FfxApiEffectMemoryUsage {
    uint64_t totalUsageInBytes;
    uint64_t aliasableUsageInBytes;
};

// The result goes through the pointer, so the caller provides the FfxApiEffectMemoryUsage and
// keeps it alive during the query.
struct ffxQueryDescUpscaleGetGPUMemoryUsage {
    ffxApiHeader header;
    FfxApiEffectMemoryUsage* gpuMemoryUsageUpscaler;
};

struct ffxDispatchDescUpscale {
    ffxApiHeader header;
    // The library records its work into this command buffer, so the buffer must be in the
    // recording state; submitting it remains the caller's task.
    void* commandList;   // VkCommandBuffer
    FfxApiResource color, depth, motionVectors, exposure, reactive, transparencyAndComposition, output;
    FfxApiFloatCoords2D jitterOffset;
    FfxApiFloatCoords2D motionVectorScale;
    FfxApiDimensions2D renderSize;
    FfxApiDimensions2D upscaleSize;
    bool enableSharpening;
    float sharpness;
    // Milliseconds, not seconds; the vertical field of view below is in radians.
    float frameTimeDelta;
    float preExposure;
    bool reset;
    float cameraNear, cameraFar, cameraFovAngleVertical, viewSpaceToMetersFactor;
    uint32_t flags;
};

// Frame generation and its swapchain.
struct VkQueueInfoFFXAPI {
    VkQueue queue;
    uint32_t familyIndex;
    void* submitFunc;   // null: the library submits itself
};

struct ffxCreateContextDescFrameGenerationSwapChainVK {
    ffxApiHeader header;
    VkPhysicalDevice physicalDevice;
    VkDevice device;
    // A pointer, because the library writes the handle of its own swapchain through it.
    VkSwapchainKHR* swapchain;
    const VkAllocationCallbacks* allocator;
    // Held by value, but pNext and pQueueFamilyIndices inside it still point to the caller's
    // memory, which must stay valid during the create call.
    VkSwapchainCreateInfoKHR createInfo;
    VkQueueInfoFFXAPI gameQueue, asyncComputeQueue, presentQueue, imageAcquireQueue;
};

struct ffxCreateContextDescFrameGenerationSwapChainVersionVK {
    ffxApiHeader header;
    uint64_t version;
};

// The replacement of vkCreateSwapchainKHR takes a fifth, untyped argument: the swapchain it
// replaces; so does the replacement of vkDestroySwapchainKHR.
typedef VkResult (*PFN_vkCreateSwapchainFFXAPI)(VkDevice device, const VkSwapchainCreateInfoKHR* ci,
                                                const VkAllocationCallbacks* alloc, VkSwapchainKHR* out, void* old);
typedef void (*PFN_vkDestroySwapchainFFXAPI)(VkDevice device, VkSwapchainKHR sc, const VkAllocationCallbacks* alloc,
                                             void* also);
typedef uint64_t (*PFN_getLastPresentCountFFXAPI)(VkSwapchainKHR sc);

// The library fills these in. A swapchain it created has to be driven through them instead of the
// driver's own functions, since the handle belongs to the library.
struct ffxQueryDescSwapchainReplacementFunctionsVK {
    ffxApiHeader header;
    PFN_vkCreateSwapchainFFXAPI pOutCreateSwapchainFFXAPI;
    PFN_vkDestroySwapchainFFXAPI pOutDestroySwapchainFFXAPI;
    PFN_vkGetSwapchainImagesKHR pOutGetSwapchainImagesKHR;
    PFN_vkAcquireNextImageKHR pOutAcquireNextImageKHR;
    PFN_vkQueuePresentKHR pOutQueuePresentKHR;
    // Left untyped, but it must stay: removing it would shift the member after it to the wrong
    // offset.
    void* pOutSetHdrMetadataEXT;
    PFN_getLastPresentCountFFXAPI pOutGetLastPresentCountFFXAPI;
};

struct ffxCreateContextDescFrameGeneration {
    ffxApiHeader header;
    uint32_t flags;
    FfxApiDimensions2D displaySize;
    FfxApiDimensions2D maxRenderSize;
    uint32_t backBufferFormat;
};

struct ffxCreateContextDescFrameGenerationVersion {
    ffxApiHeader header;
    uint64_t version;
};

struct ffxDispatchDescFrameGeneration;
typedef ffxReturnCode_t (*FfxApiFrameGenerationDispatchFunc)(ffxDispatchDescFrameGeneration* params, void* ctx);

struct ffxConfigureDescFrameGeneration {
    ffxApiHeader header;
    void* swapChain;   // VkSwapchainKHR
    void* presentCallback;
    void* presentCallbackUserContext;
    FfxApiFrameGenerationDispatchFunc frameGenerationCallback;
    void* frameGenerationCallbackUserContext;
    bool frameGenerationEnabled;
    bool allowAsyncWorkloads;
    FfxApiResource HUDLessColor;
    uint32_t flags;
    bool onlyPresentGenerated;
    FfxApiRect2D generationRect;
    // Carries the same number as frameID in the prepare record of that frame, so that the library
    // can pair the two.
    uint64_t frameID;
};

// What the library hands the frame-generation callback; the program passes it on unchanged.
struct ffxDispatchDescFrameGeneration {
    // The library's record continues after the header, so work with the pointer it hands over; a
    // copy by value would lose the rest.
    ffxApiHeader header;
};

struct ffxDispatchDescFrameGenerationPrepareV2 {
    ffxApiHeader header;
    uint64_t frameID;
    uint32_t flags;
    void* commandList;   // VkCommandBuffer
    FfxApiDimensions2D renderSize;
    FfxApiFloatCoords2D jitterOffset;
    FfxApiFloatCoords2D motionVectorScale;
    float frameTimeDelta;
    bool reset;
    float cameraNear, cameraFar, cameraFovAngleVertical, viewSpaceToMetersFactor;
    FfxApiResource depth, motionVectors;
    float cameraPosition[3], cameraUp[3], cameraRight[3], cameraForward[3];
};

// Has no fields of its own: the type in the header is the whole request.
struct ffxDispatchDescFrameGenerationSwapChainWaitForPresentsVK {
    ffxApiHeader header;
};

typedef ffxReturnCode_t (*PfnFfxCreateContext)(ffxContext* context, ffxApiHeader* desc, const void* alloc);
typedef ffxReturnCode_t (*PfnFfxDestroyContext)(ffxContext* context, const void* alloc);
typedef ffxReturnCode_t (*PfnFfxConfigure)(ffxContext* context, const ffxApiHeader* desc);
// The descriptor is not const here, unlike in configure and dispatch, because a query writes its
// answers into the record or through its pointers.
typedef ffxReturnCode_t (*PfnFfxQuery)(ffxContext* context, ffxApiHeader* desc);
typedef ffxReturnCode_t (*PfnFfxDispatch)(ffxContext* context, const ffxApiHeader* desc);

// The library's file names next to the executable: the loader (upscaling and frame generation)
// and the older single library (upscaling only).
#define FFX_LOADER_LIB "libamd_fidelityfx_loader_vk.so"
#define FFX_SINGLE_LIB "libamd_fidelityfx_vk.so"
