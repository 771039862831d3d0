// The frame dump's settings (frame or world time, logged frames, pass range, size filter, listed
// textures, watched buffer): any text arms the dump or leaves it off without reading past its
// value; an armed dump answers for its listed textures and closes its files.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/present/vk_dump.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

const char* const kKeys[] = {"QUIL_DUMP",      "QUIL_DUMP_LOG", "QUIL_DUMP_PASS", "QUIL_DUMP_ONLY",
                             "QUIL_DUMP_TEX",  "QUIL_DUMP_BUF", "QUIL_DUMP_SKIP_RUNS"};
std::string g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    g_dir = fuzz_temp_dir("vkdump_settings");
    cfg_set("QUIL_DUMP_DIR", g_dir.c_str());
    return 0;
}

// The settings' values, one per line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n' && fields.size() < 7)
            fields.emplace_back();
        else
            fields.back() += data[i] ? (char)data[i] : ' ';
    }
    fields.resize(7);
    for (int k = 0; k < 7; k++) cfg_set(kKeys[k], fields[k].c_str());
    vk_dump_init();
    const std::string& v = fields[0];
    if (!v.empty() && v[0] >= '1' && v[0] <= '9') FUZZ_CHECK(vk_dump_armed == 1);
    if (v.empty() || v == "0" || v[0] == 'x') FUZZ_CHECK(vk_dump_armed == 0);
    for (uint32_t id = 0; id < 4; id++) FUZZ_CHECK(vk_dump_wanted_texture((int)id, id, id) <= 1);
    vk_dump_active();
    vk_dump_test_reset();
    return 0;
}
