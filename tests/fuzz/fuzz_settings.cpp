// The settings file: any quil.ini loads, and after one setting is changed and saved, the saved file
// reads back with that change and every other stored value as it was (reader and saver agree; a
// value its setting cannot use is not saved).
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

std::map<std::string, std::string> stored() {
    std::map<std::string, std::string> m;
    cfg_each_active(
        [](const char* key, const char* value, int from_env, void* ctx) {
            if (!from_env) (*(std::map<std::string, std::string>*)ctx)[key] = value;
        },
        &m);
    return m;
}

std::string ini_path() {
    static std::string p = fuzz_temp_dir("settings") + "/quil.ini";
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    for (const char* v : {"QUIL_DEVICE_PROFILE", "SteamDeck"}) unsetenv(v);
    return 0;
}

// The first byte picks the key to change, the second gives the length of its new value, which
// follows; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string key = cfg_known_at(data[0] % cfg_known_count());
    size_t vlen = data[1];
    if (vlen > size - 2) vlen = size - 2;
    // A C string ends at its first NUL byte, as cfg_set sees it.
    std::string value((const char*)data + 2, vlen);
    value = value.c_str();
    const std::string path = ini_path();
    FILE* f = fopen(path.c_str(), "wb");
    FUZZ_CHECK(f);
    fwrite(data + 2 + vlen, 1, size - 2 - vlen, f);
    fclose(f);

    cfg_load(path.c_str());
    std::map<std::string, std::string> want = stored();
    cfg_set(("QUIL_" + key).c_str(), value.c_str());
    const int saved = cfg_save_to(path.c_str());
    // A refused value leaves the file's own; an empty one reads as unset; one outside its row's
    // range reads as the range's end.
    if (saved) {
        char use[1024];
        if (value.empty()) {
            want.erase(key);
        } else {
            FUZZ_CHECK(cfg_usable_value(key.c_str(), value.c_str(), use, sizeof use));
            want[key] = use;
        }
    }
    cfg_load(path.c_str());
    FUZZ_CHECK(stored() == want);
    return 0;
}
