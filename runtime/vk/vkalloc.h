// A small GPU memory allocator: device-memory blocks per memory type with sub-allocation from a
// free list, dedicated allocations for large or marked resources, custom pools with a fixed block
// size and a minimum block count, heap budgets and statistics, and a callback for every new
// device-memory block. Every call is thread-safe.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

typedef struct VmaAllocator_T* VmaAllocator;
typedef struct VmaAllocation_T* VmaAllocation;
typedef struct VmaPool_T* VmaPool;

enum VmaAllocatorCreateFlagBits : uint32_t {
    VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT = 0x1,       // read budgets from VK_EXT_memory_budget
    VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x2,   // memory may back device-address buffers
};

enum VmaMemoryUsage : uint32_t {
    VMA_MEMORY_USAGE_UNKNOWN = 0,             // only the required and preferred flags decide
    VMA_MEMORY_USAGE_AUTO = 1,                // device-local unless host access is asked for
    VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE = 2,
    VMA_MEMORY_USAGE_AUTO_PREFER_HOST = 3,
};

enum VmaAllocationCreateFlagBits : uint32_t {
    VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT = 0x1,          // its own VkDeviceMemory
    VMA_ALLOCATION_CREATE_MAPPED_BIT = 0x2,                    // persistently mapped (pMappedData)
    VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT = 0x4,
    VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT = 0x8,
};

// Called for every VkDeviceMemory the allocator allocates (blocks and dedicated allocations), on
// the allocating thread, with the allocator's internal lock of that memory type held.
typedef void (*PFN_vmaAllocateDeviceMemoryFunction)(VmaAllocator allocator, uint32_t memoryType,
                                                    VkDeviceMemory memory, VkDeviceSize size, void* pUserData);
typedef void (*PFN_vmaFreeDeviceMemoryFunction)(VmaAllocator allocator, uint32_t memoryType, VkDeviceMemory memory,
                                                VkDeviceSize size, void* pUserData);

struct VmaDeviceMemoryCallbacks {
    PFN_vmaAllocateDeviceMemoryFunction pfnAllocate;   // may be null
    PFN_vmaFreeDeviceMemoryFunction pfnFree;           // may be null
    void* pUserData;
};

struct VmaAllocatorCreateInfo {
    uint32_t flags;   // VmaAllocatorCreateFlagBits
    VkPhysicalDevice physicalDevice;
    VkDevice device;
    VkDeviceSize preferredLargeHeapBlockSize;   // 0: 256 MiB
    const VmaDeviceMemoryCallbacks* pDeviceMemoryCallbacks;   // may be null
    VkInstance instance;
    uint32_t vulkanApiVersion;
};

struct VmaAllocationCreateInfo {
    uint32_t flags;   // VmaAllocationCreateFlagBits
    VmaMemoryUsage usage;
    VkMemoryPropertyFlags requiredFlags;
    VkMemoryPropertyFlags preferredFlags;
    uint32_t memoryTypeBits;   // 0: every type
    VmaPool pool;              // null: the default blocks of the chosen type
    void* pUserData;
};

struct VmaPoolCreateInfo {
    uint32_t memoryTypeIndex;
    uint32_t flags;
    VkDeviceSize blockSize;   // 0: the allocator's preferred block size for the type's heap
    size_t minBlockCount;     // created with the pool and never freed
    size_t maxBlockCount;     // 0: no limit
};

struct VmaAllocationInfo {
    uint32_t memoryType;
    VkDeviceMemory deviceMemory;
    VkDeviceSize offset;   // in deviceMemory
    VkDeviceSize size;
    void* pMappedData;     // null unless mapped
    void* pUserData;
};

struct VmaStatistics {
    uint32_t blockCount;        // VkDeviceMemory objects (dedicated allocations included)
    uint32_t allocationCount;
    VkDeviceSize blockBytes;
    VkDeviceSize allocationBytes;
};

struct VmaDetailedStatistics {
    VmaStatistics statistics;
    uint32_t unusedRangeCount;
    VkDeviceSize allocationSizeMin, allocationSizeMax;     // ~0 and 0 without allocations
    VkDeviceSize unusedRangeSizeMin, unusedRangeSizeMax;   // ~0 and 0 without unused ranges
};

struct VmaTotalStatistics {
    VmaDetailedStatistics memoryType[VK_MAX_MEMORY_TYPES];
    VmaDetailedStatistics memoryHeap[VK_MAX_MEMORY_HEAPS];
    VmaDetailedStatistics total;
};

struct VmaBudget {
    VmaStatistics statistics;
    VkDeviceSize usage;    // the driver's figure with the budget extension, else blockBytes
    VkDeviceSize budget;   // 0 without the budget extension
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* info, VmaAllocator* out);
// Frees every block; allocations still live are freed with it (and logged).
void vmaDestroyAllocator(VmaAllocator allocator);

// One entry per memory heap of the device.
void vmaGetHeapBudgets(VmaAllocator allocator, VmaBudget* budgets);
void vmaCalculateStatistics(VmaAllocator allocator, VmaTotalStatistics* stats);
const VkPhysicalDeviceMemoryProperties* vmaGetMemoryProperties(VmaAllocator allocator);

// The memory type for an allocation among memoryTypeBits; VK_ERROR_FEATURE_NOT_PRESENT when none fits.
VkResult vmaFindMemoryTypeIndex(VmaAllocator allocator, uint32_t memoryTypeBits, const VmaAllocationCreateInfo* info,
                                uint32_t* typeIndex);
VkResult vmaFindMemoryTypeIndexForBufferInfo(VmaAllocator allocator, const VkBufferCreateInfo* bufferInfo,
                                             const VmaAllocationCreateInfo* info, uint32_t* typeIndex);

VkResult vmaCreatePool(VmaAllocator allocator, const VmaPoolCreateInfo* info, VmaPool* out);
// The pool must hold no allocation.
void vmaDestroyPool(VmaAllocator allocator, VmaPool pool);
void vmaGetPoolStatistics(VmaAllocator allocator, VmaPool pool, VmaStatistics* stats);

VkResult vmaAllocateMemory(VmaAllocator allocator, const VkMemoryRequirements* requirements,
                           const VmaAllocationCreateInfo* info, VmaAllocation* out, VmaAllocationInfo* allocInfo);
void vmaFreeMemory(VmaAllocator allocator, VmaAllocation allocation);   // null is ignored
void vmaGetAllocationInfo(VmaAllocator allocator, VmaAllocation allocation, VmaAllocationInfo* out);

// Create the resource, allocate for it and bind it at the allocation's start.
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* bufferInfo,
                         const VmaAllocationCreateInfo* info, VkBuffer* buffer, VmaAllocation* allocation,
                         VmaAllocationInfo* allocInfo);
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation);
VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* imageInfo, const VmaAllocationCreateInfo* info,
                        VkImage* image, VmaAllocation* allocation, VmaAllocationInfo* allocInfo);
void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation);

// Bind at localOffset bytes into the allocation (next: a pNext chain for the bind info, or null).
VkResult vmaBindBufferMemory2(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize localOffset,
                              VkBuffer buffer, const void* next);
VkResult vmaBindImageMemory2(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize localOffset, VkImage image,
                             const void* next);

// Offset and size relative to the allocation; VK_WHOLE_SIZE reaches its end. Nothing to do for
// coherent memory.
VkResult vmaFlushAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset, VkDeviceSize size);
VkResult vmaInvalidateAllocation(VmaAllocator allocator, VmaAllocation allocation, VkDeviceSize offset,
                                 VkDeviceSize size);

// Internals open to tests: the memory-type choice over a given property table, and the range a
// flush of [offset, offset + size) inside a block of blockSize bytes at blockOffset must cover
// for a non-coherent atom size.
VkResult vka_choose_type(const VkPhysicalDeviceMemoryProperties* props, uint32_t memoryTypeBits,
                         const VmaAllocationCreateInfo* info, uint32_t* typeIndex);
void vka_atom_range(VkDeviceSize blockOffset, VkDeviceSize offset, VkDeviceSize size, VkDeviceSize allocSize,
                    VkDeviceSize blockSize, VkDeviceSize atom, VkDeviceSize* outOffset, VkDeviceSize* outSize);
