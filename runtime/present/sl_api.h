// The upscaling and latency library behind DLSS, DLSS frame generation and Reflex, as this program
// calls it: the records it passes and receives and the entry points it resolves. Every record
// begins with a header {chain pointer, structure type, version}; only the fields the program sets
// or reads are declared. The library is loaded at run time (vk_dlss); tests build a stand-in from
// this header.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace sl {

// The numbers run on from 1 in the order written, so a name inserted in the middle would renumber
// those after it. Each record carries its number in base.type, which make() in vk_dlss.cpp fills
// in.
enum StructType : uint32_t {
    kPreferences = 1,
    kAdapterInfo,
    kVulkanInfo,
    kReflexOptions,
    kConstants,
    kDLSSOptions,
    kDLSSOptimalSettings,
    kResource,
    kResourceTag,
    kViewportHandle,
    kDLSSGOptions,
    kDLSSGState,
    kFeatureRequirements,
};

// Has to stay the first member of every record: a pointer to a record's base is then also a
// pointer to the record, which is how slEvaluateFeature can take a mixed list of inputs as Base
// pointers.
struct Base {
    const Base* next;
    uint32_t type;
    uint32_t version;
};

// Since 0 is success, callers write "if (call(...))" for the failure branch.
typedef int32_t Result;   // 0: success
typedef uint32_t Feature;
enum : Feature { kFeatureDLSS = 0, kFeatureReflex = 3, kFeatureDLSS_G = 1000, kFeatureDLSS_NR = 1004 };

// Passed unchanged as the second argument of slInit.
enum : uint64_t { kSdkVersion = 0x2000e0010fedcull };

// Bits to be combined with | into Preferences::flags, which is a plain uint64_t.
enum PreferenceFlags : uint64_t {
    eDisableCLStateTracking = 0x1,
    eUseManualHooking = 0x4,
    eAllowOTA = 0x8,
    eLoadDownloadedPlugins = 0x40,
    eUseFrameBasedResourceTagging = 0x80,
};

enum LogLevel : uint32_t { eOff = 0, eDefault = 1, eVerbose = 2 };
enum LogType : uint32_t { eInfo = 0, eWarn = 1, eError = 2 };
enum EngineType : uint32_t { eCustom = 0 };
enum RenderAPI : uint32_t { eVulkan = 2 };

// Carries no user pointer, so a callback can reach its state only through globals. The message may
// be tested for null before use, as log_cb does.
typedef void (*LogCallback)(LogType type, const char* message);

// The library reads this record by offset, so the order and the types of the fields are part of
// the interface, as in the other records here. Pointers and counts go in pairs, such as
// featuresToLoad with numFeaturesToLoad.
struct Preferences {
    Base base;   // kPreferences, version 1
    bool showConsole;
    LogLevel logLevel;
    const wchar_t* const* pathsToPlugins;
    uint32_t numPathsToPlugins;
    const wchar_t* pathToLogsAndData;
    const void* allocateCallback;
    const void* releaseCallback;
    LogCallback logMessageCallback;
    uint64_t flags;
    const Feature* featuresToLoad;
    uint32_t numFeaturesToLoad;
    uint32_t applicationId;
    EngineType engine;
    const char* engineVersion;
    const char* projectId;
    RenderAPI renderAPI;
};

// The program names the adapter by vkPhysicalDevice and leaves the LUID pointer null with a size
// of 0.
struct AdapterInfo {
    Base base;   // kAdapterInfo, version 1
    const uint8_t* deviceLUID;
    uint32_t deviceLUIDSizeInBytes;
    VkPhysicalDevice vkPhysicalDevice;
};

// An index counts queues inside a family, and the family is the Vulkan queue family number.
// vk_dlss_bind sets just the two families for compute and graphics, so their indices stay 0, the
// first queue of each family.
struct VulkanInfo {
    Base base;   // kVulkanInfo, version 3
    VkDevice device;
    VkInstance instance;
    VkPhysicalDevice physicalDevice;
    uint32_t computeQueueIndex, computeQueueFamily;
    uint32_t graphicsQueueIndex, graphicsQueueFamily;
    uint32_t opticalFlowQueueIndex, opticalFlowQueueFamily;
    bool useNativeOpticalFlowMode;
    uint32_t computeQueueCreateFlags, graphicsQueueCreateFlags, opticalFlowQueueCreateFlags;
};

// Filled by the library, one record for each feature asked about. Each count belongs to the array
// declared after it; vk_dlss_early checks the extension arrays for null as well as the count
// before reading names.
struct FeatureRequirements {
    Base base;   // kFeatureRequirements
    uint32_t numInstanceExtensions;
    const char** vkInstanceExtensions;
    uint32_t numDeviceExtensions;
    const char** vkDeviceExtensions;
    uint32_t vkNumFeatures12;
    const char** vkFeatures12;
    uint32_t vkNumFeatures13;
    const char** vkFeatures13;
};

enum ReflexMode : uint32_t { eReflexOff = 0, eLowLatency = 1, eLowLatencyWithBoost = 2 };

// With the zeros make() leaves, frameLimitUs is 0 and no markers are used; the program sets the
// mode alone.
struct ReflexOptions {
    Base base;   // kReflexOptions, version 1
    ReflexMode mode;
    uint32_t frameLimitUs;
    bool useMarkersToOptimize;
    uint16_t virtualKey;
    uint32_t idThread;
};

// One byte wide, with a third state for "not stated". A zeroed record says eFalse and not
// eInvalid, so a field meant to be unstated has to be set explicitly.
enum Boolean : uint8_t { eFalse = 0, eTrue = 1, eInvalid = 2 };

struct float2 { float x, y; };
struct float3 { float x, y, z; };
struct float4x4 { float row[4][4]; };

// Every field the program leaves alone keeps the "invalid" value the constructor gives it.
constexpr float kInvalidFloat = 3.40282346638528859811704183484516925440e+38f;

// Describes the camera and the motion vectors of one frame. Matrices are stored row by row for row
// vectors, so the perspective matrix has its 1 in row[2][3] and its depth offset in row[3][2], as
// vk_dlss_projection writes them.
struct Constants {
    Base base;   // kConstants, version 2
    float4x4 cameraViewToClip;
    float4x4 clipToCameraView;
    float4x4 clipToLensClip;
    float4x4 clipToPrevClip;
    float4x4 prevClipToClip;
    float2 jitterOffset;
    float2 mvecScale;
    float2 cameraPinholeOffset;
    float3 cameraPos, cameraUp, cameraRight, cameraFwd;
    float cameraNear, cameraFar, cameraFOV, cameraAspectRatio;
    float motionVectorsInvalidValue;
    Boolean depthInverted, cameraMotionIncluded, motionVectors3D, reset, orthographicProjection;
    Boolean motionVectorsDilated, motionVectorsJittered;
    float minRelativeLinearDepthObjectSeparation;
};

// The numbers do not rise with quality: eMaxPerformance is 1, eUltraPerformance is 4. Compare
// modes for equality, not by size.
enum DLSSMode : uint32_t {
    eDLSSOff = 0,
    eMaxPerformance = 1,
    eBalanced = 2,
    eMaxQuality = 3,
    eUltraPerformance = 4,
    eUltraQuality = 5,
    eDLAA = 6,
};

// Describes the output side; the size of the input comes from the extents of the tagged images.
struct DLSSOptions {
    Base base;   // kDLSSOptions, version 3
    DLSSMode mode;
    uint32_t outputWidth, outputHeight;
    float sharpness;
    float preExposure;
    float exposureScale;
    Boolean colorBuffersHDR;
    Boolean indicatorInvertAxisX, indicatorInvertAxisY;
    uint32_t presets[7];   // 0: the default preset of each mode
    Boolean useAutoExposure;
    Boolean alphaUpscalingEnabled;
};

// Written by slDLSSGetOptimalSettings for the mode and output size in the DLSSOptions it is given.
// The program only logs the optimal size, it does not change what the game renders.
struct DLSSOptimalSettings {
    Base base;   // kDLSSOptimalSettings, version 1
    uint32_t optimalRenderWidth, optimalRenderHeight;
    float optimalSharpness;
    uint32_t renderWidthMin, renderHeightMin, renderWidthMax, renderHeightMax;
};

struct ViewportHandle {
    Base base;   // kViewportHandle, version 1
    uint32_t value;
};

// Left incomplete on purpose of use: code can hold a pointer to it but cannot copy it or look
// inside.
struct FrameToken;   // the library's; the program only passes it back

// A texture as the library sees it.
struct Resource {
    Base base;   // kResource, version 1
    uint32_t type;   // 1: texture
    void* native;    // VkImage
    void* memory;    // null: no memory handle
    void* view;      // VkImageView
    uint32_t state;  // VkImageLayout
    uint32_t width, height;
    uint32_t nativeFormat;   // VkFormat
    uint32_t mipLevels, arrayLayers;
    uint32_t usage;          // VkImageUsageFlags
};

// The values are written out because they have a gap: 2 is not declared here, and colour input is
// 3.
enum BufferType : uint32_t { kBufferTypeDepth = 0, kBufferTypeMotionVectors = 1, kBufferTypeScalingInputColor = 3, kBufferTypeScalingOutputColor = 4 };
enum ResourceLifecycle : uint32_t { eOnlyValidNow = 0, eValidUntilPresent = 1, eValidUntilEvaluate = 2 };

// The vertical offset comes before the horizontal one, yet width comes before height, which
// matters for brace initialisers: {0, 0, 1920, 1080} is a full 1920x1080 image.
struct Extent { uint32_t top, left, width, height; };

// Points at a Resource instead of holding one, so that record has to stay alive at least through
// the slSetTagForFrame call.
struct ResourceTag {
    Base base;   // kResourceTag, version 1
    Resource* resource;
    BufferType type;
    ResourceLifecycle lifecycle;
    Extent extent;
};

enum DLSSGMode : uint32_t { eDLSSGOff = 0, eDLSSGOn = 1, eDLSSGAuto = 2 };
enum QueueParallelismMode : uint32_t { eBlockPresentingClientQueue = 0, eBlockNoClientQueues = 1 };

// vk_dlss_fg_tick sets the mode, the number of generated frames, the queue mode, the recomposition
// flag and the target rate; sizes, formats and buffer counts are passed as 0.
struct DLSSGOptions {
    Base base;   // kDLSSGOptions, version 5
    DLSSGMode mode;
    uint32_t numFramesToGenerate;
    uint32_t flags;
    uint32_t dynamicResWidth, dynamicResHeight;
    uint32_t numBackBuffers;
    uint32_t mvecDepthWidth, mvecDepthHeight;
    uint32_t colorWidth, colorHeight;
    uint32_t colorBufferFormat, mvecBufferFormat, depthBufferFormat, hudLessBufferFormat, uiBufferFormat;
    const void* onErrorCallback;
    QueueParallelismMode queueParallelismMode;
    Boolean enableUserInterfaceRecomposition;
    float dynamicTargetFrameRate;
};

// Written by slDLSSGGetState, which vk_dlss_fg_tick calls on every 60th tick.
struct DLSSGState {
    Base base;   // kDLSSGState, version 4
    uint64_t estimatedVRAMUsageInBytes;
    uint32_t status;
    uint32_t minWidthOrHeight;
    uint32_t numFramesActuallyPresented;
    uint32_t numFramesToGenerateMax;
    Boolean bIsVsyncSupportAvailable;
};

// Entry points of the library.
typedef Result (*PFun_slInit)(const Preferences* pref, uint64_t sdkVersion);
typedef Result (*PFun_slShutdown)();
typedef Result (*PFun_slIsFeatureSupported)(Feature feature, const AdapterInfo* adapter);
typedef Result (*PFun_slGetFeatureRequirements)(Feature feature, FeatureRequirements* out);
// Writes the token through the first argument; the frame index is passed by pointer. The token
// then ties constants, tags and evaluation to the same frame.
typedef Result (*PFun_slGetNewFrameToken)(FrameToken** token, const uint32_t* frameIndex);
typedef Result (*PFun_slSetConstants)(const Constants* values, const FrameToken* frame, const ViewportHandle* viewport);
// Takes n tags in one array, together with the command buffer of the frame.
typedef Result (*PFun_slSetTagForFrame)(const FrameToken* frame, const ViewportHandle* viewport, const ResourceTag* tags,
                                        uint32_t n, VkCommandBuffer cmd);
typedef Result (*PFun_slEvaluateFeature)(Feature feature, const FrameToken* frame, const Base** inputs, uint32_t n,
                                         VkCommandBuffer cmd);
typedef Result (*PFun_slSetVulkanInfo)(const VulkanInfo* info);
// Looks up by name the functions that belong to one feature, which are not exported like the entry
// points above. The result comes back through fn, and the caller casts it to one of the types
// below.
typedef Result (*PFun_slGetFeatureFunction)(Feature feature, const char* name, void** fn);

// Feature functions (slGetFeatureFunction).
typedef Result (*PFun_slDLSSSetOptions)(const ViewportHandle* viewport, const DLSSOptions* options);
typedef Result (*PFun_slDLSSGetOptimalSettings)(const DLSSOptions* options, DLSSOptimalSettings* settings);
typedef Result (*PFun_slReflexSetOptions)(const ReflexOptions* options);
typedef Result (*PFun_slReflexSleep)(const FrameToken* frame);
typedef Result (*PFun_slDLSSGSetOptions)(const ViewportHandle* viewport, const DLSSGOptions* options);
typedef Result (*PFun_slDLSSGGetState)(const ViewportHandle* viewport, DLSSGState* state, const DLSSGOptions* options);

}  // namespace sl
