// Observers of the SDK's start-up: log lines marking how far nn::init::Start got, and traces of
// two nn::os memory calls.
#include <cstdint>

#include "runtime/core/hostfn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// nnosInitialize, nninitInitializeSdkModule, nninitStartup, nnMain: the slot carries the name.
void startup_stage(Cpu* c) {
    const char* name = hostfn_name(c->pc);
    rt_log("ENTER %s", name);
    rt_original(c);
    rt_log("RETURN %s", name);
}

// nn::os::AllocateAddressRegion(unsigned long* address, unsigned long size)
void allocate_address_region(Cpu* c) {
    const uint64_t out = c->x[0], size = c->x[1];
    const uint32_t result = (uint32_t)rt_original(c);
    if (!(rt_trace & RT_TRACE_HOST)) return;
    uint64_t address = 0;
    if (result != 0 || !out || !plat_mem_read(out, &address, sizeof address)) address = 0;
    rt_log("AllocateAddressRegion size %#llx result %#x address %#llx", (unsigned long long)size, result,
           (unsigned long long)address);
}

// nn::os::AllocateMemoryPages(unsigned long address, unsigned long size)
void allocate_memory_pages(Cpu* c) {
    const uint64_t address = c->x[0], size = c->x[1];
    const uint32_t result = (uint32_t)rt_original(c);
    if (rt_trace & RT_TRACE_HOST)
        rt_log("AllocateMemoryPages address %#llx size %#llx result %#x", (unsigned long long)address,
               (unsigned long long)size, result);
}

}  // namespace

QUIL_OBSERVER("_ZN2nn2os21AllocateAddressRegionEPmm", allocate_address_region);
QUIL_OBSERVER("_ZN2nn2os19AllocateMemoryPagesEmm", allocate_memory_pages);
QUIL_OBSERVER("nnosInitialize", startup_stage);
QUIL_OBSERVER("nninitInitializeSdkModule", startup_stage);
QUIL_OBSERVER("nninitStartup", startup_stage);
QUIL_OBSERVER("nnMain", startup_stage);
