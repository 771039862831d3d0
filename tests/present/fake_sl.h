// The test stand-in of the DLSS library (the interposer): what a test can make it do and what it
// saw. Tests open the stand-in and call fake_sl() for this record. Built from
// tests/present/fake_sl.cpp.
#pragma once

#include <cstdint>

#include "runtime/present/sl_api.h"

struct FakeSl {
    // What it does.
    sl::Result init_code, vulkan_code, evaluate_code, token_code, constants_code, options_code, tag_code;
    sl::Result support[4];        // slIsFeatureSupported of DLSS, Reflex, DLSS-G, the denoiser
    int hide_options;             // slGetFeatureFunction does not know slDLSSSetOptions
    sl::Result reflex_code, dlssg_options_code, dlssg_state_code;
    uint32_t dlssg_status, dlssg_presented;
    const char* device_ext[4];    // what every feature's requirements list
    uint32_t n_device_ext;
    uint32_t features12;
    uint32_t optimal[2];          // the optimal render size it recommends

    // What it saw.
    int inits, shutdowns, vulkan_infos, evaluates, tags_set, constants_set, options_set, optimal_asked, sleeps;
    int reflex_sets, dlssg_sets, dlssg_polls;
    sl::Preferences pref;
    sl::Feature features[4];
    uint32_t n_features;
    uint64_t sdk_version;
    sl::VulkanInfo vulkan;
    sl::ReflexMode reflex_mode;
    sl::Constants constants;
    sl::DLSSOptions options;
    sl::ResourceTag tags[4];
    sl::Resource resources[4];
    uint32_t frame_index;
    int routed_idle, routed_present, routed_surface;   // calls through the functions it routes
};

extern "C" FakeSl* fake_sl();
