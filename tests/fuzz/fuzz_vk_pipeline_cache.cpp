// The pipeline cache file's header, checked against a device before the file seeds the cache.
#include <cstdlib>
#include <cstring>

#include "runtime/vk/vk_pipeline_internal.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vk_pipeline_impl;
    VkPhysicalDeviceProperties props{};
    props.vendorID = 0x10005;
    props.deviceID = 0;
    // Sixteen different bytes, 0x40 to 0x4f, so a UUID read from a shifted offset does not compare
    // equal.
    for (unsigned i = 0; i < VK_UUID_SIZE; i++) props.pipelineCacheUUID[i] = (uint8_t)(0x40 + i);
    unsigned char* file = fuzz_copy(data, size);
    if (cache_header_ok(file, size, &props)) {
        uint32_t v[4];
        // Four 32-bit words and the 16-byte UUID make 32 bytes; this check comes first because the
        // copy and the compare below read up to that offset.
        FUZZ_CHECK(size >= 32);
        memcpy(v, file, 16);
        FUZZ_CHECK(v[1] == 1 && v[2] == props.vendorID && v[3] == props.deviceID);
        FUZZ_CHECK(memcmp(file + 16, props.pipelineCacheUUID, VK_UUID_SIZE) == 0);
    }
    free(file);
    return 0;
}
