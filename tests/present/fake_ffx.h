// The test stand-in of the FidelityFX library: what a test can make it do and what it saw. Tests
// open the stand-in they pointed the runtime at and call fake_ffx() for this record (the same
// loaded library, so the same record). Built from tests/present/fake_ffx.cpp.
#pragma once

#include <cstdint>

#include "runtime/present/ffx_api.h"

struct FakeFfx {
    // What it does.
    int create_failures;        // this many context creations fail (with create_code)
    uint32_t create_code;
    uint32_t dispatch_code;     // a non-zero result of every upscale dispatch
    int nversions;              // providers the version query reports (may exceed 64)
    const char* names[80];
    uint64_t ids[80];
    const wchar_t* message;     // sent through the message callback at every context creation
    uint32_t message_type;
    int spoil_row0;             // the upscale leaves the output's first row at 0.9
    // Frame generation.
    uint32_t fg_create_code;    // a non-zero result of the frame-generation context's creation
    uint32_t configure_code, prepare_code;
    int no_replacements;        // the swapchain query reports no replacement functions

    // What it saw.
    int creates, destroys, dispatches, queries, live_contexts;
    uint64_t chain[8];          // descriptor types of the last creation's chain, in order
    int chain_n;
    uint64_t override_id;       // versionId of the last creation's override (0: none)
    uint32_t max_render[2], max_upscale[2], create_flags;
    ffxDispatchDescUpscale last_upscale;
    int proc_lookups;           // device functions asked for through the backend's callback
    int proc_khr, proc_debug, proc_missing;   // 1: the callback answered that name (at creation)
    // Frame generation.
    int swapchain_creates, swapchain_recreates, swapchain_destroys, presents, acquires, configures, prepares, waits;
    VkQueue queues[4];          // game, async compute, present, image acquire of the last creation
    ffxConfigureDescFrameGeneration last_configure;
    ffxDispatchDescFrameGenerationPrepareV2 last_prepare;
    uint32_t fg_back_buffer_format;
};

extern "C" FakeFfx* fake_ffx();
